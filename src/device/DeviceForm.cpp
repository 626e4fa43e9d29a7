/*
 * Builds the three-page tab layout of a module window and enforces the rules for when its values
 * may be written, saved, loaded or closed. Commands ask first: the unread-word checks end in
 * RefuseUnread, the busy checks compare the ordered TBusy state, and a true result means the user
 * has been told and the caller must stop. Saving and loading run through SaveDeviceFile and
 * LoadDeviceFile, which call those checks in a fixed order around the dialog or the model. Model
 * events come back through hooks guarded by QPointer, since a model can outlive its window.
 * Messages and log lines go out through FServices, and the save-name hook is shared by all windows
 * of the process.
 */
#include "device/DeviceForm.h"

#include "device/TimedWriteSequence.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTabBar>

#include <algorithm>

namespace {

// Empty by default, which selects the real QFileDialog in AskSaveFileName; setting an empty hook
// again brings the dialog back.
TDeviceForm::SaveFileNameHook gSaveFileNameHook;

QString WritingReason()
{
    return QStringLiteral("идёт запись в модуль");
}

} // namespace

// The object names, pictures and captions are parallel lists read with one index, so tab 0 is
// monitoring, 1 configuration and 2 calibration. Reordering one list means reordering the others.
TModePages CreateModePages(QWidget *window, const TImageList &tabImages, const QString &panelName,
                           const std::array<QString, 3> &captions)
{
    TModePages pages;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    pages.Panel = new TPageControl;
    pages.Panel->setObjectName(panelName);
    pages.Panel->setIconSize(QSize(TabImageSize, TabImageSize));
    layout->addWidget(pages.Panel);
    // Each entry holds the address of a field of `pages`, so the loop can fill the struct through
    // the same index that picks the name.
    const std::pair<QWidget **, const char *> names[] = {
        {&pages.Monitoring, "tsMonitoring"}, {&pages.Config, "tsConfig"}, {&pages.Calibration, "tsCalibration"}};
    const int pictures[] = {TabImage::Monitoring, TabImage::Configuration, TabImage::Adjustment};
    for (size_t i = 0; i < 3; ++i) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(names[i].second));
        pages.Panel->addTab(page, tabImages.Icon(pictures[i]), captions[i]);
        // The scroll area is looked up by tab index, so this has to come after addTab has created
        // that tab.
        pages.Panel->ScrollArea(int(i))->setObjectName(ClientAreaName);
        *names[i].first = page;
    }
    return pages;
}

void SetBoldTabCaptions(TPageControl *pages)
{
    QFont font = pages->tabBar()->font();
    font.setBold(true);
    pages->tabBar()->setFont(font);
}

QPixmap StateDiscPicture(bool green, int size)
{
    return CirclePicture(green ? QColor(0x2E, 0xB8, 0x3C) : QColor(0xD6, 0x2A, 0x2A), size);
}

// Draws the disc with a light spot up and to the left of the centre, fading to `fill` at the rim.
// For size 24 the gradient is centred at (9.12, 8.4) with radius 14.4.
QPixmap CirclePicture(const QColor &fill, int size)
{
    QPixmap picture(size, size);
    // A new QPixmap has undefined content; without this fill the corners outside the disc could
    // show garbage.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(size * 0.38, size * 0.35, size * 0.6);
    gradient.setColorAt(0, fill.lighter(160));
    gradient.setColorAt(1, fill);
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(150), 1.2));
    // The inset leaves room for the outline: at size 24 the circle spans 1.5 to 22.5, and the 1.2
    // wide pen reaches 0.6 further, still inside the picture.
    painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return picture;
}

// `open` must be null once the earlier window has been destroyed, because any other value is
// dereferenced. `create` is called only when there is no open window. An `open` widget that does
// not sit directly in a QMdiSubWindow is left as it is, and nothing new is made.
void OpenOnceIn(QMdiArea *area, QWidget *open, const std::function<QWidget *()> &create)
{
    if (open) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
            area->setActiveSubWindow(sub);
        return;
    }
    // CustomizeWindowHint drops the default title bar buttons, so only the hints listed here
    // apply.
    QMdiSubWindow *sub = area->addSubWindow(create(), Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
}

