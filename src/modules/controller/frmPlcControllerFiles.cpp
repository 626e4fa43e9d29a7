// Device files of the controller window: a section loaded or saved by the tab on show.
#include "modules/controller/frmPlcController.h"

#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcControllerShared.h"

#include <memory>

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
    if (SaveRefused(kind, *FDevice) || !StoreView(kind, nullptr))
        return;
    // No title of their own: the dialog keeps the platform's.
    const QString fileName = AskSaveFileName(QString(), filter, suffix, FLastSaveName, QStringLiteral("SaveDialog1"));
    // The model held once the dialog has closed: an identification may have replaced it meanwhile.
    if (fileName.isEmpty() || !FDevice || SaveRefused(kind, *FDevice))
        return;
    // The page's values go into a copy with the module's identification: the model keeps what the
    // module holds, not what was typed.
    std::unique_ptr<TDevicePlcController> shown;
    if (dynamic_cast<const TDevicePlcM4 *>(FDevice.get()))
        shown = std::make_unique<TDevicePlcM4>(nullptr, FDevice.get());
    else
        shown = std::make_unique<TDevicePlcM7>(nullptr, FDevice.get());
    if (!StoreView(kind, shown.get()))
        return;
    TDevicePlcController &saved = kind == TDeviceFileKind::Monitoring ? *FDevice : *shown;
    QString error;
    if (!saved.SaveFile(kind, fileName, &error))
        ShowSaveFailure(fileName, error);
}

bool TformPlcController::StoreView(TDeviceFileKind kind, TDevicePlcController *into)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        // Saved from the model: the page shows its readings rounded.
        return true;
    case TDeviceFileKind::Configuration:
        if (const auto configs = ConfigurationFromView(into != nullptr)) {
            if (into)
                into->AnalogInputConfigs = *configs;
            return true;
        }
        return false;
    case TDeviceFileKind::Calibration:
        if (const auto values = CalibrationFromView(into != nullptr)) {
            if (into) {
                into->AnalogInputCalibrations = values->Inputs;
                into->AnalogOutputCalibrations = values->Outputs;
                into->CalibrationSerialNumber = values->SerialNumber;
                into->MacAddress = values->MacAddress;
            }
            return true;
        }
        return false;
    }
    return false;
}
