#pragma once

// A reply the simulated module holds back, on its own thread, from the request that sets it off
// until the test lets it go (at most HoldLimit):
//
//   HeldReply write;                                    // declared after the module: it lets go first
//   module.OnRequest(SimulatedModule::Write(10), write.Hold());
//   ... QTRY_VERIFY(write.Reached()); ... what the program does meanwhile ...; write.Release();
//
// The link's time-out must be longer than the hold.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class HeldReply
{
public:
    static constexpr auto HoldLimit = std::chrono::minutes(2);

    HeldReply() = default;
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;
    ~HeldReply() { Release(); }

    std::function<void()> Hold()
    {
        return [this] {
            std::unique_lock lock(FMutex);
            FReached = true;
            FReleasedWake.wait_for(lock, HoldLimit, [this] { return FReleased; });
        };
    }

    // The request has come, and its reply waits for Release.
    bool Reached()
    {
        std::lock_guard lock(FMutex);
        return FReached;
    }

    void Release()
    {
        {
            std::lock_guard lock(FMutex);
            FReleased = true;
        }
        FReleasedWake.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FReleasedWake;
    bool FReached = false;
    bool FReleased = false;
};
