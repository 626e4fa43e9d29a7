/*
 * Adjusts one coefficient on up to three channels by comparing readings with the reference values
 * typed into a grid. An option button reports the choice to the owner; states 1 and 2 are entered
 * from outside through SetState(), and ProcessMeasurement() moves the run on to 3, 4 and back to
 * 0. Readings become a code and an error per channel, the codes of the measuring window become the
 * results, and the estimate window judges the errors that follow. FStateTime, the start of the
 * current window, serves both these transitions and the time bar. A window ends only when a
 * reading arrives after its time is up.
 */
#include "modules/power_meter/framePlc2AI6DO1Reg.h"

#include "device/UiNumber.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"
#include "platform/InputRules.h"
#include "platform/TextRoom.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// These markers are stored in FChannelResult and in the status cells and are compared as text; the
// delegate turns them into the words the operator reads, so the wording can change without
// touching the comparisons.
const char *const TFrameP3Reg::ResultNoReg = "#NOREG";
const char *const TFrameP3Reg::ResultSuccess = "#SUCCESS";
const char *const TFrameP3Reg::ResultError = "#ERROR";

namespace {

// 2^27 is the code's unit: a gain code of 0 stands for a ratio of 1, and a code of 2^27 for a
// ratio of 2.
constexpr double Two27 = 134217728.0;

// Drops the fraction towards zero, so 13421772.8 gives 13421772 and -0.9 gives 0.
std::optional<int32_t> TruncatedCode(double value)
{
    // Infinity and NaN come from divisions by zero or nearly zero in the formulas, and converting
    // them to an integer is undefined behaviour.
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // The range is tested after truncation, so 2147483647.9 still fits. Both limits are exact in a
    // double, and the cast below relies on this check.
    if (whole < -2147483648.0 || whole > 2147483647.0)
        return std::nullopt;
    return int32_t(whole);
}

qint64 MonotonicMs()
{
    // The clock starts at the first call and is shared by the panels without their own Clock, so a
    // value means something only as a difference from another.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Status cells: the result on its colour, or the error over the time bar.
class TStatusDelegate : public QStyledItemDelegate
{
public:
    // The frame is the Qt parent, which deletes the delegate, and also the source of the time bar,
    // so the reference stays valid while the grid paints.
    explicit TStatusDelegate(TFrameP3Reg &frame) : QStyledItemDelegate(&frame), FFrame(frame) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() == 0 || index.column() != 2) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString text = index.data().toString();
        QColor background = Qt::white;
        QColor pen = option.palette.color(QPalette::Text);
        const QString shown = Shown(text);
        if (text == QLatin1String(TFrameP3Reg::ResultSuccess))
            background = QColor(20, 209, 0), pen = Qt::white;
        else if (text == QLatin1String(TFrameP3Reg::ResultError))
            background = QColor(255, 0, 0), pen = Qt::white;
        else if (text == QLatin1String(TFrameP3Reg::ResultNoReg))
            background = QColor(192, 192, 192), pen = Qt::white;
        painter->save();
        painter->fillRect(option.rect, background);
        // A background still white means the text is none of the three results: an error value or
        // an empty cell. The bar is drawn there alone and shrinks towards the left: with 0.75 of
        // the window remaining, a cell 100 pixels wide gets 75 grey pixels. It goes under the
        // text, so the error stays readable.
        if (background == Qt::white) {
            const double remaining = FFrame.RemainingFraction();
            if (remaining > 0)
                painter->fillRect(QRect(option.rect.left(), option.rect.top(), int(remaining * option.rect.width()),
                                        option.rect.height()),
                                  QColor(192, 192, 192));
        }
        painter->setPen(pen);
        painter->drawText(option.rect, Qt::AlignCenter, shown);
        painter->restore();
    }

    // A status cell has room for the longest of its results, whichever it shows.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() == 0 || index.column() != 2)
            return QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics metrics(option.font);
        // The present text is measured too, because an error value can be wider than the result
        // words.
        int width = metrics.horizontalAdvance(Shown(index.data().toString()));
        for (const char *result : {TFrameP3Reg::ResultSuccess, TFrameP3Reg::ResultError, TFrameP3Reg::ResultNoReg})
            width = std::max(width, metrics.horizontalAdvance(Shown(QLatin1String(result))));
        return {width + 8, metrics.height() + 2};
    }

