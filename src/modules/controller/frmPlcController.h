#pragma once

#include "device/DeviceForm.h"
#include "modules/controller/DevicePlcController.h"

#include <QColor>
#include <QPixmap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimeEdit;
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

    // The model's configuration and calibration hooks.
    void UpdateConfigurationView();
    void UpdateCalibrationView();
    void ShowAiConfiguration();
    // Copies the eight configuration groups into the model; false (after a message) when a field does
    // not read, and then the model is unchanged.
    bool ApplyAiConfiguration();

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
    QDateEdit *pickerDate = nullptr;
    QTimeEdit *pickerTime = nullptr;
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
    void imgDo1Click(int index);
    void edAo1KeyDown(QLineEdit *edit);
    void btnSyncTimestampClick();
    void pickerTimeKeyDown();
    void WriteClock(const QDate &date, const QTime &time);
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
    void SetLamp(const QString &name, bool &shown, bool green);
    void ShowAiMeasured(int index, float value);
    void ShowAiScaled(int index, float value);
    void ShowAo(int index, float value);

    // The MAC address field: the model's value, or the unknown form (no mask) while it was never read.
    void ShowMacAddress();
    void MacAddressEdited();

    // The configuration groups and the adjustment controls as values for the model; nullopt (after a
    // message) when a field does not read. With `keepShownModelValues` (a saved file) a field still
    // showing the model's value gives that value unrounded.
    std::optional<std::array<TPlcAnalogInputConfig, TDevicePlcController::AiCount>>
    ConfigurationFromView(bool keepShownModelValues);
    struct TCalibrationValues
    {
        std::array<TPlcAnalogInputCalibration, TDevicePlcController::AiCount> Inputs;
        std::array<TPlcAnalogOutputCalibration, TDevicePlcController::AoCount> Outputs;
        uint32_t SerialNumber;
        TPlcMacAddress MacAddress;
    };
    std::optional<TCalibrationValues> CalibrationFromView(bool keepShownModelValues);
    void StoreCalibration(const TCalibrationValues &values);
    // The adjustment write outside the adjustment mode on a module (a loaded file shown): refused with
    // a box and a red log line, and true.
    bool CalibrationWriteOutOfMode();
    // The page of a file of that kind read into the model (`store`), or only checked: false after a
    // message when a field does not read.
    bool StoreView(TDeviceFileKind kind, bool store);

    void InvalidInput(const QString &text);
    // A block write with its read-back, on the write sequence: `store` puts the values taken at the
    // click into the model again right before `write` sends them (a reply meanwhile may have
    // refreshed the model), the write goes out once, and `reread` is asked only after the module
    // acknowledged it. A write it does not take ends the sequence with a red log line.
    void StartBlockWrite(std::function<void()> store, std::function<bool()> write, std::function<void()> reread);

    TVariant FVariant;
    TTimedWriteSequence *FWriter = nullptr;
    std::shared_ptr<TDevicePlcController> FDevice;
    QPixmap FCircleGreen;
    QPixmap FCircleRed;
    std::array<bool, TDevicePlcController::DiCount> FShownDi{};
    std::array<bool, TDevicePlcController::DoCount> FShownDo{};
    std::array<bool, TDevicePlcController::AiCount> FShownAiBad{};
    QString FLastSaveName;
    bool FColouring = false;
};

// A lamp picture of the controller windows (our own drawing).
QPixmap PlcLampPicture(bool green, int size = TformPlcController::LampSize);

// A number typed in a window (',' as separator) that fits a single; nullopt otherwise.
std::optional<float> ParseUiSingle(const QString &text);
