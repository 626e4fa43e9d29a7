#include "device/TimedWriteSequence.h"

#include <QTimer>

TTimedWriteSequence::TTimedWriteSequence(QObject *parent)
    : QObject(parent), FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TTimedWriteSequence::Tick);
}

bool TTimedWriteSequence::Start(std::vector<Step> steps, Finished finished)
{
    if (FRunning)
        return false;
    FSteps = std::move(steps);
    FFinished = std::move(finished);
    FNext = 0;
    FRunning = true;
    FTimer->start(FFirstDelay);
    return true;
}

void TTimedWriteSequence::Abort()
{
    if (FRunning)
        Finish(false);
}

void TTimedWriteSequence::Tick()
{
    if (!FRunning)
        return;
    if (FNext >= static_cast<int>(FSteps.size())) {
        Finish(true);
        return;
    }
    // Copy: the step may abort or restart this sequence.
    Step step = FSteps[static_cast<size_t>(FNext)];
    ++FNext;
    const bool ok = step ? step() : true;
    if (!FRunning)
        return;                      // the step aborted the sequence itself
    if (!ok) {
        Finish(false);
        return;
    }
    FTimer->start(FStepInterval);
}

void TTimedWriteSequence::Finish(bool completed)
{
    FTimer->stop();
    FRunning = false;
    FNext = 0;
    FSteps.clear();
    Finished finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished(completed);
}
