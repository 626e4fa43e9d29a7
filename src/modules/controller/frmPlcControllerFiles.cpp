// Device files of the controller window: a section loaded or saved by the tab on show.
#include "modules/controller/frmPlcController.h"

#include "modules/controller/frmPlcControllerShared.h"

void TformPlcController::LoadFromFile(const TDeviceFile &file)
{
    if (!FDevice)
        return;
    const auto kind = DeviceFileKindOf(file.FileName());
    bool loaded = false;
    if (kind == TDeviceFileKind::Monitoring) {
        loaded = FDevice->LoadMonitoringFile(file);
        PageControl1->setCurrentWidget(tsMonitoring);
    } else if (kind == TDeviceFileKind::Configuration) {
        loaded = FDevice->LoadConfigurationFile(file);
        PageControl1->setCurrentWidget(tsConfig);
    } else if (kind == TDeviceFileKind::Calibration && OfficeMode()) {
        // Shown in any work mode; its "Записать" writes to a module in the adjustment mode only.
        PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration), true);
        PageControl1->setCurrentWidget(tsCalibration);
        loaded = FDevice->LoadCalibrationFile(file);
    } else {
        RefuseLoad(file.FileName(), kind ? QStringLiteral("данные регулировки загружаются только в служебном режиме программы")
                                         : UnknownKindText());
        return;
    }
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(*FDevice, file.FileName());
}

void TformPlcController::SaveToFile()
{
    if (!FDevice)
        return;
    QWidget *page = PageControl1->currentWidget();
    QString filter, suffix;
    TDeviceFileKind kind;
    if (page == tsMonitoring) {
        kind = TDeviceFileKind::Monitoring;
        suffix = QStringLiteral("zvval");
        filter = QStringLiteral("Файлы мониторинга устройств Zelvik *.zvval (*.zvval)");
    } else if (page == tsConfig) {
        kind = TDeviceFileKind::Configuration;
        suffix = QStringLiteral("zvconf");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else {
        kind = TDeviceFileKind::Calibration;
        suffix = QStringLiteral("zvcal");
        filter = QStringLiteral("Файлы калибровки устройств Zelvik *.zvcal (*.zvcal)");
    }
    // A file carries what the page shows and the user typed, and nothing the module never gave: that
    // is checked, and the fields read, before a name is asked.
    if (SaveRefused(kind, *FDevice) || !StoreView(kind, false))
        return;
    // No title of their own: the dialog keeps the platform's.
    const QString fileName = AskSaveFileName(QString(), filter, suffix, FLastSaveName, QStringLiteral("SaveDialog1"));
    // The model held once the dialog has closed: an identification may have replaced it meanwhile.
    if (fileName.isEmpty() || !FDevice || SaveRefused(kind, *FDevice) || !StoreView(kind, true))
        return;
    QString error;
    if (!FDevice->SaveFile(kind, fileName, &error))
        ShowSaveFailure(fileName, error);
}

bool TformPlcController::StoreView(TDeviceFileKind kind, bool store)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        // The readings as the model holds them; the page shows them rounded.
        return true;
    case TDeviceFileKind::Configuration:
        if (const auto configs = ConfigurationFromView(true)) {
            if (store)
                FDevice->AnalogInputConfigs = *configs;
            return true;
        }
        return false;
    case TDeviceFileKind::Calibration:
        if (const auto values = CalibrationFromView(true)) {
            if (store)
                StoreCalibration(*values);
            return true;
        }
        return false;
    }
    return false;
}
