#include "app/StartUp.h"
#include "app/frmMain.h"

#include "platform/ApplicationEvents.h"

#include <cstdlib>
#include <exception>

int main(int argc, char *argv[])
{
    // First of all: it changes the environment for a moment (see there).
    if (!TStartUp::UseRussianSystemLocale())
        return EXIT_FAILURE;
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Конфигуратор"));
    try {
        TStartUp program;
        program.MainWindow()->show();
        app.exec();
    } catch (const std::exception &e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("Unhandled exception");
    }
    return 0;
}
