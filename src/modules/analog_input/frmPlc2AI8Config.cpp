// The configuration tab: the inputs' modes and scaling limits, the interface settings, and the field
// checks the window's edits share.
#include "modules/analog_input/frmPlc2AI8.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The check on leaving a field and the final reading in ConfigurationFromView share this text, so
// a bad number is refused with the same words in both places.
QString NumberRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n"
                          "-Может содержать дробные числа   \n");
}

} // namespace

// Fills the configuration half of each FChannels entry; the panel half is filled by
// CreateChannelPanel. UpdateConfigurationView and ConfigurationFromView dereference these pointers
// without a check, so this must run before either of them works with a device model.
void TformPlc2AI8::CreateConfigurationTab()
{
    auto *layout = new QVBoxLayout(tsConfig);
    auto *boxes = new QGridLayout;
    for (int n = 1; n <= ChannelCount; ++n) {
        const QString number = QString::number(n);
        TChannelControls &c = FChannels[size_t(n - 1)];
        auto *box = new QGroupBox(QStringLiteral(" AI%1 ").arg(n), tsConfig);
        box->setObjectName("gbConfigAI" + number);
        box->setMinimumWidth(244);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(new QLabel(QStringLiteral("Режим измерения:"), box));
        c.ModeList = new QComboBox(box);
        c.ModeList->setObjectName("cbModeAI" + number);
        // The items go in the order of Modes, so an item's index is the mode code itself:
        // UpdateConfigurationView selects by the code and ConfigurationFromView stores the index
        // back. Sorting the list or adding a heading item would write wrong modes.
        for (const TAI8Mode &mode : Modes)
            c.ModeList->addItem(mode.Text);
        c.ModeList->setCurrentIndex(0);
        boxLayout->addWidget(c.ModeList);
        boxLayout->addWidget(new QLabel(QStringLiteral("Масштабирование значения:"), box));
        auto *limits = new QFormLayout;
        c.ScalerMin = new QLineEdit(QStringLiteral("0"), box);
        c.ScalerMin->setObjectName("edScalerMinAI" + number);
        c.ScalerMin->setReadOnly(true);
        c.ScalerMax = new QLineEdit(QStringLiteral("0"), box);
        c.ScalerMax->setObjectName("edScalerMaxAI" + number);
        limits->addRow(QStringLiteral("Минимум:"), c.ScalerMin);
        limits->addRow(QStringLiteral("Максимум:"), c.ScalerMax);
        boxLayout->addLayout(limits);
        // Four boxes to a row: input 6 lands in row 1, column 1, both counted from 0.
        boxes->addWidget(box, (n - 1) / 4, (n - 1) % 4);
        WatchNumberField(c.ScalerMin);
        WatchNumberField(c.ScalerMax);
    }
    layout->addLayout(boxes);

    InterfaceOptions = new TFrameInterfaceOptions(tsConfig);
    InterfaceOptions->setObjectName(QStringLiteral("InterfaceOptions"));
    layout->addWidget(InterfaceOptions, 0, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsConfig, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);
    layout->addLayout(buttons);
    layout->addStretch();
}

void TformPlc2AI8::UpdateConfigurationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI8 &m = *DeviceModel;
    const TAI8RegisterAddresses &r = m.RegisterAddresses;
    InterfaceOptions->ShowSettings(m, {m.PortSpeed, m.PortAddress, m.PortSwDelay}, r.PortSwDelay);
    const bool editable = ConfigurationEditable();
    // Declared outside the loop so that they carry over from one input to the next. Until a known
    // mode has been met they stay at 0 .. 0, a range that UpdateChannelPanel refuses to draw with.
    bool isCurrent = false;
    double rangeMin = 0.0, rangeMax = 0.0;
    for (int i = 0; i < ChannelCount; ++i) {
        const TAI8ChannelConfig &config = m.ChannelConfig[size_t(i)];
        TChannelControls &c = FChannels[size_t(i)];
        // A code of no mode shows no item, as a mode never read does.
        const bool given = UnknownValue::Known(m, uint16_t(r.Mode + i));
        // The register must have been read and its code must lie inside Modes. The second test
        // also guards the indexing of Modes below; a code outside it becomes -1, which selects no
        // item.
        const bool known = given && config.Mode >= 0 && config.Mode < int(Modes.size());
        UnknownValue::Show(c.ModeList, m, {uint16_t(r.Mode + i)}, known ? config.Mode : -1);
        // A scaling limit takes four registers, so the minimum of the third input (i = 2) starts
        // at r.ScalerMin + 8.
        UnknownValue::Show(c.ScalerMin, m, {uint16_t(r.ScalerMin + 4 * i), 4}, UiFixedText(config.ScalerMin, 6));
        UnknownValue::Show(c.ScalerMax, m, {uint16_t(r.ScalerMax + 4 * i), 4}, UiFixedText(config.ScalerMax, 6));
        c.ScalerMin->setReadOnly(!editable);
        c.ScalerMax->setReadOnly(!editable);
        c.ModeList->setEnabled(editable);
        InterfaceOptions->cbSpeed->setEnabled(editable);
        InterfaceOptions->edAddress->setReadOnly(!editable);
        // A code of no mode shows the range of the input before it.
        if (known) {
            const TAI8Mode &mode = Modes[size_t(config.Mode)];
            isCurrent = mode.IsCurrent;
            rangeMin = mode.RangeMin;
            rangeMax = mode.RangeMax;
        }
        // This asks for a mode that was read, not one that was recognised. A code outside Modes
        // still goes to UpdateRangeLabels with the carried range, while an unread one empties the
        // input's monitoring panel.
        if (given)
            UpdateRangeLabels(i, isCurrent, rangeMin, rangeMax);
        else
            ShowChannelUnknown(i);
    }
}

