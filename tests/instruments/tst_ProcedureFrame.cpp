// The frame of the automatic procedures on a real timer, with a recording shell: the waiting step and
// its time-out, the connecting wait and the instrument check, cancel, a failing step, set-point retries,
// the moved tick and the pause clock.
#include "RecordingWindowServices.h"

#include "device/DeviceForm.h"
#include "instruments/Instruments.h"
#include "instruments/Metran510Simulator.h"
#include "instruments/ProcedureFrame.h"
#include "instruments/ProcedureTiming.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// The module window a procedure drives: busy with the procedure while its frame runs, else with what
// the test sets.
class THostWindow final : public TDeviceForm
{
public:
    using TDeviceForm::TDeviceForm;
    const TProcedureFrame *Procedure = nullptr;
    TBusy Other = TBusy::None;

    void SetDevice(std::shared_ptr<TDevice>) override {}
    std::shared_ptr<TDevice> GetDevice() override { return nullptr; }
    void ShowMonitoring() override {}
    void SelectPageForMode() override {}
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &) override {}
    void SaveToFile() override {}
    TBusy Busy() const override { return Procedure && Procedure->Running() ? TBusy::Procedure : Other; }
};

} // namespace

class tst_ProcedureFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingWindowServices> Services;
    std::unique_ptr<THostWindow> Host;
    TTaggedTimer *Timer = nullptr;
    TProcedureFrame *Frame = nullptr;
    bool Cancel = false;
    int Ticks = 0;
    int Stops = 0;

    // Runs from state until the frame ends; the number of ticks it took.
    int Run(int state)
    {
        Ticks = 0;
        Timer->Tag = state;
        Timer->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!Frame->Running(), 10000); }();
        return Ticks;
    }
    QStringList Texts() const { return Services->LogTexts(); }
    const TRecordingWindowServices::TLogLine &Last() const { return Services->Log.back(); }

