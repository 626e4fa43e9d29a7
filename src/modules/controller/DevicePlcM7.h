#pragma once

#include "modules/controller/DevicePlcController.h"

// The controller of modification 4 (module ID 0x0102).
class TDevicePlcM7 : public TDevicePlcController
{
public:
    static constexpr int32_t Id = 0x0102;

    TDevicePlcM7(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
        : TDevicePlcController(std::move(link), identifying, Id)
    {
    }
};
