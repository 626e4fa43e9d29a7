#include "app/StartUp.h"

#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "app/frmOptions.h"
#include "device/UiNumber.h"
#include "instruments/frmCalibrator.h"
#include "instruments/frmThermalPairSelector.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TStartUp::TStartUp()
{
    // Before the first window: standard buttons take their texts when they are made.
    FQtTexts = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (FQtTexts->load(QStringLiteral("qtbase_ru"), folder))
        QCoreApplication::installTranslator(FQtTexts.get());
    else
        qWarning("Qt's Russian texts (qtbase_ru.qm) not found in %s: qt6-translations-l10n is not installed",
                 qPrintable(folder));

    FMainWindow = new TformMain;
    formConnectionBox = new TformConnectionBox(FMainWindow);
    formOptions = new TformOptions(FMainWindow);
    // The settings dialog's messages go through the program's one message-box path.
    formOptions->MessageBox = &TformMain::ShowMessageBox;
    formCalibrator = new TformCalibrator(&TformMain::ShowMessageBox, FMainWindow);
    formThermalPairSelector = new TformThermalPairSelector(&TformMain::ShowMessageBox, FMainWindow);
    formDataInfoBox = new TformDataInfoBox(FMainWindow);
    formHelp = new TformHelp(FMainWindow);

    // Numbers in the windows use ',' and no grouping.
    QLocale::setDefault(UiLocale());
}

TStartUp::~TStartUp()
{
    formConnectionBox = nullptr;
    formOptions = nullptr;
    formCalibrator = nullptr;
    formThermalPairSelector = nullptr;
    formDataInfoBox = nullptr;
    formHelp = nullptr;
    delete FMainWindow;
    QCoreApplication::removeTranslator(FQtTexts.get());
}
