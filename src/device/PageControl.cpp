#include "device/PageControl.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QWheelEvent>

namespace {

// The tabs drawn as a QTabWidget's tab bar draws them: on the pane's frame (the styles fill such tabs).
// A press on another tab goes on only when the control's OnChanging allows it; the arrow keys walk
// the tabs by the control's own walk.
class TFramedTabBar final : public QTabBar
{
public:
    TFramedTabBar(TPageControl *control, std::function<void(int)> walk)
        : QTabBar(control), FControl(*control), FWalk(std::move(walk))
    {
    }

protected:
    void initStyleOption(QStyleOptionTab *option, int tabIndex) const override
    {
        QTabBar::initStyleOption(option, tabIndex);
        option->features |= QStyleOptionTab::HasFrame;
    }

    bool event(QEvent *event) override
    {
        if (PressesAnotherTab(event) && FControl.OnChanging && !FControl.OnChanging())
            return true;
        return QTabBar::event(event);
    }

    // QTabBar's own walk (Qt 6.4) passes over disabled tabs but stops on hidden ones, making a page
    // current that the window hides.
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right) {
            QTabBar::keyPressEvent(event);
            return;
        }
        FWalk((key == Qt::Key_Right) == isRightToLeft() ? -1 : 1);
    }

    // The wheel never changes the tab: a turn meant for the page would show another one (or ask
    // whether it may). It goes on to the parents, as over any control that takes no wheel.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

private:
    bool PressesAnotherTab(QEvent *event) const
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        const int tab = tabAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        return tab >= 0 && tab != currentIndex();
    }

    const TPageControl &FControl;
    const std::function<void(int)> FWalk;
};

} // namespace

TPageControl::TPageControl(QWidget *parent) : QWidget(parent)
{
    FStack = new QStackedWidget(this);
    FBar = new TFramedTabBar(this, [this](int step) { Step(step, false); });
    // The pane's frame is ours, painted under the tabs as QTabWidget paints it.
    FBar->setDrawBase(false);
    // The stack first: the tab bar's change of the current tab shows that tab's page.
    connect(FBar, &QTabBar::currentChanged, this, [this](int index) {
        // A page that comes into view gives the focus to none of its controls (the stack would give it
        // to the first one): the focus on the page left goes to the tab bar.
        if (const QWidget *focus = window()->focusWidget(); focus && FStack->isAncestorOf(focus))
            FBar->setFocus(Qt::OtherFocusReason);
        if (index >= 0 && index < FStack->count())
            FStack->setCurrentIndex(index);
        emit currentChanged(index);
    });
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::TabWidget));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(FBar);

    const std::pair<QKeyCombination, int> keys[] = {{Qt::CTRL | Qt::Key_Tab, 1},
                                                     {Qt::CTRL | Qt::Key_PageDown, 1},
                                                     {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
                                                     {Qt::CTRL | Qt::Key_PageUp, -1}};
    for (const auto &[key, step] : keys)
        new QShortcut(QKeySequence(key), this, [this, step = step] {
            Step(step, true);
            // As QTabWidget: a change that left no focus anywhere gives it to the tab bar.
            if (!QApplication::focusWidget())
                FBar->setFocus();
        }, Qt::WidgetWithChildrenShortcut);
}

TPageControl::~TPageControl() = default;

int TPageControl::addTab(QWidget *page, const QString &text)
{
    return addTab(page, QIcon(), text);
}

int TPageControl::addTab(QWidget *page, const QIcon &icon, const QString &text)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // No Tab stop, for it shows no focus: the keys that scroll it come from the controls on the page
    // that leave them, or after a click on the page's empty room.
    area->setFocusPolicy(Qt::ClickFocus);
    // The page takes the visible room, and more where its controls need more: then it scrolls.
    area->setWidgetResizable(true);
    area->setWidget(page);
    FStack->addWidget(area);
    const int index = FBar->addTab(icon, text);
    TabsChanged();
    return index;
}

int TPageControl::count() const
{
    return FBar->count();
}

int TPageControl::indexOf(const QWidget *page) const
{
    for (int index = 0; index < FStack->count(); ++index)
        if (page && widget(index) == page)
            return index;
    return -1;
}

QWidget *TPageControl::widget(int index) const
{
    const QScrollArea *area = ScrollArea(index);
    return area ? area->widget() : nullptr;
}

QScrollArea *TPageControl::ScrollArea(int index) const
{
    return qobject_cast<QScrollArea *>(FStack->widget(index));
}

QWidget *TPageControl::currentWidget() const
{
    return widget(currentIndex());
}

int TPageControl::currentIndex() const
{
    return FBar->currentIndex();
}

void TPageControl::setCurrentIndex(int index)
{
    if (index >= 0 && index < count() && !isTabVisible(index))
        return;
    FBar->setCurrentIndex(index);
}

