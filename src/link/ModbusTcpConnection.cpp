#include "link/ModbusTcpConnection.h"

#include "link/ModbusCommand.h"

TModbusTcpConnection::TModbusTcpConnection(const QByteArray &hostAddress, int port)
    : HostAddress(hostAddress), Port(port)
{
}

TModbusTcpConnection::~TModbusTcpConnection()
{
    Shutdown();
}

int TModbusTcpConnection::Connect()
{
    Context.Reset(modbus_new_tcp(HostAddress.constData(), Port));
    if (!Context.Get())
        return 1;
    ModbusCommand::SetResponseTimeout(Context.Get(), Timeout);
    return modbus_connect(Context.Get()) < 0 ? 1 : 0;
}

int TModbusTcpConnection::Disconnect()
{
    Context.Close();
    return 0;
}

int TModbusTcpConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context.Get(), element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Write -> ") + ModbusCommand::ErrorText(error));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}

int TModbusTcpConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context.Get(), element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Read -> ") + ModbusCommand::ErrorText(error));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}
