#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Runs a call on the application's main thread and waits until it has returned, for one worker
// thread. Cancel() (main thread) wakes a waiting call without running it and refuses every later one,
// so an owner that is being destroyed never waits on a worker that waits on the owner.
class TOwnerThreadCall
{
public:
    // Returns once the call ran, or was cancelled. Without an application object it runs at once.
    void Call(std::function<void()> call);
    void Cancel();
    // Wakes a waiting call without running it; later calls run as usual.
    void CancelPending();

private:
    struct Mailbox;

    void CancelPendingLocked();    // with Mutex held

    std::mutex Mutex;
    std::shared_ptr<Mailbox> Pending;
    bool Cancelled = false;
};
