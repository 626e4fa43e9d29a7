/*
 * Checks how a TDevice takes in its identification registers, how it holds on to its link, and how
 * TWorkModeSwitch unlocks adjustment mode through it. The parsing tests build replies by hand with
 * Reply and give them straight to the model. The link tests queue real commands on an offline
 * TAutonomousConnection, where a TLinkProbe collects what completes while the QTRY macros run the
 * event loop. They wait for the connection before using the device, and the switch tests select a
 * service file before calling Switch, since the unlock constant comes from it.
 */
#include "device/Device.h"
#include "device/WorkModeSwitch.h"
#include "link/AutonomousConnection.h"
#include "platform/ServiceFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// Lets QVariant carry the vector, which addColumn and QFETCH need for the words column. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<uint16_t>)

namespace {

// A connected offline link whose completed commands are collected on the GUI thread.
struct TLinkProbe
{
    std::shared_ptr<TAutonomousConnection> Link;
    std::vector<TConnectionQueueElement> Writes;
    std::vector<TConnectionQueueElement> Reads;
    bool Connected = false;

    explicit TLinkProbe(uint16_t moduleId)
        : Link(CreateLink<TAutonomousConnection>(moduleId))
    {
        Link->SetOnConnect([this] { Connected = true; });
        Link->SetOnWriteDone([this](const TConnectionQueueElement &e) { Writes.push_back(e); });
        Link->SetOnReadDone([this](const TConnectionQueueElement &e) { Reads.push_back(e); });
        // Requested last, so the handlers are already in place when the connection or a command
        // completes.
        Link->RequestConnect();
    }
};

TConnectionQueueElement Reply(uint16_t address, std::vector<uint16_t> words)
{
    TConnectionQueueElement e;
    e.Kind = TConnectionQueueElement::KindRead;
    e.Address = address;
    // Count is taken before the move, because words is left in an unspecified state afterwards.
    e.Count = uint16_t(words.size());
    e.Data = std::move(words);
    return e;
}

} // namespace

