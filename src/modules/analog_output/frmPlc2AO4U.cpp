/*
 * Builds the window of an output module whose outputs can work in voltage or current modes, and
 * adjusts its channels step by step. The radio buttons choose channel, mode and point, which
 * SendAdjustSelection sends through CommandWriter; FChannelTaken turns true once the module has
 * taken them, and AdjustChannelStep refuses to act before that. A choice made while the writer
 * runs is remembered in FSelectionAgain and sent afterwards. The configuration is checked first
 * and stored in the model by a returned function, while the adjustment registers are displayed and
 * saved to files but not typed.
 */
#include "modules/analog_output/frmPlc2AO4U.h"

#include "device/TimedWriteSequence.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "platform/FieldCheck.h"
#include "platform/InputRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Set by the constructor to the newest window; QPointer turns null by itself when that window is
// destroyed.
QPointer<TformPlc2AO4U> formPlc2AO4U;

namespace {

// The position in this list is the item number that ModeItem and ItemMode convert, so a change of
// order or an inserted entry has to be matched in both.
const QStringList ModeItems{QStringLiteral("0..5 В"),   QStringLiteral("0..10 В"),  QStringLiteral("-5..5 В"),
                            QStringLiteral("-10..10 В"), QStringLiteral("4..20 мА"), QStringLiteral("0..20 мА"),
                            QStringLiteral("0..24 мА"),  QStringLiteral("1..5 В")};

// One radio button of the adjustment tab: its caption in UTF-8 and the mode code sent to the
// module with the channel.
struct TAdjustMode
{
    const char *Caption;
    uint8_t Code;
};
// The codes are those ItemMode gives for the same ranges, so 4 is left out here too: "4 .. 20 мА"
// is 5 in both. The constructor makes one button per entry and keeps it at the entry's index.
const TAdjustMode AdjustModes[7] = {{"0 .. 5 В", 0},    {"0 .. 10 В", 1},  {"-5 .. 5 В", 2}, {"-10 .. 10 В", 3},
                                    {"4 .. 20 мА", 5}, {"0 .. 20 мА", 6}, {"0 .. 24 мА", 7}};

// Watches the application's key presses for the window's keypad shortcuts; the keys go on to the
// focused control. Kept apart from the window's own event filter, which watches its edit fields.
class TKeypadShortcuts : public QObject
{
public:
    // The form is the parent and so deletes this object. A destroyed QObject is dropped from the
    // application's event filters by Qt, so no explicit removal is needed.
    TKeypadShortcuts(TformPlc2AO4U *form, std::function<void(int key)> pressed)
        : QObject(form), FForm(form), FPressed(std::move(pressed))
    {
        qApp->installEventFilter(this);
    }

protected:
    // Returns false in every case, so the focused control still receives the key after the
    // shortcut has acted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Seen where the key arrives first, the focused control (its parents may get it again).
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
            auto *widget = static_cast<QWidget *>(watched);
            const auto *key = static_cast<QKeyEvent *>(event);
            // The modifier tells the keypad's + and - from those of the main keys, which can be
            // typed in a field without stepping the adjustment. Keys pressed in other windows fail
            // the ancestor test.
            if ((widget == FForm || FForm->isAncestorOf(widget)) && (key->modifiers() & Qt::KeypadModifier))
                FPressed(key->key());
        }
        return false;
    }

private:
    TformPlc2AO4U *FForm;
    std::function<void(int)> FPressed;
};

} // namespace

// Turns the module's mode number into a position in ModeItems. The numbers leave out 4, so 5 to 8
// move down by one: mode 8 is item 7, "1..5 В". Mode 4 and anything above 8 fall back to item 0.
int TformPlc2AO4U::ModeItem(uint16_t mode)
{
    if (mode <= 3)
        return mode;
    if (mode >= 5 && mode <= 8)
        return mode - 1;
    return 0;
}

