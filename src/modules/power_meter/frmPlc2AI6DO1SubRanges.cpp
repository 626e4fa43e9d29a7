// The current sub-ranges of the adjustment tab: the boxes that choose them, the grid of their bounds,
// the check of the bounds and their upload into the module.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/TextRoom.h"

#include <QCheckBox>
#include <QTableWidget>

// The scan runs from the top down, so the first checked box is the answer. Box 0 is not looked at,
// because 0 is also the result when none of boxes 1 to 4 is checked. A result of n means n + 1
// sub-ranges in use and 2 * n bounds to check.
int TformPlc2AI6DO1::HighestIntervalInUse() const
{
    // A box that shows its sub-range unknown (partly checked) puts none in use.
    for (int k = 4; k >= 1; --k)
        if (chbUseInterval[k]->checkState() == Qt::Checked)
            return k;
    return 0;
}

// Keeps the checked boxes one unbroken run from 0: those below the clicked box are checked, those
// above it are cleared, and the clicked box keeps the state it came with. With boxes 0 to 3
// checked, clearing box 2 also clears 3 and leaves n = 1.
void TformPlc2AI6DO1::chbUseIntervalClick(int box)
{
    // The flag is shared with grdIntervalsSetEditText, so the check states and cell texts set
    // below start neither handler again.
    if (FIntervalClickRunning)
        return;
    FIntervalClickRunning = true;
    // By check state: a box that shows its sub-range unknown is partly checked, which reads as checked.
    for (int k = 0; k < 5; ++k)
        if (k != box)
            chbUseInterval[k]->setCheckState(k < box ? Qt::Checked : Qt::Unchecked);
    if (box == 0)
        chbUseInterval[0]->setCheckState(Qt::Checked);
    // Rows 1 to n + 1 come into use, and their dashes turn into 0 as a start for editing. Except
    // in the first cell, such a 0 does not pass ThresholdsValid, so a bound left unfilled stops
    // the upload.
    const int n = HighestIntervalInUse();
    for (int row = 1; row <= n + 1; ++row)
        for (int column = 0; column < 2; ++column)
            if (grdIntervals->item(row, column)->text() == QLatin1String("--"))
                grdIntervals->item(row, column)->setText(QStringLiteral("0"));
    // The last sub-range in use is open upwards. For n = 1, rows 1 and 2 are in use, the end in
    // row 2 shows dashes, and rows 3 to 5 are dashed whole.
    grdIntervals->item(n + 1, 1)->setText(QStringLiteral("--"));
    for (int row = n + 2; row < 6; ++row)
        for (int column = 0; column < 2; ++column)
            grdIntervals->item(row, column)->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

// A count outside 1 to 4 falls back to box 0, which leaves sub-range 0 alone in use. The box is
// checked before the click handler runs because the handler leaves the clicked box's own state as
// it finds it.
void TformPlc2AI6DO1::ShowIntervalCount(int n)
{
    const int box = n >= 1 && n <= 4 ? n : 0;
    chbUseInterval[box]->setCheckState(Qt::Checked);
    chbUseIntervalClick(box);
}

// The count comes first, since ShowIntervalCount lays out the rows. The boxes are then shown again
// with regard to unknown words, and the bounds are filled in last.
void TformPlc2AI6DO1::ShowSubRanges(const TDevicePlc2AI6DO1 &m)
{
    const int n = m.GetIntervalCount();
    ShowIntervalCount(n);
    for (int k = 1; k <= 4; ++k)
        UnknownValue::Show(chbUseInterval[k], m, TDevicePlc2AI6DO1::SubRangeWords(k), k <= n);
    // The flag stays up while the cells are filled; otherwise the edit handler could put dashes
    // over a bound when an unknown box lowers HighestIntervalInUse.
    FIntervalClickRunning = true;
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    for (int row = 1; row <= 5; ++row)
        grdIntervals->item(row, 1)->setText(QStringLiteral("--"));
    // Pass k writes the end of sub-range k and the start of sub-range k + 1. For k = 0, threshold
    // 2 goes to the end cell of row 1 and threshold 1 to the start cell of row 2, the same places
    // as in ThresholdCells.
    for (int k = 0; k < n; ++k) {
        grdIntervals->item(k + 1, 1)->setText(UiNumberText(m.GetThreshold(2 * k + 2)));
        grdIntervals->item(k + 2, 0)->setText(UiNumberText(m.GetThreshold(2 * k + 1)));
    }
    // Indexes 0 and 9 are left out: they are the fixed 0 at the start and the dashes at the end of
    // the last row.
    for (int i = 1; i <= 8; ++i) {
        QTableWidgetItem *cell = ThresholdCell(i);
        UnknownValue::Show(cell, m, TDevicePlc2AI6DO1::ThresholdWords(i), cell->text());
    }
    FIntervalClickRunning = false;
    GrowGridToTexts(grdIntervals);
}

void TformPlc2AI6DO1::ShowSubRangesUnknown(const TDevicePlc2AI6DO1 &m)
{
    // Sub-range 0 is always in use, from 0; the end of sub-range 4 is never a bound.
    FIntervalClickRunning = true;
    chbUseInterval[0]->setCheckState(Qt::Checked);
    for (int k = 1; k <= 4; ++k)
        UnknownValue::Show(chbUseInterval[k], m, TDevicePlc2AI6DO1::SubRangeWords(k), false);
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    grdIntervals->item(5, 1)->setText(QStringLiteral("--"));
    for (int i = 1; i <= 8; ++i)
        UnknownValue::Show(ThresholdCell(i), m, TDevicePlc2AI6DO1::ThresholdWords(i), QString());
    FIntervalClickRunning = false;
}

// True means the upload must not go on. Without a model the set of missing blocks is empty, and
// btnUploadThresholdsClick has already turned that case away.
bool TformPlc2AI6DO1::SubRangesRefused()
{
    const UnknownValue::TMissing missing =
        DeviceModel ? UnknownValue::Missing(*DeviceModel, TDevicePlc2AI6DO1::SubRangeBlocks(), this) : UnknownValue::TMissing{};
    return UnreadAdjustmentRefused(missing.Words, WriteAdvice(missing));
}

// Puts the fixed cells back after an edit: the first start is 0, and what lies beyond the last
// bound in use is dashes. For n = 1 an edit survives in the end of row 1 and the start of row 2.
void TformPlc2AI6DO1::grdIntervalsSetEditText(int row, int column)
{
    if (FIntervalClickRunning || row < 1)
        return;
    FIntervalClickRunning = true;
    QTableWidgetItem *item = grdIntervals->item(row, column);
    const int highestRow = HighestIntervalInUse() + 1;
    if (column == 0 && row == 1)
        item->setText(QStringLiteral("0"));
    else if (row > highestRow || (row == highestRow && column == 1))
        item->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

namespace {

// Cell (column, row) of grdIntervals holding threshold index i.
const std::pair<int, int> ThresholdCells[10] = {{0, 1}, {0, 2}, {1, 1}, {0, 3}, {1, 2},
                                                {0, 4}, {1, 3}, {0, 5}, {1, 4}, {1, 5}};

} // namespace

// The table holds column before row while item() takes the row first, hence second before first.
// Index 1 is {0, 2}: row 2, column 0.
QTableWidgetItem *TformPlc2AI6DO1::ThresholdCell(int index) const
{
    return grdIntervals->item(ThresholdCells[index].second, ThresholdCells[index].first);
}

// A text that is not a number reads as 0, so unused cells can be read along with the used ones.
double TformPlc2AI6DO1::IntervalCell(int column, int row) const
{
    return ParseUiNumber(grdIntervals->item(row, column)->text()).value_or(0.0);
}


// The bounds must rise strictly in index order. That order puts the start of the next sub-range
// before the end of the current one, so neighbours have to overlap: a start of 3.95 with an end of
// 4.05 passes, the reverse does not. With n = 0 nothing is checked and the result is true.
bool TformPlc2AI6DO1::ThresholdsValid() const
{
    const int count = 2 * HighestIntervalInUse();
    double previous = 0;
    for (int i = 1; i <= count; ++i) {
        const auto [column, row] = ThresholdCells[i];
        const std::optional<double> value = ParseUiNumber(grdIntervals->item(row, column)->text());
        // The negated comparison also refuses a value that is not a number, which would slip
        // through a plain "less or equal" test.
        if (!value || !(*value > previous))
            return false;
        previous = *value;
    }
    return true;
}

std::array<double, 10> TformPlc2AI6DO1::ThresholdsFromView() const
{
    std::array<double, 10> thresholds{};
    for (int i = 0; i < 10; ++i)
        thresholds[size_t(i)] = IntervalCell(ThresholdCells[i].first, ThresholdCells[i].second);
    return thresholds;
}

// Draws the sub-ranges as overlapping bars around a row of their numbers. U and V are the bounds
// and bars of sub-ranges 0, 2 and 4 above it, M and L those of 1 and 3 below. For n = 1 the upper
// line shows thresholds 0 and 2, the lower one threshold 1.
void TformPlc2AI6DO1::LogThresholdUpload(const std::array<double, 10> &thresholds)
{
    const int n = HighestIntervalInUse();
    const auto F = [&thresholds](int i) { return UiFixedText(thresholds[size_t(i)], 3); };
    QString U = F(0), V = QStringLiteral("  |-----------");
    if (n >= 1) { U += "       " + F(2); V += "|"; }
    if (n >= 2) { U += "   " + F(3); V += "       |-----------"; }
    if (n >= 3) { U += "       " + F(6); V += "|"; }
    if (n == 4) { U += "   " + F(7); V += "       |-----------"; }
    QString entry = QStringLiteral("Загрузка порогов в модуль:\n\n") + "   " + U + "\n" + "   " + V + "\n" + "   ";
    for (int i = 0; i <= n; ++i)
        entry += QStringLiteral("       -%1-").arg(i);
    entry += QStringLiteral("     <- Поддиапазоны\n");
    QString L = QStringLiteral("   "), M = QStringLiteral("   ");
    if (n >= 1) { L += "          " + F(1); M += "            |-----------"; }
    if (n >= 2) { L += "       " + F(4); M += "|"; }
    if (n >= 3) { L += "   " + F(5); M += "       |-----------"; }
    if (n == 4) { L += "       " + F(8); M += "|"; }
    entry += M + "\n" + L + "\n";
    AddToRegLog(entry, true, 0);
}

void TformPlc2AI6DO1::btnUploadThresholdsClick()
{
    if (!DeviceModel || SubRangesRefused())
        return;
    if (!ThresholdsValid()) {
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, QStringLiteral("Пороги установлены некорректно"),
                              QMessageBox::Ok);
        return;
    }
    // One reading of the grid serves both the log and the write, so the entry shows exactly the
    // bounds that are sent. It is logged before the outcome is known; a failure adds its own entry
    // later.
    const std::array<double, 10> thresholds = ThresholdsFromView();
    LogThresholdUpload(thresholds);
    SendThresholds(thresholds, {});
}

// Needs a model, which the button handler has checked. An empty `ended` is allowed; a given one is
// also called when the write is blocked, and then before this method returns.
void TformPlc2AI6DO1::SendThresholds(const std::array<double, 10> &thresholds, std::function<void(bool ok)> ended)
{
    const auto finished = [this, ended = std::move(ended)](const TCommandSequence::TResult &result) {
        // The module applies the bounds once it has taken them; the store code keeps them.
        if (!result.Ok)
            AddToRegLog(UntakenWriteText(QStringLiteral("Пороги"), QStringLiteral("записаны"), QStringLiteral("сохранены"),
                                         result.Step == TDevicePlc2AI6DO1::ThresholdsStoreStepName(), result.Outcome,
                                         result.Reason),
                        true, 2);
        CoefficientWritesChanged();
        if (ended)
            ended(result.Ok);
    };
    const QString blocked = CoefficientWritesBlocked();
    if (!blocked.isEmpty()) {
        // A blocked write is reported through the same handler as a sent one. The step name is
        // that of the bounds, not of the store code, so the log says they were not written.
        TCommandSequence::TResult result;
        result.Step = TDevicePlc2AI6DO1::ThresholdsStepName();
        result.Reason = blocked;
        result.Outcome = TCommandOutcome::Dropped;     // never sent
        finished(result);
        return;
    }
    TDevicePlc2AI6DO1::WriteThresholds(*FCoefficientWrites, thresholds);
    FCoefficientWrites->Start(DeviceModel->Link, finished);
    CoefficientWritesChanged();
}
