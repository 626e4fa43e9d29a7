#pragma once

// The mouse wheel as a user turns it (Qt Test has no wheel of its own).

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// Turns the wheel `notches` notches over `point` of `widget`: positive away from the user (the page
// shows what lies above), negative towards the user.
inline void TurnWheel(QWidget *widget, QPoint point, int notches)
{
    const QPointF global = widget->mapToGlobal(QPointF(point));
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(QPointF(point), global, QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the mouse sends it: only such a wheel event goes on to the parents when a child ignores it
        // (sendEvent would mark it as not spontaneous).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(widget, &wheel);
    }
}
