/*
 * Builds the text of device files for tests that load one. A caller makes one section with a
 * builder, which puts the value under test in one place and fixed values elsewhere, and passes it
 * to FileText(), which adds the identification and the outer elements. Repeated elements come from
 * Repeat(), which numbers them from 0. The functions keep no state that changes and are inline, so
 * several test sources can include the header. Values go in without XML escaping or checking, so a
 * test can pass text that is not a number.
 */
#pragma once

// Device files as a module's window opens them in the tests: the frame around a section, and each
// family's sections with the value under test in its place.

#include <QString>

#include <functional>

namespace DeviceFileSections {

// Used in the identification and again in ControllerCalibration(), so the two places in one file
// agree.
inline constexpr int Serial = 4242;

inline QString FileText(int moduleId, const QString &section)
{
    // The type is written in decimal: module 0x0301 becomes 769. The section is put in by the last
    // arg(), so a percent sign followed by a digit inside it is not taken for a place marker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                          "<Type>%1</Type><SerialNumber>%2</SerialNumber><Version>1.3.0.2</Version>"
                          "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                          "</Identification>%3</Device></ZelvikConfigurator>")
        .arg(moduleId)
        .arg(Serial)
        .arg(section);
}

inline QString Repeat(int count, const std::function<QString(int)> &element)
{
    // A count of 0 gives an empty string, which is how a builder leaves out its optional elements.
    QString text;
    for (int k = 0; k < count; ++k)
        text += element(k);
    return text;
}

// Sections of each model, with the value under test in its place.

inline QString DiscreteConfiguration(const QString &speed, const QString &address)
{
    // Both values go into one arg() call, which replaces them in a single pass, so text in the
    // first cannot be mistaken for the marker of the second.
    return QStringLiteral("<Configuration PortSpeed=\"%1\" PortAddress=\"%2\" PortSwDelay=\"5\"/>").arg(speed, address);
}

// A section whose speed code (2 in the sections below) is changed.
inline QString WithSpeed(QString section, const char *code)
{
    // The section is taken by value, so the caller's string stays as it was. A section without
    // PortSpeed="2", such as the controller's, comes back unchanged.
    return section.replace(QStringLiteral("PortSpeed=\"2\""), QStringLiteral("PortSpeed=\"%1\"").arg(QLatin1String(code)));
}

inline QString AnalogOutputMonitoring(const QString &value)
{
    // The value under test is on port 1; port 0 always reads 1.
    return QStringLiteral("<Monitoring><AO portID=\"0\"><Value>1</Value></AO><AO portID=\"1\"><Value>%1</Value></AO>"
                          "</Monitoring>")
        .arg(value);
}

inline QString AO4Calibration(const QString &coef)
{
    // Port 0 gets the coefficient under test and ports 1 to 3 get 1, so a refused file can be put
    // down to that one value.
    return "<Calibration>" + Repeat(4, [&](int k) {
               return QStringLiteral("<Calibrs portID=\"%1\"><Coef>%2</Coef><Shift>0</Shift><View_4mA_Value>4</View_4mA_Value>"
                                     "<View_20mA_Value>20</View_20mA_Value></Calibrs>")
                   .arg(k)
                   .arg(k == 0 ? coef : QStringLiteral("1"));
           })
        + "</Calibration>";
}

inline QString AO4UConfiguration(const QString &mode)
{
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" AO1Mode=\"%1\" AO2Mode=\"6\" "
                          "AO3Mode=\"7\" AO4Mode=\"8\" AO1Safe=\"0\" AO2Safe=\"0\" AO3Safe=\"0\" AO4Safe=\"1000\"/>")
        .arg(mode);
}

inline QString AO4UAdjustment(int count)
{
    return "<Calibration>" + Repeat(count, [](int k) {
               // Port numbers wrap after 63: with a count of 65 the last element names port 0 a
               // second time. Its value is the wrapped number too, as both markers are %1.
               return QStringLiteral("<Calibrs portID=\"%1\"><Value>%1</Value></Calibrs>").arg(k % 64);
           })
        + "</Calibration>";
}

inline QString AI8Calibration(const QString &factor, int inputs = 8)
{
    return "<Calibration>" + Repeat(inputs, [&](int k) {
               // Port numbers wrap after 7, so 9 inputs repeat port 0. The repeat carries factor
               // 1, because the value under test goes by the running number k and not by the port.
               return QStringLiteral("<AI portID=\"%1\"><CurrentFactor>%2</CurrentFactor><VoltageFactor>1</VoltageFactor>"
                                     "<VoltageFactorMinus>1</VoltageFactorMinus><CurrentShift>0</CurrentShift>"
                                     "<VoltageShift>0</VoltageShift><VoltageShiftMinus>0</VoltageShiftMinus></AI>")
                   .arg(k % 8)
                   .arg(k == 0 ? factor : QStringLiteral("1"));
           })
        + "</Calibration>";
}

inline QString AI8Configuration(const QString &mode, const QString &scalerMin)
{
    // Input 0 takes the mode passed in and the others take theirs from here. The write catalog's
    // test replaces the mode of input 7 by searching for its 3 right after the port number, so
    // that entry and the order of the tags must stay as they are.
    static const int modes[8] = {0, 3, 2, 1, 0, 5, 4, 3};
    return "<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\">" + Repeat(8, [&](int k) {
               return QStringLiteral("<AI portID=\"%1\"><Mode>%2</Mode><ScalerMin>%3</ScalerMin><ScalerMax>100</ScalerMax></AI>")
                   .arg(k)
                   .arg(k == 0 ? mode : QString::number(modes[k]))
                   .arg(k == 0 ? scalerMin : QStringLiteral("0"));
           })
        + "</Configuration>";
}

