#pragma once

#include "link/ModbusContext.h"
#include "link/thrConnectionInterface.h"

#include <QByteArray>
#include <QString>

#include <mutex>

// Modbus RTU over a serial device (on Linux a path such as /dev/ttyUSB0 or a pty), in the library's
// default RS-232 mode. Reads use function 03, writes 06 (one register) or 16.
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
    void SetConnectFailureReason(const QString &reason);

    ModbusContext Context;
    const QByteArray PortName;
    const int Speed;
    const char Parity;
    const int DataBits;
    const int StopBits;

    mutable std::mutex ReasonMutex;
    QString FailureReason;
};
