// The controller windows through the main window against the simulated module whose reads are
// refused: a saved file carries only what the module gave, a loaded file gave or the user typed, and
// is refused before a name is asked while a word it carries is unknown; the adjustment tab shows a
// value never read as unknown and its "Записать" sends no word that nothing gave. The monitoring tab
// shows no reading the module did not give and sets none it does not show; a write the module did
// not take leaves what it reported. An adjustment file shows on its tab in every work mode, and its
// "Записать" reaches the module in the adjustment mode only.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/UnknownValue.h"
#include "platform/BalloonHint.h"

#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcController.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using Words = std::vector<uint16_t>;

namespace {

constexpr uint32_t ModuleSerial = 4242;

// What each model's file and module hold here: modes 1, 2, 3, 0, …; input ranges 4..20; engineering
// ranges with more digits than the page shows (the page rounds them to four decimals).
float ScaleToMin(int i) { return 0.123456f * float(i + 1); }
float ScaleToMax(int i) { return 100.0f + 0.654321f * float(i); }

Words ConfigurationBlock()
{
    Words block(100, 0);
    const auto put = [&block](size_t at, const Words &words) { std::copy(words.begin(), words.end(), block.begin() + long(at)); };
    for (int i = 0; i < 8; ++i) {
        block[size_t(i)] = uint16_t((i + 1) % 4);
        put(size_t(8 + 2 * i), FloatWords(4.0f));
        put(size_t(24 + 2 * i), FloatWords(20.0f));
        put(size_t(40 + 2 * i), FloatWords(ScaleToMin(i)));
        put(size_t(56 + 2 * i), FloatWords(ScaleToMax(i)));
    }
    return block;
}

std::shared_ptr<TDevicePlcController> FileModel(int moduleId)
{
    if (moduleId == TDevicePlcM4::Id)
        return std::make_shared<TDevicePlcM4>(nullptr, nullptr);
    return std::make_shared<TDevicePlcM7>(nullptr, nullptr);
}

// The calibration block words (300..399) of a model's adjustment values.
Words CalibrationWords(const TDevicePlcController &m)
{
    Words block(100, 0);
    block[0] = uint16_t(m.CalibrationSerialNumber & 0xFFFF);
    block[1] = uint16_t(m.CalibrationSerialNumber >> 16);
    for (size_t j = 0; j < 3; ++j)
        block[2 + j] = uint16_t(m.MacAddress[2 * j] | m.MacAddress[2 * j + 1] << 8);
    for (size_t i = 0; i < 8; ++i) {
        const Words current = FloatWords(m.AnalogInputCalibrations[i].ValueCurrent);
        const Words voltage = FloatWords(m.AnalogInputCalibrations[i].ValueVoltage);
        std::copy(current.begin(), current.end(), block.begin() + long(5 + 2 * i));
        std::copy(voltage.begin(), voltage.end(), block.begin() + long(21 + 2 * i));
    }
    for (size_t k = 0; k < 2; ++k) {
        block[37 + k] = m.AnalogOutputCalibrations[k].ValueMin;
        block[39 + k] = m.AnalogOutputCalibrations[k].ValueMax;
    }
    return block;
}

const QString SaveAdvice = QStringLiteral("Файл не сохранён: нажмите «Обновить» или введите значения и сохраните файл снова.");
// No field shows 208-239: only a read gives them.
const QString SaveReadAdvice = QStringLiteral("Файл не сохранён: нажмите «Обновить» и сохраните файл снова.");
const QString WriteAdvice = QStringLiteral("Нажмите «Обновить» или введите значения и повторите запись.");
const QString OutOfModeText = QStringLiteral("Данные регулировки записываются в модуль только в режиме регулировки (F11). "
                                             "Ничего не записано.");

} // namespace

