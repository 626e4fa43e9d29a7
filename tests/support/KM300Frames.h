#pragma once

// The KM300's frames as its far end sees them: address, length, type, host, command, data, check byte.

#include "instruments/KM300.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// Takes one whole frame off the front of pending.
inline std::optional<QByteArray> SplitKM300Frame(QByteArray &pending)
{
    if (pending.size() < 2 || pending.size() < uint8_t(pending[1]) + 3)
        return std::nullopt;
    QByteArray frame = pending.left(uint8_t(pending[1]) + 3);
    pending.remove(0, frame.size());
    return frame;
}

// One reply frame: 55 L 04 00 command data check.
inline QByteArray KM300Reply(uint8_t command, const QByteArray &data)
{
    QByteArray frame;
    frame.append(char(0x55)).append(char(data.size() + 3)).append(char(0x04)).append(char(0)).append(char(command));
    frame.append(data);
    frame.append(char(TKM300::CheckByte(reinterpret_cast<const uint8_t *>(frame.constData()) + 1, int(frame.size()) - 1)));
    return frame;
}

inline uint8_t KM300Command(const QByteArray &request)
{
    return uint8_t(request[4]);
}
