/*
 * Builds and runs the output part of a discrete module window: clickable output pictures and
 * set-all buttons on the monitoring tab, safe states with a time-out on the configuration tab.
 * Clicks go straight to the model through SetOutput, while configuration edits stay in the widgets
 * until ReadConfigurationInput has checked them and StoreConfigurationFromView copies them into
 * the model. UpdateConfigurationView carries values the other way, from model to widgets. Each
 * configuration override runs the base class version first, then handles its own fields. One
 * zero-based index n ties together an output, its picture's Tag, its entry in FDrawnStates and
 * cbBaseDO, and its bit in DOSafePos.
 */
#include "modules/discrete/frmPlc2DiscreteOutputs.h"

#include "device/TitleCheckGroupBox.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "modules/discrete/DevicePlc2DiscreteOutputs.h"
#include "platform/FieldCheck.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The widgets get Qt parents, which delete them, so the member pointers own nothing. outputCount
// drives both the pictures and the safe-state boxes, and each output takes one bit of the 16-bit
// DOSafePos word beside the timer bit, which limits how large it can be.
TformPlc2DiscreteOutputs::TformPlc2DiscreteOutputs(const QString &caption, int outputCount,
                                                   const QStringList &explanation, TWindowServices &services,
                                                   QWidget *parent)
    : TformPlc2Discrete(caption, services, parent), FOutputCount(outputCount)
{
    // Monitoring: the outputs in one column, the set-all buttons below them.
    gbDiscreteOutputs = new QGroupBox(QStringLiteral(" Дискретные выходы "), tsMonitoring);
    gbDiscreteOutputs->setObjectName(QStringLiteral("gbDiscreteOutputs"));
    auto *outputs = new QGridLayout(gbDiscreteOutputs);
    for (int n = 1; n <= outputCount; ++n) {
        auto *picture = new QLabel(gbDiscreteOutputs);
        picture->setObjectName(QStringLiteral("imgDo%1").arg(n));
        picture->setFixedSize(PictureSize, PictureSize);
        picture->setCursor(Qt::PointingHandCursor);
        // The Tag is zero-based although the name and the caption count from 1: output 3 is imgDo3
        // with Tag 2. imgDo1Click passes the Tag unchanged to SetOutput.
        picture->setProperty("Tag", n - 1);
        // A QLabel has no clicked signal, so its mouse events are routed through eventFilter of
        // this window.
        picture->installEventFilter(this);
        outputs->addWidget(picture, n - 1, 0);
        outputs->addWidget(new QLabel(QString::number(n), gbDiscreteOutputs), n - 1, 1);
    }
    btnSetAllToHight = new QToolButton(gbDiscreteOutputs);
    btnSetAllToHight->setObjectName(QStringLiteral("btnSetAllToHight"));
    btnSetAllToHight->setToolTip(QStringLiteral("Утсановить все в высокий уровень"));
    btnSetAllToHight->setIcon(services.ilTabImages().Icon(TabImage::SetAllHigh));
    btnSetAllToLow = new QToolButton(gbDiscreteOutputs);
    btnSetAllToLow->setObjectName(QStringLiteral("btnSetAllToLow"));
    btnSetAllToLow->setToolTip(QStringLiteral("Утсановить все в низкий уровень"));
    btnSetAllToLow->setIcon(services.ilTabImages().Icon(TabImage::SetAllLow));
    auto *setAll = new QHBoxLayout;
    setAll->addWidget(btnSetAllToHight);
    setAll->addWidget(btnSetAllToLow);
    // The pictures fill rows 0 to outputCount - 1, so row outputCount is the first free one; the
    // buttons span the picture and number columns.
    outputs->addLayout(setAll, outputCount, 0, 1, 2);
    connect(btnSetAllToHight, &QToolButton::clicked, this, &TformPlc2DiscreteOutputs::btnSetAllToHightClick);
    connect(btnSetAllToLow, &QToolButton::clicked, this, &TformPlc2DiscreteOutputs::btnSetAllToLowClick);

    auto *monitoring = new QVBoxLayout(tsMonitoring);
    FMonitoringRow = new QHBoxLayout;
    FMonitoringRow->addWidget(gbDiscreteOutputs, 0, Qt::AlignTop);
    FMonitoringRow->addStretch();
    monitoring->addLayout(FMonitoringRow);
    monitoring->addStretch();

    // Configuration: the safe states above the interface frame.
    auto *group = new TTitleCheckGroupBox(QStringLiteral(" Безопасные состояния при потере связи    "), tsConfig);
    gbOfflineDOPos = group;
    gbOfflineDOPos->setObjectName(QStringLiteral("gbOfflineDOPos"));
    auto *safe = new QGridLayout(gbOfflineDOPos);
    auto *icon = new QLabel(gbOfflineDOPos);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    safe->addWidget(icon, 0, 0, Qt::AlignTop);
    auto *note = new QLabel(explanation.join('\n'), gbOfflineDOPos);
    note->setStyleSheet(QStringLiteral("color: #808000;"));
    safe->addWidget(note, 0, 1, 1, 3);
    auto *timeOutLabel = new QLabel(QStringLiteral("Таймаут (миллисекунд):"), gbOfflineDOPos);
    safe->addWidget(timeOutLabel, 1, 1);
    edDOTimeOut = new QLineEdit(QStringLiteral("10"), gbOfflineDOPos);
    edDOTimeOut->setObjectName(QStringLiteral("edDOTimeOut"));
    timeOutLabel->setBuddy(edDOTimeOut);
    safe->addWidget(edDOTimeOut, 1, 2);
    safe->addWidget(new QLabel(QStringLiteral("Безопасные состояния:"), gbOfflineDOPos), 2, 1);
    auto *boxes = new QGridLayout;
    for (int n = 1; n <= outputCount; ++n) {
        auto *box = new QCheckBox(QStringLiteral("DO%1").arg(n), gbOfflineDOPos);
        box->setObjectName(QStringLiteral("cbBaseDO%1").arg(n));
        // Position in this vector is the bit number in DOSafePos, so the boxes must be added in
        // output order.
        cbBaseDO.push_back(box);
        // Four boxes to a row: DO4 lands at row 0, column 3, and DO5 at row 1, column 0.
        boxes->addWidget(box, (n - 1) / 4, (n - 1) % 4);
    }
    safe->addLayout(boxes, 2, 2, 1, 2);
    // On the caption line, over its trailing blanks.
    cbUseSafeDOTimer = new QCheckBox(gbOfflineDOPos);
    cbUseSafeDOTimer->setObjectName(QStringLiteral("cbUseSafeDOTimer"));
    cbUseSafeDOTimer->setEnabled(false);
    group->SetTitleCheckBox(cbUseSafeDOTimer);
    AddConfigurationExtra(gbOfflineDOPos);

    // Any unsigned 32-bit value is taken; the module's limit of 60000 is applied when it is stored.
    WatchIntegerField(edDOTimeOut, 0, 0xFFFFFFFF);
    // Called from a constructor, this runs the version of this class and not an override in a
    // derived window. It has to come after all the boxes and fields are created, because it
    // dereferences them.
    SetConfigurationEditable(false);
}

