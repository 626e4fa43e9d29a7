/*
 * Ties a HID device that comes and goes to the base class's command queue. The link thread creates
 * the controller and turns queued writes into output reports, while the controller's callbacks
 * open the device, pass on its data and drop it when unplugged. Handlers run on the application's
 * main thread, with the calling thread waiting in Events. Device is shared under DeviceMutex and
 * the handlers under EventMutex; both are copied out first, so neither lock is held during a
 * device write or a handler call.
 */
#include "link/USBConnection.h"

#include "link/HidDeviceController.h"

TUSBConnection::TUSBConnection(std::shared_ptr<THidBackend> backend, int pollIntervalMs)
    : Backend(std::move(backend)), PollInterval(pollIntervalMs)
{
}

// Runs on the link's own thread when the last owner let go, or on the owner's thread otherwise.
TUSBConnection::~TUSBConnection()
{
    // The controller thread may be waiting on the owner's thread: release it first.
    Events.Cancel();
    // Joins the link thread unless Release detached it, so ThreadStarted cannot create a
    // controller after the reset below.
    Shutdown();
    // Members are destroyed in reverse order: without this reset, Events and Device would go
    // before the controller whose callbacks use them.
    Controller.reset();
}

void TUSBConnection::Release()
{
    {
        std::lock_guard lock(EventMutex);
        OnReportReceived = nullptr;
        OnDeviceArrived = nullptr;
        OnDeviceRemoved = nullptr;
    }
    Events.Cancel();
    // May destroy this object, so EventMutex is already unlocked and no member is touched
    // afterwards.
    TConnectionInterface::Release();
}

void TUSBConnection::SetOnReportReceived(ReportEvent e)
{
    std::lock_guard lock(EventMutex);
    OnReportReceived = std::move(e);
}

void TUSBConnection::SetOnDeviceArrived(NotifyEvent e)
{
    std::lock_guard lock(EventMutex);
    OnDeviceArrived = std::move(e);
}

void TUSBConnection::SetOnDeviceRemoved(NotifyEvent e)
{
    std::lock_guard lock(EventMutex);
    OnDeviceRemoved = std::move(e);
}

// The events are not cleared here: the owner installs them while this thread starts, and clearing
// them then would lose them.
void TUSBConnection::ThreadStarted()
{
    ErrorsHid = 0;
    Connected = false;
    Controller = std::make_unique<THidDeviceController>(Backend, PollInterval);
    Controller->OnEnumerate = [this](const THidDeviceInfo &d) { DeviceEnumerate(d); };
    Controller->OnDeviceChange = [this] { DeviceChange(); };
    Controller->OnDeviceData = [this](const THidDeviceInfo &d, uint8_t id, const QByteArray &data) {
        DeviceData(d, id, data);
    };
    Controller->OnDeviceDataError = [this](const THidDeviceInfo &) { ++ErrorsHid; };
    Controller->OnDeviceUnplug = [this](const THidDeviceInfo &d) { DeviceUnplug(d); };
    Controller->Start();
}

QByteArray TUSBConnection::OutputReport(const TConnectionQueueElement &element)
{
    if (element.Count > MaxReportWords || element.Data.size() < element.Count)
        return {};
    QByteArray report(ReportSize, '\0');
    // Low byte first: 0x1234 is stored as 0x34, then 0x12.
    auto put16 = [&report](int at, uint16_t value) {
        report[at] = char(value & 0xFF);
        report[at + 1] = char(value >> 8);
    };
    report[0] = 0;
    report[1] = char(WriteCommand);
    put16(2, element.Address);
    put16(4, element.Count);
    for (int i = 0; i < element.Count; ++i)
        put16(6 + 2 * i, element.Data[size_t(i)]);
    return report;
}

// A write that does not fit one report is refused whole rather than cut or split.
int TUSBConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    const QByteArray report = OutputReport(element);
    if (report.isEmpty())
        return 1;
    std::shared_ptr<THidDevice> device;
    {
        std::lock_guard lock(DeviceMutex);
        // The copy keeps the device object alive through the write even if DeviceUnplug resets
        // Device meanwhile.
        device = Device;
    }
    if (!device)
        return 1;
    if (device->Write(report) != ReportSize) {
        ++ErrorsHid;
        // The base ends the command as Failed for any result except 0 and 2, so -1 and 1 count
        // alike there.
        return -1;
    }
    return 0;
}

bool TUSBConnection::Matches(const THidDeviceInfo &device) const
{
    return device.VendorId == VendorId() && device.ProductId == ProductId();
}

void TUSBConnection::DeviceChange()
{
    Controller->Enumerate();
}

void TUSBConnection::DeviceEnumerate(const THidDeviceInfo &device)
{
    if (!Matches(device) || Connected)
        return;
    std::shared_ptr<THidDevice> opened = Controller->CheckOut(device);
    if (!opened) {
        ++ErrorsHid;
        return;
    }
    {
        std::lock_guard lock(DeviceMutex);
        Device = opened;
        DeviceInfo = device;
    }
    // Set after Device, because the link loop may send a queued write as soon as it sees
    // Connected.
    SetConnected(true);
    Raise(OnDeviceArrived);
}

void TUSBConnection::DeviceData(const THidDeviceInfo &device, uint8_t reportId, const QByteArray &data)
{
    if (!Matches(device) || !Connected)
        return;
    ReportEvent handler;
    {
        std::lock_guard lock(EventMutex);
        handler = OnReportReceived;
    }
    if (handler) {
        const uint8_t first = data.isEmpty() ? 0 : uint8_t(data[0]);
        // Captured by value, since a cancelled Call returns while its closure may still be queued
        // or running.
        Events.Call([handler, data, reportId, first] { handler(data, reportId, first); });
    }
}

// Only the removal of the device in use ends the connection; another matching device may stay.
void TUSBConnection::DeviceUnplug(const THidDeviceInfo &device)
{
    if (!Matches(device) || !Connected)
        return;
    {
        std::lock_guard lock(DeviceMutex);
        if (device.Path != DeviceInfo.Path)
            return;
        Device.reset();
        DeviceInfo = {};
    }
    Controller->CheckIn();
    // The link loop's next pass now drops the commands still queued.
    SetConnected(false);
    Raise(OnDeviceRemoved);
}

// Taken by reference so that the member is first read under EventMutex.
void TUSBConnection::Raise(const NotifyEvent &installed)
{
    NotifyEvent handler;
    {
        std::lock_guard lock(EventMutex);
        handler = installed;
    }
    if (handler)
        Events.Call(handler);
}
