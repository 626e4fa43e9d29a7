#pragma once

class TformMain;

// The program's windows as it starts them: the main window first, then the dialogs created with it
// (they belong to the main window and go with it), and the process-wide number format. main() and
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
    TformMain *FMainWindow = nullptr;
};
