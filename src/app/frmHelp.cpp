/*
 * Shows local HTML pages in a text browser with Back and Forward buttons. ShowIndex checks the
 * file, loads it and brings the window to the front. The buttons only ask the browser to move
 * through its history; the browser's own signals then decide which of them is enabled.
 */
#include "app/frmHelp.h"

#include "platform/ScreenFit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

TformHelp *formHelp = nullptr;

namespace {
// Tell wbObserverCommandStateChange which button a history signal is about.
enum { CommandForward = 1, CommandBack = 2 };
}

TformHelp::TformHelp(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("formHelp"));
    setWindowTitle(QStringLiteral("Справка"));
    resize(800, 600);

    btnBack = new QToolButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    btnBack->setIconSize(QSize(32, 32));
    // Both buttons start disabled because the history is empty; the browser's signals enable them
    // later.
    btnBack->setEnabled(false);
    btnForw = new QToolButton(this);
    btnForw->setObjectName(QStringLiteral("btnForw"));
    btnForw->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    btnForw->setIconSize(QSize(32, 32));
    btnForw->setEnabled(false);

    wbObserver = new QTextBrowser(this);
    wbObserver->setObjectName(QStringLiteral("wbObserver"));
    // Web links open in the system's browser, while local pages open here.
    wbObserver->setOpenExternalLinks(true);

    connect(btnBack, &QToolButton::clicked, this, &TformHelp::btnBackClick);
    connect(btnForw, &QToolButton::clicked, this, &TformHelp::btnForwClick);
    connect(wbObserver, &QTextBrowser::forwardAvailable, this,
            [this](bool on) { wbObserverCommandStateChange(CommandForward, on); });
    connect(wbObserver, &QTextBrowser::backwardAvailable, this,
            [this](bool on) { wbObserverCommandStateChange(CommandBack, on); });

    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("pnTop"));
    top->addWidget(btnBack);
    top->addWidget(btnForw);
    top->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(wbObserver, 1);

    // At 800 by 600, rect().center() is (399, 299), so the window's middle lands on the middle of
    // the area left free by panels and task bars.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

QString TformHelp::DefaultIndexPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/Help/index.html"));
}

QString TformHelp::MissingHelpText()
{
    return QStringLiteral("Файлы справки не найдены!");
}

void TformHelp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Its size and place as the user left them, as far as they lie on the screen.
    if (!event->spontaneous())
        KeepOnScreen(this, size());
}

bool TformHelp::ShowIndex(const QString &indexPath)
{
    const QFileInfo info(indexPath);
    // A folder fails this test as well as a missing file. Returning here leaves the current page
    // and the window's visibility as they were.
    if (!info.isFile())
        return false;
    // The path is made absolute first, so the URL does not depend on the working directory.
    wbObserver->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    show();
    raise();
    activateWindow();
    return true;
}

void TformHelp::btnBackClick()
{
    wbObserver->backward();
}

void TformHelp::btnForwClick()
{
    wbObserver->forward();
}

void TformHelp::wbObserverCommandStateChange(int command, bool enabled)
{
    if (command == CommandForward)
        btnForw->setEnabled(enabled);
    else if (command == CommandBack)
        btnBack->setEnabled(enabled);
}
