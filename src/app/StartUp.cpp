#include "app/StartUp.h"

#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "app/frmOptions.h"
#include "device/UiNumber.h"
#include "instruments/frmCalibrator.h"
#include "instruments/frmThermalPairSelector.h"

#include <QLocale>

TStartUp::TStartUp()
{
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
}
