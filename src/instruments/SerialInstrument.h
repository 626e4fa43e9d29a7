#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QSerialPort;

// The port choice and the open port of an instrument driver on a serial line. Drivers are final:
// they are never deleted through this base.
class TSerialInstrument
{
public:
    TSerialInstrument(const TSerialInstrument &) = delete;
    TSerialInstrument &operator=(const TSerialInstrument &) = delete;

    // Port number 1.. of the shared port list (0: none). On an open port, closes it and reopens
    // the new one at once, without identification.
    void SetPort(uint8_t number);
    // A device path instead of a number (a pty, /dev/serial/by-id/...); empty goes back to the number.
    void SetPortName(const QString &path);
    uint8_t Port() const { return FPort; }
    bool IsConnected() const;

protected:
    TSerialInstrument();
    ~TSerialInstrument();

    virtual bool OpenPort() = 0;
    virtual void ClosePort() = 0;
    bool PortChosen() const { return FPort != 0 || !FPortName.isEmpty(); }
    // The chosen device path; empty when none is chosen.
    QString PortPath() const;
    // Opens the chosen port into FSerial as 8N1 without flow control, DTR on and RTS off. A port that
    // opened but would not take the settings is closed through ClosePort().
    bool OpenSerial(int32_t baudRate);

    std::unique_ptr<QSerialPort> FSerial;

private:
    void Reopen();

    uint8_t FPort = 0;
    QString FPortName;
};
