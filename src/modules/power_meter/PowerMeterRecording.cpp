/*
 * Builds a semicolon-separated log in memory: Start lays down the preamble and column names,
 * Append adds one line per reading, and Stop closes with the total. Append calls Stop itself once
 * a fixed count is reached.
 */
#include "modules/power_meter/PowerMeterRecording.h"

// Four leading columns come from Append's own arguments; the other 29 must match the order of its
// values list.
const char *const TPowerMeterRecording::Header =
    "Время;DO;Авария;Захват;ТокA;ТокB;ТокC;ТокСум;НапрA;НапрB;НапрC;НапрСум;НапрAB;НапрBC;НапрAC;УголAB;УголBC;"
    "УголAC;АктМощнA;АктМощнB;АктМощнC;РеактМощнA;РеактМощнB;РеактМощнC;ПолнМощнA;ПолнМощнB;ПолнМощнC;КоэфМощнA;"
    "КоэфМощнB;КоэфМощнC;ЧастA;ЧастB;ЧастC";

void TPowerMeterRecording::Start(uint32_t limit, const QString &moduleCaption, uint32_t serialNumber,
                                 const QDateTime &now)
{
    FLines.clear();
    FLines << QStringLiteral("Zelvik ") + now.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ")
                  + now.toString(QStringLiteral("HH:mm:ss"))
           << QStringLiteral("Данные замера по модулю ") + moduleCaption + QStringLiteral(", заводской номер: ")
                  + QString::number(serialNumber)
           << QString() << QString::fromUtf8(Header);
    FLimit = limit;
    FCount = 0;
    FActive = true;
}

bool TPowerMeterRecording::Append(const QTime &time, uint16_t doState, uint16_t alarmStatus, uint16_t alarmCaptured,
                                  const QStringList &values)
{
    if (!FActive)
        return false;
    QStringList fields;
    fields << u'"' + time.toString(QStringLiteral("HH:mm:ss.zzz")) + u'"' << QString::number(doState)
           << QString::number(alarmStatus) << QString::number(alarmCaptured);
    fields += values;
    FLines << fields.join(u';');
    ++FCount;
    // With limit 3, the third reading makes FCount 3, so the closing lines follow it directly;
    // limit 0 never stops here.
    if (FLimit != 0 && FCount >= FLimit) {
        Stop();
        return true;
    }
    return false;
}

void TPowerMeterRecording::Stop()
{
    // Keeps a repeated call from adding a second total; the lines stay until Clear or the next
    // Start.
    if (!FActive)
        return;
    FActive = false;
    FLines << QString() << QStringLiteral("Итого произведено замеров: ") + QString::number(FCount)
           << QStringLiteral("Zelvik Конфигуратор. Версия: ") + QStringLiteral(ZV_PROGRAM_VERSION) << QString();
}

void TPowerMeterRecording::Clear()
{
    FLines.clear();
    FActive = false;
    FCount = 0;
    FLimit = 0;
}
