#pragma once

#include "instruments/FreshReading.h"
#include "instruments/ProcedureFrame.h"
#include "platform/VerificationProtocol.h"

#include <QObject>

#include <cstdint>

class TformPlc2AI8;
class TDevicePlc2AI8;
struct VerificationRange;

// The automatic verification of the analog input module: every input in each of the six ranges, five
// test points per range from the Metran calibrator (current) or the KM300 (voltage) through the test
// bench, four readings per point from the module's own measured values, each into its row of the
// protocol workbook. Runs on the window's tmPoveritel.
class TAI8AutoVerification : public QObject
{
public:
    static constexpr uint8_t KM300Range = 2;    // 0..10 V
    static constexpr int ReadingColumn = 6;     // F
    static constexpr int FirstRow = 36;
    static constexpr int RowsBetweenRanges = 3;

    static inline const QString StartText = QStringLiteral("Запуск процедуры автоматической поверки ЛОРК2 AI8");
    static inline const QString GiveUpText =
        QStringLiteral("ВЫСТАВИТЬ ВЕЛИЧИНУ ПАРАМЕТРА НЕ УДАЕТСЯ МНОГОКРАНТНО, ДОВЕРЯТЬ РЕЗУЛЬТАТАМ ПОВЕРКИ НЕЛЬЗЯ!");

    explicit TAI8AutoVerification(TformPlc2AI8 &window);

    TProcedureFrame &Frame() { return FFrame; }
    bool Running() const { return FFrame.Running(); }
    // tmPoveritel's event.
    void Tick();
    // The window shows new monitoring values: the reading asked for may have come.
    void MonitoringViewUpdated();

    // The protocol of the latest run (its file name stays for the next run).
    const TVerificationProtocol &Protocol() const { return FProtocol; }
    // Where the protocols go: <documents>/Поверки/<caption>/. Tests point it elsewhere.
    static QString DocumentsFolder();

    // The unit's variables, readable by tests.
    uint16_t VerificationRangeIndex = 0;
    uint16_t VerificationChannel = 0;
    uint16_t VerificationPointIndex = 0;
    uint16_t VerificationReadingIndex = 0;
    uint16_t VerificationRow = FirstRow;
    bool VerificationNegativeCircuit = false;

private:
    bool Work(int state);
    bool InstrumentsReady() const;
    void Checked();
    void Stop();
    TDevicePlc2AI8 &Model() const;
    const VerificationRange &Range() const;
    double Point() const;
    void StartRange();
    void RequestCircuit();
    void SetPoint();
    void RequestReading();
    void StoreReading();
    void Advance();
    void Save();
    // A pause of the nominal length, shortened with the procedures' timing; false when the window went
    // away meanwhile (nothing may be touched then).
    bool Pause();

    TformPlc2AI8 &FWindow;
    TProcedureFrame FFrame;
    TFreshReading FReading;
    TVerificationProtocol FProtocol;
    bool FStarted = false;
};
