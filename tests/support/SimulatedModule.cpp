/*
 * Answers Modbus requests from a block of holding registers, over TCP on the loopback address or
 * on a serial device, and spoils its answers as a test asks. A background thread sits in Run,
 * which waits for input and hands a received request to Serve; Serve runs the actions armed for
 * it, picks the fault, waits out the delay, measures on a read, replies and logs. The public
 * methods are called from other threads and meet the server in State, whose Mutex guards the
 * registers, script and log. A second lock covers the measurement and is taken before Mutex. A
 * helper at the end starts socat and finds the two linked pseudo-terminals it makes.
 */
#include "SimulatedModule.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Modbus sends the high byte first: the bytes 0x01 0x0B give 0x010B, 267. The caller makes sure
// that two bytes are there.
uint16_t Word(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }

// The Modbus RTU checksum, worked bit by bit with the reflected polynomial, so the result goes on
// the line low byte first, as Frame sends it.
uint16_t Crc16(const uint8_t *data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

// Shared by the server thread and the callers of the public methods. Once the thread runs, Ctx
// belongs to it alone, since its socket is switched from client to client; callers reach the
// registers through Map under Mutex.
struct SimulatedModule::State
{
    modbus_t *Ctx = nullptr;
    modbus_mapping_t *Map = nullptr;
    bool Rtu = false;
    int ListenFd = -1;
    int RtuFd = -1;
    int Port = 0;
    // Run waits in select without a timeout; a byte written here by the destructor makes it
    // return.
    int WakePipe[2] = {-1, -1};
    std::vector<int> Clients;       // server thread only
    std::thread Thread;
    std::atomic<bool> Stop{false};

    std::mutex MeasureMutex;        // held while Measure runs; taken before Mutex
    // Runs without Mutex held, because it writes its results through SetRegisters, which takes
    // Mutex itself; the lock is not recursive, so holding it here would deadlock.
    std::function<void()> Measure;

    mutable std::mutex Mutex;       // guards everything below and Map's registers
    // Cuts reply delays and the pauses between trickled bytes short when the module is destroyed.
    std::condition_variable StopWake;
    std::vector<Request> Log;
    // Requests dealt with, including those a fault left unanswered. ClearRequests does not reset
    // it, so a caller can compare two readings.
    uint64_t Served = 0;
    // One-shot: Serve takes an entry out as soon as its match accepts a request.
    std::vector<std::pair<Match, std::function<void()>>> Triggers;
    Fault CurrentFault = Fault::None;
    // Requests still to be spoilt. At 0 with a fault set, the fault lasts until SetFault changes
    // it.
    int FaultTimes = 0;
    int ExceptionCode = MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    int ReplyDelay = 0;
    int TrickleInterval = 100;
    int LateBy = 1000;
    int OtherUnit = 1;
    int Connections = 0;
    // The size of Clients, copied under Mutex because Clients itself may be touched by the server
    // thread only.
    int Open = 0;
    // A window of Count registers from First that shows one page at a time, chosen by the register
    // Select. The shown page lives in Map; its entry in Pages, if there is one, is out of date
    // until ShowPage stores the window again.
    struct Paging
    {
        bool On = false;
        uint16_t Select = 0;
        uint16_t First = 0;
        uint16_t Count = 0;
        uint16_t Shown = 0;
        std::map<uint16_t, std::vector<uint16_t>> Pages;
        int SwitchDelay = 0;                        // ms from a select's reply to the switch
        std::optional<uint16_t> Switching;          // the page a select asked for, not shown yet
        std::chrono::steady_clock::time_point SwitchAt;
    } Paged;

    void Run();
    void SwapPage(const Request &request);     // under Mutex
    void ShowPage(uint16_t page);              // under Mutex
    // Under Mutex: a delayed switch whose time has come for what the module got at `received`.
    void SwitchWhenDue(std::chrono::steady_clock::time_point received);
    // false when the connection is to be closed
    bool Serve(int fd, const uint8_t *query, int length);
    void SendWrongLength(int fd, const uint8_t *query, const Request &request);
    void SendTrickled(int fd, const uint8_t *query, const Request &request, int interval);
    // The right reply, carried out as modbus_reply carries it out, spoilt as `fault` spoils it; under
    // Mutex.
    std::vector<uint8_t> SpoiltReply(Fault fault, const uint8_t *query, int length, int otherUnit);
    void Send(int fd, const std::vector<uint8_t> &bytes) const;
    std::vector<uint8_t> Frame(const uint8_t *query, const std::vector<uint8_t> &pdu) const;
    void CloseClient(int fd);
};

// Any failure returns before the thread starts, and IsRunning then reports false. The socket
// listens before the constructor ends, so a client may connect at once, even if the thread has not
// yet reached select.
SimulatedModule::SimulatedModule() : d(std::make_unique<State>())
{
    d->Map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, RegisterCount, 0, 0);
    d->Ctx = modbus_new_tcp("127.0.0.1", 0);
    if (!d->Map || !d->Ctx || pipe2(d->WakePipe, O_CLOEXEC) != 0)
        return;
    d->ListenFd = modbus_tcp_listen(d->Ctx, 16);
    if (d->ListenFd < 0)
        return;
    // Port 0 let the system choose a free port; the number it chose is read back here for Port().
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(d->ListenFd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        d->Port = ntohs(address.sin_port);
    d->Thread = std::thread([this] { d->Run(); });
}

SimulatedModule::SimulatedModule(const QString &device, int slaveId, int baud) : d(std::make_unique<State>())
{
    d->Rtu = true;
    d->Map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, RegisterCount, 0, 0);
    const QByteArray path = device.toLocal8Bit();
    d->Ctx = modbus_new_rtu(path.constData(), baud, 'N', 8, 1);
    if (!d->Map || !d->Ctx || pipe2(d->WakePipe, O_CLOEXEC) != 0)
        return;
    // With the address set, modbus_receive returns 0 for a request meant for another slave, and
    // Run passes over it.
    modbus_set_slave(d->Ctx, slaveId);
    if (modbus_connect(d->Ctx) != 0)
        return;
    d->RtuFd = modbus_get_socket(d->Ctx);
    d->Thread = std::thread([this] { d->Run(); });
}