// The reverse of ModeItem: items 0 to 3 keep their number and 4 to 7 move up by one, so item 4,
// "4..20 мА", gives mode 5. The index -1 of a list without a choice gives 0.
uint16_t TformPlc2AO4U::ItemMode(int item)
{
    if (item >= 0 && item <= 3)
        return static_cast<uint16_t>(item);
    if (item >= 4 && item <= 7)
        return static_cast<uint16_t>(item + 1);
    return 0;
}

QString TformPlc2AO4U::AdjustmentFileWrittenText()
{
    return QStringLiteral("Модуль подтвердил запись регулировок из файла и команду сохранения.");
}

// Creates the controls of the three tabs first and connects them afterwards, so that the initial
// states set on the way send nothing to the module.
TformPlc2AO4U::TformPlc2AO4U(TWindowServices &services, QWidget *parent)
    : TformPlc2AnalogOutput(QStringLiteral("ЛОРК2-A3 AO-4"), TDevicePlc2AO4U::DeviceId, 3, services, parent),
      FGreenPicture(StateDiscPicture(true)),
      FRedPicture(StateDiscPicture(false))
{
    formPlc2AO4U = this;

    // Monitoring: a status picture per output.
    for (int i = 0; i < OutputCount; ++i) {
        auto *picture = new QLabel(tsMonitoring);
        picture->setObjectName(QStringLiteral("imgAoErr%1").arg(i + 1));
        picture->setFixedSize(24, 24);
        MonitoringGrid()->addWidget(picture, i, 3);
        imgAoErr[size_t(i)] = picture;
    }
    MonitoringLayout()->addStretch();

    // Configuration: the modes and the safe values above the interface frame.
    auto *groups = new QHBoxLayout;
    auto *gbModes = new QGroupBox(QStringLiteral(" Режим работы выходов АО: "), tsConfig);
    gbModes->setObjectName(QStringLiteral("gbModes"));
    auto *modes = new QGridLayout(gbModes);
    for (int i = 0; i < OutputCount; ++i) {
        auto *label = new QLabel(QStringLiteral("AO%1:").arg(i + 1), gbModes);
        auto *list = new QComboBox(gbModes);
        list->setObjectName(QStringLiteral("cbAOMode%1").arg(i + 1));
        list->addItems(ModeItems);
        label->setBuddy(list);
        modes->addWidget(label, i, 0);
        modes->addWidget(list, i, 1);
        cbAOMode[size_t(i)] = list;
    }
    groups->addWidget(gbModes, 0, Qt::AlignTop);
    // The limits given here span the whole 32-bit range, as the fitting range depends on the
    // output's mode; ReadConfiguration narrows the value once it knows the mode.
    groups->addWidget(CreateSafeStates(QStringLiteral("мкА/мВ"), INT32_MIN, INT32_MAX), 0, Qt::AlignTop);
    groups->addStretch();
    ConfigurationLayout()->insertLayout(0, groups);

    // Adjustment: channel, mode and point; steps and resets; the 64 adjustment registers.
    auto *page = new QHBoxLayout;
    auto *controls = new QVBoxLayout;
    auto *gbChannel = new QGroupBox(QStringLiteral(" Регулируемый канал: "), tsCalibration);
    auto *channels = new QHBoxLayout(gbChannel);
    auto *channelGroup = new QButtonGroup(this);
    for (int i = 0; i < OutputCount; ++i) {
        auto *button = new QRadioButton(QStringLiteral("АО%1").arg(i + 1), gbChannel);
        button->setObjectName(QStringLiteral("rbActivateAO%1").arg(i + 1));
        channelGroup->addButton(button);
        channels->addWidget(button);
        rbActivateAO[size_t(i)] = button;
    }
    controls->addWidget(gbChannel);
    auto *gbMode = new QGroupBox(QStringLiteral(" Режим канала: "), tsCalibration);
    auto *modeButtons = new QGridLayout(gbMode);
    for (int k = 0; k < 7; ++k) {
        auto *button = new QRadioButton(QString::fromUtf8(AdjustModes[k].Caption), gbMode);
        button->setObjectName(QStringLiteral("rbAOMode%1").arg(k + 1));
        // Fills two columns, four buttons in the first and three in the second: k = 5 goes to row
        // 1 of column 1.
        modeButtons->addWidget(button, k < 4 ? k : k - 4, k < 4 ? 0 : 1);
        rbAOMode[size_t(k)] = button;
    }
    // Checked before its toggled handler is connected, so this start value is not sent. The
    // channel buttons, in contrast, are left without a choice.
    rbAOMode[0]->setChecked(true);
    controls->addWidget(gbMode);
    auto *gbRegulation = new QGroupBox(QStringLiteral(" Регулировка: "), tsCalibration);
    auto *regulation = new QGridLayout(gbRegulation);
    rbRegulationZero = new QRadioButton(QStringLiteral("\"УСТАВКА 0\""), gbRegulation);
    rbRegulationZero->setObjectName(QStringLiteral("rbRegulationZero"));
    rbRegulationZero->setChecked(true);
    rbRegulationMax = new QRadioButton(QStringLiteral("УСТАВКА МАКС. ЗНАЧЕНИЯ"), gbRegulation);
    rbRegulationMax->setObjectName(QStringLiteral("rbRegulationMax"));
    btnRegPlus = new QPushButton(QStringLiteral("+"), gbRegulation);
    btnRegPlus->setObjectName(QStringLiteral("btnRegPlus"));
    btnRegMinus = new QPushButton(QStringLiteral("-"), gbRegulation);
    btnRegMinus->setObjectName(QStringLiteral("btnRegMinus"));
    Button1 = new QPushButton(QStringLiteral("[!] сброс канала [!]"), gbRegulation);
    Button1->setObjectName(QStringLiteral("Button1"));
    regulation->addWidget(rbRegulationZero, 0, 0);
    regulation->addWidget(rbRegulationMax, 1, 0);
    regulation->addWidget(btnRegPlus, 0, 1);
    regulation->addWidget(btnRegMinus, 1, 1);
    regulation->addWidget(Button1, 2, 0, 1, 2);
    controls->addWidget(gbRegulation);
    Button3 = new QPushButton(QStringLiteral("[!] сбросить все регулировки [!]"), tsCalibration);
    Button3->setObjectName(QStringLiteral("Button3"));
    controls->addWidget(Button3);
    controls->addStretch();
    page->addLayout(controls);

    auto *gbRegisters = new QGroupBox(QStringLiteral(" Обзор регистров регулировки: "), tsCalibration);
    auto *registers = new QVBoxLayout(gbRegisters);
    // Row 0 is the heading, so the register with index i is in row i + 1 and is named "N i + 1";
    // ShowAdjustRegisters uses the same offset.
    sgREGSTable = new QTableWidget(1 + TDevicePlc2AO4U::AdjustCount, 2, gbRegisters);
    sgREGSTable->setObjectName(QStringLiteral("sgREGSTable"));
    sgREGSTable->horizontalHeader()->hide();
    sgREGSTable->verticalHeader()->hide();
    sgREGSTable->verticalHeader()->setDefaultSectionSize(18);
    sgREGSTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgREGSTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgREGSTable->setSelectionMode(QAbstractItemView::SingleSelection);
    sgREGSTable->setTabKeyNavigation(false);
    sgREGSTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgREGSTable->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Регистр")));
    sgREGSTable->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Значение")));
    // The module adjusts these itself: shown, never typed.
    for (int r = 1; r <= TDevicePlc2AO4U::AdjustCount; ++r) {
        sgREGSTable->setItem(r, 0, new QTableWidgetItem(QStringLiteral("N %1").arg(r)));
        // Created empty here because ShowAdjustRegisters later fills the existing item and does
        // not make one.
        auto *value = new QTableWidgetItem;
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sgREGSTable->setItem(r, 1, value);
    }
    registers->addWidget(sgREGSTable);
    btnUpdateREGS = new QPushButton(QStringLiteral("Обновить показания"), gbRegisters);
    btnUpdateREGS->setObjectName(QStringLiteral("btnUpdateREGS"));
    registers->addWidget(btnUpdateREGS, 0, Qt::AlignLeft);
    auto *note = new QLabel(QStringLiteral("Перед сохранением регулировок в файл не забудьте обновить показания для "
                                           "сохранения актуальных данных, если не требуется иного, например, если "
                                           "необходимо сохранить регулировки до изменений."),
                            gbRegisters);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: blue;"));
    registers->addWidget(note);
    page->addWidget(gbRegisters, 1);
    CalibrationLayout()->addLayout(page, 1);

    for (int i = 0; i < OutputCount; ++i) {
        connect(rbActivateAO[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // A new choice toggles two buttons, the old one off and the new one on. Acting on the
            // one switched on sends the selection once.
            if (!on)
                return;
            SelectedAdjustChannel = static_cast<uint8_t>(i);
            SendAdjustSelection();
        });
        // The channel shown chosen that the module did not take is chosen again by a click on it.
        connect(rbActivateAO[size_t(i)], &QRadioButton::clicked, this, [this, i] {
            // A click that changes the channel emits toggled before clicked, so its selection is
            // already on its way. The test of the writer keeps this handler from queuing the same
            // selection a second time.
            if (SelectedAdjustChannel == i && !FChannelTaken && !CommandWriter->IsRunning())
                SendAdjustSelection();
        });
    }
    for (int k = 0; k < 7; ++k)
        connect(rbAOMode[size_t(k)], &QRadioButton::toggled, this, [this, k](bool on) {
            if (!on)
                return;
            // Stored even when no channel is chosen yet: SendAdjustSelection then returns without
            // sending, and the mode goes out later together with the channel.
            SelectedAdjustMode = AdjustModes[k].Code;
            SendAdjustSelection();
        });
    connect(rbRegulationZero, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            // Point 0 is the zero set point and point 1 the maximum; like the mode, the point is
            // kept until a channel is there to send it with.
            SelectedAdjustPoint = 0;
            SendAdjustSelection();
        }
    });
    connect(rbRegulationMax, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            SelectedAdjustPoint = 1;
            SendAdjustSelection();
        }
    });
    // Each choice is written at once.
    ChooseOnlyByClickOrSpace({rbActivateAO.begin(), rbActivateAO.end()});
    ChooseOnlyByClickOrSpace({rbAOMode.begin(), rbAOMode.end()});
    ChooseOnlyByClickOrSpace({rbRegulationZero, rbRegulationMax});
    connect(btnRegPlus, &QPushButton::clicked, this, &TformPlc2AO4U::btnRegPlusClick);
    connect(btnRegMinus, &QPushButton::clicked, this, &TformPlc2AO4U::btnRegMinusClick);
    connect(Button1, &QPushButton::clicked, this, &TformPlc2AO4U::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TformPlc2AO4U::Button3Click);
    connect(btnUpdateREGS, &QPushButton::clicked, this, &TformPlc2AO4U::btnUpdateREGSClick);

    // The keypad's + and - step the adjustment while its tab shows (FormShortCut).
    new TKeypadShortcuts(this, [this](int key) {
        // The filter sees keys on every tab of the window, so the tab is tested here. Going
        // through click() keeps the keypad equal to the mouse: a disabled button ignores it, and
        // the same checks in AdjustChannelStep apply.
        if (!IsShowing(tsCalibration))
            return;
        if (key == Qt::Key_Plus)
            btnRegPlus->click();
        else if (key == Qt::Key_Minus)
            btnRegMinus->click();
    });
    // Comes after the mode lists have been created, because this class's SetConfigurationEditable
    // goes through cbAOMode without a null check.
    SetConfigurationEditable(false);
}

