#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// The thirteen calls of the Metran-510-PKM maker's library, as TMetran510 makes them. The object is
// an opaque handle; flags are single bytes. Three implementations: unavailable (the default),
// a shared library named by a setting, and a simulator.
class TMetran510Library
{
public:
    using Handle = uintptr_t;

    virtual ~TMetran510Library() = default;

    // False when no library stands behind the calls; Problem() then says why, for the user.
    virtual bool IsAvailable() const { return true; }
    virtual QString Problem() const { return {}; }

    virtual Handle CreateMetran510PKM() = 0;
    virtual void ReleaseMetran510PKM(Handle object) = 0;
    virtual void PKMSetComPortNo(Handle object, int32_t port) = 0;
    virtual int32_t PKMOpenPort(Handle object) = 0;
    virtual int32_t PKMCheckConnection(Handle object) = 0;
    virtual void PKMClosePort(Handle object) = 0;
    virtual void PKMConfigureVoltageGeneration(Handle object, double setPoint) = 0;
    virtual void PKMGenerateVoltage(Handle object, double &present, uint8_t &error) = 0;
    virtual void PKMIsVoltageGenerationComplete(Handle object, double setPoint, double present, uint8_t &complete) = 0;
    virtual void PKMConfigureCurrentGeneration(Handle object, int32_t mode, double setPoint) = 0;
    virtual void PKMGenerateCurrent(Handle object, double &present, uint8_t &error) = 0;
    virtual void PKMIsCurrentGenerationComplete(Handle object, double setPoint, double present, uint8_t &complete) = 0;
    virtual void PKMMeasureCurrent(Handle object, int32_t firstCall, int32_t mode, double &value, int32_t &status) = 0;
};

// No library: the port never opens, nothing is generated or measured.
class TMetran510Unavailable : public TMetran510Library
{
public:
    static inline const QString NotPresentText = QStringLiteral("Библиотека калибратора Метран-510-ПКМ не подключена.");

    explicit TMetran510Unavailable(QString problem = NotPresentText) : FProblem(std::move(problem)) {}

    bool IsAvailable() const override { return false; }
    QString Problem() const override { return FProblem; }

    Handle CreateMetran510PKM() override { return 0; }
    void ReleaseMetran510PKM(Handle) override {}
    void PKMSetComPortNo(Handle, int32_t) override {}
    int32_t PKMOpenPort(Handle) override { return -1; }
    int32_t PKMCheckConnection(Handle) override { return -1; }
    void PKMClosePort(Handle) override {}
    void PKMConfigureVoltageGeneration(Handle, double) override {}
    void PKMGenerateVoltage(Handle, double &, uint8_t &error) override { error = 1; }
    void PKMIsVoltageGenerationComplete(Handle, double, double, uint8_t &complete) override { complete = 0; }
    void PKMConfigureCurrentGeneration(Handle, int32_t, double) override {}
    void PKMGenerateCurrent(Handle, double &, uint8_t &error) override { error = 1; }
    void PKMIsCurrentGenerationComplete(Handle, double, double, uint8_t &complete) override { complete = 0; }
    void PKMMeasureCurrent(Handle, int32_t, int32_t, double &, int32_t &status) override { status = 0; }

private:
    QString FProblem;
};

// The library to use: an empty name gives the unavailable one, SimulatorName the simulator; otherwise the shared library of that
// file name, loaded with QLibrary, whose C functions carry the names above with the handle as
// uintptr_t and the out values as pointers. A library that does not load or lacks a function gives
// the unavailable one, with the reason in Problem().
inline const QString Metran510SimulatorName = QStringLiteral(":simulator");
std::unique_ptr<TMetran510Library> LoadMetran510Library(const QString &fileName);
