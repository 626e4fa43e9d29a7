#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QTimer;

// A short sequence of steps run on the owner's thread: the first one FirstDelay after Start, each
// next one StepInterval after the previous, so a module has time to act on each write before the
// next step. After the last step one more interval passes before the sequence finishes (time for a
// read-back to arrive). A step that returns false ends the sequence at once: no later step runs
// (so a store command never follows a refused write). The finish handler runs exactly once per
// start, with true only when every step succeeded.
class TTimedWriteSequence : public QObject
{
    Q_OBJECT
public:
    using Step = std::function<bool()>;
    using Finished = std::function<void(bool completed)>;

    static constexpr int DefaultFirstDelayMs = 1;
    static constexpr int DefaultStepIntervalMs = 1000;

    explicit TTimedWriteSequence(QObject *parent = nullptr);

    void SetFirstDelay(int ms) { FFirstDelay = ms; }
    void SetStepInterval(int ms) { FStepInterval = ms; }
    int StepInterval() const { return FStepInterval; }

    // Refused (false) while a sequence runs.
    bool Start(std::vector<Step> steps, Finished finished);

    // The write cycle of a module window's tab in three steps: Begin (the window stops its poll and
    // its buttons) and Store; Write; Reread (the read-back of what was written). Each step first asks
    // HasModel: when the window's model is gone the cycle ends there.
    struct TWriteCycle
    {
        std::function<void()> Begin;
        std::function<bool()> HasModel;
        std::function<bool()> Store;
        std::function<bool()> Write;
        std::function<void()> Reread;
    };
    bool StartWriteCycle(TWriteCycle cycle, Finished finished);
    bool IsRunning() const { return FRunning; }
    // Index of the step that runs next (steps.size() while the final interval runs); -1 when idle.
    int CurrentStep() const { return FRunning ? FNext : -1; }
    // Ends a running sequence without running further steps; the finish handler gets false.
    void Abort();

private:
    void Tick();
    void Finish(bool completed);

    QTimer *FTimer = nullptr;
    std::vector<Step> FSteps;
    Finished FFinished;
    int FNext = 0;
    bool FRunning = false;
    int FFirstDelay = DefaultFirstDelayMs;
    int FStepInterval = DefaultStepIntervalMs;
};
