// The three discrete models against the simulated module over Modbus TCP: what they poll, how they
// decode, what they write (and when the store command is left out), and their device-file sections.
#include "HeldReply.h"
#include "ModelLink.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"

#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Request = SimulatedModule::Request;

namespace {

enum Kind { DI16, DO8, DO4DI4 };

// Builds the model behind the common base pointer. The link may be null, which gives a model for
// file work or for resetting the shared work mode. When identifying is given, the serial number
// and work mode come from it, while the module ID follows from the kind.
std::shared_ptr<TDevicePlc2Discrete> MakeModel(Kind kind, std::shared_ptr<TConnectionInterface> link,
                                               const TDevice *identifying = nullptr)
{
    switch (kind) {
    case DI16: return std::make_shared<TDevicePlc2DI16>(std::move(link), identifying);
    case DO8: return std::make_shared<TDevicePlc2DO8>(std::move(link), identifying);
    case DO4DI4: return std::make_shared<TDevicePlc2DO4DI4>(std::move(link), identifying);
    }
    // Reached only with a value outside the enumeration; the empty pointer gives every path a
    // return value.
    return {};
}

// Requests of the log other than identification, as "fn@address:count[values]".
QStringList Log(const SimulatedModule &module)
{
    QStringList lines;
    for (const Request &r : module.Requests()) {
        // A single-register write is logged with count 1, as in 6@124:1[5]; a read has no
        // brackets, as in 3@10:16.
        QString line = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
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

} // namespace

// Lets QTest carry Kind in a data column and QFETCH read it back. The macro has to stand outside
// any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Kind)

class TestDiscreteModels : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlc2Discrete> Model;     // receives every reply

private slots:
    void init()
    {
        // The receiver is passed as a function, not as a pointer, so a test can replace Model
        // while connected and later replies go to the new one.
        StartModule([this] { return Model.get(); });
        // The last seen work mode is shared by the models of a kind and outlives them, so it is
        // set to 0 through throwaway models. Without this, a mode left by one test would hide or
        // fake a change in the next.
        for (Kind k : {DI16, DO8, DO4DI4})
            MakeModel(k, nullptr)->LastSeenWorkMode() = 0;
    }

    void cleanup()
    {
        // The model goes first, so its share of the link is given up before the module is stopped.
        Model.reset();
        StopModule();
    }

    void requests_data()
    {
        // The two log columns leave out the closing 3@1000:1. DO4-DI4 reads ten registers at once:
        // four inputs, four outputs and two counter words. The output kinds read three words at
        // 124, where DI-16 reads one. Two later tests reuse this table for its kind column alone.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("monitoring");
        QTest::addColumn<QStringList>("configuration");
        QTest::newRow("DI-16") << DI16 << 0x0301 << QStringList{"3@10:16"} << QStringList{"3@8:2", "3@124:1"};
        QTest::newRow("DO-8") << DO8 << 0x0401 << QStringList{"3@10:8"} << QStringList{"3@8:2", "3@124:3"};
        QTest::newRow("DO4-DI4") << DO4DI4 << 0x0801 << QStringList{"3@10:10"} << QStringList{"3@8:2", "3@124:3"};
    }

    void requests()
    {
        QFETCH(Kind, kind);
        QFETCH(int, id);
        QFETCH(QStringList, monitoring);
        QFETCH(QStringList, configuration);
        TDevice identifying;
        // An ID that none of the three kinds has: the check below shows that ModuleId is not
        // copied, unlike the serial number and the mode.
        identifying.ModuleId = 0x0202;
        identifying.SerialNumber = 77;
        identifying.WorkMode = 1;
        Model = MakeModel(kind, Link, &identifying);
        QCOMPARE(Model->ModuleId, id);
        QCOMPARE(Model->SerialNumber, 77u);
        QCOMPARE(Model->WorkMode, 1);

        Model->RequestMonitoring();
        Settle();
        // Settle() adds the closing read of register 1000, so each log taken after it ends with
        // 3@1000:1.
        QCOMPARE(Log(*Module), monitoring + QStringList{"3@1000:1"});
        Module->ClearRequests();
        Model->RequestConfiguration();
        Settle();
        QCOMPARE(Log(*Module), configuration + QStringList{"3@1000:1"});
        Module->ClearRequests();
        QVERIFY(Model->RequestWorkMode());
        Model->RequestCalibration();
        Settle();
        // Requests go out in the order of the calls: the mode at 5, then the two serial number
        // words at 1 and 2.
        QCOMPARE(Log(*Module), (QStringList{"3@5:1", "3@1:2", "3@1000:1"}));
    }

    void unlinkedModelDoesNothing_data() { requests_data(); }
    // Without a link, the calls that report success must return false and the others must simply
    // return. The casts pick out the kinds that have outputs or a counter; for DI-16 both give
    // null and those checks are left out.
    void unlinkedModelDoesNothing()
    {
        QFETCH(Kind, kind);
        auto model = MakeModel(kind, nullptr);
        QVERIFY(!model->RequestWorkMode());
        QVERIFY(!model->WriteConfiguration());
        QVERIFY(!model->WriteCalibration());
        model->RequestMonitoring();
        model->RequestConfiguration();
        if (auto outputs = std::dynamic_pointer_cast<TDevicePlc2DiscreteOutputs>(model)) {
            outputs->SetOutput(1, 1);
            QCOMPARE(outputs->DO[1], uint16_t(0));   // no module took it
        }
        if (auto mixed = std::dynamic_pointer_cast<TDevicePlc2DO4DI4>(model))
            QVERIFY(!mixed->ResetCounter());
    }

    void decodesMonitoring()
    {
        auto di = std::make_shared<TDevicePlc2DI16>(Link, nullptr);
        Model = di;
        int monitored = 0;
        di->OnMonitoring = [&] { ++monitored; };
        // The 2 at index 2 shows that words are kept as read, not reduced to 0 or 1.
        Module->SetRegisters(10, {1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        di->RequestMonitoring();
        QTRY_COMPARE(monitored, 1);
        QCOMPARE(di->DI[0], uint16_t(1));
        QCOMPARE(di->DI[2], uint16_t(2));
        QCOMPARE(di->DI[15], uint16_t(1));

        auto mixed = std::make_shared<TDevicePlc2DO4DI4>(Link, nullptr);
        // Model has to point at the new object before its request, since it decides who receives
        // the reply.
        Model = mixed;
        monitored = 0;
        mixed->OnMonitoring = [&] { ++monitored; };
        // Registers 10 to 13 are the inputs, 14 to 17 the outputs, and 18 and 19 the counter with
        // its low word first: 3 + 2 * 65536 = 131075.
        Module->SetRegisters(10, {1, 0, 1, 0, 0, 1, 0, 1, 3, 2});
        mixed->RequestMonitoring();
        QTRY_COMPARE(monitored, 1);
        QCOMPARE(mixed->DI, (std::array<uint16_t, 4>{1, 0, 1, 0}));
        QCOMPARE(mixed->DO, (std::vector<uint16_t>{0, 1, 0, 1}));
        QCOMPARE(mixed->GetCounter(), 131075u);

        auto outputs = std::make_shared<TDevicePlc2DO8>(Link, nullptr);
        Model = outputs;
        monitored = 0;
        outputs->OnMonitoring = [&] { ++monitored; };
        // DO-8 has no inputs in front, so its outputs start at register 10.
        Module->SetRegisters(10, {1, 1, 0, 0, 1, 0, 1, 0});
        outputs->RequestMonitoring();
        QTRY_COMPARE(monitored, 1);
        QCOMPARE(outputs->DO, (std::vector<uint16_t>{1, 1, 0, 0, 1, 0, 1, 0}));
    }

    // A reply is recognised by its exact first register and count.
    void ignoresOtherShapes()
    {
        auto di = std::make_shared<TDevicePlc2DI16>(Link, nullptr);
        Model = di;
        int calls = 0;
        di->OnMonitoring = di->OnConfiguration = di->OnCalibration = [&] { ++calls; };
        di->OnModeChanged = [&](uint16_t) { ++calls; };
        // Every register read below holds 7, so a reply taken by mistake would leave a 7 behind.
        // DI[0] and PortSwDelay must keep their initial 0 and 5.
        Module->SetRegisters(0, std::vector<uint16_t>(200, 7));
        // Each pair misses a known block by its count or its start: 10 with 15 or 17 words instead
        // of 16, 9 instead of 10, 124 and 5 with two words instead of one, and 1 with three
        // instead of two.
        for (auto [address, count] : {std::pair{10, 15}, {10, 17}, {9, 16}, {124, 2}, {5, 2}, {1, 3}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        QCOMPARE(calls, 0);
        QCOMPARE(di->DI[0], uint16_t(0));
        QCOMPARE(di->PortSwDelay, uint16_t(5));

        // An output model takes (124, 3), never (124, 1).
        auto outputs = std::make_shared<TDevicePlc2DO8>(Link, nullptr);
        Model = outputs;
        int configured = 0;
        outputs->OnConfiguration = [&] { ++configured; };
        Module->SetRegisters(124, {20, 1500, 0x8005});
        // DI-16 would take this one-word reply as its delay; DO-8 must ignore it although the
        // first register matches.
        QVERIFY(Link->ReadRegisters(124, 1));
        Settle();
        QCOMPARE(configured, 0);
        outputs->RequestConfiguration();
        QTRY_COMPARE(configured, 1);
        QCOMPARE(outputs->PortSwDelay, uint16_t(20));
        QCOMPARE(outputs->DOSafeTimeOut, uint16_t(1500));
        QCOMPARE(outputs->DOSafePos, uint16_t(0x8005));
    }

    void readsConfigurationAndSerialNumber()
    {
        auto di = std::make_shared<TDevicePlc2DI16>(Link, nullptr);
        Model = di;
        int configured = 0, calibrated = 0;
        // The callback belongs to the (124, 1) reply, the second of the two configuration blocks.
        // The count of 1 below shows that the (8, 2) reply alone does not raise it.
        di->OnConfiguration = [&] {
            ++configured;
            QCOMPARE(di->PortAddress, uint16_t(247));   // the (8, 2) reply came first
        };
        di->OnCalibration = [&] { ++calibrated; };
        Module->SetRegisters(8, {7, 247});
        Module->SetRegister(124, 20);
        // Low word first: 3 + 1 * 65536 = 65539. The reply fills both SerialNumber and the value
        // kept for writing.
        Module->SetRegisters(1, {3, 1});
        di->RequestConfiguration();
        di->RequestCalibration();
        // Calibration is asked last, so once its reply is in, the configuration replies have come
        // too.
        QTRY_COMPARE(calibrated, 1);
        QCOMPARE(configured, 1);
        QCOMPARE(di->PortSpeed, uint16_t(7));
        QCOMPARE(di->PortSwDelay, uint16_t(20));
        QCOMPARE(di->SerialNumber, 65539u);
        QCOMPARE(di->SerialNumberToWrite, 65539u);
    }

    // The last work mode seen belongs to the model kind and outlives the model objects. A value that
    // is no work mode changes nothing and is reported once per connection.
    void followsWorkModePerKind()
    {
        QList<int> changes;
        QList<int> invalid;
        // Each poll makes a new model, so whatever is remembered from one call to the next is not
        // held in the model object.
        auto poll = [&](Kind kind, uint16_t mode) {
            Model = MakeModel(kind, Link);
            Model->OnModeChanged = [&](uint16_t v) { changes << v; };
            Model->OnInvalidWorkMode = [&](uint16_t v) { invalid << v; };
            Module->SetRegister(5, mode);
            QVERIFY(Model->RequestWorkMode());
            Settle();
        };
        // No change is reported, because init() set the remembered mode to 0.
        poll(DI16, 0);
        QCOMPARE(changes, QList<int>{});
        poll(DI16, 1);
        poll(DI16, 1);          // a fresh model of the same kind
        QCOMPARE(changes, QList<int>{1});
        poll(DI16, 16);
        QCOMPARE(changes, (QList<int>{1, 16}));
        poll(DO8, 1);           // another kind has its own memory
        QCOMPARE(changes, (QList<int>{1, 16, 1}));
        QCOMPARE(Model->WorkMode, 0);   // the identified mode is not touched

        // Only the 7 is reported. 0x1234 and the 2 read by DO-8 differ in value and even in kind,
        // but this connection has already made its one report.
        poll(DI16, 7);
        poll(DI16, 0x1234);
        poll(DO8, 2);
        QCOMPARE(changes, (QList<int>{1, 16, 1}));
        QCOMPARE(invalid, QList<int>{7});
        poll(DI16, 16);         // the last work mode seen is still 16: nothing to follow
        QCOMPARE(changes, (QList<int>{1, 16, 1}));

        // init() also sets the remembered modes back to 0, and the invalid value must still not
        // count as a change from that.
        cleanup();              // a new connection reports again
        init();
        poll(DI16, 0x1234);
        QCOMPARE(invalid, (QList<int>{7, 0x1234}));
        QCOMPARE(changes, (QList<int>{1, 16, 1}));
    }

    void writes_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("configuration");
        // The values are those a new model starts with: speed 2, address 4, delay 5, and for the
        // output kinds timeout 60000 and mask 0. DI-16 has a single word at 124, so it is written
        // with function 6 instead of 16.
        QTest::newRow("DI-16") << DI16 << QStringList{"16@8:2[2,4]", "6@124:1[5]", "6@115:1[1]"};
        QTest::newRow("DO-8") << DO8 << QStringList{"16@8:2[2,4]", "16@124:3[5,60000,0]", "6@115:1[1]"};
        QTest::newRow("DO4-DI4") << DO4DI4 << QStringList{"16@8:2[2,4]", "16@124:3[5,60000,0]", "6@115:1[1]"};
    }

    void writes()
    {
        QFETCH(Kind, kind);
        QFETCH(QStringList, configuration);
        Model = MakeModel(kind, Link);
        QVERIFY(Model->WriteConfiguration());
        // The store command is the last request of the sequence, so the log is complete once it
        // has been seen.
        QVERIFY(Module->WaitForRequest(6, 115));
        QCOMPARE(Log(*Module), configuration);
        Module->ClearRequests();

        // Split low word first: 0x5678 is 22136 and goes to register 1, 0x1234 is 4660 and goes to
        // register 2.
        Model->SerialNumberToWrite = 0x12345678;
        QVERIFY(Model->WriteCalibration());
        QVERIFY(Module->WaitForRequest(6, 115));
        QCOMPARE(Log(*Module), (QStringList{"16@1:2[22136,4660]", "6@115:1[1]"}));
        QCOMPARE(Module->Registers(1, 2), (std::vector<uint16_t>{0x5678, 0x1234}));
    }

    void outputsAndCounter()
    {
        auto mixed = std::make_shared<TDevicePlc2DO4DI4>(Link, nullptr);
        Model = mixed;
        // Output index 2 of DO4-DI4 is register 14 + 2 = 16.
        mixed->SetOutput(2, 1);
        QCOMPARE(mixed->DO[2], uint16_t(0));    // until the module acknowledges the write
        QVERIFY(Module->WaitForRequest(6, 16));
        QCOMPARE(Module->Register(16), uint16_t(1));
        QTRY_COMPARE(mixed->DO[2], uint16_t(1));

        Module->SetRegisters(18, {3, 2});
        mixed->RequestMonitoring();
        QTRY_COMPARE(mixed->GetCounter(), 131075u);
        Module->ClearRequests();
        QVERIFY(mixed->ResetCounter());
        QVERIFY(Module->WaitForRequest(16, 18, 2));
        QCOMPARE(Log(*Module), QStringList{"16@18:2[0,0]"});
        QCOMPARE(mixed->GetCounter(), 131075u);     // until the next monitoring reply
        mixed->RequestMonitoring();
        QTRY_COMPARE(mixed->GetCounter(), 0u);

        auto outputs = std::make_shared<TDevicePlc2DO8>(Link, nullptr);
        Model = outputs;
        Module->ClearRequests();
        // Index 2 of DO-8 is register 10 + 2 = 12. Index 8 is past the last output, 7, and sends
        // nothing, so the log holds one write.
        outputs->SetOutput(2, 1);
        outputs->SetOutput(8, 1);       // no such output
        Settle();
        QCOMPARE(Log(*Module), (QStringList{"6@12:1[1]", "3@1000:1"}));
    }

    // A monitoring read asked before an output is switched, answered to a model made meanwhile (the
    // module identified again): the output keeps the switched state, which the fresh model learns from
    // the acknowledgement; a read asked after the write brings the module's outputs as they are.
    void newModelLearnsAnOutputFromTheAcknowledgement()
    {
        StopModule();
        // The receiver function ignores the queue element: whatever request a reply belongs to, it
        // goes to the model that is current at that moment.
        StartModule([this](const TConnectionQueueElement &) -> TDevice * { return Model.get(); }, 30000);
        HeldReply held;
        auto first = std::make_shared<TDevicePlc2DO4DI4>(Link, nullptr);
        Model = first;
        // When the read is taken, input 0 is on, the outputs are off and the counter is 7.
        Module->SetRegisters(10, {1, 0, 0, 0, 0, 0, 0, 0, 7, 0});
        Module->OnRequest(SimulatedModule::Read(10, 10), held.Hold());
        first->RequestMonitoring();
        // The read must have reached the module before the writes are asked, or it would not be
        // the older request.
        QTRY_VERIFY(held.Reached());
        // Output 1 is register 15, and the reset clears 18 and 19. Both writes wait behind the
        // held read.
        first->SetOutput(1, 1);
        QVERIFY(first->ResetCounter());
        // The new model takes over before the release, so the old read's reply and both
        // acknowledgements go to it and not to first.
        auto fresh = std::make_shared<TDevicePlc2DO4DI4>(Link, first.get());
        Model = fresh;
        held.Release();
        Settle();
        // The inputs are taken from the old reply, but its 0 for output 1 and its count of 7 are
        // not, because writes to those registers were asked after it.
        QCOMPARE(fresh->DI[0], uint16_t(1));
        QCOMPARE(fresh->DO, (std::vector<uint16_t>{0, 1, 0, 0}));
        QCOMPARE(fresh->GetCounter(), 0u);      // not the count the read found before the reset

        // Changed directly in the module, so only a new read can tell the model. Register 15 still
        // holds the 1 written earlier.
        Module->SetRegister(16, 1);
        fresh->RequestMonitoring();
        Settle();
        QCOMPARE(fresh->DO, (std::vector<uint16_t>{0, 1, 1, 0}));
    }

    // A configuration read asked before a configuration write and answered while the write waits
    // tells what the module held before it: the fields keep what is being written. The acknowledgement
    // gives the model those words as the module took them, as a read would.
    void configurationReadAskedBeforeTheWrite()
    {
        StopModule();
        StartModule([this](const TConnectionQueueElement &) -> TDevice * { return Model.get(); }, 30000);
        HeldReply read;
        HeldReply write;
        auto outputs = std::make_shared<TDevicePlc2DO8>(Link, nullptr);
        Model = outputs;
        int refreshed = 0;
        outputs->OnConfiguration = [&refreshed] { ++refreshed; };
        // What the module holds before the write: delay 5, timeout 1000, mask 1.
        Module->SetRegisters(124, {5, 1000, 1});
        Module->OnRequest(SimulatedModule::Read(124, 3), read.Hold());
        Module->OnRequest(SimulatedModule::Write(124), write.Hold());
        outputs->RequestConfiguration();
        QTRY_VERIFY(read.Reached());
        // Set after the read has reached the module, so its reply is older than the values about
        // to be written.
        outputs->PortSwDelay = 20;
        outputs->DOSafeTimeOut = 2500;
        outputs->DOSafePos = 0x8003;
        QVERIFY(outputs->WriteConfiguration());
        read.Release();
        // The late reply still raises OnConfiguration once, although its three words are not
        // taken.
        QTRY_COMPARE(refreshed, 1);
        const auto tail = [&outputs] {
            return std::vector<uint16_t>{outputs->PortSwDelay, outputs->DOSafeTimeOut, outputs->DOSafePos};
        };
        QCOMPARE(tail(), (std::vector<uint16_t>{20, 2500, 0x8003}));
        // The block stays listed as unread because no reply for it was taken. The (8, 2) block is
        // not listed: its read was asked first and has been answered.
        QVERIFY(outputs->UnreadConfiguration() == (std::vector<TRegisterBlock>{{124, 3}}));

        QTRY_VERIFY(write.Reached());
        outputs->DOSafeTimeOut = 7;     // set again meanwhile: the module holds what was written
        write.Release();
        Settle();
        // The acknowledgement puts the 2500 that was sent back over the 7, and from then on the
        // block counts as read.
        QCOMPARE(tail(), (std::vector<uint16_t>{20, 2500, 0x8003}));
        QVERIFY(outputs->UnreadConfiguration().empty());
    }

    // A write refused by a full queue ends the sequence: the store command never follows it.
    void refusedWriteStopsBeforeStore()
    {
        Model = MakeModel(DO8, Link);
        // The slow reply keeps the link thread busy, so requests queued meanwhile stay in the
        // queue.
        Module->SetReplyDelay(600);
        QVERIFY(Link->ReadRegisters(500, 1));
        QVERIFY(Module->WaitForRequest(3, 500));   // the link thread now waits for that reply
        // With room for one request, the write at 8 takes the place and the one at 124 is refused.
        // The read had to be seen at the module first, or it might still occupy that place itself.
        Link->QueueSize = 1;
        QVERIFY(!Model->WriteConfiguration());
        // Restored before Settle(), whose own read needs room in the queue.
        Link->QueueSize = 2048;
        Module->SetReplyDelay(0);
        Settle();
        // The write accepted before the refusal is still sent; neither 124 nor 115 appears.
        QCOMPARE(Log(*Module), (QStringList{"3@500:1", "16@8:2[2,4]", "3@1000:1"}));
    }

    void configurationFileRoundTrip_data() { requests_data(); }
    void configurationFileRoundTrip()
    {
        QFETCH(Kind, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("module.zvconf");
        auto saved = MakeModel(kind, nullptr);
        // The values differ from the initial 2, 4 and 5, and below from 60000 and 0, so a field
        // that was not saved or loaded would show.
        saved->PortSpeed = 7;
        saved->PortAddress = 247;
        saved->PortSwDelay = 20;
        if (auto outputs = std::dynamic_pointer_cast<TDevicePlc2DiscreteOutputs>(saved)) {
            outputs->DOSafeTimeOut = 1234;
            outputs->DOSafePos = 0x8003;
        }
        QVERIFY(saved->SaveConfigurationFile(path));

        auto loaded = MakeModel(kind, nullptr);
        int configured = 0;
        loaded->OnConfiguration = [&] { ++configured; };
        QVERIFY(loaded->LoadConfigurationFile(path));
        // Loading must announce itself at least once; the exact number of calls is left open.
        QVERIFY(configured >= 1);
        QCOMPARE(loaded->PortSpeed, uint16_t(7));
        QCOMPARE(loaded->PortAddress, uint16_t(247));
        QCOMPARE(loaded->PortSwDelay, uint16_t(20));
        if (auto outputs = std::dynamic_pointer_cast<TDevicePlc2DiscreteOutputs>(loaded)) {
            QCOMPARE(outputs->DOSafeTimeOut, uint16_t(1234));
            QCOMPARE(outputs->DOSafePos, uint16_t(0x8003));
        }
    }

    // Hand-written sections: what the readers take, and that a bad one changes nothing at all.
    void configurationSectionReader_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("timeOut");
        // These four attributes are valid, so a failing row fails by its timeout alone.
        const QString good = "PortSpeed=\"7\" PortAddress=\"9\" PortSwDelay=\"20\" DOSafePos=\"1\" ";
        // 65000 still fits in 16 bits and is taken as it stands; the 70000 further down is above
        // 65535 and is refused.
        QTest::newRow("limit passed on") << good + "DOSafeTimeOut=\"65000\"" << true << 65000;
        QTest::newRow("extra attribute") << good + "DOSafeTimeOut=\"10\" Other=\"x\"" << true << 10;
        QTest::newRow("missing") << good << false << 60000;
        QTest::newRow("not a number") << good + "DOSafeTimeOut=\"ten\"" << false << 60000;
        QTest::newRow("beyond 16 bits") << good + "DOSafeTimeOut=\"70000\"" << false << 60000;
        QTest::newRow("empty") << good + "DOSafeTimeOut=\"\"" << false << 60000;
    }

    void configurationSectionReader()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, ok);
        QFETCH(int, timeOut);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.zvconf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelvikConfigurator><Device><Configuration "
                    + attributes + "/></Device></ZelvikConfigurator>").toUtf8());
        file.close();
        TDevicePlc2DO4DI4 model(nullptr, nullptr);
        QCOMPARE(model.LoadConfigurationFile(path), ok);
        QCOMPARE(model.DOSafeTimeOut, uint16_t(timeOut));
        // On failure even the valid address 9 and speed 7 are not applied and the initial 4 and 2
        // stay: the section is taken whole or not at all.
        QCOMPARE(model.PortAddress, uint16_t(ok ? 9 : 4));
        QCOMPARE(model.PortSpeed, uint16_t(ok ? 7 : 2));
    }

