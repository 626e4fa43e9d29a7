/*
 * Shows the modification 2 window, which talks to no device: it builds the mode pages, selects the
 * third and asks for confirmation before closing. OpenIn and the destructor work together through
 * formPlcM4TD, which is null whenever no window is open.
 */
#include "modules/controller/frmPlcM4TD.h"

#include "device/DeviceForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

TformPlcM4TD *formPlcM4TD = nullptr;

TformPlcM4TD::TformPlcM4TD(TWindowServices &services, QWidget *parent)
    : QWidget(parent), FServices(services)
{
    setObjectName(QStringLiteral("formPlcM4TD"));
    setWindowTitle(QStringLiteral("ЛОРК-M1 модификация 2"));

    pcMainPanel = CreateModePages(this, services.ilTabImages()).Panel;
    SetBoldTabCaptions(pcMainPanel);
    pcMainPanel->setCurrentIndex(2);
    formPlcM4TD = this;
}

TformPlcM4TD::~TformPlcM4TD()
{
    if (formPlcM4TD == this)
        formPlcM4TD = nullptr;
}

void TformPlcM4TD::OpenIn(QMdiArea *area, TWindowServices &services)
{
    // The factory runs only if a new window is needed.
    OpenOnceIn(area, formPlcM4TD, [&services] { return new TformPlcM4TD(services); });
}

void TformPlcM4TD::closeEvent(QCloseEvent *event)
{
    // Asked on every close, whatever the settings say; the link is left as it is.
    if (FServices.MessageBox(this, QMessageBox::Warning, QApplication::applicationName(),
                             QStringLiteral("Завершить работу с устройством?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No) {
        // An ignored close event keeps the window open.
        event->ignore();
        return;
    }
    event->accept();
}
