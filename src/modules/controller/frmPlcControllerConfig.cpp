// The configuration tab: the eight analog input groups, their view and their write.
#include "modules/controller/frmPlcController.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/controller/frmPlcControllerShared.h"
#include "platform/FieldCheck.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows the input configuration and turns the edited fields back into values for the module. The
// position in this list is the mode number itself: ShowAiConfiguration selects by it and
// ConfigurationFromView stores it, so reordering the texts would change what is written.
// BuildConfigurationTab gives each field a numbered object name, and the other methods find the
// fields by that name. Both write buttons, here and on the adjustment page, end in
// StartBlockWrite, which queues the write and its read-back.
const QStringList ModeNames = {QStringLiteral("-5 .. 5 В"), QStringLiteral("0 .. 5 В"), QStringLiteral("0 .. 20 мА"),
                               QStringLiteral("4 .. 20 мА")};

} // namespace

// The mode boxes start disabled, the scale fields read-only and the write button disabled, and
// nothing in this method unlocks them.
void TformPlcController::BuildConfigurationTab()
{
    auto *layout = new QVBoxLayout(tsConfig);
    auto *groups = new QGridLayout;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        auto *group = new QGroupBox(QStringLiteral(" AI%1 ").arg(n), tsConfig);
        group->setObjectName(Numbered("gbConfigAI", n));
        auto *g = new QGridLayout(group);
        g->addWidget(new QLabel(QStringLiteral("Режим измерения:"), group), 0, 0, 1, 2);
        auto *mode = new QComboBox(group);
        // ShowAiConfiguration and ConfigurationFromView look the box up by this name. A changed
        // prefix would not fail visibly: the lookup returns null and the field is skipped.
        mode->setObjectName(Numbered("cbModeAI", n));
        mode->addItems(ModeNames);
        mode->setCurrentIndex(0);
        mode->setEnabled(false);
        g->addWidget(mode, 1, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Масштабирование значения:"), group), 2, 0, 1, 2);
        const auto scale = [&](const char *prefix, const QString &caption, int row) {
            auto *edit = new QLineEdit(QStringLiteral("0"), group);
            edit->setObjectName(Numbered(prefix, n));
            edit->setReadOnly(true);
            edit->installEventFilter(this);
            FieldCheck::InstallFocusHighlight(edit);
            auto *label = new QLabel(caption, group);
            label->setBuddy(edit);
            g->addWidget(label, row, 0);
            g->addWidget(edit, row, 1);
        };
        scale("edScalerMinAI", QStringLiteral("Минимум:"), 3);
        scale("edScalerMaxAI", QStringLiteral("Максимум:"), 4);
        // Four groups per row: AI6 gives 5 / 4 = 1 and 5 % 4 = 1, the second place of the second
        // row.
        groups->addWidget(group, (n - 1) / 4, (n - 1) % 4);
    }
    layout->addLayout(groups);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsConfig, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(btnUpdate, &QPushButton::clicked, this, &TformPlcController::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlcController::btnWriteConfigClick);
}

void TformPlcController::UpdateConfigurationView()
{
    ShowAiConfiguration();
}

void TformPlcController::ShowAiConfiguration()
{
    if (!FDevice)
        return;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const TPlcAnalogInputConfig &config = FDevice->AnalogInputConfigs[size_t(n - 1)];
        const bool modeGiven = UnknownValue::Known(*FDevice, Register("AIModes", n - 1));
        // A mode number outside the known range asks for index -1, which is no choice;
        // ConfigurationFromView then refuses to write until the user picks a mode.
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n)))
            UnknownValue::Show(mode, *FDevice, {Register("AIModes", n - 1)},
                               config.Mode < TDevicePlcController::ModeCount ? int(config.Mode) : -1);
        // A scale limit is a single in two registers, so AI3 starts at index 4, while its mode is
        // at index 2. The four decimals must agree with the 4 passed to SavedSingle when the page
        // is read.
        if (auto *edit = findChild<QLineEdit *>(Numbered("edScalerMinAI", n)))
            UnknownValue::Show(edit, *FDevice, {Register("AIScaleToMin", 2 * (n - 1)), 2}, UiFixedText(double(config.ScaleToMin), 4));
        if (auto *edit = findChild<QLineEdit *>(Numbered("edScalerMaxAI", n)))
            UnknownValue::Show(edit, *FDevice, {Register("AIScaleToMax", 2 * (n - 1)), 2}, UiFixedText(double(config.ScaleToMax), 4));
        // The unit of the mode the module gave; none while it is unknown. The label is no field of the
        // mode (UnknownValue::Show would count it as one that the user cannot fill).
        if (auto *units = findChild<QLabel *>(Numbered("lbAiUnits", n)))
            units->setText(!modeGiven ? QString() : config.Mode > 1 ? QStringLiteral("мА") : QStringLiteral("В"));
    }
}

// Needs a device. Works on a copy, so an input whose widget is not found keeps the model's value,
// and a failure at AI5 discards what was read for AI1 to AI4. The first bad field gives the only
// message.
std::optional<TDevicePlcController::TConfiguration> TformPlcController::ConfigurationFromView(bool keepShownModelValues)
{
    // Everything is read first; the model is not changed.
    auto configs = FDevice->AnalogInputConfigs;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        TPlcAnalogInputConfig &config = configs[size_t(n - 1)];
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n))) {
            // Also keeps -1 from becoming a huge unsigned mode in the cast below.
            if (mode->currentIndex() < 0) {
                InvalidInput(QStringLiteral("Не выбран режим измерения входа AI%1.").arg(n));
                return std::nullopt;
            }
            config.Mode = uint32_t(mode->currentIndex());
        }
        // The pointers lead into the copy. Until it is overwritten, *field still holds the model's
        // value, which SavedSingle needs for comparison with the text.
        for (auto [prefix, field] : {std::pair{"edScalerMinAI", &config.ScaleToMin}, {"edScalerMaxAI", &config.ScaleToMax}}) {
            auto *edit = findChild<QLineEdit *>(Numbered(prefix, n));
            if (!edit)
                continue;
            const auto value = keepShownModelValues ? SavedSingle(edit->text(), *field, 4) : ParseUiSingle(edit->text());
            if (!value) {
                InvalidInput(BadFloatText);
                return std::nullopt;
            }
            *field = *value;
        }
    }
    return configs;
}

// Only sends the request; the fields are not touched here.
void TformPlcController::btnUpdateClick()
{
    if (FDevice)
        FDevice->RequestConfiguration();
}

void TformPlcController::btnWriteConfigClick()
{
    // A second click during a running write is dropped before the refusal check, and the fields
    // are read only once a write is allowed.
    if (!FDevice || FWriter->IsRunning() || ConfigurationWriteRefused(*FDevice))
        return;
    const auto configs = ConfigurationFromView(false);
    if (!configs)
        return;
    StartBlockWrite([this, configs = *configs] { return FDevice->WriteConfiguration(configs); },
                    [this] { FDevice->RequestConfiguration(); });
}

// Expects that no sequence is running; both callers test this first. The functions are captured by
// value because the steps run after this call has returned.
void TformPlcController::StartBlockWrite(std::function<bool()> write, std::function<void()> reread)
{
    std::vector<TTimedWriteSequence::Step> steps{
        [this, write] { return FWriter->Writes(write); },
        [reread] {
            reread();
            return true;
        },
    };
    // The device is passed as a function, so the sequence sees the one the window holds when it
    // asks, not the one held at the click.
    FWriter->Start(std::move(steps), {}, [this] { return GetDevice(); });
}
