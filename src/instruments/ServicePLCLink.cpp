/*
 * Runs the dialogue with the bench controller over one TCP socket. Outgoing packets wait in
 * FQueue, and a timer tick writes one when FMaySend allows it; a valid packet from the bench sets
 * that flag again. Incoming bytes gather in FPending, are cut into packets and go to
 * ProcessPacket. The bench's greeting is answered through the same queue, and its confirmation
 * then unlocks circuit requests. A matching circuit reply advances the Tag of the waiting
 * procedure's timer, which is how the procedure learns that it may go on.
 */
#include "instruments/ServicePLCLink.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {


// The error number the log shows: the socket codes users of the bench know.
int ErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::HostNotFoundError: return 11001;
    // Other errors are shown as 10000 plus Qt's own number, so NetworkError (7) appears as 10007.
    default: return 10000 + int(error);
    }
}

// The length of a packet of this command when more bytes follow it in the same read.
int FixedLength(uint8_t command)
{
    switch (command) {
    case TServicePLCLink::CmdCircuit: return 5;
    case TServicePLCLink::CmdGreeting: return 8;
    case TServicePLCLink::CmdConfirmation: return 5;
    // Zero means no known length: the packet then takes all the bytes at hand, up to the packet
    // capacity.
    default: return 0;
    }
}

} // namespace

TServicePLCLink::TServicePLCLink(QObject *parent) : QObject(parent)
{
    FSocket = new QTcpSocket(this);
    FSocket->setObjectName(QStringLiteral("CliService"));
    FSender = new QTimer(this);
    FSender->setObjectName(QStringLiteral("tmSender"));
    FSender->setInterval(1);
    FConnectTimeout = new QTimer(this);
    FConnectTimeout->setSingleShot(true);

    connect(FSender, &QTimer::timeout, this, &TServicePLCLink::tmSenderTimer);
    // Host lookup normally precedes connecting, so the second condition keeps one attempt from
    // being announced twice.
    connect(FSocket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::HostLookupState ||
            (state == QAbstractSocket::ConnectingState && FState != TState::Connecting))
            CliServiceConnecting();
    });
    connect(FSocket, &QAbstractSocket::connected, this, &TServicePLCLink::CliServiceConnect);
    connect(FSocket, &QAbstractSocket::disconnected, this, &TServicePLCLink::CliServiceDisconnect);
    connect(FSocket, &QAbstractSocket::errorOccurred, this, &TServicePLCLink::CliServiceError);
    connect(FSocket, &QIODevice::readyRead, this, &TServicePLCLink::CliServiceRead);
    // An attempt that takes too long is handled as a socket time-out, so it is logged and closed
    // like other errors.
    connect(FConnectTimeout, &QTimer::timeout, this, [this] {
        if (FSocket->state() != QAbstractSocket::ConnectedState && Active())
            CliServiceError(QAbstractSocket::SocketTimeoutError);
    });
}

TServicePLCLink::~TServicePLCLink()
{
    // No event of the closing socket reaches the shell any more.
    FSocket->disconnect(this);
    FSocket->abort();
}

bool TServicePLCLink::Active() const
{
    return FSocket->state() != QAbstractSocket::UnconnectedState;
}

void TServicePLCLink::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active) {
        // Bytes left from an earlier connection would otherwise be read as the start of the new
        // one's first packet.
        FPending.clear();
        FConnectTimeout->start(ConnectTimeoutMs);
        FSocket->connectToHost(FHost, FPort);
    } else {
        FConnectTimeout->stop();
        // On a connected socket abort() emits disconnected at once, and CliServiceDisconnect has
        // set Closed before the next test runs. Closed is therefore not emitted twice.
        FSocket->abort();
        if (FState == TState::Connecting) { // never connected: no disconnect event follows
            SetState(TState::Closed);
            emit Closed();
        }
    }
}

QString TServicePLCLink::VersionText() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(FVersion[0]).arg(FVersion[1]).arg(FVersion[2]).arg(FVersion[3]);
}

void TServicePLCLink::Log(const QString &text, uint32_t color, bool bold)
{
    if (OnLog)
        OnLog(text, color, bold);
}

void TServicePLCLink::SetState(TState state)
{
    if (FState == state)
        return;
    FState = state;
    emit StateChanged(state);
}

