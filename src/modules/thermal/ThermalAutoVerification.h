#pragma once

#include "instruments/FreshReading.h"
#include "instruments/ProcedureFrame.h"
#include "platform/VerificationProtocol.h"

#include <QObject>

#include <array>
#include <cstdint>

class TformPlc2TP;
class TDevicePlc2TP;

// The automatic verification of a thermal input module: for each stage ticked in the stage selector,
// the stage's sensor type into all four channels, five points per channel (millivolts from the KM300
// through the bench with the point's polarity, ohms dialled by the operator), four readings per point
// into the thermal protocol. Runs on the window's tmPoveritel; started and cancelled by its
// btnRUNAutoReport.
class TThermalAutoVerification : public QObject
{
public:
    // Added to the adjustment's circuit codes: a negative millivolt point, a stage on the high
    // resistance range.
    static constexpr uint8_t NegativeBit = 0x20;
    static constexpr uint8_t JumperBit = 0x40;
    static constexpr int PointCount = 5;
    static constexpr int ReadingCount = 4;
    static constexpr int FirstRow = 38;
    static constexpr int RowsPerStage = 83;
    static constexpr int StageCount = 40;

    static inline const QString ModeText = QStringLiteral("Поверка возможна только в режиме конфигурации!");
    static inline const QString RestText = QStringLiteral("Запустить автоматическую поверку");

    explicit TThermalAutoVerification(TformPlc2TP &window);

    TProcedureFrame &Frame() { return FFrame; }
    bool Running() const { return FFrame.Running(); }
    // The start and cancel button.
    void btnRUNAutoReportClick();
    // The window's monitoring view after a reply: the reading the run waits for may have come.
    void MonitoringViewUpdated();
    // The stage's sensor type into the four lists, the model and the module; the run sends it on the
    // runner (TProcedureFrame::WriteModule) and waits for the module's answer. False when a field
    // was refused or the write could not be made.
    bool SetAllSensorTypes(int catalogueIndex);

    static int RowOf(int stage) { return FirstRow + RowsPerStage * stage; }

    // The unit's variables, readable by tests.
    bool ProcedureCancelRequested = false;
    uint16_t VerificationStageIndex = 0;
    uint16_t VerificationRow = 0;
    uint16_t VerificationChannel = 0;
    uint16_t VerificationPointIndex = 0;
    uint16_t VerificationReadingIndex = 0;
    bool VerificationNegativeCircuit = false;

private:
    bool Work(int state);
    void Checked();
    void Stop();
    TDevicePlc2TP &Model() const;
    void Header();
    void StageStart();
    void CircuitRequest();
    void SetPoint();
    void Reading();
    double Point() const;

    TformPlc2TP &FWindow;
    TTaggedTimer *FTimer;
    TProcedureFrame FFrame;
    TFreshReading FReading;
    TVerificationProtocol FProtocol;
};
