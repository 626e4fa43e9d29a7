#include "platform/Delay.h"

#include <QEventLoop>
#include <QTimer>

void Delay(uint32_t ms)
{
    if (ms == 0)
        return;
    // A local event loop sleeps until an event or the timer arrives; Qt timers run on the
    // monotonic clock, so wall-clock changes don't affect the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
    loop.exec(QEventLoop::AllEvents);
}
