// The main window: work modes and the remaining commands of the menus and tool bar.
#include "app/frmMain.h"

#include "app/frmAboutBox.h"
#include "app/frmHelp.h"
#include "app/frmOptions.h"
#include "device/Device.h"
#include "instruments/Instruments.h"
#include "instruments/frmCalibrator.h"
#include "platform/ColorValue.h"
#include "platform/RtfWriter.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

// ---- settings, about, help ------------------------------------------------------------------

void TformMain::miConfigClick()
{
    // The settings dialog is reached through a global pointer that may be null; the command then
    // does nothing.
    if (!formOptions)
        return;
    if (FInstruments->InUse()) {
        MessageBox(this, QMessageBox::NoIcon, QApplication::applicationName(),
                   QStringLiteral("Нельзя изменить параметры во время работы одного из внешних модулей!"), QMessageBox::Ok);
        return;
    }
    // The instruments, options and connection go in before exec(), because showing the dialog
    // fills its fields from them. Without options the fields would not be loaded.
    formOptions->SetInstruments(FInstruments.get());
    formOptions->SetOptions(FOptions);
    formOptions->SetConnection(FConnection);
    // With this callback set, the dialog's OK leaves the saving to it and does not call Save() on
    // the options itself. By then the shared options already hold the new values.
    formOptions->OnSaveOptions = [this] { SaveOptionsFromUI(); };
    formOptions->exec();
    // exec() returns only when the dialog has closed, whether by OK or Cancel, so the commands are
    // refreshed in both cases.
    UpdateCommandStates();
}

void TformMain::miAboutClick()
{
    TformAboutBox::ShowModal(this);
}

void TformMain::N19Click()
{
    // ShowIndex runs only if the help window exists, and the warning appears only when it reports
    // failure; without the window the command stays silent.
    if (formHelp && !formHelp->ShowIndex(TformHelp::DefaultIndexPath()))
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), TformHelp::MissingHelpText(), QMessageBox::Ok);
}

// ---- work modes and the remaining commands --------------------------------------------------

void TformMain::ConnectCommands()
{
    // Two actions per mode share one handler, so every way of choosing a mode passes the
    // connection check in SwitchWorkMode.
    connect(miWorkModeMonitoring, &QAction::triggered, this, &TformMain::miWorkModeMonitoringClick);
    connect(miMainMenuWorkModeMonitoring, &QAction::triggered, this, &TformMain::miWorkModeMonitoringClick);
    connect(miWorkModeConfig, &QAction::triggered, this, &TformMain::miWorkModeConfigClick);
    connect(miMainMenuWorkModeConfig, &QAction::triggered, this, &TformMain::miWorkModeConfigClick);
    connect(miWorkModeCalibration, &QAction::triggered, this, &TformMain::miWorkModeCalibrationClick);
    connect(miMainMenuWorkModeCalibration, &QAction::triggered, this, &TformMain::miWorkModeCalibrationClick);
    connect(tbSwitchWorkMode, &QToolButton::clicked, this, &TformMain::tbSwitchWorkModeClick);
    connect(btnSaveLog, &QToolButton::clicked, this, &TformMain::btnSaveLogClick);
    connect(btnClearLog, &QToolButton::clicked, this, &TformMain::btnClearLogClick);
    connect(N3, &QAction::triggered, this, &TformMain::N3Click);
    connect(btnModuleClose, &QToolButton::clicked, this, &TformMain::btnModuleCloseClick);
    connect(N5, &QAction::triggered, this, &TformMain::N5Click);
}

// Only asks the module to change mode. The tick goes back to the mode last identified and moves
// when ShowWorkMode gets the new one: choosing calibration while monitoring keeps monitoring
// ticked until the module tells otherwise.
void TformMain::SwitchWorkMode(int mode)
{
    // The items are enabled only while connected; a shortcut racing a disconnect still does nothing.
    if (!FDevice || !FDevice->IsConnected())
        return;
    // A click checks its item at once; the mode shown is the one the identification tells.
    CheckWorkModeItem(FDevice->WorkMode);
    // The device is passed by reference, so the null check above has to come first.
    FModeSwitch->Switch(*FDevice, static_cast<uint16_t>(mode));
}

