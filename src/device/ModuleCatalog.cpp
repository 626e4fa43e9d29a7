/*
 * Keeps one row per module ID in a vector searched from the front; registering an ID again
 * overwrites its row in place.
 */
#include "device/ModuleCatalog.h"

TModuleCatalog &TModuleCatalog::Instance()
{
    // Registration works on the local catalog passed in; calling Instance() from it would re-enter
    // this unfinished initialization.
    static TModuleCatalog catalog = [] {
        TModuleCatalog c;
        RegisterModuleFamilies(c);
        return c;
    }();
    return catalog;
}

TModuleCatalog::TRow &TModuleCatalog::RowFor(uint16_t moduleId)
{
    for (TRow &row : FRows)
        if (row.ModuleId == moduleId)
            return row;
    // Growth may move the rows, invalidating pointers that Find gave out earlier.
    FRows.push_back({moduleId, {}, {}, {}});
    return FRows.back();
}

void TModuleCatalog::AddModule(uint16_t moduleId, FormFactory createForm, ModelFactory createModel)
{
    TRow &row = RowFor(moduleId);
    row.CreateForm = std::move(createForm);
    row.CreateModel = std::move(createModel);
    // The last registration wins whole: no opener survives beside factories.
    row.OpenPlaceholder = {};
}

void TModuleCatalog::AddPlaceholder(uint16_t moduleId, PlaceholderOpener open)
{
    TRow &row = RowFor(moduleId);
    row.CreateForm = {};
    row.CreateModel = {};
    row.OpenPlaceholder = std::move(open);
}

const TModuleCatalog::TRow *TModuleCatalog::Find(uint16_t moduleId) const
{
    for (const TRow &row : FRows)
        if (row.ModuleId == moduleId)
            return &row;
    return nullptr;
}
