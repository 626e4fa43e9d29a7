#pragma once

// The readings of one poll of the simulated power meter, as the recording fixture
// (data/recording.csv) holds them: module OK, output on, safe state off, no alarm, a latch of 2 with
// the capture on, and a value in every cell of the values grid.

#include "SimulatedModule.h"

inline void FillReadings(SimulatedModule &module)
{
    module.SetRegisters(397, {0, 1, 0, 0, 2});
    module.SetRegisters(816, DoubleWords({230.5, -2.5, 0}));
    module.SetRegisters(832, DoubleWords({1000, 220, 221, 222, 663, 380, 381, 382, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    module.SetRegisters(580, DoubleWords({0.5, 0.25, 0.125}));
    module.SetRegisters(1048, DoubleWords({50, 49.99, 50.01}));
    module.SetRegisters(1064, DoubleWords({120, 240, -120}));
    module.SetRegisters(402, {1});
}
