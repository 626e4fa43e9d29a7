// The Modbus RTU link through a socat pty pair, the simulated module serving the other end.

#include "LateReplyScript.h"
#include "LinkRecorder.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "link/ModbusRtuConnection.h"

#include <QTemporaryDir>
#include <QTest>

#include <modbus/modbus.h>

#include <cerrno>
#include <unistd.h>

Q_DECLARE_METATYPE(SimulatedModule::Fault)

class tst_ModbusRtuLink : public QObject
{
    Q_OBJECT

private:
    static constexpr int Slave = 7;
    // A late reply comes half a time-out after the link gave up waiting for it.
    static constexpr int ShortTimeout = 400;
    static constexpr int LateBy = ShortTimeout * 3 / 2;
    std::unique_ptr<SocatPtyPair> Pair;
    std::unique_ptr<SimulatedModule> Module;

    std::shared_ptr<TModbusRtuConnection> NewLink(int timeout = 3000)
    {
        auto link = CreateLink<TModbusRtuConnection>(Pair->ClientEnd().toLocal8Bit(), 115200, 'N', 8, 1);
        link->SetSlaveId(Slave);
        link->Timeout = timeout;
        return link;
    }

private slots:
    void initTestCase()
    {
        Pair = std::make_unique<SocatPtyPair>();
        QVERIFY2(Pair->IsValid(), "socat did not make a pty pair");
        Module = std::make_unique<SimulatedModule>(Pair->ServerEnd(), Slave);
        QVERIFY(Module->IsRunning());
    }
    void cleanupTestCase()
    {
        Module.reset();
        Pair.reset();
    }
    void init()
    {
        Module->ClearFault();
        Module->ClearRequests();
    }

