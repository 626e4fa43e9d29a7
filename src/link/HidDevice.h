#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The little the USB link needs from the system's HID devices, so that tests can stand in a device.

struct THidDeviceInfo
{
    std::string Path;           // identifies one attached device while it stays attached
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;

    bool operator==(const THidDeviceInfo &) const = default;
};

// One opened device. Write and Read may run on different threads at the same time.
class THidDevice
{
public:
    virtual ~THidDevice() = default;
    // Writes one output report whose first byte is the report ID; bytes written, or -1.
    virtual int Write(const QByteArray &report) = 0;
    // Waits at most timeoutMs for one input report; its bytes (report ID first), empty when none came.
    // False when the device can no longer be read.
    virtual bool Read(QByteArray &report, int timeoutMs) = 0;
};

class THidBackend
{
public:
    virtual ~THidBackend() = default;
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    // Null when the device cannot be opened.
    virtual std::shared_ptr<THidDevice> Open(const THidDeviceInfo &device) = 0;
};

// The system's HID devices through hidapi (hidraw).
std::shared_ptr<THidBackend> CreateSystemHidBackend();
