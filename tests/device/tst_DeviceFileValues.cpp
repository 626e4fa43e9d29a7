// Values from device files that go to a module: opened from the main window with a module of that
// model connected, a file whose value no register of the module holds (not finite, outside its range,
// a code not of its list, more elements than the module has places) is refused whole, says why in
// the log, and nothing reaches the module; the same file with a good value reaches the module, at
// once or with the window's write.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/Device.h"
#include "device/DeviceForm.h"
#include "modules/thermal/DevicePlcTP.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Words = QList<int>;

constexpr int Serial = 4242;
constexpr uint16_t MarkerAddress = 1099;

QString FileText(int moduleId, const QString &section)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                          "<Type>%1</Type><SerialNumber>%2</SerialNumber><Version>1.3.0.2</Version>"
                          "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                          "</Identification>%3</Device></ZelvikConfigurator>")
        .arg(moduleId)
        .arg(Serial)
        .arg(section);
}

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

QString Repeat(int count, const std::function<QString(int)> &element)
{
    QString text;
    for (int k = 0; k < count; ++k)
        text += element(k);
    return text;
}

// Sections of each model, with the value under test in its place.

QString DiscreteConfiguration(const QString &speed, const QString &address)
{
    return QStringLiteral("<Configuration PortSpeed=\"%1\" PortAddress=\"%2\" PortSwDelay=\"5\"/>").arg(speed, address);
}

// A section whose speed code (2 in the sections below) is changed.
QString WithSpeed(QString section, const char *code)
{
    return section.replace(QStringLiteral("PortSpeed=\"2\""), QStringLiteral("PortSpeed=\"%1\"").arg(QLatin1String(code)));
}

QString AnalogOutputMonitoring(const QString &value)
{
    return QStringLiteral("<Monitoring><AO portID=\"0\"><Value>1</Value></AO><AO portID=\"1\"><Value>%1</Value></AO>"
                          "</Monitoring>")
        .arg(value);
}

QString AO4Calibration(const QString &coef)
{
    return "<Calibration>" + Repeat(4, [&](int k) {
               return QStringLiteral("<Calibrs portID=\"%1\"><Coef>%2</Coef><Shift>0</Shift><View_4mA_Value>4</View_4mA_Value>"
                                     "<View_20mA_Value>20</View_20mA_Value></Calibrs>")
                   .arg(k)
                   .arg(k == 0 ? coef : QStringLiteral("1"));
           })
        + "</Calibration>";
}

QString AO4UConfiguration(const QString &mode)
{
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" AO1Mode=\"%1\" AO2Mode=\"6\" "
                          "AO3Mode=\"7\" AO4Mode=\"8\" AO1Safe=\"0\" AO2Safe=\"0\" AO3Safe=\"0\" AO4Safe=\"1000\"/>")
        .arg(mode);
}

QString AO4UAdjustment(int count)
{
    return "<Calibration>" + Repeat(count, [](int k) {
               return QStringLiteral("<Calibrs portID=\"%1\"><Value>%1</Value></Calibrs>").arg(k % 64);
           })
        + "</Calibration>";
}

QString AI8Calibration(const QString &factor, int inputs = 8)
{
    return "<Calibration>" + Repeat(inputs, [&](int k) {
               return QStringLiteral("<AI portID=\"%1\"><CurrentFactor>%2</CurrentFactor><VoltageFactor>1</VoltageFactor>"
                                     "<VoltageFactorMinus>1</VoltageFactorMinus><CurrentShift>0</CurrentShift>"
                                     "<VoltageShift>0</VoltageShift><VoltageShiftMinus>0</VoltageShiftMinus></AI>")
                   .arg(k % 8)
                   .arg(k == 0 ? factor : QStringLiteral("1"));
           })
        + "</Calibration>";
}

QString AI8Configuration(const QString &mode, const QString &scalerMin)
{
    static const int modes[8] = {0, 3, 2, 1, 0, 5, 4, 3};
    return "<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\">" + Repeat(8, [&](int k) {
               return QStringLiteral("<AI portID=\"%1\"><Mode>%2</Mode><ScalerMin>%3</ScalerMin><ScalerMax>100</ScalerMax></AI>")
                   .arg(k)
                   .arg(k == 0 ? mode : QString::number(modes[k]))
                   .arg(k == 0 ? scalerMin : QStringLiteral("0"));
           })
        + "</Configuration>";
}