// The hooks are cleared here because a virtual call from the base destructor would no longer reach
// this class's ClearModelHooks. That method needs a model, hence the test.
TformPlc2AO4U::~TformPlc2AO4U()
{
    if (Model())
        ClearModelHooks();
}

// The cast is not checked at run time, so the model of this window must be a TDevicePlc2AO4U. Null
// stays null and has to be tested by callers that can run without a model.
std::shared_ptr<TDevicePlc2AO4U> TformPlc2AO4U::AO4U() const
{
    return std::static_pointer_cast<TDevicePlc2AO4U>(Model());
}

// Must be called with a model in place. The hooks hold a QPointer, so one that fires after the
// window is destroyed does nothing instead of using a dead object.
void TformPlc2AO4U::InstallModelHooks()
{
    QPointer<TformPlc2AO4U> self(this);
    AO4U()->OnAdjustRegisters = [self] { if (self) self->ShowAdjustRegisters(); };
    AO4U()->OnAdjustWriteFailed = [self](const QString &text) {
        if (self)
            self->Services().AddToLog(text, LogColor::Red, false);
    };
    AO4U()->OnAdjustWritten = [self] {
        if (self)
            self->Services().AddToLog(AdjustmentFileWrittenText(), LogColor::Green, false);
    };
}

// Takes back all three hooks of InstallModelHooks; a hook added there needs its line here. A model
// must be in place.
void TformPlc2AO4U::ClearModelHooks()
{
    AO4U()->OnAdjustRegisters = nullptr;
    AO4U()->OnAdjustWriteFailed = nullptr;
    AO4U()->OnAdjustWritten = nullptr;
}

