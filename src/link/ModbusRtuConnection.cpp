#include "link/ModbusRtuConnection.h"

#include "link/ModbusCommand.h"

TModbusRtuConnection::TModbusRtuConnection(const QByteArray &portName, int speed, char parity, int dataBits,
                                           int stopBits)
    : PortName(portName), Speed(speed), Parity(parity), DataBits(dataBits), StopBits(stopBits)
{
}

TModbusRtuConnection::~TModbusRtuConnection()
{
    Shutdown();
}

QString TModbusRtuConnection::ConnectFailureReason() const
{
    std::lock_guard lock(ReasonMutex);
    return FailureReason;
}

void TModbusRtuConnection::SetConnectFailureReason(const QString &reason)
{
    std::lock_guard lock(ReasonMutex);
    FailureReason = reason;
}

int TModbusRtuConnection::Connect()
{
    SetConnectFailureReason(QString());
    Context.Reset(modbus_new_rtu(PortName.constData(), Speed, Parity, DataBits, StopBits));
    if (!Context.Get())
        return 1;
    if (modbus_set_slave(Context.Get(), SlaveId) != 0)
        return 1;
    ModbusCommand::SetResponseTimeout(Context.Get(), Timeout);
    if (modbus_connect(Context.Get()) < 0) {
        if (errno == EACCES)
            SetConnectFailureReason(ModbusCommand::ErrorText(EACCES));
        return 1;
    }
    return 0;
}

int TModbusRtuConnection::Disconnect()
{
    Context.Close();
    return 0;
}

int TModbusRtuConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context.Get(), element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Write ->\"") + ModbusCommand::ErrorText(error)
                     + QStringLiteral("\" на запись адреса [") + QString::number(element.Address)
                     + QStringLiteral("] кол-во регистров: [") + QString::number(element.Count)
                     + QStringLiteral("]."));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}

int TModbusRtuConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context.Get(), element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Read -> \"") + ModbusCommand::ErrorText(error)
                     + QStringLiteral("\" на чтение адреса [") + QString::number(element.Address)
                     + QStringLiteral("] кол-во регистров: [") + QString::number(element.Count)
                     + QStringLiteral("]."));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}
