#pragma once

// A test bench's controller on 127.0.0.1 (an ephemeral port) for the bench link: greets each
// connection, checks the greeting answer, confirms the exchange and echoes circuit requests, as
// scripted. Runs on the test's thread; wait on it with QTRY_* / QSignalSpy.

#include "settings/ServicePLCExchange.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class SimulatedBench : public QObject
{
    Q_OBJECT
public:
    SimulatedBench();
    quint16 Port() const { return Server.serverPort(); }

    // The values its firmware fixes; the program's settings must hold the same.
    TServicePLCExchange Exchange;
    // Takes them from a settings file, as the program does at start.
    void UseSettings(const QString &settingsFile);

    // Script.
    bool Greet = true;                    // send the greeting on connection
    int GreetingLength = 8;               // 8 carries Version
    std::array<uint8_t, 4> Version{1, 2, 3, 4};
    bool Confirm = true;                  // confirm after a good greeting answer
    std::optional<uint8_t> ConfirmationByte; // another value than the right one: a bad confirmation
    bool CoalesceGreeting = false;        // greeting and confirmation in one write, before any answer
    bool Echo = true;                     // answer circuit requests
    std::optional<uint8_t> SilentFrom;    // the request of this circuit code turns Echo off: it and all
                                          // after it go unanswered (a run's given step, however fast it goes)
    int EchoDelayMs = 0;
    std::optional<uint8_t> EchoCode;      // answer with this code instead of the requested one
    int EchoCount = 1;                    // answers to each circuit request (a repeating bench: 2)

    // A packet: command, two random bytes, the check byte (spoilt on request), payload.
    static QByteArray Packet(uint8_t command, const QByteArray &payload = {}, bool badCheck = false);
    // Raw bytes to the connected link, in one write.
    void Send(const QByteArray &bytes);
    void DropClient();

    bool HasClient() const { return Client && Client->state() == QAbstractSocket::ConnectedState; }
    int Connections() const { return FConnections; }
    // Packets received, split by command (greeting answer 6 bytes, circuit request 5).
    const std::vector<QByteArray> &Received() const { return FReceived; }
    std::optional<QByteArray> LastGreetingAnswer() const { return FGreetingAnswer; }

signals:
    void PacketReceived(const QByteArray &packet);

private:
    void NewConnection();
    void Read();
    void Handle(const QByteArray &packet);

    QTcpServer Server;
    QPointer<QTcpSocket> Client;
    QByteArray Pending;
    std::vector<QByteArray> FReceived;
    std::optional<QByteArray> FGreetingAnswer;
    int FConnections = 0;
};