void TformPlc2AO4U::ModelReplaced()
{
    // The module may have started afresh: its channel is chosen again before the steps act on it.
    FChannelTaken = false;
}

// Asks a newly adopted model for what the window needs at once. It uses the model without a check,
// so it must be called after the model has been set.
void TformPlc2AO4U::RequestOnAdopt()
{
    const auto model = AO4U();
    // The modes are read in every work mode: a set point from a file is checked against them.
    if (IsShowing(tsConfig) || IsShowing(tsMonitoring))
        model->RequestConfiguration();
    else
        model->RequestOutputModes();
    // Asks whether the tab is available at all, not whether it is the current one, so the
    // adjustment data is requested before the user opens the tab.
    if (pcMainPanel->isTabVisible(pcMainPanel->indexOf(tsCalibration))) {
        model->RequestCalibration();
        model->RequestAdjustRegisters();
    }
}

void TformPlc2AO4U::UpdateMonitoringView()
{
    TformPlc2AnalogOutput::UpdateMonitoringView();
    const auto model = AO4U();
    if (!model)
        return;
    // Each output has its own status register. The value 1 gives the red picture and every other
    // value the green one; whether the status has been read at all is left to UnknownValue::Show.
    for (int i = 0; i < OutputCount; ++i)
        UnknownValue::Show(imgAoErr[size_t(i)], *model, {uint16_t(TDevicePlc2AO4U::RegisterAddresses.Status + i)},
                           model->OutputStatus[size_t(i)] == 1 ? FRedPicture : FGreenPicture);
}

