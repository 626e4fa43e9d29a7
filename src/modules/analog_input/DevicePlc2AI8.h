#pragma once

#include "device/Device.h"

#include <QDomElement>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Configuration of one input.
struct TAI8ChannelConfig
{
    int32_t Mode = 0;           // 0 "0 .. 20 мА" .. 5 "0 .. 5 В"; any register value is kept
    double ScalerMin = 0.0;
    double ScalerMax = 1000.0;
};

// What a configuration write sends: the inputs' modes and limits and the interface settings.
struct TAI8Configuration
{
    std::array<TAI8ChannelConfig, 8> Channels{};
    uint16_t PortSpeed = 0;     // speed code
    uint16_t PortAddress = 0;
    uint16_t PortSwDelay = 0;   // ms
};

// Live values of one input.
struct TAI8ChannelValues
{
    float ValueMeasured = 0.0f; // mA or V, by the input's mode
    float ValueScaled = 0.0f;
    uint8_t IsOutOfRange = 0;   // low byte of the status register; 1 = out of range
};

// Calibration of one input.
struct TAI8ChannelCalibration
{
    double CurrentFactor = 1.0;
    double VoltageFactor = 1.0;
    double VoltageFactorMinus = 1.0;
    double CurrentShift = 0.0;
    double VoltageShift = 0.0;
    double VoltageShiftMinus = 0.0;
};

// First registers of the blocks this model reads and writes. A block of floats holds two registers
// per input, a block of doubles four, lowest word first.
struct TAI8RegisterAddresses
{
    uint16_t WorkMode = 5;
    uint16_t PortSpeed = 8;             // 8 speed code, 9 address
    uint16_t ValueMeasured = 11;        // floats
    uint16_t ValueScaled = 43;          // floats
    uint16_t VoltageFactor = 75;        // doubles
    uint16_t CurrentFactor = 107;
    uint16_t ScalerMin = 139;
    uint16_t ScalerMax = 171;
    uint16_t Mode = 203;                // one register per input
    uint16_t Status = 212;              // one register per input
    uint16_t PortSwDelay = 220;
    uint16_t VoltageFactorMinus = 221;
    uint16_t VoltageShift = 253;
    uint16_t CurrentShift = 285;
    uint16_t VoltageShiftMinus = 317;
};

// The 8-channel analog input module (module ID 0x0501).
//
// The model reaches its window only through the hooks the window installs: OnMonitoring (after the
// status read that ends a monitoring poll, answered or failed), OnConfiguration (after the ScalerMax
// reply that ends a configuration read), OnCalibration (after the serial-number reply that ends a
// calibration read) and the work-mode hooks of TDevice.
class TDevicePlc2AI8 : public TDevice
{
public:
    static constexpr int32_t Id = 0x0501;
    static constexpr int ChannelCount = 8;
    static constexpr int ModeCount = 6;         // input mode codes 0..5
    static constexpr uint16_t RegStore = 349;
    static constexpr uint16_t StoreCommand = 1;

