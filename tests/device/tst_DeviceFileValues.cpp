// Values from device files that go to a module: opened from the main window with a module of that
// model connected, a file whose value no register of the module holds (not finite, outside its range,
// a code not of its list, more elements than the module has places) is refused whole, says why in
// the log, and nothing reaches the module; the same file with a good value reaches the module, at
// once or with the window's write.
#include "DeviceFileSections.h"
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/Device.h"
#include "device/DeviceForm.h"
#include "modules/thermal/DevicePlcTP.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace DeviceFileSections;

using Words = QList<int>;

// Register words (FloatWords, DoubleWords) as a data column holds them.
Words Of(const std::vector<uint16_t> &words)
{
    return Words(words.begin(), words.end());
}

// Whether some write carried `words` one after the other.
bool Wrote(const SimulatedModule &module, const Words &words)
{
    for (const SimulatedModule::Request &r : module.Requests()) {
        if (r.Function != 6 && r.Function != 16)
            continue;
        const std::vector<int> values(r.Values.begin(), r.Values.end());
        if (std::search(values.begin(), values.end(), words.begin(), words.end()) != values.end())
            return true;
    }
    return false;
}

constexpr uint16_t MarkerAddress = 1099;

} // namespace

class TestDeviceFileValues : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    // The module has seen everything the window enqueued so far.
    static void Settle(SimulatedModule &module, TDeviceForm *form)
    {
        QVERIFY(form->GetDevice() && form->GetDevice()->Link);
        QVERIFY(AllReceived(*form->GetDevice()->Link, module, MarkerAddress));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        QVERIFY(F.CreateShown());
        F.Otherwise = QMessageBox::Yes;
    }

    void cleanup() { F.Destroy(); }

    void valuesFromFiles_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");          // work mode of the module
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");    // in the log when refused
        QTest::addColumn<QString>("button");    // the window's write that sends a good file's values
        QTest::addColumn<Words>("words");       // written for a good file (none: it is only shown)

        const auto bad = [](const char *name, int id, int mode, const char *suffix, const QString &section,
                            const char *reason) {
            QTest::newRow(name) << id << mode << QString::fromLatin1(suffix) << section << false
                                << QString::fromUtf8(reason) << QString() << Words{};
        };
        const auto good = [](const char *name, int id, int mode, const char *suffix, const QString &section,
                             const char *button, const Words &words) {
            QTest::newRow(name) << id << mode << QString::fromLatin1(suffix) << section << true << QString()
                                << QString::fromLatin1(button) << words;
        };

        // Every family: interface speed codes of their list (there is no code 6).
        bad("DI-16 speed code 6", 0x0301, 1, "zvconf", DiscreteConfiguration("6", "17"), "PortSpeed = 6");
        good("DI-16 speed code 7", 0x0301, 1, "zvconf", DiscreteConfiguration("7", "17"), "btnWriteConfig", Words{7, 17});
        bad("AO-4U speed code 6", 0x1001, 1, "zvconf", WithSpeed(AO4UConfiguration("5"), "6"), "PortSpeed = 6");
        bad("AI-8 speed code 9", 0x0501, 1, "zvconf", WithSpeed(AI8Configuration("4", "0"), "9"), "PortSpeed = 9");
        bad("TP speed code 6", 0x0701, 1, "zvconf", WithSpeed(ThermalConfiguration("3"), "6"), "PortSpeed = 6");
        bad("P1 speed code 100", 0x1101, 1, "zvconf", WithSpeed(PowerMeterConfiguration("0", "2.5"), "100"),
            "PortSpeed = 100");

        // Every family: what is missing or out of range, named in Russian.
        bad("DI-16 no address", 0x0301, 1, "zvconf", "<Configuration PortSpeed=\"2\" PortSwDelay=\"5\"/>",
            "нет атрибута PortAddress у элемента Configuration");
        bad("DI-16 port 16", 0x0301, 0, "zvval", "<Monitoring><DI portID=\"16\"><Value>1</Value></DI></Monitoring>",
            "DI portID = 16: нет такого номера (номера от 0 до 15)");
        bad("DO-8 value missing", 0x0401, 0, "zvval", "<Monitoring><DO portID=\"1\"/></Monitoring>",
            "нет элемента Value в DO");
        bad("AI-8 port 8", 0x0501, 16, "zvcal", QString(AI8Calibration("1")).replace("portID=\"7\"", "portID=\"8\""),
            "AI portID = 8: нет такого номера (номера от 0 до 7)");
        bad("AI-8 monitoring file", 0x0501, 0, "zvval", "<Monitoring/>",
            "значения мониторинга этого модуля из файла не загружаются, их читают из модуля");
        bad("AO-4 set point x", 0x0601, 0, "zvval", AnalogOutputMonitoring("x"), "«x»: не число");
        bad("AO-4U port -1", 0x1001, 0, "zvval", "<Monitoring><AO portID=\"-1\"><Value>1</Value></AO></Monitoring>",
            "AO portID = -1: нет такого номера (номера от 0 до 3)");
        bad("TP channel 4", 0x0701, 0, "zvval",
            "<Monitoring><Temperatures ChannelNO=\"4\"><Value>1</Value><KZ>0</KZ><Overrange>0</Overrange></Temperatures>"
            "</Monitoring>",
            "Temperatures ChannelNO = 4: нет такого номера (номера от 0 до 3)");
        bad("TP page missing", 0x0701, 16, "zvcal", QString(ThermalCalibration("1")).remove(QRegularExpression("<CalibrPage5>.*</CalibrPage5>")),
            "нет элемента CalibrPage5 в Calibration");
        bad("M1-3 port 8", 0x0101, 1, "zvconf", QString(ControllerConfiguration("1", "1")).replace("portID=\"7\"", "portID=\"8\""),
            "AnalogInput portID = 8: нет такого номера (номера от 0 до 7)");
        bad("P1 no Alarm", 0x1101, 1, "zvconf", QString(PowerMeterConfiguration("0", "2.5")).remove(QRegularExpression("<Alarm [^>]*/>")),
            "нет элемента Alarm в Configuration");

        // AO-4: set points of 0..24 mA, written as the file is opened; coefficients finite.
        for (const char *value : {"NaN", "INF", "-INF", "-1", "24.5"})
            bad(qPrintable(QStringLiteral("AO-4 set point %1").arg(QLatin1String(value))), 0x0601, 0, "zvval",
                AnalogOutputMonitoring(QLatin1String(value)), qPrintable(QStringLiteral("AO2 Value = %1").arg(QLatin1String(value))));
        good("AO-4 set point 12.5", 0x0601, 0, "zvval", AnalogOutputMonitoring("12.5"), "", Of(FloatWords(12.5f)));
        bad("AO-4 coefficient NaN", 0x0601, 16, "zvcal", AO4Calibration("NaN"), "AO1 Coef = NaN");
        good("AO-4 coefficient 1.25", 0x0601, 16, "zvcal", AO4Calibration("1.25"), "btnWriteCalibrVals", Of(FloatWords(1.25f)));

        // AO-4U: set points inside the range of the output's mode (here 0..5 V); mode codes 0..8;
        // no more than 64 adjustment registers.
        for (const char *value : {"NaN", "-1", "5.5"})
            bad(qPrintable(QStringLiteral("AO-4U set point %1").arg(QLatin1String(value))), 0x1001, 0, "zvval",
                AnalogOutputMonitoring(QLatin1String(value)), qPrintable(QStringLiteral("AO2 Value = %1").arg(QLatin1String(value))));
        good("AO-4U set point 2.5", 0x1001, 0, "zvval", AnalogOutputMonitoring("2.5"), "", Of(FloatWords(2.5f)));
        // The outputs' modes are read in adjustment mode too, so its set points are checked and written.
        good("AO-4U set point 2.5 in mode 16", 0x1001, 16, "zvval", AnalogOutputMonitoring("2.5"), "", Of(FloatWords(2.5f)));
        bad("AO-4U set point 5.5 in mode 16", 0x1001, 16, "zvval", AnalogOutputMonitoring("5.5"), "AO2 Value = 5.5");
        bad("AO-4U mode 9", 0x1001, 1, "zvconf", AO4UConfiguration("9"), "AO1Mode = 9");
        good("AO-4U mode 5", 0x1001, 1, "zvconf", AO4UConfiguration("5"), "btnWriteConfig", Words{5, 6, 7, 8});
        bad("AO-4U 65 adjustment registers", 0x1001, 16, "zvcal", AO4UAdjustment(65), "элементов Calibrs больше 64");
        good("AO-4U 64 adjustment registers", 0x1001, 16, "zvcal", AO4UAdjustment(64), "", Words{10, 11, 12, 13});

        // AI-8: coefficients and scale limits finite, mode codes 0..5, no more than eight inputs (a
        // file of 14 000 is refused at the ninth).
        bad("AI-8 factor NaN", 0x0501, 16, "zvcal", AI8Calibration("NaN"), "AI1 CurrentFactor = NaN");
        bad("AI-8 factor -INF", 0x0501, 16, "zvcal", AI8Calibration("-INF"), "AI1 CurrentFactor = -INF");
        bad("AI-8 14000 inputs", 0x0501, 16, "zvcal", AI8Calibration("1", 14000), "элементов AI больше 8");
        good("AI-8 factor 1.25", 0x0501, 16, "zvcal", AI8Calibration("1.25"), "btnWriteCalibrVals", Of(DoubleWords(1.25)));
        bad("AI-8 mode 6", 0x0501, 1, "zvconf", AI8Configuration("6", "0"), "AI1 Mode = 6");
        bad("AI-8 scale INF", 0x0501, 1, "zvconf", AI8Configuration("0", "INF"), "AI1 ScalerMin = INF");
        good("AI-8 mode 4", 0x0501, 1, "zvconf", AI8Configuration("4", "0"), "btnWriteConfig",
             Words{4, 3, 2, 1, 0, 5, 4, 3});

        // Thermal modules: the eleven pages are uploaded as the file is opened; every value finite,
        // no more than the pages and the table; sensor types of the catalogue.
        bad("TP page value NaN", 0x0701, 16, "zvcal", ThermalCalibration("NaN"), "CalibrPage1 Value1 = NaN");
        bad("TP 13 elements", 0x0701, 16, "zvcal", ThermalCalibration("1", 1), "элементов раздела Calibration больше 12");
        good("TP page value 1.25", 0x0701, 16, "zvcal", ThermalCalibration("1.25"), "", Of(DoubleWords(1.25)));
        bad("TC page value INF", 0x0901, 16, "zvcal", ThermalCalibration("INF"), "CalibrPage1 Value1 = INF");
        good("TC page value 1.25", 0x0901, 16, "zvcal", ThermalCalibration("1.25"), "", Of(DoubleWords(1.25)));
        bad("TP sensor 40", 0x0701, 1, "zvconf", ThermalConfiguration("40"), "SensorTypeCh1 = 40");
        good("TP sensor 3", 0x0701, 1, "zvconf", ThermalConfiguration("3"), "btnWriteConfig", Words{3, 5, 6, 7});

        // Controllers: modes 0..3, engineering ranges and coefficients finite, output set points finite.
        bad("M1-3 mode 4", 0x0101, 1, "zvconf", ControllerConfiguration("4", "100"), "AnalogInput 0 Mode = 4");
        bad("M1-3 range NaN", 0x0101, 1, "zvconf", ControllerConfiguration("2", "NaN"), "AnalogInput 0 ScaleToMax = NaN");
        good("M1-3 mode 2", 0x0101, 1, "zvconf", ControllerConfiguration("2", "100"), "btnWriteConfig",
             Words{2, 1, 0, 3, 2, 1, 0, 3});
        bad("M1-4 coefficient NaN", 0x0102, 16, "zvcal", ControllerCalibration("NaN"), "AnalogInput 0 ValueCurrent = NaN");
        good("M1-4 coefficient 1.25", 0x0102, 16, "zvcal", ControllerCalibration("1.25"), "btnWriteCalibrVals",
             Of(FloatWords(1.25f)));
        bad("M1-4 output INF", 0x0102, 0, "zvval", ControllerMonitoring("INF"), "AnalogOutput 0 Value = INF");
        good("M1-4 output 12.5", 0x0102, 0, "zvval", ControllerMonitoring("12.5"), "", Words{});

        // Power meter: configuration numbers finite and list codes in their lists; all ten bounds
        // of an adjustment file finite (they are uploaded as it is opened).
        bad("P1 level NaN", 0x1101, 1, "zvconf", PowerMeterConfiguration("0", "NaN"), "Alarm level1 = NaN");
        bad("P1 alarm mode 6", 0x1101, 1, "zvconf", PowerMeterConfiguration("6", "2.5"), "Alarm alarmType = 6");
        good("P1 level 2.5", 0x1101, 1, "zvconf", PowerMeterConfiguration("0", "2.5"), "btnWriteConfig", Of(DoubleWords(2.5)));
        bad("P1 bound INF", 0x1101, 16, "zvcal", PowerMeterCalibration("INF"), "Interval4 H = INF");
        // One place in the module for each element: a second one refuses the section, as in every family.
        bad("P1 second AI", 0x1101, 1, "zvconf",
            PowerMeterConfiguration("0", "2.5").replace(QStringLiteral("<DO "),
                                                        QStringLiteral("<AI voltageTransformation=\"9\" currentTransformation=\"9\"/><DO ")),
            "элементов Configuration/AI больше 1");
        bad("P1 second Current A", 0x1101, 1, "zvconf",
            PowerMeterConfiguration("0", "2.5").replace(QStringLiteral("<Current>"),
                                                        QStringLiteral("<Current><A decFactor=\"5\" deep=\"5\"/>")),
            "элементов Current/A больше 1");
        bad("P1 second PGAIN", 0x1101, 16, "zvcal",
            PowerMeterCalibration("100").replace(QStringLiteral("<Thresholds"),
                                                 QStringLiteral("<PGAIN A=\"1\" B=\"1\" C=\"1\"/><Thresholds")),
            "элементов Calibration/PGAIN больше 1");
        good("P1 bound 100", 0x1101, 16, "zvcal", PowerMeterCalibration("100"), "", Of(DoubleWords(100.0)));
    }

    void valuesFromFiles()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, suffix);
        QFETCH(QString, section);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        QFETCH(QString, button);
        QFETCH(Words, words);

        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(uint16_t(moduleId), Serial, 0x01000203, uint16_t(mode));
        if (moduleId == 0x0701 || moduleId == 0x0901)
            module.SetRegisterPages(65, 66, 32);
        // The module is met in the mode the program saw last: no mode switch of its own.
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(mode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<TDeviceForm *>() != nullptr, 5000);
        TDeviceForm *form = F.Window->findChild<TDeviceForm *>();
        if (auto thermal = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice())) {
            thermal->UploadPauseMs = 5;
            // In the adjustment mode the window's first page is selected and read before the file comes.
            QTRY_VERIFY_WITH_TIMEOUT(!thermal->PageReadsPending(), 5000);
        }
        Settle(module, form);
        module.ClearRequests();
        F.Calls.clear();

        const QString path = FTemp.filePath(QStringLiteral("values.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(FileText(moduleId, section).toUtf8());
        file.close();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);

        if (!ok) {
            // A bad adjustment page says so itself; the others by the window's failure box.
            const QString box = section.contains(QLatin1String("CalibrPage")) ? QStringLiteral("Ошибка загрузок!")
                                                                              : QStringLiteral("Не удалось загрузить данные");
            QTRY_VERIFY_WITH_TIMEOUT(F.BoxTexts().contains(box), 3000);
            QVERIFY2(F.LogLines().join(u'\n').contains(QStringLiteral(" не загружен: ") + reason),
                     qPrintable(F.LogLines().join(u'\n')));
            Settle(module, form);
            QCOMPARE(Writes(module), QStringList{});
            return;
        }
        QVERIFY2(!F.BoxTexts().contains(QStringLiteral("Не удалось загрузить данные")), qPrintable(F.BoxTexts().join(u'|')));
        if (!button.isEmpty()) {
            auto *write = form->findChild<QPushButton *>(button);
            QVERIFY(write);
            QTRY_VERIFY_WITH_TIMEOUT(write->isEnabled(), 3000);
            write->click();
        }
        if (words.isEmpty()) {
            Settle(module, form);
            QCOMPARE(Writes(module), QStringList{});
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(Wrote(module, words), qPrintable(Writes(module).join(u' ')), 10000);
        }
    }

    // A file of another model is not loaded; the log names both models.
    void fileOfAnotherModel()
    {
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x0301, Serial, 0x01000203, 1);
        TDevice::LastSeenWorkMode(0x0301) = 1;
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<TDeviceForm *>() != nullptr, 5000);
        F.Calls.clear();

        const QString path = FTemp.filePath(QStringLiteral("other.zvconf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(FileText(0x0401, DiscreteConfiguration("2", "17")).toUtf8());
        file.close();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Не удалось загрузить данные")});
        QVERIFY2(F.LogHas(FileNotLoadedText(path, QStringLiteral("это файл модуля ЛОРК2-D2 DO-8 (ID 0x0401), а открыт "
                                                                 "модуль ЛОРК2-D1 DI-16 (ID 0x0301)"))),
                 qPrintable(F.LogLines().join(u'\n')));
    }
};

QTEST_MAIN(TestDeviceFileValues)
#include "tst_DeviceFileValues.moc"