ServicePLCPacket TServicePLCLink::MakePacket(uint8_t command, std::initializer_list<uint8_t> payload)
{
    ServicePLCPacket packet;
    auto *random = QRandomGenerator::global();
    packet.Data[0] = command;
    packet.Data[1] = uint8_t(random->bounded(255));
    packet.Data[2] = uint8_t(random->bounded(255));
    // The check byte is the XOR of the three before it: 0x66, 0x01 and 0x02 give 0x65. The payload
    // starts at byte 4 and must fit the remaining 124 bytes; a circuit request has one payload
    // byte, hence length 5.
    packet.Data[3] = uint8_t(packet.Data[0] ^ packet.Data[1] ^ packet.Data[2]);
    std::copy(payload.begin(), payload.end(), packet.Data.begin() + 4);
    packet.Length = uint16_t(4 + payload.size());
    return packet;
}

bool TServicePLCLink::CheckValid(const uint8_t *bytes, int count)
{
    // The count is tested first, so bytes[3] is read only when it exists. The payload takes no
    // part in the check.
    return count > 3 && bytes[3] == (bytes[0] ^ bytes[1] ^ bytes[2]);
}

void TServicePLCLink::SendServicePLCCommand(uint8_t code)
{
    // Requests made before the confirmation are dropped, not kept for later.
    if (!FExchangeConfirmed)
        return;
    FQueue.push_back(MakePacket(CmdCircuit, {code}));
}

void TServicePLCLink::tmSenderTimer()
{
    if (FSender->interval() != 1)
        FSender->setInterval(1);
    // The timer is not stopped at a disconnect, so ticks without a connection end here and leave
    // the queue as it is.
    if (FSocket->state() != QAbstractSocket::ConnectedState || FQueue.empty())
        return;
    if (FMaySend) {
        // One packet goes out per permission; the next waits for a valid packet from the bench or
        // for the tick limit below.
        FMaySend = false;
        const ServicePLCPacket packet = FQueue.front();
        FQueue.pop_front();
        // The code is noted when the request is written, not when it is queued, so a reply is
        // compared with the last request sent, even if others are waiting.
        if (packet.Data[0] == CmdCircuit)
            FRequestedCode = packet.Data[4];
        FSocket->write(reinterpret_cast<const char *>(packet.Data.data()), packet.Length);
        return;
    }
    // Only ticks that find a queued packet and no permission are counted. The 600th gives
    // permission back, and the packet itself goes out on the following tick, so a silent bench
    // cannot hold the queue for ever.
    if (++FWaitTicks >= WaitTicksLimit) {
        FWaitTicks = 0;
        FMaySend = true;
    }
}

void TServicePLCLink::LogServicePLCError(uint8_t code)
{
    QString text;
    switch (code) {
    case ErrorSize: text = QStringLiteral("неправильный размер пакета для данной команды"); break;
    case ErrorCrc: text = QStringLiteral("ошибка CRC команды"); break;
    case ErrorUnknownCommand: text = QStringLiteral("поступила неизвестная команда"); break;
    case ErrorBadData: text = QStringLiteral("некорректные данные в буфере"); break;
    default: text = QStringLiteral("неизвестный код ошибки"); break;
    }
    Log(QStringLiteral("[!] Ошибка (Сервисный ПЛК: ") + text + QStringLiteral(")."), ColorRed);
}

void TServicePLCLink::CliServiceConnecting()
{
    SetState(TState::Connecting);
    Log(QStringLiteral("Запрос подключения к сервисному ПЛК..."), ColorBlack);
}

void TServicePLCLink::CliServiceConnect()
{
    FConnectTimeout->stop();
    FSender->start();
    SetState(TState::Connected);
    // A new connection has to pass the greeting and confirmation again before circuit requests are
    // accepted.
    FExchangeConfirmed = false;
    Log(QStringLiteral("Успешное подключение к сервисному ПЛК..."), ColorGreen);
}

void TServicePLCLink::CliServiceDisconnect()
{
    SetState(TState::Closed);
    FExchangeConfirmed = false;
    FPending.clear();
    Log(QStringLiteral("Отключен сервисный ПЛК..."), ColorRed);
    emit Closed();
}

void TServicePLCLink::CliServiceError(QAbstractSocket::SocketError error)
{
    // The bench closing its end is an ordinary disconnect.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    Log(QStringLiteral("[!] Ошибка связи с сервисным ПЛК, код: %1.").arg(ErrorCode(error)), ColorRed);
    CloseAfterError();
}

