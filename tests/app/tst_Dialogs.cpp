/*
 * Drives the program's dialogs and windows with Qt Test, some standing alone and some opened from
 * a running main window, and compares their fields, results and place on the screen. The free
 * functions find controls, click at real screen points and give problems as text, where an empty
 * string or list means nothing is wrong. A modal showing blocks its caller, so MessageBoxAnswerer
 * and TOnceShown start their timers beforehand and act from inside the modal's event loop.
 * ShownWindows tells how a window is opened, found and closed, and everyWindowFitsTheScreen plays
 * one entry per data row. The tests share a temporary directory and a main window fixture.
 */
#include "MainWindowFixture.h"
#include "RecordingWindowServices.h"
#include "UserInput.h"

#include "app/frmAboutBox.h"
#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "app/frmOptions.h"
#include "device/Device.h"
#include "instruments/frmCalibrator.h"
#include "instruments/frmThermalPairSelector.h"
#include "modules/discrete/frmPlc2CPU.h"
#include "platform/BalloonHint.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QWizard>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Answers the next message box that appears (so no test ever blocks on one) and records its text.
class MessageBoxAnswerer : public QObject
{
public:
    // Polling starts here, so the object must exist before the click that shows a box: that click
    // does not return until the box is answered, and the timer fires in the box's own event loop.
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer)
        : Answer(answer)
    {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start();
    }

    QStringList Texts;

private:
    // Looks at all top-level widgets on each tick. A box that was answered but not yet deleted is
    // still among them, only hidden, so the visibility check keeps its text from being recorded
    // twice.
    void Poll()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            Texts << box->text();
            // A box without the wanted button is rejected instead, so it cannot keep the test
            // waiting.
            if (QAbstractButton *b = box->button(Answer))
                b->click();
            else
                box->reject();
        }
    }

    QMessageBox::StandardButton Answer;
    QTimer Timer;
};

// Never gives null: a missing child ends the whole test program through qFatal. The test macros
// could not do this here, since on failure they return without a value, and this function has to
// return a pointer.
template <class T>
T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Gives the first page whose "Tag" property equals the tag, or -1 when there is none. A page
// without the property reads as 0, since an invalid variant converts to 0.
int PageIndexOfTag(QTabWidget *tabs, int tag)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->property("Tag").toInt() == tag)
            return i;
    return -1;
}

// Chooses the page by its tag and types every field as a user would; a negative speed row leaves
// the speed list as it is.
void FillConnectionFields(TformConnectionBox &box, int tag, const QString &ip, const QString &port,
                          const QString &slave, const QString &comPort, int offlineRow, int speedRow = -1)
{
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, tag));
    Child<QLineEdit>(&box, "edTCPIP")->setText(ip);
    Child<QLineEdit>(&box, "edTCPPort")->setText(port);
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(slave);
    // The edit text is set, not a row, so a path that is not in the port list can be entered.
    Child<QComboBox>(&box, "cbComPort")->setEditText(comPort);
    if (speedRow >= 0)
        Child<QComboBox>(&box, "cbSpeed")->setCurrentIndex(speedRow);
    // Row -1 clears the selection; the "no offline row" case depends on this.
    Child<QComboBox>(&box, "cbOfflineDevices")->setCurrentIndex(offlineRow);
}

// ---- windows on a small screen ------------------------------------------------------------------