TDeviceForm::TDeviceForm(TWindowServices &services, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), FServices(services)
{
}

TDeviceForm::~TDeviceForm() = default;

void TDeviceForm::SetSaveFileNameHook(SaveFileNameHook hook)
{
    gSaveFileNameHook = std::move(hook);
}

// `update` and `write` are results: whatever they pointed to before is overwritten. The page is
// the parent of both buttons, the row only places them.
void TDeviceForm::AddUpdateWriteButtons(QBoxLayout *row, QWidget *page, QPushButton *&update, QPushButton *&write,
                                        const QString &updateName, const QString &writeName)
{
    const TImageList &images = FServices.ilDeviceFormImages();
    update = new QPushButton(images.Icon(DeviceFormImage::Update), QStringLiteral("Обновить"), page);
    update->setObjectName(updateName);
    write = new QPushButton(images.Icon(DeviceFormImage::Write), QStringLiteral("Записать"), page);
    write->setObjectName(writeName);
    row->addWidget(update);
    row->addWidget(write);
    row->addStretch();
}

QLineEdit *TDeviceForm::AddFactoryNumberField(QBoxLayout *row, QWidget *page, const QString &ruleText)
{
    auto *label = new QLabel(QStringLiteral("Заводской номер устройства:"), page);
    row->addWidget(label);
    auto *field = new QLineEdit(QStringLiteral("0"), page);
    field->setObjectName(QStringLiteral("edDeviceFactoryNumber"));
    label->setBuddy(field);
    row->addWidget(field);
    // The upper limit is 4294967295, the largest value of the 32-bit serial number, which is why
    // the field check works in qint64 and not in int.
    WatchIntegerField(field, 0, 0xFFFFFFFFLL, ruleText);
    return field;
}

TFrameInterfaceOptions *TDeviceForm::AddInterfaceSection(QVBoxLayout *column, QWidget *page, QPushButton *&update,
                                                         QPushButton *&write)
{
    auto *options = new TFrameInterfaceOptions(page);
    options->setObjectName(QStringLiteral("InterfaceOptions"));
    column->addWidget(options, 0, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, page, update, write, QStringLiteral("btnUpdate"), QStringLiteral("btnWriteConfig"));
    write->setEnabled(false);
    column->addLayout(buttons);
    column->addStretch();
    return options;
}

void TDeviceForm::SetUpdateWriteButtonsEnabled(QPushButton *update, QPushButton *writeConfig,
                                               QPushButton *updateCalibration, QPushButton *writeCalibration,
                                               bool enabled, bool configurable)
{
    writeCalibration->setEnabled(enabled);
    updateCalibration->setEnabled(enabled);
    update->setEnabled(enabled);
    // With `enabled` true and `configurable` false, the other three buttons come back and only
    // this one stays off.
    writeConfig->setEnabled(enabled && configurable);
}

void TDeviceForm::SelectPageOfMode(const TModePages &pages, int32_t workMode)
{
    // Without an options object the page follows the mode, as it does when the setting is on.
    const TOptionsStorage *options = FServices.Options();
    if (options && !options->JumpToModePageOnModeChange)
        return;
    switch (workMode) {
    case WorkModeAdjustment:
        // The tab is only ever shown here; leaving the adjustment mode through this method does
        // not hide it again.
        pages.Panel->setTabVisible(pages.Panel->indexOf(pages.Calibration), true);
        pages.Panel->setCurrentWidget(pages.Calibration);
        break;
    case WorkModeConfiguration: pages.Panel->setCurrentWidget(pages.Config); break;
    case WorkModeMonitoring: pages.Panel->setCurrentWidget(pages.Monitoring); break;
    // An unknown work mode leaves the current page alone.
    default: break;
    }
}