// Adds the mode lists to what the base class switches, so that modes and safe values become
// editable together.
void TformPlc2AO4U::SetConfigurationEditable(bool editable)
{
    TformPlc2AnalogOutput::SetConfigurationEditable(editable);
    for (QComboBox *list : cbAOMode)
        list->setEnabled(editable);
}

void TformPlc2AO4U::UpdateConfigurationView()
{
    TformPlc2AnalogOutput::UpdateConfigurationView();
    const auto model = AO4U();
    if (!model)
        return;
    const auto &r = TDevicePlc2AO4U::RegisterAddresses;
    for (int i = 0; i < OutputCount; ++i) {
        const uint16_t mode = model->OutputMode[size_t(i)];
        // Kept apart from the mode's value because the caption below has to tell a mode not yet
        // read from one that was read as 0.
        const bool modeKnown = UnknownValue::Known(*model, uint16_t(r.Mode + i));
        UnknownValue::Show(cbAOMode[size_t(i)], *model, {uint16_t(r.Mode + i)}, ModeItem(mode));
        // The set point's caption names the unit of the output's mode, so it shows nothing while that
        // is unknown. Marked without words: a caption never stands for the mode, which the list above
        // takes from the user.
        QLabel *caption = lbCurrentAO[size_t(i)];
        caption->setText(!modeKnown                             ? QString()
                         : TDevicePlc2AO4U::IsCurrentMode(mode) ? QStringLiteral("AO%1 (мА)").arg(i + 1)
                                                                : QStringLiteral("AO%1 (В)").arg(i + 1));
        UnknownValue::SetShown(caption, {uint16_t(r.Mode + i), 0}, !modeKnown);
        UnknownValue::Show(edSafeAO[size_t(i)], *model, {uint16_t(r.SafeState + i)},
                           QString::number(model->SafeValue[size_t(i)]));
    }
    // The safe-state block ends with the timer switch and the time-out.
    const auto safeEnd = uint16_t(r.SafeState + TDevicePlc2AO4U::SafeStateCount);
    // The view takes the time-out and the switch from the Read fields, whereas the store made by
    // ReadConfiguration sets SafeTimeout and SafeTimerEnabled. Edited values therefore do not
    // overwrite what was last read.
    UnknownValue::Show(edDOTimeOut, *model, {uint16_t(safeEnd - 1)}, QString::number(model->SafeTimeoutRead));
    UnknownValue::Show(cbUseSafeDOTimer, *model, {uint16_t(safeEnd - 2)}, model->SafeTimerEnabledRead != 0);
}

