// The window of the three-phase power meter: its tabs, the model it shows, polling, the input
// checks common to its fields, closing.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "device/TimedWriteSequence.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/FieldCheck.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// The pointer becomes null by itself when the window is destroyed, which closing does through
// WA_DeleteOnClose.
QPointer<TformPlc2AI6DO1> formPlc2AI6DO1;

namespace {

// Texts of the configuration checks.
const QString IntegerRule = QStringLiteral("- Поле не может быть пустым   \n- Может содержать целые числа   \n");
const QString NumberRule =
    QStringLiteral("- Поле не может быть пустым   \n- Может содержать целые или десятичные числа   \n");

} // namespace

// Builds the pages with no model attached: polling is not started, the adjustment tab is hidden
// and the configuration is locked until SetDevice() supplies a model. The three circle pictures
// are drawn once here and shared by the indicators.
TformPlc2AI6DO1::TformPlc2AI6DO1(TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent),
      GreenCircle(CirclePicture(QColor(0x2E, 0xB8, 0x3C), PictureSize)),
      RedCircle(CirclePicture(QColor(0xD6, 0x2A, 0x2A), PictureSize)),
      GrayCircle(CirclePicture(QColor(0x9A, 0x9A, 0x9A), PictureSize))
{
    formPlc2AI6DO1 = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("formPlc2AI6DO1"));
    setWindowTitle(DeviceModelName(TDevicePlc2AI6DO1::Id));
    setFont(QFont(QStringLiteral("Tahoma")));

    const QString sigma(QChar(0x03A3));
    const char *const pairs[3] = {"AB", "BC", "AC"};
    const char *const angles[3] = {"UaUb", "UbUc", "UaUc"};
    const char *const symbols[9] = {"I", "U", "U", "", "P", "Q", "S", "PF", "F"};
    // Columns 1 to 3 are the phases or phase pairs. Row 2, column 1 becomes U with subscript AB,
    // and row 4, column 2 becomes P with the letter of phase 1. Row 3 takes its whole symbol from
    // the angle names, which is why its entry in the symbol list is empty.
    for (int row = 0; row < 9; ++row)
        for (int c = 1; c <= 3; ++c) {
            TValueLabel &label = ValueLabels[row][c];
            if (row == 3) {
                label.Symbol = AngleSign + QString::fromLatin1(angles[c - 1]);
                continue;
            }
            label.Symbol = QString::fromLatin1(symbols[row]);
            label.Subscript = row == 2 ? QString::fromLatin1(pairs[c - 1]) : PhaseLetter(c - 1);
        }
    // Column 4 exists as a labelled total for rows 0 and 1 only.
    ValueLabels[0][4] = {QStringLiteral("I"), sigma};
    ValueLabels[1][4] = {QStringLiteral("U"), sigma};

    const TModePages pages = CreateModePages(this, services.ilTabImages());
    pcMainPanel = pages.Panel;
    SetBoldTabCaptions(pcMainPanel);
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;
    BuildMonitoringPage(tsMonitoring);
    BuildConfigurationPage(tsConfig);
    BuildCalibrationPage(tsCalibration);
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);
    // The first page is chosen before the change handlers are attached, so building the window
    // triggers neither the leave check nor a read.
    pcMainPanel->setCurrentWidget(tsMonitoring);
    pcMainPanel->OnChanging = [this] { return pcMainPanelChanging(); };

    // The timer is only prepared here; SetDevice() starts it once there is a model to poll.
    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    connect(Updater, &QTimer::timeout, this, &TformPlc2AI6DO1::UpdaterTimer);
    connect(pcMainPanel, &TPageControl::currentChanged, this, &TformPlc2AI6DO1::PageChanged);

    ConfigWriter = CreateWriteSequence();
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));

    // FormCreate: the grid's captions, the initial output pictures, the alarm units.
    SetupValuesGrid();
    BuildCoefficientDescriptors();
    SetupCoefficientFrames();
    ShowPicture(imgDoState, PictureRed);
    ShowPicture(imgDoSafeState, PictureRed);
    ShowIndicatorValue(imgInitialDoState, 2);
    ShowIndicatorValue(imgInitialDoSafeState, 2);
    UpdateAlarmUnits();
    SetConfigurationEditable(false);
}