// Meant for the tab control's page change. The monitoring page starts no read here but is still
// returned, so a null result means the change is to be ignored altogether.
QWidget *TDeviceForm::RequestPageReads(TDevice *model, const TModePages &pages, int index)
{
    if (!model || !isVisible() || FShowingLoadedFile)
        return nullptr;
    QWidget *page = pages.Panel->widget(index);
    if (page == pages.Config)
        model->RequestConfiguration();
    else if (page == pages.Calibration)
        model->RequestCalibration();
    return page;
}

void TDeviceForm::RequestWhenConnected(TDevice *model, void (TDevice::*read)())
{
    if (model && model->IsConnected())
        (model->*read)();
}

namespace {

// "Конфигурация не прочитана из модуля: регистры 8–9."
QString UnreadSubjectText(TDeviceFileKind part, const std::vector<TRegisterBlock> &blocks)
{
    // Each block gives one item: address 8 with count 2 becomes "8–9", address 8 with count 1
    // becomes "8". The counts are summed as well, because the singular word for register fits only
    // when the total is exactly one, not when there is one block.
    QStringList names;
    int registers = 0;
    for (const TRegisterBlock &block : blocks) {
        registers += block.Count;
        names << (block.Count == 1 ? QString::number(block.Address)
                                   : QStringLiteral("%1–%2").arg(block.Address).arg(block.Address + block.Count - 1));
    }
    const QString subject = part == TDeviceFileKind::Configuration ? QStringLiteral("Конфигурация не прочитана")
                          : part == TDeviceFileKind::Calibration   ? QStringLiteral("Данные регулировки не прочитаны")
                                                                   : QStringLiteral("Показания не прочитаны");
    return QStringLiteral("%1 из модуля: %2 %3.")
        .arg(subject, registers == 1 ? QStringLiteral("регистр") : QStringLiteral("регистры"),
             names.join(QStringLiteral(", ")));
}

// The end is exclusive and computed in 32 bits: a block at 65535 with count 1 ends at 65536
// instead of wrapping to 0. For address 8 and count 2, 8 and 9 are inside and 10 is not.
bool Inside(const std::vector<TRegisterBlock> &blocks, uint32_t address)
{
    return std::any_of(blocks.begin(), blocks.end(), [address](const TRegisterBlock &b) {
        return address >= b.Address && address < uint32_t(b.Address) + b.Count;
    });
}

} // namespace

QString TDeviceForm::UnreadText(TDeviceFileKind part, const std::vector<TRegisterBlock> &blocks, const QString &advice)
{
    return UnreadSubjectText(part, blocks) + u' ' + advice;
}

// Asks the model itself and not UnknownValue::Missing, so values merely typed on the page do not
// let a procedure start.
bool TDeviceForm::ProcedureConfigurationRefused(const TDevice &model)
{
    return UnreadRefused(TDeviceFileKind::Configuration, model.UnreadConfiguration(), StartAgainText);
}

bool TDeviceForm::ConfigurationWriteRefused(const TDevice &model)
{
    return WriteRefused(TDeviceFileKind::Configuration, model, model.ConfigurationBlocks());
}

bool TDeviceForm::CalibrationWriteRefused(const TDevice &model)
{
    return WriteRefused(TDeviceFileKind::Calibration, model, model.CalibrationBlocks());
}

// Missing gets this window as well as the model because typed values count for a write; its result
// also decides whether the advice mentions typing.
bool TDeviceForm::WriteRefused(TDeviceFileKind part, const TDevice &model, const std::vector<TRegisterBlock> &blocks)
{
    return MissingRefused(part, UnknownValue::Missing(model, blocks, this));
}

bool TDeviceForm::MissingRefused(TDeviceFileKind part, const UnknownValue::TMissing &missing)
{
    return UnreadRefused(part, missing.Words, WriteAdvice(missing));
}