// Checks and copies the fields now and returns a function that stores the copies later. An empty
// function means that a field was refused and the model is unchanged.
std::function<void()> TformPlc2AO4U::ReadConfiguration(TReadFor use)
{
    TInterfaceSettings interface;
    if (!InterfaceOptions->ReadSettings(interface))
        return {};
    std::array<uint16_t, OutputCount> modes{};
    std::array<int16_t, OutputCount> safe{};
    for (int i = 0; i < OutputCount; ++i) {
        // A mode that is still unknown ends the read: without this test the list's position would
        // be stored as if it had been chosen.
        if (UnknownValue::Refused(cbAOMode[size_t(i)]))
            return {};
        modes[size_t(i)] = ItemMode(cbAOMode[size_t(i)]->currentIndex());
        qint64 value = 0;
        // The whole 32-bit range passes this check, so a number too large for the mode is not
        // refused but cut to the nearest limit below. The mode is read first because it decides
        // those limits.
        if (!FieldCheck::CheckIntField(edSafeAO[size_t(i)], INT32_MIN, INT32_MAX, value))
            return {};
        // The safe value is kept within the range of the output's new mode.
        const auto [min, max] = TDevicePlc2AO4U::SafeValueRange(modes[size_t(i)]);
        // The clamp comes before the cast: a value outside 16 bits would otherwise change its
        // meaning when narrowed. This relies on SafeValueRange giving limits that fit int16_t.
        safe[size_t(i)] = static_cast<int16_t>(std::clamp<qint64>(value, min, max));
    }
    // A configuration file has no safe timer switch and time-out.
    if (use == TReadFor::File)
        return [this, interface, modes, safe] {
            // The model is looked up when the store runs, not when the fields were read, as it may
            // have gone in between.
            const auto model = AO4U();
            if (!model)
                return;
            StoreInterface(interface);
            model->OutputMode = modes;
            model->SafeValue = safe;
        };
    qint64 timeOut = 0;
    if (!ReadTimeout(timeOut) || UnknownValue::Refused(cbUseSafeDOTimer))
        return {};
    const uint16_t timerEnabled = cbUseSafeDOTimer->isChecked() ? 1 : 0;
    return [this, interface, modes, safe, timerEnabled, timeOut] {
        const auto model = AO4U();
        if (!model)
            return;
        StoreInterface(interface);
        model->OutputMode = modes;
        model->SafeTimerEnabled = timerEnabled;
        model->SafeValue = safe;
        // timeOut still holds the number from the field; SafeTimeoutFromText turns it into the
        // value the model keeps.
        model->SafeTimeout = SafeTimeoutFromText(timeOut);
    };
}

