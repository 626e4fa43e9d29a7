#include "device/ModuleCatalog.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/analog_output/frmPlc2AO4.h"
#include "modules/analog_output/frmPlc2AO4U.h"

void RegisterAnalogOutputModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlc2AO4, TDevicePlc2AO4>(TDevicePlc2AO4::DeviceId);
    catalog.AddModule<TformPlc2AO4U, TDevicePlc2AO4U>(TDevicePlc2AO4U::DeviceId);
}
