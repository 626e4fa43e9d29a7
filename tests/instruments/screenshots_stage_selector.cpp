// Screenshot of the verification stage selector with a few stages ticked.
#include "tst_frmMainScreenshots.h"

#include "instruments/frmThermalPairSelector.h"

#include <QListWidget>

ZV_SCREENSHOT("thermal-stage-selector", [](TScreenshotContext &c) {
    TformThermalPairSelector selector({});
    for (int stage : {0, 24, 32, 37, 39})
        selector.lbStages->item(stage)->setCheckState(Qt::Checked);
    selector.show();
    c.Save(&selector, QStringLiteral("thermal-stage-selector"));
    selector.hide();
});
