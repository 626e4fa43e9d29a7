#pragma once

#include "link/HidDevice.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Watches the system's HID devices on a thread of its own: finds arrivals and removals by enumerating
// every PollInterval milliseconds, and reads the input reports of the device checked out. The events
// run on that thread; install them before Start.
class THidDeviceController
{
public:
    using DeviceEvent = std::function<void(const THidDeviceInfo &)>;
    using DataEvent = std::function<void(const THidDeviceInfo &, uint8_t reportId, const QByteArray &data)>;

    THidDeviceController(std::shared_ptr<THidBackend> backend, int pollIntervalMs);
    ~THidDeviceController();

    THidDeviceController(const THidDeviceController &) = delete;
    THidDeviceController &operator=(const THidDeviceController &) = delete;

    DeviceEvent OnEnumerate;                // each attached device, from Enumerate
    std::function<void()> OnDeviceChange;   // the set of attached devices changed
    DataEvent OnDeviceData;                 // an input report of the checked-out device
    DeviceEvent OnDeviceDataError;          // reading the checked-out device failed
    DeviceEvent OnDeviceUnplug;             // a device is gone

    void Start();
    void Stop();

    // Raises OnEnumerate for every device found by the last scan (controller thread).
    void Enumerate();
    // Opens the device and reads its input reports from now on; null when it cannot be opened.
    std::shared_ptr<THidDevice> CheckOut(const THidDeviceInfo &device);
    void CheckIn();

private:
    void Execute();
    void Scan();
    void ReadInput();

    std::shared_ptr<THidBackend> Backend;
    const int PollInterval;
    std::vector<THidDeviceInfo> Devices;    // last scan, controller thread only

    std::mutex Mutex;                       // guards the checked-out device and Stopping
    std::condition_variable StopWake;
    THidDeviceInfo CheckedOutInfo;
    std::shared_ptr<THidDevice> CheckedOut;
    bool ReadFailed = false;
    bool Stopping = false;
    std::thread Thread;
};
