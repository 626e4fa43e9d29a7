#pragma once

#include "link/ModbusContext.h"
#include "link/thrConnectionInterface.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

// Modbus RTU over a serial device (on Linux a path such as /dev/ttyUSB0 or a pty), in the library's
// default RS-232 mode. Reads use function 03, writes 06 (one register) or 16.
//
// An RTU frame carries nothing that ties a reply to its request: whatever is on the line when a
// request goes out would be taken for the start of its reply. So what came before a request (a reply
// sent twice, stray bytes) is dropped as it goes out, and after a command that got no proper answer
// (an exception is one) the next command first waits out what may still come, dropping it:
// - after silence (a time-out) the reply may still be on its way: until the line has been quiet for
//   a frame gap after something came, for at most one Timeout after the failure;
// - after a frame that came but was wrong (bad CRC, another slave's address, a wrong length) nothing
//   more is due: only until the line has been quiet for a frame gap (at most one Timeout).
class TModbusRtuConnection : public TConnectionInterface
{
public:
    TModbusRtuConnection(const QByteArray &portName, int speed, char parity = 'N', int dataBits = 8,
                         int stopBits = 1);
    ~TModbusRtuConnection() override;

    // Why the last connect failed, when the system gave a reason worth telling the user (the device
    // exists but may not be opened: permission denied); empty otherwise. Set on the link thread before
    // the connect error event is raised.
    QString ConnectFailureReason() const;

protected:
    void ThreadStarted() override {}
    int InterfaceWriteRegisters(TConnectionQueueElement &element) override;
    int InterfaceReadRegisters(TConnectionQueueElement &element) override;
    int Connect() override;
    int Disconnect() override;

private:
    using Clock = std::chrono::steady_clock;

    void SetConnectFailureReason(const QString &reason);
    // The command on the line; 0 or -1 with the error number.
    int Perform(TConnectionQueueElement &element, int &errorNumber);
    // After a failure: drops what comes until the line is quiet (see above).
    void DropLateReply();

    ModbusContext Context;
    const QByteArray PortName;
    const int Speed;
    const char Parity;
    const int DataBits;
    const int StopBits;
    // After a command that failed: until when a reply may still come, and whether a frame came (then
    // only the rest of it, if anything, is waited for); link thread only.
    struct LateWait
    {
        Clock::time_point Until;
        bool FrameCame = false;
    };
    std::optional<LateWait> Late;

    mutable std::mutex ReasonMutex;
    QString FailureReason;
};
