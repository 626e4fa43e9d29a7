#pragma once

#include <cstdint>
#include <functional>

// The real durations of the automatic procedures, in one place. The procedures count their waits in
// nominal ticks (100 ms each, whatever TickMs is), so shortening these for tests keeps every tick
// count and every logged duration unchanged.
struct TProcedureTiming
{
    int TickMs = 100;            // interval of a procedure's timer
    int StabilisationMs = 4000;  // the stabilisation wait after a set point (tmOperTimer)
    int RetryDelayMs = 2000;     // pause before a refused set point is asked again
    int SettleMs = 2000;         // the verifications' pauses after a range change and a set point
    // The tick after the state moved on, in a tick or by another's advance while the procedure waits;
    // below 0: the next tick as usual. Only a tick that finds its state unchanged counts as nominal
    // waiting time, so one that follows a move may come at once.
    int MovedTickMs = -1;

    int NextTickMs(bool moved) const { return moved && MovedTickMs >= 0 ? MovedTickMs : TickMs; }

    // The values in force; tests assign shorter ones before a run.
    static TProcedureTiming &Current()
    {
        static TProcedureTiming timing;
        return timing;
    }

    // The procedures' pauses inside a step; empty (always, in the program): the window services'
    // Delay. A test's laboratory may wait in its own way, with the event loop running as Delay does.
    static std::function<void(uint32_t ms)> &PauseClock()
    {
        static std::function<void(uint32_t ms)> clock;
        return clock;
    }
};
