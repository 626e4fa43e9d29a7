#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// A recording of the power meter's readings: the lines of the CSV file, collected in memory while the
// monitoring view refreshes and written once when the recording ends. A fixed count of N readings
// gives exactly N data lines and says N in its closing line.
class TPowerMeterRecording
{
public:
    static const char *const Header;
    static constexpr int ValueCount = 29;

    // Starts afresh (earlier lines are dropped). limit 0: no fixed count.
    void Start(uint32_t limit, const QString &moduleCaption, uint32_t serialNumber, const QDateTime &now);
    bool IsActive() const { return FActive; }
    uint32_t Limit() const { return FLimit; }
    uint32_t Count() const { return FCount; }
    // One data line: the time in quotes, the three state words and the 29 value texts as shown.
    // True when this line completed the fixed count; the recording has then stopped.
    bool Append(const QTime &time, uint16_t doState, uint16_t alarmStatus, uint16_t alarmCaptured,
                const QStringList &values);
    // Ends the recording and adds the closing lines (once).
    void Stop();
    // Stopped with lines that are neither saved nor discarded yet.
    bool IsPending() const { return !FActive && !FLines.isEmpty(); }
    const QStringList &Lines() const { return FLines; }
    void Clear();

private:
    QStringList FLines;
    uint32_t FLimit = 0;
    uint32_t FCount = 0;
    bool FActive = false;
};
