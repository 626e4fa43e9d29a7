#pragma once

#include "device/DeviceForm.h"
#include "device/Util.h"
#include "link/CommandSequence.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/power_meter/framePlc2AI6DO1Reg.h"
#include "modules/power_meter/PowerMeterRecording.h"

#include <QDomElement>

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QTimer;
class TFrameInterfaceOptions;
class TTimedWriteSequence;

// The window of the three-phase power meter (module ID 0x1101): the monitoring tab with the module,
// output and alarm indicators, the 9 x 5 values grid and the recording of readings; the configuration
// tab; the adjustment tab (shown in work mode 16 only). The model reaches the window through the
// TPowerMeterView hooks and its three callbacks, which the window removes before it goes.
class TformPlc2AI6DO1 : public TDeviceForm, public TPowerMeterView
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 250;
    static constexpr int PictureSize = 24;

    explicit TformPlc2AI6DO1(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2AI6DO1() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return DeviceModel; }
    // The monitoring tab from the model, with no recording line or adjustment sample: no read raised it.
    void ShowMonitoring() override;
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;

    // A read's refresh: the monitoring tab from the model (a reading no read gave shows unknown), then
    // the recording's line; while the adjustment tab shows, the adjustment's sample instead.
    void UpdateMonitoringView();
    void UpdateConfigurationView() override;
    void UpdateCalibrationView() override;
    void CalibrationUploadFinished(bool completed) override;

    // The count query of a recording, which tests answer: the typed text, or nothing when cancelled.
    using InputQueryHook = std::function<std::optional<QString>(const QString &caption, const QString &prompt,
                                                                const QString &preset)>;
    static void SetInputQueryHook(InputQueryHook hook);
    // The clock of the recording lines.
    static void SetClockHook(std::function<QDateTime()> hook);

    const TPowerMeterRecording &Recording() const { return FRecording; }
    // An adjustment run or its coefficient writes, an upload of an adjustment file, a write, a recording.
    TBusy Busy() const override;
    // The monitoring tab is the active page of the shown window.
    bool IsShowing(QWidget *page) const;

    // Labels (symbol, subscript) of the value cells.
    struct TValueLabel
    {
        QString Symbol;
        QString Subscript;
    };
    TValueLabel ValueLabels[9][5];
    const QString AngleSign = QString(QChar(0x2220));

    // The coefficient panel whose adjustment runs; tab changes are refused while it is set.
    QPointer<TFrameP3Reg> ActiveFrame;

    TPageControl *pcMainPanel = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    QLabel *imgDoutStatus = nullptr;
    QLabel *lblDoutStatus = nullptr;
    QLabel *imgDoState = nullptr;
    QLabel *lblDoState = nullptr;
    QLabel *imgDoSafeState = nullptr;
    QLabel *lblDoSafeState = nullptr;
    QLabel *imgAlarm = nullptr;
    QLabel *lblAlarmState = nullptr;
    QLabel *imgAlarmCaught = nullptr;
    QLabel *lblAlarmCaught = nullptr;
    QTableWidget *grdThreePhaseValues = nullptr;
    QPushButton *btnRecording = nullptr;
    QLabel *lbRecStatus = nullptr;
    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QTimer *Updater = nullptr;
    TTimedWriteSequence *ConfigWriter = nullptr;

    // Configuration tab.
    QGroupBox *grpTransormation = nullptr;
    QGroupBox *grbAlarmConfig = nullptr;
    QGroupBox *grbDiscreteConfig = nullptr;
    QGroupBox *grpFilters = nullptr;
    QLineEdit *edtVoltageTransformation = nullptr;
    QLineEdit *edtCurrentTransformation = nullptr;
    QCheckBox *chbAlarmCapture = nullptr;
    QLabel *lblAlarmParameter = nullptr;
    QComboBox *cmbAlarmParameter = nullptr;
    QComboBox *cmbAlarmMode = nullptr;
    QLineEdit *edtLevel1 = nullptr;
    QLineEdit *edtLevel2 = nullptr;
    QLabel *lblHyst1 = nullptr;
    QLabel *lblHyst2 = nullptr;
    QLineEdit *edtHyst1 = nullptr;
    QLineEdit *edtHyst2 = nullptr;
    QLabel *lblLevel1Units = nullptr;
    QLabel *lblLevel2Units = nullptr;
    QLabel *lblHyst1Units = nullptr;
    QLabel *lblHyst2Units = nullptr;
    QLineEdit *edtDelayOn = nullptr;
    QLineEdit *edtDelayOff = nullptr;
    QLabel *imgInitialDoState = nullptr;
    QLabel *imgInitialDoSafeState = nullptr;
    QRadioButton *rbnDoDirectControl = nullptr;
    QRadioButton *rbnAlarmControl = nullptr;
    QTableWidget *grdCurrentFilter = nullptr;
    QTableWidget *grdVoltageFilter = nullptr;
    QTableWidget *grdFreqFilter = nullptr;
    QTableWidget *grdActivePowerFilter = nullptr;
    QTableWidget *grdReactivePowerFilter = nullptr;
    QTableWidget *grdFullPowerFilter = nullptr;
    QSpinBox *speGridInplace = nullptr;

    // Adjustment tab: factory number, sub-ranges and their bounds, the adjustment log.
    QLineEdit *edDeviceFactoryNumber = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QCheckBox *chbUseInterval[5] = {};
    QTableWidget *grdIntervals = nullptr;
    QPushButton *btnUploadThresholds = nullptr;
    QTextEdit *RegLog = nullptr;
    bool ProductsChecked = true;
    int TypicalStep = -1;
    QLabel *Image2 = nullptr;
    // Products of the gain factors of one phase for every sub-range in use; clears ProductsChecked and
    // logs in red for each product not below 3.75.
    void CheckCoefficientProducts(int phase);
    // Coefficient panels and their descriptors (index 0..12: VGAIN, IGAIN, PGAIN, IGAIN0..4, PHCAL0..4).
    CoefficientDescriptor CoefficientDescriptors[13];
    TFrameP3Reg *frXVGain = nullptr, *frXIGain = nullptr, *frXPGain = nullptr;
    TFrameP3Reg *frXIGain0 = nullptr, *frXPhCal0 = nullptr;
    QCheckBox *chbUseForAllThresholds = nullptr;
    QPushButton *btnExecReg = nullptr;
    QPushButton *btnResetGains = nullptr;
    QTimer *TimerReg = nullptr;
    TFrameP3Reg *Frame(int index) const { return CoefficientDescriptors[index].Frame; }
    bool AdjustmentRunning() const { return ActiveFrame != nullptr; }
    void SetActiveFrame(TFrameP3Reg *frame);

    // One entry of the adjustment log; kinds 0 black, 1 blue, 2 red, 3 brown.
    void AddToRegLog(const QString &text, bool withTime, int kind);
    // Shows sub-ranges 0..n in use.
    void ShowIntervalCount(int n);
    // The model's sub-ranges in use and their bounds on the boxes and the grid.
    void ShowSubRanges(const TDevicePlc2AI6DO1 &m);
    // Neither known: boxes 1 to 4 partly checked, the bounds empty.
    void ShowSubRangesUnknown(const TDevicePlc2AI6DO1 &m);
    // The grid's cell of threshold 0..9.
    QTableWidgetItem *ThresholdCell(int index) const;
    int HighestIntervalInUse() const;
    // Bounds of the sub-ranges in use rise strictly, the start of sub-range 1 above 0.
    bool ThresholdsValid() const;
    // The bounds as the grid shows them, by threshold index.
    std::array<double, 10> ThresholdsFromView() const;
    void LogThresholdUpload(const std::array<double, 10> &thresholds);
    // The adjustment file as the tab shows it; false (file untouched) on a failure.
    bool SaveCalibrationFile(const QString &fileName, QString *errorText = nullptr);
    void WriteCalibrationSection(TDeviceElement section) const;

    // The first failing check of the configuration fields: the field and the text shown for it.
    struct TConfigurationFault
    {
        QWidget *Field = nullptr;
        QString Text;
    };
    // Every check of ValidateConfiguration, without showing anything; empty when all pass.
    std::optional<TConfigurationFault> CheckConfiguration() const;
    // Checks, and shows the first failure on its field (blink and balloon); true when all pass.
    bool ValidateConfiguration();
    // The failure display of the whole-configuration check: blink, the balloon "Ошибка" at the
    // field's centre, the focus back.
    void ShowInvalidEditHint(const TConfigurationFault &fault);
    // The configuration the controls show, for a write or a file: the model's values where a control
    // gives none, without the range and order rules of the write (a configuration read from a module
    // is saved as it is). The model is left as it is: it takes what the module acknowledges. The
    // first control whose text does not convert to its field (a number, a whole number its word
    // holds) gives its fault.
    std::optional<TConfigurationFault> ConfigurationFromView(TPowerMeterConfiguration &configuration) const;
    // How messages name a field: its label as the tab shows it.
    QString FieldCaption(const QWidget *field) const;
    void UpdateAlarmUnits();
    // One cell of a filter grid (row <= 0: every data row) with the row's averaging interval.
    static void SetFilterGridCell(QTableWidget *grid, int column, int row, const QString &text);
    // The averaging interval of one row from the numbers its cells show.
    static void ShowFilterInterval(QTableWidget *grid, int row);
    void ShowGridEditor(QTableWidget *grid, int column, int row);
    void CommitGridEditor();
    bool IsWriting() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum TPicture { PictureNone, PictureGreen, PictureRed, PictureGray };

    // One coefficient write of an adjustment run.
    enum class TWriteKind { Zeroing, Result, Restore };
    struct TCoefficientWrite
    {
        CoefficientLocation Location = 0;
        int32_t Code = 0;
        QString Name;                   // phase letter and register name, as the log names it
        TWriteKind Kind = TWriteKind::Result;
        bool Zeroed = false;            // the run zeroed it: it holds 0 while this write is not made
        int32_t Previous = 0;           // a zeroing's: the code it replaces
    };
    // A write sent on its own: how it ended (Done: code and store code taken), and whether it was the
    // store code that failed.
    struct TSentWrite
    {
        TCoefficientWrite Write;
        std::optional<TCommandOutcome> Outcome;
        bool StoreFailed = false;
    };

    void BuildMonitoringPage(QWidget *page);
    void BuildConfigurationPage(QWidget *page);
    void BuildCalibrationPage(QWidget *page);
    void chbUseIntervalClick(int box);
    void grdIntervalsSetEditText(int row, int column);
    void btnUploadThresholdsClick();
    void btnUpdateCalibrValsClick();
    void btnWriteCalibrValsClick();
    void tsCalibrationShow();
    // The adjustment tab from the model; `afresh` (a model new on the link) shows every value the
    // model was not given unknown, the adjusted codes of the panels included.
    void ShowCalibration(bool afresh);
    // A write of the adjustment that would send a word of `unread` (none: not refused): says which
    // registers in a box and a red line, in the main log and the adjustment log, and gives true.
    bool UnreadAdjustmentRefused(const std::vector<TRegisterBlock> &unread, const QString &advice);
    // The bounds' upload as the tab shows the sub-ranges, refused while a value it sends is unknown.
    bool SubRangesRefused();
    // A run of the panel's coefficient on `option`'s phases, refused while the model does not hold
    // their codes: a stop before the results gives them back.
    bool CoefficientsRefused(const TFrameP3Reg &panel, int option);
    void BuildCoefficientDescriptors();
    void SetupCoefficientFrames();
    void CoefficientFrameOptionSelected(TFrameP3Reg *panel, int option);
    void StartAdjustmentRun();
    void StopAdjustmentRun();
    void TimerRegTimer();
    void AccumulateAdjustValues();
    void btnExecRegClickToCalcGain();
    // Zeroes the selected phases of the running coefficient. A launch's zeroing starts the measuring
    // window once the module has taken it; a reset's only zeroes.
    void ZeroCoefficients(bool launch);
    void ZeroingEnded(uint64_t run, bool launch, bool ok, std::vector<TCoefficientWrite> taken);
    // The measuring window and the averages begin: only readings of the zeroed coefficient count.
    void StartMeasuring();
    void CalculateCoefficients();
    // A write the run depends on failed: the run ends as "Не менять" ends it, never as completed, and
    // a typical sequence says that it was interrupted, whatever state the run had reached.
    void StopRunAsFailure();
    // Sends the writes one after another, each code before its store code, and logs how they ended.
    // The first write the module refuses or does not answer ends them: nothing after it is sent.
    // `ended` gets whether all were taken and the writes taken (store code included).
    using TWritesEnded = std::function<void(const TCommandSequence::TResult &result, std::vector<TCoefficientWrite> taken)>;
    void SendCoefficientWrites(std::vector<TCoefficientWrite> writes, TWritesEnded ended);
    // Sends each write as a batch of its own, so that one the module does not take keeps no other
    // from it; `ended` gets every write with how it ended.
    using TEachWriteEnded = std::function<void(const std::vector<TSentWrite> &writes)>;
    void SendEachCoefficientWrite(std::shared_ptr<std::vector<TSentWrite>> writes, size_t next, TEachWriteEnded ended);
    // After writes sent each on its own, one of which failed: what the module holds of each of them.
    void LogCoefficientStates(const std::vector<TSentWrite> &writes);
    // Why no batch of writes can start now; empty when one can.
    QString CoefficientWritesBlocked() const;
    // The threshold table into the module, its store code once the module has taken it; `ended` gets
    // whether both were taken. A failure is named in the adjustment log. The model takes the table
    // once the module has acknowledged it.
    void SendThresholds(const std::array<double, 10> &thresholds, std::function<void(bool ok)> ended);
    void LogCoefficientWrites(const std::vector<TCoefficientWrite> &writes, size_t taken,
                              const TCommandSequence::TResult &result);
    // Gives the module back the codes that these taken zeroings replaced.
    void RestoreCoefficients(std::vector<TCoefficientWrite> zeroed);
    // While coefficient writes go on, a run is not reset and the window is busy.
    void CoefficientWritesChanged();
    void btnResetGainsClick();
    void btnExecRegClickToStartRegulation();
    void BeginTypicalStep();
    void CoefficientFrameMeasured(TFrameP3Reg *panel, int option);
    const CoefficientDescriptor *ActiveDescriptor() const;
    double IntervalCell(int column, int row) const;
    QWidget *BuildFilterGrid(QTableWidget *&grid, const QString &name, const QString &caption, int rows);
    void cmbAlarmModeChange();
    void DOIndicatorClick(QLabel *indicator);
    void ShowIndicatorValue(QLabel *indicator, uint16_t value);
    // The register whose value an indicator of the initial output states shows.
    uint16_t IndicatorRegister(const QLabel *indicator) const;
    void btnWriteConfigClick();
    // The timed write: the configuration, or the factory number; the read-back a second later.
    void StartWriter(bool factoryNumber, uint32_t number);
    // Closes the filter editor by Return (`commit`: the value it shows, the cell's own included),
    // Escape or a click beside it (nothing), the focus back on its grid.
    void CloseGridEditor(bool commit);
    // F2, Enter, Space or a character typed on a filter cell opens the editor there; true when it did.
    bool OpenGridEditorByKey(QTableWidget *grid, const QKeyEvent &key);
    // Tab onto a filter grid: its current cell is one that takes input.
    static void EnterFilterGrid(QTableWidget *grid, Qt::FocusReason reason);
    void SetWriteButtonsEnabled(bool enabled);
    QTableWidget *FilterGrid(int group) const;
    void SetupValuesGrid();
    void UpdaterTimer();
    void PageChanged(int index);
    // Whether the user may leave the page shown: not while a panel's adjustment measures (says so).
    bool pcMainPanelChanging();
    void SetConfigurationEditable(bool editable);
    void DetachModel();
    // Assigns the picture only when it differs from the one shown.
    void ShowPicture(QLabel *image, TPicture picture);
    // One indicator of the monitoring tab, its lamp and text, showing the model's `words` (unknown
    // unless `known`: a read gave every word it depends on).
    void ShowState(QLabel *image, QLabel *label, TRegisterBlock words, bool known, TPicture picture, const QString &text);
    // The module, output and alarm indicators; the values grid.
    void ShowMonitoringStates();
    void ShowMonitoringValues();

    void imgDoStateClick();
    void imgDoSafeStateClick();
    void imgAlarmCaughtClick();
    void grdThreePhaseValuesDblClick();
    void btnRecordingClick();
    void btnUpdateClick();
    void AppendRecordingLine();
    void StopRecording();
    // Offers the save until the lines are saved or the user confirms dropping them.
    void SaveRecording();

    std::shared_ptr<TDevicePlc2AI6DO1> DeviceModel;
    TPowerMeterRecording FRecording;
    QPixmap GreenCircle;
    QPixmap RedCircle;
    QPixmap GrayCircle;
    QHash<QLabel *, TPicture> FShownPictures;
    QHash<QLabel *, uint16_t> FIndicatorValues;
    QPointer<QTableWidget> FEditedGrid;
    bool FClosingGridEditor = false;    // the focus leaving the editor then commits nothing
    bool FGridEditorEdited = false;     // the user typed into the editor or stepped it since it opened
    bool FIntervalClickRunning = false;
    std::optional<std::array<MovingAverageBuffer, 3>> PhaseAverages;
    // The coefficient writes of the adjustment runs (zeroings, results with their copies, restores),
    // one batch at a time.
    TCommandSequence *FCoefficientWrites = nullptr;
    // Tells a run from the one before it: a batch that ends after its run stopped touches no other.
    uint64_t FRunNumber = 0;
    // The run's zeroings that the module took, with the codes they replaced: written back when the
    // run stops before its results were written.
    std::vector<TCoefficientWrite> FZeroed;
    bool FResultsWritten = false;
    bool FRunFailed = false;            // StopRunAsFailure is stopping the run
    // The adjustment file being uploaded, for the lines of its end.
    QString FUploadFileName;
    bool FStartingTypicalStep = false;
    bool FSaving = false;
};

extern QPointer<TformPlc2AI6DO1> formPlc2AI6DO1;
