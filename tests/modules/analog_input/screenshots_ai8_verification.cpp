// Screenshot of the analog input window's adjustment tab while the automatic verification runs: the
// other tabs and the manual controls hidden, the adjustment's button hidden, the cancel caption.
#include "tst_frmMainScreenshots.h"

#include "RecordingWindowServices.h"

#include "modules/analog_input/AI8AutoVerification.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/ProtocolOpener.h"

#include <QPushButton>
#include <QTemporaryDir>

ZV_SCREENSHOT("analog-input-ai8-auto-verification", [](TScreenshotContext &c) {
    // The protocol the run prepares goes into a folder of its own, and nothing is opened.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    SetProtocolOpener([](const QString &) {});

    TRecordingWindowServices services;
    services.Excel = true;
    {
        TformPlc2AI8 form(services);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        LoadOwnConfiguration(*ShowOfflineModel<TDevicePlc2AI8>(form, 1360, 820));
        form.Updater->stop();
        form.UpdateConfigurationView();
        form.UpdateCalibrationView();
        form.SelectPageForMode();
        form.pcMainPanel->setCurrentWidget(form.tsCalibration);
        // Started and past the instrument check, with its protocol prepared.
        form.btnRUNAutoReport->click();
        form.Verification->Frame().OnChecked();
        form.tmPoveritel->stop();
        c.Save(&form, QStringLiteral("analog-input-ai8-auto-verification-running"));
        form.StopProcedure();
    }

    SetProtocolOpener(nullptr);
    qputenv("HOME", oldHome);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
});
