/*
 * Holds the test points of the automatic verification as one constant table, built on the first
 * call and handed out by reference afterwards. A row's position is the stage number, while its
 * catalogue index names the sensor type, and the two differ for most rows. Row turns a line of the
 * table into a ThermalVerificationRange.
 */
#include "modules/thermal/ThermalVerificationRanges.h"

namespace {

// Takes its arguments in the order that reads best in the table, not in the order of the struct's
// fields: the jumper flag comes fourth here but second in the struct. The return statement puts
// them back in place, so a field added to the struct has to be added at the same position there.
ThermalVerificationRange Row(const char16_t *name, int32_t index, int32_t kind, bool jumper, bool temperature,
                             std::array<double, 5> points)
{
    return {QString::fromUtf16(name), jumper, index, kind, temperature, points};
}

constexpr int32_t Ohm = VerificationSignalResistance;
constexpr int32_t MilliVolt = VerificationSignalVoltage;

} // namespace

const std::array<ThermalVerificationRange, ThermalVerificationRangeCount> &ThermalVerificationRanges()
{
    // Pt 10 is row 0 with catalogue index 13, and R is row 24 with catalogue index 0; only the
    // three linear ranges at the end have equal numbers. Moving a line changes its stage but not
    // its sensor type. The array's size is fixed by the count constant: an extra line does not
    // compile, but a missing one does and leaves an unnamed default row at the end.
    static const std::array<ThermalVerificationRange, ThermalVerificationRangeCount> table{{
        Row(u"Pt 10", 13, Ohm, false, true, {1.852, 12.439, 22.092, 30.984, 39.048}),
        Row(u"Pt 50", 14, Ohm, false, true, {9.26, 62.195, 110.46, 154.92, 195.24}),
        Row(u"Pt 100", 15, Ohm, false, true, {18.52, 124.39, 220.92, 309.84, 390.48}),
        Row(u"Pt 200", 16, Ohm, false, true, {37.04, 248.78, 441.84, 619.68, 780.96}),
        Row(u"Pt 500", 17, Ohm, true, true, {92.6, 621.95, 1104.6, 1549.2, 1952.4}),
        Row(u"Pt 1000", 18, Ohm, true, true, {185.2, 651.1, 1097.3, 1528.3, 1941}),
        Row(u"10П", 19, Ohm, false, true, {1.724, 12.477, 22.282, 31.318, 39.516}),
        Row(u"46П", 20, Ohm, false, true, {7.93, 57.394, 102.497, 144.063, 181.774}),
        Row(u"50П", 21, Ohm, false, true, {8.26, 62.385, 111.41, 156.59, 197.58}),
        Row(u"100П", 22, Ohm, false, true, {17.24, 124.77, 222.82, 313.18, 395.16}),
        Row(u"500П", 23, Ohm, true, true, {86.2, 623.85, 1114.1, 1565.9, 1975.8}),
        Row(u"1000П", 24, Ohm, true, true, {172.4, 596.4, 1000, 1391.1, 1770.4}),
        Row(u"10М", 25, Ohm, false, true, {2.053, 6.315, 10.428, 14.494, 18.56}),
        Row(u"50М", 26, Ohm, false, true, {10.265, 31.575, 52.14, 72.47, 92.8}),
        Row(u"53М", 27, Ohm, false, true, {10.881, 33.47, 55.268, 76.818, 98.368}),
        Row(u"100М", 28, Ohm, false, true, {20.53, 63.15, 104.28, 144.94, 185.6}),
        Row(u"Cu 10", 29, Ohm, false, true, {7.87, 10.511, 13.195, 15.879, 18.52}),
        Row(u"Cu 50", 30, Ohm, false, true, {39.35, 52.556, 65.975, 79.394, 92.6}),
        Row(u"Cu 100", 31, Ohm, false, true, {78.7, 105.112, 131.95, 158.788, 185.2}),
        Row(u"100Н (Ni 100)", 32, Ohm, false, true, {69.45, 100, 135.41, 175.95, 223.21}),
        Row(u"120Н (Ni 120)", 33, Ohm, false, true, {83.34, 120, 162.492, 211.14, 267.852}),
        Row(u"200Н (Ni 200)", 34, Ohm, false, true, {138.9, 200, 270.82, 351.9, 446.42}),
        Row(u"500Н (Ni 500)", 35, Ohm, true, true, {347.25, 500, 677.05, 879.75, 1116.05}),
        Row(u"1000Н (Ni 1000)", 36, Ohm, true, true, {694.5, 956.5, 1261, 1603.5, 1986.8}),
        Row(u"R (ТПП13)", 0, MilliVolt, false, true, {-0.226, 3.46, 8.685, 14.826, 21.101}),
        Row(u"S (ТПП10)", 1, MilliVolt, false, true, {-0.236, 3.307, 7.992, 13.329, 18.693}),
        Row(u"B", 2, MilliVolt, false, true, {0.291, 2.054, 5.158, 9.273, 13.82}),
        Row(u"L", 3, MilliVolt, false, true, {-9.488, 3.306, 22.843, 44.709, 66.466}),
        Row(u"E", 4, MilliVolt, false, true, {-8.826, 6.319, 28.946, 53.112, 76.373}),
        Row(u"K", 5, MilliVolt, false, true, {-5.891, 7.859, 24.31, 40.455, 54.886}),
        Row(u"N", 6, MilliVolt, false, true, {-3.99, 5.098, 18.672, 33.346, 47.513}),
        Row(u"J", 7, MilliVolt, false, true, {-8.095, 7.624, 27.113, 48.587, 69.553}),
        Row(u"T", 8, MilliVolt, false, true, {-5.603, -1.819, 4.279, 12.013, 20.872}),
        Row(u"M", 9, MilliVolt, false, true, {-6.154, -4.455, -2, 1.097, 4.722}),
        Row(u"A-1", 10, MilliVolt, false, true, {0, 10.028, 19.876, 27.844, 33.64}),
        Row(u"A-2", 11, MilliVolt, false, true, {0, 7.139, 14.696, 21.478, 27.232}),
        Row(u"A-3", 12, MilliVolt, false, true, {0, 6.985, 14.411, 21.1, 26.773}),
        Row(u"Напряжение -80..80 мВ", 37, MilliVolt, false, false, {-80, -40, 0, 40, 80}),
        Row(u"Сопротивление 0-1100", 38, Ohm, false, false, {0, 250, 500, 750, 1000}),
        Row(u"Сопротивление 0-2100", 39, Ohm, true, false, {0, 525, 1050, 1575, 2100}),
    }};
    return table;
}
