#pragma once

// Input as a user gives it, for window tests: the wheel and the keys reach the window the way the
// platform hands them to it, so that everything between the window and the control under the pointer
// or in focus takes part (Qt's focus on the wheel, shortcuts, application event filters, an MDI
// area's own keys).

#include <QAbstractScrollArea>
#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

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
    QWheelEvent wheel(QPointF(at), QPointF(top->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the platform sends it to the window (sendEvent would mark it as not spontaneous).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(top->windowHandle(), &wheel);
}

// A key pressed and released in the window of `widget`: it goes where that window's focus is.
inline void PressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget->window()->windowHandle(), key, modifiers);
}
