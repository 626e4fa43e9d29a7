// Ending a link in awkward moments: while its thread waits for the GUI, from inside one of its own
// event handlers, while connected, and many times over.

#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/AutonomousConnection.h"
#include "link/ModbusTcpConnection.h"

#include <QTest>

#include <thread>

class tst_LinkLifetime : public QObject
{
    Q_OBJECT

private:
    SimulatedModule Module;

private slots:
    void initTestCase() { QVERIFY(Module.IsRunning()); }

    // The GUI thread is busy (no event processing) while the link thread waits for it to run a read
    // event; the link is destroyed right then. The cancelled event never reaches its handler.
    void destroyWhileThreadWaitsOnGui()
    {
        auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        int reads = 0;
        link->SetOnReadDone([&reads](const TConnectionQueueElement &) { ++reads; });
        link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 2000);
        QVERIFY(link->ReadRegisters(0, 8));
        while (link->QueueLength() > 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));    // let it reach the event call
        link.reset();
        QCoreApplication::processEvents();
        QCOMPARE(reads, 0);
    }

    void handlerDropsLastReference_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("tcp");
        for (bool tcp : {false, true}) {
            const char *kind = tcp ? "tcp " : "offline ";
            for (const char *event : {"connect", "read", "write", "error", "disconnect"})
                QTest::newRow(qPrintable(QString::fromLatin1(kind) + QLatin1String(event))) << event << tcp;
        }
    }

    void handlerDropsLastReference()
    {
        QFETCH(QString, event);
        QFETCH(bool, tcp);

        std::shared_ptr<TConnectionInterface> link;
        if (tcp)
            link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        else
            link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        std::weak_ptr<TConnectionInterface> watch = link;
        bool handled = false;
        auto dropOn = [&](const QString &name) -> std::function<void()> {
            if (event != name)
                return [] {};
            return [&] {
                handled = true;
                link.reset();   // the last owner goes away inside the handler
            };
        };
        link->SetOnConnect([f = dropOn("connect")] { f(); });
        link->SetOnReadDone([f = dropOn("read")](const TConnectionQueueElement &) { f(); });
        link->SetOnWriteDone([f = dropOn("write")](const TConnectionQueueElement &) { f(); });
        link->SetOnError([f = dropOn("error")](int, const TConnectionQueueElement &) { f(); });
        link->SetOnDisconnect([f = dropOn("disconnect")] { f(); });

        link->RequestConnect();
        if (event != QLatin1String("connect")) {
            QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 2000);
            if (event == QLatin1String("read"))
                link->ReadRegisters(0, 8);
            else if (event == QLatin1String("write"))
                link->WriteRegister(10, 1);
            else if (event == QLatin1String("error"))
                link->ReadRegisters(1099, 2);
            else
                link->RequestDisconnect();
        }
        QTRY_VERIFY_WITH_TIMEOUT(handled, 2000);
        QVERIFY(watch.expired());
    }

    // Destruction closes the connection after the thread stopped, without a disconnect event.
    void destroyConnectedLink()
    {
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QTRY_COMPARE_WITH_TIMEOUT(Module.OpenConnections(), 1, 2000);
        link.reset();
        QTRY_COMPARE_WITH_TIMEOUT(Module.OpenConnections(), 0, 2000);
        QCoreApplication::processEvents();
        QCOMPARE(recorder.Count(LinkEvent::Disconnect), 0);
    }

    void manyCycles()
    {
        const int before = Module.ConnectionCount();
        int reads = 0;
        for (int i = 0; i < 200; ++i) {
            auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module.Port());
            LinkRecorder recorder(*link);
            link->RequestConnect();
            QVERIFY(recorder.WaitFor(LinkEvent::Connect));
            QVERIFY(link->ReadRegisters(0, 8));
            QVERIFY(link->ReadRegisters(100, 8));   // may still be queued when the link goes
            QVERIFY(recorder.WaitFor(LinkEvent::Read));
            reads += recorder.Count(LinkEvent::Read);
            QCOMPARE(recorder.Count(LinkEvent::Error), 0);
        }
        QVERIFY(reads >= 200);
        QCOMPARE(Module.ConnectionCount() - before, 200);
        QTRY_COMPARE_WITH_TIMEOUT(Module.OpenConnections(), 0, 2000);
    }
};

QTEST_GUILESS_MAIN(tst_LinkLifetime)
#include "tst_LinkLifetime.moc"