// Gives null when no device is set or the device is not an output model, so callers test the
// result before using it.
std::shared_ptr<TDevicePlc2DiscreteOutputs> TformPlc2DiscreteOutputs::OutputModel() const
{
    return std::dynamic_pointer_cast<TDevicePlc2DiscreteOutputs>(Model());
}

bool TformPlc2DiscreteOutputs::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first because the cast to QMouseEvent is valid only for mouse
    // events. Acting on release, and for the left button only, leaves other events to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *picture = qobject_cast<QLabel *>(watched);
        // The filter may also see other objects, so both the Tag and the name prefix must match
        // before the label is treated as an output picture.
        if (picture && picture->property("Tag").isValid() && picture->objectName().startsWith(QLatin1String("imgDo"))) {
            imgDo1Click(picture);
            return true;
        }
    }
    return TformPlc2Discrete::eventFilter(watched, event);
}

void TformPlc2DiscreteOutputs::imgDo1Click(QLabel *picture)
{
    const auto model = OutputModel();
    // A lamp that shows no state has none to turn over: the click would write a guess.
    if (!model || UnknownValue::Refused(picture, UnknownValue::UnreadReadingText()))
        return;
    const int channel = picture->property("Tag").toInt();
    // The new value is derived from the state last drawn, not from a fresh reading: a drawn 0
    // sends 1, and a drawn 1 or any other value sends 0. FDrawnStates needs an entry for every
    // output, since at() throws on an index beyond its end.
    model->SetOutput(channel, FDrawnStates.at(static_cast<size_t>(channel)) == 0 ? 1 : 0);
}