    void readsAndWrites()
    {
        Module->SetIdentification(0x0301, 0x00012345, 0x01020304, 0);
        auto link = NewLink();
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));

        const uint16_t words[] = {10, 20};
        QVERIFY(link->ReadRegisters(0, 8));
        QVERIFY(link->WriteRegister(5, 16));
        QVERIFY(link->WriteRegisters(6, 2, words));
        QVERIFY(link->ReadRegisters(6, 3));    // not inside the first read, so not covered by it
        QVERIFY(recorder.WaitFor(LinkEvent::Read, 2));

        const auto &events = recorder.All();
        QCOMPARE(events.size(), size_t(5));
        QCOMPARE(events[1].Element.Data,
                 std::vector<uint16_t>({0x0301, 0x2345, 0x0001, 0x0304, 0x0102, 0, 0, 0}));
        QCOMPARE(events[2].Kind, LinkEvent::Write);
        QCOMPARE(events[3].Kind, LinkEvent::Write);
        QCOMPARE(events[4].Element.Data, std::vector<uint16_t>({10, 20, 0}));
        QCOMPARE(Module->Register(5), uint16_t(16));
        for (const auto &e : events)
            QVERIFY(e.OnGuiThread);

        const auto requests = Module->Requests();
        QCOMPARE(requests.size(), size_t(4));
        QCOMPARE(requests[1].Function, MODBUS_FC_WRITE_SINGLE_REGISTER);
        QCOMPARE(requests[1].Address, uint16_t(5));
        QCOMPARE(requests[2].Function, MODBUS_FC_WRITE_MULTIPLE_REGISTERS);
        QCOMPARE(requests[2].Values, std::vector<uint16_t>({10, 20}));
        for (const auto &r : requests)
            QCOMPARE(r.UnitId, Slave);
    }

    void failureTexts_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("text");
        const QString timedOut = QStringLiteral("Время ожидания ответа истекло");
        QTest::newRow("read") << false
                              << "[!] Read -> \"" + timedOut + "\" на чтение адреса [0] кол-во регистров: [8].";
        QTest::newRow("write") << true
                               << "[!] Write ->\"" + timedOut + "\" на запись адреса [300] кол-во регистров: [2].";
    }

    void failureTexts()
    {
        QFETCH(bool, write);
        QFETCH(QString, text);

        auto link = NewLink(250);
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        Module->SetFault(SimulatedModule::Fault::Silence, 1);
        const uint16_t words[] = {1, 2};
        QVERIFY(write ? link->WriteRegisters(300, 2, words) : link->ReadRegisters(0, 8));
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorCommand));
        QCOMPARE(recorder.Last(LinkEvent::Error)->ErrorText, text);

        QVERIFY(link->ReadRegister(1));     // the line recovers
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
    }

    // RTU frames carry nothing that tells whose reply they are: a reply that comes after its command's
    // time-out would be taken for the next command's. The link waits it out, so the late reply costs
    // its own command one error, every later command gets its own answer, and the link stays.
    void lateReplyAnswersNothing_data()
    {
        QTest::addColumn<QString>("script");     // LateReplyScript
        QTest::newRow("a read of the same size follows") << "lr";
        QTest::newRow("a write follows") << "lwr";
        QTest::newRow("a write's echo, a write follows") << "Lwr";
        QTest::newRow("one after another") << "lrlrr";
    }

    void lateReplyAnswersNothing()
    {
        QFETCH(QString, script);
        Module->SetLateBy(LateBy);
        auto link = NewLink(ShortTimeout);
        QCOMPARE(LateReplyScript::Run(*link, *Module, script), QString());
    }

    // What is on the line when a request goes out is no part of its reply: a copy of the reply before,
    // or stray bytes, are dropped, and the next command gets its own answer with no error.
    void nothingBeforeTheRequestAnswersIt_data()
    {
        QTest::addColumn<QString>("script");     // LateReplyScript
        QTest::newRow("a reply sent twice, a read follows") << "dr";
        QTest::newRow("a reply sent twice, a write follows") << "dwr";
        QTest::newRow("stray bytes, a read follows") << "sr";
        QTest::newRow("stray bytes, a write follows") << "swr";
    }

    void nothingBeforeTheRequestAnswersIt()
    {
        QFETCH(QString, script);
        auto link = NewLink(ShortTimeout);
        QCOMPARE(LateReplyScript::Run(*link, *Module, script), QString());
    }

    // After a frame that came but was not the answer nothing more is due: the next command waits only
    // for the line to be quiet, not a whole Timeout.
    void wrongFrameCostsNoTimeout_data()
    {
        QTest::addColumn<SimulatedModule::Fault>("fault");
        QTest::newRow("bad CRC") << SimulatedModule::Fault::BadCrc;
        QTest::newRow("another slave's address") << SimulatedModule::Fault::OtherUnit;
        QTest::newRow("one register short") << SimulatedModule::Fault::WrongLength;
    }

    void wrongFrameCostsNoTimeout()
    {
        QFETCH(SimulatedModule::Fault, fault);
        constexpr int Timeout = 4000;
        auto link = NewLink(Timeout);
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        Module->SetOtherUnit(Slave + 1);
        Module->SetRegisters(30, {7, 8});
        Module->SetFaultAt(SimulatedModule::Read(20), fault);
        QVERIFY(link->ReadRegisters(20, 2));
        QVERIFY(link->ReadRegisters(30, 2));
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
        QCOMPARE(recorder.Count(LinkEvent::Error), 1);
        QCOMPARE(recorder.Last(LinkEvent::Read)->Element.Data, std::vector<uint16_t>({7, 8}));
        const qint64 apart = ReceivedApartMs(*Module, SimulatedModule::Read(20), SimulatedModule::Read(30));
        qInfo("the read after a wrong frame went out %lld ms after the one that got it (Timeout %d)", apart, Timeout);
        QVERIFY2(apart >= 0 && apart < Timeout / 2, qPrintable(QString::number(apart)));
    }

    // What waiting a late reply out costs when none comes (a module that is not there): the command
    // after a time-out goes out one Timeout after it, and no later.
    void silentModuleCostsOneTimeoutMore()
    {
        auto link = NewLink(ShortTimeout);
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        Module->SetFaultAt(SimulatedModule::Read(20), SimulatedModule::Fault::Silence);
        QVERIFY(link->ReadRegisters(20, 2));
        QVERIFY(link->ReadRegisters(30, 2));
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
        const qint64 apart = ReceivedApartMs(*Module, SimulatedModule::Read(20), SimulatedModule::Read(30));
        qInfo("the read after a time-out went out %lld ms after the one that timed out (Timeout %d)", apart, ShortTimeout);
        QVERIFY2(apart >= 2 * ShortTimeout - 50 && apart < 2 * ShortTimeout + 2000, qPrintable(QString::number(apart)));
        QCOMPARE(recorder.Count(LinkEvent::Error), 1);
    }

    void otherSlaveIsNotAnswered()
    {
        auto link = NewLink(250);
        link->SetSlaveId(Slave + 1);
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QVERIFY(link->ReadRegister(0));
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Count(LinkEvent::Read), 0);
    }

    void missingDeviceFailsToConnect()
    {
        SetLinkErrorText(QStringLiteral("before"));
        auto link = CreateLink<TModbusRtuConnection>("/dev/zv-no-such-port", 115200, 'N', 8, 1);
        link->SetSlaveId(1);
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Error));
        QCOMPARE(recorder.Last(LinkEvent::Error)->Code, int(TConnectionInterface::ErrorConnect));
        QCOMPARE(LinkErrorText(), QStringLiteral("before"));
        QVERIFY(link->ConnectFailureReason().isEmpty());
        QVERIFY(link->ReadRegister(0));
        QTRY_COMPARE_WITH_TIMEOUT(link->QueueLength(), 0, 2000);
        QCOMPARE(recorder.All().size(), size_t(1));
    }

    void deniedDeviceTellsWhy()
    {
        if (geteuid() == 0)
            QSKIP("root opens any device");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ttyDenied"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        auto link = CreateLink<TModbusRtuConnection>(path.toLocal8Bit(), 115200, 'N', 8, 1);
        link->SetSlaveId(1);
        LinkRecorder recorder(*link);
        QString reasonSeen;
        link->SetOnError([&](int, const TConnectionQueueElement &) { reasonSeen = link->ConnectFailureReason(); });
        link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!reasonSeen.isEmpty(), 2000);
        QCOMPARE(reasonSeen, QString::fromLocal8Bit(strerror(EACCES)));
    }
};

QTEST_GUILESS_MAIN(tst_ModbusRtuLink)
#include "tst_ModbusRtuLink.moc"