private:
    // What a status cell shows for the result it holds.
    static QString Shown(const QString &text)
    {
        if (text == QLatin1String(TFrameP3Reg::ResultSuccess))
            return QStringLiteral("Успешно");
        if (text == QLatin1String(TFrameP3Reg::ResultError))
            return QStringLiteral("Ошибка, см. лог");
        if (text == QLatin1String(TFrameP3Reg::ResultNoReg))
            return QStringLiteral("Не регулировался");
        return text;
    }

    TFrameP3Reg &FFrame;
};

// The values grid. Only the reference values (column 1, rows 1 to 3) take the cursor, by key or by
// click, so the in-place editor reaches nothing else; they take the editor (double-click, F2, typing)
// only while the panel asks for them.
class TValuesGrid final : public QTableWidget
{
public:
    // Row 0 holds the captions as ordinary cells, and rows 1 to 3 hold channels 0 to 2, so a
    // channel's row is its index plus 1.
    explicit TValuesGrid(QWidget *parent) : QTableWidget(4, 3, parent) { SetEditing(false); }

    void SetEditing(bool on)
    {
        // Not on a click on the selected cell: keys typed while it waits for a double-click would go astray.
        setEditTriggers(on ? DoubleClicked | EditKeyPressed | AnyKeyPressed : NoEditTriggers);
        // An editor still open when editing ends keeps nothing of what it holds.
        if (!on)
            if (QWidget *editor = indexWidget(currentIndex()))
                closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }

protected:
    // Up and down go from one reference value to the next (Tab and Shift+Tab leave the grid, as in
    // every table whose cells are not walked by Tab).
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override
    {
        // Without a current cell currentRow() is -1, and row 0 is the caption row; clamping turns
        // both into row 1.
        const int row = std::clamp(currentRow(), 1, 3);
        switch (action) {
        case MoveUp: return model()->index(std::max(row - 1, 1), 1);
        case MoveDown: return model()->index(std::min(row + 1, 3), 1);
        // Past the first or last reference value these two give an invalid index, meaning there is
        // no further cell, while up and down stay on the edge row.
        case MovePrevious: return row > 1 ? model()->index(row - 1, 1) : QModelIndex();
        case MoveNext: return row < 3 ? model()->index(row + 1, 1) : QModelIndex();
        case MoveHome: case MovePageUp: return model()->index(1, 1);
        case MoveEnd: case MovePageDown: return model()->index(3, 1);
        // Left and right end here and keep the cursor in column 1.
        default: return model()->index(row, 1);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press outside the cells gives an invalid index with column -1, so it is dropped like a
        // press on a caption, measured or status cell, and the current cell stays put.
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.column() == 1 && at.row() >= 1)
            QTableWidget::mousePressEvent(event);
    }
};

} // namespace

TFrameP3Reg::TFrameP3Reg(QWidget *parent) : QWidget(parent)
{
    // The stored results must not be empty at the start, since an empty one means that the channel
    // has no code.
    for (QString &result : FChannelResult)
        result = QString::fromLatin1(ResultNoReg);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    grbMain = new QGroupBox(QStringLiteral("Заголовок"), this);
    grbMain->setObjectName(QStringLiteral("grbMain"));
    outer->addWidget(grbMain);
    auto *layout = new QHBoxLayout(grbMain);
    auto *options = new QVBoxLayout;
    // Creates one option button and ties it to its tag: 0 for no change, 1 for all channels, 2 to
    // 4 for a single channel, whose index is the tag minus 2.
    const auto option = [&](QRadioButton *&button, const QString &name, const QString &caption, int tag) {
        button = new QRadioButton(caption, grbMain);
        button->setObjectName(name);
        options->addWidget(button);
        // The signal also comes from the button being switched off, so only the checked one acts:
        // going from A to B calls rbRegOptionClick() once, with 3. The tag is captured by value
        // because the connection outlives this helper's call.
        connect(button, &QRadioButton::toggled, this, [this, tag](bool checked) {
            if (checked)
                rbRegOptionClick(tag);
        });
    };
    option(rbAllChanels, QStringLiteral("rbAllChanels"), QStringLiteral("Все"), 1);
    option(rbChanelA, QStringLiteral("rbChanelA"), QStringLiteral("Канал A"), 2);
    option(rbChanelB, QStringLiteral("rbChanelB"), QStringLiteral("Канал B"), 3);
    option(rbChanelC, QStringLiteral("rbChanelC"), QStringLiteral("Канал C"), 4);
    option(rbNoChange, QStringLiteral("rbNoChange"), QStringLiteral("Не менять"), 0);
    // With signals on, this would run rbRegOptionClick(0), which writes to gridValues while that
    // is still null.
    rbNoChange->blockSignals(true);
    rbNoChange->setChecked(true);
    rbNoChange->blockSignals(false);
    // Choosing an option starts or stops a run.
    ChooseOnlyByClickOrSpace({rbAllChanels, rbChanelA, rbChanelB, rbChanelC, rbNoChange});
    layout->addLayout(options);
    gridValues = new TValuesGrid(grbMain);
    gridValues->setObjectName(QStringLiteral("gridValues"));
    gridValues->horizontalHeader()->hide();
    gridValues->verticalHeader()->hide();
    gridValues->setWordWrap(true);
    gridValues->setTabKeyNavigation(false);
    gridValues->setItemDelegate(new TStatusDelegate(*this));
    gridValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridValues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridValues->verticalHeader()->setDefaultSectionSize(20);
    // The size is the sum of the column widths and row heights that InitGrid() sets plus 2 pixels,
    // 260 by 96. Scroll bars are off, so the numbers here and there must change together.
    gridValues->setFixedSize(78 + 78 + 102 + 2, 34 + 3 * 20 + 2);
    // Every cell gets an item here, because the other methods use the result of item() without a
    // null check. InitGrid() therefore has to come after this loop.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem;
            item->setFlags(column == 1 && row > 0 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                                  : Qt::ItemIsEnabled);
            gridValues->setItem(row, column, item);
        }
    layout->addWidget(gridValues, 1);
    InitGrid();
}

