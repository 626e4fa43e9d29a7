/*
 * Drives the window of a controller module on top of a shared TDevicePlcController model. The
 * constructor builds the tabs, an idle poll timer and the write sequence. SetDevice then attaches
 * a model: it installs the three view hooks, applies the work mode, requests the blocks and starts
 * the timer. From there the timer ticks request values, the model's events refresh the tabs
 * through the hooks, and eventFilter routes lamp clicks, keys and focus changes to their handlers.
 * The hooks belong to the model, so they are taken off when the model is replaced or the window is
 * destroyed.
 */
#include "modules/controller/frmPlcController.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/controller/frmPlcControllerShared.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

const QString NumberRuleText = QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n"
                                              "-Может содержать дробные числа   \n");

} // namespace

QPixmap PlcLampPicture(bool green, int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = green ? QColor(0x22, 0xB1, 0x4C) : QColor(0xE0, 0x30, 0x30);
    // The gradient is centred up and to the left of the middle, which gives the lamp its
    // highlight. For size 20 the centre is (7, 6) with radius 13, while the circle spans 2 to 18,
    // leaving room for the outline inside the picture.
    QRadialGradient gradient(size * 0.35, size * 0.3, size * 0.65);
    gradient.setColorAt(0, fill.lighter(170));
    gradient.setColorAt(1, fill.darker(110));
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(160), 1.0));
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    return picture;
}

// Gives none for text that is no number, for infinities and NaN, and for magnitudes a float cannot
// hold: 1e39 is refused, 3e38 passes. The range is tested on the double because converting an
// out-of-range double to float is undefined behaviour.
std::optional<float> ParseUiSingle(const QString &text)
{
    const auto value = ParseUiNumber(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*value);
}

TformPlcController::TformPlcController(TWindowServices &services, const TVariant &variant, QWidget *parent)
    : TDeviceForm(services, parent),
      FVariant(variant),
      FCircleGreen(PlcLampPicture(true)),
      FCircleRed(PlcLampPicture(false))
{
    // An accepted close also deletes the window, so code that keeps a pointer to it needs a guard
    // such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(variant.Caption);
    // Every lamp shows red at first.
    FShownDi.fill(false);
    FShownDo.fill(false);
    FShownAiBad.fill(false);

    const TModePages pages =
        CreateModePages(this, services.ilTabImages(), QStringLiteral("PageControl1"),
                        {ModePageCaptions[0], ModePageCaptions[1], variant.CalibrationTabCaption});
    PageControl1 = pages.Panel;
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;
    SetBoldTabCaptions(PageControl1);

    BuildMonitoringTab();
    BuildConfigurationTab();
    BuildCalibrationTab();
    InitialiseGrids();

    // Stays hidden until ApplyWorkMode finds both office mode and the adjustment work mode.
    PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration), false);
    PageControl1->setCurrentWidget(tsMonitoring);

    // Left stopped here, since there is nothing to poll before SetDevice has a model.
    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    connect(Updater, &QTimer::timeout, this, &TformPlcController::UpdaterTimer);

    // The writes go at the click, each step as soon as the one before has ended.
    FWriter = CreateWriteSequence();
    FWriter->SetFirstDelay(0);
    FWriter->SetStepInterval(0);
}

TformPlcController::~TformPlcController()
{
    ClearHooks();
}

bool TformPlcController::IsWriting() const
{
    return FWriter->IsRunning();
}

// ---- model and work mode ----

bool TformPlcController::OfficeMode() const
{
    // Without an options storage the window behaves as outside office mode.
    const TOptionsStorage *options = Services().Options();
    return options && options->OfficeMode;
}

void TformPlcController::ClearHooks()
{
    // There is no model before the first SetDevice, or after one that was given a device of
    // another class.
    if (!FDevice)
        return;
    ClearViewHooks(*FDevice);
}

void TformPlcController::SetDevice(std::shared_ptr<TDevice> device)
{
    // Runs inside the identification reply: no event processing here.
    Updater->stop();
    ClearHooks();
    // Holds the old model until the end of the method, because NewOnLink below compares it with
    // the new one.
    const std::shared_ptr<TDevice> previous = FDevice;
    FDevice = std::dynamic_pointer_cast<TDevicePlcController>(device);
    // With a null device or one of another class the window is left without a model and the timer
    // stays stopped.
    if (!FDevice)
        return;
    // The model is shared and may outlive the window. The guard turns null once the window is
    // gone, so a late event does nothing.
    QPointer<TformPlcController> self(this);
    FDevice->OnMonitoring = [self] { if (self) self->ShowMonitoring(); };
    FDevice->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    FDevice->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };

    ApplyWorkMode();
    // A model on a new link has none of its readings, configuration and adjustment values yet: their
    // fields show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *FDevice)) {
        ShowMonitoring();
        UpdateConfigurationView();
        UpdateCalibrationView();
    }
    FDevice->RequestConfiguration();
    // The same condition that shows the calibration tab, so the block is not read here while its
    // tab is hidden.
    if (OfficeMode() && FDevice->WorkMode == WorkModeAdjustment)
        FDevice->RequestCalibration();
    Updater->start();
}

