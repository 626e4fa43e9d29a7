#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One measuring range of the analog input verification: the mode that selects it in the module and
// its five test points (ends and quarter points, ascending, in V or mA).
struct VerificationRange
{
    QString RangeText;
    int32_t ChannelMode = 0;
    int32_t IsVoltage = 0;
    std::array<double, 5> Points{};
};

// The six ranges in the order of the verification and its protocol (4..20 mA before 0..20 mA).
extern const std::array<VerificationRange, 6> VerificationRanges;
// The verification walks the ranges by index through this pointer (the first record).
extern const VerificationRange *const VerificationRangeTable;
