#include "link/thrConnectionInterface.h"


#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {
std::mutex linkErrorTextMutex;
QString linkErrorText;
// This thread's last text: the reason of the command its link just failed, whatever other links do.
thread_local QString threadLinkErrorText;

// Ids rise across every link of the process: a model that outlives its link never meets an old Id
// again on the next one.
std::atomic<uint64_t> lastCommandId{0};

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
    threadLinkErrorText = text;
    std::lock_guard lock(linkErrorTextMutex);
    linkErrorText = text;
}

// Who waits for which command's end. Touched on the owner's thread (registration, delivery) and on
// the link thread (taking the waiters of dropped commands).
struct TConnectionInterface::EndWaiters
{
    std::mutex Mutex;
    std::unordered_map<uint64_t, std::vector<EndEvent>> ById;

    std::vector<EndEvent> Take(uint64_t id)
    {
        std::lock_guard lock(Mutex);
        const auto found = ById.find(id);
        if (found == ById.end())
            return {};
        std::vector<EndEvent> taken = std::move(found->second);
        ById.erase(found);
        return taken;
    }

    void Tell(const TCommandEnd &end)
    {
        for (const EndEvent &waiter : Take(end.Command.Id))
            waiter(end);
    }
};

TConnectionInterface::TConnectionInterface() : Waiters(std::make_shared<EndWaiters>()) {}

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
    return AddCommand(TConnectionQueueElement::Write(address, {words, words + count}), replyId);
}

bool TConnectionInterface::ReadRegister(uint16_t address)
{
    return ReadRegisters(address, 1);
}

bool TConnectionInterface::ReadRegisters(uint16_t address, uint16_t count, uint64_t *replyId)
{
    return AddCommand(TConnectionQueueElement::Read(address, count), replyId);
}

bool TConnectionInterface::AddCommand(const TConnectionQueueElement &element, uint64_t *replyId, EndEvent onEnd)
{
    const auto wait = [this, &onEnd](uint64_t id) {
        if (!onEnd)
            return;
        std::lock_guard lock(Waiters->Mutex);
        Waiters->ById[id].push_back(std::move(onEnd));
    };
    {
        std::lock_guard lock(QueueMutex);
        if (Queue.size() >= static_cast<uint32_t>(QueueSize.load()))
            return false;
        if (element.IsRead() && !element.Own) {
            // Only reads behind the last queued write: a read ahead of a write would answer with what
            // the module held before that write (a page select, a mode).
            const uint32_t first = element.Address;
            const uint32_t end = first + element.Count;
            for (auto queued = Queue.rbegin(); queued != Queue.rend() && queued->IsRead(); ++queued) {
                if (first >= queued->Address && end <= uint32_t(queued->Address) + queued->Count) {
                    if (replyId)
                        *replyId = queued->Id;
                    // Under the queue lock: the link cannot end that read before its waiter is known.
                    wait(queued->Id);
                    return true;
                }
            }
        }
        Queue.push_back(element);
        Queue.back().Data.resize(element.Count);
        Queue.back().WrittenSince.clear();
        const uint64_t id = Queue.back().Id = ++lastCommandId;
        if (replyId)
            *replyId = id;
        wait(id);
        QueueCount = static_cast<int32_t>(Queue.size());
    }
    Wake();
    return true;
}

uint64_t TConnectionInterface::LastCommandId()
{
    return lastCommandId.load();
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
    std::deque<TConnectionQueueElement> dropped;
    {
        std::lock_guard lock(QueueMutex);
        dropped.swap(Queue);
        QueueCount = 0;
    }
    if (dropped.empty())
        return;
    // One call on the owner's thread tells every waiter of the dropped commands; none when nobody waits.
    auto ends = std::make_shared<std::vector<std::pair<TCommandEnd, std::vector<EndEvent>>>>();
    for (TConnectionQueueElement &command : dropped) {
        std::vector<EndEvent> waiting = Waiters->Take(command.Id);
        if (!waiting.empty())
            ends->push_back({TCommandEnd{std::move(command), TCommandOutcome::Dropped,
                                         QStringLiteral("команда не отправлена: связь с модулем прервана")},
                             std::move(waiting)});
    }
    if (ends->empty())
        return;
    auto told = std::make_shared<std::atomic<bool>>(false);
    while (!told->load() && !Terminated) {
        RaiseEvent([ends, told] {
            if (told->exchange(true))
                return;
            for (const auto &[end, waiting] : *ends)
                for (const EndEvent &waiter : waiting)
                    waiter(end);
        });
    }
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
    }
    threadLinkErrorText.clear();
    const int result = element.IsRead() ? InterfaceReadRegisters(element) : InterfaceWriteRegisters(element);
    TCommandEnd end{std::move(element), TCommandOutcome::Done, {}};
    if (result == InterfaceDone) {
        ErrorCount = 0;
    } else {
        ++ErrorCount;
        end.Outcome = result == InterfaceRefused ? TCommandOutcome::Refused : TCommandOutcome::Failed;
        end.Reason = threadLinkErrorText.isEmpty() ? QStringLiteral("команда не выполнена") : threadLinkErrorText;
    }
    Deliver(std::move(end));
}

void TConnectionInterface::Deliver(TCommandEnd end)
{
    ElementEvent done;
    ErrorEvent error;
    {
        std::lock_guard lock(EventMutex);
        done = end.Command.IsRead() ? OnReadDone : OnWriteDone;
        error = OnError;
    }
    // The call may be cancelled before it runs (the owner detached its handlers): the waiters are
    // told all the same, by a call of their own. A call that began tells them itself, also when a
    // handler let the link go meanwhile: from then on it touches only what it holds.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<TCommandEnd>(std::move(end));
    std::shared_ptr<EndWaiters> waiters = Waiters;
    RaiseEvent([this, shared, told, waiters, done, error] {
        told->store(true);
        if (shared->Ok()) {
            MarkWrittenSince(shared->Command);
            if (done)
                done(shared->Command);
        } else if (error) {
            error(ErrorCommand, shared->Command);
        }
        waiters->Tell(*shared);
    });
    while (!told->load() && !Terminated) {
        RaiseEvent([shared, told, waiters] {
            if (!told->exchange(true))
                waiters->Tell(*shared);
        });
    }
}

void TConnectionInterface::MarkWrittenSince(TConnectionQueueElement &reply)
{
    reply.WrittenSince.assign(reply.Count, false);
    std::lock_guard lock(QueueMutex);
    // The link thread waits for this call: every write still queued was asked after the command.
    for (const TConnectionQueueElement &queued : Queue) {
        if (queued.IsRead())
            continue;
        const uint32_t first = std::max<uint32_t>(queued.Address, reply.Address);
        const uint32_t end = std::min<uint32_t>(uint32_t(queued.Address) + queued.Count, uint32_t(reply.Address) + reply.Count);
        for (uint32_t address = first; address < end; ++address)
            reply.WrittenSince[address - reply.Address] = true;
    }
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
