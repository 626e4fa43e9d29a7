#pragma once

#include "link/ModbusContext.h"
#include "link/thrConnectionInterface.h"

#include <QByteArray>

// Modbus TCP to an IPv4 address in dotted form. Requests carry the library's default unit
// identifier. Reads use function 03, writes 06 (one register) or 16.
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
    ModbusContext Context;
    const QByteArray HostAddress;
    const int Port;
};