qint64 TFrameP3Reg::Now() const
{
    return Clock ? Clock() : MonotonicMs();
}

void TFrameP3Reg::Log(const QString &text, int kind, bool withTime)
{
    if (OnLog)
        OnLog(text, kind, withTime);
}

// Rewrites the captions and status cells only; FChannelResult keeps its contents, and the next
// option click shows them again.
void TFrameP3Reg::InitGrid()
{
    gridValues->setRowHeight(0, 34);
    gridValues->setColumnWidth(0, 78);
    gridValues->setColumnWidth(1, 78);
    gridValues->setColumnWidth(2, 102);
    gridValues->item(0, 0)->setText(QStringLiteral("Измеренное\nзначение"));
    gridValues->item(0, 1)->setText(QStringLiteral("Эталонное\nзначение"));
    gridValues->item(0, 2)->setText(QStringLiteral("Статус"));
    gridValues->setCurrentCell(1, 1);
    for (int row = 1; row <= 3; ++row)
        gridValues->item(row, 2)->setText(QString::fromLatin1(ResultNoReg));
    GrowGridToTexts(gridValues);
}

// Copies what the panel needs from the descriptor, so later changes to the descriptor need another
// call. The limits take effect from the next evaluation on.
void TFrameP3Reg::Setup(const CoefficientDescriptor &descriptor)
{
    gridValues->item(0, 0)->setText(QStringLiteral("Измеренное\nзначение, ") + descriptor.Unit);
    gridValues->item(0, 1)->setText(QStringLiteral("Эталонное\nзначение, ") + descriptor.Unit);
    GrowGridToTexts(gridValues);
    FReferenceValue = descriptor.ReferenceValue;
    FErrorKind = descriptor.ErrorKind;
    FMaxError = descriptor.MaxError;
    FTimeLimit = descriptor.TimeLimit;
}

// During a run the third column shows errors, so its caption names their kind and unit. The end of
// the estimate window in ProcessMeasurement() puts the status caption back.
void TFrameP3Reg::SetErrorHeader()
{
    gridValues->item(0, 2)->setText(FErrorKind != 0 ? QStringLiteral("Абсолютная\nпогрешность, °")
                                                    : QStringLiteral("Приведённая\nпогрешность, %"));
    GrowGridToTexts(gridValues);
}

