#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedWidget;
class QStyleOptionTabWidgetFrame;
class QTabBar;

// A tab control whose tab bar stays in place while its pages scroll: a QTabBar over a QStackedWidget
// in which every page sits in a scroll area of its own, so each page keeps its own scroll position
// and scrolls over its own extent. Built from those public parts as QTabWidget is, placed and framed
// by the style as QTabWidget is (so it looks the same), and offering the part of QTabWidget's
// interface the module windows use, under the same names. The size hint is the tab bar's and the
// current page's, never the largest page's.
//
// A hidden tab's page is never shown while another tab is: no key, wheel, click or call makes it
// current. Ctrl+Tab and Ctrl+PgDown show the next tab that can be chosen (neither hidden nor
// disabled), Ctrl+Shift+Tab and Ctrl+PgUp the previous one, round the ends, from anywhere in the
// control: they are shortcuts of the control, so that they work inside an MDI area too (its own
// Ctrl+Tab takes the key presses first). The tab bar's Left and Right go to the neighbouring tab that
// can be chosen, up to the ends.
//
// Focus: a tab change moves the focus from the page left to the tab bar, never onto a control of the
// page shown; the pages' scroll areas are no Tab stops (the keys that scroll a page come from its
// controls that leave them).
class TPageControl : public QWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget *parent = nullptr);
    ~TPageControl() override;

    // The page goes into a scroll area of its own, which the control owns with it.
    int addTab(QWidget *page, const QString &text);
    int addTab(QWidget *page, const QIcon &icon, const QString &text);

    int count() const;
    int indexOf(const QWidget *page) const;
    QWidget *widget(int index) const;
    QWidget *currentWidget() const;
    int currentIndex() const;

    QString tabText(int index) const;
    void setTabText(int index, const QString &text);
    QIcon tabIcon(int index) const;
    void setTabIcon(int index, const QIcon &icon);
    // A hidden current tab hands the page over to a neighbour, as QTabWidget does.
    bool isTabVisible(int index) const;
    void setTabVisible(int index, bool visible);
    // A disabled tab's page is disabled with it.
    bool isTabEnabled(int index) const;
    void setTabEnabled(int index, bool enabled);
    QSize iconSize() const;
    void setIconSize(const QSize &size);

    QTabBar *tabBar() const { return FBar; }
    // The scroll area that holds the page of tab `index` (null for no such tab).
    QScrollArea *ScrollArea(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Asked before every tab change the user asks for (a click on another tab, the tab bar's arrow
    // keys, the tab keys above); false refuses it, and the window says why itself. Unset, every
    // change is allowed. The wheel over the tab bar changes no tab, so it never asks.
    std::function<bool()> OnChanging;

public slots:
    // A hidden tab is not made current: nothing changes.
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget *page);

signals:
    void currentChanged(int index);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void InitStyleOption(QStyleOptionTabWidgetFrame &option) const;
    // The tab bar, the pane and the pages where the style puts them.
    void PlaceParts();
    void TabsChanged();
    // Shows the next (step 1) or previous (-1) tab that can be chosen, round the ends when `round`,
    // unless OnChanging refuses it.
    void Step(int step, bool round);

    QTabBar *FBar = nullptr;
    QStackedWidget *FStack = nullptr;
    QRect FPane;
};
