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
    ReleaseContext();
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

void TModbusRtuConnection::ReleaseContext()
{
    if (Context) {
        modbus_free(Context);
        Context = nullptr;
    }
}

int TModbusRtuConnection::Connect()
{
    ReleaseContext();
    SetConnectFailureReason(QString());
    Context = modbus_new_rtu(PortName.constData(), Speed, Parity, DataBits, StopBits);
    if (!Context)
        return 1;
    if (modbus_set_slave(Context, SlaveId) != 0)
        return 1;
    ModbusCommand::SetResponseTimeout(Context, Timeout);
    if (modbus_connect(Context) < 0) {
        if (errno == EACCES)
            SetConnectFailureReason(ModbusCommand::ErrorText(EACCES));
        return 1;
    }
    return 0;
}

int TModbusRtuConnection::Disconnect()
{
    if (Context) {
        modbus_close(Context);
        ReleaseContext();
    }
    return 0;
}

int TModbusRtuConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context, element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Write ->\"") + ModbusCommand::ErrorText(error)
                     + QStringLiteral("\" на запись адреса [") + QString::number(element.Address)
                     + QStringLiteral("] кол-во регистров: [") + QString::number(element.Count)
                     + QStringLiteral("]."));
    return 1;
}

int TModbusRtuConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (ModbusCommand::Perform(Context, element, error) == 0)
        return 0;
    SetLinkErrorText(QStringLiteral("[!] Read -> \"") + ModbusCommand::ErrorText(error)
                     + QStringLiteral("\" на чтение адреса [") + QString::number(element.Address)
                     + QStringLiteral("] кол-во регистров: [") + QString::number(element.Count)
                     + QStringLiteral("]."));
    return 1;
}
