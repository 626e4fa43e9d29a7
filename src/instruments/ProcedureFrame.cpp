/*
 * Runs an automatic adjustment or verification as a state machine driven by a timer. Tick() stops
 * the timer, runs the step for the current state and restarts the timer unless the run ended.
 * Start() connects the instruments, Check() confirms them, and the working states belong to the
 * OnWork callback, with WaitStep() counting the ticks it leaves unused. Module writes report back
 * through WritesEnded(), which moves the state on. Endings go through Finish(), which aborts
 * pending writes and disconnects the instruments.
 */
#include "instruments/ProcedureFrame.h"

#include "device/DeviceForm.h"
#include "device/TimedWriteSequence.h"
#include "device/WindowServices.h"
#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"
#include "settings/OptionsStorage.h"

#include <utility>

TProcedureFrame::TProcedureFrame(TTaggedTimer *timer, bool &cancelRequested, TDeviceForm &window, Kind kind,
                                 TNeeds needs, QString startText, QObject *parent)
    : QObject(parent), FTimer(timer), FCancelRequested(cancelRequested), FWindow(window),
      FServices(window.Services()), FKind(kind), FNeeds(needs), FStartText(std::move(startText)),
      FWatch(new QTimer(this)), FWrites(new TTimedWriteSequence(this))
{
    FWrites->SetFirstDelay(0);
    // These only keep the reason; WritesEnded() logs it when the sequence reports its end.
    FWrites->OnWriteFailed = [this](const QString &text) { FWriteFailure = text; };
    FWrites->OnModelReplaced = [this] { FWriteFailure = TDeviceForm::WriteDroppedText; };
    FWatch->setInterval(1);
    // Polls every millisecond while a state waits. Once something outside a tick, such as
    // WritesEnded(), changes the state, the timer is restarted with the interval for a moved state
    // instead of running out its current one.
    connect(FWatch, &QTimer::timeout, this, [this] {
        if (!FTimer || !FTimer->isActive()) {
            FWatch->stop();
            return;
        }
        if (State() == FWaitingState)
            return;
        FWatch->stop();
        FTimer->start(TProcedureTiming::Current().NextTickMs(true));
    });
}

TInstruments *TProcedureFrame::Instruments() const
{
    return FServices.Instruments();
}

void TProcedureFrame::Log(const QString &text, uint32_t color, bool bold)
{
    ++FLoggedLines;
    FLastLine = text;
    FServices.AddToLog(text, color, bold);
}

// Performs one step of the run. Both timers are stopped first, so they cannot enter a step again
// while it lets events through.
void TProcedureFrame::Tick()
{
    if (!FTimer)
        return;
    FTimer->stop();
    FWatch->stop();
    // A cancel request replaces whatever state was next and is cleared at once, so it ends one run
    // only.
    if (FCancelRequested) {
        FCancelRequested = false;
        State() = StateCancelled;
    }
    // The callbacks may destroy this frame; after them alive has to be tested before members are
    // touched.
    const QPointer<TProcedureFrame> alive(this);
    const int before = State();
    FInTick = true;
    FEnded = false;
    const bool adjustment = FKind == Kind::Adjustment;
    const int state = State();
    // Pauses are recorded under the state the tick began in, even after the step has changed it.
    FTickState = state;
    try {
        switch (state) {
        case StateStart:
            Start();
            break;
        case StateCheck:
            if (!Check())
                FEnded = true;
            break;
        case StateCompleted:
            Complete();
            break;
        case StateTimedOut:
            EndWithLine(adjustment ? QStringLiteral("Процедура автоматической регулировки прервана по таймауту!")
                                   : QStringLiteral("Процедура автоматической поверки прервана по таймауту!"),
                        Red);
            break;
        case StateCancelled:
            EndWithLine(adjustment ? QStringLiteral("Процедура автоматической регулировки прервана пользователем!")
                                   : QStringLiteral("Процедура автоматической поверки прервана пользователем!"),
                        Purple);
            break;
        default:
            if (!OnWork || !OnWork(state)) {
                WaitStep();
            } else if (alive) {
                // Only a working step starts the count anew: a waiting state must reach its limit.
                ProcedureWaitTime = 0;
            }
            break;
        }
    } catch (const std::exception &) {
        if (!alive)
            return;
        EndAfterException(state);
    }
    if (!alive)
        return;
    FInTick = false;
    if (!FEnded && FTimer) {
        const TProcedureTiming &timing = TProcedureTiming::Current();
        FTimer->start(timing.NextTickMs(State() != before));
        // An unchanged state may be waiting for something outside the ticks, so the watch is set
        // on it; a negative MovedTickMs leaves the watch off.
        if (State() == before && timing.MovedTickMs >= 0) {
            FWaitingState = State();
            FWatch->start();
        }
    }
}