TformPlc2AI6DO1::~TformPlc2AI6DO1()
{
    // The model is shared and can outlive the window, so it must not keep this window as its view.
    DetachModel();
}

// --- model and polling ---

void TformPlc2AI6DO1::DetachModel()
{
    if (!DeviceModel)
        return;
    // The view is cleared only if it is still this window, so another view set in the meantime
    // stays.
    if (DeviceModel->View() == this)
        DeviceModel->SetView(nullptr);
    ClearViewHooks(*DeviceModel);
}

// Replaces the shown model: polling stops, the old model lets go of the window, the hooks and the
// editable state are set for the new one, its reads are queued and polling resumes.
void TformPlc2AI6DO1::SetDevice(std::shared_ptr<TDevice> device)
{
    // Runs inside the identification reply: no event processing here.
    Updater->stop();
    // A device of another type ends here, before the present model is detached.
    auto model = std::dynamic_pointer_cast<TDevicePlc2AI6DO1>(device);
    if (!model)
        return;
    DetachModel();
    // The old model is held until the end of the method because the new one is compared with it
    // below; for the first device it is null.
    const std::shared_ptr<TDevice> previous = std::exchange(DeviceModel, std::move(model));
    DeviceModel->SetView(this);
    // The hooks go through a guarded pointer, so a model that outlives the window calls into
    // nothing.
    QPointer<TformPlc2AI6DO1> self(this);
    DeviceModel->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    DeviceModel->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    DeviceModel->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };

    // The adjustment tab is offered only while the module is in adjustment mode.
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), DeviceModel->WorkMode == WorkModeAdjustment);
    SetConfigurationEditable(IsConfigurable(DeviceModel.get()));
    // A model on a new link has none of its readings, configuration or adjustment yet: its fields
    // show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *DeviceModel)) {
        ShowMonitoring();
        UpdateConfigurationView();
        ShowCalibration(true);
    }

    const bool connected = DeviceModel->IsConnected();
    if (IsShowing(tsConfig))
        DeviceModel->RequestConfiguration();
    if (IsShowing(tsCalibration)) {
        // The sub-range words and the thresholds are read once the module has taken 54: the
        // configuration's reads follow them, as they follow them when everything is queued at once.
        TDevicePlc2AI6DO1 *model = DeviceModel.get();
        // The callback is given to the model it calls, so it takes a raw pointer and adds no
        // shared ownership. Without a connection an empty function is passed and no configuration
        // read follows.
        DeviceModel->EnqueueCalibration(connected ? std::function<void()>([model] { model->RequestConfiguration(); })
                                                  : std::function<void()>());
    } else if (connected) {
        DeviceModel->RequestConfiguration();
    }
    // Polling restarts after the reads above have been requested, so the first poll comes one
    // interval later.
    Updater->start();
    // An upload of the model just replaced ends with it.
    ReportBusy();
}

// Opens or locks the configuration fields together. The write button needs more than that: it
// stays off while a write is running, even in an editable configuration.
void TformPlc2AI6DO1::SetConfigurationEditable(bool editable)
{
    btnWriteConfig->setEnabled(editable && !IsWriting());
    InterfaceOptions->SetEnabled(editable);
    // The in-place editor is left out because it is shown and hidden with the cell being edited;
    // locking hides it below instead. The group boxes themselves stay enabled, and nested widgets
    // follow the direct children.
    for (QGroupBox *group : {grbDiscreteConfig, grbAlarmConfig, grpTransormation, grpFilters})
        for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != speGridInplace)
                child->setEnabled(editable);
    for (int g = 0; g < FilterGroupCount; ++g)
        FilterGrid(g)->setEnabled(editable);
    if (!editable)
        speGridInplace->hide();
}

