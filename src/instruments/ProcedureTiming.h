#pragma once

// The real durations of the automatic procedures, in one place. The procedures count their waits in
// nominal ticks (100 ms each, whatever TickMs is), so shortening these for tests keeps every tick
// count and every logged duration unchanged.
struct TProcedureTiming
{
    int TickMs = 100;            // interval of a procedure's timer
    int StabilisationMs = 4000;  // the stabilisation wait after a set point (tmOperTimer)
    int RetryDelayMs = 2000;     // pause before a refused set point is asked again

    // The values in force; tests assign shorter ones before a run.
    static TProcedureTiming &Current()
    {
        static TProcedureTiming timing;
        return timing;
    }
};
