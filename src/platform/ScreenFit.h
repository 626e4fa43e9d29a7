#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Windows on screens lower or narrower than their designed size (a netbook's 1024 x 600): a window
// never opens larger than the screen's available area leaves room for with its frame, nor partly off
// that area; what it then lacks room for scrolls inside it.

// The client geometry of a window of the `designed` client size, framed by `frame`, on a screen whose
// available area is `available`: the designed size where the area has room for it and its frame, else
// no larger than that room; the frame centred on the area and whole on it.
QRect FitToScreen(QSize designed, const QRect &available, const QMargins &frame);

// The frame the window system gives the top-level `window`; before it has told (a first showing),
// the frame of the window it belongs to, which it will get too.
QMargins WindowFrame(const QWidget *window);

// For the top-level `window` as it is shown: its client size at most `designed` and no larger than its
// screen's available area leaves room for with the frame (a window of fixed size keeps a fixed size;
// one made lower than designed is a scroll bar wider, where there is room, for what scrolls inside it),
// its centre kept where the frame is then whole on that area, else the frame moved the least way onto it.
void KeepOnScreen(QWidget *window, QSize designed);
