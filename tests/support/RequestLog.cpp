#include "RequestLog.h"

QStringList Writes(const SimulatedModule &module)
{
    QStringList lines;
    for (const SimulatedModule::Request &r : module.Requests()) {
        if (r.Function == 3)
            continue;
        QStringList values;
        for (uint16_t v : r.Values)
            values << QString::number(v);
        lines << QStringLiteral("%1@%2[%3]").arg(r.Function).arg(r.Address).arg(values.join(QLatin1Char(',')));
    }
    return lines;
}
