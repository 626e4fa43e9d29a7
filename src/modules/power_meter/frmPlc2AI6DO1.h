#pragma once

#include "device/DeviceForm.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/power_meter/PowerMeterRecording.h"

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;
class TFrameInterfaceOptions;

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
    void ShowMonitoring() override { UpdateMonitoringView(); }
    void SelectPageForMode() override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile() override;

    void UpdateMonitoringView();
    void UpdateConfigurationView() override;
    void UpdateCalibrationView() override;
    void CalibrationUploadFinished(bool completed) override;

    // Dialogs that tests answer. The save dialog: title, filter, default suffix -> path ("" = cancel).
    using SaveFileNameHook = std::function<QString(const QString &, const QString &, const QString &)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);
    // The count query of a recording: the typed text, or nothing when cancelled.
    using InputQueryHook = std::function<std::optional<QString>(const QString &caption, const QString &prompt,
                                                                const QString &preset)>;
    static void SetInputQueryHook(InputQueryHook hook);
    // The clock of the recording lines.
    static void SetClockHook(std::function<QDateTime()> hook);

    const TPowerMeterRecording &Recording() const { return FRecording; }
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
    QPointer<QWidget> ActiveFrame;

    QTabWidget *pcMainPanel = nullptr;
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

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum TPicture { PictureNone, PictureGreen, PictureRed, PictureGray };

    QWidget *BuildMonitoringPage();
    QWidget *BuildConfigurationPage();
    void SetupValuesGrid();
    void UpdaterTimer();
    void PageChanged(int index);
    void SetConfigurationEditable(bool editable);
    void DetachModel();
    // Assigns the picture only when it differs from the one shown.
    void ShowPicture(QLabel *image, TPicture picture);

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
    bool FSaving = false;
};

extern QPointer<TformPlc2AI6DO1> formPlc2AI6DO1;
