/*
 * Fits top-level windows to the screen's available area. FitToScreen is pure arithmetic on client
 * size and frame, WindowFrame supplies the margins, and KeepOnScreen applies both to a live
 * window.
 */
#include "platform/ScreenFit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect FitToScreen(QSize designed, const QRect &available, const QMargins &frame)
{
    // With 1024 x 600 available and margins of 4, 30, 4 and 4, the client gets at most 1016 x 566.
    QRect outer(QPoint(), designed.boundedTo(available.size().shrunkBy(frame)).grownBy(frame));
    outer.moveCenter(available.center());
    return outer.marginsRemoved(frame);
}

QMargins WindowFrame(const QWidget *window)
{
    QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && window->parentWidget()) {
        const QWidget *owner = window->parentWidget()->window();
        frame = owner->windowHandle() ? owner->windowHandle()->frameMargins() : QMargins();
    }
    return frame;
}

void KeepOnScreen(QWidget *window, QSize designed)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = WindowFrame(window);
    QSize size = FitToScreen(designed, available, frame).size();
    // Lower than designed, what scrolls inside shows a vertical scroll bar: room for it across.
    if (size.height() < designed.height())
        size = FitToScreen(designed + QSize(window->style()->pixelMetric(QStyle::PM_ScrollBarExtent), 0), available,
                           frame).size();
    // Taken before resizing, which keeps the top left corner and so would shift the centre.
    const QPoint centre = window->geometry().marginsAdded(frame).center();
    if (window->minimumSize() == window->maximumSize())
        window->setFixedSize(size);
    else
        window->resize(size);
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(centre);
    // QRect's right() is left + width - 1, hence the 1 added. The outer max wins for a frame wider
    // than the area, keeping its left edge visible.
    outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
    outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
    // A window's position is its frame's.
    window->move(outer.topLeft());
}
