/*
 * Chooses and builds the implementation behind TMetran510Library from a given name.
 * LoadMetran510Library() returns the unavailable object, the simulator, or an adapter whose
 * virtual calls go straight to function pointers resolved from a shared library. Resolution is all
 * or nothing: one absent function rejects the whole library, so the adapter has no null pointer to
 * call. The result is never null, and a failed load carries its reason in Problem().
 */
#include "instruments/Metran510Library.h"

#include "instruments/Metran510Simulator.h"

#include <QLibrary>

namespace {

using H = TMetran510Library::Handle;

// A library loaded from a file, all thirteen functions resolved.
class TMetran510SharedLibrary : public TMetran510Library
{
public:
    // Plain function pointers, where the references of the C++ interface become pointers. A
    // signature that differs from the exported function still compiles and goes wrong only at the
    // call.
    struct Functions
    {
        H (*Create)();
        void (*Release)(H);
        void (*SetComPortNo)(H, int32_t);
        int32_t (*OpenPort)(H);
        int32_t (*CheckConnection)(H);
        void (*ClosePort)(H);
        void (*ConfigureVoltage)(H, double);
        void (*GenerateVoltage)(H, double *, uint8_t *);
        void (*VoltageComplete)(H, double, double, uint8_t *);
        void (*ConfigureCurrent)(H, int32_t, double);
        void (*GenerateCurrent)(H, double *, uint8_t *);
        void (*CurrentComplete)(H, double, double, uint8_t *);
        void (*MeasureCurrent)(H, int32_t, int32_t, double *, int32_t *);
    };

    TMetran510SharedLibrary(std::unique_ptr<QLibrary> library, const Functions &functions)
        : FLibrary(std::move(library)), F(functions)
    {
    }

    H CreateMetran510PKM() override { return F.Create(); }
    void ReleaseMetran510PKM(H o) override { F.Release(o); }
    void PKMSetComPortNo(H o, int32_t port) override { F.SetComPortNo(o, port); }
    int32_t PKMOpenPort(H o) override { return F.OpenPort(o); }
    int32_t PKMCheckConnection(H o) override { return F.CheckConnection(o); }
    void PKMClosePort(H o) override { F.ClosePort(o); }
    void PKMConfigureVoltageGeneration(H o, double v) override { F.ConfigureVoltage(o, v); }
    void PKMGenerateVoltage(H o, double &present, uint8_t &error) override { F.GenerateVoltage(o, &present, &error); }
    void PKMIsVoltageGenerationComplete(H o, double s, double p, uint8_t &c) override { F.VoltageComplete(o, s, p, &c); }
    void PKMConfigureCurrentGeneration(H o, int32_t m, double v) override { F.ConfigureCurrent(o, m, v); }
    void PKMGenerateCurrent(H o, double &present, uint8_t &error) override { F.GenerateCurrent(o, &present, &error); }
    void PKMIsCurrentGenerationComplete(H o, double s, double p, uint8_t &c) override { F.CurrentComplete(o, s, p, &c); }
    void PKMMeasureCurrent(H o, int32_t first, int32_t mode, double &value, int32_t &status) override
    {
        F.MeasureCurrent(o, first, mode, &value, &status);
    }

private:
    std::unique_ptr<QLibrary> FLibrary; // kept loaded while the functions are used
    Functions F;
};

// Stores the address of one function. missing keeps only the first absent name, since later
// failures find it already filled, so a run of calls needs a single test at the end.
template <typename T>
bool Resolve(QLibrary &library, const char *name, T &function, QString &missing)
{
    // resolve() gives an untyped address; the cast takes the signature from the field passed in,
    // unchecked.
    function = reinterpret_cast<T>(library.resolve(name));
    if (!function && missing.isEmpty())
        missing = QString::fromLatin1(name);
    return function != nullptr;
}

} // namespace

std::unique_ptr<TMetran510Library> LoadMetran510Library(const QString &fileName)
{
    // Trimming serves the emptiness test alone; the name is compared and loaded as given.
    if (fileName.trimmed().isEmpty())
        return std::make_unique<TMetran510Unavailable>();
    if (fileName == Metran510SimulatorName)
        return std::make_unique<TMetran510Simulator>();
    auto library = std::make_unique<QLibrary>(fileName);
    if (!library->load())
        return std::make_unique<TMetran510Unavailable>(
            QStringLiteral("Библиотека калибратора Метран-510-ПКМ не загружена (%1): %2").arg(fileName, library->errorString()));
    TMetran510SharedLibrary::Functions f{};
    QString missing;
    Resolve(*library, "CreateMetran510PKM", f.Create, missing);
    Resolve(*library, "ReleaseMetran510PKM", f.Release, missing);
    Resolve(*library, "PKMSetComPortNo", f.SetComPortNo, missing);
    Resolve(*library, "PKMOpenPort", f.OpenPort, missing);
    Resolve(*library, "PKMCheckConnection", f.CheckConnection, missing);
    Resolve(*library, "PKMClosePort", f.ClosePort, missing);
    Resolve(*library, "PKMConfigureVoltageGeneration", f.ConfigureVoltage, missing);
    Resolve(*library, "PKMGenerateVoltage", f.GenerateVoltage, missing);
    Resolve(*library, "PKMIsVoltageGenerationComplete", f.VoltageComplete, missing);
    Resolve(*library, "PKMConfigureCurrentGeneration", f.ConfigureCurrent, missing);
    Resolve(*library, "PKMGenerateCurrent", f.GenerateCurrent, missing);
    Resolve(*library, "PKMIsCurrentGenerationComplete", f.CurrentComplete, missing);
    Resolve(*library, "PKMMeasureCurrent", f.MeasureCurrent, missing);
    if (!missing.isEmpty()) {
        // QLibrary's destructor leaves a loaded library in the process, so the rejected one is
        // unloaded here.
        library->unload();
        // Both texts are substituted in one pass, so a %1 or %2 inside the file name stays as it
        // is.
        return std::make_unique<TMetran510Unavailable>(
            QStringLiteral("В библиотеке калибратора Метран-510-ПКМ (%1) нет функции %2.").arg(fileName, missing));
    }
    // The adapter takes over the QLibrary together with the pointers into it.
    return std::make_unique<TMetran510SharedLibrary>(std::move(library), f);
}
