#include "device/DeviceForm.h"

TDeviceForm::TDeviceForm(TWindowServices &services, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), FServices(services)
{
}

TDeviceForm::~TDeviceForm() = default;
