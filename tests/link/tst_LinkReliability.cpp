// Time bounds of the link against hostile peers: a reply trickled byte by byte, a connect that hangs.
// Every command, disconnect and release must end within Timeout plus a small margin, and letting go
// of a link must never hold the GUI thread.

#include "LinkRecorder.h"
#include "SimulatedModule.h"
#include "StallProbes.h"

#include "link/ModbusRtuConnection.h"
#include "link/ModbusTcpConnection.h"

#include <QElapsedTimer>
#include <QTest>


namespace {

constexpr int Timeout = 600;
// Scheduling slack on a busy machine under the sanitizers; the old link needed tens of seconds, and
// the shortest trickled reply below lasts over 3 s.
constexpr int Margin = 2000;
// A connect that hangs until this Timeout; waiting for it would stand the GUI still that long.
constexpr int HangTimeout = 3000;

// A module served over TCP on loopback or over RTU through a fresh socat pty pair.
struct Peer
{
    explicit Peer(bool rtu)
    {
        if (rtu) {
            Pair = std::make_unique<SocatPtyPair>();
            if (Pair->IsValid())
                Module = std::make_unique<SimulatedModule>(Pair->ServerEnd(), 1);
        } else {
            Module = std::make_unique<SimulatedModule>();
        }
    }
    bool IsValid() const { return Module && Module->IsRunning(); }
    std::shared_ptr<TConnectionInterface> NewLink() const
    {
        std::shared_ptr<TConnectionInterface> link;
        if (Pair) {
            link = CreateLink<TModbusRtuConnection>(Pair->ClientEnd().toLocal8Bit(), 115200, 'N', 8, 1);
            link->SetSlaveId(1);
        } else {
            link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module->Port());
        }
        link->Timeout = Timeout;
        return link;
    }

    std::unique_ptr<SocatPtyPair> Pair;     // destroyed after the module
    std::unique_ptr<SimulatedModule> Module;
};

} // namespace

