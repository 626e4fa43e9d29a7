// The wheel and the keyboard in every module window of the catalog, opened from the main window as a
// user gets it: the wheel over a combo box, spin box or date or time edit that the user has not put in
// focus scrolls the page and changes nothing, nor after a page switch; the tab keys switch a window's
// tabs inside the main window's MDI area, and no key, wheel or click shows a page the work mode hides;
// a Tab walk goes round every page back to the tab bar, stopping only where the focus shows and on the
// table cells that take input, and every table is left by Tab and Shift+Tab. A new family is walked
// without a new test.
#include "MainWindowFixture.h"
#include "UserInput.h"

#include "device/DeviceForm.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QByteArray IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0')).toLatin1();
}

QByteArray Name(const QWidget *widget)
{
    return widget->metaObject()->className() + QByteArray(" ") + widget->objectName().toUtf8();
}

bool Holds(const QWidget *widget, const QWidget *focus)
{
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// A point of the page where it shows none of its controls.
QPoint EmptyPoint(const QWidget *page)
{
    for (int y = 2; y < page->height(); y += 4)
        for (int x = 2; x < page->width(); x += 4)
            if (!page->childAt(x, y))
                return {x, y};
    return {-1, -1};
}

QTableView *TableHolding(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *table = qobject_cast<QTableView *>(w))
            return table;
    return nullptr;
}

bool IsValueControl(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// What the wheel changes in a control: its choice or its text.
QString ValueOf(const QWidget *control)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return QString::number(combo->currentIndex());
    return static_cast<const QAbstractSpinBox *>(control)->text();
}

// Whether the wheel can change the control one way or the other.
bool CanChange(const QWidget *control)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->count() > 1;
    if (static_cast<const QAbstractSpinBox *>(control)->isReadOnly())
        return false;
    if (const auto *spin = qobject_cast<const QSpinBox *>(control))
        return spin->minimum() < spin->maximum();
    if (const auto *spin = qobject_cast<const QDoubleSpinBox *>(control))
        return spin->minimum() < spin->maximum();
    if (const auto *edit = qobject_cast<const QDateTimeEdit *>(control))
        return edit->minimumDateTime() < edit->maximumDateTime();
    return true;
}

// The scroll areas that hold `widget`, the nearest first (the main window's MDI area last).
std::vector<QAbstractScrollArea *> ScrollAreasOf(QWidget *widget)
{
    std::vector<QAbstractScrollArea *> areas;
    for (QAbstractScrollArea *area = ScrollAreaOf(widget); area; area = ScrollAreaOf(area))
        areas.push_back(area);
    return areas;
}

// The tables that walk their cells by Tab, as their windows' descriptions ask; every other table is
// left by Tab at once.
const QStringList CellWalkingTables{QStringLiteral("sgCalibarationTable"), QStringLiteral("sgCoefs"),
                                    QStringLiteral("sgThermalSpaiCal"), QStringLiteral("sgCalibarationTableAi"),
                                    QStringLiteral("sgCalibarationTableAo")};

} // namespace

