#pragma once

#include "modules/discrete/DevicePlc2Discrete.h"

#include <array>

// The module with 16 discrete inputs (module ID 0x0301): inputs 1..16 in registers 10..25.
class TDevicePlc2DI16 : public TDevicePlc2Discrete
{
public:
    static constexpr int32_t Id = 0x0301;
    static constexpr int InputCount = 16;

    TDevicePlc2DI16(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    // Entry k is input k+1 exactly as read from register 10+k.
    std::array<uint16_t, InputCount> DI{};

    // Sixteen "DI" children, portID 0..15, each with its "Value".
    void SaveMonitoringXml(TDeviceElement section) override;
    // All or nothing; raises OnConfiguration after a good section.
    bool LoadMonitoringXml(QDomElement section) override;

protected:
    uint16_t MonitoringCount() const override { return InputCount; }
    void DecodeMonitoring(const TConnectionQueueElement &reply) override;
};