// Enters a state and does its entry work. States 1 to 4 restart FStateTime, from which the elapsed
// and remaining time are counted; state 0 has no window.
void TFrameP3Reg::SetState(int state)
{
    FState = state;
    const auto editing = [this](bool on) { static_cast<TValuesGrid *>(gridValues)->SetEditing(on); };
    switch (state) {
    case 0:
        editing(false);
        break;
    case 1:
        SetErrorHeader();
        FStateTime = Now();
        // The first phase of the run waits for its reference value, not the row an earlier run used.
        gridValues->setCurrentCell(FOption >= 2 && FOption <= 4 ? FOption - 1 : 1, 1);
        editing(true);
        break;
    case 2:
        // The window flags start afresh, so a code from an earlier run cannot count as this one's.
        // Until the window closes, ResultMeasured() is false for all three channels.
        FStateTime = Now();
        editing(false);
        for (int c = 0; c < 3; ++c)
            FWindowEvaluated[c] = FWindowFailed[c] = FResultMeasured[c] = false;
        break;
    case 3:
        // The time is taken before the callback, so whatever OnResultsReady does counts towards
        // the apply window.
        FStateTime = Now();
        if (OnResultsReady)
            OnResultsReady();
        break;
    case 4:
        Log(QStringLiteral("Оценка погрешности"), 0, true);
        // Only readings and ticks from here on decide the outcome: a limit exceeded before the new
        // codes were applied must not fail the channel.
        FMeasurementCount = 0;
        FTickCount = 0;
        for (bool &ok : FChannelOk)
            ok = true;
        FStateTime = Now();
        break;
    default:
        break;
    }
    // The time bar depends on the state and the clock, not on cell data, so the grid would not
    // repaint by itself.
    gridValues->viewport()->update();
}

// Handles a newly checked option. Options 1 to 4 prepare a run and leave the state to the owner;
// option 0 ends the run and returns the panel to state 0.
void TFrameP3Reg::rbRegOptionClick(int option)
{
    FOption = option;
    // Emptying the reference cells makes the operator enter new values: EvaluateChannel()
    // evaluates nothing until they parse.
    for (int row = 1; row <= 3; ++row) {
        gridValues->item(row, 0)->setText(QString());
        gridValues->item(row, 1)->setText(QString());
        gridValues->item(row, 2)->setText(FChannelResult[row - 1]);
    }
    if (option >= 1 && option <= 4) {
        FMeasurementCount = 0;
        FTickCount = 0;
        for (bool &ok : FChannelOk)
            ok = true;
        if (OnOptionSelected && !FSilentOption)
            OnOptionSelected(option);
        return;
    }
    // The log line and the callback come before SetState(0), because both may need the state being
    // left: 4 is logged as completed, other states as interrupted.
    Log(FState == 4 ? QStringLiteral("Регулировка завершена") : QStringLiteral("Регулировка прервана"), 0, true);
    if (OnOptionSelected && !FSilentOption)
        OnOptionSelected(0);
    SetState(0);
}

void TFrameP3Reg::SelectNoChange()
{
    // setChecked() calls rbRegOptionClick(0) before it returns, so the flag covers exactly that
    // call. The run still ends and is logged, but the owner gets no OnOptionSelected. If the
    // button is already checked, nothing happens.
    FSilentOption = true;
    rbNoChange->setChecked(true);
    FSilentOption = false;
}

// For measured 200, reference 220 and referenceValue 220 the ratio is 1.1, the code is 13421772
// and the error is 20 / 220 x 100, about 9.09 percent. The error is unsigned and relative to
// referenceValue, not to the reference typed in.
TFrameP3Reg::TEvaluation TFrameP3Reg::EvaluateGain(double measured, double reference, double referenceValue)
{
    if (measured == 0)
        return {std::nullopt, QStringLiteral("измеренное значение равно 0")};
    // An int32 code covers ratios from -15 to just under 17, as 2^31 / 2^27 is 16; a very small
    // measured value therefore ends as out of range.
    const std::optional<int32_t> code = TruncatedCode(Two27 * reference / measured - Two27);
    if (!code)
        return {std::nullopt, QStringLiteral("коэффициент вне допустимого диапазона")};
    return {ChannelValues{*code, std::fabs(measured - reference) / referenceValue * 100}, QString()};
}

TFrameP3Reg::TEvaluation TFrameP3Reg::EvaluatePhase(double measured, double reference)
{
    // Adding 180 before the remainder and subtracting it after wraps the angle: 350 gives 530,
    // then 170, then -10. A reference of 180 becomes -180.
    double x = std::fmod(reference + 180, 360);
    // fmod keeps the sign of its first argument: -200 gives -20, which becomes 340 and then 160.
    if (x < 0)
        x += 360;
    const double error = measured - (x - 180);
    const double phi = error * M_PI / 180;
    const double pi40 = 0.07853981633974483, sinPi40 = 0.07845909572784494, pi20 = 0.15707963267948966;
    // No error gives code 0, as the two sines cancel. An error of 1 degree gives about 0.125 x
    // 2^27, near 16.8 million. Close to 9 degrees (pi/20) the divisor approaches 0 and the code
    // leaves the int32 range, so TruncatedCode() rejects it.
    const std::optional<int32_t> code = TruncatedCode((std::sin(phi - pi40) + sinPi40) * Two27 / std::sin(pi20 - phi));
    if (!code)
        return {std::nullopt, QStringLiteral("коэффициент вне допустимого диапазона")};
    return {ChannelValues{*code, error}, QString()};
}

