#pragma once

#include "link/OwnerThreadCall.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One register command: a read or a write of holding registers.
struct TConnectionQueueElement
{
    enum : int32_t { KindWrite = 0, KindRead = 1 };

    int32_t Kind = KindRead;        // 0 write; anything else is performed as a read
    uint16_t Address = 0;
    std::vector<uint16_t> Data;     // write: words to write; read: words read (room for Count)
    uint16_t Count = 0;
    // Given by the link when queued: unique in the process and rising, so a later Id was asked later.
    uint64_t Id = 0;
    // A read that no read queued before it may answer: it must see what the commands ended before it
    // was asked have done (a page after its select's pause).
    bool Own = false;
    // A read's reply or a write's acknowledgement: per register, whether a write of it was asked after
    // this command. Such a word is not the module's state now: a read shows what the module held
    // before that write, an acknowledgement a state that the later write replaces.
    std::vector<bool> WrittenSince;

    // A read of `count` registers (with room for the reply) and a write of `words`.
    static TConnectionQueueElement Read(uint16_t address, uint16_t count)
    {
        TConnectionQueueElement e;
        e.Address = address;
        e.Count = count;
        e.Data.assign(count, 0);
        return e;
    }
    static TConnectionQueueElement Write(uint16_t address, std::vector<uint16_t> words)
    {
        TConnectionQueueElement e;
        e.Kind = KindWrite;
        e.Address = address;
        e.Count = uint16_t(words.size());
        e.Data = std::move(words);
        return e;
    }

    bool IsRead() const { return Kind != KindWrite; }
    // The word of `address` in this reply or acknowledgement is the module's state now: read or
    // written, and no write of it asked since.
    bool Holds(uint16_t address) const
    {
        const uint32_t at = uint32_t(address) - Address;
        return address >= Address && at < Count && at < Data.size() && !(at < WrittenSince.size() && WrittenSince[at]);
    }
    // Holds for each of the `count` words from `address`; HoldsAll() for every word of this command.
    bool HoldsAll(uint16_t address, uint16_t count) const
    {
        for (uint32_t a = address; a < uint32_t(address) + count; ++a)
            if (!Holds(uint16_t(a)))
                return false;
        return true;
    }
    bool HoldsAll() const { return HoldsAll(Address, Count); }
};

// How a command ended. Every command a link accepted ends exactly once.
enum class TCommandOutcome {
    Done,       // read answered, write acknowledged
    Refused,    // the module answered with an exception
    Failed,     // time-out, a reply that was not its answer, a lost connection
    Dropped,    // never sent: dropped with the queue (disconnect, a link that ends)
};

struct TCommandEnd
{
    TConnectionQueueElement Command;    // a read's words when Done
    TCommandOutcome Outcome = TCommandOutcome::Done;
    QString Reason;                     // why it failed, in Russian; empty when Done

    bool Ok() const { return Outcome == TCommandOutcome::Done; }
};

// The process-wide detail of the last failed Modbus command. Written on a link thread just before
// the error event, read by the error handler; guarded because several links may be alive at once.
QString LinkErrorText();
void SetLinkErrorText(const QString &text);

// The link to one module: a worker thread owning the transport, a bounded FIFO of register commands,
// and five events that run on the GUI (application) thread while the link thread waits for them.
//
// Construction does not start the thread (a virtual call from a base constructor would reach the
// base): make links with CreateLink<T>(...), which starts it once the whole object exists.
//
// When the last owner of a link made by CreateLink lets go, the link is asked to stop and its own
// thread destroys it once the operation in progress (a connect or a command, each bounded by
// Timeout) has returned: the owner never waits, and no event is delivered after that moment.
class TConnectionInterface
{
public:
    using ElementEvent = std::function<void(const TConnectionQueueElement &)>;
    using NotifyEvent = std::function<void()>;
    // The code, and for ErrorCommand the command that failed (an empty element for the others).
    using ErrorEvent = std::function<void(int, const TConnectionQueueElement &)>;
    // The end of one command, on the owner's thread. It may hold nothing that owns the link.
    using EndEvent = std::function<void(const TCommandEnd &)>;

    enum ErrorCode { ErrorConnect = 0, ErrorDisconnect = 1, ErrorCommand = 2 };

    TConnectionInterface();
    virtual ~TConnectionInterface();

    TConnectionInterface(const TConnectionInterface &) = delete;
    TConnectionInterface &operator=(const TConnectionInterface &) = delete;

    // Enqueue operations, GUI thread. False only when the queue is full (nothing is queued and no end
    // follows). A read covered by a queued read that no queued write follows is not added and still
    // gives true: that read's reply carries it, and reflects every write queued before it was asked
    // (an Own read is never covered). `replyId` (when given) gets the Id of the command whose end
    // answers this one: its own, or the covering read's. `onEnd` is called once with that end: after
    // the read or write handler, on the owner's thread, also when the command is dropped unsent.
    bool WriteRegister(uint16_t address, uint16_t value);
    bool WriteRegisters(uint16_t address, uint16_t count, const uint16_t *words, uint64_t *replyId = nullptr);
    bool ReadRegister(uint16_t address);
    bool ReadRegisters(uint16_t address, uint16_t count, uint64_t *replyId = nullptr);
    bool AddCommand(const TConnectionQueueElement &element, uint64_t *replyId = nullptr, EndEvent onEnd = {});
    // The Id of the last command queued on any link: a command with a greater Id is queued later.
    static uint64_t LastCommandId();