QString RectText(const QRect &r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Names a control in a problem text by its object name and its caption, or by its class when it
// has neither. Line breaks in a label become "|", so a problem stays on one line of the log.
QString ControlText(const QWidget *w)
{
    QString text = w->objectName();
    if (auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(button->text());
    else if (auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(label->text().replace(u'\n', u'|'));
    return text.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : text;
}

// The screen's room for windows, as the window's own screen gives it.
QRect Room(const QWidget *w)
{
    return w->window()->screen()->availableGeometry();
}

// Empty when the whole of `control` shows in its window and lies on the screen's room for windows,
// else what is wrong.
QString OutOfView(const QWidget *control)
{
    // The null point is the control's top left corner, so this is the control's rectangle in
    // global coordinates, the same ones the screen's geometry uses.
    const QRect onScreen(control->mapToGlobal(QPoint()), control->size());
    // Both sides are in the control's own coordinates. The visible region is cut by the parents,
    // so an 80 x 24 button with its last 4 rows scrolled away gives 80 x 20 and counts as hidden.
    if (control->visibleRegion().boundingRect() != control->rect())
        return ControlText(control) + QStringLiteral(" is hidden in its window");
    if (!Room(control).contains(onScreen))
        return ControlText(control) + QStringLiteral(" lies at %1, off the screen's %2").arg(RectText(onScreen), RectText(Room(control)));
    return {};
}

// What a user of the screen cannot reach in the shown top-level `window` without scrolling: its frame
// (title bar and borders) not whole on the screen's room for windows, and the buttons outside its
// scroll areas not whole in view there.
QStringList OutOfReach(QWidget *window)
{
    QStringList problems;
    // The frame geometry is used because geometry() leaves out the title bar and borders, which
    // could then lie off the screen unnoticed.
    if (!Room(window).contains(window->frameGeometry()))
        problems << QStringLiteral("the frame %1 is not whole on the screen's %2")
                        .arg(RectText(window->frameGeometry()), RectText(Room(window)));
    // Buttons of another window that is only a child object of this one are passed over by the
    // window() comparison. Buttons in a scroll area may rightly be out of view until scrolled to,
    // so they are left to the functions that scroll first.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->window() == window && !ScrollAreaOf(button))
            if (const QString problem = OutOfView(button); !problem.isEmpty())
                problems << problem;
    return problems;
}

// Whether `control` is a part of a view inside `page` (a list's viewport or scroll bar).
bool InsideViewOf(const QWidget *control, const QWidget *page)
{
    // The walk stops at the page, so a scroll area around the page itself does not count;
    // otherwise all controls of a scrolling page would be skipped.
    for (const QWidget *w = control->parentWidget(); w && w != page; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    return false;
}

// Every control of `page` (the widgets without shown children of their own: fields, buttons, swatches,
// labels) brought into view as a user scrolls to it: those that stay hidden or off the screen.
QStringList ControlsOutOfReach(QWidget *page)
{
    QStringList problems;
    for (QWidget *control : page->findChildren<QWidget *>()) {
        // Parts of a list or other view are skipped because they scroll with that view;
        // ItemsOutOfReach is the check that looks at a list's items.
        if (!control->isVisible() || control->isWindow() || InsideViewOf(control, page))
            continue;
        // Only direct children are asked: a widget with a shown child is a container, and that
        // child comes up in the outer loop by itself. A large group box thus need not fit into the
        // view as a whole.
        const auto children = control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        if (std::any_of(children.begin(), children.end(), [](const QWidget *child) { return child->isVisible(); }))
            continue;
        // Must come before the measuring, as each control is judged at the place where scrolling
        // has brought it.
        UserInput::ScrollTo(control);
        if (const QString problem = OutOfView(control); !problem.isEmpty())
            problems << problem;
    }
    return problems;
}

// Every item of `list` scrolled into view as a user scrolls the list: those not whole in view on the
// screen, and a list whose items are wider than it.
QStringList ItemsOutOfReach(QListWidget *list)
{
    QStringList problems;
    // A horizontal range above 0 means the items do not fit across, which scrolling to each row
    // would not reveal as clearly.
    if (list->horizontalScrollBar()->maximum() > 0)
        problems << ControlText(list) + QStringLiteral(" has items wider than the list");
    for (int row = 0; row < list->count(); ++row) {
        list->scrollToItem(list->item(row));
        // Item rectangles are relative to the list's viewport, not to the list with its frame, so
        // both the mapping to the screen and the containment check go through the viewport.
        const QRect item = list->visualItemRect(list->item(row));
        const QRect onScreen(list->viewport()->mapToGlobal(item.topLeft()), item.size());
        if (!list->viewport()->rect().contains(item) || !Room(list).contains(onScreen))
            problems << QStringLiteral("%1 \"%2\" lies at %3").arg(ControlText(list), list->item(row)->text(), RectText(onScreen));
    }
    return problems;
}

// A left click at `at` of `control` where the screen shows it: the window system hands it to the
// window there, which gives it to the control under the pointer. Empty when that point lies on the
// screen's room for windows and shows the control, else why no user can click it there.
QString ClickOnScreen(QWidget *control, QPoint at)
{
    // The click is sent to the native window and not to the control, so a widget lying over the
    // control would get it. The cover check reports that case instead of clicking something else.
    // The window must have been shown, or it has no window handle.
    QWidget *window = control->window();
    const QPoint global = control->mapToGlobal(at);
    if (!Room(control).contains(global))
        return ControlText(control) + QStringLiteral(": its point %1, %2 is off the screen").arg(global.x()).arg(global.y());
    const QPoint inWindow = window->mapFromGlobal(global);
    // Gives the deepest child at the point, which may be a part of the control, hence the ancestor
    // test. It is null over bare window, and the message then says "nothing".
    QWidget *under = window->childAt(inWindow);
    if (under != control && !control->isAncestorOf(under))
        return ControlText(control) + QStringLiteral(" is covered by ") + (under ? ControlText(under) : QStringLiteral("nothing"));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    return {};
}

// Aims at the middle of the control, which suits buttons; tabs and list items need the overload
// with a point.
QString ClickOnScreen(QWidget *control)
{
    return ClickOnScreen(control, control->rect().center());
}

// The button of a shown window that a user clicks: by name, a standard button or a wizard's button.
using TButtonOf = std::function<QAbstractButton *(QWidget *window)>;

// Only the pointer is kept until the later search, so the name must outlive the returned function,
// as a string literal does. Gives null when the window has no such button.
TButtonOf Named(const char *name)
{
    return [name](QWidget *window) { return window->findChild<QAbstractButton *>(QLatin1String(name)); };
}

// A message box is asked directly, since it has its own button() function. The cast between the
// two enums works because Qt gives their standard buttons the same values. A window without a
// button box or without that button gives null, which the caller reports.
TButtonOf Standard(QDialogButtonBox::StandardButton which)
{
    return [which](QWidget *window) -> QAbstractButton * {
        if (auto *box = qobject_cast<QMessageBox *>(window))
            return box->button(QMessageBox::StandardButton(which));
        auto *buttons = window->findChild<QDialogButtonBox *>();
        return buttons ? buttons->button(which) : nullptr;
    };
}

// Looks for a wizard placed inside the window, and gives null when there is none.
TButtonOf WizardButton(QWizard::WizardButton which)
{
    return [which](QWidget *window) -> QAbstractButton * {
        auto *wizard = window->findChild<QWizard *>();
        return wizard ? wizard->button(which) : nullptr;
    };
}

// Only the innermost modal is looked at, so a dialog that has opened another one on top is not
// found until that one closes. The class is compared by name along the inheritance chain, so a
// derived class matches too.
QWidget *ModalOf(const char *className)
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal->inherits(className) ? modal : nullptr;
}

// Runs `act` on the window that `window` gives once it is shown, inside its modal showing when it has
// one (a modal showing gives no signal of its start: the window is looked for every few milliseconds).
class TOnceShown
{
public:
    // Must be built before the call that shows the window, because a modal showing keeps that call
    // from returning. The object also has to live through the showing: destroying it ends the
    // timer and nothing is run.
    TOnceShown(std::function<QWidget *()> window, std::function<void(QWidget *)> act)
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this, window = std::move(window), act = std::move(act)] {
            QWidget *shown = window();
            if (!shown || !shown->isVisible())
                return;
            // Stopped before the action, which may run event loops of its own; a further tick
            // there would start the action a second time.
            FTimer.stop();
            // Set before the action runs, so Seen() tells that the window was found, not that the
            // action has ended.
            FSeen = true;
            act(shown);
        });
        FTimer.start();
    }
    bool Seen() const { return FSeen; }

private:
    QTimer FTimer;
    bool FSeen = false;
};

// A page that scrolls does so down only, with room across for its scroll bar, which shows whole on
// the screen; it scrolls by the wheel turned over an empty part of it. What is wrong, else nothing.
QStringList ScrollingOutOfReach(QWidget *page)
{
    QAbstractScrollArea *area = ScrollAreaOf(page);
    // A page without a scroll area, or one that fits with a vertical range of 0, has nothing to
    // check here.
    if (!area || area->verticalScrollBar()->maximum() == 0)
        return {};
    QScrollBar *bar = area->verticalScrollBar();
    QStringList problems;
    if (area->horizontalScrollBar()->maximum() > 0)
        problems << page->objectName() + QStringLiteral(" scrolls across too");
    if (const QString problem = OutOfView(bar); !problem.isEmpty())
        problems << page->objectName() + QStringLiteral(": the scroll bar ") + problem;
    // Starts from the top, so that any value other than 0 after the turn proves the wheel moved
    // the page.
    bar->setValue(0);
    const QRect shown = page->visibleRegion().boundingRect();
    // Tries points on a grid of 4 pixels, 2 in from the edge of the part in view, until one has no
    // child under it. The wheel has to turn over bare page, since a field such as a combo box
    // could take the turn for itself. The first such point decides, and the function returns.
    for (int y = shown.top() + 2; y < shown.bottom(); y += 4)
        for (int x = shown.left() + 2; x < shown.right(); x += 4)
            if (!page->childAt(x, y)) {
                TurnWheel(page, QPoint(x, y), -1);
                if (bar->value() == 0)
                    problems << page->objectName() + QStringLiteral(" does not scroll by the wheel");
                return problems;
            }
    return problems << page->objectName() + QStringLiteral(" has no empty room for the wheel");
}

