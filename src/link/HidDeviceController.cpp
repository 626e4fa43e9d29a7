/*
 * Runs a loop on one thread that alternates between scanning for attached devices and reading
 * reports from the one checked out. Scan compares a fresh enumeration with the previous one to
 * raise unplug and change events; ReadInput turns reports into data or error events. The
 * checked-out device and the flags cross threads under Mutex. Handlers are called with Mutex
 * released, so one may call CheckOut or CheckIn without deadlocking.
 */
#include "link/HidDeviceController.h"

#include <algorithm>
#include <chrono>

namespace {
// The longest a read of input reports blocks the controller thread, and so its stop.
constexpr int ReadSliceMs = 20;
}

THidDeviceController::THidDeviceController(std::shared_ptr<THidBackend> backend, int pollIntervalMs)
    : Backend(std::move(backend)), PollInterval(std::max(1, pollIntervalMs))
{
}

THidDeviceController::~THidDeviceController()
{
    // Joining comes first: once the thread has ended, no ReadInput can still be using the device
    // released next.
    Stop();
    CheckIn();
}

void THidDeviceController::Start()
{
    if (!Thread.joinable())
        Thread = std::thread([this] { Execute(); });
}

void THidDeviceController::Stop()
{
    {
        std::lock_guard lock(Mutex);
        Stopping = true;
    }
    StopWake.notify_all();
    if (Thread.joinable())
        Thread.join();
}

void THidDeviceController::Execute()
{
    using Clock = std::chrono::steady_clock;
    auto nextScan = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(Mutex);
            if (Stopping)
                return;
        }
        if (Clock::now() >= nextScan) {
            Scan();
            // Counted from the end of the scan, so a slow enumeration still leaves a full interval
            // for reading.
            nextScan = Clock::now() + std::chrono::milliseconds(PollInterval);
        }
        bool reading;
        {
            std::lock_guard lock(Mutex);
            reading = CheckedOut && !ReadFailed;
        }
        if (reading) {
            ReadInput();
        } else {
            std::unique_lock lock(Mutex);
            // The predicate is tested under Mutex, so a stop requested just before the wait is not
            // missed. A check-out does not wake this wait; its reading starts after the next scan.
            StopWake.wait_until(lock, nextScan, [this] { return Stopping; });
        }
    }
}

void THidDeviceController::Scan()
{
    std::vector<THidDeviceInfo> found = Backend->Enumerate();
    bool changed = found.size() != Devices.size();
    for (const THidDeviceInfo &old : Devices) {
        if (std::find(found.begin(), found.end(), old) == found.end()) {
            changed = true;
            if (OnDeviceUnplug)
                OnDeviceUnplug(old);
        }
    }
    for (const THidDeviceInfo &now : found)
        changed = changed || std::find(Devices.begin(), Devices.end(), now) == Devices.end();
    // Replaced after the unplug events but before OnDeviceChange, so a change handler calling
    // Enumerate gets the new list.
    Devices = std::move(found);
    if (changed && OnDeviceChange)
        OnDeviceChange();
}

void THidDeviceController::Enumerate()
{
    const std::vector<THidDeviceInfo> devices = Devices;
    for (const THidDeviceInfo &device : devices)
        if (OnEnumerate)
            OnEnumerate(device);
}

std::shared_ptr<THidDevice> THidDeviceController::CheckOut(const THidDeviceInfo &device)
{
    std::shared_ptr<THidDevice> opened = Backend->Open(device);
    std::lock_guard lock(Mutex);
    CheckedOut = opened;
    CheckedOutInfo = device;
    ReadFailed = false;
    return opened;
}

void THidDeviceController::CheckIn()
{
    std::lock_guard lock(Mutex);
    CheckedOut.reset();
    CheckedOutInfo = {};
}

void THidDeviceController::ReadInput()
{
    // This reference keeps the device alive during the unlocked read, even if CheckIn runs
    // meanwhile.
    std::shared_ptr<THidDevice> device;
    THidDeviceInfo info;
    {
        std::lock_guard lock(Mutex);
        device = CheckedOut;
        info = CheckedOutInfo;
    }
    QByteArray report;
    if (!device->Read(report, ReadSliceMs)) {
        // Counted once; the next scan finds the device gone, or a new check-out reads again.
        {
            std::lock_guard lock(Mutex);
            // A device checked out during the failing read must not inherit the failure.
            if (CheckedOut == device)
                ReadFailed = true;
        }
        if (OnDeviceDataError)
            OnDeviceDataError(info);
        return;
    }
    if (!report.isEmpty() && OnDeviceData)
        OnDeviceData(info, uint8_t(report[0]), report.mid(1));
}
