#include "link/CommandSequence.h"

#include <QMetaObject>

namespace {
QString QueueFullText() { return QStringLiteral("очередь команд заполнена"); }
QString NoLinkText() { return QStringLiteral("нет связи с модулем"); }
}

TCommandSequence::TCommandSequence(QObject *parent) : QObject(parent)
{
    FPause.setSingleShot(true);
    // A module's pause is a lower bound: a coarse timer may end up to 5 % early.
    FPause.setTimerType(Qt::PreciseTimer);
    connect(&FPause, &QTimer::timeout, this, [this] {
        // A pause that follows a pause counts from the end of that one.
        FAnswered.start();
        Advance();
    });
}

TCommandSequence::~TCommandSequence() = default;

TCommandSequence &TCommandSequence::Add(TStep step)
{
    if (FRunning && FInCall)
        FSteps.insert(FSteps.begin() + ptrdiff_t(FInsert++), std::move(step));
    else
        FSteps.push_back(std::move(step));
    return *this;
}

TCommandSequence &TCommandSequence::Write(uint16_t address, std::vector<uint16_t> words, QString name)
{
    TStep step;
    step.Kind = TKind::Write;
    step.Address = address;
    step.Count = uint16_t(words.size());
    step.Words = std::move(words);
    step.Name = std::move(name);
    return Add(std::move(step));
}

TCommandSequence &TCommandSequence::Read(uint16_t address, uint16_t count, Take take, QString name)
{
    TStep step;
    step.Kind = TKind::Read;
    step.Address = address;
    step.Count = count;
    step.TakeReply = std::move(take);
    step.Name = std::move(name);
    return Add(std::move(step));
}

TCommandSequence &TCommandSequence::Pause(int milliseconds)
{
    TStep step;
    step.Kind = TKind::Pause;
    step.Milliseconds = milliseconds;
    return Add(std::move(step));
}

TCommandSequence &TCommandSequence::Call(Action action, QString name)
{
    TStep step;
    step.Kind = TKind::Call;
    step.Act = std::move(action);
    step.Name = std::move(name);
    return Add(std::move(step));
}

bool TCommandSequence::Start(std::shared_ptr<TConnectionInterface> link, Finished finished)
{
    if (FRunning || !link)
        return false;
    FLink = std::move(link);
    FFinished = std::move(finished);
    FNext = 0;
    FRunning = true;
    ++FRun;
    FAnswered.start();
    // A first command goes onto the link at once: it keeps its place among the commands the caller
    // queues next, as a plain enqueue would.
    if (!FSteps.empty() && FSteps.front().Kind != TKind::Call && FSteps.front().Kind != TKind::Pause) {
        Send(FSteps.front());
        return true;
    }
    // Not from inside the caller: a first call step may show a box, and the caller may be a link event.
    const uint64_t run = FRun;
    QMetaObject::invokeMethod(this, [this, run] {
        if (FRun == run)
            Advance();
    }, Qt::QueuedConnection);
    return true;
}

void TCommandSequence::Abort()
{
    if (!FRunning)
        return;
    TResult result;
    result.Aborted = true;
    Finish(result);
}

void TCommandSequence::Advance()
{
    if (!FRunning || FPause.isActive())
        return;
    while (FRunning && FNext < FSteps.size()) {
        TStep &step = FSteps[FNext];
        if (step.Kind == TKind::Pause) {
            const qint64 left = step.Milliseconds - FAnswered.elapsed();
            ++FNext;
            if (left > 0) {
                FPause.start(int(left));
                return;
            }
            continue;
        }
        if (step.Kind == TKind::Call) {
            // Copies: the call may add steps, which moves the vector.
            const Action act = step.Act;
            const QString name = step.Name;
            ++FNext;
            if (act && !RunOwnersStep(act, name))
                return;
            FAnswered.start();
            continue;
        }
        Send(step);
        return;
    }
    if (FRunning && FNext >= FSteps.size()) {
        TResult result;
        result.Ok = true;
        Finish(result);
    }
}

void TCommandSequence::Send(const TStep &step)
{
    TConnectionQueueElement element = step.Kind == TKind::Write
                                          ? TConnectionQueueElement::Write(step.Address, step.Words)
                                          : TConnectionQueueElement::Read(step.Address, step.Count);
    element.Own = step.Kind != TKind::Write;
    const QPointer<TCommandSequence> self(this);
    const uint64_t run = FRun;
    const bool queued = FLink && FLink->AddCommand(element, nullptr, [self, run](const TCommandEnd &end) {
        if (self && self->FRunning && self->FRun == run)
            self->Ended(end);
    });
    if (!queued) {
        TResult result;
        result.Step = step.Name;
        result.Reason = FLink ? QueueFullText() : NoLinkText();
        result.Outcome = TCommandOutcome::Dropped;     // never sent
        // Never from inside the caller's own step.
        QMetaObject::invokeMethod(this, [this, result, run] {
            if (FRunning && FRun == run)
                Finish(result);
        }, Qt::QueuedConnection);
    }
}

// Inside the link's event: only notes the end; the sequence goes on from the event loop.
void TCommandSequence::Ended(const TCommandEnd &end)
{
    FAnswered.start();
    const uint64_t run = FRun;
    QMetaObject::invokeMethod(this, [this, end, run] {
        if (!FRunning || FRun != run)
            return;
        const TStep &step = FSteps[FNext];
        const QString name = step.Name;
        if (!end.Ok()) {
            TResult result;
            result.Step = name;
            result.Reason = end.Reason;
            result.Outcome = end.Outcome;
            Finish(result);
            return;
        }
        const Take take = step.Kind == TKind::Read ? step.TakeReply : Take();
        ++FNext;
        if (take && !RunOwnersStep([&take, &end] { return take(end.Command); }, name))
            return;
        Advance();
    }, Qt::QueuedConnection);
}

bool TCommandSequence::RunOwnersStep(const Action &step, const QString &name)
{
    FInsert = FNext;
    FInCall = true;
    const uint64_t run = FRun;
    const QString stop = step();
    FInCall = false;
    if (!FRunning || FRun != run)
        return false;   // the step ended or restarted the run itself
    if (stop.isEmpty())
        return true;
    TResult result;
    result.Step = name;
    result.Reason = stop;
    Finish(result);
    return false;
}

void TCommandSequence::Finish(TResult result)
{
    FPause.stop();
    FRunning = false;
    ++FRun;
    FSteps.clear();
    FNext = 0;
    FLink.reset();
    Finished finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished(result);
}
