// Every family's device-file sections, saved twice: the same data gives the same bytes, and every
// element carries its attributes in the documented order (which is not the alphabetical one, nor a
// hash order).

#include "DeviceFileText.h"

#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/thermal/DevicePlcTP.h"
#include "modules/thermal/DevicePlcTPISOL.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

namespace {

using TMake = std::function<std::shared_ptr<TDevice>()>;

} // namespace

Q_DECLARE_METATYPE(TMake)

namespace {

template <class Model>
TMake Make()
{
    return [] {
        auto model = std::make_shared<Model>(nullptr, nullptr);
        if constexpr (std::is_base_of_v<TDevicePlc2TP, Model>)
            model->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        return std::shared_ptr<TDevice>(model);
    };
}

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
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        inSection = inSection || name == "Monitoring" || name == "Configuration" || name == "Calibration";
        if (!inSection || reader.attributes().isEmpty() || seen.contains(name))
            continue;
        seen << name;
        QStringList attributes;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            attributes << attribute.name().toString();
        order << name + "(" + attributes.join(',') + ")";
    }
    return order.join(' ');
}

QString Repeated(const QStringList &names, const QString &attributes)
{
    QStringList elements;
    for (const QString &name : names)
        elements << name + "(" + attributes + ")";
    return elements.join(' ');
}

} // namespace

class TestDeviceFileSections : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void savedTwice_data()
    {
        QTest::addColumn<TMake>("make");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("order");
        const int monitoring = int(TDeviceFileKind::Monitoring);
        const int configuration = int(TDeviceFileKind::Configuration);
        const int calibration = int(TDeviceFileKind::Calibration);
        const QString interface = "PortSpeed,PortAddress,PortSwDelay";
        const QString outputs = "Configuration(" + interface + ",DOSafeTimeOut,DOSafePos)";

        QTest::newRow("DI-16 configuration") << Make<TDevicePlc2DI16>() << configuration << "Configuration(" + interface + ")";
        QTest::newRow("DI-16 monitoring") << Make<TDevicePlc2DI16>() << monitoring << "DI(portID)";
        QTest::newRow("DO-8 configuration") << Make<TDevicePlc2DO8>() << configuration << outputs;
        QTest::newRow("DO-8 monitoring") << Make<TDevicePlc2DO8>() << monitoring << "DO(portID)";
        QTest::newRow("DO4-DI4 configuration") << Make<TDevicePlc2DO4DI4>() << configuration << outputs;
        QTest::newRow("DO4-DI4 monitoring") << Make<TDevicePlc2DO4DI4>() << monitoring << "DO(portID) DI(portID)";

        QTest::newRow("AO-4 configuration") << Make<TDevicePlc2AO4>() << configuration << "Configuration(" + interface + ")";
        QTest::newRow("AO-4 calibration") << Make<TDevicePlc2AO4>() << calibration << "Calibrs(portID)";
        QTest::newRow("AO-4 monitoring") << Make<TDevicePlc2AO4>() << monitoring << "AO(portID)";
        QTest::newRow("AO-4U configuration") << Make<TDevicePlc2AO4U>() << configuration
            << "Configuration(" + interface + ",AO1Mode,AO2Mode,AO3Mode,AO4Mode,AO1Safe,AO2Safe,AO3Safe,AO4Safe)";
        QTest::newRow("AO-4U calibration") << Make<TDevicePlc2AO4U>() << calibration << "Calibrs(portID)";
        QTest::newRow("AO-4U monitoring") << Make<TDevicePlc2AO4U>() << monitoring << "AO(portID)";

        QTest::newRow("AI-8 configuration") << Make<TDevicePlc2AI8>() << configuration << "Configuration(" + interface + ") AI(portID)";
        QTest::newRow("AI-8 calibration") << Make<TDevicePlc2AI8>() << calibration << "AI(portID)";
        QTest::newRow("AI-8 monitoring") << Make<TDevicePlc2AI8>() << monitoring << "AI(portID)";

        const QString thermal = "Configuration(" + interface + ",SensorTypeCh1,SensorTypeCh2,SensorTypeCh3,SensorTypeCh4,"
                                "SensorTypeConn1,SensorTypeConn2,SensorTypeConn3,SensorTypeConn4,ColdSpaiUSE,ColdSpaiVALUE)";
        QTest::newRow("TP configuration") << Make<TDevicePlc2TP>() << configuration << thermal;
        QTest::newRow("TP calibration") << Make<TDevicePlc2TP>() << calibration << "";
        QTest::newRow("TP monitoring") << Make<TDevicePlc2TP>() << monitoring << "Temperatures(ChannelNO)";
        QTest::newRow("TP isolated configuration") << Make<TDevicePlc2TPISOL>() << configuration << thermal;

        for (const auto &[name, make] : {std::pair{"mod. 3", Make<TDevicePlcM4>()}, std::pair{"mod. 4", Make<TDevicePlcM7>()}}) {
            QTest::newRow(qPrintable(QString("controller %1 configuration").arg(name))) << make << configuration << "AnalogInput(portID)";
            QTest::newRow(qPrintable(QString("controller %1 calibration").arg(name)))
                << make << calibration << "AnalogInput(portID) AnalogOutput(portID)";
            QTest::newRow(qPrintable(QString("controller %1 monitoring").arg(name)))
                << make << monitoring << "DigitalInput(portID) DigitalOutput(portID) AnalogInput(portID) AnalogOutput(portID)";
        }

        QTest::newRow("power meter configuration") << Make<TDevicePlc2AI6DO1>() << configuration
            << "Configuration(" + interface + ") AI(voltageTransformation,currentTransformation) "
               "DO(directDrive,initOperationState,initSafeState) "
               "Alarm(alarmType,alarmSource,level1,level2,h1,h2,alarmCapture,delayOn,delayOff) "
               + Repeated({"A", "B", "C", "N"}, "decFactor,deep");
        QTest::newRow("power meter monitoring") << Make<TDevicePlc2AI6DO1>() << monitoring
            << "Current(A,B,C,Sum) VoltPhase(AB,BC,AC) VoltLin(A,B,C,Sum) "
               + Repeated({"PowerAct", "PowerReact", "PowerFull", "PowerRatio", "Frequency"}, "A,B,C");
        QTest::newRow("power meter calibration") << Make<TDevicePlc2AI6DO1>() << calibration
            << Repeated({"IGAIN", "VGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3", "IGAIN4",
                         "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"}, "A,B,C")
               + " Thresholds(Level) " + Repeated({"Interval0", "Interval1", "Interval2", "Interval3", "Interval4"}, "L,H");
    }

    void savedTwice()
    {
        QFETCH(TMake, make);
        QFETCH(int, kind);
        QFETCH(QString, order);
        const std::shared_ptr<TDevice> model = make();
        const QString first = Dir.filePath("first"), second = Dir.filePath("second");
        QVERIFY(model->SaveFile(TDeviceFileKind(kind), first));
        QVERIFY(model->SaveFile(TDeviceFileKind(kind), second));
        // Only the moment of the save may differ.
        QCOMPARE(MaskedDeviceFile(ReadAll(second)), MaskedDeviceFile(ReadAll(first)));
        QCOMPARE(AttributeOrder(ReadAll(first)), order);
    }
};

QTEST_GUILESS_MAIN(TestDeviceFileSections)
#include "tst_DeviceFileSections.moc"
