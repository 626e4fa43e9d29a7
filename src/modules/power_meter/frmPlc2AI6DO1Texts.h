#pragma once
// Texts that several units of the power meter window show.

#include "device/UiNumber.h"

#include <QString>

namespace {

const QString WarningCaption = QStringLiteral("Предупреждение");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString StartCaption = QStringLiteral("Начать запись показаний");

// A coefficient factor or product in the adjustment log: five significant digits, the UI separator.
inline QString FactorText(double value)
{
    return UiNumberText(value, -5, 5);
}

} // namespace
