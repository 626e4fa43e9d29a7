/*
 * Feeds queued steps to a link from a single-shot timer. Start stores the steps and calls Feed,
 * which works from the front of the deque until a step has to wait, then arms the timer that calls
 * Feed again. Success, stall, lost link and Abort all end in Finish, which resets the state before
 * it reports.
 */
#include "modules/power_meter/CommandFeeder.h"

#include <QTimer>

TConnectionQueueElement TCommandFeeder::Write(uint16_t address, std::vector<uint16_t> words)
{
    TConnectionQueueElement e;
    e.Kind = TConnectionQueueElement::KindWrite;
    e.Address = address;
    // Counted before the move below, which may leave the vector empty.
    e.Count = uint16_t(words.size());
    e.Data = std::move(words);
    return e;
}

TConnectionQueueElement TCommandFeeder::Read(uint16_t address, uint16_t count)
{
    TConnectionQueueElement e;
    e.Kind = TConnectionQueueElement::KindRead;
    e.Address = address;
    e.Count = count;
    e.Data.assign(count, 0);
    return e;
}

TCommandFeeder::TCommandFeeder() : FTimer(std::make_unique<QTimer>())
{
    FTimer->setSingleShot(true);
    FTimer->callOnTimeout([this] { Feed(); });
}

TCommandFeeder::~TCommandFeeder() = default;

bool TCommandFeeder::Start(std::shared_ptr<TConnectionInterface> link, std::deque<Step> steps, Finished finished)
{
    if (FRunning)
        return false;
    FLink = link;
    FSteps = std::move(steps);
    FFinished = std::move(finished);
    FRunning = true;
    FSinceProgress.start();
    Feed();
    return true;
}

void TCommandFeeder::Abort()
{
    if (FRunning)
        Finish(false);
}

void TCommandFeeder::Feed()
{
    if (!FRunning)
        return;
    // Held weakly between calls, so a run does not keep the link alive; the lock keeps it for this
    // pass.
    const std::shared_ptr<TConnectionInterface> link = FLink.lock();
    if (!link || !link->IsConnected()) {
        Finish(false);
        return;
    }
    const auto wait = [this] {
        if (FSinceProgress.elapsed() > StallTimeoutMs) {
            Finish(false);
            return;
        }
        FTimer->start(RetryIntervalMs);
    };
    while (!FSteps.empty()) {
        Step &step = FSteps.front();
        if (std::holds_alternative<TConnectionQueueElement>(step)) {
            if (!link->AddCommand(std::get<TConnectionQueueElement>(step))) {
                wait();
                return;
            }
            // Popped after the link accepted it: a refused command stays in front for the next
            // try.
            FSteps.pop_front();
            FSinceProgress.start();
            continue;
        }
        if (link->QueueLength() > 0) {
            wait();
            return;
        }
        if (const Pause *pause = std::get_if<Pause>(&step)) {
            // Copied out first, because pop_front destroys the step that pause points into.
            const int ms = pause->Milliseconds;
            FSteps.pop_front();
            FSinceProgress.start();
            FTimer->start(ms);
            return;
        }
        FSteps.pop_front();     // drained
        FSinceProgress.start();
    }
    Finish(true);
}

void TCommandFeeder::Finish(bool completed)
{
    FTimer->stop();
    // Cleared before the handler is called, otherwise a Start from inside it would be refused.
    FRunning = false;
    FSteps.clear();
    // The handler may start a new run or destroy the owner: take it out first.
    Finished finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished(completed);
}
