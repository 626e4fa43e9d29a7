#include "platform/InputRules.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTableView>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>

namespace {

// The nearest widget at or above `widget`, within its window, of that class.
template <class T>
T *Holder(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto *holder = qobject_cast<T *>(w))
            return holder;
    return nullptr;
}

bool HoldsFocus(const QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The control that the wheel over `window` at `position` would change without the user's choice:
// null when there is none, when the user gave it the focus (`chosen`), or when Qt sends the wheel
// elsewhere (a popup open, a modal window over this one).
QWidget *UnchosenValueControl(const QWindow *window, QPointF position, const QWidget *chosen)
{
    if (QApplication::activePopupWidget())
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != top)
            return nullptr;
        QWidget *under = top->childAt(position.toPoint());
        QWidget *control = under ? Holder<QComboBox>(under) : nullptr;
        if (!control && under)
            control = Holder<QAbstractSpinBox>(under);
        if (!control || (chosen && chosen == QApplication::focusWidget() && HoldsFocus(control)))
            return nullptr;
        return control;
    }
    return nullptr;
}

// The wheel handed to what holds `control`, from its parent up, as Qt hands on a wheel event that
// its receiver ignored, until one takes it.
void PassWheelOn(QWidget *control, const QWheelEvent &wheel)
{
    for (QWidget *w = control; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
        w = w->parentWidget();
        QWheelEvent passed(w->mapFromGlobal(wheel.globalPosition()), wheel.globalPosition(), wheel.pixelDelta(),
                           wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                           wheel.source(), wheel.pointingDevice());
        passed.setTimestamp(wheel.timestamp());
        if (QCoreApplication::sendEvent(w, &passed) && passed.isAccepted())
            return;
    }
}

// Whether the user gives the focus by this: a click, Tab or Shift+Tab, a key that names the control.
bool ByUser(Qt::FocusReason reason)
{
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
           || reason == Qt::ShortcutFocusReason;
}

bool TakesInput(const QTableView *table, const QModelIndex &cell)
{
    constexpr Qt::ItemFlags input = Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return cell.isValid() && (cell.flags() & input) == input && !table->isRowHidden(cell.row())
           && !table->isColumnHidden(cell.column());
}

// The cell after `from` (before it, `forward` false) in the order the table shows its cells, row by
// row, that takes input; from no cell, the first (last) such cell. Invalid past the last (first).
QModelIndex NextInputCell(const QTableView *table, const QModelIndex &from, bool forward)
{
    const QAbstractItemModel *model = table->model();
    if (!model)
        return {};
    const int columns = model->columnCount(table->rootIndex());
    const int cells = model->rowCount(table->rootIndex()) * columns;
    const int step = forward ? 1 : -1;
    int visual = forward ? -1 : cells;
    if (from.isValid())
        visual = table->verticalHeader()->visualIndex(from.row()) * columns
                 + table->horizontalHeader()->visualIndex(from.column());
    for (visual += step; visual >= 0 && visual < cells; visual += step) {
        const QModelIndex cell = model->index(table->verticalHeader()->logicalIndex(visual / columns),
                                              table->horizontalHeader()->logicalIndex(visual % columns),
                                              table->rootIndex());
        if (TakesInput(table, cell))
            return cell;
    }
    return {};
}

// Tab (`forward`) or Shift+Tab onto a table that walks its cells: it stops on the first cell that takes
// input (the last), unless its current cell takes input. Qt would stop on the first cell shown.
void EnterTable(QTableView *table, bool forward)
{
    if (!table->tabKeyNavigation() || TakesInput(table, table->currentIndex()))
        return;
    const QModelIndex first = NextInputCell(table, {}, forward);
    if (first.isValid())
        table->setCurrentIndex(first);
}

// The control Tab (`forward`) or Shift+Tab reaches from `table` when it passes over the table's
// cells: the next or previous one in the Tab order of the window (or MDI sub-window) that holds the
// table, outside the table, that takes the focus by Tab; null when there is none.
QWidget *NextOutside(QWidget *table, bool forward)
{
    QWidget *scope = table;
    while (!scope->isWindow() && scope->windowType() != Qt::SubWindow)
        scope = scope->parentWidget();
    for (QWidget *w = forward ? table->nextInFocusChain() : table->previousInFocusChain(); w != table;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (table->isAncestorOf(w) || !scope->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisibleTo(scope)
            && w->isEnabled())
            return w;
    }
    return nullptr;
}

