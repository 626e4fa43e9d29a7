// The KM300 calibrator driver: its frames against literal bytes, and the driver against a scripted
// calibrator on a socat pty pair.

#include "ScriptedInstruments.h"

#include "instruments/KM300.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Turns a literal into raw bytes, two hex digits to a byte.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Given to the driver in init. requestFrames builds a driver without them, as it does not use a
// port.
constexpr TSerialTimings TestTimings{400, 50, 1000};

// Reduces recorded requests to their command bytes, so that a test can compare the order of
// commands in one line.
std::vector<int> Commands(const std::vector<QByteArray> &requests)
{
    std::vector<int> commands;
    for (const QByteArray &r : requests)
        commands.push_back(KM300Command(r));
    return commands;
}

} // namespace

// Checks the driver on two levels. The static conversions and the frame builder are compared with
// literal bytes; the exchanges run against a scripted peer at the other end of a pty pair, where a
// test chooses the replies and then reads back the requests received.
class tst_KM300 : public QObject
{
    Q_OBJECT

private:
    // Cuts the incoming bytes into requests with SplitKM300Frame. It is opened and closed around
    // each test, and a test that needs replies starts the peer itself.
    PtyInstrument Pty{SplitKM300Frame};
    // Made anew for each test, because the driver remembers the mode it last put the calibrator in
    // and that would change the next test's requests.
    std::unique_ptr<TKM300> Driver;

private slots:
    void init()
    {
        if (!Pty.Open())
            QSKIP("socat did not make a pty pair");
        // The 85 is 0x55, the byte seen fourth in the requests and first in the replies. The 1 is
        // the opposite address: first in the requests, fourth in the replies.
        Driver = std::make_unique<TKM300>(1, 85, TestTimings);
        // Ports count from 1, and the pty is the first and only entry of the list; noPortNoConnect
        // tries 0 and 2.
        Driver->SetPort(1);
    }
    void cleanup()
    {
        // The driver goes first, so that it closes its port while the pty pair still exists.
        Driver.reset();
        Pty.Close();
    }