    TDevicePlc2AI8(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    std::array<TAI8ChannelCalibration, ChannelCount> ChannelCalibration{};
    std::array<TAI8ChannelConfig, ChannelCount> ChannelConfig{};
    uint16_t PortSpeed = 2;     // speed code (2 = 9600 baud)
    uint16_t PortAddress = 4;
    uint16_t PortSwDelay = 5;   // ms
    std::array<TAI8ChannelValues, ChannelCount> ChannelValues{};
    const TAI8RegisterAddresses RegisterAddresses{};

    // Requests do nothing without a link; a refused enqueue drops the rest of the request.
    bool RequestWorkMode();
    void RequestMonitoring() override;
    // The same; `firstId` gets the Id of its first read. False when the link refused it.
    bool RequestMonitoring(uint64_t *firstId);
    // The oldest Id among the replies the monitoring values come from.
    uint64_t MonitoringShownFrom() const;
    // The Id of the reply the measured values come from; 0 while none came.
    uint64_t MeasuredFrom() const { return FMonitoringIds[0]; }
    void RequestConfiguration() override;
    // Whether a read that RequestConfiguration queued has not ended yet (answered, failed or dropped).
    bool ConfigurationReadPending() const { return *FConfigurationReads > 0; }
    void RequestCalibration() override;
    // The inputs' limits and modes (one run, 139-210): the readings are scaled by them, and a
    // monitoring file carries them.
    TRegisterBlock Ranges() const { return {RegisterAddresses.ScalerMin, 2 * 4 * ChannelCount + ChannelCount}; }
    // Whole blocks, then the store command. Stops at the first refused enqueue, so no store command
    // follows a lost write. False without a link or on a refusal. The model's fields take a block
    // once the module has acknowledged it (ProcessWrite): a refused write leaves what the module
    // reported.
    bool WriteConfiguration(const TAI8Configuration &config);
    bool WriteConfiguration() { return WriteConfiguration(Configuration()); }
    TAI8Configuration Configuration() const;
    void SetConfiguration(const TAI8Configuration &config);
    bool WriteCalibration();
    std::vector<TRegisterBlock> ConfigurationBlocks() const override
    {
        const auto &r = RegisterAddresses;
        return {{r.PortSpeed, 2}, {r.PortSwDelay, 1}, {r.Mode, ChannelCount}, {r.ScalerMin, 4 * ChannelCount},
                {r.ScalerMax, 4 * ChannelCount}};
    }
    // The factory number and the six coefficient blocks the adjustment write sends (349 is a constant).
    std::vector<TRegisterBlock> CalibrationBlocks() const override
    {
        const auto &r = RegisterAddresses;
        constexpr uint16_t block = 4 * ChannelCount;
        return {{RegSerialNumber, 2},         {r.VoltageFactor, block}, {r.CurrentFactor, block},
                {r.VoltageFactorMinus, block}, {r.VoltageShift, block},  {r.CurrentShift, block},
                {r.VoltageShiftMinus, block}};
    }
    // An adjustment file carries the coefficients (its header's serial number is the identification's,
    // not the factory number to write); a monitoring file the inputs' modes and limits and the three
    // monitoring blocks.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;

    void ProcessReply(const TConnectionQueueElement &reply) override;
    void ProcessWrite(const TConnectionQueueElement &write) override;
    void ProcessFailure(const TConnectionQueueElement &command) override;

    void SaveMonitoringXml(TDeviceElement section) override;
    void SaveConfigurationXml(TDeviceElement section) override;
    void SaveCalibrationXml(TDeviceElement section) override;
    // A monitoring file holds nothing this model takes: always false.
    bool LoadMonitoringXml(QDomElement section) override;
    // All or nothing: the model changes only when the whole section was read (a portID outside 0..7
    // gives false; a missing or non-numeric item, a mode code outside 0..5, a value that is not
    // finite or more than eight inputs throw; either way the model stays as it was).
    bool LoadConfigurationXml(QDomElement section) override;
    bool LoadCalibrationXml(QDomElement section) override;

    // Words of a float / double block, lowest word first, and back.
    static float FloatFromWords(const uint16_t *words);
    static double DoubleFromWords(const uint16_t *words);
    static void AppendFloatWords(std::vector<uint16_t> &words, float value);
    static void AppendDoubleWords(std::vector<uint16_t> &words, double value);

private:
    // With `pending`, the read counts in it until its end.
    bool EnqueueRead(uint16_t address, uint16_t count, uint64_t *replyId = nullptr,
                     const std::shared_ptr<int> &pending = nullptr);
    template <class Get>
    std::vector<uint16_t> DoubleBlock(Get get) const;
    // Decodes a reply or an acknowledged write of a configuration block; false for another block.
    bool TakeConfigurationBlock(const TConnectionQueueElement &words);

    std::array<uint64_t, 3> FMonitoringIds{};   // measured, scaled, status
    // Configuration reads on their way. Shared with their end events, which may come after the model.
    std::shared_ptr<int> FConfigurationReads = std::make_shared<int>(0);
};
