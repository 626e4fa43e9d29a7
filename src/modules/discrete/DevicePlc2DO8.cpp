/*
 * Ties the eight-output model to the shared output code: its outputs fill the whole monitoring
 * block, so they start at RegMonitoring and decoding is just TakeOutputs.
 */
#include "modules/discrete/DevicePlc2DO8.h"

TDevicePlc2DO8::TDevicePlc2DO8(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2DiscreteOutputs(std::move(link), identifying, OutputCount, RegMonitoring)
{
    ModuleId = Id;
}

void TDevicePlc2DO8::DecodeMonitoring(const TConnectionQueueElement &reply)
{
    TakeOutputs(reply);
}

void TDevicePlc2DO8::SaveMonitoringXml(TDeviceElement section)
{
    for (int k = 0; k < OutputCount; ++k)
        AppendPortValue(section, QStringLiteral("DO"), k, DO[static_cast<size_t>(k)]);
}
