// The command queue's bound and covered-read rule, seen from the module's side: while the link waits
// on a first read that the module leaves unanswered, the test fills the queue; what reaches the module
// afterwards is exactly what the queue kept.

#include "EventWait.h"
#include "LinkCommand.h"
#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"

#include <QTest>

#include <algorithm>

namespace {

constexpr uint16_t PlugAddress = 1000;
constexpr uint16_t MarkerAddress = 1099;
constexpr int Own = -1;         // the probe went into the queue itself
constexpr int Refused = -2;     // the probe was refused and got no Id

// "3:8x8" is function 3 at address 8 for 8 registers.
QString Describe(const std::vector<SimulatedModule::Request> &requests)
{
    QStringList parts;
    for (const auto &r : requests) {
        if (r.Address == PlugAddress || r.Address == MarkerAddress)
            continue;
        parts << QStringLiteral("%1:%2x%3").arg(r.Function).arg(r.Address).arg(r.Count);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class tst_LinkQueue : public QObject
{
    Q_OBJECT

private:
    SimulatedModule Module;

    std::shared_ptr<TModbusTcpConnection> ConnectedLink(LinkRecorder *&recorder)
    {
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        link->Timeout = 400;   // how long the test has to fill the queue behind the unanswered read
        recorder = new LinkRecorder(*link);
        link->RequestConnect();
        return link;
    }

private slots:
    void initTestCase() { QVERIFY(Module.IsRunning()); }

    void queueKeepsWhatItShould_data()
    {
        QTest::addColumn<int>("queueSize");
        QTest::addColumn<QString>("queued");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("answeredBy");    // Own, Refused, or the index of the queued command
        QTest::addColumn<QString>("arrived");

        QTest::newRow("read inside a queued read is covered")
            << 2048 << "r8@8" << "r4@10" << true << 0 << "3:8x8";
        QTest::newRow("read ending past a queued read is added")
            << 2048 << "r8@8" << "r8@10" << true << Own << "3:8x8 3:10x8";
        QTest::newRow("wider read after a narrower one is added")
            << 2048 << "r4@10" << "r8@8" << true << Own << "3:10x4 3:8x8";
        QTest::newRow("same read twice is kept once")
            << 2048 << "r8@8" << "r8@8" << true << 0 << "3:8x8";
        QTest::newRow("last register of a queued read is covered")
            << 2048 << "r8@8" << "r1@15" << true << 0 << "3:8x8";
        QTest::newRow("register after a queued read is added")
            << 2048 << "r8@8" << "r1@16" << true << Own << "3:8x8 3:16x1";
        QTest::newRow("register before a queued read is added")
            << 2048 << "r8@8" << "r1@7" << true << Own << "3:8x8 3:7x1";
        QTest::newRow("same write twice is kept twice")
            << 2048 << "w1@5" << "w1@5" << true << Own << "6:5x1 6:5x1";
        QTest::newRow("queued write does not cover a read")
            << 2048 << "w8@0" << "r8@0" << true << Own << "16:0x8 3:0x8";
        // A reply from before a write (a page select, a mode) must not answer a read asked after it.
        QTest::newRow("read ahead of a queued write does not cover")
            << 2048 << "r8@0 w1@2" << "r2@2" << true << Own << "3:0x8 6:2x1 3:2x2";
        QTest::newRow("write to other registers ends covering too")
            << 2048 << "r8@0 w1@900" << "r2@2" << true << Own << "3:0x8 6:900x1 3:2x2";
        QTest::newRow("read behind a write covers")
            << 2048 << "w1@2 r8@0" << "r2@2" << true << 1 << "6:2x1 3:0x8";
        QTest::newRow("read behind the last of two writes covers")
            << 2048 << "r8@0 w1@2 r8@0" << "r2@2" << true << 2 << "3:0x8 6:2x1 3:0x8";
        QTest::newRow("range end is not wrapped to 16 bits")
            << 2048 << "r10@65530" << "r2@2" << true << Own << "3:65530x10 3:2x2";
        QTest::newRow("full queue refuses a covered read")
            << 2 << "r8@8 r1@0" << "r4@10" << false << Refused << "3:8x8 3:0x1";
        QTest::newRow("full queue refuses a write")
            << 2 << "r8@8 r1@0" << "w1@3" << false << Refused << "3:8x8 3:0x1";
        QTest::newRow("queue size 0 refuses everything")
            << 0 << "" << "r1@0" << false << Refused << "";
    }

    void queueKeepsWhatItShould()
    {
        QFETCH(int, queueSize);
        QFETCH(QString, queued);
        QFETCH(QString, probe);
        QFETCH(bool, accepted);
        QFETCH(int, answeredBy);
        QFETCH(QString, arrived);

        LinkRecorder *recorderRaw = nullptr;
        auto link = ConnectedLink(recorderRaw);
        std::unique_ptr<LinkRecorder> recorder(recorderRaw);
        QVERIFY(recorder->WaitFor(LinkEvent::Connect));

        Module.ClearRequests();
        Module.SetFault(SimulatedModule::Fault::Silence, 1);
        QVERIFY(link->ReadRegister(PlugAddress));
        QVERIFY(Module.WaitForRequest(3, PlugAddress));     // the link thread now waits for the reply

        link->QueueSize = queueSize;
        std::vector<uint64_t> queuedIds;
        for (const QString &command : queued.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            queuedIds.push_back(0);
            QVERIFY2(Enqueue(*link, command, &queuedIds.back()), qPrintable(command));
        }
        uint64_t probeId = 0;
        QCOMPARE(Enqueue(*link, probe, &probeId), accepted);
        if (answeredBy == Refused) {
            QCOMPARE(probeId, uint64_t(0));
        } else if (answeredBy == Own) {
            for (uint64_t id : queuedIds)
                QVERIFY(probeId > id);
        } else {
            QCOMPARE(probeId, queuedIds[size_t(answeredBy)]);
        }

        link->QueueSize = 2048;
        QTRY_COMPARE_WITH_TIMEOUT(link->QueueLength(), 0, 5000);
        QVERIFY(link->WriteRegister(MarkerAddress, 1));
        QVERIFY(Module.WaitForRequest(6, MarkerAddress));
        QCOMPARE(Describe(Module.Requests()), arrived);
        // The event that answers the probe carries its Id; events come in order, the marker's last.
        const auto carries = [&all = recorder->All()](auto match) { return std::any_of(all.begin(), all.end(), match); };
        ZV_TRY_VERIFY(carries([](const LinkEvent &e) { return e.Element.Address == MarkerAddress; }));
        QCOMPARE(carries([probeId](const LinkEvent &e) {
                     return (e.Kind == LinkEvent::Read || e.Kind == LinkEvent::Write) && e.Element.Id == probeId;
                 }),
                 accepted);
    }

    void commandsBeforeConnectAreDropped()
    {
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        LinkRecorder recorder(*link);
        Module.ClearRequests();
        // Dropped commands are over: whoever waits for them learns that no reply will come.
        std::vector<TCommandOutcome> ends;
        const auto record = [&ends](const TCommandEnd &end) { ends.push_back(end.Outcome); };
        QVERIFY(link->AddCommand(TConnectionQueueElement::Read(10, 2), nullptr, record));
        QVERIFY(link->AddCommand(TConnectionQueueElement::Write(11, {7}), nullptr, record));
        ZV_TRY_VERIFY(ends.size() == 2);
        QCOMPARE(ends, std::vector<TCommandOutcome>({TCommandOutcome::Dropped, TCommandOutcome::Dropped}));
        QCOMPARE(link->QueueLength(), 0);

        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QVERIFY(link->WriteRegister(MarkerAddress, 1));
        QVERIFY(recorder.WaitFor(LinkEvent::Write));
        QCOMPARE(Describe(Module.Requests()), QString());
        QCOMPARE(recorder.Count(LinkEvent::Read), 0);
        QCOMPARE(recorder.Count(LinkEvent::Write), 1);
    }

    // The handler gets its own copy: changing it changes neither the link's nor a later event's data.
    void readEventCarriesItsOwnCopy()
    {
        Module.SetRegisters(20, {11, 12, 13});
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        std::vector<TConnectionQueueElement> seen;
        link->SetOnReadDone([&seen](const TConnectionQueueElement &e) {
            seen.push_back(e);
            const_cast<TConnectionQueueElement &>(e).Data.assign(e.Count, 0xDEAD);
        });
        link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 2000);
        QVERIFY(link->ReadRegisters(20, 3));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(1), 2000);
        QVERIFY(link->ReadRegisters(20, 3));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(2), 2000);
        for (const auto &e : seen) {
            QCOMPARE(e.Kind, int(TConnectionQueueElement::KindRead));
            QCOMPARE(e.Address, uint16_t(20));
            QCOMPARE(e.Count, uint16_t(3));
            QCOMPARE(e.Data, std::vector<uint16_t>({11, 12, 13}));
        }
        QCOMPARE(Module.Registers(20, 3), std::vector<uint16_t>({11, 12, 13}));
    }
};

QTEST_GUILESS_MAIN(tst_LinkQueue)
#include "tst_LinkQueue.moc"
