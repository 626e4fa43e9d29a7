#include "modules/discrete/frmPlc2CPU.h"

#include "device/WindowServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

TformPlc2CPU *formPlc2CPU = nullptr;

TformPlc2CPU::TformPlc2CPU(TWindowServices &services, QWidget *parent)
    : QWidget(parent), FServices(services)
{
    setObjectName(QStringLiteral("formPlc2CPU"));
    setWindowTitle(QStringLiteral("ЛОРК2-C0 CPU"));
    setFont(QFont(QStringLiteral("Tahoma")));

    pcMainPanel = new QTabWidget(this);
    pcMainPanel->setObjectName(QStringLiteral("pcMainPanel"));
    pcMainPanel->setIconSize(QSize(TabImageSize, TabImageSize));
    struct Page { const char *name; QString caption; int picture; };
    const Page pages[] = {
        {"tsMonitoring", QStringLiteral("Мониторинг "), TabImage::Monitoring},
        {"tsConfig", QStringLiteral("Конфигурация "), TabImage::Configuration},
        {"tsCalibration", QStringLiteral("Регулировка"), TabImage::Adjustment},
    };
    for (const Page &p : pages) {
        auto *sheet = new QWidget(pcMainPanel);
        sheet->setObjectName(QString::fromLatin1(p.name));
        pcMainPanel->addTab(sheet, services.ilTabImages().Icon(p.picture), p.caption);
    }
    pcMainPanel->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMainPanel);

    formPlc2CPU = this;
}

TformPlc2CPU::~TformPlc2CPU()
{
    if (formPlc2CPU == this)
        formPlc2CPU = nullptr;
}

void TformPlc2CPU::OpenIn(QMdiArea *area, TWindowServices &services)
{
    if (formPlc2CPU) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(formPlc2CPU->parentWidget()))
            area->setActiveSubWindow(sub);
        return;
    }
    auto *form = new TformPlc2CPU(services);
    QMdiSubWindow *sub = area->addSubWindow(form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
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
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Freed on close, also when it is not inside a sub-window.
    if (!parentWidget() || !qobject_cast<QMdiSubWindow *>(parentWidget()))
        setAttribute(Qt::WA_DeleteOnClose);
}