// The settings dialog's pages, each shown by a click on its item of the page list, scrolled by the
// wheel where they need it, every control brought into view: what no user of the screen can reach.
QStringList SettingsPagesOutOfReach(QWidget *window)
{
    auto *dialog = qobject_cast<TformOptions *>(window);
    // A wrong window is reported as a problem instead of being dereferenced below.
    if (!dialog)
        return {QStringLiteral("not the settings dialog")};
    QListWidget *list = dialog->lvConfigTabs;
    // The order must follow the rows of the page list, as row n is expected to show pages[n]. A
    // row added to the list needs its page added here, or the index runs past the array.
    QWidget *const pages[] = {dialog->tsConfigsCommon, dialog->tsConfigsCalibrator, dialog->tsServicePLC};
    QStringList problems;
    for (int row = 0; row < list->count(); ++row) {
        // Clicks on the viewport because the item's rectangle is in viewport coordinates. A page
        // is examined only after this click has really shown it, since hidden controls would be
        // passed over and yield no problems.
        const QString failure = ClickOnScreen(list->viewport(), list->visualItemRect(list->item(row)).center());
        if (!failure.isEmpty())
            problems << failure;
        else if (!pages[row]->isVisible())
            problems << list->item(row)->text() + QStringLiteral(": the click did not show its page");
        else
            problems << ScrollingOutOfReach(pages[row]) << ControlsOutOfReach(pages[row]);
    }
    return problems;
}

// A window of the program as a user opens it, and the buttons the user then clicks in it.
struct TShownWindow
{
    std::function<void()> Open;               // the user's command; returns once a modal showing ends
    std::function<QWidget *()> Window;        // the window it shows
    std::vector<TButtonOf> Clicks;            // clicked in turn; none: closed by its frame's close button
    int Result = -1;                          // the dialog's result after the clicks (-1: not looked at)
    // Runs before the clicks, while the window is still open; the problems it gives are added to
    // those of the frame and buttons.
    std::function<QStringList(QWidget *)> Walk = nullptr;   // more to reach inside the window
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a slot from the one
// of the same name ending in _data. The other members are helpers and are not run as tests.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectionDefaultsFromSettings();
    void connectionRefusesBadField_data();
    void connectionRefusesBadField();
    void connectionAcceptsGoodFields_data();
    void connectionAcceptsGoodFields();
    void connectionLeavingEmptyAddressIsRejected();
    void connectionComListSortedWithStoredPosition();
    void connectionKeepsTypedDevicePath();
    void connectionStoresFieldsIntoSettings();
    void connectionOfflineRowsCarryModuleIds();

    void dataInfoShowsFileHeader();
    void dataInfoCancelAndContinue();

    void helpLoadsIndexAndTracksHistory();
    void helpMissingFileShowsNothing();
    void aboutShowsBuildVersion();

    void cpuPlaceholderAsksOnClose_data();
    void cpuPlaceholderAsksOnClose();

    void everyWindowFitsTheScreen_data();
    void everyWindowFitsTheScreen();
    void moduleWindowsFitTheScreen_data();
    void moduleWindowsFitTheScreen();

private:
    std::map<QString, TShownWindow> ShownWindows();
    void Key(const QKeySequence &key);
    QAction *Action(const char *name) const;

    // Declared before the fixture, so it is destroyed after it and the directory still exists
    // while the fixture goes away.
    QTemporaryDir FTemp;
    MainWindowFixture F;
    std::unique_ptr<TOptionsStorage> NewOptions();
    QString FixturePath(const QString &name) const { return FTemp.filePath(name); }
};

// The environment is prepared before the settings are written. When a check fails here, Qt Test
// runs none of the tests.
void TestDialogs::initTestCase()
{
    QVERIFY(FTemp.isValid());
    MainWindowFixture::SetUpEnvironment(FTemp);
    QVERIFY(MainWindowFixture::WriteSettings());
}

// Runs after each test and each data row, also after a failed one. The port list source is static
// and the hint is shared, so a leftover from one row would otherwise be seen by the next, for
// example as a hint that is already pending.
void TestDialogs::cleanup()
{
    F.Destroy();
    TformConnectionBox::SetPortListSource({});
    SharedBalloonHint()->HideHint();
}

// All calls use the same file, so what one test saves, a later call loads.
// connectionStoresFieldsIntoSettings relies on this for its reread, and it is the reason
// connectionDefaultsFromSettings, which expects unsaved defaults, has to run before it.
std::unique_ptr<TOptionsStorage> TestDialogs::NewOptions()
{
    auto options = std::make_unique<TOptionsStorage>(FTemp.filePath(QStringLiteral("Options.ini")));
    options->Load();
    return options;
}

