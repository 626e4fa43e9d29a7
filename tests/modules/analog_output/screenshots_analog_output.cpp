// Screenshots of the analog output module windows, every tab, with some values filled in.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/analog_output/frmPlc2AO4.h"
#include "modules/analog_output/frmPlc2AO4U.h"

#include <QTableWidget>
#include <QTimer>

namespace {

// The values are filled in after SetDevice, as replies would bring them.
template <class TModel>
void SaveTabs(TScreenshotContext &c, TformPlc2AnalogOutput &form, const QString &name,
              const std::function<void(TModel &)> &fill)
{
    auto model = ShowOfflineModel<TModel>(form, 1000, 650);
    fill(*model);
    // No poll reply arrives here to fire the callback, so it is called by hand once the model is
    // filled. The check is needed because calling an empty std::function throws.
    if (model->OnMonitoring)
        model->OnMonitoring();
    // The monitoring callback is not relied on for these two tabs, so each is refreshed explicitly
    // before the pictures are taken.
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    SaveEveryTab(c, &form, form.pcMainPanel, name);
    form.Updater->stop();
}

} // namespace

ZV_SCREENSHOT("analog-output-ao4", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2AO4 form(services);
    // The form lives on the stack, so a close that deleted it would destroy it twice.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.sgCalibarationTable->item(1, 1)->setText(QStringLiteral("4,1"));
    form.sgCalibarationTable->item(1, 2)->setText(QStringLiteral("20,1"));
    form.sgCalibarationTable->item(2, 1)->setText(QStringLiteral("4,5"));
    SaveTabs<TDevicePlc2AO4>(c, form, QStringLiteral("analog-output-ao4"), [](TDevicePlc2AO4 &model) {
        model.SetPoint = {4.0f, 12.5f, 20.0f, 7.25f};
        // Index 13 is register 23, as the poll starts at register 10. Temperatures are signed
        // hundredths of a degree: 2537 shows as 25,37 °C, and index 17 is the CPU's, 38,15 °C.
        model.MonitoringRegisters[13] = 2537;
        model.MonitoringRegisters[14] = 2610;
        model.MonitoringRegisters[15] = 2498;
        model.MonitoringRegisters[16] = 2577;
        model.MonitoringRegisters[17] = 3815;
        model.SafeCurrent = {4000, 4000, 0, 20000};
        model.SafeTimerEnabled = 1;
        model.SafeTimeout = 5000;
        model.Coef = {1.0f, 0.990099f, 1.25f, 1.0f};
        model.Shift = {-0.1f, 0.039604f, 0.0f, 0.0f};
    });
});

ZV_SCREENSHOT("analog-output-ao4u", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2AO4U form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs<TDevicePlc2AO4U>(c, form, QStringLiteral("analog-output-ao4u"), [](TDevicePlc2AO4U &model) {
        model.SetPoint = {2.5f, 12.5f, -7.5f, 3.0f};
        // Modes 0, 5 and 3 are 0..5 V, 4..20 mA and -10..10 V, so the first three set points lie
        // inside their ranges.
        model.OutputMode = {0, 5, 3, 8};
        // A status of 1 turns the second output's lamp red.
        model.OutputStatus = {0, 1, 0, 0};
        // Safe values are in thousandths of the set point's unit: -5000 is -5 V.
        model.SafeValue = {2500, 4000, -5000, 1000};
        model.SafeTimerEnabledRead = 1;
        model.SafeTimeoutRead = 1500;
        // Mixes short and five-digit numbers in the table: k = 2 gives 74, k = 3 gives 0xFFF3, or
        // 65523.
        for (size_t k = 0; k < model.AdjustRegister.size(); ++k)
            model.AdjustRegister[k] = static_cast<uint16_t>(k % 7 == 3 ? 0xFFF0 + k % 5 : k * 37);
        if (model.OnAdjustRegisters)
            model.OnAdjustRegisters();
    });
});
