#pragma once

#include "instruments/ProcedureFrame.h"

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

class TformPlc2TP;
class TTaggedTimer;

// The automatic adjustment of a thermal input window: eleven steps of four channels; millivolts from
// the KM300 on steps 1-4, resistances set by the operator on steps 5-11. For each channel the test
// bench connects the source, an offset point gives B (20 readings averaged by the window), the page
// is written, a coefficient point gives K; each step's page goes into the module and at the end the
// window's writer stores the calibration. Runs on tmCalibrator through the procedure frame.
class TThermalAutoAdjustment : public QObject
{
public:
    static constexpr std::array<uint8_t, 4> ThermalVoltageCircuitCodes{0x18, 0x19, 0x1C, 0x1E};
    static constexpr std::array<uint8_t, 4> ThermalResistanceCircuitCodes{0x08, 0x09, 0x0C, 0x0E};
    static constexpr uint8_t JumperCircuitBit = 0x40;   // step 5: the jumper in position 2-3
    static constexpr int JumperStep = 4;
    static constexpr int VoltageSteps = 4;              // steps 1-4 are millivolt ranges
    static constexpr uint8_t KM300Range = 0;

    enum State : int {
        StepStart = 300, Circuit = 301, CircuitWait = 302, Stabilise = 303, OffsetPoint = 304,
        OffsetAveraging = 305, OffsetWait = 306, CoefficientPoint = 307, CoefficientAveraging = 308,
        CoefficientWait = 309, NextChannel = 310, Store = 311, PageWait = 320,
        // Waits for a page write's answer and the pause after it, and for the calibration's store.
        ResetWrite = 321, OffsetWrite = 322, StepWrite = 323, StepDone = 324, StoreWait = 325, StoreFailed = 326
    };
    static inline const QString StoreFailedText = QStringLiteral("Не удалось записать параметры во Flash!");
    // The module left the store command without an answer: it may have carried it out or not.
    static inline const QString StoreUnknownText =
        QStringLiteral("Записаны ли параметры во Flash — не известно: модуль не ответил на команду сохранения.");
    // A cancel acted upon once the module has acknowledged the store: the run completes.
    static inline const QString CancelAfterStoreText =
        QStringLiteral("Отмена после записи во Flash: коэффициенты всех 11 шагов, заводской номер и таблица "
                       "свободных концов уже сохранены в модуле.");
    static QString PageFailedText(int step);

    struct TStep
    {
        double OffsetPoint;
        double CoefficientPoint;
    };
    static const std::array<TStep, 11> ThermalAdjustSteps;

    explicit TThermalAutoAdjustment(TformPlc2TP &window);

    TTaggedTimer *tmCalibrator = nullptr;
    TProcedureFrame &Frame() { return FFrame; }
    bool Running() const { return FFrame.Running(); }

    // btnRUNWizard: starts the run, or asks a running one to stop at its next tick.
    void btnRUNWizardClick();

    // The operator's resistance prompts go through the window services' message box (single OK).
    static QString ResistancePromptText(double ohms);
    static uint8_t CircuitCode(int step, int channel);
    // The state the main window's caption shows for a state of the run.
    static int CaptionState(int state);

    bool ProcedureCancelRequested = false;
    int ThermalAdjustChannel = 0;

private:
    void Tick();
    bool Work(int state);
    void Checked();
    void Stop();
    void StartStep();
    bool PageArrived();
    void ResetPage();
    void SendCircuit();
    void SetPoint(bool offset);
    void AdvanceChannel();
    void StoreCalibration();
    void Stored();
    // The writer's writes of the calibration have gone out (its store command among them).
    bool StoreSent() const;
    void WriterEnded(bool completed);
    void CancelAfterStore();
    void NextStep();
    // The grid's page into the module; the run waits in waitState until the module has taken it and
    // pauseMs has passed, then goes on in nextState.
    void Apply(int pauseMs, int waitState, int nextState);
    bool Pause(int ms) { return FFrame.Pause(ms); }
    // The stabilisation wait after a circuit or a set point, with its line.
    bool StabilisationPause();
    void StabilisationLine();
    void AveragingEvent(bool finished);

    TformPlc2TP &FWindow;
    TProcedureFrame FFrame;
    uint32_t FPageRepliesBefore = 0;
    // The window's writer storing this run's calibration: on its way, or acknowledged by the module
    // (the run is done then; the writer's read-back and page show are no longer the run's).
    enum class TStore { None, Writing, Stored };
    TStore FStore = TStore::None;
    // A cancel that came once the writes had gone out: the run ends with the writer's answer.
    bool FCancelHeld = false;
    // The writer ended without the store command's answer.
    bool FStoreUnknown = false;
};
