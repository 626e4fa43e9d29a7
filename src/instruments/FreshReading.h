#pragma once

#include <cstdint>
#include <limits>

// A procedure's wait for a reading of the module. A monitoring reply asked before the reading (a poll
// still on its way on a slow line) shows the module as it was before the procedure's set point, so
// only a view whose every value was read by a command asked at or after the reading releases the
// wait; a queued read that covered the request counts, as it had not been sent yet.
//
// Model: a module model with `bool RequestMonitoring(uint64_t *firstId)` and
// `uint64_t MonitoringShownFrom() const` (the oldest reply Id among the values shown).
class TFreshReading
{
public:
    // Asks the module for the reading.
    template <class Model>
    void Ask(Model &model)
    {
        uint64_t id = 0;
        FFrom = model.RequestMonitoring(&id) ? id : Refused;
    }
    // Asks again after a silence: the first request's late replies still count, so only a request
    // the link refused is replaced.
    template <class Model>
    void AskAgain(Model &model)
    {
        uint64_t id = 0;
        if (model.RequestMonitoring(&id) && FFrom == Refused)
            FFrom = id;
    }
    template <class Model>
    bool Arrived(const Model &model) const
    {
        return model.MonitoringShownFrom() >= FFrom;
    }

private:
    static constexpr uint64_t Refused = std::numeric_limits<uint64_t>::max();
    uint64_t FFrom = 0;
};