// Reads the fields without showing the dialog, so loading alone must fill them.
void TestDialogs::connectionDefaultsFromSettings()
{
    auto options = NewOptions();
    TformConnectionBox box;
    box.LoadFromOptions(*options);
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tsTCP"));
    QCOMPARE(box.LinkKind(), int(TformConnectionBox::TagTcp));
    QCOMPARE(Child<QLineEdit>(&box, "edTCPIP")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(Child<QLineEdit>(&box, "edTCPPort")->text(), QStringLiteral("502"));
    QCOMPARE(Child<QComboBox>(&box, "cbSpeed")->currentText(), QStringLiteral("38400"));
    QCOMPARE(Child<QLineEdit>(&box, "edRTUSlaveID")->text(), QStringLiteral("1"));
    QCOMPARE(Child<QComboBox>(&box, "cbOfflineDevices")->currentIndex(), 0);
}

// Each row spoils one field and names the control that must end up with the focus and the rule its
// hint must show. The tag chooses the page: 0 for TCP, 1 for COM and 3 for offline.
void TestDialogs::connectionRefusesBadField_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<int>("offlineRow");
    QTest::addColumn<QString>("badField");
    QTest::addColumn<QString>("rule");

    const QString ipRule = TformConnectionBox::AddressRuleText();
    // Compared with the hint letter for letter, so the trailing blanks and line breaks are part of
    // the expectation.
    const QString intRule = QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n");
    const QString ok = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("empty ip") << 0 << "" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip with three parts") << 0 << "192.168.1" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip part over 255") << 0 << "192.168.1.256" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip as name") << 0 << "localhost" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    // 0 and 65536 lie just outside the valid ports; 1 and 65535, just inside, are in the accepting
    // rows.
    QTest::newRow("port 0") << 0 << "10.0.0.1" << "0" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port 65536") << 0 << "10.0.0.1" << "65536" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port empty") << 0 << "10.0.0.1" << "" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port text") << 0 << "10.0.0.1" << "5o2" << "1" << ok << 0 << "edTCPPort" << intRule;
    // 0 and 248 are just outside the slave range; 247, its upper end, is accepted in the "com pty
    // path" row.
    QTest::newRow("slave 0") << 1 << "10.0.0.1" << "502" << "0" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("slave 248") << 1 << "10.0.0.1" << "502" << "248" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("slave empty") << 1 << "10.0.0.1" << "502" << "" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("no com port") << 1 << "10.0.0.1" << "502" << "1" << "" << 0 << "cbComPort"
                                 << "-Поле не может быть пустым   \n";
    QTest::newRow("no offline row") << 3 << "10.0.0.1" << "502" << "1" << ok << -1 << "cbOfflineDevices"
                                    << "-Выберите целевое устройство   \n";
}

// A refused field must give one message box and a pending hint, move the focus to the field and
// leave the dialog open.
void TestDialogs::connectionRefusesBadField()
{
    QFETCH(int, tag);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, slave);
    QFETCH(QString, comPort);
    QFETCH(int, offlineRow);
    QFETCH(QString, badField);
    QFETCH(QString, rule);

    auto options = NewOptions();
    // An empty list keeps the ports of the machine running the test out of the box, so the COM
    // field holds only what the row types, including nothing.
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.LoadFromOptions(*options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    FillConnectionFields(box, tag, ip, port, slave, comPort, offlineRow);

    QSignalSpy accepted(&box, &QDialog::accepted);
    // Created before the click, which does not return until the message box is answered.
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    Child<QPushButton>(&box, "btnConnect")->click();

    // Comparing the whole list also proves that exactly one box appeared.
    QCOMPARE(answerer.Texts, QStringList{QStringLiteral("Введены неверные данные.")});
    QCOMPARE(accepted.count(), 0);
    QVERIFY(box.isVisible());
    TBalloonHint *hint = SharedBalloonHint();
    QVERIFY(hint->IsPending());
    QCOMPARE(hint->Title(), QStringLiteral("Предупреждение"));
    QCOMPARE(hint->Text(), rule);
    // Asks the dialog for its own focus child, which does not depend on the dialog being the
    // active window.
    QVERIFY(box.focusWidget());
    QCOMPARE(box.focusWidget()->objectName(), badField);
}

// A row fills in all expected columns, but the test compares only those of the link its tag
// chooses; in a TCP row the baud rate of 2400, for instance, is not looked at.
void TestDialogs::connectionAcceptsGoodFields_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<int>("speedRow");
    QTest::addColumn<int>("offlineRow");
    QTest::addColumn<int>("expectedPort");
    QTest::addColumn<int>("expectedBaud");
    QTest::addColumn<int>("expectedSlave");
    QTest::addColumn<int>("expectedModuleId");

    QTest::addColumn<QString>("expectedAddress");

    QTest::newRow("tcp") << 0 << "192.168.0.10" << "1502" << "1" << "" << 0 << 0 << 1502 << 2400 << 1 << 0x0301
                         << "192.168.0.10";
    QTest::newRow("tcp port 1") << 0 << "10.0.0.1" << "1" << "1" << "" << 0 << 0 << 1 << 2400 << 1 << 0x0301
                                << "10.0.0.1";
    // Slave 0 would be refused on the COM page and passes here, which shows that only the chosen
    // page's fields are checked.
    QTest::newRow("tcp port 65535") << 0 << "255.255.255.255" << "65535" << "0" << "" << 0 << 0 << 65535 << 2400
                                    << 0 << 0x0301 << "255.255.255.255";
    // Leading zeros are dropped and the parts stay decimal: 010 becomes 10, not the octal 8.
    QTest::newRow("tcp leading zeros") << 0 << "010.001.0.00" << "502" << "1" << "" << 0 << 0 << 502 << 2400 << 1
                                       << 0x0301 << "10.1.0.0";
    // Blanks around the address and around its parts are removed before it is given back.
    QTest::newRow("tcp blanks") << 0 << " 192 . 168.0.10 " << "502" << "1" << "" << 0 << 0 << 502 << 2400 << 1
                                << 0x0301 << "192.168.0.10";
    // Speed row 7 stands for 115200 baud, row 2 below for 9600. The empty address and port do no
    // harm, as they belong to another page.
    QTest::newRow("com pty path") << 1 << "" << "" << "247" << "/dev/pts/7" << 7 << 0 << 0 << 115200 << 247
                                  << 0x0301 << "";
    QTest::newRow("com by-id") << 1 << "x" << "0" << "1" << "/dev/serial/by-id/usb-FTDI_A1-if00-port0" << 2 << 0
                               << 0 << 9600 << 1 << 0x0301 << "";
    // The fields of the other links are all empty, and only the chosen row counts: row 4 carries
    // module ID 0x0701, row 8 below 0x1101.
    QTest::newRow("offline TC row") << 3 << "" << "" << "" << "" << 0 << 4 << 0 << 2400 << 0 << 0x0701 << "";
    QTest::newRow("offline power meter") << 3 << "" << "" << "" << "" << 0 << 8 << 0 << 2400 << 0 << 0x1101 << "";
    QTest::newRow("usb checks nothing") << 2 << "" << "" << "" << "" << 0 << 0 << 0 << 2400 << 0 << 0x0301 << "";
}

