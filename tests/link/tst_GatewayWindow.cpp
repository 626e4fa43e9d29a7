// A module behind a Modbus TCP gateway that answers with a unit identifier of its own: through the
// main window and its connection dialog, the module is identified, its window opens and polls, and
// no command fails.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "SimulatedModule.h"

#include <QTemporaryDir>
#include <QTest>

class tst_GatewayWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings());
    }

    void init() { QVERIFY(F.CreateShown()); }
    void cleanup() { F.Destroy(); }

    void windowPollsThroughAGateway_data()
    {
        QTest::addColumn<int>("unit");
        QTest::newRow("unit 1") << 1;
        QTest::newRow("unit 0") << 0;
    }

    void windowPollsThroughAGateway()
    {
        QFETCH(int, unit);
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x0301, 4242, 0x01000203, 0);
        module.SetOtherUnit(unit);
        module.SetFault(SimulatedModule::Fault::OtherUnit);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->DeviceForm() != nullptr, 10000);

        // The window's polls go on; the link hands each reply over before it sends the next request,
        // so a failed one is in the log by the time a later read comes.
        for (int poll = 0; poll < 3; ++poll) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest([](const SimulatedModule::Request &r) { return r.Function == 3; }));
        }
        for (const QString &line : F.LogLines())
            QVERIFY2(!line.contains(QStringLiteral("[!]")) && !line.contains(QStringLiteral("Соединение завершено")),
                     qPrintable(line));
        QVERIFY(F.Window->DeviceForm() != nullptr);
    }
};

QTEST_MAIN(tst_GatewayWindow)
#include "tst_GatewayWindow.moc"
