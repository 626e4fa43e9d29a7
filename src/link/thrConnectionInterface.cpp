#include "link/thrConnectionInterface.h"


#include <algorithm>
#include <chrono>

namespace {
std::mutex linkErrorTextMutex;
QString linkErrorText;

// Links that their own thread is destroying. Never freed: a thread that outlives the wait at exit
// still finds it.
struct ReleasedLinks
{
    std::mutex Mutex;
    std::condition_variable Gone;
    int Count = 0;
    int32_t LargestTimeout = 0;
};

ReleasedLinks &Released()
{
    static auto *released = new ReleasedLinks;
    return *released;
}

// Program exit waits (bounded) for links still winding down, so that none runs on while the
// process tears down.
const struct ExitWait
{
    ~ExitWait() { TConnectionInterface::WaitForReleasedLinks(); }
} exitWait;
}

QString LinkErrorText()
{
    std::lock_guard lock(linkErrorTextMutex);
    return linkErrorText;
}

void SetLinkErrorText(const QString &text)
{
    std::lock_guard lock(linkErrorTextMutex);
    linkErrorText = text;
}

TConnectionInterface::TConnectionInterface() = default;

TConnectionInterface::~TConnectionInterface()
{
    // Link kinds call Shutdown() themselves; this only stops a thread left running.
    StopThread();
}

void TConnectionInterface::Start()
{
    if (Thread.joinable() || Terminated)
        return;
    Thread = std::thread([this] {
        Execute();
        if (!SelfRelease)
            return;
        // Release() set Terminated under this lock; taking it once makes sure the releasing thread
        // has let go of the link before it is destroyed here.
        { std::lock_guard lock(EventMutex); }
        delete this;
        auto &released = Released();
        {
            std::lock_guard lock(released.Mutex);
            --released.Count;
        }
        released.Gone.notify_all();
    });
}

void TConnectionInterface::Release()
{
    if (!Thread.joinable()) {
        delete this;
        return;
    }
    {
        auto &released = Released();
        std::lock_guard lock(released.Mutex);
        ++released.Count;
        released.LargestTimeout = std::max(released.LargestTimeout, Timeout.load());
    }
    // The handlers (and what they hold) go here, on the owner's thread, not with the link.
    DetachEvents();
    SelfRelease = true;
    Thread.detach();
    RequestStop();    // the link may be gone as soon as this returns
}

bool TConnectionInterface::WaitForReleasedLinks()
{
    auto &released = Released();
    std::unique_lock lock(released.Mutex);
    const auto bound = std::chrono::milliseconds(std::max(released.LargestTimeout, 0) + 1000);
    return released.Gone.wait_for(lock, bound, [&released] { return released.Count == 0; });
}

// Ends the loop and a synchronous event call it may be waiting in. The cancelled call never runs its
// handler; a handler already running (one that released the last owner of its link) just finishes.
void TConnectionInterface::RequestStop()
{
    std::lock_guard lock(EventMutex);
    Terminated = true;
    Wake();
    Events.Cancel();
}

void TConnectionInterface::Wake()
{
    // The waiting loop tests its condition under this lock: once the lock has been taken here, the
    // loop either saw the change or is waiting and gets the notification.
    { std::lock_guard lock(WakeMutex); }
    WakeUp.notify_all();
}

void TConnectionInterface::RequestConnect()
{
    ConnectRequested = 1;
    Wake();
}

void TConnectionInterface::RequestDisconnect()
{
    DisconnectRequested = 1;
    Wake();
}

void TConnectionInterface::SetConnected(bool connected)
{
    Connected = connected;
    Wake();
}

void TConnectionInterface::StopThread()
{
    RequestStop();
    if (Thread.joinable())
        Thread.join();
}

void TConnectionInterface::Shutdown()
{
    if (ShutDown)
        return;
    ShutDown = true;
    StopThread();
    if (Connected) {
        Disconnect();
        Connected = false;
    }
    ClearQueue();
}

bool TConnectionInterface::WriteRegister(uint16_t address, uint16_t value)
{
    return WriteRegisters(address, 1, &value);
}

bool TConnectionInterface::WriteRegisters(uint16_t address, uint16_t count, const uint16_t *words, uint64_t *replyId)
{
    TConnectionQueueElement e;
    e.Kind = TConnectionQueueElement::KindWrite;
    e.Address = address;
    e.Count = count;
    e.Data.assign(words, words + count);
    return AddCommand(e, replyId);
}

bool TConnectionInterface::ReadRegister(uint16_t address)
{
    return ReadRegisters(address, 1);
}

bool TConnectionInterface::ReadRegisters(uint16_t address, uint16_t count, uint64_t *replyId)
{
    TConnectionQueueElement e;
    e.Kind = TConnectionQueueElement::KindRead;
    e.Address = address;
    e.Count = count;
    e.Data.assign(count, 0);
    return AddCommand(e, replyId);
}