// Works in two steps: the fields are read and checked now, and the returned function puts the
// result into the model when the caller runs it. An empty function means that something was
// refused, so the caller must test it first, as calling an empty std::function throws.
std::function<void()> TformPlc2AI8::TakeConfigurationFromView()
{
    const std::optional<TAI8Configuration> config = ConfigurationFromView();
    if (!config)
        return {};
    // The settings are captured by value, so edits made in the window before the call do not
    // change what is stored. The form is captured by pointer and must still exist then; the model
    // is tested again because it may have gone in the meantime.
    return [this, config = *config] {
        if (DeviceModel)
            DeviceModel->SetConfiguration(config);
    };
}

// Stops at the first field that fails, the interface settings first and then input by input,
// minimum before maximum, so at most one number field is rejected per call.
std::optional<TAI8Configuration> TformPlc2AI8::ConfigurationFromView()
{
    if (!DeviceModel)
        return std::nullopt;
    // Every field is checked before anything is taken: a bad one leaves the model as it was.
    TInterfaceSettings interface;
    if (!InterfaceOptions->ReadSettings(interface))
        return std::nullopt;
    // Starts from a copy of the model's channels, so whatever the loop does not overwrite keeps
    // its present value. The initialisers are matched by position and must follow the member order
    // of TAI8Configuration.
    TAI8Configuration config{DeviceModel->ChannelConfig, interface.PortSpeed, interface.PortAddress,
                             interface.PortSwDelay};
    for (int i = 0; i < ChannelCount; ++i) {
        TChannelControls &c = FChannels[size_t(i)];
        // The test asks whether the text gave a number at all, not whether the number differs from
        // zero, so a limit of 0 is accepted.
        const auto low = ParseUiNumber(c.ScalerMin->text());
        if (!low) {
            FieldCheck::RejectField(c.ScalerMin, NumberRuleText());
            return std::nullopt;
        }
        const auto high = ParseUiNumber(c.ScalerMax->text());
        if (!high) {
            FieldCheck::RejectField(c.ScalerMax, NumberRuleText());
            return std::nullopt;
        }
        // A list without a selection keeps the mode the model holds (never -1 into the register), one
        // the module gave it.
        if (UnknownValue::Refused(c.ModeList))
            return std::nullopt;
        TAI8ChannelConfig &channel = config.Channels[size_t(i)];
        if (c.ModeList->currentIndex() >= 0)
            channel.Mode = c.ModeList->currentIndex();
        channel.ScalerMin = *low;
        channel.ScalerMax = *high;
    }
    return config;
}

// ---- field checks ----

void TformPlc2AI8::WatchNumberField(QLineEdit *field)
{
    FieldCheck::InstallFocusHighlight(field);
    field->installEventFilter(this);
    // The form may filter events of other line edits too; this list is how eventFilter tells the
    // number fields from them.
    FNumberFields.push_back(field);
}

// Checks a number field when the user leaves it, so a mistake shows before the whole page is read.
bool TformPlc2AI8::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup, such as the field's own context menu,
        // does not end the editing, so a half-typed number is not refused then.
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        auto *field = qobject_cast<QLineEdit *>(watched);
        // A field that is read-only or shown as unknown is passed over, since its text is not
        // something the user has entered; an unknown one may well hold no number.
        if (field && !leftWindow && !field->isReadOnly() && !UnknownValue::Shown(field)
            && std::find(FNumberFields.begin(), FNumberFields.end(), field) != FNumberFields.end()
            && !ParseUiNumber(field->text()))
            FieldCheck::RejectFieldLater(field, NumberRuleText());
    }
    // The event goes on to the base class even when the field is refused, so the check does not
    // swallow the loss of focus.
    return TDeviceForm::eventFilter(watched, event);
}
