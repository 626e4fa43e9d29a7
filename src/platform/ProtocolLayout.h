#pragma once

// The layout of the two verification protocol templates and one mirror of their formulas. Plain C++
// (no Qt): the build-time template generator and the workbook layer share it, so the formulas written
// into a template and the cached results written beside them come from the same lines.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ProtocolLayout {

enum class TemplateKind { AnalogInput, Thermal };

// Rows and columns are counted from 1, as in a worksheet.
std::string CellName(int row, int column);

// The shortest text that reads back as the same double, in the worksheet's form ("3.5E-07").
std::string NumberText(double value);

struct TFormulaCell
{
    int Row = 0;
    int Column = 0;
    std::string Formula;                        // without the leading '='
    std::variant<double, std::string> Value;    // what the formula gives for the readings
};

// A reading already in the sheet (or being written); nothing when the cell holds no number.
using ReadingSource = std::function<std::optional<double>(int row, int column)>;

// Every formula cell of the template with its result for these readings.
std::vector<TFormulaCell> FormulaCells(TemplateKind kind, const ReadingSource &readings);

// The cells that hold readings, for telling them from the other cells of a sheet.
bool IsReadingCell(TemplateKind kind, int row, int column);

namespace Ai8 {
constexpr int Blocks = 6, Inputs = 8, Points = 5, Readings = 4;
constexpr int FirstDataRow = 36, BlockRows = 163, InputRows = 20, PointRows = 4;
constexpr int ReadingColumn = 6;                             // F
constexpr int SerialRow = 8, SerialColumn = 3;
constexpr int VersionRow = 9, VersionColumn = 3;
constexpr int DateRow = 1014, DateColumn = 8;
constexpr int VerdictRow = 1012, VerdictColumn = 2;
constexpr int LastDataRow = 1010, LastRow = 1014, LastColumn = 10;
constexpr int PrintLastRow = 1015;

constexpr int Row(int block, int input, int point, int reading)
{
    return FirstDataRow + BlockRows * block + InputRows * input + PointRows * point + reading;
}

struct TRange
{
    const char *Text;
    const char *Unit;
    double PointValues[Points];
    const char *AllowedFormula;
    double Allowed;                 // the same expression, evaluated the same way
};
extern const TRange Ranges[Blocks];
} // namespace Ai8

namespace Thermal {
constexpr int Blocks = 40, Inputs = 4, Points = 5, Readings = 4;
constexpr int FirstDataRow = 38, BlockRows = 83, InputRows = 20, PointRows = 4;
constexpr int TemperatureColumn = 7, ValueColumn = 8;        // G, H
constexpr int SerialRow = 9, SerialColumn = 3;
constexpr int VersionRow = 10, VersionColumn = 3;
constexpr int DateRow = 3357, DateColumn = 9;
constexpr int VerdictRow = 3355, VerdictColumn = 2;
constexpr int LastDataRow = 3354, LastRow = 3357, LastColumn = 15;
constexpr int PrintLastRow = 3358;
constexpr int VerdictFirstRow = 36;                         // the overall verdict looks from here
constexpr int SideFirstRow = 36, SideLastRow = 76;

constexpr int Row(int block, int input, int point, int reading)
{
    return FirstDataRow + BlockRows * block + InputRows * input + PointRows * point + reading;
}

enum class Sensor { Resistance, Thermocouple, Linear };

struct TBlock
{
    const char *Type;
    Sensor Kind;
    double PointValues[Points];
    double NominalValues[Points];       // resistance thermometers and thermocouples without a base
    int Base = -1;                  // a derived block takes E from this block's same point...
    double Multiply = 1, Divide = 1;    // ...times Multiply / Divide
    int SideRow = 0;
};
extern const TBlock BlockTable[Blocks];

struct TSideRow
{
    int Row;
    const char *Type;
    std::optional<double> Temperature;  // R
    double Value;                       // S
};
extern const std::vector<TSideRow> SideTable;

const char *SecondUnit(int block);      // "Ом" or "мВ"
double Nominal(int block, int point);
} // namespace Thermal

} // namespace ProtocolLayout
