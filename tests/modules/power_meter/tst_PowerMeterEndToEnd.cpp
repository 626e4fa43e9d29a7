// The power meter through the main window: connect over Modbus TCP to the simulated module holding
// module ID 0x1101, its window opens, polls only while the monitoring tab shows, shows the values,
// switches the output and the alarm capture, and records readings into a CSV file.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "PictureProbe.h"
#include "PowerMeterReadings.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/frameIntfOptions.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QCheckBox>
#include <QDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <deque>
#include <memory>

using Request = SimulatedModule::Request;

namespace {

int DeviceVgainB(TformPlc2AI6DO1 *form)
{
    return std::static_pointer_cast<TDevicePlc2AI6DO1>(form->GetDevice())->GetCoefficient(1, 1);
}

bool IsGray(const QLabel *picture)
{
    const QImage image = picture->pixmap().toImage();
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8;
}

// Launches the measurement of the running panel and waits until the module has taken its zeroing of
// `phases` phases (their lines are in the adjustment log): the measuring window begins then.
bool Launch(TformPlc2AI6DO1 *form, int phases)
{
    const auto zeroed = [form] {
        return form->RegLog->toPlainText().count(QRegularExpression(QStringLiteral("обнулён$"),
                                                                    QRegularExpression::MultilineOption));
    };
    const qsizetype before = zeroed();
    form->btnExecReg->click();
    return WaitFor([&] { return zeroed() == before + phases; }, 5000);
}

// A left click as the label receives it.
void Click(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void SetDoubles(SimulatedModule &module, uint16_t address, std::initializer_list<double> values)
{
    std::vector<uint16_t> words;
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i)
            words.push_back(uint16_t(bits >> (16 * i)));
    }
    module.SetRegisters(address, words);
}

} // namespace

class TestPowerMeterEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    std::deque<QString> FSaveNames;
    QStringList FSaveTitles;
    std::optional<QString> FCount;

    TformPlc2AI6DO1 *Open(SimulatedModule &module, uint16_t workMode = 0)
    {
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, workMode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([] { return formPlc2AI6DO1 != nullptr; }, 5000))
            return nullptr;
        return formPlc2AI6DO1;
    }

    // The main window's commands that would pull the module away, off while a procedure runs.
    bool MainCommandsEnabled()
    {
        for (const char *name : {"miOpen", "miMainMenuWorkModeMonitoring", "miMainMenuWorkModeConfig", "miWorkModeConfig"})
            if (!F.Window->findChild<QAction *>(QLatin1String(name))->isEnabled())
                return false;
        for (const char *name : {"tbOpen", "tbSwitchWorkMode", "btnModuleClose"})
            if (!F.Window->findChild<QWidget *>(QLatin1String(name))->isEnabled())
                return false;
        return true;
    }

    static bool WriteSettings()
    {
        return MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.UpdateRate = 2; });
    }

    QString Cell(TformPlc2AI6DO1 *form, int row, int column)
    {
        return form->grdThreePhaseValues->item(row, column)->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(WriteSettings());
        F.Otherwise = QMessageBox::No;
    }

    void init()
    {
        FSaveNames.clear();
        FSaveTitles.clear();
        FCount.reset();
        TformPlc2AI6DO1::SetSaveFileNameHook([this](const QString &title, auto &&...) {
            FSaveTitles << title;
            if (FSaveNames.empty())
                return QString();
            const QString name = FSaveNames.front();
            FSaveNames.pop_front();
            return name;
        });
        TformPlc2AI6DO1::SetInputQueryHook([this](const QString &, const QString &, const QString &) { return FCount; });
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        F.Destroy();
        TformPlc2AI6DO1::SetSaveFileNameHook({});
        TformPlc2AI6DO1::SetInputQueryHook({});
        TformPlc2AI6DO1::SetClockHook({});
    }

    // The window opens for 0x1101 and polls its six blocks in order, only on the monitoring tab.
    void pollsAndShowsValues()
    {
        SimulatedModule module;
        FillReadings(module);
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-P1 3-фазный"));
        QVERIFY(!form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)));
        // After the angle block every value of the cycle is in.
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);
        QCOMPARE(Cell(form, 0, 1), QStringLiteral("230,50000"));
        QCOMPARE(Cell(form, 0, 2), QStringLiteral("-2,50000"));
        QCOMPARE(Cell(form, 0, 4), QStringLiteral("1000,00000"));
        QCOMPARE(Cell(form, 1, 4), QStringLiteral("663,00000"));
        QCOMPARE(Cell(form, 2, 3), QStringLiteral("382,00000"));     // between phases
        QCOMPARE(Cell(form, 3, 3), QStringLiteral("-120,00000"));
        QCOMPARE(Cell(form, 8, 2), QStringLiteral("49,99000"));
        QCOMPARE(Cell(form, 2, 4), QString());
        QCOMPARE(form->lblDoutStatus->text(), QStringLiteral("OK"));
        QVERIFY(IsGreen(form->imgDoutStatus));
        QCOMPARE(form->lblDoState->text(), QStringLiteral("Включен"));
        QCOMPARE(form->lblAlarmCaught->text(), QStringLiteral("Авария зафиксирована"));
        QVERIFY(IsRed(form->imgAlarmCaught));

        const QStringList cycle{"397x5", "816x12", "832x68", "580x12", "1048x12", "1064x12"};
        QStringList tick;
        for (const Request &r : OneTick(*form->Updater, *F.Window->Connection(), module, SimulatedModule::Read(1064, 12)))
            tick << QStringLiteral("%1x%2").arg(r.Address).arg(r.Count);
        QCOMPARE(tick, cycle);

        // Nothing latched: green. Then capture switched off with a latch of 2: grey (drawn apart from
        // the green one although latch + 2 x capture is 2 in both).
        module.SetRegister(401, 0);
        QTRY_COMPARE_WITH_TIMEOUT(form->lblAlarmCaught->text(), QStringLiteral("Авария не зафиксирована"), 5000);
        QVERIFY(IsGreen(form->imgAlarmCaught));
        module.SetRegisters(402, {0});
        form->pcMainPanel->setCurrentWidget(form->tsConfig);      // reads the configuration
        QVERIFY(module.WaitForRequest(3, 469, 3));
        module.ClearRequests();
        QVERIFY(!module.WaitForRequest(3, 397, 5, 700));          // no polling off the monitoring tab
        module.SetRegisters(397, {0, 1, 3, 0, 2});
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        QTRY_COMPARE_WITH_TIMEOUT(form->lblAlarmCaught->text(), QStringLiteral("Фиксация отключена"), 5000);
        QVERIFY(IsGray(form->imgAlarmCaught));
        QTRY_COMPARE_WITH_TIMEOUT(form->lblDoutStatus->text(), QStringLiteral("В безопасном состоянии"), 5000);
        QVERIFY(IsRed(form->imgDoutStatus));
        QCOMPARE(form->lblDoState->text(), QStringLiteral("Ошибка"));

        // An adjustment file outside work mode 16 is refused.
        const QString file = FTemp.filePath(QStringLiteral("any.ZvCaL"));
        QFile any(file);
        QVERIFY(any.open(QIODevice::WriteOnly));
        any.write("<ZelvikConfigurator/>");
        any.close();
        F.Calls.clear();
        form->LoadFromFile(file);
        QCOMPARE(F.BoxTexts(), (QStringList{"Данный функционал недоступен!", "Не удалось загрузить данные"}));

        // Double-click copies the cell's text.
        form->grdThreePhaseValues->setCurrentCell(0, 2);
        emit form->grdThreePhaseValues->cellDoubleClicked(0, 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("-2,50000"));
    }

    // A NaN or a very large reading widens its column: no value is drawn over its label or cut off.
    void valuesFitTheirCells()
    {
        SimulatedModule module;
        FillReadings(module);
        SetDoubles(module, 816, {std::numeric_limits<double>::quiet_NaN(), 1.0e12, -2.5});
        SetDoubles(module, 1064, {120, 240, -12345678.9});
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-12345678,90000"), 5000);
        QCOMPARE(Cell(form, 0, 1), QStringLiteral("NaN"));
        QCOMPARE(Cell(form, 0, 2), QStringLiteral("1000000000000,00000"));
        // The label is drawn bold from 5 pixels in, the value ends 9 pixels before the right edge.
        QTableWidget *grid = form->grdThreePhaseValues;
        QFont bold = grid->font();
        bold.setBold(true);
        const QFontMetrics label(bold);
        const QFontMetrics value(grid->font());
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 1; column < grid->columnCount(); ++column) {
                const TformPlc2AI6DO1::TValueLabel &name = form->ValueLabels[row][column];
                const int need = 5 + label.horizontalAdvance(name.Symbol + name.Subscript) + 2
                                 + value.horizontalAdvance(Cell(form, row, column)) + 9;
                QVERIFY2(need <= grid->columnWidth(column),
                         qPrintable(QStringLiteral("%1, %2: %3 > %4").arg(row).arg(column).arg(need).arg(grid->columnWidth(column))));
            }

        // Back to ordinary readings: the widened columns shrink to what they show, not below their
        // designed 113 pixels.
        const int absurd = grid->columnWidth(2);
        SetDoubles(module, 816, {230.5, -2.5, 0});
        SetDoubles(module, 1064, {120, 240, -120});
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);
        // The currents come in a block of their own: a poll may have read them before they changed.
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 0, 2), QStringLiteral("-2,50000"), 5000);
        QVERIFY(grid->columnWidth(2) < absurd);
        const QAbstractItemView *view = grid;
        for (int column = 1; column < grid->columnCount(); ++column)
            QCOMPARE(grid->columnWidth(column), qMax(113, view->sizeHintForColumn(column)));
    }

    // A filter grid fits the intervals it shows now: the longest (65535 x 65535 x 10 ms) whole, and
    // back to its designed size when they are short again; its box follows it.
    void filterGridsFitTheirIntervals()
    {
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QTableWidget *grid = form->grdCurrentFilter;
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(4, 3)->text(), QStringLiteral("0 мс"), 5000);
        const int designedColumn = grid->columnWidth(3);
        const QSize designed = grid->size();

        module.SetRegisters(427, std::vector<uint16_t>(4, 65535));
        module.SetRegisters(447, std::vector<uint16_t>(4, 65535));
        form->btnUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(4, 3)->text(), QStringLiteral("42948362250 мс"), 5000);
        const int textWidth = grid->fontMetrics().horizontalAdvance(grid->item(4, 3)->text());
        QVERIFY2(textWidth < grid->columnWidth(3), qPrintable(QStringLiteral("%1 >= %2").arg(textWidth).arg(grid->columnWidth(3))));
        QVERIFY(grid->horizontalHeader()->length() <= grid->viewport()->width());
        QVERIFY(grid->parentWidget()->width() >= grid->width());
        QCOMPARE(form->grdVoltageFilter->columnWidth(3), designedColumn);     // the others show short ones

        module.SetRegisters(427, std::vector<uint16_t>(4, 0));
        module.SetRegisters(447, std::vector<uint16_t>(4, 0));
        form->btnUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(4, 3)->text(), QStringLiteral("0 мс"), 5000);
        QCOMPARE(grid->columnWidth(3), designedColumn);
        QCOMPARE(grid->size(), designed);
    }

    // The three clickable pictures write the opposite of the last state, and 0 for the capture.
    void togglesWriteTheOppositeState()
    {
        SimulatedModule module;
        FillReadings(module);
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);   // states read
        Click(form->imgDoState);
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 6 && r.Address == 396 && r.Values == std::vector<uint16_t>{0}; }));
        Click(form->imgDoSafeState);
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 6 && r.Address == 395 && r.Values == std::vector<uint16_t>{1}; }));
        Click(form->imgAlarmCaught);
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 6 && r.Address == 401 && r.Values == std::vector<uint16_t>{0}; }));
    }

    // A fixed count of two: exactly two data lines, the file as the fixture, byte for byte.
    void recordsAFixedCount()
    {
        SimulatedModule module;
        FillReadings(module);
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);
        int ticks = 0;
        TformPlc2AI6DO1::SetClockHook([&ticks] {
            return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)).addMSecs(250 * ticks++);
        });
        const QString path = FTemp.filePath(QStringLiteral("fixed.csv"));
        F.Answers = {QMessageBox::Yes};
        FCount = QStringLiteral("2");
        FSaveNames = {path};
        form->btnRecording->click();
        QVERIFY(!form->btnRecording->isEnabled());
        QVERIFY(form->lbRecStatus->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        QTRY_VERIFY(form->btnRecording->isEnabled());
        QCOMPARE(form->btnRecording->text(), QStringLiteral("Начать запись показаний"));
        QVERIFY(!form->lbRecStatus->isVisible());
        QFile written(path), fixture(ZV_TESTS_DIR "/modules/power_meter/data/recording.csv");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), fixture.readAll());
        QCOMPARE(FSaveTitles.size(), 1);
        // The label counted the lines before the last one.
        QCOMPARE(form->lbRecStatus->text(), QStringLiteral("Записано замеров 1"));
    }

    // A line holds only values a read gave: while the voltages and powers are refused, a refresh makes
    // no line and counts none; once they are answered the fixed count fills with the module's values,
    // and the closing line counts the lines written.
    void recordsOnlyReadValues()
    {
        SimulatedModule module;
        FillReadings(module);
        auto refused = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(832, 68), SimulatedModule::Fault::Exception, refused);
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);
        const QString path = FTemp.filePath(QStringLiteral("refused.csv"));
        F.Answers = {QMessageBox::Yes};
        FCount = QStringLiteral("2");
        FSaveNames = {path};
        form->btnRecording->click();
        QVERIFY(form->Recording().IsActive());
        // Two whole polls, each refreshing the view twice.
        for (int poll = 0; poll < 2; ++poll) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(3, 1064, 12));
        }
        QVERIFY(AllAnswered(*F.Window->Connection()));
        QVERIFY(form->Recording().IsActive());
        QCOMPARE(form->Recording().Count(), 0u);
        QCOMPARE(form->lbRecStatus->text(), QStringLiteral("Записано замеров 0"));

        refused->store(false);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> data;
        bool counted = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith('"'))
                data << line;
            counted = counted || line.endsWith(": 2\r");
        }
        QCOMPARE(data.size(), 2);
        for (const QByteArray &line : data)
            QVERIFY2(line.contains(";230,50000;-2,50000;0,00000;1000,00000;220,00000;221,00000;222,00000;663,00000;"
                                   "380,00000;381,00000;382,00000;"),
                     line.constData());
        QVERIFY(counted);
    }

    void fileOpenedWhileRecordingMakesNoLine_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("shown");     // what the first current cell shows once the file is open
        QTest::newRow("readings file") << "zvval" << "7,00000";
        QTest::newRow("configuration file") << "zvconf" << "230,50000";
    }

    // A line is made by a refresh that a read raised: a device file opened while a recording runs shows
    // what it holds, and the recording takes no line of it (a readings file's values were never
    // measured then), nor a second line of what the last read gave.
    void fileOpenedWhileRecordingMakesNoLine()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, shown);
        TDevicePlc2AI6DO1 file(nullptr, nullptr);
        file.Current = {7.0, 8.0, 9.0};
        const QString path = FTemp.filePath(QStringLiteral("opened.") + suffix);
        QVERIFY(file.SaveFile(*DeviceFileKindOf(path), path));

        SimulatedModule module;
        FillReadings(module);
        // The reads that refresh the page, refused once the recording runs (looked at in the match: an
        // `on` flag found off once would end the fault for good).
        auto refused = std::make_shared<std::atomic<bool>>(false);
        const auto currents = SimulatedModule::Read(816, 12), angles = SimulatedModule::Read(1064, 12);
        module.SetFaultEach([=](const Request &r) { return *refused && (currents(r) || angles(r)); },
                            SimulatedModule::Fault::Exception);
        F.Window->Options()->DisconnectAfterMaxErrors = false;
        TformPlc2AI6DO1 *form = Open(module, WorkModeConfiguration);
        QVERIFY(form);
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 3, 3), QStringLiteral("-120,00000"), 5000);
        form->btnRecording->click();
        QVERIFY(form->Recording().IsActive());
        ZV_TRY_VERIFY(form->Recording().Count() >= 1);
        refused->store(true);
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(3, 1064, 12));
        QVERIFY(AllAnswered(*F.Window->Connection()));
        const uint32_t lines = form->Recording().Count();

        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        QCOMPARE(Cell(form, 0, 1), shown);
        QCOMPARE(form->Recording().Count(), lines);
    }

    // Bad counts start nothing; a recording is saved or its dropping confirmed, never lost.
    void recordingIsNeverLost()
    {
        SimulatedModule module;
        FillReadings(module);
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(form, 0, 1), QStringLiteral("230,50000"), 5000);

        for (const QString count : {"abc", "0", "-5"}) {
            F.Calls.clear();
            F.Answers = {QMessageBox::Yes};
            FCount = count;
            form->btnRecording->click();
            QCOMPARE(F.BoxTexts().last(), QStringLiteral("Некорректное число!"));
            QVERIFY(!form->Recording().IsActive());
            QVERIFY(form->btnRecording->isEnabled());
        }

        // No fixed count; the save dialog cancelled (dropping refused), then a failed write, then a
        // good name.
        form->btnRecording->click();
        QVERIFY(form->Recording().IsActive());
        QCOMPARE(form->btnRecording->text(), QStringLiteral("Остановить и сохранить данные..."));
        QTRY_VERIFY_WITH_TIMEOUT(form->Recording().Count() >= 3, 5000);
        const QString path = FTemp.filePath(QStringLiteral("kept.csv"));
        F.Calls.clear();
        F.Answers = {QMessageBox::No};
        FSaveNames = {QString(), FTemp.filePath(QStringLiteral("no/such/folder/x.csv")), path};
        form->btnRecording->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        QCOMPARE(F.BoxTexts(), (QStringList{"Записанные показания не сохранены. Удалить их?",
                                      "Данные не сохранены, файл занят другим приложением или нет прав! Выберите "
                                      "другой файл для сохранения"}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        int data = 0;
        for (const QByteArray &line : lines)
            data += line.startsWith('"');
        QVERIFY(lines.contains(QByteArray("\xC8\xF2\xEE\xE3\xEE \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xEE "
                                          "\xE7\xE0\xEC\xE5\xF0\xEE\xE2: ") + QByteArray::number(data) + "\r"));

        // Closing the window ends a running recording and offers it for saving.
        form->btnRecording->click();
        QVERIFY(form->Recording().IsActive());
        const QString closing = FTemp.filePath(QStringLiteral("closing.csv"));
        FSaveNames = {closing};
        QPointer<TformPlc2AI6DO1> guard(form);
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        QTRY_VERIFY(!guard);
        QVERIFY(QFile::exists(closing));
    }

    // In configuration mode: the configuration as read, checked, written in the module's order with
    // the store command last, and read back a second later.
    void writesTheConfiguration()
    {
        SimulatedModule module;
        module.SetRegisters(8, {2, 17});
        module.SetRegister(124, 5);
        SetDoubles(module, 361, {1, 1});
        module.SetRegisters(402, {1, 0, 0, 0, 15, 0});
        SetDoubles(module, 408, {2, 4, 0, 0});
        module.SetRegisters(427, std::vector<uint16_t>(45, 1));
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->InterfaceOptions->edAddress->text(), QStringLiteral("17"), 5000);
        QCOMPARE(form->edtDelayOn->text(), QStringLiteral("150"));
        QTRY_VERIFY(form->btnWriteConfig->isEnabled());

        form->edtLevel1->setText(QStringLiteral("2,5"));
        form->edtDelayOff->setText(QStringLiteral("15"));
        TformPlc2AI6DO1::SetFilterGridCell(form->grdCurrentFilter, 2, 0, QStringLiteral("3"));
        module.ClearRequests();
        F.Calls.clear();
        // The second runs from the write step, which the click starts: measured from before the click to
        // the module's receipt of the read-back.
        const auto clicked = std::chrono::steady_clock::now();
        form->btnWriteConfig->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Записать конфигурацию?"});
        QVERIFY(module.WaitForRequest(6, 115, 1));
        QVERIFY(!form->btnWriteConfig->isEnabled());
        QVERIFY(module.WaitForRequest(3, 469, 3, 5000));
        const qint64 sinceClick = ReceivedMsAfter(module, clicked, SimulatedModule::Read(469, 3));
        QVERIFY2(sinceClick >= 800, qPrintable(QString::number(sinceClick)));
        QStringList writes;
        for (const Request &r : module.Requests())
            if (r.Function != 3) {
                QStringList values;
                for (uint16_t v : r.Values)
                    values << QString::number(v);
                writes << QStringLiteral("%1@%2[%3]").arg(r.Function).arg(r.Address).arg(values.join(','));
            }
        QCOMPARE(writes, (QStringList{
            "16@8[2,17]", "6@124[5]", "16@361[0,0,0,16368,0,0,0,16368]", "16@393[0,0]", "16@402[1,0,0,0,15,2]",
            "16@408[0,0,0,16388,0,0,0,16400,0,0,0,0,0,0,0,0]", "6@427[3]", "6@431[1]", "6@434[1]", "6@447[1]",
            "6@451[1]", "6@454[1]", "6@466[1]", "6@469[1]", "6@115[1]"}));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 5000);

        // A bad field: nothing is asked and nothing written.
        form->InterfaceOptions->edAddress->setText(QStringLiteral("300"));
        module.ClearRequests();
        F.Calls.clear();
        form->btnWriteConfig->click();
        QVERIFY(F.Calls.empty());
        QVERIFY(!module.WaitForRequest(6, 115, 1, 500));
    }

    // A configuration read from the module is saved as it is, in work mode 0 too (where the fields
    // cannot be changed), although the write would refuse it: a ratio of 1,5, level 0 for a current,
    // a filter word of 0.
    void savesTheConfigurationAsRead()
    {
        SimulatedModule module;
        SetDoubles(module, 361, {1.5, 1});
        module.SetRegisters(402, {1, 0, 0, 0, 0, 0});
        SetDoubles(module, 408, {0, 4, 0, 0});
        std::vector<uint16_t> filters(45, 1);
        filters[0] = 0;
        module.SetRegisters(427, filters);
        TformPlc2AI6DO1 *form = Open(module, 0);
        QVERIFY(form);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->edtVoltageTransformation->text(), QStringLiteral("1,5"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(form->edtLevel2->text(), QStringLiteral("4"), 5000);
        QCOMPARE(form->edtLevel1->text(), QStringLiteral("0"));
        QVERIFY(!form->edtLevel1->isEnabled());
        const QString path = FTemp.filePath(QStringLiteral("as-read.zvconf"));
        FSaveNames = {path};
        F.Calls.clear();
        QAction *save = F.Window->findChild<QAction *>(QStringLiteral("miSave"));
        QVERIFY(save->isEnabled());
        save->trigger();
        QVERIFY2(QFile::exists(path), qPrintable(F.BoxTexts().join('|')));
        QCOMPARE(F.BoxTexts(), QStringList{});
        TDevicePlc2AI6DO1 saved(nullptr, nullptr);
        QVERIFY(saved.LoadConfigurationFile(path));
        QCOMPARE(saved.voltageTransformation, 1.5);
        QCOMPARE(saved.level1, 0.0);
        QCOMPARE(saved.level2, 4.0);
        const auto model = std::static_pointer_cast<TDevicePlc2AI6DO1>(form->GetDevice());
        QVERIFY(saved.Filters == model->Filters);
        bool zeroWord = false;
        for (const auto &group : saved.Filters)
            for (const TPowerMeterFilter &filter : group)
                zeroWord = zeroWord || filter.decFactor == 0 || filter.deep == 0;
        QVERIFY(zeroWord);
    }

    // Adjustment mode: sub-ranges as the module reports them, the threshold upload with its picture
    // in the adjustment log, the factory number written with the store command, and an adjustment
    // file saved from the tab that loads back into the module.
    void adjustmentTab()
    {
        SimulatedModule module;
        std::vector<uint16_t> words(20, 0);
        words[14] = 0xFFFD;     // word 7 = 0x7FFFFFFD: sub-ranges 0 to 3 in use
        words[15] = 0x7FFF;
        module.SetRegisters(241, words);
        SetDoubles(module, 261, {0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10, 10.5, 0});
        module.SetRegisters(165, {7, 0, 65534, 65535});      // IGAIN A = 7, B = -2
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        const auto cell = [form](int column, int row) { return form->grdIntervals->item(row, column)->text(); };
        QTRY_COMPARE_WITH_TIMEOUT(cell(0, 4), QStringLiteral("3,95"), 5000);
        QCOMPARE(cell(1, 1), QStringLiteral("0,2"));
        QCOMPARE(cell(0, 2), QStringLiteral("0,15"));
        QCOMPARE(cell(1, 4), QStringLiteral("--"));
        QCOMPARE(cell(0, 5), QStringLiteral("--"));
        QVERIFY(form->chbUseInterval[3]->isChecked() && !form->chbUseInterval[4]->isChecked());
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("4000000000"));

        // Sub-range 4 switched on: its cells come into use at "0"; the bounds as in the picture.
        form->chbUseInterval[4]->click();
        QCOMPARE(cell(1, 4), QStringLiteral("0"));
        QCOMPARE(cell(1, 5), QStringLiteral("--"));
        form->grdIntervals->item(4, 1)->setText(QStringLiteral("10,5"));
        form->grdIntervals->item(5, 0)->setText(QStringLiteral("10"));
        form->grdIntervals->item(5, 1)->setText(QStringLiteral("12"));     // the open end stays "--"
        QCOMPARE(cell(1, 5), QStringLiteral("--"));
        module.ClearRequests();
        form->btnUploadThresholds->click();
        const QString log = form->RegLog->toPlainText();
        QVERIFY2(log.contains(QStringLiteral(
                     "] Загрузка порогов в модуль:\n\n"
                     "   0,000       0,200   1,100       4,050   10,000\n"
                     "     |-----------|       |-----------|       |-----------\n"
                     "          -0-       -1-       -2-       -3-       -4-     <- Поддиапазоны\n"
                     "               |-----------|       |-----------|\n"
                     "             0,150       1,200   3,950       10,500\n")),
                 qPrintable(log));
        QVERIFY(module.WaitForRequest(6, 11, 1));
        QStringList writes;
        for (const Request &r : module.Requests())
            if (r.Function != 3)
                writes << QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
        QCOMPARE(writes, (QStringList{"16@261:40", "6@11:1"}));
        QCOMPARE(module.Register(11), uint16_t(53));

        // Bounds out of order are refused.
        form->grdIntervals->item(2, 0)->setText(QStringLiteral("0,3"));
        F.Calls.clear();
        form->btnUploadThresholds->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Пороги установлены некорректно"});
        form->grdIntervals->item(2, 0)->setText(QStringLiteral("0,15"));

        // "Записать": the factory number, then the store command; the calibration read a second later.
        form->edDeviceFactoryNumber->setText(QStringLiteral("4000000001"));
        module.ClearRequests();
        F.Calls.clear();
        const auto clicked = std::chrono::steady_clock::now();
        form->btnWriteCalibrVals->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(6, 115, 1));
        QVERIFY(module.WaitForRequest(3, 1, 2));
        const qint64 sinceClick = ReceivedMsAfter(module, clicked, SimulatedModule::Read(1, 2));
        QVERIFY2(sinceClick >= 800, qPrintable(QString::number(sinceClick)));
        QCOMPARE(module.Registers(1, 2), (std::vector<uint16_t>{0x2801, 0xEE6B}));

        // Save the tab as an adjustment file, spoil the module, load the file: it is uploaded.
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteCalibrVals->isEnabled(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(form->edDeviceFactoryNumber->text(), QStringLiteral("4000000001"), 5000);
        const QString path = FTemp.filePath(QStringLiteral("module.zvcal"));
        FSaveNames = {path};
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QVERIFY(QFile::exists(path));
        QVERIFY(form->RegLog->toPlainText().contains("Регулировочные коэффициенты сохранены в файл " + path));
        module.SetRegisters(165, {0, 0, 0, 0});
        module.SetRegisters(261, std::vector<uint16_t>(40, 0));
        module.ClearRequests();
        MainWindowFixture::AcceptNextModal();
        QVERIFY(MainCommandsEnabled());
        module.SetReplyDelay(40);   // the upload lasts a few seconds
        F.Window->OpenFile(path);
        // Switching the work mode is refused while the upload goes on.
        QVERIFY(!MainCommandsEnabled());
        F.Window->findChild<QAction *>(QStringLiteral("miWorkModeConfig"))->trigger();
        // Closing the window (as the program's exit does) is refused, and the box says why.
        F.Calls.clear();
        QVERIFY(!qobject_cast<QMdiSubWindow *>(form->parentWidget())->close());
        QCOMPARE(formPlc2AI6DO1, form);
        QCOMPARE(F.BoxTexts(), QStringList{"Выполняется обмен данными с модулем, дождитесь его окончания, прежде чем "
                                           "закрывать модуль!"});
        QVERIFY(module.WaitForRequest(3, 261, 40, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(MainCommandsEnabled(), 5000);
        // Said once the module has taken every command of the file.
        QVERIFY(form->RegLog->toPlainText().contains("Регулировочные коэффициенты из файла " + path + " загружены в память модуля"));
        module.SetReplyDelay(0);
        QVERIFY(!module.WaitForRequest(6, 5, 1, 0));
        QCOMPARE(module.Register(5), uint16_t(16));
        QCOMPARE(module.Registers(165, 4), (std::vector<uint16_t>{7, 0, 65534, 65535}));
        QCOMPARE(module.Register(331 + 0), uint16_t(0));
        std::vector<uint16_t> expected;
        // The file holds the tab as the last calibration read showed it: sub-ranges 0 to 3, as the
        // module still reports them.
        for (double v : {0.0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 0.0, 0.0, 0.0}) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int i = 0; i < 4; ++i)
                expected.push_back(uint16_t(bits >> (16 * i)));
        }
        QCOMPARE(module.Registers(261, 40), expected);
    }

    // 54 brings the module's sub-ranges and thresholds into their registers. Refused, neither is read
    // and the tab shows both unknown (the boxes of sub-ranges 1 to 4 partly checked, the bounds empty
    // but the fixed start of 0 and end of 4); "Обновить" with 54 taken reads and shows them.
    void refusedSubRangeRequestReadsNothing()
    {
        SimulatedModule module;
        std::vector<uint16_t> words(20, 0);
        words[6] = 0xFFF9;      // word 3 = 0x7FFFFFF9: sub-ranges 0 and 1 in use
        words[7] = 0x7FFF;
        module.SetRegisters(241, words);
        SetDoubles(module, 261, {0, 0.15, 0.2, 0, 0, 0, 0, 0, 0, 0});
        module.SetFaultAt(SimulatedModule::Write(11, {54}), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        const int tab = form->pcMainPanel->indexOf(form->tsCalibration);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(tab), 5000);
        QTabBar *bar = form->pcMainPanel->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(11, {54})));
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        const auto cell = [form](int column, int row) { return form->grdIntervals->item(row, column)->text(); };
        QCOMPARE(cell(0, 1), QStringLiteral("0"));
        QCOMPARE(cell(1, 5), QStringLiteral("--"));
        for (int box = 1; box < 5; ++box)
            QCOMPARE(form->chbUseInterval[box]->checkState(), Qt::PartiallyChecked);
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(cell(1, row), QString());
            QCOMPARE(cell(0, row + 1), QString());
        }

        UserInput::ClickButton(form->btnUpdateCalibrVals);
        ZV_TRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0,2"), 5000);
        QCOMPARE(cell(0, 2), QStringLiteral("0,15"));
        QVERIFY(form->chbUseInterval[1]->isChecked() && !form->chbUseInterval[2]->isChecked());
        QStringList asked;
        for (const Request &r : module.Requests())
            if (r.Address == 11 || r.Address == 241 || r.Address == 261)
                asked << QStringLiteral("%1@%2").arg(r.Function).arg(r.Address);
        QCOMPARE(asked, (QStringList{"6@11", "6@11", "3@241", "3@261"}));
    }

    // One run of VGAIN on all phases against the module's measured block: the instruction, zeroing,
    // the launch, the codes computed from the averaged readings written with their store codes, the
    // error estimate; then a run stopped after its zeroing gives the module its codes back.
    void singleCoefficientRun()
    {
        SimulatedModule module;
        SetDoubles(module, 836, {229, 229, 229});
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->GetChannelValues(2).Code, 1000, 5000);
        qint64 now = 0;
        form->frXVGain->Clock = [&now] { return now; };
        TFrameP3Reg *panel = form->frXVGain;

        F.Calls.clear();
        panel->rbAllChanels->setChecked(true);
        QCOMPARE(F.BoxTexts().size(), 1);
        QVERIFY(F.BoxTexts()[0].startsWith("Задайте необходимые параметры:\nUa, Ub, Uc = 230 В\nIa, Ib, Ic = 0 А\n"));
        QCOMPARE(panel->State(), 1);
        QVERIFY(form->RegLog->toPlainText().contains(
            "Старт регулировки: Коэффициент усиления напряжения (AVGAIN, BVGAIN, CVGAIN)"));
        QVERIFY(!MainCommandsEnabled());
        for (int row = 1; row <= 3; ++row)
            panel->gridValues->item(row, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QCOMPARE(panel->gridValues->item(1, 2)->text(), QStringLiteral("0,43478"));

        module.ClearRequests();
        QVERIFY(Launch(form, 3));
        QCOMPARE(panel->State(), 2);
        now += 7001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 3, 5000);
        now += 7001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 4, 5000);
        now += 3001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 0, 5000);
        QVERIFY(!form->AdjustmentRunning());
        QVERIFY(MainCommandsEnabled());
        QStringList writes;
        for (const Request &r : module.Requests())
            if (r.Function != 3) {
                QStringList values;
                for (uint16_t v : r.Values)
                    values << QString::number(v);
                writes << QStringLiteral("%1@%2[%3]").arg(r.Function).arg(r.Address).arg(values.join(','));
            }
        // 586103 = 0x0008F177: low word 61815, high word 8.
        QCOMPARE(writes, (QStringList{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "6@11[47]", "16@305[0,0]", "6@11[48]",
                                      "16@301[61815,8]", "6@11[46]", "16@303[61815,8]", "6@11[47]", "16@305[61815,8]",
                                      "6@11[48]"}));
        const QString log = form->RegLog->toPlainText();
        QVERIFY(log.contains("Регулировочный коэффициент BVGAIN обнулён"));
        QVERIFY(log.contains("Запуск измерений"));
        QVERIFY2(log.contains("Расчёт регулировочных коэффициентов:\n    AVGAIN = 586103 (K = 1,0044)\n"
                              "    BVGAIN = 586103 (K = 1,0044)\n    CVGAIN = 586103 (K = 1,0044)"), qPrintable(log));
        QVERIFY(log.contains("    Канал C: 0,43478%"));
        QVERIFY(log.contains("Регулировка завершена"));
        QCOMPARE(panel->ChannelResult(0), QStringLiteral("#SUCCESS"));

        // Stopped after the zeroing: phase B gets its code back.
        module.SetRegisters(303, {1000, 0});
        form->btnUpdateCalibrVals->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->GetChannelValues(0).Code, 586103, 5000);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QTRY_COMPARE(DeviceVgainB(form), 1000);
        panel->rbChanelB->setChecked(true);
        panel->gridValues->item(2, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        form->btnExecReg->click();
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Address == 303 && r.Values == std::vector<uint16_t>{0, 0}; }));
        panel->rbNoChange->setChecked(true);
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Address == 303 && r.Values == std::vector<uint16_t>{1000, 0}; }));
        QTRY_VERIFY(module.Requests().back().Address == 11 && module.Requests().back().Values == std::vector<uint16_t>{47});
        QVERIFY(form->RegLog->toPlainText().contains("Регулировка прервана"));

        // With sub-ranges 0 and 1 in use, sub-range 3 is refused and nothing is written.
        form->chbUseInterval[1]->click();
        module.ClearRequests();
        F.Calls.clear();
        form->findChild<TFrameP3Reg *>(QStringLiteral("frXIGain3"))->rbChanelA->setChecked(true);
        QCOMPARE(F.BoxTexts(), QStringList{"Поддиапазон не используется"});
        QVERIFY(!form->AdjustmentRunning());
        QTRY_VERIFY(MainCommandsEnabled());     // once the module has taken the codes given back
        QVERIFY(form->btnWriteCalibrVals->isEnabled());
        QVERIFY(!module.WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));
    }

    // Two runs of VGAIN B in one visit to the tab, without a calibration read between them: the
    // second, stopped after its zeroing, gives the module the code of the first run (which the tab
    // shows and an adjustment file saved from it holds), not the code read before the first.
    void secondRunGivesBackTheFirstRunsCode()
    {
        SimulatedModule module;
        SetDoubles(module, 836, {229, 229, 229});
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        module.SetRegisters(243, {0xFFF7, 0x7FFF});     // word 1 = 0x7FFFFFF7: only sub-range 0 in use
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->GetChannelValues(1).Code, 1000, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->chbUseInterval[1]->isChecked(), 5000);
        qint64 now = 0;
        TFrameP3Reg *panel = form->frXVGain;
        panel->Clock = [&now] { return now; };
        const auto isWrite = [](uint16_t address, std::vector<uint16_t> values) {
            return [address, values](const Request &r) { return r.Function == 16 && r.Address == address && r.Values == values; };
        };

        // First run: B gets 586103 (low word 61815, high word 8).
        panel->rbChanelB->setChecked(true);
        panel->gridValues->item(2, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QVERIFY(Launch(form, 1));
        for (int state : {3, 4, 0}) {
            now += 7001;
            QTRY_COMPARE_WITH_TIMEOUT(panel->State(), state, 5000);
        }
        QVERIFY(module.WaitForRequest(isWrite(303, {61815, 8})));
        QCOMPARE(panel->ChannelResult(1), QStringLiteral("#SUCCESS"));
        QTRY_COMPARE_WITH_TIMEOUT(DeviceVgainB(form), 586103, 5000);

        // Second run, stopped after its zeroing.
        module.ClearRequests();
        panel->rbChanelB->setChecked(true);
        panel->gridValues->item(2, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        form->btnExecReg->click();
        QVERIFY(module.WaitForRequest(isWrite(303, {0, 0})));
        panel->rbNoChange->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(Writes(module), (QStringList{"16@303[0,0]", "6@11[47]", "16@303[61815,8]", "6@11[47]"}),
                                  5000);
        QCOMPARE(module.Registers(303, 2), (std::vector<uint16_t>{61815, 8}));
        QTRY_VERIFY(form->RegLog->toPlainText().contains("Регулировочные коэффициенты восстановлены"));

        // The tab, a file saved from it and the module agree.
        QCOMPARE(panel->GetChannelValues(1).Code, 586103);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceVgainB(form), 586103, 5000);
        const QString path = FTemp.filePath(QStringLiteral("two-runs.zvcal"));
        FSaveNames = {path};
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(F.BoxTexts().join(u'|')));
        QVERIFY2(file.readAll().contains(R"(<VGAIN A="1000" B="586103" C="1000"/>)"), qPrintable(path));
    }

    // Phase B stops giving readings that can be evaluated during the measuring window (it reads 0):
    // A and C get their new codes, B gets back the code the launch zeroed and ends as not adjusted.
    void unevaluablePhaseIsNotWritten()
    {
        SimulatedModule module;
        SetDoubles(module, 836, {229, 229, 229});
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->GetChannelValues(2).Code, 1000, 5000);
        qint64 now = 0;
        TFrameP3Reg *panel = form->frXVGain;
        panel->Clock = [&now] { return now; };
        panel->rbAllChanels->setChecked(true);
        for (int row = 1; row <= 3; ++row)
            panel->gridValues->item(row, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);

        module.ClearRequests();
        form->btnExecReg->click();
        QCOMPARE(panel->State(), 2);
        SetDoubles(module, 840, {0});
        QTRY_COMPARE_WITH_TIMEOUT(panel->gridValues->item(2, 0)->text(), QStringLiteral("0,00000"), 5000);
        now += 7001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 3, 5000);
        now += 7001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 4, 5000);
        now += 3001;
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 0, 5000);
        QStringList writes;
        for (const Request &r : module.Requests())
            if (r.Function != 3) {
                QStringList values;
                for (uint16_t v : r.Values)
                    values << QString::number(v);
                writes << QStringLiteral("%1@%2[%3]").arg(r.Function).arg(r.Address).arg(values.join(','));
            }
        QCOMPARE(writes, (QStringList{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "6@11[47]", "16@305[0,0]", "6@11[48]",
                                      "16@301[61815,8]", "6@11[46]", "16@303[1000,0]", "6@11[47]", "16@305[61815,8]",
                                      "6@11[48]"}));
        QCOMPARE(panel->ChannelResult(0), QStringLiteral("#SUCCESS"));
        QCOMPARE(panel->ChannelResult(1), QStringLiteral("#NOREG"));
        QCOMPARE(panel->gridValues->item(2, 2)->text(), QStringLiteral("#NOREG"));
        const QString log = form->RegLog->toPlainText();
        QVERIFY2(log.contains("    Канал B: не оценён, коэффициент не записан")
                     && log.contains("    BVGAIN не рассчитан, восстановлен прежний: 1000"),
                 qPrintable(log));
        QVERIFY(!log.contains("    Канал B: 0,"));
    }

    // The typical sequence: five runs, each begun by itself when the one before has ended; an
    // interrupted step ends the sequence, and a later single run does not resume it.
    void typicalSequence()
    {
        SimulatedModule module;
        SetDoubles(module, 836, {229, 229, 229});
        SetDoubles(module, 816, {4.99, 4.99, 4.99});
        SetDoubles(module, 864, {1149, 1149, 1149});
        SetDoubles(module, 1076, {0.1, 0.1, 0.1});
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        // Every calibration read asked on the way here has been answered and shown.
        module.ClearRequests();
        QVERIFY(!module.WaitForRequest(3, 261, 40, 600));
        qint64 now = 0;
        for (TFrameP3Reg *panel : form->findChildren<TFrameP3Reg *>())
            panel->Clock = [&now] { return now; };

        const QStringList order{"frXVGain", "frXPhCal0", "frXIGain", "frXIGain1", "frXPGain"};
        const QStringList references{"230", "0", "5", "5", "1150"};
        form->btnExecReg->click();
        QVERIFY(form->chbUseForAllThresholds->isChecked());
        QCOMPARE(form->grdIntervals->item(2, 0)->text(), QStringLiteral("3,95"));
        QCOMPARE(form->grdIntervals->item(1, 1)->text(), QStringLiteral("4,05"));
        for (int step = 0; step < 5; ++step) {
            auto *panel = form->findChild<TFrameP3Reg *>(order[step]);
            QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 1, 5000);
            QCOMPARE(form->TypicalStep, step + 1);
            for (int row = 1; row <= 3; ++row)
                panel->gridValues->item(row, 1)->setText(references[step]);
            QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
            QVERIFY(Launch(form, 3));
            for (int state : {3, 4, 0}) {
                now += 7001;
                QTRY_COMPARE_WITH_TIMEOUT(panel->State(), state, 5000);
            }
            QCOMPARE(panel->ChannelResult(1), QStringLiteral("#SUCCESS"));
        }
        QTRY_COMPARE(form->TypicalStep, -1);
        const QString log = form->RegLog->toPlainText();
        QVERIFY(log.contains("Старт типовой регулировки"));
        QVERIFY(log.contains("Типовая регулировка завершена"));
        QVERIFY(form->ProductsChecked);
        // PHCAL0's code went into PHCAL1 to PHCAL4 as well.
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 16 && r.Address == 237; }));

        // Interrupted at step 1: the sequence ends; a single run completed afterwards begins nothing.
        form->btnExecReg->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->State(), 1, 5000);
        form->frXVGain->rbNoChange->setChecked(true);
        QCOMPARE(form->TypicalStep, -1);
        QVERIFY(form->RegLog->toPlainText().contains("Типовая регулировка прервана"));
        form->frXVGain->rbChanelA->setChecked(true);
        form->frXVGain->gridValues->item(1, 1)->setText("230");
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QVERIFY(Launch(form, 1));
        for (int state : {3, 4, 0}) {
            now += 7001;
            QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->State(), state, 5000);
        }
        QCoreApplication::processEvents();     // a next step would be posted, not run at once
        QVERIFY(!form->AdjustmentRunning());
        QCOMPARE(form->frXPhCal0->State(), 0);
    }

    // Over RTU nothing ties a reply to its request: a reply that came after its time-out was taken for
    // the next read of its size, and the configuration tab showed the frequency filter's depth (466)
    // as its decimation (469). The late reply costs its own read one error; the tab shows what the
    // module holds.
    void lateReplyOverRtuShowsWhatTheModuleHolds()
    {
        SocatPtyPair pair;
        QVERIFY2(pair.IsValid(), "socat did not make a pty pair");
        SimulatedModule module(pair.ServerEnd(), 1);
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, 1);
        module.SetRegisters(466, {3, 3, 3, 5, 5, 5});
        module.SetLateBy(600);
        module.SetFaultAt(SimulatedModule::Read(466, 3), SimulatedModule::Fault::Late);
        // The program stores its settings when it closes: the next test gets this file's own.
        const auto restore = qScopeGuard([this] {
            F.Destroy();
            QVERIFY(WriteSettings());
        });
        F.Window->FOptions->Timeout = 400;
        ConnectRtuFromDialog(F.Window, pair.ClientEnd(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AI6DO1 != nullptr, 10000);
        TformPlc2AI6DO1 *form = formPlc2AI6DO1;
        QTRY_VERIFY(form->GetDevice());
        QTabBar *bar = form->pcMainPanel->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(form->pcMainPanel->indexOf(form->tsConfig)).center());
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsConfig);
        QVERIFY(module.WaitForRequest(3, 469, 3));
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        QCOMPARE(form->grdFreqFilter->item(1, 1)->text(), QStringLiteral("5"));
        QCOMPARE(F.LogLines().filter(QStringLiteral("> Не удалось выполнить команду, ")).size(), 1);
        QVERIFY(F.Window->Connection()->IsConnected());
    }

    // Adjustment mode shows the adjustment tab; a running adjustment keeps the page.
    void tabsFollowTheWorkMode()
    {
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        QVERIFY(form->btnWriteConfig->isEnabled());

        // A run of VGAIN keeps the adjustment page. It starts once the module's code was read: a run
        // stopped early gives it back.
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QVERIFY(AllAnswered(*F.Window->Connection()));
        form->frXVGain->rbChanelA->setChecked(true);
        QVERIFY(form->AdjustmentRunning());
        QTabBar *bar = form->pcMainPanel->tabBar();
        F.Calls.clear();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(form->pcMainPanel->indexOf(form->tsConfig)).center());
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsCalibration);
        QCOMPARE(F.BoxTexts(), QStringList{"Нельзя выйти из режима регулировки во время измерения"});
        // Nor by the keys that switch tabs, pressed in the main window (active again after the
        // connection dialog).
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        bar->setFocus();
        PressKey(bar, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsCalibration);
        QCOMPARE(F.BoxTexts().size(), 2);
        form->frXVGain->rbNoChange->setChecked(true);
        QVERIFY(!form->AdjustmentRunning());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(form->pcMainPanel->indexOf(form->tsConfig)).center());
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsConfig);
    }
};

QTEST_MAIN(TestPowerMeterEndToEnd)
#include "tst_PowerMeterEndToEnd.moc"