// Ticks at most one of the three items. A value that is none of the modes, such as the -1 from
// DeviceFormClosed, leaves all three clear. setChecked does not emit triggered, so ticking here
// never starts another mode switch.
void TformMain::CheckWorkModeItem(int mode)
{
    for (QAction *item : {miWorkModeMonitoring, miWorkModeConfig, miWorkModeCalibration})
        item->setChecked(false);
    switch (mode) {
    case WorkModeMonitoring: miWorkModeMonitoring->setChecked(true); break;
    case WorkModeConfiguration: miWorkModeConfig->setChecked(true); break;
    case WorkModeAdjustment: miWorkModeCalibration->setChecked(true); break;
    default: break;
    }
}

void TformMain::miWorkModeMonitoringClick()
{
    SwitchWorkMode(WorkModeMonitoring);
}

void TformMain::miWorkModeConfigClick()
{
    SwitchWorkMode(WorkModeConfiguration);
}

void TformMain::miWorkModeCalibrationClick()
{
    SwitchWorkMode(WorkModeAdjustment);
}

void TformMain::tbSwitchWorkModeClick()
{
    // The point (0, height) is the button's lower left corner, so the menu opens right under it.
    // popup() returns at once; the choice arrives later through the actions' triggered signals.
    pmWorkMode->popup(tbSwitchWorkMode->mapToGlobal(QPoint(0, tbSwitchWorkMode->height())));
}

// Adds the extension unless the last suffix is already rtf in either case: "log.RTF" stays, "log"
// becomes "log.rtf" and "log.txt" becomes "log.txt.rtf".
QString TformMain::RtfFileName(const QString &chosen)
{
    return QFileInfo(chosen).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0
               ? chosen
               : chosen + QStringLiteral(".rtf");
}

// Turns each text block of the log into one RTF line. A line carries a single colour and weight,
// taken from its first fragment.
bool TformMain::SaveLogToFile(const QString &fileName, QString *error) const
{
    QList<TRtfLine> lines;
    for (QTextBlock block = reMainLog->document()->begin(); block.isValid(); block = block.next()) {
        TRtfLine line;
        line.Text = block.text();
        // An empty block has no fragment to ask, so the block's own character format serves for
        // it.
        QTextCharFormat format = block.charFormat();
        if (block.begin() != block.end())
            format = block.begin().fragment().charFormat();
        // A line without a colour of its own takes the reader's text colour.
        line.Color = format.foreground().style() == Qt::NoBrush ? 0xFF000008u
                                                                : ColorToValue(format.foreground().color());
        // Bold and heavier weights count as bold; a lighter one, such as demi-bold, is written as
        // plain text.
        line.Bold = format.fontWeight() >= QFont::Bold;
        lines << line;
    }
    return RtfWriter::WriteFile(fileName, lines, error);
}

void TformMain::btnSaveLogClick()
{
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить лог в файл"), QString(),
                                                        QStringLiteral("Форматированный текст (*.rtf)"));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    QString error;
    // A failure is told in the log itself, with the reason the writer left in error.
    if (!SaveLogToFile(RtfFileName(chosen), &error))
        AddToLog(QStringLiteral("Не удалось сохранить лог: %1").arg(error), LogColor::Red, true);
}

void TformMain::btnClearLogClick()
{
    reMainLog->clear();
}

void TformMain::N3Click()
{
    // The window's own close handling asks; a module window then reports DeviceFormClosed.
    if (QMdiSubWindow *sub = mdiArea->currentSubWindow())
        sub->close();
}

void TformMain::btnModuleCloseClick()
{
    // The button goes through the menu action, so both ways of closing run N3Click.
    N3->trigger();
}

void TformMain::N5Click()
{
    if (formCalibrator)
        formCalibrator->exec();
}
