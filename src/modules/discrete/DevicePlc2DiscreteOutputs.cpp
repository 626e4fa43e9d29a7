/*
 * Keeps DO in step with what the module reports. SetOutput only queues a write; DO changes when
 * TakeOutputs gets a monitoring reply or an acknowledgement routed through ProcessWrite, and also
 * when a monitoring section is loaded. The safe-state settings travel as the second and third
 * words of the configuration tail that the base class handles.
 */
#include "modules/discrete/DevicePlc2DiscreteOutputs.h"

TDevicePlc2DiscreteOutputs::TDevicePlc2DiscreteOutputs(std::shared_ptr<TConnectionInterface> link,
                                                       const TDevice *identifying, int outputCount,
                                                       uint16_t firstOutputRegister)
    : TDevicePlc2Discrete(std::move(link), identifying),
      DO(static_cast<size_t>(outputCount), 0),
      FFirstOutputRegister(firstOutputRegister)
{
}

void TDevicePlc2DiscreteOutputs::SetOutput(int index, uint16_t value)
{
    // Without this check, index 4 on the module with four outputs would write register 14 + 4 =
    // 18, its counter.
    if (index < 0 || index >= static_cast<int>(DO.size()))
        return;
    EnqueueWrite(static_cast<uint16_t>(FFirstOutputRegister + index), value);
}

void TDevicePlc2DiscreteOutputs::TakeOutputs(const TConnectionQueueElement &reply)
{
    for (size_t k = 0; k < DO.size(); ++k) {
        const auto address = static_cast<uint16_t>(FFirstOutputRegister + k);
        if (reply.Holds(address))
            DO[k] = reply.Data[address - reply.Address];
    }
}

void TDevicePlc2DiscreteOutputs::ProcessWrite(const TConnectionQueueElement &write)
{
    TDevicePlc2Discrete::ProcessWrite(write);
    // The write must lie wholly inside the outputs. With outputs in 14..17, one word at 17 passes
    // (18 <= 18), while two words there do not (19 > 18).
    const bool outputs = write.Address >= FFirstOutputRegister
                      && uint32_t(write.Address) + write.Count <= FFirstOutputRegister + DO.size();
    if (!outputs)
        return;
    // Also a write asked by the model this one replaced: the state is taken from the acknowledgement
    // itself. Not one that a later write replaces.
    TakeOutputs(write);
    TakenFromWrite(write);
    if (OnMonitoring)
        OnMonitoring();
}

bool TDevicePlc2DiscreteOutputs::LoadMonitoringXml(QDomElement section)
{
    ReadPortValues(section, QStringLiteral("DO"), FFirstOutputRegister, DO);
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

std::vector<uint16_t> TDevicePlc2DiscreteOutputs::ConfigurationTail() const
{
    // Registers 124, 125 and 126 in this order; SetConfigurationTail and ConfigurationTailNames
    // have to keep the same one.
    return {PortSwDelay, DOSafeTimeOut, DOSafePos};
}

void TDevicePlc2DiscreteOutputs::SetConfigurationTail(const std::vector<uint16_t> &words)
{
    PortSwDelay = words.at(0);
    DOSafeTimeOut = words.at(1);
    DOSafePos = words.at(2);
}

QStringList TDevicePlc2DiscreteOutputs::ConfigurationTailNames() const
{
    return {QStringLiteral("PortSwDelay"), QStringLiteral("DOSafeTimeOut"), QStringLiteral("DOSafePos")};
}
