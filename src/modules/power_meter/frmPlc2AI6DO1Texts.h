#pragma once
// Texts that several units of the power meter window show.

#include <QString>

namespace {

const QString WarningCaption = QStringLiteral("Предупреждение");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString StartCaption = QStringLiteral("Начать запись показаний");

} // namespace
