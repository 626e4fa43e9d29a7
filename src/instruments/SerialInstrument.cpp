/*
 * Turns the chosen port, a number or a device path, into an open QSerialPort owned by FSerial. The
 * setters store the choice and hand over to Reopen, which calls the driver's OpenPort when a port
 * is open. OpenSerial is the shared opening step for the drivers, and a port counts as connected
 * while FSerial holds an open one.
 */
#include "instruments/SerialInstrument.h"

#include "instruments/BlockingSerial.h"
#include "instruments/SerialPorts.h"

#include <QSerialPort>

TSerialInstrument::TSerialInstrument() = default;

TSerialInstrument::~TSerialInstrument() = default;

void TSerialInstrument::SetPort(uint8_t number)
{
    FPort = number;
    // A path outranks the number in PortPath, so it must go or the new number would have no
    // effect.
    FPortName.clear();
    Reopen();
}

void TSerialInstrument::SetPortName(const QString &path)
{
    FPortName = path;
    Reopen();
}

void TSerialInstrument::Reopen()
{
    if (IsConnected()) {
        FSerial->close();
        // FSerial is emptied before OpenPort, so if nothing opens, IsConnected gives false and the
        // old port is not used.
        FSerial.reset();
        OpenPort();
    }
}

bool TSerialInstrument::IsConnected() const
{
    return FSerial && FSerial->isOpen();
}

QString TSerialInstrument::PortPath() const
{
    return FPortName.isEmpty() ? SerialPorts::PathOf(FPort) : FPortName;
}

bool TSerialInstrument::OpenSerial(int32_t baudRate)
{
    const QString path = PortPath();
    if (path.isEmpty())
        return false;
    auto serial = std::make_unique<QSerialPort>(path);
    if (!serial->open(QIODevice::ReadWrite))
        return false;
    // FSerial takes the port before the settings are tried, because ClosePort takes no argument
    // and finds the port to close there.
    FSerial = std::move(serial);
    if (!FSerial->setBaudRate(baudRate) || !FSerial->setDataBits(QSerialPort::Data8) ||
        !FSerial->setParity(QSerialPort::NoParity) || !FSerial->setStopBits(QSerialPort::OneStop) ||
        !FSerial->setFlowControl(QSerialPort::NoFlowControl)) {
        ClosePort();
        return false;
    }
    FSerial->setReadBufferSize(1600);
    BlockingSerial::SetControlLines(*FSerial, true, false);
    return true;
}