SimulatedModule::~SimulatedModule()
{
    {
        // Stop is set under Mutex so that a wait on StopWake cannot check it, find it false and
        // then miss the notification. The pipe below covers the other place the thread may be
        // sleeping, select.
        std::lock_guard lock(d->Mutex);
        d->Stop = true;
        d->StopWake.notify_all();
    }
    if (d->WakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] auto written = write(d->WakePipe[1], &byte, 1);
    }
    // Joined before anything is released: the thread uses the sockets, Ctx and Map until it ends.
    if (d->Thread.joinable())
        d->Thread.join();
    for (int fd : d->Clients)
        close(fd);
    if (d->ListenFd >= 0)
        close(d->ListenFd);
    if (d->Ctx) {
        // modbus_close is for the serial line it opened. In TCP mode the sockets were closed one
        // by one above.
        if (d->Rtu && d->RtuFd >= 0)
            modbus_close(d->Ctx);
        modbus_free(d->Ctx);
    }
    if (d->Map)
        modbus_mapping_free(d->Map);
    for (int fd : d->WakePipe)
        if (fd >= 0)
            close(fd);
}

bool SimulatedModule::IsRunning() const { return d->Thread.joinable(); }
int SimulatedModule::Port() const { return d->Port; }

void SimulatedModule::SetRegister(uint16_t address, uint16_t value)
{
    SetRegisters(address, {value});
}

// Values past the last register are dropped. The block is written under one lock, so a reply
// cannot carry half of it. Writing the page select register this way does not switch pages; that
// takes a request from a client.
void SimulatedModule::SetRegisters(uint16_t address, const std::vector<uint16_t> &values)
{
    std::lock_guard lock(d->Mutex);
    for (size_t i = 0; i < values.size() && address + i < RegisterCount; ++i)
        d->Map->tab_registers[address + i] = values[i];
}

