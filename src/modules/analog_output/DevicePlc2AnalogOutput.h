#pragma once

#include "device/Device.h"

#include <QDomElement>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the two analog output models share: the interface settings (registers 8, 9 and 124), the
// work-mode poll (register 5, followed by the rule of TDevice::HandleReply), the factory-number
// write, the four float set points written one channel at a time, and the monitoring section.
//
// The model reaches its window only through the hooks the window installs: OnMonitoring,
// OnConfiguration, OnCalibration and the work-mode hooks (TDevice).
class TDevicePlc2AnalogOutput : public TDevice
{
public:
    static constexpr uint16_t RegPortSpeed = 8;         // 8 speed code, 9 address
    static constexpr uint16_t RegStore = 115;
    static constexpr uint16_t StoreCommand = 1;
    static constexpr uint16_t RegPortSwDelay = 124;
    static constexpr int OutputCount = 4;

    uint16_t PortSpeed = 2;     // speed code (2 = 9600 baud)
    uint16_t PortAddress = 4;
    uint16_t PortSwDelay = 5;   // ms
    // Set point of AO1..AO4 as the module holds it: last read, or written and acknowledged (a model
    // without a module: loaded from a monitoring file).
    std::array<float, OutputCount> SetPoint{};
    // Raised with the channel whenever a set point is about to be written (the monitoring tab, a
    // monitoring file, an adjustment drive): whatever the window took the output to be driven to
    // no longer holds.
    std::function<void(int channel)> OnSetOutput;
    // Raised with the channel when a set point's write has ended: acknowledged (SetPoint holds the
    // written value unless a later write of it is on its way) or not (SetPoint still holds what the
    // module last reported).
    std::function<void(int channel)> OnSetPointAnswered;

    // Results of the enqueueing operations: false without a link or when the queue refused a
    // command; a sequence stops at the first refused command (no store command after a lost write).
    bool RequestWorkMode();
    // The first of the two registers of the channel's set point.
    uint16_t SetPointRegister(int channel) const { return uint16_t(FFirstSetPointRegister + 2 * channel); }
    // Writes the two registers of the channel's set point (low word first). SetPoint takes the value
    // only from the module's acknowledgement (ProcessWrite). A channel outside 0..3 does nothing.
    bool SetOutput(int channel, float value);
    // A set point taken from a file: written only while the output's range in the module is known
    // and holds it, whatever checked the value before (false then, and nothing is sent).
    bool SetOutputInRange(int channel, float value);

    // A set point the module acknowledged becomes SetPoint, and its words count as given.
    void ProcessWrite(const TConnectionQueueElement &write) override;
    // A set point's write that failed leaves SetPoint as the module last reported it (OnSetPointAnswered).
    void ProcessFailure(const TConnectionQueueElement &command) override;

    // "AO" children with "portID" 0..3 and "Value" in mA / V.
    void SaveMonitoringXml(TDeviceElement section) override;
    // The whole section is read and checked first; only a good section is taken: written to a
    // connected module (file order), whose acknowledgements give SetPoint the values, or else put into
    // SetPoint to be shown. Raises OnConfiguration then. Set points for a connected module must lie
    // inside SetPointRange (a section is refused while an output's range is not known).
    bool LoadMonitoringXml(QDomElement section) override;
    // What the module takes as a set point of that output (mA / V), as far as the model knows it.
    virtual std::optional<std::pair<double, double>> SetPointRange(int channel) const = 0;

    // A float as the two registers the module holds it in, low word first, and back.
    static std::array<uint16_t, 2> FloatWords(float value);
    static float WordsFloat(uint16_t low, uint16_t high);

protected:
    TDevicePlc2AnalogOutput(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying,
                            uint16_t firstSetPointRegister);

    bool EnqueueRead(uint16_t address, uint16_t count);
    // Registers 1-2 := SerialNumberToWrite; the model adds what follows.
    bool WriteSerialNumber();
    // Registers 8-9 := speed code and address, then 124 := response delay; the model adds what follows.
    bool WriteInterface();
    // Register 1-2 as read: serial number and SerialNumberToWrite.
    void SerialNumberRead(uint16_t low, uint16_t high);

    // Attribute helpers of the configuration sections: plain decimal; the reader throws
    // EDeviceFileError on a missing attribute or a value outside 0..65535.
    static void SetWordAttribute(TDeviceElement section, const QString &name, uint16_t value);
    static uint16_t WordAttribute(const QDomElement &section, const QString &name);
    // The interface settings of a configuration section: "PortSpeed", "PortAddress", "PortSwDelay".
    struct TInterfaceWords
    {
        uint16_t PortSpeed = 0;
        uint16_t PortAddress = 0;
        uint16_t PortSwDelay = 0;
    };
    void SaveInterfaceXml(TDeviceElement section) const;
    // Throws like WordAttribute, or on a speed code of no module (FileSpeedCode), and changes
    // nothing; SetInterface takes what it read. Names registers 8, 9 and 124 as taken (TakenFromFile).
    TInterfaceWords InterfaceXml(const QDomElement &section);
    void SetInterface(const TInterfaceWords &words);

    // For ProcessWrite: TakenFromWrite for the words of `write` inside `words` alone (a block written
    // with words that are not the model's).
    void TakenFromWrite(const TConnectionQueueElement &write, TRegisterBlock words);
    using TDevice::TakenFromWrite;

private:
    // The channel whose set point `command` writes, if it is such a write.
    std::optional<int> SetPointChannel(const TConnectionQueueElement &command) const;

    uint16_t FFirstSetPointRegister;
};