    void RequestConnect();
    void RequestDisconnect();
    bool IsConnected() const { return Connected; }
    void SetSlaveId(int id) { SlaveId = id; }
    int QueueLength() const { return QueueCount; }

    // Events: install before RequestConnect. Unset events are never raised.
    void SetOnReadDone(ElementEvent e);
    void SetOnWriteDone(ElementEvent e);
    void SetOnConnect(NotifyEvent e);
    void SetOnDisconnect(NotifyEvent e);
    void SetOnError(ErrorEvent e);
    // Removes the five handlers and cancels an event call already handed to the GUI thread: from now
    // on the owner hears nothing from this link, which goes on otherwise.
    void DetachEvents();

    // Settings; may change at any time.
    std::atomic<int32_t> QueueSize{2048};
    std::atomic<int32_t> UpdateRate{1};     // ms slept after every pass; 0: none, and an idle link waits for work
    std::atomic<int32_t> MaxErrors{5};
    std::atomic<int32_t> Timeout{3000};
    std::atomic<int32_t> SlaveId{0};

    // Starts the link thread; called once by CreateLink.
    void Start();

    // The deleter of CreateLink: stops event delivery and hands the destruction to the link's own
    // thread (or destroys the link at once when that thread does not run).
    void Release();

    // Waits until every link handed to its own thread for destruction is gone, at most about the
    // largest Timeout among them plus a second. False when some link is still winding down.
    static bool WaitForReleasedLinks();

protected:
    // What a transport operation gives: done, failed, or answered by the module with an exception.
    enum : int { InterfaceDone = 0, InterfaceFailed = 1, InterfaceRefused = 2 };

    // Transport operations of a link kind; all run on the link thread.
    virtual void ThreadStarted() = 0;
    virtual int InterfaceWriteRegisters(TConnectionQueueElement &element) = 0;
    virtual int InterfaceReadRegisters(TConnectionQueueElement &element) = 0;
    virtual int Connect() = 0;
    virtual int Disconnect() = 0;

    // Every link kind's destructor calls this first: stops the thread, then closes a connected
    // transport without an event, while the derived object still exists.
    void Shutdown();
    // For a link kind whose transport comes and goes by itself: an idle loop looks again.
    void SetConnected(bool connected);
    // The link is ending: a link kind's own waits between commands end early.
    bool Stopping() const { return Terminated; }

    std::atomic<bool> Connected{false};
    std::atomic<int32_t> ErrorCount{0};
    std::atomic<int32_t> ConnectRequested{0};
    std::atomic<int32_t> DisconnectRequested{0};

private:
    void Execute();
    // Something for the next pass to do: a command (or, while not connected, a queue to empty) or a
    // request that the present state serves.
    bool HasWork() const;
    // Wakes a loop waiting for work; called after the state HasWork reads has changed.
    void Wake();
    void ClearQueue();
    void TryConnect();
    void TryDisconnect();
    void SendNextCommandToInterface();
    // Tells a command's end: the read or write handler (or the error handler), then its end waiters.
    void Deliver(TCommandEnd end);
    // Marks in a reply or an acknowledgement the registers that a queued write changes; owner thread,
    // while this thread waits for it.
    void MarkWrittenSince(TConnectionQueueElement &reply);
    // Runs call on the owner thread and waits until it returned or the link is stopping.
    void RaiseEvent(std::function<void()> call);
    void RaiseError(int code, const TConnectionQueueElement &command = {});
    // Calls the installed handler (copied under the event lock, as the GUI thread may replace it)
    // through RaiseEvent; nothing when none is installed.
    template <class Handler, class... Args>
    void RaiseHandler(const Handler &installed, const Args &...args);
    void StopThread();
    // Asks the loop to end and cancels an event call it waits in; the thread is not joined.
    void RequestStop();

    struct EndWaiters;

    std::deque<TConnectionQueueElement> Queue;
    std::mutex QueueMutex;
    std::atomic<int32_t> QueueCount{0};
    // Shared with the event calls, which may still run when a handler has let the link go.
    std::shared_ptr<EndWaiters> Waiters;

    ElementEvent OnReadDone;
    ElementEvent OnWriteDone;
    NotifyEvent OnConnect;
    NotifyEvent OnDisconnect;
    ErrorEvent OnError;
    std::mutex EventMutex;                 // guards the handlers
    TOwnerThreadCall Events;               // the event call the loop waits in

    std::mutex WakeMutex;                  // taken around the loop's waits, so that no wake is lost
    std::condition_variable WakeUp;        // the pass sleep (ends on termination) and the idle wait
    std::atomic<bool> Terminated{false};
    std::thread Thread;
    std::atomic<bool> SelfRelease{false};  // the thread destroys the link when its loop ends
    bool ShutDown = false;
};

template <class T, class... Args>
std::shared_ptr<T> CreateLink(Args &&...args)
{
    std::shared_ptr<T> link(new T(std::forward<Args>(args)...), [](T *released) { released->Release(); });
    link->Start();
    return link;
}
