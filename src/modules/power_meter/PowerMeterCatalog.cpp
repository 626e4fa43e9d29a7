/*
 * Ties the power meter's window class to its device class under module ID 0x1101.
 */
#include "device/ModuleCatalog.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"

void RegisterPowerMeterModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlc2AI6DO1, TDevicePlc2AI6DO1>(TDevicePlc2AI6DO1::Id);
}
