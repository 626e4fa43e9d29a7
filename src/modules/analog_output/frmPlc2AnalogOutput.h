#pragma once

#include "device/DeviceForm.h"
#include "device/frameIntfOptions.h"
#include "modules/analog_output/DevicePlc2AnalogOutput.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TTimedWriteSequence;

// What the two analog output windows share: the three tabs, a set point per output with its apply
// button and pending edit, the 250 ms poll, the timed writer of the configuration and of the
// adjustment page, work-mode changes, device files by tab and extension, field checks and closing.
// The two windows add their monitoring extras, configuration controls and adjustment page.
class TformPlc2AnalogOutput : public TDeviceForm
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 250;
    static constexpr int OutputCount = TDevicePlc2AnalogOutput::OutputCount;

    ~TformPlc2AnalogOutput() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return FDevice; }
    void ShowMonitoring() override { UpdateMonitoringView(); }
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;

    // Views the model reaches through its hooks. On a module, a value no read gave shows that it is
    // unknown (UnknownValue).
    virtual void UpdateMonitoringView();
    virtual void UpdateConfigurationView();
    virtual void UpdateCalibrationView();
    // Shows SetPoint[index] unless its edit holds a value typed and not yet applied, or has the focus
    // while it shows a value.
    void ShowSetPoint(int index);

    bool IsWriting() const override;
    bool IsPending(int index) const { return FPending.at(static_cast<size_t>(index)); }

    // Rule texts of the balloon.
    static QString NumberRuleText();
    // The log line of a write of the configuration or the adjustment data that the module acknowledged
    // whole, its store command included.
    static QString WrittenText(TDeviceFileKind part);

    TPageControl *pcMainPanel = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    std::array<QLineEdit *, OutputCount> edCurrentAO{};
    std::array<QLabel *, OutputCount> lbCurrentAO{};
    std::array<QPushButton *, OutputCount> btnApplyCurrentAO{};
    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    QGroupBox *gbSafeStates = nullptr;
    QCheckBox *cbUseSafeDOTimer = nullptr;
    std::array<QLineEdit *, OutputCount> edSafeAO{};
    QLineEdit *edDOTimeOut = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QLineEdit *edDeviceFactoryNumber = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QTimer *Updater = nullptr;
    TTimedWriteSequence *ConfigWriter = nullptr;
    // Writes a single action depends on (an adjustment cell, a channel choice): each once the module
    // answered the one before, at once and without pauses; a refused one is logged and ends them.
    TTimedWriteSequence *CommandWriter = nullptr;

protected:
    // moduleId: the only models the window adopts; setPointDecimals: decimals of the set points shown.
    TformPlc2AnalogOutput(const QString &caption, int32_t moduleId, int setPointDecimals, TWindowServices &services,
                          QWidget *parent);

    std::shared_ptr<TDevicePlc2AnalogOutput> Model() const { return FDevice; }

    // Layouts the windows fill: a grid row per output on the monitoring tab (columns 0..2 taken by
    // label, edit and apply button), the configuration tab above the interface frame, and the
    // adjustment tab below the factory number.
    QGridLayout *MonitoringGrid() const { return FMonitoringGrid; }
    QVBoxLayout *MonitoringLayout() const { return FMonitoringLayout; }
    QVBoxLayout *ConfigurationLayout() const { return FConfigurationLayout; }
    QVBoxLayout *CalibrationLayout() const { return FCalibrationLayout; }

    // The model's own hooks (besides the view and work-mode hooks of TDevice).
    virtual void InstallModelHooks() {}
    virtual void ClearModelHooks() {}
    // Another model was adopted (a re-identification, a work-mode change): what the module
    // acknowledged to the one before is not known of this one.
    virtual void ModelReplaced() {}
    // Reads of a newly adopted model.
    virtual void RequestOnAdopt();

    // The interface settings as read by InterfaceOptions->ReadSettings, into the model.
    void StoreInterface(const TInterfaceSettings &input);
    // What a tab's values are read for: its write (every field the write sends), or a device file
    // (only the fields the file carries: the others are neither checked nor stored).
    enum class TReadFor { Write, File };
    // Reads and checks the configuration tab and returns the store that puts it into the model
    // (empty when a field is bad).
    virtual std::function<void()> ReadConfiguration(TReadFor use) = 0;
    // Same for the adjustment tab: what the write cycle and saving take from it. The factory number
    // goes with the write only (a file's header carries the identification's serial number).
    virtual std::function<void()> ReadCalibration(TReadFor use);
    // Asks before an adjustment file is saved; false cancels.
    virtual bool ConfirmCalibrationSave() { return true; }
    // A model on a new link, or of another module: every value of the three tabs shows that it is
    // unknown until a read answers.
    virtual void ShowAfresh();
    // The adjustment tab's factory number: unknown until registers 1-2 were read (or an adjustment
    // file loaded), then the model's number, or the question whether to take a file's.
    void ShowFactoryNumberOf(const TDevice &model);
    virtual bool WriteConfiguration() = 0;
    virtual bool WriteCalibration() = 0;
    // Enables the configuration controls (work modes 1 and 16, or a write running).
    virtual void SetConfigurationEditable(bool editable);
    bool ConfigurationEditable() const;
    bool IsShowing(QWidget *page) const;

    // The group of the safe states (gbSafeStates), for the window to place: the timer switch, the safe
    // value of each output ("AO<n> (<unit>):", checked within safeMin..safeMax) and the time-out.
    QGroupBox *CreateSafeStates(const QString &unit, qint64 safeMin, qint64 safeMax);
    // The safe-state time-out as stored: 60000 and more (also a negative text) become 60000.
    static uint16_t SafeTimeoutFromText(qint64 value);
    bool ReadTimeout(qint64 &value);

    // Message box of the bad-number refusal.
    void ShowBadNumber();

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class TWriteKind { Configuration, Calibration };

    void UpdaterTimer();
    void PageChanged(int index);
    void btnUpdateClick();
    void btnWriteConfigClick();
    void btnUpdateCalibrValsClick();
    void btnWriteCalibrValsClick();
    void edCurrentAO1Change(int index);
    void edCurrentAO1Exit(int index);
    void edCurrentAO1KeyPress(int index);
    void btnApplyCurrentAO1Click(int index);
    // A set point's write has ended: the field shows what the module holds now, even with the focus,
    // unless a value was typed since.
    void SetPointAnswered(int index);
    void ShowModelSetPoint(int index);
    void StartWriter(TWriteKind kind, std::function<void()> store);
    void SetWriteButtonsEnabled(bool enabled);
    void InstallHooks();
    void ClearHooks();

    std::shared_ptr<TDevicePlc2AnalogOutput> FDevice;
    int32_t FModuleId;
    int FSetPointDecimals;
    std::array<bool, OutputCount> FPending{};
    QGridLayout *FMonitoringGrid = nullptr;
    QVBoxLayout *FMonitoringLayout = nullptr;
    QVBoxLayout *FConfigurationLayout = nullptr;
    QVBoxLayout *FCalibrationLayout = nullptr;
};