// Evaluates one reading against the reference in the grid and returns whether the channel still
// counts as good. The measured value is shown even when no evaluation follows.
bool TFrameP3Reg::EvaluateChannel(int channel, double measured)
{
    if (channel < 0 || channel > 2)
        return false;
    const int row = channel + 1;
    gridValues->item(row, 0)->setText(UiFixedText(measured, 5));
    // The reference is read from the cell at each reading, so an edited value takes effect with
    // the next one.
    const std::optional<double> reference = ParseUiNumber(gridValues->item(row, 1)->text());
    // A gain cannot be adjusted to a reference of 0, but 0 degrees is a valid phase. A missing
    // reference leaves FChannelOk as it was, yet inside the measuring window it bars the channel
    // from getting a result.
    if (!reference || (FErrorKind == 0 && *reference == 0)) {
        gridValues->item(row, 2)->setText(QString());
        FWindowFailed[channel] = FWindowFailed[channel] || FState == 2;
        return FChannelOk[channel];
    }
    const TEvaluation evaluation =
        FErrorKind != 0 ? EvaluatePhase(measured, *reference) : EvaluateGain(measured, *reference, FReferenceValue);
    if (!evaluation.Values) {
        // Not evaluable: nothing to write for this channel, and it cannot succeed.
        gridValues->item(row, 2)->setText(QString());
        // The reason is logged while the channel still counts as good, and the flag drops right
        // after, so a series of bad readings does not repeat the line.
        if (FChannelOk[channel])
            Log(QStringLiteral("    Канал %1: %2").arg(PhaseLetter(channel), evaluation.Reason), 2, false);
        FChannelOk[channel] = false;
        FWindowFailed[channel] = FWindowFailed[channel] || FState == 2;
        return false;
    }
    FCurrentValues[channel] = *evaluation.Values;
    FWindowEvaluated[channel] = FWindowEvaluated[channel] || FState == 2;
    const double error = evaluation.Values->Error;
    gridValues->item(row, 2)->setText(UiFixedText(error, 5));
    // The flag latches: one reading at or over the limit fails the channel until a new option or
    // state 4 sets it again. An error equal to FMaxError already fails.
    FChannelOk[channel] = FChannelOk[channel] && std::fabs(error) < FMaxError;
    return FChannelOk[channel];
}

// A number in the status cell is the sign of an evaluation, since EvaluateChannel() empties the
// cell when it fails. With option 0 no channel is covered and the answer is true.
bool TFrameP3Reg::AllChannelsEvaluated() const
{
    for (int c = 0; c < 3; ++c) {
        const bool covered = FOption == 1 || FOption == c + 2;
        if (covered && !ParseUiNumber(gridValues->item(c + 1, 2)->text()))
            return false;
    }
    return true;
}

TFrameP3Reg::ChannelValues TFrameP3Reg::GetChannelValues(int channel) const
{
    // These are the results kept when the measuring window closed or set from the module, not the
    // latest reading; a channel outside 0 to 2 gives zeros.
    return channel >= 0 && channel < 3 ? FResultValues[channel] : ChannelValues{};
}

void TFrameP3Reg::SetChannelResults(const int32_t codes[3])
{
    for (int c = 0; c < 3; ++c)
        SetChannelResult(c, codes[c]);
}

void TFrameP3Reg::SetChannelResult(int channel, std::optional<int32_t> code, bool replaceAdjusted)
{
    if (channel < 0 || channel > 2)
        return;
    if (FChannelResult[channel] == QLatin1String(ResultSuccess) && !replaceAdjusted)
        return;
    // Without a code the channel keeps no other's: nothing passes for the module's.
    FResultValues[channel].Code = code.value_or(0);
    // The empty text is what makes CodeKnown() false, so the code and this text must be set
    // together.
    FChannelResult[channel] = code ? QString::fromLatin1(ResultNoReg) : QString();
    StatusCell(channel)->setText(FChannelResult[channel]);
}

QTableWidgetItem *TFrameP3Reg::StatusCell(int channel) const
{
    return gridValues->item(channel + 1, 2);
}

void TFrameP3Reg::Tick()
{
    // Ticks count in the estimate window alone, where they show that the owner was still asking
    // for values.
    if (FState == 4)
        ++FTickCount;
    gridValues->viewport()->update();
}

