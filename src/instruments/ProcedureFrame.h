#pragma once

#include "instruments/TaggedTimer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

class TDeviceForm;
class TWindowServices;
class TInstruments;
class TTimedWriteSequence;

// A failure inside a procedure step: the frame logs it once and ends the procedure.
class EProcedureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the automatic procedures of a module window share: the tick on the procedure's timer (its state
// is the timer's Tag), the start, connecting and instrument-check states, the waiting step with its
// time-out, cancel, completion, the retry of a refused set point and the end of a run. The procedure
// supplies its own working states and its clean-up through the hooks below.
class TProcedureFrame : public QObject
{
public:
    enum State : int {
        StateStart = 100,
        StateConnecting = 110,
        StateCheck = 111,
        StateCompleted = 65534,
        StateTimedOut = 65535,
        StateCancelled = 99999,
    };
    enum class Kind { Adjustment, Verification };
    // Nominal milliseconds of the waiting step (counted per tick, not measured).
    static constexpr uint32_t WaitStepMs = 100;
    static constexpr uint32_t WaitLimitMs = 10001;
    static constexpr uint32_t ConnectWaitMs = 5000;

    static inline const QString CancelText = QStringLiteral("Отменить процедуру!");
    static inline const QString CancellingText = QStringLiteral("Прерывание...");
    static inline const QString InstrumentsMissingText =
        QStringLiteral("[!] ПРЕРВАНО! Не удалось подключиться ко всем калибраторам!");
    static inline const QString StepErrorText = QStringLiteral("Обнаружена ошибка в конечном атомате регулировки!");
    static inline const QString GiveUpText =
        QStringLiteral("ВЫСТАВИТЬ ВЕЛИЧИНУ ПАРАМЕТРА НЕ УДАЕТСЯ МНОГОКРАНТНО, РЕГУЛИРОВКА НЕАДЕКВАТНА!");

    // Log colours (0x00BBGGRR).
    static constexpr uint32_t Purple = 0x800080;
    static constexpr uint32_t Grey = 0x808080;
    static constexpr uint32_t Black = 0x000000;
    static constexpr uint32_t Red = 0x0000FF;
    static constexpr uint32_t Green = 0x008000;

    // The instruments a procedure needs, checked in this order: Metran, the test bench, the KM300.
    // The end of a run releases the Metran only for a procedure that needs it (the analog input
    // window's); the thermal windows leave it alone.
    struct TNeeds
    {
        bool Metran = false;
        bool KM300 = false;
    };

    // What an exception inside a step does, as each procedure's description says.
    enum class TExceptionEnd {
        StepError,  // the line StepErrorText, then the end with the procedure's clean-up
        TimeOut,    // no line of its own: state 65535, whose end the next tick runs
    };
    TExceptionEnd ExceptionEnd = TExceptionEnd::StepError;

    // timer: the procedure's timer (owned by the window); cancelRequested: the window unit's cancel flag;
    // window: the module window the procedure drives. The frame reaches the shell through the window's
    // services, and tells the window when a run starts and ends (the window's busy state is the one
    // the shell sees).
    TProcedureFrame(TTaggedTimer *timer, bool &cancelRequested, TDeviceForm &window, Kind kind, TNeeds needs,
                    QString startText, QObject *parent = nullptr);

    // The procedure's own working states: true when the state was handled (the tick then starts the
    // wait count anew and restarts the timer unless the run ended meanwhile); false makes it a waiting
    // state, which times out.
    std::function<bool(int state)> OnWork;
    // The verifications' reading wait: at the waiting step's limit in RepeatState a silent module is
    // asked again (OnRepeat, with the new count in SetPointRetryCount) up to three times before the
    // run times out.
    int RepeatState = -1;
    std::function<void(int count)> OnRepeat;
    // At the start, after the connection requests (the procedure's own counters).
    std::function<void()> OnStart;
    // After a passed instrument check: hide the controls, take the bench's replies, pick the first
    // working state.
    std::function<void()> OnChecked;
    // At a cancel, a time-out or an exception, before its line: what the line reports as done (the
    // verifications save their protocol here and open it in OnStop).
    std::function<void()> OnEnding;
    // The window's stop step and the procedure's clean-up, after the instruments are released.
    std::function<void()> OnStop;

