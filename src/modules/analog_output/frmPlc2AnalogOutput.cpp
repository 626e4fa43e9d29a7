/*
 * Shared base of the analog output windows: it builds the monitoring, configuration and adjustment
 * pages, polls the module on a timer and writes settings back in timed cycles. SetDevice adopts a
 * model and hooks the view methods to it, so values travel from the model's answers into the
 * fields. The other way, a set point goes straight to SetOutput, while configuration and
 * calibration are first read from the fields into a store function, confirmed, and then run by
 * ConfigWriter. FPending marks, per output, a set point typed but not yet applied, and keeps
 * answers from overwriting it. Polling rests while a write cycle runs, and the end of the cycle
 * starts it again.
 */
#include "modules/analog_output/frmPlc2AnalogOutput.h"

#include "device/TimedWriteSequence.h"
#include "device/TitleCheckGroupBox.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Works on a copy of the field's palette and changes only Base, the colour behind the text, so the
// other colours stay as they were.
void SetBackground(QWidget *field, const QColor &color)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, color);
    field->setPalette(palette);
}

// Asks the application's palette for this kind of widget, not the field's own: the answer is the
// normal colour even while SetBackground has made the field yellow.
QColor WindowColour(QWidget *field)
{
    return QApplication::palette(field).color(QPalette::Base);
}

} // namespace

QString TformPlc2AnalogOutput::NumberRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n"
                          "-Может содержать дробные числа   \n");
}

// Any part other than Configuration gets the calibration text; StartWriter passes only these two
// kinds.
QString TformPlc2AnalogOutput::WrittenText(TDeviceFileKind part)
{
    return part == TDeviceFileKind::Configuration
               ? QStringLiteral("Модуль подтвердил запись конфигурации и команду сохранения.")
               : QStringLiteral("Модуль подтвердил запись калибровок и команду сохранения.");
}

