// Screenshots of the settings dialog, one per page, with the default settings.
#include "tst_frmMainScreenshots.h"

#include "app/frmOptions.h"
#include "settings/OptionsStorage.h"

#include <QListWidget>
#include <QTemporaryDir>

ZV_SCREENSHOT("settings-dialog", [](TScreenshotContext &c) {
    QTemporaryDir dir;
    auto options = std::make_shared<TOptionsStorage>(dir.filePath(QStringLiteral("Options.ini")));
    // The new temporary folder holds no Options.ini, so Load falls back to the defaults.
    options->Load();
    TformOptions dialog;
    dialog.SetOptions(options);
    dialog.show();
    for (int page = 0; page < dialog.lvConfigTabs->count(); ++page) {
        dialog.lvConfigTabs->setCurrentRow(page);
        // Save grabs the dialog as it stands, so the row is selected first; three rows would give
        // settings-dialog-0 to settings-dialog-2.
        c.Save(&dialog, QStringLiteral("settings-dialog-%1").arg(page));
    }
    dialog.reject();
});
