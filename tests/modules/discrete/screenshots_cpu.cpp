// Screenshot of the CPU module's placeholder window.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"
#include "modules/discrete/frmPlc2CPU.h"

// A free-standing window: inside the main window's area its close would ask a question.
ZV_SCREENSHOT("cpu-placeholder", [](TScreenshotContext &c) {
    TRecordingWindowServices services;
    TformPlc2CPU form(services);
    form.resize(900, 600);
    c.Save(&form, QStringLiteral("cpu-placeholder"));
});