// moduleId is what SetDevice later compares with a model's id, and setPointDecimals is the number
// of decimals ShowModelSetPoint prints. No model exists yet, so the pages start with placeholder
// texts.
TformPlc2AnalogOutput::TformPlc2AnalogOutput(const QString &caption, int32_t moduleId, int setPointDecimals,
                                             TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent), FModuleId(moduleId), FSetPointDecimals(setPointDecimals)
{
    // Closing destroys the window, while a model held elsewhere may live on; that is why the
    // destructor clears the hooks and the hooks hold a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Tahoma")));

    const TModePages pages = CreateModePages(this, services.ilTabImages());
    pcMainPanel = pages.Panel;
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;

    // Monitoring: a row per output.
    FMonitoringLayout = new QVBoxLayout(tsMonitoring);
    FMonitoringGrid = new QGridLayout;
    for (int i = 0; i < OutputCount; ++i) {
        const int n = i + 1;
        auto *label = new QLabel(QStringLiteral("AO%1 (мА):").arg(n), tsMonitoring);
        label->setObjectName(QStringLiteral("lbCurrentAO%1").arg(n));
        auto *edit = new QLineEdit(QStringLiteral("0"), tsMonitoring);
        edit->setObjectName(QStringLiteral("edCurrentAO%1").arg(n));
        edit->setFixedWidth(120);
        label->setBuddy(edit);
        auto *apply = new QPushButton(QIcon(QStringLiteral(":/icons/write.svg")), QString(), tsMonitoring);
        apply->setObjectName(QStringLiteral("btnApplyCurrentAO%1").arg(n));
        apply->setToolTip(QStringLiteral("Применить"));
        apply->setFixedSize(26, 24);
        FMonitoringGrid->addWidget(label, i, 0);
        FMonitoringGrid->addWidget(edit, i, 1);
        FMonitoringGrid->addWidget(apply, i, 2);
        lbCurrentAO[size_t(i)] = label;
        edCurrentAO[size_t(i)] = edit;
        btnApplyCurrentAO[size_t(i)] = apply;
        FieldCheck::InstallFocusHighlight(edit);
        // Qt runs the filter installed last first, so eventFilter sees a focus change before any
        // filter put on the field earlier. This is why it queues its reaction to a focus loss.
        edit->installEventFilter(this);
        // textEdited fires for the user's typing but not for setText, so showing a value from the
        // module never marks the field as pending.
        connect(edit, &QLineEdit::textEdited, this, [this, i] { edCurrentAO1Change(i); });
        connect(apply, &QPushButton::clicked, this, [this, i] { btnApplyCurrentAO1Click(i); });
    }
    // Column 4 gets no widget here and takes the spare width, which keeps the label, field and
    // button together on the left.
    FMonitoringGrid->setColumnStretch(4, 1);
    FMonitoringLayout->addLayout(FMonitoringGrid);

    // Configuration: [window's controls], the interface frame, the two buttons.
    FConfigurationLayout = new QVBoxLayout(tsConfig);
    InterfaceOptions = AddInterfaceSection(FConfigurationLayout, tsConfig, btnUpdate, btnWriteConfig);

    // Adjustment: the factory number and its buttons, then the window's page.
    FCalibrationLayout = new QVBoxLayout(tsCalibration);
    auto *numberRow = new QHBoxLayout;
    auto *icon = new QLabel(tsCalibration);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    numberRow->addWidget(icon);
    edDeviceFactoryNumber = AddFactoryNumberField(numberRow, tsCalibration);
    AddUpdateWriteButtons(numberRow, tsCalibration, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    FCalibrationLayout->addLayout(numberRow);
    // The adjustment tab stays hidden until SetDevice finds a model in the adjustment work mode.
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    ConfigWriter = CreateWriteSequence();
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));
    CommandWriter = CreateWriteSequence();
    CommandWriter->setObjectName(QStringLiteral("CommandWriter"));
    // Commands run with no pause before the first step or between steps; ConfigWriter keeps the
    // timing CreateWriteSequence gave it.
    CommandWriter->SetFirstDelay(0);
    CommandWriter->SetStepInterval(0);

    connect(Updater, &QTimer::timeout, this, &TformPlc2AnalogOutput::UpdaterTimer);
    connect(pcMainPanel, &TPageControl::currentChanged, this, &TformPlc2AnalogOutput::PageChanged);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2AnalogOutput::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2AnalogOutput::btnWriteConfigClick);
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2AnalogOutput::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2AnalogOutput::btnWriteCalibrValsClick);

    pcMainPanel->setCurrentWidget(tsMonitoring);
}

// Virtual calls from a base destructor no longer reach the derived class, so ClearModelHooks runs
// here in this class's version. A derived window has to clear its own hooks in its own destructor.
TformPlc2AnalogOutput::~TformPlc2AnalogOutput()
{
    ClearHooks();
}

void TformPlc2AnalogOutput::ShowBadNumber()
{
    Services().MessageBox(this, QMessageBox::Warning, QStringLiteral("Введены неверные данные"),
                          QStringLiteral("Введено неверное число с плавающей запятой."), QMessageBox::Ok);
}

// Turns leaving a set point field into edCurrentAO1Exit and the Enter keys into
// edCurrentAO1KeyPress. The event itself is then passed on to the base class, so the field still
// handles it.
bool TformPlc2AnalogOutput::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup such as the context menu takes the focus
        // too, but the user has not finished with the field, so nothing is checked then.
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        for (int i = 0; i < OutputCount; ++i) {
            if (watched != edCurrentAO[size_t(i)] || leftWindow)
                continue;
            // After the focus highlight has given the field its window colour back.
            QMetaObject::invokeMethod(this, [this, i] { edCurrentAO1Exit(i); }, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Key_Return is the main Enter key and Key_Enter the one on the keypad; both apply the
        // value.
        const auto key = static_cast<QKeyEvent *>(event)->key();
        for (int i = 0; i < OutputCount; ++i)
            if (watched == edCurrentAO[size_t(i)] && (key == Qt::Key_Return || key == Qt::Key_Enter))
                edCurrentAO1KeyPress(i);
    }
    return TDeviceForm::eventFilter(watched, event);
}

// Both conditions are needed: a hidden window still has a current page, and without isVisible it
// would go on requesting values for it.
bool TformPlc2AnalogOutput::IsShowing(QWidget *page) const
{
    return isVisible() && pcMainPanel->currentWidget() == page;
}

