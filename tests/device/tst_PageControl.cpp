// The module windows' tab control (CreateModePages): its tab bar stays in place while the page shown
// scrolls over that page's own extent, each page keeps its own scroll position, the tab keys and the
// arrow keys pass over hidden and disabled tabs and a hidden tab's page is never shown while another
// is, every tab change the user asks for is asked of OnChanging first while the wheel changes no tab,
// a tab change leaves the focus on no control of the page shown, and the control asks for the room of
// the page shown, never for that of the largest page.
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "platform/ImageLists.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <memory>

namespace {

QRect RectIn(const QWidget *ancestor, const QWidget *widget)
{
    return {widget->mapTo(ancestor, QPoint()), widget->size()};
}

// A window with the three mode pages, whose controls need the given room.
struct TPagesWindow
{
    explicit TPagesWindow(const std::array<QSize, 3> &needs)
    {
        Pages = CreateModePages(&Window, TabImages());
        QWidget *pages[] = {Pages.Monitoring, Pages.Config, Pages.Calibration};
        for (size_t i = 0; i < 3; ++i) {
            auto *layout = new QVBoxLayout(pages[i]);
            Blocks[i] = new QWidget(pages[i]);
            Blocks[i]->setMinimumSize(needs[i]);
            layout->addWidget(Blocks[i]);
        }
    }
    bool Show(QSize size)
    {
        Window.resize(size);
        Window.show();
        return QTest::qWaitForWindowExposed(&Window);
    }

    QWidget Window;
    TModePages Pages;
    std::array<QWidget *, 3> Blocks{};
};

enum class TChange { None, PageGrows, RightToLeft, CurrentTabHidden, TabBarFontGrows };

} // namespace

Q_DECLARE_METATYPE(TChange)

class tst_PageControl : public QObject
{
    Q_OBJECT

private slots:
    // The hint is the tab bar's and the page shown's, within the screen: a large page elsewhere does
    // not make a window with a small page shown ask for its room.
    void sizeHintFollowsThePageShown()
    {
        TPagesWindow w({QSize(300, 200), QSize(1500, 1300), QSize(120, 80)});
        auto *tabs = w.Pages.Panel;
        const int bar = tabs->tabBar()->sizeHint().height();

        tabs->setCurrentIndex(0);
        const QSize first = tabs->sizeHint();
        QVERIFY2(first.width() >= 300 && first.height() >= 200 + bar, qPrintable(QStringLiteral("%1 x %2").arg(first.width()).arg(first.height())));
        QVERIFY2(first.width() < 1500 && first.height() < 1300, qPrintable(QStringLiteral("%1 x %2").arg(first.width()).arg(first.height())));

        tabs->setCurrentIndex(2);
        QVERIFY(tabs->sizeHint().height() < first.height());
        QVERIFY(tabs->sizeHint().height() >= 80 + bar);

        tabs->setCurrentIndex(1);
        const QSize available = tabs->screen()->availableSize();
        QVERIFY(tabs->sizeHint().width() >= 1500 || tabs->sizeHint().width() == available.width());
        QCOMPARE(tabs->sizeHint().boundedTo(available), tabs->sizeHint());
        QCOMPARE(tabs->sizeHint().height(), available.height());
    }

    // The tabs and the pane's frame are drawn as a QTabWidget with the same tabs draws them.
    void looksAsATabWidget()
    {
        TPagesWindow w({QSize(100, 100), QSize(100, 100), QSize(100, 100)});
        auto *tabs = w.Pages.Panel;
        tabs->setCurrentIndex(1);
        QWidget reference;
        auto *layout = new QVBoxLayout(&reference);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *model = new QTabWidget;
        layout->addWidget(model);
        model->setIconSize(tabs->iconSize());
        for (int index = 0; index < tabs->count(); ++index)
            model->addTab(new QWidget, tabs->tabIcon(index), tabs->tabText(index));
        model->setCurrentIndex(1);
        QVERIFY(w.Show(QSize(500, 300)));
        reference.resize(500, 300);
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        QCOMPARE(tabs->tabBar()->geometry(), model->tabBar()->geometry());
        // The pages fill the same part of the pane; only what they show there (here the scroll
        // area's background) may differ.
        const QRect pages = RectIn(tabs, ScrollAreaOf(tabs->currentWidget()));
        QCOMPARE(pages, RectIn(model, model->currentWidget()));
        QImage drawn = tabs->grab().toImage();
        QImage expected = model->grab().toImage();
        for (QImage *image : {&drawn, &expected})
            QPainter(image).fillRect(pages, Qt::black);
        QCOMPARE(drawn, expected);
    }

