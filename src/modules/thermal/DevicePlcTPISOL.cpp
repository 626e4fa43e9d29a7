/*
 * Configures the inherited thermal model through two constructor arguments, overriding nothing.
 */
#include "modules/thermal/DevicePlcTPISOL.h"

TDevicePlc2TPISOL::TDevicePlc2TPISOL(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2TP(std::move(link), identifying, 0x0901, 0x0001)
{
}
