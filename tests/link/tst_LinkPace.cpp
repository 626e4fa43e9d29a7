// The link's pace with UpdateRate 0: commands follow each other with no pause, and an idle link
// sleeps until a command or a request comes instead of spinning.

#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"

#include <QTest>
#include <QTimer>

#include <pthread.h>
#include <time.h>

namespace {

// The Modbus TCP link, telling how much processor time its thread has used.
class TMeteredTcpLink : public TModbusTcpConnection
{
public:
    using TModbusTcpConnection::TModbusTcpConnection;

    bool Started() const { return ClockKnown; }
    // Processor time of the link thread so far, in milliseconds; the thread runs as long as the link.
    double CpuMs() const
    {
        timespec t{};
        clock_gettime(Clock, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }

protected:
    void ThreadStarted() override
    {
        pthread_getcpuclockid(pthread_self(), &Clock);
        ClockKnown = true;
        TModbusTcpConnection::ThreadStarted();
    }

private:
    clockid_t Clock{};
    std::atomic<bool> ClockKnown{false};
};

} // namespace

class tst_LinkPace : public QObject
{
    Q_OBJECT

private:
    SimulatedModule Module;

private slots:
    void initTestCase() { QVERIFY(Module.IsRunning()); }
    void cleanup() { QVERIFY(TConnectionInterface::WaitForReleasedLinks()); }

    // A module window polls every few tens of milliseconds and the link is idle in between. Per
    // completed poll the link thread may use a quarter of the poll period at most; a link that spins
    // while idle uses about all of it.
    void idleLinkSleeps()
    {
        constexpr int PollMs = 20;
        constexpr int Polls = 25;
        auto link = CreateLink<TMeteredTcpLink>("127.0.0.1", Module.Port());
        link->UpdateRate = 0;
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QVERIFY(link->Started());

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&link] { link->ReadRegisters(0, 8); });
        poll.start(PollMs);
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
        const double first = link->CpuMs();
        QVERIFY(recorder.WaitFor(LinkEvent::Read, 1 + Polls, 30000));
        const double used = link->CpuMs() - first;
        poll.stop();
        const int polls = recorder.Count(LinkEvent::Read) - 1;    // some more may have come meanwhile
        QVERIFY2(used < polls * PollMs / 4.0,
                 qPrintable(QStringLiteral("%1 ms of processor time for %2 polls").arg(used).arg(polls)));
        QCOMPARE(recorder.Count(LinkEvent::Error), 0);
    }

    // Commands enqueued at once, and commands enqueued by the handler of the previous one, all go
    // through with nothing else waking the link; so do the connect and disconnect requests of an
    // idle link.
    void everyCommandAndRequestGoesThrough_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("chained");
        for (int rate : {0, 1}) {
            QTest::addRow("rate %d, at once", rate) << rate << false;
            QTest::addRow("rate %d, each from the previous reply", rate) << rate << true;
        }
    }
    void everyCommandAndRequestGoesThrough()
    {
        QFETCH(int, rate);
        QFETCH(bool, chained);
        constexpr int Commands = 50;
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        link->UpdateRate = rate;
        LinkRecorder recorder(*link);
        int enqueued = 0;
        const auto next = [&link, &enqueued] { return link->ReadRegister(uint16_t(enqueued++)); };
        if (chained)
            link->SetOnReadDone([&](const TConnectionQueueElement &) {
                if (enqueued < Commands)
                    QVERIFY(next());
            });
        Module.ClearRequests();

        for (int round = 1; round <= 2; ++round) {
            link->RequestConnect();
            QVERIFY(recorder.WaitFor(LinkEvent::Connect, round));
            enqueued = 0;
            Module.ClearRequests();
            if (chained) {
                QVERIFY(next());
            } else {
                while (enqueued < Commands)
                    QVERIFY(next());
            }
            QVERIFY(Module.WaitForRequest(3, uint16_t(Commands - 1)));
            const auto requests = Module.Requests();
            QCOMPARE(requests.size(), size_t(Commands));
            for (int i = 0; i < Commands; ++i)
                QCOMPARE(requests[size_t(i)].Address, uint16_t(i));
            link->RequestDisconnect();
            QVERIFY(recorder.WaitFor(LinkEvent::Disconnect, round));
        }
        QCOMPARE(recorder.Count(LinkEvent::Error), 0);
    }
};

QTEST_MAIN(tst_LinkPace)
#include "tst_LinkPace.moc"
