/*
 * Lets the user tick stages and then hands them out one by one in list order. "Продолжить >>" goes
 * through close() and closeEvent to FormCloseQuery, which stores the first ticked row in
 * CurrentStage or refuses to close. After that the caller drives NextStage, which works on the
 * same ticks and CurrentStage. Row numbers count from 0, while the numbers in the texts count from
 * 1.
 */
#include "instruments/frmThermalPairSelector.h"

#include "platform/ScreenFit.h"
#include "platform/TextRoom.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The position is the stage index: "13. 10М" is index 12. The order must therefore match what the
// users of CurrentStage and NextStage expect.
const char *const StageTexts[TformThermalPairSelector::StageCount] = {
    "1. Pt 10", "2. Pt 50", "3. Pt 100", "4. Pt 200", "5. Pt 500", "6. Pt 1000", "7. 10П", "8. 46П",
    "9. 50П", "10. 100П", "11. 500П", "12. 1000П", "13. 10М", "14. 50М", "15. 53М", "16. 100М",
    "17. Cu 10", "18. Cu 50", "19. Cu 100", "20. 100Н (Ni 100)", "21. 120Н (Ni 120)", "22. 200Н (Ni 200)",
    "23. 500Н (Ni 500)", "24. 1000Н (Ni 1000)", "25. R (ТПП13)", "26. S (ТПП10)", "27. B", "28. L", "29. E",
    "30. K", "31. N", "32. J", "33. T", "34. M", "35. A-1", "36. A-2", "37. A-3", "38. Напряжение -80..80 мВ",
    "39. Сопротивление 0-1100", "40. Сопротивление 0-2100",
};

} // namespace

TformThermalPairSelector *formThermalPairSelector = nullptr;

const QString TformThermalPairSelector::NothingTickedText = QStringLiteral("Должен быть включен хотябы один диапазон!");

TformThermalPairSelector::TformThermalPairSelector(MessageBoxFn messageBox, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FMessageBox(std::move(messageBox))
{
    setObjectName(QStringLiteral("formThermalPairSelector"));
    setWindowTitle(QStringLiteral(" Выберете стартовый этап процедуры поверки"));
    setModal(true);
    setFixedSize(265, 639);

    auto *caption = new QLabel(QStringLiteral("Этапы поверки, начать с:"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);

    lbStages = new QListWidget(this);
    lbStages->setObjectName(QStringLiteral("lbStages"));
    for (const char *text : StageTexts) {
        auto *item = new QListWidgetItem(QString::fromUtf8(text), lbStages);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so this is needed even for
        // unticked.
        item->setCheckState(Qt::Unchecked);
    }
    lbStages->setCurrentRow(0);

    btnSelectAll = new QPushButton(QStringLiteral("Включить ВСЕ"), this);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnUnSelectAll = new QPushButton(QStringLiteral("Снять ВСЕ"), this);
    btnUnSelectAll->setObjectName(QStringLiteral("btnUnSelectAll"));
    btnNext = new QPushButton(QStringLiteral("Продолжить >>"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // With auto-default off on all three buttons, Enter presses none of them and cannot end the
    // selection by accident.
    btnNext->setAutoDefault(false);
    btnSelectAll->setAutoDefault(false);
    btnUnSelectAll->setAutoDefault(false);

    auto *ticks = new QHBoxLayout;
    ticks->addWidget(btnSelectAll);
    ticks->addWidget(btnUnSelectAll);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(lbStages, 1);
    layout->addLayout(ticks);
    layout->addWidget(btnNext);
    // The designed size, grown where this font needs more: every stage shows without scrolling where
    // the screen has room for it; on a lower screen the list scrolls.
    GrowListToItems(lbStages);
    // Takes the larger value on each axis: a layout needing 250 x 900 gives 265 x 900.
    FDesigned = size().expandedTo(layout->totalMinimumSize());
    // Dropped only after the measurement above, which needs it; from here on the list may become
    // lower than its contents.
    lbStages->setMinimumHeight(0);
    setFixedSize(FDesigned);

    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SetAllTicks(true); });
    connect(btnUnSelectAll, &QPushButton::clicked, this, [this] { SetAllTicks(false); });
    connect(btnNext, &QPushButton::clicked, this, [this] { close(); });
}

void TformThermalPairSelector::SetAllTicks(bool ticked)
{
    for (int i = 0; i < lbStages->count(); ++i)
        lbStages->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Only ticks count, not the highlighted row: with rows 4 and 9 ticked, CurrentStage becomes 4.
// With none it becomes -1 and closing is refused, even if there is no message box function to say
// why.
bool TformThermalPairSelector::FormCloseQuery()
{
    for (int i = 0; i < lbStages->count(); ++i) {
        if (lbStages->item(i)->checkState() == Qt::Checked) {
            CurrentStage = i;
            return true;
        }
    }
    CurrentStage = -1;
    if (FMessageBox)
        FMessageBox(this, QMessageBox::NoIcon, QApplication::applicationDisplayName(), NothingTickedText, QMessageBox::Ok);
    return false;
}

void TformThermalPairSelector::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // The base closeEvent would end in reject(), so it is not called; done() makes exec() return
    // Accepted.
    QDialog::done(QDialog::Accepted);
}

// Skips the tick check. CurrentStage keeps its earlier value, so the caller must go by the
// Rejected result.
void TformThermalPairSelector::reject()
{
    QDialog::done(QDialog::Rejected);
}

void TformThermalPairSelector::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres on the owner's top-level window: with its centre at (800, 500), a 265 x 639 dialog
    // goes to (668, 181).
    if (QWidget *owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    // Comes after the move, which can push the window past a screen edge.
    KeepOnScreen(this, FDesigned);
}

uint32_t TformThermalPairSelector::NextStage()
{
    const int count = lbStages->count();
    if (CurrentStage >= 0 && CurrentStage < count)
        lbStages->item(CurrentStage)->setCheckState(Qt::Unchecked);
    // Starts at the current row, whose tick was just cleared: with 2, 5 and 7 ticked and
    // CurrentStage 2, the result is 5. Ticks above the current row are not visited. A CurrentStage
    // of -1 clears nothing and searches from row 0.
    for (int i = std::max(CurrentStage, 0); i < count; ++i) {
        if (lbStages->item(i)->checkState() == Qt::Checked) {
            CurrentStage = i;
            return uint32_t(i);
        }
    }
    // With forty rows this is 41, beyond the last index 39, so it cannot be mistaken for a stage.
    return uint32_t(count + 1);
}