// Connects what the run needs and picks the next state. The connections share one try block, so a
// throw from one skips those after it, and Check() reports whatever is not connected.
void TProcedureFrame::Start()
{
    FLoggedLines = 0;
    ProcedureWaitTime = 0;
    SetPointRetryCount = 0;
    Log(FStartText, Purple, true);
    FWindow.ReportBusy();
    if (TInstruments *instruments = Instruments()) {
        // A failing connection is not looked at here: the check reports what is missing.
        try {
            if (FNeeds.Metran && !instruments->Metran().IsConnected()) {
                const TOptionsStorage *options = FServices.Options();
                instruments->ConnectMetran(options ? options->MetranPort : 0);
            }
            if (FNeeds.KM300 && !instruments->KM300().IsConnected())
                instruments->KM300().Connect();
            TServicePLCLink &bench = instruments->ServicePLC();
            if (const TOptionsStorage *options = FServices.Options())
                bench.SetHost(options->ServicePLC);
            if (!bench.Active())
                bench.SetActive(true);
        } catch (const std::exception &) {
        }
    }
    if (OnStart)
        OnStart();
    // An adjustment passes through StateConnecting, which WaitStep() leaves after ConnectWaitMs; a
    // verification is checked on the next tick.
    State() = FKind == Kind::Adjustment ? StateConnecting : StateCheck;
}

// Success does not change the state here: unless OnChecked moves it on, the next tick checks
// again.
bool TProcedureFrame::Check()
{
    TInstruments *instruments = Instruments();
    const bool metran = !FNeeds.Metran || (instruments && instruments->Metran().IsConnected());
    const bool ok = instruments && metran && instruments->ServicePLC().Active()
                    && (!FNeeds.KM300 || instruments->KM300().IsConnected());
    if (!ok) {
        Log(InstrumentsMissingText, Red, true);
        // Without the maker's library the calibrator never connects: say so, or the line above is a riddle.
        if (!metran && instruments && !instruments->Metran().LibraryAvailable())
            Log(instruments->Metran().LibraryProblem(), Red, false);
        Finish();
        State() = StateCheck;   // the next start begins again at 100
        return false;
    }
    if (OnChecked)
        OnChecked();
    ProcedureWaitTime = 0;
    return true;
}

// Adds a fixed WaitStepMs per waiting tick, so the limits count ticks and not measured time.
void TProcedureFrame::WaitStep()
{
    ProcedureWaitTime += WaitStepMs;
    if (ProcedureWaitTime >= WaitLimitMs) {
        // With the count at 0, 1 and 2 the step is repeated as attempt 1, 2 and 3, each with a
        // fresh wait; the next expiry times out. SetPointResult() uses the same count, so its
        // retries reduce the repeats left.
        if (State() == RepeatState && OnRepeat && SetPointRetryCount <= 2) {
            ProcedureWaitTime = 0;
            OnRepeat(++SetPointRetryCount);
        } else {
            State() = StateTimedOut;
        }
    } else if (State() == StateConnecting && ProcedureWaitTime >= ConnectWaitMs)
        State() = StateCheck;
}

void TProcedureFrame::EndWithLine(const QString &text, uint32_t color)
{
    if (OnEnding)
        OnEnding();
    Log(text, color, true);
    Finish();
}

void TProcedureFrame::EndAfterException(int state)
{
    // The step had already finished the run before it threw.
    if (FEnded)
        return;
    const bool ending = state == StateCompleted || state == StateTimedOut || state == StateCancelled;
    if (ExceptionEnd == TExceptionEnd::TimeOut) {
        if (ending)
            Finish();                 // the end itself failed: no second end to wait for
        else
            State() = StateTimedOut;  // the timer goes on; the next tick ends with the time-out line
        return;
    }
    // Repeating a failed step forever would never end: one line, and the run stops.
    EndWithLine(StepErrorText, Red);
}

// Ends the run in order: writes, instruments, OnStop, timer. FWriting is cleared before Abort(),
// so a WritesEnded() call coming from it returns at once. The KM300 and the service link are
// closed whether or not this run needed them, the Metran only if it did.
void TProcedureFrame::Finish()
{
    // Nothing of this run is written after its end.
    if (std::exchange(FWriting, false))
        FWrites->Abort();
    if (TInstruments *instruments = Instruments()) {
        if (FNeeds.Metran && instruments->Metran().IsConnected())
            instruments->DisconnectMetran();
        if (instruments->KM300().IsConnected())
            instruments->KM300().Disconnect();
        if (instruments->ServicePLC().Active())
            instruments->ServicePLC().SetActive(false);
    }
    if (OnStop)
        OnStop();
    if (FTimer) {
        FTimer->stop();
        State() = StateStart;
    }
    FEnded = true;
    // Not running from here on: the window says whether it is still busy with anything else.
    FWindow.ReportBusy();
}