bool TformPlc2AnalogOutput::ConfigurationEditable() const
{
    return IsConfigurable(FDevice.get());
}

// Only ConfigWriter counts. A running CommandWriter does not block the write buttons, though
// closeEvent does take it into account.
bool TformPlc2AnalogOutput::IsWriting() const
{
    return ConfigWriter->IsRunning();
}

// FDevice must already be the new model. The lambdas hold a QPointer instead of a bare this,
// because the model is shared and may call a hook after the window is gone.
void TformPlc2AnalogOutput::InstallHooks()
{
    QPointer<TformPlc2AnalogOutput> self(this);
    FDevice->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    FDevice->OnSetPointAnswered = [self](int channel) { if (self) self->SetPointAnswered(channel); };
    FDevice->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    FDevice->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };
    InstallWorkModeHooks(*FDevice);
    InstallModelHooks();
}

// Has to run while FDevice still points at the model being left; after the exchange in SetDevice
// the old model would keep calling into this window.
void TformPlc2AnalogOutput::ClearHooks()
{
    if (!FDevice)
        return;
    ClearViewHooks(*FDevice);
    FDevice->OnSetPointAnswered = nullptr;
    ClearModelHooks();
}

void TformPlc2AnalogOutput::SetDevice(std::shared_ptr<TDevice> device)
{
    // Called from the identification reply: no event processing here (link-event rule).
    Updater->stop();
    // The cast gives null for a null device and for a model of another kind, and the test below
    // then stops before ModuleId is read. On any refusal the former model and its hooks stay, with
    // the polling stopped.
    auto model = std::dynamic_pointer_cast<TDevicePlc2AnalogOutput>(device);
    if (!model || model->ModuleId != FModuleId)
        return;
    ClearHooks();
    // previous keeps the old model alive to the end of this method, since it is compared and
    // passed to NewOnLink below. model is empty after the move, so only FDevice may be used from
    // here on.
    const std::shared_ptr<TDevice> previous = std::exchange(FDevice, std::move(model));
    // Adopting the same model again renews its hooks but skips ModelReplaced.
    const bool replaced = previous != FDevice;
    InstallHooks();
    if (replaced)
        ModelReplaced();

    SetConfigurationEditable(ConfigurationEditable() || IsWriting());
    if (IsWriting())
        SetWriteButtonsEnabled(false);
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), FDevice->WorkMode == WorkModeAdjustment);
    // A model on a new link has none of its values yet: its fields show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *FDevice))
        ShowAfresh();

    RequestOnAdopt();
    // During a write cycle the timer stays off; the cycle's closing callback in StartWriter starts
    // it.
    if (!IsWriting())
        Updater->start();
}

// Only the page in view is requested. Monitoring needs nothing here, since UpdaterTimer asks for
// it at each tick while its page shows.
void TformPlc2AnalogOutput::RequestOnAdopt()
{
    if (IsShowing(tsConfig))
        FDevice->RequestConfiguration();
    if (IsShowing(tsCalibration))
        FDevice->RequestCalibration();
}

void TformPlc2AnalogOutput::SetConfigurationEditable(bool editable)
{
    // The button has a condition of its own: callers also pass true while a write cycle runs, and
    // then the fields are enabled but the button stays off.
    btnWriteConfig->setEnabled(editable && !IsWriting());
    InterfaceOptions->SetEnabled(editable);
    // The safe value fields, the timeout and its switch exist only in a window that has called
    // CreateSafeStates, hence the null checks here and below.
    for (QLineEdit *edit : edSafeAO)
        if (edit)
            edit->setEnabled(editable);
    if (edDOTimeOut)
        edDOTimeOut->setEnabled(editable);
    if (cbUseSafeDOTimer)
        cbUseSafeDOTimer->setEnabled(editable);
}

void TformPlc2AnalogOutput::SelectPageForMode()
{
    if (FDevice)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, FDevice->WorkMode);
}

// The work mode is asked for at each tick, whichever page shows. Set points are polled only while
// visible, and configuration and calibration not at all, so a tick requests nothing that would
// replace what is being typed there.
void TformPlc2AnalogOutput::UpdaterTimer()
{
    if (!FDevice)
        return;
    if (IsShowing(tsMonitoring))
        FDevice->RequestMonitoring();
    FDevice->RequestWorkMode();
}

