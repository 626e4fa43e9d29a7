#pragma once

// Test support: windows shown under the offscreen platform and saved as PNG files for a person to
// look at. Each window is one entry; add an entry with ZV_SCREENSHOT in any screenshots_*.cpp or in
// tst_frmMainScreenshots.cpp.

#include <QString>

#include <functional>

class QWidget;
class TformMain;

struct TScreenshotContext
{
    TformMain *Main = nullptr;   // shown, with the dialogs created at start
    QString Folder;              // where the PNGs go
    // Saves a grab of the widget as Folder/<name>.png (the widget is shown and laid out first).
    std::function<void(QWidget *widget, const QString &name)> Save;
};

using TScreenshotEntry = std::function<void(TScreenshotContext &context)>;

// Registers an entry (called from static initialisers of the tool's own sources).
bool RegisterScreenshot(const char *name, TScreenshotEntry entry);

#define ZV_SCREENSHOT_CAT2(a, b) a##b
#define ZV_SCREENSHOT_CAT(a, b) ZV_SCREENSHOT_CAT2(a, b)
#define ZV_SCREENSHOT(name, ...) \
    static const bool ZV_SCREENSHOT_CAT(zvScreenshot, __LINE__) = RegisterScreenshot(name, __VA_ARGS__)