std::function<void()> TformPlc2AO4U::ReadCalibration(TReadFor use)
{
    auto number = TformPlc2AnalogOutput::ReadCalibration(use);
    // A write to the module stores the base class's part alone; the adjustment registers are left
    // out of it. An empty function from the base is passed on as a refusal.
    if (!number || use == TReadFor::Write)
        return number;
    // The registers are copied when the function is made, so a reading that arrives before it runs
    // does not alter what is saved.
    return [this, shown = FShownAdjust] {
        // Without a module the grid shows the model's registers as they are.
        if (const auto model = AO4U(); model && model->Link)
            model->AdjustRegister = shown;
    };
}

// Returns true when the save may go on. The question is asked in one case: there is no link to a
// module and the registers are not known. The model is used without a null check.
bool TformPlc2AO4U::ConfirmCalibrationSave()
{
    // A window on a module saves only registers it has shown (SaveRefused); one without a module
    // saves what its model holds.
    const auto model = AO4U();
    if (model->Link || model->AdjustRegistersKnown)
        return true;
    return Services().MessageBox(this, QMessageBox::Question, QStringLiteral("Предупреждение"),
                                 QStringLiteral("Регистры регулировки ещё не прочитаны из модуля: в файл будут "
                                                "записаны нули. Сохранить?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

bool TformPlc2AO4U::WriteConfiguration()
{
    return AO4U()->WriteConfiguration();
}

bool TformPlc2AO4U::WriteCalibration()
{
    return AO4U()->WriteCalibration();
}

// Adds the register grid to the base class's refresh, since otherwise it is filled by the
// OnAdjustRegisters hook and would keep old texts until the next reading.
void TformPlc2AO4U::ShowAfresh()
{
    TformPlc2AnalogOutput::ShowAfresh();
    ShowAdjustRegisters();
}

void TformPlc2AO4U::ShowAdjustRegisters()
{
    const auto model = AO4U();
    if (!model)
        return;
    for (int i = 0; i < TDevicePlc2AO4U::AdjustCount; ++i) {
        const auto address = uint16_t(TDevicePlc2AO4U::RegisterAddresses.Adjust + i);
        QTableWidgetItem *cell = sgREGSTable->item(i + 1, 1);
        UnknownValue::Show(cell, *model, {address}, model->AdjustRegisterText(i));
        // FShownAdjust follows the grid: a register that is displayed as unknown leaves its
        // earlier entry untouched. ReadCalibration takes the values for a file from this array.
        if (!UnknownValue::Shown(cell))
            FShownAdjust[size_t(i)] = model->AdjustRegister[size_t(i)];
    }
}

// Sends channel, mode and point as one selection. FChannelTaken is false from the first moment
// until the module has taken all of it, so no step can act on the channel chosen before.
void TformPlc2AO4U::SendAdjustSelection()
{
    const auto model = AO4U();
    // The bound also stops the start value NoChannel, so mode and point can be chosen in advance
    // without anything being sent.
    if (!model || SelectedAdjustChannel >= OutputCount)
        return;
    FChannelTaken = false;
    if (CommandWriter->IsRunning()) {
        // Just the wish is noted, not the values: the later call reads the current choices, so
        // several quick changes end in one more sequence with the last of them.
        FSelectionAgain = true;
        return;
    }
    FSelectionAgain = false;
    // Channel, mode and point, each once the module has taken the one before; the steps act on the
    // channel only once all three are taken.
    const uint8_t channel = SelectedAdjustChannel;
    const uint8_t mode = SelectedAdjustMode;
    const uint8_t point = SelectedAdjustPoint;
    const QPointer<TformPlc2AO4U> self(this);
    const std::weak_ptr<TDevice> chosenFor = model;
    CommandWriter->Start(
        {[this, channel, mode, point] {
            return CommandWriter->Writes([this, channel, mode, point] {
                const auto current = AO4U();
                // A model that has gone by now makes the step return false instead of sending.
                return current && current->SetAdjustChannel(channel, mode, point);
            });
        }},
        [self, chosenFor](bool completed) {
            if (!self)
                return;
            if (!completed) {
                // After a failure a waiting choice is dropped as well, not sent on. FChannelTaken
                // stays false, and a click on the channel shown chosen starts the selection again.
                self->FSelectionAgain = false;
                return;
            }
            if (self->FSelectionAgain)
                self->SendAdjustSelection();
            else
                self->FChannelTaken = chosenFor.lock() == self->GetDevice();   // not across a new model
        },
        [this] { return GetDevice(); });
}

// Common path of +, - and the channel reset. The order of the tests matters: a channel has to be
// chosen, then taken by the module, and the reset is confirmed last, so the user is not asked
// about a command that would be refused.
void TformPlc2AO4U::AdjustChannelStep(uint8_t command, const QString &name)
{
    if (SelectedAdjustChannel == NoChannel) {
        Inform(command == TDevicePlc2AO4U::AdjustResetChannel ? QStringLiteral("Выберете канал для сброса!")
                                                                : QStringLiteral("Выберете канал для регулировки!"));
        return;
    }
    if (!FChannelTaken) {
        const QString text = CommandWriter->IsRunning()
                                 ? QStringLiteral("Канал АО%1 ещё не выбран в модуле (ответ модуля не пришёл): команда "
                                                  "«%2» не отправлена.")
                                 : QStringLiteral("Канал АО%1 не выбран в модуле: команда «%2» не отправлена. Выберите "
                                                  "канал ещё раз.");
        // Channels count from 0 but are shown from 1, so channel 0 is reported as АО1. The first
        // arg() fills %1 with the number and the second fills %2 with the command's name.
        Services().AddToLog(text.arg(SelectedAdjustChannel + 1).arg(name), LogColor::Red, false);
        return;
    }
    if (command == TDevicePlc2AO4U::AdjustResetChannel
        && !Confirm(QStringLiteral("Будет произведен сброс регулировок выбранного канала, продолжить?")))
        return;
    // The model is fetched after the question, as it may have changed while the dialog was open.
    if (const auto model = AO4U())
        model->AdjustStep(command);
}

void TformPlc2AO4U::Inform(const QString &text)
{
    Services().MessageBox(this, QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

// Any answer other than Yes counts as a refusal.
bool TformPlc2AO4U::Confirm(const QString &text)
{
    return Services().MessageBox(this, QMessageBox::Warning, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// Reached by the button and, through its click(), by the keypad's + key.
void TformPlc2AO4U::btnRegPlusClick()
{
    AdjustChannelStep(TDevicePlc2AO4U::AdjustPlus, QStringLiteral("+"));
}

void TformPlc2AO4U::btnRegMinusClick()
{
    AdjustChannelStep(TDevicePlc2AO4U::AdjustMinus, QStringLiteral("-"));
}

void TformPlc2AO4U::Button1Click()
{
    AdjustChannelStep(TDevicePlc2AO4U::AdjustResetChannel, QStringLiteral("сброс канала"));
}

// Does not go through AdjustChannelStep: the command concerns all channels, so it needs neither a
// chosen channel nor FChannelTaken, just the confirmation.
void TformPlc2AO4U::Button3Click()
{
    if (Confirm(QStringLiteral("Будет произведен сброс всех регулировок, продолжить?")))
        if (const auto model = AO4U())
            model->AdjustStep(TDevicePlc2AO4U::AdjustResetAll);
}

// Sends the request and returns; the grid changes later, when the model calls OnAdjustRegisters.
void TformPlc2AO4U::btnUpdateREGSClick()
{
    if (const auto model = AO4U())
        model->RequestAdjustRegisters();
}
