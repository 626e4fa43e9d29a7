// The Metran-510-PKM driver against the library simulator, with an injected clock: the order of the
// library calls, the results and the time limit.

#include "instruments/Metran510.h"
#include "instruments/Metran510Simulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
using Names = std::vector<QString>;
}

// Gives the driver a simulated library and a clock that moves when a test moves it. The simulator
// records the calls it receives, and its public fields decide their results, so a test sets the
// fields, calls the driver and then compares the record.
class tst_Metran510 : public QObject
{
    Q_OBJECT

private:
    // Dangles as soon as Driver is reset or replaced; Make sets both together.
    TMetran510Simulator *Sim = nullptr; // owned by Driver
    std::unique_ptr<TMetran510> Driver;
    // The driver's clock in milliseconds. It stands still unless OnGeneratePass adds to it, so the
    // time limit is tested without real waiting.
    int64_t Now = 0;

    void Make()
    {
        auto sim = std::make_unique<TMetran510Simulator>();
        // The address is taken before the move, after which the local pointer is empty.
        Sim = sim.get();
        Driver = std::make_unique<TMetran510>(std::move(sim), [this] { return Now; });
    }

private slots:
    void init()
    {
        Now = 0;
        Make();
    }
    void cleanup() { Driver.reset(); }

    // The column checks holds the results of the two connection checks made in one Connect. The
    // first may fail, as in 5, 0; the second decides. Result 0 means connected, 1 that the port
    // did not open and 3 that the connection was not confirmed. In the last case the opened port
    // must be closed again, hence 0 open ports.
    void connectResults_data()
    {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<QList<int>>("checks");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("openPorts");
        QTest::newRow("connected") << 0 << QList<int>{0, 0} << 0 << true << 1;
        QTest::newRow("second check decides") << 0 << QList<int>{5, 0} << 0 << true << 1;
        QTest::newRow("port did not open") << 7 << QList<int>{} << 1 << false << 0;
        QTest::newRow("not confirmed") << 0 << QList<int>{0, 9} << 3 << false << 0;
    }
    void connectResults()
    {
        QFETCH(int, openResult);
        QFETCH(QList<int>, checks);
        QFETCH(int, result);
        QFETCH(bool, connected);
        QFETCH(int, openPorts);
        Sim->OpenPortResult = openResult;
        Sim->CheckConnectionResults.assign(checks.begin(), checks.end());
        Driver->SetPort(4);
        QCOMPARE(int(Driver->Connect()), result);
        QCOMPARE(Driver->IsConnected(), connected);
        QCOMPARE(Sim->OpenPorts(), openPorts);
        // The port number has to be given to the library as the second call, before the port is
        // opened.
        QCOMPARE(Sim->Calls()[1], (TMetran510Simulator::TCall{"PKMSetComPortNo", {4}}));
    }

    // The port is closed exactly once, whatever the order of connects and disconnects.
    void portClosedExactlyOnce()
    {
        QCOMPARE(int(Driver->Connect()), 0);
        QCOMPARE(int(Driver->Connect()), 0); // closes first
        QCOMPARE(Sim->OpenPorts(), 1);
        Driver->Disconnect();
        Driver->Disconnect();
        QCOMPARE(Sim->OpenPorts(), 0);
        QVERIFY(!Driver->IsConnected());

        // Applies to the checks here, as this test assigns no list of results.
        Sim->CheckConnectionDefault = 1;
        QCOMPARE(int(Driver->Connect()), 3);
        QCOMPARE(Sim->OpenPorts(), 0);
        Sim->CheckConnectionDefault = 0;
        QCOMPARE(int(Driver->Connect()), 0);
        Sim->ClearCalls();
        // A separate handle on the record, which stays alive when the driver destroys the
        // simulator; Sim itself must not be used after the reset.
        const auto log = Sim->CallLog();
        Driver.reset(); // closes the open port, then releases the object
        Names names;
        for (const auto &call : *log)
            names.push_back(call.Name);
        // The port is closed before the library object is released, as the closing call needs that
        // object.
        QCOMPARE(names, Names({"PKMClosePort", "ReleaseMetran510PKM"}));

        // After a disconnect the destructor closes nothing more.
        Make();
        QCOMPARE(int(Driver->Connect()), 0);
        Driver->Disconnect();
        Sim->ClearCalls();
        const auto log2 = Sim->CallLog();
        Driver.reset();
        QCOMPARE(log2->size(), size_t(1));
        QCOMPARE(log2->front().Name, QStringLiteral("ReleaseMetran510PKM"));
    }

    void generationOrder()
    {
        QCOMPARE(int(Driver->Connect()), 0);
        Sim->ClearCalls();
        QVERIFY(Driver->GenerateCurrent(20.0));
        QCOMPARE(Sim->Present(), 20.0);
        const auto &calls = Sim->Calls();
        QCOMPARE(calls.front(), (TMetran510Simulator::TCall{"PKMConfigureCurrentGeneration", {0, 20.0}}));
        // More than three calls means that at least one pass was not enough and the generation was
        // repeated.
        QVERIFY(calls.size() > 3);
        // Call 0 is the configuration; the rest are pairs of generate and completion check at 1
        // and 2, 3 and 4, and so on. The total is therefore odd, which keeps calls[i + 1] within
        // the list.
        for (size_t i = 1; i < calls.size(); i += 2) {
            QCOMPARE(calls[i].Name, QStringLiteral("PKMGenerateCurrent"));
            QCOMPARE(calls[i + 1].Name, QStringLiteral("PKMIsCurrentGenerationComplete"));
            QCOMPARE(calls[i + 1].Args.front(), 20.0);
        }
        Sim->ClearCalls();
        QVERIFY(Driver->GenerateVoltage(5.0));
        QCOMPARE(Sim->Calls().front(), (TMetran510Simulator::TCall{"PKMConfigureVoltageGeneration", {5.0}}));
        QCOMPARE(Sim->Calls()[1].Name, QStringLiteral("PKMGenerateVoltage"));
    }