class tst_WheelAndKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(Dir));
    }
    void init()
    {
        // Qt's word when a view is asked to edit a cell that takes no input or is being edited already.
        QTest::failOnWarning("edit: editing failed");
        QVERIFY(Start());
    }
    void cleanup()
    {
        F.Destroy();
        if (!Office)
            QVERIFY(WriteSettings(true));
    }

    void wheelOverControls_data() { EveryModule(); }

    // Over each enabled combo box, spin box and date or time edit of every page, the pointer resting
    // on it: one notch of the wheel changes nothing and leaves the focus where it was, and scrolls the
    // page where it can move that way. Tabbed into, the control takes the wheel and the page stays.
    void wheelOverControls()
    {
        QFETCH(int, moduleId);
        int controls = 0;
        ForEachView(uint16_t(moduleId), [&](TPageControl *tabs, QWidget *page, const QByteArray &where) {
            for (QWidget *control : page->findChildren<QWidget *>()) {
                if (!IsValueControl(control) || !control->isVisibleTo(page) || !control->isEnabled())
                    continue;
                ++controls;
                CheckWheel(tabs, control, where + " " + Name(control));
                if (QTest::currentTestFailed())
                    return;
            }
        });
        if (QTest::currentTestFailed())
            return;
        if (qobject_cast<TDeviceForm *>(F.Window->MdiArea()->subWindowList().front()->widget()))
            QVERIFY2(controls > 0, "no combo box, spin box or date edit on any page");
    }

    void wheelAfterPageSwitch_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("byKeys");
        for (uint16_t moduleId : KnownModuleIds()) {
            QTest::newRow((IdText(moduleId) + " click on the tab").constData()) << int(moduleId) << false;
            QTest::newRow((IdText(moduleId) + " Ctrl+Tab").constData()) << int(moduleId) << true;
        }
    }

    // The configuration page shown from the monitoring page, by a click on its tab or by Ctrl+Tab, with
    // the focus on a control of the page left: neither the wheel over the page's first combo box, spin
    // box or date edit nor an arrow key changes any of them; once the user clicks it, the wheel does.
    void wheelAfterPageSwitch()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, byKeys);
        QWidget *window = F.OpenModuleWindow(uint16_t(moduleId));
        QVERIFY(window);
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QTabBar *bar = tabs->tabBar();
        QWidget *page = tabs->widget(1);
        QList<QWidget *> controls;      // in the order of the Tab walk
        for (QWidget *w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && IsValueControl(w) && w->isVisibleTo(page) && w->isEnabled() && CanChange(w))
                controls << w;
        if (controls.isEmpty())
            QSKIP("no combo box, spin box or date edit on the configuration page");
        const auto values = [&controls] {
            QStringList texts;
            for (const QWidget *control : controls)
                texts << ValueOf(control);
            return texts;
        };

        // The focus on the monitoring page: by Tab from the tab bar, else (where no control there
        // takes it) by a click on the page's empty room.
        tabs->setCurrentIndex(0);
        bar->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 5 && !Holds(tabs->widget(0), QApplication::focusWidget()); ++presses)
            PressKey(bar, Qt::Key_Tab);
        if (!Holds(tabs->widget(0), QApplication::focusWidget()))
            UserInput::Click(tabs->widget(0), EmptyPoint(tabs->widget(0)));
        QVERIFY2(Holds(tabs->ScrollArea(0), QApplication::focusWidget()), "the focus is not on the monitoring page");
        const QStringList before = values();
        if (byKeys)
            PressKey(bar, Qt::Key_Tab, Qt::ControlModifier);
        else
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 1);

        QWidget *first = controls.front();
        for (const int notches : {-1, 1}) {
            tabs->ScrollArea(1)->ensureWidgetVisible(first);
            TurnWheel(first, first->rect().center(), notches);
            QVERIFY2(values() == before, Name(first) + " changed by the wheel");
        }
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
            PressKey(first, key);
            QVERIFY2(values() == before, Name(first) + " changed by an arrow key");
        }

        // Clicked (a combo box: its list opened and closed again), the control takes the wheel.
        tabs->ScrollArea(1)->ensureWidgetVisible(first);
        if (auto *combo = qobject_cast<QComboBox *>(first)) {
            UserInput::Click(combo, combo->rect().center());
            QVERIFY(WaitFor([combo] { return combo->view()->isVisible(); }, 5000));
            QTest::keyClick(combo->view(), Qt::Key_Escape);
            QVERIFY(WaitFor([combo] { return !combo->view()->isVisible(); }, 5000));
            // The offscreen platform gives the activation back to no window when the list closes.
            combo->window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(combo->window()));
        } else {
            UserInput::Click(first, QPoint(8, first->height() / 2));
        }
        const QString value = ValueOf(first);
        TurnWheel(first, first->rect().center(), -1);
        if (ValueOf(first) == value)
            TurnWheel(first, first->rect().center(), 1);
        QVERIFY2(ValueOf(first) != value, Name(first) + " does not take the wheel once clicked");
    }

    void tabKeysSwitchTabs_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("adjustmentTab");   // shown, else hidden (outside the adjustment mode)
        QTest::addColumn<int>("page");             // the page shown before
        QTest::addColumn<QString>("from");         // where the focus is
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");         // the page shown after

        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        const struct
        {
            const char *name;
            int key, modifiers, expected;
        } keys[] = {{"Ctrl+Tab", Qt::Key_Tab, ctrl, 2},
                    {"Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift, 0},
                    {"Ctrl+PgDown", Qt::Key_PageDown, ctrl, 2},
                    {"Ctrl+PgUp", Qt::Key_PageUp, ctrl, 0}};
        for (const auto &k : keys)
            for (const char *from : {"field", "button", "tab bar"})
                QTest::newRow(qPrintable(QStringLiteral("%1 from a %2").arg(k.name, from)))
                    << 0x0701 << true << 1 << QString::fromLatin1(from) << k.key << k.modifiers << k.expected;
        // Round the ends, past the hidden adjustment tab.
        QTest::newRow("Ctrl+Tab past a hidden tab") << 0x0701 << false << 1 << "button" << int(Qt::Key_Tab) << ctrl << 0;
        QTest::newRow("Ctrl+Shift+Tab past a hidden tab")
            << 0x0701 << false << 0 << "tab bar" << int(Qt::Key_Backtab) << ctrlShift << 1;
        // From inside a tab widget on the page: the window's tabs change.
        QTest::newRow("Ctrl+Tab from an inner tab widget")
            << 0x0501 << true << 0 << "inner tab widget" << int(Qt::Key_Tab) << ctrl << 1;
        QTest::newRow("Ctrl+PgUp in a controller") << 0x0101 << true << 0 << "tab bar" << int(Qt::Key_PageUp) << ctrl << 2;
    }

    // The keys pressed in the main window, with the focus on a field, a button or the tab bar of a
    // module window: its next or previous tab that can be chosen is shown, and the focus stays in the
    // window, so the next press works too.
    void tabKeysSwitchTabs()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, adjustmentTab);
        QFETCH(int, page);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        QWidget *window = F.OpenModuleWindow(uint16_t(moduleId));
        QVERIFY(window);
        if (!adjustmentTab) {
            F.Window->Device()->WorkMode = WorkModeMonitoring;
            F.Window->CreateDevice(uint16_t(moduleId));
        }
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QCOMPARE(tabs->isTabVisible(2), adjustmentTab);
        tabs->setCurrentIndex(page);
        QWidget *start = tabs->tabBar();
        if (from != QStringLiteral("tab bar")) {
            start = nullptr;
            QWidget *within = tabs->widget(page);
            if (from == QStringLiteral("inner tab widget"))
                within = within->findChild<QTabWidget *>()->currentWidget();
            for (QWidget *w : within->findChildren<QWidget *>()) {
                const bool kind = from == QStringLiteral("field")    ? qobject_cast<QLineEdit *>(w) != nullptr
                                  : from == QStringLiteral("button") ? qobject_cast<QPushButton *>(w) != nullptr
                                                                     : (w->focusPolicy() & Qt::TabFocus) != 0;
                if (kind && w->isVisibleTo(within) && w->isEnabled() && !w->focusProxy()) {
                    start = w;
                    break;
                }
            }
        }
        QVERIFY2(start, qPrintable(from));
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), start);

        PressKey(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(tabs->currentIndex(), expected);
        QCOMPARE(F.Window->MdiArea()->subWindowList().size(), 1);
        QVERIFY2(Holds(window, QApplication::focusWidget()), "the focus left the module window");
        // And back.
        const bool forward = key == Qt::Key_Tab || key == Qt::Key_PageDown;
        PressKey(start, forward ? Qt::Key_PageUp : Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), page);
    }

    void hiddenPagesStayHidden_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("office");
        for (uint16_t moduleId : KnownModuleIds()) {
            for (const int mode : {WorkModeMonitoring, WorkModeConfiguration, WorkModeAdjustment})
                QTest::newRow((IdText(moduleId) + " mode " + QByteArray::number(mode)).constData())
                    << int(moduleId) << mode << true;
            QTest::newRow((IdText(moduleId) + " mode 16 outside the office mode").constData())
                << int(moduleId) << int(WorkModeAdjustment) << false;
        }
    }

    // A module window in a work mode shows the adjustment page's tab only in the adjustment mode (a
    // controller only in the office mode too; a placeholder shows its three pages). From each tab
    // shown, with the focus on the tab bar, no key that switches tabs, no turn of the wheel and no
    // click where the hidden tab would stand makes a hidden page current, and no hidden page is ever
    // on show.
    void hiddenPagesStayHidden()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(bool, office);
        if (!office)
            QVERIFY(Restart(false));
        QVERIFY(F.OpenModuleWindow(uint16_t(moduleId)));
        if (mode != WorkModeAdjustment && F.Window->Device()) {
            F.Window->Device()->WorkMode = mode;
            F.Window->CreateDevice(uint16_t(moduleId));
        }
        QCOMPARE(F.Window->MdiArea()->subWindowList().size(), 1);
        QWidget *window = F.Window->MdiArea()->subWindowList().front()->widget();
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 3);
        const bool controller = moduleId == 0x0101 || moduleId == 0x0102;
        const bool adjustmentShown = !qobject_cast<TDeviceForm *>(window)
                                     || (mode == WorkModeAdjustment && (office || !controller));
        QList<int> shown{0, 1};
        if (adjustmentShown)
            shown << 2;
        QList<int> visible;
        for (int index = 0; index < tabs->count(); ++index)
            if (tabs->isTabVisible(index))
                visible << index;
        QCOMPARE(visible, shown);

        QTabBar *bar = tabs->tabBar();
        QWidget *top = F.Window;
        QSignalSpy changed(tabs, &TPageControl::currentChanged);
        const auto check = [&](const QByteArray &what) {
            QVERIFY2(shown.contains(tabs->currentIndex()), what + " makes the hidden page current");
            for (int index = 0; index < tabs->count(); ++index)
                if (!shown.contains(index))
                    QVERIFY2(!tabs->ScrollArea(index)->isVisible(), what + " shows a hidden page");
        };
        const struct
        {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {{"Left", Qt::Key_Left, Qt::NoModifier},
                    {"Right", Qt::Key_Right, Qt::NoModifier},
                    {"Up", Qt::Key_Up, Qt::NoModifier},
                    {"Down", Qt::Key_Down, Qt::NoModifier},
                    {"Home", Qt::Key_Home, Qt::NoModifier},
                    {"End", Qt::Key_End, Qt::NoModifier},
                    {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
                    {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                    {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier},
                    {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier}};
        // Where a hidden tab would stand: after the last tab shown.
        const QRect last = bar->tabRect(shown.back());
        const QPoint hiddenTab(last.right() + last.width() / 2, last.center().y());
        for (const int from : shown) {
            const QByteArray where = IdText(uint16_t(moduleId)) + " from " + bar->tabText(from).trimmed().toUtf8();
            for (const auto &k : keys) {
                QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, bar->mapTo(top, bar->tabRect(from).center()));
                QCOMPARE(tabs->currentIndex(), from);
                bar->setFocus(Qt::TabFocusReason);
                PressKey(bar, k.key, k.modifiers);
                check(where + " " + k.name);
                if (QTest::currentTestFailed())
                    return;
            }
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, bar->mapTo(top, bar->tabRect(from).center()));
            for (const int notches : {-1, 1}) {
                TurnWheel(bar, bar->tabRect(from).center(), notches);
                TurnWheel(bar, hiddenTab, notches);
                check(where + " the wheel");
            }
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, bar->mapTo(top, hiddenTab));
            check(where + " a click where the hidden tab would stand");
            QCOMPARE(tabs->currentIndex(), from);
        }
        for (const QList<QVariant> &signal : changed)
            QVERIFY2(shown.contains(signal.at(0).toInt()), "a hidden page became current on the way");
        QVERIFY2(changed.size() > 0, "no key changed the tab");
    }

    void tabWalkComesBack_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("forward");
        for (uint16_t moduleId : KnownModuleIds()) {
            QTest::newRow((IdText(moduleId) + " Tab").constData()) << int(moduleId) << true;
            QTest::newRow((IdText(moduleId) + " Shift+Tab").constData()) << int(moduleId) << false;
        }
    }

    // From the tab bar, Tab (or Shift+Tab) pressed again and again goes through each view of every
    // page, every table on it included, and comes back to the tab bar, never leaving the window. It
    // passes over the page's scroll area, and in a table that walks its cells over those that take no
    // input.
    void tabWalkComesBack()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, forward);
        ForEachView(uint16_t(moduleId), [&](TPageControl *tabs, QWidget *page, const QByteArray &where) {
            QTabBar *bar = tabs->tabBar();
            QWidget *window = tabs->parentWidget();
            QList<QTableView *> tables;
            for (QTableView *table : page->findChildren<QTableView *>())
                if (table->isVisibleTo(page) && table->isEnabled())
                    tables << table;
            bar->setFocus(Qt::TabFocusReason);
            QByteArrayList visited{Name(bar)};
            QWidget *focus = bar;
            do {
                const QPointer<QWidget> from = focus;
                PressKey(bar, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                // A field that refuses its text takes the focus back once the focus has moved.
                QCoreApplication::processEvents();
                focus = QApplication::focusWidget();
                QVERIFY2(Holds(window, focus), where + " the walk left the window after " + visited.back());
                if (auto *field = qobject_cast<QLineEdit *>(focus); field && field == from) {
                    // As a user does then: types a number it takes.
                    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(field, QStringLiteral("1"));
                }
                visited << Name(focus);
                QVERIFY2(focus->objectName() != ClientAreaName, where + " the walk stops on the page's scroll area");
                if (QTableView *table = TableHolding(focus); table && table->tabKeyNavigation())
                    QVERIFY2(table->currentIndex().flags() & Qt::ItemIsEditable,
                             where + " the walk stops on a cell of " + Name(table) + " that takes no input");
                tables.removeIf([focus](const QTableView *table) { return Holds(table, focus); });
            } while (focus != bar && visited.size() < WalkLimit);
            QVERIFY2(focus == bar, where + " the walk does not come back to the tab bar: ..."
                                       + visited.mid(visited.size() - 4).join(", "));
            QVERIFY2(tables.isEmpty(), where + " the walk passes over " + (tables.isEmpty() ? "" : Name(tables.front())));
        });
    }

    void tablesAreLeftByKeys_data() { EveryModule(); }

    // From inside each table (its first cell or its last one), Tab or Shift+Tab pressed again and again
    // leaves it, at once where the table does not walk its cells by Tab, else at the end of the walk;
    // the other key then comes back into the table: the focus went to the control next to it.
    void tablesAreLeftByKeys()
    {
        QFETCH(int, moduleId);
        ForEachView(uint16_t(moduleId), [&](TPageControl *tabs, QWidget *page, const QByteArray &where) {
            for (QTableView *table : page->findChildren<QTableView *>()) {
                if (!table->isVisibleTo(page) || !table->isEnabled())
                    continue;
                const QByteArray what = where + " " + Name(table);
                const bool walks = CellWalkingTables.contains(table->objectName());
                QVERIFY2(table->tabKeyNavigation() == walks, what + (walks ? " does not walk" : " walks") + " its cells by Tab");
                const int rows = table->model()->rowCount();
                const int columns = table->model()->columnCount();
                for (const bool forward : {true, false}) {
                    tabs->ScrollArea(tabs->currentIndex())->ensureWidgetVisible(table);
                    table->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    table->setCurrentIndex(forward ? table->model()->index(0, 0)
                                                   : table->model()->index(rows - 1, columns - 1));
                    const Qt::Key key = forward ? Qt::Key_Tab : Qt::Key_Backtab;
                    const Qt::Key back = forward ? Qt::Key_Backtab : Qt::Key_Tab;
                    int presses = 0;
                    while (Holds(table, QApplication::focusWidget()) && presses <= rows * columns) {
                        PressKey(table, key, forward ? Qt::NoModifier : Qt::ShiftModifier);
                        ++presses;
                    }
                    const QByteArray how = what + (forward ? " by Tab" : " by Shift+Tab");
                    QVERIFY2(!Holds(table, QApplication::focusWidget()), how + ": the focus stays in the table");
                    QVERIFY2(walks ? presses > 1 : presses == 1, how + (walks ? ": left at once" : ": not left at once"));
                    QWidget *next = QApplication::focusWidget();
                    QVERIFY2(Holds(tabs->parentWidget(), next), how + ": the focus left the window");
                    QVERIFY2(!next->visibleRegion().isEmpty(), how + ": " + Name(next) + " is not in view");
                    // Back again, over the cells of a neighbouring table that walks them (the editor
                    // of its cell that had the focus closes on the way).
                    const QByteArray nextName = Name(next);
                    QTableView *neighbour = TableHolding(next);
                    int limit = neighbour ? neighbour->model()->rowCount() * neighbour->model()->columnCount() : 0;
                    do
                        PressKey(tabs, back, forward ? Qt::ShiftModifier : Qt::NoModifier);
                    while (neighbour && Holds(neighbour, QApplication::focusWidget()) && limit-- > 0);
                    QVERIFY2(Holds(table, QApplication::focusWidget()), how + ": " + nextName + " is not next to it");
                }
            }
        });
    }

    void tabCaptions_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("bold");
        const QList<uint16_t> bold{0x0101, 0x0102, 0x0103, 0x0701, 0x0901, 0x1101};
        for (uint16_t moduleId : KnownModuleIds())
            QTest::newRow(IdText(moduleId).constData()) << int(moduleId) << bold.contains(moduleId);
    }

    // The thermal, controller and power-meter windows write their tab captions in bold.
    void tabCaptions()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, bold);
        QWidget *window = F.OpenModuleWindow(uint16_t(moduleId));
        QVERIFY(window);
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QCOMPARE(tabs->tabBar()->font().bold(), bold);
    }

