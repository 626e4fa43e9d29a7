// Every device-file section writer, the models' and the power meter window's adjustment file, saved
// twice: the same data gives the same bytes, and every element carries its attributes in the
// documented order (which is not the alphabetical one, nor a hash order).

#include "DeviceFileText.h"
#include "RecordingWindowServices.h"

#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"
#include "modules/thermal/DevicePlcTP.h"
#include "modules/thermal/DevicePlcTPISOL.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

namespace {

// Saves one section into the file given; both saves of a row write the same data.
using TSave = std::function<bool(const QString &path)>;

} // namespace

// The unnamed namespace is closed before this line and reopened after it because the macro
// specialises a Qt template and has to stand at global scope. The declaration lets a test data
// column hold a TSave and QFETCH take it back.
Q_DECLARE_METATYPE(TSave)

namespace {

// Builds the model at once, when the row is added, and returns a function that saves it later.
// Both saves of a row therefore go to one and the same object, so a difference between the files
// comes from the writing and not from two models set up differently.
template <class Model>
TSave Make(TDeviceFileKind kind)
{
    auto model = std::make_shared<Model>(nullptr, nullptr);
    // The test is also true for TDevicePlc2TP itself. Being resolved at compile time, it drops the
    // assignment for the other models, which then need no CalibrationPageStore member to compile.
    if constexpr (std::is_base_of_v<TDevicePlc2TP, Model>)
        model->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
    // The shared pointer is captured by value, so the model lives as long as some copy of the
    // function does, well after Make has returned.
    return [model, kind](const QString &path) { return model->SaveFile(kind, path); };
}

// The adjustment file as the power meter window writes it, from what its panels show.
bool SavePowerMeterWindowAdjustment(const QString &path)
{
    // Declared before the form so that it is destroyed after it.
    TRecordingWindowServices services;
    TformPlc2AI6DO1 form(services);
    // The form lives on the stack. Were it to delete itself on closing, it would be destroyed a
    // second time at the end of this function.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // Each call makes a new window and a new device, so the two saves of this row compare two
    // separate windows filled from equally fresh devices, unlike the rows made by Make.
    form.SetDevice(std::make_shared<TDevicePlc2AI6DO1>(nullptr, nullptr));
    QString error;
    const bool saved = form.SaveCalibrationFile(path, &error);
    // The caller sees only false, so the reason for the failure is put into the test log here.
    if (!saved)
        qWarning("%s", qPrintable(error));
    return saved;
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each element of the section that carries attributes, once per name in document order, with its
// attribute names as written: "Calibrs(portID) Value(...)".
QString AttributeOrder(const QByteArray &file)
{
    QXmlStreamReader reader(file);
    bool inSection = false;
    QStringList seen;
    QStringList order;
    // The loop also ends at an XML error, and what was collected up to there is still returned.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        // Once set, the flag stays set. It is updated before the check below, so the section
        // element's own attributes are reported too, while elements ahead of the section are
        // passed over.
        inSection = inSection || name == "Monitoring" || name == "Configuration" || name == "Calibration";
        // A name is remembered only when it comes with attributes, so a bare element doesn't hide
        // a later one of the same name. Repeated elements collapse into the first: several DI
        // elements with portID give a single "DI(portID)".
        if (!inSection || reader.attributes().isEmpty() || seen.contains(name))
            continue;
        seen << name;
        QStringList attributes;
        // The reader hands the attributes over in the order they have in the file, which is what
        // makes this comparison meaningful.
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            attributes << attribute.name().toString();
        order << name + "(" + attributes.join(',') + ")";
    }
    return order.join(' ');
}

// Expected text for a run of elements sharing the same attributes: {"A", "B"} with "L,H" gives
// "A(L,H) B(L,H)", in the format AttributeOrder produces.
QString Repeated(const QStringList &names, const QString &attributes)
{
    QStringList elements;
    for (const QString &name : names)
        elements << name + "(" + attributes + ")";
    return elements.join(' ');
}

} // namespace

