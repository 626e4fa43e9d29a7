#pragma once

#include <cstdint>
#include <functional>

// The real durations of the automatic procedures, in one place. The procedures count their waits in
// nominal ticks (100 ms each, whatever TickMs is), so shortening these for tests keeps every tick
// count unchanged. A log line that names a pause names the program's length of the very field the
// pause takes (Nominal()), so what the log says and what the program waits cannot drift apart.
struct TProcedureTiming
{
    int TickMs = 100;            // interval of a procedure's timer
    int StabilisationMs = 4000;  // analog input adjustment: after a set point (tmOperTimer)
    int RetryDelayMs = 2000;     // adjustments: pause before a refused set point is asked again
    int SettleMs = 2000;         // verifications: after a range change, around each set point
    // The tick after the state moved on, in a tick or by another's advance while the procedure waits;
    // below 0: the next tick as usual. Only a tick that finds its state unchanged counts as nominal
    // waiting time, so one that follows a move may come at once.
    int MovedTickMs = -1;
    int ConnectMs = 3000;                 // thermal verification: for the instruments to connect
    int ThermalStabilisationMs = 2000;    // thermal adjustment: after a circuit or a set point
    int PageShowMs = 1000;                // thermal adjustment: for the step's page to be shown
    int ApplyMs = 400;                    // thermal adjustment: after a page write
    int StoreMs = 2000;                   // thermal adjustment: while the writer stores the calibration

    int NextTickMs(bool moved) const { return moved && MovedTickMs >= 0 ? MovedTickMs : TickMs; }

    // The values in force; tests assign shorter ones before a run.
    static TProcedureTiming &Current()
    {
        static TProcedureTiming timing;
        return timing;
    }
    // The program's own values, whatever a test assigned.
    static const TProcedureTiming &Nominal()
    {
        static const TProcedureTiming timing;
        return timing;
    }

    // The procedures' pauses inside a step; empty (always, in the program): the window services'
    // Delay. A test's laboratory may wait in its own way, with the event loop running as Delay does.
    static std::function<void(uint32_t ms)> &PauseClock()
    {
        static std::function<void(uint32_t ms)> clock;
        return clock;
    }
    // Told of every pause a procedure asks for, on a timer of its own too: the state whose step asks
    // and the length. Empty in the program; a test's laboratory records them.
    static std::function<void(int state, uint32_t ms)> &PauseRecorder()
    {
        static std::function<void(int state, uint32_t ms)> recorder;
        return recorder;
    }
};
