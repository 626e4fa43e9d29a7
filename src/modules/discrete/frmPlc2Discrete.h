#pragma once

#include "device/DeviceForm.h"
#include "device/frameIntfOptions.h"
#include "modules/discrete/DevicePlc2Discrete.h"

#include <QPixmap>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TTimedWriteSequence;

// What the three discrete module windows share: the three tabs, the 250 ms poll, the timed
// configuration / factory-number writer, the file commands, the field checks and closing.
// The windows of the models add their monitoring controls and, for outputs, the safe states.
class TformPlc2Discrete : public TDeviceForm
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 250;
    static constexpr int PictureSize = 24;

    ~TformPlc2Discrete() override;

    void SetDevice(std::shared_ptr<TDevice> device) override;
    std::shared_ptr<TDevice> GetDevice() override { return FDevice; }
    void ShowMonitoring() override { UpdateMonitoringView(); }
    void SelectPageForMode() override;
    using TDeviceForm::LoadFromFile;
    void LoadFromFile(const TDeviceFile &file) override;
    void SaveToFile() override;

    // Views the model reaches through its hooks.
    virtual void UpdateMonitoringView() = 0;
    virtual void UpdateConfigurationView();
    void UpdateCalibrationView();

    bool IsWriting() const override;

    TPageControl *pcMainPanel = nullptr;
    QWidget *tsMonitoring = nullptr;
    QWidget *tsConfig = nullptr;
    QWidget *tsCalibration = nullptr;
    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnWriteConfig = nullptr;
    QLineEdit *edDeviceFactoryNumber = nullptr;
    QPushButton *btnUpdateCalibrVals = nullptr;
    QPushButton *btnWriteCalibrVals = nullptr;
    QTimer *Updater = nullptr;
    TTimedWriteSequence *ConfigWriter = nullptr;

protected:
    // The configuration as typed, checked field by field.
    struct TConfigurationInput : TInterfaceSettings
    {
        uint16_t DOSafeTimeOut = 0;
        uint16_t DOSafePos = 0;
    };

    TformPlc2Discrete(const QString &caption, TWindowServices &services, QWidget *parent);
    // Puts the window's own configuration controls above the interface frame.
    void AddConfigurationExtra(QWidget *extra);

    std::shared_ptr<TDevicePlc2Discrete> Model() const { return FDevice; }
    // Reads and checks the configuration fields; a bad field blinks with its balloon and gives false.
    virtual bool ReadConfigurationInput(TConfigurationInput &input);
    virtual void StoreConfigurationFromView(const TConfigurationInput &input);
    // Enables the configuration controls (work modes 1 and 16).
    virtual void SetConfigurationEditable(bool editable);
    bool ConfigurationEditable() const;
    bool IsShowing(QWidget *page) const;

    // Draws the indicator of the module's word at `address` when its state changed since it was last
    // drawn: green for 1, red for any other state, no picture while the window does not know the
    // state (UnknownValue).
    void DrawState(int slot, const QString &pictureName, uint16_t address, uint16_t state);
    // The monitoring tab became visible.
    virtual void tsMonitoringShow() {}

    QPixmap FGreenPicture;
    QPixmap FRedPicture;
    // By indicator: the state last drawn; none while it shows no picture.
    std::vector<std::optional<uint16_t>> FDrawnStates;

    void closeEvent(QCloseEvent *event) override;

private:
    enum class TWriteKind { Configuration, Calibration };

    void UpdaterTimer();
    void PageChanged(int index);
    void btnUpdateClick();
    void btnWriteConfigClick();
    void btnUpdateCalibrValsClick();
    void btnWriteCalibrValsClick();
    void StartWriter(TWriteKind kind, const TConfigurationInput &input, uint32_t factoryNumber);
    void SetWriteButtonsEnabled(bool enabled);
    void InstallHooks();
    void ClearHooks();

    std::shared_ptr<TDevicePlc2Discrete> FDevice;
};
