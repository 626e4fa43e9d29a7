// Test support for tst_StartUpLocale (not a test): starts as the program's main() does, then prints
// what the start-up left behind, one "name=value" line each. Argument "thread": another thread runs
// before the start-up; "application": the application object exists before it.
#include "app/StartUp.h"

#include <QCoreApplication>
#include <QLocale>

#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char *argv[])
{
    const std::string order = argc > 1 ? argv[1] : "";
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::thread other;
    if (order == "thread")
        other = std::thread([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return done; });
        });
    std::unique_ptr<QCoreApplication> app;
    if (order == "application")
        app = std::make_unique<QCoreApplication>(argc, argv);

    const bool used = TStartUp::UseRussianSystemLocale();
    std::printf("used=%d\n", int(used));
    std::printf("c-numeric-before-application=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    if (other.joinable()) {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        released.notify_all();
        other.join();
    }
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_MEASUREMENT",
                             "LC_COLLATE", "LC_CTYPE", "LANG", "LANGUAGE"})
        std::printf("%s=%s\n", name, qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "<unset>");
    std::printf("c-numeric=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    std::printf("system=%s\n", qPrintable(QLocale::system().name()));
    return 0;
}
