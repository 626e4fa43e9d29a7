// Saves PNGs of the program's windows under the offscreen platform (test support, not a test).
// Usage: zv-screenshots <folder> [entry-name ...]

#include "tst_frmMainScreenshots.h"

#include "MainWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

void Settle(QWidget *widget)
{
    widget->show();
    (void)QTest::qWaitForWindowExposed(widget);
    QTest::qWait(50);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The main window opens a device file named on the command line; the tool's own arguments are none.
    int programArgc = 1;
    QApplication app(programArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Конфигуратор"));
    const QString folder = args.size() >= 2 ? args.at(1) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    // Never touch the user's settings.
    QTemporaryDir home;
    MainWindowFixture::SetUpEnvironment(home);

    MainWindowFixture program;
    program.Create();
    TformMain *mainWindow = program.Window;
    mainWindow->FOptions->CheckUpdatesWhenStart = false;
    Settle(mainWindow);

    TScreenshotContext context;
    context.Main = mainWindow;
    context.Folder = folder;
    int saved = 0;
    context.Save = [&](QWidget *widget, const QString &name) {
        Settle(widget);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (widget->grab().save(path)) {
            ++saved;
            qInfo("%s", qPrintable(path));
        } else {
            qWarning("could not write %s", qPrintable(path));
        }
    };
    const QStringList wanted = args.mid(2);
    for (const QString &name : ScreenshotNames())
        if (wanted.isEmpty() || wanted.contains(name))
            RunScreenshot(name, context);

    mainWindow->FOptions->ShowApplicationExitConfirmation = false;
    program.Destroy();
    return saved > 0 ? 0 : 1;
}
