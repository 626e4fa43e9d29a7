// Screenshots of the discrete module windows, every tab, with some values filled in.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"
#include "modules/discrete/frmPlc2DI16.h"
#include "modules/discrete/frmPlc2DO4DI4.h"
#include "modules/discrete/frmPlc2DO8.h"

#include <QTimer>

namespace {

// The values are filled in after SetDevice, as replies would bring them.
template <class TModel>
void SaveTabs(TScreenshotContext &c, TformPlc2Discrete &form, const QString &name, const std::function<void(TModel &)> &fill)
{
    auto model = ShowOfflineModel<TModel>(form, 900, 600);
    fill(*model);
    // No replies arrive offline, so the three views are refreshed by hand; without these calls the
    // pictures would miss what fill put into the model.
    form.ShowMonitoring();
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    SaveEveryTab(c, &form, form.pcMainPanel, name);
    // Stopped once the last tab is saved, so the timer is not left running when this function
    // gives up its hold on the model.
    form.Updater->stop();
}

} // namespace

ZV_SCREENSHOT("discrete-di16", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2DI16 form(services);
    // The form lives on the stack, so Qt must not delete it when it closes.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs<TDevicePlc2DI16>(c, form, QStringLiteral("discrete-di16"), [](TDevicePlc2DI16 &model) {
        // Inputs 1, 4, 7, 10, 13 and 16 are on.
        for (int k = 0; k < 16; ++k)
            model.DI[size_t(k)] = k % 3 == 0 ? 1 : 0;
    });
});

ZV_SCREENSHOT("discrete-do8", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2DO8 form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs<TDevicePlc2DO8>(c, form, QStringLiteral("discrete-do8"), [](TDevicePlc2DO8 &model) {
        model.DO = {1, 0, 0, 1, 1, 0, 1, 0};
        model.DOSafeTimeOut = 5000;
        // 0x8005 has bits 0 and 2 set, for outputs 1 and 3, and bit 15, which goes with the
        // safe-position timer.
        model.DOSafePos = 0x8005;
    });
});

ZV_SCREENSHOT("discrete-do4di4", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2DO4DI4 form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    SaveTabs<TDevicePlc2DO4DI4>(c, form, QStringLiteral("discrete-do4di4"), [](TDevicePlc2DO4DI4 &model) {
        model.DO = {1, 0, 1, 0};
        model.DI = {0, 1, 1, 0};
        model.Counter = 123456;
        // 0x0003 marks outputs 1 and 2 and leaves timer bit 15 clear.
        model.DOSafePos = 0x0003;
    });
});
