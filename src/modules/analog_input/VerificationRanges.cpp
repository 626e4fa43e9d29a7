/*
 * Fills the table of verification ranges in the order the verification walks them.
 */
#include "modules/analog_input/VerificationRanges.h"

// The second field is the module's mode code, not the record's position: record 0 selects mode 1,
// record 1 mode 0.
const std::array<VerificationRange, 6> VerificationRanges{{
    {QStringLiteral("4..20 мА"), 1, 0, {4.0, 8.0, 12.0, 16.0, 20.0}},
    {QStringLiteral("0..20 мА"), 0, 0, {0.0, 5.0, 10.0, 15.0, 20.0}},
    {QStringLiteral("-10..10 В"), 2, 1, {-10.0, -5.0, 0.0, 5.0, 10.0}},
    {QStringLiteral("-5..5 В"), 3, 1, {-5.0, -2.5, 0.0, 2.5, 5.0}},
    {QStringLiteral("0..10 В"), 4, 1, {0.0, 2.5, 5.0, 7.5, 10.0}},
    {QStringLiteral("0..5 В"), 5, 1, {0.0, 1.25, 2.5, 3.75, 5.0}},
}};

const VerificationRange *const VerificationRangeTable = VerificationRanges.data();
