/*
 * Shows a placeholder window tracked in formPlc2CPU: the constructor sets the pointer, OpenIn
 * hands it to OpenOnceIn and the destructor clears it. Closing goes through closeEvent, which lets
 * the window go only after the user confirms.
 */
#include "modules/discrete/frmPlc2CPU.h"

#include "device/DeviceForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>

TformPlc2CPU *formPlc2CPU = nullptr;

TformPlc2CPU::TformPlc2CPU(TWindowServices &services, QWidget *parent)
    : QWidget(parent), FServices(services)
{
    setObjectName(QStringLiteral("formPlc2CPU"));
    setWindowTitle(QStringLiteral("ЛОРК2-C0 CPU"));
    setFont(QFont(QStringLiteral("Tahoma")));

    pcMainPanel = CreateModePages(this, services.ilTabImages()).Panel;
    formPlc2CPU = this;
}

TformPlc2CPU::~TformPlc2CPU()
{
    // Only the window that the pointer names may clear it; otherwise deleting another instance
    // would lose track of the open one.
    if (formPlc2CPU == this)
        formPlc2CPU = nullptr;
}

void TformPlc2CPU::OpenIn(QMdiArea *area, TWindowServices &services)
{
    OpenOnceIn(area, formPlc2CPU, [&services] { return new TformPlc2CPU(services); });
}

QString TformPlc2CPU::CloseQuestion()
{
    return QStringLiteral("Завершить работу с устройством?");
}

bool TformPlc2CPU::FormCloseQuery()
{
    // Asked on every close: no setting switches this question off.
    return FServices.MessageBox(this, QMessageBox::Warning, QApplication::applicationName(), CloseQuestion(),
                                QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void TformPlc2CPU::closeEvent(QCloseEvent *event)
{
    // An answer other than Yes ignores the event, and the window stays open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Freed on close, also when it is not inside a sub-window.
    if (!parentWidget() || !qobject_cast<QMdiSubWindow *>(parentWidget()))
        setAttribute(Qt::WA_DeleteOnClose);
}
