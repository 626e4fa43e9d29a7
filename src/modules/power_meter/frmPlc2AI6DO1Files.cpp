// Device files of the window: loading into the tab a file belongs to, saving what a tab shows, and
// the calibration section.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QFileInfo>

void TformPlc2AI6DO1::WriteCalibrationSection(TDeviceElement section) const
{
    // Element names with the index of their panel's descriptor; the codes are what the panels hold.
    static const std::pair<const char *, int> elements[13] = {
        {"IGAIN", 1}, {"VGAIN", 0}, {"PGAIN", 2}, {"IGAIN0", 3}, {"IGAIN1", 4}, {"IGAIN2", 5}, {"IGAIN3", 6},
        {"IGAIN4", 7}, {"PHCAL0", 8}, {"PHCAL1", 9}, {"PHCAL2", 10}, {"PHCAL3", 11}, {"PHCAL4", 12}};
    for (const auto &[name, kind] : elements) {
        TDeviceElement element = section.AppendElement(QString::fromLatin1(name));
        for (int p = 0; p < 3; ++p)
            element.SetAttribute(PhaseLetter(p), QString::number(Frame(kind)->GetChannelValues(p).Code));
    }
    TDeviceElement thresholds = section.AppendElement(QStringLiteral("Thresholds"));
    thresholds.SetAttribute(QStringLiteral("Level"), QString::number(HighestIntervalInUse()));
    const TNumberTextFormat format = FileNumberFormatFrom1E5();
    for (int k = 0; k < 5; ++k) {
        TDeviceElement interval = thresholds.AppendElement(QStringLiteral("Interval%1").arg(k));
        interval.SetAttribute(QStringLiteral("L"), FileNumberText(IntervalCell(0, k + 1), format));
        interval.SetAttribute(QStringLiteral("H"), FileNumberText(IntervalCell(1, k + 1), format));
    }
}

bool TformPlc2AI6DO1::SaveCalibrationFile(const QString &fileName, QString *errorText)
{
    if (!DeviceModel)
        return false;
    // Bounds that do not read back as the module would take them are not saved.
    if (!ThresholdsValid()) {
        if (errorText)
            *errorText = QStringLiteral("Пороги установлены некорректно");
        return false;
    }
    TDeviceDocument document = CreateDeviceDocument();
    WriteCalibrationSection(WriteDeviceIdentification(*DeviceModel, document).AppendElement(QStringLiteral("Calibration")));
    return SaveDeviceDocument(document, fileName, errorText);
}

// --- files ---

void TformPlc2AI6DO1::LoadFromFile(const TDeviceFile &file)
{
    const QString &fileName = file.FileName();
    if (!DeviceModel || !QFileInfo::exists(fileName))
        return;
    // Nothing else goes to the module while an adjustment file is being uploaded.
    if (DeviceModel->IsUploading()) {
        Inform(QStringLiteral("Данный функционал недоступен!"));
        RefuseLoad(fileName, QStringLiteral("идёт загрузка регулировочных коэффициентов в модуль"));
        return;
    }
    const auto kind = DeviceFileKindOf(fileName);
    if (!kind) {
        RefuseLoad(fileName, UnknownKindText());
        return;
    }
    if (!MayLoadInMode(*kind, *DeviceModel, fileName))
        return;
    bool loaded = false;
    switch (*kind) {
    case TDeviceFileKind::Monitoring:
        loaded = DeviceModel->LoadMonitoringFile(file);
        ShowMonitoring();
        ShowLoadedPage(pcMainPanel, tsMonitoring);
        break;
    case TDeviceFileKind::Configuration:
        loaded = DeviceModel->LoadConfigurationFile(file);
        UpdateConfigurationView();
        ShowLoadedPage(pcMainPanel, tsConfig);
        break;
    case TDeviceFileKind::Calibration:
        loaded = DeviceModel->LoadCalibrationFile(file);
        ReportBusy();
        // An upload's end is logged once the module has taken every command (CalibrationUploadFinished).
        if (loaded)
            FUploadFileName = fileName;
        else
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 не загружены").arg(fileName), true, 2);
        ShowLoadedPage(pcMainPanel, tsCalibration);
        break;
    }
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(*DeviceModel, fileName);
}

void TformPlc2AI6DO1::SaveToFile()
{
    if (!DeviceModel)
        return;
    TDeviceFileKind kind;
    QString title, filter, suffix;
    if (IsShowing(tsConfig)) {
        kind = TDeviceFileKind::Configuration;
        suffix = QStringLiteral("zvconf");
        title = QStringLiteral("Сохранить конфигурацию");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else if (IsShowing(tsCalibration)) {
        kind = TDeviceFileKind::Calibration;
        suffix = QStringLiteral("zvcal");
        title = QStringLiteral("Сохранить калибровки");
        filter = QStringLiteral("Файлы регулировки устройств Zelvik *.zvcal (*.zvcal)");
    } else if (IsShowing(tsMonitoring)) {
        kind = TDeviceFileKind::Monitoring;
        suffix = QStringLiteral("zvval");
        title = QStringLiteral("Сохранить данные монитора");
        filter = QStringLiteral("Файлы монитора устройств Zelvik *.zvval (*.zvval)");
    } else {
        return;
    }
    // A file that would carry a value no read, file or user gave is refused before its name is asked,
    // and again for the model the window holds once the dialog is closed (an identification may have
    // replaced it).
    if (SaveRefused(kind, *DeviceModel))
        return;
    QString noProposal;
    const QString fileName = AskSaveFileName(title, filter, suffix, noProposal);
    if (fileName.isEmpty() || !DeviceModel || SaveRefused(kind, *DeviceModel))
        return;
    QString error;
    bool saved = false;
    switch (kind) {
    case TDeviceFileKind::Configuration: {
        // The file holds what the tab shows, whether or not the module would take it; only a field that
        // does not convert is shown, and nothing is saved. It is written from a copy: the model keeps
        // what the module holds.
        TDevicePlc2AI6DO1 shown(nullptr, DeviceModel.get());
        if (const auto fault = ConfigurationFromView(shown)) {
            ShowInvalidEditHint(*fault);
            return;
        }
        saved = shown.SaveConfigurationFile(fileName, &error);
        break;
    }
    case TDeviceFileKind::Calibration:
        saved = SaveCalibrationFile(fileName, &error);
        if (saved)
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты сохранены в файл %1").arg(fileName), true, 0);
        break;
    case TDeviceFileKind::Monitoring:
        saved = DeviceModel->SaveMonitoringFile(fileName, &error);
        break;
    }
    if (!saved)
        ShowSaveFailure(fileName, error);
}
