#pragma once

#include "device/WorkModeSwitch.h"
#include "platform/ImageLists.h"

#include <QMessageBox>
#include <QPoint>
#include <QString>

#include <cstdint>

class TInstruments;
class TOptionsStorage;
class QWidget;

// Log colours (0x00BBGGRR).
namespace LogColor {
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Green = 0x008000;
constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t Purple = 0x800080;
constexpr uint32_t Grey = 0x808080;
constexpr uint32_t Fuchsia = 0xFF00FF;
} // namespace LogColor

// What module windows and procedures need from the shell. The main window implements it; a module
// window receives it when it is created and reaches the shell through nothing else.
class TWindowServices
{
public:
    virtual ~TWindowServices() = default;

    virtual void AddToLog(const QString &text, uint32_t color, bool bold) = 0;
    // Every message box of a module window goes through here (tests answer them).
    virtual QMessageBox::StandardButton MessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                                   const QString &text, QMessageBox::StandardButtons buttons) = 0;
    virtual void ShowBalloonHint(const QString &title, const QString &text, const QPoint &screenPoint, int picture) = 0;
    virtual void ShowSerialNumber(uint32_t serial) = 0;
    // The program's settings (office flag included); null before they are read.
    virtual TOptionsStorage *Options() = 0;
    virtual bool ExcelAvailable() const = 0;
    // Waits without blocking the event loop.
    virtual void Delay(uint32_t ms) = 0;
    // The laboratory instruments and the test-bench link; null where there are none.
    virtual TInstruments *Instruments() { return nullptr; }
    // The module window is busy holding the module (an automatic procedure, an exchange of
    // adjustment pages) or no longer: the shell keeps its link, file and work-mode commands off
    // meanwhile. Only the window's own busy state calls it (TDeviceForm::ReportBusy).
    virtual void WindowBusy(bool) {}
    // The program's one work-mode switch (the shell's mode items use it too).
    virtual TWorkModeSwitch &WorkModeSwitch() = 0;

    // The picture lists of the module windows: tabs (also the balloon and the set-all buttons), and
    // the update and write buttons.
    const TImageList &ilTabImages() const { return TabImages(); }
    const TImageList &ilDeviceFormImages() const { return DeviceFormImages(); }
};
