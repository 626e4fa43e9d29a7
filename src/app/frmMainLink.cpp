// The main window: connecting, identification and link events.
#include "app/frmMain.h"

#include "app/frmConnectionBox.h"
#include "device/Device.h"
#include "link/AutonomousConnection.h"
#include "link/ModbusRtuConnection.h"
#include "link/ModbusTcpConnection.h"
#include "link/thrConnectionInterface.h"
#include "platform/ColorValue.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>

// ---- connecting and link events -------------------------------------------------------------

void TformMain::miConnectClick()
{
    // A missing or cancelled dialog leaves the current link running.
    if (!formConnectionBox || formConnectionBox->exec() != QDialog::Accepted)
        return;
    ConnectFromDialog();
}

// Makes the new link first, then drops the previous one, then wires and configures the new one,
// and only then asks it to connect. The paths that make no link return before FConnection is
// touched, so a running link survives a failed choice.
void TformMain::ConnectFromDialog()
{
    if (!formConnectionBox)
        return;
    std::shared_ptr<TConnectionInterface> link;
    switch (formConnectionBox->LinkKind()) {
    case TformConnectionBox::TagTcp: {
        // The link kind is 0 for TCP, 1 for the serial port and 3 for the offline device. It is
        // kept because the later link events pass it to ShowConnectionState.
        FLinkKind = 0;
        const QString address = formConnectionBox->TcpAddress();
        const int port = formConnectionBox->TcpPort();
        AddToLog(QStringLiteral("Подключение к %1:%2...").arg(address).arg(port), LogColor::Black, false);
        link = CreateLink<TModbusTcpConnection>(address.toLocal8Bit(), port);
        break;
    }
    case TformConnectionBox::TagCom: {
        FLinkKind = 1;
        const QString port = formConnectionBox->ComPortName();
        const int baud = formConnectionBox->BaudRate();
        // The frame format is fixed, so COM3 at 9600 baud reads "COM3 (9600 8N1)". The same 8, N
        // and 1 go to the link below; change both together.
        AddToLog(QStringLiteral("Подключение к %1 (%2 8%3%4)...").arg(port).arg(baud).arg(QLatin1Char('N')).arg(1),
                 LogColor::Black, false);
        // The port name is converted the way file names are, since the serial port is opened by
        // its system name.
        link = CreateLink<TModbusRtuConnection>(QFile::encodeName(port), baud, 'N', 8, 1);
        // Set while the link is still idle, so it is in place before the first command.
        link->SetSlaveId(formConnectionBox->SlaveId());
        break;
    }
    case TformConnectionBox::TagOffline: {
        const int moduleId = formConnectionBox->OfflineModuleId();
        // A negative ID means there is no module to open. The return comes before FLinkKind
        // changes, so the previous link keeps its kind.
        if (moduleId < 0) {
            AddToLog(QStringLiteral("Не удалось выполнить подключение."), LogColor::Red, false);
            return;
        }
        FLinkKind = 3;
        AddToLog(QStringLiteral("Подключение к автономному устройству %1...").arg(formConnectionBox->OfflineDeviceText()),
                 LogColor::Black, false);
        link = CreateLink<TAutonomousConnection>(static_cast<uint16_t>(moduleId));
        break;
    }
    default:
        // The USB page has no link kind: nothing is made and the previous link is left alone.
        AddToLog(QStringLiteral("Не удалось выполнить подключение."), LogColor::Red, false);
        return;
    }
    // The previous link ends; it may still be connecting or inside a command. It is not waited for,
    // and nothing it reports reaches this window any more.
    if (FConnection) {
        // Detached before the disconnect is requested: otherwise the old link's end would run
        // ConnectionClosed and show "no link" while the new one is connecting.
        FConnection->DetachEvents();
        FConnection->RequestDisconnect();
    }
    FConnection = link;

    // The handlers capture this window, which is why DetachEvents must be called on a link before
    // it is replaced.
    link->SetOnConnect([this] { ConnectionEstablished(); });
    link->SetOnDisconnect([this] { ConnectionClosed(); });
    link->SetOnReadDone([this](const TConnectionQueueElement &e) { ConnectionReadDone(e); });
    link->SetOnWriteDone([this](const TConnectionQueueElement &e) { ConnectionWriteDone(e); });
    link->SetOnError([this](int code, const TConnectionQueueElement &e) { ConnectionError(code, e); });
    // The same four settings are passed on by TformOptions::ApplyToConnection when the user
    // changes them during a connection; keep the two places in step.
    link->QueueSize = FOptions->QueueSize;
    link->UpdateRate = FOptions->UpdateRate;
    link->Timeout = FOptions->Timeout;
    // With the switch off the link gets 0 whatever number is stored: a stored 10 goes out as 10
    // only while the switch is on.
    link->MaxErrors = FOptions->DisconnectAfterMaxErrors ? FOptions->MaxErrors : 0;
    // Last: until now the link's thread only keeps its queue empty.
    link->RequestConnect();
}

