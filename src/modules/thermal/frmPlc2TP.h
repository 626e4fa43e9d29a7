#pragma once

#include "device/DeviceForm.h"
#include "modules/thermal/DevicePlcTP.h"

#include <QColor>
#include <QDateTime>
#include <QMessageBox>
#include <QPixmap>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;
class TFrameInterfaceOptions;
class TTimedWriteSequence;
class TThermalAutoAdjustment;
class TThermalAutoVerification;

// Window of the four-channel thermal input module (0x0701): monitoring with CSV recording, the
// configuration tab with its timed write, and in work mode 16 the adjustment tab (eleven coefficient
// pages, cold-junction table, factory number). The model reaches it only through the hooks that
// SetDevice installs; the shell only through the window services.
class TformPlc2TP : public TDeviceForm
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 1000;
    static constexpr int StepLockMs = 200;
    static constexpr int AveragingSamples = 20;

    explicit TformPlc2TP(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2TP() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return DeviceModel; }
    void ShowMonitoring() override { UpdateMonitoringView(); }
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;

    // Views.
    // The refresh: a recording's line, the values, an averaging's sample, the verification's wait.
    void UpdateMonitoringView();
    // The values alone: each reading as read, or the unknown form until a read gives it.
    void ShowMonitoringValues();
    void ClearMonitoringView();
    void UpdateConfigurationView();
    // The controls into the model; false (nothing stored) when a field is bad: the field blinks
    // with its balloon.
    bool StoreConfigurationFromView();
    // The same check now, the store when the result is called; empty when a field is bad.
    std::function<void()> ReadConfigurationFromView();
    // The configuration the controls give, checked as above; what a write sends (the model takes it
    // only as the module acknowledges it).
    std::optional<TThermalConfiguration> ConfigurationFromView();
    void UpdateCalibrationView();
    // The step's number and text, and the selection of its page in the module (its values follow).
    void ShowStep(int step);
    void ShowCalibrationPage();
    void ShowColdJunctionTemperature();
    // The eight cells into PageValues and the page write; false (nothing written) on a bad cell.
    bool ApplyStepCoefficients();
    void StartCoefficientAveraging(uint8_t kind, uint8_t channel, int resultRow);
    void AdvanceCoefficientAveraging();
    // Ends a running averaging (its result, if any, is the caller's): the tab, the progress and the step
    // buttons come back.
    void EndCoefficientAveraging();
    // Factory number and cold-junction grid into the model; false (nothing stored) on a bad entry.
    bool StoreSerialFromView();
    // The same checks now, the store when the result is called; empty on a bad entry.
    std::function<void()> ReadSerialFromView();
    // The factory number and the cold-junction grid, checked as above; what a write sends.
    std::optional<TThermalCalibration> CalibrationFromView();

    // Dialog hooks for tests (the real dialogs otherwise). File name: title, filter, default suffix;
    // an empty name is a cancel; it is the save dialog hook of all module windows, without the
    // proposed name. Text input: caption, prompt, preset; no value is a cancel.
    using FileNameHook = std::function<QString(const QString &, const QString &, const QString &)>;
    using TextInputHook = std::function<std::optional<QString>(const QString &, const QString &, const QString &)>;
    static void SetFileNameHook(FileNameHook hook);
    static void SetTextInputHook(TextInputHook hook);
    // The clock of the CSV recording (tests fix it).
    static void SetClockHook(std::function<QDateTime()> hook);

    // The automatic adjustment and what it needs of the window.
    TThermalAutoAdjustment *Adjustment = nullptr;
    // Ends an automatic procedure: a running averaging, the buttons and their captions back.
    void StopProcedure();
    // The automatic adjustment ends by writing the factory number and the cold-junction table: it
    // starts only while each of their words was read or typed (as that write asks), else the box and
    // the red line name the registers, and true.
    bool AdjustmentStartRefused();
    // What to do then: read or type the words, or (where the page takes no input for one) read them.
    static inline const QString AdjustmentStartAgainText =
        QStringLiteral("Процедура записывает заводской номер и таблицу свободных концов в модуль и не запущена: "
                       "нажмите «Обновить» на странице «Регулировка» или введите значения и запустите процедуру снова.");
    static inline const QString AdjustmentStartReadAgainText =
        QStringLiteral("Процедура записывает заводской номер и таблицу свободных концов в модуль и не запущена: "
                       "нажмите «Обновить» на странице «Регулировка» и запустите процедуру снова.");
    // The factory number and cold-junction table (adjustment) or the configuration, taken from the
    // controls now and written with the store command (the model takes each block as the module
    // acknowledges it); false when a write sequence already runs or a field holds no valid value.
    // `ended` is told the writer's outcome after the window's own end; `stored`, once the module has
    // answered the writes and their store command (before the read-back).
    bool StartWriter(bool adjustment, std::function<void(bool completed)> ended = {}, std::function<void()> stored = {});
    // Told of each averaging sample (false) and of a result written into the grid (true).
    std::function<void(bool finished)> AveragingObserver;
    // Set while a procedure owns the grid: page replies leave it alone.
    bool PageRepliesIgnored = false;

    // A procedure, an upload or page collection, a write, a recording.
    TBusy Busy() const override;
    bool IsWriting() const override;
    // A recording runs, or has its lines and waits for its file.
    bool IsRecording() const override { return RecordingActive || FRecordSavePending; }
    int CurrentStep = 0;
    std::shared_ptr<TCalibrationPageStore> CalibrationPageStore = std::make_shared<TCalibrationPageStore>();

    // Shell.
    TPageControl *pcMainPanel = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    QTimer *Updater = nullptr;
    TTimedWriteSequence *ConfigWriter = nullptr;
    // Monitoring.
    QTabWidget *pcMonitor = nullptr;
    QWidget *tsStandardView = nullptr;
    QWidget *tsTableView = nullptr;
    std::array<QGroupBox *, 4> gbTempView{};
    std::array<QLabel *, 4> lbTempCh{};
    std::array<QLabel *, 4> lbDetailView{};
    std::array<QLabel *, 4> lbShortCircuitCh{};
    std::array<QLabel *, 4> imgWarnRangeCh{};
    std::array<QLabel *, 4> imChOff{};
    std::array<QCheckBox *, 4> cbChannel{};
    QPushButton *btnOnOffAll = nullptr;
    QGroupBox *gbColdJuncTemp = nullptr;
    QLabel *lbColdJuncTemp = nullptr;
    QPushButton *btnRecValues = nullptr;
    QLabel *lbRecStatus = nullptr;
    QTableWidget *sgTableMonitor = nullptr;
    QMenu *pmTableView = nullptr;
    QAction *N1 = nullptr;
    // Configuration.
    std::array<QGroupBox *, 4> gbCh{};
    std::array<QComboBox *, 4> cbSensorTypeCh{};
    std::array<QLabel *, 4> lblSensorConnCh{};
    std::array<QComboBox *, 4> cbxSensorConnCh{};
    QCheckBox *cbColSpaiUse = nullptr;
    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QPushButton *btnRUNAutoReport = nullptr;
    // Adjustment.
    QTableWidget *sgCoefs = nullptr;
    QLabel *lbShagView = nullptr;
    QLabel *lbShagInfo = nullptr;
    std::array<QPushButton *, 8> btnCalc{};     // btnCalcK1, btnCalcB1, ... btnCalcB4 (grid rows 1..8)
    QPushButton *btnApplyCoefOnCurrShag = nullptr;
    QPushButton *btnPreviosStep = nullptr;
    QPushButton *btnNextStep = nullptr;
    QLabel *lbProgress = nullptr;
    QProgressBar *pbStatProgress = nullptr;
    std::array<QLabel *, 4> lbWCH{};
    QLineEdit *edDeviceFactoryNumber = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QPushButton *btnRUNWizard = nullptr;
    QTableWidget *sgThermalSpaiCal = nullptr;
    QLabel *lbColdSpaiValCal = nullptr;
    QPushButton *btnApplyColdSpaiRegs = nullptr;
    QWidget *pnLoadProc = nullptr;
    QLabel *imSplash = nullptr;
    QLabel *lbProcStatus = nullptr;
    // The automatic verification (its timer tmPoveritel and its button btnRUNAutoReport).
    TThermalAutoVerification *AutoVerification = nullptr;