QString ThermalCalibration(const QString &value, int extraPages = 0)
{
    const auto page = [&](int p) {
        return QStringLiteral("<CalibrPage%1>").arg(p) + Repeat(8, [&](int k) {
                   return QStringLiteral("<Value%1>%2</Value%1>").arg(k + 1).arg(p == 1 && k == 0 ? value : QStringLiteral("1"));
               })
            + QStringLiteral("</CalibrPage%1>").arg(p);
    };
    return "<Calibration>" + Repeat(11, [&](int p) { return page(p + 1); }) + "<ColdSpyRegulation>"
        + Repeat(12, [](int k) { return QStringLiteral("<Value%1>%1</Value%1>").arg(k + 1); }) + "</ColdSpyRegulation>"
        + Repeat(extraPages, [&](int) { return page(2); }) + "</Calibration>";
}

QString ThermalConfiguration(const QString &sensor)
{
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" SensorTypeCh1=\"%1\" "
                          "SensorTypeCh2=\"5\" SensorTypeCh3=\"6\" SensorTypeCh4=\"7\" SensorTypeConn1=\"0\" "
                          "SensorTypeConn2=\"0\" SensorTypeConn3=\"0\" SensorTypeConn4=\"0\" ColdSpaiUSE=\"0\" "
                          "ColdSpaiVALUE=\"20\"/>")
        .arg(sensor);
}

QString ControllerConfiguration(const QString &mode, const QString &scaleToMax)
{
    static const int modes[8] = {0, 1, 0, 3, 2, 1, 0, 3};
    return "<Configuration>" + Repeat(8, [&](int k) {
               return QStringLiteral("<AnalogInput portID=\"%1\"><Mode>%2</Mode><ScaleFromMin>0</ScaleFromMin>"
                                     "<ScaleFromMax>1</ScaleFromMax><ScaleToMin>0</ScaleToMin><ScaleToMax>%3</ScaleToMax>"
                                     "</AnalogInput>")
                   .arg(k)
                   .arg(k == 0 ? mode : QString::number(modes[k]))
                   .arg(k == 0 ? scaleToMax : QStringLiteral("100"));
           })
        + "</Configuration>";
}

QString ControllerCalibration(const QString &current)
{
    return "<Calibration>" + Repeat(8, [&](int k) {
               return QStringLiteral("<AnalogInput portID=\"%1\"><ValueCurrent>%2</ValueCurrent><ValueVoltage>0.5</ValueVoltage>"
                                     "</AnalogInput>")
                   .arg(k)
                   .arg(k == 0 ? current : QStringLiteral("1"));
           })
        + Repeat(2, [](int k) {
              return QStringLiteral("<AnalogOutput portID=\"%1\"><ValueMin>3000</ValueMin><ValueMax>17000</ValueMax>"
                                    "</AnalogOutput>")
                  .arg(k);
          })
        + QStringLiteral("<SerialNumber><Value>%1</Value></SerialNumber><MacAddress><Value>00:1A:2B:3C:4D:5E</Value>"
                         "</MacAddress></Calibration>")
              .arg(Serial);
}

QString ControllerMonitoring(const QString &output)
{
    return QStringLiteral("<Monitoring><AnalogOutput portID=\"0\"><Value>%1</Value></AnalogOutput></Monitoring>").arg(output);
}

QString PowerMeterConfiguration(const QString &alarmType, const QString &level1)
{
    const auto group = [](const char *name, int channels) {
        return QStringLiteral("<%1>").arg(QLatin1String(name)) + Repeat(channels, [](int c) {
                   return QStringLiteral("<%1 decFactor=\"1\" deep=\"1\"/>").arg(QChar(u"ABCN"[c]));
               })
            + QStringLiteral("</%1>").arg(QLatin1String(name));
    };
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\">"
                          "<AI voltageTransformation=\"1\" currentTransformation=\"1\"/>"
                          "<DO directDrive=\"0\" initOperationState=\"0\" initSafeState=\"0\"/>"
                          "<Alarm alarmType=\"%1\" alarmSource=\"0\" level1=\"%2\" level2=\"3.5\" h1=\"0\" h2=\"0\" "
                          "alarmCapture=\"0\" delayOn=\"0\" delayOff=\"0\"/><Filters>")
               .arg(alarmType, level1)
        + group("Current", 4) + group("Voltage", 3) + group("Frequency", 3) + group("ActivePower", 3)
        + group("ReactivePower", 3) + group("FullPower", 3) + "</Filters></Configuration>";
}