void TformPlc2AnalogOutput::PageChanged(int index)
{
    RequestPageReads(FDevice.get(), {pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, index);
}

void TformPlc2AnalogOutput::UpdateMonitoringView()
{
    for (int i = 0; i < OutputCount; ++i)
        ShowSetPoint(i);
}

// Shows a polled value unless the user is busy with the field: a pending text stays, and so does
// the text of a focused field that already shows a value. An index outside 0 to OutputCount - 1 is
// ignored.
void TformPlc2AnalogOutput::ShowSetPoint(int index)
{
    if (!FDevice || index < 0 || index >= OutputCount)
        return;
    QLineEdit *edit = edCurrentAO[size_t(index)];
    // A field that shows no value yet takes the module's, focused or not.
    if (FPending[size_t(index)] || (edit->hasFocus() && !UnknownValue::Shown(edit)))
        return;
    ShowModelSetPoint(index);
}

// FDevice must be set; both callers check it. A set point occupies two registers, so the block
// passed on covers both words, starting at SetPointRegister.
void TformPlc2AnalogOutput::ShowModelSetPoint(int index)
{
    UnknownValue::Show(edCurrentAO[size_t(index)], *FDevice, {FDevice->SetPointRegister(index), 2},
                       UiFixedText(FDevice->SetPoint[size_t(index)], FSetPointDecimals));
}

// Unlike ShowSetPoint this ignores the focus: after Enter the cursor is still in the field, and
// the answered value should appear there. If the user has typed on meanwhile, the pending mark is
// set again and the new text stays.
void TformPlc2AnalogOutput::SetPointAnswered(int index)
{
    if (FDevice && !FPending[size_t(index)])
        ShowModelSetPoint(index);
}

// Emptying the field leaves the mark as it was: deleting a value just read keeps the field not
// pending, while typing 5 and deleting it keeps it pending.
void TformPlc2AnalogOutput::edCurrentAO1Change(int index)
{
    QLineEdit *edit = edCurrentAO[size_t(index)];
    if (!edit->text().isEmpty() && edit->hasFocus())
        FPending[size_t(index)] = true;
}

// Runs queued, after the focus has moved. A text that is not a number is rejected and keeps its
// pending mark, so polling does not replace it; a valid one turns yellow while it is not applied
// and gets the normal colour otherwise.
void TformPlc2AnalogOutput::edCurrentAO1Exit(int index)
{
    QLineEdit *edit = edCurrentAO[size_t(index)];
    // The focus came back meanwhile (a rejection or the Enter key); a field never read is not wrong.
    if (edit->hasFocus() || UnknownValue::Shown(edit))
        return;
    if (!ParseUiNumber(edit->text())) {
        FieldCheck::RejectField(edit, NumberRuleText());
        return;
    }
    SetBackground(edit, FPending[size_t(index)] ? QColor(Qt::yellow) : WindowColour(edit));
}

// Enter does what the apply button does, but names a bad number itself, because the focus stays in
// the field and the check on leaving has not run. An empty field is passed over silently.
void TformPlc2AnalogOutput::edCurrentAO1KeyPress(int index)
{
    QLineEdit *edit = edCurrentAO[size_t(index)];
    if (UnknownValue::Refused(edit, UnknownValue::UnreadReadingText()) || edit->text().isEmpty())
        return;
    if (!ParseUiNumber(edit->text())) {
        FieldCheck::RejectField(edit, NumberRuleText());
        return;
    }
    btnApplyCurrentAO1Click(index);
}

void TformPlc2AnalogOutput::btnApplyCurrentAO1Click(int index)
{
    QLineEdit *edit = edCurrentAO[size_t(index)];
    // No read has given the field a value, nor the user: nothing to send.
    if (UnknownValue::Refused(edit, UnknownValue::UnreadReadingText()))
        return;
    const auto value = ParseUiNumber(edit->text());
    // A text that is not a number sends nothing; leaving the field has already shown its rule.
    if (!value)
        return;
    // Cleared before sending, because SetPointAnswered drops the answer for a pending field.
    FPending[size_t(index)] = false;
    // A focused field keeps the colour of the focus highlight; edCurrentAO1Exit sets the colour
    // once the field is left.
    if (!edit->hasFocus())
        SetBackground(edit, WindowColour(edit));
    if (FDevice)
        FDevice->SetOutput(index, static_cast<float>(*value));
}

void TformPlc2AnalogOutput::UpdateConfigurationView()
{
    if (!FDevice)
        return;
    InterfaceOptions->ShowSettings(*FDevice, {FDevice->PortSpeed, FDevice->PortAddress, FDevice->PortSwDelay},
                                   TDevicePlc2AnalogOutput::RegPortSwDelay);
    SetConfigurationEditable(ConfigurationEditable() || IsWriting());
}

// Goes through the ordinary view methods, so their rules hold here too: a set point still marked
// pending keeps its typed text.
void TformPlc2AnalogOutput::ShowAfresh()
{
    UpdateMonitoringView();
    UpdateConfigurationView();
    UpdateCalibrationView();
}

void TformPlc2AnalogOutput::UpdateCalibrationView()
{
    if (FDevice)
        ShowFactoryNumberOf(*FDevice);
}

// SerialNumber is the module's own number and SerialNumberToWrite the one the field proposes. With
// 100 in both, the field is set to 100 first; with 100 in the module and 200 from a file, it is
// left alone and ShowFactoryNumber decides. While the number is not known, only the service
// display gets SerialNumber.
void TformPlc2AnalogOutput::ShowFactoryNumberOf(const TDevice &model)
{
    const TRegisterBlock words{TDevice::RegSerialNumber, 2};
    const bool known = UnknownValue::Known(model, words.Address, words.Count);
    // A file's number that differs from the module's is shown only when the user takes it
    // (ShowFactoryNumber asks); until then the field keeps what it shows.
    if (!known || model.SerialNumberToWrite == model.SerialNumber)
        UnknownValue::Show(edDeviceFactoryNumber, model, words, QString::number(model.SerialNumberToWrite));
    if (known)
        ShowFactoryNumber(edDeviceFactoryNumber, model);
    else
        Services().ShowSerialNumber(model.SerialNumber);
}

void TformPlc2AnalogOutput::btnUpdateClick()
{
    RequestWhenConnected(FDevice.get(), &TDevice::RequestConfiguration);
}

void TformPlc2AnalogOutput::btnUpdateCalibrValsClick()
{
    RequestWhenConnected(FDevice.get(), &TDevice::RequestCalibration);
}

// Changes the model only and sends nothing; the write step of the cycle comes after it. FDevice
// must be set.
void TformPlc2AnalogOutput::StoreInterface(const TInterfaceSettings &input)
{
    FDevice->PortAddress = input.PortAddress;
    FDevice->PortSpeed = input.PortSpeed;
    FDevice->PortSwDelay = input.PortSwDelay;
}

// Call it at most once per window, since it fills the shared members edSafeAO, edDOTimeOut and
// cbUseSafeDOTimer. The group gets tsConfig as parent but is put into no layout, so the caller
// places the returned pointer. safeMin and safeMax are the limits handed to the check of each safe
// value field.
QGroupBox *TformPlc2AnalogOutput::CreateSafeStates(const QString &unit, qint64 safeMin, qint64 safeMax)
{
    auto *group = new TTitleCheckGroupBox(QStringLiteral(" Безопасные состояния выходов АО: "), tsConfig);
    gbSafeStates = group;
    gbSafeStates->setObjectName(QStringLiteral("gbSafeStates"));
    auto *safe = new QGridLayout(gbSafeStates);
    // The timer switch stands in the group's title line.
    cbUseSafeDOTimer = new QCheckBox(gbSafeStates);
    cbUseSafeDOTimer->setObjectName(QStringLiteral("cbUseSafeDOTimer"));
    group->SetTitleCheckBox(cbUseSafeDOTimer);
    for (int i = 0; i < OutputCount; ++i) {
        auto *label = new QLabel(QStringLiteral("AO%1 (%2):").arg(i + 1).arg(unit), gbSafeStates);
        auto *edit = new QLineEdit(QStringLiteral("0"), gbSafeStates);
        edit->setObjectName(QStringLiteral("edSafeAO%1").arg(i + 1));
        label->setBuddy(edit);
        // Rows start at 1: output i goes to row i + 1, and the timeout follows in row OutputCount
        // + 1.
        safe->addWidget(label, i + 1, 0);
        safe->addWidget(edit, i + 1, 1);
        edSafeAO[size_t(i)] = edit;
        WatchIntegerField(edit, safeMin, safeMax);
    }
    auto *timeOutLabel = new QLabel(QStringLiteral("Таймаут (миллисекунд):"), gbSafeStates);
    edDOTimeOut = new QLineEdit(QStringLiteral("10"), gbSafeStates);
    edDOTimeOut->setObjectName(QStringLiteral("edDOTimeOut"));
    timeOutLabel->setBuddy(edDOTimeOut);
    safe->addWidget(timeOutLabel, OutputCount + 1, 0);
    safe->addWidget(edDOTimeOut, OutputCount + 1, 1);
    // The field takes the whole signed 32-bit range; SafeTimeoutFromText brings the number into
    // the register's range.
    WatchIntegerField(edDOTimeOut, INT32_MIN, INT32_MAX);
    return gbSafeStates;
}

// Limits the timeout to 60000 after reading it as unsigned: 10 stays 10, 59999 stays 59999, 70000
// becomes 60000, and -1 wraps to 4294967295 and so becomes 60000 as well.
uint16_t TformPlc2AnalogOutput::SafeTimeoutFromText(qint64 value)
{
    const auto asUnsigned = static_cast<uint32_t>(value);
    return asUnsigned >= 60000 ? uint16_t(60000) : static_cast<uint16_t>(asUnsigned);
}

// Usable only after CreateSafeStates has made the field. On false, value must not be used.
bool TformPlc2AnalogOutput::ReadTimeout(qint64 &value)
{
    return FieldCheck::CheckIntField(edDOTimeOut, INT32_MIN, INT32_MAX, value);
}

// Returns a function that puts the checked input into the model later; an empty one means the
// input was refused and the caller must stop.
std::function<void()> TformPlc2AnalogOutput::ReadCalibration(TReadFor use)
{
    // For a file there is nothing to store, but the function must not be empty, or SaveToFile
    // would take it for a refusal.
    if (use == TReadFor::File)
        return [] {};
    // A number the module never gave that the user declined to take from a file: not read yet, not
    // wrong.
    qint64 number = 0;
    if (UnknownValue::Refused(edDeviceFactoryNumber)
        || !FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return {};
    // The number is copied now, so later typing does not change what is written. The upper limit
    // 0xFFFFFFFF makes the cast to 32 bits lossless. FDevice is tested again because the function
    // runs later.
    return [this, number] {
        if (FDevice)
            FDevice->SerialNumberToWrite = static_cast<uint32_t>(number);
    };
}

void TformPlc2AnalogOutput::btnWriteConfigClick()
{
    if (!FDevice || IsWriting() || ConfigurationWriteRefused(*FDevice))
        return;
    // The fields are read before the question, so the user is asked to confirm only input that
    // passed. Nothing reaches the model until the cycle runs store.
    auto store = ReadConfiguration(TReadFor::Write);
    if (store && Ask(QStringLiteral("Записать конфигурацию?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Configuration, std::move(store));
}

void TformPlc2AnalogOutput::btnWriteCalibrValsClick()
{
    // A value the module never gave, and that the user did not type, is named before any field
    // check: it is not the user's mistake.
    if (!FDevice || IsWriting() || CalibrationWriteRefused(*FDevice))
        return;
    auto store = ReadCalibration(TReadFor::Write);
    if (store && Ask(QStringLiteral("Записать калибровки?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Calibration, std::move(store));
}

// What is written is fixed at the click, also when the tab changes while the cycle runs.
void TformPlc2AnalogOutput::StartWriter(TWriteKind kind, std::function<void()> store)
{
    const bool configuration = kind == TWriteKind::Configuration;
    // The parts are given by position and their order counts: the model, the preparation, storing
    // the input, the write itself, and the read-back.
    TTimedWriteSequence::TWriteCycle cycle{
        [this] { return GetDevice(); },
        [this] {
            SetWriteButtonsEnabled(false);
            SetConfigurationEditable(false);
            // Keeps poll requests from mixing with the write steps. SetDevice respects this by not
            // starting the timer while IsWriting is true.
            Updater->stop();
        },
        std::move(store),
        [this, configuration] { return configuration ? WriteConfiguration() : WriteCalibration(); },
        [this, configuration] {
            // Reads the written part back, so that the fields end up showing the module's values
            // and not just what was typed.
            if (configuration)
                FDevice->RequestConfiguration();
            else
                FDevice->RequestCalibration();
        },
    };
    ConfigWriter->StartWriteCycle(
        std::move(cycle),
        [this](bool) {
            // Also after a failed step: the buttons, the controls and the polling come back.
            SetWriteButtonsEnabled(true);
            // The configuration fields return only if the model may be configured now; the work
            // mode can have changed during the cycle.
            SetConfigurationEditable(ConfigurationEditable());
            if (FDevice)
                Updater->start();
        },
        [this, configuration] {
            const auto part = configuration ? TDeviceFileKind::Configuration : TDeviceFileKind::Calibration;
            Services().AddToLog(WrittenText(part), LogColor::Green, false);
        });
}

void TformPlc2AnalogOutput::SetWriteButtonsEnabled(bool enabled)
{
    SetUpdateWriteButtonsEnabled(btnUpdate, btnWriteConfig, btnUpdateCalibrVals, btnWriteCalibrVals, enabled,
                                 ConfigurationEditable());
}

// Without a model or an existing file nothing happens.
void TformPlc2AnalogOutput::LoadFromFile(const TDeviceFile &file)
{
    if (!FDevice || !QFileInfo::exists(file.FileName()))
        return;
    LoadDeviceFile(*FDevice, file, {pcMainPanel, tsMonitoring, tsConfig, tsCalibration},
                   [this](TDeviceFileKind kind) {
                       // Only the views of the monitoring and configuration kinds are refreshed
                       // here; a calibration file changes no field through this callback.
                       if (kind == TDeviceFileKind::Monitoring)
                           UpdateMonitoringView();
                       else if (kind == TDeviceFileKind::Configuration)
                           UpdateConfigurationView();
                   });
}

// The page in view decides what is saved; with the window hidden nothing is. The order of the
// checks matters: unread words, then field input, then the file itself.
void TformPlc2AnalogOutput::SaveToFile()
{
    if (!FDevice)
        return;
    TDeviceFileKind kind;
    if (IsShowing(tsConfig))
        kind = TDeviceFileKind::Configuration;
    else if (IsShowing(tsCalibration))
        kind = TDeviceFileKind::Calibration;
    else if (IsShowing(tsMonitoring))
        kind = TDeviceFileKind::Monitoring;
    else
        return;
    // Words never read (nor typed) are named first, before the fields are checked and a name is asked for.
    if (SaveRefused(kind, *FDevice))
        return;
    std::function<void()> store;
    // An empty function means a field was refused, and saving stops. For monitoring store stays
    // empty on purpose, which is why it is tested before the call below.
    if (kind == TDeviceFileKind::Configuration && !(store = ReadConfiguration(TReadFor::File)))
        return;
    if (kind == TDeviceFileKind::Calibration && (!(store = ReadCalibration(TReadFor::File)) || !ConfirmCalibrationSave()))
        return;
    // The fields go into the model only when SaveDeviceFile calls this function, so a refusal
    // above leaves the model unchanged. store is captured by copy and does not depend on the local
    // variable.
    SaveDeviceFile(kind, [store] {
        if (store)
            store();
        return true;
    });
}

// Either writer counts as busy here, commands included. Polling stops only if the close is
// accepted; a window that stays open keeps it going.
void TformPlc2AnalogOutput::closeEvent(QCloseEvent *event)
{
    if (AcceptClose(event, IsWriting() || CommandWriter->IsRunning()))
        Updater->stop();
}