void TFrameP3Reg::SetEnabled(bool enabled)
{
    FPanelEnabled = enabled;
    // Disabling the direct children is enough, as nested widgets follow their parents; the group
    // box itself stays enabled.
    for (QWidget *child : grbMain->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled);
    gridValues->viewport()->update();
}

double TFrameP3Reg::RemainingFraction() const
{
    qint64 window = 0;
    switch (FState) {
    // The conversion comes before the multiplication, which would otherwise wrap in 32 bits from
    // 4294968 seconds on.
    case 1: window = qint64(FTimeLimit) * 1000; break;
    case 2: window = MeasureWindowMs; break;
    case 3: window = ApplyWindowMs; break;
    case 4: window = EstimateWindowMs; break;
    default: return 0;
    }
    const qint64 elapsed = Now() - FStateTime;
    // At 1750 ms of a 7000 ms window this gives 0.75. A time limit of 0 gives 0 without dividing.
    return window > 0 && elapsed < window ? 1.0 - double(elapsed) / double(window) : 0;
}

void TFrameP3Reg::ProcessMeasurement(const double values[3])
{
    // Kept in a local because checking rbNoChange at the end sets FOption to 0, and OnMeasured
    // still needs the option that was run.
    const int option = FOption;
    if (option < 1 || option > 4)
        return;
    bool evaluated[3] = {};
    for (int c = 0; c < 3; ++c)
        if (option == 1 || option == c + 2) {
            EvaluateChannel(c, values[c]);
            evaluated[c] = true;
        }
    const qint64 elapsed = Now() - FStateTime;
    switch (FState) {
    case 2:
        // With readings at 6900 and 7100 ms the window closes at 7100, and that last reading is
        // still part of it, as it was evaluated above in state 2.
        if (elapsed > MeasureWindowMs) {
            // A channel whose readings stopped being evaluable keeps older values in FCurrentValues:
            // they are not this run's result and must not be written.
            for (int c = 0; c < 3; ++c) {
                if (!evaluated[c])
                    continue;
                // One failed evaluation in the window is enough to leave the channel without a
                // result, even if later readings were good.
                FResultMeasured[c] = FWindowEvaluated[c] && !FWindowFailed[c];
                if (FResultMeasured[c]) {
                    FResultValues[c] = FCurrentValues[c];
                } else {
                    FChannelResult[c] = QString::fromLatin1(ResultNoReg);
                    Log(QStringLiteral("    Канал %1: не оценён, коэффициент не записан").arg(PhaseLetter(c)), 2, false);
                }
            }
            // This comes after the loop because SetState(3) calls OnResultsReady, whose receiver
            // can then read finished results through ResultMeasured() and GetChannelValues().
            SetState(3);
        }
        break;
    case 3:
        // Readings in the apply window change cells and flags but decide nothing, since
        // SetState(4) resets the flags.
        if (elapsed > ApplyWindowMs)
            SetState(4);
        break;
    case 4:
        ++FMeasurementCount;
        if (elapsed > EstimateWindowMs) {
            // The owner's ticks ask the module for values: none in the window means the link was lost.
            if (FTickCount > 0) {
                for (int c = 0; c < 3; ++c) {
                    // A channel without a result keeps its "not adjusted" mark instead of being
                    // judged by a code that was not written.
                    if (!evaluated[c] || !FResultMeasured[c])
                        continue;
                    FChannelResult[c] = QString::fromLatin1(FChannelOk[c] ? ResultSuccess : ResultError);
                    QString line = QStringLiteral("    Канал %1: %2%3")
                                       .arg(PhaseLetter(c), UiFixedText(FCurrentValues[c].Error, 5),
                                            FErrorKind != 0 ? QStringLiteral("°") : QStringLiteral("%"));
                    if (!FChannelOk[c])
                        line += QStringLiteral(" Ошибка! Превышение максимально допустимой погрешности!");
                    Log(line, FChannelOk[c] ? 0 : 2, false);
                }
            } else {
                Log(QStringLiteral("Потеря связи с модулем в процессе измерений"), 2, true);
            }
            gridValues->item(0, 2)->setText(QStringLiteral("Статус"));
            // Runs rbRegOptionClick(0) at once, which shows the results stored above, logs
            // completion because the state is still 4, and enters state 0. OnMeasured therefore
            // finds the panel idle.
            rbNoChange->setChecked(true);
            if (OnMeasured)
                OnMeasured(option);
        }
        break;
    default:
        break;
    }
}
