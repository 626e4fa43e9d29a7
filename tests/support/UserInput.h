#pragma once

// Input as a user gives it, for window tests.
//
// The wheel and the keys reach the window the way the platform hands them to it, so that everything
// between the window and the control under the pointer or in focus takes part (Qt's focus on the wheel,
// shortcuts, application event filters, an MDI area's own keys): TurnWheel, PressKey.
//
// UserInput: keys typed into whatever has the focus, a double-click as a widget receives it, and one
// input on a named control of a window, described by a short text:
//
//   "edit|name|text"             click into the field, select what it holds (Ctrl+A), type the text
//   "step|name|n"                click into the date or time field, step its section up n times (Up)
//   "combo|name|item"            open the list with a click, go to the item with the arrow keys, Enter
//   "click|name"                 click the check box or radio button
//   "press|name"                 click the middle of a clickable picture or label
//   "item|name|text"             click the item of a list
//   "tick|name|text"             click the item of a list and tick it with Space
//   "cell|grid|row|column|text"  open the grid's editor on the cell (a click, else a double-click),
//                                select what it holds, type the text, Enter
//   "key|Return" or "key|Tab"    the key, where the focus is
//   "shown|grid|row|column|text" wait, as a user does, until the cell shows the text
//
// Input() returns an empty text when the input was made and took effect on its control, else what
// stopped it: a control hidden or disabled, a focus that never reaches it, no editor, a value not
// taken. (A combo's list ignores a click that comes within a double-click time of its opening, so
// its items are reached by keys.)

#include "EventWait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>

// The scroll area whose viewport holds `widget` nearest to it.
inline QAbstractScrollArea *ScrollAreaOf(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w)
            return area;
    return nullptr;
}

// Turns the mouse wheel by `notches` (negative: towards the user, down the page) with the pointer
// resting on `point` of `widget`.
inline void TurnWheel(QWidget *widget, QPoint point, int notches)
{
    QWidget *top = widget->window();
    const QPoint at = widget->mapTo(top, point);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(QPointF(at), QPointF(top->mapToGlobal(at)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the platform sends it to the window (sendEvent would mark it as not spontaneous).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(top->windowHandle(), &wheel);
    }
}

// A key pressed and released in the window of `widget`: it goes where that window's focus is.
inline void PressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget->window()->windowHandle(), key, modifiers);
}

namespace UserInput {

// Keys as a user types them: each goes to the widget that has the focus then.
inline void Type(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

inline void Click(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// A click where every kind of button takes it: a check box or radio button on its box, which lies
// at its left edge whatever room its text has, a push button anywhere.
inline void ClickButton(QAbstractButton *button)
{
    Click(button, QPoint(6, button->height() / 2));
}

// A double-click as a widget receives it: press, release, press, double-click, release.
inline void DoubleClick(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// The editor a grid has open on a cell, which holds the focus: inside the grid, or a field of the
// window's own placed over it. Null when there is none.
inline QWidget *CellEditor(QTableWidget *grid)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus == grid || focus->window() != grid->window())
        return nullptr;
    return grid->isAncestorOf(focus) || qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus)
               ? focus
               : nullptr;
}

// Opens the grid's editor on `cell` as a user does: a click opens it in some grids, a double-click in
// the others. The editor, or null when none opened.
inline QWidget *OpenCellEditor(QTableWidget *grid, QTableWidgetItem *cell)
{
    grid->scrollToItem(cell);
    const QPoint at = grid->visualItemRect(cell).center();
    Click(grid->viewport(), at);
    if (!CellEditor(grid))
        DoubleClick(grid->viewport(), at);
    return CellEditor(grid);
}

inline QString FocusName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()
                 : QStringLiteral("nothing");
}

// The scroll areas around `widget` bring it into view, as a user scrolls to it.
inline void ScrollTo(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(widget, 0, 0);
}

