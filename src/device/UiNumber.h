#pragma once

#include "device/DeviceFileNumber.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

// Numbers shown and typed in the windows: ',' as decimal separator, no grouping.
QLocale UiLocale();

// General form with 15 (or fewer) significant digits and ',' (the device-file rules otherwise).
QString UiNumberText(double value, int minFixedExponent = -4, int significantDigits = 15);
// Fixed notation with the given number of decimals and ','.
QString UiFixedText(double value, int decimals);

// A whole text with ',' as separator (optional exponent); '.' and grouping make it no number.
std::optional<double> ParseUiNumber(const QString &text);
// A whole text as a signed 32-bit integer.
std::optional<int32_t> ParseUiInteger(const QString &text);

// Dates and times shown to the user, in the program's Russian locale whatever the desktop's: the short
// date ("17.05.2024") and the long time without a zone name ("14:03:27").
QString UiDateText(const QDate &date);
QString UiTimeText(const QTime &time);