bool TConnectionInterface::AddCommand(const TConnectionQueueElement &element, uint64_t *replyId)
{
    {
        std::lock_guard lock(QueueMutex);
        if (Queue.size() >= static_cast<uint32_t>(QueueSize.load()))
            return false;
        if (element.IsRead()) {
            // Only reads behind the last queued write: a read ahead of a write would answer with what
            // the module held before that write (a page select, a mode).
            const uint32_t first = element.Address;
            const uint32_t end = first + element.Count;
            for (auto queued = Queue.rbegin(); queued != Queue.rend() && queued->IsRead(); ++queued) {
                if (first >= queued->Address && end <= uint32_t(queued->Address) + queued->Count) {
                    if (replyId)
                        *replyId = queued->Id;
                    return true;
                }
            }
        }
        Queue.push_back(element);
        Queue.back().Data.resize(element.Count);
        Queue.back().Id = ++LastId;
        if (replyId)
            *replyId = LastId;
        QueueCount = static_cast<int32_t>(Queue.size());
    }
    Wake();
    return true;
}

void TConnectionInterface::SetOnReadDone(ElementEvent e)
{
    std::lock_guard lock(EventMutex);
    OnReadDone = std::move(e);
}

void TConnectionInterface::SetOnWriteDone(ElementEvent e)
{
    std::lock_guard lock(EventMutex);
    OnWriteDone = std::move(e);
}

void TConnectionInterface::SetOnConnect(NotifyEvent e)
{
    std::lock_guard lock(EventMutex);
    OnConnect = std::move(e);
}

void TConnectionInterface::SetOnDisconnect(NotifyEvent e)
{
    std::lock_guard lock(EventMutex);
    OnDisconnect = std::move(e);
}

void TConnectionInterface::SetOnError(ErrorEvent e)
{
    std::lock_guard lock(EventMutex);
    OnError = std::move(e);
}

void TConnectionInterface::DetachEvents()
{
    std::lock_guard lock(EventMutex);
    OnReadDone = nullptr;
    OnWriteDone = nullptr;
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    OnError = nullptr;
    Events.CancelPending();
}

void TConnectionInterface::Execute()
{
    ThreadStarted();
    while (!Terminated) {
        // A request is taken before it is served, so that one made by the event handler (or right
        // after it) is kept for the next pass instead of being cleared with the served one.
        if (!Connected) {
            ClearQueue();
            if (ConnectRequested.exchange(0)) {
                DisconnectRequested = 0;
                TryConnect();
            }
        } else if (DisconnectRequested.exchange(0)) {
            ConnectRequested = 0;
            TryDisconnect();
        } else if (QueueCount > 0) {
            SendNextCommandToInterface();
        }
        const int32_t maxErrors = MaxErrors;
        if (maxErrors > 0 && ErrorCount >= maxErrors) {
            DisconnectRequested = 1;
            ErrorCount = 0;
        }
        const int32_t rate = UpdateRate;
        std::unique_lock lock(WakeMutex);
        if (rate > 0) {
            // Interruptible, so that destruction never waits out a long period.
            WakeUp.wait_for(lock, std::chrono::milliseconds(rate), [this] { return Terminated.load(); });
        } else {
            // No pause between commands, but no spinning either: an idle link sleeps until a command,
            // a request or the end comes.
            WakeUp.wait(lock, [this] { return Terminated || HasWork(); });
        }
    }
}

bool TConnectionInterface::HasWork() const
{
    if (QueueCount > 0)
        return true;
    return Connected ? DisconnectRequested != 0 : ConnectRequested != 0;
}

void TConnectionInterface::ClearQueue()
{
    std::lock_guard lock(QueueMutex);
    Queue.clear();
    QueueCount = 0;
    // Runs on the link thread between commands: every command given an Id so far is over.
    TakenId = LastId;
    FinishedId = LastId;
}

template <class Handler, class... Args>
void TConnectionInterface::RaiseHandler(const Handler &installed, const Args &...args)
{
    Handler handler;
    {
        std::lock_guard lock(EventMutex);
        handler = installed;
    }
    if (handler)
        RaiseEvent([handler, args...] { handler(args...); });
}

void TConnectionInterface::TryConnect()
{
    if (Connect() != 0) {
        RaiseError(ErrorConnect);
        return;
    }
    Connected = true;
    RaiseHandler(OnConnect);
}

void TConnectionInterface::TryDisconnect()
{
    if (Disconnect() != 0) {
        RaiseError(ErrorDisconnect);
        return;
    }
    Connected = false;
    RaiseHandler(OnDisconnect);
}

void TConnectionInterface::SendNextCommandToInterface()
{
    TConnectionQueueElement element;
    {
        std::lock_guard lock(QueueMutex);
        if (Queue.empty())
            return;
        element = std::move(Queue.front());
        Queue.pop_front();
        QueueCount = static_cast<int32_t>(Queue.size());
        TakenId = element.Id;
    }
    if (InterfaceCommand(element) != 0) {
        ++ErrorCount;
        RaiseError(ErrorCommand, element);
    } else {
        ErrorCount = 0;
    }
    FinishedId = element.Id;
}

int TConnectionInterface::InterfaceCommand(TConnectionQueueElement &element)
{
    const bool read = element.IsRead();
    const int result = read ? InterfaceReadRegisters(element) : InterfaceWriteRegisters(element);
    if (result == 0)
        RaiseHandler(read ? OnReadDone : OnWriteDone, element);
    return result;
}

void TConnectionInterface::RaiseError(int code, const TConnectionQueueElement &command)
{
    RaiseHandler(OnError, code, command);
}

void TConnectionInterface::RaiseEvent(std::function<void()> call)
{
    if (Terminated)
        return;    // a released link delivers nothing more
    Events.Call(std::move(call));
}