    // The timer's event.
    void Tick();
    // Running: the timer is on, or a tick is in progress (a pause inside a step included) and the run
    // has not ended in it.
    bool Running() const { return FTimer && (FTimer->isActive() || (FInTick && !FEnded)); }

    TTaggedTimer *Timer() const { return FTimer; }
    int &State() { return FTimer->Tag; }
    int State() const { return FTimer ? FTimer->Tag : 0; }
    uint32_t ProcedureWaitTime = 0;
    int SetPointRetryCount = 0;

    // A pause inside a step (the message loop runs, the timer stays off), of one of the lengths in
    // TProcedureTiming. False when the frame was destroyed meanwhile: the caller must return at once
    // without touching anything.
    bool Pause(int ms);
    // A pause on a timer of the procedure's own, whose event moves the waiting state on.
    void StartTimedPause(QTimer *timer, int ms);

    // After one attempt at an instrument set point. Retry: the state stays and the step ends (the next
    // tick asks again); GaveUp: the fourth failure in a row, the run goes to the time-out; Gone: the
    // window went away during the pause.
    enum class TSetPoint { Done, Retry, GaveUp, Gone };
    TSetPoint SetPointResult(bool ok, const QString &errorText, const QString &retryClosing);

    // Ends the run at once after a red bold line (a value that cannot be used); an empty text when
    // the failure was logged already.
    void Abort(const QString &text);
    // The run's completion (its green "ОКОНЧЕНА" line and the end), also from inside a step.
    void Complete();

    // A write of the window's model that the rest of the run depends on (the inputs' modes, the
    // sensor types), from a working step. `write` runs a write function of the model; its writes go
    // out on the runner, each once the module has answered the one before, then `pauseMs` passes,
    // counted from the last answer. Meanwhile the run waits in `waitState`; then it goes on in
    // `nextState`. A write that ends without its answer (refused, timed out, dropped), a model
    // identified anew, or a `write` that refuses ends the run (EndAfterFailure: `failedText`, the
    // write and the reason): nothing after it is written, no step that depends on it runs.
    void WriteModule(std::function<bool()> write, int pauseMs, int waitState, int nextState, const QString &failedText);
    // Ends the run after a failure it cannot go on from: the lines (red; the first bold), then the
    // procedure's aborted end (AbortedText, red, bold), with the clean-up of a time-out.
    void EndAfterFailure(const QStringList &lines);
    QString AbortedText() const;

    // The lines this run has logged, the last one: how far it has come.
    int LoggedLines() const { return FLoggedLines; }
    const QString &LastLine() const { return FLastLine; }

    void Log(const QString &text, uint32_t color, bool bold);
    TInstruments *Instruments() const;

private:
    void Start();
    bool Check();
    void WaitStep();
    void EndWithLine(const QString &text, uint32_t color);
    void Finish();
    void EndAfterException(int state);
    void RecordPause(int ms) const;
    void WritesEnded(bool completed, int waitState, int nextState);

    QPointer<TTaggedTimer> FTimer;
    bool &FCancelRequested;
    TDeviceForm &FWindow;
    TWindowServices &FServices;
    Kind FKind;
    TNeeds FNeeds;
    QString FStartText;
    bool FInTick = false;
    bool FEnded = false;
    int FTickState = 0;   // the state whose step runs
    // With a moved tick, looks for another's advance of a waiting state (see TProcedureTiming).
    QTimer *FWatch = nullptr;
    int FWaitingState = 0;
    // WriteModule's writes; FWriting while they belong to the running run.
    TTimedWriteSequence *FWrites = nullptr;
    bool FWriting = false;
    QString FWriteFailedText;
    QString FWriteFailure;      // the write and the reason, as the runner tells them
    int FLoggedLines = 0;
    QString FLastLine;
};
