// The USB HID link against a stand-in device: presence, output reports, input reports, failures.

#include "FakeHidBackend.h"
#include "LinkCommand.h"
#include "LinkRecorder.h"

#include "link/USBConnection.h"

#include <QTest>

#include <thread>

namespace {

const uint16_t Vid = TUSBConnection::DeviceVendorId;
const uint16_t Pid = TUSBConnection::DeviceProductId;

QString Hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// One link over a fake backend, polling fast, with its USB events counted.
struct UsbFixture
{
    std::shared_ptr<FakeHidBackend> Backend = std::make_shared<FakeHidBackend>();
    std::shared_ptr<TUSBConnection> Link = CreateLink<TUSBConnection>(Backend, 5);
    LinkRecorder Recorder{*Link};
    int Arrived = 0;
    int Removed = 0;
    bool EventsOnGui = true;
    struct Report { QByteArray Data; int Id; int First; };
    std::vector<Report> Reports;

    UsbFixture()
    {
        auto onGui = [this] { EventsOnGui = EventsOnGui && QThread::currentThread() == qApp->thread(); };
        Link->SetOnDeviceArrived([this, onGui] { onGui(); ++Arrived; });
        Link->SetOnDeviceRemoved([this, onGui] { onGui(); ++Removed; });
        Link->SetOnReportReceived([this, onGui](const QByteArray &data, uint8_t id, uint8_t first) {
            onGui();
            Reports.push_back({data, id, first});
        });
    }
    // Lets the controller scan the devices a few more times, so that what it would do has been done.
    bool Settle()
    {
        const int target = Backend->Scans() + 3;
        return QTest::qWaitFor([&] { return Backend->Scans() >= target; }, 5000);
    }
    bool PlugAndArrive(const std::string &path)
    {
        const int before = Arrived;
        Backend->Plug(path, Vid, Pid);
        return QTest::qWaitFor([&] { return Arrived > before; }, 5000);
    }
};

} // namespace

class tst_USBConnection : public QObject
{
    Q_OBJECT

private slots:
    // Each test's links are gone before the next begins.
    void cleanup() { QVERIFY(TConnectionInterface::WaitForReleasedLinks()); }

    void writeBecomesOneOutputReport_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("from");          // first byte compared
        QTest::addColumn<QString>("bytes");     // expected from there; empty: nothing is sent

