#pragma once

// The state a procedure's run was in before its end: what each tick of the procedure's timer left,
// leaving out the time-out and the rest state that the end itself leaves. Made after the procedure,
// so that it hears each tick after the procedure's own handler.
//
//   TLastWaitingState last(form->tmPoveritel);
//   ... the run times out ...
//   QCOMPARE(last.State, 204);

#include "instruments/ProcedureFrame.h"

#include <QObject>

class TLastWaitingState : public QObject
{
public:
    explicit TLastWaitingState(TTaggedTimer *timer)
    {
        connect(timer, &QTimer::timeout, this, [this, timer] {
            const int state = timer->Tag;
            if (state != TProcedureFrame::StateTimedOut && state != TProcedureFrame::StateStart)
                State = state;
        });
    }
    int State = 0;
};
