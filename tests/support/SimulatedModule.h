#pragma once

// A simulated module for tests: a libmodbus server inside the test process.
//
//   SimulatedModule module;                       // Modbus TCP on 127.0.0.1, port picked by the kernel
//   auto link = CreateLink<TModbusTcpConnection>("127.0.0.1", module.Port());
//   module.SetIdentification(0x0301, 12345, 0x01000203, 0);
//   module.SetRegisters(100, {1, 2, 3});
//   ... link->ReadRegisters(100, 3) ...
//   QVERIFY(module.WaitForRequest(3, 100));       // a read (function 3) of address 100 arrived
//   QCOMPARE(module.Register(5), 16);             // what the program wrote
//
//   SocatPtyPair pair;                             // RTU: socat joins two ptys
//   SimulatedModule rtu(pair.ServerEnd(), 1);      // serves slave 1 on one end
//   auto link = CreateLink<TModbusRtuConnection>(pair.ClientEnd().toLocal8Bit(), 115200, 'N', 8, 1);
//
// The server runs on its own thread and serves 1100 holding registers (0..1099); requests outside
// them get the library's exception reply. Functions 03, 06 and 16 are logged (others are served by the
// library as well). Any number of TCP clients may connect one after another or at once. Every member
// is thread-safe; the destructor stops the server and closes its connections.
//
// Faults (SetFault) apply to the next `times` requests, or to every request until cleared (-1):
//   Silence        - no reply at all; the client runs into its response time-out
//   Exception      - a Modbus exception reply (code from SetExceptionCode, default 4)
//   DropConnection - the server closes the client's connection without a reply (TCP; on RTU: silence)
//   WrongLength    - a read is answered with one register fewer than asked; a write reply is cut short
//   Trickle        - the right reply, sent one byte at a time every SetTrickleInterval ms (default 100);
//                    the server serves nothing else meanwhile and stops trickling when the client
//                    goes or the module is destroyed
//   Late           - the right reply, sent SetLateBy ms after the request (default 1000), as from a
//                    module that answers after the client's time-out; the server serves nothing
//                    else meanwhile
//   OtherUnit      - the right reply from the unit identifier (TCP) or slave address (RTU; not 0)
//                    that SetOtherUnit gives (default 1), as a gateway or another slave answers
//   BadCrc         - the right reply with its CRC spoilt (RTU; on TCP the right reply)
//   Twice          - the right reply, and a copy of it right behind
//   Stray          - the right reply, and a few stray bytes right behind
//   Cut            - the first half of the right reply, and never the rest (the connection stays)
// A faulted request is still logged, and a faulted write changes no register; a write whose reply is
// only late or spoilt on its way (Late, OtherUnit, BadCrc, Twice, Stray, Cut) does.
//
// A fault at a given step of a run is set off by the request of that step itself, never by the test
// watching the log meanwhile (the step may be over by the time the test looks):
//   module.SetFaultAt(Write(65, {5}), Fault::Silence);           // the select of page 5 goes unanswered
//   module.OnRequest(Write(65, {5}), [&] { module.SetFaultAt(Read(66), Fault::Exception); });
//                                                               // the read that follows it fails

#include <QString>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QProcess;

class SimulatedModule
{
public:
    static constexpr int RegisterCount = 1100;

    enum class Fault { None, Silence, Exception, DropConnection, WrongLength, Trickle, Late, OtherUnit, BadCrc, Twice,
                       Stray, Cut };

    struct Request
    {
        int UnitId = 0;                 // slave address / TCP unit identifier of the request
        int Function = 0;               // 3, 6, 16, ...
        uint16_t Address = 0;
        uint16_t Count = 0;             // 1 for function 6
        std::vector<uint16_t> Values;   // words written (functions 6 and 16)
        // When the server thread received it: delays the program keeps are measured between these,
        // not from when the test noticed a request (late on a busy machine).
        std::chrono::steady_clock::time_point Received;
    };

    // Modbus TCP on 127.0.0.1, an ephemeral port (see Port()).
    SimulatedModule();
    // Modbus RTU on a serial device (one end of a SocatPtyPair), answering slaveId only.
    SimulatedModule(const QString &device, int slaveId, int baud = 115200);
    ~SimulatedModule();

    SimulatedModule(const SimulatedModule &) = delete;
    SimulatedModule &operator=(const SimulatedModule &) = delete;

    bool IsRunning() const;     // false when the server could not be set up
    int Port() const;           // TCP port; 0 for RTU

    // Registers.
    void SetRegister(uint16_t address, uint16_t value);
    void SetRegisters(uint16_t address, const std::vector<uint16_t> &values);
    uint16_t Register(uint16_t address) const;
    std::vector<uint16_t> Registers(uint16_t address, uint16_t count) const;
    // Identification block: register 0 module ID, 1-2 serial number, 3-4 version (low word first),
    // 5 work mode.
    void SetModuleId(uint16_t moduleId);
    void SetIdentification(uint16_t moduleId, uint32_t serialNumber, uint32_t version, uint16_t workMode);

