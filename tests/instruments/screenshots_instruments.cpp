// Screenshots of the calibration wizard (every page) and of the settings dialog's instrument and
// test-bench pages.
#include "tst_frmMainScreenshots.h"

#include "app/frmOptions.h"
#include "instruments/frmCalibrator.h"
#include "settings/OptionsStorage.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QWizard>

// Each block builds its form on the stack, shows it, moves it to the wanted page and passes it to
// the context's Save under a name of its own.
ZV_SCREENSHOT("calibration-wizard", [](TScreenshotContext &c) {
    // This callback stands in for the wizard's message boxes and answers No at once, so a modal
    // box cannot halt the run.
    TformCalibrator wizard([](QWidget *, QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    });
    wizard.show();
    for (int page = TformCalibrator::PageStart; page <= TformCalibrator::PageFinish; ++page) {
        c.Save(&wizard, QStringLiteral("calibration-wizard-%1").arg(page));
        wizard.Wizard()->next();
    }
    wizard.hide();
});

ZV_SCREENSHOT("instrument-pages", [](TScreenshotContext &c) {
    // Declared first, so the directory is removed last, after the dialog and the options that use
    // the ini file in it.
    QTemporaryDir dir;
    auto options = std::make_shared<TOptionsStorage>(dir.filePath(QStringLiteral("Options.ini")));
    options->Load();
    TformOptions dialog;
    dialog.SetOptions(options);
    dialog.show();
    dialog.lvConfigTabs->setCurrentRow(TformOptions::PageCalibrator);
    c.Save(&dialog, QStringLiteral("settings-instruments"));
    dialog.lvConfigTabs->setCurrentRow(TformOptions::PageServicePLC);
    c.Save(&dialog, QStringLiteral("settings-bench"));
    dialog.reject();
});