void TformPlc2AI6DO1::SelectPageForMode()
{
    if (DeviceModel)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, DeviceModel->WorkMode);
}

bool TformPlc2AI6DO1::IsShowing(QWidget *page) const
{
    // A page is not showing while the window is hidden, even if it is the current tab, so a model
    // set before the window appears starts no page-specific read.
    return isVisible() && pcMainPanel->currentWidget() == page;
}

void TformPlc2AI6DO1::UpdaterTimer()
{
    // No polling while an adjustment file is being uploaded: its commands go first.
    if (DeviceModel && IsShowing(tsMonitoring) && !DeviceModel->IsUploading())
        DeviceModel->RequestMonitoring();
}

// Entering the configuration or adjustment page reads fresh data from the module. While a loaded
// file is shown the change of page starts no read; monitoring needs none here because the timer
// polls it.
void TformPlc2AI6DO1::PageChanged(int index)
{
    if (!DeviceModel || !isVisible() || ShowingLoadedFile())
        return;
    QWidget *page = pcMainPanel->widget(index);
    if (page == tsConfig)
        btnUpdateClick();       // tsConfigShow
    else if (page == tsCalibration)
        tsCalibrationShow();
}

// Called before the page changes; false keeps the present page. ActiveFrame is set while an
// adjustment runs, and leaving is then refused with a message.
bool TformPlc2AI6DO1::pcMainPanelChanging()
{
    if (!ActiveFrame)
        return true;
    Services().MessageBox(this, QMessageBox::Critical, ErrorCaption,
                          QStringLiteral("Нельзя выйти из режима регулировки во время измерения"), QMessageBox::Ok);
    return false;
}

void TformPlc2AI6DO1::btnUpdateClick()
{
    // The reads need a link and must not mix with an upload. Both the button and the page change
    // come through here, so the condition is kept in one place.
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestConfiguration();
}

// Handles the events of many child widgets in one place. Returning true consumes an event; the
// rest go on to the base class, so several of the blocks below can act on the same event.
bool TformPlc2AI6DO1::eventFilter(QObject *watched, QEvent *event)
{
    // The labels act as buttons on release of the left button. The event type is tested first,
    // which makes the cast to a mouse event valid.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == imgDoState)
            imgDoStateClick();
        else if (watched == imgDoSafeState)
            imgDoSafeStateClick();
        else if (watched == imgAlarmCaught)
            imgAlarmCaughtClick();
        else if (watched == imgInitialDoState || watched == imgInitialDoSafeState)
            DOIndicatorClick(static_cast<QLabel *>(watched));
    }
    if (watched == Image2 && event->type() == QEvent::MouseButtonDblClick) {
        ProductsChecked = true;
        for (int p = 0; p < 3; ++p)
            CheckCoefficientProducts(p);
    }
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        if (watched != grid)
            continue;
        // A key that opens the cell editor is consumed, so the grid does not handle it a second
        // time.
        if (event->type() == QEvent::KeyPress && OpenGridEditorByKey(grid, *static_cast<QKeyEvent *>(event)))
            return true;
        // The focus reason is passed on so that entering by Tab can be told apart from entering by
        // a click.
        if (event->type() == QEvent::FocusIn)
            EnterFilterGrid(grid, static_cast<QFocusEvent *>(event)->reason());
    }
    if (watched == speGridInplace) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Enter closes the editor and keeps the value, Escape closes it and drops the value.
            // Consuming the key stops it from reaching the editor or the window.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                CloseGridEditor(key != Qt::Key_Escape);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !FClosingGridEditor) {
            // Leaving the editor for another widget keeps the value. The flag excludes a focus
            // loss caused by closing, which would otherwise commit text that Escape has just
            // dropped.
            CommitGridEditor();
        }
    }
    if (event->type() == QEvent::MouseButtonPress
        && (watched == tsConfig || watched == grpTransormation || watched == grbAlarmConfig
            || watched == grbDiscreteConfig || watched == grpFilters))
        CloseGridEditor(false);
    // Level and hysteresis fields take '.' and ',' as the decimal separator.
    if (event->type() == QEvent::KeyPress
        && (watched == edtLevel1 || watched == edtLevel2 || watched == edtHyst1 || watched == edtHyst2)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The key's text is compared, not its code, so the numeric keypad works too. A typed "1.5"
        // becomes "1,5"; consuming the event stops the field from adding the original character as
        // well.
        if (key->text() == QStringLiteral(".") || key->text() == QStringLiteral(",")) {
            static_cast<QLineEdit *>(watched)->insert(QStringLiteral(","));
            return true;
        }
    }
    // The checks on leaving a field; the rejection takes the focus back once the change is done.
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *field = qobject_cast<QLineEdit *>(watched);
        // Switching to another window or opening a context menu also takes the focus, but the user
        // has not finished with the field, so no check is made then. A field showing an unknown
        // value is not checked either.
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (field && !leftWindow && !UnknownValue::Shown(field)) {
            // Fields in neither list, apart from the factory number, are left unchecked.
            const bool number = field == edtLevel1 || field == edtLevel2 || field == edtHyst1 || field == edtHyst2;
            const bool integer = field == edtVoltageTransformation || field == edtCurrentTransformation
                              || field == edtDelayOn || field == edtDelayOff;
            qint64 serial = 0;
            // The factory number must fit an unsigned 32-bit value, 0 to 4294967295. The parsed
            // number itself is not used here, just the verdict.
            const bool bad = (number && !ParseUiNumber(field->text())) || (integer && !ParseUiInteger(field->text()))
                          || (field == edDeviceFactoryNumber
                              && !FieldCheck::ParseIntText(field->text(), 0, 0xFFFFFFFFLL, serial));
            if (bad)
                FieldCheck::RejectFieldLater(field, number ? NumberRule : IntegerRule, FieldCheck::TBalloonAnchor::TopMiddle);
        }
    }
    return TDeviceForm::eventFilter(watched, event);
}