void TformPlc2DiscreteOutputs::btnSetAllToHightClick()
{
    // Sends a separate SetOutput for each output in rising order; without an output model the
    // click does nothing.
    if (auto model = OutputModel())
        for (int n = 0; n < FOutputCount; ++n)
            model->SetOutput(n, 1);
}

void TformPlc2DiscreteOutputs::btnSetAllToLowClick()
{
    if (auto model = OutputModel())
        for (int n = 0; n < FOutputCount; ++n)
            model->SetOutput(n, 0);
}

void TformPlc2DiscreteOutputs::UpdateConfigurationView()
{
    TformPlc2Discrete::UpdateConfigurationView();
    const auto model = OutputModel();
    if (!model)
        return;
    // The words after the response delay: the time-out, then the safe states and the timer switch.
    const TRegisterBlock timeOut{TDevicePlc2Discrete::RegPortSwDelay + 1}, safe{TDevicePlc2Discrete::RegPortSwDelay + 2};
    // The field shows the model's value, which can differ from what was typed: an entry above the
    // limit comes back as the limit once stored.
    UnknownValue::Show(edDOTimeOut, *model, timeOut, QString::number(model->DOSafeTimeOut));
    for (int n = 0; n < FOutputCount; ++n)
        UnknownValue::Show(cbBaseDO[static_cast<size_t>(n)], *model, safe, model->DOSafePos & (1u << n));
    // The switch shares its register with the output boxes, so they are all shown against the same
    // block.
    UnknownValue::Show(cbUseSafeDOTimer, *model, safe, model->DOSafePos & TDevicePlc2DiscreteOutputs::SafeTimerBit);
}

// Checks run in order and stop at the first failure. The two safe-state members of input are
// assigned only after every check has passed, so on false they keep their previous values.
bool TformPlc2DiscreteOutputs::ReadConfigurationInput(TConfigurationInput &input)
{
    // 64 bits wide, so that the whole unsigned 32-bit range accepted by the check fits without
    // turning negative.
    qint64 timeOut = 0;
    if (!TformPlc2Discrete::ReadConfigurationInput(input) || !FieldCheck::CheckIntField(edDOTimeOut, 0, 0xFFFFFFFF, timeOut)
        || UnknownValue::Refused(cbUseSafeDOTimer))
        return false;
    for (QCheckBox *box : cbBaseDO)
        if (UnknownValue::Refused(box))
            return false;
    // Limiting comes before narrowing: 70000 becomes 60000, whereas a direct cast to 16 bits would
    // wrap it to 4464.
    input.DOSafeTimeOut = static_cast<uint16_t>(std::min<qint64>(timeOut, TDevicePlc2DiscreteOutputs::SafeTimeOutLimit));
    // The mask starts with the timer bit and then gains bit n for each ticked box: DO1 and DO3 add
    // 1 + 4 = 5. UpdateConfigurationView unpacks the same layout, so the two must change together.
    uint16_t mask = cbUseSafeDOTimer->isChecked() ? TDevicePlc2DiscreteOutputs::SafeTimerBit : 0;
    for (int n = 0; n < FOutputCount; ++n)
        if (cbBaseDO[static_cast<size_t>(n)]->isChecked())
            mask |= static_cast<uint16_t>(1u << n);
    input.DOSafePos = mask;
    return true;
}

void TformPlc2DiscreteOutputs::StoreConfigurationFromView(const TConfigurationInput &input)
{
    // The base class stores the shared interface settings; the output fields follow only if the
    // device is an output model.
    TformPlc2Discrete::StoreConfigurationFromView(input);
    if (const auto model = OutputModel()) {
        model->DOSafePos = input.DOSafePos;
        model->DOSafeTimeOut = input.DOSafeTimeOut;
    }
}

// Also called by the constructor, so it may touch only widgets that exist by then.
void TformPlc2DiscreteOutputs::SetConfigurationEditable(bool editable)
{
    TformPlc2Discrete::SetConfigurationEditable(editable);
    cbUseSafeDOTimer->setEnabled(editable);
    edDOTimeOut->setEnabled(editable);
    for (QCheckBox *box : cbBaseDO)
        box->setEnabled(editable);
}
