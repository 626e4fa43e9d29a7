#pragma once

#include "link/thrConnectionInterface.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TCommandSequence;
class TDevice;

// A short sequence of steps run on the owner's thread: the first one FirstDelay after Start, each
// next one StepInterval after the previous, so a module has time to act on each write before the
// next step. After the last step one more interval passes before the sequence finishes (time for a
// read-back to arrive). A step that returns false ends the sequence at once: no later step runs, and
// none of the writes it handed over goes out.
//
// A step writes by running its model's write inside Writes: the writes go out after the step on the
// runner of dependent commands (TCommandSequence), each only once the module has answered the one
// before, and the next interval counts from the module's answer to the last. A write the module
// refuses or leaves unanswered ends the sequence with nothing written after it, so a store command
// never follows it; OnWriteFailed says which write and why.
//
// A sequence started for a model belongs to that model: a re-identification hands the window a
// fresh model holding constructor defaults (factors 1, factory number 0), and writing that would
// erase what the module holds. So before each step and each write the window's model is asked for
// again; when it is another one, or none, the sequence ends there (OnModelReplaced first). The
// finish handler runs exactly once per start, with true only when every step and write succeeded.
class TTimedWriteSequence : public QObject
{
    Q_OBJECT
public:
    using Step = std::function<bool()>;
    using Finished = std::function<void(bool completed)>;
    // The model the window holds now (null when none).
    using CurrentModel = std::function<std::shared_ptr<TDevice>()>;

    static constexpr int DefaultFirstDelayMs = 1;
    static constexpr int DefaultStepIntervalMs = 1000;

    explicit TTimedWriteSequence(QObject *parent = nullptr);
    ~TTimedWriteSequence() override;

    void SetFirstDelay(int ms) { FFirstDelay = ms; }
    void SetStepInterval(int ms) { FStepInterval = ms; }
    int StepInterval() const { return FStepInterval; }

    // Refused (false) while a sequence runs, and when `model` is given and gives no model. Without
    // `model` the steps are bound to nothing.
    bool Start(std::vector<Step> steps, Finished finished, CurrentModel model = {});

    // The write cycle of a module window's tab in three steps: Begin (the window stops its poll and
    // its buttons) and Store; Store again and Write; Reread (the read-back of what was written). The
    // window takes its values at the click (checked there: a bad field starts no cycle); Store puts
    // them into the model, also right before Write, so that a read reply that refreshed the model
    // meanwhile is not what goes out. The cycle belongs to the model that Model gives at the start;
    // Write runs inside Writes. `written` is told once the module has answered every write of Write
    // (a store command included), before the interval to Reread: what the module holds is settled
    // there, whatever becomes of the read-back. So a model replaced after that ends the cycle as
    // completed, without its read-back (the new model reads the module itself) and without
    // OnModelReplaced: nothing of the write was lost.
    struct TWriteCycle
    {
        CurrentModel Model;
        std::function<void()> Begin;
        std::function<void()> Store;
        std::function<bool()> Write;
        std::function<void()> Reread;
    };
    bool StartWriteCycle(TWriteCycle cycle, Finished finished, std::function<void()> written = {});

    // Inside a step: runs `write` (a write function of the sequence's model) with the writes the model
    // makes through TDevice::EnqueueWrite handed to this sequence, which sends them after the step.
    // Its result. Outside a step, or in a sequence bound to no model, `write` writes as it would
    // anyway.
    bool Writes(const std::function<bool()> &write);

    bool IsRunning() const { return FRunning; }
    // Index of the step that runs next (steps.size() while the final interval runs); -1 when idle.
    // A step's writes go out while the index is already that of the next step.
    int CurrentStep() const { return FRunning ? FNext : -1; }
    // Ends a running sequence without running further steps or writes; the finish handler gets false.
    void Abort();

    // Told, before the finish handler, that a sequence ended because its model was replaced.
    std::function<void()> OnModelReplaced;
    // Told, before the finish handler, that a write ended the sequence: the text for the log.
    std::function<void(const QString &text)> OnWriteFailed;
    // The write that ended the last sequence without its answer, and how it ended (refused, failed,
    // dropped): only a refusal, or a write never sent, tells what the module holds. Outcome Done when
    // no write ended it; kept until the next start.
    struct TFailedWrite
    {
        uint16_t Address = 0;
        uint16_t Count = 0;
        TCommandOutcome Outcome = TCommandOutcome::Done;
    };
    const TFailedWrite &FailedWrite() const { return FFailedWrite; }

private:
    void Tick();
    // Sends the writes a step handed over, one after another; the next interval starts at the end.
    void SendWrites(std::vector<TConnectionQueueElement> writes);
    void WritesEnded(bool ok, bool replaced, const QString &text);
    void Finish(bool completed);
    bool ModelKept() const;

    QTimer *FTimer = nullptr;
    TCommandSequence *FWrites = nullptr;
    std::vector<Step> FSteps;
    Finished FFinished;
    std::function<void()> FWritten;
    // A write cycle runs; its writes were all answered.
    bool FCycle = false;
    bool FCycleWritten = false;
    CurrentModel FCurrentModel;
    std::weak_ptr<TDevice> FModel;
    // The writes the running step has handed over.
    std::vector<TConnectionQueueElement> FHanded;
    bool FInStep = false;
    // The write going out now, and the one that ended the last sequence.
    TFailedWrite FSending;
    TFailedWrite FFailedWrite;
    int FNext = 0;
    bool FRunning = false;
    int FFirstDelay = DefaultFirstDelayMs;
    int FStepInterval = DefaultStepIntervalMs;
};
