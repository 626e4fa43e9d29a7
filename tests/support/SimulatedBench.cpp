/*
 * Plays the far end of a TServicePLCLink on a loopback TCP port. A new connection is greeted, the
 * client's answer to the greeting is checked against Exchange and confirmed, and circuit commands
 * are then echoed after a delay. The public switches bend single steps of this, and those that
 * shape the greeting must be set before the client connects.
 */
#include "SimulatedBench.h"

#include "settings/OptionsStorage.h"
#include "instruments/ServicePLCLink.h"

#include <QRandomGenerator>
#include <QTimer>

SimulatedBench::SimulatedBench()
{
    Server.listen(QHostAddress::LocalHost, 0);
    connect(&Server, &QTcpServer::newConnection, this, &SimulatedBench::NewConnection);
}

QByteArray SimulatedBench::Packet(uint8_t command, const QByteArray &payload, bool badCheck)
{
    auto *random = QRandomGenerator::global();
    const auto r1 = uint8_t(random->bounded(256));
    const auto r2 = uint8_t(random->bounded(256));
    // Command 0x10 with 0x22 and 0x33 gives 0x01; the bad variant sends 0x5B, which can never
    // match.
    uint8_t check = uint8_t(command ^ r1 ^ r2);
    if (badCheck)
        check ^= 0x5A;
    QByteArray packet;
    packet.append(char(command)).append(char(r1)).append(char(r2)).append(char(check)).append(payload);
    return packet;
}

void SimulatedBench::UseSettings(const QString &settingsFile)
{
    TOptionsStorage options(settingsFile);
    options.Load();
    Exchange = options.ServicePLCExchange;
}

void SimulatedBench::Send(const QByteArray &bytes)
{
    if (Client) {
        Client->write(bytes);
        Client->flush();
    }
}

void SimulatedBench::DropClient()
{
    if (Client)
        Client->disconnectFromHost();
}

void SimulatedBench::NewConnection()
{
    while (QTcpSocket *socket = Server.nextPendingConnection()) {
        if (Client)
            Client->deleteLater();
        Client = socket;
        // Half a packet left by the previous client would otherwise be read as the start of this
        // one's first.
        Pending.clear();
        ++FConnections;
        connect(socket, &QTcpSocket::readyRead, this, &SimulatedBench::Read);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!Greet)
            continue;
        QByteArray greeting = Packet(TServicePLCLink::CmdGreeting,
                                     QByteArray(reinterpret_cast<const char *>(Version.data()), 4));
        // Pads with zeros before any confirmation is appended, so that one starts exactly at
        // GreetingLength.
        greeting.resize(GreetingLength, '\0');
        if (CoalesceGreeting)
            greeting += Packet(TServicePLCLink::CmdConfirmation, QByteArray(1, char(Exchange.Confirmation)));
        Send(greeting);
    }
}

void SimulatedBench::Read()
{
    Pending += Client->readAll();
    while (!Pending.isEmpty()) {
        // TCP may split or join packets, so the first byte sets the length: four header bytes plus
        // two or one of payload. Other commands take all that is pending.
        const int length = uint8_t(Pending[0]) == TServicePLCLink::CmdConfirmation ? 6
                           : uint8_t(Pending[0]) == TServicePLCLink::CmdCircuit ? 5 : int(Pending.size());
        if (Pending.size() < length)
            return;
        const QByteArray packet = Pending.left(length);
        Pending.remove(0, length);
        FReceived.push_back(packet);
        Handle(packet);
        emit PacketReceived(packet);
    }
}

void SimulatedBench::Handle(const QByteArray &packet)
{
    const auto *b = reinterpret_cast<const uint8_t *>(packet.constData());
    const bool valid = b[3] == (b[0] ^ b[1] ^ b[2]);
    if (b[0] == TServicePLCLink::CmdConfirmation) {
        FGreetingAnswer = packet;
        // The answer comes low byte first: 0x1234 is expected as 0x34, 0x12.
        const bool good = valid && b[4] == (Exchange.GreetingAnswer & 0xFF) && b[5] == (Exchange.GreetingAnswer >> 8);
        if (Confirm && good && !CoalesceGreeting)
            Send(Packet(TServicePLCLink::CmdConfirmation,
                        QByteArray(1, char(ConfirmationByte.value_or(Exchange.Confirmation)))));
        return;
    }
    // Clearing Echo silences this circuit and the later ones too, until Echo is set again.
    if (b[0] == TServicePLCLink::CmdCircuit && SilentFrom == b[4])
        Echo = false;
    if (b[0] == TServicePLCLink::CmdCircuit && valid && Echo) {
        const QByteArray reply = Packet(TServicePLCLink::CmdCircuit, QByteArray(1, char(EchoCode.value_or(b[4]))));
        // The reply is fixed now, but EchoCount is read when the timer fires; with this as
        // context, nothing fires after the bench is destroyed.
        QTimer::singleShot(EchoDelayMs, this, [this, reply] {
            for (int k = 0; k < EchoCount; ++k)
                Send(reply);
        });
    }
}