private slots:
    void init()
    {
        TProcedureTiming::Current() = {1, 1, 1};
        Services = std::make_unique<TRecordingWindowServices>();
        Host = std::make_unique<THostWindow>(*Services);
        Timer = new TTaggedTimer(Host.get());
        Frame = new TProcedureFrame(Timer, Cancel, *Host, TProcedureFrame::Kind::Adjustment, {true, true},
                                    QStringLiteral("Запуск"), Host.get());
        Host->Procedure = Frame;
        connect(Timer, &QTimer::timeout, this, [this] { ++Ticks; Frame->Tick(); });
        Frame->OnStop = [this] { ++Stops; };
        Cancel = false;
        Stops = 0;
    }
    void cleanup()
    {
        Host.reset();
        TProcedureTiming::Current() = {};
        TProcedureTiming::PauseClock() = nullptr;
        TProcedureTiming::PauseRecorder() = nullptr;
    }

    // Any state the procedure does not handle waits; its 101st waiting tick ends the run.
    void waitingStateTimesOut_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("a procedure's wait") << 220;
        QTest::newRow("a state nobody names") << 424242;
    }
    void waitingStateTimesOut()
    {
        QFETCH(int, state);
        Frame->OnWork = [](int) { return false; };
        QCOMPARE(Run(state), 101 + 1);
        QCOMPARE(Frame->ProcedureWaitTime, 10100u);
        QCOMPARE(Last().Text, QStringLiteral("Процедура автоматической регулировки прервана по таймауту!"));
        QCOMPARE(Last().Color, TProcedureFrame::Red);
        QVERIFY(Last().Bold);
        QCOMPARE(Timer->Tag, 100);
        QCOMPARE(Stops, 1);
    }

    // Without instruments: the start line, 50 connecting ticks, the failed check; the state stays 111.
    void connectingThenFailedCheck()
    {
        QCOMPARE(Run(100), 1 + 50 + 1);
        QCOMPARE(Texts(), (QStringList{QStringLiteral("Запуск"), TProcedureFrame::InstrumentsMissingText}));
        QCOMPARE(Timer->Tag, 111);
        QCOMPARE(Stops, 1);
    }

    // A step that fails is reported once and ends the run instead of running again forever.
    void failingStepEndsTheRun()
    {
        int calls = 0;
        Frame->OnWork = [&calls](int) -> bool {
            ++calls;
            throw EProcedureError("broken");
        };
        QCOMPARE(Run(300), 1);
        QCOMPARE(calls, 1);
        QCOMPARE(Texts(), QStringList{TProcedureFrame::StepErrorText});
        QCOMPARE(Timer->Tag, 100);
        QCOMPARE(Stops, 1);
    }

    void cancelActsAtTheNextTick()
    {
        Frame->OnWork = [this](int) {
            Cancel = true;   // as the cancel button does between two ticks
            return false;
        };
        QCOMPARE(Run(220), 2);
        QCOMPARE(Last().Text, QStringLiteral("Процедура автоматической регулировки прервана пользователем!"));
        QCOMPARE(Last().Color, TProcedureFrame::Purple);
        QVERIFY(!Cancel);
        QCOMPARE(Timer->Tag, 100);
    }

    // With a moved tick of 0 (the test timing), states that move on follow each other at once, and a
    // waiting state that another advances (as the bench's reply does) goes on without waiting out its
    // tick; only the tick that found the state unchanged counts as waiting time. With the program's
    // own timing every tick keeps its period, a state change included, and a state that another
    // advanced before its tick never waits at all.
    void movedStateTicks_data()
    {
        QTest::addColumn<bool>("programTiming");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<uint32_t>("waited");
        QTest::newRow("moved tick at once") << false << 10 + 1 + 1 + 1 + 1 << 100u;
        QTest::newRow("the program's own ticks") << true << 10 + 1 + 1 + 1 << 0u;
    }
    void movedStateTicks()
    {
        QFETCH(bool, programTiming);
        QFETCH(int, ticks);
        QFETCH(uint32_t, waited);
        TProcedureTiming::Current() = {};
        if (!programTiming) {
            TProcedureTiming::Current().TickMs = 6000;   // one waited-out tick would show at once
            TProcedureTiming::Current().MovedTickMs = 0;
        }
        uint32_t waitedAtAdvance = 12345;
        Frame->OnWork = [&](int state) {
            if (state < 310) {
                Timer->Tag = state + 1;
            } else if (state == 310) {
                QTimer::singleShot(20, Host.get(), [this] { ++Timer->Tag; });
                Timer->Tag = 311;
            } else if (state == 311) {
                return false;
            } else {
                waitedAtAdvance = Frame->ProcedureWaitTime;
                Timer->Tag = TProcedureFrame::StateCompleted;
            }
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run(300), ticks);
        const qint64 elapsed = clock.elapsed();
        if (programTiming)   // the first tick comes at once; a coarse timer may fire up to 5 % early
            QVERIFY2(elapsed >= (ticks - 1) * 90, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < TProcedureTiming::Current().TickMs / 2, qPrintable(QString::number(elapsed)));
        QCOMPARE(waitedAtAdvance, waited);
        QCOMPARE(Frame->ProcedureWaitTime, 0u);   // the working step started the count anew
        QCOMPARE(Last().Text, QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!"));
        QCOMPARE(Timer->Tag, 100);
    }

    // The verifications' reading wait: at each limit the module is asked again, three times, and the
    // fourth limit times out. Another waiting state of the same run times out at its first limit.
    void readingWaitAsksAgain_data()
    {
        QTest::addColumn<int>("waitState");
        QTest::addColumn<int>("repeats");
        QTest::newRow("reading wait") << 204 << 3;
        QTest::newRow("circuit wait") << 201 << 0;
    }
    void readingWaitAsksAgain()
    {
        QFETCH(int, waitState);
        QFETCH(int, repeats);
        Frame->RepeatState = 204;
        Frame->OnRepeat = [this](int count) { Services->AddToLog(QStringLiteral("again %1").arg(count), 0, false); };
        Frame->OnWork = [this, waitState](int state) {
            if (state != 203)
                return false;
            Timer->Tag = waitState;
            return true;
        };
        QCOMPARE(Run(203), 1 + 101 * (repeats + 1) + 1);
        QStringList expected;
        for (int n = 1; n <= repeats; ++n)
            expected << QStringLiteral("again %1").arg(n);
        expected << QStringLiteral("Процедура автоматической регулировки прервана по таймауту!");
        QCOMPARE(Texts(), expected);
        QCOMPARE(Frame->ProcedureWaitTime, 10100u);
    }

    // A pause clock, when set (a test's laboratory), takes the pauses instead of the shell's Delay;
    // the recorder hears of every pause, on the procedure's own timer too, with the step's state.
    void pauseClockTakesThePause()
    {
        QList<uint32_t> taken;
        QStringList recorded;
        TProcedureTiming::PauseClock() = [&taken](uint32_t ms) { taken << ms; };
        TProcedureTiming::PauseRecorder() = [&recorded](int state, uint32_t ms) {
            recorded << QStringLiteral("%1 %2").arg(state).arg(ms);
        };
        QTimer own;
        Frame->OnWork = [&](int state) {
            if (state != 221)
                return false;
            if (!Frame->Pause(1234))
                return true;
            Frame->StartTimedPause(&own, 4321);
            Timer->Tag = TProcedureFrame::StateCancelled;
            return true;
        };
        Run(221);
        TProcedureTiming::PauseClock() = nullptr;
        TProcedureTiming::PauseRecorder() = nullptr;
        QCOMPARE(taken, QList<uint32_t>{1234});
        QCOMPARE(recorded, (QStringList{QStringLiteral("221 1234"), QStringLiteral("221 4321")}));
        QCOMPARE(own.interval(), 4321);
        QVERIFY(own.isActive());
    }

    // Three retries, then the give-up line; the run ends in the time-out rather than measuring anyway.
    void refusedSetPointGivesUp()
    {
        Frame->OnWork = [this](int state) {
            if (state != 221)
                return false;
            Frame->SetPointResult(false, QStringLiteral("ошибка 20,0000"), QStringLiteral("]..."));
            return true;
        };
        QCOMPARE(Run(221), 4 + 1);
        QCOMPARE(Texts(), (QStringList{QStringLiteral("ошибка 20,0000"),
                                       QStringLiteral("Попытка перевыставить величину параметра [1]..."),
                                       QStringLiteral("ошибка 20,0000"),
                                       QStringLiteral("Попытка перевыставить величину параметра [2]..."),
                                       QStringLiteral("ошибка 20,0000"),
                                       QStringLiteral("Попытка перевыставить величину параметра [3]..."),
                                       QStringLiteral("ошибка 20,0000"), TProcedureFrame::GiveUpText,
                                       QStringLiteral("Процедура автоматической регулировки прервана по таймауту!")}));
        QCOMPARE(Frame->SetPointRetryCount, 0);
    }

    // The window going away during a retry's pause: the step is told, nothing is touched afterwards.
    void windowGoneDuringPause()
    {
        // Plain statics: nothing the step reads after the pause may live in the destroyed frame.
        static TProcedureFrame::TSetPoint result;
        static TProcedureFrame *frame;
        result = TProcedureFrame::TSetPoint::Done;
        frame = Frame;
        TProcedureTiming::Current().RetryDelayMs = 50;
        Frame->OnWork = [this](int) {
            QTimer::singleShot(5, this, [this] { Host.reset(); });
            result = frame->SetPointResult(false, QStringLiteral("ошибка"), QStringLiteral("]..."));
            return true;
        };
        Timer->Tag = 221;
        Timer->start();
        QTRY_VERIFY(!Host);
        QTRY_COMPARE(result, TProcedureFrame::TSetPoint::Gone);
    }

    // The thermal adjustment's way with a failing step: no line of its own, the time-out end at the
    // next tick.
    void failingStepTimesOut()
    {
        Frame->ExceptionEnd = TProcedureFrame::TExceptionEnd::TimeOut;
        int calls = 0;
        Frame->OnWork = [&calls](int) -> bool {
            ++calls;
            throw EProcedureError("broken");
        };
        QCOMPARE(Run(300), 2);
        QCOMPARE(calls, 1);
        QCOMPARE(Texts(), QStringList{QStringLiteral("Процедура автоматической регулировки прервана по таймауту!")});
        QCOMPARE(Timer->Tag, 100);
        QCOMPARE(Stops, 1);
    }

    // A cancel, a time-out or a failed step: what the end's line reports is done before the line (a
    // verification saves its protocol), the rest of the clean-up after it (the protocol is opened).
    void endingBeforeItsLine_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("line");
        QTest::newRow("cancel") << 0 << QStringLiteral("Процедура автоматической регулировки прервана пользователем!");
        QTest::newRow("time-out") << 1 << QStringLiteral("Процедура автоматической регулировки прервана по таймауту!");
        QTest::newRow("failed step") << 2 << TProcedureFrame::StepErrorText;
    }
    void endingBeforeItsLine()
    {
        QFETCH(int, end);
        QFETCH(QString, line);
        Frame->OnWork = [this, end](int) -> bool {
            if (end == 2)
                throw EProcedureError("broken");
            Cancel = end == 0;
            return false;
        };
        qsizetype linesAtEnding = -1, linesAtStop = -1;
        Frame->OnEnding = [&] { linesAtEnding = Services->Log.size(); };
        Frame->OnStop = [&] { linesAtStop = Services->Log.size(); };
        Run(220);
        QCOMPARE(linesAtEnding, 0);
        QCOMPARE(linesAtStop, 1);
        QCOMPARE(Texts(), QStringList{line});
    }

    // The end releases the Metran only for a procedure that uses it: a thermal run leaves it alone.
    void metranReleasedByItsUsersOnly_data()
    {
        QTest::addColumn<bool>("needsMetran");
        QTest::newRow("analog input") << true;
        QTest::newRow("thermal") << false;
    }
    void metranReleasedByItsUsersOnly()
    {
        QFETCH(bool, needsMetran);
        TInstruments instruments;
        instruments.UseMetranLibrary(std::make_unique<TMetran510Simulator>());
        QVERIFY(instruments.ConnectMetran(0));
        Services->InstrumentSet = &instruments;
        TProcedureFrame frame(Timer, Cancel, *Host, TProcedureFrame::Kind::Adjustment, {needsMetran, true},
                              QStringLiteral("Запуск"));
        Timer->Tag = TProcedureFrame::StateCancelled;
        frame.Tick();
        QCOMPARE(Timer->Tag, 100);
        QCOMPARE(instruments.Metran().IsConnected(), !needsMetran);
        instruments.DisconnectMetran();
        Services->InstrumentSet = nullptr;
    }

    // The frame tells its window when a run starts and ends, and the window tells the shell: a run
    // that ends while the window is still busy with an exchange leaves the shell's commands off.
    void shellHearsTheWindow_data()
    {
        QTest::addColumn<int>("other");
        QTest::addColumn<QList<bool>>("reports");
        QTest::newRow("nothing else") << int(TDeviceForm::TBusy::None) << QList<bool>{true, false};
        QTest::newRow("a write") << int(TDeviceForm::TBusy::Writing) << QList<bool>{true, false};
        QTest::newRow("an exchange") << int(TDeviceForm::TBusy::Exchange) << QList<bool>{true, true};
    }
    void shellHearsTheWindow()
    {
        QFETCH(int, other);
        QFETCH(QList<bool>, reports);
        Host->Other = TDeviceForm::TBusy(other);
        Run(100);    // the start, the connecting wait, the failed check
        QCOMPARE(Services->BusyReports, reports);
        QCOMPARE(Stops, 1);
    }

    // Without the maker's library the Metran never connects: the failed check says why.
    void failedCheckNamesTheMissingLibrary()
    {
        TInstruments instruments;   // no library named by the settings
        Services->InstrumentSet = &instruments;
        Timer->Tag = TProcedureFrame::StateCheck;
        Frame->Tick();
        QCOMPARE(Texts(), (QStringList{TProcedureFrame::InstrumentsMissingText, TMetran510Unavailable::NotPresentText}));
        QCOMPARE(Last().Color, TProcedureFrame::Red);
        QVERIFY(!Last().Bold);

        // With the library there, a Metran that is merely not connected gets the usual line alone.
        Services->Log.clear();
        instruments.UseMetranLibrary(std::make_unique<TMetran510Simulator>());
        Timer->Tag = TProcedureFrame::StateCheck;
        Frame->Tick();
        QCOMPARE(Texts(), QStringList{TProcedureFrame::InstrumentsMissingText});
        Services->InstrumentSet = nullptr;
    }
};

QTEST_MAIN(tst_ProcedureFrame)
#include "tst_ProcedureFrame.moc"