    // The limit counts whole seconds and strikes when they exceed 10. At 250 ms a pass that is
    // first so after 44 passes, at 11000 ms. At 10999 ms a pass the first one still counts as 10
    // s, so a second is made and ends at 21998 ms. An expected time of -1 is not checked.
    void generationEnds_data()
    {
        QTest::addColumn<bool>("neverComplete");
        QTest::addColumn<int>("errorOnPass");
        QTest::addColumn<int>("msPerPass");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int64_t>("elapsedMs");
        QTest::newRow("completes") << false << -1 << 100 << true << int64_t(-1);
        QTest::newRow("error on first pass") << false << 0 << 100 << false << int64_t(100);
        QTest::newRow("never: gives up after 11 whole seconds") << true << -1 << 250 << false << int64_t(11000);
        QTest::newRow("10.999 s is not yet past the limit") << true << -1 << 10999 << false << int64_t(21998);
    }
    void generationEnds()
    {
        QFETCH(bool, neverComplete);
        QFETCH(int, errorOnPass);
        QFETCH(int, msPerPass);
        QFETCH(bool, result);
        QFETCH(int64_t, elapsedMs);
        QCOMPARE(int(Driver->Connect()), 0);
        Sim->NeverComplete = neverComplete;
        Sim->ErrorOnPass = errorOnPass;
        Sim->OnGeneratePass = [this, msPerPass] { Now += msPerPass; };
        QCOMPARE(Driver->GenerateVoltage(5.0), result);
        if (elapsedMs >= 0)
            QCOMPARE(Now, elapsedMs);
    }

    void completionAfterTheLimitFails()
    {
        QCOMPARE(int(Driver->Connect()), 0);
        // So tight that the first pass cannot count as complete, which forces a second one.
        Sim->Tolerance = 1e-12;
        // Each pass takes 6 s: the first completes nothing, the second passes the limit.
        Sim->OnGeneratePass = [this] { Now += 6000; };
        QVERIFY(!Driver->GenerateCurrent(1.0));
        // Two passes and no third: 12 s is past the limit, and the generation is reported as
        // failed.
        QCOMPARE(Now, int64_t(12000));
    }

    void notConnectedCallsNothing()
    {
        Sim->ClearCalls();
        double value = 2;
        QVERIFY(!Driver->GenerateCurrent(4));
        QVERIFY(!Driver->GenerateVoltage(4));
        QVERIFY(!Driver->MeasureCurrent(value));
        QVERIFY(Sim->Calls().empty());
    }

    void measurementIndicator()
    {
        QCOMPARE(int(Driver->Connect()), 0);
        Sim->ClearCalls();
        double value = 0;
        // 1025 is the smallest number of measurements that reaches the second one with its first
        // argument set to 1.
        for (int i = 0; i < 1025; ++i)
            QVERIFY(Driver->MeasureCurrent(value));
        const auto &calls = Sim->Calls();
        QCOMPARE(calls.size(), size_t(1025));
        // The first argument is 1 at index 0 and again at index 1024, and 0 in the calls checked
        // between them, so the driver has to count its measurements.
        QCOMPARE(calls[0].Args, (std::vector<double>{1, 0}));
        QCOMPARE(calls[1].Args, (std::vector<double>{0, 0}));
        QCOMPARE(calls[2].Args, (std::vector<double>{0, 0}));
        QCOMPARE(calls[1023].Args, (std::vector<double>{0, 0}));
        QCOMPARE(calls[1024].Args, (std::vector<double>{1, 0}));
        // A status of 0 from the library means that the measurement failed.
        Sim->MeasureStatus = 0;
        QVERIFY(!Driver->MeasureCurrent(value));
    }

    void unavailableLibrary()
    {
        TMetran510 driver;
        QVERIFY(!driver.LibraryAvailable());
        QVERIFY(!driver.LibraryProblem().isEmpty());
        // The same code as for a port that did not open, so callers need no extra case for a
        // library that was not loaded.
        QCOMPARE(int(driver.Connect()), 1);
        QVERIFY(!driver.IsConnected());
    }

    void sharedLibraryLoading_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("problemContains");
        QTest::newRow("none") << QString() << false << QString();
        QTest::newRow("simulator") << Metran510SimulatorName << true << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/libmetran.so") << false << QStringLiteral("/nonexistent/libmetran.so");
        // A real library without the calibrator's functions.
        QTest::newRow("missing symbol") << QStringLiteral("libz.so.1") << false << QStringLiteral("CreateMetran510PKM");
    }
    void sharedLibraryLoading()
    {
        QFETCH(QString, name);
        QFETCH(bool, available);
        QFETCH(QString, problemContains);
        const auto library = LoadMetran510Library(name);
        QCOMPARE(library->IsAvailable(), available);
        // Prints the actual problem text on failure, as a bare contains() would not show it.
        QVERIFY2(library->Problem().contains(problemContains), qPrintable(library->Problem()));
        // Loads the library a second time, because the driver takes over the object given to it
        // and the first one is still held here.
        TMetran510 driver(LoadMetran510Library(name));
        // Even an unavailable library yields an object that can be used: Connect then fails with a
        // code instead of crashing.
        QCOMPARE(driver.Connect() == 0, available);
    }
};

QTEST_GUILESS_MAIN(tst_Metran510)
#include "tst_Metran510.moc"
