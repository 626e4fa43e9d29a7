#pragma once

#include "link/CommandSequence.h"
#include "modules/analog_output/DevicePlc2AnalogOutput.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Block addresses of the register map.
struct TPlc2AO4URegisterAddresses
{
    uint16_t Interface = 8;
    uint16_t WorkMode = 5;
    uint16_t PortSwDelay = 124;
    uint16_t Mode = 10;
    uint16_t Adjust = 37;
    std::array<uint16_t, 4> SetPoint{18, 20, 22, 24};
    uint16_t Status = 30;
    uint16_t SafeState = 26;
};

// The universal output module AO-4U (module ID 0x1001): four outputs, each in one of eight voltage
// or current ranges, a status word per output, and an adjustment the module keeps itself in 64
// registers, steered by step commands.
//
// Registers: 1-2 serial number; 5 work mode; 8-9 speed code and address; 10..13 mode codes; 18..25
// set points (floats); 26..36 safe-state block (26..29 safe values, 35 timer switch, 36 time-out);
// 30..33 status words; 34, 35, 36 in-module adjustment (channel, command, point); 37..100
// adjustment registers; 115 store command; 124 response delay.
class TDevicePlc2AO4U : public TDevicePlc2AnalogOutput
{
public:
    static constexpr int32_t DeviceId = 0x1001;

    static constexpr TPlc2AO4URegisterAddresses RegisterAddresses{};
    static constexpr uint16_t AdjustCount = 64;
    static constexpr int SignedAdjustRows = 32;     // registers 37..68 hold signed values
    static constexpr uint16_t SafeStateCount = 11;
    static constexpr uint16_t RegConfigurationTail = 125;
    static constexpr uint16_t RegAdjustChannel = 34;
    static constexpr uint16_t RegAdjustCommand = 35;
    static constexpr uint16_t RegAdjustPoint = 36;

    // Adjustment commands of register 35.
    enum : uint8_t { AdjustPlus = 1, AdjustMinus = 2, AdjustResetAll = 3, AdjustResetChannel = 4 };

    // Mode codes of registers 10..13.
    enum : uint16_t {
        Mode0To5V = 0, Mode0To10V = 1, ModeMinus5To5V = 2, ModeMinus10To10V = 3, ModeUnused = 4,
        Mode4To20mA = 5, Mode0To20mA = 6, Mode0To24mA = 7, Mode1To5V = 8
    };
    static bool IsCurrentMode(uint16_t mode) { return mode >= Mode4To20mA && mode <= Mode0To24mA; }
    // Range of the safe value of a mode (mV or µA); code 4 and unknown codes take the 0..5 V range.
    static std::pair<int, int> SafeValueRange(uint16_t mode);
    // The range of the mode the output has in the module (ModuleMode; V or mA), 0, what a module
    // holds after power-on, also in the live-zero ranges; none while that mode is not known.
    std::optional<std::pair<double, double>> SetPointRange(int channel) const override;

