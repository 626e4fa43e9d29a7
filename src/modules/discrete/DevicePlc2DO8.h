#pragma once

#include "modules/discrete/DevicePlc2DiscreteOutputs.h"

// The module with 8 discrete outputs (module ID 0x0401): outputs 1..8 in registers 10..17.
class TDevicePlc2DO8 : public TDevicePlc2DiscreteOutputs
{
public:
    static constexpr int32_t Id = 0x0401;
    static constexpr int OutputCount = 8;

    TDevicePlc2DO8(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    // Eight "DO" children, portID 0..7.
    void SaveMonitoringXml(TDeviceElement section) override;

protected:
    uint16_t MonitoringCount() const override { return OutputCount; }
    void DecodeMonitoring(const TConnectionQueueElement &reply) override;
};