uint16_t SimulatedModule::Register(uint16_t address) const
{
    std::lock_guard lock(d->Mutex);
    return address < RegisterCount ? d->Map->tab_registers[address] : 0;
}

std::vector<uint16_t> SimulatedModule::Registers(uint16_t address, uint16_t count) const
{
    std::lock_guard lock(d->Mutex);
    std::vector<uint16_t> words;
    // Counted in 32 bits so that an address near 65535 does not wrap round. The result is shorter
    // than count when the range runs past the last register.
    for (uint32_t a = address; a < uint32_t(address) + count && a < RegisterCount; ++a)
        words.push_back(d->Map->tab_registers[a]);
    return words;
}

void SimulatedModule::SetModuleId(uint16_t moduleId)
{
    SetRegister(0, moduleId);
}

void SimulatedModule::SetIdentification(uint16_t moduleId, uint32_t serialNumber, uint32_t version,
                                        uint16_t workMode)
{
    // Registers 0 to 5, the low word of the 32-bit values first: version 0x01000203 is stored as
    // 0x0203, then 0x0100.
    SetRegisters(0, {moduleId, uint16_t(serialNumber & 0xFFFF), uint16_t(serialNumber >> 16),
                     uint16_t(version & 0xFFFF), uint16_t(version >> 16), workMode});
}

// What the window holds now becomes the page whose number is in the select register, so set that
// register first. Earlier pages and a pending switch are forgotten. The window must lie within the
// RegisterCount registers.
void SimulatedModule::SetRegisterPages(uint16_t selectAddress, uint16_t firstAddress, uint16_t count, int switchDelayMs)
{
    std::lock_guard lock(d->Mutex);
    d->Paged = {};
    d->Paged.On = true;
    d->Paged.Select = selectAddress;
    d->Paged.First = firstAddress;
    d->Paged.Count = count;
    d->Paged.Shown = d->Map->tab_registers[selectAddress];
    d->Paged.SwitchDelay = switchDelayMs;
}

std::vector<uint16_t> SimulatedModule::PageRegisters(uint16_t page) const
{
    std::lock_guard lock(d->Mutex);
    // A switch whose time has passed is otherwise made only when a request comes in; without this
    // the old page would still count as the shown one.
    d->SwitchWhenDue(std::chrono::steady_clock::now());
    const auto &paged = d->Paged;
    if (page == paged.Shown)
        return {d->Map->tab_registers + paged.First, d->Map->tab_registers + paged.First + paged.Count};
    const auto it = paged.Pages.find(page);
    return it != paged.Pages.end() ? it->second : std::vector<uint16_t>(paged.Count, 0);
}

// Replaces the whole page: with Count 4, the values {7, 8} give {7, 8, 0, 0}, and values beyond
// Count are dropped.
void SimulatedModule::SetPageRegisters(uint16_t page, const std::vector<uint16_t> &values)
{
    std::lock_guard lock(d->Mutex);
    d->SwitchWhenDue(std::chrono::steady_clock::now());
    auto &paged = d->Paged;
    std::vector<uint16_t> words(paged.Count, 0);
    std::copy_n(values.begin(), std::min(values.size(), words.size()), words.begin());
    if (page == paged.Shown)
        std::copy(words.begin(), words.end(), d->Map->tab_registers + paged.First);
    else
        paged.Pages[page] = words;
}

// Called after the reply, because it is modbus_reply that stores the written page number in Map. A
// block write counts too if it covers the select register: address 10 with count 3 covers 10 to
// 12. With a delay, a later select replaces one still pending.
void SimulatedModule::State::SwapPage(const Request &request)
{
    const bool write = request.Function == MODBUS_FC_WRITE_SINGLE_REGISTER
                       || request.Function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
    if (!Paged.On || !write || Paged.Select < request.Address || Paged.Select >= request.Address + request.Count)
        return;
    const uint16_t page = Map->tab_registers[Paged.Select];
    if (Paged.SwitchDelay <= 0)
        return ShowPage(page);
    Paged.Switching = page;
    Paged.SwitchAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(Paged.SwitchDelay);
}

