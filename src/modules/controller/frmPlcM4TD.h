#pragma once

#include <QWidget>

class QCloseEvent;
class QMdiArea;
class TPageControl;
class TWindowServices;

// The window of the modification-2 controller: no model, three empty tabs, and it can only be
// closed. The main window never records it as its module window.
class TformPlcM4TD : public QWidget
{
    Q_OBJECT

public:
    explicit TformPlcM4TD(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlcM4TD() override;

    // Opens the window maximised in `area` (freed when it closes), or brings the open one forward.
    static void OpenIn(QMdiArea *area, TWindowServices &services);

    TPageControl *pcMainPanel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TWindowServices &FServices;
};

// The open window, or null.
extern TformPlcM4TD *formPlcM4TD;
