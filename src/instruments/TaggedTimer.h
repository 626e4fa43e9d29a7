#pragma once

#include <QTimer>

// A procedure's timer whose state is its Tag. Others advance the state only by adding 1 to Tag while
// the timer is enabled (the test bench's circuit reply, a module window's reply handlers).
class TTaggedTimer : public QTimer
{
    Q_OBJECT
public:
    using QTimer::QTimer;
    int Tag = 0;
};
