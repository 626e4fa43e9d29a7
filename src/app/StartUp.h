#pragma once

#include <memory>

class QTranslator;
class TformMain;

// The program's windows as it starts them: the main window first, then the dialogs created with it
// (they belong to the main window and go with it), the process-wide number format and Qt's own texts
// in Russian (standard buttons, file dialogs, edit menus), whatever the desktop's language. main() and
// the tests both start the program through this, so a test sees exactly what a user gets.
class TStartUp
{
public:
    TStartUp();
    ~TStartUp();
    TStartUp(const TStartUp &) = delete;
    TStartUp &operator=(const TStartUp &) = delete;

    TformMain *MainWindow() const { return FMainWindow; }

private:
    std::unique_ptr<QTranslator> FQtTexts;
    TformMain *FMainWindow = nullptr;
};