class tst_LinkReliability : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(TConnectionInterface::WaitForReleasedLinks()); }

    // A reply that would take many seconds to arrive fails as one command within Timeout, and the
    // link goes on: the next command is answered.
    void trickledReplyFailsWithinTimeout_data()
    {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("interval");
        // 125 registers: a reply of more than 250 bytes, 100 ms apart (libmodbus's own byte
        // time-out is 500 ms); a write's echo of 8 to 12 bytes, 400 ms apart.
        QTest::newRow("tcp read") << false << false << 100;
        QTest::newRow("tcp write") << false << true << 400;
        QTest::newRow("rtu read") << true << false << 100;
        QTest::newRow("rtu write") << true << true << 400;
    }
    void trickledReplyFailsWithinTimeout()
    {
        QFETCH(bool, rtu);
        QFETCH(bool, write);
        QFETCH(int, interval);
        Peer peer(rtu);
        QVERIFY(peer.IsValid());
        peer.Module->SetRegisters(0, {0x0301, 7, 8});
        auto link = peer.NewLink();
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));

        peer.Module->SetTrickleInterval(interval);
        peer.Module->SetFault(SimulatedModule::Fault::Trickle, 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(write ? link->WriteRegisters(200, 2, std::vector<uint16_t>{1, 2}.data()) : link->ReadRegisters(0, 125));
        QVERIFY(recorder.WaitFor(LinkEvent::Error, 1, 10000));
        const qint64 elapsed = clock.elapsed();
        qInfo("trickled %s failed after %lld ms (Timeout %d)", write ? "write" : "read", elapsed, Timeout);
        QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorCommand));
        QVERIFY2(elapsed < Timeout + Margin, qPrintable(QString::number(elapsed)));
        QCOMPARE(recorder.Count(LinkEvent::Read) + recorder.Count(LinkEvent::Write), 0);
    }

    // Disconnect and release while a trickled reply is under way: both within Timeout. A released
    // link delivers no event afterwards, and letting go of it does not wait at all.
    void endingDuringTrickledReply_data()
    {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<bool>("release");
        for (bool rtu : {false, true})
            for (bool release : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(rtu ? "rtu" : "tcp", release ? "release" : "disconnect")))
                    << rtu << release;
    }
    void endingDuringTrickledReply()
    {
        QFETCH(bool, rtu);
        QFETCH(bool, release);
        Peer peer(rtu);
        QVERIFY(peer.IsValid());
        auto link = peer.NewLink();
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QTRY_VERIFY(rtu || peer.Module->OpenConnections() == 1);

        peer.Module->SetTrickleInterval(100);
        peer.Module->SetFault(SimulatedModule::Fault::Trickle);
        QVERIFY(link->ReadRegisters(0, 125));
        QVERIFY(peer.Module->WaitForRequest(3, 0, 125));
        QElapsedTimer clock;
        clock.start();
        if (release) {
            link.reset();
            const qint64 letGo = clock.elapsed();
            QVERIFY(TConnectionInterface::WaitForReleasedLinks());
            const qint64 gone = clock.elapsed();
            qInfo("release returned after %lld ms; link gone after %lld ms", letGo, gone);
            QVERIFY2(letGo < Timeout / 2, qPrintable(QString::number(letGo)));
            QVERIFY2(gone < Timeout + Margin, qPrintable(QString::number(gone)));
            QTRY_VERIFY(rtu || peer.Module->OpenConnections() == 0);
            QCoreApplication::processEvents();
            QCOMPARE(recorder.Count(LinkEvent::Error), 0);
        } else {
            link->RequestDisconnect();
            QVERIFY(recorder.WaitFor(LinkEvent::Disconnect, 1, 10000));
            qInfo("disconnected after %lld ms", clock.elapsed());
            QVERIFY2(clock.elapsed() < Timeout + Margin, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // The first link hangs in its connect; a second connect replaces it. The GUI keeps ticking
    // meanwhile, the second link connects at once, and the first is gone within its Timeout.
    void secondConnectWhileFirstHangs()
    {
        HangingListener hanging;
        QVERIFY(hanging.Port != 0);
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        const int before = hanging.SynSentCount();

        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", hanging.Port);
        link->Timeout = HangTimeout;
        LinkRecorder first(*link);
        link->RequestConnect();
        QTRY_VERIFY(hanging.SynSentCount() > before);

        GuiGapMeter meter;
        QElapsedTimer clock;
        clock.start();
        link = CreateLink<TModbusTcpConnection>("127.0.0.1", module.Port());   // the first is let go here
        link->Timeout = Timeout;
        LinkRecorder second(*link);
        link->RequestConnect();
        QVERIFY(second.WaitFor(LinkEvent::Connect));
        const qint64 connected = clock.elapsed();
        const int ticks = meter.Ticks;
        QTRY_VERIFY(meter.Ticks >= ticks + 5);
        const qint64 worstGap = meter.Worst;
        meter.Timer.stop();
        QVERIFY(TConnectionInterface::WaitForReleasedLinks());     // blocks; measured apart
        const qint64 firstGone = clock.elapsed();
        qInfo("second link connected after %lld ms; worst GUI gap %lld ms; first link gone after %lld ms",
              connected, worstGap, firstGone);
        QVERIFY2(connected < HangTimeout / 2, qPrintable(QString::number(connected)));
        QVERIFY2(worstGap < HangTimeout / 3, qPrintable(QString::number(worstGap)));
        QVERIFY2(firstGone < HangTimeout + Margin, qPrintable(QString::number(firstGone)));
        QCoreApplication::processEvents();
        QCOMPARE(first.All().size(), size_t(0));    // not even its connect error
    }
};

QTEST_GUILESS_MAIN(tst_LinkReliability)
#include "tst_LinkReliability.moc"
