/*
 * Turns numbers into the texts of device files and back, and checks values that a file brings.
 * Writing lets snprintf round to decimal digits and then lays those digits out by hand; reading
 * checks the syntax first and converts afterwards. The Parse functions answer bad text with an
 * empty optional, and FileDouble, FileSingle and FileInteger turn that into an EDeviceFileError
 * through Refuse. The range and code checks throw the same way and otherwise hand the value back
 * unchanged, so they can wrap an expression.
 */
#include "device/DeviceFileNumber.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <locale.h>
#include <stdlib.h>

TNumberTextFormat FileNumberFormat()
{
    return {};
}

TNumberTextFormat FileNumberFormatFrom1E5()
{
    TNumberTextFormat format;
    // With this, 0.00005 stays "0.00005"; the default format gives "5E-5".
    format.MinFixedExponent = -5;
    return format;
}

TNumberTextFormat FileNumberFormatNanUpper()
{
    TNumberTextFormat format;
    format.NaNText = QStringLiteral("NAN");
    return format;
}

QString FileNumberText(double value, const TNumberTextFormat &format)
{
    if (std::isnan(value))
        return format.NaNText;
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");

    // glibc rounds the exact binary value correctly to the significant digits: "d.dddddddddddddde±x".
    const int significant = std::clamp(format.SignificantDigits, 1, 15);
    // The longest text, such as "d.dddddddddddddde-308", has 21 characters and fits. The sign is
    // left out by fabs and added further down.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, std::fabs(value));
    const std::string text(buffer);
    const size_t e = text.find('e');
    // Skips the character at position 1, the separator, which snprintf takes from the process-wide
    // locale; with one significant digit there is none. 1234.5 prints as "1.23450000000000e+03"
    // and leaves the digits "12345" and exponent 3 once the zeros are trimmed.
    std::string digits = significant > 1 ? text.substr(0, 1) + text.substr(2, e - 2) : text.substr(0, 1);
    const int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString result;
    if (value < 0)
        result += u'-';
    // The exponent is the one after rounding: 999999999999999.9 rounds up to 1.00000000000000e+15
    // and is written "1E15", not as sixteen plain digits.
    if (exponent >= format.MinFixedExponent && exponent < significant) {
        if (exponent >= 0) {
            // Exponent 3 means four integer digits: "12345" becomes "1234.5", while "12" is padded
            // with two zeros to "1200".
            const size_t intDigits = size_t(exponent) + 1;
            if (digits.size() <= intDigits) {
                result += QString::fromLatin1(digits) + QString(int(intDigits - digits.size()), u'0');
            } else {
                result += QString::fromLatin1(digits.substr(0, intDigits)) + format.DecimalPoint
                        + QString::fromLatin1(digits.substr(intDigits));
            }
        } else {
            result += u'0';
            result += format.DecimalPoint;
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the
            // point.
            result += QString(-exponent - 1, u'0') + QString::fromLatin1(digits);
        }
    } else {
        result += QChar::fromLatin1(digits[0]);
        if (digits.size() > 1)
            result += format.DecimalPoint + QString::fromLatin1(digits.substr(1));
        result += u'E' + QString::number(exponent);
    }
    return result;
}

QString FileNumberText(float value, const TNumberTextFormat &format)
{
    return FileNumberText(static_cast<double>(value), format);
}

QString FileBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

namespace {

// Checks the whole text against sign, digits, one '.', exponent; returns it without the sign.
std::optional<std::string> NumberBody(const QString &text, bool &negative)
{
    const QString t = text.trimmed();
    std::string s;
    s.reserve(size_t(t.size()));
    for (QChar c : t) {
        // Must come before the narrowing to char, which would cut U+0130 down to 0x30, the digit
        // '0'.
        if (c.unicode() > 0x7F)
            return std::nullopt;
        s += char(c.unicode());
    }
    size_t i = 0;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t start = i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone does not.
    size_t mantissaDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over refuses the text, such as the comma in "1,5" or a blank between digits.
    // What gets through holds no hexadecimal or "infinity" spelling that strtod would also accept.
    if (i != s.size())
        return std::nullopt;
    return s.substr(start);
}

} // namespace

std::optional<double> ParseFileNumber(const QString &text)
{
    // The words are matched first because NumberBody accepts digits only.
    const QString word = text.trimmed().toUpper();
    if (word == u"NAN")
        return std::numeric_limits<double>::quiet_NaN();
    if (word == u"INF" || word == u"+INF")
        return std::numeric_limits<double>::infinity();
    if (word == u"-INF")
        return -std::numeric_limits<double>::infinity();

    bool negative = false;
    const auto body = NumberBody(text, negative);
    if (!body)
        return std::nullopt;
    // strtod under the "C" locale: the process-wide locale may have ',' as separator.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char *end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would otherwise be mistaken for its own. ERANGE can also mean underflow, hence the isinf
    // test below: "1E400" is refused, "1E-400" is not.
    errno = 0;
    double value = strtod_l(body->c_str(), &end, cLocale);
    if (end != body->c_str() + body->size())
        return std::nullopt;
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;    // too large for a double; an underflow reads as (nearly) zero
    return negative ? -value : value;
}

