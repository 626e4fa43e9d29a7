// The test-bench link against a simulated bench on loopback: greeting, confirmation, circuits, the
// paced queue, refused packets, packet splitting and the connection events.

#include "SimulatedBench.h"

#include "instruments/ServicePLCLink.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// One call of the link's log callback, kept so that a test can compare text, colour and weight
// afterwards.
struct TLogLine
{
    QString Text;
    uint32_t Color;
    bool Bold;
};

} // namespace

// Every test row gets its own bench and link, joined only by the port number. The tests steer the
// bench through its public fields, start the link with SetActive, and then wait in QTRY macros or
// spies, because replies and state changes arrive through the event loop. Results are read from
// three places: the link's state and signals, the packets the bench received, and the log lines
// gathered here.
class tst_ServicePLCLink : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimulatedBench> Bench;
    std::unique_ptr<TServicePLCLink> Link;
    std::vector<TLogLine> Lines;

    // Finds a line at any position, so neither order nor repetition is checked. Text, colour and
    // weight must all match: a bold line is missed unless the caller passes true.
    bool Logged(const QString &text, uint32_t color, bool bold = false) const
    {
        for (const TLogLine &l : Lines)
            if (l.Text == text && l.Color == color && l.Bold == bold)
                return true;
        return false;
    }
    // Compares the text alone and counts over the whole test, so an expected number includes the
    // lines of earlier steps.
    int CountLogged(const QString &text) const
    {
        return int(std::count_if(Lines.begin(), Lines.end(), [&](const TLogLine &l) { return l.Text == text; }));
    }
    // Commands sent before the confirmation are dropped, so a test that needs the queue starts
    // here. QTRY_VERIFY keeps the event loop running while it polls.
    void ConnectConfirmed()
    {
        Link->SetActive(true);
        QTRY_VERIFY(Link->ExchangeConfirmed());
    }
    // After the confirmation: the sender driven by hand, the bench silent.
    void HoldSender()
    {
        ConnectConfirmed();
        // With the timer stopped, the queue moves only when a test calls tmSenderTimer itself. The
        // bench's echo is off as well, since a reply would release the next record and upset the
        // count.
        Link->tmSender()->stop();
        Bench->Echo = false;
    }

