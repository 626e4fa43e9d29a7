/*
 * Keeps the words of 16 discrete inputs, filled from a monitoring reply or a file section and
 * saved back as port values unchanged.
 */
#include "modules/discrete/DevicePlc2DI16.h"

#include <algorithm>

TDevicePlc2DI16::TDevicePlc2DI16(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2Discrete(std::move(link), identifying)
{
    ModuleId = Id;
}

void TDevicePlc2DI16::DecodeMonitoring(const TConnectionQueueElement &reply)
{
    std::copy_n(reply.Data.begin(), InputCount, DI.begin());
}

void TDevicePlc2DI16::SaveMonitoringXml(TDeviceElement section)
{
    for (int k = 0; k < InputCount; ++k)
        AppendPortValue(section, QStringLiteral("DI"), k, DI[static_cast<size_t>(k)]);
}

bool TDevicePlc2DI16::LoadMonitoringXml(QDomElement section)
{
    // Reading goes into a copy, so DI changes only after ReadPortValues has returned, and
    // listeners are told last.
    std::vector<uint16_t> values(DI.begin(), DI.end());
    ReadPortValues(section, QStringLiteral("DI"), RegMonitoring, values);
    std::copy(values.begin(), values.end(), DI.begin());
    if (OnConfiguration)
        OnConfiguration();
    return true;
}
