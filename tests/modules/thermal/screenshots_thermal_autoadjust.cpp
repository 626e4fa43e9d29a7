// Screenshot of the thermal window's adjustment tab while the automatic adjustment runs: the other
// tabs hidden, the step buttons off, the cancel caption, an averaging under way.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/thermal/ThermalAutoAdjustment.h"
#include "modules/thermal/frmPlc2TP.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

ZV_SCREENSHOT("thermal-tp-auto-adjustment", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2TP form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    auto model = std::make_shared<TDevicePlc2TP>(nullptr);
    model->WorkMode = WorkModeAdjustment;
    model->SerialNumber = model->SerialNumberToWrite = 3000000123u;
    form.resize(1162, 709);
    form.show();
    form.SetDevice(model);
    form.Updater->stop();
    form.UpdateCalibrationView();
    form.pcMainPanel->setCurrentWidget(form.tsCalibration);
    // Started, past the instrument check, on step 5: channel 1 done, the offset of channel 2 averaging.
    form.btnRUNWizard->click();
    form.Adjustment->Frame().OnChecked();
    form.Adjustment->tmCalibrator->stop();
    form.CurrentStep = 4;
    form.ShowStep(4);
    const char *cells[] = {"1,027431", "-1,182300", "1,00000", "0,00000", "1,00000", "0,00000", "1,00000", "0,00000"};
    for (int row = 1; row <= 8; ++row)
        form.sgCoefs->item(row, 1)->setText(QString::fromUtf8(cells[row - 1]));
    form.StartCoefficientAveraging(0, 1, 4);
    form.pbStatProgress->setValue(7);
    c.Save(&form, QStringLiteral("thermal-tp-auto-adjustment-running"));
    form.StopProcedure();
});
