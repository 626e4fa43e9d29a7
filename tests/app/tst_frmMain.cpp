/*
 * Drives the real main window through Qt Test, with a new window and no settings file for each
 * test row. Tests act as a user does, by keys, clicks, window moves and closing, then read the
 * result from widgets, the log text or the settings file loaded again into a separate
 * TOptionsStorage. Links are made either to an offline module or to a SimulatedModule over local
 * TCP. Window placement and layout finish asynchronously, so tests wait for exposure and poll with
 * the QTRY macros before comparing. The program's own main sets up the Russian locale before
 * QApplication exists, because many expected texts and number formats depend on it.
 */
#include "MainWindowFixture.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "link/thrConnectionInterface.h"
#include "platform/ColorValue.h"
#include "platform/ScreenFit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QStatusBar>
#include <QTextCursor>
#include <QToolButton>
#include <QWindow>

// One object serves the whole run: Dir lives as long as it does, while the window inside F is made
// and destroyed around each row. Q_OBJECT in a .cpp file needs the moc include at the end of the
// file, and Qt Test finds the tests through the private slots; a slot ending in _data supplies
// rows to the slot of the same name.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init(). A failure here makes Qt Test skip every test, so nothing
    // runs without a valid temporary directory. The environment has to be set up before a window
    // is created, since init() already asks for the settings file path.
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        MainWindowFixture::SetUpEnvironment(Dir);
        RegisterTestModule(0x0301);
    }
    // Runs before each row of each test. The settings file goes first so that the new window
    // starts from defaults and not from what an earlier row stored when it closed.
    void init()
    {
        QFile::remove(MainWindowFixture::SettingsFile());
        F.Create();
    }
    // Qt Test calls this even when a check has failed and returned early from the test, so tests
    // need no clean-up of the window themselves. A test that destroys the window must create
    // another before it ends, as logPanelHeightByDrag does.
    void cleanup() { F.Destroy(); }

    // Expected rectangles are client areas, without the frame. The first row traced: the width
    // left over is 1920 - 1056 - 8 = 856, half of it is 428, and the left frame of 4 gives x =
    // 432; the height left over is 1080 - 788 - 34 = 258, so y = 129 + 30 = 159.
    void fitToScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("client");
        QTest::newRow("room to spare") << QRect(0, 0, 1920, 1080) << QMargins(4, 30, 4, 4)
                                       << QRect(432, 159, 1056, 788);
        // The exact limit: 1056 + 3 + 3 = 1062 and 788 + 24 + 3 = 815, so nothing is left over,
        // nothing shrinks, and the client area starts right at the frame's own margins.
        QTest::newRow("just the room") << QRect(0, 0, 1062, 815) << QMargins(3, 24, 3, 3)
                                       << QRect(3, 24, 1056, 788);
        // Each direction is handled on its own. The width fits and is centred, (1366 - 1058) / 2 +
        // 1 = 155, while the height is cut to 740 - 29 - 1 = 710.
        QTest::newRow("1366 x 768, panel below") << QRect(0, 0, 1366, 740) << QMargins(1, 29, 1, 1)
                                                 << QRect(155, 29, 1056, 710);
        // The available area need not start at zero, so its origin is added to both coordinates: x
        // = 1920 + 152 + 3 = 2075 and y = 32 + 24 = 56.
        QTest::newRow("second screen, panel above") << QRect(1920, 32, 1366, 736) << QMargins(3, 24, 3, 3)
                                                    << QRect(2075, 56, 1056, 709);
        QTest::newRow("narrower and lower") << QRect(0, 0, 800, 600) << QMargins(2, 2, 2, 2)
                                            << QRect(2, 2, 796, 596);
        // Null margins are valid input: the whole height of 768 goes to the client area, and y
        // stays 0.
        QTest::newRow("frame not known yet") << QRect(0, 0, 1366, 768) << QMargins() << QRect(155, 0, 1056, 768);
    }
    // The main window's designed size where the screen has room; else the available area, frame included.
    void fitToScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, client);
        QCOMPARE(FitToScreen(QSize(1056, 788), available, frame), client);
    }

    // The tests' screen is 1366 x 768: the window opens whole on it, its frame included, as large as fits.
    void mainWindowOpensOnTheScreen()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        const QRect available = F.Window->screen()->availableGeometry();
        // The size expected below is worked out from this screen, so a different test screen fails
        // here with a clear reason and not later with a puzzling size.
        QCOMPARE(available.size(), QSize(1366, 768));
        // The frame is known only once the window system has the window, so it is read after
        // exposure and not assumed. The height check then subtracts whatever the platform reports.
        const QMargins frame = F.Window->windowHandle()->frameMargins();
        // Polled, because placing the window with its frame can take effect after exposure. The
        // message gives the last frame rectangle seen.
        QTRY_VERIFY2(available.contains(F.Window->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3 x %4").arg(F.Window->frameGeometry().x())
                                    .arg(F.Window->frameGeometry().y()).arg(F.Window->frameGeometry().width())
                                    .arg(F.Window->frameGeometry().height())));
        QCOMPARE(F.Window->size(), QSize(1056, 768 - frame.top() - frame.bottom()));
        QVERIFY(F.Window->menuBar()->isVisible());
        QVERIFY(F.Window->statusBar()->isVisible());
    }

    void placedOnceWhenFirstShown_data()
    {
        QTest::addColumn<bool>("frameless");
        QTest::newRow("frame reported") << false;
        // As on a window system that never reports a frame (a borderless or tiling window manager).
        QTest::newRow("no frame") << true;
    }

    // Placed partly off the screen before it is shown, the window opens whole on it; dragged partly
    // off the screen afterwards, it stays where the user put it, also when shown again.
    void placedOnceWhenFirstShown()
    {
        QFETCH(bool, frameless);
        F.Window->setWindowFlag(Qt::FramelessWindowHint, frameless);
        const QRect available = F.Window->screen()->availableGeometry();
        // Leaves about 300 by 200 pixels of the window on the screen, much less than its width of
        // 1056, so opening whole proves that the first show moved it.
        F.Window->move(available.right() - 300, available.bottom() - 200);
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        // Makes sure that the row really tests its case: without this check, a platform that gives
        // no frame would turn both rows into the same test.
        QCOMPARE(F.Window->windowHandle()->frameMargins().isNull(), frameless);
        QTRY_VERIFY(available.contains(F.Window->frameGeometry()));

        // Only 400 pixels from the right edge, so a window about 1056 wide must hang over it. The
        // later check that the frame is not inside the screen confirms this.
        const QPoint dragged(available.right() - 400, available.top() + 150);
        F.Window->move(dragged);
        // Once the window system has reported the move back to the window.
        QTRY_COMPARE(F.Window->windowHandle()->framePosition(), dragged);
        // Flushes whatever was queued in answer to the move. A late correction of the position
        // would happen here and be caught by the comparisons below, instead of slipping in after
        // them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(F.Window->pos(), dragged);
        QCOMPARE(F.Window->windowHandle()->framePosition(), dragged);
        QVERIFY(!available.contains(F.Window->frameGeometry()));

        // A second show must not place the window again, so the events are processed once more
        // before the position is compared.
        F.Window->hide();
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        QCoreApplication::processEvents();
        QCOMPARE(F.Window->pos(), dragged);
    }

    void logLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("color");
        QTest::addColumn<bool>("bold");
        QTest::newRow("plain black") << QStringLiteral("Соединение установлено.") << 0x000000u << false;
        QTest::newRow("green") << QStringLiteral("ok") << 0x008000u << false;
        QTest::newRow("red bold") << QStringLiteral("Процедура прервана") << 0x0000FFu << true;
        QTest::newRow("purple") << QStringLiteral("Старт") << 0x800080u << false;
        QTest::newRow("fuchsia bold") << QStringLiteral("x") << 0xFF00FFu << true;
        // With no text the line is only the mark and the time, and the pattern in logLine still
        // matches because its last group may be empty.
        QTest::newRow("empty text") << QString() << 0x808080u << false;
    }
    void logLine()
    {
        QFETCH(QString, text);
        QFETCH(uint, color);
        QFETCH(bool, bold);
        // A line in another format comes first, so the test sees both kinds of leak: the new line
        // taking over the red bold format, and the new format reaching back to the old line.
        F.Window->AddToLog(QStringLiteral("before"), 0x0000FF, true);
        F.Window->AddToLog(text, color, bold);

        const QStringList lines = F.LogLines();
        QCOMPARE(lines.first(), QStringLiteral("Zelvik Конфигуратор"));
        // A line reads like "[i]12:34:56> ok", with "!" in place of "i" when it is bold. The time
        // is matched by its shape only, as its value changes from run to run.
        const QRegularExpression format(QStringLiteral("^\\[(!|i)\\]\\d\\d:\\d\\d:\\d\\d> (.*)$"));
        const auto m = format.match(lines.last());
        QVERIFY2(m.hasMatch(), qPrintable(lines.last()));
        QCOMPARE(m.captured(1), bold ? QStringLiteral("!") : QStringLiteral("i"));
        QCOMPARE(m.captured(2), text);

        // The format is taken from the first fragment of the line, which begins with the mark and
        // time. That is why there is something to check even for the empty text.
        const QTextBlock last = F.Window->MainLog()->document()->lastBlock();
        const QTextCharFormat fmt = last.begin().fragment().charFormat();
        QCOMPARE(fmt.foreground().color(), ColorFromValue(color));
        QCOMPARE(fmt.fontWeight() >= QFont::Bold, bold);
        // The line before keeps its own colour and weight.
        const QTextCharFormat before = last.previous().begin().fragment().charFormat();
        QCOMPARE(before.foreground().color(), ColorFromValue(0x0000FF));
        QVERIFY(before.fontWeight() >= QFont::Bold);
    }

    // Text added while all of the log is selected could put the new colour on the selection or
    // replace it. The test selects everything in green, adds a red line, and expects the selection
    // gone, the focus moved to the hide button and the old line still green.
    void logSelectionKeepsItsColour()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        QTextEdit *log = F.Window->MainLog();
        F.Window->AddToLog(QStringLiteral("first"), 0x008000, false);
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        log->selectAll();
        F.Window->AddToLog(QStringLiteral("second"), 0x0000FF, false);

        QVERIFY(!log->textCursor().hasSelection());
        auto *hide = F.Window->findChild<QToolButton *>(QStringLiteral("btnCloseLogging"));
        QTRY_VERIFY(hide->hasFocus());
        // Block 0 is the title line written at start, so "first" is block 1.
        const QTextBlock first = log->document()->findBlockByNumber(1);
        QCOMPARE(first.begin().fragment().charFormat().foreground().color(), ColorFromValue(0x008000));
    }

    // The plain line edit is the control: the same click near its left edge selects nothing there,
    // which shows that selecting all on entry comes from Selectable_Edit::TEdit and not from Qt or
    // the style.
    void selectableEditSelectsAllOnEntry()
    {
        QWidget form;
        auto *plain = new QLineEdit(QStringLiteral("12,5"), &form);
        auto *edit = new Selectable_Edit::TEdit(QStringLiteral("3,25"), &form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The focus starts elsewhere, so that the click on the other field is a real entry into
        // it.
        plain->setFocus();
        QTRY_VERIFY(plain->hasFocus());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
        QTRY_COMPARE(edit->selectedText(), QStringLiteral("3,25"));
        QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(2, plain->height() / 2));
        QTRY_VERIFY(plain->hasFocus());
        QVERIFY(plain->selectedText().isEmpty());
    }

    // The click is due after 50 ms and can only happen if Delay runs the event loop during its 300
    // ms. A plain sleep would return with clicked still false.
    void delayKeepsTheWindowAlive()
    {
        bool clicked = false;
        QPushButton button;
        connect(&button, &QPushButton::clicked, this, [&] { clicked = true; });
        QTimer::singleShot(50, &button, [&] { button.click(); });
        QElapsedTimer elapsed;
        elapsed.start();
        F.Window->Delay(300);
        QVERIFY(clicked);
        // One millisecond of tolerance, since both clocks count in whole milliseconds and may
        // round differently.
        QVERIFY(elapsed.elapsed() >= 299);
        elapsed.restart();
        F.Window->Delay(0);
        QVERIFY(elapsed.elapsed() < 50);
    }

    void startupShowsDisconnectedState()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        QCOMPARE(F.Window->windowTitle(), QStringLiteral("Zelvik Конфигуратор"));
        // Nothing has been connected yet, so the panel has no text, and none of the four
        // indicators below reports a connection.
        QCOMPARE(F.Window->StatusPanelText(1), QString());
        for (const char *name : {"shAG34401A", "shKM300", "shMetran", "shServicePLC"}) {
            auto *indicator = F.Window->findChild<TIndicator *>(QLatin1String(name));
            QVERIFY2(indicator, name);
            QVERIFY(!indicator->IsConnected());
        }
        auto *connect = F.Window->findChild<QAction *>(QStringLiteral("miConnect"));
        auto *save = F.Window->findChild<QAction *>(QStringLiteral("miSave"));
        QVERIFY(connect->isEnabled());
        QVERIFY(!save->isEnabled());
        // The connection dialog got the defaults of a fresh settings file.
        QCOMPARE(formConnectionBox->TcpPort(), 502);
    }

    // Qt's own texts are Russian whatever the desktop's language; the number format stays.
    void qtTextsInRussian()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Продолжить?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, F.Window);
        const auto buttonText = [&box](QMessageBox::StandardButton button) {
            // Button texts may carry a keyboard mnemonic mark, which is removed so that only the
            // word is compared.
            return box.button(button)->text().remove(u'&');
        };
        QCOMPARE(buttonText(QMessageBox::Yes), QStringLiteral("Да"));
        QCOMPARE(buttonText(QMessageBox::No), QStringLiteral("Нет"));
        QCOMPARE(buttonText(QMessageBox::Cancel), QStringLiteral("Отмена"));

        QFileDialog dialog(F.Window);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog.labelText(QFileDialog::LookIn), QStringLiteral("Перейти к:"));
        QCOMPARE(dialog.labelText(QFileDialog::FileName), QStringLiteral("&Имя файла:"));
        QCOMPARE(dialog.labelText(QFileDialog::FileType), QStringLiteral("Типы файлов:"));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("&Открыть"));
        QCOMPARE(dialog.labelText(QFileDialog::Reject), QStringLiteral("Отмена"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("&Сохранить"));

        QLineEdit edit(QStringLiteral("1,5"));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList actions;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                actions << action->text().remove(u'&').section(u'\t', 0, 0);
        QCOMPARE(actions, (QStringList{"Отменить действие", "Повторить действие", "Вырезать", "Копировать", "Вставить",
                                       "Удалить", "Выделить всё"}));

        // A decimal comma but no separator between thousands, so a formatted number can go into a
        // field as it is.
        QCOMPARE(QLocale().toString(1234.5), QStringLiteral("1234,5"));
    }

    // Started on a desktop in another language (see main below): the standard widgets that take
    // the locale when they are made show Russian names and formats.
    void standardWidgetsInRussian()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        // The controller's date picker: its calendar drop-down, as a click on the arrow opens it.
        F.Window->CreateDevice(0x0101);
        auto *picker = F.Window->findChild<QDateEdit *>(QStringLiteral("pickerDate"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        // Four pixels from the right edge is inside the drop-down arrow; a click further left
        // would only place the cursor in the date.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 4, picker->height() / 2));
        QCalendarWidget *calendar = picker->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        // Compared in lower case, so the capital letter a locale may give the month does not
        // matter. The expected name also relies on the picker holding a January date at this
        // point.
        QCOMPARE(month->text().toLower(), QStringLiteral("январь"));
        auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        QStringList names;
        // Row 0 of the calendar's table holds the day names.
        for (int column = 0; column < days->model()->columnCount(); ++column)
            names << days->model()->index(0, column).data().toString();
        QVERIFY2(names.contains(QStringLiteral("пн")) && names.contains(QStringLiteral("вс")), qPrintable(names.join(u' ')));
        // The last week must end inside the visible part of the table, otherwise longer names or a
        // larger font would have cut it off.
        const int lastRow = days->model()->rowCount() - 1;
        QVERIFY(days->visualRect(days->model()->index(lastRow, 1)).bottom() < days->viewport()->height());
        // An open popup takes mouse and keyboard input, so it is closed before the file dialog is
        // tried.
        calendar->window()->close();

        // A file dialog's sizes and dates.
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("values.zvval")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2345, 'x'));
        file.close();
        QFileDialog dialog(F.Window, QString(), folder.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        auto *files = dialog.findChild<QFileSystemModel *>();
        QVERIFY(files);
        const QModelIndex entry = files->index(file.fileName());
        // The file system model reads the folder in the background, so the size is polled. 2345 /
        // 1024 = 2.29, shown with a decimal comma. Column 1 is the size and column 3 the time of
        // the last change.
        QTRY_COMPARE(entry.siblingAtColumn(1).data().toString(), QStringLiteral("2,29 KiB"));
        QCOMPARE(entry.siblingAtColumn(3).data().toString(),
                 QFileInfo(file).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }

    // Menu item, tool button and the panel's own close button act on one state. Each step uses a
    // different control and checks that the others followed, so a control that is not kept in step
    // shows up at once.
    void logPanelSwitch()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        auto *item = F.Window->findChild<QAction *>(QStringLiteral("miToggleLogPanel"));
        auto *button = F.Window->findChild<QToolButton *>(QStringLiteral("tbToggleLogPanel"));
        auto *panel = F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel"));
        item->trigger();
        QVERIFY(!panel->isVisible());
        QVERIFY(!button->isChecked());
        button->click();
        QVERIFY(panel->isVisible());
        QVERIFY(item->isChecked());
        F.Window->findChild<QToolButton *>(QStringLiteral("btnCloseLogging"))->click();
        QVERIFY(!panel->isVisible());
        QVERIFY(!item->isChecked());
        QVERIFY(!button->isChecked());
    }

    void logByKeys_data()
    {
        QTest::addColumn<bool>("panelHidden");
        QTest::addColumn<bool>("lineLogged");    // a new line moves the focus from the log to its hide button
        QTest::newRow("log panel shown") << false << false;
        QTest::newRow("log panel hidden") << true << false;
        QTest::newRow("a line logged meanwhile") << false << true;
    }

    // With a module window open, whose Tab walk stays inside it, a key takes the focus to the log (its
    // panel shown), where Ctrl+F finds a text, and the same key takes it back to where it was in the
    // module window.
    void logByKeys()
    {
        QFETCH(bool, panelHidden);
        QFETCH(bool, lineLogged);
        TformMain &w = *F.Window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ChooseLink(TformConnectionBox::TagOffline, 1);
        w.ConnectFromDialog();
        QTRY_VERIFY(w.DeviceFormOpen());
        QWidget *module = w.DeviceForm();
        QTRY_VERIFY(module->isAncestorOf(QApplication::focusWidget()));
        // Two steps away from the field that had the focus on opening, so that coming back to this
        // widget cannot be mistaken for the module window simply focusing its first field.
        PressKey(&w, Qt::Key_Tab);
        PressKey(&w, Qt::Key_Tab);
        // A guarded pointer: if the widget were deleted meanwhile, it would turn null instead of
        // pointing to freed memory in the last comparison.
        const QPointer<QWidget> before = QApplication::focusWidget();
        QVERIFY(module->isAncestorOf(before));
        auto *panel = w.findChild<QWidget *>(QStringLiteral("pnLogPanel"));
        if (panelHidden) {
            PressKey(&w, Qt::Key_F6);
            QVERIFY(!panel->isVisible());
        }

        // Plain F6 hides or shows the panel; with Shift it moves the focus, and it must open a
        // hidden panel first because a hidden widget cannot take the focus.
        PressKey(&w, Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.MainLog());
        QVERIFY(panel->isVisible());
        QVERIFY(w.findChild<QAction *>(QStringLiteral("miToggleLogPanel"))->isChecked());
        QVERIFY(w.findChild<QToolButton *>(QStringLiteral("tbToggleLogPanel"))->isChecked());
        if (lineLogged) {
            w.AddToLog(QStringLiteral("Новая строка"), LogColor::Black, false);
            QCOMPARE(QApplication::focusWidget(), w.findChild<QWidget *>(QStringLiteral("btnCloseLogging")));
        }

        // The find dialog takes the text by keys.
        QString dialogTitle;
        // The find dialog is modal and runs inside the Ctrl+F key press, so code after that press
        // cannot answer it. A timer started beforehand does so from the dialog's own event loop,
        // trying every 10 ms until the field is visible.
        QTimer typist;
        typist.setInterval(10);
        connect(&typist, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            auto *field = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
            if (!field || !field->isVisible())
                return;
            if (!dialogTitle.isEmpty()) {
                dialog->reject();    // Return did not close it: the test fails rather than waits
                return;
            }
            // Set before typing, so it also marks that the dialog was already answered: a later
            // tick that still finds a dialog rejects it.
            dialogTitle = dialog->windowTitle();
            // Into the dialog's field, which may not have the focus yet on a busy machine.
            QTest::keyClicks(field, QStringLiteral("Zelvik"));
            QTest::keyClick(field, Qt::Key_Return);
        });
        typist.start();
        PressKey(&w, Qt::Key_F, Qt::ControlModifier);
        typist.stop();
        QCOMPARE(dialogTitle, QStringLiteral("Найти"));
        QCOMPARE(w.MainLog()->textCursor().selectedText(), QStringLiteral("Zelvik"));

        // The dialog gone, the main window active again: the focus is where the dialog found it.
        QApplication::setActiveWindow(&w);
        QTRY_COMPARE(QApplication::activeWindow(), &w);
        QCOMPARE(QApplication::focusWidget(), lineLogged ? w.findChild<QWidget *>(QStringLiteral("btnCloseLogging"))
                                                         : static_cast<QWidget *>(w.MainLog()));
        // Sent from the log or from its hide button, depending on the row. Both count as being in
        // the log, so both must lead back to the module window.
        PressKey(&w, Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before.data());
    }

    void logPanelYieldsToTheModuleArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("logWhole");    // the log panel at its stored height
        QTest::newRow("taller than the screen") << QSize(1056, 1000) << true;
        // An invalid size means no resize, so this row tests the window just as it opens.
        QTest::newRow("as it opens on the screen") << QSize() << false;
        QTest::newRow("1024 x 600") << QSize(1024, 600) << false;
        QTest::newRow("800 x 560") << QSize(800, 560) << false;
        QTest::newRow("smallest") << QSize(500, 500) << false;
    }

    // The log panel keeps its stored height while the module area keeps at least half of the room
    // between the tool bar and the status bar; in a smaller window the log panel yields first, and the
    // stored height stays what the user set. The splitter's handle shows.
    void logPanelYieldsToTheModuleArea()
    {
        QFETCH(QSize, size);
        QFETCH(bool, logWhole);
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        if (size.isValid())
            F.Window->resize(size);
        auto *bar = F.Window->findChild<QWidget *>(QStringLiteral("pnMainBar"));
        auto *splitter = F.Window->findChild<QSplitter *>(QStringLiteral("spltLog"));
        auto *panel = F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel"));
        QWidget *area = F.Window->MdiArea();
        // The height shared by the module area, the handle and the log panel: from the lower edge
        // of the tool bar to the upper edge of the status bar, both in window coordinates.
        const auto room = [&] {
            return F.Window->statusBar()->mapTo(F.Window, QPoint()).y() - bar->mapTo(F.Window, QPoint(0, bar->height())).y();
        };
        const auto filled = [&] { return area->height() + splitter->handleWidth() + panel->height() == room(); };
        // The sizes are read only once the three parts fill the room exactly and the requested
        // size has been reached, as values taken in the middle of a layout would be meaningless.
        QTRY_VERIFY(filled() && (!size.isValid() || F.Window->size() == size));
        const QByteArray shares = QStringLiteral("room %1: module area %2, log %3")
                                      .arg(room()).arg(area->height()).arg(panel->height()).toUtf8();
        QVERIFY2(2 * area->height() >= room(), shares);
        if (logWhole)
            QVERIFY2(panel->height() == TOptionsStorage::DefaultLogSize, shares);
        else
            QVERIFY2(area->height() == (room() + 1) / 2, shares);    // the log yields no more than it must

        // The handle is there to be seen: a grip that stands out from the window's colour.
        QSplitterHandle *handle = splitter->handle(1);
        QVERIFY(handle->height() >= 5);
        // Draws the handle into an image and finds the pixel whose lightness, on a scale of 0 to
        // 255, differs most from the window colour. A handle in the plain background colour gives
        // 0.
        const QImage look = handle->grab().toImage();
        const int window = handle->palette().color(QPalette::Window).lightness();
        int contrast = 0;
        for (int y = 0; y < look.height(); ++y)
            for (int x = 0; x < look.width(); ++x)
                contrast = std::max(contrast, std::abs(QColor(look.pixel(x, y)).lightness() - window));
        QVERIFY2(contrast >= 60, QByteArray::number(contrast));

        // Closing writes the settings. Although the panel may have been squeezed, the stored
        // height has to be the default, as the user did not drag anything.
        QVERIFY(F.Window->close());
        TOptionsStorage stored(MainWindowFixture::SettingsFile());
        stored.Load();
        QCOMPARE(stored.LogSize, TOptionsStorage::DefaultLogSize);
    }

    // A drag of the splitter's handle sets the log panel's height, which is stored and comes back at
    // the next start where there is room for it.
    void logPanelHeightByDrag()
    {
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        F.Window->resize(1056, 1000);
        auto *splitter = F.Window->findChild<QSplitter *>(QStringLiteral("spltLog"));
        auto *panel = F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel"));
        QTRY_COMPARE(panel->height(), TOptionsStorage::DefaultLogSize);
        QSplitterHandle *handle = splitter->handle(1);
        // The mouse goes down 100 pixels from where it took the grip (the handle may move under it).
        const QPoint grip = handle->mapToGlobal(handle->rect().center());
        // Worked out afresh for each event, since the handle moves during the drag and a fixed
        // local position would then point to a different place on the screen.
        const auto below = [&](int pixels) { return handle->mapFromGlobal(grip + QPoint(0, pixels)); };
        QTest::mousePress(handle, Qt::LeftButton, {}, below(0));
        QTest::mouseMove(handle, below(50));
        QTest::mouseMove(handle, below(100));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, below(100));
        // The log lies below the handle, so dragging down by 100 makes it 100 lower.
        QTRY_COMPARE(panel->height(), TOptionsStorage::DefaultLogSize - 100);

        // A small window meanwhile does not change what the user set.
        F.Window->resize(800, 560);
        QTRY_VERIFY(panel->height() < TOptionsStorage::DefaultLogSize - 100);
        QVERIFY(F.Window->close());
        TOptionsStorage stored(MainWindowFixture::SettingsFile());
        stored.Load();
        QCOMPARE(stored.LogSize, TOptionsStorage::DefaultLogSize - 100);

        // Stands for a restart of the program. The settings file is deleted only in init(), so it
        // survives here and the new window loads the dragged height. Pointers to the old widgets
        // are dead after this, hence the new search for the panel.
        F.Destroy();
        F.Create();
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        F.Window->resize(1056, 1000);
        panel = F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel"));
        QTRY_COMPARE(panel->height(), TOptionsStorage::DefaultLogSize - 100);
    }

    void closeAsksAndStoresSettings_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("confirmed") << true << int(QMessageBox::Ok) << true;
        QTest::newRow("cancelled") << true << int(QMessageBox::Cancel) << false;
        // The prepared answer is Cancel, yet the window closes, which proves that no question was
        // asked.
        QTest::newRow("no question") << false << int(QMessageBox::Cancel) << true;
    }
    void closeAsksAndStoresSettings()
    {
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        F.Window->FOptions->ShowApplicationExitConfirmation = confirm;
        F.Answer = QMessageBox::StandardButton(answer);
        // Typed into the dialog's field without connecting, so the stored value shows that closing
        // collects the fields by itself.
        formConnectionBox->findChild<QLineEdit *>(QStringLiteral("edTCPPort"))->setText(QStringLiteral("1502"));

        QCOMPARE(F.Window->close(), closes);
        QCOMPARE(F.Calls.size(), size_t(confirm ? 1 : 0));
        if (confirm) {
            QCOMPARE(F.Calls[0].Text, QStringLiteral("Завершить работу?"));
            QCOMPARE(F.Calls[0].Caption, QStringLiteral("Предупреждение"));
        }
        // init() removed the file, so its presence shows exactly whether this close stored
        // anything: a cancelled close must leave no file.
        QCOMPARE(QFile::exists(MainWindowFixture::SettingsFile()), closes);
        if (closes) {
            TOptionsStorage stored(MainWindowFixture::SettingsFile());
            stored.Load();
            QCOMPARE(stored.TcpIpPort, 1502);
        }
    }

    // A connection field holding bad text keeps the stored value and never stops the program closing.
    void badConnectionFieldNeverBlocksExit_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("slave");
        QTest::addColumn<int>("storedPort");
        QTest::addColumn<int>("storedSlave");
        QTest::newRow("good") << QStringLiteral("8502") << QStringLiteral("17") << 8502 << 17;
        QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("x") << 1502 << 5;
        QTest::newRow("empty") << QString() << QString() << 1502 << 5;
        // Numbers that parse but lie just outside what is allowed: a TCP port ends at 65535, and a
        // Modbus slave address at 247.
        QTest::newRow("out of range") << QStringLiteral("70000") << QStringLiteral("248") << 1502 << 5;
    }
    void badConnectionFieldNeverBlocksExit()
    {
        QFETCH(QString, port);
        QFETCH(QString, slave);
        QFETCH(int, storedPort);
        QFETCH(int, storedSlave);
        {
            // Written after init() has created the window, with values that differ from the
            // defaults. A bad field must therefore leave what is in the file and not put a default
            // such as port 502 over it.
            TOptionsStorage previous(MainWindowFixture::SettingsFile());
            previous.TcpIpPort = 1502;
            previous.ComSlaveId = 5;
            QVERIFY(previous.Save());
        }
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        F.Window->FOptions->ShowApplicationExitConfirmation = false;
        formConnectionBox->findChild<QLineEdit *>(QStringLiteral("edTCPPort"))->setText(port);
        formConnectionBox->findChild<QLineEdit *>(QStringLiteral("edRTUSlaveID"))->setText(slave);

        QVERIFY(F.Window->close());
        TOptionsStorage stored(MainWindowFixture::SettingsFile());
        stored.Load();
        QCOMPARE(stored.TcpIpPort, storedPort);
        QCOMPARE(stored.ComSlaveId, storedSlave);
    }

    void commandStates_data()
    {
        QTest::addColumn<bool>("office");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("windowOpen");
        // Two modes with four link states each give eight rows. The link and the module window
        // vary separately, because a window stays open after the link is closed.
        for (bool office : {false, true}) {
            QTest::addRow("office=%d idle", office) << office << false << false;
            QTest::addRow("office=%d connected, CPU placeholder", office) << office << true << false;
            QTest::addRow("office=%d connected, window", office) << office << true << true;
            QTest::addRow("office=%d window after disconnect", office) << office << false << true;
        }
    }
    void commandStates()
    {
        QFETCH(bool, office);
        QFETCH(bool, connected);
        QFETCH(bool, windowOpen);
        TformMain &w = *F.Window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Offline row 0 is a module with a window; the CPU module's placeholder is no module window.
        SimulatedModule cpu;
        if (connected || windowOpen) {
            const uint16_t id = windowOpen ? TformConnectionBox::OfflineDevices[0].ModuleId : 0x0201;
            if (windowOpen) {
                ChooseLink(TformConnectionBox::TagOffline, 0);
            } else {
                cpu.SetIdentification(id, 1, 0, 0);
                ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), cpu.Port());
            }
            w.ConnectFromDialog();
            QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение установлено.")));
            // The identifier is written as four hexadecimal digits with leading zeros, so 0x0201
            // appears as "0x0201" and not as "0x201".
            QTRY_VERIFY(F.LogIndex(QStringLiteral("Идентификатор модуля (ID): 0x%1").arg(id, 4, 16, QLatin1Char('0'))) >= 0);
            // Both cases put one subwindow into the area, so the count alone cannot tell a
            // placeholder from a module window; DeviceFormOpen does that.
            QTRY_COMPARE(w.MdiArea()->subWindowList().size(), 1);
            QCOMPARE(w.DeviceFormOpen(), windowOpen);
            // The state of an open window without a link is reached the way a user gets there, by
            // connecting first and then disconnecting.
            if (!connected) {
                w.findChild<QAction *>(QStringLiteral("miDisconnect"))->trigger();
                QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение завершено.")));
            }
        }
        w.FOptions->OfficeMode = office;
        // The mode is changed directly in the options, so the commands are refreshed here before
        // they are read.
        w.UpdateCommandStates();

        auto action = [&](const char *name) { return w.findChild<QAction *>(QLatin1String(name)); };
        auto button = [&](const char *name) { return w.findChild<QToolButton *>(QLatin1String(name)); };
        QCOMPARE(action("miConnect")->isEnabled(), !connected);
        QCOMPARE(button("tbConnect")->isEnabled(), !connected);
        QCOMPARE(action("miDisconnect")->isEnabled(), connected);
        QCOMPARE(button("tbDisconnect")->isEnabled(), connected);
        // Saving and closing a module depend on its window and not on the link, so they stay
        // enabled after a disconnect and stay disabled for the placeholder.
        QCOMPARE(action("miSave")->isEnabled(), windowOpen);
        QCOMPARE(button("tbSave")->isEnabled(), windowOpen);
        QCOMPARE(button("btnModuleClose")->isEnabled(), windowOpen);
        QCOMPARE(button("tbSwitchWorkMode")->isEnabled(), connected);
        QCOMPARE(action("miWorkModeMonitoring")->isEnabled(), connected);
        QCOMPARE(action("miWorkModeConfig")->isEnabled(), connected);
        // The two calibration items differ: this one needs both a link and the office mode, while
        // the main menu's item is enabled by the office mode alone. Outside that mode both are
        // hidden.
        QCOMPARE(action("miWorkModeCalibration")->isEnabled(), connected && office);
        QCOMPARE(action("miWorkModeCalibration")->isVisible(), office);
        QCOMPARE(action("miMainMenuWorkModeCalibration")->isEnabled(), office);
        QCOMPARE(action("miMainMenuWorkModeCalibration")->isVisible(), office);
        // The module was identified in the monitoring mode: its item stays ticked, as status panel 2
        // shows it, also once the link is closed; none before any identification.
        QCOMPARE(action("miWorkModeMonitoring")->isChecked(), connected || windowOpen);
        for (const char *name : {"miWorkModeConfig", "miWorkModeCalibration"})
            QVERIFY(!action(name)->isChecked());
    }

private:
    QTemporaryDir Dir;
    MainWindowFixture F;
};

// As a user starts it on a desktop in another language.
int main(int argc, char *argv[])
{
    // These variables take precedence over LANG, so one left over from the machine running the
    // tests would override the setting made next.
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(name);
    qputenv("LANG", "C.UTF-8");
    // Comes before QApplication so that the locale is already in place when Qt and its widgets
    // read it. If it cannot be set, the run ends as failed, as the Russian texts could not appear.
    if (!TStartUp::UseRussianSystemLocale())
        return EXIT_FAILURE;
    QApplication app(argc, argv);
    // A fixed 96 dots per inch keeps fonts, and the layouts that depend on them, the same on
    // differing screens; several tests compare sizes in pixels.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_frmMain test;
    // The result is the number of failed tests, so the process returns 0 only when all of them
    // passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_frmMain.moc"