// Runs without settings behind the dialog, so the values read back come from what the row typed.
void TestDialogs::connectionAcceptsGoodFields()
{
    QFETCH(int, tag);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, slave);
    QFETCH(QString, comPort);
    QFETCH(int, speedRow);
    QFETCH(int, offlineRow);

    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    FillConnectionFields(box, tag, ip, port, slave, comPort, offlineRow, speedRow);

    QSignalSpy accepted(&box, &QDialog::accepted);
    // No box is expected, but an unexpected one would block the click; this way it is answered and
    // fails the check of the texts below.
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    Child<QPushButton>(&box, "btnConnect")->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(answerer.Texts.isEmpty());
    QCOMPARE(box.result(), int(QDialog::Accepted));

    QCOMPARE(box.LinkKind(), tag);
    // The test has no branch for the USB tag: there the accepted dialog and its link kind are all
    // that is checked.
    if (tag == TformConnectionBox::TagTcp) {
        QFETCH(QString, expectedAddress);
        QCOMPARE(box.TcpAddress(), expectedAddress);
        QFETCH(int, expectedPort);
        QCOMPARE(box.TcpPort(), expectedPort);
    } else if (tag == TformConnectionBox::TagCom) {
        QCOMPARE(box.ComPortName(), comPort);
        QFETCH(int, expectedBaud);
        QFETCH(int, expectedSlave);
        QCOMPARE(box.BaudRate(), expectedBaud);
        QCOMPARE(box.SlaveId(), expectedSlave);
    } else if (tag == TformConnectionBox::TagOffline) {
        QFETCH(int, expectedModuleId);
        QCOMPARE(box.OfflineModuleId(), expectedModuleId);
    }
}

