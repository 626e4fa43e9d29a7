// Screenshots of the controller windows (every tab, with values filled in) and of the placeholder.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcM4.h"
#include "modules/controller/frmPlcM4TD.h"
#include "modules/controller/frmPlcM7.h"
#include "settings/OptionsStorage.h"

#include <QTemporaryDir>
#include <QTimer>

namespace {

// Renders the controller windows to pictures with no module connected. SaveTabs builds a form over
// recording services and temporary options, hands it a model made with null arguments, fills that
// model by hand and saves each tab under the given name. The model is filled after SetDevice, so
// the views are refreshed explicitly before saving.
template <class TForm, class TModel>
void SaveTabs(TScreenshotContext &c, const QString &name)
{
    TRecordingWindowServices services;
    QTemporaryDir folder;
    TOptionsStorage options(folder.filePath(QStringLiteral("Options.ini")));
    options.OfficeMode = true;      // the adjustment tab shows
    services.OptionsStorage = &options;
    TForm form(services);
    // The form lives on the stack, so Qt must not delete it when it closes.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    auto model = std::make_shared<TModel>(nullptr, nullptr);
    model->WorkMode = WorkModeAdjustment;
    form.resize(1100, 650);
    form.show();
    form.SetDevice(model);
    for (int i = 0; i < 16; ++i)
        model->DigitalInputs[size_t(i)] = i % 3 == 0;
    for (int i = 0; i < 8; ++i) {
        model->DigitalOutputs[size_t(i)] = i % 2 == 1;
        // Spreads the channels over the range: index 0 gives 4.0 and 0, index 7 gives 18.0 and
        // 87.5.
        model->AnalogInputs[size_t(i)] = {4.0f + float(i) * 2, float(i) * 12.5f, 0};
        model->AnalogInputConfigs[size_t(i)] = {uint32_t(i % 4), 4.0f, 20.0f, 0.0f, 100.0f};
        model->AnalogInputCalibrations[size_t(i)] = {1.0f + float(i) / 50, 1.0f - float(i) / 100};
    }
    model->AnalogOutputs = {4.0f, 12.5f};
    model->DeviceTimestamp = 1711852205;
    model->AnalogOutputCalibrations = {TPlcAnalogOutputCalibration{3000, 17000}, TPlcAnalogOutputCalibration{3100, 17100}};
    // Above 2147483647, so the picture would reveal a serial number shown as signed.
    model->CalibrationSerialNumber = 3000000123u;
    model->MacAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    form.ShowMonitoring();
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    SaveEveryTab(c, &form, form.PageControl1, name);
    form.Updater->stop();
}

} // namespace

// Picture names follow the modification, not the class number: TformPlcM4 is modification 3,
// TformPlcM7 modification 4.
ZV_SCREENSHOT("controller-mod3", [](TScreenshotContext &c) { SaveTabs<TformPlcM4, TDevicePlcM4>(c, "controller-mod3"); });
ZV_SCREENSHOT("controller-mod4", [](TScreenshotContext &c) { SaveTabs<TformPlcM7, TDevicePlcM7>(c, "controller-mod4"); });

// A free-standing window: inside the main window's area its close would ask a question.
ZV_SCREENSHOT("controller-mod2-placeholder", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    // Gets no model or options, so the picture shows the window as constructed.
    TformPlcM4TD form(services);
    form.resize(900, 600);
    c.Save(&form, QStringLiteral("controller-mod2-placeholder"));
});
