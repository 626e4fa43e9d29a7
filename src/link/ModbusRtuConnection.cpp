#include "link/ModbusRtuConnection.h"

#include "link/ModbusCommand.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The quiet after which a late frame is over: longer than the 3.5-character gap between frames at the
// slowest speed offered (2400 baud: 16 ms) and than a USB adapter holds bytes back (16 ms).
constexpr int FrameGapMs = 50;
// How often a wait for a late frame looks whether the link is ending.
constexpr int StopLookMs = 100;

} // namespace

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
    Late.reset();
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
    Late.reset();
    return 0;
}

int TModbusRtuConnection::Perform(TConnectionQueueElement &element, int &errorNumber)
{
    if (ModbusCommand::Unsendable(Context.Get(), element, errorNumber))
        return -1;
    DropLateReply();
    // No answer comes before its question: what is on the line now (a reply sent twice, stray bytes)
    // is no part of the reply.
    tcflush(modbus_get_socket(Context.Get()), TCIFLUSH);
    if (ModbusCommand::Perform(Context.Get(), element, errorNumber) == 0)
        return 0;
    if (ModbusCommand::IsException(errorNumber))
        return -1;
    // Nothing or a cut frame (a time-out): the answer may still be on its way. A whole frame that was
    // not the answer: what may follow it is its own rest.
    const bool frameCame = errorNumber == EMBBADCRC || errorNumber == EMBBADSLAVE || errorNumber == EMBBADDATA
                           || errorNumber == EMBBADEXC;
    Late = LateWait{Clock::now() + std::chrono::milliseconds(ModbusCommand::ResponseTimeoutMs(Context.Get())),
                    frameCame};
    return -1;
}

void TModbusRtuConnection::DropLateReply()
{
    if (!Late)
        return;
    const LateWait late = *Late;
    Late.reset();
    const int fd = modbus_get_socket(Context.Get());
    bool heard = late.FrameCame;
    for (;;) {
        const int left = ModbusCommand::MillisecondsLeft(late.Until);
        if (left == 0)
            break;
        if (Stopping())
            break;
        pollfd line{fd, POLLIN, 0};
        // In slices while nothing came, so that a link that ends does not wait the whole time out.
        const int ready = poll(&line, 1, std::min(left, heard ? FrameGapMs : StopLookMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && !heard)
            continue;
        if (ready <= 0 || !(line.revents & POLLIN))
            break;    // quiet since the last byte, or a line that cannot be read
        uint8_t dropped[MODBUS_RTU_MAX_ADU_LENGTH];
        const ssize_t got = read(fd, dropped, sizeof dropped);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
        heard = heard || got > 0;
    }
}

int TModbusRtuConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (Perform(element, error) == 0)
        return 0;
    SetLinkErrorText(ModbusCommand::FailureText(element, error));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}

int TModbusRtuConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    if (Perform(element, error) == 0)
        return 0;
    SetLinkErrorText(ModbusCommand::FailureText(element, error));
    return ModbusCommand::IsException(error) ? InterfaceRefused : InterfaceFailed;
}
