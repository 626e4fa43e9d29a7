/*
 * Keeps simulated HID devices in memory, in a map from path to a shared State. The test changes a
 * State through the backend, while the code under test lists devices with Enumerate and gets
 * handles from Open that share the same State. One mutex guards all of it, and one condition
 * variable wakes blocked reads. A path must be plugged before it is unplugged, sent to or given a
 * write result, and the backend must outlive its handles.
 */
#pragma once

// A stand-in for the system's HID devices: devices are plugged and unplugged by the test, their output
// reports recorded, their input reports queued by the test.

#include "link/HidDevice.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

class FakeHidBackend : public THidBackend
{
public:
    struct State
    {
        THidDeviceInfo Info;
        std::vector<QByteArray> Written;
        std::deque<QByteArray> Input;
        int WriteResult = -2;       // -2: the report's size; otherwise what Write returns
        bool Present = true;
        int Opens = 0;
    };

    void Plug(const std::string &path, uint16_t vendor, uint16_t product)
    {
        std::lock_guard lock(Mutex);
        auto &s = Devices[path];
        // Plugging a path again starts a fresh State with empty records. Handles opened earlier
        // keep the old one, so after an unplug they go on failing.
        s = std::make_shared<State>();
        s->Info = {path, vendor, product};
    }
    void Unplug(const std::string &path)
    {
        std::lock_guard lock(Mutex);
        Devices[path]->Present = false;
        InputWake.notify_all();
    }
    void Send(const std::string &path, const QByteArray &report)
    {
        std::lock_guard lock(Mutex);
        Devices[path]->Input.push_back(report);
        // The readers of all devices wait on the same condition variable, so waking just one could
        // pick a reader of another device.
        InputWake.notify_all();
    }
    void SetWriteResult(const std::string &path, int result)
    {
        std::lock_guard lock(Mutex);
        Devices[path]->WriteResult = result;
    }
    std::vector<QByteArray> Written(const std::string &path)
    {
        std::lock_guard lock(Mutex);
        // The count check keeps operator[] from inserting a null entry, which Enumerate would then
        // dereference.
        return Devices.count(path) ? Devices[path]->Written : std::vector<QByteArray>();
    }
    int Opens(const std::string &path)
    {
        std::lock_guard lock(Mutex);
        return Devices.count(path) ? Devices[path]->Opens : 0;
    }
    int Scans()
    {
        std::lock_guard lock(Mutex);
        return ScanCount;
    }

    std::vector<THidDeviceInfo> Enumerate() override
    {
        std::lock_guard lock(Mutex);
        ++ScanCount;
        std::vector<THidDeviceInfo> list;
        for (const auto &[path, s] : Devices)
            if (s->Present)
                list.push_back(s->Info);
        return list;
    }

    std::shared_ptr<THidDevice> Open(const THidDeviceInfo &info) override
    {
        std::lock_guard lock(Mutex);
        auto it = Devices.find(info.Path);
        if (it == Devices.end() || !it->second->Present)
            return nullptr;
        ++it->second->Opens;
        return std::make_shared<Device>(*this, it->second);
    }

private:
    class Device : public THidDevice
    {
    public:
        Device(FakeHidBackend &backend, std::shared_ptr<State> state) : Backend(backend), S(std::move(state)) {}
        int Write(const QByteArray &report) override
        {
            std::lock_guard lock(Backend.Mutex);
            if (!S->Present)
                return -1;
            // Recorded before the result is chosen, so a write told to fail still shows up in
            // Written; one after an unplug does not.
            S->Written.push_back(report);
            return S->WriteResult == -2 ? int(report.size()) : S->WriteResult;
        }
        bool Read(QByteArray &report, int timeoutMs) override
        {
            std::unique_lock lock(Backend.Mutex);
            // Waiting releases the mutex, so Send and Unplug can run meanwhile. A report already
            // queued is returned without waiting.
            Backend.InputWake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return !S->Input.empty() || !S->Present; });
            // Being unplugged wins over queued input. A time-out instead returns true with an
            // empty report.
            if (!S->Present)
                return false;
            report.clear();
            if (!S->Input.empty()) {
                report = S->Input.front();
                S->Input.pop_front();
            }
            return true;
        }

    private:
        FakeHidBackend &Backend;
        std::shared_ptr<State> S;
    };

    std::mutex Mutex;
    std::condition_variable InputWake;
    std::map<std::string, std::shared_ptr<State>> Devices;
    int ScanCount = 0;
};
