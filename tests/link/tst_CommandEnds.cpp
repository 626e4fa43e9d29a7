// Every command's end, told once by the link with its Id, and the runner of dependent commands built
// on it: against the simulated module on loopback.

#include "EventWait.h"
#include "HeldReply.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "link/CommandSequence.h"
#include "link/ModbusTcpConnection.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <optional>

namespace {

using Fault = SimulatedModule::Fault;
using Outcome = TCommandOutcome;

struct Ends
{
    std::map<uint64_t, std::vector<TCommandEnd>> ById;

    TConnectionInterface::EndEvent Recorder()
    {
        return [this](const TCommandEnd &end) { ById[end.Command.Id].push_back(end); };
    }
    int Count(uint64_t id) const
    {
        const auto found = ById.find(id);
        return found == ById.end() ? 0 : int(found->second.size());
    }
    const TCommandEnd &Of(uint64_t id) const { return ById.at(id).front(); }
};

} // namespace

Q_DECLARE_METATYPE(SimulatedModule::Fault)
Q_DECLARE_METATYPE(TCommandOutcome)

using E = TConnectionQueueElement;

class tst_CommandEnds : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimulatedModule> Module;

    std::shared_ptr<TModbusTcpConnection> Connected(int timeoutMs = 2000)
    {
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module->Port());
        link->Timeout = timeoutMs;
        link->UpdateRate = 0;
        link->RequestConnect();
        if (!WaitFor([&] { return link->IsConnected(); }, 10000))
            return nullptr;
        return link;
    }

