// The controller models (modifications 3 and 4) against the simulated module over Modbus TCP: the
// register map, the three block reads and their decoding, the four writes, the clock and MAC texts,
// and the three device-file sections written to files and read back.
#include "DeviceFileText.h"
#include "HeldReply.h"
#include "RequestLog.h"
#include "ModelLink.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using Request = SimulatedModule::Request;
using Words = std::vector<uint16_t>;

namespace {

// Builds the model under test from a device id, so that one test body can run for both
// modifications. An id other than TDevicePlcM4::Id gives a TDevicePlcM7. The link may be null for
// tests that need no traffic, and identifying may be left out when the test does not care about
// the identified device's fields.
std::shared_ptr<TDevicePlcController> MakeModel(int id, std::shared_ptr<TConnectionInterface> link,
                                                const TDevice *identifying = nullptr)
{
    if (id == TDevicePlcM4::Id)
        return std::make_shared<TDevicePlcM4>(std::move(link), identifying);
    return std::make_shared<TDevicePlcM7>(std::move(link), identifying);
}

// Gives the bit pattern of a float. memcpy is the defined way to do it, where reading the float
// through an integer pointer would break the aliasing rules.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns an empty array when the file can't be opened, so a missing file looks like an empty one.
// A caller that compares contents should first check that the result is not empty, as sections()
// does for its golden file.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has to return void because QVERIFY expands to a plain return on failure. That return leaves this
// helper only: the failure is recorded, yet the calling test goes on. The QFile destructor closes
// the file, so the text is on disk by the time the caller loads it.
void WriteText(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// A device file of module `id` whose Device element holds `body`.
QString DeviceFile(int id, const QString &body)
{
    // The arguments go in one after the other, the body last, so that a percent sign followed by a
    // digit inside the body is not taken for a placeholder. The header carries serial number 5,
    // which differs from the serial numbers used in the section bodies.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                          "<Type>%1</Type><SerialNumber>5</SerialNumber><Version>1.0.0.0</Version>"
                          "<Timestamp>01.02.2024 10:00:00</Timestamp><User>u</User><Computer>c</Computer>"
                          "</Identification>%2</Device></ZelvikConfigurator>\n")
        .arg(id)
        .arg(body);
}

// Fills every field the sections carry with distinct values.
void Fill(TDevicePlcController &m)
{
    // Turns on inputs 0, 3, 6, 9, 12 and 15. sectionReading relies on this pattern: DI1 and DI16
    // start on and DI2 starts off, so "DI16=0" and "DI2=1" can only come from the loaded file,
    // while "DI1=1" shows a field left alone.
    for (int i = 0; i < 16; ++i)
        m.DigitalInputs[size_t(i)] = i % 3 == 0;
    // The values are picked to strain the text form of a float: 0.1f and thirds have no exact
    // binary value and 0.00005f is small. The modes run 0, 1, 2, 3 twice, which stays within the
    // range the configuration accepts, and the out-of-range flag is set on the last channel alone.
    for (int i = 0; i < 8; ++i) {
        m.DigitalOutputs[size_t(i)] = i % 2 == 1;
        m.AnalogInputs[size_t(i)] = {0.1f * float(i + 1), -12.34f * float(i + 1), i == 7 ? 1 : 0};
        m.AnalogInputConfigs[size_t(i)] = {uint32_t(i % 4), 4.0f, 20.0f, 0.00005f * float(i), 100.0f + float(i) / 3};
        m.AnalogInputCalibrations[size_t(i)] = {1.0f + float(i) / 1000, 0.5f - float(i) / 7};
    }
    m.AnalogOutputs = {4.01f, 20.0f};
    m.DeviceTimestamp = 0x12345678;
    m.AnalogOutputCalibrations = {TPlcAnalogOutputCalibration{3000, 17000}, TPlcAnalogOutputCalibration{3100, 17100}};
    // The largest 32-bit number, which a reader or writer going through a signed 32-bit type would
    // spoil.
    m.CalibrationSerialNumber = 4294967295u;
    m.MacAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
}

bool SameFloat(float a, float b)
{
    return Bits(a) == Bits(b);
}

// Compares the fields of the monitoring section and no others, so a difference in configuration or
// calibration does not show here. The floats go through SameFloat one by one, since == on whole
// arrays of them would compare by value.
bool SameMonitoring(const TDevicePlcController &a, const TDevicePlcController &b)
{
    for (size_t i = 0; i < 8; ++i)
        if (!SameFloat(a.AnalogInputs[i].ValueMeasured, b.AnalogInputs[i].ValueMeasured)
            || !SameFloat(a.AnalogInputs[i].ValueScaled, b.AnalogInputs[i].ValueScaled)
            || a.AnalogInputs[i].IsOutOfRange != b.AnalogInputs[i].IsOutOfRange)
            return false;
    return a.DigitalInputs == b.DigitalInputs && a.DigitalOutputs == b.DigitalOutputs
        && SameFloat(a.AnalogOutputs[0], b.AnalogOutputs[0]) && SameFloat(a.AnalogOutputs[1], b.AnalogOutputs[1])
        && a.DeviceTimestamp == b.DeviceTimestamp;
}

// Covers the five configuration fields of the eight analog inputs. The modes are integers and
// compare directly, the scale limits by their bits.
bool SameConfiguration(const TDevicePlcController &a, const TDevicePlcController &b)
{
    for (size_t i = 0; i < 8; ++i) {
        const auto &x = a.AnalogInputConfigs[i];
        const auto &y = b.AnalogInputConfigs[i];
        if (x.Mode != y.Mode || !SameFloat(x.ScaleFromMin, y.ScaleFromMin) || !SameFloat(x.ScaleFromMax, y.ScaleFromMax)
            || !SameFloat(x.ScaleToMin, y.ScaleToMin) || !SameFloat(x.ScaleToMax, y.ScaleToMax))
            return false;
    }
    return true;
}

// The coefficients compare by bits, the output codes, serial number and MAC address by value.
// SerialNumberToWrite is left out because it comes from the file's header and not from the
// section; the tests check it on its own.
bool SameCalibration(const TDevicePlcController &a, const TDevicePlcController &b)
{
    for (size_t i = 0; i < 8; ++i)
        if (!SameFloat(a.AnalogInputCalibrations[i].ValueCurrent, b.AnalogInputCalibrations[i].ValueCurrent)
            || !SameFloat(a.AnalogInputCalibrations[i].ValueVoltage, b.AnalogInputCalibrations[i].ValueVoltage))
            return false;
    for (size_t k = 0; k < 2; ++k)
        if (a.AnalogOutputCalibrations[k].ValueMin != b.AnalogOutputCalibrations[k].ValueMin
            || a.AnalogOutputCalibrations[k].ValueMax != b.AnalogOutputCalibrations[k].ValueMax)
            return false;
    return a.CalibrationSerialNumber == b.CalibrationSerialNumber && a.MacAddress == b.MacAddress;
}

// Names the three device-file sections so that the data rows can choose one. Save, Load and Same
// turn the value into the matching member function or comparison, so a new section needs a case in
// each of the three.
enum Section { Monitoring, Configuration, Calibration };

bool Save(TDevicePlcController &m, Section section, const QString &path)
{
    switch (section) {
    case Monitoring: return m.SaveMonitoringFile(path);
    case Configuration: return m.SaveConfigurationFile(path);
    case Calibration: return m.SaveCalibrationFile(path);
    }
    // Reached only for a value that is none of the enumerators. The switch has no default, which
    // lets the compiler warn when an enumerator is added without a case.
    return false;
}

bool Load(TDevicePlcController &m, Section section, const QString &path)
{
    switch (section) {
    case Monitoring: return m.LoadMonitoringFile(path);
    case Configuration: return m.LoadConfigurationFile(path);
    case Calibration: return m.LoadCalibrationFile(path);
    }
    return false;
}

bool Same(const TDevicePlcController &a, const TDevicePlcController &b, Section section)
{
    switch (section) {
    case Monitoring: return SameMonitoring(a, b);
    case Configuration: return SameConfiguration(a, b);
    case Calibration: return SameCalibration(a, b);
    }
    return false;
}

} // namespace

