#pragma once

#include "instruments/FreshReading.h"
#include "instruments/ProcedureFrame.h"

#include <QObject>

#include <array>
#include <cstdint>

class TformPlc2AI8;
class TDevicePlc2AI8;

// The automatic adjustment of the analog input module: 0 and 20 mA from the Metran calibrator, 0, 2.5
// and 5 V of both polarities from the KM300, one input at a time through the test bench; ten readings
// per point, six coefficients per input into the window's grid and through its writer into the module.
// Runs on the window's tmCalibrator.
class TAI8AutoAdjustment : public QObject
{
public:
    // Test-bench circuits per input (index = input - 1); a positive voltage adds PositiveBit.
    static constexpr std::array<uint8_t, 8> CurrentCircuitCodes{0x70, 0x71, 0x74, 0x75, 0x78, 0x7A, 0x7C, 0x7E};
    static constexpr std::array<uint8_t, 8> VoltageCircuitCodes{0xC0, 0xC1, 0xC4, 0xC5, 0xC8, 0xCA, 0xCC, 0xCE};
    static constexpr uint8_t PositiveBit = 0x10;
    static constexpr int SampleCount = 10;
    static constexpr uint8_t KM300Range = 2;   // 0..10 V

    explicit TAI8AutoAdjustment(TformPlc2AI8 &window);

    TProcedureFrame &Frame() { return FFrame; }
    bool Running() const { return FFrame.Running(); }
    // tmOperTimer's event: the stabilisation wait is over.
    void OperTimerElapsed();
    // The window shows new monitoring values: the sample asked for may have come.
    void MonitoringViewUpdated();
    // The window's write cycle ended without writing everything: the run ends with a red line.
    void WriteFailed();
    static inline const QString WriteFailedText = QStringLiteral("Не удалось записать коэффициенты в модуль!");
    static inline const QString ModeFailedText = QStringLiteral("Не удалось установить режим всех входов!");
    // Waits for the module to take the modes of the current and of the voltage passes.
    static constexpr int CurrentModeWait = 302;
    static constexpr int VoltageModeWait = 500;

    // The unit's variables, readable by tests.
    uint8_t AdjustChannel = 0;
    uint8_t AdjustSampleCount = 0;
    double AdjustSum = 0.0;
    double AdjustCurrentPoint = 0.0;
    double AdjustVoltagePoint = 0.0;
    bool AdjustPositivePolarity = true;

private:
    bool Work(int state);
    void Checked();
    void Stop();
    TDevicePlc2AI8 &Model() const;
    void StartWrite();
    // All inputs to `mode`, written into the module; the run waits in `waitState`, then goes on in
    // `nextState`.
    void SetAllChannelsMode(int mode, int waitState, int nextState);
    void SendCircuit(uint8_t code);
    void StartStabilisation(const QString &inputText, int nextState);
    void CurrentSetPoint();
    void VoltageSetPoint();
    void CurrentReading();
    void VoltageReading();
    // The mean of the ten readings; false (after ending the run) when it cannot be used.
    bool TakeMean(bool factorPoint, const QString &unit);
    void SetCell(int column, double value);

    TformPlc2AI8 &FWindow;
    TProcedureFrame FFrame;
    TFreshReading FReading;
};