    // The monitoring file keeps the values in input order (DI-16), DO/DI interleaved (DO4-DI4).
    void monitoringFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("values.zvval");
        TDevicePlc2DO4DI4 mixed(nullptr, nullptr);
        mixed.DO = {1, 0, 1, 2};
        mixed.DI = {0, 1, 1, 0};
        mixed.Counter = 99;
        QVERIFY(mixed.SaveMonitoringFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&file));
        QStringList order;
        const QDomElement section = document.documentElement().firstChildElement("Device").firstChildElement("Monitoring");
        for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            order << e.tagName() + e.attribute("portID") + "=" + e.firstChildElement("Value").text();
        // The walk covers every child element of the section, so this list also shows that the
        // counter has no element among them.
        QCOMPARE(order, (QStringList{"DO0=1", "DI0=0", "DO1=0", "DI1=1", "DO2=1", "DI2=1", "DO3=2", "DI3=0"}));

        TDevicePlc2DO4DI4 back(nullptr, nullptr);
        QVERIFY(back.LoadMonitoringFile(path));
        QCOMPARE(back.DO, mixed.DO);
        QCOMPARE(back.DI, (std::array<uint16_t, 4>{}));     // inputs and counter are not loaded
        QCOMPARE(back.Counter, 0u);

        TDevicePlc2DI16 inputs(nullptr, nullptr);
        // The values run 0, 1, 2 in turn, so neighbours differ and a shifted input would be
        // noticed.
        for (int k = 0; k < 16; ++k)
            inputs.DI[size_t(k)] = uint16_t(k % 3);
        QVERIFY(inputs.SaveMonitoringFile(path));
        TDevicePlc2DI16 inputsBack(nullptr, nullptr);
        QVERIFY(inputsBack.LoadMonitoringFile(path));
        QCOMPARE(inputsBack.DI, inputs.DI);
    }

    void monitoringSectionReader_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("first");     // value of channel 0 afterwards (all start at 0)
        // A valid element that sets channel 0 to 1. Where a later element makes the load fail,
        // channel 0 must still be 0, so the good element is not applied either.
        const QString one = "<DO portID=\"0\"><Value>1</Value></DO>";
        QTest::newRow("DO8 port 4 taken") << DO8 << one + "<DO portID=\"4\"><Value>1</Value></DO>" << true << 1;
        QTest::newRow("DO8 port 8 refused") << DO8 << one + "<DO portID=\"8\"><Value>1</Value></DO>" << false << 0;
        // Port 4 is past DO4-DI4's last output port, 3, while the first row shows DO-8 taking it.
        QTest::newRow("DO4 port 4 refused") << DO4DI4 << one + "<DO portID=\"4\"><Value>1</Value></DO>" << false << 0;
        // DO4-DI4 does not load inputs, so even an impossible DI port is passed over instead of
        // refused.
        QTest::newRow("DO4 skips DI 99") << DO4DI4 << one + "<DI portID=\"99\"><Value>1</Value></DI>" << true << 1;
        QTest::newRow("later wins") << DO8 << one + "<DO portID=\"0\"><Value>0</Value></DO>" << true << 0;
        QTest::newRow("no value") << DO8 << one + "<DO portID=\"1\"/>" << false << 0;
        QTest::newRow("DI16 port -1") << DI16 << "<DI portID=\"0\"><Value>1</Value></DI><DI portID=\"-1\"><Value>1</Value></DI>" << false << 0;
        // A section without elements is no error: the load succeeds and the inputs stay at 0.
        QTest::newRow("DI16 empty section") << DI16 << "" << true << 0;
    }

    void monitoringSectionReader()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, children);
        QFETCH(bool, ok);
        QFETCH(int, first);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.zvval");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelvikConfigurator><Device><Monitoring>"
                    + children + "</Monitoring></Device></ZelvikConfigurator>").toUtf8());
        file.close();
        auto model = MakeModel(kind, nullptr);
        int refreshed = 0;
        // Loading values announces itself through OnConfiguration, once on success and not at all
        // on failure.
        model->OnConfiguration = [&] { ++refreshed; };
        QCOMPARE(model->LoadMonitoringFile(path), ok);
        QCOMPARE(refreshed, ok ? 1 : 0);
        // DI-16 has no outputs, so channel 0 means DI[0] there and DO[0] for the other two kinds.
        if (auto di = std::dynamic_pointer_cast<TDevicePlc2DI16>(model))
            QCOMPARE(di->DI[0], uint16_t(first));
        else
            QCOMPARE(std::dynamic_pointer_cast<TDevicePlc2DiscreteOutputs>(model)->DO[0], uint16_t(first));
    }
};

// No windows are used, so an application object without a GUI is enough; the QTRY checks still
// process events through it.
QTEST_GUILESS_MAIN(TestDiscreteModels)
#include "tst_DiscreteModels.moc"
