/*
 * Implements the HID interfaces on hidapi: the backend lists devices and opens one by its path,
 * and the device object owns the resulting handle until its destructor closes it. Reads hand back
 * reports with a leading ID byte, which callers can split off uniformly.
 */
#include "link/HidDevice.h"

#include <hidapi.h>

#include <mutex>

namespace {

class THidapiDevice : public THidDevice
{
public:
    explicit THidapiDevice(hid_device *handle) : Handle(handle) {}
    ~THidapiDevice() override { hid_close(Handle); }

    int Write(const QByteArray &report) override
    {
        return hid_write(Handle, reinterpret_cast<const unsigned char *>(report.constData()),
                         size_t(report.size()));
    }

    // The link's devices use unnumbered reports (ID 0), which hidraw gives without the ID; it is put
    // in front so that input reads like output.
    bool Read(QByteArray &report, int timeoutMs) override
    {
        // One byte more than the 64 read at most: an 8-byte report lands at buffer[1] to buffer[8]
        // and comes back as 9 bytes, the first 0.
        unsigned char buffer[1 + 64];
        const int n = hid_read_timeout(Handle, buffer + 1, sizeof buffer - 1, timeoutMs);
        if (n < 0)
            return false;
        // A time-out (n is 0) counts as success with an empty report; false is kept for a failed
        // read.
        report.clear();
        if (n > 0) {
            buffer[0] = 0;
            report = QByteArray(reinterpret_cast<const char *>(buffer), n + 1);
        }
        return true;
    }

private:
    hid_device *Handle;
};

class THidapiBackend : public THidBackend
{
public:
    THidapiBackend()
    {
        static std::once_flag once;
        std::call_once(once, [] { hid_init(); });
    }

    std::vector<THidDeviceInfo> Enumerate() override
    {
        std::vector<THidDeviceInfo> devices;
        // Zero for vendor and product matches every device.
        hid_device_info *list = hid_enumerate(0, 0);
        for (hid_device_info *d = list; d; d = d->next)
            devices.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
        hid_free_enumeration(list);
        return devices;
    }

    std::shared_ptr<THidDevice> Open(const THidDeviceInfo &device) override
    {
        hid_device *handle = hid_open_path(device.Path.c_str());
        if (!handle)
            return nullptr;
        return std::make_shared<THidapiDevice>(handle);
    }
};

} // namespace

std::shared_ptr<THidBackend> CreateSystemHidBackend()
{
    return std::make_shared<THidapiBackend>();
}
