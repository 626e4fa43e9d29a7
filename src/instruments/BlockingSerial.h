#pragma once

#include <QByteArray>

class QSerialPort;

// Blocking exchanges on an open QSerialPort for the instrument drivers, which by design wait on the
// GUI thread without processing messages.
namespace BlockingSerial {

enum class TRead {
    Complete, // all the bytes asked for came
    Short,    // the total time or the gap between two bytes ran out first (what came is kept)
    Failed,   // the port itself failed (device removed, hang-up)
};

// Reads up to count bytes into out (appended). Waits at most totalMs in all and, once a byte came,
// at most gapMs for the next one; gapMs <= 0 means no gap limit.
TRead Read(QSerialPort &port, int count, int totalMs, int gapMs, QByteArray &out);

// Writes all of data; false when the port failed or the time ran out.
bool Write(QSerialPort &port, const QByteArray &data, int timeoutMs);

// Drops whatever waits in the receive buffer, also what the system still holds.
void PurgeInput(QSerialPort &port);

// Sets DTR / RTS where the port supports it: a pty does not, and the drivers go on without them.
void SetControlLines(QSerialPort &port, bool dtr, bool rts);
void SetDtr(QSerialPort &port, bool on);

} // namespace BlockingSerial
