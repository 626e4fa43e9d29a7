#pragma once

#include "modules/discrete/DevicePlc2DiscreteOutputs.h"

#include <array>

// The module with 4 outputs, 4 inputs and a pulse counter on input 1 (module ID 0x0801):
// inputs in registers 10..13, outputs in 14..17, the counter in 18 (low word) and 19.
class TDevicePlc2DO4DI4 : public TDevicePlc2DiscreteOutputs
{
public:
    static constexpr int32_t Id = 0x0801;
    static constexpr int OutputCount = 4;
    static constexpr int InputCount = 4;
    static constexpr uint16_t RegFirstOutput = 14;
    static constexpr uint16_t RegCounter = 18;

    TDevicePlc2DO4DI4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);

    std::array<uint16_t, InputCount> DI{};
    uint32_t Counter = 0;

    // The count of the last monitoring reply.
    uint32_t GetCounter() const { return Counter; }
    // Writes 0 to both counter registers at once (no store command); Counter changes with the next
    // monitoring reply, not with the acknowledgement, which therefore gives the model no count.
    bool ResetCounter();

    // DO 0, DI 0, DO 1, DI 1, ... (the counter is not saved).
    void SaveMonitoringXml(TDeviceElement section) override;

protected:
    uint16_t MonitoringCount() const override { return 10; }
    // Inputs and outputs, not the counter.
    uint16_t MonitoringFileCount() const override { return InputCount + OutputCount; }
    void DecodeMonitoring(const TConnectionQueueElement &reply) override;
};