        QTest::newRow("two registers") << "w2@258=4386,13124" << 0 << "00 10 02 01 02 00 22 11 44 33";
        QTest::newRow("one register, top address") << "w1@65535=513" << 0 << "00 10 ff ff 01 00 01 02";
        // words 100..128: the last two end the report's data at byte 63
        QTest::newRow("29 registers fill the report") << "w29@0" << 0 << "00 10 00 00 1d 00 64 00 65 00";
        QTest::newRow("29 registers, last words") << "w29@0" << 60 << "7f 00 80 00 00";
        QTest::newRow("30 registers are refused") << "w30@0" << 0 << "";
    }

    void writeBecomesOneOutputReport()
    {
        QFETCH(QString, command);
        QFETCH(int, from);
        QFETCH(QString, bytes);

        UsbFixture f;
        QVERIFY(f.PlugAndArrive("/dev/hidraw0"));
        QVERIFY(f.Link->IsConnected());
        QVERIFY(Enqueue(*f.Link, command));
        const bool refused = bytes.isEmpty();
        QVERIFY(f.Recorder.WaitFor(refused ? LinkEvent::Error : LinkEvent::Write));
        const auto written = f.Backend->Written("/dev/hidraw0");
        if (refused) {
            QCOMPARE(f.Recorder.Last(LinkEvent::Error)->Code, 2);
            QVERIFY(written.empty());
            QCOMPARE(f.Link->HidErrorCount(), 0);
            return;
        }
        QCOMPARE(int(written.size()), 1);
        QCOMPARE(written[0].size(), 65);
        QCOMPARE(Hex(written[0].mid(from, (bytes.size() + 1) / 3)), bytes);
        QCOMPARE(f.Recorder.Count(LinkEvent::Error), 0);
    }

    void onlyTheModuleDeviceConnects_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("connects");

        QTest::newRow("module") << int(Vid) << int(Pid) << true;
        QTest::newRow("other vendor") << int(Vid + 1) << int(Pid) << false;
        QTest::newRow("other product") << int(Vid) << int(Pid ^ 0x100) << false;
    }

    void onlyTheModuleDeviceConnects()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(bool, connects);

        UsbFixture f;
        f.Backend->Plug("/dev/hidraw3", uint16_t(vendor), uint16_t(product));
        f.Backend->Send("/dev/hidraw3", QByteArray::fromHex("000102"));
        QVERIFY(f.Settle());
        QTRY_COMPARE_WITH_TIMEOUT(f.Arrived, connects ? 1 : 0, 2000);
        QCOMPARE(f.Link->IsConnected(), connects);
        QCOMPARE(f.Backend->Opens("/dev/hidraw3"), connects ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(f.Reports.size()), connects ? 1 : 0, 2000);
        QVERIFY(f.Recorder.All().empty());
    }

    // A second device arriving while connected changes nothing; unplugging the device in use ends
    // the connection once, and the link takes the matching device still attached.
    void arrivalsAndRemovals()
    {
        UsbFixture f;
        QVERIFY(f.PlugAndArrive("/dev/hidraw0"));
        f.Backend->Plug("/dev/hidraw1", Vid, Pid);
        QVERIFY(f.Settle());
        QCOMPARE(f.Arrived, 1);
        QCOMPARE(f.Backend->Opens("/dev/hidraw1"), 0);

        // the device not in use leaving keeps the connection
        f.Backend->Unplug("/dev/hidraw1");
        QVERIFY(f.Settle());
        QCOMPARE(f.Removed, 0);
        QVERIFY(f.Link->IsConnected());
        f.Backend->Plug("/dev/hidraw1", Vid, Pid);

        f.Backend->Unplug("/dev/hidraw0");
        QTRY_COMPARE_WITH_TIMEOUT(f.Removed, 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.Arrived, 2, 5000);
        QVERIFY(f.Link->IsConnected());
        QVERIFY(f.Link->WriteRegister(7, 1));
        QVERIFY(f.Recorder.WaitFor(LinkEvent::Write));
        QCOMPARE(int(f.Backend->Written("/dev/hidraw1").size()), 1);

        f.Backend->Unplug("/dev/hidraw1");
        QTRY_VERIFY_WITH_TIMEOUT(!f.Link->IsConnected(), 5000);
        QVERIFY(f.Settle());
        QCOMPARE(f.Removed, 2);
        QCOMPARE(f.Arrived, 2);
        QVERIFY(f.EventsOnGui);

        // commands queued without a device are dropped, not sent anywhere
        QVERIFY(f.Link->WriteRegister(7, 2));
        QVERIFY(f.Settle());
        QTRY_COMPARE_WITH_TIMEOUT(f.Link->QueueLength(), 0, 2000);
        QCOMPARE(f.Recorder.Count(LinkEvent::Write), 1);
        QVERIFY(f.PlugAndArrive("/dev/hidraw0"));
    }

    // What the link cannot do is reported as a failure, never passed over silently.
    void unsupportedOperationsFail()
    {
        UsbFixture f;
        f.Link->RequestConnect();
        QVERIFY(f.Recorder.WaitFor(LinkEvent::Error, 1, 5000, 0));
        QVERIFY(f.PlugAndArrive("/dev/hidraw0"));
        QVERIFY(f.Link->ReadRegisters(0, 8));
        QVERIFY(f.Recorder.WaitFor(LinkEvent::Error, 1, 5000, 2));
        QCOMPARE(f.Recorder.Count(LinkEvent::Read), 0);
        f.Link->RequestDisconnect();
        QVERIFY(f.Recorder.WaitFor(LinkEvent::Error, 1, 5000, 1));
        QVERIFY(f.Link->IsConnected());
        QCOMPARE(f.Recorder.Count(LinkEvent::Disconnect), 0);

        // a short write is a failed command and a counted HID error
        f.Backend->SetWriteResult("/dev/hidraw0", 64);
        QVERIFY(f.Link->WriteRegister(1, 1));
        QVERIFY(f.Recorder.WaitFor(LinkEvent::Error, 2, 5000, 2));
        QCOMPARE(f.Link->HidErrorCount(), 1);
        QCOMPARE(f.Recorder.Count(LinkEvent::Write), 0);
        QCOMPARE(f.Recorder.Count(LinkEvent::Connect), 0);
    }

    void inputReportsReachTheOwner()
    {
        UsbFixture f;
        QVERIFY(f.PlugAndArrive("/dev/hidraw0"));
        f.Backend->Send("/dev/hidraw0", QByteArray::fromHex("00a1b2c3"));
        f.Backend->Send("/dev/hidraw0", QByteArray::fromHex("00"));
        QTRY_COMPARE_WITH_TIMEOUT(int(f.Reports.size()), 2, 5000);
        QCOMPARE(Hex(f.Reports[0].Data), QStringLiteral("a1 b2 c3"));
        QCOMPARE(f.Reports[0].Id, 0);
        QCOMPARE(f.Reports[0].First, 0xa1);
        QCOMPARE(f.Reports[1].Data.size(), 0);
        QCOMPARE(f.Reports[1].First, 0);
        QVERIFY(f.EventsOnGui);
    }

    // Letting go of the link while its controller waits for the GUI thread to run an event ends
    // cleanly and never runs the event.
    void releasedWhileAnEventWaits()
    {
        auto backend = std::make_shared<FakeHidBackend>();
        backend->Plug("/dev/hidraw0", Vid, Pid);
        auto link = CreateLink<TUSBConnection>(backend, 5);
        bool ran = false;
        link->SetOnDeviceArrived([&ran] { ran = true; });
        // no event processing here: the arrival stays waiting for the GUI thread
        QDeadlineTimer deadline(5000);
        while (!link->IsConnected() && !deadline.hasExpired())
            std::this_thread::yield();
        QVERIFY(link->IsConnected());
        link.reset();
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QVERIFY(TConnectionInterface::WaitForReleasedLinks());
    }
};

QTEST_GUILESS_MAIN(tst_USBConnection)
#include "tst_USBConnection.moc"
