#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

// Raised by section readers when a file text does not convert (an empty or missing value included).
// The whole-file loaders catch it and report false.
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

// Throwing forms for section readers.
double FileDouble(const QString &text);
float FileSingle(const QString &text);
int64_t FileInteger(const QString &text, int64_t min, int64_t max);