inline QString ThermalCalibration(const QString &value, int extraPages = 0)
{
    // Pages count from 1, and the value under test goes into Value1 of page 1. Every other value
    // is 1.
    const auto page = [&](int p) {
        return QStringLiteral("<CalibrPage%1>").arg(p) + Repeat(8, [&](int k) {
                   return QStringLiteral("<Value%1>%2</Value%1>").arg(k + 1).arg(p == 1 && k == 0 ? value : QStringLiteral("1"));
               })
            + QStringLiteral("</CalibrPage%1>").arg(p);
    };
    // Pages 1 to 11 come first, then twelve cold junction values of 1 to 12. Any extra pages are
    // further copies of page 2, which makes a file with a repeated page.
    return "<Calibration>" + Repeat(11, [&](int p) { return page(p + 1); }) + "<ColdSpyRegulation>"
        + Repeat(12, [](int k) { return QStringLiteral("<Value%1>%1</Value%1>").arg(k + 1); }) + "</ColdSpyRegulation>"
        + Repeat(extraPages, [&](int) { return page(2); }) + "</Calibration>";
}

inline QString ThermalConfiguration(const QString &sensor)
{
    // The write catalog's test removes the SensorTypeConn attributes with a pattern that expects a
    // leading space and the value 0, so a change to either would leave them in the file.
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" SensorTypeCh1=\"%1\" "
                          "SensorTypeCh2=\"5\" SensorTypeCh3=\"6\" SensorTypeCh4=\"7\" SensorTypeConn1=\"0\" "
                          "SensorTypeConn2=\"0\" SensorTypeConn3=\"0\" SensorTypeConn4=\"0\" ColdSpaiUSE=\"0\" "
                          "ColdSpaiVALUE=\"20\"/>")
        .arg(sensor);
}

inline QString ControllerConfiguration(const QString &mode, const QString &scaleToMax)
{
    static const int modes[8] = {0, 1, 0, 3, 2, 1, 0, 3};
    // Input 7 has to stay last: the write catalog's test cuts it out with a pattern that runs on
    // to the final closing tag.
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

inline QString ControllerCalibration(const QString &current)
{
    // Eight inputs are followed by two outputs, the serial number and the MAC address. The closing
    // arg(Serial) belongs to the last literal alone, as a member call binds before the plus.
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

inline QString ControllerMonitoring(const QString &output)
{
    return QStringLiteral("<Monitoring><AnalogOutput portID=\"0\"><Value>%1</Value></AnalogOutput></Monitoring>").arg(output);
}

inline QString PowerMeterConfiguration(const QString &alarmType, const QString &level1)
{
    // Writes one element per channel, named by the first letters of ABCN: 3 channels give A, B and
    // C, and 4 add N. The string has four letters, so the count must not go above 4.
    const auto group = [](const char *name, int channels) {
        return QStringLiteral("<%1>").arg(QLatin1String(name)) + Repeat(channels, [](int c) {
                   return QStringLiteral("<%1 decFactor=\"1\" deep=\"1\"/>").arg(QChar(u"ABCN"[c]));
               })
            + QStringLiteral("</%1>").arg(QLatin1String(name));
    };
    // The arg() call fills the markers of this literal before the filter groups are joined on.
    return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\">"
                          "<AI voltageTransformation=\"1\" currentTransformation=\"1\"/>"
                          "<DO directDrive=\"0\" initOperationState=\"0\" initSafeState=\"0\"/>"
                          "<Alarm alarmType=\"%1\" alarmSource=\"0\" level1=\"%2\" level2=\"3.5\" h1=\"0\" h2=\"0\" "
                          "alarmCapture=\"0\" delayOn=\"0\" delayOff=\"0\"/><Filters>")
               .arg(alarmType, level1)
        + group("Current", 4) + group("Voltage", 3) + group("Frequency", 3) + group("ActivePower", 3)
        + group("ReactivePower", 3) + group("FullPower", 3) + "</Filters></Configuration>";
}

inline QString PowerMeterCalibration(const QString &bound)
{
    QString coefficients;
    for (const char *name : {"IGAIN", "VGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3", "IGAIN4", "PHCAL0",
                             "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"})
        coefficients += QStringLiteral("<%1 A=\"1000\" B=\"2000\" C=\"3000\"/>").arg(QLatin1String(name));
    // The upper end of the last interval is under test. The fixed intervals overlap, each starting
    // below the end of the one before: 0.15 under 0.2, 1.1 under 1.2, 3.9 under 4 and 9.5 under
    // 10.
    return "<Calibration>" + coefficients
        + QStringLiteral("<Thresholds Level=\"0\"><Interval0 L=\"0\" H=\"0.2\"/><Interval1 L=\"0.15\" H=\"1.2\"/>"
                         "<Interval2 L=\"1.1\" H=\"4\"/><Interval3 L=\"3.9\" H=\"10\"/><Interval4 L=\"9.5\" H=\"%1\"/>"
                         "</Thresholds></Calibration>")
              .arg(bound);
}

} // namespace DeviceFileSections
