#pragma once

// Test support: windows shown under the offscreen platform and saved as PNG files for a person to
// look at (zv-screenshots), and walked for texts that do not fit (tst_TextFits). Each window is one
// entry; add an entry with ZV_SCREENSHOT in any screenshots_*.cpp or in tst_frmMainScreenshots.cpp.

#include "device/Device.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TPageControl;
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
// The entries' names, in order, and one entry run.
QStringList ScreenshotNames();
void RunScreenshot(const QString &name, TScreenshotContext &context);

// A module window as the screenshots show it: an offline model in adjustment mode (every tab visible,
// configuration editable) with a serial number, handed to the window once it is sized and shown.
template <class TModel, class TForm>
std::shared_ptr<TModel> ShowOfflineModel(TForm &form, int width, int height)
{
    auto model = std::make_shared<TModel>(nullptr, nullptr);
    model->WorkMode = WorkModeAdjustment;
    model->SerialNumber = model->SerialNumberToWrite = 3000000123u;
    form.resize(width, height);
    form.show();
    form.SetDevice(model);
    return model;
}

// The model's own configuration loaded back from a file, as a user loads one: the automatic procedures,
// which write the configuration back, start only on a configuration the module or a file gave.
bool LoadOwnConfiguration(TDevice &model);

// Saves the window with each of the three tabs in front: <name>-monitoring, -configuration, -adjustment.
void SaveEveryTab(TScreenshotContext &context, QWidget *window, TPageControl *tabs, const QString &name);

#define ZV_SCREENSHOT_CAT2(a, b) a##b
#define ZV_SCREENSHOT_CAT(a, b) ZV_SCREENSHOT_CAT2(a, b)
#define ZV_SCREENSHOT(name, ...) \
    static const bool ZV_SCREENSHOT_CAT(zvScreenshot, __LINE__) = RegisterScreenshot(name, __VA_ARGS__)
