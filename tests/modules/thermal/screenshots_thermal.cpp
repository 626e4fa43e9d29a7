// Screenshots of the thermal module windows, every tab, with some values filled in.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/thermal/DevicePlcTPISOL.h"
#include "modules/thermal/frmPlc2TPISOL.h"

#include <QTabWidget>
#include <QTimer>

namespace {

// Takes four pictures of one window and builds their names from the given one: "thermal-tp" gives
// "thermal-tp-monitoring", then "-monitoring-table", "-configuration" and "-adjustment". The
// readings are assigned straight to the model after SetDevice, so the views are refreshed by hand
// before the first Save.
void SaveTabs(TScreenshotContext &c, TformPlc2TP &form, std::shared_ptr<TDevicePlc2TP> model, const QString &name)
{
    model->WorkMode = WorkModeAdjustment;   // every tab visible, configuration editable
    model->SerialNumber = model->SerialNumberToWrite = 3000000123u;
    form.resize(1162, 709);
    form.show();
    form.SetDevice(model);
    model->SensorType = {5, 15, 37, 39};
    model->SensorConnection = {0, 1, 0, 1};
    model->ColdSpaiUse = true;
    model->ColdSpaiValue = 21.503f;
    model->Temperature = {23.45f, 100.5f, 12.25f, 1500.0f};
    model->Voltage = {0.9385, 0.1, 12.25, 0.3};
    model->Resistance = {1.5, 107.79, 2.5, 1500.125};
    model->Overrange = {1, 0, 0, 0};
    model->ShortCircuit = {0, 1, 0, 0};
    // K and B alternate, channel 1 first: 1.0021 and 0.013 are channel 1's pair.
    model->PageValues = {1.0021, 0.013, 0.9987, -0.02, 1.4, 0.5, 1, 0};
    // Six nominal points from -40 to 70, then their six values in the same order, so 0.2 belongs
    // to 0.
    model->ColdJunctionTable = {-40, -20, 0, 25, 50, 70, -39.5, -21.5, 0.2, 25.1, 50.4, 70.2};
    form.UpdateConfigurationView();
    form.ShowMonitoring();
    form.UpdateCalibrationView();
    form.ShowCalibrationPage();
    form.pcMainPanel->setCurrentIndex(0);
    c.Save(&form, name + "-monitoring");
    form.pcMonitor->setCurrentWidget(form.tsTableView);
    form.ShowMonitoring();
    c.Save(&form, name + "-monitoring-table");
    form.pcMainPanel->setCurrentIndex(1);
    c.Save(&form, name + "-configuration");
    form.pcMainPanel->setCurrentIndex(2);
    c.Save(&form, name + "-adjustment");
    form.Updater->stop();
}

} // namespace

ZV_SCREENSHOT("thermal-tp", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2TP form(services);
    // The window lives on the stack, so closing it must not delete it. Being declared after the
    // services it refers to, it is destroyed before them.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs(c, form, std::make_shared<TDevicePlc2TP>(nullptr), QStringLiteral("thermal-tp"));
});

ZV_SCREENSHOT("thermal-tpisol", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2TPISOL form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs(c, form, std::make_shared<TDevicePlc2TPISOL>(nullptr), QStringLiteral("thermal-tpisol"));
});
