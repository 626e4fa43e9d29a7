#include "link/OwnerThreadCall.h"

#include <QCoreApplication>
#include <QMetaObject>

// The queued call holds only the mailbox and its own copy of the call, never the owner, so it is
// harmless when the owner is gone before it runs.
struct TOwnerThreadCall::Mailbox
{
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Done = false;
    bool Cancelled = false;
};

void TOwnerThreadCall::Call(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        call();
        return;
    }
    auto box = std::make_shared<Mailbox>();
    {
        std::lock_guard lock(Mutex);
        if (Cancelled)
            return;
        Pending = box;
    }
    QMetaObject::invokeMethod(app, [box, call = std::move(call)] {
        {
            std::lock_guard lock(box->Mutex);
            if (box->Cancelled)
                return;
        }
        call();
        {
            std::lock_guard lock(box->Mutex);
            box->Done = true;
        }
        // Notified after unlocking, so the worker does not wake only to wait for the mutex.
        box->Wake.notify_all();
    }, Qt::QueuedConnection);
    {
        std::unique_lock lock(box->Mutex);
        box->Wake.wait(lock, [&] { return box->Done || box->Cancelled; });
    }
    std::lock_guard lock(Mutex);
    Pending.reset();
}

void TOwnerThreadCall::Cancel()
{
    std::lock_guard lock(Mutex);
    Cancelled = true;
    CancelPendingLocked();
}

void TOwnerThreadCall::CancelPending()
{
    std::lock_guard lock(Mutex);
    CancelPendingLocked();
}

void TOwnerThreadCall::CancelPendingLocked()
{
    if (Pending) {
        std::lock_guard boxLock(Pending->Mutex);
        Pending->Cancelled = true;
        Pending->Wake.notify_all();
    }
}