class TestDevice : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;

    void UseServiceFile(const QByteArray &contents)
    {
        const QString path = Dir.filePath(QStringLiteral("service.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        // Closing flushes the buffered bytes, so the contents are on disk before the path is
        // handed over.
        file.close();
        TServiceFile::UseFile(path);
    }

private slots:
    void freshModelIsEmptyAndUnlinked()
    {
        TDevice device;
        QCOMPARE(device.ModuleId, 0);
        QCOMPARE(device.SerialNumber, 0u);
        QCOMPARE(device.SerialNumberToWrite, 0u);
        QCOMPARE(device.WorkMode, 0);
        QVERIFY(!device.Timestamp.isValid());
        QVERIFY(!device.IsConnected());
        // The base operations are harmless without a link and load nothing.
        device.RequestIdentification();
        device.RequestMonitoring();
        device.RequestConfiguration();
        device.RequestCalibration();
        // Eight registers from address 0 have the shape of an identification block, yet ModuleId
        // stays 0: the base ProcessReply does not parse it, only an explicit ParseIdentification
        // does.
        device.ProcessReply(Reply(0, {1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(device.ModuleId, 0);
        QDomDocument doc;
        QVERIFY(!device.LoadMonitoringXml(doc.createElement("Monitoring")));
        QVERIFY(!device.LoadConfigurationXml(doc.createElement("Configuration")));
        QVERIFY(!device.LoadCalibrationXml(doc.createElement("Calibration")));
    }

    void parseIdentification_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<std::vector<uint16_t>>("words");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("workMode");

        // Word 0 is the module id, words 1 and 2 the serial number, 3 and 4 the version, 5 the
        // work mode, 6 and 7 the unlock value. The 32-bit values come low word first.
        const std::vector<uint16_t> block{0x0301, 7, 1, 0x0102, 0x0304, 1, 5, 6};
        QTest::newRow("configuration mode") << 0 << block << true << 1;
        auto withMode = [&](uint16_t mode) { auto w = block; w[5] = mode; return w; };
        QTest::newRow("monitoring") << 0 << withMode(0) << true << 0;
        QTest::newRow("adjustment") << 0 << withMode(16) << true << 16;
        // Only 1 and 16 are kept as modes; other values fall back to 0. The rows sit next to 16
        // and at the top of the range to catch a range test or a bit mask used in place of exact
        // matches.
        QTest::newRow("mode 2 is monitoring") << 0 << withMode(2) << true << 0;
        QTest::newRow("mode 15 is monitoring") << 0 << withMode(15) << true << 0;
        QTest::newRow("mode 17 is monitoring") << 0 << withMode(17) << true << 0;
        QTest::newRow("mode 0xFFFF is monitoring") << 0 << withMode(0xFFFF) << true << 0;
        // A block is accepted only with exactly 8 registers starting at address 0. The workMode
        // column is not compared in these rejected rows.
        QTest::newRow("7 registers") << 0 << std::vector<uint16_t>(block.begin(), block.end() - 1) << false << 0;
        auto nine = block;
        nine.push_back(9);
        QTest::newRow("9 registers") << 0 << nine << false << 0;
        QTest::newRow("8 registers from 1") << 1 << block << false << 0;
    }

    void parseIdentification()
    {
        QFETCH(int, address);
        QFETCH(std::vector<uint16_t>, words);
        QFETCH(bool, taken);
        QFETCH(int, workMode);

        TDevice device;
        // Each preset differs from what the block holds, so a rejected reply can be seen to leave
        // every field alone and an accepted one to replace them. WorkMode starts at 16 so that a
        // fallback to 0 shows as a change.
        device.ModuleId = 0x0999;
        device.SerialNumber = 11;
        device.Version = 22;
        device.UnlockValue = 33;
        device.WorkMode = 16;
        device.ParseIdentification(Reply(uint16_t(address), words));
        if (!taken) {
            QCOMPARE(device.ModuleId, 0x0999);
            QCOMPARE(device.SerialNumber, 11u);
            QCOMPARE(device.Version, 22u);
            QCOMPARE(device.UnlockValue, 33u);
            QCOMPARE(device.WorkMode, 16);
            return;
        }
        QCOMPARE(device.ModuleId, 0x0301);
        QCOMPARE(device.SerialNumber, 7u + 1u * 65536u);
        QCOMPARE(device.Version, 0x0102u + 0x0304u * 65536u);
        // The text goes word by word, high byte first: 0x0102 gives 1.2 and 0x0304 gives 3.4. The
        // number itself is 0x03040102, because the second word is the high one.
        QCOMPARE(device.VersionText(), QStringLiteral("1.2.3.4"));
        QCOMPARE(device.UnlockValue, 5u + 6u * 65536u);
        QCOMPARE(device.WorkMode, workMode);
        QCOMPARE(device.SerialNumberToWrite, 0u);
    }

    void modelMadeFromIdentifyingModel()
    {
        TDevice identifying;
        identifying.ParseIdentification(Reply(0, {0x0301, 7, 1, 0x0102, 0x0304, 16, 5, 6}));
        identifying.SerialNumberToWrite = 99;
        identifying.AICount = 3;
        identifying.User = "someone";
        identifying.OnMonitoring = [] {};

        // Only the five values read from the identification block pass to the new model. The
        // pending serial number, the channel count, the user and the callback are set above to
        // prove that they stay behind.
        TDevice model(nullptr, &identifying);
        QCOMPARE(model.ModuleId, 0x0301);
        QCOMPARE(model.SerialNumber, 65543u);
        QCOMPARE(model.Version, 0x03040102u);
        QCOMPARE(model.WorkMode, 16);
        QCOMPARE(model.UnlockValue, 0x00060005u);
        QCOMPARE(model.SerialNumberToWrite, 0u);
        QCOMPARE(model.AICount, 0);
        QVERIFY(model.User.isEmpty());
        QVERIFY(!model.OnMonitoring);
    }

    void identificationThroughOfflineLink()
    {
        TLinkProbe probe(0x0801);
        QTRY_VERIFY_WITH_TIMEOUT(probe.Connected, 5000);
        TDevice device(probe.Link);
        QVERIFY(device.IsConnected());
        device.RequestIdentification();
        QTRY_COMPARE_WITH_TIMEOUT(probe.Reads.size(), size_t(1), 5000);
        QCOMPARE(probe.Reads[0].Address, uint16_t(0));
        QCOMPARE(probe.Reads[0].Count, uint16_t(8));
        // The probe's handler receives the reply, so the test passes it to the model itself. The
        // module id given to the link comes back in word 0.
        device.ParseIdentification(probe.Reads[0]);
        QCOMPARE(device.ModuleId, 0x0801);
        QCOMPARE(device.WorkMode, 0);
    }

    void unlockWritesMd5Code_data()
    {
        QTest::addColumn<uint32_t>("serial");
        QTest::addColumn<uint32_t>("unlockValue");
        QTest::addColumn<uint16_t>("low");
        QTest::addColumn<uint16_t>("high");
        // Words from an independent MD5 of the little-endian sum with the constant 0x12345678.
        QTest::newRow("sum 0x123B5684") << 0x00010007u << 0x00060005u << uint16_t(0x1A5A) << uint16_t(0xAA85);
        // The sum is taken modulo 2^32: 0xFFFFFFFF + 2 leaves 1, so the hashed value is
        // 0x12345679.
        QTest::newRow("sum wraps") << 0xFFFFFFFFu << 0x00000002u << uint16_t(0x6C01) << uint16_t(0x1942);
    }

    void unlockWritesMd5Code()
    {
        QFETCH(uint32_t, serial);
        QFETCH(uint32_t, unlockValue);
        QFETCH(uint16_t, low);
        QFETCH(uint16_t, high);
        UseServiceFile("[Service]\nUnlockConstant=0x12345678\n");

        TLinkProbe probe(0x0301);
        QTRY_VERIFY_WITH_TIMEOUT(probe.Connected, 5000);
        TDevice device(probe.Link);
        device.SerialNumber = serial;
        device.UnlockValue = unlockValue;
        QStringList log;
        TWorkModeSwitch modeSwitch([&log](const QString &text) { log << text; });
        bool ok = false;
        QVERIFY(modeSwitch.Switch(device, WorkModeAdjustment,
                                  [&ok](const TCommandSequence::TResult &result) { ok = result.Ok; }));
        QTRY_VERIFY_WITH_TIMEOUT(ok, 5000);
        // Queued only after the switch has reported success, so this read follows the one the
        // switch made itself and lands in Reads[1].
        probe.Link->ReadRegisters(6, 2);
        QTRY_COMPARE_WITH_TIMEOUT(probe.Reads.size(), size_t(2), 5000);

        // The switch makes two writes, and the unlock code has to be the first of them, low word
        // at register 6 and high word at 7.
        QCOMPARE(probe.Writes.size(), size_t(2));
        QCOMPARE(probe.Writes[0].Address, uint16_t(6));
        QCOMPARE(probe.Writes[0].Count, uint16_t(2));
        QCOMPARE(probe.Writes[0].Data, (std::vector<uint16_t>{low, high}));
        // The module image holds the code.
        QCOMPARE(probe.Reads[1].Data, (std::vector<uint16_t>{low, high}));
        QCOMPARE(log, QStringList());
    }

    void unlockWithoutConstantWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("serviceFile");
        QTest::newRow("no key") << QByteArray("[Service]\nOfficeHash=0x5E17D9F3\n");
        QTest::newRow("bad key") << QByteArray("[Service]\nUnlockConstant=zzz\n");
        QTest::newRow("no file") << QByteArray();
    }

    void unlockWithoutConstantWritesNothing()
    {
        QFETCH(QByteArray, serviceFile);
        // No test creates missing.ini, so this branch selects a path with no file behind it.
        if (serviceFile.isEmpty())
            TServiceFile::UseFile(Dir.filePath(QStringLiteral("missing.ini")));
        else
            UseServiceFile(serviceFile);

        TLinkProbe probe(0x0301);
        QTRY_VERIFY_WITH_TIMEOUT(probe.Connected, 5000);
        TDevice device(probe.Link);
        device.SerialNumber = 7;
        QStringList log;
        TWorkModeSwitch modeSwitch([&log](const QString &text) { log << text; });
        QVERIFY(!modeSwitch.Switch(device, WorkModeAdjustment));
        QCOMPARE(log, QStringList{TWorkModeSwitch::LockedText()});
        // Checked before the event loop runs again, so a command queued by the refused switch
        // would still be counted here.
        QCOMPARE(probe.Link->QueueLength(), 0);
        // Commands run in order: once this read is back, any write enqueued before it would be too.
        probe.Link->ReadRegisters(0, 8);
        QTRY_COMPARE_WITH_TIMEOUT(probe.Reads.size(), size_t(1), 5000);
        QVERIFY(probe.Writes.empty());
        // Registers 6 and 7 are where the unlock code would have been written; zeros show that the
        // module image was not touched.
        QCOMPARE(probe.Reads[0].Data[6], uint16_t(0));
        QCOMPARE(probe.Reads[0].Data[7], uint16_t(0));
    }

    void unlockWithoutLinkDoesNothing()
    {
        // The constant is valid here, which leaves the missing link as the reason for the refusal.
        UseServiceFile("[Service]\nUnlockConstant=0x12345678\n");
        TDevice device;
        TWorkModeSwitch modeSwitch([](const QString &) {});
        QVERIFY(!modeSwitch.Switch(device, WorkModeAdjustment));
        QVERIFY(!modeSwitch.Running());
    }

    void modelKeepsItsLinkAlive()
    {
        std::weak_ptr<TAutonomousConnection> weak;
        std::unique_ptr<TDevice> device;
        {
            auto link = CreateLink<TAutonomousConnection>(0x0301);
            weak = link;
            device = std::make_unique<TDevice>(link);
        }
        // The local pointer is gone after the inner block, so the model is now what owns the link.
        // Expiry after reset also shows that nothing else, such as a callback holding a shared
        // pointer, keeps it alive.
        QVERIFY(!weak.expired());
        device.reset();
        QVERIFY(weak.expired());
    }
};

// Supplies a QCoreApplication, whose event loop the QTRY waits depend on. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDevice)
#include "tst_Device.moc"
