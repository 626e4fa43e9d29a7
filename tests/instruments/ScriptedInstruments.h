#pragma once

// The instruments' far ends as the tests script them: how the multimeter's lines are cut (the KM300's
// frames: KM300Frames.h), what a good instrument answers, and one driver's pty pair with its scripted peer.

#include "KM300Frames.h"
#include "SerialPeer.h"
#include "SimulatedModule.h"

#include "instruments/SerialPorts.h"

#include <QTest>

#include <memory>
#include <optional>

// The 34401A: one request a line.
inline std::optional<QByteArray> SplitLine(QByteArray &pending)
{
    const qsizetype end = pending.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = pending.left(end + 1);
    pending.remove(0, end + 1);
    return line;
}

// A 34401A that names itself and reads 5 V DC and -1.23456 mA AC.
inline QByteArray GoodMeter(const QByteArray &line)
{
    if (line == "*IDN?\n")
        return "HEWLETT-PACKARD,34401A,0,11-5-2\r\n";
    if (line.startsWith(":MEASure:VOLTage:DC?"))
        return "+5.00000000E+00\r\n";
    if (line.startsWith(":MEASure:CURRent:AC?"))
        return "-1.23456000E-03\r\n";
    return {};
}

// A calibrator that answers every command: identity `model`, year 21, serial 0x1234; measures 5 V.
inline QByteArray GoodCalibrator(const QByteArray &request, uint8_t model = 2)
{
    switch (KM300Command(request)) {
    case 0x04: return KM300Reply(0x04, QByteArray(1, char(model)) + QByteArray::fromHex("151234"));
    case 0x21: return KM300Reply(0x21, QByteArray::fromHex("1DCD6500"));
    default: return KM300Reply(KM300Command(request), {});
    }
}

// A driver test's pty pair: its client end is port number 1 of the shared port list, and a scripted
// instrument answers on the other end once StartPeer has run.
class PtyInstrument
{
public:
    explicit PtyInstrument(TSerialPeer::Splitter split) : FSplit(std::move(split)) {}

    // False when socat made no pair (the test skips).
    bool Open()
    {
        Pair = std::make_unique<SocatPtyPair>();
        if (!Pair->IsValid())
            return false;
        const QString client = Pair->ClientEnd();
        SerialPorts::SetSource([client] { return QStringList{client}; });
        return true;
    }

    void StartPeer(TSerialPeer::Responder respond)
    {
        Peer = std::make_unique<TSerialPeer>(Pair->ServerEnd(), FSplit, std::move(respond));
        QVERIFY(Peer->IsValid());
    }

    // The instrument goes away: socat ends and the pty hangs up.
    void HangUp()
    {
        Peer.reset();
        Pair.reset();
    }

    // After the driver is gone.
    void Close()
    {
        HangUp();
        SerialPorts::SetSource({});
    }

    std::unique_ptr<SocatPtyPair> Pair;
    std::unique_ptr<TSerialPeer> Peer;

private:
    TSerialPeer::Splitter FSplit;
};