protected:
    TformPlc2TP(TWindowServices &services, QWidget *parent, const QString &caption);
    // The all-channels toggle lives once per window class.
    virtual bool &AllChannelsToggle() const;
    // The save-all-pages shortcut (F12).
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static inline const QString WarningCaptionText = QStringLiteral("Предупреждение");
    static inline const QString RecordButtonIdleText = QStringLiteral("Начать запись показаний");
    static inline const QString ShortCircuitText = QStringLiteral("НД");
    friend class TThermalAutoVerification;
    void BuildMonitoringTab();
    void BuildConfigurationTab();
    void BuildAdjustmentTab();
    void InstallHooks();
    void ClearHooks();
    bool IsShowing(QWidget *page) const;
    // An upload, a page collection or the saving of all pages exchanges data with the module.
    bool ExchangeRunning() const;
    // An adjustment file is being written into the module (by this window's model or the one it replaced).
    bool UploadRunning() const;
    // The step buttons and "Применить показатели!": refused with the reason while the automatic
    // adjustment owns the step and the page, or an upload or a page collection holds the pages. A
    // verification leaves the pages to the user.
    bool PageCommandRefused();
    // The configuration into the model; the monitoring view follows its compensation switch.
    void StoreConfiguration(const TThermalConfiguration &config);
    // The cold-junction box and the summary's row " С.К." as the model's compensation switch holds it.
    void ShowCompensation();
    void SetConfigurationControlsEnabled(bool enabled);
    void SetWriteButtonsEnabled(bool enabled);
    // The Ok / Cancel question is the base's; this one asks with other buttons.
    using TDeviceForm::Ask;
    QMessageBox::StandardButton Ask(const QString &text, QMessageBox::StandardButtons buttons);

    void UpdaterTimer();
    void PageChanged(int index);
    void cbChannelClick(int channel);
    void btnOnOffAllClick();
    void N1Click();
    void cbSensorTypeChange(int channel);
    void btnUpdateClick();
    void btnWriteConfigClick();
    // Recording.
    void btnRecValuesClick();
    void StartRecording();
    void StopRecording() override;
    // The line of this refresh, when every value it carries was read for it (else none).
    void AppendRecordLine();
    QString RecordingDataLine() const;
    // Adjustment.
    void btnPreviosStepClick();
    void btnNextStepClick();
    void btnApplyCoefOnCurrShagClick();
    void btnCalcClick(int row);
    void btnUpdateCalibrValsClick();
    void btnWriteCalibrValsClick();
    void btnApplyColdSpaiRegsClick();
    void LockButton(QPushButton *button);
    bool StepLocked() const;
    void SetStepButtonsEnabled(bool enabled);
    void ShowStepTexts(int step);
    // A value cell of the coefficient grid: the selected page's value as read, or the unknown form.
    void ShowPageCell(int row, const QString &text, bool read);
    // The grid shows none of the selected page's values: they were not read (yet).
    void ShowPageUnread();
    // The page write while a value of the selected page was neither read nor typed (box, red line).
    bool PageWordsRefused();
    void ShowColdJunctionTable();
    // The compensation temperature of the monitoring view, unknown until read.
    void ShowColdSpaiValue();
    // A page exchange failed: the reason in the log; a step whose page did not come shows no values.
    void PageFailed(const QString &reason);
    void ShowLoadPanel(bool shown, const QString &text = {});
    void UploadFinished(bool ok);
    // Reads the eleven pages from the module into CalibrationPageStore, each from the read that
    // follows its own acknowledged select, and shows the step of the start again; false (with a
    // message, the store as it was) when a select or a read fails.
    bool CollectPages();
    // The collected pages, the factory number and the cold-junction grid under a name the user
    // chooses; the two are checked before the dialog.
    void SaveCollectedPages();
    std::optional<std::array<double, ColdJunctionTableSize>> ColdJunctionTableFromGrid();
    void SaveAllPages();
    // After F12's switch to the adjustment mode from the model `before`: true once a fresh model in
    // that mode has come and the cold-junction table and the factory number have been read; false
    // (with a message) otherwise.
    bool AwaitAdjustmentModel(const std::shared_ptr<TDevicePlc2TP> &before);

    std::shared_ptr<TDevicePlc2TP> DeviceModel;
    std::shared_ptr<TDevicePlc2TP> FUploadingModel;   // a replaced model finishing its upload
    QPixmap FWarningPicture;                           // the over-range indicator
    QString FCaption;
    QString FLastRecordName;
    bool VerificationRunning = false;
    bool ChannelLabelHovered = false;
    QMetaObject::Connection FFocusWatch;
    bool ColdJunctionGridFocused = false;  // the cold-junction grid or its cell editor has the focus
    // Recording.
    bool RecordingActive = false;
    bool FRecordSavePending = false;    // a fixed count is reached; the stop follows the refresh
    uint32_t RecordedCount = 0;
    uint32_t RecordLimit = 0;
    QStringList RecordLines;
    // Averaging.
    struct
    {
        bool Active = false;
        uint8_t Kind = 0;       // 1 K, 0 B
        uint8_t Channel = 0;
        int ResultRow = 1;
        uint8_t StepKind = 0;
        double OffsetReference = 0;
        double PointReference = 0;
        int Count = 0;
        std::array<double, AveragingSamples> Samples{};
    } CoefficientAveraging;
    // Page collection.
    bool FCollecting = false;
    bool FSavingAll = false;
};

// Input kind and references of the eleven adjustment steps.
struct AdjustmentStep
{
    uint8_t Kind;       // 0 voltage, 1 resistance
    double OffsetReference;
    double PointReference;
};
extern const std::array<AdjustmentStep, AdjustmentStepCount> AdjustmentSteps;
extern const std::array<double, 6> ColdJunctionPointTemperatures;

// Background of a value cell of the coefficient grid (rows 1..8): white at the row's neutral value
// (K 1, B 0), redder with the deviation, pure red from 1; white for a text that is no number.
QColor CoefficientCellColour(int row, const QString &text);
// Background of a data cell of the cold-junction grid (rows 1..6): red more than one degree away
// from the row's point, white otherwise and for a text that is no number.
QColor ColdJunctionCellColour(int row, const QString &text);