    void pageScrollsUnderTheTabBar_data()
    {
        QTest::addColumn<TChange>("change");
        QTest::newRow("as shown") << TChange::None;
        QTest::newRow("page grows") << TChange::PageGrows;
        QTest::newRow("right to left") << TChange::RightToLeft;
        QTest::newRow("current tab hidden") << TChange::CurrentTabHidden;
        QTest::newRow("tab bar font grows") << TChange::TabBarFontGrows;
    }

    // After each change, in a window smaller than its pages: the page shown sits in the pane under a
    // tab bar that stays whole, scrolls over exactly its own extent, and the tab bar stays put while
    // it scrolls.
    void pageScrollsUnderTheTabBar()
    {
        QFETCH(TChange, change);
        TPagesWindow w({QSize(600, 500), QSize(300, 900), QSize(200, 100)});
        auto *tabs = w.Pages.Panel;
        QTabBar *bar = tabs->tabBar();
        QVERIFY(w.Show(QSize(400, 300)));
        int expectedHeight = 500;
        switch (change) {
        case TChange::None: break;
        case TChange::PageGrows:
            w.Blocks[0]->setMinimumSize(700, 1400);
            expectedHeight = 1400;
            break;
        case TChange::RightToLeft: w.Window.setLayoutDirection(Qt::RightToLeft); break;
        case TChange::CurrentTabHidden:
            tabs->setTabVisible(0, false);
            expectedHeight = 900;
            break;
        case TChange::TabBarFontGrows: {
            QFont font = bar->font();
            if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() * 2);
            else
                font.setPixelSize(font.pixelSize() * 2);
            bar->setFont(font);
            break;
        }
        }
        QWidget *page = tabs->currentWidget();
        QAbstractScrollArea *area = ScrollAreaOf(page);
        QVERIFY(area);
        QWidget *viewport = area->viewport();
        QScrollBar *vertical = area->verticalScrollBar();
        QScrollBar *horizontal = area->horizontalScrollBar();
        QTRY_VERIFY(page->height() >= expectedHeight);
        // The tab bar takes the room of its tabs; the scroll area shows or hides its scroll bars after
        // their ranges change (queued).
        QTRY_VERIFY(bar->height() > bar->tabRect(tabs->currentIndex()).bottom());
        QTRY_VERIFY(vertical->isVisible() == (vertical->maximum() > 0)
                    && horizontal->isVisible() == (horizontal->maximum() > 0));
        QCOMPARE(vertical->maximum(), page->height() - viewport->height());
        QCOMPARE(horizontal->maximum(), qMax(0, page->width() - viewport->width()));
        QVERIFY(area->isVisible());

        const int frame = 2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
        const QRect control = RectIn(&w.Window, tabs);
        const QRect barAt = RectIn(&w.Window, bar);
        const QRect areaAt = RectIn(&w.Window, area);
        QVERIFY2(bar->visibleRegion().boundingRect() == bar->rect(), "the tab bar is covered");
        QVERIFY2(!areaAt.intersects(barAt), "the page lies over the tab bar");
        QVERIFY2(control.contains(areaAt), "the page lies outside the pane");
        QVERIFY2(areaAt.bottom() >= control.bottom() - frame && areaAt.top() <= barAt.bottom() + frame
                     && areaAt.left() <= control.left() + frame && areaAt.right() >= control.right() - frame,
                 "the page does not fill the pane");
        QVERIFY(page->size().expandedTo(page->minimumSizeHint()) == page->size());
        QVERIFY(RectIn(viewport, page).contains(viewport->rect()));