private slots:
    void init()
    {
        Module = std::make_unique<SimulatedModule>();
        QVERIFY(Module->IsRunning());
    }
    void cleanup() { Module.reset(); }

    // One end per command, with the outcome that matches what the module did.
    void oneEndPerCommand_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Outcome>("outcome");

        QTest::newRow("read answered") << false << Fault::None << Outcome::Done;
        QTest::newRow("write acknowledged") << true << Fault::None << Outcome::Done;
        QTest::newRow("read refused") << false << Fault::Exception << Outcome::Refused;
        QTest::newRow("write refused") << true << Fault::Exception << Outcome::Refused;
        QTest::newRow("read unanswered") << false << Fault::Silence << Outcome::Failed;
        QTest::newRow("write cut short") << true << Fault::WrongLength << Outcome::Failed;
    }

    void oneEndPerCommand()
    {
        QFETCH(bool, write);
        QFETCH(Fault, fault);
        QFETCH(Outcome, outcome);

        auto link = Connected(300);
        QVERIFY(link);
        Module->SetRegisters(10, {7, 8});
        Module->SetFault(fault, 1);
        Ends ends;
        uint64_t id = 0;
        QVERIFY(link->AddCommand(write ? E::Write(10, {1, 2}) : E::Read(10, 2), &id, ends.Recorder()));
        uint64_t next = 0;
        QVERIFY(link->AddCommand(E::Read(0, 1), &next, ends.Recorder()));
        ZV_TRY_VERIFY(ends.Count(next) == 1);
        QCOMPARE(ends.Count(id), 1);
        const TCommandEnd &end = ends.Of(id);
        QCOMPARE(end.Outcome, outcome);
        QCOMPARE(end.Command.Id, id);
        QCOMPARE(end.Reason.isEmpty(), outcome == Outcome::Done);
        if (!write && outcome == Outcome::Done)
            QCOMPARE(end.Command.Data, std::vector<uint16_t>({7, 8}));
        QVERIFY(next > id);
    }

    // Commands still queued when the connection ends are told as dropped, once, and never sent.
    void queuedCommandsDroppedOnDisconnect()
    {
        auto link = Connected(5000);
        QVERIFY(link);
        HeldReply held;
        Module->OnRequest(SimulatedModule::Read(20), held.Hold());
        Ends ends;
        uint64_t first = 0;
        uint64_t behind = 0;
        uint64_t covered = 0;
        QVERIFY(link->AddCommand(E::Read(20, 1), &first, ends.Recorder()));
        QVERIFY(link->AddCommand(E::Write(30, {5}), &behind, ends.Recorder()));
        QVERIFY(link->AddCommand(E::Read(40, 4), nullptr, ends.Recorder()));
        QVERIFY(link->AddCommand(E::Read(41, 2), &covered, ends.Recorder()));    // answered by the read of 40
        QVERIFY(WaitFor([&] { return held.Reached(); }, 10000));
        link->RequestDisconnect();
        held.Release();
        ZV_TRY_VERIFY(ends.Count(covered) == 2);
        QCOMPARE(ends.Count(first), 1);
        QCOMPARE(ends.Of(first).Outcome, Outcome::Done);
        QCOMPARE(ends.Count(behind), 1);
        QCOMPARE(ends.Of(behind).Outcome, Outcome::Dropped);
        QVERIFY(!ends.Of(behind).Reason.isEmpty());
        for (const TCommandEnd &end : ends.ById.at(covered))
            QCOMPARE(end.Outcome, Outcome::Dropped);
        QCOMPARE(Module->Register(30), uint16_t(0));

        // Commands given while there is no connection end the same way.
        uint64_t unsent = 0;
        QVERIFY(link->AddCommand(E::Read(0, 1), &unsent, ends.Recorder()));
        ZV_TRY_VERIFY(ends.Count(unsent) == 1);
        QCOMPARE(ends.Of(unsent).Outcome, Outcome::Dropped);
    }

    // Ids rise across links: an Id of an ended link is never given again.
    void idsUniqueAcrossLinks()
    {
        auto first = Connected();
        QVERIFY(first);
        uint64_t a = 0;
        QVERIFY(first->ReadRegisters(0, 1, &a));
        auto second = Connected();
        QVERIFY(second);
        uint64_t b = 0;
        QVERIFY(second->ReadRegisters(0, 1, &b));
        uint64_t c = 0;
        QVERIFY(first->ReadRegisters(2, 1, &c));
        QVERIFY(b > a);
        QVERIFY(c > b);
    }

    // A read asked before a write of its registers answers with what the module held before that
    // write: its reply marks those words, whoever handles it; an acknowledgement likewise.
    void replyMarksWordsWrittenSince()
    {
        auto link = Connected(5000);
        QVERIFY(link);
        Module->SetRegisters(50, {1, 2, 3, 4});
        HeldReply held;
        Module->OnRequest(SimulatedModule::Read(50), held.Hold());
        TConnectionQueueElement reply;
        QVERIFY(link->AddCommand(E::Read(50, 4), nullptr, [&](const TCommandEnd &end) { reply = end.Command; }));
        QVERIFY(WaitFor([&] { return held.Reached(); }, 10000));
        QVERIFY(link->WriteRegisters(51, 2, std::vector<uint16_t>{9, 9}.data()));
        held.Release();
        ZV_TRY_VERIFY(reply.Id != 0);
        QVERIFY(reply.Holds(50));
        QVERIFY(!reply.Holds(51));
        QVERIFY(!reply.Holds(52));
        QVERIFY(reply.Holds(53));
        QVERIFY(!reply.Holds(54));     // not in the reply

        // An acknowledgement is marked alike: a later write of the register replaces what it wrote.
        HeldReply write;
        Module->OnRequest(SimulatedModule::Write(60), write.Hold());
        TConnectionQueueElement first;
        TConnectionQueueElement second;
        QVERIFY(link->AddCommand(E::Write(60, {1, 2}), nullptr, [&](const TCommandEnd &end) { first = end.Command; }));
        QVERIFY(WaitFor([&] { return write.Reached(); }, 10000));
        QVERIFY(link->AddCommand(E::Write(61, {3}), nullptr, [&](const TCommandEnd &end) { second = end.Command; }));
        write.Release();
        ZV_TRY_VERIFY(second.Id != 0);
        QVERIFY(first.Holds(60));
        QVERIFY(!first.Holds(61));
        QVERIFY(second.Holds(61));

        TConnectionQueueElement after;
        QVERIFY(link->AddCommand(E::Read(50, 4), nullptr, [&](const TCommandEnd &end) { after = end.Command; }));
        ZV_TRY_VERIFY(after.Id != 0);
        QVERIFY(after.Holds(51));
        QCOMPARE(after.Data, std::vector<uint16_t>({1, 9, 9, 4}));
    }

    // The runner: each command after the end of the one before, pauses from the module's answer, a
    // read answered by its own reply, a refused command ending the run with nothing after it. Its
    // first command keeps its place before what is queued after the start.
    void sequenceRunsStepByStep()
    {
        auto link = Connected(5000);
        QVERIFY(link);
        Module->SetRegisterPages(65, 66, 4);
        Module->SetPageRegisters(2, {21, 22, 23, 24});
        constexpr int ReplyDelayMs = 300;
        constexpr int PauseMs = 200;
        Module->SetReplyDelay(ReplyDelayMs);

        TCommandSequence sequence;
        std::vector<uint16_t> page;
        QStringList trace;
        sequence.Write(65, {2}, QStringLiteral("select"))
            .Pause(PauseMs)
            .Read(66, 4, [&](const TConnectionQueueElement &reply) {
                page = reply.Data;
                return QString();
            })
            .Call([&] {
                trace << QStringLiteral("call");
                sequence.Write(70, {page.at(0)});     // runs right after this call
                return QString();
            })
            .Write(71, {1});
        std::optional<TCommandSequence::TResult> result;
        // A poll read of the page registers queued before the run must not answer the run's read.
        QVERIFY(link->ReadRegisters(66, 4));
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        QVERIFY(!sequence.Start(link));
        QVERIFY(link->WriteRegister(72, 5));
        ZV_TRY_VERIFY(result.has_value());
        QVERIFY2(result->Ok, qPrintable(result->Reason));
        QCOMPARE(page, std::vector<uint16_t>({21, 22, 23, 24}));
        QCOMPARE(Writes(*Module), QStringList({"6@65[2]", "6@72[5]", "6@70[21]", "6@71[1]"}));
        // The page read follows the select's acknowledgement by the pause, not its queueing.
        const qint64 apart = ReceivedApartMs(*Module, SimulatedModule::Write(65), SimulatedModule::Read(66, 4));
        QVERIFY2(apart >= ReplyDelayMs + PauseMs - 20, qPrintable(QString::number(apart)));
    }

    void sequenceEndsAtAFailedCommand_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("refused") << Fault::Exception << Outcome::Refused;
        QTest::newRow("unanswered") << Fault::Silence << Outcome::Failed;
    }

    void sequenceEndsAtAFailedCommand()
    {
        QFETCH(Fault, fault);
        QFETCH(Outcome, outcome);
        auto link = Connected(300);
        QVERIFY(link);
        Module->SetFaultAt(SimulatedModule::Write(303), fault);
        TCommandSequence sequence;
        bool after = false;
        sequence.Write(303, {1, 2}, QStringLiteral("BVGAIN")).Write(11, {47}).Call([&] {
            after = true;
            return QString();
        });
        std::optional<TCommandSequence::TResult> result;
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        ZV_TRY_VERIFY(result.has_value());
        QVERIFY(!result->Ok);
        QCOMPARE(result->Step, QStringLiteral("BVGAIN"));
        QCOMPARE(result->Outcome, outcome);
        QVERIFY(!result->Reason.isEmpty());
        QVERIFY(!after);
        QVERIFY(AllReceived(*link, *Module));
        QCOMPARE(Writes(*Module), QStringList({"16@303[1,2]"}));
    }

    // A command the link does not take (its queue is full) ends the run there: the step is named,
    // and nothing after it runs or is sent.
    void sequenceEndsAtAFullQueue()
    {
        auto link = Connected(5000);
        QVERIFY(link);
        link->QueueSize = 2;
        HeldReply held;
        Module->OnRequest(SimulatedModule::Read(20), held.Hold());
        QVERIFY(link->ReadRegisters(20, 1));
        QVERIFY(WaitFor([&] { return held.Reached(); }, 10000));
        QVERIFY(link->ReadRegisters(30, 1));
        QVERIFY(link->ReadRegisters(40, 1));

        TCommandSequence sequence;
        bool before = false;
        bool after = false;
        sequence.Call([&] {
                    before = true;
                    return QString();
                })
            .Write(303, {1, 2}, QStringLiteral("BVGAIN"))
            .Write(11, {47})
            .Call([&] {
                after = true;
                return QString();
            });
        std::optional<TCommandSequence::TResult> result;
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        ZV_TRY_VERIFY(result.has_value());
        held.Release();
        QVERIFY(before);
        QVERIFY(!result->Ok);
        QCOMPARE(result->Step, QStringLiteral("BVGAIN"));
        QCOMPARE(result->Outcome, Outcome::Dropped);     // never sent
        QCOMPARE(result->Reason, QStringLiteral("очередь команд заполнена"));
        QVERIFY(!after);
        link->QueueSize = 2048;
        QVERIFY(AllReceived(*link, *Module));
        QCOMPARE(Writes(*Module), QStringList());
    }

    // A step of the owner's may stop the run with its own reason; an aborted run is told so.
    void sequenceStoppedByItsOwner()
    {
        auto link = Connected();
        QVERIFY(link);
        TCommandSequence sequence;
        sequence.Read(0, 1, [](const TConnectionQueueElement &) { return QStringLiteral("не то"); }).Write(1, {1});
        std::optional<TCommandSequence::TResult> result;
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        ZV_TRY_VERIFY(result.has_value());
        QVERIFY(!result->Ok);
        QCOMPARE(result->Reason, QStringLiteral("не то"));

        result.reset();
        sequence.Pause(60000).Write(1, {1});
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        QVERIFY(sequence.Running());
        sequence.Abort();
        QVERIFY(result.has_value() && result->Aborted && !result->Ok);
        QVERIFY(AllReceived(*link, *Module));
        QCOMPARE(Writes(*Module), QStringList());

        // Aborted and started again before the event loop ran: the new run's steps run once each. (A
        // first call waits for the event loop; a first command would be on the link already.)
        result.reset();
        const auto nothing = [] { return QString(); };
        sequence.Call(nothing).Write(2, {1});
        QVERIFY(sequence.Start(link));
        sequence.Abort();
        sequence.Call(nothing).Write(2, {7});
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        ZV_TRY_VERIFY(result.has_value());
        QVERIFY(result->Ok);
        QVERIFY(AllReceived(*link, *Module));
        QCOMPARE(Writes(*Module), QStringList({"6@2[7]"}));
    }

    void sequenceAbortedWithItsFirstCommandOnTheLink_data()
    {
        QTest::addColumn<bool>("sent");     // the module has the command (and holds its reply) at the abort
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("queued, acknowledged") << false << Fault::None << Outcome::Done;
        QTest::newRow("queued, refused") << false << Fault::Exception << Outcome::Refused;
        QTest::newRow("sent, acknowledged") << true << Fault::None << Outcome::Done;
        QTest::newRow("sent, refused") << true << Fault::Exception << Outcome::Refused;
        QTest::newRow("sent, unanswered") << true << Fault::Silence << Outcome::Failed;
    }

    // A run aborted right after its start, its first command already on the link (a new work-mode
    // switch replaces one under way so): the run ends once, as aborted; nothing after that command is
    // sent and no step or handler of the run runs later. The command itself goes out and the link tells
    // its end as it happened; a run started at once behind it takes only its own ends.
    void sequenceAbortedWithItsFirstCommandOnTheLink()
    {
        QFETCH(bool, sent);
        QFETCH(Fault, fault);
        QFETCH(Outcome, outcome);

        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module->Port());
        link->Timeout = 2000;
        link->UpdateRate = 0;
        std::vector<TConnectionQueueElement> acknowledged;
        std::vector<TConnectionQueueElement> failed;
        link->SetOnWriteDone([&](const TConnectionQueueElement &e) { acknowledged.push_back(e); });
        link->SetOnError([&](int code, const TConnectionQueueElement &e) {
            if (code == TConnectionInterface::ErrorCommand)
                failed.push_back(e);
        });
        link->RequestConnect();
        QVERIFY(WaitFor([&] { return link->IsConnected(); }, 10000));
        Module->SetIdentification(0x0301, 1, 0x01000203, 0);

        // The link is busy with a read while the run starts, or the module holds the run's command.
        HeldReply held;
        if (sent) {
            Module->SetFaultAt(SimulatedModule::Write(6), fault);
            Module->OnRequest(SimulatedModule::Write(6), held.Hold());
        } else {
            Module->SetFaultAt(SimulatedModule::Write(6), fault);
            Module->OnRequest(SimulatedModule::Read(20), held.Hold());
            QVERIFY(link->ReadRegisters(20, 1));
            QVERIFY(WaitFor([&] { return held.Reached(); }, 10000));
        }

        TCommandSequence sequence;
        int abortedEnds = 0;
        std::optional<TCommandSequence::TResult> aborted;
        QStringList ranAfter;
        sequence.Write(6, {1, 2}, QStringLiteral("unlock"))
            .Write(5, {16})
            .Read(0, 8, [&](const TConnectionQueueElement &) {
                ranAfter << QStringLiteral("take");
                return QString();
            })
            .Call([&] {
                ranAfter << QStringLiteral("call");
                return QString();
            });
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) {
            ++abortedEnds;
            aborted = r;
        }));
        if (sent)
            QVERIFY(WaitFor([&] { return held.Reached(); }, 10000));
        sequence.Abort();
        QCOMPARE(abortedEnds, 1);
        QVERIFY(aborted->Aborted && !aborted->Ok);
        QVERIFY(!sequence.Running());

        std::vector<uint16_t> identification;
        sequence.Write(5, {1}).Read(0, 8, [&](const TConnectionQueueElement &reply) {
            identification = reply.Data;
            return QString();
        });
        std::optional<TCommandSequence::TResult> result;
        QVERIFY(sequence.Start(link, [&](const TCommandSequence::TResult &r) { result = r; }));
        held.Release();
        ZV_TRY_VERIFY(result.has_value());
        QVERIFY2(result->Ok, qPrintable(result->Step + ": " + result->Reason));
        QVERIFY(AllAnswered(*link));

        QCOMPARE(Writes(*Module), QStringList({"16@6[1,2]", "6@5[1]"}));
        QCOMPARE(identification.size(), size_t(8));
        QCOMPARE(identification[5], uint16_t(1));
        QCOMPARE(abortedEnds, 1);
        QCOMPARE(ranAfter, QStringList());
        // The aborted command's end, once, as the module gave it.
        const auto at6 = [](const std::vector<TConnectionQueueElement> &ends) {
            return std::count_if(ends.begin(), ends.end(), [](const TConnectionQueueElement &e) { return e.Address == 6; });
        };
        QCOMPARE(at6(acknowledged), outcome == Outcome::Done ? 1 : 0);
        QCOMPARE(at6(failed), outcome == Outcome::Done ? 0 : 1);
    }
};

QTEST_MAIN(tst_CommandEnds)
#include "tst_CommandEnds.moc"