void TformMain::miDisconnectClick()
{
    // This is only a request. The log line and the status change come from ConnectionClosed when
    // the link reports its end.
    if (FConnection)
        FConnection->RequestDisconnect();
}

// Starts each connection with zero counters and a fresh, unidentified model. The reply to the
// identification request reaches ConnectionReadDone, which decides which module window belongs to
// it. A window left open from before keeps its own model until then.
void TformMain::ConnectionEstablished()
{
    AddToLog(QStringLiteral("Соединение установлено."), LogColor::Green, false);
    FRxCount = FTxCount = FErrCount = 0;
    ShowCounters();
    UpdateCommandStates();
    ShowConnectionState(FLinkKind, StateConnected);
    FDevice = std::make_shared<TDevice>(FConnection);
    FDevice->RequestIdentification();
}

// The module window and its model stay after the link ends, so data can still be viewed and the
// next connection is compared with that window.
void TformMain::ConnectionClosed()
{
    AddToLog(QStringLiteral("Соединение завершено."), LogColor::Green, false);
    UpdateCommandStates();
    ShowConnectionState(FLinkKind, StateNoLink);
}

// Sorts replies by start address: 0 is the identification, anything else is module data, which
// reaches the model only while a module window is open.
void TformMain::ConnectionReadDone(const TConnectionQueueElement &element)
{
    ShowConnectionState(FLinkKind, StateReplied);
    ++FRxCount;
    ShowCounters();
    if (!FDevice)
        return;
    if (element.Address != 0) {
        if (FDeviceFormOpen)
            FDevice->HandleReply(element);
        return;
    }
    // The module ID is compared with the open window's before the reply reaches the current model,
    // which is the window's own once a window is open: parsed first, it would always match, and the
    // window would be handed another module's model.
    TDevice found;
    found.ParseIdentification(element);
    // Without an open window there is nothing to compare with, and the module cannot count as
    // another one.
    const std::shared_ptr<TDevice> shown = (FDeviceFormOpen && FDeviceForm) ? FDeviceForm->GetDevice() : nullptr;
    // Only a full reply of eight registers can prove a different module. With a window for ID 5, a
    // full reply carrying ID 7 sets this flag; a short reply does not, as its ID may not have been
    // read.
    const bool another = shown && element.Count == 8 && element.Data.size() >= 8 && shown->ModuleId != found.ModuleId;
    if (!another)
        FDevice->ParseIdentification(element);
    // The status panels show the module that really answered, even when it is about to be refused.
    const TDevice &told = another ? found : *FDevice;
    ShowSerialNumber(told.SerialNumber);
    ShowVersion(told.Version);
    ShowWorkMode(told.WorkMode);
    if (another) {
        AddToLog(QStringLiteral("Идентификатор устройства не совпадает с открытым."), LogColor::Red, false);
        if (FConnection)
            FConnection->RequestDisconnect();
    } else {
        // Opens the window if there is none and gives it a model of the identified kind. For an
        // unknown ID CreateDevice logs the fact and requests the disconnect itself.
        CreateDevice(static_cast<uint16_t>(FDevice->ModuleId));
    }
    UpdateCommandStates();
}

void TformMain::ConnectionWriteDone(const TConnectionQueueElement &element)
{
    // Tx counts writes reported as done, while Rx counts completed reads; neither is a count of
    // bytes or frames.
    ++FTxCount;
    ShowCounters();
    // The module window's model keeps what the module acknowledged (coefficients, output modes).
    if (FDevice && FDeviceFormOpen)
        FDevice->HandleWrite(element);
}

