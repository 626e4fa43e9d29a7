/*
 * Builds the formula cells of two worksheet layouts and, beside each formula, the result it gives
 * for a set of readings. FormulaCells picks a builder by template kind; the builder walks blocks,
 * inputs, points and readings, asks the ReadingSource for numbers, and collects deviations, limits
 * and verdicts, ending with one overall verdict. The constant tables near the end feed both the
 * formula text and the values. A change to a formula string needs the same change in the
 * calculation next to it, or the stored result will differ from the one the worksheet calculates.
 */
#include "platform/ProtocolLayout.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ProtocolLayout {

namespace {

std::string Number(double v) { return NumberText(v); }

} // namespace

std::string NumberText(double v)
{
    // to_chars ignores the locale, so the decimal separator is a point, as stored formulas need.
    // The shortest form of a double takes at most 24 characters, so the buffer has room.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

namespace {

std::string Range(int column, int firstRow, int lastRow)
{
    return CellName(firstRow, column) + ":" + CellName(lastRow, column);
}

// These words are written into the verdict formulas, stored as their results and looked for by
// Overall, so a change must reach the generator's red highlighting too, which spells the failing
// word out again.
const std::string Good = "Годен";
const std::string Bad = "Негоден";

// Deviation of one reading: IF(ISNUMBER(reading),reading-nominal,"").
TFormulaCell Deviation(int row, int column, int readingColumn, int nominalRow, int nominalColumn,
                       std::optional<double> reading, double nominal)
{
    // Row 37 of the first analog block gets IF(ISNUMBER(F37),F37-D36,""): the nominal stays in the
    // point's first row, where the merged cell keeps its value.
    const std::string r = CellName(row, readingColumn);
    TFormulaCell cell{row, column, "IF(ISNUMBER(" + r + ")," + r + "-" + CellName(nominalRow, nominalColumn) + ",\"\")",
                      std::string()};
    // Without a reading Value keeps the empty string, like the formula's last branch. The cell is
    // then text, which COUNT, MAX and MIN pass over.
    if (reading)
        cell.Value = *reading - nominal;
    return cell;
}

// Largest absolute deviation of a point, with MAX and MIN over the range (no array forms), empty
// while the point has no reading.
TFormulaCell Largest(int row, int column, int deviationColumn, const std::vector<TFormulaCell> &deviations)
{
    const std::string range = Range(deviationColumn, row, row + 3);
    // MAX of no numbers is 0 in a worksheet, so without the COUNT test a point with no readings
    // would show a deviation of 0 and meet its limit.
    TFormulaCell cell{row, column, "IF(COUNT(" + range + ")=0,\"\",MAX(MAX(" + range + "),-MIN(" + range + ")))",
                      std::string()};
    std::optional<double> hi, lo;
    for (const TFormulaCell &d : deviations) {
        if (const double *v = std::get_if<double>(&d.Value)) {
            hi = hi ? std::max(*hi, *v) : *v;
            lo = lo ? std::min(*lo, *v) : *v;
        }
    }
    // The largest absolute value is the highest deviation or the negated lowest: 0.1 and -0.3 give
    // max(0.1, 0.3) = 0.3.
    if (hi)
        cell.Value = std::max(*hi, -*lo);
    return cell;
}

std::optional<double> NumberOf(const TFormulaCell &cell)
{
    if (const double *v = std::get_if<double>(&cell.Value))
        return *v;
    return std::nullopt;
}

// One failed point decides the result; otherwise one passed point is enough, and points with an
// empty verdict do not count. With no verdicts the cell stays empty.
TFormulaCell Overall(int row, int verdictColumn, int firstRow, int lastRow, const std::vector<std::string> &verdicts)
{
    // COUNTIF compares whole cell texts here, so Годен does not match inside Негоден, and header
    // cells within the range match neither word.
    const std::string range = Range(verdictColumn, firstRow, lastRow);
    TFormulaCell cell{row, 2,
                      "IF(COUNTIF(" + range + ",\"" + Bad + "\")>0,\"НЕГОДЕН\",IF(COUNTIF(" + range + ",\"" + Good
                          + "\")>0,\"ГОДЕН\",\"\"))",
                      std::string()};
    if (std::find(verdicts.begin(), verdicts.end(), Bad) != verdicts.end())
        cell.Value = std::string("НЕГОДЕН");
    else if (std::find(verdicts.begin(), verdicts.end(), Good) != verdicts.end())
        cell.Value = std::string("ГОДЕН");
    return cell;
}

std::vector<TFormulaCell> Ai8Cells(const ReadingSource &readings)
{
    using namespace Ai8;
    constexpr int D = 4, F = 6, G = 7, H = 8, I = 9, J = 10;
    std::vector<TFormulaCell> cells;
    std::vector<std::string> verdicts;
    for (int k = 0; k < Blocks; ++k) {
        const TRange &range = Ranges[k];
        for (int c = 0; c < Inputs; ++c) {
            for (int p = 0; p < Points; ++p) {
                const int r0 = Row(k, c, p, 0);
                std::vector<TFormulaCell> deviations;
                for (int j = 0; j < Readings; ++j)
                    deviations.push_back(Deviation(r0 + j, G, F, r0, D, readings(r0 + j, F), range.PointValues[p]));
                TFormulaCell largest = Largest(r0, H, G, deviations);
                // The limit depends on the range alone, so it is a number even without readings:
                // 0.075/100*(20-4) = 0.012 for the first range.
                TFormulaCell allowed{r0, I, range.AllowedFormula, range.Allowed};
                const std::string h = CellName(r0, H);
                TFormulaCell verdict{r0, J,
                                     "IF(ISNUMBER(" + h + "),IF(" + h + "<=" + CellName(r0, I) + ",\"" + Good + "\",\""
                                         + Bad + "\"),\"\")",
                                     std::string()};
                // A deviation equal to the limit passes. With no number in H the verdict stays an
                // empty string, as in the formula.
                if (auto v = NumberOf(largest))
                    verdict.Value = *v <= range.Allowed ? Good : Bad;
                verdicts.push_back(std::get<std::string>(verdict.Value));
                cells.insert(cells.end(), deviations.begin(), deviations.end());
                cells.push_back(largest);
                cells.push_back(allowed);
                cells.push_back(verdict);
            }
        }
    }
    cells.push_back(Overall(VerdictRow, J, FirstDataRow, LastDataRow, verdicts));
    return cells;
}

// Allowed error in °С of a thermocouple point: a·t + b, a·(t − t0)² + b, or the constant b.
struct TPiece
{
    // Kind decides which fields count: T0 is read for Square alone, and Constant ignores A.
    enum { Linear, Square, Constant } Kind;
    double A = 0, T0 = 0, B = 0;
};

TPiece Lin(double a, double b) { return {TPiece::Linear, a, 0, b}; }
TPiece Sq(double a, double t0, double b) { return {TPiece::Square, a, t0, b}; }
TPiece Const(double b) { return {TPiece::Constant, 0, 0, b}; }

// One row per thermocouple block, in BlockTable's order from block 24, and one piece per test
// point. The point's index picks the piece, not its temperature, so changed PointValues may need
// other pieces. First row at 405 °С: 35e-8 * (405 - 1300)^2 + 0.6 is about 0.88.
const TPiece ThermocouplePieces[13][5] = {
    {Lin(-0.007, 1.8), Sq(35e-8, 1300, 0.6), Sq(35e-8, 1300, 0.6), Sq(35e-8, 1300, 0.6), Sq(35e-8, 1300, 0.6)},
    {Lin(-0.007, 1.9), Sq(35e-8, 1200, 0.75), Sq(35e-8, 1200, 0.75), Sq(35e-8, 1200, 0.75), Sq(35e-8, 1200, 0.75)},
    {Sq(400e-8, 810, 0.72), Sq(400e-8, 810, 0.72), Sq(40e-8, 1600, 0.44), Sq(40e-8, 1600, 0.44), Sq(40e-8, 1600, 0.44)},
    {Sq(400e-8, 60, 0.18), Sq(20e-8, 550, 0.14), Sq(20e-8, 550, 0.14), Sq(20e-8, 550, 0.14), Sq(20e-8, 550, 0.14)},
    {Lin(-16e-4, 0.24), Sq(20e-8, 600, 0.19), Sq(20e-8, 600, 0.19), Sq(20e-8, 600, 0.19), Sq(20e-8, 600, 0.19)},
    {Sq(1200e-8, -10, 0.3), Const(0.31), Const(0.31), Const(0.31), Const(0.31)},
    {Sq(750e-8, 120, 0.39), Sq(22e-8, 800, 0.3), Sq(22e-8, 800, 0.3), Sq(22e-8, 800, 0.3), Sq(22e-8, 800, 0.3)},
    {Lin(-3e-3, 0.04), Sq(10e-8, 800, 0.22), Sq(10e-8, 800, 0.22), Sq(10e-8, 800, 0.22), Sq(10e-8, 800, 0.22)},
    {Sq(330e-8, 150, 0.23), Sq(330e-8, 150, 0.23), Sq(330e-8, 150, 0.23), Const(0.23), Const(0.23)},
    {Sq(240e-8, 80, 0.11), Sq(240e-8, 80, 0.11), Sq(240e-8, 80, 0.11), Sq(240e-8, 80, 0.11), Sq(240e-8, 80, 0.11)},
    {Lin(-0.02, 1.6), Sq(30e-8, 1000, 0.68), Sq(30e-8, 1000, 0.68), Sq(30e-8, 1000, 0.68), Lin(15e-3, -35.4)},
    {Lin(11e-3, 2), Sq(50e-8, 797, 0.75), Sq(50e-8, 797, 0.75), Sq(50e-8, 797, 0.75), Sq(50e-8, 797, 0.75)},
    {Lin(-0.02, 1.6), Sq(30e-8, 1000, 0.73), Sq(30e-8, 1000, 0.73), Sq(30e-8, 1000, 0.73), Lin(0.01, -16.9)},
};

// Writes the sign itself so that the text can follow another term: 1.8 gives +1.8. A negative
// number is negated first, or it would get two signs.
std::string Signed(double b)
{
    std::string text(1, b < 0 ? '-' : '+');
    text += Number(b < 0 ? -b : b);
    return text;
}

// t names the cell whose number is tv, so formula and value agree. Block 24 at -50 °С gives
// -0.007*D2030+1.8, which is 0.35 + 1.8 = 2.15.
TFormulaCell ThermocoupleAllowed(int row, int column, const TPiece &piece, const std::string &t, double tv)
{
    switch (piece.Kind) {
    case TPiece::Linear:
        return {row, column, Number(piece.A) + "*" + t + Signed(piece.B), piece.A * tv + piece.B};
    case TPiece::Square: {
        const double d = tv - piece.T0;
        // The formula adds a signed term to t, so T0 goes in negated: 1300 becomes -1300, and -10
        // becomes +10.
        return {row, column, Number(piece.A) + "*(" + t + Signed(-piece.T0) + ")^2" + Signed(piece.B),
                piece.A * (d * d) + piece.B};
    }
    case TPiece::Constant:
        break;
    }
    return {row, column, Number(piece.B), piece.B};
}

// Searches by worksheet row, not by index, as the numbers skip row 60. An unknown row gives the
// first entry, so a new block needs its side row added too.
const Thermal::TSideRow &Side(int row)
{
    for (const auto &s : Thermal::SideTable)
        if (s.Row == row)
            return s;
    return Thermal::SideTable.front();
}

// Works like Ai8Cells but with two quantities: temperature in G, I, K and M, resistance or voltage
// in H, J, L and N. Linear blocks have one quantity and merged column pairs, so their formulas use
// the left column of each pair.
std::vector<TFormulaCell> ThermalCells(const ReadingSource &readings)
{
    using namespace Thermal;
    constexpr int D = 4, E = 5, G = 7, H = 8, I = 9, J = 10, K = 11, L = 12, M = 13, N = 14, O = 15;
    constexpr int R = 18, S = 19;
    std::vector<TFormulaCell> cells;
    std::vector<std::string> verdicts;
    for (int k = 0; k < Blocks; ++k) {
        const TBlock &block = BlockTable[k];
        const TSideRow &side = Side(block.SideRow);
        const bool linear = block.Kind == Sensor::Linear;
        for (int c = 0; c < Inputs; ++c) {
            for (int p = 0; p < Points; ++p) {
                const int r0 = Row(k, c, p, 0);
                // A derived block refers to its base block's cell for the same input and point: Pt
                // 10 starts with E204/10, which is 18.52 / 10 = 1.852. Other blocks get no formula
                // here, and their nominal stays a plain number.
                if (block.Base >= 0) {
                    const std::string base = CellName(Row(block.Base, c, p, 0), E);
                    std::string formula = base;
                    // The product comes before the quotient, as in Nominal, so that rounding
                    // agrees: 46П starts with E785*46/100.
                    if (block.Multiply != 1)
                        formula += "*" + Number(block.Multiply);
                    if (block.Divide != 1)
                        formula += "/" + Number(block.Divide);
                    cells.push_back({r0, E, formula, Nominal(k, p)});
                }
                std::vector<TFormulaCell> byTemperature, byValue;
                for (int j = 0; j < Readings; ++j) {
                    byTemperature.push_back(Deviation(r0 + j, I, G, r0, D, readings(r0 + j, G), block.PointValues[p]));
                    if (!linear)
                        byValue.push_back(Deviation(r0 + j, J, H, r0, E, readings(r0 + j, H), Nominal(k, p)));
                }
                TFormulaCell largestT = Largest(r0, K, I, byTemperature);
                // Stays empty for linear blocks, so that no formula lands in the covered right
                // half of the merged K:L cell.
                std::optional<TFormulaCell> largestV;
                TFormulaCell allowedT, allowedV;
                if (linear) {
                    allowedT = {r0, M, CellName(side.Row, S), side.Value};
                } else {
                    largestV = Largest(r0, L, J, byValue);
                    allowedV = {r0, N, CellName(side.Row, S), side.Value};
                    // Resistance blocks take the temperature limit from side column R.
                    // Thermocouples calculate it from the point's temperature; k - 24 is their row
                    // in the piece table, as block 24 is the first of them.
                    if (block.Kind == Sensor::Resistance)
                        allowedT = {r0, M, CellName(side.Row, R), side.Temperature.value_or(0)};
                    else
                        allowedT = ThermocoupleAllowed(r0, M, ThermocouplePieces[k - 24][p], CellName(r0, D),
                                                       block.PointValues[p]);
                }
                const std::string k0 = CellName(r0, K), l0 = CellName(r0, L);
                const std::string m0 = CellName(r0, M), n0 = CellName(r0, N);
                TFormulaCell verdict{r0, O, "", std::string()};
                const auto kv = NumberOf(largestT);
                const double mv = std::get<double>(allowedT.Value);
                if (linear) {
                    verdict.Formula = "IF(ISNUMBER(" + k0 + "),IF(" + k0 + "<=" + m0 + ",\"" + Good + "\",\"" + Bad
                                      + "\"),\"\")";
                    if (kv)
                        verdict.Value = *kv <= mv ? Good : Bad;
                } else {
                    // Both quantities need a reading and both must keep their limit. If one is
                    // missing, the verdict is empty even when the other is over its limit.
                    verdict.Formula = "IF(AND(ISNUMBER(" + k0 + "),ISNUMBER(" + l0 + ")),IF(AND(" + k0 + "<=" + m0
                                      + "," + l0 + "<=" + n0 + "),\"" + Good + "\",\"" + Bad + "\"),\"\")";
                    const auto lv = NumberOf(*largestV);
                    if (kv && lv)
                        verdict.Value = *kv <= mv && *lv <= std::get<double>(allowedV.Value) ? Good : Bad;
                }
                verdicts.push_back(std::get<std::string>(verdict.Value));
                cells.insert(cells.end(), byTemperature.begin(), byTemperature.end());
                cells.insert(cells.end(), byValue.begin(), byValue.end());
                cells.push_back(largestT);
                if (largestV)
                    cells.push_back(*largestV);
                cells.push_back(allowedT);
                if (!linear)
                    cells.push_back(allowedV);
                cells.push_back(verdict);
            }
        }
    }
    cells.push_back(Overall(VerdictRow, O, VerdictFirstRow, LastDataRow, verdicts));
    return cells;
}

} // namespace

std::string CellName(int row, int column)
{
    // Letters have no zero digit, hence the c - 1 in both places. Column 28: 27 % 26 = 1 gives B,
    // then c = 27 / 26 = 1 puts A in front, so AB. Column 26 ends after one step with Z.
    std::string letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

std::vector<TFormulaCell> FormulaCells(TemplateKind kind, const ReadingSource &readings)
{
    return kind == TemplateKind::AnalogInput ? Ai8Cells(readings) : ThermalCells(readings);
}

bool IsReadingCell(TemplateKind kind, int row, int column)
{
    if (kind == TemplateKind::AnalogInput) {
        // Position of the row within its block; a negative remainder above the data is ruled out
        // by the row test. A block has 8 * 20 = 160 data rows but repeats after 163, so rows 196
        // to 198, a blank and two header rows, give 160 to 162 and are refused.
        const int offset = (row - Ai8::FirstDataRow) % Ai8::BlockRows;
        return column == Ai8::ReadingColumn && row >= Ai8::FirstDataRow && row <= Ai8::LastDataRow
               && offset < Ai8::Inputs * Ai8::InputRows;
    }
    const int offset = (row - Thermal::FirstDataRow) % Thermal::BlockRows;
    return (column == Thermal::TemperatureColumn || column == Thermal::ValueColumn)
           && row >= Thermal::FirstDataRow && row <= Thermal::LastDataRow
           && offset < Thermal::Inputs * Thermal::InputRows;
}

namespace Ai8 {
// Allowed repeats AllowedFormula as a C++ expression, so edit both together. The last factor is
// the width of the range: ±10 gives 20, and 0.075/100*20 = 0.015.
const TRange Ranges[Blocks] = {
    {"от 4 до 20", "мА", {4, 8, 12, 16, 20}, "0.075/100*(20-4)", 0.075 / 100 * (20 - 4)},
    {"от 0 до 20", "мА", {0, 5, 10, 15, 20}, "0.06/100*(20-0)", 0.06 / 100 * (20 - 0)},
    {"±10", "В", {-10, -5, 0, 5, 10}, "0.075/100*20", 0.075 / 100 * 20},
    {"±5", "В", {-5, -2.5, 0, 2.5, 5}, "0.03/100*10", 0.03 / 100 * 10},
    {"от 0 до 10", "В", {0, 2.5, 5, 7.5, 10}, "0.15/100*(10-0)", 0.15 / 100 * (10 - 0)},
    {"от 0 до 5", "В", {0, 1.25, 2.5, 3.75, 5}, "0.06/100*(5-0)", 0.06 / 100 * (5 - 0)},
};
} // namespace Ai8

namespace Thermal {

namespace {
constexpr Sensor Rtd = Sensor::Resistance, Tc = Sensor::Thermocouple, Lin = Sensor::Linear;
// An array member cannot be initialised from another array, so the shared lists are macros that
// expand to braces.
#define PT {-200, 63, 325, 588, 850}
#define CU_M {-180, -85, 10, 105, 200}
#define CU {-50, 12, 75, 138, 200}
#define NI {-60, 0, 60, 120, 180}
#define NONE {0, 0, 0, 0, 0}
} // namespace

// The index of a block matters beyond its place in the sheet: Base holds such indices, the piece
// table starts at 24, SecondUnit switches at 24, and the generator tests for 37. Inserting or
// moving a row means updating them all, and the row constants in the header if the count changes.
const TBlock BlockTable[Blocks] = {
    {"Pt 10", Rtd, PT, NONE, 2, 1, 10, 36},
    {"Pt 50", Rtd, PT, NONE, 2, 1, 2, 37},
    {"Pt 100", Rtd, PT, {18.52, 124.39, 220.92, 309.84, 390.48}, -1, 1, 1, 38},
    {"Pt 200", Rtd, PT, NONE, 2, 2, 1, 39},
    {"Pt 500", Rtd, PT, NONE, 2, 5, 1, 40},
    {"Pt 1000", Rtd, {-200, -88, 25, 138, 250}, {185.2, 651.1, 1097.3, 1528.3, 1941}, -1, 1, 1, 41},
    {"10П", Rtd, PT, NONE, 9, 1, 10, 42},
    {"46П", Rtd, PT, NONE, 9, 46, 100, 43},
    {"50П", Rtd, PT, NONE, 9, 1, 2, 44},
    {"100П", Rtd, PT, {17.24, 124.77, 222.82, 313.18, 395.16}, -1, 1, 1, 45},
    {"500П", Rtd, PT, NONE, 9, 5, 1, 46},
    {"1000П", Rtd, {-200, -100, 0, 100, 200}, {172.4, 596.4, 1000, 1391.1, 1770.4}, -1, 1, 1, 47},
    {"10М", Rtd, CU_M, NONE, 15, 1, 10, 48},
    {"50М", Rtd, CU_M, NONE, 15, 1, 2, 49},
    {"53М", Rtd, CU_M, NONE, 15, 53, 100, 50},
    {"100М", Rtd, CU_M, {20.53, 63.15, 104.28, 144.94, 185.6}, -1, 1, 1, 51},
    {"Cu10", Rtd, CU, NONE, 18, 1, 10, 52},
    {"Cu50", Rtd, CU, NONE, 18, 1, 2, 53},
    {"Cu100", Rtd, CU, {78.7, 105.112, 131.95, 158.788, 185.2}, -1, 1, 1, 54},
    {"100Н (Ni 100)", Rtd, NI, {69.45, 100, 135.41, 175.95, 223.21}, -1, 1, 1, 55},
    {"120Н (Ni 120)", Rtd, NI, NONE, 19, 1.2, 1, 56},
    {"200Н (Ni 200)", Rtd, NI, NONE, 19, 2, 1, 57},
    {"500Н (Ni 500)", Rtd, NI, NONE, 19, 5, 1, 58},
    {"1000Н (Ni 1000)", Rtd, {-60, -8, 45, 98, 150}, {694.5, 956.5, 1261, 1603.5, 1986.8}, -1, 1, 1, 59},
    {"R (ТПП13)", Tc, {-50, 405, 859, 1314, 1768}, {-0.226, 3.46, 8.685, 14.826, 21.101}, -1, 1, 1, 61},
    {"S (ТПП10)", Tc, {-50, 405, 859, 1314, 1768}, {-0.236, 3.307, 7.992, 13.329, 18.693}, -1, 1, 1, 62},
    {"B", Tc, {250, 643, 1035, 1428, 1820}, {0.291, 2.056, 5.158, 9.273, 13.82}, -1, 1, 1, 63},
    {"L", Tc, {-200, 50, 300, 550, 800}, {-9.488, 3.306, 22.843, 44.709, 66.466}, -1, 1, 1, 64},
    {"E", Tc, {-200, 100, 400, 700, 1000}, {-8.825, 6.319, 28.946, 53.112, 76.373}, -1, 1, 1, 65},
    {"K", Tc, {-200, 193, 586, 979, 1372}, {-5.891, 7.859, 24.31, 40.455, 54.886}, -1, 1, 1, 66},
    {"N", Tc, {-200, 175, 550, 925, 1300}, {-3.99, 5.098, 18.672, 33.346, 47.513}, -1, 1, 1, 67},
    {"J", Tc, {-210, 143, 495, 848, 1200}, {-8.095, 7.624, 27.113, 48.587, 69.553}, -1, 1, 1, 68},
    {"T", Tc, {-200, -50, 100, 250, 400}, {-5.603, -1.819, 4.279, 12.013, 20.872}, -1, 1, 1, 69},
    {"M", Tc, {-200, -125, -50, 25, 100}, {-6.154, -4.455, -2, 1.097, 4.722}, -1, 1, 1, 70},
    {"A-1", Tc, {0, 625, 1250, 1875, 2500}, {0, 10.028, 19.876, 27.844, 33.64}, -1, 1, 1, 71},
    {"A-2", Tc, {0, 450, 900, 1350, 1800}, {0, 7.139, 14.696, 21.478, 27.232}, -1, 1, 1, 72},
    {"A-3", Tc, {0, 450, 900, 1350, 1800}, {0, 6.985, 14.411, 21.1, 26.773}, -1, 1, 1, 73},
    {"-80..+80 мВ", Lin, {-80, -40, 0, 40, 80}, NONE, -1, 1, 1, 74},
    {"0-1000 Ом", Lin, {0, 250, 500, 750, 1000}, NONE, -1, 1, 1, 75},
    {"0-2100 Ом", Lin, {0, 525, 1050, 1575, 2100}, NONE, -1, 1, 1, 76},
};

#undef PT
#undef CU_M
#undef CU
#undef NI
#undef NONE

// Row is the worksheet row where the generator writes the entry and to which the limit formulas
// refer. The last number is in the block's second unit; linear entries have no temperature limit.
const std::vector<TSideRow> SideTable = {
    {36, "Pt 10", 1.714, 0.05}, {37, "Pt 50", 1.41, 0.2063}, {38, "Pt 100", 1.372, 0.402},
    {39, "Pt 200", 1.353, 0.792}, {40, "Pt 500", 1.342, 1.963}, {41, "Pt 1000", 0.539, 1.952},
    {42, "10П", 1.702, 0.051}, {43, "46П", 1.409, 0.193}, {44, "50П", 1.403, 0.209},
    {45, "100П", 1.365, 0.406}, {46, "500П", 1.336, 1.987}, {47, "1000П", 0.477, 1.781},
    {48, "10М", 0.79, 0.034}, {49, "50М", 0.486, 0.104}, {50, "53М", 0.483, 0.109},
    {51, "100М", 0.46, 0.197}, {52, "Cu 10", 1.168, 0.05}, {53, "Cu 50", 0.487, 0.104},
    {54, "Cu 100", 0.461, 0.196}, {55, "100Н (Ni 100)", 0.277, 0.234}, {56, "120Н (Ni 120)", 0.275, 0.279},
    {57, "200Н (Ni 200)", 0.271, 0.457}, {58, "500Н (Ni 500)", 0.267, 1.127}, {59, "1000Н (Ni 1000)", 0.254, 1.998},
    {61, "R (ТПП13)", 1, 0.0074}, {62, "S (ТПП10)", 0.8, 0.0078}, {63, "B", 1.4, 0.0045},
    {64, "L", 0.2, 0.0114}, {65, "E", 0.4, 0.0134}, {66, "K", 0.3, 0.0102},
    {67, "N", 0.5, 0.0108}, {68, "J", 0.4, 0.011}, {69, "T", 0.3, 0.0093},
    {70, "M", 0.3, 0.0044}, {71, "A-1", 1.4, 0.0071}, {72, "A-2", 1.4, 0.009},
    {73, "А-3", 1.2, 0.0082}, {74, "-80..+80 мВ", std::nullopt, 0.0228},
    {75, "0-1000 Ом", std::nullopt, 0.77}, {76, "0-2100 Ом", std::nullopt, 0.37},
};

const char *SecondUnit(int block)
{
    return block < 24 ? "Ом" : "мВ";
}

double Nominal(int block, int point)
{
    const TBlock &b = BlockTable[block];
    // Derived blocks hold zeros in NominalValues, so the base's values are read instead. The
    // lookup goes one step only: a base must itself have Base -1.
    if (b.Base < 0)
        return b.NominalValues[point];
    const double base = BlockTable[b.Base].NominalValues[point];
    // Calculated in the order of the E formula, product first: 17.24 * 46 / 100 = 7.9304.
    if (b.Multiply != 1 && b.Divide != 1)
        return base * b.Multiply / b.Divide;
    if (b.Divide != 1)
        return base / b.Divide;
    return base * b.Multiply;
}

} // namespace Thermal

} // namespace ProtocolLayout
