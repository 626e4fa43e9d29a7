#pragma once

#include "instruments/SerialInstrument.h"
#include "instruments/SerialTimings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TKM300DeviceInfo
{
    QString Model;
    uint8_t Year = 0;          // production year minus 2000
    uint16_t SerialNumber = 0;
};

// The KM300 voltage calibrator on a serial port (57600 8N1), in its framed binary protocol. Every
// operation blocks the calling (GUI) thread until the calibrator answered or the time ran out and
// reports failure only by its result.
class TKM300 final : public TSerialInstrument
{
public:
    static inline const QString DisconnectedText = QStringLiteral("#ОТКЛЮЧЕН");
    static inline const QString UnknownModelText = QStringLiteral("#НЕИЗВЕСТНЫЙ ПРИБОР!");
    static constexpr TSerialTimings DefaultTimings{3000, 12, 3000};
    static constexpr int MaxRequestData = 10;
    static constexpr int RangeCount = 5;

    TKM300(uint8_t calibratorAddress, uint8_t hostAddress, TSerialTimings timings = DefaultTimings);
    ~TKM300();

    // The time limits of the next operations (tests give a silent calibrator up sooner).
    void SetTimings(TSerialTimings timings) { FTimings = timings; }

    bool Connect();
    void Disconnect();
    const TKM300DeviceInfo &DeviceInfo() const { return FInfo; }

    // Measured voltage in volts; switches the calibrator into measuring on first use.
    bool Measure(double &value);
    // Output value (0 and up, in the unit of the range) in range code 0..4.
    bool SetOutput(double value, uint8_t range);

    // Protocol pieces, exposed for tests.
    static uint8_t CheckByte(const uint8_t *bytes, int count);
    QByteArray RequestFrame(uint8_t command, const QByteArray &data) const;
    // The 9 data bytes of command 16; false for a range code outside 0..4 or a value that is
    // negative, not finite, or too large for the range's digits.
    static bool SetPointData(double value, uint8_t range, QByteArray &data);
    static double MeasurementValue(const uint8_t bytes[4]);

private:
    bool OpenPort() override;
    bool ReadIdentity();
    bool Transact(uint8_t command, const QByteArray &data, uint8_t *reply, int replySize);
    void ClosePort() override;
    void ResetIdentity();

    TKM300DeviceInfo FInfo{DisconnectedText, 0, 0};
    bool FMeasuring = false;
    uint8_t FAddress;
    uint8_t FHost;
    TSerialTimings FTimings;
};
