/*
 * Drives the calibrator through the library's calls and turns their codes into simple results.
 * Connect() must succeed before generating or measuring, which otherwise return false without a
 * library call. A generation configures a set point, then steps and polls in AwaitGeneration().
 * The library object is created once and kept across reconnects; only the port is closed and
 * opened again.
 */
#include "instruments/Metran510.h"

#include <QElapsedTimer>

TMetran510::TMetran510(std::unique_ptr<TMetran510Library> library, Clock clock)
    : FLibrary(library ? std::move(library) : std::make_unique<TMetran510Unavailable>()), FClock(std::move(clock))
{
    if (!FClock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        FClock = [timer] { return int64_t(timer->elapsed()); };
    }
    FObject = FLibrary->CreateMetran510PKM();
}

TMetran510::~TMetran510()
{
    ClosePort();
    FLibrary->ReleaseMetran510PKM(FObject);
}

void TMetran510::ClosePort()
{
    // The library's port is closed exactly once, whichever flag is set.
    if (FPortOpen || FConnected)
        FLibrary->PKMClosePort(FObject);
    FPortOpen = false;
    FConnected = false;
}

uint8_t TMetran510::Connect()
{
    ClosePort();
    FLibrary->PKMSetComPortNo(FObject, FPort);
    if (FLibrary->PKMOpenPort(FObject) != 0)
        return PortNotOpened;
    FPortOpen = true;
    // The first answer is dropped; the second check alone decides the result.
    FLibrary->PKMCheckConnection(FObject);
    if (FLibrary->PKMCheckConnection(FObject) == 0) {
        FConnected = true;
        return Connected;
    }
    ClosePort();
    return NotConfirmed;
}

void TMetran510::Disconnect()
{
    ClosePort();
}

bool TMetran510::GenerateVoltage(double volts)
{
    if (!FConnected)
        return false;
    // Taken before configuring, so that call counts toward the limit; GenerateCurrent() starts its
    // clock afterwards.
    const int64_t start = FClock();
    FLibrary->PKMConfigureVoltageGeneration(FObject, volts);
    return AwaitGeneration(start, volts, &TMetran510Library::PKMGenerateVoltage,
                           &TMetran510Library::PKMIsVoltageGenerationComplete);
}

bool TMetran510::GenerateCurrent(double milliamperes)
{
    if (!FConnected)
        return false;
    FLibrary->PKMConfigureCurrentGeneration(FObject, 0, milliamperes);
    const int64_t start = FClock();
    return AwaitGeneration(start, milliamperes, &TMetran510Library::PKMGenerateCurrent,
                           &TMetran510Library::PKMIsCurrentGenerationComplete);
}

bool TMetran510::AwaitGeneration(int64_t start, double setPoint, GenerateCall generate, CompleteCall isComplete)
{
    TMetran510Library &library = *FLibrary;
    double present = 0.0;
    for (;;) {
        uint8_t error = 0;
        uint8_t complete = 0;
        (library.*generate)(FObject, present, error);
        (library.*isComplete)(FObject, setPoint, present, complete);
        // Time is tested first, so a completion seen too late still fails. Whole seconds are
        // compared: 10999 ms gives 10 and goes on, 11000 ms gives 11 and fails.
        if ((FClock() - start) / 1000 > GenerationLimitSeconds)
            return false;
        if (error)
            return false;
        if (complete)
            return true;
    }
}

bool TMetran510::MeasureCurrent(double &value)
{
    if (!FConnected)
        return false;
    // The first-call flag is 1 for calls 0, 1024, 2048 and so on, counted across reconnects.
    const uint32_t n = FMeasureCount++;
    int32_t status = 0;
    FLibrary->PKMMeasureCurrent(FObject, n % 1024 == 0 ? 1 : 0, 0, value, status);
    return status != 0;
}
