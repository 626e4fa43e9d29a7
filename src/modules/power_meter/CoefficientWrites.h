#pragma once

#include "link/thrConnectionInterface.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Where a coefficient lives: low 16 bits its first register, high 16 bits its store code for
// the command register.
using CoefficientLocation = uint32_t;

constexpr CoefficientLocation MakeCoefficientLocation(uint16_t address, uint16_t storeCode)
{
    return uint32_t(storeCode) << 16 | address;
}
constexpr uint16_t CoefficientRegister(CoefficientLocation location) { return uint16_t(location & 0xFFFF); }
constexpr uint16_t CoefficientStoreCode(CoefficientLocation location) { return uint16_t(location >> 16); }

// Coefficient writes of the adjustment runs, one command at a time: a code's store command is
// queued only once the module has acknowledged the code, and the next write only once it has
// acknowledged that store command. So nothing of the chain follows a command that the module refused
// or never answered (an exception, a time-out, a command dropped with the queue on a lost
// connection). Such a failure drops every zeroing still waiting and every write waiting for the
// same coefficient, and is reported once; writes of other coefficients go on.
//
// A coefficient is named by its CoefficientLocation. GUI thread only.
class TCoefficientWrites
{
public:
    enum class TState { None, Waiting, Sending, Done, Failed };

    struct TWrite
    {
        uint32_t Location = 0;
        int32_t Code = 0;
        bool Zeroing = false;
    };

    // storeRegister: the command register that takes a coefficient's store code.
    TCoefficientWrites(std::shared_ptr<TConnectionInterface> link, uint16_t storeRegister);

    // A zeroing is a write of code 0 whose state ZeroingState follows; a failed zeroing drops the
    // zeroings waiting behind it.
    void Add(uint32_t location, int32_t code, bool zeroing);
    // Drops the zeroings that have not begun (their state goes back to None); one that has begun
    // runs to its end, and writes added later follow it.
    void CancelZeroings();
    // The latest zeroing of `location`: None when none was asked for or it was dropped.
    TState ZeroingState(uint32_t location) const;
    bool IsIdle() const { return !FCurrent; }

    // The link's events for the model's commands.
    void Acknowledged(const TConnectionQueueElement &write);
    void Failed(const TConnectionQueueElement &command);
    // A command the link has finished without an event (dropped with its queue) fails its write.
    void Check();

    // A write acknowledged together with its store command; a write that failed.
    std::function<void(const TWrite &)> OnDone;
    std::function<void(const TWrite &)> OnFailed;

private:
    void SendNext();
    bool Enqueue(uint16_t address, const std::vector<uint16_t> &words);
    void Fail();

    std::shared_ptr<TConnectionInterface> FLink;
    uint16_t FStoreRegister;
    std::deque<TWrite> FWaiting;
    std::optional<TWrite> FCurrent;
    bool FStoreSent = false;
    uint64_t FCommand = 0;      // the command of FCurrent on its way
    std::map<uint32_t, TState> FZeroings;
};