    // The second byte is a length that counts what lies between itself and the check byte. In 01
    // 03 44 55 01 40 these are the three bytes 44 55 01, of which the last is the command, and 40
    // is the check byte.
    void requestFrames_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("1 hello") << 1 << Hex("010344550140");
        QTest::newRow("4 identity") << 4 << Hex("01034455047B");
        QTest::newRow("20 generate") << 0x14 << Hex("0103445514AC");
        QTest::newRow("32 measuring") << 0x20 << Hex("01034455206E");
        QTest::newRow("33 measure") << 0x21 << Hex("01034455218B");
    }
    void requestFrames()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, frame);
        TKM300 km(1, 0x55);
        QCOMPARE(km.RequestFrame(uint8_t(command), {}).toHex(' '), frame.toHex(' '));
    }

    void checkByte()
    {
        // CRC-7/MVB check value 0x1F over "123456789", parity 1 (33 one bits): ~(0x80 + 0x1F).
        QCOMPARE(TKM300::CheckByte(reinterpret_cast<const uint8_t *>("123456789"), 9), uint8_t(0x60));
        const QByteArray reply = Hex("55070401211DCD6500E1");
        const auto *bytes = reinterpret_cast<const uint8_t *>(reply.constData());
        // The check leaves out the first byte, the address, and the check byte itself: of the ten
        // bytes of this reply it covers the eight from index 1 to 8.
        QCOMPARE(TKM300::CheckByte(bytes + 1, 8), uint8_t(0xE1));
    }

    // The data are eight decimal digits packed two to a byte, then 0x80 plus the range, then four
    // zero bytes. The range fixes the place of the decimal point. In range 2 there are two digits
    // before it, so 5 is 05 00 00 00; in range 0 there are three, so 12.5 is 01 25 00 00; in range
    // 1 there is one.
    void setPointData_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("5 V in 0..10 V") << 5.0 << 2 << true << Hex("050000008200000000");
        QTest::newRow("12.5 mV in 0..100 mV") << 12.5 << 0 << true << Hex("012500008000000000");
        QTest::newRow("9.87654321 in 0..10 V") << 9.87654321 << 2 << true << Hex("098765438200000000");
        QTest::newRow("9.87654321 in 0..1 V") << 9.87654321 << 1 << true << Hex("987654328100000000");
        QTest::newRow("0 in range 4") << 0.0 << 4 << true << Hex("000000008400000000");
        // The largest value tried in range 4: there are nine digits, and the ninth is dropped
        // instead of being rounded up, which would need a further place.
        QTest::newRow("9999.99999 in range 4") << 9999.99999 << 4 << true << Hex("999999998400000000");
        QTest::newRow("range 5") << 1.0 << 5 << false << QByteArray();
        QTest::newRow("negative") << -0.5 << 2 << false << QByteArray();
        QTest::newRow("10 in 0..1 V") << 10.0 << 1 << false << QByteArray();
        // Below 10 as it stands, but rounded to the seven decimals of this range it becomes
        // 10.0000000, which no longer fits. The limit thus has to be tested after rounding.
        QTest::newRow("rounds up past 0..1 V") << 9.999999999 << 1 << false << QByteArray();
        QTest::newRow("1000 mV") << 1000.0 << 0 << false << QByteArray();
        // NaN fails every ordinary comparison, so a plain range test could let it through; it
        // needs a refusal of its own.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 2 << false << QByteArray();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << false << QByteArray();
    }
    void setPointData()
    {
        QFETCH(double, value);
        QFETCH(int, range);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, data);
        QByteArray out;
        QCOMPARE(TKM300::SetPointData(value, uint8_t(range), out), accepted);
        // After a refusal the content of out is left open, and callers must not use it.
        if (accepted)
            QCOMPARE(out.toHex(' '), data.toHex(' '));
    }

    // Four bytes, high byte first, form a signed number in steps of 0.00000001 V. 1DCD6500 is
    // 500000000, hence 5 V; FFFFFF9C is -100, hence -0.000001 V.
    void measurementValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("volts");
        QTest::newRow("5 V") << Hex("1DCD6500") << 5.0;
        QTest::newRow("-1 uV") << Hex("FFFFFF9C") << -0.000001;
        QTest::newRow("0") << Hex("00000000") << 0.0;
    }
    void measurementValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, volts);
        QCOMPARE(TKM300::MeasurementValue(reinterpret_cast<const uint8_t *>(bytes.constData())), volts);
    }

    void connectIdentifiesAndSwitchesModes()
    {
        Pty.StartPeer([](const QByteArray &r) { return GoodCalibrator(r); });
        QVERIFY(Driver->Connect());
        QVERIFY(Driver->IsConnected());
        QCOMPARE(Driver->DeviceInfo().Model, QStringLiteral("KM300P"));
        QCOMPARE(Driver->DeviceInfo().Year, uint8_t(21));
        QCOMPARE(Driver->DeviceInfo().SerialNumber, uint16_t(0x1234));

        double value = 0;
        QVERIFY(Driver->Measure(value));
        QCOMPARE(value, 5.0);
        QVERIFY(Driver->Measure(value));
        QVERIFY(Driver->SetOutput(5.0, 2));
        QVERIFY(Driver->SetOutput(1.0, 2));
        const auto requests = Pty.Peer->Requests();
        // Connecting sends 1 and 4. A mode command goes out when the mode changes: 0x20 before the
        // first measurement and 0x14 before the first output, but neither before the second one.
        QCOMPARE(Commands(requests), std::vector<int>({1, 4, 0x20, 0x21, 0x21, 0x14, 0x10, 0x10}));
        // Index 6 is the first output request. Its length byte 0C is 12: three bytes up to the
        // command and nine of data.
        QCOMPARE(requests[6].toHex(' '), Hex("010C44551005000000820000000029").toHex(' '));

        Driver->Disconnect();
        QVERIFY(!Driver->IsConnected());
        QCOMPARE(Driver->DeviceInfo().Model, TKM300::DisconnectedText);
        Driver->Disconnect(); // a closed port: nothing
    }

    void unknownModelStillConnects()
    {
        // The 6 makes the scripted calibrator name a model that the driver has no text for; this
        // must not stop the connection.
        Pty.StartPeer([](const QByteArray &r) { return GoodCalibrator(r, 6); });
        QVERIFY(Driver->Connect());
        QCOMPARE(Driver->DeviceInfo().Model, TKM300::UnknownModelText);
    }

    void noPortNoConnect()
    {
        Pty.StartPeer([](const QByteArray &r) { return GoodCalibrator(r); });
        Driver->SetPort(0);
        QVERIFY(!Driver->Connect());
        Driver->SetPort(2); // not in the port list
        QVERIFY(!Driver->Connect());
        // In neither case may a byte have reached the calibrator.
        QVERIFY(Pty.Peer->Requests().empty());
    }

    void silentCalibratorDoesNotConnect()
    {
        // An empty reply stands for silence, so the driver runs into its time limit.
        Pty.StartPeer([](const QByteArray &) { return QByteArray(); });
        QVERIFY(!Driver->Connect());
        QVERIFY(!Driver->IsConnected());
        QCOMPARE(Driver->DeviceInfo().Model, TKM300::DisconnectedText);
    }

    // Refused replies: false, port still open, identity unchanged, and the next exchange works.
    void refusedReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // A correct reply of 5 V. The rows below spoil one thing at a time, so that each refusal
        // has a single cause.
        const QByteArray good = KM300Reply(0x21, Hex("1DCD6500"));
        QByteArray badCheck = good;
        badCheck[badCheck.size() - 1] = char(badCheck.back() ^ 0x01);
        QByteArray wrongHost = good;
        // The check byte needs no correction, as the first byte is not covered by it; the address
        // is the one thing wrong here.
        wrongHost[0] = char(0x56);
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("bad check byte") << badCheck;
        QTest::newRow("wrong host") << wrongHost;
        QTest::newRow("wrong echo") << KM300Reply(0x20, Hex("1DCD6500"));
        // The check byte is worked out afresh over the altered type byte, so the frame is refused
        // for its type and not for its check.
        QTest::newRow("wrong type") << [] {
            QByteArray f = Hex("55070501211DCD6500");
            f.append(char(TKM300::CheckByte(reinterpret_cast<const uint8_t *>(f.constData()) + 1, 8)));
            return f;
        }();
        QTest::newRow("no data") << KM300Reply(0x21, {});
        QTest::newRow("length 200") << Hex("55C804012100000000") + QByteArray(200, '\x11');
        // Too short a length to cover the type, the address and the repeated command, which take
        // three bytes.
        QTest::newRow("length 2") << Hex("550204");
    }
    void refusedReplies()
    {
        QFETCH(QByteArray, reply);
        bool mangle = true;
        Pty.StartPeer([&mangle, reply](const QByteArray &r) {
            // Spoils the measurement reply alone. The connection and the change of mode get good
            // answers, so that the driver reaches the measurement.
            return KM300Command(r) == 0x21 && mangle ? reply : GoodCalibrator(r);
        });
        QVERIFY(Driver->Connect());
        // Starts different from 0 to show that a failed measurement overwrites it with 0.
        double value = 1;
        QVERIFY(!Driver->Measure(value));
        QCOMPARE(value, 0.0);
        QVERIFY(Driver->IsConnected());
        QCOMPARE(Driver->DeviceInfo().Model, QStringLiteral("KM300P"));

        // With the peer answering properly again, the next exchange must succeed on the same open
        // port; bytes left over from a refused reply must not be taken for its beginning.
        Pty.Peer->SetResponder([](const QByteArray &r) { return GoodCalibrator(r); });
        QVERIFY(Driver->Measure(value));
        QCOMPARE(value, 5.0);
    }

    void badSetPointSendsNothing()
    {
        Pty.StartPeer([](const QByteArray &r) { return GoodCalibrator(r); });
        QVERIFY(Driver->Connect());
        double value;
        // Puts the calibrator into measuring mode, so that the first accepted output needs a 0x14.
        // If a refused set point sent that command early, the list below would differ.
        QVERIFY(Driver->Measure(value));
        Pty.Peer->ClearRequests();
        QVERIFY(!Driver->SetOutput(-1.0, 2));
        QVERIFY(!Driver->SetOutput(std::nan(""), 2));
        QVERIFY(!Driver->SetOutput(1.0, 5));
        QVERIFY(Driver->SetOutput(9.87654321, 1));
        const auto requests = Pty.Peer->Requests();
        // Refused values must be caught before the change of mode, not merely before the output
        // request itself.
        QCOMPARE(Commands(requests), std::vector<int>({0x14, 0x10}));
        QCOMPARE(requests[1].mid(5, 4).toHex(' '), Hex("98765432").toHex(' '));
    }

    void hangUpClosesThePort()
    {
        Pty.StartPeer([](const QByteArray &r) { return GoodCalibrator(r); });
        QVERIFY(Driver->Connect());
        Pty.HangUp();
        double value;
        QVERIFY(!Driver->Measure(value));
        // Here the line itself is gone, so the driver closes the port and forgets the identity.
        // After a refused reply it keeps both.
        QVERIFY(!Driver->IsConnected());
        QCOMPARE(Driver->DeviceInfo().Model, TKM300::DisconnectedText);
    }
};

// Uses a main without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(tst_KM300)
#include "tst_KM300.moc"
