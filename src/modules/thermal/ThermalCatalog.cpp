/*
 * Ties module identifiers 0x0701 and 0x0901 to the window and model classes that serve them.
 */
#include "device/ModuleCatalog.h"
#include "modules/thermal/DevicePlcTPISOL.h"
#include "modules/thermal/frmPlc2TPISOL.h"

void RegisterThermalModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlc2TP, TDevicePlc2TP>(0x0701);
    catalog.AddModule<TformPlc2TPISOL, TDevicePlc2TPISOL>(0x0901);
}
