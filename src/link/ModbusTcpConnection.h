#pragma once

#include "link/ModbusContext.h"
#include "link/thrConnectionInterface.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <vector>

// Modbus TCP to an IPv4 address in dotted form. Requests carry the library's default unit
// identifier. Reads use function 03, writes 06 (one register) or 16.
//
// The library connects and closes; each command's exchange is the link's own. libmodbus 3.1.6 fails a
// command on a reply with another transaction number (the late answer to a command that timed out),
// gives raw requests number 0 and does not tell the number of its own. Here each request carries the
// link's next transaction number; a reply with another one is dropped, and the command goes on
// waiting for its own within its time-out. Otherwise a reply is checked as the library checks it: the
// function, the length, a read's byte count and a 16 write's count; any unit identifier is taken (a
// gateway may answer with its own, the transaction number ties the reply to its request), and a
// write's echoed address and word are not looked at. Failures give the library's error numbers.
//
// A frame left unfinished at a time-out (a reply cut short), or bytes where no frame can start, leave
// nothing in the stream that tells where the next reply begins: the connection is closed at once, and
// the next command first connects again (no pause; a new connection holds nothing to flush), failing
// with the connect's error when that fails. The link stays connected meanwhile; such a reply costs its
// own command one error. The library's error recovery is not used (it is off unless set).
class TModbusTcpConnection : public TConnectionInterface
{
public:
    TModbusTcpConnection(const QByteArray &hostAddress, int port);
    ~TModbusTcpConnection() override;

protected:
    void ThreadStarted() override {}
    int InterfaceWriteRegisters(TConnectionQueueElement &element) override;
    int InterfaceReadRegisters(TConnectionQueueElement &element) override;
    int Connect() override;
    int Disconnect() override;

private:
    using Clock = std::chrono::steady_clock;

    // The request out and its reply in; 0 or -1 with the error number.
    int Exchange(TConnectionQueueElement &element, int &errorNumber);
    // The next whole frame from the connection, waiting until `deadline`; 0 or -1 with the error number.
    int NextFrame(Clock::time_point deadline, std::vector<uint8_t> &frame, int &errorNumber);
    // The stream cannot be read on (see above): closed, for the next command to open again.
    void DropStream();
    int Fail(TConnectionQueueElement &element, int errorNumber);

    ModbusContext Context;
    const QByteArray HostAddress;
    const int Port;
    uint16_t TransactionId = 0;
    // Bytes received and not yet taken as a frame; what came behind a reply waits for the next command.
    std::vector<uint8_t> Received;
};