    TDevicePlc2AO4U(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    uint16_t SafeTimeoutRead = 0;
    // The configuration's modes: as read, loaded from a file or taken from the window; what
    // WriteConfiguration sends.
    std::array<uint16_t, OutputCount> OutputMode{};
    // The mode each output has in the module: read from it (registers 10..13), or written to it and
    // acknowledged. None before the first read, and from the queueing of a mode write until the
    // module acknowledged it (the last one, when several are on their way) or, when it failed, until
    // a read asked after it is answered. A read asked before the write tells the old mode, whenever
    // its reply comes, and is not taken (TConnectionQueueElement::Holds): also not by a model made
    // since, which learns the new mode from the acknowledgement. Set points are checked against it,
    // never against OutputMode, which a configuration file changes without writing anything.
    std::array<std::optional<uint16_t>, OutputCount> ModuleMode{};
    std::array<uint16_t, OutputCount> OutputStatus{};   // 1 = output faulty
    std::array<uint16_t, AdjustCount> AdjustRegister{};
    // Safe value of each output: mV in the voltage modes, µA in the current modes.
    std::array<int16_t, OutputCount> SafeValue{};
    uint16_t SafeTimerEnabled = 0;      // what WriteConfiguration sends (register 35)
    uint16_t SafeTimeout = 0;           // ms (register 36)
    uint16_t SafeTimerEnabledRead = 0;  // register 35 as last read
    // True once the 64 adjustment registers were read from the module or loaded from a file.
    bool AdjustRegistersKnown = false;

    // Raised after AdjustRegister changed (a read of the 64 registers, their acknowledged write, or a
    // file loaded without a module).
    std::function<void()> OnAdjustRegisters;
    // An adjustment file's write that the module did not take: the text for the log.
    std::function<void(const QString &text)> OnAdjustWriteFailed;
    // An adjustment file's write and store command that the module acknowledged.
    std::function<void()> OnAdjustWritten;

    // The set points and the status words; and the modes while an output's range is not known and no
    // read of them is on its way (one asked behind a mode write tells the mode after it).
    void RequestMonitoring() override;
    void RequestConfiguration() override;
    void RequestCalibration() override;
    bool RequestAdjustRegisters();
    // The read of the four mode registers (10, 4) alone.
    bool RequestOutputModes();
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // A mode write on its way leaves its outputs' range unknown.
    void WriteQueued(const TConnectionQueueElement &write) override;
    // An acknowledged write of any of the mode registers 10..13 sets ModuleMode. A block written as
    // it is read (factory number, interface, response delay, modes, safe-state block, the 64
    // adjustment registers) is decoded as that read, and its words that the model keeps count as given.
    void ProcessWrite(const TConnectionQueueElement &write) override;
    // A mode write that failed leaves its outputs' range unknown: the modes are read again.
    void ProcessFailure(const TConnectionQueueElement &command) override;

    // The 11 words of registers 26..36: safe values, five zeros, timer switch, time-out.
    std::vector<uint16_t> SafeStateBlock() const;
    // Interface settings, response delay, modes, safe-state block, then the store command.
    bool WriteConfiguration();
    // The safe-state block's words 30-34 go as 0 whatever the module holds: only the safe values and
    // the timer switch and time-out are the model's.
    std::vector<TRegisterBlock> ConfigurationBlocks() const override
    {
        return {{RegisterAddresses.Interface, 2}, {RegisterAddresses.PortSwDelay, 1},
                {RegisterAddresses.Mode, OutputCount}, {RegisterAddresses.SafeState, OutputCount},
                {uint16_t(RegisterAddresses.SafeState + 9), 2}};
    }
    // Factory number, then the store command.
    bool WriteCalibration();
    std::vector<TRegisterBlock> CalibrationBlocks() const override { return {{RegSerialNumber, 2}}; }
    // A configuration file holds the interface, the modes and the safe values (not the safe timer
    // switch and time-out); an adjustment file the 64 adjustment registers (its header's serial
    // number is the identification's); a values file the four set points.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;
    // Register 34 := channel, 10 + channel := mode, 36 := point (three single writes, that order).
    bool SetAdjustChannel(uint8_t channel, uint8_t mode, uint8_t point);
    // Register 35 := command.
    bool AdjustStep(uint8_t command);

    // Text of an adjustment register as the grid shows it: rows 1..32 signed, rows 33..64 unsigned.
    QString AdjustRegisterText(int index) const;

    void SaveConfigurationXml(TDeviceElement section) override;
    void SaveCalibrationXml(TDeviceElement section) override;
    // All or nothing: a missing attribute, a value outside 0..65535 or a mode code outside 0..8
    // throws before any field changes.
    bool LoadConfigurationXml(QDomElement section) override;
    // Only a section that names every register 0..63 with a value that fits its row (signed rows
    // -32768..65535, unsigned rows 0..65535) is taken; otherwise nothing changes. A connected module
    // gets it in one write of 64 registers at 37, then the store command once that write was
    // acknowledged (OnAdjustWritten once both were); AdjustRegister takes the values, and the model
    // its words, only from the acknowledgement. A write the module did not take ends the upload
    // (OnAdjustWriteFailed), and the registers are read back. Without a module the values are taken
    // at once.
    bool LoadCalibrationXml(QDomElement section) override;

private:
    // Reads the modes when an output's range is unknown and no read of them is on its way. A read
    // that failed is not asked again from its own end: a dead module gets no stream of reads, only
    // one per call.
    void RequestModesWhileUnknown();
    // The write changes the mode register of `output`.
    bool WritesMode(const TConnectionQueueElement &write, size_t output) const;

    // Reads of the modes asked and not ended yet (answered, failed or dropped); shared with their ends.
    std::shared_ptr<int> FModeReads = std::make_shared<int>(0);
    // The upload of an adjustment file.
    std::unique_ptr<TCommandSequence> FUpload;
};