private slots:
    void init()
    {
        // One test object serves all tests and data rows, so lines left by the previous row have
        // to go.
        Lines.clear();
        Bench = std::make_unique<SimulatedBench>();
        Link = std::make_unique<TServicePLCLink>();
        // The port is known only once the bench exists, and the link needs it before SetActive.
        Link->SetPort(Bench->Port());
        Link->OnLog = [this](const QString &text, uint32_t color, bool bold) { Lines.push_back({text, color, bold}); };
    }
    void cleanup()
    {
        // The link goes first, so it never outlives the bench it is connected to.
        Link.reset();
        Bench.reset();
    }

    void handshake()
    {
        // Both spies are attached before connecting; otherwise the change to Connecting would be
        // missed.
        QSignalSpy states(Link.get(), &TServicePLCLink::StateChanged);
        QSignalSpy confirmed(Link.get(), &TServicePLCLink::Confirmed);
        Bench->Version = {1, 2, 3, 4};
        Link->SendServicePLCCommand(0x10); // before the confirmation: dropped
        QCOMPARE(Link->QueueSize(), size_t(0));
        ConnectConfirmed();

        const QByteArray answer = Bench->LastGreetingAnswer().value();
        QCOMPARE(answer.size(), 6);
        QCOMPARE(uint8_t(answer[0]), uint8_t(0));
        QVERIFY(uint8_t(answer[1]) < 255 && uint8_t(answer[2]) < 255);
        // The fourth byte is the XOR of the three before it: 0, 5 and 3 would give 6.
        QCOMPARE(uint8_t(answer[3]), uint8_t(answer[0] ^ answer[1] ^ answer[2]));
        // The two bytes after the check byte carry the answer value, low byte first.
        QCOMPARE(uint8_t(answer[4]) | (uint8_t(answer[5]) << 8), int(TServicePLCExchange::DefaultGreetingAnswer));

        QVERIFY(Logged("Запрос подключения к сервисному ПЛК...", TServicePLCLink::ColorBlack));
        QVERIFY(Logged("Успешное подключение к сервисному ПЛК...", TServicePLCLink::ColorGreen));
        QVERIFY(Logged("Версия ПО сервисного ПЛК: 1.2.3.4", TServicePLCLink::ColorBlack));
        QVERIFY(Logged("Адекватность обмена c сервисным ПЛК подтверждена", TServicePLCLink::ColorBlack));
        QVERIFY(Logged("ID стенда: 0, рабочее наименование: Неопознанный стенд!", TServicePLCLink::ColorBlack));
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE(confirmed[0][0].toString(), QStringLiteral("1.2.3.4"));
        // Exactly two changes: the confirmation is reported by its own signal and adds no state
        // change.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states[0][0].value<TServicePLCLink::TState>(), TServicePLCLink::TState::Connecting);
        QCOMPARE(states[1][0].value<TServicePLCLink::TState>(), TServicePLCLink::TState::Connected);

        // The bench goes away.
        Bench->DropClient();
        QTRY_COMPARE(Link->State(), TServicePLCLink::TState::Closed);
        QVERIFY(Logged("Отключен сервисный ПЛК...", TServicePLCLink::ColorRed));
        QVERIFY(!Link->ExchangeConfirmed());
        Link->SendServicePLCCommand(0x10);
        QCOMPARE(Link->QueueSize(), size_t(0));

        // A new connection needs a new confirmation; a short greeting keeps the stored version.
        Bench->GreetingLength = 6;
        // Differs from the first version, so taking it from the short greeting would show in the
        // last check.
        Bench->Version = {9, 9, 9, 9};
        Bench->Confirm = false;
        Link->SetActive(true);
        // The stored answer may still be the first connection's, so the wait also asks for a
        // second connection and a second received packet. Two packets means one greeting answer
        // per connection, as both commands so far were dropped.
        QTRY_VERIFY(Bench->LastGreetingAnswer() && Bench->Connections() == 2 && Bench->Received().size() == 2);
        Link->SendServicePLCCommand(0x10);
        QCOMPARE(Link->QueueSize(), size_t(0));
        QCOMPARE(Link->VersionText(), QStringLiteral("1.2.3.4"));
    }

    // The procedure's tag starts at 10, so 11 means advanced by one step and 10 means left alone.
    // An empty line means that the reply must log nothing.
    void circuitReplies_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("echo");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("line");
        QTest::addColumn<uint32_t>("color");
        QTest::newRow("requested circuit advances the procedure")
            << true << 0x70 << 1 << 11 << "Стенд: собрана цепь, код: 0x70" << TServicePLCLink::ColorGrey;
        QTest::newRow("a repeated reply advances it once")
            << true << 0x70 << 2 << 11 << "Стенд: собрана цепь, код: 0x70" << TServicePLCLink::ColorGrey;
        QTest::newRow("another circuit does not")
            << true << 0x71 << 1 << 10 << "Стенд: собрана не запрошенная цепь, код: 0x71" << TServicePLCLink::ColorRed;
        QTest::newRow("nobody waits") << false << 0x70 << 1 << 10 << "" << TServicePLCLink::ColorBlack;
    }
    void circuitReplies()
    {
        QFETCH(bool, waiting);
        QFETCH(int, echo);
        QFETCH(int, replies);
        QFETCH(int, tag);
        QFETCH(QString, line);
        QFETCH(uint32_t, color);
        TTaggedTimer procedure;
        // At 100 seconds the timer does not fire during the test. Only whether it is running
        // matters: that tells the link that a procedure waits.
        procedure.setInterval(100000);
        procedure.Tag = 10;
        if (waiting)
            procedure.start();
        Link->ServicePLCWaitTimer = &procedure;
        Bench->EchoCode = uint8_t(echo);
        Bench->EchoDelayMs = 20;
        QSignalSpy circuits(Link.get(), &TServicePLCLink::CircuitReported);
        ConnectConfirmed();
        // Taken after the confirmation, whose own lines would otherwise spoil the comparison for
        // the row that expects no new line.
        const size_t before = Lines.size();
        Bench->EchoCount = replies;
        Link->SendServicePLCCommand(0x70);
        // The signal comes for each reply, including a repeated or unrequested one. Waiting for
        // the full count ensures that the second reply has been handled before the tag is
        // compared.
        QTRY_COMPARE(circuits.size(), replies);
        QCOMPARE(circuits[0][0].value<uint8_t>(), uint8_t(echo));

        const QByteArray request = Bench->Received().back();
        QCOMPARE(request.size(), 5);
        QCOMPARE(uint8_t(request[0]), uint8_t(0x66));
        QVERIFY(uint8_t(request[1]) < 255 && uint8_t(request[2]) < 255);
        // The check byte covers the first three bytes and not the circuit code: 0x66, 5 and 3
        // would give 0x60.
        QCOMPARE(uint8_t(request[3]), uint8_t(request[0] ^ request[1] ^ request[2]));
        QCOMPARE(uint8_t(request[4]), uint8_t(0x70));
        QCOMPARE(procedure.Tag, tag);
        if (line.isEmpty())
            QCOMPARE(Lines.size(), before);
        else
            QVERIFY(Logged(line, color));
    }

    // The link still has the timer set when the timer is destroyed. A reply arriving afterwards
    // must be reported without touching it.
    void destroyedProcedureIsForgotten()
    {
        auto procedure = std::make_unique<TTaggedTimer>();
        Link->ServicePLCWaitTimer = procedure.get();
        procedure.reset();
        QSignalSpy circuits(Link.get(), &TServicePLCLink::CircuitReported);
        ConnectConfirmed();
        Link->SendServicePLCCommand(0x01);
        QVERIFY(circuits.wait());
    }

    void badConfirmationCloses()
    {
        // One off the expected value. Unlike the refused packets below, a wrong confirmation
        // closes the connection.
        Bench->ConfirmationByte = uint8_t(TServicePLCExchange::DefaultConfirmation + 1);
        Link->SetActive(true);
        QTRY_COMPARE(Link->State(), TServicePLCLink::TState::Closed);
        QVERIFY(Logged("[!] Ошибка (Сервисный ПЛК: некорректные данные в буфере).", TServicePLCLink::ColorRed));
        QVERIFY(Logged("Отключен сервисный ПЛК...", TServicePLCLink::ColorRed));
        QVERIFY(!Link->ExchangeConfirmed());
        QVERIFY(!Link->Active());
    }

    // What the bench sends, the error logged, and whether the next queued record goes out.
    void refusedPackets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("error");
        // Whether a refused packet still counts as the awaited reply. One that is too short or
        // fails its check byte leaves the sender waiting; one with a valid check byte releases it,
        // even if its command is unknown or its length wrong for the command.
        QTest::addColumn<bool>("releases");
        QTest::newRow("3 bytes") << QByteArray::fromHex("661122") << "неправильный размер пакета для данной команды" << false;
        QTest::newRow("bad check byte") << SimulatedBench::Packet(0x66, "\x01", true) << "ошибка CRC команды" << false;
        QTest::newRow("confirmation of 4 bytes")
            << SimulatedBench::Packet(0x00) << "неправильный размер пакета для данной команды" << true;
        QTest::newRow("unknown command") << SimulatedBench::Packet(0x55, "\x01") << "поступила неизвестная команда" << true;
    }
    void refusedPackets()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, error);
        QFETCH(bool, releases);
        HoldSender();
        Link->SendServicePLCCommand(1);
        Link->SendServicePLCCommand(2);
        Link->tmSenderTimer(); // the first goes out; no reply comes
        QCOMPARE(Link->QueueSize(), size_t(1));
        Bench->Send(packet);
        const QString line = QStringLiteral("[!] Ошибка (Сервисный ПЛК: %1).").arg(error);
        QTRY_VERIFY(Logged(line, TServicePLCLink::ColorRed));
        QVERIFY(Link->Active());
        // The error line above shows that the packet has been handled, so this one tick decides:
        // the second record goes out and the queue falls from 1 to 0, or it stays at 1.
        Link->tmSenderTimer();
        QCOMPARE(Link->QueueSize(), size_t(releases ? 0 : 1));
    }

    void silentBenchReleasesAfter600Events()
    {
        HoldSender();
        Link->SendServicePLCCommand(1);
        Link->SendServicePLCCommand(2);
        Link->tmSenderTimer();
        // The call before the loop sent the first circuit. These calls use up the whole limit
        // without sending, and the next one gives up waiting and sends the second.
        for (int i = 0; i < TServicePLCLink::WaitTicksLimit; ++i)
            Link->tmSenderTimer();
        QCOMPARE(Link->QueueSize(), size_t(1)); // 600 events waited
        Link->tmSenderTimer();
        QCOMPARE(Link->QueueSize(), size_t(0));
        QTRY_COMPARE(Bench->Received().size(), size_t(3)); // greeting answer and both circuits
        // Index 0 is the greeting answer and 1 the first circuit, so index 2 is the circuit sent
        // after the wait; its fifth byte is the code.
        QCOMPARE(uint8_t(Bench->Received()[2][4]), uint8_t(2));
    }

    void coalescedAndOverlongReads()
    {
        Bench->CoalesceGreeting = true; // greeting and confirmation in one read
        ConnectConfirmed();
        QVERIFY(Logged("Версия ПО сервисного ПЛК: 1.2.3.4", TServicePLCLink::ColorBlack));
        // The greeting answer still goes out.
        QTRY_VERIFY(Bench->LastGreetingAnswer().has_value());

        QSignalSpy circuits(Link.get(), &TServicePLCLink::CircuitReported);
        // Two complete five-byte packets in one send: each must give its own signal, in order.
        Bench->Send(SimulatedBench::Packet(0x66, "\x03") + SimulatedBench::Packet(0x66, "\x07"));
        QTRY_COMPARE(circuits.size(), 2);
        QCOMPARE(circuits[1][0].value<uint8_t>(), uint8_t(7));

        // 128 bytes of an unknown command, then a circuit reply: two packets.
        Bench->Send(SimulatedBench::Packet(0x55, QByteArray(124, '\x01')) + SimulatedBench::Packet(0x66, "\x09"));
        QTRY_COMPARE(circuits.size(), 3);
        QCOMPARE(circuits[2][0].value<uint8_t>(), uint8_t(9));
        QCOMPARE(CountLogged("[!] Ошибка (Сервисный ПЛК: поступила неизвестная команда)."), 1);

        // 130 bytes of an unknown command: 128 make one packet, the 2 left over a short one.
        Bench->Send(SimulatedBench::Packet(0x55, QByteArray(126, '\x01')));
        // The count includes the unknown command of the previous step. This packet has 4 + 126 =
        // 130 bytes, and the remaining 2 are too few for a packet, hence the size error below.
        QTRY_COMPARE(CountLogged("[!] Ошибка (Сервисный ПЛК: поступила неизвестная команда)."), 2);
        QTRY_COMPARE(CountLogged("[!] Ошибка (Сервисный ПЛК: неправильный размер пакета для данной команды)."), 1);
        QVERIFY(Link->Active());
    }

    void refusedConnection()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // Listening on port 0 lets the system pick a free port. It is read before close, and with
        // nobody listening there any more the connection is refused.
        const quint16 port = closed.serverPort();
        closed.close();
        Link->SetPort(port);
        QSignalSpy closedSpy(Link.get(), &TServicePLCLink::Closed);
        Link->SetActive(true);
        QTRY_COMPARE(Link->State(), TServicePLCLink::TState::Closed);
        QVERIFY(Logged("[!] Ошибка связи с сервисным ПЛК, код: 10061.", TServicePLCLink::ColorRed));
        QVERIFY(Logged("Сервисный ПЛК отключен!", TServicePLCLink::ColorRed, true));
        QVERIFY(!Link->Active());
        // The failure logs two lines but must emit Closed only once.
        QCOMPARE(closedSpy.size(), 1);
    }

    void connectTimeOut()
    {
        // A bench that never answers the connection request (a non-routable address).
        Link->SetHost(QStringLiteral("10.255.255.1"));
        // Set before SetActive so that it governs this attempt. The 5000 ms below is only the
        // test's ceiling for seeing the link close.
        Link->ConnectTimeoutMs = 200;
        Link->SetActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(Link->State(), TServicePLCLink::TState::Closed, 5000);
        QVERIFY(Logged("Сервисный ПЛК отключен!", TServicePLCLink::ColorRed, true));
        QVERIFY(!Link->Active());
    }
};

// The tests need an event loop for sockets and timers but no windows, so a core application
// without a GUI is enough.
QTEST_GUILESS_MAIN(tst_ServicePLCLink)
#include "tst_ServicePLCLink.moc"