void TPageControl::setCurrentWidget(QWidget *page)
{
    setCurrentIndex(indexOf(page));
}

QString TPageControl::tabText(int index) const
{
    return FBar->tabText(index);
}

void TPageControl::setTabText(int index, const QString &text)
{
    FBar->setTabText(index, text);
    TabsChanged();
}

QIcon TPageControl::tabIcon(int index) const
{
    return FBar->tabIcon(index);
}

void TPageControl::setTabIcon(int index, const QIcon &icon)
{
    FBar->setTabIcon(index, icon);
    TabsChanged();
}

bool TPageControl::isTabVisible(int index) const
{
    return FBar->isTabVisible(index);
}

void TPageControl::setTabVisible(int index, bool visible)
{
    QScrollArea *area = ScrollArea(index);
    const bool current = area && FStack->currentWidget() == area;
    FBar->setTabVisible(index, visible);
    // The tab bar moves the current tab off a hidden one when another is left; when none is, the
    // hidden tab's page does not stay on show.
    if (area && !visible) {
        area->setVisible(false);
    } else if (area && current) {
        setCurrentIndex(index);
        area->setVisible(true);
    }
    TabsChanged();
}

bool TPageControl::isTabEnabled(int index) const
{
    return FBar->isTabEnabled(index);
}

void TPageControl::setTabEnabled(int index, bool enabled)
{
    FBar->setTabEnabled(index, enabled);
    if (QScrollArea *area = ScrollArea(index))
        area->setEnabled(enabled);
}

QSize TPageControl::iconSize() const
{
    return FBar->iconSize();
}

void TPageControl::setIconSize(const QSize &size)
{
    FBar->setIconSize(size);
    TabsChanged();
}

void TPageControl::InitStyleOption(QStyleOptionTabWidgetFrame &option) const
{
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    option.shape = FBar->shape();
    option.tabBarSize = FBar->isVisibleTo(this) ? FBar->sizeHint() : QSize(0, 0);
    option.leftCornerWidgetSize = QSize(0, 0);
    option.rightCornerWidgetSize = QSize(0, 0);
    option.tabBarRect = FBar->geometry();
    option.selectedTabRect = FBar->tabRect(FBar->currentIndex()).translated(FBar->pos());
}

void TPageControl::PlaceParts()
{
    QStyleOptionTabWidgetFrame option;
    InitStyleOption(option);
    FBar->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this));
    FPane = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    FStack->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this));
    update();
}

void TPageControl::TabsChanged()
{
    PlaceParts();
    updateGeometry();
}

QSize TPageControl::sizeHint() const
{
    QStyleOptionTabWidgetFrame option;
    InitStyleOption(option);
    const QSize bar = option.tabBarSize;
    // The page shown, as much of it as its hint asks for: the other pages scroll in the same room.
    QSize page(0, 0);
    if (const QScrollArea *area = ScrollArea(currentIndex()); area && area->widget()) {
        const QWidget *content = area->widget();
        const int frame = 2 * area->frameWidth();
        page = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(QSize(0, 0))
               + QSize(frame, frame);
    }
    QSize size = style()->sizeFromContents(QStyle::CT_TabWidget, &option,
                                           QSize(qMax(bar.width(), page.width()), bar.height() + page.height()), this);
    if (const QScreen *where = screen())
        size = size.boundedTo(where->availableSize());
    return size;
}

QSize TPageControl::minimumSizeHint() const
{
    QStyleOptionTabWidgetFrame option;
    InitStyleOption(option);
    const QSize bar = FBar->isVisibleTo(this) ? FBar->minimumSizeHint() : QSize(0, 0);
    // A scroll area's least room: its scroll bars; the pages need none of their own.
    const QSize area = FStack->minimumSizeHint().expandedTo(QSize(0, 0));
    return style()->sizeFromContents(QStyle::CT_TabWidget, &option,
                                     QSize(qMax(bar.width(), area.width()), bar.height() + area.height()), this);
}

bool TPageControl::event(QEvent *event)
{
    // The tab bar asks for it when its size hint changes (texts, icons, font, visible tabs).
    if (event->type() == QEvent::LayoutRequest)
        TabsChanged();
    return QWidget::event(event);
}

void TPageControl::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        TabsChanged();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TPageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceParts();
}

void TPageControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    PlaceParts();
}

void TPageControl::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    InitStyleOption(option);
    option.rect = FPane;
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

void TPageControl::Step(int step, bool round)
{
    const int tabs = count();
    for (int pass = 1, index = currentIndex(); pass < tabs; ++pass) {
        index += step;
        if (round)
            index = (index + tabs) % tabs;
        else if (index < 0 || index >= tabs)
            return;
        if (!isTabEnabled(index) || !isTabVisible(index))
            continue;
        if (!OnChanging || OnChanging())
            setCurrentIndex(index);
        return;
    }
}