// Qt Test runs savedTwice once for each row of savedTwice_data. The rows share one temporary
// directory and overwrite the same two files in it.
class TestDeviceFileSections : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void savedTwice_data()
    {
        QTest::addColumn<TSave>("save");
        QTest::addColumn<QString>("order");
        const auto monitoring = TDeviceFileKind::Monitoring;
        const auto configuration = TDeviceFileKind::Configuration;
        const auto calibration = TDeviceFileKind::Calibration;
        const QString interface = "PortSpeed,PortAddress,PortSwDelay";
        const QString outputs = "Configuration(" + interface + ",DOSafeTimeOut,DOSafePos)";

        QTest::newRow("DI-16 configuration") << Make<TDevicePlc2DI16>(configuration) << "Configuration(" + interface + ")";
        QTest::newRow("DI-16 monitoring") << Make<TDevicePlc2DI16>(monitoring) << "DI(portID)";
        QTest::newRow("DO-8 configuration") << Make<TDevicePlc2DO8>(configuration) << outputs;
        QTest::newRow("DO-8 monitoring") << Make<TDevicePlc2DO8>(monitoring) << "DO(portID)";
        QTest::newRow("DO4-DI4 configuration") << Make<TDevicePlc2DO4DI4>(configuration) << outputs;
        QTest::newRow("DO4-DI4 monitoring") << Make<TDevicePlc2DO4DI4>(monitoring) << "DO(portID) DI(portID)";

        QTest::newRow("AO-4 configuration") << Make<TDevicePlc2AO4>(configuration) << "Configuration(" + interface + ")";
        QTest::newRow("AO-4 calibration") << Make<TDevicePlc2AO4>(calibration) << "Calibrs(portID)";
        QTest::newRow("AO-4 monitoring") << Make<TDevicePlc2AO4>(monitoring) << "AO(portID)";
        QTest::newRow("AO-4U configuration") << Make<TDevicePlc2AO4U>(configuration)
            << "Configuration(" + interface + ",AO1Mode,AO2Mode,AO3Mode,AO4Mode,AO1Safe,AO2Safe,AO3Safe,AO4Safe)";
        QTest::newRow("AO-4U calibration") << Make<TDevicePlc2AO4U>(calibration) << "Calibrs(portID)";
        QTest::newRow("AO-4U monitoring") << Make<TDevicePlc2AO4U>(monitoring) << "AO(portID)";

        QTest::newRow("AI-8 configuration") << Make<TDevicePlc2AI8>(configuration) << "Configuration(" + interface + ") AI(portID)";
        QTest::newRow("AI-8 calibration") << Make<TDevicePlc2AI8>(calibration) << "AI(portID)";
        QTest::newRow("AI-8 monitoring") << Make<TDevicePlc2AI8>(monitoring) << "AI(portID)";

        const QString thermal = "Configuration(" + interface + ",SensorTypeCh1,SensorTypeCh2,SensorTypeCh3,SensorTypeCh4,"
                                "SensorTypeConn1,SensorTypeConn2,SensorTypeConn3,SensorTypeConn4,ColdSpaiUSE,ColdSpaiVALUE)";
        QTest::newRow("TP configuration") << Make<TDevicePlc2TP>(configuration) << thermal;
        // Nothing inside this section is expected to carry attributes, so the order is an empty
        // string.
        QTest::newRow("TP calibration") << Make<TDevicePlc2TP>(calibration) << "";
        QTest::newRow("TP monitoring") << Make<TDevicePlc2TP>(monitoring) << "Temperatures(ChannelNO)";
        QTest::newRow("TP isolated configuration") << Make<TDevicePlc2TPISOL>(configuration) << thermal;

        // The instantiations of Make have the same signature, so pointers to them fit in one list
        // and the three rows are written once for both controllers.
        for (const auto &[name, make] : {std::pair{"mod. 3", &Make<TDevicePlcM4>}, std::pair{"mod. 4", &Make<TDevicePlcM7>}}) {
            QTest::newRow(qPrintable(QString("controller %1 configuration").arg(name))) << make(configuration) << "AnalogInput(portID)";
            QTest::newRow(qPrintable(QString("controller %1 calibration").arg(name)))
                << make(calibration) << "AnalogInput(portID) AnalogOutput(portID)";
            QTest::newRow(qPrintable(QString("controller %1 monitoring").arg(name)))
                << make(monitoring) << "DigitalInput(portID) DigitalOutput(portID) AnalogInput(portID) AnalogOutput(portID)";
        }

        QTest::newRow("power meter configuration") << Make<TDevicePlc2AI6DO1>(configuration)
            << "Configuration(" + interface + ") AI(voltageTransformation,currentTransformation) "
               "DO(directDrive,initOperationState,initSafeState) "
               "Alarm(alarmType,alarmSource,level1,level2,h1,h2,alarmCapture,delayOn,delayOff) "
               + Repeated({"A", "B", "C", "N"}, "decFactor,deep");
        QTest::newRow("power meter monitoring") << Make<TDevicePlc2AI6DO1>(monitoring)
            << "Current(A,B,C,Sum) VoltPhase(AB,BC,AC) VoltLin(A,B,C,Sum) "
               + Repeated({"PowerAct", "PowerReact", "PowerFull", "PowerRatio", "Frequency"}, "A,B,C");
        // Shared by the next two rows, which hold the model's file and the window's file to the
        // same elements in the same order.
        const QString adjustment = Repeated({"IGAIN", "VGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3", "IGAIN4",
                                             "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"}, "A,B,C")
            + " Thresholds(Level) " + Repeated({"Interval0", "Interval1", "Interval2", "Interval3", "Interval4"}, "L,H");
        QTest::newRow("power meter calibration") << Make<TDevicePlc2AI6DO1>(calibration) << adjustment;
        // The explicit TSave is needed because the row stores the type it is given, and a bare
        // function pointer wouldn't match the column's type.
        QTest::newRow("power meter window's adjustment file") << TSave(SavePowerMeterWindowAdjustment) << adjustment;
    }

    void savedTwice()
    {
        QFETCH(TSave, save);
        QFETCH(QString, order);
        const QString first = Dir.filePath("first"), second = Dir.filePath("second");
        QVERIFY(save(first));
        QVERIFY(save(second));
        // Only the moment of the save may differ.
        QCOMPARE(MaskedDeviceFile(ReadAll(second)), MaskedDeviceFile(ReadAll(first)));
        // Checking the first file is enough, since the second has just been found equal to it
        // apart from the masked part.
        QCOMPARE(AttributeOrder(ReadAll(first)), order);
    }
};

QTEST_MAIN(TestDeviceFileSections)
#include "tst_DeviceFileSections.moc"
