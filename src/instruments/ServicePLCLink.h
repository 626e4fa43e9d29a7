#pragma once

#include "settings/ServicePLCExchange.h"
#include "instruments/TaggedTimer.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include <stdexcept>

class QTcpSocket;

// A failure of the test-bench socket that reached the event loop; the shell closes the link on it.
class ESocketError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class QTimer;

// One test-bench packet: command, two random bytes, their check byte, the payload.
struct ServicePLCPacket
{
    static constexpr int Capacity = 128;
    uint16_t Length = 0;
    std::array<uint8_t, Capacity> Data{};
};

// The link to the test bench's controller (the service PLC) over TCP: the paced send queue, the
// greeting and exchange confirmation, circuit requests and their replies. Everything runs on the
// GUI thread; the socket is non-blocking.
class TServicePLCLink : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 7714;
    static constexpr int DefaultConnectTimeoutMs = 5000;
    static constexpr int WaitTicksLimit = 600;  // sender events a missing reply holds the queue

    enum Command : uint8_t { CmdConfirmation = 0x00, CmdCircuit = 0x66, CmdGreeting = 0xFA };
    enum Error : uint8_t { ErrorSize = 0x11, ErrorCrc = 0x22, ErrorUnknownCommand = 0x33, ErrorBadData = 0x44 };
    // Indicator state: white until the first attempt, yellow connecting, lime connected, red closed.
    enum class TState { Idle, Connecting, Connected, Closed };
    // Log colours (0x00BBGGRR).
    static constexpr uint32_t ColorBlack = 0x000000;
    static constexpr uint32_t ColorGreen = 0x008000;
    static constexpr uint32_t ColorRed = 0x0000FF;
    static constexpr uint32_t ColorGrey = 0x808080;

    explicit TServicePLCLink(QObject *parent = nullptr);
    ~TServicePLCLink() override;

    // Where the shell's log lines go.
    std::function<void(const QString &text, uint32_t color, bool bold)> OnLog;

    QTcpSocket *CliService() const { return FSocket; }
    QTimer *tmSender() const { return FSender; }

    void SetHost(const QString &host) { FHost = host; }
    QString Host() const { return FHost; }
    void SetPort(quint16 port) { FPort = port; }
    quint16 Port() const { return FPort; }
    int ConnectTimeoutMs = DefaultConnectTimeoutMs;
    // The greeting answer and the confirmation's check byte (the settings give them).
    TServicePLCExchange Exchange;

    // Active: connecting or connected. Activating connects to Host and Port.
    bool Active() const;
    void SetActive(bool active);

    // Queues a circuit request once the exchange is confirmed; otherwise does nothing.
    void SendServicePLCCommand(uint8_t code);

    // The procedure waiting for circuit replies (not owned; forgotten when it is destroyed).
    QPointer<TTaggedTimer> ServicePLCWaitTimer;

    bool ExchangeConfirmed() const { return FExchangeConfirmed; }
    std::array<uint8_t, 4> Version() const { return FVersion; }
    QString VersionText() const;
    TState State() const { return FState; }
    size_t QueueSize() const { return FQueue.size(); }

    // The handlers, public so that tests can drive the sender event by event.
    void tmSenderTimer();
    void LogServicePLCError(uint8_t code);

    // A packet built by this side: command, two random bytes 0..254, check byte, payload.
    static ServicePLCPacket MakePacket(uint8_t command, std::initializer_list<uint8_t> payload);
    static bool CheckValid(const uint8_t *bytes, int count);

signals:
    void StateChanged(TServicePLCLink::TState state);
    // The exchange is confirmed: the bench's version ("1.2.3.4") and identifier.
    void Confirmed(const QString &version, int benchId);
    // The bench reports the circuit now assembled.
    void CircuitReported(uint8_t code);
    // The connection ended (the settings dialog enables its test button again).
    void Closed();

private:
    void CliServiceConnecting();
    void CliServiceConnect();
    void CliServiceDisconnect();
    void CliServiceError(QAbstractSocket::SocketError error);
    void CliServiceRead();
    void ProcessPacket(const uint8_t *bytes, int count);
    void Log(const QString &text, uint32_t color, bool bold = false);
    void SetState(TState state);
    void CloseAfterError();

    QTcpSocket *FSocket = nullptr;
    QTimer *FSender = nullptr;
    QTimer *FConnectTimeout = nullptr;
    QString FHost = QStringLiteral("127.0.0.1");
    quint16 FPort = DefaultPort;
    QByteArray FPending;
    std::deque<ServicePLCPacket> FQueue;
    bool FMaySend = true;
    unsigned FWaitTicks = 0;
    bool FExchangeConfirmed = false;
    std::array<uint8_t, 4> FVersion{};
    std::optional<uint8_t> FRequestedCode;
    TState FState = TState::Idle;
};
