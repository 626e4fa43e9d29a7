#pragma once

#include "link/thrConnectionInterface.h"

#include <QByteArray>

struct _modbus;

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
    void ReleaseContext();

    _modbus *Context = nullptr;     // link thread only (and destruction after it stopped)
    const QByteArray HostAddress;
    const int Port;
};