// --- views ---

void TformPlc2AI6DO1::ShowPicture(QLabel *image, TPicture picture)
{
    // The last picture of each label is remembered, so repeated updates with the same state do not
    // set the pixmap again. A label not seen before counts as having no picture.
    if (FShownPictures.value(image, PictureNone) == picture)
        return;
    FShownPictures.insert(image, picture);
    image->setPixmap(picture == PictureNone    ? QPixmap()
                     : picture == PictureGreen ? GreenCircle
                     : picture == PictureRed   ? RedCircle
                                               : GrayCircle);
}

// --- closing ---

void TformPlc2AI6DO1::closeEvent(QCloseEvent *event)
{
    // An upload or a configuration write cut off half-way leaves the module half written (the upload
    // is named in a box); a save in progress still needs the window.
    const bool uploading = DeviceModel && DeviceModel->IsUploading();
    // This test comes first: if closing is refused here, the adjustment, the recording and the
    // polling below go on undisturbed.
    if (!AcceptClose(event, FSaving || IsWriting(), uploading ? ExchangeRunningText() : QString()))
        return;
    // A running adjustment is stopped (and a zeroed coefficient given back) only when the user agrees.
    if (ActiveFrame) {
        if (Ask(QStringLiteral("Идёт регулировка. Прервать её и закрыть окно?")) != QMessageBox::Ok) {
            event->ignore();
            return;
        }
        // Checking this button ends the run at once through the frame's own handler, which logs
        // it, tells the owner that option 0 was chosen and returns to state 0, all while the
        // window and its model still exist.
        ActiveFrame->rbNoChange->setChecked(true);
    }
    // The recording belongs to the window: it ends with it and is offered for saving.
    if (FRecording.IsActive())
        FRecording.Stop();
    // The recording has been stopped by now, so what is offered for saving no longer grows.
    SaveRecording();
    Updater->stop();
    // Accepting the event destroys the window because of WA_DeleteOnClose, and the destructor then
    // detaches the model.
    event->accept();
}
