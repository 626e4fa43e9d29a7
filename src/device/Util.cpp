/*
 * Fixes a number format that does not follow the process locale, and averages samples over a
 * five-slot ring.
 */
#include "device/Util.h"

QLocale PointFormatSettings()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

void ResetMovingAverage(MovingAverageBuffer &buffer)
{
    buffer.Count = 0;
    buffer.Next = 0;
}

double MovingAverage(MovingAverageBuffer &buffer, double sample)
{
    if (buffer.Count <= 4)
        ++buffer.Count;
    buffer.Samples[buffer.Next] = sample;
    buffer.Next = buffer.Next == 4 ? 0 : buffer.Next + 1;
    long double sum = 0;
    for (int i = 0; i < buffer.Count; ++i)
        sum += buffer.Samples[i];
    // Samples 10 and 20 into an empty buffer give 10, then 15.
    return static_cast<double>(sum / buffer.Count);
}
