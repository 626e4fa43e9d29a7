// The two analog output models against the simulated module over Modbus TCP: what they poll, how
// they decode, what they write, and their device-file sections (golden files, round trips, readers).
#include "DeviceFileText.h"
#include "HeldReply.h"
#include "RequestLog.h"
#include "ModelLink.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Drives the AO-4 and AO-4U models over a real Modbus TCP link to a simulated module and compares
// the module's request log, the decoded fields and the saved files with fixed expectations. Kind
// is the tag by which the data tables pick a model class. A test puts the model into Model when
// replies have to reach it, queues requests or writes through Link, and calls Settle before it
// looks at the log or the fields. The module, the link and the last seen work mode are set afresh
// before each test, because they are shared state.
enum Kind { AO4, AO4U };

// Hands the link to the model, which may be null for a model that works on files alone. The second
// constructor argument is the model being replaced; null here means a fresh one with nothing to
// inherit.
std::shared_ptr<TDevicePlc2AnalogOutput> MakeModel(Kind kind, std::shared_ptr<TConnectionInterface> link)
{
    if (kind == AO4)
        return std::make_shared<TDevicePlc2AO4>(std::move(link), nullptr);
    return std::make_shared<TDevicePlc2AO4U>(std::move(link), nullptr);
}

// Every request of the log, reads included, as "fn@address:count[values]".
QStringList Log(const SimulatedModule &module)
{
    QStringList lines;
    for (const SimulatedModule::Request &r : module.Requests()) {
        QString line = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
        // A read has no values, so its line ends at the count, as in "3@10:18". A write gets its
        // words appended, as in "16@14:2[0,16800]".
        if (!r.Values.empty()) {
            QStringList values;
            for (uint16_t v : r.Values)
                values << QString::number(v);
            line += "[" + values.join(',') + "]";
        }
        lines << line;
    }
    return lines;
}

// ZV_TESTS_DIR is joined to the path by the preprocessor as a string literal, so it must be
// defined as a quoted string when this file is built.
QString GoldenPath(const QString &name)
{
    return QStringLiteral(ZV_TESTS_DIR "/modules/analog_output/golden/") + name;
}

// A saved device file with the parts that depend on the moment and the machine blanked.
QString Normalised(const QString &path)
{
    // A file that cannot be opened gives an empty string, which then differs from any golden text
    // that has content.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(MaskedDeviceFile(file.readAll())) : QString();
}

// Wraps one section in the device header that the file loaders expect. The serial number 77 is
// relied on elsewhere: a successful calibration load must leave it in SerialNumberToWrite.
void WriteFile(const QString &path, const QString &section)
{
    // Opening for writing truncates the file, so tests may reuse one name such as x.zvval. The
    // local QFile closes on return, which puts the whole text on disk before a loader opens it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelvikConfigurator><Device><Identification>"
                "<Type>1</Type><SerialNumber>77</SerialNumber></Identification>"
                + section + "</Device></ZelvikConfigurator>").toUtf8());
}

// The words the model was given, as runs: "1-2, 28-43".
QString GivenText(const TDevice &model)
{
    QStringList runs;
    // 200 is enough for the addresses used here, of which the highest given one is 124.
    for (uint16_t a = 0; a < 200; ++a) {
        if (!model.Given(a))
            continue;
        // b walks to the last given word of the run that starts at a. With words 1, 2 and 28 to 43
        // given, the first run ends at b = 2 and the second at b = 43.
        uint16_t b = a;
        while (b + 1 < 200 && model.Given(uint16_t(b + 1)))
            ++b;
        // A run of one word is written as the bare address, as 124 is in "8-9, 44-49, 124".
        runs << (a == b ? QString::number(a) : QStringLiteral("%1-%2").arg(a).arg(b));
        // Continues behind the run just written; without this each later word of it would start a
        // run of its own.
        a = b;
    }
    return runs.join(QStringLiteral(", "));
}

} // namespace

// QTest::addColumn and QFETCH need Kind as a metatype. The macro has to stand at global scope,
// hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Kind)

class TestAnalogOutputModels : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevice> Model;     // receives every reply
    // Shared by all the tests of this object and removed with it. A test that loads a file writes
    // it first and does not count on one left by another test.
    QTemporaryDir Dir;

