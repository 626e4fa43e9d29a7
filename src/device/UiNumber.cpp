#include "device/UiNumber.h"

#include <cmath>

QLocale UiLocale()
{
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString UiDateText(const QDate &date)
{
    return UiLocale().toString(date, QLocale::ShortFormat);
}

QString UiTimeText(const QTime &time)
{
    // QLocale's long time format appends the time zone's name.
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString UiNumberText(double value, int minFixedExponent, int significantDigits)
{
    TNumberTextFormat format;
    format.DecimalPoint = u',';
    format.MinFixedExponent = minFixedExponent;
    format.SignificantDigits = significantDigits;
    return FileNumberText(value, format);
}

QString UiFixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        return FileNumberText(value);
    QString text = QString::number(value, 'f', decimals);
    text.replace(u'.', u',');
    return text;
}

std::optional<double> ParseUiNumber(const QString &text)
{
    // The file rules with ',' in place of '.': a '.' is refused because the file parser never sees it.
    if (text.contains(u'.'))
        return std::nullopt;
    QString swapped = text;
    swapped.replace(u',', u'.');
    const auto value = ParseFileNumber(swapped);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<int32_t> ParseUiInteger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"false", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const auto value = ParseFileInteger(t);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(*value);
}
