#pragma once

#include "modules/thermal/DevicePlcTP.h"

// Model of the isolated thermal input module (module ID 0x0901): the register map and files of the
// thermal input module, except that only bit 0 of channel 1's over-range register is kept.
class TDevicePlc2TPISOL : public TDevicePlc2TP
{
public:
    explicit TDevicePlc2TPISOL(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying = nullptr);
};