void SimulatedModule::State::ShowPage(uint16_t page)
{
    uint16_t *window = Map->tab_registers + Paged.First;
    // Stored before Shown changes, so the registers a client wrote into the window stay with their
    // page. Selecting the page already shown stores it and copies it back unchanged. A page not
    // seen before comes up as zeros.
    Paged.Pages[Paged.Shown] = std::vector<uint16_t>(window, window + Paged.Count);
    Paged.Shown = page;
    const auto it = Paged.Pages.find(Paged.Shown);
    for (uint16_t i = 0; i < Paged.Count; ++i)
        window[i] = it != Paged.Pages.end() ? it->second[i] : 0;
}

void SimulatedModule::State::SwitchWhenDue(std::chrono::steady_clock::time_point received)
{
    // Goes by the time of receipt, not of the answer: with a switch due 50 ms after a select, a
    // request received at 40 ms still gets the old page, even if a reply delay holds its answer
    // until 140 ms.
    if (!Paged.Switching || received < Paged.SwitchAt)
        return;
    const uint16_t page = *Paged.Switching;
    Paged.Switching.reset();
    ShowPage(page);
}

void SimulatedModule::SetMeasurement(std::function<void()> measure)
{
    // Waits for a measurement in progress, so once an empty function has been set the old one is
    // not running and will not be called again. For the same reason it must not be called from
    // within the measurement.
    std::lock_guard lock(d->MeasureMutex);
    d->Measure = std::move(measure);
}

SimulatedModule::Match SimulatedModule::Read(uint16_t address, int count)
{
    return [=](const Request &r) {
        return (r.Function == MODBUS_FC_READ_HOLDING_REGISTERS || r.Function == MODBUS_FC_READ_INPUT_REGISTERS)
               && r.Address == address && (count < 0 || r.Count == count);
    };
}

