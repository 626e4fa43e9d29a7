#pragma once

#include "device/Device.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// What the three discrete I/O models share: the interface settings (registers 8, 9 and 124), the
// serial-number read and write (registers 1-2), the work-mode poll (register 5, followed by the rule
// of TDevice::HandleReply), and the store command that ends every configuration write.
//
// The model reaches its window only through the hooks the window installs: OnMonitoring (after a
// monitoring reply or an acknowledged output write), OnConfiguration (configuration reply or section
// read), OnCalibration (serial-number reply, or its failure), and the work-mode hooks of TDevice.
class TDevicePlc2Discrete : public TDevice
{
public:
    static constexpr uint16_t RegPortSpeed = 8;         // 8 speed code, 9 address
    static constexpr uint16_t RegPortSwDelay = 124;     // followed by the model's own settings
    static constexpr uint16_t RegStore = 115;
    static constexpr uint16_t StoreCommand = 1;
    static constexpr uint16_t RegMonitoring = 10;

    uint16_t PortSpeed = 2;     // speed code (2 = 9600 baud)
    uint16_t PortAddress = 4;
    uint16_t PortSwDelay = 5;   // ms

    void RequestMonitoring() override;
    void RequestConfiguration() override;
    void RequestCalibration() override;
    // Results: false without a link or when the queue refused a command.
    bool RequestWorkMode();
    // The interface settings, the model's own settings from register 124, then the store command.
    // Stops at the first refused enqueue, so no store command follows a lost write.
    bool WriteConfiguration();
    std::vector<TRegisterBlock> ConfigurationBlocks() const override
    {
        return {{RegPortSpeed, 2}, {RegPortSwDelay, static_cast<uint16_t>(ConfigurationTail().size())}};
    }
    // The serial number to write into registers 1-2, then the store command (same rule).
    bool WriteCalibration();
    std::vector<TRegisterBlock> CalibrationBlocks() const override { return {{RegSerialNumber, 2}}; }
    // A configuration file carries the configuration words; a monitoring file the readings of its
    // section (MonitoringFileCount); there is no adjustment file.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;

    void ProcessReply(const TConnectionQueueElement &reply) override;
    // An acknowledged configuration write: the model holds what the module took, as a read of it would
    // bring (the factory number is TDevice's). The store command changes no field of the model.
    void ProcessWrite(const TConnectionQueueElement &write) override;

    void SaveConfigurationXml(TDeviceElement section) override;
    // All or nothing: a missing, non-numeric or out-of-range attribute throws before any field changes.
    bool LoadConfigurationXml(QDomElement section) override;
    // The discrete modules have no adjustment file.
    bool LoadCalibrationXml(QDomElement) override { return false; }

protected:
    TDevicePlc2Discrete(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    // Registers from 124 on: PortSwDelay, then the model's own words (same order as the attributes
    // after "PortSwDelay" in the configuration section).
    virtual std::vector<uint16_t> ConfigurationTail() const { return {PortSwDelay}; }
    virtual void SetConfigurationTail(const std::vector<uint16_t> &words) { PortSwDelay = words.at(0); }
    virtual QStringList ConfigurationTailNames() const { return {QStringLiteral("PortSwDelay")}; }
    // The monitoring block from register 10.
    virtual uint16_t MonitoringCount() const = 0;
    // The words from register 10 whose readings the monitoring section carries.
    virtual uint16_t MonitoringFileCount() const { return MonitoringCount(); }
    virtual void DecodeMonitoring(const TConnectionQueueElement &reply) = 0;
    // The configuration words that a reply or an acknowledgement holds (TConnectionQueueElement::Holds)
    // into their fields; a word written since keeps the value the model set for that write.
    void TakeConfiguration(const TConnectionQueueElement &element);

    // Monitoring-section helpers for children "<name portID=k><Value>v</Value></name>".
    static void AppendPortValue(TDeviceElement section, const QString &name, int port, uint16_t value);
    // Applies every child named `name` (others are skipped) to a copy of `values` and stores the
    // copy only when all of them were good; port k is the register firstRegister + k, named to the
    // frame as taken from the file. Throws on a portID outside the table, on a value that is not a
    // 16-bit number or on more children than the table has places; `values` stays as it was.
    void ReadPortValues(const QDomElement &section, const QString &name, uint16_t firstRegister,
                        std::vector<uint16_t> &values);

    bool EnqueueRead(uint16_t address, uint16_t count);
};
