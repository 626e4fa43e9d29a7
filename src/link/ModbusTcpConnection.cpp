/*
 * Exchanges Modbus TCP frames over a socket that libmodbus opens. A read or write goes through
 * Exchange, which builds the request, sends it and asks NextFrame for frames until one carries its
 * transaction number, then has TakeReply check the PDU; Fail turns errors into the link's result
 * codes. Received carries bytes between calls and must be cleared whenever the connection changes,
 * since leftovers would be misread as the start of a new frame.
 */
#include "link/ModbusTcpConnection.h"

#include "link/ModbusCommand.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

// MBAP header: transaction, protocol (0), length, unit. The length counts what follows it: the unit
// and the PDU.
constexpr size_t HeaderLength = 7;
constexpr size_t LengthEnd = 6;
// The unit and a function code, the shortest content that leaves TakeReply a PDU byte to look at.
constexpr size_t LeastLength = 2;
// 260 - 6 = 254: the unit and a PDU of at most 253 bytes.
constexpr size_t MostLength = MODBUS_TCP_MAX_ADU_LENGTH - LengthEnd;

} // namespace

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
    Received.clear();
    Context.Reset(modbus_new_tcp(HostAddress.constData(), Port));
    if (!Context.Get())
        return 1;
    ModbusCommand::SetResponseTimeout(Context.Get(), Timeout);
    return modbus_connect(Context.Get()) < 0 ? 1 : 0;
}

int TModbusTcpConnection::Disconnect()
{
    Context.Close();
    Received.clear();
    return 0;
}

int TModbusTcpConnection::Exchange(TConnectionQueueElement &element, int &errorNumber)
{
    // The stream was dropped after an unfinished frame: a new connection for this command.
    errno = 0;
    // errno was cleared above, so a connect that fails without setting it is reported as ENOTCONN,
    // not as a stale error.
    if (!Context.Get() && TModbusTcpConnection::Connect() != 0) {
        errorNumber = errno ? errno : ENOTCONN;
        Context.Close();
        return -1;
    }
    modbus_t *context = Context.Get();
    if (ModbusCommand::Unsendable(context, element, errorNumber))
        return -1;
    // One deadline covers the whole exchange: dropping late replies to earlier commands does not
    // extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ModbusCommand::ResponseTimeoutMs(context));
    // The number wraps from 65535 to 0, and it runs on across reconnects.
    const uint16_t id = ++TransactionId;
    const uint8_t unit = uint8_t(modbus_get_slave(context));
    const std::vector<uint8_t> pdu = ModbusCommand::RequestPdu(element);
    // The length field counts the unit as well: a read's PDU of 5 bytes gives 6, and 12 bytes go
    // out in all.
    const size_t length = pdu.size() + 1;
    std::vector<uint8_t> request{uint8_t(id >> 8), uint8_t(id), 0, 0, uint8_t(length >> 8), uint8_t(length), unit};
    request.insert(request.end(), pdu.begin(), pdu.end());

    // With MSG_NOSIGNAL a connection closed by the peer yields EPIPE here instead of a SIGPIPE
    // that would end the process.
    const ssize_t sent = send(modbus_get_socket(context), request.data(), request.size(), MSG_NOSIGNAL);
    if (sent != ssize_t(request.size())) {
        errorNumber = sent < 0 ? errno : EMBBADDATA;
        return -1;
    }
    std::vector<uint8_t> reply;
    do {
        if (NextFrame(deadline, reply, errorNumber) != 0)
            return -1;
    } while (ModbusCommand::WireWord(reply.data()) != id);
    return ModbusCommand::TakeReply(reply.data() + HeaderLength, reply.size() - HeaderLength, element, errorNumber);
}

int TModbusTcpConnection::NextFrame(Clock::time_point deadline, std::vector<uint8_t> &frame, int &errorNumber)
{
    const int fd = modbus_get_socket(Context.Get());
    for (;;) {
        // Buffered bytes are looked at before waiting, as one recv may have brought several
        // frames. A reply with 3 registers has length 9, so it is whole at 6 + 9 = 15 bytes;
        // anything after that stays in Received.
        if (Received.size() >= HeaderLength) {
            const size_t length = ModbusCommand::WireWord(&Received[4]);
            if (ModbusCommand::WireWord(&Received[2]) != 0 || length < LeastLength || length > MostLength) {
                DropStream();    // no frame starts here
                errorNumber = EMBBADDATA;
                return -1;
            }
            if (Received.size() >= LengthEnd + length) {
                const auto end = Received.begin() + ptrdiff_t(LengthEnd + length);
                frame.assign(Received.begin(), end);
                Received.erase(Received.begin(), end);
                return 0;
            }
        }
        pollfd connection{fd, POLLIN, 0};
        const int ready = poll(&connection, 1, ModbusCommand::MillisecondsLeft(deadline));
        if (ready == 0) {
            // With nothing buffered the stream still stands at a frame boundary, so the connection
            // is kept and a late reply can be recognised by its number.
            if (!Received.empty())
                DropStream();    // a frame left unfinished
            errorNumber = ETIMEDOUT;
            return -1;
        }
        if (ready < 0) {
            // Waiting again is bounded, because the time left is computed afresh from the fixed
            // deadline.
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return -1;
        }
        uint8_t bytes[MODBUS_TCP_MAX_ADU_LENGTH];
        const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
        if (got > 0) {
            Received.insert(Received.end(), bytes, bytes + got);
        } else if (got == 0) {
            errorNumber = ECONNRESET;    // closed by the module
            // Returning on a closed connection matters: poll would keep reporting it readable and
            // the loop would spin.
            return -1;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            errorNumber = errno;
            return -1;
        }
    }
}

void TModbusTcpConnection::DropStream()
{
    Context.Close();
    Received.clear();
}

int TModbusTcpConnection::Fail(TConnectionQueueElement &element, int errorNumber)
{
    SetLinkErrorText(ModbusCommand::FailureText(element, errorNumber));
    // An exception means the module answered and refused, which is kept apart from a failed
    // exchange.
    return ModbusCommand::IsException(errorNumber) ? InterfaceRefused : InterfaceFailed;
}

int TModbusTcpConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    return Exchange(element, error) == 0 ? InterfaceDone : Fail(element, error);
}

int TModbusTcpConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    int error = 0;
    return Exchange(element, error) == 0 ? InterfaceDone : Fail(element, error);
}