QString PowerMeterCalibration(const QString &bound)
{
    QString coefficients;
    for (const char *name : {"IGAIN", "VGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3", "IGAIN4", "PHCAL0",
                             "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"})
        coefficients += QStringLiteral("<%1 A=\"1000\" B=\"2000\" C=\"3000\"/>").arg(QLatin1String(name));
    return "<Calibration>" + coefficients
        + QStringLiteral("<Thresholds Level=\"0\"><Interval0 L=\"0\" H=\"0.2\"/><Interval1 L=\"0.15\" H=\"1.2\"/>"
                         "<Interval2 L=\"1.1\" H=\"4\"/><Interval3 L=\"3.9\" H=\"10\"/><Interval4 L=\"9.5\" H=\"%1\"/>"
                         "</Thresholds></Calibration>")
              .arg(bound);
}

} // namespace

class TestDeviceFileValues : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    // Once the module has seen a read enqueued now, it has seen everything enqueued before it.
    static void Settle(SimulatedModule &module, TDeviceForm *form)
    {
        QVERIFY(form->GetDevice() && form->GetDevice()->Link);
        QVERIFY(form->GetDevice()->Link->ReadRegisters(MarkerAddress, 1));
        QVERIFY(module.WaitForRequest(3, MarkerAddress, 1));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, true));
        QVERIFY(MainWindowFixture::WriteSettings(
            [](TOptionsStorage &options) {
                options.ShowDeviceCloseConfirmation = false;
                options.JumpToModePageOnModeChange = true;
            },
            true));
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
        if (auto thermal = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice()))
            thermal->UploadPauseMs = 5;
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

    // A file that the model's reader refuses (a port number outside the module's table, a value
    // that is not a number) loads nothing and writes nothing, says why, and the window shows the
    // model's values again in place of what the user had typed.
    void refusedFileShowsModelValues_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("field");     // an edit, or "grid:row:column"; none for a view of pictures

        const auto row = [](const char *name, int id, int mode, const char *suffix, const QString &section,
                            const char *reason, const char *field) {
            QTest::newRow(name) << id << mode << QString::fromLatin1(suffix) << section << QString::fromUtf8(reason)
                                << QString::fromLatin1(field);
        };
        const auto port = [](QString section, const char *from, const char *to) {
            return section.replace(QString::fromLatin1(from), QString::fromLatin1(to));
        };

        row("DI-16 delay x", 0x0301, 1, "zvconf", port(DiscreteConfiguration("2", "17"), "PortSwDelay=\"5\"", "PortSwDelay=\"x\""),
            "PortSwDelay = «x»: не целое число", "edRS485Delay");
        row("DO-8 port 8", 0x0401, 0, "zvval", "<Monitoring><DO portID=\"8\"><Value>1</Value></DO></Monitoring>",
            "DO portID = 8: нет такого номера", "");
        row("DO4-DI4 time-out x", 0x0801, 1, "zvconf",
            "<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" DOSafeTimeOut=\"x\" DOSafePos=\"0\"/>",
            "DOSafeTimeOut = «x»: не целое число", "edDOTimeOut");

        row("AO-4 port 4", 0x0601, 16, "zvcal", port(AO4Calibration("1"), "portID=\"3\"", "portID=\"4\""),
            "Calibrs portID = 4: нет такого номера", "sgCoefs:1:1");
        row("AO-4 coefficient x", 0x0601, 16, "zvcal", AO4Calibration("x"), "AO1 Coef = «x»: не число", "sgCoefs:1:1");
        row("AO-4U port 64", 0x1001, 16, "zvcal", port(AO4UAdjustment(64), "portID=\"63\"", "portID=\"64\""),
            "Calibrs portID = 64: нет такого номера", "edDeviceFactoryNumber");
        row("AO-4U register x", 0x1001, 16, "zvcal", port(AO4UAdjustment(64), "<Value>5</Value>", "<Value>x</Value>"),
            "«x»: не целое число", "edDeviceFactoryNumber");

        row("AI-8 port 8", 0x0501, 16, "zvcal", port(AI8Calibration("1"), "portID=\"7\"", "portID=\"8\""),
            "AI portID = 8: нет такого номера", "sgCalibarationTable:1:1");
        row("AI-8 factor x", 0x0501, 16, "zvcal", AI8Calibration("x"), "AI1 CurrentFactor = «x»: не число",
            "sgCalibarationTable:1:1");

        row("TP page value x", 0x0701, 16, "zvcal", ThermalCalibration("x"), "CalibrPage1 Value1 = «x»: не число",
            "sgThermalSpaiCal:1:1");

        row("M1-3 port 8", 0x0101, 1, "zvconf", port(ControllerConfiguration("1", "1"), "portID=\"7\"", "portID=\"8\""),
            "AnalogInput portID = 8: нет такого номера", "edScalerMaxAI1");
        row("M1-3 range x", 0x0101, 1, "zvconf", ControllerConfiguration("1", "x"), "AnalogInput 0 ScaleToMax = «x»: не число",
            "edScalerMaxAI1");
        row("M1-4 port 2", 0x0102, 16, "zvcal",
            port(ControllerCalibration("1"), "portID=\"1\"><ValueMin", "portID=\"2\"><ValueMin"),
            "AnalogOutput portID = 2: нет такого номера", "sgCalibarationTableAi:1:1");

        // The power meter's sections name their places; they hold no port numbers.
        row("P1 level x", 0x1101, 1, "zvconf", PowerMeterConfiguration("0", "x"), "Alarm level1 = «x»: не число",
            "edtLevel1");
        row("P1 coefficient x", 0x1101, 16, "zvcal", port(PowerMeterCalibration("100"), "A=\"1000\"", "A=\"x\""),
            "IGAIN A = «x»: не число", "edDeviceFactoryNumber");
    }

    void refusedFileShowsModelValues()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, suffix);
        QFETCH(QString, section);
        QFETCH(QString, reason);
        QFETCH(QString, field);

        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(uint16_t(moduleId), Serial, 0x01000203, uint16_t(mode));
        if (moduleId == 0x0701)
            module.SetRegisterPages(65, 66, 32);
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(mode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<TDeviceForm *>() != nullptr, 5000);
        TDeviceForm *form = F.Window->findChild<TDeviceForm *>();
        Settle(module, form);
        // The user has the tab read from the module ("Обновить"), types into the field and then
        // opens the file over it.
        const QString update = suffix == u"zvconf" ? QStringLiteral("btnUpdate")
                             : suffix == u"zvcal"  ? QStringLiteral("btnUpdateCalibrVals")
                                                   : QString();
        if (!update.isEmpty()) {
            auto *button = form->findChild<QPushButton *>(update);
            QVERIFY2(button, qPrintable(update));
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 3000);
            module.ClearRequests();
            button->click();
            // The link hands each reply to the window before it sends the next request.
            Settle(module, form);
        }

        const QStringList place = field.split(u':');
        QLineEdit *edit = nullptr;
        QTableWidgetItem *cell = nullptr;
        if (place.size() == 3) {
            auto *grid = form->findChild<QTableWidget *>(place[0]);
            QVERIFY2(grid, qPrintable(place[0]));
            cell = grid->item(place[1].toInt(), place[2].toInt());
            QVERIFY(cell);
        } else if (!field.isEmpty()) {
            edit = form->findChild<QLineEdit *>(field);
            QVERIFY2(edit, qPrintable(field));
        }
        const QString shown = edit ? edit->text() : cell ? cell->text() : QString();
        const QString typed = QStringLiteral("777");
        QVERIFY(shown != typed);
        if (edit)
            edit->setText(typed);
        if (cell)
            cell->setText(typed);
        module.ClearRequests();
        F.Calls.clear();

        const QString path = FTemp.filePath(QStringLiteral("refused.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(FileText(moduleId, section).toUtf8());
        file.close();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);

        const QString box = section.contains(QLatin1String("CalibrPage")) ? QStringLiteral("Ошибка загрузок!")
                                                                          : QStringLiteral("Не удалось загрузить данные");
        QTRY_VERIFY_WITH_TIMEOUT(F.BoxTexts().contains(box), 3000);
        QVERIFY2(F.LogLines().join(u'\n').contains(QStringLiteral(" не загружен: ") + reason),
                 qPrintable(F.LogLines().join(u'\n')));
        if (edit)
            QCOMPARE(edit->text(), shown);
        if (cell)
            QCOMPARE(cell->text(), shown);
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});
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
