#pragma once
// Texts that several units of the power meter window show.

#include "device/UiNumber.h"
#include "link/thrConnectionInterface.h"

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

// The red line of a write, or of the store code after it, that the module did not take: `subject`
// would have become `done` ("Пороги", "записаны"), and kept by the store code, `stored` ("сохранены").
// Only a refusal, or a command never sent, tells what the module holds; one left without an answer
// may have been carried out or not.
inline QString UntakenWriteText(const QString &subject, const QString &done, const QString &stored, bool store,
                                TCommandOutcome outcome, const QString &reason)
{
    const bool unknown = outcome == TCommandOutcome::Failed;
    if (store)
        return unknown ? QStringLiteral("%1 %2, %3 ли — не известно: модуль не ответил на команду сохранения (%4)")
                             .arg(subject, done, stored, reason)
                       : QStringLiteral("%1 %2 до выключения модуля: команда сохранения не выполнена (%3)")
                             .arg(subject, done, reason);
    return unknown ? QStringLiteral("%1: %2 ли — не известно, модуль не ответил (%3)").arg(subject, done, reason)
                   : QStringLiteral("%1 не %2: %3").arg(subject, done, reason);
}

} // namespace
