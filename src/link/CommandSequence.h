#pragma once

#include "link/thrConnectionInterface.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Commands whose next step depends on the one before, run on one link one at a time. Steps are
// commands, pauses and calls of the owner's:
// - a command is queued only once the step before it has ended, and the sequence goes on only from
//   its end as the link tells it (TCommandEnd), never from a guess of time;
// - a Read is answered by its own reply (it is Own: no read queued earlier stands in for it) and
//   hands that reply to its step;
// - a pause counts from the module's answer to the command before it, not from when that command
//   was queued;
// - a command that ends without an answer (refused, failed, dropped) ends the sequence: no later
//   step runs, so no store command follows a refused write. The result names the step and says why.
// A call may add steps; they run right after it. The finish handler runs once per start, never
// inside the link's event (it may show a box). GUI thread.
class TCommandSequence : public QObject
{
    Q_OBJECT

public:
    struct TResult
    {
        bool Ok = false;
        bool Aborted = false;       // ended by Abort()
        QString Step;               // the name of the step that ended it
        QString Reason;             // why, in Russian
        // The failed command's end (Done when a step of the owner's stopped the sequence, Dropped when
        // the link did not take the command).
        TCommandOutcome Outcome = TCommandOutcome::Done;
    };
    // A read's reply, or an action of the owner's: an empty text goes on, any other ends the sequence
    // with that reason.
    using Take = std::function<QString(const TConnectionQueueElement &reply)>;
    using Action = std::function<QString()>;
    using Finished = std::function<void(const TResult &)>;

    explicit TCommandSequence(QObject *parent = nullptr);
    ~TCommandSequence() override;

    // Steps: appended before Start; added by a running call, they run right after it.
    TCommandSequence &Write(uint16_t address, std::vector<uint16_t> words, QString name = {});
    TCommandSequence &Read(uint16_t address, uint16_t count, Take take = {}, QString name = {});
    TCommandSequence &Pause(int milliseconds);
    TCommandSequence &Call(Action action, QString name = {});

    // Runs the steps on `link`. A first command is queued before Start returns; a first call or pause
    // waits for the event loop. False, and nothing runs, while a run is on or without a link.
    bool Start(std::shared_ptr<TConnectionInterface> link, Finished finished = {});
    // Ends a run: no further step runs, and a command on its way is no longer waited for. The finish
    // handler gets Aborted.
    void Abort();
    bool Running() const { return FRunning; }
    // Steps that have not run yet (0 when idle).
    int StepsLeft() const { return FRunning ? int(FSteps.size() - FNext) : 0; }

private:
    enum class TKind { Write, Read, Pause, Call };
    struct TStep
    {
        TKind Kind = TKind::Call;
        uint16_t Address = 0;
        uint16_t Count = 0;
        std::vector<uint16_t> Words;
        int Milliseconds = 0;
        Take TakeReply;
        Action Act;
        QString Name;
    };

    TCommandSequence &Add(TStep step);
    void Advance();
    void Send(const TStep &step);
    void Ended(const TCommandEnd &end);
    // Runs a call or a read's Take; the steps it adds run right after it. True when the run goes on.
    bool RunOwnersStep(const Action &step, const QString &name);
    void Finish(TResult result);

    std::shared_ptr<TConnectionInterface> FLink;
    std::vector<TStep> FSteps;
    size_t FNext = 0;           // the next step to run
    size_t FInsert = 0;         // where a running call adds its steps
    bool FInCall = false;
    bool FRunning = false;
    uint64_t FRun = 0;          // tells an old run's ends from this one's
    Finished FFinished;
    QElapsedTimer FAnswered;    // since the last command's answer (or the last call)
    QTimer FPause;
};
