#include "modules/power_meter/CoefficientWrites.h"

#include <algorithm>

TCoefficientWrites::TCoefficientWrites(std::shared_ptr<TConnectionInterface> link, uint16_t storeRegister)
    : FLink(std::move(link)), FStoreRegister(storeRegister)
{
}

void TCoefficientWrites::Add(uint32_t location, int32_t code, bool zeroing)
{
    if (zeroing)
        FZeroings[location] = TState::Waiting;
    FWaiting.push_back({location, code, zeroing});
    SendNext();
}

void TCoefficientWrites::CancelZeroings()
{
    std::erase_if(FWaiting, [this](const TWrite &w) {
        if (w.Zeroing)
            FZeroings[w.Location] = TState::None;
        return w.Zeroing;
    });
}

TCoefficientWrites::TState TCoefficientWrites::ZeroingState(uint32_t location) const
{
    const auto found = FZeroings.find(location);
    return found == FZeroings.end() ? TState::None : found->second;
}

bool TCoefficientWrites::Enqueue(uint16_t address, const std::vector<uint16_t> &words)
{
    return FLink && FLink->WriteRegisters(address, uint16_t(words.size()), words.data(), &FCommand);
}

void TCoefficientWrites::SendNext()
{
    // Fail reports before it returns, and its handler may add writes: the loop stops at whichever
    // write is on its way then.
    while (!FCurrent && !FWaiting.empty()) {
        FCurrent = FWaiting.front();
        FWaiting.pop_front();
        FStoreSent = false;
        if (FCurrent->Zeroing)
            FZeroings[FCurrent->Location] = TState::Sending;
        const auto code = uint32_t(FCurrent->Code);
        if (!Enqueue(CoefficientRegister(FCurrent->Location), {uint16_t(code), uint16_t(code >> 16)}))
            Fail();
    }
}

void TCoefficientWrites::Acknowledged(const TConnectionQueueElement &write)
{
    if (!FCurrent || write.IsRead() || write.Id != FCommand)
        return;
    if (!FStoreSent) {
        FStoreSent = true;
        if (!Enqueue(FStoreRegister, {CoefficientStoreCode(FCurrent->Location)}))
            Fail();
        return;
    }
    const TWrite done = *FCurrent;
    FCurrent.reset();
    // A later zeroing of the same coefficient may wait already: the state is the latest one's.
    if (done.Zeroing && ZeroingState(done.Location) == TState::Sending)
        FZeroings[done.Location] = TState::Done;
    if (OnDone)
        OnDone(done);
    SendNext();
}

void TCoefficientWrites::Failed(const TConnectionQueueElement &command)
{
    if (FCurrent && command.Id == FCommand)
        Fail();
}

void TCoefficientWrites::Check()
{
    if (FCurrent && (!FLink || FLink->Finished(FCommand)))
        Fail();
}

void TCoefficientWrites::Fail()
{
    const TWrite failed = *FCurrent;
    FCurrent.reset();
    // What the module holds of this coefficient is unknown (or still the old code): nothing more goes
    // to it, and no measurement may rely on a zeroing queued behind the failure.
    std::erase_if(FWaiting, [this, &failed](const TWrite &w) {
        const bool same = w.Location == failed.Location;
        if (w.Zeroing)
            FZeroings[w.Location] = same ? TState::Failed : TState::None;
        return w.Zeroing || same;
    });
    if (failed.Zeroing)
        FZeroings[failed.Location] = TState::Failed;
    if (OnFailed)
        OnFailed(failed);
    SendNext();
}