class TestControllerUnread : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    int FAskedNames = 0;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }
    TConnectionInterface &Link() const { return *Window()->GetDevice()->Link; }

    template <class T>
    T *Child(const char *name) const
    {
        T *child = Window()->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }

    QString Cell(const char *grid, int row, int column) const
    {
        const QTableWidgetItem *item = Child<QTableWidget>(grid)->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }

    // The window of the module in `mode`, every read that asks for a word of `refused` answered with
    // an exception while `faulty` holds; the reads the window starts with have ended.
    void Open(SimulatedModule &module, int moduleId, int mode, TRegisterBlock refused,
              std::shared_ptr<std::atomic<bool>> faulty)
    {
        module.SetIdentification(uint16_t(moduleId), ModuleSerial, 0x01000203, uint16_t(mode));
        module.SetRegisters(200, ConfigurationBlock());
        // Looked at in the match: an `on` flag found off once would end the fault for good.
        module.SetFaultEach([refused, faulty](const SimulatedModule::Request &r) {
            return (!faulty || *faulty) && r.Function == 3 && r.Address < refused.Address + refused.Count
                && refused.Address < r.Address + r.Count;
        }, SimulatedModule::Fault::Exception);
        // The refused reads follow one another: the link stays.
        F.Window->Options()->DisconnectAfterMaxErrors = false;
        ConnectTcpThroughDialog(F.Window, module.Port());
        ZV_TRY_VERIFY(Window() != nullptr);
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(200, 100)));
        QVERIFY(AllAnswered(Link()));
        QApplication::setActiveWindow(F.Window);
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
    }

    // Ctrl+S as a user presses it, the save dialog answering `path`.
    void Save(const QString &path)
    {
        TDeviceForm::SetSaveFileNameHook([this, path](auto &&...) {
            ++FAskedNames;
            return path;
        });
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
        QTest::keyClick(F.Window, Qt::Key_S, Qt::ControlModifier);
        TDeviceForm::SetSaveFileNameHook({});
    }

    void Type(const QString &input)
    {
        QCOMPARE(UserInput::Input(Window(), input), QString());
    }

    // The same, and "key|Up" where the focus is (a date field is reached by Tab: a click on the
    // field itself would step its date down).
    void Act(const QString &input)
    {
        if (input == QLatin1String("key|Up"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        else
            Type(input);
    }

    // The readings of the monitoring tab as a user sees them: each input's measured and scaled value
    // and its range lamp, the set points, the discrete lamps ("picture" or nothing) and the clock.
    QStringList Readings() const
    {
        QStringList names;
        for (int n = 1; n <= 8; ++n)
            names << QStringLiteral("edAiValueMeasured%1").arg(n) << QStringLiteral("edAiValueScaled%1").arg(n)
                  << QStringLiteral("imgAiIsBad%1").arg(n);
        names << QStringLiteral("edAo1") << QStringLiteral("edAo2");
        for (int n = 1; n <= 16; ++n)
            names << QStringLiteral("imgDi%1").arg(n);
        for (int n = 1; n <= 8; ++n)
            names << QStringLiteral("imgDo%1").arg(n);
        names << QStringLiteral("pickerDate") << QStringLiteral("pickerTime");
        QStringList shown;
        for (const QString &name : names) {
            const QWidget *control = Child<QWidget>(qPrintable(name));
            QString text;
            if (const auto *edit = qobject_cast<const QLineEdit *>(control))
                text = edit->text();
            else if (const auto *clock = qobject_cast<const QDateTimeEdit *>(control))
                text = clock->text();
            else if (!static_cast<const QLabel *>(control)->pixmap().isNull())
                text = QStringLiteral("picture");
            shown << name + u'=' + text;
        }
        return shown;
    }

    static void AddModuleRows()
    {
        QTest::addColumn<int>("moduleId");
        QTest::newRow("M1-3") << int(TDevicePlcM4::Id);
        QTest::newRow("M1-4") << int(TDevicePlcM7::Id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        FAskedNames = 0;
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        TDeviceForm::SetSaveFileNameHook({});
        F.Destroy();
    }

    void unreadConfigurationIsNotSaved_data() { AddModuleRows(); }

    // The configuration mode with the configuration read refused: every field unknown, and Ctrl+S
    // saves nothing and asks no name (once a file of zeros, written back, put them over the module's
    // modes and ranges). Once "Обновить" is answered the file holds the module's values, unrounded.
    void unreadConfigurationIsNotSaved()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeConfiguration, {200, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        QCOMPARE(Child<QComboBox>("cbModeAI1")->currentIndex(), -1);
        QCOMPARE(Child<QLineEdit>("edScalerMaxAI8")->text(), QString());

        const QString path = FTemp.filePath(QStringLiteral("configuration-%1.zvconf").arg(moduleId));
        F.Calls.clear();
        Save(path);
        const QString refusal = QStringLiteral("Конфигурация не прочитана из модуля: регистры 200–271. ") + SaveReadAdvice;
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QCOMPARE(FAskedNames, 0);
        QVERIFY(!QFile::exists(path));

        *faulty = false;
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(Link()));
        QCOMPARE(Child<QLineEdit>("edScalerMinAI1")->text(), QStringLiteral("0,1235"));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadConfigurationFile(path));
        for (int i = 0; i < 8; ++i) {
            const TPlcAnalogInputConfig &c = saved->AnalogInputConfigs[size_t(i)];
            QCOMPARE(c.Mode, uint32_t((i + 1) % 4));
            QCOMPARE(c.ScaleFromMin, 4.0f);
            QCOMPARE(c.ScaleFromMax, 20.0f);
            QCOMPARE(c.ScaleToMin, ScaleToMin(i));
            QCOMPARE(c.ScaleToMax, ScaleToMax(i));
        }
        QVERIFY(AllReceived(Link(), module));
        QCOMPARE(Writes(module), QStringList{});
    }

    void typedConfigurationIsSaved_data() { AddModuleRows(); }

    // What the user types and chooses counts as given: with the read refused, typing every field of the
    // page leaves only the input ranges, which the file carries and no field shows. With the read
    // answered, the file holds the fields as typed and the module's values where nothing was typed.
    void typedConfigurationIsSaved()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeConfiguration, {200, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        for (int n = 1; n <= 8; ++n) {
            Type(QStringLiteral("combo|cbModeAI%1|0 .. 20 мА").arg(n));
            Type(QStringLiteral("edit|edScalerMinAI%1|%2").arg(n).arg(n));
            Type(QStringLiteral("edit|edScalerMaxAI%1|%2").arg(n).arg(10 * n));
        }
        const QString path = FTemp.filePath(QStringLiteral("typed-%1.zvconf").arg(moduleId));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Конфигурация не прочитана из модуля: регистры 208–239. ") + SaveReadAdvice});
        QCOMPARE(FAskedNames, 0);

        *faulty = false;
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(Link()));
        Type(QStringLiteral("combo|cbModeAI2|4 .. 20 мА"));
        Type(QStringLiteral("edit|edScalerMaxAI2|12,5"));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadConfigurationFile(path));
        QCOMPARE(saved->AnalogInputConfigs[1].Mode, 3u);
        QCOMPARE(saved->AnalogInputConfigs[1].ScaleToMax, 12.5f);
        QCOMPARE(saved->AnalogInputConfigs[1].ScaleToMin, ScaleToMin(1));
        QCOMPARE(saved->AnalogInputConfigs[0].Mode, 1u);
        QCOMPARE(saved->AnalogInputConfigs[0].ScaleToMax, ScaleToMax(0));
        QCOMPARE(saved->AnalogInputConfigs[7].ScaleFromMax, 20.0f);
        // Saving writes nothing to the module.
        QVERIFY(AllReceived(Link(), module));
        QCOMPARE(Writes(module), QStringList{});
    }

    void unreadReadingsAreNotSaved_data() { AddModuleRows(); }

    // A monitoring file before any poll was answered would hold the model's zeros as readings.
    void unreadReadingsAreNotSaved()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        module.SetRegister(9, 0x0004);
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeMonitoring, {9, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(9, 100)));
        QVERIFY(AllAnswered(Link()));
        const QString path = FTemp.filePath(QStringLiteral("readings-%1.zvval").arg(moduleId));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Показания не прочитаны из модуля: регистры 9–10, 19–38, 49–64, 81–82. Файл не "
                                                          "сохранён: сохраните его снова, когда модуль ответит на опрос.")});
        QCOMPARE(FAskedNames, 0);
        QVERIFY(!QFile::exists(path));

        *faulty = false;
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(9, 100)));
        QVERIFY(AllAnswered(Link()));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadMonitoringFile(path));
        QVERIFY(saved->DigitalInputs[2]);
    }

    void typedConfigurationIsWritten_data() { AddModuleRows(); }

    // With the configuration read refused and every field of the eight groups typed, "Записать" writes
    // exactly what was typed (the input ranges as 0, as always). The module's acknowledgement gives
    // the model what it wrote: the file saved then holds it, the read refused all along.
    void typedConfigurationIsWritten()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeConfiguration, {200, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        const auto typed = FileModel(moduleId);
        for (int n = 1; n <= 8; ++n) {
            const QString mode = n % 2 ? QStringLiteral("4 .. 20 мА") : QStringLiteral("0 .. 5 В");
            Type(QStringLiteral("combo|cbModeAI%1|%2").arg(n).arg(mode));
            Type(QStringLiteral("edit|edScalerMinAI%1|-%2").arg(n).arg(n));
            Type(QStringLiteral("edit|edScalerMaxAI%1|%2,5").arg(n).arg(10 * n));
            typed->AnalogInputConfigs[size_t(n - 1)] = {n % 2 ? 3u : 1u, 0.0f, 0.0f, -float(n), 10.0f * float(n) + 0.5f};
        }
        Words expected(100, 0);
        for (size_t i = 0; i < 8; ++i) {
            const TPlcAnalogInputConfig &c = typed->AnalogInputConfigs[i];
            expected[i] = uint16_t(c.Mode);
            const Words min = FloatWords(c.ScaleToMin), max = FloatWords(c.ScaleToMax);
            std::copy(min.begin(), min.end(), expected.begin() + long(40 + 2 * i));
            std::copy(max.begin(), max.end(), expected.begin() + long(56 + 2 * i));
        }
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteConfig");
        QVERIFY(module.WaitForRequest(16, 200, 100));
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(200, 100)));
        QVERIFY(AllAnswered(Link()));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(module.Registers(200, 100), expected);

        const QString path = FTemp.filePath(QStringLiteral("written-%1.zvconf").arg(moduleId));
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadConfigurationFile(path));
        for (size_t i = 0; i < 8; ++i) {
            const TPlcAnalogInputConfig &c = saved->AnalogInputConfigs[i];
            QCOMPARE(c.Mode, typed->AnalogInputConfigs[i].Mode);
            QCOMPARE(c.ScaleFromMin, 0.0f);
            QCOMPARE(c.ScaleFromMax, 0.0f);
            QCOMPARE(c.ScaleToMin, typed->AnalogInputConfigs[i].ScaleToMin);
            QCOMPARE(c.ScaleToMax, typed->AnalogInputConfigs[i].ScaleToMax);
        }
    }

    void unreadReadingsShowUnknown_data() { AddModuleRows(); }

    // The monitoring read refused: no reading is shown (once every input and output read "0" and the
    // clock 01.01.1970 00:00:00, the model's start values); the first poll answered fills them all.
    void unreadReadingsShowUnknown()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeMonitoring, {9, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(9, 100)));
        QVERIFY(AllAnswered(Link()));
        QStringList unknown = Readings();
        for (QString &reading : unknown)
            reading = reading.section(u'=', 0, 0) + u'=';
        QCOMPARE(Readings(), unknown);

        module.SetRegister(9, 0x8001);
        module.SetRegister(10, 0x0081);
        module.SetRegisters(19, FloatWords(1.5f));
        module.SetRegisters(35, {0x0000, 0x4080, 0x0000, 0x41A0});
        module.SetRegisters(63, FloatWords(-10.0f));
        module.SetRegisters(81, {0x5A5A, 0x65D0});      // 2024-02-17 07:03:54
        *faulty = false;
        ZV_TRY_VERIFY(Child<QLineEdit>("edAo2")->text() == QStringLiteral("20,0000"));
        const QStringList shown = Readings();
        for (const QString &reading : shown)
            QVERIFY2(!reading.endsWith(u'='), qPrintable(reading));
        for (const char *reading : {"edAiValueMeasured1=1,5000", "edAiValueScaled8=-10,0000", "edAiValueScaled1=0,0000",
                                    "edAo1=4,0000", "pickerDate=17.02.2024", "pickerTime=07:03:54"})
            QVERIFY2(shown.contains(QLatin1String(reading)), reading);
    }

    void unreadReadingIsNotSet_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("refused");       // the control that blinks; none when the write goes
        QTest::addColumn<QStringList>("writes");    // as each write begins
        QTest::addColumn<QString>("after");         // a control and what it shows once the write is taken
        const int m3 = TDevicePlcM4::Id, m4 = TDevicePlcM7::Id;
        QTest::newRow("M1-3 set point") << m3 << QStringList{"press|edAo1", "key|Return"} << "edAo1" << QStringList{} << "";
        QTest::newRow("M1-4 output lamp") << m4 << QStringList{"press|imgDo3"} << "imgDo3" << QStringList{} << "";
        QTest::newRow("M1-3 clock") << m3 << QStringList{"press|pickerTime", "key|Return"} << "pickerTime" << QStringList{} << "";
        QTest::newRow("M1-4 time set, date not") << m4 << QStringList{"step|pickerTime|1", "key|Return"} << "pickerDate"
                                                 << QStringList{} << "";
        // The other output's set point goes with it: typed, or never read.
        QTest::newRow("M1-4 one set point typed") << m4 << QStringList{"edit|edAo2|12,5", "key|Return"} << "edAo1"
                                                  << QStringList{} << "";
        // What the user typed counts; the discrete outputs, never read, are left as they are.
        QTest::newRow("M1-3 both set points typed") << m3 << QStringList{"edit|edAo1|4", "edit|edAo2|12,5", "key|Return"}
                                                    << "" << QStringList{"16@35[0,16512,0,16712]"} << "edAo1=4,0000";
        QTest::newRow("M1-4 date and time set") << m4 << QStringList{"press|edAo2", "key|Tab", "key|Up", "step|pickerTime|1", "key|Return"}
                                                << "" << QStringList{"16@81[24464,1]"} << "pickerDate=02.01.1970";
        // The computer's time: the user's choice.
        QTest::newRow("M1-3 synchronisation") << m3 << QStringList{"press|btnSyncTimestamp"} << "" << QStringList{"16@81["}
                                              << "";
    }

    // The monitoring read refused: a set point, an output lamp or the clock still showing that the
    // module never gave it sends nothing when applied and blinks with the reason. Once set by the user
    // it goes, and the module's acknowledgement shows it.
    void unreadReadingIsNotSet()
    {
        QFETCH(int, moduleId);
        QFETCH(QStringList, inputs);
        QFETCH(QString, refused);
        QFETCH(QStringList, writes);
        QFETCH(QString, after);
        SimulatedModule module;
        Open(module, moduleId, WorkModeMonitoring, {9, 100}, nullptr);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(9, 100)));
        QVERIFY(AllAnswered(Link()));
        SharedBalloonHint()->HideHint();
        F.Calls.clear();
        module.ClearRequests();
        for (const QString &input : inputs)
            Act(input);
        QCOMPARE(SharedBalloonHint()->IsPending(), !refused.isEmpty());
        if (!refused.isEmpty()) {
            QCOMPARE(SharedBalloonHint()->Text(), UnknownValue::UnreadReadingText());
            const QWidget *blinked = Child<QWidget>(qPrintable(refused));
            QVERIFY(QRect(blinked->mapToGlobal(QPoint()), blinked->size()).contains(SharedBalloonHint()->Point()));
        }
        QVERIFY(AllReceived(Link(), module));
        const QStringList written = Writes(module);
        QCOMPARE(written.size(), writes.size());
        for (qsizetype i = 0; i < writes.size(); ++i)
            QVERIFY2(written[i].startsWith(writes[i]), qPrintable(written[i]));
        QCOMPARE(F.BoxTexts(), QStringList{});
        if (!after.isEmpty()) {
            QVERIFY(AllAnswered(Link()));
            QVERIFY2(Readings().contains(after), qPrintable(Readings().join(u' ')));
        }
    }

    void focusedUnreadFieldFills_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");     // once a poll answered
        QTest::addColumn<QStringList>("writes");    // what Enter then sends
        QTest::newRow("M1-3 set point") << int(TDevicePlcM4::Id) << "edAo1" << "4,0000"
                                        << QStringList{"6@10[0]", "16@35[0,16512,0,16640]"};
        QTest::newRow("M1-4 clock") << int(TDevicePlcM7::Id) << "pickerTime" << "07:03:54"
                                    << QStringList{"16@81[23130,26064]"};
    }

    // A set point or clock field entered while the module had not given it fills once a poll answers,
    // the focus still in it, and Enter then applies the module's value: it never waits for a value
    // that has come.
    void focusedUnreadFieldFills()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        module.SetRegisters(35, {0x0000, 0x4080, 0x0000, 0x4100});      // 4 and 8 mA
        module.SetRegisters(81, {0x5A5A, 0x65D0});                      // 2024-02-17 07:03:54
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeMonitoring, {9, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(9, 100)));
        QVERIFY(AllAnswered(Link()));
        Type(QStringLiteral("press|") + field);
        auto *control = Child<QWidget>(qPrintable(field));
        QTRY_VERIFY(control->hasFocus());
        const auto text = [control] {
            if (const auto *clock = qobject_cast<const QDateTimeEdit *>(control))
                return clock->text();
            return static_cast<const QLineEdit *>(control)->text();
        };

        *faulty = false;
        ZV_TRY_VERIFY(Child<QLineEdit>("edAo2")->text() == QStringLiteral("8,0000"));
        QVERIFY(control->hasFocus());
        QCOMPARE(text(), shown);
        SharedBalloonHint()->HideHint();
        module.ClearRequests();
        Type(QStringLiteral("key|Return"));
        QVERIFY(!SharedBalloonHint()->IsPending());
        QVERIFY(AllReceived(Link(), module));
        QCOMPARE(Writes(module), writes);
    }

    void refusedWriteKeepsTheReadings_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("address");     // of the write the module refuses
        QTest::newRow("M1-3 output lamp") << int(TDevicePlcM4::Id) << QStringList{"press|imgDo1"} << 10;
        QTest::newRow("M1-4 set point") << int(TDevicePlcM7::Id) << QStringList{"edit|edAo1|20", "key|Return"} << 35;
        QTest::newRow("M1-3 clock") << int(TDevicePlcM4::Id) << QStringList{"step|pickerTime|1", "key|Return"} << 81;
        QTest::newRow("M1-4 synchronisation") << int(TDevicePlcM7::Id) << QStringList{"press|btnSyncTimestamp"} << 81;
    }

    // Readings answered, then every read and the write refused: the window keeps what the module
    // reported, and a readings file saved then carries that, never the value the module refused.
    void refusedWriteKeepsTheReadings()
    {
        QFETCH(int, moduleId);
        QFETCH(QStringList, inputs);
        QFETCH(int, address);
        SimulatedModule module;
        module.SetRegister(10, 0x0004);
        module.SetRegisters(35, {0x0000, 0x4080, 0x0000, 0x4100});      // 4 and 8 mA
        module.SetRegisters(81, {0x5A5A, 0x65D0});
        auto faulty = std::make_shared<std::atomic<bool>>(false);
        Open(module, moduleId, WorkModeMonitoring, {9, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        ZV_TRY_VERIFY(Child<QLineEdit>("edAo2")->text() == QStringLiteral("8,0000"));

        *faulty = true;
        module.SetFaultAt(SimulatedModule::Write(uint16_t(address)), SimulatedModule::Fault::Exception);
        module.ClearRequests();
        for (const QString &input : inputs)
            Act(input);
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(uint16_t(address))));
        QVERIFY(AllAnswered(Link()));
        QVERIFY(F.LogLines().join(u'\n').contains(QStringLiteral("Не удалось выполнить команду")));

        const QString path = FTemp.filePath(QStringLiteral("kept-%1-%2.zvval").arg(moduleId).arg(address));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadMonitoringFile(path));
        QCOMPARE(saved->DigitalOutputs, (std::array<bool, 8>{false, false, true}));
        QCOMPARE(saved->AnalogOutputs, (std::array<float, 2>{4.0f, 8.0f}));
        QCOMPARE(saved->DeviceTimestamp, 0x65D05A5Au);
    }

    void replyBeforeAWriteGivesWhatItHolds_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("address");     // of the write asked while the first poll's reply is on its way
        QTest::newRow("M1-3 synchronisation") << int(TDevicePlcM4::Id) << QStringList{"press|btnSyncTimestamp"} << 81;
        QTest::newRow("M1-4 set points typed")
            << int(TDevicePlcM7::Id) << QStringList{"edit|edAo1|12", "edit|edAo2|16", "key|Return"} << 35;
    }

    // The first poll answers only after a write of some outputs or the clock was asked: its reply
    // gives the other outputs and the clock, and once the write is acknowledged the page and a
    // readings file show the module's values of them, never the model's zeros.
    void replyBeforeAWriteGivesWhatItHolds()
    {
        QFETCH(int, moduleId);
        QFETCH(QStringList, inputs);
        QFETCH(int, address);
        SimulatedModule module;
        module.SetRegister(10, 0x0004);
        module.SetRegisters(35, {0x0000, 0x4080, 0x0000, 0x4100});      // 4 and 8 mA
        module.SetRegisters(81, {0x5A5A, 0x65D0});
        // Every poll refused but the one let through, whose reply waits till the write was asked.
        auto letOne = std::make_shared<std::atomic<bool>>(false);
        const auto poll = SimulatedModule::Read(9, 100);
        module.SetFaultEach([poll, letOne](const SimulatedModule::Request &r) { return poll(r) && !*letOne; },
                            SimulatedModule::Fault::Exception);
        HeldReply held;
        module.OnRequest([poll, letOne](const SimulatedModule::Request &r) { return poll(r) && *letOne; },
                         [letOne, hold = held.Hold()] {
                             *letOne = false;
                             hold();
                         });
        F.Window->Options()->Timeout = 30000;
        Open(module, moduleId, WorkModeMonitoring, {0, 0}, nullptr);
        if (QTest::currentTestFailed())
            return;
        *letOne = true;
        ZV_TRY_VERIFY(held.Reached());
        for (const QString &input : inputs)
            Act(input);
        held.Release();
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(uint16_t(address))));
        QVERIFY(AllAnswered(Link()));
        const QStringList shown = Readings();
        QVERIFY2(shown.contains(QStringLiteral("imgDo3=picture")) && shown.contains(QStringLiteral("imgDo1=picture")),
                 qPrintable(shown.join(u' ')));
        if (address != 35)
            QVERIFY2(shown.contains(QStringLiteral("edAo2=8,0000")), qPrintable(shown.join(u' ')));
        if (address != 81)
            QVERIFY2(shown.contains(QStringLiteral("pickerDate=17.02.2024")), qPrintable(shown.join(u' ')));

        const QString path = FTemp.filePath(QStringLiteral("before-write-%1-%2.zvval").arg(moduleId).arg(address));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadMonitoringFile(path));
        QCOMPARE(saved->DigitalOutputs, (std::array<bool, 8>{false, false, true}));
        if (address != 35)
            QCOMPARE(saved->AnalogOutputs, (std::array<float, 2>{4.0f, 8.0f}));
        else
            QCOMPARE(saved->AnalogOutputs, (std::array<float, 2>{12.0f, 16.0f}));
        if (address != 81)
            QCOMPARE(saved->DeviceTimestamp, 0x65D05A5Au);
    }

    void savedFileLeavesTheModel_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("refresh");       // the page's button that reads its block again
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("module");        // what the control shows of the module's value
        QTest::newRow("M1-3 configuration") << int(TDevicePlcM4::Id) << int(WorkModeConfiguration) << "tsConfig"
                                            << "combo|cbModeAI1|4 .. 20 мА" << "btnUpdate" << "cbModeAI1" << "0 .. 5 В";
        QTest::newRow("M1-4 adjustment") << int(TDevicePlcM7::Id) << int(WorkModeAdjustment) << "tsCalibration"
                                         << "edit|edSerialNumber|123" << "btnUpdateCalibrVals" << "edSerialNumber" << "555";
    }

    // A file saved from the page holds what the user typed, but the model keeps what the module
    // holds: a read of the page refused afterwards shows the module's value again, never the typed one
    // as the module's.
    void savedFileLeavesTheModel()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, page);
        QFETCH(QString, input);
        QFETCH(QString, refresh);
        QFETCH(QString, control);
        QFETCH(QString, module);
        SimulatedModule simulated;
        simulated.SetRegisters(300, {555, 0});
        auto faulty = std::make_shared<std::atomic<bool>>(false);
        const bool configuration = page == QLatin1String("tsConfig");
        Open(simulated, moduleId, mode, configuration ? TRegisterBlock{200, 100} : TRegisterBlock{300, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage(qPrintable(page));
        const auto shown = [this, &control] {
            const QWidget *widget = Child<QWidget>(qPrintable(control));
            if (const auto *list = qobject_cast<const QComboBox *>(widget))
                return list->currentText();
            return static_cast<const QLineEdit *>(widget)->text();
        };
        ZV_TRY_VERIFY(shown() == module);

        Type(input);
        const QString path = FTemp.filePath(QStringLiteral("typed-%1.%2").arg(moduleId).arg(configuration ? "zvconf" : "zvcal"));
        Save(path);
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadFile(*DeviceFileKindOf(path), path));
        QCOMPARE(configuration ? saved->AnalogInputConfigs[0].Mode : saved->CalibrationSerialNumber, configuration ? 3u : 123u);

        *faulty = true;
        simulated.ClearRequests();
        F.ClickWhenEnabled(qPrintable(refresh));
        QVERIFY(simulated.WaitForRequest(SimulatedModule::Read(configuration ? 200 : 300, 100)));
        QVERIFY(AllAnswered(Link()));
        QCOMPARE(shown(), module);
    }

    void unreadAdjustmentIsNotWritten_data() { AddModuleRows(); }

    // The adjustment mode with the calibration read refused: every value of the tab unknown, the
    // factory number and the MAC address included. "Записать" and Ctrl+S name the registers nothing
    // gave; what the user typed or set with the default buttons counts; once all is given, the save
    // holds it and the write sends it (no read needed).
    void unreadAdjustmentIsNotWritten()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, moduleId, WorkModeAdjustment, {300, 100}, faulty);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(300, 100)));
        QVERIFY(AllAnswered(Link()));
        F.ShowPage("tsCalibration");
        QStringList shown;
        for (int row = 1; row <= 8; ++row)
            shown << Cell("sgCalibarationTableAi", row, 1) << Cell("sgCalibarationTableAi", row, 2);
        for (int row = 1; row <= 2; ++row)
            shown << Cell("sgCalibarationTableAo", row, 1) << Cell("sgCalibarationTableAo", row, 2);
        shown << Child<QLineEdit>("edSerialNumber")->text() << Child<QLineEdit>("edMacAddress")->text();
        QCOMPARE(shown, QStringList(22, QString()));

        const QString path = FTemp.filePath(QStringLiteral("adjustment-%1.zvcal").arg(moduleId));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 300–340. ")
                                           + SaveAdvice});
        QCOMPARE(FAskedNames, 0);

        const auto write = [this, &module](const QString &refusal) {
            F.Calls.clear();
            module.ClearRequests();
            F.ClickWhenEnabled("btnWriteCalibrVals");
            if (refusal.isEmpty())
                return;
            QCOMPARE(F.BoxTexts(), QStringList{refusal});
            QVERIFY(F.LogHas(refusal));
            QVERIFY(AllReceived(Link(), module));
            QCOMPARE(Writes(module), QStringList{});
        };
        write(QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 300–340. ") + WriteAdvice);
        if (QTest::currentTestFailed())
            return;

        Type(QStringLiteral("edit|edSerialNumber|3000000123"));
        F.ClickWhenEnabled("btnDefaultAi");
        Type(QStringLiteral("cell|sgCalibarationTableAi|1|1|1,25"));
        // A key that the address's mask does not take gives it no value.
        auto *mac = Child<QLineEdit>("edMacAddress");
        UserInput::Click(mac, mac->rect().center());
        QTRY_VERIFY(mac->hasFocus());
        UserInput::Type(QStringLiteral("-"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(mac->text(), QString());
        write(QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 302–304, 337–340. ") + WriteAdvice);
        if (QTest::currentTestFailed())
            return;

        Type(QStringLiteral("edit|edMacAddress|0A:1B:2C:3D:4E:5F"));
        F.ClickWhenEnabled("btnDefaultAo");
        const auto typed = FileModel(moduleId);
        typed->CalibrationSerialNumber = 3000000123u;
        typed->MacAddress = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        for (TPlcAnalogInputCalibration &input : typed->AnalogInputCalibrations)
            input = {1.0f, 1.0f};
        typed->AnalogInputCalibrations[0].ValueCurrent = 1.25f;
        for (TPlcAnalogOutputCalibration &output : typed->AnalogOutputCalibrations)
            output = {3000, 17000};

        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FAskedNames, 1);
        const auto saved = FileModel(moduleId);
        QVERIFY(saved->LoadCalibrationFile(path));
        QCOMPARE(CalibrationWords(*saved), CalibrationWords(*typed));

        write({});
        QVERIFY(module.WaitForRequest(16, 300, 100));
        QCOMPARE(module.Registers(300, 100), CalibrationWords(*typed));
        QCOMPARE(F.BoxTexts(), QStringList{});
    }

    void adjustmentFileInEveryMode_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        for (int mode : {WorkModeMonitoring, WorkModeConfiguration, WorkModeAdjustment}) {
            QTest::addRow("M1-3 mode %d", mode) << int(TDevicePlcM4::Id) << mode;
            QTest::addRow("M1-4 mode %d", mode) << int(TDevicePlcM7::Id) << mode;
        }
    }

    // With the office flag an adjustment file opens on its tab in any work mode and shows what it
    // holds; outside the adjustment mode that tab's "Записать" writes nothing and says why, in the
    // adjustment mode it writes the file's values (the calibration read refused: the file gave them).
    void adjustmentFileInEveryMode()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        const auto file = FileModel(moduleId);
        file->CalibrationSerialNumber = 777;
        file->MacAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        for (size_t i = 0; i < 8; ++i)
            file->AnalogInputCalibrations[i] = {1.0f + 0.125f * float(i), 0.5f};
        file->AnalogOutputCalibrations = {{{3100, 17100}, {3200, 17200}}};
        const QString path = FTemp.filePath(QStringLiteral("file-%1-%2.zvcal").arg(moduleId).arg(mode));
        QVERIFY(file->SaveCalibrationFile(path));

        SimulatedModule module;
        Open(module, moduleId, mode, {300, 100}, nullptr);
        if (QTest::currentTestFailed())
            return;
        auto *pages = Child<TPageControl>("PageControl1");
        QWidget *tab = Child<QWidget>("tsCalibration");
        QCOMPARE(pages->isTabVisible(pages->indexOf(tab)), mode == WorkModeAdjustment);

        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QVERIFY(pages->isTabVisible(pages->indexOf(tab)));
        QCOMPARE(pages->currentWidget(), tab);
        QCOMPARE(Child<QLineEdit>("edSerialNumber")->text(), QStringLiteral("777"));
        QCOMPARE(Child<QLineEdit>("edMacAddress")->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
        QCOMPARE(Cell("sgCalibarationTableAo", 2, 2), QStringLiteral("17200"));

        QVERIFY(AllAnswered(Link()));
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        if (mode != WorkModeAdjustment) {
            QCOMPARE(F.BoxTexts(), QStringList{OutOfModeText});
            QVERIFY(F.LogHas(OutOfModeText));
            QVERIFY(AllReceived(Link(), module));
            QCOMPARE(Writes(module), QStringList{});
            return;
        }
        QVERIFY(module.WaitForRequest(16, 300, 100));
        QCOMPARE(module.Registers(300, 100), CalibrationWords(*file));
        QCOMPARE(F.BoxTexts(), QStringList{});
    }
};

QTEST_MAIN(TestControllerUnread)
#include "tst_ControllerUnread.moc"