std::optional<float> ParseFileSingle(const QString &text)
{
    const auto value = ParseFileNumber(text);
    if (!value)
        return std::nullopt;
    // Halfway between the largest single and 2^128: from there on the value rounds to infinity.
    constexpr double SingleOverflow = 3.4028235677973366e38;
    if (std::isfinite(*value) && std::fabs(*value) >= SingleOverflow)
        return std::nullopt;
    constexpr float largest = std::numeric_limits<float>::max();
    // Values just above the largest single are brought down to it instead of being left to the
    // cast. This matters for our own output: the largest single is written as
    // "3.40282346638529E38", which is slightly above it as a double, and still reads back as the
    // same single.
    if (std::isfinite(*value) && std::fabs(*value) > double(largest))
        return *value < 0 ? -largest : largest;
    return static_cast<float>(*value);
}

std::optional<int64_t> ParseFileInteger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        return 1;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0)
        return 0;
    std::string s;
    for (QChar c : t) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        s += char(c.unicode());
    }
    // from_chars takes a '-' but no '+'.
    size_t start = 0;
    // Skipping the '+' alone would let "+-5" through as -5, so that pair is refused.
    if (!s.empty() && s[0] == '+') {
        start = 1;
        if (s.size() > 1 && s[1] == '-')
            return std::nullopt;
    }
    int64_t value = 0;
    const char *first = s.data() + start;
    const char *last = s.data() + s.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Covers overflow of int64_t, an empty text or a lone '+', and trailing characters: "12.5"
    // stops at the point and is refused.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

namespace {

[[noreturn]] void Refuse(const QString &reason)
{
    // The reason is carried as UTF-8. Callers dereference their optional right after the check,
    // which is valid only because this function does not return.
    throw EDeviceFileError(reason.toStdString());
}

QString RangeText(double min, double max)
{
    return QStringLiteral("от %1 до %2").arg(FileNumberText(min), FileNumberText(max));
}

// A file's text as a reason quotes it: at most 40 characters.
QString Quoted(const QString &text)
{
    return QStringLiteral("«%1»").arg(text.left(40));
}

} // namespace

double FileDouble(const QString &text, const QString &field)
{
    const auto value = ParseFileNumber(text);
    // The field and the quoted text go into a single arg call, so a "%1" inside the file's text is
    // not taken for a placeholder.
    if (!value)
        Refuse(field.isEmpty() ? QStringLiteral("%1: не число").arg(Quoted(text))
                               : QStringLiteral("%1 = %2: не число").arg(field, Quoted(text)));
    return *value;
}

float FileSingle(const QString &text, const QString &field)
{
    const auto value = ParseFileSingle(text);
    if (!value)
        Refuse(field.isEmpty() ? QStringLiteral("%1: не число одинарной точности").arg(Quoted(text))
                               : QStringLiteral("%1 = %2: не число одинарной точности").arg(field, Quoted(text)));
    return *value;
}

int64_t FileInteger(const QString &text, int64_t min, int64_t max, const QString &field)
{
    const auto value = ParseFileInteger(text);
    // Both bounds are allowed. "true" counts as 1 and passes wherever 1 is in range. Unreadable
    // and out-of-range texts give the same reason.
    if (!value || *value < min || *value > max) {
        const QString rule = QStringLiteral("не целое число от %1 до %2").arg(min).arg(max);
        Refuse(field.isEmpty() ? QStringLiteral("%1: %2").arg(Quoted(text), rule)
                               : QStringLiteral("%1 = %2: %3").arg(field, Quoted(text), rule));
    }
    return *value;
}

double FileFinite(double value, const QString &field)
{
    if (!std::isfinite(value))
        Refuse(QStringLiteral("%1 = %2: не конечное число").arg(field, FileNumberText(value)));
    return value;
}

float FileFinite(float value, const QString &field)
{
    // Called for its exception only; the original single is returned.
    FileFinite(static_cast<double>(value), field);
    return value;
}

double FileInRange(double value, double min, double max, const QString &field)
{
    // Written as a negated "inside" test so that a NaN, for which every comparison is false, is
    // refused.
    if (!(value >= min && value <= max))
        Refuse(QStringLiteral("%1 = %2: вне диапазона %3").arg(field, FileNumberText(value), RangeText(min, max)));
    return value;
}

float FileInRange(float value, double min, double max, const QString &field)
{
    // Compared as doubles with no tolerance: 0.1f widens to about 0.1000000015 and lies above a
    // max of 0.1.
    FileInRange(static_cast<double>(value), min, max, field);
    return value;
}

int64_t FileCode(int64_t value, int64_t first, int64_t last, const QString &field)
{
    if (value < first || value > last)
        Refuse(QStringLiteral("%1 = %2: нет такого кода (коды от %3 до %4)").arg(field).arg(value).arg(first).arg(last));
    return value;
}

void TFileElementLimit::Take()
{
    // Counts before comparing: with Max 4, four calls pass and the fifth throws.
    if (++Count > Max)
        Refuse(QStringLiteral("элементов %1 больше %2").arg(Name).arg(Max));
}
