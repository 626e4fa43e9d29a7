#pragma once

#include "device/DeviceForm.h"
#include "instruments/TaggedTimer.h"
#include "modules/analog_input/DevicePlc2AI8.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPixmap;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;
class TFrameInterfaceOptions;
class TPerformanceGraph;
class TTimedWriteSequence;
class TAI8AutoAdjustment;
class TAI8AutoVerification;

// One measuring mode of an input: its list text, kind and range.
struct TAI8Mode
{
    QString Text;
    bool IsCurrent = false;
    double RangeMin = 0.0;
    double RangeMax = 0.0;
};

// The range an input's panel shows and scales its trend by.
struct ChannelRange
{
    bool IsCurrent = false;
    double RangeMin = 0.0;
    double RangeMax = 0.0;
};

// The window of the 8-channel analog input module: monitoring (trends, table, recording of
// readings), configuration (modes, scaling, interface) and adjustment (calibration table, factory
// number, manual coefficient calculator, the automatic procedures' start buttons).
class TformPlc2AI8 : public TDeviceForm
{
    Q_OBJECT

public:
    static constexpr int ChannelCount = TDevicePlc2AI8::ChannelCount;
    static constexpr int PollIntervalMs = 250;
    static constexpr int WriteStepMs = 2000;
    static constexpr int CalcSampleTotal = 40;
    static const std::array<TAI8Mode, 6> Modes;

    explicit TformPlc2AI8(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2AI8() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return DeviceModel; }
    void ShowMonitoring() override { UpdateMonitoringView(); }
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;

    // Views the model reaches through its hooks.
    void UpdateMonitoringView();
    void UpdateConfigurationView();
    void UpdateCalibrationView();
    // `trendPoint`: the reading is this poll's, and makes a point of the input's trend.
    void UpdateChannelPanel(int index, bool outOfRange, double measured, double scaled, bool trendPoint = true);
    void UpdateRangeLabels(int index, bool isCurrent, double rangeMin, double rangeMax);

    // The grid into the model, checked first: a cell that does not hold a valid value is rejected
    // (blink, balloon, focus) and nothing is stored; false then.
    bool StoreCalibrationFromGrid();

    // The write cycle of the page showing, with the values the controls hold now (refused, false,
    // when a field holds none): store (about 1 ms after the start; the configuration goes into the
    // model as the module acknowledges it), write, read back and give the buttons and the polling
    // back, 2 s apart. A completed cycle advances tmCalibrator's state by
    // one while the adjustment procedure runs; a failed one ends the procedure. Refused while a
    // cycle runs.
    bool StartConfigWriter();
    bool IsWriting() const override;

    // What the automatic procedures use.
    // Every input's list to `mode`, the configuration written into the module (the model takes it
    // once acknowledged); a procedure runs it on the runner (TProcedureFrame::WriteModule). False
    // when a field was refused or the write could not be made.
    bool SetAllChannelsMode(int mode);
    // Hides (or shows again) the pages and coefficient controls a running procedure keeps to itself.
    void ShowProcedureControls(bool shown);
    void StopProcedure();
    bool IsProcedureRunning() const;
    // A procedure, a write, a recording: the procedures' frame reports the first to the shell.
    TBusy Busy() const override;
    // The user asked to cancel the running automatic procedure (one flag for the program).
    static bool ProcedureCancelRequested;

    bool IsRecording() const override { return RecActive || FRecordSavePending; }
    bool IsCalculating() const { return CalcAccumulating; }

    // Dialog hook for tests (the save dialogs have theirs in TDeviceForm): the count input box
    // (title, prompt, default → text, or null when cancelled).
    using InputTextHook = std::function<QString(const QString &, const QString &, const QString &)>;
    static void SetInputTextHook(InputTextHook hook);

    // Window controls, by their form names.
    TPageControl *pcMainPanel = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    QTabWidget *pcMonitor = nullptr;
    QWidget *tsAsciloscope = nullptr;
    QWidget *tsTableView = nullptr;
    QTableWidget *sgTableMonitor = nullptr;
    QMenu *pmTableView = nullptr;
    QAction *N1 = nullptr;
    QPushButton *btnRecValues = nullptr;
    QLabel *lbRecStatus = nullptr;
    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QTableWidget *sgCalibarationTable = nullptr;
    QLineEdit *edDeviceFactoryNumber = nullptr;
    QPushButton *btnDefault = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QGroupBox *gbCalibr = nullptr;
    QRadioButton *rbAIMesModeCurrent = nullptr;
    QRadioButton *rbAIMesModeVoltage = nullptr;
    QLineEdit *edUpControlValue = nullptr;
    QLineEdit *edDownControlValue = nullptr;
    QRadioButton *rbUpControlValue = nullptr;
    QRadioButton *rbDownControlValue = nullptr;
    QLineEdit *edUpControlRSCoef = nullptr;
    QLineEdit *edDownControlRSCoef = nullptr;
    QPushButton *btnRaschet = nullptr;
    QPushButton *btnRSFinal = nullptr;
    QLineEdit *edShiftRef = nullptr;
    QPushButton *btnCalcShift = nullptr;
    QLabel *lbChannelPreview = nullptr;
    QLabel *Label41 = nullptr;
    QProgressBar *pbStatProgress = nullptr;
    QPushButton *btnRUNWizard = nullptr;
    QPushButton *btnRUNAutoReport = nullptr;
    QTimer *Updater = nullptr;
    TTimedWriteSequence *ConfigWriter = nullptr;
    TTaggedTimer *tmCalibrator = nullptr;
    QTimer *tmOperTimer = nullptr;
    TTaggedTimer *tmPoveritel = nullptr;
    TAI8AutoAdjustment *Adjustment = nullptr;
    TAI8AutoVerification *Verification = nullptr;

