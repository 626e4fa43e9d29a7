#pragma once

#include "device/Device.h"
#include "device/WindowServices.h"

#include <QString>
#include <QWidget>

#include <memory>

// Base of every module window: an MDI child of the main window. The main window drives a module
// window only through these six operations; the window reaches the shell only through its services.
class TDeviceForm : public QWidget
{
    Q_OBJECT

public:
    explicit TDeviceForm(TWindowServices &services, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TDeviceForm() override;

    virtual void SetDevice(std::shared_ptr<TDevice> device) = 0;
    virtual std::shared_ptr<TDevice> GetDevice() = 0;
    virtual void ShowMonitoring() = 0;
    virtual void SelectPageForMode() = 0;
    virtual void LoadFromFile(const QString &fileName) = 0;
    // The same for a file already read (the one whose header the main window showed), so that the
    // section comes from the same bytes. By default the file is read again by its name.
    virtual void LoadFromFile(const TDeviceFile &file) { LoadFromFile(file.FileName()); }
    virtual void SaveToFile() = 0;

    TWindowServices &Services() const { return FServices; }

private:
    TWindowServices &FServices;
};
