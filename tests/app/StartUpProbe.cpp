// Test support for tst_StartUpLocale (not a test): starts as the program's main() does, then prints
// what the start-up left behind, one "name=value" line each. Argument "thread": another thread runs
// before the start-up; "application": the application object exists before it. "program": the
// program's own run (TStartUp::Run), looked at once its main window shows and then ended;
// "program-thread": the same beside another thread.
#include "app/StartUp.h"
#include "app/frmMain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

bool gLookAtProgram = false;

void PrintEnvironment()
{
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_MEASUREMENT",
                             "LC_COLLATE", "LC_CTYPE", "LANG", "LANGUAGE"})
        std::printf("%s=%s\n", name, qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "<unset>");
    std::printf("c-numeric=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    std::printf("system=%s\n", qPrintable(QLocale::system().name()));
}

// The running program as a user meets it: its locale, Qt's own texts, its log.
void LookAtProgram()
{
    if (!gLookAtProgram)
        return;
    QTimer::singleShot(0, qApp, [] {
        std::printf("started=%d\n", int(formMain && formMain->isVisible()));
        PrintEnvironment();
        std::printf("default=%s\n", qPrintable(QLocale().name()));
        if (formMain) {
            std::printf("window=%s\n", qPrintable(formMain->locale().name()));
            QDialogButtonBox buttons(QDialogButtonBox::Cancel, formMain);
            std::printf("cancel=%s\n", qPrintable(buttons.button(QDialogButtonBox::Cancel)->text()));
            for (QTextBlock b = formMain->MainLog()->document()->begin(); b.isValid(); b = b.next())
                std::printf("log=%s\n", qPrintable(b.text()));
        }
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
Q_COREAPP_STARTUP_FUNCTION(LookAtProgram)

} // namespace

int main(int argc, char *argv[])
{
    const std::string order = argc > 1 ? argv[1] : "";
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::thread other;
    if (order == "thread" || order == "program-thread")
        other = std::thread([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return done; });
        });
    const auto release = [&] {
        if (!other.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        released.notify_all();
        other.join();
    };

    if (order.starts_with("program")) {
        gLookAtProgram = true;
        int programArgc = 1;    // the program alone: an argument would be a file to open
        const int result = TStartUp::Run(programArgc, argv);
        release();
        return result;
    }

    std::unique_ptr<QCoreApplication> app;
    if (order == "application")
        app = std::make_unique<QCoreApplication>(argc, argv);

    const bool used = TStartUp::UseRussianSystemLocale();
    std::printf("used=%d\n", int(used));
    std::printf("c-numeric-before-application=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    release();
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    PrintEnvironment();
    return 0;
}
