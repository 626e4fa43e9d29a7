/*
 * Fills the catalog with two controller modules, each a window paired with its device model, and a
 * placeholder that has only an opening function.
 */
#include "device/ModuleCatalog.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcM4.h"
#include "modules/controller/frmPlcM4TD.h"
#include "modules/controller/frmPlcM7.h"

void RegisterControllerModules(TModuleCatalog &catalog)
{
    catalog.AddModule<TformPlcM4, TDevicePlcM4>(TDevicePlcM4::Id);
    catalog.AddModule<TformPlcM7, TDevicePlcM7>(TDevicePlcM7::Id);
    catalog.AddPlaceholder(0x0103, &TformPlcM4TD::OpenIn);
}