private slots:
    // Qt Test calls this before each test function, and before each row of a data-driven one.
    void init()
    {
        // The lambda looks Model up at the moment it is called, so a test can set or replace Model
        // after the module has started and later replies go to the new one.
        StartModule([this] { return Model.get(); });
        // The last seen work mode outlives the model objects, so a mode polled by an earlier test
        // would still be remembered. A throwaway model of each kind is enough to reach that memory
        // and clear it.
        for (Kind k : {AO4, AO4U})
            MakeModel(k, nullptr)->LastSeenWorkMode() = 0;
    }

    void cleanup()
    {
        // Model goes first, so from here on the lookup given to StartModule yields null instead of
        // a model that is about to be destroyed.
        Model.reset();
        StopModule();
    }

    // Each row lists the reads that one model sends per request method, in the order they must
    // appear in the log. The closing "3@1000:1" is added by the test itself.
    void requests_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("monitoring");
        QTest::addColumn<QStringList>("configuration");
        QTest::addColumn<QStringList>("calibration");
        // The monitoring read covers words 10 to 27 in one go: the four set points in 10 to 17
        // and, at its end, the temperature words 23 to 27. The calibration also reads the
        // safe-state block 44 to 49, which is why it refreshes the configuration too.
        QTest::newRow("AO-4") << AO4 << QStringList{"3@10:18"} << QStringList{"3@8:2", "3@124:1", "3@44:6", "3@125:1"}
                              << QStringList{"3@1:2", "3@28:8", "3@36:8", "3@44:6"};
        // A model that does not know its outputs' modes yet reads them with the monitoring.
        QTest::newRow("AO-4U") << AO4U << QStringList{"3@18:8", "3@30:4", "3@10:4"}
                               << QStringList{"3@10:4", "3@8:2", "3@124:1", "3@26:11", "3@125:1"}
                               << QStringList{"3@1:2"};
    }

    void requests()
    {
        QFETCH(Kind, kind);
        QFETCH(QStringList, monitoring);
        QFETCH(QStringList, configuration);
        QFETCH(QStringList, calibration);
        // Stands for the device that identified the module. The new model takes over its serial
        // number and work mode but sets its own module id, so 0x0202 must not survive.
        TDevice identifying;
        identifying.ModuleId = 0x0202;
        identifying.SerialNumber = 77;
        identifying.WorkMode = 16;
        // The models are built directly, because MakeModel has no way to pass a predecessor.
        auto model = kind == AO4 ? std::shared_ptr<TDevicePlc2AnalogOutput>(std::make_shared<TDevicePlc2AO4>(Link, &identifying))
                                 : std::make_shared<TDevicePlc2AO4U>(Link, &identifying);
        QCOMPARE(model->ModuleId, kind == AO4 ? 0x0601 : 0x1001);
        QCOMPARE(model->SerialNumber, 77u);
        QCOMPARE(model->WorkMode, 16);
        QCOMPARE(model->AOCount, 4);
        QCOMPARE(model->AICount, 0);
        // The methods are pointers to members of TDevice called on the concrete model, so this
        // also checks that each class's own version runs when it is called through the base. The
        // first element spells out std::pair to let the type of the list be deduced.
        for (const auto &[request, expected] : {std::pair{&TDevice::RequestMonitoring, monitoring},
                                                {&TDevice::RequestConfiguration, configuration},
                                                {&TDevice::RequestCalibration, calibration}}) {
            // Empties the log before each method, so the comparison below sees the reads of this
            // method alone.
            Module->ClearRequests();
            ((*model).*request)();
            Settle();
            QCOMPARE(Log(*Module), expected + QStringList{"3@1000:1"});
        }
        Module->ClearRequests();
        QVERIFY(model->RequestWorkMode());
        // The cast gives null for the AO-4, which skips the adjustment block. For the AO-4U it
        // adds the read of words 37 to 100 to the log.
        if (auto u = std::dynamic_pointer_cast<TDevicePlc2AO4U>(model))
            QVERIFY(u->RequestAdjustRegisters());
        Settle();
        QCOMPARE(Log(*Module), (kind == AO4 ? QStringList{"3@5:1", "3@1000:1"}
                                            : QStringList{"3@5:1", "3@37:64", "3@1000:1"}));

        // A model without a link touches none.
        auto unlinked = MakeModel(kind, nullptr);
        // With a null link a request has to report failure by its return value instead of using
        // the link.
        QVERIFY(!unlinked->RequestWorkMode());
        QVERIFY(!unlinked->SetOutput(0, 1.0f));
        // Nothing is compared here: the line passes if the call returns at all with a null link.
        unlinked->RequestMonitoring();
    }

    // Sends every kind of write the AO-4 has and compares them in one list, so the order within a
    // sequence counts as much as the words. Each configuration or calibration ends with the store
    // command 6@115[1].
    void writesAO4()
    {
        auto model = std::make_shared<TDevicePlc2AO4>(Link, nullptr);
        // Output 2 lies at 10 + 2 * 2 = 14. A float goes out low word first: 20.0f is 0x41A00000,
        // so the words are 0 and 0x41A0 = 16800.
        QVERIFY(model->SetOutput(2, 20.0f));
        // Outputs are numbered 0 to 3. Channel 4 is refused before anything is queued, so no line
        // for it appears in the list below.
        QVERIFY(!model->SetOutput(4, 1.0f));
        model->PortSpeed = 7;
        model->PortAddress = 247;
        model->PortSwDelay = 20;
        model->SafeCurrent = {4000, 0, 20000, 65535};
        model->SafeTimerEnabled = 1;
        model->SafeTimeout = 60000;
        QVERIFY(model->WriteConfiguration());
        // The number is split low word first: 74565 is 0x12345, which gives 0x2345 = 9029 and then
        // 1.
        model->SerialNumberToWrite = 74565;
        // These give the words at 28, for example 0.5f = 0x3F000000 as 0 and 16128. A value
        // without a short binary form fills both words: the shift -0.1f is 0xBDCCCCCD, written as
        // 52429 and 48588.
        model->Coef = {1.0f, 2.0f, 0.5f, -1.0f};
        model->Shift = {0.0f, 0.25f, -0.1f, 1.5f};
        QVERIFY(model->WriteCalibration());
        Settle();
        QCOMPARE(Writes(*Module), (QStringList{
            "16@14[0,16800]",
            "16@8[7,247]", "6@124[20]", "16@44[4000,0,20000,65535,1,60000]", "6@115[1]",
            "16@1[9029,1]", "16@28[0,16256,0,16384,0,16128,0,49024]",
            "16@36[0,0,0,16000,52429,48588,0,16320]", "6@115[1]"}));
        QCOMPARE(model->SetPoint[2], 0.0f);     // follows the module, not the write
    }

    // Same idea for the AO-4U, whose set points start at 18 and whose output modes start at 10.
    // The port settings are not assigned here, so the words 2, 4 and 5 in the list are the ones a
    // new model holds.
    void writesAO4U()
    {
        auto model = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        // Output 2 lies at 18 + 2 * 2 = 22, and 12.5f is 0x41480000, so the words are 0 and 16712.
        QVERIFY(model->SetOutput(2, 12.5f));
        // One call makes three writes: the channel to 34, the mode to that output's own mode word
        // 10 + 1 = 11, and the last argument to 36. Each AdjustStep below then puts its command
        // into 35.
        QVERIFY(model->SetAdjustChannel(1, 5, 1));
        for (uint8_t command : {1, 2, 3, 4})
            QVERIFY(model->AdjustStep(command));
        model->OutputMode = {0, 3, 5, 8};
        // A negative value goes out as its 16-bit pattern: -5000 becomes 65536 - 5000 = 60536.
        model->SafeValue = {5000, -5000, 4000, 1000};
        // The timer pair ends the block that starts at 26. After four safe values and five zeros
        // it lands in words 35 and 36.
        model->SafeTimerEnabled = 1;
        model->SafeTimeout = 1500;
        model->SafeTimerEnabledRead = 0;    // the values as read are not what is written
        model->SafeTimeoutRead = 99;
        QVERIFY(model->WriteConfiguration());
        // Split low word first, as on the AO-4: 0x5678 = 22136, then 0x1234 = 4660.
        model->SerialNumberToWrite = 0x12345678;
        QVERIFY(model->WriteCalibration());
        Settle();
        QCOMPARE(Writes(*Module), (QStringList{
            "16@22[0,16712]",
            "6@34[1]", "6@11[5]", "6@36[1]",
            "6@35[1]", "6@35[2]", "6@35[3]", "6@35[4]",
            "16@8[2,4]", "6@124[5]", "16@10[0,3,5,8]", "16@26[5000,60536,4000,1000,0,0,0,0,0,1,1500]", "6@115[1]",
            "16@1[22136,4660]", "6@115[1]"}));
    }

    // A write refused by a full queue ends the sequence: the store command never follows it.
    void refusedWriteStopsBeforeStore_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("AO-4") << AO4;
        QTest::newRow("AO-4U") << AO4U;
    }

    // Fills the link's queue so that a sequence of writes breaks off after its first one, then
    // looks at what reached the module.
    void refusedWriteStopsBeforeStore()
    {
        QFETCH(Kind, kind);
        auto model = MakeModel(kind, Link);
        // The late reply keeps the link thread busy with the read of word 500, so whatever is
        // queued meanwhile stays in the queue.
        Module->SetReplyDelay(600);
        QVERIFY(Link->ReadRegisters(500, 1));
        // The read must have left the queue before the size is cut; otherwise it would take the
        // single place and even the first write would be refused.
        QVERIFY(Module->WaitForRequest(3, 500));   // the link thread now waits for that reply
        // There is now room for one element: the first write of the sequence goes in, the second
        // is refused, and the method has to return false.
        Link->QueueSize = 1;
        if (kind == AO4)
            QVERIFY(!std::static_pointer_cast<TDevicePlc2AO4>(model)->WriteCalibration());
        else
            QVERIFY(!std::static_pointer_cast<TDevicePlc2AO4U>(model)->WriteConfiguration());
        // The queue gets its room back before Settle, and the module answers at once again, so the
        // one accepted write can go out.
        Link->QueueSize = 2048;
        Module->SetReplyDelay(0);
        Settle();
        // Just the first write of each sequence: the AO-4's serial number, still zero in a new
        // model, or the AO-4U's port settings of a new model. No 6@115 follows.
        QCOMPARE(Writes(*Module), QStringList{kind == AO4 ? "16@1[0,0]" : "16@8[2,4]"});
    }

    // A word counts hundredths as a signed 16-bit number. The text keeps three significant digits
    // but shows two decimals after a comma: 2537 is 25.37, which rounds to 25.4 and reads "25,40".
    void temperatureText_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0,00";
        QTest::newRow("-0.01") << 0xFFFF << "-0,01";
        // 0x8000 is -32768, so -327.68, which three digits round to -328.
        QTest::newRow("lowest") << 0x8000 << "-328,00";
        QTest::newRow("highest") << 32767 << "328,00";
        QTest::newRow("three digits") << 2537 << "25,40";
        QTest::newRow("half up") << 2535 << "25,40";
        QTest::newRow("below ten") << 815 << "8,15";
        QTest::newRow("small negative") << 0xFFFB << "-0,05";
        // 99.96 rounds up to 100, so the carry adds a digit in front of the comma.
        QTest::newRow("carry") << 9996 << "100,00";
        // Given as the unsigned pattern 53191 of -12345. The value -123.45 loses both decimals to
        // the rounding.
        QTest::newRow("negative hundreds") << (65536 - 12345) << "-123,00";
    }

    void temperatureText()
    {
        QFETCH(int, word);
        QFETCH(QString, text);
        QCOMPARE(TDevicePlc2AO4::TemperatureWordText(uint16_t(word)), text);
    }

    // Puts known words into the module, requests them and checks the fields together with the
    // number of callbacks. The counters run through the whole test, so each expected count
    // includes the earlier steps.
    void decodesAO4()
    {
        auto model = std::make_shared<TDevicePlc2AO4>(Link, nullptr);
        // Replies go to whatever Model holds, so without this line the requests would be answered
        // but this model would not see the answers.
        Model = model;
        int monitored = 0, configured = 0, calibrated = 0;
        // The check inside runs during the callback, which shows that word 27 of the same reply is
        // already stored when a view is told to redraw.
        model->OnMonitoring = [&] {
            ++monitored;
            QCOMPARE(model->TemperatureText(4), QStringLiteral("-0,01"));     // registers in before the view
        };
        model->OnConfiguration = [&] { ++configured; };
        model->OnCalibration = [&] { ++calibrated; };
        // Four floats, low word first: 16800 is the high word of 20.0f, 16528 that of 4.5f and
        // 0x4148 that of 12.5f. They must be in place before the request is sent.
        Module->SetRegisters(10, {0, 16800, 0, 16528, 0, 0, 0, 0x4148});
        Module->SetRegisters(23, {2537, 815, 0x8000, 0, 0xFFFF});
        model->RequestMonitoring();
        QTRY_COMPARE(monitored, 1);
        QCOMPARE(model->SetPoint, (std::array<float, 4>{20.0f, 4.5f, 0.0f, 12.5f}));
        QCOMPARE(model->TemperatureText(0), QStringLiteral("25,40"));
        QCOMPARE(model->TemperatureText(2), QStringLiteral("-328,00"));

        // Other shapes change nothing.
        for (auto [address, count] : {std::pair{10, 8}, {36, 4}, {44, 5}, {1, 3}, {125, 1}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        // The single count is the monitoring reply from before.
        QCOMPARE(monitored + configured + calibrated, 1);

        Module->SetRegisters(8, {7, 247});
        Module->SetRegister(124, 20);
        Module->SetRegisters(44, {4000, 1, 2, 3, 1, 1500});
        model->RequestConfiguration();
        Settle();
        QCOMPARE(configured, 2);    // after the response delay and after the safe-state block
        QCOMPARE(model->PortSpeed, uint16_t(7));
        QCOMPARE(model->PortAddress, uint16_t(247));
        QCOMPARE(model->PortSwDelay, uint16_t(20));
        QCOMPARE(model->SafeCurrent, (std::array<uint16_t, 4>{4000, 1, 2, 3}));
        QCOMPARE(model->SafeTimerEnabled, uint16_t(1));
        QCOMPARE(model->SafeTimeout, uint16_t(1500));

        // Low word first: 1 * 65536 + 0x2345 = 74565.
        Module->SetRegisters(1, {0x2345, 1});
        Module->SetRegisters(28, {0, 16256, 0, 16384, 0, 16128, 0, 49024});
        Module->SetRegisters(36, {0, 0, 0, 16000, 52429, 48588, 0, 16320});
        model->OnCalibration = [&] {
            ++calibrated;
            QCOMPARE(model->Coef[3], -1.0f);    // the coefficients' reply came first
        };
        model->RequestCalibration();
        Settle();
        QCOMPARE(calibrated, 1);
        // One more than before, because the calibration request also reads the safe-state block 44
        // to 49 and its reply refreshes the configuration.
        QCOMPARE(configured, 3);
        QCOMPARE(model->SerialNumber, 74565u);
        // Reading the number also presets the one to be written, so a later WriteCalibration
        // writes the module's own number back unless it is changed.
        QCOMPARE(model->SerialNumberToWrite, 74565u);
        QCOMPARE(model->Coef, (std::array<float, 4>{1.0f, 2.0f, 0.5f, -1.0f}));
        QCOMPARE(model->Shift, (std::array<float, 4>{0.0f, 0.25f, -0.1f, 1.5f}));
    }

    // The AO-4U reads its values in several blocks, so this checks in what order the callbacks
    // come and which fields a reply may touch.
    void decodesAO4U()
    {
        auto model = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = model;
        int monitored = 0, configured = 0, calibrated = 0, adjusted = 0;
        // The monitoring takes several replies but raises this once. The check inside shows that
        // the set points at 18 to 25 are stored by then.
        model->OnMonitoring = [&] {
            ++monitored;
            QCOMPARE(model->SetPoint[3], 12.5f);     // set points come first
        };
        model->OnConfiguration = [&] { ++configured; };
        model->OnCalibration = [&] { ++calibrated; };
        model->OnAdjustRegisters = [&] { ++adjusted; };
        Module->SetRegisters(18, {0, 16800, 0, 16544, 0, 0, 0, 0x4148});
        Module->SetRegisters(30, {1, 0, 2, 1});
        model->RequestMonitoring();
        QTRY_COMPARE(monitored, 1);
        QCOMPARE(model->OutputStatus, (std::array<uint16_t, 4>{1, 0, 2, 1}));

        // 9 and 65535 are not among the modes used elsewhere in these tests; the reader must keep
        // them as they are and not replace them.
        Module->SetRegisters(10, {5, 9, 3, 65535});
        // Four safe values, five words of 7 between them and the timer, then the timer's switch
        // and time in words 35 and 36. 60536 must come back as -5000.
        Module->SetRegisters(26, {4000, 60536, 0, 0, 7, 7, 7, 7, 7, 1, 1500});
        // Both differ from what the module holds, so a reply that wrote to these fields and not to
        // the ones ending in Read would be noticed.
        model->SafeTimerEnabled = 0;
        model->SafeTimeout = 10;
        model->RequestConfiguration();
        Settle();
        QCOMPARE(configured, 2);
        QCOMPARE(model->OutputMode, (std::array<uint16_t, 4>{5, 9, 3, 65535}));   // stored as read
        QCOMPARE(model->SafeValue, (std::array<int16_t, 4>{4000, -5000, 0, 0}));
        QCOMPARE(model->SafeTimerEnabledRead, uint16_t(1));
        QCOMPARE(model->SafeTimeoutRead, uint16_t(1500));
        QCOMPARE(model->SafeTimerEnabled, uint16_t(0));   // only the view stores these
        QCOMPARE(model->SafeTimeout, uint16_t(10));

        std::vector<uint16_t> adjust(64);
        // The largest value is 63 * 1000 = 63000, which still fits 16 bits.
        for (size_t i = 0; i < 64; ++i)
            adjust[i] = uint16_t(i * 1000);
        // The same word 0xFFFF is put into a signed and an unsigned register, so the two texts
        // below can differ only by the register's own type.
        adjust[3] = 0xFFFF;
        adjust[43] = 0xFFFF;
        Module->SetRegisters(37, adjust);
        // The flag separates registers not read yet from registers that hold zeros. It changes
        // with the reply, not with the request.
        QVERIFY(!model->AdjustRegistersKnown);
        QVERIFY(model->RequestAdjustRegisters());
        QTRY_COMPARE(adjusted, 1);
        QVERIFY(model->AdjustRegistersKnown);
        QCOMPARE(model->AdjustRegisterText(3), QStringLiteral("-1"));        // row 4
        QCOMPARE(model->AdjustRegisterText(43), QStringLiteral("65535"));    // row 44
        QCOMPARE(model->AdjustRegisterText(31), QStringLiteral("31000"));
        // 33000 is above 32767, so a signed reading would give a negative text.
        QCOMPARE(model->AdjustRegisterText(33), QStringLiteral("33000"));

        // Only the table's exact pairs are decoded.
        for (auto [address, count] : {std::pair{18, 4}, {30, 2}, {26, 10}, {37, 63}, {10, 3}, {1, 1}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        QCOMPARE(monitored, 1);
        QCOMPARE(configured, 2);
        QCOMPARE(calibrated, 0);
        QCOMPARE(adjusted, 1);
        // 1 * 65536 + 3 = 65539.
        Module->SetRegisters(1, {3, 1});
        model->RequestCalibration();
        QTRY_COMPARE(calibrated, 1);
        QCOMPARE(model->SerialNumberToWrite, 65539u);
    }

    // The last work mode seen belongs to the model kind and outlives the model objects.
    void followsWorkModePerKind()
    {
        QList<int> changes;
        // Each call builds a new model, so a mode that is recognised as already seen can have been
        // remembered only outside the object.
        auto poll = [&](Kind kind, uint16_t mode) {
            auto model = MakeModel(kind, Link);
            Model = model;
            // Set before the request, as the reply may arrive as soon as events are processed. The
            // vector of changes is shared by all the calls.
            model->OnModeChanged = [&](uint16_t v) { changes << v; };
            Module->SetRegister(5, mode);
            QVERIFY(model->RequestWorkMode());
            Settle();
        };
        // init has set the remembered mode to 0, so reading 0 is no change and reports nothing.
        poll(AO4, 0);
        QCOMPARE(changes, QList<int>{});
        poll(AO4, 16);
        poll(AO4, 16);          // a fresh model of the same kind
        QCOMPARE(changes, QList<int>{16});
        poll(AO4U, 16);         // another kind has its own memory
        poll(AO4U, 7);          // no work mode: not followed
        QCOMPARE(changes, (QList<int>{16, 16}));
    }

    // The sections as files: fixed texts, and what they read back into.
    void goldenFiles()
    {
        // The models here have no link. Their fields are filled by hand, saved to six files,
        // compared with the golden texts, and then loaded into new models; the second half depends
        // on the files the loop has left in Dir.
        TDevicePlc2AO4 ao4(nullptr, nullptr);
        ao4.SerialNumber = 74565;
        ao4.Version = 0x00020103;
        ao4.PortSpeed = 8;
        ao4.PortAddress = 247;
        ao4.PortSwDelay = 20;
        // Values like 1.1f and 3e-6f have no short exact decimal form, yet the arrays are compared
        // for exact equality after loading. The file therefore has to carry enough digits.
        ao4.SetPoint = {4.0f, 20.5f, 1.1f, 3e-6f};
        ao4.Coef = {1.0f, 0.990099f, 1.1f, 1.0f};
        // The NaN in the last output is there for the load further down, which must refuse the
        // file because of it.
        ao4.Shift = {0.0f, 0.039604f, -0.1f, std::numeric_limits<float>::quiet_NaN()};
        ao4.View4mAValue = {"4", "4,000000", "4,100000", "4"};
        ao4.View20mAValue = {"20", "20,160000", "20,100000", "20"};

        TDevicePlc2AO4U ao4u(nullptr, nullptr);
        ao4u.SerialNumber = 5;
        ao4u.Version = 0x00020103;
        ao4u.PortSpeed = 4;
        ao4u.PortAddress = 3;
        ao4u.PortSwDelay = 10;
        ao4u.OutputMode = {0, 3, 5, 8};
        ao4u.SafeValue = {5000, -5000, 20000, 1000};
        ao4u.SetPoint = {3.7f, -10.0f, 12.5f, 0.0f};
        // 63 * 1021 = 64323 is the largest value and fits 16 bits. Register 3 then gets 0xFFFF,
        // which belongs to a signed row.
        for (size_t k = 0; k < 64; ++k)
            ao4u.AdjustRegister[k] = uint16_t(k * 1021);
        ao4u.AdjustRegister[3] = 0xFFFF;

        // Lets one loop go through both models and all three kinds of file by way of the base
        // class's save methods.
        struct TCase { const char *name; TDevice *model; bool (TDevice::*save)(const QString &, QString *); };
        for (const TCase &c : {TCase{"ao4.zvconf", &ao4, &TDevice::SaveConfigurationFile},
                               TCase{"ao4.zvcal", &ao4, &TDevice::SaveCalibrationFile},
                               TCase{"ao4.zvval", &ao4, &TDevice::SaveMonitoringFile},
                               TCase{"ao4u.zvconf", &ao4u, &TDevice::SaveConfigurationFile},
                               TCase{"ao4u.zvcal", &ao4u, &TDevice::SaveCalibrationFile},
                               TCase{"ao4u.zvval", &ao4u, &TDevice::SaveMonitoringFile}}) {
            const QString path = Dir.filePath(c.name);
            QVERIFY((c.model->*c.save)(path, nullptr));
            QFile golden(GoldenPath(c.name));
            // ZV_UPDATE_GOLDEN=1 rewrites the golden files from what the models write now.
            if (qEnvironmentVariableIsSet("ZV_UPDATE_GOLDEN")) {
                QVERIFY(golden.open(QIODevice::WriteOnly));
                // The masked text is stored, not the raw file, because the comparison below masks
                // the new file the same way.
                golden.write(Normalised(path).toUtf8());
                golden.close();
            }
            // Also reached after a rewrite, when it reads back the text just written. The message
            // names the file that is missing.
            QVERIFY2(golden.open(QIODevice::ReadOnly), c.name);
            QCOMPARE(Normalised(path), QString::fromUtf8(golden.readAll()));
        }

        TDevicePlc2AO4 ao4Back(nullptr, nullptr);
        QVERIFY(ao4Back.LoadConfigurationFile(Dir.filePath("ao4.zvconf")));
        // An offset of NaN is written as such, but not read: it would go to the module.
        QVERIFY(!ao4Back.LoadCalibrationFile(Dir.filePath("ao4.zvcal")));
        QCOMPARE(ao4Back.LoadError, QStringLiteral("AO4 Shift = NaN: не конечное число"));
        // The file holds 0.990099 for this output. It still has its initial 1.0, because one bad
        // value anywhere makes the reader drop the whole section.
        QCOMPARE(ao4Back.Coef[1], 1.0f);
        ao4.Shift[3] = 0.5f;
        QVERIFY(ao4.SaveCalibrationFile(Dir.filePath("ao4-finite.zvcal")));
        QVERIFY(ao4Back.LoadCalibrationFile(Dir.filePath("ao4-finite.zvcal")));
        QVERIFY(ao4Back.LoadMonitoringFile(Dir.filePath("ao4.zvval")));
        QCOMPARE(ao4Back.PortSpeed, uint16_t(8));
        QCOMPARE(ao4Back.PortAddress, uint16_t(247));
        QCOMPARE(ao4Back.PortSwDelay, uint16_t(20));
        // The number comes from the header of the file and goes to the field for writing, so the
        // loaded calibration can be written under it.
        QCOMPARE(ao4Back.SerialNumberToWrite, 74565u);
        QCOMPARE(ao4Back.SetPoint, ao4.SetPoint);
        // Compared as whole containers, so the floats must be exactly equal; QCOMPARE on two
        // single floats allows a small difference.
        QCOMPARE(std::vector<float>(ao4Back.Coef.begin(), ao4Back.Coef.end()),
                 std::vector<float>(ao4.Coef.begin(), ao4.Coef.end()));
        QCOMPARE(ao4Back.Shift[1], ao4.Shift[1]);
        QCOMPARE(ao4Back.Shift[3], 0.5f);
        // The model that was saved held "4". What is loaded is brought to six decimals.
        QCOMPARE(ao4Back.View4mAValue[0], QStringLiteral("4,000000"));
        QCOMPARE(ao4Back.View20mAValue[1], QStringLiteral("20,160000"));

        TDevicePlc2AO4U ao4uBack(nullptr, nullptr);
        QVERIFY(ao4uBack.LoadConfigurationFile(Dir.filePath("ao4u.zvconf")));
        // Without a link the adjustment registers are taken from the file at once. With a
        // connected link they would first have to be acknowledged by the module.
        QVERIFY(ao4uBack.LoadCalibrationFile(Dir.filePath("ao4u.zvcal")));
        QVERIFY(ao4uBack.LoadMonitoringFile(Dir.filePath("ao4u.zvval")));
        QCOMPARE(ao4uBack.PortSpeed, uint16_t(4));
        QCOMPARE(ao4uBack.PortAddress, uint16_t(3));
        QCOMPARE(ao4uBack.PortSwDelay, uint16_t(10));
        QCOMPARE(ao4uBack.OutputMode, ao4u.OutputMode);
        QCOMPARE(ao4uBack.SafeValue, ao4u.SafeValue);
        QCOMPARE(ao4uBack.AdjustRegister, ao4u.AdjustRegister);
        QCOMPARE(ao4uBack.SetPoint, ao4u.SetPoint);
    }

    // Hand-written calibration sections of the AO-4: only a wholly good one changes the model.
    void ao4CalibrationReader_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("coefAnd4mA");    // per output "coef;reading" afterwards
        // Builds one output's element. The shift and the reading at 20 mA are fixed, so the rows
        // vary just the port, the coefficient and the reading at 4 mA.
        const auto calibrs = [](int port, const char *coef, const char *view4) {
            return QStringLiteral("<Calibrs portID=\"%1\"><Coef>%2</Coef><Shift>0</Shift>"
                                  "<View_4mA_Value>%3</View_4mA_Value><View_20mA_Value>20</View_20mA_Value></Calibrs>")
                .arg(port).arg(QLatin1String(coef), QLatin1String(view4));
        };
        // What a new model holds. The plain "4" also shows that no value was loaded, since a
        // loaded reading gets six decimals.
        const QStringList untouched{"1;4", "1;4", "1;4", "1;4"};
        // The portID decides which output an element belongs to, not its place in the section.
        QTest::newRow("reverse order") << calibrs(3, "0.5", "4,1") + calibrs(2, "2", "4") + calibrs(1, "1.5", "3,9")
                                              + calibrs(0, "1.25", "4,012")
                                       << true << QStringList{"1.25;4,012000", "1.5;3,900000", "2;4,000000", "0.5;4,100000"};
        // Unknown elements are passed over and a section need not name every output; the ones left
        // out keep their values.
        QTest::newRow("others skipped") << "<Other portID=\"9\"/>" + calibrs(1, "1.5", "4") << true
                                        << QStringList{"1;4", "1.5;4,000000", "1;4", "1;4"};
        QTest::newRow("empty section") << "" << true << untouched;
        // The first two elements are good, yet outputs 0 and 1 must stay unchanged because the
        // third names an output that does not exist.
        QTest::newRow("port 4") << calibrs(0, "2", "4") + calibrs(1, "2", "4") + calibrs(4, "2", "4") << false << untouched;
        // The two kinds of number are written differently: a reading takes a comma, a coefficient
        // takes a point, and either one in the other's form fails the section.
        QTest::newRow("reading with point") << calibrs(0, "2", "4.012") << false << untouched;
        QTest::newRow("coefficient with comma") << calibrs(0, "2,5", "4") << false << untouched;
        QTest::newRow("no shift") << "<Calibrs portID=\"0\"><Coef>2</Coef><View_4mA_Value>4</View_4mA_Value>"
                                     "<View_20mA_Value>20</View_20mA_Value></Calibrs>" << false << untouched;
    }

    void ao4CalibrationReader()
    {
        QFETCH(QString, children);
        QFETCH(bool, ok);
        QFETCH(QStringList, coefAnd4mA);
        const QString path = Dir.filePath("x.zvcal");
        WriteFile(path, "<Calibration>" + children + "</Calibration>");
        TDevicePlc2AO4 model(nullptr, nullptr);
        // Any number other than the header's 77 would do; it shows whether a failed load left the
        // field alone.
        model.SerialNumberToWrite = 5;
        int readings = 0;
        model.OnReadingsLoaded = [&] { ++readings; };
        QCOMPARE(model.LoadCalibrationFile(path), ok);
        // Views are told once after a good load and not at all after a refused one, even for an
        // empty section that changes nothing.
        QCOMPARE(readings, ok ? 1 : 0);
        QCOMPARE(model.SerialNumberToWrite, ok ? 77u : 5u);
        QStringList state;
        for (size_t i = 0; i < 4; ++i)
            state << QString::number(double(model.Coef[i])) + ";" + model.View4mAValue[i];
        QCOMPARE(state, coefAnd4mA);
    }

    // Monitoring sections: read and checked whole; only then written to the module, in file order.
    // Set points for a module lie inside their output's range; without a module they are only shown.
    void monitoringReader_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("okUnlinked");
        // Takes the value as text, so that a row can hold forms such as "4,5" or "NaN".
        const auto ao = [](int port, const char *value) {
            return QStringLiteral("<AO portID=\"%1\"><Value>%2</Value></AO>").arg(port).arg(QLatin1String(value));
        };
        // Output 1 lies at 10 + 2 * 1 = 12, and 4.5f is 0x40900000, so the words are 0 and 16528.
        QTest::newRow("AO-4 4.5 mA") << AO4 << ao(1, "4.5") << true << QStringList{"16@12[0,16528]"} << true;
        // Two elements for the same output are both written, in file order, and the later one
        // stands in the end.
        QTest::newRow("AO-4 three, twice") << AO4 << ao(0, "4") + ao(2, "20") + ao(0, "12.5") << true
                                           << QStringList{"16@10[0,16512]", "16@14[0,16800]", "16@10[0,16712]"} << true;
        QTest::newRow("AO-4 comma") << AO4 << ao(0, "4") + ao(1, "4,5") << false << QStringList{} << false;
        QTest::newRow("AO-4 port 4") << AO4 << ao(0, "4") + ao(4, "4") << false << QStringList{} << false;
        // Both ends of the range are allowed; 24.0f is 0x41C00000, with the high word 16832.
        QTest::newRow("AO-4 0 and 24 mA") << AO4 << ao(0, "0") + ao(1, "24") << true
                                          << QStringList{"16@10[0,0]", "16@12[0,16832]"} << true;
        // The form is right and just the range fails. The file is therefore refused for a
        // connected module but accepted when the values are merely shown; the good first element
        // is not written either.
        QTest::newRow("AO-4 above 24 mA") << AO4 << ao(0, "4") + ao(1, "24.001") << false << QStringList{} << true;
        QTest::newRow("AO-4 NaN") << AO4 << ao(0, "4") + ao(1, "NaN") << false << QStringList{} << true;
        // Each port is valid, but the section has five elements for four outputs. This fails
        // without a module too.
        QTest::newRow("AO-4 five outputs") << AO4 << ao(0, "4") + ao(1, "4") + ao(2, "4") + ao(3, "4") + ao(0, "4")
                                           << false << QStringList{} << false;
        QTest::newRow("AO-4U 2.5 V") << AO4U << "<X/>" + ao(2, "2.5") << true << QStringList{"16@22[0,16416]"} << true;
        QTest::newRow("AO-4U 12.5 outside 0..5 V") << AO4U << ao(2, "12.5") << false << QStringList{} << true;
        QTest::newRow("AO-4U -1 outside 0..5 V") << AO4U << ao(0, "-1") << false << QStringList{} << true;
        QTest::newRow("AO-4U port -1") << AO4U << ao(0, "1") + ao(-1, "1") << false << QStringList{} << false;
        QTest::newRow("AO-4U no value") << AO4U << ao(0, "1") + "<AO portID=\"1\"/>" << false << QStringList{} << false;
    }

    void monitoringReader()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, children);
        QFETCH(bool, ok);
        QFETCH(QStringList, writes);
        QFETCH(bool, okUnlinked);
        const QString path = Dir.filePath("x.zvval");
        WriteFile(path, "<Monitoring>" + children + "</Monitoring>");
        auto model = MakeModel(kind, Link);
        Model = model;
        // The AO-4U knows a range only after it has read the output modes; without this step every
        // row would be refused. The module's words are still zero, and mode 0 is 0..5 V.
        if (auto u = std::dynamic_pointer_cast<TDevicePlc2AO4U>(model)) {
            // The outputs' modes as the module has them (all 0..5 V).
            QVERIFY(u->RequestOutputModes());
            Settle();
            Module->ClearRequests();
        }
        int refreshed = 0;
        // Connected after the mode read has settled, so nothing from that read can be counted.
        model->OnConfiguration = [&] { ++refreshed; };
        QCOMPARE(model->LoadMonitoringFile(path), ok);
        QCOMPARE(refreshed, ok ? 1 : 0);
        Settle();
        QCOMPARE(Writes(*Module), writes);
        // Nothing of a refused section may show, not even the good elements in front of the bad
        // one.
        if (!ok)
            QCOMPARE(model->SetPoint, (std::array<float, 4>{}));

        // Without a connection only the set points are taken, as they are.
        auto unlinked = MakeModel(kind, nullptr);
        QCOMPARE(unlinked->LoadMonitoringFile(path), okUnlinked);
        // A link that exists but is not connected has to behave like no link at all.
        Link->RequestDisconnect();
        QTRY_VERIFY(!Link->IsConnected());
        Module->ClearRequests();
        auto disconnected = MakeModel(kind, Link);
        QCOMPARE(disconnected->LoadMonitoringFile(path), okUnlinked);
        // NaN is unequal to itself, so comparing the floats would fail on the NaN row. The raw
        // bytes compare equal.
        const auto bits = [](const std::array<float, 4> &points) {
            return QByteArray(reinterpret_cast<const char *>(points.data()), int(sizeof points));
        };
        QCOMPARE(bits(disconnected->SetPoint), bits(unlinked->SetPoint));     // NaN included
        QCOMPARE(Module->Requests().size(), size_t(0));
    }

    // The AO-4U checks a set point against the mode its output has in the module: read from it, or
    // written and acknowledged. A configuration file or the window's modes (OutputMode) do not count,
    // and while a mode is unknown (not read yet, or written and not yet acknowledged) nothing passes.
    void ao4uSetPointsFollowTheModulesModes()
    {
        auto model = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = model;
        const QString path = Dir.filePath("x.zvval");
        // Gives true only if the file was accepted and exactly one write reached the module, so an
        // accepted file that writes nothing counts as a failure.
        const auto load = [&](int port, const char *value) {
            WriteFile(path, QStringLiteral("<Monitoring><AO portID=\"%1\"><Value>%2</Value></AO></Monitoring>")
                                .arg(port)
                                .arg(QLatin1String(value)));
            // Drops the writes of the steps before, which would spoil the count.
            Module->ClearRequests();
            const bool loaded = model->LoadMonitoringFile(path);
            Settle();
            return loaded && Writes(*Module).size() == 1;
        };
        // An unknown range comes back empty. It tests as false and is unequal to any pair, so the
        // comparisons below also check that the range is known.
        const auto range = [&](int channel) { return model->SetPointRange(channel); };

        // Nothing read yet: no range, and a set point inside every range is refused.
        QVERIFY(!range(0));
        QVERIFY(!load(0, "1"));
        // Outputs are counted from 1 in the message, so port 0 is called AO1.
        QVERIFY2(model->LoadError.contains(QStringLiteral("AO1 Value = 1: диапазон выхода в модуле ещё не известен")),
                 qPrintable(model->LoadError));
        QCOMPARE(Writes(*Module), QStringList{});

        // Read: 0..24 mA, 0..5 V, -10..10 V, 4..20 mA (0 allowed).
        Module->SetRegisters(10, {7, 0, 3, 5});
        QVERIFY(model->RequestOutputModes());
        Settle();
        QVERIFY(range(0) == std::pair(0.0, 24.0));
        QVERIFY(range(2) == std::pair(-10.0, 10.0));
        QVERIFY(range(3) == std::pair(0.0, 20.0));
        // 24 is the upper end for output 0, while output 1 with its 0..5 V has to refuse the same
        // value.
        QVERIFY(load(0, "24"));
        QVERIFY(!load(1, "24"));
        QVERIFY(load(2, "-10"));

        // The configuration's modes (a file, the window) change nothing of that.
        model->OutputMode = {0, 0, 0, 0};
        // The file gives output 1 mode 7, which is 0..24 mA. If the file counted, the load of 24
        // into that output below would pass.
        WriteFile(Dir.filePath("x.zvconf"), "<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" "
                                            "AO1Mode=\"0\" AO2Mode=\"7\" AO3Mode=\"0\" AO4Mode=\"0\" AO1Safe=\"0\" "
                                            "AO2Safe=\"0\" AO3Safe=\"0\" AO4Safe=\"0\"/>");
        QVERIFY(model->LoadConfigurationFile(Dir.filePath("x.zvconf")));
        QCOMPARE(model->OutputMode[1], uint16_t(7));
        QVERIFY(load(0, "24"));
        QVERIFY(!load(1, "24"));

        // The adjustment's mode write: unknown until the module acknowledges it, then its range.
        QVERIFY(model->SetAdjustChannel(1, TDevicePlc2AO4U::ModeMinus10To10V, 0));
        QVERIFY(!range(1));
        QVERIFY(range(0));
        Settle();
        QVERIFY(range(1) == std::pair(-10.0, 10.0));
        QVERIFY(load(1, "-10"));

        // The configuration write: every output's range from the acknowledged block.
        model->OutputMode = {1, 8, 6, 2};
        QVERIFY(model->WriteConfiguration());
        // The modes go out as one block, so all four ranges are withdrawn together until its
        // acknowledgement.
        for (int channel = 0; channel < 4; ++channel)
            QVERIFY(!range(channel));
        Settle();
        QVERIFY(range(0) == std::pair(0.0, 10.0));
        QVERIFY(range(1) == std::pair(0.0, 5.0));
        QVERIFY(range(2) == std::pair(0.0, 20.0));
        QVERIFY(range(3) == std::pair(-5.0, 5.0));
        QVERIFY(load(0, "10"));
        QVERIFY(!load(1, "-10"));
    }

    // The adjustment's mode chosen twice in a row: the first mode write's acknowledgement does not
    // tell the output's range while the second one is still on its way.
    void ao4uModeWriteFollowedByAnother()
    {
        // Replaces the module that init started, because a reply held back on purpose must not run
        // into the link's normal time limit.
        StopModule();
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 30000);   // longer than a hold
        HeldReply second;
        auto model = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = model;
        Module->SetRegisters(10, {0, 0, 0, 0});
        QVERIFY(model->RequestOutputModes());
        Settle();
        const QString path = Dir.filePath("x.zvval");
        // -5 is inside the range of the first mode written below and outside that of the second.
        // The load would therefore pass if the first acknowledgement set the range.
        WriteFile(path, "<Monitoring><AO portID=\"1\"><Value>-5</Value></AO></Monitoring>");

        // Holds back only the write of mode 5 to word 11; the earlier write of another mode to the
        // same word is answered normally.
        Module->OnRequest(SimulatedModule::Write(11, {TDevicePlc2AO4U::Mode4To20mA}), second.Hold());
        QVERIFY(model->SetAdjustChannel(1, TDevicePlc2AO4U::ModeMinus5To5V, 0));
        QVERIFY(model->SetAdjustChannel(1, TDevicePlc2AO4U::Mode4To20mA, 0));
        // The link sends one request at a time, so when the second mode write is at the module,
        // the first has had its answer.
        QTRY_VERIFY(second.Reached());      // the first one has been acknowledged
        Module->ClearRequests();
        QVERIFY(!model->LoadMonitoringFile(path));
        QVERIFY2(model->LoadError.contains(QStringLiteral("ещё не известен")), qPrintable(model->LoadError));
        second.Release();
        Settle();
        QVERIFY(model->SetPointRange(1) == std::pair(0.0, 20.0));
        // Refused now for another reason: the range is known, and -5 lies below its 0.
        QVERIFY(!model->LoadMonitoringFile(path));
        QCOMPARE(Writes(*Module), (QStringList{"6@11[5]", "6@36[0]"}));     // the held write is logged once answered
    }

    // A model made while a mode write is on its way (the module identified again) never takes a read
    // asked before that write for the mode it sets: it learns the mode from the acknowledgement.
    void ao4uNewModelLearnsTheModeFromTheAcknowledgement()
    {
        StopModule();
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 30000);   // longer than a hold
        HeldReply read;
        HeldReply write;
        auto first = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = first;
        // Mode 3 is -10..10 V for all four outputs; it is what the held read will report.
        Module->SetRegisters(10, {3, 3, 3, 3});
        Module->OnRequest(SimulatedModule::Read(10, 4), read.Hold());
        // No value is given, so a write of any mode to word 11 is held.
        Module->OnRequest(SimulatedModule::Write(11), write.Hold());
        QVERIFY(first->RequestOutputModes());
        QTRY_VERIFY(read.Reached());
        QVERIFY(first->SetAdjustChannel(1, TDevicePlc2AO4U::Mode0To24mA, 0));
        // Built from the old model while the read and the mode write are both unanswered. It has
        // to take over that output 1 has a write on its way.
        auto fresh = std::make_shared<TDevicePlc2AO4U>(Link, first.get());
        Model = fresh;
        read.Release();
        QTRY_VERIFY(write.Reached());       // the read's reply is in
        // The read is good for the outputs nobody has written since, so output 0 gets its range
        // from it.
        QVERIFY(fresh->SetPointRange(0) == std::pair(-10.0, 10.0));
        // The same reply said mode 3 for this output too, but that is older than the queued write
        // and must not be taken.
        QVERIFY(!fresh->SetPointRange(1));
        write.Release();
        Settle();
        QVERIFY(fresh->SetPointRange(1) == std::pair(0.0, 24.0));
    }

    // Two mode writes of one output on their way when the model is replaced: the first one's
    // acknowledgement is not the range, as the second write replaces it; the second one's is.
    void ao4uNewModelWithTwoModeWritesOnTheirWay()
    {
        StopModule();
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 30000);   // longer than a hold
        HeldReply firstWrite;
        HeldReply secondWrite;
        auto first = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = first;
        // Each hold matches one value, so the two writes to the same word can be released
        // separately.
        Module->OnRequest(SimulatedModule::Write(11, {TDevicePlc2AO4U::Mode0To24mA}), firstWrite.Hold());
        Module->OnRequest(SimulatedModule::Write(11, {TDevicePlc2AO4U::ModeMinus10To10V}), secondWrite.Hold());
        QVERIFY(first->SetAdjustChannel(1, TDevicePlc2AO4U::Mode0To24mA, 0));
        QTRY_VERIFY(firstWrite.Reached());
        // Queued behind the held one, so both are unanswered when the new model is made and it has
        // to know of both.
        QVERIFY(first->SetAdjustChannel(1, TDevicePlc2AO4U::ModeMinus10To10V, 0));
        auto fresh = std::make_shared<TDevicePlc2AO4U>(Link, first.get());
        Model = fresh;
        firstWrite.Release();
        QTRY_VERIFY(secondWrite.Reached());     // the first one's acknowledgement is in
        // A model that had taken over merely that some write was pending would already show 0..24
        // mA here.
        QVERIFY(!fresh->SetPointRange(1));
        secondWrite.Release();
        Settle();
        QVERIFY(fresh->SetPointRange(1) == std::pair(-10.0, 10.0));
    }

    void acknowledgedWritesGiveTheirWords_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("at");            // a write of it, which the module holds back, or refuses
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("before");    // what the model was given while that write is held
        QTest::addColumn<QString>("after");     // once every write has ended
        // Output 1 of the AO-4 is words 10 + 2 and 10 + 3.
        QTest::newRow("AO-4 set point") << AO4 << "set point" << 12 << false << "" << "12-13";
        QTest::newRow("AO-4 set point refused") << AO4 << "set point" << 12 << true << "" << "";
        QTest::newRow("AO-4 configuration") << AO4 << "configuration" << 8 << false << "" << "8-9, 44-49, 124";
        // The coefficients in 28 to 35 and the shifts in 36 to 43 are separate writes, but their
        // words adjoin and print as one run.
        QTest::newRow("AO-4 calibration") << AO4 << "calibration" << 1 << false << "" << "1-2, 28-43";
        // A refusal by the module costs only the words of that write; the shifts queued behind it
        // are still sent and count.
        QTest::newRow("AO-4 calibration, factors refused") << AO4 << "calibration" << 28 << true << "" << "1-2, 36-43";
        QTest::newRow("AO-4U set point") << AO4U << "set point" << 20 << false << "" << "20-21";
        // The safe-state block's words 30-34 are written as zeros: none of them is the model's.
        QTest::newRow("AO-4U configuration") << AO4U << "configuration" << 8 << false << ""
                                             << "8-13, 26-29, 35-36, 124";
        QTest::newRow("AO-4U calibration") << AO4U << "calibration" << 1 << false << "" << "1-2";
        // The file's header gives the factory number; its registers count once the module took them.
        QTest::newRow("AO-4U adjustment file") << AO4U << "adjustment file" << 37 << false << "1-2" << "1-2, 37-100";
        // Refused: the registers are read back.
        QTest::newRow("AO-4U adjustment file refused") << AO4U << "adjustment file" << 37 << true << "1-2"
                                                       << "1-2, 37-100";
    }

    // A write the module acknowledged gives the model the words it holds as written, as a read of
    // them would: a write on its way, or refused, gives none.
    void acknowledgedWritesGiveTheirWords()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, write);
        QFETCH(int, at);
        QFETCH(bool, refused);
        QFETCH(QString, before);
        QFETCH(QString, after);
        StopModule();
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 30000);   // longer than a hold
        HeldReply held;
        auto model = MakeModel(kind, Link);
        Model = model;
        const auto ao4 = std::dynamic_pointer_cast<TDevicePlc2AO4>(model);
        const auto ao4u = std::dynamic_pointer_cast<TDevicePlc2AO4U>(model);
        // A refused write is answered with an exception straight away, so there is nothing to hold
        // and the check of the state in between is left out below.
        if (refused)
            Module->SetFaultAt(SimulatedModule::Write(uint16_t(at)), SimulatedModule::Fault::Exception);
        else
            Module->OnRequest(SimulatedModule::Write(uint16_t(at)), held.Hold());

        if (write == "set point") {
            QVERIFY(model->SetOutput(1, 7.5f));
        } else if (write == "configuration") {
            if (ao4u)
                ao4u->OutputMode = {5, 0, 3, 7};
            QVERIFY(ao4 ? ao4->WriteConfiguration() : ao4u->WriteConfiguration());
        } else if (write == "calibration") {
            model->SerialNumberToWrite = 74565;
            QVERIFY(ao4 ? ao4->WriteCalibration() : ao4u->WriteCalibration());
        } else {
            // All 64 registers are named, since a file with one missing would be refused. The last
            // value is 300 + 63 = 363.
            QString children;
            for (int k = 0; k < 64; ++k)
                children += QStringLiteral("<Calibrs portID=\"%1\"><Value>%2</Value></Calibrs>").arg(k).arg(300 + k);
            const QString path = Dir.filePath("x.zvcal");
            WriteFile(path, "<Calibration>" + children + "</Calibration>");
            QVERIFY(model->LoadCalibrationFile(path));
        }
        if (!refused) {
            QTRY_VERIFY(held.Reached());
            // The write has reached the module but is unanswered, and neither its words nor the
            // new set point may show yet.
            QCOMPARE(GivenText(*model), before);
            QCOMPARE(model->SetPoint[1], 0.0f);
            held.Release();
        }
        Settle();
        Settle();   // and a read-back that a refusal asked
        QCOMPARE(GivenText(*model), after);
        QCOMPARE(model->SetPoint[1], write == "set point" && !refused ? 7.5f : 0.0f);
        // After a refusal the registers are read back, and the module still holds zeros there.
        if (write == "adjustment file")
            QCOMPARE(ao4u->AdjustRegister[63], uint16_t(refused ? 0 : 363));
        if (write == "calibration")
            QCOMPARE(model->SerialNumber, uint32_t(74565));     // the module's number now
    }

    // The adjustment file of the AO-4U: written to the module only when every register 0..63 is
    // named with a value that fits its row; otherwise nothing changes and nothing is written.
    void ao4uAdjustmentReader_data()
    {
        QTest::addColumn<int>("missing");       // portID left out, -1 for none
        QTest::addColumn<QString>("extra");     // appended after the 64 elements
        QTest::addColumn<QString>("row3");      // value text of portID 3
        QTest::addColumn<QString>("row40");     // value text of portID 40
        QTest::addColumn<bool>("ok");
        // 65535 is allowed in both rows: the signed one takes the unsigned form of its 16-bit
        // pattern as well.
        QTest::newRow("complete") << -1 << "" << "65535" << "65535" << true;
        // In row 3 the text -1 is stored as the word 0xFFFF, the same as 65535.
        QTest::newRow("signed form in a signed row") << -1 << "" << "-1" << "7" << true;
        QTest::newRow("register 63 missing") << 63 << "" << "1" << "1" << false;
        QTest::newRow("register 0 missing") << 0 << "" << "1" << "1" << false;
        // All 64 registers are present and good, yet one element beyond them fails the whole file.
        QTest::newRow("portID 64") << -1 << "<Calibrs portID=\"64\"><Value>1</Value></Calibrs>" << "1" << "1" << false;
        QTest::newRow("negative unsigned row") << -1 << "" << "1" << "-1" << false;
        QTest::newRow("beyond 16 bits") << -1 << "" << "65536" << "1" << false;
        // -32768 is the lowest signed 16-bit value, so this is one too low.
        QTest::newRow("below signed range") << -1 << "" << "-32769" << "1" << false;
        QTest::newRow("not a number") << -1 << "" << "x" << "1" << false;
    }

    void ao4uAdjustmentReader()
    {
        QFETCH(int, missing);
        QFETCH(QString, extra);
        QFETCH(QString, row3);
        QFETCH(QString, row40);
        QFETCH(bool, ok);
        QString children;
        for (int k = 0; k < 64; ++k) {
            if (k == missing)
                continue;
            // Every register other than the two under test holds its own number, which makes a
            // value in the wrong place visible in the write.
            const QString value = k == 3 ? row3 : k == 40 ? row40 : QString::number(k);
            children += QStringLiteral("<Calibrs portID=\"%1\"><Value>%2</Value></Calibrs>").arg(k).arg(value);
        }
        const QString path = Dir.filePath("x.zvcal");
        WriteFile(path, "<Calibration>" + children + extra + "</Calibration>");
        auto model = std::make_shared<TDevicePlc2AO4U>(Link, nullptr);
        Model = model;      // the acknowledgement reaches it
        // A filler that differs from the file's value for register 5, so the refused rows can show
        // that the model was left alone.
        model->AdjustRegister.fill(9);
        int shown = 0;
        model->OnAdjustRegisters = [&] { ++shown; };
        QCOMPARE(model->LoadCalibrationFile(path), ok);
        QCOMPARE(shown, 0);                             // the registers are the module's only once it took them
        if (!ok) {
            // Gives a wrongly queued write the time to reach the log before the log is found
            // empty.
            Settle();
            QCOMPARE(Writes(*Module), QStringList{});
            QCOMPARE(model->AdjustRegister[5], uint16_t(9));
            return;
        }
        // Waits for the store command, the last write of the sequence, so both writes are in the
        // log when it is read.
        QVERIFY(Module->WaitForRequest(6, 115));
        QTRY_COMPARE(shown, 1);
        const QStringList writes = Writes(*Module);
        QCOMPARE(writes.size(), 2);
        QVERIFY(writes[0].startsWith("16@37[0,1,2,"));
        QCOMPARE(writes[1], QStringLiteral("6@115[1]"));
        // Both good rows end in the same word, whether the file said 65535 or -1.
        QCOMPARE(Module->Register(37 + 3), uint16_t(0xFFFF));
        QCOMPARE(Module->Register(37 + 63), uint16_t(63));
        QCOMPARE(model->AdjustRegisterText(3), QStringLiteral("-1"));
    }

    void configurationReaders_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("ok");
        // The start of the attributes for both kinds. Both values differ from a new model's 2 and
        // 4, so a load shows.
        const QString ao4 = "PortSpeed=\"7\" PortAddress=\"9\" ";
        const QString modes = "AO1Mode=\"5\" AO2Mode=\"0\" AO3Mode=\"3\" AO4Mode=\"8\" ";
        QTest::newRow("AO-4") << AO4 << ao4 + "PortSwDelay=\"20\"" << true;
        // A missing attribute refuses the section as a whole: the speed and the address in front
        // of it are not taken either.
        QTest::newRow("AO-4 no delay") << AO4 << ao4 << false;
        QTest::newRow("AO-4 beyond 16 bits") << AO4 << ao4 + "PortSwDelay=\"65536\"" << false;
        // A safe value is stored as its unsigned word, so 60536 has to be read as -5000.
        QTest::newRow("AO-4U") << AO4U << ao4 + "PortSwDelay=\"20\" " + modes
                                          + "AO1Safe=\"60536\" AO2Safe=\"1\" AO3Safe=\"2\" AO4Safe=\"3\"" << true;
        QTest::newRow("AO-4U no AO4Safe") << AO4U << ao4 + "PortSwDelay=\"20\" " + modes
                                                     + "AO1Safe=\"60536\" AO2Safe=\"1\" AO3Safe=\"2\"" << false;
        // Signed text is not accepted here, unlike in the signed rows of the adjustment file.
        QTest::newRow("AO-4U negative text") << AO4U << ao4 + "PortSwDelay=\"20\" " + modes
                                                        + "AO1Safe=\"-5000\" AO2Safe=\"1\" AO3Safe=\"2\" AO4Safe=\"3\"" << false;
    }

    void configurationReaders()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, attributes);
        QFETCH(bool, ok);
        const QString path = Dir.filePath("x.zvconf");
        WriteFile(path, "<Configuration " + attributes + "/>");
        auto model = MakeModel(kind, nullptr);
        int refreshed = 0;
        model->OnConfiguration = [&] { ++refreshed; };
        QCOMPARE(model->LoadConfigurationFile(path), ok);
        if (ok)
            QCOMPARE(refreshed, 2);    // the reader's own refresh, then the file loader's
        // After a refusal these are the values of a new model, address 4 and speed 2.
        QCOMPARE(model->PortAddress, uint16_t(ok ? 9 : 4));
        QCOMPARE(model->PortSpeed, uint16_t(ok ? 7 : 2));
        if (auto u = std::dynamic_pointer_cast<TDevicePlc2AO4U>(model)) {
            QCOMPARE(u->OutputMode[0], uint16_t(ok ? 5 : 0));
            QCOMPARE(u->SafeValue[0], int16_t(ok ? -5000 : 0));
        }
    }
};

// Runs the tests with a QCoreApplication, which gives the event loop that the waiting checks need
// without requiring a display.
QTEST_GUILESS_MAIN(TestAnalogOutputModels)
#include "tst_AnalogOutputModels.moc"
