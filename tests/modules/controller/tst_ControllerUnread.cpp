// The controller windows through the main window against the simulated module whose reads are
// refused: a saved file carries only what the module gave, a loaded file gave or the user typed, and
// is refused before a name is asked while a word it carries is unknown; the adjustment tab shows a
// value never read as unknown and its "Записать" sends no word that nothing gave. An adjustment file
// shows on its tab in every work mode, and its "Записать" reaches the module in the adjustment mode
// only.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcController.h"

#include <QComboBox>
#include <QFile>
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
        module.SetFaultEach([refused](const SimulatedModule::Request &r) {
            return r.Function == 3 && r.Address < refused.Address + refused.Count && refused.Address < r.Address + r.Count;
        }, SimulatedModule::Fault::Exception, std::move(faulty));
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
