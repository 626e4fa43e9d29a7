#include "modules/discrete/DevicePlc2DO4DI4.h"

#include <algorithm>

TDevicePlc2DO4DI4::TDevicePlc2DO4DI4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2DiscreteOutputs(std::move(link), identifying, OutputCount, RegFirstOutput)
{
    ModuleId = Id;
}

uint16_t &TDevicePlc2DO4DI4::LastSeenWorkMode() const
{
    static uint16_t lastSeen = 0;
    return lastSeen;
}

bool TDevicePlc2DO4DI4::ResetCounter()
{
    return EnqueueWrite(RegCounter, {0, 0});
}

void TDevicePlc2DO4DI4::DecodeMonitoring(const std::vector<uint16_t> &words)
{
    std::copy_n(words.begin(), InputCount, DI.begin());
    std::copy_n(words.begin() + InputCount, OutputCount, DO.begin());
    Counter = static_cast<uint32_t>(words[9]) << 16 | words[8];
}

void TDevicePlc2DO4DI4::SaveMonitoringXml(TDeviceElement section)
{
    for (int k = 0; k < OutputCount; ++k) {
        AppendPortValue(section, QStringLiteral("DO"), k, DO[static_cast<size_t>(k)]);
        AppendPortValue(section, QStringLiteral("DI"), k, DI[static_cast<size_t>(k)]);
    }
}