void TformMain::ConnectionError(int code, const TConnectionQueueElement &command)
{
    ++FErrCount;
    ShowCounters();
    switch (code) {
    case TConnectionInterface::ErrorConnect: {
        AddToLog(QStringLiteral("Не удалось выполнить подключение."), LogColor::Red, false);
        // Only the serial link can give a reason for a failed opening. For another link the cast
        // yields null and the general message above stands alone.
        if (auto *rtu = dynamic_cast<TModbusRtuConnection *>(FConnection.get())) {
            const QString reason = rtu->ConnectFailureReason();
            if (!reason.isEmpty())
                AddToLog(QStringLiteral("Нет доступа к порту: %1. Пользователь должен входить в группу dialout.")
                             .arg(reason),
                         LogColor::Red, false);
        }
        break;
    }
    case TConnectionInterface::ErrorDisconnect:
        AddToLog(QStringLiteral("Не удалось отключиться."), LogColor::Red, false);
        break;
    case TConnectionInterface::ErrorCommand: {
        AddToLog(QStringLiteral("Не удалось выполнить команду, ") + LinkErrorText(), LogColor::Red, false);
        if (FDevice && FDeviceFormOpen)
            FDevice->HandleFailure(command);
        // Identification is asked again only while the window does not show FDevice, that is,
        // before a window opens or after a reconnection. Once both are the same model, a failed
        // command goes to HandleFailure alone.
        const std::shared_ptr<TDevice> shown = (FDeviceFormOpen && FDeviceForm) ? FDeviceForm->GetDevice() : nullptr;
        if (FDevice && (!FDeviceFormOpen || shown != FDevice))
            FDevice->RequestIdentification();
        break;
    }
    default:
        break;
    }
    // An error does not tell whether the link survived it, so the state shown is read from the
    // link itself.
    ShowConnectionState(FLinkKind, FConnection && FConnection->IsConnected() ? StateConnected : StateNoLink);
}

// Shows the mode the module reported: 0 monitoring, 1 configuration, 16 calibration. Another value
// leaves the button, the menus and the panel as they were, but an open module window is still
// asked to select its page.
void TformMain::ShowWorkMode(int mode)
{
    QAction *item = nullptr;
    switch (mode) {
    case 0: item = miMainMenuWorkModeMonitoring; break;
    case 1: item = miMainMenuWorkModeConfig; break;
    case 16: item = miMainMenuWorkModeCalibration; break;
    default: break;
    }
    if (item) {
        tbSwitchWorkMode->setText(item->text());
        pmWorkMode->setDefaultAction(item);
        // The main menu's tick stays on the mode the module holds, as the status panel shows it.
        CheckWorkModeItem(mode);
        SetStatusText(2, item->text());
    }
    if (FDeviceFormOpen && FDeviceForm)
        FDeviceForm->SelectPageForMode();
}

void TformMain::ShowVersion(uint32_t version)
{
    // Register 4 (the high word) first, unlike the file headers.
    SetStatusText(5, QStringLiteral("Версия %1.%2.%3.%4")
                         .arg((version >> 24) & 0xFF)
                         .arg((version >> 16) & 0xFF)
                         .arg((version >> 8) & 0xFF)
                         .arg(version & 0xFF));
}

void TformMain::ShowCounters()
{
    SetStatusText(6, QStringLiteral("Rx: %1").arg(FRxCount));
    SetStatusText(7, QStringLiteral("Tx: %1").arg(FTxCount));
    SetStatusText(8, QStringLiteral("Err: %1").arg(FErrCount));
}

// Runs from the form's destroyed signal, so the form must not be used here any more.
void TformMain::DeviceFormClosed()
{
    disconnect(FDeviceFormWatch);
    // The flag and the pointer are cleared before the disconnect is requested, so that link events
    // arriving afterwards find no window to work on.
    FDeviceFormOpen = false;
    FDeviceForm = nullptr;
    if (FConnection)
        FConnection->RequestDisconnect();
    for (int i = 0; i < StatusPanelCount; ++i)
        SetStatusText(i, QString());
    // No mode has the value -1, so this clears all three ticks.
    CheckWorkModeItem(-1);
    // Nothing the window was busy with outlives it.
    WindowBusy(false);
}
