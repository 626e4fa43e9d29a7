// The monitoring tab: lamps of the discrete inputs and outputs, the analog values, the output set
// points and the module clock.
#include "modules/controller/frmPlcController.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/frmPlcControllerShared.h"
#include "platform/FieldCheck.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

// Every widget gets an object name ending in its one-based number, and the show methods below find
// it again by that name through findChild. A name changed here alone leaves its lamp or field
// without updates and raises no error, since those methods skip a widget they cannot find.
void TformPlcController::BuildMonitoringTab()
{
    auto *grid = new QGridLayout(tsMonitoring);

    auto *gbDiscreteInputs = new QGroupBox(QStringLiteral("Дискретные входы"), tsMonitoring);
    gbDiscreteInputs->setObjectName(QStringLiteral("gbDiscreteInputs"));
    auto *diLayout = new QGridLayout(gbDiscreteInputs);
    for (int n = 1; n <= TDevicePlcController::DiCount; ++n) {
        auto *lamp = new QLabel(gbDiscreteInputs);
        lamp->setObjectName(Numbered("imgDi", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        auto *label = new QLabel(QString::number(n), gbDiscreteInputs);
        label->setObjectName(Numbered("lbDi", n));
        // Two columns of eight, each lamp with its number to the right: input 8 lands in row 7,
        // column 0, and input 9 starts again at row 0, column 2, with its label in column 3.
        const int column = n <= 8 ? 0 : 2;
        diLayout->addWidget(lamp, (n - 1) % 8, column);
        diLayout->addWidget(label, (n - 1) % 8, column + 1);
    }
    grid->addWidget(gbDiscreteInputs, 0, 0, 2, 1);

    auto *gbDiscreteOutputs = new QGroupBox(QStringLiteral("Дискретные выходы"), tsMonitoring);
    gbDiscreteOutputs->setObjectName(QStringLiteral("gbDiscreteOutputs"));
    auto *doLayout = new QGridLayout(gbDiscreteOutputs);
    for (int n = 1; n <= TDevicePlcController::DoCount; ++n) {
        auto *lamp = new QLabel(gbDiscreteOutputs);
        lamp->setObjectName(Numbered("imgDo", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        // The tag is the zero-based index while the name counts from one, so imgDo1 carries 0, the
        // form imgDo1Click expects.
        lamp->setProperty(TagProperty, n - 1);
        lamp->setCursor(Qt::PointingHandCursor);
        lamp->installEventFilter(this);
        auto *label = new QLabel(QString::number(n), gbDiscreteOutputs);
        label->setObjectName(Numbered("lbDo", n));
        doLayout->addWidget(lamp, n - 1, 0);
        doLayout->addWidget(label, n - 1, 1);
    }
    grid->addWidget(gbDiscreteOutputs, 0, 1, 2, 1);

    auto *gbAnalogInputs = new QGroupBox(QStringLiteral("Аналоговые входы"), tsMonitoring);
    gbAnalogInputs->setObjectName(QStringLiteral("gbAnalogInputs"));
    auto *aiLayout = new QGridLayout(gbAnalogInputs);
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const int row = n - 1;
        auto *lamp = new QLabel(gbAnalogInputs);
        lamp->setObjectName(Numbered("imgAiIsBad", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        aiLayout->addWidget(lamp, row, 0);
        auto *number = new QLabel(QString::number(n), gbAnalogInputs);
        number->setObjectName(Numbered("ibAi", n));
        aiLayout->addWidget(number, row, 1);
        auto *measured = new QLineEdit(QStringLiteral("0"), gbAnalogInputs);
        measured->setObjectName(Numbered("edAiValueMeasured", n));
        measured->setReadOnly(true);
        aiLayout->addWidget(measured, row, 2);
        auto *units = new QLabel(QStringLiteral("мА"), gbAnalogInputs);
        units->setObjectName(Numbered("lbAiUnits", n));
        aiLayout->addWidget(units, row, 3);
        auto *scaled = new QLineEdit(QStringLiteral("0"), gbAnalogInputs);
        scaled->setObjectName(Numbered("edAiValueScaled", n));
        scaled->setReadOnly(true);
        aiLayout->addWidget(scaled, row, 4);
        auto *customUnits = new QLabel(QStringLiteral("инж. ед."), gbAnalogInputs);
        customUnits->setObjectName(Numbered("lbAiCustomUnits", n));
        aiLayout->addWidget(customUnits, row, 5);
    }
    grid->addWidget(gbAnalogInputs, 0, 2, 2, 1);

    auto *gbAnalogOutputs = new QGroupBox(QStringLiteral("Аналоговые выходы"), tsMonitoring);
    gbAnalogOutputs->setObjectName(QStringLiteral("gbAnalogOutputs"));
    auto *aoLayout = new QGridLayout(gbAnalogOutputs);
    for (int n = 1; n <= TDevicePlcController::AoCount; ++n) {
        // Names and members here provide for two outputs: a third would reuse the name lbAo2 and
        // replace the pointer kept in edAo2.
        aoLayout->addWidget(Label(QString::number(n), gbAnalogOutputs, n == 1 ? "lbAo1" : "lbAo2"), n - 1, 0);
        auto *edit = new QLineEdit(QStringLiteral("0"), gbAnalogOutputs);
        edit->setObjectName(Numbered("edAo", n));
        // edAo1KeyDown reads this tag to learn which output's field it was called for.
        edit->setProperty(TagProperty, n - 1);
        edit->installEventFilter(this);
        FieldCheck::InstallFocusHighlight(edit);
        aoLayout->addWidget(edit, n - 1, 1);
        aoLayout->addWidget(Label(QStringLiteral("мА"), gbAnalogOutputs, n == 1 ? "lbAoUnits1" : "lbAoUnits2"), n - 1, 2);
        (n == 1 ? edAo1 : edAo2) = edit;
    }
    grid->addWidget(gbAnalogOutputs, 2, 0, 1, 2);

    auto *gbDateTime = new QGroupBox(QStringLiteral("Дата и время"), tsMonitoring);
    gbDateTime->setObjectName(QStringLiteral("gbDateTime"));
    auto *dtLayout = new QGridLayout(gbDateTime);
    pickerDate = new TPlcClockPicker<QDateEdit>(gbDateTime);
    pickerDate->setObjectName(QStringLiteral("pickerDate"));
    pickerDate->setCalendarPopup(true);
    // Only the dates the module clock can hold.
    pickerDate->setDateRange(PlcTimestampMinimum().date(), PlcTimestampMaximum().date());
    pickerDate->setDate(PlcTimestampMinimum().date());
    pickerDate->installEventFilter(this);
    pickerTime = new TPlcClockPicker<QTimeEdit>(gbDateTime);
    pickerTime->setObjectName(QStringLiteral("pickerTime"));
    pickerTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    pickerTime->setTime(QTime(0, 0));
    pickerTime->installEventFilter(this);
    FieldCheck::InstallFocusHighlight(pickerTime);
    btnSyncTimestamp = new QPushButton(QStringLiteral("Синхронизировать"), gbDateTime);
    btnSyncTimestamp->setObjectName(QStringLiteral("btnSyncTimestamp"));
    dtLayout->addWidget(pickerDate, 0, 0);
    dtLayout->addWidget(pickerTime, 0, 1);
    dtLayout->addWidget(btnSyncTimestamp, 0, 2);
    auto *hint = Label(QStringLiteral("Для применения даты и времени нажмите клавишу Enter, находясь в поле ввода."),
                       gbDateTime, "Label9");
    hint->setWordWrap(true);
    dtLayout->addWidget(hint, 1, 0, 1, 3);
    grid->addWidget(gbDateTime, 2, 2);
    // The empty row 3 and column 3 take the spare space, so the groups stay together at the top
    // left when the window grows.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);

    connect(btnSyncTimestamp, &QPushButton::clicked, this, &TformPlcController::btnSyncTimestampClick);
}

// Gives a lamp one of three states: green, red, or unknown while the registers behind it have not
// been read. `shown` remembers the state last drawn, so an unchanged lamp is not redrawn at each
// reading. FDevice must be set, as it is used unchecked.
void TformPlcController::SetLamp(const QString &name, TRegisterBlock words, std::optional<bool> &shown, bool green)
{
    auto *lamp = findChild<QLabel *>(name);
    if (!lamp)
        return;
    const std::optional<bool> state =
        UnknownValue::Known(*FDevice, words.Address, words.Count) ? std::optional<bool>(green) : std::nullopt;
    if (shown == state)
        return;
    UnknownValue::Show(lamp, *FDevice, words, green ? FCircleGreen : FCircleRed);
    // Recorded only once the lamp was found and drawn, because DigitalOutputsToWrite takes the
    // remembered states of the outputs for what the user sees.
    shown = state;
}

// The single register DI decides for all the inputs whether they are known, so their lamps leave
// the unknown state together. The index is zero-based, 0 being imgDi1, and one out of range is
// ignored.
void TformPlcController::SetDiLamp(int index, bool on)
{
    if (index >= 0 && index < TDevicePlcController::DiCount)
        SetLamp(Numbered("imgDi", index + 1), {Register("DI")}, FShownDi[size_t(index)], on);
}

// Besides driving the lamp, the state kept in FShownDo is the base on which the next click builds
// its write.
void TformPlcController::SetDoLamp(int index, bool on)
{
    if (index >= 0 && index < TDevicePlcController::DoCount)
        SetLamp(Numbered("imgDo", index + 1), {Register("DO")}, FShownDo[size_t(index)], on);
}

// Each input's value takes two registers: index 3 asks for words 6 and 7 of AIMeasured, and its
// lamp counts as known by those. The flag is inverted because green means in range.
void TformPlcController::SetAiBadLamp(int index, bool outOfRange)
{
    // The remembered state is "in range" (green); every lamp starts red. Every values reply, the one
    // that gives the input's value, clears the flag.
    if (index >= 0 && index < TDevicePlcController::AiCount)
        SetLamp(Numbered("imgAiIsBad", index + 1), {Register("AIMeasured", 2 * index), 2}, FShownAiBad[size_t(index)],
                !outOfRange);
}

// The text is rounded to four decimals, so the field is for reading only and the exact value stays
// in the model.
void TformPlcController::ShowAiMeasured(int index, float value)
{
    if (auto *edit = findChild<QLineEdit *>(Numbered("edAiValueMeasured", index + 1)))
        UnknownValue::Show(edit, *FDevice, {Register("AIMeasured", 2 * index), 2}, UiFixedText(double(value), 4));
}

// Works as ShowAiMeasured does but depends on the AIScaled registers, so one value of an input can
// be known while the other is not.
void TformPlcController::ShowAiScaled(int index, float value)
{
    if (auto *edit = findChild<QLineEdit *>(Numbered("edAiValueScaled", index + 1)))
        UnknownValue::Show(edit, *FDevice, {Register("AIScaled", 2 * index), 2}, UiFixedText(double(value), 4));
}

namespace {

// A field the user is in keeps what is there, unless it still shows that its value is unknown.
bool Refreshed(const QWidget *field)
{
    // Without the second condition, a field that had the focus before the first reading would go
    // on showing its value as unknown until the user left it.
    return !field->hasFocus() || UnknownValue::Shown(field);
}

} // namespace

// The fields here are editable, so a reading that arrives while the user types must not replace
// the text; hence the check with Refreshed that the read-only input fields do without.
void TformPlcController::ShowAo(int index, float value)
{
    auto *edit = findChild<QLineEdit *>(Numbered("edAo", index + 1));
    if (edit && Refreshed(edit))
        UnknownValue::Show(edit, *FDevice, {Register("AO", 2 * index), 2}, UiFixedText(double(value), 4));
}

// Brings the whole page in line with the model, also after LoadFromFile has filled it from a file.
// It may run when only some registers are known, since each value is checked against its own
// registers as it is shown.
void TformPlcController::ShowMonitoring()
{
    if (!FDevice)
        return;
    for (int i = 0; i < TDevicePlcController::AiCount; ++i) {
        const TPlcAnalogInput &input = FDevice->AnalogInputs[size_t(i)];
        ShowAiMeasured(i, input.ValueMeasured);
        ShowAiScaled(i, input.ValueScaled);
        SetAiBadLamp(i, input.IsOutOfRange != 0);
    }
    for (int k = 0; k < TDevicePlcController::AoCount; ++k)
        ShowAo(k, FDevice->AnalogOutputs[size_t(k)]);
    for (int i = 0; i < TDevicePlcController::DiCount; ++i)
        SetDiLamp(i, FDevice->DigitalInputs[size_t(i)]);
    for (int i = 0; i < TDevicePlcController::DoCount; ++i)
        SetDoLamp(i, FDevice->DigitalOutputs[size_t(i)]);
    // One converted timestamp feeds both pickers, yet each is refreshed on its own: while the user
    // edits the time, the date still follows the module.
    const QDateTime clock = PlcDateTimeFromTimestamp(FDevice->DeviceTimestamp);
    const TRegisterBlock words{Register("Timestamp"), 2};
    if (Refreshed(pickerDate))
        pickerDate->Show(*FDevice, words, [&] { pickerDate->setDate(clock.date()); });
    if (Refreshed(pickerTime))
        pickerTime->Show(*FDevice, words, [&] { pickerTime->setTime(clock.time()); });
}

// Gives the full set of outputs that a write starts from, as one output cannot be written without
// the others. A set already asked for goes before the lamps: if output 1 was asked on and its lamp
// is still red, a click on output 2 keeps output 1 on.
std::optional<TDevicePlcController::TDigitalOutputs> TformPlcController::DigitalOutputsToWrite() const
{
    if (const auto asked = FDevice->DigitalOutputsAsked())
        return asked;
    TDevicePlcController::TDigitalOutputs outputs{};
    for (size_t i = 0; i < outputs.size(); ++i) {
        // One lamp without a state voids the whole set, because a guessed value would switch a
        // real output.
        if (!FShownDo[i])
            return std::nullopt;
        outputs[i] = *FShownDo[i];
    }
    return outputs;
}

// Follows the same order as DigitalOutputsToWrite, but falls back on the model and not on the
// fields, whose text is rounded and may be half typed. The registers of all the outputs, two for
// each, have to be known.
std::optional<TDevicePlcController::TAnalogOutputs> TformPlcController::AnalogOutputsToWrite() const
{
    if (const auto asked = FDevice->AnalogOutputsAsked())
        return asked;
    if (UnknownValue::Known(*FDevice, Register("AO"), 2 * TDevicePlcController::AoCount))
        return FDevice->AnalogOutputs;
    return std::nullopt;
}

// Finds the set point of an output the user did not just confirm. Only when neither an earlier
// request nor the model has the values is the text of its field used, and that text must pass the
// same checks as a confirmed one. An empty result tells the caller to write nothing.
std::optional<float> TformPlcController::AnalogOutputToWrite(int index)
{
    if (const auto outputs = AnalogOutputsToWrite())
        return (*outputs)[size_t(index)];
    QLineEdit *edit = index == 0 ? edAo1 : edAo2;
    if (UnknownValue::Refused(edit, UnknownValue::UnreadReadingText()))
        return std::nullopt;
    const auto value = ParseUiSingle(edit->text());
    if (!value)
        InvalidInput(BadFloatText);
    return value;
}

// Serves the lamps of all the discrete outputs, not just the first: it takes the full set, inverts
// the entry at `index` and writes the set back. The lamp is not touched here; it follows the model
// through SetDoLamp.
void TformPlcController::imgDo1Click(int index)
{
    if (!FDevice || index < 0 || index >= TDevicePlcController::DoCount)
        return;
    // A lamp that shows no state is refused first, since there would be nothing definite to
    // invert.
    if (auto *lamp = findChild<QLabel *>(Numbered("imgDo", index + 1));
        lamp && UnknownValue::Refused(lamp, UnknownValue::UnreadReadingText()))
        return;
    auto digital = DigitalOutputsToWrite();
    if (!digital)
        return;
    (*digital)[size_t(index)] = !(*digital)[size_t(index)];
    // The set points go with it; while the module never gave them, they are left alone.
    FDevice->WriteOutputs(digital, AnalogOutputsToWrite());
}

// Serves the fields of both analog outputs and writes the two set points together. With tag 1 and
// 12 typed, entry 1 becomes 12 and entry 0 comes from AnalogOutputToWrite.
void TformPlcController::edAo1KeyDown(QLineEdit *edit)
{
    if (!FDevice || UnknownValue::Refused(edit, UnknownValue::UnreadReadingText()))
        return;
    const int index = edit->property(TagProperty).toInt();
    const auto value = ParseUiSingle(edit->text());
    if (!value) {
        InvalidInput(BadFloatText);
        return;
    }
    TDevicePlcController::TAnalogOutputs analog{};
    // The first set point that cannot be had ends the method before anything is written, so the
    // module never gets a half-filled pair.
    for (int k = 0; k < TDevicePlcController::AoCount; ++k) {
        const auto output = k == index ? value : AnalogOutputToWrite(k);
        if (!output)
            return;
        analog[size_t(k)] = *output;
    }
    // The discrete outputs go with them; while their lamps show no state, they are left alone.
    FDevice->WriteOutputs(DigitalOutputsToWrite(), analog);
}

void TformPlcController::btnSyncTimestampClick()
{
    // Date and time come from a single reading of the computer's clock; two readings could fall on
    // either side of midnight and be a day apart.
    const QDateTime now = QDateTime::currentDateTime();
    WriteClock(now.date(), now.time());
}

// Either picker sends both parts, because the module clock is one timestamp. Both must therefore
// show a known value, and the one the user is in is checked first.
void TformPlcController::pickerTimeKeyDown(QDateTimeEdit *picker)
{
    QDateTimeEdit *other = picker == pickerDate ? static_cast<QDateTimeEdit *>(pickerTime) : pickerDate;
    for (QDateTimeEdit *field : {picker, other})
        if (UnknownValue::Refused(field, UnknownValue::UnreadReadingText()))
            return;
    WriteClock(pickerDate->date(), pickerTime->time());
}

// Common end of the button and the pickers. A moment the module clock cannot hold is answered with
// the accepted limits and is not sent.
void TformPlcController::WriteClock(const QDate &date, const QTime &time)
{
    if (!FDevice)
        return;
    const auto timestamp = PlcTimestampFromDateTime(date, time);
    if (!timestamp) {
        InvalidInput(QStringLiteral("Часы модуля принимают дату и время от %1 до %2.")
                         .arg(PlcTimestampMinimum().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                              PlcTimestampMaximum().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        return;
    }
    // Modification 3's model keeps this mark; its clock write clears it again at once.
    if (auto *modification3 = dynamic_cast<TDevicePlcM4 *>(FDevice.get()))
        modification3->OutputsPending = true;
    FDevice->WriteTimestamp(*timestamp);
}
