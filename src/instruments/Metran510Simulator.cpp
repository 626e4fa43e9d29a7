/*
 * Answers the library calls from memory, with no port or device. Each call is recorded first, then
 * answered from the scripted fields or a small model: configuring sets FSetPoint and restarts the
 * pass count, generating moves FPresent, and the completion calls compare the values they are
 * given. Voltage and current share that one model, and the handle is ignored.
 */
#include "instruments/Metran510Simulator.h"

#include <cmath>

namespace {
constexpr TMetran510Library::Handle SimulatorObject = 0x510;
}

void TMetran510Simulator::Record(const char *name, std::vector<double> args)
{
    // Once the log is full, new calls are dropped and the earliest stay.
    if (FCalls->size() < MaxRecordedCalls)
        FCalls->push_back({QString::fromLatin1(name), std::move(args)});
}

std::vector<QString> TMetran510Simulator::CallNames() const
{
    std::vector<QString> names;
    for (const TCall &call : *FCalls)
        names.push_back(call.Name);
    return names;
}

TMetran510Library::Handle TMetran510Simulator::CreateMetran510PKM()
{
    Record("CreateMetran510PKM");
    return SimulatorObject;
}

void TMetran510Simulator::ReleaseMetran510PKM(Handle)
{
    Record("ReleaseMetran510PKM");
}

void TMetran510Simulator::PKMSetComPortNo(Handle, int32_t port)
{
    Record("PKMSetComPortNo", {double(port)});
}

int32_t TMetran510Simulator::PKMOpenPort(Handle)
{
    Record("PKMOpenPort");
    if (OpenPortResult == 0)
        ++FOpenPorts;
    return OpenPortResult;
}

int32_t TMetran510Simulator::PKMCheckConnection(Handle)
{
    Record("PKMCheckConnection");
    // TMetran510::Connect() checks twice and heeds the second answer, so a script of 1 then 0
    // connects.
    if (CheckConnectionResults.empty())
        return CheckConnectionDefault;
    const int32_t result = CheckConnectionResults.front();
    CheckConnectionResults.pop_front();
    return result;
}

void TMetran510Simulator::PKMClosePort(Handle)
{
    Record("PKMClosePort");
    // Counts down even without a matching open, so an extra close shows as a negative number.
    --FOpenPorts;
}

void TMetran510Simulator::PKMConfigureVoltageGeneration(Handle, double setPoint)
{
    Record("PKMConfigureVoltageGeneration", {setPoint});
    FSetPoint = setPoint;
    // Only the pass count restarts; FPresent goes on from the last generated value.
    FPass = 0;
}

void TMetran510Simulator::PKMConfigureCurrentGeneration(Handle, int32_t mode, double setPoint)
{
    Record("PKMConfigureCurrentGeneration", {double(mode), setPoint});
    FSetPoint = setPoint;
    FPass = 0;
}

void TMetran510Simulator::Pass(double &present, uint8_t &error)
{
    if (OnGeneratePass)
        OnGeneratePass();
    // From 0 toward 10 the passes give 5, 7.5, 8.75 and so on. After 14 passes the gap is about
    // 0.0006, within the default Tolerance of 0.001, and the value snaps to 10.
    FPresent += (FSetPoint - FPresent) / 2;
    if (std::fabs(FSetPoint - FPresent) <= Tolerance)
        FPresent = FSetPoint;
    present = FPresent;
    error = FPass == ErrorOnPass ? 1 : 0;
    ++FPass;
}

void TMetran510Simulator::Complete(double setPoint, double present, uint8_t &complete) const
{
    complete = !NeverComplete && std::fabs(setPoint - present) <= Tolerance ? 1 : 0;
}

void TMetran510Simulator::PKMGenerateVoltage(Handle, double &present, uint8_t &error)
{
    Record("PKMGenerateVoltage");
    Pass(present, error);
}

void TMetran510Simulator::PKMGenerateCurrent(Handle, double &present, uint8_t &error)
{
    Record("PKMGenerateCurrent");
    Pass(present, error);
}

void TMetran510Simulator::PKMIsVoltageGenerationComplete(Handle, double setPoint, double present, uint8_t &complete)
{
    Record("PKMIsVoltageGenerationComplete", {setPoint, present});
    Complete(setPoint, present, complete);
}

void TMetran510Simulator::PKMIsCurrentGenerationComplete(Handle, double setPoint, double present, uint8_t &complete)
{
    Record("PKMIsCurrentGenerationComplete", {setPoint, present});
    Complete(setPoint, present, complete);
}

void TMetran510Simulator::PKMMeasureCurrent(Handle, int32_t firstCall, int32_t mode, double &value, int32_t &status)
{
    Record("PKMMeasureCurrent", {double(firstCall), double(mode)});
    // The last generated value, even if it was generated as a voltage.
    value = FPresent;
    status = MeasureStatus;
}
