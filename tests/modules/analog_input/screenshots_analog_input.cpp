// Screenshots of the analog input window, every tab and both monitoring pages, with readings,
// a recording and a calculator result on show.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/analog_input/frmPlc2AI8.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

ZV_SCREENSHOT("analog-input-ai8", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2AI8 form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // With a null link no module is behind this model, so everything on show comes from the values
    // assigned below.
    auto model = std::make_shared<TDevicePlc2AI8>(nullptr, nullptr);
    model->WorkMode = WorkModeAdjustment;     // every tab visible, configuration editable
    model->SerialNumber = model->SerialNumberToWrite = 3000000123u;
    const int modes[] = {1, 0, 2, 3, 4, 5, 1, 1};
    for (int k = 0; k < 8; ++k) {
        // The last number differs per channel, from 100 for the first to 800 for the eighth, so a
        // row shown in the wrong place is visible in the picture.
        model->ChannelConfig[size_t(k)] = {modes[k], 0.0, 100.0 * (k + 1)};
        model->ChannelCalibration[size_t(k)] = {1.0 + k / 500.0, 0.998, 1.0, 0.01 * k, 0.0, -0.002};
    }
    form.resize(1360, 820);
    form.show();
    form.SetDevice(model);
    // Stopped once the model is set, so that no timer tick comes between the prepared readings and
    // the saved pictures.
    form.Updater->stop();
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    // A few seconds of readings: slow waves with a step out of range on AI7.
    for (int step = 0; step < 60; ++step) {
        for (int k = 0; k < 8; ++k) {
            const double low = TformPlc2AI8::Modes[size_t(modes[k])].RangeMin;
            const double high = TformPlc2AI8::Modes[size_t(modes[k])].RangeMax;
            // Stays within 0.1 to 0.9, so a range of 0 to 10 gives readings from 1 to 9. One wave
            // takes about 38 steps, and adding k shifts the channels against each other.
            const double wave = 0.5 + 0.4 * std::sin(step / 6.0 + k);
            double value = low + (high - low) * wave;
            if (k == 6 && step > 40)
                value = high + 1.5;
            // Steps 41 to 59 of AI7 carry 1 in the third field, together with the value 1.5 above
            // the range; all other readings carry 0.
            model->ChannelValues[size_t(k)] = {float(value), float(value * 10), uint8_t(k == 6 && step > 40 ? 1 : 0)};
        }
        // Called by hand after each step, since the window has to take in every reading before the
        // next one overwrites it.
        model->OnMonitoring();
    }
    form.sgCalibarationTable->item(2, 1)->setText(QStringLiteral("1,5"));
    form.sgCalibarationTable->item(3, 5)->setText(QStringLiteral("0,25"));
    form.pcMainPanel->setCurrentWidget(form.tsMonitoring);
    form.pcMonitor->setCurrentWidget(form.tsAsciloscope);
    c.Save(&form, QStringLiteral("analog-input-ai8-monitoring-trends"));
    form.pcMonitor->setCurrentWidget(form.tsTableView);
    // The model still holds step 59, so the table shows AI7 out of range.
    model->OnMonitoring();
    c.Save(&form, QStringLiteral("analog-input-ai8-monitoring-table"));
    form.pcMainPanel->setCurrentWidget(form.tsConfig);
    c.Save(&form, QStringLiteral("analog-input-ai8-configuration"));
    form.pcMainPanel->setCurrentWidget(form.tsCalibration);
    c.Save(&form, QStringLiteral("analog-input-ai8-adjustment"));
    form.Updater->stop();
});