// Clicks into the field and types `text` over what it holds; a date or time field has the section
// clicked stepped up `text` times instead. Empty when the field took the keys.
inline QString TypeInto(QWidget *control, const QString &text)
{
    const QString name = control->objectName();
    ScrollTo(control);
    auto *field = qobject_cast<QDateTimeEdit *>(control);
    Click(control, field ? QPoint(8, control->height() / 2) : control->rect().center());
    if (!WaitFor([&] { return control->hasFocus(); }, 5000))
        return QStringLiteral("the focus does not reach %1 (%2 has it)").arg(name, FocusName());
    if (field) {
        const QDateTime was = field->dateTime();
        for (int n = text.toInt(); n > 0; --n)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        return field->dateTime() != was ? QString() : QStringLiteral("%1 did not change").arg(name);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(text);
    const auto *edit = qobject_cast<QLineEdit *>(control);
    const auto *combo = qobject_cast<QComboBox *>(control);     // one that takes typed text
    QString expected = text;
    if (edit && !edit->inputMask().isEmpty()) {
        QLineEdit masked;       // what the field's mask makes of the keys
        masked.setInputMask(edit->inputMask());
        masked.setText(text);
        expected = masked.text();
    }
    const QString holds = edit ? edit->text() : combo ? combo->currentText() : expected;
    return holds == expected ? QString() : QStringLiteral("%1 holds %2").arg(name, holds);
}

inline QString Input(QWidget *window, const QString &spec)
{
    const QStringList part = spec.split(u'|');
    const QString kind = part.value(0);
    const QString name = part.value(1);
    if (kind == QLatin1String("key")) {
        QTest::keyClick(QApplication::focusWidget(), name == QLatin1String("Tab") ? Qt::Key_Tab : Qt::Key_Return);
        return {};
    }
    QWidget *control = window->findChild<QWidget *>(name);
    if (!control)
        return QStringLiteral("no control %1").arg(name);
    if (!control->isVisible() || !control->isEnabled())
        return QStringLiteral("%1 is hidden or disabled").arg(name);
    ScrollTo(control);

    if (kind == QLatin1String("shown")) {
        auto *grid = qobject_cast<QTableWidget *>(control);
        const int row = part.value(2).toInt();
        const int column = part.value(3).toInt();
        const auto shows = [&] {
            const QTableWidgetItem *cell = grid ? grid->item(row, column) : nullptr;
            return cell && cell->text() == part.value(4);
        };
        return WaitFor(shows, 20000) ? QString()
                                     : QStringLiteral("%1 does not show %2 at %3, %4").arg(name, part.value(4)).arg(row).arg(column);
    }
    if (kind == QLatin1String("edit") || kind == QLatin1String("step"))
        return TypeInto(control, part.value(2));
    if (kind == QLatin1String("click")) {
        auto *button = qobject_cast<QAbstractButton *>(control);
        if (!button)
            return QStringLiteral("%1 is no button").arg(name);
        const bool was = button->isChecked();
        ClickButton(button);
        return button->isChecked() != was ? QString() : QStringLiteral("%1 did not change").arg(name);
    }
    if (kind == QLatin1String("press")) {
        Click(control, control->rect().center());
        return {};
    }
    if (kind == QLatin1String("combo")) {
        auto *combo = qobject_cast<QComboBox *>(control);
        const int index = combo ? combo->findText(part.value(2)) : -1;
        if (index < 0)
            return QStringLiteral("%1 has no item %2").arg(name, part.value(2));
        Click(combo, combo->rect().center());
        QAbstractItemView *list = combo->view();
        if (!WaitFor([&] { return list->isVisible(); }, 5000))
            return QStringLiteral("the list of %1 does not open").arg(name);
        for (int guard = 0; list->currentIndex().row() != index && guard < combo->count(); ++guard)
            QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        if (!WaitFor([&] { return !list->isVisible(); }, 5000) || combo->currentIndex() != index)
            return QStringLiteral("%1 did not take %2").arg(name, part.value(2));
        // The offscreen platform gives the activation back to no window when the list closes.
        combo->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(combo->window()))
            return QStringLiteral("%1 stays inactive after the list of %2").arg(combo->window()->objectName(), name);
        return {};
    }
    if (kind == QLatin1String("item") || kind == QLatin1String("tick")) {
        auto *list = qobject_cast<QListWidget *>(control);
        const QList<QListWidgetItem *> found = list ? list->findItems(part.value(2), Qt::MatchExactly) : QList<QListWidgetItem *>{};
        if (found.isEmpty())
            return QStringLiteral("%1 has no item %2").arg(name, part.value(2));
        QListWidgetItem *item = found.front();
        list->scrollToItem(item);
        const Qt::CheckState was = item->checkState();
        Click(list->viewport(), list->visualItemRect(item).center());
        if (list->currentItem() != item)
            return QStringLiteral("%1 did not take %2").arg(name, part.value(2));
        if (kind == QLatin1String("tick")) {
            QTest::keyClick(list, Qt::Key_Space);
            if (item->checkState() == was)
                return QStringLiteral("%1 did not tick %2").arg(name, part.value(2));
        }
        return {};
    }
    if (kind == QLatin1String("cell")) {
        auto *grid = qobject_cast<QTableWidget *>(control);
        QTableWidgetItem *cell = grid ? grid->item(part.value(2).toInt(), part.value(3).toInt()) : nullptr;
        if (!cell)
            return QStringLiteral("%1 has no such cell").arg(name);
        QWidget *editor = OpenCellEditor(grid, cell);
        if (!editor)
            return QStringLiteral("no editor opens on %1 (%2 has the focus)").arg(name, FocusName());
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        Type(part.value(4));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!WaitFor([&] { return cell->text() == part.value(4); }, 5000))
            return QStringLiteral("%1 holds %2").arg(name, cell->text());
        return {};
    }
    return QStringLiteral("unknown input %1").arg(spec);
}

} // namespace UserInput
