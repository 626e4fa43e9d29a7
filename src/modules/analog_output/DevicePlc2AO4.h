#pragma once

#include "modules/analog_output/DevicePlc2AnalogOutput.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Block addresses of the register map.
struct TPlc2AO4RegisterAddresses
{
    uint16_t WorkMode = 5;
    uint16_t Interface = 8;
    uint16_t Monitoring = 10;
    uint16_t Coef = 28;
    uint16_t Shift = 36;
    uint16_t SafeState = 44;
    uint16_t PortSwDelay = 124;
    std::array<uint16_t, 4> SetPoint{10, 12, 14, 16};
};

// The current-output module AO-4 (module ID 0x0601): four current outputs, each with a coefficient
// and an offset, four output temperatures and the processor temperature.
//
// Registers: 1-2 serial number; 5 work mode; 8-9 speed code and address; 10..27 monitoring (set
// points of AO1..AO4 as floats at 10, 12, 14, 16; temperatures T1..T4 at 23..26 and the processor's
// at 27, signed hundredths of a degree); 28..35 coefficients; 36..43 offsets; 44..47 safe currents
// (µA), 48 safe timer switch, 49 safe time-out (ms); 115 store command; 124 response delay.
class TDevicePlc2AO4 : public TDevicePlc2AnalogOutput
{
public:
    static constexpr int32_t DeviceId = 0x0601;

    static constexpr TPlc2AO4RegisterAddresses RegisterAddresses{};
    static constexpr uint16_t MonitoringCount = 18;
    static constexpr uint16_t RegTemperatures = 23;     // T1..T4, then the processor's (27)
    static constexpr uint16_t SafeStateCount = 6;
    static constexpr uint16_t RegConfigurationTail = 125;    // read with the configuration, not used

    TDevicePlc2AO4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    std::array<uint16_t, MonitoringCount> MonitoringRegisters{};
    std::array<float, OutputCount> Coef{1, 1, 1, 1};
    std::array<float, OutputCount> Shift{};
    std::array<uint16_t, OutputCount> SafeCurrent{};    // µA
    uint16_t SafeTimerEnabled = 0;
    uint16_t SafeTimeout = 0;                           // ms
    // The calibrator readings at 4 mA and 20 mA of each output, as the adjustment table shows them;
    // they travel with the calibration file.
    std::array<QString, OutputCount> View4mAValue{QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("4"),
                                                  QStringLiteral("4")};
    std::array<QString, OutputCount> View20mAValue{QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("20"),
                                                   QStringLiteral("20")};
    // Raised after a calibration section has put readings into View4mAValue / View20mAValue.
    std::function<void()> OnReadingsLoaded;

    void RequestMonitoring() override;
    void RequestConfiguration() override;
    void RequestCalibration() override;
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // The configuration and adjustment blocks are written as they are read: one the module
    // acknowledged holds what a read of it would tell, is decoded so, and counts as given.
    void ProcessWrite(const TConnectionQueueElement &write) override;

    // Interface settings, response delay, safe-state block, then the store command.
    bool WriteConfiguration();
    std::vector<TRegisterBlock> ConfigurationBlocks() const override
    {
        return {{RegisterAddresses.Interface, 2}, {RegisterAddresses.PortSwDelay, 1},
                {RegisterAddresses.SafeState, SafeStateCount}};
    }
    // Factory number, coefficients, offsets, then the store command.
    bool WriteCalibration();
    std::vector<TRegisterBlock> CalibrationBlocks() const override
    {
        return {{RegSerialNumber, 2}, {RegisterAddresses.Coef, 2 * OutputCount}, {RegisterAddresses.Shift, 2 * OutputCount}};
    }
    // A configuration file holds the interface only; an adjustment file the coefficients and offsets
    // (and the readings the user typed; its header's serial number is the identification's); a
    // values file the four set points.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;

    // Temperature texts of the last monitoring reply: index 0..3 for T1..T4, 4 for the processor.
    QString TemperatureText(int index) const;
    // A temperature word (signed hundredths of a degree) rounded to three significant digits and
    // shown with two decimals and ',': 2537 -> "25,40", -5 -> "-0,05", 0x8000 -> "-328,00".
    static QString TemperatureWordText(uint16_t word);

    void SaveConfigurationXml(TDeviceElement section) override;
    void SaveCalibrationXml(TDeviceElement section) override;
    // All or nothing: a missing or bad attribute throws before any field changes.
    bool LoadConfigurationXml(QDomElement section) override;
    // All or nothing: coefficients, offsets and readings change only when every element was good
    // (coefficients and offsets finite).
    bool LoadCalibrationXml(QDomElement section) override;

    // A current output: 0..24 mA.
    std::optional<std::pair<double, double>> SetPointRange(int) const override { return std::pair{0.0, MaxSetPoint}; }
    static constexpr double MaxSetPoint = 24.0;
};