// Tab or Shift+Tab pressed on `focus` in a table: the table's walk goes on to its next cell that
// takes input, else the focus leaves the table. False when the key is none of these.
bool TabInTable(QWidget *focus, const QKeyEvent &key)
{
    if ((key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab)
        || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QTableView *table = Holder<QTableView>(focus);
    if (!table)
        return false;
    const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
    if (table->tabKeyNavigation()) {
        if (const QModelIndex next = NextInputCell(table, table->currentIndex(), forward); next.isValid()) {
            // As the table's own walk: the editor open (another cell's) keeps what it holds and
            // closes, and the next cell's editor opens; a table that edits every cell it makes
            // current has opened it already.
            const bool editing = focus != table;
            table->setCurrentIndex(next);
            if (editing && !(table->editTriggers() & QAbstractItemView::CurrentChanged))
                table->edit(next);
            return true;
        }
    }
    QWidget *next = NextOutside(table, forward);
    if (!next)
        return false;
    // What Qt's own Tab does besides: the scroll areas it moves through show the control.
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget *w = next->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(next);
    return true;
}

// The button an arrow key moves the focus to from `from`, as Qt moves it in a radio group: of those
// ahead in the key's direction, one in line with `from` first, the nearest along the direction; else
// the nearest of all. Null when none is ahead.
QAbstractButton *ButtonAhead(const std::vector<QPointer<QAbstractButton>> &buttons, const QAbstractButton *from,
                             int key)
{
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    const QRect target(from->mapToGlobal(QPoint(0, 0)), from->size());
    QAbstractButton *best = nullptr;
    qint64 bestScore = 0;
    for (QAbstractButton *button : buttons) {
        if (!button || button == from || !button->isVisible() || !button->isEnabled()
            || button->window() != from->window())
            continue;
        const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QPoint d = rect.center() - target.center();
        const int along = vertical ? d.y() : d.x();
        if (along == 0 || (along < 0) != back)
            continue;
        const bool inLine = vertical ? rect.left() < target.right() && target.left() < rect.right()
                                     : rect.top() < target.bottom() && target.top() < rect.bottom();
        const qint64 score = inLine ? (qint64(std::abs(along)) << 16) + std::abs(vertical ? d.x() : d.y())
                                    : (qint64(1) << 40) + qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (!best || score < bestScore) {
            best = button;
            bestScore = score;
        }
    }
    return best;
}

class TArrowKeysMoveFocus final : public QObject
{
public:
    TArrowKeysMoveFocus(const std::vector<QAbstractButton *> &buttons, QObject *parent) : QObject(parent)
    {
        for (QAbstractButton *button : buttons) {
            FButtons.emplace_back(button);
            button->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        // Taken here: the button's own handling would choose the button it moves to.
        if (QAbstractButton *next = ButtonAhead(FButtons, static_cast<QAbstractButton *>(watched), key))
            next->setFocus(key == Qt::Key_Up || key == Qt::Key_Left ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

private:
    std::vector<QPointer<QAbstractButton>> FButtons;
};

} // namespace

void ChooseOnlyByClickOrSpace(const std::vector<QAbstractButton *> &buttons)
{
    if (!buttons.empty())
        new TArrowKeysMoveFocus(buttons, buttons.front());
}

bool TInputRules::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        if (!watched->isWindowType())
            return false;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QWidget *control = UnchosenValueControl(static_cast<QWindow *>(watched), wheel->position(), FChosen);
        if (!control)
            return false;
        PassWheelOn(control, *wheel);
        return true;
    }
    case QEvent::FocusIn: {
        // Only where the focus goes; not where a control hands the event on to a part of its own.
        if (!watched->isWidgetType() || watched != QApplication::focusWidget())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The focus that goes to a popup (a combo box's list) or another window, and comes back,
        // keeps the choice: the control is chosen again when the focus comes back to it.
        const bool elsewhere = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                               || (FChosen && FChosen->window() != widget->window());
        if (ByUser(reason))
            FChosen = widget;
        else if (!elsewhere)
            FChosen = nullptr;
        if (auto *table = qobject_cast<QTableView *>(widget);
            table && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            EnterTable(table, reason == Qt::TabFocusReason);
        return false;
    }
    case QEvent::MouseButtonPress: {
        // A click on the control that has the focus chooses it as well.
        QWidget *focus = QApplication::focusWidget();
        const auto *pressed = watched->isWidgetType() ? static_cast<QWidget *>(watched) : nullptr;
        if (focus && pressed && (pressed == focus || focus->isAncestorOf(pressed)))
            FChosen = focus;
        return false;
    }
    case QEvent::KeyPress:
        // Only where the key starts, with the focus; not again on its way to the parents.
        if (watched->isWidgetType() && watched == QApplication::focusWidget())
            return TabInTable(static_cast<QWidget *>(watched), *static_cast<QKeyEvent *>(event));
        return false;
    default:
        return false;
    }
}