    // Paged registers, as behind a page-select register: a write of p to selectAddress keeps the
    // `count` registers from firstAddress as the previous page's and shows page p's (zero at first).
    // With `switchDelayMs` the module switches only that long after it has carried the select out
    // (its reply): a request it receives before then still gets the previous page, however late
    // SetReplyDelay makes the answer.
    void SetRegisterPages(uint16_t selectAddress, uint16_t firstAddress, uint16_t count, int switchDelayMs = 0);
    // The registers of a page (the shown page's are read from the window).
    std::vector<uint16_t> PageRegisters(uint16_t page) const;
    void SetPageRegisters(uint16_t page, const std::vector<uint16_t> &values);

    // Registers the module works out from other inputs (a simulated world's measurements): `measure`
    // runs on the server's thread before each read is answered, outside the register lock, and may set
    // registers. Empty: none. Returns once a call in progress has ended.
    void SetMeasurement(std::function<void()> measure);

    // Requests the test waits for or sets things off at.
    using Match = std::function<bool(const Request &)>;
    // Function 3 at address (of count registers, unless -1).
    static Match Read(uint16_t address, int count = -1);
    // Function 6 or 16 at address whose words begin with `words`.
    static Match Write(uint16_t address, std::vector<uint16_t> words = {});
    // Runs `action` once, on the server's thread, when the first request matching `at` has come and
    // before it is answered; a fault or a register the action sets applies to that request already.
    // The action may call any member (another OnRequest is looked at from the next request on).
    void OnRequest(Match at, std::function<void()> action);

    // Faults.
    void SetFault(Fault fault, int times = -1);
    // The same from the first request matching `at` on, that request included.
    void SetFaultAt(Match at, Fault fault, int times = 1);
    // `fault` on every request matching `at`, while `on` holds (always without it).
    void SetFaultEach(Match at, Fault fault, std::shared_ptr<std::atomic<bool>> on = nullptr);
    void ClearFault() { SetFault(Fault::None); }
    void SetExceptionCode(int code);
    // Slows every reply down (0 = answer at once).
    void SetReplyDelay(int milliseconds);
    // Pause between two bytes of a trickled reply.
    void SetTrickleInterval(int milliseconds);
    // How long after its request a Late reply is sent.
    void SetLateBy(int milliseconds);
    // The unit identifier or slave address of an OtherUnit reply.
    void SetOtherUnit(int unit);

    // Request log, oldest first.
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Requests served so far (answered or faulted), never cleared; each counts once its reply is out.
    uint64_t ServedCount() const;
    int ConnectionCount() const;    // TCP connections accepted so far
    int OpenConnections() const;    // TCP connections open now (a closed client is noticed at once)
    // Waits (keeping the Qt event loop running, so link events are served meanwhile) until a request
    // matching the predicate is in the log; true if it showed up before the deadline.
    bool WaitForRequest(const Match &match, int timeoutMs = 20000) const;
    // Same for a request with this function and address (and count, unless -1).
    bool WaitForRequest(int function, uint16_t address, int count = -1, int timeoutMs = 20000) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Two ptys joined by socat (`socat -d -d pty,raw,echo=0 pty,raw,echo=0`), for RTU tests. socat is
// stopped by the destructor.
class SocatPtyPair
{
public:
    SocatPtyPair();
    ~SocatPtyPair();

    SocatPtyPair(const SocatPtyPair &) = delete;
    SocatPtyPair &operator=(const SocatPtyPair &) = delete;

    bool IsValid() const { return !First.isEmpty() && !Second.isEmpty(); }
    QString ServerEnd() const { return First; }     // for the simulated module
    QString ClientEnd() const { return Second; }    // for the link

private:
    std::unique_ptr<QProcess> Process;
    QString First;
    QString Second;
};

// A float or a double as the module's registers hold it: the lowest word first.
inline std::vector<uint16_t> FloatWords(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return {uint16_t(bits), uint16_t(bits >> 16)};
}

inline std::vector<uint16_t> DoubleWords(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return {uint16_t(bits), uint16_t(bits >> 16), uint16_t(bits >> 32), uint16_t(bits >> 48)};
}

// Several in a row, as a block of registers holds them.
inline std::vector<uint16_t> FloatWords(std::initializer_list<float> values)
{
    std::vector<uint16_t> words;
    for (float value : values) {
        const std::vector<uint16_t> w = FloatWords(value);
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

inline std::vector<uint16_t> DoubleWords(std::initializer_list<double> values)
{
    std::vector<uint16_t> words;
    for (double value : values) {
        const std::vector<uint16_t> w = DoubleWords(value);
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

// The double whose four words start at words[at].
inline double DoubleFromWords(const std::vector<uint16_t> &words, size_t at = 0)
{
    return std::bit_cast<double>(uint64_t(words.at(at)) | uint64_t(words.at(at + 1)) << 16
                                 | uint64_t(words.at(at + 2)) << 32 | uint64_t(words.at(at + 3)) << 48);
}