void TProcedureFrame::Complete()
{
    Log(FKind == Kind::Adjustment ? QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!")
                                  : QStringLiteral("Процедура автоматической поверки ОКОНЧЕНА!"),
        Green, true);
    Finish();
}

// Unlike EndWithLine(), this does not call OnEnding; an empty text ends the run without a line.
void TProcedureFrame::Abort(const QString &text)
{
    if (!text.isEmpty())
        Log(text, Red, true);
    Finish();
}

QString TProcedureFrame::AbortedText() const
{
    return FKind == Kind::Adjustment ? QStringLiteral("Процедура автоматической регулировки прервана!")
                                     : QStringLiteral("Процедура автоматической поверки прервана!");
}

void TProcedureFrame::EndAfterFailure(const QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        Log(lines[i], Red, i == 0);
    EndWithLine(AbortedText(), Red);
}

// Hands a module write to FWrites. The state sits in waitState until WritesEnded() moves it to
// nextState or ends the run; a write that cannot start ends the run here.
void TProcedureFrame::WriteModule(std::function<bool()> write, int pauseMs, int waitState, int nextState,
                                  const QString &failedText)
{
    FWriteFailedText = failedText;
    FWriteFailure.clear();
    // The pause after the writes belongs to this step, as a pause inside it would.
    if (pauseMs > 0)
        RecordPause(pauseMs);
    FWrites->SetStepInterval(pauseMs);
    State() = waitState;
    FWriting = FWrites->Start(
        {[this, write = std::move(write)] { return FWrites->Writes(write); }},
        [this, waitState, nextState](bool completed) { WritesEnded(completed, waitState, nextState); },
        [this] { return FWindow.GetDevice(); });
    if (!FWriting)
        EndAfterFailure({failedText});
}

void TProcedureFrame::WritesEnded(bool completed, int waitState, int nextState)
{
    if (!std::exchange(FWriting, false) || !Running())
        return;   // the run ended meanwhile
    if (completed) {
        // If something else has already moved the state, that choice stands.
        if (State() == waitState)
            State() = nextState;
        return;
    }
    QStringList lines{FWriteFailedText};
    if (!FWriteFailure.isEmpty())
        lines << FWriteFailure;
    EndAfterFailure(lines);
}

void TProcedureFrame::RecordPause(int ms) const
{
    if (const std::function<void(int, uint32_t)> &recorder = TProcedureTiming::PauseRecorder())
        recorder(FTickState, uint32_t(ms));
}

void TProcedureFrame::StartTimedPause(QTimer *timer, int ms)
{
    RecordPause(ms);
    timer->setInterval(ms);
    timer->start();
}

// Returns false when the frame or its timer is gone after the wait; the caller must then leave
// without touching members. alive is tested first, so FTimer is not read from a destroyed object.
bool TProcedureFrame::Pause(int ms)
{
    RecordPause(ms);
    const QPointer<TProcedureFrame> alive(this);
    if (const std::function<void(uint32_t)> clock = TProcedureTiming::PauseClock())
        clock(uint32_t(ms));
    else
        FServices.Delay(uint32_t(ms));
    return !alive.isNull() && FTimer;
}

// Turns the outcome of setting a point into the caller's next move. Counting from 0, failures 1 to
// 3 log an attempt, pause and return Retry; the fourth returns GaveUp and sets StateTimedOut, so
// the next tick ends the run. Gone means the frame or its timer vanished during the pause.
TProcedureFrame::TSetPoint TProcedureFrame::SetPointResult(bool ok, const QString &errorText, const QString &retryClosing)
{
    if (ok) {
        SetPointRetryCount = 0;
        return TSetPoint::Done;
    }
    Log(errorText, Red, true);
    if (SetPointRetryCount < 3) {
        ++SetPointRetryCount;
        Log(QStringLiteral("Попытка перевыставить величину параметра [%1%2").arg(SetPointRetryCount).arg(retryClosing),
            Purple, false);
        if (!Pause(TProcedureTiming::Current().RetryDelayMs))
            return TSetPoint::Gone;
        return TSetPoint::Retry;
    }
    // Measuring whatever the calibrator gives would write coefficients from a wrong signal.
    Log(GiveUpText, Red, true);
    SetPointRetryCount = 0;
    State() = StateTimedOut;
    return TSetPoint::GaveUp;
}
