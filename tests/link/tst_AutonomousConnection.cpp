// The offline link answers from its register image.

#include "LinkCommand.h"
#include "LinkRecorder.h"

#include "link/AutonomousConnection.h"

#include <QTest>

namespace {

// "R:769,0" a read event with these words, "W" a write event, "E2" an error with code 2.
QString Describe(const LinkEvent &e)
{
    switch (e.Kind) {
    case LinkEvent::Read: {
        QStringList words;
        for (uint16_t w : e.Element.Data)
            words << QString::number(w);
        return QStringLiteral("R:") + words.join(QLatin1Char(','));
    }
    case LinkEvent::Write: return QStringLiteral("W");
    case LinkEvent::Error: return QStringLiteral("E%1").arg(e.Code);
    case LinkEvent::Connect: return QStringLiteral("C");
    case LinkEvent::Disconnect: return QStringLiteral("D");
    }
    return QString();
}

} // namespace

// Checks the events a link reports, in their order. Every test creates its own link, so register
// changes do not carry over from one test or data row to the next.
class tst_AutonomousConnection : public QObject
{
    Q_OBJECT

private slots:
    void answersFromImage_data()
    {
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("events");

        // The link is created with 0x0301, which is 769 in decimal and is what register 0 holds;
        // the other registers of the block start at zero.
        QTest::newRow("fresh identification block") << "r8@0" << "R:769,0,0,0,0,0,0,0";
        // The image ends at register 1099: two words from 1098 reach exactly 1100 and fit, two
        // from 1099 would need 1101.
        QTest::newRow("write at the end is stored") << "w2@1098=7,8 r2@1098" << "W R:7,8";
        // The read afterwards must give 0, not 7: a write that does not fit as a whole stores none
        // of its words.
        QTest::newRow("write past the end fails and changes nothing") << "w2@1099=7,8 r1@1099" << "E2 R:0";
        QTest::newRow("read past the end fails") << "r2@1099" << "E2";
        // A count of zero at 1100 ends at 1100, still within the bound, and gives a read event
        // without words.
        QTest::newRow("empty read at the end") << "r0@1100" << "R:";
        QTest::newRow("one past the end") << "r1@1100" << "E2";
        // 65535 + 2 is 65537, which cut to 16 bits would be 1 and pass a bounds check, so the sum
        // has to be made in a wider type.
        QTest::newRow("no 16-bit wrap on read") << "r2@65535" << "E2";
        QTest::newRow("no 16-bit wrap on write") << "w2@65535=1,2 r1@0" << "E2 R:769";
        QTest::newRow("work mode switch") << "w1@5=16 r8@0" << "W R:769,0,0,0,0,16,0,0";
        QTest::newRow("unlock code is stored") << "w2@6=4660,22136 r2@6" << "W R:4660,22136";
        QTest::newRow("module ID can be overwritten") << "w1@0=1 r1@0" << "W R:1";
    }

    void answersFromImage()
    {
        QFETCH(QString, commands);
        QFETCH(QString, events);

        // A marker text: the comparison at the end shows that even the rows with E2 leave the
        // shared error text alone.
        SetLinkErrorText(QStringLiteral("untouched"));
        auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        const QStringList list = commands.split(QLatin1Char(' '));
        for (const QString &command : list)
            QVERIFY(Enqueue(*link, command));
        // One event for the connect and one for each command, failed ones included: two commands
        // make three events.
        QTRY_COMPARE_WITH_TIMEOUT(int(recorder.All().size()), 1 + int(list.size()), 2000);

        QStringList seen;
        // Starts at 1 to skip the connect event, which the expected strings leave out.
        for (size_t i = 1; i < recorder.All().size(); ++i) {
            seen << Describe(recorder.All()[i]);
            QVERIFY(recorder.All()[i].OnGuiThread);
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), events);
        QCOMPARE(LinkErrorText(), QStringLiteral("untouched"));
        QVERIFY(link->IsConnected());
    }

    void connectAndDisconnectAlwaysSucceed()
    {
        auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0103));
        LinkRecorder recorder(*link);
        link->RequestConnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Connect));
        QVERIFY(link->WriteRegister(5, 1));
        QVERIFY(recorder.WaitFor(LinkEvent::Write));
        link->RequestDisconnect();
        QVERIFY(recorder.WaitFor(LinkEvent::Disconnect));
        link->RequestConnect();
        // The first connect is still in the record, so the wait has to ask for the second.
        QVERIFY(recorder.WaitFor(LinkEvent::Connect, 2));
        QVERIFY(link->ReadRegisters(0, 6));
        QVERIFY(recorder.WaitFor(LinkEvent::Read));
        QStringList seen;
        for (const auto &e : recorder.All())
            seen << Describe(e);
        // the image belongs to the link object and outlives a disconnect
        QCOMPARE(seen.join(QLatin1Char(' ')), QStringLiteral("C W D C R:259,0,0,0,0,1"));

        // A second link with the same ID must read 0 in register 5, where the first one holds 1,
        // so the image is not shared between links.
        auto fresh = CreateLink<TAutonomousConnection>(uint16_t(0x0103));
        LinkRecorder freshRecorder(*fresh);
        fresh->RequestConnect();
        QVERIFY(freshRecorder.WaitFor(LinkEvent::Connect));
        QVERIFY(fresh->ReadRegisters(0, 6));
        QVERIFY(freshRecorder.WaitFor(LinkEvent::Read));
        QCOMPARE(freshRecorder.Last(LinkEvent::Read)->Element.Data, std::vector<uint16_t>({0x0103, 0, 0, 0, 0, 0}));
    }

    // A request made inside the event handler of the opposite request is served in a later pass.
    void requestFromHandlerIsKept()
    {
        auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        LinkRecorder recorder(*link);
        int connects = 0;
        int disconnects = 0;
        // The handlers capture a plain pointer, so the link does not end up owning itself through
        // its own callbacks.
        TConnectionInterface *raw = link.get();
        link->SetOnConnect([&] {
            // Only the first connect asks for a disconnect, and only the first disconnect for a
            // connect, so the chain stops after connect, disconnect, connect. If either request
            // were lost, connects would stay at 1 and the wait would time out.
            if (++connects == 1)
                raw->RequestDisconnect();
        });
        link->SetOnDisconnect([&] {
            if (++disconnects == 1)
                raw->RequestConnect();
        });
        link->RequestConnect();
        QTRY_COMPARE_WITH_TIMEOUT(connects, 2, 2000);
        QCOMPARE(disconnects, 1);
        QVERIFY(link->IsConnected());
    }
};

QTEST_GUILESS_MAIN(tst_AutonomousConnection)
#include "tst_AutonomousConnection.moc"