void TServicePLCLink::CloseAfterError()
{
    // Every socket error ends the link; a connected socket reports its disconnect as usual.
    FConnectTimeout->stop();
    // If the socket was connected, this runs CliServiceDisconnect before returning, and the block
    // below is skipped. If it was still connecting, no such event comes and the block does the
    // closing.
    FSocket->abort();
    if (FState != TState::Closed) {
        SetState(TState::Closed);
        FExchangeConfirmed = false;
        emit Closed();
    }
    Log(QStringLiteral("Сервисный ПЛК отключен!"), ColorRed, true);
}

void TServicePLCLink::CliServiceRead()
{
    FPending += FSocket->readAll();
    // One read can hold several packets; a packet is never longer than 128 bytes, and what is
    // left over makes the next packet.
    while (!FPending.isEmpty() && FSocket->state() == QAbstractSocket::ConnectedState) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(FPending.constData());
        const int available = int(FPending.size());
        const int fixed = FixedLength(bytes[0]);
        // A greeting followed by a confirmation in one read makes 13 bytes: 8 are taken first,
        // then 5. An unknown command with 200 bytes is cut at 128, and the other 72 start the next
        // packet.
        int count = fixed > 0 && available > fixed ? fixed : available;
        count = std::min(count, ServicePLCPacket::Capacity);
        // The packet is copied out first because removing bytes changes the buffer under the
        // pointer, and a handler that closes the link clears FPending.
        const QByteArray packet = FPending.left(count);
        FPending.remove(0, count);
        ProcessPacket(reinterpret_cast<const uint8_t *>(packet.constData()), count);
    }
}

void TServicePLCLink::ProcessPacket(const uint8_t *bytes, int n)
{
    if (n <= 3) {
        LogServicePLCError(ErrorSize);
        return;
    }
    if (!CheckValid(bytes, n)) {
        LogServicePLCError(ErrorCrc);
        return;
    }
    // Permission returns for any packet with a correct check byte, even one whose command or
    // content is rejected below.
    FMaySend = true;

    switch (bytes[0]) {
    case CmdCircuit: {
        const uint8_t code = n >= 5 ? bytes[4] : 0;
        TTaggedTimer *waiting = ServicePLCWaitTimer.data();
        // Without a running procedure timer the reply is neither logged nor matched, but the
        // signal below still goes out.
        if (waiting && waiting->isActive()) {
            const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
            if (FRequestedCode && *FRequestedCode == code) {
                // Counted once: a repeated reply must not move the procedure past its next request.
                FRequestedCode.reset();
                // Tag is the procedure's state number, so adding one moves it from waiting for the
                // circuit to its next state.
                ++waiting->Tag;
                Log(QStringLiteral("Стенд: собрана цепь, код: 0x") + hex, ColorGrey);
            } else {
                Log(QStringLiteral("Стенд: собрана не запрошенная цепь, код: 0x") + hex, ColorRed);
            }
        }
        emit CircuitReported(code);
        return;
    }
    case CmdGreeting: {
        // The answer's low byte goes first: 0x1234 is sent as 0x34, 0x12.
        ServicePLCPacket answer =
            MakePacket(CmdConfirmation, {uint8_t(Exchange.GreetingAnswer & 0xFF), uint8_t(Exchange.GreetingAnswer >> 8)});
        // A greeting of another length is still answered, but the version stays as it was.
        if (n == 8)
            FVersion = {bytes[4], bytes[5], bytes[6], bytes[7]};
        FQueue.push_back(answer);
        return;
    }
    case CmdConfirmation: {
        if (n != 5) {
            LogServicePLCError(ErrorSize);
            return;
        }
        if (bytes[4] != Exchange.Confirmation) {
            LogServicePLCError(ErrorBadData);
            FExchangeConfirmed = false;
            // A wrong check value ends the connection, and the read loop then stops because the
            // socket is no longer connected.
            SetActive(false);
            return;
        }
        // From here SendServicePLCCommand accepts requests. The version logged next came with the
        // greeting, since this packet carries only the check value.
        FExchangeConfirmed = true;
        Log(QStringLiteral("Версия ПО сервисного ПЛК: ") + VersionText(), ColorBlack);
        Log(QStringLiteral("Адекватность обмена c сервисным ПЛК подтверждена"), ColorBlack);
        // The confirmation carries no bench identifier: 0 is shown, as the bench's protocol stands.
        constexpr int benchId = 0;
        Log(QStringLiteral("ID стенда: %1, рабочее наименование: Неопознанный стенд!").arg(benchId), ColorBlack);
        emit Confirmed(VersionText(), benchId);
        return;
    }
    default:
        LogServicePLCError(ErrorUnknownCommand);
        return;
    }
}