// Needs a model: FDevice is dereferenced below without a check, and SetDevice calls this only
// after its cast succeeded.
void TformPlcController::ApplyWorkMode()
{
    const bool editable = IsConfigurable(FDevice.get());
    btnWriteConfig->setEnabled(editable);
    PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration),
                                OfficeMode() && FDevice->WorkMode == WorkModeAdjustment);
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        // The fields are found by object name, numbered from 1, and a name that is not found is
        // skipped. Renaming a field therefore silently takes it out of this loop.
        for (const char *prefix : {"edScalerMinAI", "edScalerMaxAI"})
            if (auto *edit = findChild<QLineEdit *>(Numbered(prefix, n)))
                edit->setReadOnly(!editable);
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n)))
            mode->setEnabled(editable);
    }
}

void TformPlcController::SelectPageForMode()
{
    // In the adjustment mode outside office mode the calibration tab is hidden, so the current
    // page is kept.
    if (FDevice && (FDevice->WorkMode != WorkModeAdjustment || OfficeMode()))
        SelectPageOfMode({PageControl1, tsMonitoring, tsConfig, tsCalibration}, FDevice->WorkMode);
}

void TformPlcController::UpdaterTimer()
{
    if (!FDevice)
        return;
    // The calibration page polls the values block too. The poll never requests configuration or
    // calibration, so it does not trigger a refresh of the fields being edited there.
    QWidget *page = PageControl1->currentWidget();
    if (page == tsMonitoring || page == tsCalibration)
        FDevice->RequestMonitoring();
}

// ---- field checks and keys ----

void TformPlcController::CheckFieldOnExit(QLineEdit *field)
{
    // The whole-number check applies to the serial number alone, and only in variants that ask for
    // it. Its range 0 to 4294967295 is that of the uint32_t the model keeps; other fields accept
    // whatever ParseUiNumber can read.
    const bool integer = field == edSerialNumber && FVariant.SerialIntegerCheck;
    qint64 unused = 0;
    const bool good = integer ? FieldCheck::ParseIntText(field->text(), 0, 0xFFFFFFFFLL, unused)
                              : ParseUiNumber(field->text()).has_value();
    if (good)
        return;
    const QString rule = integer ? FieldCheck::IntegerRuleText() : NumberRuleText;
    // After the focus change has finished: the warning takes the focus back.
    QPointer<QLineEdit> guard(field);
    QMetaObject::invokeMethod(
        this, [guard, rule] { if (guard) FieldCheck::RejectField(guard, rule); }, Qt::QueuedConnection);
}

// Returning true swallows the event, while a break passes it on to the base class and then to the
// widget.
bool TformPlcController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // The tag property marks a label as a clickable lamp and carries the number handed to
        // imgDo1Click; labels without it are ignored.
        if (auto *lamp = qobject_cast<QLabel *>(watched); lamp && lamp->property(TagProperty).isValid()
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            imgDo1Click(lamp->property(TagProperty).toInt());
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (watched == edAo1 || watched == edAo2)) {
            edAo1KeyDown(static_cast<QLineEdit *>(watched));
            return true;
        }
        if (enter && (watched == pickerDate || watched == pickerTime)) {
            pickerTimeKeyDown(static_cast<QDateTimeEdit *>(watched));
            return true;
        }
        // Latin letters G to Z cannot occur in a hexadecimal byte and are swallowed in either
        // case. Digits, A to F, the colon and control characters such as Backspace pass.
        if (watched == edMacAddress && key->text().size() == 1) {
            const QChar c = key->text().at(0).toUpper();
            if (c >= u'G' && c <= u'Z')
                return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup such as the context menu does not count
        // as leaving the field, so no warning interrupts it.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // A field marked as unknown holds no value to judge, so passing through it raises no
        // warning.
        if (edit && !UnknownValue::Shown(edit) && (edit == edSerialNumber || edit->objectName().startsWith(u"edScaler")))
            CheckFieldOnExit(edit);
        // The event must still reach the field, which needs it to finish its own focus handling.
        break;
    }
    default:
        break;
    }
    return TDeviceForm::eventFilter(watched, event);
}

void TformPlcController::InvalidInput(const QString &text)
{
    Services().MessageBox(this, QMessageBox::Warning, BadInputCaption, text, QMessageBox::Ok);
}

// ---- closing ----

void TformPlcController::closeEvent(QCloseEvent *event)
{
    // A refused confirmation leaves the window open with polling still running.
    if (!ConfirmClose(QStringLiteral("Завершить работу с устройством?"), this)) {
        event->ignore();
        return;
    }
    Updater->stop();
    event->accept();
}
