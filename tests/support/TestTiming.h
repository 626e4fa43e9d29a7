#pragma once

// The waits of the automatic procedures and the time limits of the laboratory's instruments while a
// test runs a procedure in the simulated laboratory, in one place. The simulated laboratory installs
// them when it is made and puts the program's own back when it goes, so every procedure test (and
// every case added later) runs with them; a test that looks at a timing itself sets its own values
// after making the laboratory.
//
// A state that moves on is followed at once. A waiting state still ticks TickMs for each nominal
// 100 ms: a counted time-out (101 ticks) lasts about a second, time enough for the simulated module,
// bench and calibrators to answer on a loaded machine. A pause inside a step is short, and the
// laboratory makes it last until the program's link has caught up (TSimulatedLaboratory::Pause).
// Every pause has a length of its own, so that the laboratory's record of them (Pauses) shows a
// pause that takes another's field.

#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"

struct TTestTiming
{
    static constexpr TProcedureTiming Procedure{
        .TickMs = 10,
        .StabilisationMs = 9,
        .RetryDelayMs = 1,
        .SettleMs = 3,
        .MovedTickMs = 0,
        .ConnectMs = 4,
        .ThermalStabilisationMs = 5,
        .PageShowMs = 2,
        .ApplyMs = 6,
        .StoreMs = 7,
    };
    // The simulated KM300 answers within milliseconds, a busy machine's scheduling may hold that up for
    // a good part of a second; a silent one is given up after a second and a half.
    static constexpr TSerialTimings KM300{1500, 12, 1500};

    static void Install() { TProcedureTiming::Current() = Procedure; }
    static void Restore() { TProcedureTiming::Current() = {}; }
    static void Install(TInstruments &instruments) { instruments.KM300().SetTimings(KM300); }
};
