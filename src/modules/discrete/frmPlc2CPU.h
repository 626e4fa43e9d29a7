#pragma once

#include <QWidget>

class QCloseEvent;
class QMdiArea;
class QMdiSubWindow;
class TPageControl;
class TWindowServices;

// The window of the CPU module: it only shows which module is connected. It holds no model, polls
// nothing and takes part in no file command, so the main window never records it as its module window.
class TformPlc2CPU : public QWidget
{
    Q_OBJECT
public:
    explicit TformPlc2CPU(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2CPU() override;

    // Opens a new placeholder as a maximised child of `area` that is freed when it closes, or brings
    // the open one forward: there is one at a time.
    static void OpenIn(QMdiArea *area, TWindowServices &services);

    static QString CloseQuestion();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // True when the user agreed to end the work with the module.
    bool FormCloseQuery();

    TWindowServices &FServices;
    TPageControl *pcMainPanel = nullptr;
};

// The open placeholder, or null.
extern TformPlc2CPU *formPlc2CPU;
