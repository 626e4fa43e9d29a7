// The Modbus RTU link through a socat pty pair, the simulated module serving the other end.

#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/ModbusRtuConnection.h"

#include <QTemporaryDir>
#include <QTest>

#include <modbus/modbus.h>

#include <cerrno>
#include <unistd.h>

class tst_ModbusRtuLink : public QObject
{
    Q_OBJECT

private:
    static constexpr int Slave = 7;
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
