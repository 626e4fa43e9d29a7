#include "device/TimedWriteSequence.h"

#include <QTimer>

#include <memory>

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

bool TTimedWriteSequence::StartWriteCycle(TWriteCycle cycle, Finished finished)
{
    auto c = std::make_shared<const TWriteCycle>(std::move(cycle));
    std::vector<Step> steps{
        [c] {
            c->Begin();
            return c->HasModel() && c->Store();
        },
        [c] { return c->HasModel() && c->Write(); },
        [c] {
            if (!c->HasModel())
                return false;
            c->Reread();
            return true;
        },
    };
    return Start(std::move(steps), std::move(finished));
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
