#pragma once

#include <QLocale>

#include <cstdint>

// Number format of device files: '.' as decimal separator and no grouping, whatever the
// process-wide locale is. Device-file numbers themselves go through DeviceFileNumber.h.
QLocale PointFormatSettings();

// Smoothing over the last five samples.
struct MovingAverageBuffer
{
    int32_t Count = 0;      // 0..5 samples held
    int32_t Next = 0;       // 0..4, slot of the next sample
    double Samples[5] = {};
};

void ResetMovingAverage(MovingAverageBuffer &buffer);
double MovingAverage(MovingAverageBuffer &buffer, double sample);
