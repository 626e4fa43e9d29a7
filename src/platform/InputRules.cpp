#include "platform/InputRules.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTableView>
#include <QWheelEvent>
#include <QWindow>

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

// The control that the wheel over `window` at `position` would change without its focus: null when
// there is none, or when Qt sends the wheel elsewhere (a popup open, a modal window over this one).
QWidget *UnfocusedValueControl(const QWindow *window, QPointF position)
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
        return control && !HoldsFocus(control) ? control : nullptr;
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

// Whether the current cell of `table` is the last cell Tab reaches (`forward`), or the first cell
// Shift+Tab reaches: the visible, enabled cell nearest to that end, from which the table would start
// again at the other end.
bool AtEndOfTabWalk(const QTableView *table, bool forward)
{
    const QModelIndex current = table->currentIndex();
    const QAbstractItemModel *model = table->model();
    if (!current.isValid() || !model)
        return false;
    const int rows = model->rowCount(table->rootIndex());
    const int columns = model->columnCount(table->rootIndex());
    for (int step = 0; step < rows * columns; ++step) {
        const int visual = forward ? rows * columns - 1 - step : step;
        const int row = table->verticalHeader()->logicalIndex(visual / columns);
        const int column = table->horizontalHeader()->logicalIndex(visual % columns);
        if (table->isRowHidden(row) || table->isColumnHidden(column))
            continue;
        const QModelIndex cell = model->index(row, column, table->rootIndex());
        if (cell.flags() & Qt::ItemIsEnabled)
            return cell.row() == current.row() && cell.column() == current.column();
    }
    return true;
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

// Tab or Shift+Tab pressed on `focus`: the focus leaves the table that holds it, where the table's
// own walk over its cells ends or it has none. False when the key stays with the table.
bool LeaveTable(QWidget *focus, const QKeyEvent &key)
{
    if ((key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab)
        || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QTableView *table = Holder<QTableView>(focus);
    if (!table)
        return false;
    const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
    if (table->tabKeyNavigation() && !AtEndOfTabWalk(table, forward))
        return false;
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

} // namespace

bool TInputRules::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWindowType()) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QWidget *control = UnfocusedValueControl(static_cast<QWindow *>(watched), wheel->position());
        if (!control)
            return false;
        PassWheelOn(control, *wheel);
        return true;
    }
    // Only where the key starts, with the focus; not again on its way to the parents.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && watched == QApplication::focusWidget())
        return LeaveTable(static_cast<QWidget *>(watched), *static_cast<QKeyEvent *>(event));
    return false;
}
