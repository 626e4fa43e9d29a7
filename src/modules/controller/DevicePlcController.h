#pragma once

#include "device/Device.h"

#include <QDateTime>
#include <QDomElement>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct TPlcAnalogInput
{
    float ValueMeasured = 0.0f;     // mA in the current modes, V in the voltage modes
    float ValueScaled = 0.0f;       // engineering units
    int32_t IsOutOfRange = 0;
};

struct TPlcAnalogInputConfig
{
    uint32_t Mode = 0;              // 0 "-5 .. 5 В", 1 "0 .. 5 В", 2 "0 .. 20 мА", 3 "4 .. 20 мА"
    float ScaleFromMin = 0.0f;
    float ScaleFromMax = 0.0f;
    float ScaleToMin = 0.0f;
    float ScaleToMax = 0.0f;
};

struct TPlcAnalogInputCalibration
{
    float ValueCurrent = 0.0f;      // coefficient in the current modes
    float ValueVoltage = 0.0f;      // coefficient in the voltage modes
};

struct TPlcAnalogOutputCalibration
{
    uint16_t ValueMin = 0;          // output code at the low end
    uint16_t ValueMax = 0;          // output code at the high end
};

using TPlcMacAddress = std::array<uint8_t, 6>;

// The model of the controller modules (modifications 3 and 4 share it word for word): three blocks
// of 100 holding registers, values from 9, configuration from 200, calibration from 300, every
// register found by name in RegisterMap. Replies are decoded only when their first register and
// count are exactly those of a block; each block raises its own event afterwards.
//
// Writes return false when nothing (or not everything) was enqueued: no link, a refused command,
// or a value the module cannot take. A write sends the values it is given (without arguments, the
// model's own) and changes no field: the model takes what the module acknowledged (ProcessWrite).
class TDevicePlcController : public TDevice
{
public:
    static constexpr int DiCount = 16;
    static constexpr int DoCount = 8;
    static constexpr int AiCount = 8;
    static constexpr int AoCount = 2;
    static constexpr uint32_t ModeCount = 4;

    using TDigitalOutputs = std::array<bool, DoCount>;
    using TAnalogOutputs = std::array<float, AoCount>;
    using TConfiguration = std::array<TPlcAnalogInputConfig, AiCount>;
    // What the calibration block carries.
    struct TCalibration
    {
        std::array<TPlcAnalogInputCalibration, AiCount> Inputs;
        std::array<TPlcAnalogOutputCalibration, AoCount> Outputs;
        uint32_t SerialNumber;
        TPlcMacAddress MacAddress;
    };

    // Register name -> register number (or register count for the *Count keys). Lookups use at(),
    // so an unknown name throws std::out_of_range.
    static const std::map<std::string, int32_t> RegisterMap;

    std::array<bool, DiCount> DigitalInputs{};
    TDigitalOutputs DigitalOutputs{};
    std::array<TPlcAnalogInput, AiCount> AnalogInputs{};
    TAnalogOutputs AnalogOutputs{};
    // Module clock: local wall-clock seconds since 1970-01-01 00:00 (the base's Timestamp is the
    // file header's).
    uint32_t DeviceTimestamp = 0;
    TConfiguration AnalogInputConfigs{};
    std::array<TPlcAnalogInputCalibration, AiCount> AnalogInputCalibrations{};
    std::array<TPlcAnalogOutputCalibration, AoCount> AnalogOutputCalibrations{};
    uint32_t CalibrationSerialNumber = 0;
    TPlcMacAddress MacAddress{};

    void SaveMonitoringXml(TDeviceElement section) override;
    void SaveConfigurationXml(TDeviceElement section) override;
    void SaveCalibrationXml(TDeviceElement section) override;
    // All or nothing: the fields change only when the whole section was read. A section element
    // that the file did not hold (the frame hands an empty one then) is refused, and so is a section
    // with more channels of a kind than the module has, a mode outside 0..3, or a value the module
    // would be given that is not finite (coefficients, engineering ranges, and the output set points
    // of a monitoring file on a connected module). LoadError says why, when a value was refused.
    bool LoadMonitoringXml(QDomElement section) override;
    bool LoadConfigurationXml(QDomElement section) override;
    bool LoadCalibrationXml(QDomElement section) override;

