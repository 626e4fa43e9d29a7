/*
 * Ties the analog input window and its device model to the model's ID in the module catalog.
 */
#include "device/ModuleCatalog.h"
#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_input/frmPlc2AI8.h"

void RegisterAnalogInputModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlc2AI8, TDevicePlc2AI8>(TDevicePlc2AI8::Id);
}
