#include "modules/controller/frmPlcM4TD.h"

#include "device/WindowServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TformPlcM4TD *formPlcM4TD = nullptr;

TformPlcM4TD::TformPlcM4TD(TWindowServices &services, QWidget *parent)
    : QWidget(parent), FServices(services)
{
    setObjectName(QStringLiteral("formPlcM4TD"));
    setWindowTitle(QStringLiteral("ЛОРК-M1 модификация 2"));

    pcMainPanel = new QTabWidget(this);
    pcMainPanel->setObjectName(QStringLiteral("pcMainPanel"));
    QFont tabFont = pcMainPanel->tabBar()->font();
    tabFont.setBold(true);
    pcMainPanel->tabBar()->setFont(tabFont);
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
    pcMainPanel->setCurrentIndex(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMainPanel);
    formPlcM4TD = this;
}

TformPlcM4TD::~TformPlcM4TD()
{
    if (formPlcM4TD == this)
        formPlcM4TD = nullptr;
}

void TformPlcM4TD::OpenIn(QMdiArea *area, TWindowServices &services)
{
    if (formPlcM4TD) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(formPlcM4TD->parentWidget()))
            area->setActiveSubWindow(sub);
        return;
    }
    auto *form = new TformPlcM4TD(services);
    QMdiSubWindow *sub = area->addSubWindow(form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
}

void TformPlcM4TD::closeEvent(QCloseEvent *event)
{
    // Asked on every close, whatever the settings say; the link is left as it is.
    if (FServices.MessageBox(this, QMessageBox::Warning, QApplication::applicationName(),
                             QStringLiteral("Завершить работу с устройством?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No) {
        event->ignore();
        return;
    }
    event->accept();
}
