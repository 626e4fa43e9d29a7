#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMdiArea;
class TConnectionInterface;
class TDevice;
class TDeviceForm;
class TWindowServices;

// The module-creation table: what opens for each module ID. Every module family registers its own
// rows (its Register<Family>Modules function, called once by the build-generated list); the main
// window only asks the catalog.
class TModuleCatalog
{
public:
    using FormFactory = std::function<TDeviceForm *(TWindowServices &services)>;
    using ModelFactory =
        std::function<std::shared_ptr<TDevice>(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)>;
    // Opens the plain window of a module without a model, or brings the open one forward.
    using PlaceholderOpener = std::function<void(QMdiArea *area, TWindowServices &services)>;

    struct TRow
    {
        uint16_t ModuleId = 0;
        FormFactory CreateForm;
        ModelFactory CreateModel;
        PlaceholderOpener OpenPlaceholder;
    };

    // The program's catalog, with every family's rows.
    static TModuleCatalog &Instance();

    void AddModule(uint16_t moduleId, FormFactory createForm, ModelFactory createModel);
    void AddPlaceholder(uint16_t moduleId, PlaceholderOpener open);

    template <class TForm, class TModel>
    void AddModule(uint16_t moduleId)
    {
        AddModule(
            moduleId, [](TWindowServices &services) -> TDeviceForm * { return new TForm(services); },
            [](std::shared_ptr<TConnectionInterface> link, const TDevice *identifying) -> std::shared_ptr<TDevice> {
                return std::make_shared<TModel>(std::move(link), identifying);
            });
    }

    // The row of a module ID; null for an ID that no family registered.
    const TRow *Find(uint16_t moduleId) const;
    // Every row, in the order the families registered them.
    const std::vector<TRow> &Rows() const { return FRows; }

private:
    TRow &RowFor(uint16_t moduleId);
    std::vector<TRow> FRows;
};

// Defined by the build from the families' CMake fragments: calls each family's registration.
void RegisterModuleFamilies(TModuleCatalog &catalog);
