// The Modbus TCP link against the simulated module: function codes and words on the wire, events on
// the GUI thread in order, failures with their texts, the error limit, time-outs and a vanishing server.

#include "EventWait.h"
#include "LateReplyScript.h"
#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/ModbusCommand.h"
#include "link/ModbusTcpConnection.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <modbus/modbus.h>

#include <cerrno>
#include <cstring>

using Fault = SimulatedModule::Fault;
// QFETCH moves a fault through QVariant, so the type must be known to the meta-object system
// before a test table can have a Fault column, as in failedCommand_data.
Q_DECLARE_METATYPE(SimulatedModule::Fault)

namespace {


// A port nobody listens on.
int ClosedPort()
{
    // The module is started only to be given a port. The number is read before the local is
    // destroyed on return, so it outlives the listener.
    SimulatedModule module;
    return module.Port();
}

} // namespace

// QtTest calls init and cleanup around every data row, so each row has a module of its own. A test
// makes a link, attaches a recorder before connecting so that no event is missed, arms a fault if
// it needs one, queues commands and waits for the last event it expects. Only then does it compare
// the recorded events with the requests the module logged: the link works asynchronously, and
// checking earlier would race with it.
class tst_ModbusTcpLink : public QObject
{
    Q_OBJECT

private:
    // Replaced for each row, so its registers, requests, armed fault and connection count start
    // afresh. serverGoesAwayMidPoll destroys it early, so it can be null when cleanup runs.
    std::unique_ptr<SimulatedModule> Module;

    // Takes the port from the current Module, so it can be called only while one exists. Timeout
    // is in milliseconds and is set before the caller connects. Tests that wait for a time-out
    // pass a short one; the default leaves ample time for an answer.
    std::shared_ptr<TModbusTcpConnection> NewLink(int timeout = 3000)
    {
        auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", Module->Port());
        link->Timeout = timeout;
        return link;
    }

    // The recorder must already be attached to this link. The result is returned rather than
    // verified here because a failed QVERIFY leaves only the function it stands in: the test
    // itself has to check it to stop.
    static bool Connect(TConnectionInterface &link, LinkRecorder &recorder)
    {
        link.RequestConnect();
        return recorder.WaitFor(LinkEvent::Connect);
    }

private slots:
    void init()
    {
        Module = std::make_unique<SimulatedModule>();
        QVERIFY(Module->IsRunning());
        // The text belongs to no link or module, so a new Module does not clear it. Without this
        // line a text left by an earlier row would still be there when failedCommand looks at it.
        SetLinkErrorText(QString());
    }
    // Runs after the test function has returned, so the test has let go of its link before the
    // module is destroyed. Resetting an already empty pointer does nothing.
    void cleanup() { Module.reset(); }

    // Requests carry unit 255; a reply is taken whatever unit it carries, as a gateway answers with a
    // unit of its own: the transaction number ties it to its request.
    void readsAndWritesReachTheModule_data()
    {
        QTest::addColumn<int>("replyUnit");     // -1: the request's
        QTest::newRow("unit echoed") << -1;
        QTest::newRow("a gateway answering as unit 1") << 1;
        QTest::newRow("a gateway answering as unit 0") << 0;
    }

