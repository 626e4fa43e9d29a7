// The 34401A multimeter driver: answers parsed from literal texts, and the driver against a scripted
// meter on a socat pty pair.

#include "ScriptedInstruments.h"

#include "instruments/AG34401A.h"

#include <QTest>

namespace {

// Checks the driver at two levels. The table-driven tests call the static parsers directly; the
// others send requests through port 1 to a scripted peer and compare both the driver's results and
// the lines the peer received. init makes a new pty pair and driver for each test and data row, so
// no state carries over, and the parser tests are skipped too when there is no pair. A test that
// talks to the meter has to call StartPeer before Connect.
constexpr TSerialTimings TestTimings{400, 0, 1000};

} // namespace

class tst_AG34401A : public QObject
{
    Q_OBJECT

private:
    // SplitLine keeps the line feed, so the expected requests below end in \n.
    PtyInstrument Pty{SplitLine};
    std::unique_ptr<TAG34401A> Meter;

    // Usable only between StartPeer and HangUp, since Peer is null outside that span.
    std::vector<QByteArray> Lines() const { return Pty.Peer->Requests(); }

private slots:
    void init()
    {
        if (!Pty.Open())
            QSKIP("socat did not make a pty pair");
        Meter = std::make_unique<TAG34401A>(TestTimings);
        // Port numbers count from 1, and Open put a single entry in the list.
        Meter->SetPort(1);
    }
    void cleanup()
    {
        // The driver goes first because Close hangs up the pty and empties the port list it works
        // with.
        Meter.reset();
        Pty.Close();
    }