        vertical->setValue(vertical->maximum());
        QCOMPARE(page->mapTo(viewport, QPoint()).y() + page->height(), viewport->height());
        QCOMPARE(RectIn(&w.Window, bar), barAt);
        QVERIFY(bar->visibleRegion().boundingRect() == bar->rect());
    }

    // A page keeps where it was scrolled to when another is shown, and a page shown for the first
    // time starts at its top.
    void eachPageKeepsItsPosition()
    {
        TPagesWindow w({QSize(600, 500), QSize(300, 900), QSize(200, 100)});
        auto *tabs = w.Pages.Panel;
        QVERIFY(w.Show(QSize(400, 300)));
        QScrollBar *first = ScrollAreaOf(w.Pages.Monitoring)->verticalScrollBar();
        QTRY_VERIFY(first->maximum() > 60);
        first->setValue(60);

        tabs->setCurrentWidget(w.Pages.Config);
        QScrollBar *second = ScrollAreaOf(w.Pages.Config)->verticalScrollBar();
        QTRY_VERIFY(second->maximum() > 60);
        QCOMPARE(second->value(), 0);
        second->setValue(second->maximum());

        tabs->setCurrentWidget(w.Pages.Monitoring);
        QCOMPARE(ScrollAreaOf(w.Pages.Monitoring)->verticalScrollBar()->value(), 60);
        QCOMPARE(w.Pages.Monitoring->mapTo(ScrollAreaOf(w.Pages.Monitoring)->viewport(), QPoint()).y(), -60);
        tabs->setCurrentWidget(w.Pages.Config);
        QCOMPARE(ScrollAreaOf(w.Pages.Config)->verticalScrollBar()->value(),
                 ScrollAreaOf(w.Pages.Config)->verticalScrollBar()->maximum());
    }

    // Hiding the current tab shows a neighbour's page (currentChanged says which); a hidden or a
    // disabled tab is never chosen by the user; a disabled tab's page is disabled.
    void hiddenAndDisabledTabs()
    {
        TPagesWindow w({QSize(100, 100), QSize(100, 100), QSize(100, 100)});
        auto *tabs = w.Pages.Panel;
        QTabBar *bar = tabs->tabBar();
        QVERIFY(w.Show(QSize(400, 300)));
        QSignalSpy changed(tabs, SIGNAL(currentChanged(int)));

        tabs->setTabVisible(0, false);
        QVERIFY(!tabs->isTabVisible(0));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toInt(), 1);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->currentWidget(), w.Pages.Config);
        QVERIFY(w.Pages.Config->isVisible());
        QVERIFY(!w.Pages.Monitoring->isVisible());

        // Shown again, the tab does not take the page back.
        tabs->setTabVisible(0, true);
        QCOMPARE(tabs->currentWidget(), w.Pages.Config);
        QVERIFY(changed.isEmpty());

        tabs->setTabEnabled(2, false);
        QVERIFY(!tabs->isTabEnabled(2));
        QVERIFY(!w.Pages.Calibration->isEnabled());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 1);
        // Ctrl+Tab and Ctrl+PgDown go past the disabled tab to the first one, Ctrl+Shift+Tab and
        // Ctrl+PgUp back.
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        w.Blocks[1]->setFocusPolicy(Qt::StrongFocus);
        w.Blocks[1]->setFocus();
        PressKey(bar, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        PressKey(bar, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        PressKey(bar, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        PressKey(bar, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(changed.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(changed.at(i).at(0).toInt(), i % 2 ? 1 : 0);

        tabs->setTabEnabled(2, true);
        QVERIFY(w.Pages.Calibration->isEnabled());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(tabs->currentWidget(), w.Pages.Calibration);
        QVERIFY(w.Pages.Calibration->isVisible());
        // Enabled again, the tab keys choose it too.
        PressKey(bar, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        PressKey(bar, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 2);
    }

    void arrowKeysPassOverHiddenTabs_data()
    {
        QTest::addColumn<int>("hidden");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("expected");
        QTest::newRow("Right over a hidden tab") << 1 << 0 << int(Qt::Key_Right) << false << 2;
        QTest::newRow("Left over a hidden tab") << 1 << 2 << int(Qt::Key_Left) << false << 0;
        QTest::newRow("Right onto a hidden last tab") << 2 << 1 << int(Qt::Key_Right) << false << 1;
        QTest::newRow("Left onto a hidden first tab") << 0 << 1 << int(Qt::Key_Left) << false << 1;
        QTest::newRow("right to left: Left over a hidden tab") << 1 << 0 << int(Qt::Key_Left) << true << 2;
        QTest::newRow("right to left: Left onto a hidden last tab") << 2 << 1 << int(Qt::Key_Left) << true << 1;
    }

    // The tab bar's arrow keys go to the neighbouring tab shown and stop at the ends; a hidden tab's
    // page is never made current, by them or by a call, nor shown.
    void arrowKeysPassOverHiddenTabs()
    {
        QFETCH(int, hidden);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(bool, rightToLeft);
        QFETCH(int, expected);
        TPagesWindow w({QSize(100, 100), QSize(100, 100), QSize(100, 100)});
        auto *tabs = w.Pages.Panel;
        if (rightToLeft)
            w.Window.setLayoutDirection(Qt::RightToLeft);
        QVERIFY(w.Show(QSize(400, 300)));
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        tabs->setCurrentIndex(from);
        tabs->setTabVisible(hidden, false);
        QCOMPARE(tabs->currentIndex(), from);
        QSignalSpy changed(tabs, SIGNAL(currentChanged(int)));
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        PressKey(tabs->tabBar(), Qt::Key(key));
        QCOMPARE(tabs->currentIndex(), expected);
        QCOMPARE(changed.size(), expected == from ? 0 : 1);

        tabs->setCurrentIndex(hidden);
        QCOMPARE(tabs->currentIndex(), expected);
        QVERIFY(!tabs->ScrollArea(hidden)->isVisible());
        QVERIFY(tabs->currentWidget()->isVisible());
    }

    // Every change the user asks for is asked of OnChanging first: refused, a click on another tab,
    // the tab bar's arrow keys, and the tab keys from the page change nothing.
    void userChangesAskFirst()
    {
        TPagesWindow w({QSize(100, 100), QSize(100, 100), QSize(100, 100)});
        auto *tabs = w.Pages.Panel;
        QTabBar *bar = tabs->tabBar();
        QVERIFY(w.Show(QSize(400, 300)));
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        bool allow = false;
        int asked = 0;
        tabs->OnChanging = [&] {
            ++asked;
            return allow;
        };
        const std::function<void()> attempts[] = {
            [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center()); },
            [&] { QTest::keyClick(bar, Qt::Key_Right); },
            [&] { PressKey(bar, Qt::Key_Tab, Qt::ControlModifier); },
            [&] { PressKey(bar, Qt::Key_PageUp, Qt::ControlModifier); },
        };
        w.Blocks[0]->setFocusPolicy(Qt::StrongFocus);
        for (const auto &attempt : attempts) {
            w.Blocks[0]->setFocus();
            attempt();
            QCOMPARE(tabs->currentIndex(), 0);
        }
        QCOMPARE(asked, int(std::size(attempts)));
        // Allowed, each one changes the tab.
        allow = true;
        for (const auto &attempt : attempts) {
            tabs->setCurrentIndex(0);
            w.Blocks[0]->setFocus();
            attempt();
            QVERIFY(tabs->currentIndex() != 0);
        }
    }

    // The wheel over the tab bar, either way, changes no tab and asks nothing, whether OnChanging
    // would allow the change or refuse it (and say why in a box).
    void wheelOverTabBarChangesNothing()
    {
        TPagesWindow w({QSize(100, 100), QSize(100, 100), QSize(100, 100)});
        auto *tabs = w.Pages.Panel;
        QTabBar *bar = tabs->tabBar();
        QVERIFY(w.Show(QSize(400, 300)));
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        tabs->setCurrentIndex(1);
        for (const bool allow : {false, true}) {
            int asked = 0;
            tabs->OnChanging = [&] {
                ++asked;
                return allow;
            };
            for (const int notches : {-1, 1}) {
                TurnWheel(bar, bar->tabRect(1).center(), notches);
                QCOMPARE(tabs->currentIndex(), 1);
            }
            QCOMPARE(asked, 0);
        }
    }

    // The pages' scroll areas are no Tab stops, and the keys that scroll a page come from a field on
    // it. A tab change takes the focus from a control of the page left to the tab bar, not onto a
    // control of the page shown.
    void focusAndKeys()
    {
        TPagesWindow w({QSize(100, 100), QSize(300, 900), QSize(100, 100)});
        TPageControl *pages = w.Pages.Panel;
        std::array<QLineEdit *, 2> fields{};
        for (int i = 0; i < 2; ++i) {
            fields[size_t(i)] = new QLineEdit(pages->widget(i));
            static_cast<QVBoxLayout *>(pages->widget(i)->layout())->insertWidget(0, fields[size_t(i)]);
        }
        QTabBar *bar = pages->tabBar();
        // Wide enough for the tabs: the tab bar shows no scroll buttons.
        QVERIFY(w.Show(QSize(700, 300)));
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        pages->setCurrentIndex(1);
        bar->setFocus(Qt::TabFocusReason);
        PressKey(bar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fields[1]);
        PressKey(bar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bar);
        PressKey(bar, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), fields[1]);

        QScrollBar *scroll = ScrollAreaOf(fields[1])->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0);
        PressKey(bar, Qt::Key_PageDown);
        QVERIFY2(scroll->value() > 0, "PgDn from the field does not scroll the page");

        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), bar);
    }

};

QTEST_MAIN(tst_PageControl)
#include "tst_PageControl.moc"
