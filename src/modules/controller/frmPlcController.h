#pragma once

#include "device/DeviceForm.h"
#include "modules/controller/DevicePlcController.h"
#include "modules/controller/PlcClockPicker.h"

#include <QColor>
#include <QPixmap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

// The window design of the controller modules (modifications 3 and 4): monitoring with lamps, analog
// values, outputs and the module clock; the configuration of the eight analog inputs; the adjustment
// grids with the serial number and the MAC address. TformPlcM4 and TformPlcM7 differ only in a few
// texts and in the check of the serial number (TVariant).
class TformPlcController : public TDeviceForm
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 250;
    static constexpr int LampSize = 24;

    ~TformPlcController() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return FDevice; }
    void ShowMonitoring() override;
    // The page of the work mode, as every window shows it; the adjustment mode has a page here only
    // with the office flag.
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;
    bool IsWriting() const override;

    // The model's configuration and calibration hooks.
    void UpdateConfigurationView();
    void UpdateCalibrationView();
    void ShowAiConfiguration();

    // Colours of the adjustment grids: a coefficient cell by its distance from 1, an output-code
    // cell in the window colour, fixed and empty cells in the button face.
    static QColor AiCellColor(const QString &text);
    static QColor AoCellColor(const QString &text);
    static QColor FocusColor() { return QColor(193, 255, 209); }

    TPageControl *PageControl1 = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    QTimer *Updater = nullptr;
    QLineEdit *edAo1 = nullptr;
    QLineEdit *edAo2 = nullptr;
    TPlcClockPicker<QDateEdit> *pickerDate = nullptr;
    TPlcClockPicker<QTimeEdit> *pickerTime = nullptr;
    QPushButton *btnSyncTimestamp = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QLabel *Label6 = nullptr;
    QTableWidget *sgCalibarationTableAi = nullptr;
    QTableWidget *sgCalibarationTableAo = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QPushButton *btnDefaultAi = nullptr;
    QPushButton *btnDefaultAo = nullptr;
    QPushButton *btnRUNWizardAi = nullptr;
    QPushButton *btnRUNWizardAo = nullptr;
    QLineEdit *edSerialNumber = nullptr;
    QLineEdit *edMacAddress = nullptr;

protected:
    struct TVariant
    {
        QString Caption;
        QString CalibrationTabCaption;
        QString CalibrationTableTitle;
        QString WizardHint;
        bool SerialIntegerCheck = false;    // integer check of the serial number, else the number check
    };

    TformPlcController(TWindowServices &services, const TVariant &variant, QWidget *parent);

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMonitoringTab();
    void BuildConfigurationTab();
    void BuildCalibrationTab();
    void InitialiseGrids();

    bool OfficeMode() const;
    void ApplyWorkMode();
    void ClearHooks();

    void UpdaterTimer();
    // A monitoring value is set only from a field or lamp that shows one (the module's, or the
    // user's): one that still shows that the module never gave it blinks, and nothing is sent.
    void imgDo1Click(int index);
    void edAo1KeyDown(QLineEdit *edit);
    void btnSyncTimestampClick();
    // Enter in `picker`, one of the two clock fields.
    void pickerTimeKeyDown(QDateTimeEdit *picker);
    void WriteClock(const QDate &date, const QTime &time);
    // What a write of some outputs sends for the others: what the write on its way asks for, else
    // the module's last word (the lamps show it); none while the module never gave it.
    std::optional<TDevicePlcController::TDigitalOutputs> DigitalOutputsToWrite() const;
    std::optional<TDevicePlcController::TAnalogOutputs> AnalogOutputsToWrite() const;
    // The same for the set point of output `index` beside another one set, else what its field shows
    // (typed); none (after the field blinked, or the number message) while the field shows no value
    // or its text does not read.
    std::optional<float> AnalogOutputToWrite(int index);
    void btnUpdateClick();
    void btnWriteConfigClick();
    void btnUpdateCalibrValsClick();
    void btnWriteCalibrValsClick();
    void btnDefaultAiClick();
    void btnDefaultAoClick();
    void GridItemChanged(QTableWidget *grid, QTableWidgetItem *item);
    void ColourGrid(QTableWidget *grid);
    void CheckFieldOnExit(QLineEdit *field);

    void SetDiLamp(int index, bool on);
    void SetDoLamp(int index, bool on);
    void SetAiBadLamp(int index, bool outOfRange);
    // A lamp of `words`: no picture while the window does not show the model's value of them.
    void SetLamp(const QString &name, TRegisterBlock words, std::optional<bool> &shown, bool green);
    void ShowAiMeasured(int index, float value);
    void ShowAiScaled(int index, float value);
    void ShowAo(int index, float value);

    // The MAC address field: the model's value, or the unknown form (no mask) while it was never read.
    void ShowMacAddress();
    void MacAddressEdited();

    // The configuration groups and the adjustment controls as values for the model; nullopt (after a
    // message) when a field does not read. With `keepShownModelValues` (a saved file) a field still
    // showing the model's value gives that value unrounded.
    std::optional<TDevicePlcController::TConfiguration> ConfigurationFromView(bool keepShownModelValues);
    std::optional<TDevicePlcController::TCalibration> CalibrationFromView(bool keepShownModelValues);
    // The adjustment write outside the adjustment mode on a module (a loaded file shown): refused with
    // a box and a red log line, and true.
    bool CalibrationWriteOutOfMode();
    // The page of a file of that kind read into `into` (a copy of the model that the file is saved
    // from), or only checked (null): false after a message when a field does not read.
    bool StoreView(TDeviceFileKind kind, TDevicePlcController *into);

    void InvalidInput(const QString &text);
    // A block write with its read-back, on the write sequence: `write` sends the values taken at the
    // click once, and `reread` is asked only after the module acknowledged it (which gave the model
    // the values written). A write it does not take ends the sequence with a red log line.
    void StartBlockWrite(std::function<bool()> write, std::function<void()> reread);

    TVariant FVariant;
    TTimedWriteSequence *FWriter = nullptr;
    std::shared_ptr<TDevicePlcController> FDevice;
    QPixmap FCircleGreen;
    QPixmap FCircleRed;
    // The state each lamp shows (the analog inputs': in range), none while it shows no picture.
    std::array<std::optional<bool>, TDevicePlcController::DiCount> FShownDi;
    std::array<std::optional<bool>, TDevicePlcController::DoCount> FShownDo;
    std::array<std::optional<bool>, TDevicePlcController::AiCount> FShownAiBad;
    QString FLastSaveName;
    bool FColouring = false;
};

// A lamp picture of the controller windows (our own drawing).
QPixmap PlcLampPicture(bool green, int size = TformPlcController::LampSize);

// A number typed in a window (',' as separator) that fits a single; nullopt otherwise.
std::optional<float> ParseUiSingle(const QString &text);