private:
    // The settings of SetUpForModuleWindows, in the office mode or outside it.
    bool WriteSettings(bool office)
    {
        Office = office;
        return MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.ShowDeviceCloseConfirmation = false;
            options.JumpToModePageOnModeChange = true;
        }, office);
    }

    bool Start()
    {
        F.Create();
        // Small enough that the pages scroll.
        F.Window->resize(900, 640);
        F.Window->show();
        return QTest::qWaitForWindowActive(F.Window);
    }

    // The program started afresh with the office mode on or off.
    bool Restart(bool office)
    {
        F.Destroy();
        return WriteSettings(office) && Start();
    }

    // Enough for the largest page, its tables' cells included.
    static constexpr qsizetype WalkLimit = 600;

    static void EveryModule()
    {
        QTest::addColumn<int>("moduleId");
        for (uint16_t moduleId : KnownModuleIds())
            QTest::newRow(IdText(moduleId).constData()) << int(moduleId);
    }

    // Opens the module's window and shows each view of it in turn: each tab shown, and on its page
    // each tab of the tab widgets there; `visit` gets the tab control, the page and a name for it.
    void ForEachView(uint16_t moduleId,
                     const std::function<void(TPageControl *, QWidget *, const QByteArray &)> &visit)
    {
        QWidget *window = F.OpenModuleWindow(moduleId);
        QVERIFY(window);
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        for (int index = 0; index < tabs->count() && !QTest::currentTestFailed(); ++index) {
            if (!tabs->isTabVisible(index))
                continue;
            tabs->setCurrentIndex(index);
            QWidget *page = tabs->widget(index);
            const QByteArray where = IdText(moduleId) + " " + page->objectName().toUtf8();
            visit(tabs, page, where);
            for (QTabWidget *inner : page->findChildren<QTabWidget *>()) {
                for (int i = 1; i < inner->count() && !QTest::currentTestFailed(); ++i) {
                    inner->setCurrentIndex(i);
                    visit(tabs, page, where + " " + inner->tabText(i).toUtf8());
                }
                inner->setCurrentIndex(0);
            }
        }
    }

    // One control: the wheel over it without its focus moves the nearest scroll area around it that
    // can move that way, and changes nothing, nor with a focus the user did not give it; with the
    // focus the user gave it, it changes the control and the page stays.
    static void CheckWheel(TPageControl *tabs, QWidget *control, const QByteArray &where)
    {
        QScrollArea *client = tabs->ScrollArea(tabs->currentIndex());
        std::vector<QAbstractScrollArea *> areas = ScrollAreasOf(control);
        const auto page = std::find(areas.begin(), areas.end(), client);
        QVERIFY2(page != areas.end(), where + " is not on the page");
        areas.erase(page + 1, areas.end());
        const auto positions = [&areas] {
            std::vector<int> values;
            for (QAbstractScrollArea *area : areas)
                values.push_back(area->verticalScrollBar()->value());
            return values;
        };
        client->ensureWidgetVisible(control);
        // The focus where a click on the tab bar leaves it.
        tabs->tabBar()->setFocus(Qt::MouseFocusReason);
        const QString value = ValueOf(control);
        const std::vector<int> before = positions();
        const bool down = client->verticalScrollBar()->value() < client->verticalScrollBar()->maximum();
        TurnWheel(control, control->rect().center(), down ? -1 : 1);
        QVERIFY2(ValueOf(control) == value, where + " changed by the wheel without the focus");
        QVERIFY2(QApplication::focusWidget() == tabs->tabBar(), where + " took the focus by the wheel");
        const std::vector<int> after = positions();
        for (size_t i = 0; i < areas.size(); ++i) {
            const QScrollBar *bar = areas[i]->verticalScrollBar();
            if (down ? before[i] < bar->maximum() : before[i] > bar->minimum()) {
                QVERIFY2(after[i] != before[i], where + " holds its page still");
                break;
            }
        }

        // The focus that the program, not the user, put on it: the wheel changes nothing either.
        client->ensureWidgetVisible(control);
        control->setFocus(Qt::OtherFocusReason);
        TurnWheel(control, control->rect().center(), down ? -1 : 1);
        QVERIFY2(ValueOf(control) == value, where + " changed by the wheel with a focus the user did not give it");
        QVERIFY2(QApplication::focusWidget() == control, where + " lost the focus to the wheel");

        // Chosen: clicked into (where it has the focus already), a combo box tabbed into (a click
        // opens its list).
        client->ensureWidgetVisible(control);
        if (qobject_cast<QComboBox *>(control)) {
            tabs->tabBar()->setFocus(Qt::MouseFocusReason);
            control->setFocus(Qt::TabFocusReason);
        } else
            UserInput::Click(control, QPoint(8, control->height() / 2));
        const std::vector<int> focused = positions();
        TurnWheel(control, control->rect().center(), -1);
        if (ValueOf(control) == value)
            TurnWheel(control, control->rect().center(), 1);
        if (CanChange(control))
            QVERIFY2(ValueOf(control) != value, where + " does not take the wheel with the focus");
        QVERIFY2(positions() == focused, where + " scrolls its page although it has the focus");
    }

    QTemporaryDir Dir;
    MainWindowFixture F;
    bool Office = true;
};

QTEST_MAIN(tst_WheelAndKeys)
#include "tst_WheelAndKeys.moc"