// Registers the type with Qt's meta-type system so that addColumn and QFETCH can carry it. The
// macro specializes a Qt template and therefore stands outside the unnamed namespace, ahead of the
// first use of the type in the class.
Q_DECLARE_METATYPE(Section)
Q_DECLARE_METATYPE(Words)

class TestControllerModels : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlcController> Model;     // receives every reply
    // One directory for the whole test object, removed with it. Tests and data rows share it, so a
    // row that reuses a file name overwrites the earlier file.
    QTemporaryDir Dir;

    QString Path(const QString &name) const { return Dir.filePath(name); }

private slots:
    // Runs before each test function and each data row. The lambda looks at Model when it is
    // called, not now, which is why a test can assign Model after the module has started, or swap
    // it in the middle.
    void init()
    {
        StartModule([this] { return Model.get(); });
    }

    void cleanup()
    {
        // The model goes first: from here on the lambda given to StartModule returns null, so
        // nothing that still asks for the device while the module stops can reach a model about to
        // be destroyed.
        Model.reset();
        StopModule();
    }

    // Pins the register addresses the other tests use as bare numbers. The float arrays take two
    // registers a channel, so AIMeasured at 19 with eight channels ends at 34 and AO starts at 35;
    // in the calibration block the voltage coefficients at 321 end at 336 and AoMin starts at 337.
    void registerMap()
    {
        const std::vector<std::pair<std::string, int32_t>> expected = {
            {"ValuesStart", 9}, {"ValuesCount", 100}, {"DI", 9}, {"DO", 10}, {"AIMeasured", 19}, {"AO", 35},
            {"AIScaled", 49}, {"Timestamp", 81}, {"ConfigStart", 200}, {"ConfigCount", 100}, {"AIModes", 200},
            {"AIScaleFromMin", 208}, {"AIScaleFromMax", 224}, {"AIScaleToMin", 240}, {"AIScaleToMax", 256},
            {"CalibrationStart", 300}, {"CalibrationCount", 100}, {"CalibrationSerialNumber", 300},
            {"CalibrationMacAddress", 302}, {"CalibrationAiCurrent", 305}, {"CalibrationAiVoltage", 321},
            {"CalibrationAoMin", 337}, {"CalibrationAoMax", 339}};
        // The loop below only proves that the expected keys exist. The size comparison is what
        // catches an additional key.
        QCOMPARE(TDevicePlcM7::RegisterMap.size(), expected.size());
        for (const auto &[key, value] : expected) {
            QCOMPARE(TDevicePlcM7::RegisterMap.at(key), value);
            QCOMPARE(TDevicePlcM4::RegisterMap.at(key), value);
        }
        // Keys are case-sensitive: "AIScaled" exists and "aiscaled" does not. A lookup through
        // at() throws for an unknown key and adds nothing to the map.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TDevicePlcM7::RegisterMap.at("aiscaled"));
    }

    void constructionAndRequests_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("modification 3") << int(TDevicePlcM4::Id);
        QTest::newRow("modification 4") << int(TDevicePlcM7::Id);
    }

    void constructionAndRequests()
    {
        QFETCH(int, id);
        TDevice identifying;
        // Deliberately neither of the two controller ids. The check below expects the model's own
        // id, so this field must not be taken over from the identified device, unlike SerialNumber
        // and WorkMode.
        identifying.ModuleId = 0x0102;
        identifying.SerialNumber = 12345;
        identifying.WorkMode = 16;
        Model = MakeModel(id, Link, &identifying);
        QCOMPARE(Model->ModuleId, id);
        QCOMPARE(Model->SerialNumber, 12345u);
        QCOMPARE(Model->WorkMode, 16);
        QCOMPARE(Model->AICount, 8);
        QCOMPARE(Model->AOCount, 2);

        Model->RequestMonitoring();
        Model->RequestConfiguration();
        Model->RequestCalibration();
        Settle();
        QStringList reads;
        // Each request becomes text of the form function@address:count, so one list comparison
        // checks kind, place, length and order together.
        for (const Request &r : Module->Requests())
            reads << QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
        // Function 3 reads holding registers. The three requests give one read of 100 registers
        // each, in the order they were called; the last entry, a single register at 1000, belongs
        // to none of the three blocks.
        QCOMPARE(reads, (QStringList{"3@9:100", "3@200:100", "3@300:100", "3@1000:1"}));

        // Without a link nothing is enqueued, and modification 3's output writes still end its
        // pending state.
        auto unlinked = MakeModel(id, nullptr);
        unlinked->RequestMonitoring();
        unlinked->RequestConfiguration();
        unlinked->RequestCalibration();
        // Null for modification 4, because OutputsPending is checked on TDevicePlcM4 only. The
        // tests on this pointer below let one loop serve both models.
        auto *modification3 = dynamic_cast<TDevicePlcM4 *>(unlinked.get());
        using TWrite = bool (TDevicePlcController::*)();
        // The casts to TWrite pick the overloads without arguments, as both functions also have a
        // form that takes the values to write.
        for (TWrite write : {TWrite(&TDevicePlcController::WriteTimestamp), TWrite(&TDevicePlcController::WriteOutputs)}) {
            // Set again before each call, so that each of the two writes has to clear it by itself
            // even though it returns false.
            if (modification3)
                modification3->OutputsPending = true;
            QVERIFY(!(unlinked.get()->*write)());
            if (modification3)
                QVERIFY(!modification3->OutputsPending);
        }
        QVERIFY(!unlinked->WriteConfiguration());
        QVERIFY(!unlinked->WriteCalibration());
    }

    // Registers set in the module, one block read through the link, the fields checked.
    void decoding_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<Words>("words");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Bit 0 is the first input: 0x8001 has bits 0 and 15 set, so the text, which starts with
        // DI1, has a one at each end.
        QTest::newRow("DI 0x8001") << 9 << Words{0x8001} << "DI" << "1000000000000001";
        // The outputs take the low byte only. Of 0x0180, bit 7 gives DO8 and bit 8 is dropped; in
        // the next row 0x01FF reads as eight ones for the same reason.
        QTest::newRow("DO 0x0180") << 10 << Words{0x0180} << "DO" << "00000001";
        QTest::newRow("DO 0x01FF") << 10 << Words{0x01FF} << "DO" << "11111111";
        // A float comes low word first: 0x0000, 0x3F80 makes 0x3F800000, which is 1.0.
        QTest::newRow("AI1 1.0") << 19 << Words{0x0000, 0x3F80} << "AI1" << "1";
        QTest::newRow("AI1 20.0") << 19 << Words{0x0000, 0x41A0} << "AI1" << "20";
        // A NaN from the module is stored as 0, whatever its sign or payload. The next row's
        // 0xFF800001 is one bit away from negative infinity, 0xFF800000, and is still a NaN.
        // Infinity itself passes through unchanged.
        QTest::newRow("AI1 NaN") << 19 << Words{0x0000, 0x7FC0} << "AI1" << "0";
        QTest::newRow("AI1 other NaN") << 19 << Words{0x0001, 0xFF80} << "AI1" << "0";
        QTest::newRow("AI1 infinity") << 19 << Words{0x0000, 0x7F80} << "AI1" << "inf";
        // Two registers a channel: the fourth scaled value sits at 49 + 2 * 3 = 55. In the same
        // way the second analog output sits at 35 + 2 = 37.
        QTest::newRow("AI4 scaled") << 55 << Words{0x0000, 0xC0A0} << "AI4 scaled" << "-5";
        QTest::newRow("AO2") << 37 << Words{0x0000, 0x41A0} << "AO2" << "20";
        QTest::newRow("clock") << 81 << Words{0x5678, 0x1234} << "clock" << QString::number(0x12345678);
        // Modes take one register each, so 203 is the fourth channel. The known modes are 0 to 3
        // and a larger number decodes as 0; the row with 3 shows that the upper bound itself is
        // kept.
        QTest::newRow("mode 4") << 203 << Words{4} << "mode4" << "0";
        QTest::newRow("mode 0xFFFF") << 203 << Words{0xFFFF} << "mode4" << "0";
        QTest::newRow("mode 3") << 203 << Words{3} << "mode4" << "3";
        QTest::newRow("scale to max") << 256 << Words{0x0000, 0x42C8} << "AI1 max" << "100";
        // Low word first, as for floats: 0x0002, 0x0001 makes 0x00010002, which is 65538.
        QTest::newRow("serial") << 300 << Words{0x0002, 0x0001} << "serial" << "65538";
        // Each register holds two bytes of the address, the earlier one in the low byte: 0x1A00
        // gives 00 and then 1A.
        QTest::newRow("MAC") << 302 << Words{0x1A00, 0x3C2B, 0x5E4D} << "mac" << "00:1A:2B:3C:4D:5E";
        // The four codes are grouped by kind and not by output: both minimums at 337 and 338, then
        // both maximums at 339 and 340. Hence 3000 and 17000 belong to the first output, although
        // 3100 lies between them.
        QTest::newRow("codes") << 337 << Words{3000, 3100, 17000, 17100} << "codes" << "3000/17000 3100/17100";
        QTest::newRow("coefficient NaN") << 321 << Words{0xFFFF, 0x7FFF} << "AI1 voltage" << "0";
    }

    void decoding()
    {
        QFETCH(int, address);
        QFETCH(Words, words);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        Model = MakeModel(TDevicePlcM7::Id, Link);
        int events = 0;
        // The three callbacks share one counter. They capture a local by reference, which holds
        // because the replies are handled inside Settle, before this function ends.
        Model->OnMonitoring = Model->OnConfiguration = Model->OnCalibration = [&] { ++events; };
        // Set by hand so that the last check has something to see: without it the flag would be 0
        // before the reply as well.
        Model->AnalogInputs[7].IsOutOfRange = 1;
        Module->SetRegisters(uint16_t(address), words);
        Model->RequestMonitoring();
        Model->RequestConfiguration();
        Model->RequestCalibration();
        Settle();
        // One event for each of the three blocks read, no matter which block the row's registers
        // lie in.
        QCOMPARE(events, 3);

        const TDevicePlcController &m = *Model;
        QString actual;
        // Writes the element with index 0 first, so the text reads in the order of the inputs and
        // the reverse of a binary number.
        const auto bits = [](const auto &array) {
            QString s;
            for (bool b : array)
                s += b ? '1' : '0';
            return s;
        };
        // Spells infinity out and drops its sign. A NaN would come out as "nan", so the rows that
        // expect "0" do prove that it was replaced.
        const auto number = [](float v) { return std::isinf(v) ? QStringLiteral("inf") : QString::number(double(v)); };
        if (field == "DI")
            actual = bits(m.DigitalInputs);
        else if (field == "DO")
            actual = bits(m.DigitalOutputs);
        else if (field == "AI1")
            actual = number(m.AnalogInputs[0].ValueMeasured);
        else if (field == "AI4 scaled")
            actual = number(m.AnalogInputs[3].ValueScaled);
        else if (field == "AO2")
            actual = number(m.AnalogOutputs[1]);
        else if (field == "clock")
            actual = QString::number(m.DeviceTimestamp);
        else if (field == "mode4")
            actual = QString::number(m.AnalogInputConfigs[3].Mode);
        else if (field == "AI1 max")
            actual = number(m.AnalogInputConfigs[0].ScaleToMax);
        else if (field == "serial")
            actual = QString::number(m.CalibrationSerialNumber);
        else if (field == "mac")
            actual = PlcMacText(m.MacAddress);
        else if (field == "codes")
            actual = QStringLiteral("%1/%2 %3/%4")
                         .arg(m.AnalogOutputCalibrations[0].ValueMin)
                         .arg(m.AnalogOutputCalibrations[0].ValueMax)
                         .arg(m.AnalogOutputCalibrations[1].ValueMin)
                         .arg(m.AnalogOutputCalibrations[1].ValueMax);
        else if (field == "AI1 voltage")
            actual = number(m.AnalogInputCalibrations[0].ValueVoltage);
        // A field name that none of the branches knows leaves the text empty. As no row expects an
        // empty text, a misspelt name fails here instead of passing unnoticed.
        QCOMPARE(actual, expected);
        QCOMPARE(m.AnalogInputs[7].IsOutOfRange, 0);    // every values reply clears the flags
    }

    // Only the exact block shapes are decoded.
    void ignoresOtherShapes()
    {
        Model = MakeModel(TDevicePlcM7::Id, Link);
        int events = 0;
        Model->OnMonitoring = Model->OnConfiguration = Model->OnCalibration = [&] { ++events; };
        // Fills registers 0 to 499 with ones, so that a block decoded by mistake would show: the
        // first input would be on and the serial number 4294967295. Floats would not tell, since
        // 0xFFFFFFFF is a NaN and decodes to 0.
        Module->SetRegisters(0, Words(500, 0xFFFF));
        // Each pair misses a block by its address or by its length: 9 with 99 or 101 registers has
        // the right start, 10 with 100 the right length. Naming std::pair in the first element
        // lets the compiler deduce the list's type. The reads go straight through the link because
        // the model only asks for the exact blocks.
        for (auto [address, count] : {std::pair{9, 99}, {9, 101}, {10, 100}, {200, 99}, {300, 101}, {299, 100}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        QCOMPARE(events, 0);
        QCOMPARE(Model->DigitalInputs[0], false);
        QCOMPARE(Model->CalibrationSerialNumber, 0u);
    }

    // While modification 3's clock write is pending, a values reply refreshes the inputs only.
    void outputsPendingKeepsOutputsAndClock()
    {
        // Kept under its own type because OutputsPending belongs to TDevicePlcM4, while Model
        // takes the same object to receive the replies.
        auto modification3 = std::make_shared<TDevicePlcM4>(Link, nullptr);
        Model = modification3;
        int monitored = 0;
        Model->OnMonitoring = [&] { ++monitored; };
        modification3->OutputsPending = true;
        Model->DeviceTimestamp = 77;
        Module->SetRegister(9, 0x0001);
        Module->SetRegister(10, 0x00FF);
        Module->SetRegisters(19, {0x0000, 0x3F80});
        Module->SetRegisters(35, {0x0000, 0x4080});
        // Makes 65537 on the module, a value unlike the model's 77, so each later check of the
        // clock tells which side it came from.
        Module->SetRegisters(81, {1, 1});
        Model->RequestMonitoring();
        Settle();
        // A reply taken in part raises no event, even though the inputs did change.
        QCOMPARE(monitored, 0);
        QVERIFY(Model->DigitalInputs[0]);
        QCOMPARE(Model->AnalogInputs[0].ValueMeasured, 1.0f);
        QVERIFY(!Model->DigitalOutputs[0]);
        QCOMPARE(Model->AnalogOutputs[0], 0.0f);
        QCOMPARE(Model->DeviceTimestamp, 77u);

        QVERIFY(Model->WriteTimestamp());
        // The pending state ends within the call itself: this is checked before Settle has let any
        // acknowledgement arrive.
        QVERIFY(!modification3->OutputsPending);
        Model->RequestMonitoring();
        Settle();
        QCOMPARE(monitored, 2);     // the clock's acknowledgement and the values reply
        QCOMPARE(Model->DeviceTimestamp, 77u);     // the module took the written clock
        QVERIFY(Model->DigitalOutputs[7]);
        QCOMPARE(Model->AnalogOutputs[0], 4.0f);
    }

    // A values read asked before an output and a clock write, answered to a model made meanwhile (the
    // module identified again): it refreshes the inputs only and raises no event; the fresh model
    // learns the outputs and the clock from the acknowledgements, one event each.
    void newModelLearnsOutputsAndClockFromTheAcknowledgements()
    {
        StopModule();
        // Started anew with a resolver that receives the queue element and ignores it, so a reply
        // goes to whichever model is current when it arrives and not to the one that asked. The
        // test rests on this.
        StartModule([this](const TConnectionQueueElement &) -> TDevice * { return Model.get(); }, 30000);
        HeldReply held;
        auto first = MakeModel(TDevicePlcM7::Id, Link);
        Model = first;
        Module->SetRegister(9, 0x0001);
        Module->SetRegisters(35, {0x0000, 0x4080});
        Module->SetRegisters(81, {1, 1});
        // Holds back the answer to the values read. Everything queued after it has to wait, which
        // gives the test time to queue the writes and replace the model.
        Module->OnRequest(SimulatedModule::Read(9, 100), held.Hold());
        first->RequestMonitoring();
        // Waits until the module has received the read. Only then is the read certain to be asked
        // before the writes that follow.
        QTRY_VERIFY(held.Reached());
        first->DigitalOutputs[2] = true;
        first->AnalogOutputs = {20.0f, 0.0f};
        QVERIFY(first->WriteOutputs());
        first->DeviceTimestamp = 0x12345678;
        QVERIFY(first->WriteTimestamp());
        // The local pointer keeps the first model alive after Model moves on, so the new one can
        // be built from it. The new model's outputs and clock are not copied as far as this test
        // requires; it expects them from the acknowledgements.
        auto fresh = MakeModel(TDevicePlcM7::Id, Link, first.get());
        Model = fresh;
        int monitored = 0;
        fresh->OnMonitoring = [&] { ++monitored; };
        held.Release();
        Settle();
        // Two acknowledgements for the outputs, as the digital and the analog ones are separate
        // writes, and one for the clock. The held values reply adds nothing, so a count of 4 here
        // would mean it was taken whole.
        QCOMPARE(monitored, 3);
        QVERIFY(fresh->DigitalInputs[0]);
        QCOMPARE(fresh->DigitalOutputs, (std::array<bool, 8>{false, false, true}));
        QCOMPARE(fresh->AnalogOutputs[0], 20.0f);
        QCOMPARE(fresh->DeviceTimestamp, 0x12345678u);
        // Checks the bookkeeping behind the values: one word for the digital outputs, four for the
        // two analog floats and two for the clock now count as given to the new model.
        QVERIFY(fresh->Given(10) && fresh->Given(35, 4) && fresh->Given(81, 2));

        fresh->RequestMonitoring();
        Settle();
        // With no write outstanding, a values reply is decoded whole again and raises its event.
        // The module took the written 20.0, so the output keeps that value.
        QCOMPARE(monitored, 4);
        QCOMPARE(fresh->AnalogOutputs[0], 20.0f);
    }

    void writesOutputsAndClock()
    {
        Model = MakeModel(TDevicePlcM7::Id, Link);
        Model->DigitalOutputs[0] = Model->DigitalOutputs[7] = true;
        Model->AnalogOutputs = {4.0f, 20.0f};
        QVERIFY(Model->WriteOutputs());
        Model->DeviceTimestamp = 0x12345678;
        QVERIFY(Model->WriteTimestamp());
        Settle();
        // Function 6 writes the digital outputs as one register: bits 0 and 7 make 129. The floats
        // go low word first by function 16: 4.0 is 0x40800000, sent as 0 and 16512, and 20.0 is
        // 0x41A00000, sent as 0 and 16800. The clock 0x12345678 goes as 0x5678 = 22136 and then
        // 0x1234 = 4660.
        QCOMPARE(Writes(*Module), (QStringList{"6@10[129]", "16@35[0,16512,0,16800]", "16@81[22136,4660]"}));
    }

    // Eight rows: each of the four writes once acknowledged and once refused. The texts also
    // choose the branch in the test, where whatever is not one of the first three counts as
    // calibration.
    void writesTakeEffectWhenAcknowledged_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("refused");
        for (const char *write : {"outputs", "clock", "configuration", "calibration"})
            for (const bool refused : {false, true})
                QTest::addRow("%s %s", write, refused ? "refused" : "acknowledged") << QString::fromLatin1(write) << refused;
    }

    // A write sends the values it is given and changes no field: once the module acknowledged it the
    // model holds what was written, its words count as given and the block's event is raised; a write
    // the module refused leaves the model as it was. Till an output write ends, what it asks for is
    // told.
    void writesTakeEffectWhenAcknowledged()
    {
        QFETCH(QString, write);
        QFETCH(bool, refused);
        Model = MakeModel(TDevicePlcM7::Id, Link);
        int events = 0;
        Model->OnMonitoring = Model->OnConfiguration = Model->OnCalibration = [&] { ++events; };
        // Refuses everything but function 3, so both kinds of write, 6 and 16, get an exception
        // while reads still work.
        if (refused)
            Module->SetFaultEach([](const Request &r) { return r.Function != 3; }, SimulatedModule::Fault::Exception);

        const TDevicePlcController::TDigitalOutputs digital{true, false, true};
        const TDevicePlcController::TAnalogOutputs analog{4.0f, 20.0f};
        TDevicePlcController::TConfiguration configs{};
        configs[0] = {3, 4.0f, 20.0f, -1.0f, 100.0f};
        // Only the first input channel and the first output are given; aggregate initialization
        // leaves the remaining ones at zero.
        const TDevicePlcController::TCalibration calibration{{{{1.5f, 0.5f}}}, {{{3000, 17000}}}, 4242, {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
        std::vector<TRegisterBlock> words;
        int acknowledgements = 1;
        if (write == "outputs") {
            QVERIFY(Model->WriteOutputs(digital, analog));
            // Asked before Settle, while the writes are still under way. Afterwards both values
            // must be gone again, whether the module accepted the writes or refused them.
            QCOMPARE(Model->DigitalOutputsAsked(), std::optional(digital));
            QCOMPARE(Model->AnalogOutputsAsked(), std::optional(analog));
            words = {{10, 1}, {35, 4}};
            // Outputs go out as two writes, registers 10 and 35 to 38, and each acknowledgement
            // raises its own event.
            acknowledgements = 2;
        } else if (write == "clock") {
            QVERIFY(Model->WriteTimestamp(0x12345678));
            words = {{81, 2}};
        } else if (write == "configuration") {
            QVERIFY(Model->WriteConfiguration(configs));
            // The whole block of 100 registers counts as given after the acknowledgement,
            // including the ones that no field uses.
            words = {{200, 100}};
        } else {
            QVERIFY(Model->WriteCalibration(calibration));
            words = {{300, 100}};
        }
        // The call has only queued the write, so the fields must still hold their initial values.
        // This is what separates the forms that take values from assigning the fields first.
        QCOMPARE(Model->DigitalOutputs, TDevicePlcController::TDigitalOutputs{});
        QCOMPARE(Model->AnalogInputConfigs[0].Mode, 0u);
        Settle();
        QVERIFY(!Model->DigitalOutputsAsked() && !Model->AnalogOutputsAsked());
        QCOMPARE(events, refused ? 0 : acknowledgements);
        // Unread returns the words the model has not been given. After an accepted write none of
        // the written ones may be left; after a refusal some must be.
        QCOMPARE(Model->Unread(words).empty(), !refused);

        const TDevicePlcController &m = *Model;
        const bool outputs = m.DigitalOutputs == digital && m.AnalogOutputs == analog;
        const bool clock = m.DeviceTimestamp == 0x12345678u;
        // The input range goes as 0 whatever was given.
        const TPlcAnalogInputConfig &c = m.AnalogInputConfigs[0];
        const bool configuration = c.Mode == 3 && c.ScaleFromMin == 0.0f && c.ScaleFromMax == 0.0f && c.ScaleToMin == -1.0f
                                && c.ScaleToMax == 100.0f;
        const bool adjustment = m.AnalogInputCalibrations[0].ValueCurrent == 1.5f
                             && m.AnalogOutputCalibrations[0].ValueMax == 17000 && m.CalibrationSerialNumber == 4242
                             && m.MacAddress == calibration.MacAddress;
        // The four comparisons cover all four groups in each row. They prove that the write took
        // effect, and also that it left the other three groups untouched: in a clock row, for
        // instance, the outputs must not match.
        QCOMPARE(outputs, write == "outputs" && !refused);
        QCOMPARE(clock, write == "clock" && !refused);
        QCOMPARE(configuration, write == "configuration" && !refused);
        QCOMPARE(adjustment, write == "calibration" && !refused);
    }

    void writesConfiguration()
    {
        Model = MakeModel(TDevicePlcM4::Id, Link);
        // Fills the block with a value that is not zero, so the zeros expected below must have
        // been written and can't be left over.
        Module->SetRegisters(200, Words(100, 0x5555));
        for (auto &config : Model->AnalogInputConfigs)
            config = {2, 1.0f, 2.0f, 3.0f, 4.0f};
        Model->AnalogInputConfigs[0] = {3, 4.0f, 20.0f, 0.0f, 100.0f};
        QVERIFY(Model->WriteConfiguration());
        Settle();
        const auto requests = Module->Requests();
        // The write is the first request recorded after the start, and it covers the block in one
        // piece rather than channel by channel.
        QCOMPARE(requests.front().Function, 16);
        QCOMPARE(requests.front().Count, uint16_t(100));
        const Words block = Module->Registers(200, 100);
        Words expected(100, 0);
        // Indexes are addresses less 200: ScaleToMin at 240 gives 40 and ScaleToMax at 256 gives
        // 56. With the low word first, the high word of channel i lies at 2 * i + 1 past that; the
        // low words of 3.0 and 4.0 are zero already.
        for (int i = 0; i < 8; ++i) {
            expected[size_t(i)] = 2;
            expected[size_t(40 + 2 * i + 1)] = 0x4040;  // 3.0
            expected[size_t(56 + 2 * i + 1)] = 0x4080;  // 4.0
        }
        expected[0] = 3;
        expected[41] = 0x0000;      // 0.0
        expected[57] = 0x42C8;      // 100.0
        QCOMPARE(block, expected);  // ScaleFrom (208-239) and 272-299 are 0

        // A mode the module does not know is never sent.
        Module->ClearRequests();
        // One bad channel is enough to stop the write for all eight. The first value does not even
        // fit a 16-bit register; the second, 4, is the smallest number beyond the known modes.
        Model->AnalogInputConfigs[5].Mode = 0xFFFFFFFF;
        QVERIFY(!Model->WriteConfiguration());
        Model->AnalogInputConfigs[5].Mode = 4;
        QVERIFY(!Model->WriteConfiguration());
        Settle();
        // Settling first makes sure that a write wrongly queued would have reached the module and
        // be listed here.
        QCOMPARE(Writes(*Module), QStringList{});
    }

    void writesCalibration()
    {
        Model = MakeModel(TDevicePlcM7::Id, Link);
        Model->CalibrationSerialNumber = 65538;
        Model->MacAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        Model->AnalogOutputCalibrations = {TPlcAnalogOutputCalibration{3000, 17000}, TPlcAnalogOutputCalibration{3100, 17100}};
        Model->AnalogInputCalibrations[0] = {1.0f, 0.5f};
        Module->SetRegisters(300, Words(100, 0x5555));
        QVERIFY(Model->WriteCalibration());
        Settle();
        // Indexes are addresses less 300. The words not set below stay zero, among them 41 to 99,
        // which lie behind the last code at 340 and must overwrite the 0x5555 put there before.
        Words expected(100, 0);
        expected[0] = 0x0002;
        expected[1] = 0x0001;
        expected[2] = 0x1A00;
        expected[3] = 0x3C2B;
        expected[4] = 0x5E4D;
        expected[6] = 0x3F80;       // 305-306: 1.0
        expected[22] = 0x3F00;      // 321-322: 0.5
        expected[37] = 3000;
        expected[38] = 3100;
        expected[39] = 17000;
        expected[40] = 17100;
        QCOMPARE(Module->Registers(300, 100), expected);
        QCOMPARE(Module->Requests().front().Count, uint16_t(100));

        // A block read without NaN goes back unchanged.
        Words block(100, 0);
        // Fills the 41 words that carry calibration with 0x3F00 to 0x3F28. As high words of floats
        // these give finite numbers, so decoding replaces nothing by 0, and since the words
        // differ, a swapped pair would be noticed. The rest stays zero because the writer sends
        // zeros there.
        for (size_t i = 0; i < 41; ++i)
            block[i] = uint16_t(0x3F00 + i);
        Module->SetRegisters(300, block);
        Model->RequestCalibration();
        Settle();
        // Wipes the module's block between the read and the write. Without this the final
        // comparison would hold even if nothing had been written.
        Module->SetRegisters(300, Words(100, 0));
        QVERIFY(Model->WriteCalibration());
        Settle();
        QCOMPARE(Module->Registers(300, 100), block);
    }

    void clock_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<qint64>("expected");   // -1: no clock value
        QTest::newRow("epoch") << QDate(1970, 1, 1) << QTime(0, 0) << qint64(0);
        // 31 March 2024 began 1711843200 seconds after the epoch, and 2:30:05 adds 9005, giving
        // 1711852205. No zone offset enters the sum.
        QTest::newRow("a day") << QDate(2024, 3, 31) << QTime(2, 30, 5) << qint64(1711852205);
        // The last second an unsigned 32-bit counter can hold, 2^32 - 1. One second later, in the
        // next row, there is no clock value instead of a wrap to 0.
        QTest::newRow("last") << QDate(2106, 2, 7) << QTime(6, 28, 15) << qint64(4294967295);
        QTest::newRow("after the last") << QDate(2106, 2, 7) << QTime(6, 28, 16) << qint64(-1);
        QTest::newRow("before 1970") << QDate(1969, 12, 31) << QTime(23, 59, 59) << qint64(-1);
    }

    // Wall-clock fields count as they read, whatever the time zone.
    void clock()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(qint64, expected);
        const QByteArray zone = qgetenv("TZ");
        for (const char *tz : {"UTC", "Europe/Moscow", "America/New_York"}) {
            qputenv("TZ", tz);
            // A changed TZ does not by itself make the C library read it again; tzset does. It is
            // called once more after the variable has been put back, so later tests don't run in
            // the last zone of the list.
            tzset();
            const auto value = PlcTimestampFromDateTime(date, time);
            QCOMPARE(value ? qint64(*value) : qint64(-1), expected);
            if (value) {
                // The way back must show the same date and time in each zone, so the two
                // conversions have to agree on treating the fields as zone-free, not just cancel
                // each other out in one zone.
                const QDateTime shown = PlcDateTimeFromTimestamp(*value);
                QCOMPARE(shown.date(), date);
                QCOMPARE(shown.time(), time);
            }
        }
        qputenv("TZ", zone);
        tzset();
    }

    void macText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // empty: refused
        QTest::newRow("written form") << "00:1A:2B:3C:4D:5E" << "00:1A:2B:3C:4D:5E";
        QTest::newRow("short and lower case") << "0:1a:2b:3c:4d:5e" << "00:1A:2B:3C:4D:5E";
        // Each part is a hexadecimal number of which the low byte counts: 456 gives 56, and 1FF in
        // the next row gives FF.
        QTest::newRow("long part keeps low byte") << "AB:CD:EF:01:23:456" << "AB:CD:EF:01:23:56";
        QTest::newRow("1FF") << "1FF:0:0:0:0:0" << "FF:00:00:00:00:00";
        QTest::newRow("seventh part ignored") << "1:2:3:4:5:6:7" << "01:02:03:04:05:06";
        // Blanks around a digit are dropped, an empty part and one without hex digits give 00, a
        // 0x prefix is allowed, and a minus sign does not count: -2 gives 02 and not FE.
        QTest::newRow("blanks and letters") << " F:F :  :0x1b:zz:-2" << "0F:0F:00:1B:00:02";
        // A number too large for 32 bits gives FF and not the low byte of what was typed, which
        // would be AB.
        QTest::newRow("beyond 32 bits") << "123456789AB:0:0:0:0:0" << "FF:00:00:00:00:00";
        // Six parts are there, so the empty end does no harm. Five parts with an empty end are
        // refused below: the empty end does not count as the sixth part, although an empty part in
        // the middle does count.
        QTest::newRow("separator at the end") << "1:2:3:4:5:6:" << "01:02:03:04:05:06";
        QTest::newRow("five parts") << "00:1A:2B:3C:4D" << "";
        QTest::newRow("five and an empty end") << "1:2:3:4:5:" << "";
        QTest::newRow("empty") << "" << "";
    }

    void macText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Starts with nines, a value none of the rows produces, so that a refused text can be
        // shown to leave the address as it was.
        TPlcMacAddress mac{9, 9, 9, 9, 9, 9};
        const bool read = ParsePlcMacText(text, mac);
        QCOMPARE(read, !expected.isEmpty());
        QCOMPARE(PlcMacText(mac), read ? expected : QStringLiteral("09:09:09:09:09:09"));
        QCOMPARE(PlcMacText({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}), QStringLiteral("0A:0B:0C:0D:0E:0F"));
    }

    void sections_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<Section>("section");
        QTest::addColumn<QString>("golden");
        for (int id : {int(TDevicePlcM4::Id), int(TDevicePlcM7::Id)}) {
            // The file names use the modification number, which is not the number in the class
            // name: TDevicePlcM4 goes with mod3.
            const QString suffix = id == TDevicePlcM4::Id ? "mod3" : "mod4";
            QTest::newRow(qPrintable("monitoring " + suffix)) << id << Monitoring << "controller_" + suffix + ".zvval";
            QTest::newRow(qPrintable("configuration " + suffix)) << id << Configuration << "controller_" + suffix + ".zvconf";
            QTest::newRow(qPrintable("calibration " + suffix)) << id << Calibration << "controller_" + suffix + ".zvcal";
        }
    }

    // Written files match the fixtures and read back to the same values, floats bit for bit.
    void sections()
    {
        QFETCH(int, id);
        QFETCH(Section, section);
        QFETCH(QString, golden);
        TDevice identifying;
        identifying.ModuleId = id;
        // The header's serial number. It differs from the calibration serial number set by Fill,
        // so the last check can tell which of the two reached SerialNumberToWrite.
        identifying.SerialNumber = 65543;
        identifying.Version = 0x04030201;
        auto saved = MakeModel(id, nullptr, &identifying);
        Fill(*saved);
        const QString path = Path(golden);
        QVERIFY(Save(*saved, section, path));
        const QByteArray expected = ReadAll(QStringLiteral(ZV_TESTS_DIR "/modules/controller/data/") + golden);
        // Tells an absent golden file apart from a wrong one, since ReadAll returns an empty array
        // when it can't open the file.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(MaskedDeviceFile(ReadAll(path)), expected);

        auto loaded = MakeModel(id, nullptr);
        int events = 0;
        loaded->OnMonitoring = loaded->OnConfiguration = loaded->OnCalibration = [&] { ++events; };
        // Proves that the new model differs before the load; otherwise the comparison after it
        // would mean nothing.
        QVERIFY(!Same(*saved, *loaded, section));
        QVERIFY(Load(*loaded, section, path));
        QVERIFY(Same(*saved, *loaded, section));
        // Loading a monitoring file raises no event, while configuration and calibration raise
        // exactly one, their own or not being all the same to the shared counter.
        QCOMPARE(events, section == Monitoring ? 0 : 1);
        if (section == Calibration)
            QCOMPARE(loaded->SerialNumberToWrite, 65543u);   // the header's number
    }

    // Section readers: a bad element makes the whole load fail and changes no field.
    void sectionReading_data()
    {
        QTest::addColumn<Section>("section");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("check");     // field=value after a successful load
        const auto ai = [](int port, const QString &measured, const QString &scaled, const QString &flag) {
            return QStringLiteral("<AnalogInput portID=\"%1\"><ValueMeasured>%2</ValueMeasured>"
                                  "<ValueScaled>%3</ValueScaled><IsOutOfRange>%4</IsOutOfRange></AnalogInput>")
                .arg(port).arg(measured, scaled, flag);
        };
        const auto di = [](const QString &port, const QString &value) {
            return QStringLiteral("<DigitalInput portID=\"%1\"><Value>%2</Value></DigitalInput>").arg(port, value);
        };
        const auto cfg = [](const QString &port, const QString &mode, const QString &max) {
            return QStringLiteral("<AnalogInput portID=\"%1\"><Mode>%2</Mode><ScaleFromMin>4</ScaleFromMin>"
                                  "<ScaleFromMax>20</ScaleFromMax><ScaleToMin>0</ScaleToMin><ScaleToMax>%3</ScaleToMax>"
                                  "</AnalogInput>")
                .arg(port, mode, max);
        };
        const auto ao = [](const QString &port, const QString &min, const QString &max) {
            return QStringLiteral("<AnalogOutput portID=\"%1\"><ValueMin>%2</ValueMin><ValueMax>%3</ValueMax></AnalogOutput>")
                .arg(port, min, max);
        };
        const auto mac = [](const QString &text) { return "<MacAddress><Value>" + text + "</Value></MacAddress>"; };
        const auto mon = [](const QString &s) { return "<Monitoring>" + s + "</Monitoring>"; };
        const auto conf = [](const QString &s) { return "<Configuration>" + s + "</Configuration>"; };
        const auto cal = [](const QString &s) { return "<Calibration>" + s + "</Calibration>"; };

        // The true rows check a field after a load into a model prepared by Fill. Where the file
        // carries a value it mostly differs from the filled one; where it carries none, as in the
        // rows with "DI1=1", the check shows that the filled value survived.
        QTest::newRow("DI 16 off") << Monitoring << mon(di("15", "false")) << true << "DI16=0";
        // A digital value is read as a truth value: a number other than 0, here 2, is on, and the
        // word is accepted in capitals. The codes and the clock below are stricter and refuse
        // "true".
        QTest::newRow("DI 2 as 2") << Monitoring << mon(di("1", "2")) << true << "DI2=1";
        QTest::newRow("DI 2 as TRUE") << Monitoring << mon(di("1", "TRUE")) << true << "DI2=1";
        // The first element is valid, the second lies past port 15, and the whole section fails
        // for it. Port numbers in files start at 0, while the names in the checks start at 1.
        QTest::newRow("DI portID 16") << Monitoring << mon(di("0", "1") + di("16", "1")) << false << "";
        QTest::newRow("DI portID -1") << Monitoring << mon(di("-1", "1")) << false << "";
        QTest::newRow("DI without portID") << Monitoring << mon("<DigitalInput><Value>1</Value></DigitalInput>") << false << "";
        QTest::newRow("DI portID no number") << Monitoring << mon(di("x", "1")) << false << "";
        QTest::newRow("AO portID 2") << Monitoring
                                     << mon("<AnalogOutput portID=\"2\"><Value>1</Value></AnalogOutput>") << false << "";
        QTest::newRow("AO portID 1") << Monitoring
                                     << mon("<AnalogOutput portID=\"1\"><Value>12.5</Value></AnalogOutput>") << true << "AO2=12.5";
        QTest::newRow("AI comma") << Monitoring << mon(ai(0, "1,5", "1", "0")) << false << "";
        // Monitoring accepts NaN and infinity as text in any case, and the flag as a plain number
        // beyond 0 and 1. The same NaN in a configuration range is refused below.
        QTest::newRow("AI NaN text") << Monitoring << mon(ai(2, "nan", "-INF", "3")) << true << "AI3=nan/-inf/3";
        QTest::newRow("AI without flag") << Monitoring
                                         << mon("<AnalogInput portID=\"0\"><ValueMeasured>1</ValueMeasured>"
                                                "<ValueScaled>2</ValueScaled></AnalogInput>")
                                         << false << "";
        QTest::newRow("AI empty value") << Monitoring << mon(ai(0, "", "1", "0")) << false << "";
        QTest::newRow("only the clock") << Monitoring << mon("<Timestamp><Value>4294967295</Value></Timestamp>") << true
                                        << "clock=4294967295";
        QTest::newRow("clock beyond 32 bits") << Monitoring << mon("<Timestamp><Value>4294967296</Value></Timestamp>")
                                              << false << "";
        // Element names must match exactly, case included. Neither the plural nor the lower-case
        // name is read, so their port 99 causes no error, and an empty MacAddress has no meaning
        // within Monitoring.
        QTest::newRow("other names ignored")
            << Monitoring << mon("<AnalogInputs portID=\"99\"/><digitalinput portID=\"99\"/><MacAddress/><!-- x -->")
            << true << "DI1=1";
        // An empty section loads and changes nothing, whereas a missing one, in the next row, is a
        // failure.
        QTest::newRow("empty monitoring") << Monitoring << mon("") << true << "DI1=1";
        QTest::newRow("monitoring missing") << Monitoring << conf("") << false << "";

        QTest::newRow("mode 3, last of the list") << Configuration << conf(cfg("7", "3", "1")) << true << "mode8=3";
        // Here an unknown mode fails the load. The same number read from the module's registers is
        // turned into 0 instead, as decoding() shows.
        QTest::newRow("mode 4 outside the list") << Configuration << conf(cfg("7", "4", "1")) << false << "";
        QTest::newRow("range NaN") << Configuration << conf(cfg("0", "1", "NaN")) << false << "";
        QTest::newRow("mode true") << Configuration << conf(cfg("0", "true", "1")) << true << "mode1=1";
        // Two elements for the same port are allowed and the later one is kept: mode 1 is replaced
        // by 2.
        QTest::newRow("later channel wins") << Configuration << conf(cfg("3", "1", "5") + cfg("3", "2", "6")) << true
                                            << "mode4=2";
        // The valid first element would turn the filled mode 0 of channel 1 into 1, so the
        // comparison after the failed load would reveal a section applied halfway.
        QTest::newRow("portID 8") << Configuration << conf(cfg("0", "1", "1") + cfg("8", "1", "1")) << false << "";
        QTest::newRow("max with comma") << Configuration << conf(cfg("0", "1", "1,5")) << false << "";
        QTest::newRow("empty configuration") << Configuration << conf("") << true << "mode1=0";
        QTest::newRow("configuration missing") << Configuration << mon("") << false << "";

        QTest::newRow("MAC lower case") << Calibration << cal(mac("a:b:c:d:e:f")) << true << "mac=0A:0B:0C:0D:0E:0F";
        QTest::newRow("MAC five parts") << Calibration << cal(mac("1:2:3:4:5")) << false << "";
        // The output codes are 16-bit numbers, so 70000 is beyond 65535 and refused, not cut down;
        // a negative number is refused as well.
        QTest::newRow("AO code 70000") << Calibration << cal(ao("0", "70000", "1")) << false << "";
        QTest::newRow("AO code -1") << Calibration << cal(ao("0", "-1", "1")) << false << "";
        QTest::newRow("AO code true") << Calibration << cal(ao("0", "true", "1")) << false << "";
        QTest::newRow("clock true") << Monitoring << mon("<Timestamp><Value>true</Value></Timestamp>") << false << "";
        QTest::newRow("AO portID 2") << Calibration << cal(ao("2", "1", "1")) << false << "";
        QTest::newRow("AO codes") << Calibration << cal(ao("1", "3200", "17200")) << true << "AO2 codes=3200/17200";
        QTest::newRow("serial 4294967296") << Calibration
                                           << cal("<SerialNumber><Value>4294967296</Value></SerialNumber>") << false << "";
        QTest::newRow("serial -1") << Calibration << cal("<SerialNumber><Value>-1</Value></SerialNumber>") << false << "";
        QTest::newRow("serial only") << Calibration << cal("<SerialNumber><Value>123</Value></SerialNumber>")
                                     << true << "serial=123";
        QTest::newRow("coefficient comma")
            << Calibration
            << cal("<AnalogInput portID=\"0\"><ValueCurrent>1,5</ValueCurrent><ValueVoltage>1</ValueVoltage></AnalogInput>")
            << false << "";
        QTest::newRow("calibration missing") << Calibration << conf("") << false << "";
    }

    void sectionReading()
    {
        QFETCH(Section, section);
        QFETCH(QString, body);
        QFETCH(bool, result);
        QFETCH(QString, check);
        const QString path = Path("reading.zvfile");
        WriteText(path, DeviceFile(TDevicePlcM7::Id, body));
        auto model = MakeModel(TDevicePlcM7::Id, nullptr);
        // A second model filled the same way stands for the state before the load, since there is
        // no other copy to compare with.
        auto before = MakeModel(TDevicePlcM7::Id, nullptr);
        Fill(*model);
        Fill(*before);
        QCOMPARE(Load(*model, section, path), result);
        if (!result) {
            QVERIFY(Same(*model, *before, section));
            // The header's serial number, 5 in DeviceFile, must not get through either when the
            // section is refused.
            QCOMPARE(model->SerialNumberToWrite, 0u);
            return;
        }
        // Splits at the first equals sign: the second part runs to the end of the text, so "AO2
        // codes=3200/17200" gives the field "AO2 codes" and the value "3200/17200".
        const auto [field, value] = std::pair{check.section('=', 0, 0), check.section('=', 1)};
        const auto &m = *model;
        QString actual;
        if (field == "DI16")
            actual = QString::number(m.DigitalInputs[15]);
        else if (field == "DI1")
            actual = QString::number(m.DigitalInputs[0]);
        else if (field == "DI2")
            actual = QString::number(m.DigitalInputs[1]);
        else if (field == "AO2")
            actual = QString::number(double(m.AnalogOutputs[1]));
        else if (field == "AI3")
            actual = QStringLiteral("%1/%2/%3")
                         .arg(std::isnan(m.AnalogInputs[2].ValueMeasured) ? "nan" : "?")
                         .arg(m.AnalogInputs[2].ValueScaled == -std::numeric_limits<float>::infinity() ? "-inf" : "?")
                         .arg(m.AnalogInputs[2].IsOutOfRange);
        else if (field == "clock")
            actual = QString::number(m.DeviceTimestamp);
        else if (field.startsWith("mode"))
            actual = QString::number(m.AnalogInputConfigs[size_t(field.mid(4).toInt() - 1)].Mode);
        else if (field == "mac")
            actual = PlcMacText(m.MacAddress);
        else if (field == "AO2 codes")
            actual = QStringLiteral("%1/%2").arg(m.AnalogOutputCalibrations[1].ValueMin).arg(m.AnalogOutputCalibrations[1].ValueMax);
        else if (field == "serial")
            actual = QString::number(m.CalibrationSerialNumber);
        // Reached by the rows whose load succeeds. None of them expects an empty value, so a field
        // name unknown to the branches above fails here.
        QCOMPARE(actual, value);
    }

    void calibrationFileGivesItsWords_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("unread");
        QString inputs, outputs;
        for (int port = 0; port < 8; ++port)
            inputs += QStringLiteral("<AnalogInput portID=\"%1\"><ValueCurrent>1</ValueCurrent>"
                                     "<ValueVoltage>1</ValueVoltage></AnalogInput>").arg(port);
        const auto ao = [](int port) {
            return QStringLiteral("<AnalogOutput portID=\"%1\"><ValueMin>3000</ValueMin><ValueMax>17000</ValueMax>"
                                  "</AnalogOutput>").arg(port);
        };
        const QString serial = QStringLiteral("<SerialNumber><Value>7</Value></SerialNumber>");
        const QString mac = QStringLiteral("<MacAddress><Value>00:1A:2B:3C:4D:5E</Value></MacAddress>");
        QTest::newRow("whole section") << inputs + ao(0) + ao(1) + serial + mac << "";
        // Runs are written as address+count. Without the MAC address its three registers, 302 to
        // 304, stay unread.
        QTest::newRow("no MAC address") << inputs + ao(0) + ao(1) + serial << "302+3";
        // The second output's codes are not neighbours: its minimum is at 338 and its maximum at
        // 340, with the first output's maximum between them at 339. That is why one absent element
        // leaves two runs.
        QTest::newRow("no second output") << inputs + ao(0) + serial + mac << "338+1 340+1";
        // The serial number fills 300 and 301, so of the 41 words those from 302 to 340 are left,
        // which makes 39.
        QTest::newRow("serial number only") << serial << "302+39";
        // The first elements are valid and only the address is too short, yet no word counts as
        // given: the run is the whole block, 300 to 340.
        QTest::newRow("refused section") << inputs + ao(0) + ao(1) + serial
                                               + QStringLiteral("<MacAddress><Value>1:2:3</Value></MacAddress>")
                                         << "300+41";
    }

    // An adjustment file gives the model the calibration words its section held, and only those: the
    // page's "Записать" and a saved file may carry them; a refused section gives none.
    void calibrationFileGivesItsWords()
    {
        QFETCH(QString, body);
        QFETCH(QString, unread);
        const QString path = Path("given.zvcal");
        WriteText(path, DeviceFile(TDevicePlcM4::Id, "<Calibration>" + body + "</Calibration>"));
        auto model = MakeModel(TDevicePlcM4::Id, Link);
        // The calibration that a file can carry ends at 340, so 41 words count here and not the
        // 100 that a register read or write covers.
        QVERIFY(model->CalibrationBlocks() == (std::vector<TRegisterBlock>{{300, 41}}));
        QVERIFY(model->FileBlocks(TDeviceFileKind::Calibration) == model->CalibrationBlocks());
        // The load fails in just one row, the one expected to leave the whole block unread, so
        // that text doubles as the expected result.
        QCOMPARE(model->LoadCalibrationFile(path), unread != "300+41");
        QStringList runs;
        for (const TRegisterBlock &run : model->Unread(model->CalibrationBlocks()))
            runs << QStringLiteral("%1+%2").arg(run.Address).arg(run.Count);
        QCOMPARE(runs.join(' '), unread);
    }

    // The writer appends after what the element holds.
    void writerAppends()
    {
        auto model = MakeModel(TDevicePlcM4::Id, nullptr);
        TDeviceDocument document("Device");
        TDeviceElement section = document.DocumentElement().AppendElement("Monitoring");
        // Called twice on the same element on purpose: a writer that cleared or replaced the
        // children would leave one set instead of two.
        model->SaveMonitoringXml(section);
        model->SaveMonitoringXml(section);
        TDeviceElement configuration = document.DocumentElement().AppendElement("Configuration");
        model->SaveConfigurationXml(configuration);
        model->SaveConfigurationXml(configuration);
        QDomDocument written;
        QVERIFY(written.setContent(document.ToBytes()));
        // One set has 16 digital inputs, 8 digital outputs, 8 analog inputs, 2 analog outputs and
        // the clock, 35 elements, so two sets make 70. The configuration has one element for each
        // of the 8 analog inputs, hence 16.
        QCOMPARE(written.documentElement().firstChildElement("Monitoring").childNodes().count(), 70);
        QCOMPARE(written.documentElement().firstChildElement("Configuration").childNodes().count(), 16);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The include below it brings in
// the generated code for the Q_OBJECT class, which is required because the class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestControllerModels)
#include "tst_ControllerModels.moc"
