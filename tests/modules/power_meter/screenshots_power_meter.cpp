// Screenshots of the power meter window, every tab, with readings filled in.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QTimer>

ZV_SCREENSHOT("power-meter", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    // The services are declared before the form, so they are destroyed after it and stay valid for
    // its whole life.
    TformPlc2AI6DO1 form(services);
    // The form is a local object, so it must not be deleted by closing.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    auto model = ShowOfflineModel<TDevicePlc2AI6DO1>(form, 1082, 600);
    model->DoState = 1;
    model->AlarmStatus = 1;
    model->AlarmCaptured = 1;
    model->Current = {4.98765, 5.01234, 4.99};
    model->CurrentSum = 14.98999;
    model->VoltLin = {230.5, 229.75, 231.125};
    model->VoltLinSum = 691.375;
    model->VoltPhase = {399.2, 398.9, 400.1};
    model->VoltAngle = {120.01, 119.98, 240.02};
    model->PowerAct = {1100.5, 1098.25, 1102};
    model->PowerReact = {120.25, 118.5, 121};
    model->PowerFull = {1107.05, 1104.62, 1108.62};
    model->PowerRatio = {0.994, 0.9942, 0.9941};
    model->Frequency = {50, 49.99, 50.01};
    // The values were put straight into the model with no poll to announce them, so each view is
    // refreshed by hand before the tabs are saved.
    form.ShowMonitoring();
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    SaveEveryTab(c, &form, form.pcMainPanel, QStringLiteral("power-meter"));
    form.Updater->stop();
});