// Configuration and calibration files go through UnknownValue::Missing, where typed values count.
// Readings are judged by the model's unread words alone and are sorted by the part they belong to,
// so the message can name both.
bool TDeviceForm::SaveRefused(TDeviceFileKind kind, const TDevice &model)
{
    if (kind != TDeviceFileKind::Monitoring) {
        const UnknownValue::TMissing missing = UnknownValue::Missing(model, model.FileBlocks(kind), this);
        return UnreadRefused(kind, missing.Words, SaveAdvice(missing));
    }
    if (!model.Link)
        return false;
    // A readings file may carry configuration words besides (the AI-8's scales): named as such.
    const std::vector<TRegisterBlock> configurationBlocks = model.ConfigurationBlocks();
    std::vector<TRegisterBlock> readings, configuration;
    // Splits every unread run word by word. A run 8–11 with a configuration block 10–11 puts 8 and
    // 9 into the readings and 10 and 11 into the configuration. The counter is 32 bits wide so
    // that a run ending at 65535 can reach its end of 65536; a 16-bit counter would wrap and loop
    // forever.
    for (const TRegisterBlock &run : model.Unread(model.FileBlocks(kind)))
        for (uint32_t a = run.Address; a < uint32_t(run.Address) + run.Count; ++a)
            AddWord(Inside(configurationBlocks, a) ? configuration : readings, uint16_t(a));
    if (readings.empty() && configuration.empty())
        return false;
    // Up to two sentences, readings first, share one closing advice, so the user gets a single box
    // and a single log line.
    QStringList parts;
    if (!readings.empty())
        parts << UnreadSubjectText(TDeviceFileKind::Monitoring, readings);
    if (!configuration.empty())
        parts << UnreadSubjectText(TDeviceFileKind::Configuration, configuration);
    return RefuseUnread(parts.join(u' ') + u' ' + SaveReadingsAgainText);
}

// An empty list gives false before any text is built, so nothing is shown or logged when no word
// is missing.
bool TDeviceForm::UnreadRefused(TDeviceFileKind part, const std::vector<TRegisterBlock> &unread, const QString &advice)
{
    return !unread.empty() && RefuseUnread(UnreadText(part, unread, advice));
}

// Gives true in every case so that callers can return it directly as their "refused" answer.
bool TDeviceForm::RefuseUnread(const QString &text)
{
    FServices.AddToLog(text, LogColor::Red, false);
    ShowError(text);
    return true;
}

QMessageBox::StandardButton TDeviceForm::Ask(const QString &text)
{
    return FServices.MessageBox(nullptr, QMessageBox::Question, QStringLiteral("Предупреждение"), text,
                                QMessageBox::Ok | QMessageBox::Cancel);
}

