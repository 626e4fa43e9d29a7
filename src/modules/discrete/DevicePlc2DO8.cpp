#include "modules/discrete/DevicePlc2DO8.h"

#include <algorithm>

TDevicePlc2DO8::TDevicePlc2DO8(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2DiscreteOutputs(std::move(link), identifying, OutputCount, RegMonitoring)
{
    ModuleId = Id;
}

uint16_t &TDevicePlc2DO8::LastSeenWorkMode() const
{
    static uint16_t lastSeen = 0;
    return lastSeen;
}

void TDevicePlc2DO8::DecodeMonitoring(const std::vector<uint16_t> &words)
{
    std::copy_n(words.begin(), OutputCount, DO.begin());
}

void TDevicePlc2DO8::SaveMonitoringXml(TDeviceElement section)
{
    for (int k = 0; k < OutputCount; ++k)
        AppendPortValue(section, QStringLiteral("DO"), k, DO[static_cast<size_t>(k)]);
}
