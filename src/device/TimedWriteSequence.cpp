#include "device/TimedWriteSequence.h"

#include "device/Device.h"

#include <QTimer>

TTimedWriteSequence::TTimedWriteSequence(QObject *parent)
    : QObject(parent), FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TTimedWriteSequence::Tick);
}

bool TTimedWriteSequence::Start(std::vector<Step> steps, Finished finished, CurrentModel model)
{
    if (FRunning)
        return false;
    std::shared_ptr<TDevice> held = model ? model() : nullptr;
    if (model && !held)
        return false;
    FSteps = std::move(steps);
    FFinished = std::move(finished);
    FCurrentModel = std::move(model);
    FModel = held;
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
            c->Store();
            return true;
        },
        [c] {
            c->Store();
            return c->Write();
        },
        [c] {
            c->Reread();
            return true;
        },
    };
    return Start(std::move(steps), std::move(finished), c->Model);
}

void TTimedWriteSequence::Abort()
{
    if (FRunning)
        Finish(false);
}

bool TTimedWriteSequence::ModelKept() const
{
    if (!FCurrentModel)
        return true;
    // An expired weak pointer never equals the model held now: the old model is gone.
    const std::shared_ptr<TDevice> now = FCurrentModel();
    return now && now == FModel.lock();
}

void TTimedWriteSequence::Tick()
{
    if (!FRunning)
        return;
    if (FNext >= static_cast<int>(FSteps.size())) {
        Finish(true);
        return;
    }
    if (!ModelKept()) {
        if (OnModelReplaced)
            OnModelReplaced();
        Finish(false);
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
    FCurrentModel = nullptr;
    FModel.reset();
    Finished finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished(completed);
}