// Only Ok lets the window close; any other answer keeps it open. Without an options object the
// question is asked.
bool TDeviceForm::ConfirmClose(const QString &question, QWidget *owner)
{
    const TOptionsStorage *options = FServices.Options();
    if (options && !options->ShowDeviceCloseConfirmation)
        return true;
    return FServices.MessageBox(owner, QMessageBox::Question, QStringLiteral("Предупреждение"), question,
                                QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

TTimedWriteSequence *TDeviceForm::CreateWriteSequence()
{
    // The window is the sequence's QObject parent and deletes it, which matters because both
    // callbacks capture `this`.
    auto *sequence = new TTimedWriteSequence(this);
    sequence->OnModelReplaced = [this] { FServices.AddToLog(WriteDroppedText, LogColor::Red, false); };
    sequence->OnWriteFailed = [this](const QString &text) { FServices.AddToLog(text, LogColor::Red, false); };
    return sequence;
}

// The order of the checks matters: a write and a running procedure are tested before the question,
// so the user is never asked to confirm a close that would then be refused.
bool TDeviceForm::AcceptClose(QCloseEvent *event, bool writing, const QString &busyReason)
{
    if (writing) {
        event->ignore();
        return false;
    }
    // Whatever the confirmation setting: closing now would pull the window from under the run.
    if (!busyReason.isEmpty()) {
        Inform(busyReason, QMessageBox::Information);
        event->ignore();
        return false;
    }
    if (!ConfirmClose()) {
        event->ignore();
        return false;
    }
    // Runs only after the confirmation, so a cancelled close leaves the recording going.
    if (IsRecording())
        StopRecording();
    event->accept();
    return true;
}

bool TDeviceForm::AcceptClose(QCloseEvent *event)
{
    // The state is read once so that the write flag and the reason describe the same moment. A
    // recording gives neither, and so gets as far as the confirmation.
    const TBusy busy = Busy();
    return AcceptClose(event, busy == TBusy::Writing,
                       busy == TBusy::Procedure  ? ProcedureRunningText()
                       : busy == TBusy::Exchange ? ExchangeRunningText()
                                                 : QString());
}

void TDeviceForm::ReportBusy()
{
    // Relies on the order of TBusy: Exchange and Procedure report true, while None, Recording and
    // Writing report false.
    FServices.WindowBusy(Busy() >= TBusy::Exchange);
}

bool TDeviceForm::ProcedureStartRefused()
{
    // Recording ranks below Writing, so a running recording does not stop a procedure from
    // starting.
    return RefusedWhileBusy(TBusy::Writing);
}

// With `from` Writing, a Recording state passes and an Exchange is refused with its box. With
// `from` None an idle window still passes, because RefuseWhile gives false for None.
bool TDeviceForm::RefusedWhileBusy(TBusy from)
{
    const TBusy busy = Busy();
    return busy >= from && RefuseWhile(busy);
}

// A value added to TBusy needs a case here and in LoadRefusedWhileBusy; without one the reason
// stays empty and the user is refused with no explanation.
bool TDeviceForm::RefuseWhile(TBusy busy)
{
    QString reason;
    switch (busy) {
    case TBusy::Procedure:
        reason = QStringLiteral("Выполняется процедура поверки/регулировки, дождитесь её окончания!");
        break;
    case TBusy::Exchange:
        reason = QStringLiteral("Выполняется обмен данными с модулем, дождитесь его окончания!");
        break;
    case TBusy::Writing: reason = QStringLiteral("Выполняется запись в модуль, дождитесь её окончания!"); break;
    case TBusy::Recording:
        reason = QStringLiteral("Выполняется запись показаний, остановите её, прежде чем сохранять данные!");
        break;
    case TBusy::None: return false;
    }
    Inform(reason, QMessageBox::Information);
    return true;
}

// Looks at IsWriting and not at Busy, so an exchange or a procedure does not refuse here. The two
// are separate virtuals, and a window that writes has to keep them in step.
bool TDeviceForm::LoadRefusedWhileWriting(const QString &fileName)
{
    if (!IsWriting())
        return false;
    RefuseLoad(fileName, WritingReason());
    return true;
}

// The reasons differ from those of RefuseWhile because they finish the log sentence about the file
// instead of standing alone in a box.
bool TDeviceForm::LoadRefusedWhileBusy(const QString &fileName, TBusy from)
{
    const TBusy busy = Busy();
    if (busy < from)
        return false;
    QString reason;
    switch (busy) {
    case TBusy::Procedure: reason = QStringLiteral("выполняется процедура поверки/регулировки"); break;
    case TBusy::Exchange: reason = QStringLiteral("идёт обмен данными с модулем"); break;
    case TBusy::Writing: reason = WritingReason(); break;
    case TBusy::Recording: reason = QStringLiteral("идёт запись показаний"); break;
    case TBusy::None: return false;
    }
    RefuseLoad(fileName, reason);
    return true;
}

QString TDeviceForm::ProcedureRunningText()
{
    return QStringLiteral("Выполняется процедура поверки/регулировки, завершите, прежде чем закрывать модуль!");
}

QString TDeviceForm::ExchangeRunningText()
{
    return QStringLiteral("Выполняется обмен данными с модулем, дождитесь его окончания, прежде чем закрывать модуль!");
}

void TDeviceForm::ShowError(const QString &text)
{
    FServices.MessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Ошибка"), text, QMessageBox::Ok);
}

void TDeviceForm::ShowSaveFailure(const QString &fileName, const QString &reason)
{
    // The reason is appended, not put in with a second arg(), where a %1 inside the file name
    // would be taken for a place marker.
    QString text = QStringLiteral("Не удалось сохранить файл %1").arg(QDir::toNativeSeparators(fileName));
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    ShowError(text);
}

void TDeviceForm::ShowLoadFailure()
{
    ShowError(QStringLiteral("Не удалось загрузить данные"));
}

// The box carries only the general failure text; the reason itself is found in the log.
void TDeviceForm::RefuseLoad(const QString &fileName, const QString &reason)
{
    FServices.AddToLog(FileNotLoadedText(fileName, reason), LogColor::Red, false);
    ShowLoadFailure();
}

void TDeviceForm::LogLoadFailure(const TDevice &model, const QString &fileName)
{
    FServices.AddToLog(FileNotLoadedText(fileName, model.LoadError), LogColor::Red, false);
}

// Reads LoadError at the moment of the call, so it belongs right after the failed load, before the
// same model loads anything else.
void TDeviceForm::ReportLoadFailure(const TDevice &model, const QString &fileName)
{
    RefuseLoad(fileName, model.LoadError);
}

QString TDeviceForm::UnknownKindText()
{
    return QStringLiteral("расширение имени не .zvval, .zvconf или .zvcal");
}

void TDeviceForm::Inform(const QString &text, QMessageBox::Icon icon)
{
    FServices.MessageBox(nullptr, icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

// With the hook set no dialog is made, so `objectName` and `confirmOverwrite` have no effect. A
// cancelled choice leaves `lastName` as it was.
QString TDeviceForm::AskSaveFileName(const QString &title, const QString &filter, const QString &suffix,
                                     QString &lastName, const QString &objectName, bool confirmOverwrite)
{
    QString fileName;
    if (gSaveFileNameHook) {
        fileName = gSaveFileNameHook(title, filter, suffix, lastName);
    } else {
        QFileDialog dialog(nullptr, title, lastName, filter);
        dialog.setObjectName(objectName);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        // The Qt option is the negative one, hence the inversion: confirmOverwrite true turns
        // DontConfirmOverwrite off.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (!fileName.isEmpty())
        lastName = fileName;
    return fileName;
}

// All three kinds share FLastSaveName, so each dialog starts from the name last chosen through
// this method, whatever its kind.
QString TDeviceForm::AskDeviceFileName(TDeviceFileKind kind)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        return AskSaveFileName(QStringLiteral("Сохранить данные монитора"),
                               QStringLiteral("Файлы монитора устройств Zelvik *.zvval (*.zvval)"),
                               QStringLiteral("zvval"), FLastSaveName);
    case TDeviceFileKind::Configuration:
        return AskSaveFileName(QStringLiteral("Сохранить конфигурацию"),
                               QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)"),
                               QStringLiteral("zvconf"), FLastSaveName);
    case TDeviceFileKind::Calibration:
        return AskSaveFileName(QStringLiteral("Сохранить калибровки"),
                               QStringLiteral("Файлы калибровки устройств Zelvik *.zvcal (*.zvcal)"),
                               QStringLiteral("zvcal"), FLastSaveName);
    }
    // Reached only for a value outside the three kinds; SaveDeviceFile treats the empty name as a
    // cancelled dialog.
    return {};
}

void TDeviceForm::SaveDeviceFile(TDeviceFileKind kind, const std::function<bool()> &store)
{
    // The shared pointer keeps the model alive during the check and its box, and is released
    // before the dialog opens.
    if (const std::shared_ptr<TDevice> shown = GetDevice(); !shown || SaveRefused(kind, *shown))
        return;
    const QString fileName = AskDeviceFileName(kind);
    // The model the window holds once the dialog is closed: an identification may have replaced it.
    const std::shared_ptr<TDevice> model = GetDevice();
    // Evaluated left to right, with `store` last: the controls reach the model only when a name
    // was chosen, a model is present and no word is missing. `store` gets no model argument, so it
    // should use the window's current one and not one captured before the dialog.
    if (fileName.isEmpty() || !model || SaveRefused(kind, *model) || (store && !store()))
        return;
    QString error;
    if (!model->SaveFile(kind, fileName, &error))
        ShowSaveFailure(fileName, error);
}

// Readings pass in every mode. A calibration file is refused in the configuration mode too, where
// a configuration file is accepted.
bool TDeviceForm::MayLoadInMode(TDeviceFileKind kind, const TDevice &model, const QString &fileName,
                                QMessageBox::Icon icon)
{
    QString refusal, reason;
    if (kind == TDeviceFileKind::Configuration && !IsConfigurable(&model)) {
        refusal = QStringLiteral("Следует перейти в режим конфигурации!");
        reason = QStringLiteral("конфигурация загружается в подключённый модуль в режиме конфигурации (F10) или регулировки");
    } else if (kind == TDeviceFileKind::Calibration && model.WorkMode != WorkModeAdjustment) {
        refusal = QStringLiteral("Данный функционал недоступен!");
        reason = QStringLiteral("данные регулировки загружаются в подключённый модуль в режиме регулировки");
    }
    // `refusal` doubles as the flag: it is set only by the two branches above.
    if (refusal.isEmpty())
        return true;
    // The lost connection is put in front of the mode advice, so the log names both conditions.
    if (!model.IsConnected())
        reason = QStringLiteral("модуль не подключён; ") + reason;
    // Two boxes follow each other: first what the user should do, then the general load failure
    // from RefuseLoad, which also logs the reason.
    Inform(refusal, icon);
    RefuseLoad(fileName, reason);
    return false;
}

void TDeviceForm::LoadDeviceFile(TDevice &model, const TDeviceFile &file, const TModePages &pages,
                                 const std::function<void(TDeviceFileKind)> &showValues, QMessageBox::Icon icon)
{
    const auto kind = DeviceFileKindOf(file.FileName());
    if (!kind) {
        RefuseLoad(file.FileName(), UnknownKindText());
        return;
    }
    if (!MayLoadInMode(*kind, model, file.FileName(), icon))
        return;
    const bool loaded = model.LoadFile(*kind, file);
    // Called after a failed load as well, so the controls show what the model holds at that point
    // in either case.
    showValues(*kind);
    // Indexed by the numeric value of the kind, so TDeviceFileKind has to keep the order
    // monitoring 0, configuration 1, calibration 2.
    QWidget *const page[] = {pages.Monitoring, pages.Config, pages.Calibration};
    ShowLoadedPage(pages.Panel, page[int(*kind)]);
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(model, file.FileName());
}

// Works because setCurrentWidget emits the page change before it returns, while the flag is still
// set and RequestPageReads gives null. A queued connection to that signal would run after the flag
// is cleared and start the read.
void TDeviceForm::ShowLoadedPage(TPageControl *pages, QWidget *page)
{
    FShowingLoadedFile = true;
    pages->setCurrentWidget(page);
    FShowingLoadedFile = false;
}

// With module number 1001 and 2002 to write, the field keeps its text until the user answers Yes,
// and then shows 2002. With equal numbers it is filled at once and nothing is asked.
void TDeviceForm::ShowFactoryNumber(QLineEdit *field, const TDevice &model)
{
    const uint32_t toWrite = model.SerialNumberToWrite;
    if (toWrite == model.SerialNumber) {
        field->setText(QString::number(toWrite));
    } else if (!FSerialQuestionOpen) {
        // May run inside a link event: the question is asked once that has returned, with the number
        // of this moment; a question already waiting is not stacked.
        FSerialQuestionOpen = true;
        // The field and the window can both be destroyed while the box is open, so each is tracked
        // on its own and tested again after the answer.
        QPointer<QLineEdit> guard(field);
        QPointer<TDeviceForm> self(this);
        // The window is the context object, so the call is dropped if the window is gone before it
        // is delivered; that makes using `this` for the box valid.
        QMetaObject::invokeMethod(this, [this, self, guard, toWrite] {
            const auto answer = FServices.MessageBox(
                nullptr, QMessageBox::Question, QApplication::applicationDisplayName(),
                QStringLiteral("Серийный номер модуля в файле не совпадает с номером подключенного модуля. "
                               "Загрузить серийный номер из файла?"),
                QMessageBox::Yes | QMessageBox::No);
            // Has to come before any member is touched: FSerialQuestionOpen belongs to a window
            // that may no longer exist.
            if (!self)
                return;
            // Cleared for either answer, so that a later mismatch can be asked about again.
            FSerialQuestionOpen = false;
            if (guard && answer == QMessageBox::Yes)
                guard->setText(QString::number(toWrite));
        }, Qt::QueuedConnection);
    }
    // Runs straight away in both cases, before a queued question is shown, and passes the module's
    // own number, not the file's.
    FServices.ShowSerialNumber(model.SerialNumber);
}

// The model is held by shared pointer and can go on living after the window lets go of it; unset
// hooks no longer call into the window.
void TDeviceForm::ClearViewHooks(TDevice &model)
{
    model.OnMonitoring = nullptr;
    model.OnConfiguration = nullptr;
    model.OnCalibration = nullptr;
    model.OnModeChanged = nullptr;
    model.OnInvalidWorkMode = nullptr;
}

void TDeviceForm::InstallWorkModeHooks(TDevice &model, bool followModeChanges)
{
    QPointer<TDeviceForm> self(this);
    // The value is padded to four hexadecimal digits: 26 is logged as 0x001A.
    model.OnInvalidWorkMode = [self](uint16_t value) {
        if (self)
            self->FServices.AddToLog(
                QStringLiteral("Модуль сообщил недопустимый режим работы 0x%1: он показан как мониторинг и не записывается в модуль.")
                    .arg(QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'))),
                LogColor::Red, false);
    };
    // Cleared first, so that installing again with `followModeChanges` false also removes a hook
    // set earlier.
    model.OnModeChanged = nullptr;
    if (followModeChanges)
        model.OnModeChanged = [self](uint16_t mode) { if (self) self->OnModeChanged(mode); };
}

void TDeviceForm::OnModeChanged(uint16_t workMode)
{
    // Without a model the change is dropped; otherwise the shell's switch takes over from here.
    if (const std::shared_ptr<TDevice> model = GetDevice())
        FServices.WorkModeSwitch().Follow(*model, workMode);
}

// Register a field once: each call adds an entry, and on leaving the field every entry for it is
// checked. Entries are not removed here.
void TDeviceForm::WatchIntegerField(QLineEdit *field, qint64 min, qint64 max, const QString &ruleText)
{
    FieldCheck::InstallFocusHighlight(field);
    field->installEventFilter(this);
    FCheckedFields.push_back({field, TRange{min, max, ruleText.isEmpty() ? FieldCheck::IntegerRuleText() : ruleText}});
}

bool TDeviceForm::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast below, which is valid only for focus events; all other
    // events of the watched fields pass straight through.
    if (event->type() == QEvent::FocusOut && !FCheckedFields.empty()) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup such as the context menu does not count
        // as leaving the field, so half-typed text is not rejected then.
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        for (const auto &[field, range] : FCheckedFields) {
            qint64 value = 0;
            // The address comparison comes first, so only the field that lost focus is read; the
            // other entries are skipped without being dereferenced.
            if (field != watched || leftWindow || UnknownValue::Shown(field)
                || FieldCheck::ParseIntText(field->text(), range.Min, range.Max, value))
                continue;
            FieldCheck::RejectFieldLater(field, range.RuleText);
        }
    }
    // The event is passed on even when the text is rejected, so the edit still handles its own
    // loss of focus.
    return QWidget::eventFilter(watched, event);
}
