#pragma once

#include "instruments/SerialInstrument.h"
#include "instruments/SerialTimings.h"

#include <QString>

#include <cstdint>

struct TAG34401ADeviceInfo
{
    QString Manufacturer;
    QString Model;
    QString Version;
};

// The 34401A multimeter on a serial port (9600 8N1), in SCPI command lines. Every operation blocks
// the calling (GUI) thread until the meter answered or the time ran out and reports failure only by
// its result.
class TAG34401A final : public TSerialInstrument
{
public:
    static inline const QString DisconnectedText = QStringLiteral("#ОТКЛЮЧЕН");
    static inline const QString ErrorAnswer = QStringLiteral("#ERROR");
    // ReadTotalMs is the wait for each answer byte.
    static constexpr TSerialTimings DefaultTimings{6000, 0, 6000};
    static constexpr int MaxLineLength = 127;   // a command line with its line feed
    static constexpr int MaxAnswerLength = 255; // an answer without its line feed

    explicit TAG34401A(TSerialTimings timings = DefaultTimings);
    ~TAG34401A();

    bool Connect();
    void Disconnect() { ClosePort(); }
    void ClosePort() override;
    const TAG34401ADeviceInfo &DeviceInfo() const { return FInfo; }

    bool MeasureVoltage(double &value, bool ac);
    bool MeasureCurrent(double &value, bool ac);

    // Writes one command line (ending in its line feed) and reads its answer line, without the line
    // feed. ":SYSTem:RWLock" has no answer.
    bool Query(const QString &line, QString &answer);

    // A reading such as "+1.23456789E+00\r", in the C locale; false when it is no number.
    static bool ParseReading(const QString &answer, double &value);
    // "*IDN?" answer: comma-separated fields, trimmed; false with fewer than four.
    static bool ParseIdentity(const QString &answer, TAG34401ADeviceInfo &info);

private:
    bool OpenPort() override;
    bool ReadIdentity();

    TAG34401ADeviceInfo FInfo{DisconnectedText, DisconnectedText, DisconnectedText};
    TSerialTimings FTimings;
};
