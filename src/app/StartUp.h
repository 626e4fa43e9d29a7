#pragma once

#include <memory>

class QTranslator;
class TInputRules;
class TformMain;

// The program's windows as it starts them: the main window first, then the dialogs created with it
// (they belong to the main window and go with it), the process-wide number format and Qt's own texts
// in Russian (standard buttons, file dialogs, edit menus), whatever the desktop's language, and the
// rules of the wheel and the keyboard that hold in every window (TInputRules). main() and
// the tests both start the program through this, so a test sees exactly what a user gets.
class TStartUp
{
public:
    TStartUp();
    ~TStartUp();
    TStartUp(const TStartUp &) = delete;
    TStartUp &operator=(const TStartUp &) = delete;

    TformMain *MainWindow() const { return FMainWindow; }

    // The program's whole run, as main() has it: the Russian system locale where it can be set, the
    // application object, the windows and the message loop. Where another thread already runs (one a
    // preloaded library started, say), the program starts all the same with the environment
    // untouched, and its log says that the system locale's texts may be the desktop's.
    static int Run(int &argc, char **argv);

    // Before the application object: Qt takes the desktop's locale (QLocale::system(), which the
    // file dialogs use for sizes and dates) from the environment once, as the application object is
    // made. Here it takes Russian, whatever the desktop's language; the environment itself, and with
    // it the C library's locale and that of the programs this one starts, stays the user's.
    // It changes the environment for a moment, which is safe only while no other thread runs, and
    // too late once the application object exists: then it changes nothing, says why and gives false.
    [[nodiscard]] static bool UseRussianSystemLocale();

private:
    std::unique_ptr<QTranslator> FQtTexts;
    std::unique_ptr<TInputRules> FInputRules;
    TformMain *FMainWindow = nullptr;
};
