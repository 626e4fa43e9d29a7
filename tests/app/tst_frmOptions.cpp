/*
 * Drives the settings dialog through its own widgets and checks what reaches the options object,
 * the settings file and a running link. Before each test function and each data row, init() moves
 * iniPath() to a new folder, so a case starts without a settings file. NewOptions() loads a
 * storage object from that path, and Fixture hands it to a dialog whose message boxes and colour
 * chooser are replaced by functions. A case then edits fields, clicks Ok or Cancel, and compares
 * the shared options object with FileValue() or with a second storage read from the same file.
 */
#include "app/frmOptions.h"
#include "instruments/SerialPorts.h"
#include "link/AutonomousConnection.h"
#include "platform/BalloonHint.h"
#include "settings/OptionsStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

class tst_frmOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Part of the settings path: the first case uses case1/Options.ini, the next
    // case2/Options.ini, so no case reads what another one saved.
    int caseNumber = 0;
    QString iniPath() const { return home.filePath(QStringLiteral("case%1/Options.ini").arg(caseNumber)); }

    std::shared_ptr<TOptionsStorage> NewOptions()
    {
        // With no file at the path, Load() leaves the defaults, which the cases count on: a queue
        // size of 80, for example. The object is shared, so a test can still look at it after the
        // dialog has changed it.
        auto options = std::make_shared<TOptionsStorage>(iniPath());
        options->Load();
        return options;
    }

    // A dialog whose boxes are recorded instead of shown.
    struct Fixture
    {
        TformOptions dialog;
        QStringList messages;
        explicit Fixture(std::shared_ptr<TOptionsStorage> options)
        {
            // The options and both hooks are set before show(), so a real modal box, which would
            // stall the run, cannot open in their place.
            dialog.SetOptions(std::move(options));
            // The lambda keeps this, so a Fixture has to stay at the address where it was built.
            dialog.MessageBox = [this](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                                       QMessageBox::StandardButtons) {
                // Caption and text are joined by a bar into one string, and okRefusesBadFields
                // compares against that form.
                messages.append(caption + "|" + text);
                return QMessageBox::Ok;
            };
            // An empty optional stands for a chooser closed without a colour. Tests that need a
            // colour replace this hook.
            dialog.ChooseColor = [](const QColor &) -> std::optional<QColor> { return std::nullopt; };
            dialog.show();
        }
    };

    QString FileValue(const QString &key) const
    {
        // Reads through a QSettings object of its own, not through the options object, so it shows
        // what was stored. A missing key gives an empty string.
        return QSettings(iniPath(), QSettings::IniFormat).value(key).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // Set before the first dialog exists, so that settings looked up through the home
        // directory land in the temporary one.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // The port lists show the computer's ports: nine of them here, whatever this machine has.
        SerialPorts::SetSource([] {
            QStringList ports;
            for (int i = 1; i <= 9; ++i)
                ports << QStringLiteral("COM%1").arg(i);
            return ports;
        });
    }

    // QtTest calls init() before each data row as well as before each plain test function.
    void init() { ++caseNumber; }

    void isValidIPv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("broadcast") << "255.255.255.255" << true;
        QTest::newRow("leading zero") << "010.1.1.1" << true;
        QTest::newRow("blanks around") << " 192.168.1.2 " << true;
        QTest::newRow("blanks at points") << "192 . 168.1.2" << true;
        QTest::newRow("256") << "256.1.1.1" << false;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("empty part") << "1..2.3" << false;
        QTest::newRow("letters") << "a.b.c.d" << false;
        QTest::newRow("negative") << "-1.2.3.4" << false;
        // QString::toInt reads "+1" as 1, so a check of the number's range alone would let this
        // row through.
        QTest::newRow("plus") << "+1.2.3.4" << false;
        QTest::newRow("trailing point") << "1.2.3.4." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("host name") << "plc.local" << false;
    }

    void isValidIPv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidIPv4(text), valid);
    }

    void showLoadsSettings()
    {
        auto options = NewOptions();
        // The limit is 0 with its switch off: the field must still show the 0, but disabled.
        options->MaxErrors = 0;
        options->DisconnectAfterMaxErrors = false;
        options->Timeout = 0;
        // Ports are stored as zero-based list indexes: 4 selects the fifth item, COM5. The other
        // list was given no port here and shows index 0, COM1.
        options->KM300Port = 4;
        options->ServicePLC = "10.1.2.3";
        Fixture f(options);
        QCOMPARE(f.dialog.windowTitle(), QString("Настройки среды"));
        QCOMPARE(f.dialog.edQueueSize->text(), QString("80"));
        QCOMPARE(f.dialog.edMaxErrors->text(), QString("0"));
        QVERIFY(!f.dialog.edMaxErrors->isEnabled());
        QCOMPARE(f.dialog.edTimeout->text(), QString("0"));
        QCOMPARE(f.dialog.cbCalibKM300Port->currentText(), QString("COM5"));
        QCOMPARE(f.dialog.cbCalibComPort->currentText(), QString("COM1"));
        QCOMPARE(f.dialog.edPLCIP->text(), QString("10.1.2.3"));
        QCOMPARE(f.dialog.pcConfigs->currentIndex(), 0);
        QCOMPARE(f.dialog.lvConfigTabs->count(), 3);
        // The field must follow the switch at once, without Ok.
        f.dialog.chbDisconnectAfterMaxErrors->click();
        QVERIFY(f.dialog.edMaxErrors->isEnabled());
    }

    // On a screen with room for it (the tests' 1920 x 1080) the dialog opens as large as its pages need
    // to show whole, or at its designed 707 x 580 where that is more: no page scrolls, and no room is
    // left over below or beside the tallest and the widest page.
    void showsEveryPageWholeOnALargeScreen()
    {
        Fixture f(NewOptions());
        QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
        // The checks below hold for this screen size, so a different screen fails here with a
        // clear reason.
        QCOMPARE(f.dialog.screen()->availableGeometry().size(), QSize(1920, 1080));
        QWidget *const pages[] = {f.dialog.tsConfigsCommon, f.dialog.tsConfigsCalibrator, f.dialog.tsServicePLC};
        QSize need(0, 0);
        QSize room;
        for (int row = 0; row < 3; ++row) {
            f.dialog.lvConfigTabs->setCurrentRow(row);
            // QScrollArea makes its widget a child of the viewport, so the area is the page's
            // grandparent.
            auto *area = qobject_cast<QScrollArea *>(pages[row]->parentWidget()->parentWidget());
            QVERIFY2(area, "the page scrolls in no scroll area of its own");
            QTRY_VERIFY(area->isVisible());
            // A scroll bar maximum of 0 means there is nothing to scroll. The check is retried
            // because the layout may settle only after the page has come to the front.
            QTRY_COMPARE(area->verticalScrollBar()->maximum(), 0);
            QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
            // The variable room is overwritten on each pass and ends as the last page's viewport,
            // while need grows to the largest width and the largest height over the three pages.
            room = area->viewport()->size();
            need = need.expandedTo(pages[row]->minimumSizeHint());
        }
        QVERIFY(room.height() == need.height() || f.dialog.height() == TformOptions::DesignedClientSize.height());
        QVERIFY(room.width() == need.width() || f.dialog.width() == TformOptions::DesignedClientSize.width());
        // The expandedTo call takes the larger of each dimension, so equality means the dialog is
        // at least the designed size both ways. With 707 x 580, a dialog of 700 x 600 would give
        // 707 x 600 and fail.
        QVERIFY(f.dialog.size().expandedTo(TformOptions::DesignedClientSize) == f.dialog.size());
    }

    void okRefusesBadFields_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("maxErrors");
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<int>("page");

        const QString queue = "Неверное значение размера очереди (1..1000).";
        const QString errors = "Неверное значение максимального количества ошибок (1..10000).";
        const QString timeout = "Неверное значение таймаута (1..100000).";
        const QString address = "Неверный IP адрес сервисного ПЛК.";
        const QString ip = "127.0.0.1";

        QTest::newRow("all at upper bounds") << "1000" << "10000" << true << "100000" << ip << "" << 0;
        QTest::newRow("all at lower bounds") << "1" << "1" << true << "1" << ip << "" << 0;
        QTest::newRow("queue 0") << "0" << "3" << true << "3000" << ip << queue << 0;
        QTest::newRow("queue 1001") << "1001" << "3" << true << "3000" << ip << queue << 0;
        QTest::newRow("queue empty") << "" << "3" << true << "3000" << ip << queue << 0;
        QTest::newRow("errors 0, switch on") << "80" << "0" << true << "3000" << ip << errors << 0;
        QTest::newRow("errors 10001") << "80" << "10001" << true << "3000" << ip << errors << 0;
        // With the switch off the error count is not checked, so both 0 and an empty field are
        // accepted in this row and the next.
        QTest::newRow("errors 0, switch off") << "80" << "0" << false << "3000" << ip << "" << 0;
        QTest::newRow("errors empty, switch off") << "80" << "" << false << "3000" << ip << "" << 0;
        QTest::newRow("timeout 0") << "80" << "3" << true << "0" << ip << timeout << 0;
        QTest::newRow("timeout 100001") << "80" << "3" << true << "100001" << ip << timeout << 0;
        QTest::newRow("timeout empty") << "80" << "3" << true << "" << ip << timeout << 0;
        // Three fields are wrong but one message is expected, the one for the queue, because the
        // check stops at the first bad field.
        QTest::newRow("several: first reported") << "0" << "0" << true << "0" << ip << queue << 0;
        // The address is on the third page, so the refusal has to bring index 2 forward; the
        // number fields are on page 0.
        QTest::newRow("bad address") << "80" << "3" << true << "3000" << "1.2.3" << address << 2;
        QTest::newRow("empty address") << "80" << "3" << true << "3000" << "" << address << 2;
        // The number does not fit in 32 bits. It has to be refused as unreadable and not wrapped
        // into some value that may lie in range.
        QTest::newRow("too large for int") << "99999999999" << "3" << true << "3000" << ip << queue << 0;
    }

    void okRefusesBadFields()
    {
        QFETCH(QString, queue);
        QFETCH(QString, maxErrors);
        QFETCH(bool, disconnect);
        QFETCH(QString, timeout);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(int, page);

        auto options = NewOptions();
        Fixture f(options);
        // Start on another page: a refusal must bring the offending page forward.
        f.dialog.lvConfigTabs->setCurrentRow(1);
        QCOMPARE(f.dialog.pcConfigs->currentIndex(), 1);
        f.dialog.edQueueSize->setText(queue);
        f.dialog.edMaxErrors->setText(maxErrors);
        // A click toggles the box, so it is made only when the state differs from the wanted one.
        if (f.dialog.chbDisconnectAfterMaxErrors->isChecked() != disconnect)
            f.dialog.chbDisconnectAfterMaxErrors->click();
        f.dialog.edTimeout->setText(timeout);
        f.dialog.edPLCIP->setText(address);
        f.dialog.btnOk->click();

        if (message.isEmpty()) {
            QVERIFY(f.messages.isEmpty());
            QVERIFY(!f.dialog.isVisible());
            QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
            // The stored text can be compared with the typed text because the accepted rows use
            // plain numbers without blanks or leading zeros.
            QCOMPARE(FileValue("Connection/QueueSize"), queue);
            QCOMPARE(FileValue("Connection/Timeout"), timeout);
            QCOMPARE(FileValue("Connection/DisconnectAfterMaxErrors"), QString(disconnect ? "1" : "0"));
        } else {
            QCOMPARE(f.messages, QStringList{"Введены неверные данные|" + message});
            QVERIFY(f.dialog.isVisible());
            QCOMPARE(f.dialog.pcConfigs->currentIndex(), page);
            QCOMPARE(f.dialog.lvConfigTabs->currentRow(), page);
            // NewOptions() only loads, so a file found here would mean that the refused Ok had
            // saved. The options object must also still hold its default of 80.
            QVERIFY(!QFileInfo::exists(iniPath()));
            QCOMPARE(options->QueueSize, 80);
        }
    }

    void okAppliesLimitsToRunningLink_data()
    {
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<int>("errorLimit");
        QTest::newRow("error limit on") << true << 7;
        // With the switch off the link must get 0 as its limit, although the test still enters 7
        // in the field.
        QTest::newRow("error limit off") << false << 0;
    }

    void okAppliesLimitsToRunningLink()
    {
        QFETCH(bool, disconnect);
        QFETCH(int, errorLimit);

        auto options = NewOptions();
        // A rate other than 1 is saved first, and the test enters none in the dialog. The 1 found
        // later in the link and in the file can therefore come only from Ok.
        options->UpdateRate = 250;
        QVERIFY(options->Save());
        auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        link->RequestConnect();
        // The connection completes some time after the request, and the limits are to be applied
        // to a link already up.
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 3000);

        Fixture f(options);
        f.dialog.SetConnection(link);
        f.dialog.edQueueSize->setText("50");
        f.dialog.edMaxErrors->setText("7");
        if (f.dialog.chbDisconnectAfterMaxErrors->isChecked() != disconnect)
            f.dialog.chbDisconnectAfterMaxErrors->click();
        f.dialog.edTimeout->setText("1234");
        f.dialog.btnOk->click();
        QVERIFY(f.messages.isEmpty());

        QCOMPARE(link->UpdateRate.load(), 1);
        QCOMPARE(link->QueueSize.load(), 50);
        QCOMPARE(link->MaxErrors.load(), errorLimit);
        QCOMPARE(link->Timeout.load(), 1234);
        // Taking over new limits must not drop the connection.
        QVERIFY(link->IsConnected());
        // Written at once, not only at exit.
        QCOMPARE(FileValue("Connection/UpdateRate"), QString("1"));
        QCOMPARE(FileValue("Connection/QueueSize"), QString("50"));
        QCOMPARE(FileValue("Connection/Timeout"), QString("1234"));
    }

    void okHandsOverToMainWindowSave()
    {
        auto options = NewOptions();
        Fixture f(options);
        int calls = 0;
        // The hook must run once, after the options object has been updated. A failing QCOMPARE in
        // the lambda returns from the lambda alone; the failure is recorded and the test goes on.
        f.dialog.OnSaveOptions = [&] {
            ++calls;
            QCOMPARE(options->UpdateRate, 1);
        };
        f.dialog.chbShowDeviceCloseConfirmation->click();
        f.dialog.btnOk->click();
        QCOMPARE(calls, 1);
        QVERIFY(!options->ShowDeviceCloseConfirmation);
    }

    void switchesAndPortsAreStored()
    {
        auto options = NewOptions();
        Fixture f(options);
        f.dialog.chbCheckUpdatesWhenStart->click();
        f.dialog.chbShowApplicationExitConfirmation->click();
        f.dialog.chbJumpToModePageOnModeChange->click();
        // Index 8 is the last of the nine ports set in initTestCase(), COM9, so the top end of the
        // list is covered.
        f.dialog.cbCalibComPort->setCurrentIndex(8);
        f.dialog.cbAG34401APort->setCurrentIndex(2);
        f.dialog.edPLCIP->setText("192.168.10.20");
        f.dialog.btnOk->click();
        QVERIFY(f.messages.isEmpty());

        // A second storage object on the same path proves that the values went through the file.
        // The confirmation box that was not clicked must still read as true.
        TOptionsStorage reread(iniPath());
        reread.Load();
        QVERIFY(!reread.CheckUpdatesWhenStart);
        QVERIFY(!reread.ShowApplicationExitConfirmation);
        QVERIFY(!reread.JumpToModePageOnModeChange);
        QVERIFY(reread.ShowDeviceCloseConfirmation);
        QCOMPARE(reread.MetranPort, 8);
        QCOMPARE(reread.AG34401APort, 2);
        QCOMPARE(reread.ServicePLC, QString("192.168.10.20"));
    }

    void coloursChosenRestoredAndCancelled()
    {
        auto options = NewOptions();
        // The stored colour has red in its lowest byte: 0x010203 is red 3, green 2, blue 1, so the
        // chooser is offered QColor(3, 2, 1). The other way round, QColor(10, 20, 30) becomes
        // 0x1E140A. The swatch array counts from 0, so Color4 is shown by index 3.
        options->Color4 = 0x010203;
        {
            Fixture f(options);
            QColor offered;
            f.dialog.ChooseColor = [&](const QColor &initial) -> std::optional<QColor> {
                offered = initial;
                return QColor(10, 20, 30);
            };
            QTest::mouseClick(f.dialog.shGraphColor[3], Qt::LeftButton);
            QCOMPARE(offered, QColor(3, 2, 1));
            QCOMPARE(f.dialog.shGraphColor[3]->Color(), 0x1E140Au);
            // The swatch has changed by now, but the options object must keep its colour until Ok.
            f.dialog.btnCancel->click();
            QCOMPARE(options->Color4, 0x010203u);
        }
        {
            // Restore defaults touches only the swatches; Cancel keeps the stored colours.
            Fixture f(options);
            QCOMPARE(f.dialog.shGraphColor[3]->Color(), 0x010203u);
            f.dialog.btnRestoreDefaultColors->click();
            QCOMPARE(f.dialog.shGraphColor[3]->Color(), 0x307FD9u);
            QCOMPARE(f.dialog.shGraphColorBackground->Color(), 0xFF000005u);
            f.dialog.btnCancel->click();
            QCOMPARE(options->Color4, 0x010203u);
        }
        {
            Fixture f(options);
            f.dialog.ChooseColor = [](const QColor &) -> std::optional<QColor> { return QColor(255, 0, 0); };
            // The context menu event is sent straight to the swatch, which must take the chooser's
            // colour on this path as it does on a left click. Pure red is stored as 255, since red
            // is the lowest byte.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), f.dialog.shGraphColorGrid->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(f.dialog.shGraphColorGrid, &menu);
            f.dialog.btnOk->click();
            QCOMPARE(FileValue("Graph/ColorGrid"), QString("255"));
            // Colours are stored as decimal numbers, so the untouched 0x010203 must read 66051.
            QCOMPARE(FileValue("Graph/Color4"), QString::number(0x010203));
        }
    }

    void leavingBadFieldIsRejected_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rule");
        QTest::newRow("empty time-out") << "edTimeout" << "" << TformOptions::IntegerRuleText();
        QTest::newRow("bad address") << "edPLCIP" << "10.0.0" << TformOptions::AddressRuleText();
    }

    void leavingBadFieldIsRejected()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, rule);
        Fixture f(NewOptions());
        QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
        // A field on a hidden page cannot take the focus, so its page is brought forward first.
        f.dialog.lvConfigTabs->setCurrentRow(field == "edPLCIP" ? 2 : 0);
        auto *edit = f.dialog.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // The hint object is shared by the whole program. One left from an earlier row would
        // satisfy the IsPending() check below before this field had been tested.
        SharedBalloonHint()->HideHint();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->setText(text);
        // Tab tries to leave the field. The hint must come up with the rule broken, and the focus
        // must end up back in the same field.
        QTest::keyClick(edit, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(SharedBalloonHint()->IsPending(), 3000);
        QCOMPARE(SharedBalloonHint()->Text(), rule);
        QTRY_VERIFY(edit->hasFocus());
        SharedBalloonHint()->HideHint();
    }
};

// The macro's main creates the QApplication that the widgets need and runs the private slots. The
// .moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_frmOptions)
#include "tst_frmOptions.moc"
