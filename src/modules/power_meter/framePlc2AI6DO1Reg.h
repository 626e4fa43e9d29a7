#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QGroupBox;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;

// What the adjustment of one coefficient needs: texts, reference and error bound, the measured block,
// the registers and store codes per phase, the operator's instruction, the time bar and the sub-range.
struct CoefficientDescriptor
{
    class TFrameP3Reg *Frame = nullptr;
    QString Caption;
    QString RegisterName;
    QString Unit;
    double ReferenceValue = 1.0;
    double MaxError = 1.0;
    uint16_t MeasuredBlock = 0;
    int32_t ErrorKind = 0;          // 0 reduced error in percent, 1 absolute error in degrees
    uint16_t PhaseRegisters[3] = {};
    uint16_t StoreCodes[3] = {};
    QString Instruction;
    uint32_t TimeLimit = 0;         // seconds of the state-1 bar
    int32_t SubRange = -1;          // -1 for the three common coefficients
};

// The panel with which one coefficient is adjusted on phases A, B, C: option buttons, the measured
// and reference values, the error or result per channel, and the states 0..4 of a run with their time
// windows. Its owner feeds averaged measurements and timer ticks; the panel has no timer of its own.
class TFrameP3Reg : public QWidget
{
    Q_OBJECT

public:
    struct ChannelValues
    {
        int32_t Code = 0;
        double Error = 0;
    };
    // One evaluation: the code and the error, or nothing when the channel cannot be evaluated (with
    // the reason).
    struct TEvaluation
    {
        std::optional<ChannelValues> Values;
        QString Reason;
    };

    static const char *const ResultNoReg;
    static const char *const ResultSuccess;
    static const char *const ResultError;
    static constexpr qint64 MeasureWindowMs = 7000;
    static constexpr qint64 ApplyWindowMs = 7000;
    static constexpr qint64 EstimateWindowMs = 3000;

    explicit TFrameP3Reg(QWidget *parent = nullptr);

    // The coefficient arithmetic. Gain: code = 2^27 x ref / measured - 2^27, error = |measured - ref|
    // / referenceValue x 100. Phase: the reference brought into -180..180, error = measured - ref,
    // code from the error. A measured 0, or a code that is not finite or outside int32, gives nothing.
    static TEvaluation EvaluateGain(double measured, double reference, double referenceValue);
    static TEvaluation EvaluatePhase(double measured, double reference);

    void InitGrid();
    void Setup(const CoefficientDescriptor &descriptor);
    void SetState(int state);
    void ProcessMeasurement(const double values[3]);
    bool EvaluateChannel(int channel, double measured);
    bool AllChannelsEvaluated() const;
    ChannelValues GetChannelValues(int channel) const;
    // The last measuring window gave the channel a code to write: it was evaluated in the window and
    // never failed to be. A channel without one is not written and ends as not adjusted.
    bool ResultMeasured(int channel) const { return channel >= 0 && channel < 3 && FResultMeasured[channel]; }
    // The module's codes of the three channels, as SetChannelResult takes them.
    void SetChannelResults(const int32_t codes[3]);
    // The module's code of one channel, or that the window has none (nullopt): then the channel has
    // no code to show or save, and its status cell is empty, a cell's unknown form. A channel whose
    // last adjustment succeeded keeps the code it computed, unless `replaceAdjusted` (the view of
    // another module or connection).
    void SetChannelResult(int channel, std::optional<int32_t> code, bool replaceAdjusted = false);
    // The channel holds a code: the module's, one from a file, or the one its adjustment computed.
    bool CodeKnown(int channel) const { return channel >= 0 && channel < 3 && !FChannelResult[channel].isEmpty(); }
    QTableWidgetItem *StatusCell(int channel) const;
    void SetErrorHeader();
    void Tick();
    void SelectNoChange();
    void SetEnabled(bool enabled);
    bool PanelEnabled() const { return FPanelEnabled; }
    int Option() const { return FOption; }
    int State() const { return FState; }
    // One of the result texts, or empty while the channel has no code (SetChannelResult).
    QString ChannelResult(int channel) const { return FChannelResult[channel]; }

    // The clock of the time windows (milliseconds, monotonic); tests inject their own.
    std::function<qint64()> Clock;
    int CoefficientIndex = -1;

    std::function<void(int option)> OnOptionSelected;
    std::function<void()> OnResultsReady;
    std::function<void(int option)> OnMeasured;
    std::function<void(const QString &text, int kind, bool withTime)> OnLog;

    QGroupBox *grbMain = nullptr;
    QRadioButton *rbAllChanels = nullptr;
    QRadioButton *rbChanelA = nullptr;
    QRadioButton *rbChanelB = nullptr;
    QRadioButton *rbChanelC = nullptr;
    QRadioButton *rbNoChange = nullptr;
    QTableWidget *gridValues = nullptr;

    // Time bar of the status cells: the part of the state's window still to run, 0..1.
    double RemainingFraction() const;

private:
    void rbRegOptionClick(int option);
    void Log(const QString &text, int kind, bool withTime);
    qint64 Now() const;

    int FOption = 0;
    int FState = 0;
    qint64 FStateTime = 0;
    double FReferenceValue = 1.0;
    double FMaxError = 1.0;
    int FErrorKind = 0;
    uint32_t FTimeLimit = 0;
    bool FChannelOk[3] = {true, true, true};
    QString FChannelResult[3];
    ChannelValues FCurrentValues[3];
    ChannelValues FResultValues[3];
    // Within the measuring window: evaluated at least once, and failed to be at least once.
    bool FWindowEvaluated[3] = {};
    bool FWindowFailed[3] = {};
    bool FResultMeasured[3] = {};
    int FMeasurementCount = 0;
    int FTickCount = 0;
    bool FPanelEnabled = false;
    bool FSilentOption = false;
};