    void readings_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("5 with CR") << "+5.00000000E+00\r" << true << 5.0;
        QTest::newRow("negative small") << "-1.23456000E-03\r" << true << -0.00123456;
        QTest::newRow("20 with CR") << "+2.00000000E+01\r" << true << 20.0;
        QTest::newRow("20 without CR") << "+2.00000000E+01" << true << 20.0;
        QTest::newRow("plain point") << "+1.5" << true << 1.5;
        QTest::newRow("comma") << "+1,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("error text") << "#ERROR" << false << 0.0;
        QTest::newRow("bad exponent") << "+1.0E+X\r" << false << 0.0;
    }
    void readings()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // A value no row expects, so a failed parse must leave the output untouched: "+1,5"
        // returns false and out is still -7.
        double out = -7;
        QCOMPARE(TAG34401A::ParseReading(answer, out), ok);
        QCOMPARE(out, ok ? value : -7.0);
    }

    void identities_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("fields");
        // The third of the four fields is checked for presence but not kept: A,B,C,D gives A, B
        // and D.
        QTest::newRow("four fields with CR") << "A,B,C,D\r" << true << QStringList{"A", "B", "D"};
        QTest::newRow("blanks inside a field")
            << "Agilent Technologies,34401A,0,11-5-2\r" << true << QStringList{"Agilent Technologies", "34401A", "11-5-2"};
        QTest::newRow("three fields") << "A,B,C\r" << false << QStringList();
        QTest::newRow("empty") << "" << false << QStringList();
    }
    void identities()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QStringList, fields);
        TAG34401ADeviceInfo info{"x", "y", "z"};
        QCOMPARE(TAG34401A::ParseIdentity(answer, info), ok);
        if (ok)
            QCOMPARE((QStringList{info.Manufacturer, info.Model, info.Version}), fields);
    }

    void connectIdentifiesLocksAndMeasures()
    {
        Pty.StartPeer(GoodMeter);
        QVERIFY(Meter->Connect());
        QCOMPARE(Meter->DeviceInfo().Manufacturer, QStringLiteral("HEWLETT-PACKARD"));
        QCOMPARE(Meter->DeviceInfo().Model, QStringLiteral("34401A"));
        QCOMPARE(Meter->DeviceInfo().Version, QStringLiteral("11-5-2"));

        double value = 0;
        QVERIFY(Meter->MeasureVoltage(value, false));
        QCOMPARE(value, 5.0);
        QVERIFY(Meter->MeasureCurrent(value, true));
        QCOMPARE(value, -0.00123456);
        // Connect itself sends the first two lines, identity and then lock. The flag picks the
        // mode: false asks for DC, true for AC.
        QCOMPARE(Lines(), std::vector<QByteArray>({"*IDN?\n", ":SYSTem:RWLock\n", ":MEASure:VOLTage:DC? DEF,DEF\n",
                                                   ":MEASure:CURRent:AC? DEF,DEF\n"}));

        // A second test on the open port starts afresh and identifies again.
        QVERIFY(Meter->Connect());
        QCOMPARE(Meter->DeviceInfo().Model, QStringLiteral("34401A"));
        Meter->Disconnect();
        QVERIFY(!Meter->IsConnected());
        QCOMPARE(Meter->DeviceInfo().Model, TAG34401A::DisconnectedText);
    }

    void overlongLineWritesNothing()
    {
        Pty.StartPeer(GoodMeter);
        QVERIFY(Meter->Connect());
        QTRY_COMPARE(Lines().size(), size_t(2)); // the lock line has no answer: wait until it came
        Pty.Peer->ClearRequests();
        QString answer;
        // 127 letters and the line feed make 128 characters, which Query refuses.
        QVERIFY(!Meter->Query(QString(127, QLatin1Char('A')) + QLatin1Char('\n'), answer));
        // The lock line serves as a marker: requests arrive in order, so anything sent of the long
        // line would stand before it in Lines(). Query succeeds here although the meter sends no
        // answer to this command.
        QVERIFY(Meter->Query(QStringLiteral(":SYSTem:RWLock\n"), answer));
        QTRY_COMPARE(Lines().size(), size_t(1));
        QCOMPARE(Lines().front(), QByteArray(":SYSTem:RWLock\n"));
    }

    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("silent") << QByteArray();
        // 300 digits with no line feed: the driver has to give up on an answer that never ends.
        QTest::newRow("no line feed, endless") << QByteArray(300, '1');
        QTest::newRow("not a number") << QByteArray("overload\r\n");
    }
    void badAnswers()
    {
        QFETCH(QByteArray, reply);
        // Only the measurement is spoilt; identity and lock still get the good meter's answers, so
        // Connect succeeds.
        Pty.StartPeer([reply](const QByteArray &line) { return line.startsWith(":MEAS") ? reply : GoodMeter(line); });
        QVERIFY(Meter->Connect());
        double value = 3;
        QVERIFY(!Meter->MeasureVoltage(value, false));
        QCOMPARE(value, 3.0);
        // A bad answer costs one reading, not the connection. The next reading must give 5, so
        // leftovers of the 300 digits must not run into it.
        QVERIFY(Meter->IsConnected());

        Pty.Peer->SetResponder(GoodMeter);
        QVERIFY(Meter->MeasureVoltage(value, false));
        QCOMPARE(value, 5.0);
    }

    void silentMeterAnswersError()
    {
        Pty.StartPeer(GoodMeter);
        QVERIFY(Meter->Connect());
        Pty.Peer->SetResponder([](const QByteArray &) { return QByteArray(); });
        QString answer;
        QVERIFY(!Meter->Query(QStringLiteral("*IDN?\n"), answer));
        // Unlike a failed measurement, which keeps the caller's value, a failed Query overwrites
        // the answer with the error text.
        QCOMPARE(answer, TAG34401A::ErrorAnswer);
        QVERIFY(Meter->IsConnected());
    }

    void failedConnectClosesThePort_data()
    {
        QTest::addColumn<QByteArray>("identity");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("three fields") << QByteArray("A,B,C\r\n");
    }
    void failedConnectClosesThePort()
    {
        QFETCH(QByteArray, identity);
        Pty.StartPeer([identity](const QByteArray &) { return identity; });
        QVERIFY(!Meter->Connect());
        QVERIFY(!Meter->IsConnected());
        QCOMPARE(Meter->DeviceInfo().Manufacturer, TAG34401A::DisconnectedText);
        // Port 0 lies outside the numbering from 1, so Connect has to fail for it as well.
        Meter->SetPort(0);
        QVERIFY(!Meter->Connect());
    }

    void hangUpClosesThePort()
    {
        Pty.StartPeer(GoodMeter);
        QVERIFY(Meter->Connect());
        Pty.HangUp();
        double value;
        QVERIFY(!Meter->MeasureCurrent(value, false));
        // Both readings must fail, but the port has to be closed only after the second, so the
        // driver may notice the hang-up on either one.
        QVERIFY(!Meter->MeasureCurrent(value, false));
        QVERIFY(!Meter->IsConnected());
    }
};

QTEST_GUILESS_MAIN(tst_AG34401A)
#include "tst_AG34401A.moc"