    void readsAndWritesReachTheModule()
    {
        QFETCH(int, replyUnit);
        // Unit 0 is one of the tested values, so only a negative number can mean that the unit is
        // left as it is.
        if (replyUnit >= 0) {
            Module->SetOtherUnit(replyUnit);
            Module->SetFault(Fault::OtherUnit);
        }
        // Four different words, so a swapped, shifted or repeated register would show in the data
        // of the read event.
        Module->SetRegisters(100, {0x1111, 0x2222, 0x3333, 0x4444});
        auto link = NewLink();
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));

        const uint16_t many[] = {1, 0xFFFF, 3};
        QVERIFY(link->ReadRegisters(100, 4));
        QVERIFY(link->WriteRegister(200, 0xBEEF));
        QVERIFY(link->WriteRegisters(300, 3, many));
        QVERIFY(link->ReadRegister(300));
        // The read of 300 is the last command and events keep the order of the commands, so its
        // event, the second Read, means that all four commands are done and logged.
        QVERIFY(recorder.WaitFor(LinkEvent::Read, 2));

        const auto requests = Module->Requests();
        // Exactly one request for each command: none was repeated, merged with another or dropped.
        QCOMPARE(requests.size(), size_t(4));
        QCOMPARE(requests[0].Function, MODBUS_FC_READ_HOLDING_REGISTERS);
        QCOMPARE(requests[0].Address, uint16_t(100));
        QCOMPARE(requests[0].Count, uint16_t(4));
        QCOMPARE(requests[1].Function, MODBUS_FC_WRITE_SINGLE_REGISTER);
        QCOMPARE(requests[1].Address, uint16_t(200));
        QCOMPARE(requests[1].Values, std::vector<uint16_t>({0xBEEF}));
        QCOMPARE(requests[2].Function, MODBUS_FC_WRITE_MULTIPLE_REGISTERS);
        QCOMPARE(requests[2].Address, uint16_t(300));
        QCOMPARE(requests[2].Count, uint16_t(3));
        QCOMPARE(requests[2].Values, std::vector<uint16_t>({1, 0xFFFF, 3}));
        for (const auto &r : requests)
            QCOMPARE(r.UnitId, 255);    // no slave address is set on TCP
        QCOMPARE(Module->Register(200), uint16_t(0xBEEF));
        QCOMPARE(Module->Registers(300, 3), std::vector<uint16_t>({1, 0xFFFF, 3}));

        // Events in the order of the commands, each on the GUI thread, each with its own data.
        const auto &events = recorder.All();
        QCOMPARE(events.size(), size_t(5));
        // The size check above returns from the test on a mismatch, which keeps the loop below
        // from running past the end of this array.
        const LinkEvent::Type order[] = {LinkEvent::Connect, LinkEvent::Read, LinkEvent::Write, LinkEvent::Write,
                                         LinkEvent::Read};
        for (size_t i = 0; i < events.size(); ++i) {
            QCOMPARE(events[i].Kind, order[i]);
            QVERIFY(events[i].OnGuiThread);
        }
        QCOMPARE(events[1].Element.Data, std::vector<uint16_t>({0x1111, 0x2222, 0x3333, 0x4444}));
        QCOMPARE(events[1].Element.Address, uint16_t(100));
        QCOMPARE(events[2].Element.Address, uint16_t(200));
        // A write's event carries the words that were written, although nothing was read back.
        QCOMPARE(events[2].Element.Data, std::vector<uint16_t>({0xBEEF}));
        QCOMPARE(events[3].Element.Kind, int(TConnectionQueueElement::KindWrite));
        QCOMPARE(events[3].Element.Count, uint16_t(3));
        // Register 300 held 0 until the write of {1, 0xFFFF, 3}, so reading 1 shows that the write
        // was carried out before the read queued after it.
        QCOMPARE(events[4].Element.Data, std::vector<uint16_t>({1}));
    }

    void disconnectAndReconnect()
    {
        auto link = NewLink();
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        link->RequestDisconnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Disconnect));
        QVERIFY(!link->IsConnected());
        // Counts the connections made so far, not the open ones: it stays at 1 after the
        // disconnect and becomes 2 with the reconnect. The module may notice the connection later
        // than the link does, hence the retrying compare.
        QTRY_COMPARE_WITH_TIMEOUT(Module->ConnectionCount(), 1, 2000);
        link->RequestConnect();
        // The recorder counts from its start, so the new connection is the second Connect. Waiting
        // for one would return at once on the old event.
        QVERIFY(recorder.WaitFor(LinkEvent::Connect, 2));
        QVERIFY(link->ReadRegister(1));
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
        QCOMPARE(Module->ConnectionCount(), 2);
        QCOMPARE(recorder.Count(LinkEvent::Error), 0);
    }

    // Each text must match to the character, including the space after the arrow that reads have
    // and writes lack. Address 0 and the counts 8 and 2 are those of the commands failedCommand
    // sends, so both places must change together.
    void failedCommand_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("linkSurvives");

        // The line names the register and the count, as on RTU.
        const auto read = [](const char *reason) {
            return "[!] Read -> \"" + QString::fromUtf8(reason) + "\" на чтение адреса [0] кол-во регистров: [8].";
        };
        const auto write = [](const char *reason) {
            return "[!] Write ->\"" + QString::fromUtf8(reason) + "\" на запись адреса [0] кол-во регистров: [2].";
        };
        QTest::newRow("silent read") << Fault::Silence << false << read("Время ожидания ответа истекло") << true;
        QTest::newRow("silent write") << Fault::Silence << true << write("Время ожидания ответа истекло") << true;
        QTest::newRow("exception on read") << Fault::Exception << false << read("Отказ модуля") << true;
        QTest::newRow("exception on write") << Fault::Exception << true << write("Отказ модуля") << true;
        QTest::newRow("short read reply") << Fault::WrongLength << false << read("Неверные данные в ответе") << true;
        // The only row where the next command fails too, because the connection it would use is
        // gone.
        QTest::newRow("dropped connection")
            << Fault::DropConnection << false << read("Соединение сброшено удалённой стороной") << false;
    }

    void failedCommand()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, write);
        QFETCH(QString, text);
        QFETCH(bool, linkSurvives);

        auto link = NewLink(250);
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        // The fault is limited to one request, so the read sent afterwards shows the state of the
        // link and not a second fault.
        Module->SetFault(fault, 1);
        const uint16_t words[] = {5, 6};
        // Filled in by the call that queues the command and compared below with the id in the
        // error event.
        uint64_t id = 0;
        QVERIFY(write ? link->WriteRegisters(0, 2, words, &id) : link->ReadRegisters(0, 8, &id));
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorCommand));
        QCOMPARE(recorder.Last(LinkEvent::Error)->ErrorText, text);
        // The event names the command that failed, so that whoever sent it learns no reply will come.
        const TConnectionQueueElement &failed = recorder.Last(LinkEvent::Error)->Element;
        QCOMPARE(failed.Id, id);
        QCOMPARE(failed.IsRead(), !write);
        QCOMPARE(failed.Address, uint16_t(0));
        QCOMPARE(failed.Count, uint16_t(write ? 2 : 8));
        QCOMPARE(LinkErrorText(), text);    // kept until the next failure
        QCOMPARE(recorder.Count(LinkEvent::Read) + recorder.Count(LinkEvent::Write), 0);
        // In both write rows the faulted module leaves its registers alone, so they still hold the
        // zeros it started with.
        if (write)
            QCOMPARE(Module->Registers(0, 2), std::vector<uint16_t>({0, 0}));

        // The command is not retried; the next one works unless the connection is gone.
        QVERIFY(link->ReadRegister(1));
        if (linkSurvives) {
            QVERIFY(recorder.WaitFor(LinkEvent::Read));
            QCOMPARE(recorder.Count(LinkEvent::Error), 1);
        } else {
            // Two in total: the error already recorded and that of the read just queued.
            QVERIFY(recorder.WaitFor(LinkEvent::Error, 2));
        }
        // True for the dropped connection as well: a failed command does not end the link by
        // itself, only reaching the error limit does, and two errors are below the default of
        // five.
        QVERIFY(link->IsConnected());
    }

    // A reply that comes after its command's time-out carries that command's transaction number: the
    // link drops it and goes on waiting for its own. The late reply costs its own command one error,
    // whichever command follows, and late replies one after another never reach the error limit.
    void lateReplyAnswersNothing_data()
    {
        // Each letter is one step, run in order. As the row names show, l and L are a read and a
        // write answered too late, t is a reply still arriving at the time-out, c is one that is
        // never completed, and r and w are an ordinary read and write.
        QTest::addColumn<QString>("script");     // LateReplyScript
        QTest::newRow("a read of the same size follows") << "lr";
        QTest::newRow("a write follows") << "lw";
        QTest::newRow("a write's echo, a read follows") << "Lr";
        QTest::newRow("a write's echo, a write follows") << "Lw";
        QTest::newRow("a reply cut by the time-out, its rest comes later") << "tr";
        // Five late replies, as many as the default limit allows errors, but a command that
        // succeeds follows each one and resets the count, so the link must stay connected.
        QTest::newRow("five late replies with the default error limit") << "lrlwlrLrlrr";
        QTest::newRow("a reply cut short, its rest never comes") << "crwr";
        QTest::newRow("cut replies one after another") << "crcwcrr";
    }

    void lateReplyAnswersNothing()
    {
        QFETCH(QString, script);
        constexpr int Timeout = 400;
        // 400 * 3 / 2 = 600 ms, so a late reply arrives 200 ms after the link has given up on it,
        // while a later command may be waiting.
        Module->SetLateBy(Timeout * 3 / 2);
        // With the first byte at 0 ms, the twelfth comes at 385 ms and the thirteenth at 420 ms.
        // The time-out of 400 ms thus cuts the reply after 12 bytes, and the other 5 arrive while
        // the link is busy with what follows.
        Module->SetTrickleInterval(35);     // a read reply of 17 bytes: its last byte 560 ms after the request
        auto link = NewLink(Timeout);
        // Run returns a description of what went wrong, empty on success, so a failing compare
        // prints the reason.
        QCOMPARE(LateReplyScript::Run(*link, *Module, script), QString());
    }

    // Every reason the link reports is logged in Russian; the library's text stays for the rest.
    void reasonsInRussian_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");

        // The error is cast to int because a value must have exactly the type of its column. The
        // texts can be plain literals: QtTest turns them into QString, reading them as UTF-8.
        QTest::newRow("illegal function") << int(EMBXILFUN) << "Недопустимая функция";
        QTest::newRow("illegal data address") << int(EMBXILADD) << "Недопустимый адрес регистра";
        QTest::newRow("illegal data value") << int(EMBXILVAL) << "Недопустимое значение";
        QTest::newRow("device failure") << int(EMBXSFAIL) << "Отказ модуля";
        QTest::newRow("acknowledge") << int(EMBXACK) << "Запрос принят, модуль ещё выполняет его";
        QTest::newRow("busy") << int(EMBXSBUSY) << "Модуль занят";
        QTest::newRow("negative acknowledge") << int(EMBXNACK) << "Модуль не может выполнить запрос";
        QTest::newRow("memory parity") << int(EMBXMEMPAR) << "Ошибка чётности памяти модуля";
        QTest::newRow("gateway path") << int(EMBXGPATH) << "Шлюз: путь к модулю недоступен";
        QTest::newRow("gateway target") << int(EMBXGTAR) << "Шлюз: модуль не отвечает";
        QTest::newRow("bad crc") << int(EMBBADCRC) << "Неверная контрольная сумма ответа";
        QTest::newRow("bad data") << int(EMBBADDATA) << "Неверные данные в ответе";
        QTest::newRow("bad exception") << int(EMBBADEXC) << "Неверный код исключения в ответе";
        QTest::newRow("unknown exception") << int(EMBUNKEXC) << "Неизвестный код исключения";
        QTest::newRow("too many data") << int(EMBMDATA) << "Слишком много данных";
        QTest::newRow("other device") << int(EMBBADSLAVE) << "Ответ не от опрашиваемого модуля";
        QTest::newRow("time-out") << int(ETIMEDOUT) << "Время ожидания ответа истекло";
        QTest::newRow("reset") << int(ECONNRESET) << "Соединение сброшено удалённой стороной";
        QTest::newRow("refused") << int(ECONNREFUSED) << "В соединении отказано";
        QTest::newRow("broken pipe") << int(EPIPE) << "Соединение разорвано";
        QTest::newRow("not connected") << int(ENOTCONN) << "Нет соединения";
        // A different errno from the row above with the same text: for the user both mean that
        // there is no connection.
        QTest::newRow("no context") << int(EBADF) << "Нет соединения";
        QTest::newRow("no access") << int(EACCES) << "Отказано в доступе";
        // Stands for the codes without a Russian text. The expected value is taken from strerror
        // at run time because its wording depends on the platform and locale.
        QTest::newRow("anything else") << int(ENOSPC) << QString::fromLocal8Bit(strerror(ENOSPC));
    }

    void reasonsInRussian()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(ModbusCommand::ErrorText(error), text);
    }

    // An exception other than the default one, through the real link.
    void exceptionCodeNamed()
    {
        auto link = NewLink(250);
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        // The same read of registers 0 to 7 succeeds in other tests, so the refusal comes from the
        // armed fault and not from the address.
        Module->SetExceptionCode(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        Module->SetFault(Fault::Exception, 1);
        QVERIFY(link->ReadRegisters(0, 8));
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Last(LinkEvent::Error)->ErrorText,
                 QStringLiteral("[!] Read -> \"Недопустимый адрес регистра\" на чтение адреса [0] кол-во регистров: [8]."));
    }

    // The response time-out follows Timeout, milliseconds included.
    void timeoutFollowsSetting_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("below one second") << 300;
        // libmodbus takes its response time-out as seconds and microseconds, so 1200 ms becomes 1
        // s and 200000 us. If the fraction were lost the error would come after about 1000 ms,
        // below the 1180 ms the test requires.
        QTest::newRow("seconds and milliseconds") << 1200;
    }

    void timeoutFollowsSetting()
    {
        QFETCH(int, timeout);
        auto link = NewLink(timeout);
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        Module->SetFault(Fault::Silence);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(link->ReadRegisters(0, 8));
        // Waits longer than the check below permits, so an error that is moderately late is
        // reported with its measured time and not just as missing.
        QVERIFY(recorder.WaitFor(LinkEvent::Error, 1, timeout + 3000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= timeout - 20 && elapsed < timeout + 1000, qPrintable(QString::number(elapsed)));
    }

    void errorLimit_data()
    {
        // The limit counts failures in a row. In "bgbbgg" with a limit of 2 the first b counts 1,
        // g resets it, and the next two b's reach 2: four commands performed, three errors, and
        // the last two reads dropped. In "bbbbgbbbbg" the count reaches 4 twice but never 5, so
        // all ten are performed.
        QTest::addColumn<int>("maxErrors");
        QTest::addColumn<QString>("commands");     // b: a read the module refuses, g: a good read
        QTest::addColumn<bool>("disconnects");
        QTest::addColumn<int>("performed");
        QTest::addColumn<int>("errors");

        QTest::newRow("five failures with the default limit") << 5 << "bbbbbgg" << true << 5 << 5;
        QTest::newRow("a success resets the count") << 5 << "bbbbgbbbbg" << false << 10 << 8;
        QTest::newRow("limit of two") << 2 << "bgbbgg" << true << 4 << 3;
        QTest::newRow("limit 0 never disconnects") << 0 << "bbbbbbbbbbbbg" << false << 13 << 12;
        QTest::newRow("negative limit never disconnects") << -1 << "bbbbbbbbg" << false << 9 << 8;
    }

    void errorLimit()
    {
        QFETCH(int, maxErrors);
        QFETCH(QString, commands);
        QFETCH(bool, disconnects);
        QFETCH(int, performed);
        QFETCH(int, errors);

        auto link = NewLink();
        link->MaxErrors = maxErrors;
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        // The number of requests is compared with the number of commands performed, so the log has
        // to start empty.
        Module->ClearRequests();
        for (int i = 0; i < commands.size(); ++i) {
            // distinct reads, so none covers another; the refused ones run past the last register
            if (commands[i] == QLatin1Char('b')) {
                // For i = 0 this asks for registers 1090 to 1109 and for i = 1 for 1091 to 1110.
                // Each range starts and ends one further on, so neither contains the other.
                QVERIFY(link->ReadRegisters(uint16_t(1090 + i), 20));
            } else {
                QVERIFY(link->ReadRegister(uint16_t(10 + i)));
            }
        }
        if (disconnects) {
            QVERIFY(recorder.WaitFor(LinkEvent::Disconnect));
            QVERIFY(!link->IsConnected());
            // The queue is emptied on the link's side, possibly after the Disconnect event has
            // been seen, so the length is polled.
            QTRY_COMPARE_WITH_TIMEOUT(link->QueueLength(), 0, 2000);    // the rest is dropped
        } else {
            // The rows that stay connected end with a good read. Once all good reads have arrived,
            // the refused ones before them are finished too and the error count below is final.
            QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(LinkEvent::Read), commands.count(QLatin1Char('g')), 5000);
            QVERIFY(link->IsConnected());
            QCOMPARE(recorder.Count(LinkEvent::Disconnect), 0);
        }
        QCOMPARE(recorder.Count(LinkEvent::Error, TConnectionInterface::ErrorCommand), errors);
        QCOMPARE(int(Module->Requests().size()), performed);
    }

    // Modbus allows at most 125 registers in one read and 123 in one multiple write. Each limit is
    // tested with the largest count that fits and the first that does not.
    void overlongCommandsAreNotSent_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sent");

        QTest::newRow("read of 125") << false << 125 << true;
        QTest::newRow("read of 126") << false << 126 << false;
        QTest::newRow("write of 123") << true << 123 << true;
        QTest::newRow("write of 124") << true << 124 << false;
    }

    void overlongCommandsAreNotSent()
    {
        QFETCH(bool, write);
        QFETCH(int, count);
        QFETCH(bool, sent);

        auto link = NewLink();
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        std::vector<uint16_t> words(count, 7);
        // An overlong command is still accepted into the queue, so the call returns true. The
        // refusal comes later, as an error event when its turn comes.
        QVERIFY(write ? link->WriteRegisters(0, uint16_t(count), words.data()) : link->ReadRegisters(0, uint16_t(count)));
        // Commands are carried out in order, so once the module has this write the command before
        // it has either been sent or never will be. Its function code differs from those of the
        // tested commands, so the wait cannot mistake one of them for it.
        QVERIFY(link->WriteRegister(1099, 1));    // marker
        QVERIFY(Module->WaitForRequest(MODBUS_FC_WRITE_SINGLE_REGISTER, 1099));
        QCOMPARE(Module->Requests().size(), size_t(sent ? 2 : 1));
        if (!sent) {
            QVERIFY(recorder.WaitFor(LinkEvent::Error));
            QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorCommand));
            QCOMPARE(recorder.Last(LinkEvent::Error)->ErrorText,
                     (write ? "[!] Write ->\"" : "[!] Read -> \"") + QStringLiteral("Слишком много данных\" на ")
                         + (write ? "запись" : "чтение") + QStringLiteral(" адреса [0] кол-во регистров: [%1].").arg(count));
        }
    }

    void failedConnect_data()
    {
        QTest::addColumn<QByteArray>("host");
        // True only for the first row. The others use the port of a running module, so their
        // failure can come only from the host.
        QTest::addColumn<bool>("closedPort");

        QTest::newRow("nobody listening") << QByteArray("127.0.0.1") << true;
        QTest::newRow("empty host") << QByteArray() << false;
        // 17 characters, while a dotted IPv4 address has at most 15.
        QTest::newRow("over-long host") << QByteArray("127.000.000.001.1") << false;
        QTest::newRow("not an address") << QByteArray("no.such.host") << false;
    }

    void failedConnect()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, closedPort);

        // A mark to show that a failed connect, unlike a failed command, leaves the shared error
        // text untouched.
        SetLinkErrorText(QStringLiteral("before"));
        auto link = CreateLink<TModbusTcpConnection>(host, closedPort ? ClosedPort() : Module->Port());
        link->Timeout = 300;
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorConnect));
        QCOMPARE(LinkErrorText(), QStringLiteral("before"));
        QVERIFY(!link->IsConnected());

        // Not retried; commands are dropped while not connected.
        QVERIFY(link->ReadRegister(0));
        QTRY_COMPARE_WITH_TIMEOUT(link->QueueLength(), 0, 2000);
        // The one event is the connect error: the read dropped while not connected brought no
        // event of its own.
        QCOMPARE(recorder.All().size(), size_t(1));
        QVERIFY(Module->Requests().empty());
    }

    // The module goes away while the link polls: errors arrive, the error limit disconnects the link,
    // and nothing hangs.
    void serverGoesAwayMidPoll()
    {
        auto link = NewLink(250);
        LinkRecorder recorder(*link);
        QVERIFY(Connect(*link, recorder));
        // Declared after the link, so it is destroyed first and its handler, which holds the link
        // by reference, cannot run once the link is gone.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&link] { link->ReadRegisters(0, 8); });
        poll.start(5);
        // Twenty requests show that polling is well under way. The timer fires only while this
        // thread processes events, which the waiting macro does between its checks.
        QTRY_VERIFY_WITH_TIMEOUT(Module->Requests().size() >= 20, 5000);
        Module.reset();

        // Five reads that each time out after 250 ms take about 1.25 s, so 10 s leaves ample room
        // even on a slow machine.
        QVERIFY(recorder.WaitFor(LinkEvent::Disconnect, 1, 10000));
        // Exactly the default limit, although the timer goes on queuing reads: those that come
        // after the disconnect are dropped without an error.
        QCOMPARE(recorder.Count(LinkEvent::Error, TConnectionInterface::ErrorCommand), 5);
        QVERIFY(!link->IsConnected());

        link->RequestConnect();
        // The code is part of the condition because five command errors are already recorded.
        // Without it the wait would end at once on one of those.
        QVERIFY(recorder.WaitFor(LinkEvent::Error, 1, 5000, TConnectionInterface::ErrorConnect));
    }
};

// Creates a QCoreApplication, so the test needs no display but still has the event loop through
// which the link's events reach this thread.
QTEST_GUILESS_MAIN(tst_ModbusTcpLink)
#include "tst_ModbusTcpLink.moc"
