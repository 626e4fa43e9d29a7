// Screenshot of the analog input window's adjustment tab while the automatic adjustment runs: the
// other tabs and the manual controls hidden, the cancel caption, the coefficients found so far.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "device/UiNumber.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/frmPlc2AI8.h"

#include <QPushButton>
#include <QTableWidget>

ZV_SCREENSHOT("analog-input-ai8-auto-adjustment", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2AI8 form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    LoadOwnConfiguration(*ShowOfflineModel<TDevicePlc2AI8>(form, 1360, 820));
    form.Updater->stop();
    form.UpdateConfigurationView();
    form.UpdateCalibrationView();
    form.SelectPageForMode();
    form.pcMainPanel->setCurrentWidget(form.tsCalibration);
    // Started, past the instrument check, the offsets of the current pass found for three inputs.
    form.btnRUNWizard->click();
    TProcedureFrame &frame = form.Adjustment->Frame();
    frame.OnChecked();
    form.tmCalibrator->stop();
    const double offsets[] = {0.012345, -0.004120, 0.000870};
    for (int row = 1; row <= 3; ++row)
        form.sgCalibarationTable->item(row, 4)->setText(UiFixedText(offsets[row - 1], 6));
    c.Save(&form, QStringLiteral("analog-input-ai8-auto-adjustment-running"));
    form.StopProcedure();
});
