#pragma once

#include "modules/controller/DevicePlcController.h"

using TPlcM4AnalogInput = TPlcAnalogInput;
using TPlcM4AiConfig = TPlcAnalogInputConfig;
using TPlcM4AiCalibration = TPlcAnalogInputCalibration;
using TPlcM4AoCalibration = TPlcAnalogOutputCalibration;

// The controller of modification 3 (module ID 0x0101): the same registers, sections and behaviour
// as modification 4; its own names for three of the fields.
class TDevicePlcM4 : public TDevicePlcController
{
public:
    static constexpr int32_t Id = 0x0101;

    TDevicePlcM4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
        : TDevicePlcController(std::move(link), identifying, Id)
    {
    }

    // Set by the window just before it calls WriteTimestamp with a new clock; WriteOutputs and
    // WriteTimestamp clear it, with or without a link. While it is set, a values reply refreshes the
    // analog and discrete inputs only and raises no event.
    bool OutputsPending = false;

    std::array<TPlcM4AiConfig, AiCount> &AnalogInputConfig = AnalogInputConfigs;
    std::array<TPlcM4AiCalibration, AiCount> &AnalogInputCalibration = AnalogInputCalibrations;
    std::array<TPlcM4AoCalibration, AoCount> &AnalogOutputCalibration = AnalogOutputCalibrations;

protected:
    bool OutputsHeld() const override { return OutputsPending; }
    void ReleaseOutputs() override { OutputsPending = false; }
};
