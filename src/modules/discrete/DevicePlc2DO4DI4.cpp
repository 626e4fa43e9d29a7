/*
 * Handles a module with discrete inputs, outputs and a pulse counter, decoding them from one
 * reply; the base class takes the outputs.
 */
#include "modules/discrete/DevicePlc2DO4DI4.h"

#include <algorithm>

TDevicePlc2DO4DI4::TDevicePlc2DO4DI4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2DiscreteOutputs(std::move(link), identifying, OutputCount, RegFirstOutput)
{
    ModuleId = Id;
}

bool TDevicePlc2DO4DI4::ResetCounter()
{
    return EnqueueWrite(RegCounter, {0, 0});
}

// The counter comes low word first: words[8] = 2 and words[9] = 1 give 65538.
void TDevicePlc2DO4DI4::DecodeMonitoring(const TConnectionQueueElement &reply)
{
    const auto &words = reply.Data;
    std::copy_n(words.begin(), InputCount, DI.begin());
    TakeOutputs(reply);
    // A reply asked before a reset tells the count before it.
    if (reply.HoldsAll(RegCounter, 2))
        Counter = static_cast<uint32_t>(words[9]) << 16 | words[8];
}

void TDevicePlc2DO4DI4::SaveMonitoringXml(TDeviceElement section)
{
    // One loop serves both lists, so it relies on equal input and output counts.
    for (int k = 0; k < OutputCount; ++k) {
        AppendPortValue(section, QStringLiteral("DO"), k, DO[static_cast<size_t>(k)]);
        AppendPortValue(section, QStringLiteral("DI"), k, DI[static_cast<size_t>(k)]);
    }
}
