#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

// Raised by section readers when a file text does not convert (an empty or missing value included)
// or names no place of the module. The whole-file loaders take it as the reader's refusal: false,
// with its text as the reason.
class EDeviceFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Number texts of the device files: the general form with 15 significant digits.
//  - '.' whatever the process-wide separator is, no grouping, no '+' anywhere;
//  - trailing zeros and a trailing point dropped; zero (also -0) is "0";
//  - plain notation for 10^MinFixedExponent <= |x| < 10^15 after rounding, otherwise d.dddE[-]x
//    (15 is SignificantDigits, which a format may lower);
//  - NaN as NaNText, infinities "INF" and "-INF".
// A single is widened exactly before rounding, so 0.1f is "0.100000001490116".
struct TNumberTextFormat
{
    QChar DecimalPoint = u'.';
    int MinFixedExponent = -4;      // below 0.0001 the exponent form starts
    int SignificantDigits = 15;     // 1..15; also where the exponent form starts above
    QString NaNText = QStringLiteral("NaN");
};

// The usual format of device files.
TNumberTextFormat FileNumberFormat();
// The power meter's adjustment section keeps plain notation down to 0.00001.
TNumberTextFormat FileNumberFormatFrom1E5();
// The power meter's monitoring section spells a NaN "NAN".
TNumberTextFormat FileNumberFormatNanUpper();

QString FileNumberText(double value, const TNumberTextFormat &format = FileNumberFormat());
QString FileNumberText(float value, const TNumberTextFormat &format = FileNumberFormat());

// Booleans of device files: "true" / "false".
QString FileBoolText(bool value);

// Reads a real number: blanks around, optional sign, digits with '.', optional exponent (E or e,
// optional sign); NaN, INF, +INF, -INF in any letter case. Anything else (',' included) is no number.
std::optional<double> ParseFileNumber(const QString &text);
// The same, rounded to a single; a finite value beyond the single range is no number.
std::optional<float> ParseFileSingle(const QString &text);
// A decimal integer (blanks around, optional sign), or "true"/"false" in any letter case as 1/0.
std::optional<int64_t> ParseFileInteger(const QString &text);

// Throwing forms for section readers. The reasons of EDeviceFileError here and in the readers'
// lookups (Device.h) are the log's, in Russian; `field` names the value there when given.
double FileDouble(const QString &text, const QString &field = {});
float FileSingle(const QString &text, const QString &field = {});
int64_t FileInteger(const QString &text, int64_t min, int64_t max, const QString &field = {});

// Checks of a value that a file brings for a module, written at load or with the next write: it must
// be finite and inside what the module's register holds for it (a set point inside its output's
// range, a code inside its list). Each gives the value back or throws EDeviceFileError naming
// `field`, so that the load fails whole and the log says why.
double FileFinite(double value, const QString &field);
float FileFinite(float value, const QString &field);
// min <= value <= max; a NaN is outside every range.
double FileInRange(double value, double min, double max, const QString &field);
float FileInRange(float value, double min, double max, const QString &field);
// A code of a list numbered first..last.
int64_t FileCode(int64_t value, int64_t first, int64_t last, const QString &field);

// Counts the elements of one name that a section reader takes and refuses the section as soon as
// there are more than the module has places for (channels, pages, coefficients), so that a file
// with thousands of them is refused before they cost any time. Repeated elements count too.
class TFileElementLimit
{
public:
    TFileElementLimit(QString name, int max) : Name(std::move(name)), Max(max) {}
    // One more element; throws EDeviceFileError past the limit.
    void Take();

private:
    QString Name;
    int Max;
    int Count = 0;
};
