/*
 * Turns QSerialPort's waiting calls into bounded reads and writes that tell a timeout from a port
 * failure. Errors that only mean a timeout are cleared, so they do not count against the next
 * exchange.
 */
#include "instruments/BlockingSerial.h"

#include <QDeadlineTimer>
#include <QSerialPort>

namespace BlockingSerial {

namespace {
bool PortFailed(QSerialPort &port)
{
    const auto error = port.error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        port.clearError();
        return false;
    }
    return true;
}
} // namespace

TRead Read(QSerialPort &port, int count, int totalMs, int gapMs, QByteArray &out)
{
    QDeadlineTimer total(totalMs);
    int got = 0;
    while (got < count) {
        if (port.bytesAvailable() > 0) {
            // Buffered bytes are taken before the clock is looked at, so data already here is
            // returned even with no time left.
            const QByteArray chunk = port.read(count - got);
            if (!chunk.isEmpty()) {
                out += chunk;
                got += int(chunk.size());
                continue;
            }
        }
        int wait = int(total.remainingTime());
        if (wait <= 0)
            return TRead::Short;
        // With 500 ms left and a gap of 50 ms the wait is 50 ms; before the first byte it is the
        // full 500 ms.
        if (got > 0 && gapMs > 0 && gapMs < wait)
            wait = gapMs;
        if (!port.waitForReadyRead(wait)) {
            if (PortFailed(port))
                return TRead::Failed;
            if (port.bytesAvailable() <= 0)
                return TRead::Short; // the gap or the total time ran out
        }
    }
    return TRead::Complete;
}

bool Write(QSerialPort &port, const QByteArray &data, int timeoutMs)
{
    if (port.write(data) != data.size())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (port.bytesToWrite() > 0) {
        if (!port.waitForBytesWritten(int(deadline.remainingTime()))) {
            // Called to clear a timeout error; the write has failed either way.
            PortFailed(port);
            return false;
        }
    }
    return !PortFailed(port);
}

void PurgeInput(QSerialPort &port)
{
    port.clear(QSerialPort::Input);
    port.readAll();
    port.clearError();
}

void SetControlLines(QSerialPort &port, bool dtr, bool rts)
{
    SetDtr(port, dtr);
    if (!port.setRequestToSend(rts))
        port.clearError();
}

void SetDtr(QSerialPort &port, bool on)
{
    // An unsupported line leaves an error behind, which PortFailed would later take for a broken
    // port.
    if (!port.setDataTerminalReady(on))
        port.clearError();
}

} // namespace BlockingSerial
