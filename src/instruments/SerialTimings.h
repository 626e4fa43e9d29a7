#pragma once

// Time limits of one serial instrument, in milliseconds. The program uses each driver's defaults;
// tests pass short ones.
struct TSerialTimings
{
    int ReadTotalMs;  // longest wait for one read
    int ReadGapMs;    // longest pause between two bytes of a read once it has started (0: none)
    int WriteMs;      // longest wait for one write
};
