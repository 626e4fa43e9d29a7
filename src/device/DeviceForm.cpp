#include "device/DeviceForm.h"

TDeviceForm::TDeviceForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

TDeviceForm::~TDeviceForm() = default;