// Covers the check made on leaving a field, without the connect button: Tab out of the emptied
// address must bring up the hint and return the focus.
void TestDialogs::connectionLeavingEmptyAddressIsRejected()
{
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *ip = Child<QLineEdit>(&box, "edTCPIP");
    auto *port = Child<QLineEdit>(&box, "edTCPPort");
    ip->setFocus();
    // Focus arrives only once the window is active, which takes event processing, so it is waited
    // for before the key is sent.
    QTRY_VERIFY(ip->hasFocus());
    ip->clear();
    QTest::keyClick(ip, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(SharedBalloonHint()->IsPending(), 2000);
    QCOMPARE(SharedBalloonHint()->Text(), TformConnectionBox::AddressRuleText());
    // The focus may leave for a moment before it is put back, so this is retried, and only then is
    // the port field checked.
    QTRY_VERIFY(ip->hasFocus());
    QVERIFY(!port->hasFocus());
}

// The stored number is a position in the sorted list. Sorting is by text, so ttyS10 comes before
// ttyS2, and position 2 is ttyS2; in the order of the source it would have been ttyS1.
void TestDialogs::connectionComListSortedWithStoredPosition()
{
    auto options = NewOptions();
    options->ComPort = 2;
    TformConnectionBox::SetPortListSource(
        [] { return QStringList{QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS1")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *ports = Child<QComboBox>(&box, "cbComPort");
    QStringList items;
    for (int i = 0; i < ports->count(); ++i)
        items << ports->itemText(i);
    QCOMPARE(items, (QStringList{QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS2")}));
    QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyS2"));
    box.close();

    // A stored position beyond the list keeps the first port.
    options->ComPort = 3;
    // Opening again reads the stored position afresh. With three ports the positions are 0 to 2,
    // so 3 is one past the end.
    box.open();
    QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyS1"));
    box.close();

    // No ports at all: the COM page stays, for a typed path.
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    box.open();
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    QVERIFY(tabs->isTabVisible(PageIndexOfTag(tabs, TformConnectionBox::TagCom)));
    QCOMPARE(ports->count(), 0);
}

void TestDialogs::connectionKeepsTypedDevicePath()
{
    auto options = NewOptions();
    TformConnectionBox::SetPortListSource([] { return QStringList{QStringLiteral("/dev/ttyUSB0")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, TformConnectionBox::TagCom));
    Child<QComboBox>(&box, "cbComPort")->setEditText(QStringLiteral("/dev/pts/3"));
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(QStringLiteral("5"));
    // The dialog is accepted although the path is not in the port list, because only an empty COM
    // field is refused.
    Child<QPushButton>(&box, "btnConnect")->click();
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QCOMPARE(box.ComPortName(), QStringLiteral("/dev/pts/3"));

    // Shown again: the typed path is still there.
    box.open();
    QCOMPARE(box.ComPortName(), QStringLiteral("/dev/pts/3"));
    // A typed path has no position in the list, so the stored position stays as it was while the
    // dialog itself keeps the text.
    QCOMPARE(options->ComPort, 0);
}

// Storing is a step of its own: Cancel leaves the settings alone, and StoreToOptions then takes
// over the fields, which the closed dialog still holds. Saving and loading again proves that the
// values reach the file.
void TestDialogs::connectionStoresFieldsIntoSettings()
{
    auto options = NewOptions();
    TformConnectionBox::SetPortListSource(
        [] { return QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.LoadFromOptions(*options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, TformConnectionBox::TagOffline));
    Child<QLineEdit>(&box, "edTCPIP")->setText(QStringLiteral("10.1.2.3"));
    Child<QLineEdit>(&box, "edTCPPort")->setText(QStringLiteral("70000")); // bad: keeps the stored port
    Child<QComboBox>(&box, "cbComPort")->setCurrentIndex(1);
    Child<QComboBox>(&box, "cbSpeed")->setCurrentIndex(2);
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(QStringLiteral("17"));
    Child<QComboBox>(&box, "cbOfflineDevices")->setCurrentIndex(5);

    // Cancel stores nothing.
    Child<QPushButton>(&box, "btnCancel")->click();
    // Port row 1 was chosen above, so 0 shows that nothing was written.
    QCOMPARE(options->ComPort, 0);

    box.StoreToOptions(*options);
    QVERIFY(options->Save());
    auto reread = NewOptions();
    QCOMPARE(reread->TcpIpAddress, QStringLiteral("10.1.2.3"));
    // 70000 is above 65535, so the earlier port survives while the good fields around it are
    // stored.
    QCOMPARE(reread->TcpIpPort, 502);
    QCOMPARE(reread->ComPort, 1);
    QCOMPARE(reread->ComSpeed, 2);
    QCOMPARE(reread->ComSlaveId, 17);
    QCOMPARE(reread->OfflineDevice, 5);
    // The link kind follows the page that was current, here the offline page with tag 3.
    QCOMPARE(reread->Type, 3);

    // A second dialog filled from the file must turn the stored rows back into values: offline row
    // 5 gives 0x0801 and speed row 2 gives 9600.
    TformConnectionBox other;
    other.LoadFromOptions(*reread);
    QCOMPARE(other.LinkKind(), int(TformConnectionBox::TagOffline));
    QCOMPARE(other.OfflineModuleId(), 0x0801);
    QCOMPARE(other.BaudRate(), 9600);
}

void TestDialogs::connectionOfflineRowsCarryModuleIds()
{
    TformConnectionBox box;
    auto *rows = Child<QComboBox>(&box, "cbOfflineDevices");
    QCOMPARE(rows->count(), 9);
    // Row 4: Latin T, Cyrillic С; row 7: Cyrillic Т and С.
    QCOMPARE(rows->itemText(4), QString::fromUtf8("ЛОРК2-T1 T\xD0\xA1"));
    QCOMPARE(rows->itemData(4).toInt(), 0x0701);
    // The Cyrillic letters are written as UTF-8 bytes, D0 A2 and D0 A1, because they look like
    // Latin T and C and could be mixed up unseen in the source.
    QCOMPARE(rows->itemText(7), QString::fromUtf8("ЛОРК2-T2 \xD0\xA2\xD0\xA1"));
    QCOMPARE(rows->itemData(7).toInt(), 0x0901);
    // Row 6 has a higher ID than row 7, so an ID cannot be worked out from its row; it has to be
    // read from the item's data.
    QCOMPARE(rows->itemData(6).toInt(), 0x1001);
}

// Takes a header from file to labels. The type 769 is 0x0301, and the serial number 3000000001 is
// above the signed 32-bit limit of 2147483647, so a signed reading would show up in the label.
void TestDialogs::dataInfoShowsFileHeader()
{
    const QString path = FixturePath(QStringLiteral("di16.zvconf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ZelvikConfigurator>\n"
               "  <Device>\n"
               "    <Identification>\n"
               "      <!--ЛОРК2-D1 DI-16-->\n"
               "      <Type>769</Type>\n"
               "      <SerialNumber>3000000001</SerialNumber>\n"
               "      <Version>1.2.3.4</Version>\n"
               "      <Timestamp>05.03.2024 14:07:09</Timestamp>\n"
               "      <User>Иванов</User>\n"
               "      <Computer>STAND-3</Computer>\n"
               "    </Identification>\n"
               "    <Configuration/>\n"
               "  </Device>\n"
               "</ZelvikConfigurator>\n");
    // Closed before reading, so that the buffered text is in the file.
    file.close();

    const auto header = ReadDeviceFileHeader(path);
    QVERIFY(header);
    TformDataInfoBox box;
    box.SetFileHeader(*header);
    QCOMPARE(Child<QLabel>(&box, "lbDeviceCaption")->text(), QStringLiteral("ЛОРК2-D1 DI-16"));
    QCOMPARE(Child<QLabel>(&box, "lbDeviceVersionCaption")->text(), QStringLiteral("Версия 1.2.3.4"));
    QCOMPARE(Child<QLabel>(&box, "lbDeviceSerial")->text(), QStringLiteral("3000000001"));
    // The single timestamp of the file is split over two labels, the date here and the time below.
    QCOMPARE(Child<QLabel>(&box, "lbDataDate")->text(),
             QStringLiteral("05.03.2024"));
    QCOMPARE(Child<QLabel>(&box, "lbDataTime")->text(), QStringLiteral("14:07:09"));
    QCOMPARE(Child<QLabel>(&box, "lbUser")->text(), QStringLiteral("Иванов"));
    QCOMPARE(Child<QLabel>(&box, "lbComputer")->text(), QStringLiteral("STAND-3"));

    // An unknown module ID shows the name table's text for it.
    TDevice unknown;
    unknown.ModuleId = 0x1234;
    // The same dialog gets a second header, which must replace the texts of the first.
    box.SetFileHeader(unknown);
    QCOMPARE(Child<QLabel>(&box, "lbDeviceCaption")->text(), DeviceModelName(0x1234));
}

// One dialog is shown three times and left by Escape, by its cancel button and by Return, so it
// must be usable again after each closing.
void TestDialogs::dataInfoCancelAndContinue()
{
    TformDataInfoBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QCOMPARE(box.result(), int(QDialog::Rejected));
    box.open();
    Child<QPushButton>(&box, "btnCancel")->click();
    QCOMPARE(box.result(), int(QDialog::Rejected));
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Return);   // "Продолжить" is the default button
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

// The viewer gets the help page by its path in the source tree.
void TestDialogs::helpLoadsIndexAndTracksHistory()
{
    const QString index = QStringLiteral(ZV_TESTS_DIR "/../resources/Help/index.html");
    TformHelp help;
    QVERIFY(help.ShowIndex(index));
    QVERIFY(help.isVisible());
    QTextBrowser *browser = Child<QTextBrowser>(&help, "wbObserver");
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Zelvik Конфигуратор")));
    auto *back = Child<QToolButton>(&help, "btnBack");
    auto *forw = Child<QToolButton>(&help, "btnForw");
    QVERIFY(!back->isEnabled());
    QVERIFY(!forw->isEnabled());

    // Following a link inside the help enables going back; going back enables going forward.
    QUrl target = browser->source();
    // A fragment of the same page is enough for a step in the history, so no second help file is
    // needed. Going back must bring the address without a fragment, going forward the one with
    // "modes".
    target.setFragment(QStringLiteral("modes"));
    browser->setSource(target);
    QVERIFY(back->isEnabled());
    back->click();
    QVERIFY(forw->isEnabled());
    QVERIFY(browser->source().fragment().isEmpty());
    forw->click();
    QCOMPARE(browser->source().fragment(), QStringLiteral("modes"));
}

// A missing file must be told by the result, and the window must stay hidden instead of coming up
// empty.
void TestDialogs::helpMissingFileShowsNothing()
{
    TformHelp help;
    QVERIFY(!help.ShowIndex(FixturePath(QStringLiteral("nowhere/Help/index.html"))));
    QVERIFY(!help.isVisible());
    QCOMPARE(TformHelp::DefaultIndexPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Help/index.html"));
}

void TestDialogs::aboutShowsBuildVersion()
{
    QPointer<TformAboutBox> seen;
    QString versionSeen;
    // Queued before ShowModal, which blocks until the box closes. The function runs inside the
    // box's event loop, where the box is the active modal.
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<TformAboutBox *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        versionSeen = Child<QLabel>(seen, "lbVersion")->text();
        Child<QPushButton>(seen, "btnOk")->click();
    });
    TformAboutBox::ShowModal(nullptr);
    QVERIFY(!versionSeen.isEmpty());
    // The QPointer was set while the box was open, so it is null now only because the box has been
    // deleted; the version text was copied before that.
    QVERIFY(seen.isNull()); // freed once the showing ended
    QStringList parts = QStringLiteral(ZV_PROGRAM_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    QCOMPARE(versionSeen, QStringLiteral("Версия: ") + parts.join(QLatin1Char('.')));
}

void TestDialogs::cpuPlaceholderAsksOnClose_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no keeps it open") << int(QMessageBox::No) << false;
    QTest::newRow("yes frees it") << int(QMessageBox::Yes) << true;
}

// The question on closing decides whether the window goes: No must leave it shown in its area, Yes
// must delete both the frame and the form and clear the global pointer.
void TestDialogs::cpuPlaceholderAsksOnClose()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);

    QMdiArea area;
    area.resize(640, 480);
    area.show();
    TRecordingWindowServices services;
    // The answer is queued with the recording services, which stand in for a real message box, so
    // closing does not block.
    services.Answers.push_back(QMessageBox::StandardButton(answer));
    TformPlc2CPU::OpenIn(&area, services);
    // QPointers turn null by themselves when the windows are deleted, so the checks after closing
    // do not touch freed memory.
    QPointer<QMdiSubWindow> sub = area.activeSubWindow();
    QVERIFY(sub);
    QPointer<TformPlc2CPU> form = qobject_cast<TformPlc2CPU *>(sub->widget());
    QVERIFY(form);
    QCOMPARE(formPlc2CPU, form.data());
    QVERIFY(sub->isMaximized());
    QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-C0 CPU"));
    auto *tabs = Child<TPageControl>(form, "pcMainPanel");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tsMonitoring"));
    for (int picture : {TabImage::Monitoring, TabImage::Configuration, TabImage::Adjustment}) {
        const QImage expected = TabImages().Pixmap(picture, 24).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(tabs->tabIcon(picture).pixmap(24, 24).toImage(), expected);   // tab n shows picture n
    }

    sub->close();
    QCOMPARE(services.BoxTexts(), QStringList{QStringLiteral("Завершить работу с устройством?")});
    if (closed) {
        // The frame is not necessarily gone when close() returns, so its deletion is waited for;
        // the form inside is checked afterwards.
        QTRY_VERIFY(sub.isNull());
        QVERIFY(form.isNull());
        QVERIFY(formPlc2CPU == nullptr);
    } else {
        QVERIFY(!sub.isNull());
        QVERIFY(sub->isVisible());
        QCOMPARE(area.subWindowList().size(), 1);
    }
}

// Needs the main window to exist. The sequence goes to that window, where the program's shortcuts
// are matched, and not to a single control.
void TestDialogs::Key(const QKeySequence &key)
{
    // Keys reach the active window; a dialog that just closed may still hold the activation.
    QApplication::setActiveWindow(F.Window);
    QTRY_COMPARE(QApplication::activeWindow(), F.Window);
    QTest::keySequence(F.Window, key);
}

// Only usable after the fixture has created the main window. A missing action ends the test
// program, so callers can use the result without a check.
QAction *TestDialogs::Action(const char *name) const
{
    auto *action = F.Window->findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("no action %s", name);
    return action;
}

// The data function also calls this, before any main window exists. Code that touches the window,
// the forms or the file therefore has to sit inside the lambdas, which run only when the test
// plays the entry.
std::map<QString, TShownWindow> TestDialogs::ShownWindows()
{
    // Makes a finder for a modal of the given class; it keeps just the pointer to the name, so
    // string literals are passed.
    const auto modal = [](const char *className) { return [className] { return ModalOf(className); }; };
    const QString deviceFile = FixturePath(QStringLiteral("shown.zvconf"));
    std::map<QString, TShownWindow> windows;
    windows[QStringLiteral("settings dialog (F8), ОК")] = {[this] { F.PressKey(Qt::Key_F8); }, [] { return formOptions; },
                                                          {Named("btnOk")}, QDialog::Accepted, SettingsPagesOutOfReach};
    windows[QStringLiteral("settings dialog (F8), Отмена")] = {[this] { F.PressKey(Qt::Key_F8); }, [] { return formOptions; },
                                                              {Named("btnCancel")}, QDialog::Rejected};
    // Two modals are nested here. The local watcher clicks the swatch in the settings dialog, and
    // that click does not return while the colour dialog is open; the test's own watcher handles
    // the colour dialog meanwhile. Only then does the settings dialog get closed.
    windows[QStringLiteral("colour dialog (a swatch of the settings dialog)")] = {
        [this] {
            // The settings dialog, and in it a click on a swatch; the settings dialog closes afterwards.
            TOnceShown settings([] { return formOptions; }, [](QWidget *) {
                (void)ClickOnScreen(formOptions->shGraphColor[0]);
                formOptions->done(QDialog::Rejected);
            });
            F.PressKey(Qt::Key_F8);
        },
        modal("QColorDialog"), {Standard(QDialogButtonBox::Cancel)}, QDialog::Rejected};
    windows[QStringLiteral("connection dialog (F3)")] = {[this] { F.PressKey(Qt::Key_F3); }, [] { return formConnectionBox; },
                                                        {Named("btnCancel")}, QDialog::Rejected};
    windows[QStringLiteral("file dialog (Ctrl+O)")] = {[this] { Key(QKeySequence::Open); }, modal("QFileDialog"),
                                                      {Standard(QDialogButtonBox::Cancel)}, QDialog::Rejected};
    // The file is written when the entry is opened. A local watcher then answers the file dialog,
    // so that the information dialog is the window left for the test's own watcher.
    windows[QStringLiteral("file information (Ctrl+O, a file chosen)")] = {
        [this, deviceFile] {
            QFile file(deviceFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                       "<Type>769</Type><SerialNumber>1</SerialNumber><Version>1.0.0.0</Version>"
                       "<Timestamp>05.03.2024 14:07:09</Timestamp><User>u</User><Computer>c</Computer>"
                       "</Identification><Configuration/></Device></ZelvikConfigurator>\n");
            file.close();
            // The file chosen in the file dialog, as a user picks it there.
            TOnceShown chooser([] { return ModalOf("QFileDialog"); }, [deviceFile](QWidget *w) {
                auto *dialog = static_cast<QFileDialog *>(w);
                dialog->selectFile(deviceFile);
                // QFileDialog declares accept as protected, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            Key(QKeySequence::Open);
        },
        [] { return formDataInfoBox; }, {Named("btnCancel")}, QDialog::Rejected};
    windows[QStringLiteral("about box (Помощь, О программе...)")] = {[this] { Action("miAbout")->trigger(); },
                                                                    modal("TformAboutBox"), {Named("btnOk")}, QDialog::Accepted};
    // The help pages are not beside the test program: the viewer shows them from the sources.
    windows[QStringLiteral("help viewer")] = {
        [] { QVERIFY(formHelp->ShowIndex(QStringLiteral(ZV_TESTS_DIR "/../resources/Help/index.html"))); },
        [] { return formHelp; }, {}};
    windows[QStringLiteral("calibration wizard (Прибор, Калибровка DEBUG...)")] = {
        [this] { Action("N5")->trigger(); }, [] { return formCalibrator; }, {WizardButton(QWizard::FinishButton)},
        QDialog::Accepted};
    // The two buttons are clicked in turn in the same window, so the first must leave it open and
    // the second ends it as accepted. The stage list is walked before either click.
    windows[QStringLiteral("stage selector (as the thermal verification shows it)")] = {
        [] { formThermalPairSelector->exec(); }, [] { return formThermalPairSelector; },
        {Named("btnSelectAll"), Named("btnNext")}, QDialog::Accepted,
        [](QWidget *) { return ItemsOutOfReach(formThermalPairSelector->lbStages); }};
    windows[QStringLiteral("message box (Файл, Выход: the question)")] = {
        [this] {
            // A real box, as the program shows it.
            TformMain::SetMessageBoxHook(nullptr);
            // Switched on for the trigger alone: the trigger blocks until the box is answered, and
            // the setting is back to off before the main window is closed in cleanup.
            F.Window->FOptions->ShowApplicationExitConfirmation = true;
            Action("miExit")->trigger();
            F.Window->FOptions->ShowApplicationExitConfirmation = false;
        },
        modal("QMessageBox"), {Standard(QDialogButtonBox::Cancel)}};
    return windows;
}

// A row holds only the name; the test builds the map again and looks the entry up by it, since the
// functions of an entry are not kept in test data.
void TestDialogs::everyWindowFitsTheScreen_data()
{
    QTest::addColumn<QString>("window");
    for (const auto &[name, shown] : ShownWindows())
        QTest::newRow(qPrintable(name)) << name;
}

// On a netbook's screen of 1024 x 600 every window the program shows lies whole on the screen, its
// title bar and buttons in view: a mouse click on its buttons does what they do. What does not fit
// scrolls, and every control of the settings dialog's pages can be scrolled into view.
void TestDialogs::everyWindowFitsTheScreen()
{
    QFETCH(QString, window);
    QVERIFY(F.CreateShown());
    // The geometry checks below mean something only on a screen of this size, so another size
    // fails here at once.
    QCOMPARE(Room(F.Window).size(), QSize(1024, 600));
    const TShownWindow shown = ShownWindows().at(window);

    QStringList problems;
    int result = -1;
    bool closed = false;
    // Set up before the window is opened. For a modal this function runs while Open is still
    // blocked, and it writes its findings into the variables above, which outlive it.
    TOnceShown user(shown.Window, [&](QWidget *w) {
        if (!QTest::qWaitForWindowExposed(w))
            problems << QStringLiteral("never shown on the screen");
        problems << OutOfReach(w);
        if (shown.Walk)
            problems << shown.Walk(w);
        for (const TButtonOf &buttonOf : shown.Clicks) {
            QAbstractButton *button = buttonOf(w);
            const QString failure = button ? ClickOnScreen(button) : QStringLiteral("a button is missing");
            if (!failure.isEmpty()) {
                problems << failure;
                // Later clicks are given up after a failure, as they may depend on the one that
                // did not happen.
                break;
            }
        }
        // An entry without clicks has no button to end it, so its native window is closed, which
        // also goes through the window's close handling.
        if (shown.Clicks.empty())
            w->windowHandle()->close();     // as the close button of its title bar does
        // Read before the forced closing below, which would overwrite it with rejected.
        if (auto *dialog = qobject_cast<QDialog *>(w))
            result = dialog->result();
        // Taken before the cleaning up, so that a window which ignored the click is still reported
        // as not closed.
        closed = !w->isVisible();
        // Never left open: the modal showing ends for the test to go on.
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
        w->hide();
    });
    shown.Open();
    // A modal has been handled by the time Open returns; a window that is not modal is found only
    // while this wait processes events.
    QVERIFY2(WaitFor([&] { return user.Seen(); }, 20000), "the window never showed");
    // All problems go to the log, because the failure text carries just the first one.
    for (const QString &problem : std::as_const(problems))
        qWarning("%s", qPrintable(problem));
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 out of reach: %2").arg(window, problems.value(0))));
    QVERIFY2(closed, "the click did not close it");
    // -1 means the entry does not care about the result.
    if (shown.Result >= 0)
        QCOMPARE(result, shown.Result);
}

// The row name is the ID with four hexadecimal digits, so 769 appears as 0x0301.
void TestDialogs::moduleWindowsFitTheScreen_data()
{
    QTest::addColumn<int>("moduleId");
    for (uint16_t moduleId : KnownModuleIds())
        QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0')))) << int(moduleId);
}

// The main window with a module window inside lies whole on the netbook's screen; every tab of the
// module window is shown by a click on it, and each button of its page scrolls into view on the screen.
void TestDialogs::moduleWindowsFitTheScreen()
{
    QFETCH(int, moduleId);
    QVERIFY(F.CreateShown());
    QWidget *window = F.OpenModuleWindow(uint16_t(moduleId));
    QVERIFY(window);
    // The module window is embedded in the main window, so the frame to fit is the main window's,
    // and the search for buttons takes in those of the module window outside scroll areas.
    QStringList problems = OutOfReach(F.Window);
    // Only a direct child is taken, so a tab control nested in one of the pages cannot be picked
    // by mistake. The empty name matches any name.
    auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(tabs);
    for (int index = 0; index < tabs->count(); ++index) {
        if (!tabs->isTabVisible(index))
            continue;
        if (const QString failure = ClickOnScreen(tabs->tabBar(), tabs->tabBar()->tabRect(index).center()); !failure.isEmpty()) {
            problems << failure;
            // Without the click the page is not shown, and its buttons would all be reported as
            // hidden, so the loop goes on to the next tab.
            continue;
        }
        QTRY_COMPARE(tabs->currentIndex(), index);
        for (QAbstractButton *button : tabs->widget(index)->findChildren<QAbstractButton *>()) {
            // Asks for visibility relative to the page, which leaves out buttons that are hidden
            // on purpose or lie on an inner page that is not current.
            if (!button->isVisibleTo(tabs->widget(index)))
                continue;
            UserInput::ScrollTo(button);
            if (const QString problem = OutOfView(button); !problem.isEmpty())
                problems << tabs->widget(index)->objectName() + u' ' + problem;
        }
    }
    for (const QString &problem : std::as_const(problems))
        qWarning("%s", qPrintable(problem));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0)));
}

// Supplies a main function with a QApplication, which widgets need. The class with Q_OBJECT is
// declared in a source file, so its generated code has to be included below.
QTEST_MAIN(TestDialogs)
#include "tst_Dialogs.moc"