    void RequestMonitoring() override;
    void RequestConfiguration() override;
    void RequestCalibration() override;
    // A values reply asked before a write of the outputs or the clock tells what the module held
    // before that write: it refreshes all but the part written since and raises no event.
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // An acknowledged write is what the module holds there, unless a later write of it is on its
    // way: the model takes the words written (a model made while the write was on its way too), they
    // count as given, and the block's event is raised.
    void ProcessWrite(const TConnectionQueueElement &write) override;

    // Output writes on their way: counted when queued, till the module answered them or the link
    // gave them up.
    void WriteQueued(const TConnectionQueueElement &write) override;
    void ProcessFailure(const TConnectionQueueElement &command) override;
    // The outputs the last output write on its way asks for; none while none is on its way. A write of
    // other outputs sends these with them rather than the module's last word, so that it takes back
    // nothing the user set a moment ago.
    std::optional<TDigitalOutputs> DigitalOutputsAsked() const;
    std::optional<TAnalogOutputs> AnalogOutputsAsked() const;

    // Register DO (bits of the eight outputs), then the two analog outputs from AO; a part given
    // none is not written.
    bool WriteOutputs();
    bool WriteOutputs(const std::optional<TDigitalOutputs> &digital, const std::optional<TAnalogOutputs> &analog);
    // The clock as two registers from Timestamp.
    bool WriteTimestamp();
    bool WriteTimestamp(uint32_t timestamp);
    // The whole configuration block in one command: modes and engineering ranges; the ScaleFrom
    // registers and the rest are 0. Refused (nothing sent) when a mode lies outside 0..3.
    bool WriteConfiguration();
    bool WriteConfiguration(const TConfiguration &configs);
    // The whole calibration block in one command.
    bool WriteCalibration();
    bool WriteCalibration(const TCalibration &values);
    std::vector<TRegisterBlock> ConfigurationBlocks() const override;
    // The calibration write's words taken from the model: factory number, MAC address, coefficients
    // and output codes (300..340); the rest of the block goes as 0.
    std::vector<TRegisterBlock> CalibrationBlocks() const override;
    // What each section carries: the monitoring section the inputs, outputs and clock; the
    // configuration section the modes and both ranges of every input (the input range too, which the
    // write leaves out); the calibration section what the calibration write sends.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;

protected:
    TDevicePlcController(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying, int32_t moduleId);

    // Modification 3's pending-outputs flag (TDevicePlcM4): while it holds, a values reply refreshes
    // the inputs only; both output writes release it.
    virtual bool OutputsHeld() const { return false; }
    virtual void ReleaseOutputs() {}

private:
    bool ReadBlock(const char *start, const char *count);
    // Whether the command is the whole block and the module holds all of it (no write of it since).
    static bool HoldsBlock(const TConnectionQueueElement &command, const char *start, const char *count);
    // An output write on its way has ended, answered or not.
    void OutputWriteEnded(const TConnectionQueueElement &write);

    // Output writes on their way, and what the last of them asks for.
    int FDigitalOnTheWay = 0;
    int FAnalogOnTheWay = 0;
    TDigitalOutputs FDigitalAsked{};
    TAnalogOutputs FAnalogAsked{};
    void DecodeValues(const TConnectionQueueElement &reply);
    void DecodeConfiguration(const std::vector<uint16_t> &words);
    void DecodeCalibration(const std::vector<uint16_t> &words);
};

// The module clock and the calendar: the date and time are taken as they read on the wall clock,
// with no time-zone conversion. Outside 1970-01-01 00:00:00 .. 2106-02-07 06:28:15 there is no
// clock value.
std::optional<uint32_t> PlcTimestampFromDateTime(const QDate &date, const QTime &time);
QDateTime PlcDateTimeFromTimestamp(uint32_t timestamp);
QDateTime PlcTimestampMinimum();
QDateTime PlcTimestampMaximum();

// "00:1A:2B:3C:4D:5E": byte 0 first, two upper-case hexadecimal digits each.
QString PlcMacText(const TPlcMacAddress &mac);
// Splits at ':' (a ':' at the end gives no further part) and takes the first six parts as
// hexadecimal numbers: blanks before the digits, a sign and a 0x prefix are skipped, the digits are
// read up to the first other character, a part without digits is 0, the byte is the low 8 bits.
// False, with `mac` unchanged, when there are fewer than six parts.
bool ParsePlcMacText(const QString &text, TPlcMacAddress &mac);
