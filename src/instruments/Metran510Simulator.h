#pragma once

#include "instruments/Metran510Library.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A stand-in for the Metran-510-PKM library, for tests and demonstrations. It records every call;
// a generated value moves half-way toward its set point on each pass and completes within Tolerance.
// Its answers can be scripted.
class TMetran510Simulator : public TMetran510Library
{
public:
    struct TCall
    {
        QString Name;
        std::vector<double> Args; // the in arguments after the object, in order
        bool operator==(const TCall &) const = default;
    };
    static constexpr size_t MaxRecordedCalls = 100000;

    // Script.
    int32_t OpenPortResult = 0;
    std::deque<int32_t> CheckConnectionResults; // answers in turn; then CheckConnectionDefault
    int32_t CheckConnectionDefault = 0;
    double Tolerance = 0.001;
    bool NeverComplete = false;
    int ErrorOnPass = -1;          // the error flag on this pass (0-based) of each generation; -1 never
    int32_t MeasureStatus = 1;
    std::function<void()> OnGeneratePass; // called on every generate pass (tests move their clock)

    // What happened.
    const std::vector<TCall> &Calls() const { return *FCalls; }
    // The same record, kept alive after the simulator (which its driver destroys) is gone.
    std::shared_ptr<const std::vector<TCall>> CallLog() const { return FCalls; }
    std::vector<QString> CallNames() const;
    void ClearCalls() { FCalls->clear(); }
    int OpenPorts() const { return FOpenPorts; } // opened and not yet closed
    double Present() const { return FPresent; }

    Handle CreateMetran510PKM() override;
    void ReleaseMetran510PKM(Handle object) override;
    void PKMSetComPortNo(Handle object, int32_t port) override;
    int32_t PKMOpenPort(Handle object) override;
    int32_t PKMCheckConnection(Handle object) override;
    void PKMClosePort(Handle object) override;
    void PKMConfigureVoltageGeneration(Handle object, double setPoint) override;
    void PKMGenerateVoltage(Handle object, double &present, uint8_t &error) override;
    void PKMIsVoltageGenerationComplete(Handle object, double setPoint, double present, uint8_t &complete) override;
    void PKMConfigureCurrentGeneration(Handle object, int32_t mode, double setPoint) override;
    void PKMGenerateCurrent(Handle object, double &present, uint8_t &error) override;
    void PKMIsCurrentGenerationComplete(Handle object, double setPoint, double present, uint8_t &complete) override;
    void PKMMeasureCurrent(Handle object, int32_t firstCall, int32_t mode, double &value, int32_t &status) override;

private:
    void Record(const char *name, std::vector<double> args = {});
    void Pass(double &present, uint8_t &error);
    void Complete(double setPoint, double present, uint8_t &complete) const;

    std::shared_ptr<std::vector<TCall>> FCalls = std::make_shared<std::vector<TCall>>();
    int FOpenPorts = 0;
    double FSetPoint = 0.0;
    double FPresent = 0.0;
    int FPass = 0;
};
