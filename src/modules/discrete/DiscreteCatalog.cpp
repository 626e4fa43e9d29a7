/*
 * Enters the discrete modules in the catalog by module ID, pairing window and model classes;
 * 0x0201 has no model class and is opened through TformPlc2CPU::OpenIn instead.
 */
#include "device/ModuleCatalog.h"
#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"
#include "modules/discrete/frmPlc2CPU.h"
#include "modules/discrete/frmPlc2DI16.h"
#include "modules/discrete/frmPlc2DO4DI4.h"
#include "modules/discrete/frmPlc2DO8.h"

void RegisterDiscreteModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlc2DI16, TDevicePlc2DI16>(0x0301);
    catalog.AddModule<TformPlc2DO8, TDevicePlc2DO8>(0x0401);
    catalog.AddModule<TformPlc2DO4DI4, TDevicePlc2DO4DI4>(0x0801);
    catalog.AddPlaceholder(0x0201, &TformPlc2CPU::OpenIn);
}
