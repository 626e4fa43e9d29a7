#pragma once

#include "instruments/Metran510Library.h"

#include <cstdint>
#include <functional>
#include <memory>

// The Metran-510-PKM calibrator, reached through its maker's library (TMetran510Library). The
// generating operations block the calling (GUI) thread until the library reports completion, an error
// or the time limit; failures are reported only by the results.
class TMetran510
{
public:
    enum ConnectResult : uint8_t { Connected = 0, PortNotOpened = 1, NotConfirmed = 3 };
    static constexpr int64_t GenerationLimitSeconds = 10; // more than this many whole seconds fail

    // A monotonic clock in milliseconds (the default never runs backwards nor wraps).
    using Clock = std::function<int64_t()>;

    explicit TMetran510(std::unique_ptr<TMetran510Library> library = nullptr, Clock clock = {});
    ~TMetran510();
    TMetran510(const TMetran510 &) = delete;
    TMetran510 &operator=(const TMetran510 &) = delete;

    // Whether a real library stands behind the calls, and if not why (a text for the user).
    bool LibraryAvailable() const { return FLibrary->IsAvailable(); }
    QString LibraryProblem() const { return FLibrary->Problem(); }
    // The library behind the calls (tests reach their simulator through it).
    TMetran510Library &Library() const { return *FLibrary; }

    void SetPort(int32_t number) { FPort = number; }
    int32_t Port() const { return FPort; }
    uint8_t Connect();
    void Disconnect();
    bool IsConnected() const { return FConnected; }

    bool GenerateVoltage(double volts);
    bool GenerateCurrent(double milliamperes);
    bool MeasureCurrent(double &value);

private:
    using GenerateCall = void (TMetran510Library::*)(TMetran510Library::Handle, double &, uint8_t &);
    using CompleteCall = void (TMetran510Library::*)(TMetran510Library::Handle, double, double, uint8_t &);

    void ClosePort();
    // Steps the generation begun at start (FClock time) until the library reports it complete, an
    // error or the time limit.
    bool AwaitGeneration(int64_t start, double setPoint, GenerateCall generate, CompleteCall isComplete);

    int32_t FPort = 1;
    uint32_t FMeasureCount = 0;
    std::unique_ptr<TMetran510Library> FLibrary;
    TMetran510Library::Handle FObject = 0;
    bool FConnected = false;
    bool FPortOpen = false;
    Clock FClock;
};
