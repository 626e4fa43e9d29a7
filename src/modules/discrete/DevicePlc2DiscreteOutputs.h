#pragma once

#include "modules/discrete/DevicePlc2Discrete.h"

// What the two output modules add: switching outputs one at a time and the safe states the module
// takes when its RS-485 line falls silent (registers 125 and 126 after the response delay).
class TDevicePlc2DiscreteOutputs : public TDevicePlc2Discrete
{
public:
    static constexpr uint16_t SafeTimeOutLimit = 60000;     // ms, the module's limit
    static constexpr uint16_t SafeTimerBit = 0x8000;        // bit 15 of DOSafePos

    // Entry k: output k+1 as the module last reported it: read, or taken from the acknowledgement of
    // a write of it. A reply asked before a write of an output tells the state before it and leaves
    // the entry alone; a model made while the write was on its way takes the written state from its
    // acknowledgement.
    std::vector<uint16_t> DO;
    uint16_t DOSafeTimeOut = SafeTimeOutLimit;
    // Bit k: safe state of output k+1 (1 = high); bit 15 switches the safe timer on.
    uint16_t DOSafePos = 0;

    // Writes output index+1 at once (no store command). DO takes the value only when the module
    // acknowledges the write: a refused or lost write leaves the state the module last reported. An
    // index outside the outputs does nothing.
    void SetOutput(int index, uint16_t value);

    // "DO" children only; all or nothing; raises OnConfiguration after a good section.
    bool LoadMonitoringXml(QDomElement section) override;

    // Also an acknowledged output write: DO takes the written state, as a read of it would, and
    // OnMonitoring is raised so that the window shows it.
    void ProcessWrite(const TConnectionQueueElement &write) override;

protected:
    TDevicePlc2DiscreteOutputs(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying,
                               int outputCount, uint16_t firstOutputRegister);

    std::vector<uint16_t> ConfigurationTail() const override;
    void SetConfigurationTail(const std::vector<uint16_t> &words) override;
    QStringList ConfigurationTailNames() const override;
    // The outputs of a monitoring reply or a write's acknowledgement, each unless a write of it was
    // asked since.
    void TakeOutputs(const TConnectionQueueElement &reply);

private:
    uint16_t FFirstOutputRegister;
};
