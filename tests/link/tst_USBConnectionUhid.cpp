// The USB HID link on the system's own HID back-end, with a virtual device made through /dev/uhid.
// Skipped where the machine offers no uhid.

#include "LinkRecorder.h"

#include "link/USBConnection.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

// A vendor-defined device with one unnumbered 64-byte input and output report.
const uint8_t Descriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
    0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0,
};

bool Send(int fd, const uhid_event &ev) { return write(fd, &ev, sizeof ev) == ssize_t(sizeof ev); }

} // namespace

class tst_USBConnectionUhid : public QObject
{
    Q_OBJECT

private slots:
    void virtualDeviceIsFoundAndWritten()
    {
        const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            QSKIP("no /dev/uhid on this machine");
        auto closeFd = qScopeGuard([fd] { close(fd); });

        uhid_event create{};
        create.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char *>(create.u.create2.name), "zv-test-module");
        create.u.create2.rd_size = sizeof Descriptor;
        create.u.create2.bus = 0x03;    // USB
        create.u.create2.vendor = TUSBConnection::DeviceVendorId;
        create.u.create2.product = TUSBConnection::DeviceProductId;
        std::memcpy(create.u.create2.rd_data, Descriptor, sizeof Descriptor);
        QVERIFY(Send(fd, create));

        // without device nodes (a container without devtmpfs) nothing can be opened: not ours to test
        const bool node = QTest::qWaitFor([] {
            return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("hidraw*")}, QDir::System).isEmpty();
        }, 5000);
        if (!node)
            QSKIP("no hidraw device node appears for the virtual device");

        auto link = CreateLink<TUSBConnection>(CreateSystemHidBackend(), 20);
        LinkRecorder recorder(*link);
        int arrived = 0;
        int removed = 0;
        link->SetOnDeviceArrived([&] { ++arrived; });
        link->SetOnDeviceRemoved([&] { ++removed; });
        QTRY_COMPARE_WITH_TIMEOUT(arrived, 1, 10000);

        const uint16_t words[] = {0x1122, 0x3344};
        QVERIFY(link->WriteRegisters(0x0102, 2, words));
        QByteArray output;
        QVERIFY(QTest::qWaitFor([&] {
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                uhid_event ev{};
                if (read(fd, &ev, sizeof ev) <= 0)
                    return false;
                if (ev.type == UHID_OUTPUT)
                    output = QByteArray(reinterpret_cast<const char *>(ev.u.output.data), ev.u.output.size);
            }
            return !output.isEmpty();
        }, 10000));
        // the kernel may pass the unnumbered report with or without its ID byte
        QVERIFY2(output.contains(QByteArray::fromHex("100201020022114433")), output.toHex(' ').constData());
        QVERIFY(recorder.WaitFor(LinkEvent::Write));

        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        QVERIFY(Send(fd, destroy));
        QTRY_COMPARE_WITH_TIMEOUT(removed, 1, 10000);
        QVERIFY(!link->IsConnected());
    }
};

QTEST_GUILESS_MAIN(tst_USBConnectionUhid)
#include "tst_USBConnectionUhid.moc"
