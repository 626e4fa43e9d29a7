#pragma once

#include "link/thrConnectionInterface.h"

#include <QElapsedTimer>

#include <deque>
#include <functional>
#include <memory>
#include <variant>

class QTimer;

// Hands a list of link commands to a link in order, each one as soon as the link's queue takes it, with
// waits between them where asked: a Drain waits until the link has taken every queued command out of
// its queue (so a read is really performed, not dropped as covered by a read still waiting), a Pause
// drains first and then waits its time (so the module gets that time after the last command). Nothing is dropped: a command the queue refuses is offered again
// a moment later, and no later command goes ahead of it. The run fails when the link is gone or not
// connected, or when the queue takes nothing (or does not drain) for StallTimeoutMs. Runs on the owner's (GUI) thread
// from a timer; destroying the feeder ends a run without calling its finish handler.
class TCommandFeeder
{
public:
    struct Pause
    {
        int Milliseconds = 0;
    };
    struct Drain
    {
    };
    using Step = std::variant<TConnectionQueueElement, Pause, Drain>;
    using Finished = std::function<void(bool completed)>;

    static TConnectionQueueElement Write(uint16_t address, std::vector<uint16_t> words);
    static TConnectionQueueElement Read(uint16_t address, uint16_t count);

    TCommandFeeder();
    ~TCommandFeeder();

    TCommandFeeder(const TCommandFeeder &) = delete;
    TCommandFeeder &operator=(const TCommandFeeder &) = delete;

    int StallTimeoutMs = 10000;
    int RetryIntervalMs = 5;

    // Feeds at once what the queue takes now, and the rest from the timer. Refused (false) while a run
    // is going on. The finish handler runs exactly once (from Start when everything went in at once or
    // the link is unusable); it must not destroy the feeder.
    bool Start(std::shared_ptr<TConnectionInterface> link, std::deque<Step> steps, Finished finished);
    bool IsRunning() const { return FRunning; }
    // Ends a run: nothing more is enqueued; the finish handler gets false.
    void Abort();

private:
    void Feed();
    void Finish(bool completed);

    std::unique_ptr<QTimer> FTimer;
    std::weak_ptr<TConnectionInterface> FLink;
    std::deque<Step> FSteps;
    Finished FFinished;
    bool FRunning = false;
    QElapsedTimer FSinceProgress;
};
