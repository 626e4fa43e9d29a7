// The screenshot entries' register and the main window's own entries (test support, not a test).

#include "tst_frmMainScreenshots.h"

#include "MainWindowFixture.h"

#include "app/frmAboutBox.h"
#include "app/frmHelp.h"
#include "device/Device.h"
#include "device/UiNumber.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// The map is a local static, so it is created on the first call. Entries register from static
// initialisers, whose order between source files is not fixed; a global map could still be
// unconstructed when the first of them ran.
std::map<QString, TScreenshotEntry> &Entries()
{
    static std::map<QString, TScreenshotEntry> entries;
    return entries;
}

} // namespace

QStringList ScreenshotNames()
{
    QStringList names;
    for (const auto &entry : Entries())
        names << entry.first;
    return names;
}

void RunScreenshot(const QString &name, TScreenshotContext &context)
{
    // The at() call throws std::out_of_range for an unregistered name, where operator[] would add
    // an empty entry.
    Entries().at(name)(context);
}

bool RegisterScreenshot(const char *name, TScreenshotEntry entry)
{
    // A second entry under the same name replaces the first without notice.
    Entries()[QString::fromUtf8(name)] = std::move(entry);
    return true;
}

bool LoadOwnConfiguration(TDevice &model)
{
    // The directory is deleted with its file when this object goes out of scope, after the load
    // has finished. The && chain stops at the first failure, so nothing is loaded that was not
    // saved.
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("configuration.zvconf"));
    return dir.isValid() && model.SaveConfigurationFile(file) && model.LoadConfigurationFile(file);
}

void SaveEveryTab(TScreenshotContext &context, QWidget *window, TPageControl *tabs, const QString &name)
{
    const char *names[] = {"monitoring", "configuration", "adjustment"};
    for (int i = 0; i < 3; ++i) {
        // The tab has to be in front before the grab. The names above follow the tab order, index
        // 0 being monitoring.
        tabs->setCurrentIndex(i);
        context.Save(window, QStringLiteral("%1-%2").arg(name, QLatin1String(names[i])));
    }
}

ZV_SCREENSHOT("main-window", [](TScreenshotContext &c) {
    c.Main->AddToLog(QStringLiteral("Подключение к автономному устройству ЛОРК2-D1 DI-16..."), LogColor::Black, false);
    c.Main->AddToLog(QStringLiteral("Соединение установлено."), LogColor::Green, false);
    c.Main->AddToLog(QStringLiteral("Не удалось выполнить команду, пример ошибки"), LogColor::Red, true);
    c.Save(c.Main, QStringLiteral("main-window"));
});

ZV_SCREENSHOT("connection-dialog", [](TScreenshotContext &c) {
    // Types 0 to 3 each give one picture. Load() is not called on the options here, so the path
    // need not exist.
    for (int page = 0; page < 4; ++page) {
        TOptionsStorage options(QStringLiteral("/nonexistent/unused.ini"));
        options.Type = page;
        formConnectionBox->LoadFromOptions(options);
        c.Save(formConnectionBox, QStringLiteral("connection-dialog-%1").arg(page));
    }
    formConnectionBox->hide();
});

ZV_SCREENSHOT("file-information", [](TScreenshotContext &c) {
    TDevice header;
    header.ModuleId = 0x0301;
    header.SerialNumber = 123456;
    header.Version = 0x01000203;
    header.Timestamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 27));
    header.User = QStringLiteral("Инженер");
    header.Computer = QStringLiteral("СТЕНД-1");
    formDataInfoBox->SetFileHeader(header);
    c.Save(formDataInfoBox, QStringLiteral("file-information"));
    formDataInfoBox->hide();
});

ZV_SCREENSHOT("about-box", [](TScreenshotContext &c) {
    TformAboutBox box(c.Main);
    c.Save(&box, QStringLiteral("about-box"));
});

ZV_SCREENSHOT("help-viewer", [](TScreenshotContext &c) {
    const QString index = QStringLiteral(ZV_SOURCE_DIR "/resources/Help/index.html");
    // When ShowIndex reports failure the picture is left out, and the viewer is hidden either way.
    if (formHelp->ShowIndex(index))
        c.Save(formHelp, QStringLiteral("help-viewer"));
    formHelp->hide();
});

