#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "device/UiNumber.h"

#include <QApplication>
#include <QLocale>

#include <exception>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Конфигуратор"));
    try {
        // The main window comes first; the dialogs it fills at its first show follow. All of them
        // belong to the main window and go with it.
        auto *mainWindow = new TformMain;
        formConnectionBox = new TformConnectionBox(mainWindow);
        formDataInfoBox = new TformDataInfoBox(mainWindow);
        formHelp = new TformHelp(mainWindow);

        // Numbers in the windows use ',' and no grouping.
        QLocale::setDefault(UiLocale());

        mainWindow->show();
        app.exec();

        formConnectionBox = nullptr;
        formDataInfoBox = nullptr;
        formHelp = nullptr;
        delete mainWindow;
    } catch (const std::exception &e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("Unhandled exception");
    }
    return 0;
}
