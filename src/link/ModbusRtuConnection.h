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
// An RTU frame carries nothing that ties a reply to its request: a reply that comes after its
// command's time-out would be taken for the next command's. So after a command that got no proper
// answer (an exception is one), the next command first waits such a reply out: it drops whatever comes
// until the line has been quiet for a frame gap, for at most one Timeout after the failure.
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
    void DropLateReply();

    ModbusContext Context;
    const QByteArray PortName;
    const int Speed;
    const char Parity;
    const int DataBits;
    const int StopBits;
    // Until when a reply to a command that failed may still come; link thread only.
    std::optional<Clock::time_point> LateReplyUntil;

    mutable std::mutex ReasonMutex;
    QString FailureReason;
};