// Compares the start of the written values: {5} accepts a write of {5, 6}, and an empty list
// accepts any register write starting at this address.
SimulatedModule::Match SimulatedModule::Write(uint16_t address, std::vector<uint16_t> words)
{
    return [address, words = std::move(words)](const Request &r) {
        return (r.Function == MODBUS_FC_WRITE_SINGLE_REGISTER || r.Function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
               && r.Address == address && r.Values.size() >= words.size()
               && std::equal(words.begin(), words.end(), r.Values.begin());
    };
}

// The action runs once, on the server thread, before the matching request is answered. The match
// itself is tried under Mutex, so it must not call the module's members.
void SimulatedModule::OnRequest(Match at, std::function<void()> action)
{
    std::lock_guard lock(d->Mutex);
    d->Triggers.emplace_back(std::move(at), std::move(action));
}

// The action runs before Serve picks the fault, so the matching request is the first one spoilt.
// With times 3, the next two requests are spoilt as well, whatever they ask.
void SimulatedModule::SetFaultAt(Match at, Fault fault, int times)
{
    OnRequest(std::move(at), [this, fault, times] { SetFault(fault, times); });
}

void SimulatedModule::SetFaultEach(Match at, Fault fault, std::shared_ptr<std::atomic<bool>> on)
{
    // Stays armed while `on` is off, so that turning it on again faults the next request too.
    OnRequest(at, [this, at, fault, on] {
        if (!on || *on)
            SetFault(fault, 1);
        // An entry is used up when it fires, so it arms itself again. Serve has finished its pass
        // over the entries by now, so the new one waits for the next request.
        SetFaultEach(at, fault, on);
    });
}

void SimulatedModule::SetFault(Fault fault, int times)
{
    std::lock_guard lock(d->Mutex);
    d->CurrentFault = fault;
    d->FaultTimes = fault == Fault::None ? 0 : times;
}

void SimulatedModule::SetExceptionCode(int code)
{
    std::lock_guard lock(d->Mutex);
    d->ExceptionCode = code;
}

void SimulatedModule::SetReplyDelay(int milliseconds)
{
    std::lock_guard lock(d->Mutex);
    d->ReplyDelay = milliseconds;
}

void SimulatedModule::SetTrickleInterval(int milliseconds)
{
    std::lock_guard lock(d->Mutex);
    d->TrickleInterval = milliseconds;
}

void SimulatedModule::SetLateBy(int milliseconds)
{
    std::lock_guard lock(d->Mutex);
    d->LateBy = milliseconds;
}

void SimulatedModule::SetOtherUnit(int unit)
{
    std::lock_guard lock(d->Mutex);
    d->OtherUnit = unit;
}

std::vector<SimulatedModule::Request> SimulatedModule::Requests() const
{
    std::lock_guard lock(d->Mutex);
    return d->Log;
}

void SimulatedModule::ClearRequests()
{
    std::lock_guard lock(d->Mutex);
    d->Log.clear();
}

uint64_t SimulatedModule::ServedCount() const
{
    std::lock_guard lock(d->Mutex);
    return d->Served;
}

int SimulatedModule::ConnectionCount() const
{
    std::lock_guard lock(d->Mutex);
    return d->Connections;
}

int SimulatedModule::OpenConnections() const
{
    std::lock_guard lock(d->Mutex);
    return d->Open;
}

// Searches the whole log, including requests from before the call; use ClearRequests first to wait
// for a fresh one. The log is looked at before the deadline, so a timeout of 0 still checks once.
// qWait keeps the event loop turning, which lets a client on the calling thread send the request,
// and the lock is free meanwhile.
bool SimulatedModule::WaitForRequest(const Match &match, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(d->Mutex);
            if (std::any_of(d->Log.begin(), d->Log.end(), match))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
}

bool SimulatedModule::WaitForRequest(int function, uint16_t address, int count, int timeoutMs) const
{
    return WaitForRequest([=](const Request &r) {
        return r.Function == function && r.Address == address && (count < 0 || r.Count == count);
    }, timeoutMs);
}

void SimulatedModule::State::CloseClient(int fd)
{
    close(fd);
    Clients.erase(std::remove(Clients.begin(), Clients.end(), fd), Clients.end());
    std::lock_guard lock(Mutex);
    Open = int(Clients.size());
}

// Serves one request at a time, so a delayed or trickled reply holds up the other connections as
// well.
void SimulatedModule::State::Run()
{
    uint8_t query[MODBUS_MAX_ADU_LENGTH];
    while (!Stop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(WakePipe[0], &readable);
        int maxFd = WakePipe[0];
        auto watch = [&](int fd) {
            FD_SET(fd, &readable);
            maxFd = std::max(maxFd, fd);
        };
        if (Rtu)
            watch(RtuFd);
        else
            watch(ListenFd);
        for (int fd : Clients)
            watch(fd);
        if (select(maxFd + 1, &readable, nullptr, nullptr, nullptr) < 0)
            continue;
        if (Stop || FD_ISSET(WakePipe[0], &readable))
            break;

        if (Rtu) {
            if (!FD_ISSET(RtuFd, &readable))
                continue;
            const int length = modbus_receive(Ctx, query);
            if (length > 0) {
                Serve(RtuFd, query, length);
            } else if (length < 0) {
                // Drops the rest of a damaged frame so that the next request starts clean; the
                // short sleep keeps the loop from spinning on a line that stays in error.
                modbus_flush(Ctx);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }

        if (FD_ISSET(ListenFd, &readable)) {
            const int fd = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                // Sends small writes at once; otherwise the single bytes of a trickled reply could
                // be gathered into larger packets.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                Clients.push_back(fd);
                std::lock_guard lock(Mutex);
                ++Connections;
                Open = int(Clients.size());
            }
        }
        // Goes over a copy, since CloseClient erases from Clients.
        for (int fd : std::vector<int>(Clients)) {
            if (!FD_ISSET(fd, &readable))
                continue;
            // One context serves all the connections, so it is pointed at this client's socket
            // before receiving; modbus_reply in Serve then answers on the same socket.
            modbus_set_socket(Ctx, fd);
            const int length = modbus_receive(Ctx, query);
            if (length < 0 || (length > 0 && !Serve(fd, query, length)))
                CloseClient(fd);
        }
        modbus_set_socket(Ctx, -1);
    }
}

bool SimulatedModule::State::Serve(int fd, const uint8_t *query, int length)
{
    // 7 bytes for TCP and 1 for RTU. The unit address is the last of them, so the function code is
    // at query[7] or query[1].
    const int header = modbus_get_header_length(Ctx);
    if (length < header + 1)
        return true;
    const uint8_t *pdu = query + header;
    Request request;
    request.Received = std::chrono::steady_clock::now();
    request.UnitId = query[header - 1];
    request.Function = pdu[0];
    if (length >= header + 5) {
        request.Address = Word(pdu + 1);
        request.Count = Word(pdu + 3);
    }
    if (request.Function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
        // In a single write the second word is the value, not a count, so it is moved to Values
        // and the count becomes 1.
        request.Values = {request.Count};
        request.Count = 1;
    } else if (request.Function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && length >= header + 6) {
        // Limited to the bytes that came. Two registers over RTU make a 13-byte request: 13 - 1 -
        // 6 leaves 6, which includes the CRC, and the request's own byte count of 4 leaves it out.
        const int bytes = std::min<int>(pdu[5], length - header - 6);
        for (int i = 0; i + 1 < bytes; i += 2)
            request.Values.push_back(Word(pdu + 6 + i));
    }

    // Actions set off by this request run first, unlocked: they may call any member.
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(Mutex);
        for (auto it = Triggers.begin(); it != Triggers.end();) {
            if (it->first(request)) {
                actions.push_back(std::move(it->second));
                it = Triggers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &action : actions)
        action();

    Fault fault;
    int exceptionCode;
    int delay;
    int trickleInterval;
    int otherUnit;
    {
        std::lock_guard lock(Mutex);
        otherUnit = OtherUnit;
        fault = CurrentFault;
        // This request keeps the fault it has just copied. With times 2, the first request takes
        // the count to 1, the second takes it to 0 and clears the fault for the third.
        if (FaultTimes > 0 && --FaultTimes == 0)
            CurrentFault = Fault::None;
        exceptionCode = ExceptionCode;
        delay = ReplyDelay + (fault == Fault::Late ? LateBy : 0);
        trickleInterval = TrickleInterval;
    }
    if (delay > 0) {
        // The wait releases Mutex, so a test can change registers during the delay and the reply
        // shows them.
        std::unique_lock lock(Mutex);
        StopWake.wait_for(lock, std::chrono::milliseconds(delay), [this] { return Stop.load(); });
    }

    // Done after the delay and just before the reply, so a read gets values worked out from the
    // state at that moment.
    if (request.Function == MODBUS_FC_READ_HOLDING_REGISTERS || request.Function == MODBUS_FC_READ_INPUT_REGISTERS) {
        std::lock_guard lock(MeasureMutex);
        if (Measure)
            Measure();
    }

    bool keep = true;
    // A client's write reaches the registers only through modbus_reply, here or in SpoiltReply.
    // Under Silence, Exception, DropConnection, WrongLength and Trickle the registers stay as they
    // were, though the request is still logged.
    switch (fault) {
    case Fault::None:
    case Fault::Late: {
        // Held over the reply and the page change, so other threads see the write and the switch
        // as one step.
        std::lock_guard lock(Mutex);
        SwitchWhenDue(request.Received);
        modbus_reply(Ctx, query, length, Map);
        SwapPage(request);
        break;
    }
    case Fault::OtherUnit:
    case Fault::BadCrc:
    case Fault::Twice:
    case Fault::Stray:
    case Fault::Cut: {
        std::vector<uint8_t> reply;
        {
            std::lock_guard lock(Mutex);
            SwitchWhenDue(request.Received);
            reply = SpoiltReply(fault, query, length, otherUnit);
            SwapPage(request);
        }
        Send(fd, reply);
        break;
    }
    case Fault::Silence:
        break;
    case Fault::Exception:
        modbus_reply_exception(Ctx, query, unsigned(exceptionCode));
        break;
    case Fault::DropConnection:
        // A serial line has no connection to close, so there the request just goes unanswered.
        keep = Rtu;
        break;
    case Fault::WrongLength:
        SendWrongLength(fd, query, request);
        break;
    case Fault::Trickle: {
        // Logged first: a trickled reply takes long, and tests wait for the request to act meanwhile.
        {
            std::lock_guard lock(Mutex);
            Log.push_back(request);
        }
        SendTrickled(fd, query, request, trickleInterval);
        std::lock_guard lock(Mutex);
        ++Served;
        return keep;
    }
    }
    // Logged after the reply went out, so a client may have its answer a moment before the entry
    // shows; WaitForRequest polls for it.
    std::lock_guard lock(Mutex);
    Log.push_back(std::move(request));
    ++Served;
    return keep;
}

// Shortens the content but frames it correctly, so the header or CRC fits what is sent and only
// the amount of data is wrong. A read of 3 holding registers gets byte count 4 and two zero words.
void SimulatedModule::State::SendWrongLength(int fd, const uint8_t *query, const Request &request)
{
    std::vector<uint8_t> pdu{uint8_t(request.Function)};
    if (request.Function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        const int count = std::max(0, request.Count - 1);    // one register short
        pdu.push_back(uint8_t(count * 2));
        for (int i = 0; i < count; ++i) {
            pdu.push_back(0);
            pdu.push_back(0);
        }
    } else {
        pdu.push_back(uint8_t(request.Address >> 8));     // the echo, cut short
        pdu.push_back(uint8_t(request.Address));
    }
    const std::vector<uint8_t> frame = Frame(query, pdu);
    [[maybe_unused]] auto written = write(fd, frame.data(), frame.size());
}

// The whole ADU around a reply PDU: RTU address and CRC, or the TCP header echoing the query's.
std::vector<uint8_t> SimulatedModule::State::Frame(const uint8_t *query, const std::vector<uint8_t> &pdu) const
{
    std::vector<uint8_t> frame;
    if (Rtu) {
        frame.push_back(query[0]);
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        const uint16_t crc = Crc16(frame.data(), frame.size());
        frame.push_back(uint8_t(crc & 0xFF));
        frame.push_back(uint8_t(crc >> 8));
    } else {
        // The TCP header's length counts the unit address and the PDU: 6 for a PDU of 5 bytes. The
        // first two bytes repeat the query's transaction number, by which a client pairs reply and
        // request.
        const size_t length = pdu.size() + 1;
        frame = {query[0], query[1], 0, 0, uint8_t(length >> 8), uint8_t(length), query[6]};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
    }
    return frame;
}

std::vector<uint8_t> SimulatedModule::State::SpoiltReply(Fault fault, const uint8_t *query, int length, int otherUnit)
{
    std::vector<uint8_t> asked(query, query + length);
    // Changed in the copied query, so modbus_reply builds a reply that is consistent for the other
    // unit, with a matching CRC in RTU.
    if (fault == Fault::OtherUnit)
        asked[size_t(modbus_get_header_length(Ctx) - 1)] = uint8_t(otherUnit);
    // modbus_reply sends what it builds: it sends it here into a socket pair, whose other end holds it.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    // The real socket is put back right after the reply, or the context would be left on a
    // descriptor that is closed below.
    const int line = modbus_get_socket(Ctx);
    modbus_set_socket(Ctx, pair[0]);
    const int sent = modbus_reply(Ctx, asked.data(), length, Map);
    modbus_set_socket(Ctx, line);
    std::vector<uint8_t> reply(size_t(std::max(sent, 0)));
    if (sent <= 0 || read(pair[1], reply.data(), reply.size()) != sent)
        reply.clear();
    close(pair[0]);
    close(pair[1]);

    // A separate copy, since a vector must not be given its own range to insert.
    const std::vector<uint8_t> right = reply;
    switch (fault) {
    case Fault::BadCrc:
        // The last byte belongs to the CRC in RTU. TCP frames have none, so there the reply goes
        // out unspoilt.
        if (Rtu && !reply.empty())
            reply.back() ^= 0xFF;
        break;
    case Fault::Twice:
        reply.insert(reply.end(), right.begin(), right.end());
        break;
    case Fault::Stray:
        reply.insert(reply.end(), {0xFF, 0x00, 0x55, 0xAA, 0x01});
        break;
    case Fault::Cut:
        // Rounds down: the 7-byte RTU reply to a read of one register is cut to 3 bytes.
        reply.resize(reply.size() / 2);
        break;
    default:
        break;
    }
    return reply;
}

void SimulatedModule::State::Send(int fd, const std::vector<uint8_t> &bytes) const
{
    // MSG_NOSIGNAL keeps a client that has gone from ending the test process with SIGPIPE. The
    // serial device is not a socket, so it needs write.
    [[maybe_unused]] const ssize_t sent = Rtu ? write(fd, bytes.data(), bytes.size())
                                              : send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Builds the reply by hand, since modbus_reply would send it in one piece. The pause follows the
// last byte too: a TCP read of two registers makes 13 bytes, about 1.3 s at an interval of 100 ms.
// Mutex is free during the pauses, and destroying the module ends them.
void SimulatedModule::State::SendTrickled(int fd, const uint8_t *query, const Request &request, int interval)
{
    std::vector<uint8_t> pdu{uint8_t(request.Function)};
    if (request.Function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        pdu.push_back(uint8_t(request.Count * 2));
        std::lock_guard lock(Mutex);
        for (uint32_t a = request.Address; a < uint32_t(request.Address) + request.Count; ++a) {
            const uint16_t word = a < uint32_t(RegisterCount) ? Map->tab_registers[a] : 0;
            pdu.push_back(uint8_t(word >> 8));
            pdu.push_back(uint8_t(word));
        }
    } else {
        // A reply to a write repeats the address and then the value for a single register, or the
        // count for several. Serve moved the single value to Values.
        const uint16_t second = request.Function == MODBUS_FC_WRITE_SINGLE_REGISTER && !request.Values.empty()
                                    ? request.Values[0]
                                    : request.Count;
        for (uint16_t word : {request.Address, second}) {
            pdu.push_back(uint8_t(word >> 8));
            pdu.push_back(uint8_t(word));
        }
    }
    for (uint8_t byte : Frame(query, pdu)) {
        const ssize_t sent = Rtu ? write(fd, &byte, 1) : send(fd, &byte, 1, MSG_NOSIGNAL);
        if (sent != 1)
            return;    // the client went away
        std::unique_lock lock(Mutex);
        if (StopWake.wait_for(lock, std::chrono::milliseconds(interval), [this] { return Stop.load(); }))
            return;
    }
}

// The doubled -d makes socat print the names of its pseudo-terminals on standard error, where they
// are read below. If it does not start, or two names do not appear in time, First and Second are
// left unset.
SocatPtyPair::SocatPtyPair() : Process(std::make_unique<QProcess>())
{
    Process->setProgram(QStringLiteral("socat"));
    Process->setArguments({QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0"),
                           QStringLiteral("pty,raw,echo=0")});
    Process->setProcessChannelMode(QProcess::SeparateChannels);
    Process->start();
    if (!Process->waitForStarted(5000))
        return;
    static const QRegularExpression ptyLine(QStringLiteral("PTY is (\\S+)"));
    QByteArray output;
    QStringList paths;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // Output is gathered and searched afresh as a whole, because one read may end in the
        // middle of a line.
        output += Process->readAllStandardError();
        paths.clear();
        for (auto it = ptyLine.globalMatch(QString::fromLocal8Bit(output)); it.hasNext();)
            paths << it.next().captured(1);
        // Two names are not enough to stop early: the second may still be cut short, and socat
        // passes data only once its transfer loop has started.
        if (paths.size() >= 2 && output.contains("starting data transfer loop"))
            break;
        Process->waitForReadyRead(100);
    }
    if (paths.size() >= 2) {
        First = paths[0];
        Second = paths[1];
    }
}

SocatPtyPair::~SocatPtyPair()
{
    if (Process->state() != QProcess::NotRunning) {
        // Asks socat to end first and kills it if it is still running after 3 seconds.
        Process->terminate();
        if (!Process->waitForFinished(3000)) {
            Process->kill();
            Process->waitForFinished(3000);
        }
    }
}
