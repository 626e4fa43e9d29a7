#include "device/TimedWriteSequence.h"

#include "device/Device.h"
#include "link/CommandSequence.h"

#include <QTimer>

#include <utility>

namespace {

QString RegistersText(const TConnectionQueueElement &write)
{
    if (write.Count == 1)
        return QStringLiteral("регистра %1").arg(write.Address);
    return QStringLiteral("регистров %1–%2").arg(write.Address).arg(write.Address + write.Count - 1);
}

} // namespace

TTimedWriteSequence::TTimedWriteSequence(QObject *parent)
    : QObject(parent), FTimer(new QTimer(this)), FWrites(new TCommandSequence(this))
{
    FTimer->setSingleShot(true);
    // An interval is a module's time to act, a lower bound: a coarse timer may end up to 5 % early.
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, &TTimedWriteSequence::Tick);
}

TTimedWriteSequence::~TTimedWriteSequence() = default;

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
    FFailedWrite = {};
    FNext = 0;
    FRunning = true;
    FTimer->start(FFirstDelay);
    return true;
}

bool TTimedWriteSequence::StartWriteCycle(TWriteCycle cycle, Finished finished, std::function<void()> written)
{
    auto c = std::make_shared<const TWriteCycle>(std::move(cycle));
    std::vector<Step> steps{
        [c] {
            c->Begin();
            c->Store();
            return true;
        },
        [this, c] {
            c->Store();
            return Writes(c->Write);
        },
        [c] {
            c->Reread();
            return true;
        },
    };
    if (!Start(std::move(steps), std::move(finished), c->Model))
        return false;
    FCycle = true;
    FWritten = std::move(written);
    return true;
}

bool TTimedWriteSequence::Writes(const std::function<bool()> &write)
{
    if (!write)
        return false;
    const std::shared_ptr<TDevice> model = FModel.lock();
    if (!FInStep || !model)
        return write();
    const bool linked = model->Link != nullptr;
    model->WriteSink = [this, linked](const TConnectionQueueElement &command) {
        if (linked)
            FHanded.push_back(command);
        return linked;
    };
    const bool ok = write();
    model->WriteSink = nullptr;
    return ok;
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
        if (FCycleWritten) {
            Finish(true);
            return;
        }
        if (OnModelReplaced)
            OnModelReplaced();
        Finish(false);
        return;
    }
    // Copy: the step may abort or restart this sequence.
    Step step = FSteps[static_cast<size_t>(FNext)];
    ++FNext;
    FHanded.clear();
    FInStep = true;
    const bool ok = step ? step() : true;
    FInStep = false;
    std::vector<TConnectionQueueElement> writes = std::move(FHanded);
    FHanded.clear();
    if (!FRunning)
        return;                      // the step aborted the sequence itself
    if (!ok) {
        Finish(false);               // nothing it handed over goes out
        return;
    }
    if (writes.empty())
        FTimer->start(FStepInterval);
    else
        SendWrites(std::move(writes));
}

void TTimedWriteSequence::SendWrites(std::vector<TConnectionQueueElement> writes)
{
    const std::shared_ptr<TDevice> model = FModel.lock();
    if (!model || !model->Link) {
        Finish(false);
        return;
    }
    for (const TConnectionQueueElement &write : writes) {
        const QString registers = RegistersText(write);
        // Right before the write goes onto the link: the model may have been replaced while the one
        // before was on its way, and the model that stays learns that this write is under way.
        FWrites->Call([this, write] {
            const std::shared_ptr<TDevice> kept = FModel.lock();
            if (!kept || !ModelKept())
                return QStringLiteral("модуль опознан заново");
            kept->WriteQueued(write);
            FSending = {write.Address, write.Count, TCommandOutcome::Done};
            return QString();
        }, registers);
        FWrites->Write(write.Address, write.Data, registers);
    }
    FWrites->Start(model->Link, [this](const TCommandSequence::TResult &result) {
        if (!result.Ok && result.Outcome != TCommandOutcome::Done && !result.Aborted)
            FFailedWrite = {FSending.Address, FSending.Count, result.Outcome};
        // A stop by the check above ends with the outcome of the answered write before it.
        WritesEnded(result.Ok, !result.Ok && result.Outcome == TCommandOutcome::Done,
                    QStringLiteral("Запись в модуль прервана на записи %1, остальное не записано: %2")
                        .arg(result.Step, result.Reason));
    });
}

void TTimedWriteSequence::WritesEnded(bool ok, bool replaced, const QString &text)
{
    if (!FRunning)
        return;                      // ended meanwhile; the writes were abandoned with it
    if (ok) {
        FTimer->start(FStepInterval);
        FCycleWritten = FCycle;
        // Once: only the cycle's Write step writes. It may abort the sequence.
        if (const std::function<void()> written = std::exchange(FWritten, nullptr))
            written();
        return;
    }
    if (replaced) {
        if (OnModelReplaced)
            OnModelReplaced();
    } else if (OnWriteFailed) {
        OnWriteFailed(text);
    }
    Finish(false);
}

void TTimedWriteSequence::Finish(bool completed)
{
    FTimer->stop();
    FRunning = false;
    FWrites->Abort();
    FNext = 0;
    FSteps.clear();
    FHanded.clear();
    FCurrentModel = nullptr;
    FModel.reset();
    FWritten = nullptr;
    FCycle = FCycleWritten = false;
    Finished finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished(completed);
}
