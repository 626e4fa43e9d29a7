#include "link/ModbusTcpConnection.h"

#include "link/ModbusCommand.h"

TModbusTcpConnection::TModbusTcpConnection(const QByteArray &hostAddress, int port)
    : HostAddress(hostAddress), Port(port)
{
}

TModbusTcpConnection::~TModbusTcpConnection()
{
    Shutdown();
    ReleaseContext();
}

void TModbusTcpConnection::ReleaseContext()
{
    if (Context) {
        modbus_free(Context);
        Context = nullptr;
    }
}

int TModbusTcpConnection::Connect()
{
    ReleaseContext();
    Context = modbus_new_tcp(HostAddress.constData(), Port);
    if (!Context)
        return 1;
    ModbusCommand::SetResponseTimeout(Context, Timeout);
    return modbus_connect(Context) < 0 ? 1 : 0;
}

int TModbusTcpConnection::Disconnect()
{
    if (Context) {
        modbus_close(Context);
        ReleaseContext();
    }
    return 0;
}

int TModbusTcpConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context, element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Write -> ") + ModbusCommand::ErrorText(error));
    return 1;
}

int TModbusTcpConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context, element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Read -> ") + ModbusCommand::ErrorText(error));
    return 1;
}
