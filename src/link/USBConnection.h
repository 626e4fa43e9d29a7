#pragma once

#include "link/HidDevice.h"
#include "link/OwnerThreadCall.h"
#include "link/thrConnectionInterface.h"

class THidDeviceController;

// A module attached over USB as a HID device. Connected follows the device's presence (found by
// enumeration, cleared when unplugged) instead of Connect and Disconnect; queued writes go out as
// 65-byte output reports. Reads, Connect and Disconnect are not supported and report failure.
class TUSBConnection : public TConnectionInterface
{
public:
    using ReportEvent = std::function<void(const QByteArray &data, uint8_t reportId, uint8_t firstByte)>;

    static constexpr uint16_t DeviceVendorId = 0x10B4;
    static constexpr uint16_t DeviceProductId = 0x210C;
    static constexpr int ReportSize = 65;
    static constexpr int MaxReportWords = 29;   // bytes 6 to 63
    static constexpr uint8_t WriteCommand = 0x10;

    explicit TUSBConnection(std::shared_ptr<THidBackend> backend = CreateSystemHidBackend(),
                            int pollIntervalMs = 500);
    ~TUSBConnection() override;

    uint16_t VendorId() const { return DeviceVendorId; }
    uint16_t ProductId() const { return DeviceProductId; }
    int HidErrorCount() const { return ErrorsHid; }

    // Raised on the GUI thread while the controller thread waits; unset events are never raised.
    void SetOnReportReceived(ReportEvent e);
    void SetOnDeviceArrived(NotifyEvent e);
    void SetOnDeviceRemoved(NotifyEvent e);

    // The deleter of CreateLink<TUSBConnection> finds this one: the USB events go with the base's,
    // here on the owner's thread, so that none is delivered once the last owner has let go.
    void Release();

    // The output report for a write of at most MaxReportWords words; empty for a longer one.
    static QByteArray OutputReport(const TConnectionQueueElement &element);

protected:
    void ThreadStarted() override;
    int InterfaceWriteRegisters(TConnectionQueueElement &element) override;
    int InterfaceReadRegisters(TConnectionQueueElement &) override { return 1; }
    int Connect() override { return 1; }
    int Disconnect() override { return 1; }

private:
    bool Matches(const THidDeviceInfo &device) const;
    void DeviceChange();
    void DeviceEnumerate(const THidDeviceInfo &device);
    void DeviceData(const THidDeviceInfo &device, uint8_t reportId, const QByteArray &data);
    void DeviceUnplug(const THidDeviceInfo &device);
    void Raise(const NotifyEvent &installed);

    std::shared_ptr<THidBackend> Backend;
    const int PollInterval;
    std::unique_ptr<THidDeviceController> Controller;   // made on the link thread

    std::mutex DeviceMutex;                 // the device is written on the link thread, set on the controller's
    std::shared_ptr<THidDevice> Device;
    THidDeviceInfo DeviceInfo;
    std::atomic<int32_t> ErrorsHid{0};

    std::mutex EventMutex;
    ReportEvent OnReportReceived;
    NotifyEvent OnDeviceArrived;
    NotifyEvent OnDeviceRemoved;
    TOwnerThreadCall Events;
};