    std::array<ChannelRange, ChannelCount> ChannelRanges{};

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The test-bench link is active (a procedure reads the values itself then).
    virtual bool TestBenchActive() const;

private:
    // Construction, by tab.
    void CreateMonitoringTab();
    QWidget *CreateChannelPanel(int n);
    QPixmap WarningPicture() const;
    // An input whose mode no read has given: no range, so its panel takes no reading (the unit, range
    // and trend scale come from the mode), and shows every value unknown.
    void ShowChannelUnknown(int index);
    void CreateConfigurationTab();
    void CreateCalibrationTab();
    QWidget *CreateCalculator();
    void FormCreate();
    void FormShow();

    bool IsShowing(QWidget *page) const;
    bool ConfigurationEditable() const;
    void InstallHooks();
    void ClearHooks();
    void PageChanged(int index);
    void MonitorPageChanged(int index);
    void UpdaterTimer();
    void btnUpdateClick();
    void btnUpdateCalibrValsClick();
    void btnWriteConfigClick();
    void btnWriteCalibrValsClick();
    void btnRUNWizardClick();
    void btnRUNAutoReportClick();
    void tmCalibratorTimer();
    void tmOperTimerTimer();
    void tmPoveritelTimer();
    void tsAsciloscopeShow();
    void pmTableViewPopup();
    void N1Click();
    void SetWriteButtonsEnabled(bool enabled);

    // Gives an edit the focus background and the number check on leaving it (not while read-only).
    void WatchNumberField(QLineEdit *field);

    // Adjustment tab.
    void btnDefaultClick();
    void FillDefaultCalibration();
    bool CheckCalibrationGrid(bool withFactoryNumber);
    // The factory number (registers 1-2) when neither the model nor the user gave it: the model was
    // not given it, or its field shows it unknown (a file of another module whose number the user
    // did not take, shown over a number never read).
    std::vector<TRegisterBlock> MissingFactoryNumber() const;
    // The check before every write of the adjustment page (the button, the procedure's writes): no
    // word the write sends may be one no read, file or user gave (CalibrationWriteRefused), the
    // factory number's field included. Box and red line then, and true.
    bool AdjustmentWriteRefused();

    // Calculator.
    void rbAICh1Click(int channel);
    void ChooseMeasuringMode(bool current);
    void ResetPartialCoefficients();
    void StartAccumulation(uint8_t kind);
    void AccumulateCalculatorSample();
    void EndAccumulation();
    void btnRSFinalClick();

    // Recording of readings.
    void btnRecValuesClick();
    void AppendRecordLine();
    void StopRecording() override;
    void SaveRecording(QStringList lines);

    // The controls' values, checked, as a store into the window's model; empty when a field holds
    // no valid value (it is rejected as by the Store operations). The factory number is taken only
    // while its field gives one: an adjustment file does not carry it, and a write is refused before
    // (AdjustmentWriteRefused).
    std::function<void()> TakeConfigurationFromView();
    // The configuration the controls give, checked as above; what a write sends (the model takes it
    // only as the module acknowledges it).
    std::optional<TAI8Configuration> ConfigurationFromView();
    std::function<void()> TakeCalibrationFromGrid();

    std::shared_ptr<TDevicePlc2AI8> DeviceModel;
    QString FLastRecordName;

    // Cached controls of the input panels, index 0..7.
    struct TChannelControls
    {
        TPerformanceGraph *Graph = nullptr;
        QLabel *Top = nullptr;
        QLabel *Bottom = nullptr;
        QLabel *Mode = nullptr;
        QLabel *DiaSize = nullptr;
        QLabel *Value = nullptr;
        QLabel *ScalValue = nullptr;
        QLabel *Warning = nullptr;
        QComboBox *ModeList = nullptr;
        QLineEdit *ScalerMin = nullptr;
        QLineEdit *ScalerMax = nullptr;
    };
    std::array<TChannelControls, ChannelCount> FChannels;
    // The reply of the measured values the last refresh took its trend points, recorded line and
    // calculator sample from (TDevicePlc2AI8::MeasuredFrom).
    uint64_t FMeasuredTaken = 0;
    std::vector<QLineEdit *> FNumberFields;

    // Calculator state.
    uint8_t CalcChannel = 0;
    uint8_t CalcKind = 0;               // 0 coefficient, 1 shift
    bool CalcAccumulating = false;
    uint8_t CalcSampleCount = 0;
    std::array<double, CalcSampleTotal> CalcSamples{};

    // Recorder state.
    bool RecActive = false;
    bool FRecordSavePending = false;    // the count is reached; the save is posted
    uint32_t RecCount = 0;
    uint32_t RecLimit = 0;
    QStringList RecLines;
};

// Background of a calibration table cell: white at the column's default (1 for the factors, 0 for
// the shifts), redder with the deviation, pure red from a deviation of 1 on and for a text that is
// not a number (`valid` false then). Fixed cells and empty data cells take the button face.
QColor CalibrationCellColor(int column, int row, const QString &text, bool *valid = nullptr);
