// The main window: module windows and models from the catalog, opening and saving device files.
#include "app/frmMain.h"

#include "app/frmDataInfoBox.h"
#include "device/Device.h"
#include "device/DeviceForm.h"
#include "platform/ColorValue.h"

#include <QDir>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>

// ---- module windows and device files --------------------------------------------------------

int TformMain::CreateDevice(uint16_t moduleId)
{
    AddToLog(QStringLiteral("Идентификатор модуля (ID): 0x")
                 + QString::number(moduleId, 16).toUpper().rightJustified(4, QLatin1Char('0')),
             LogColor::Green, false);
    const TModuleCatalog::TRow *kind = TModuleCatalog::Instance().Find(moduleId);
    if (!kind) {
        AddToLog(QStringLiteral("Неопознанное устройство."), LogColor::Red, false);
        if (FConnection)
            FConnection->RequestDisconnect();
        FDeviceFormOpen = false;
        return -1;
    }
    if (kind->OpenPlaceholder) {
        // A placeholder is not the main window's module window: a repeated identification only
        // brings it forward.
        if (!FDeviceFormOpen)
            kind->OpenPlaceholder(mdiArea, *this);
        return 0;
    }
    if (!FDeviceFormOpen || !FDeviceForm) {
        TDeviceForm *form = kind->CreateForm(*this);
        // Maximised, without border icons: the module window is closed through its own commands.
        QMdiSubWindow *sub = mdiArea->addSubWindow(form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->showMaximized();
        mdiArea->setActiveSubWindow(sub);
        FDeviceForm = form;
        disconnect(FDeviceFormWatch);
        FDeviceFormWatch = connect(form, &QObject::destroyed, this, [this] { DeviceFormClosed(); });
    }
    FDevice = kind->CreateModel(FConnection, FDevice.get());
    SetStatusText(3, FDeviceForm->windowTitle());
    FDeviceForm->SetDevice(FDevice);
    FDeviceFormOpen = true;
    btnModuleClose->setEnabled(true);
    return 0;
}

void TformMain::OpenFile(const QString &fileName)
{
    // Read once: the header shown and the section loaded come from the same bytes.
    const TDeviceFile file(fileName);
    QString reason;
    const std::shared_ptr<TDevice> header = ReadDeviceFileHeader(file, &reason);
    if (!header) {
        AddToLog(QStringLiteral("Файл %1 не прочитан: %2").arg(QDir::toNativeSeparators(fileName), reason),
                 LogColor::Red, false);
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл"),
                   QMessageBox::Ok);
        return;
    }
    if (formDataInfoBox) {
        formDataInfoBox->SetFileHeader(*header);
        if (formDataInfoBox->exec() != QDialog::Accepted)
            return;
    }
    if (!FDeviceFormOpen) {
        // The new window's model takes the file's identification: a model left from an earlier
        // connection may belong to another module.
        FDevice = header;
        CreateDevice(static_cast<uint16_t>(header->ModuleId));
    }
    TDeviceForm *form = ActiveDeviceForm();
    if (!form) {
        // A placeholder window takes no files (an unknown module ID said so already).
        if (TModuleCatalog::Instance().Find(static_cast<uint16_t>(header->ModuleId)))
            AddToLog(FileNotLoadedText(fileName, QStringLiteral("окно модуля %1 не загружает файлы")
                                                     .arg(DeviceModelName(header->ModuleId))),
                     LogColor::Red, false);
        return;
    }
    // A file of another module would be read into the wrong registers.
    const std::shared_ptr<TDevice> model = form->GetDevice();
    if (!model || model->ModuleId != header->ModuleId) {
        AddToLog(FileNotLoadedText(fileName, model ? OtherModuleFileText(header->ModuleId, model->ModuleId)
                                                   : QStringLiteral("у окна модуля нет модели")),
                 LogColor::Red, false);
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Не удалось загрузить данные"),
                   QMessageBox::Ok);
        return;
    }
    if (form->LoadRefusedWhileWriting(fileName))
        return;
    form->LoadFromFile(file);
}

TDeviceForm *TformMain::ActiveDeviceForm() const
{
    // Without an active window (the main window itself inactive) the open module window counts.
    if (QMdiSubWindow *sub = mdiArea->currentSubWindow())
        return qobject_cast<TDeviceForm *>(sub->widget());
    return FDeviceFormOpen ? FDeviceForm.data() : nullptr;
}

void TformMain::miOpenClick()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QString(), QString(),
        QStringLiteral("Все файлы Zelvik (*.zvval *.zvconf *.zvcal);;"
                       "Файлы мониторинга устройств Zelvik (*.zvval);;"
                       "Файлы конфигурации устройств Zelvik (*.zvconf);;"
                       "Файлы калибровки устройств Zelvik (*.zvcal)"));
    if (!fileName.isEmpty())
        OpenFile(fileName);
}

void TformMain::miSaveClick()
{
    if (TDeviceForm *form = ActiveDeviceForm())
        form->SaveToFile();
}
