// The configuration page of every module window in the catalog, through the main window against the
// simulated module in configuration mode: while the reads of the configuration are refused, every
// control on the page shows that its value is unknown (an empty field or cell, a list without an item,
// a partly checked box, no radio button chosen, no indicator) instead of the model's initial value, and
// leaving such a field untouched raises no field check; once "Обновить" is answered, each shows the
// module's value. A control that shows its value unknown gives none to a saved file; a window without
// a module shows a file's values as it always did. Another module identified on the same link is
// shown afresh; the module that took a new factory number is still the same one.
//
// The monitoring page of every window, in the monitoring mode, with every read but the
// identification and the work-mode poll refused: each control whose display the module's readings
// change shows the unknown form, and no set point's apply sends anything; once the reads are
// answered, nothing shows its value unknown for words a read gave.
#include "CatalogModule.h"
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "platform/BalloonHint.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr uint32_t ModuleSerial = 4242;

// Per window: what the module holds, none of it the model's initial value, and what some controls
// show of it once read (a list by its item's position).
struct TCase
{
    std::vector<THeld> Held;
    std::map<QString, QString> Shown;
};

std::map<QString, QString> InterfaceShown()
{
    return {{"cbSpeed", "6"}, {"edAddress", "17"}, {"edRS485Delay", "10"}};
}

std::map<QString, QString> operator+(std::map<QString, QString> a, const std::map<QString, QString> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

const std::map<uint16_t, TCase> &Cases()
{
    static const std::map<uint16_t, TCase> cases{
        {0x0101, {{{200, ControllerConfiguration()}},
                  {{"cbModeAI1", "1"}, {"cbModeAI4", "0"}, {"edScalerMinAI1", "-2,5000"}, {"edScalerMaxAI8", "157,0000"}}}},
        {0x0102, {{{200, ControllerConfiguration()}},
                  {{"cbModeAI2", "2"}, {"edScalerMinAI2", "-5,0000"}, {"edScalerMaxAI1", "150,0000"}}}},
        {0x0301, {Interface(), InterfaceShown()}},
        {0x0401, {Interface() + std::vector<THeld>{{125, {1500, 0x8000 | 0xA5}}},
                  InterfaceShown() + std::map<QString, QString>{{"edDOTimeOut", "1500"}, {"cbBaseDO1", "on"},
                                                                {"cbBaseDO2", "off"}, {"cbBaseDO8", "on"},
                                                                {"cbUseSafeDOTimer", "on"}}}},
        {0x0801, {Interface() + std::vector<THeld>{{125, {1500, 0x8000 | 0x5}}},
                  InterfaceShown() + std::map<QString, QString>{{"edDOTimeOut", "1500"}, {"cbBaseDO3", "on"},
                                                                {"cbBaseDO4", "off"}, {"cbUseSafeDOTimer", "on"}}}},
        {0x0501, {Interface(220) + std::vector<THeld>{{203, {1, 2, 3, 4, 5, 0, 1, 2}},
                                                      {139, DoubleWords({-1.5, -3, -4.5, -6, -7.5, -9, -10.5, -12})},
                                                      {171, DoubleWords({100, 200, 300, 400, 500, 600, 700, 800})}},
                  InterfaceShown() + std::map<QString, QString>{{"cbModeAI1", "1"}, {"cbModeAI6", "0"},
                                                                {"edScalerMinAI1", "-1,500000"},
                                                                {"edScalerMaxAI8", "800,000000"}}}},
        {0x0601, {Interface() + std::vector<THeld>{{44, {100, 200, 300, 400, 1, 5}}},
                  InterfaceShown() + std::map<QString, QString>{{"edSafeAO1", "100"}, {"edSafeAO4", "400"},
                                                                {"cbUseSafeDOTimer", "on"}, {"edDOTimeOut", "5"}}}},
        {0x1001, {Interface() + std::vector<THeld>{{10, {1, 2, 3, 5}}, {26, {100, 200, 300, 400, 0, 0, 0, 0, 0, 1, 5}}},
                  InterfaceShown() + std::map<QString, QString>{{"cbAOMode1", "1"}, {"cbAOMode4", "4"},
                                                                {"edSafeAO1", "100"}, {"edSafeAO4", "400"},
                                                                {"cbUseSafeDOTimer", "on"}, {"edDOTimeOut", "5"}}}},
        {0x0701, {Interface() + std::vector<THeld>{{10, {1, 3, 5, 7, 9}}, {98, {1, 0, 1, 0}}},
                  InterfaceShown() + std::map<QString, QString>{{"cbSensorTypeCh1", "3"}, {"cbSensorTypeCh4", "9"},
                                                                {"cbxSensorConnCh1", "1"}, {"cbColSpaiUse", "on"}}}},
        {0x0901, {Interface() + std::vector<THeld>{{10, {1, 3, 5, 7, 9}}, {98, {1, 0, 1, 0}}},
                  InterfaceShown() + std::map<QString, QString>{{"cbSensorTypeCh2", "5"}, {"cbxSensorConnCh2", "0"},
                                                                {"cbColSpaiUse", "on"}}}},
        {0x1101, {Interface() + std::vector<THeld>{{361, DoubleWords({100, 5})},
                                                   {393, {2, 1}},
                                                   {402, {0, 1, 2, 3, 50, 70}},
                                                   {408, DoubleWords({10, 20, 1, 2})},
                                                   {427, Repeated(16, 3)},
                                                   {447, Repeated(16, 2)},
                                                   {466, {3, 3, 3, 2, 2, 2}}},
                  InterfaceShown() + std::map<QString, QString>{{"edtVoltageTransformation", "100"},
                                                                {"edtCurrentTransformation", "5"},
                                                                {"chbAlarmCapture", "off"}, {"rbnDoDirectControl", "on"},
                                                                {"cmbAlarmMode", "2"}, {"cmbAlarmParameter", "3"},
                                                                {"edtDelayOn", "500"}, {"edtLevel2", "20"},
                                                                {"imgInitialDoState", "picture"},
                                                                {"grdFreqFilter[1,2]", "3"},
                                                                {"grdCurrentFilter[4,1]", "2"}}}},
    };
    return cases;
}

// A read that asks for any word of the blocks.
SimulatedModule::Match ReadOfAny(std::vector<TRegisterBlock> blocks)
{
    return [blocks](const SimulatedModule::Request &r) {
        for (const TRegisterBlock &b : blocks)
            if (r.Function == 3 && r.Address < b.Address + b.Count && b.Address < r.Address + r.Count)
                return true;
        return false;
    };
}

QStringList Listed(const std::map<QString, QString> &shown)
{
    QStringList lines;
    for (const auto &[name, text] : shown)
        lines << name + u'=' + text;
    return lines;
}

// One control of a configuration page as a user reads it.
struct TControl
{
    QString Name;
    QWidget *Widget = nullptr;
    QTableWidgetItem *Cell = nullptr;

    // What it shows: an edit's or a cell's text, a list's item position (-1 for none), "on", "off" or
    // "?" (partly checked) for a box or a radio button, "picture" or "" for an indicator.
    QString Shown() const
    {
        if (Cell)
            return Cell->text();
        if (auto *edit = qobject_cast<QLineEdit *>(Widget))
            return edit->text();
        if (auto *list = qobject_cast<QComboBox *>(Widget))
            return QString::number(list->currentIndex());
        if (auto *button = qobject_cast<QAbstractButton *>(Widget)) {
            auto *box = qobject_cast<QCheckBox *>(button);
            return box && box->checkState() == Qt::PartiallyChecked ? QStringLiteral("?")
                   : button->isChecked()                           ? QStringLiteral("on")
                                                                   : QStringLiteral("off");
        }
        auto *picture = qobject_cast<QLabel *>(Widget);
        return picture->pixmap().isNull() ? QString() : QStringLiteral("picture");
    }

    bool ShowsUnknown() const
    {
        const QString shown = Shown();
        if (qobject_cast<QCheckBox *>(Widget))
            return shown == u'?';
        if (qobject_cast<QRadioButton *>(Widget))
            return shown == QStringLiteral("off");
        if (qobject_cast<QComboBox *>(Widget))
            return shown == QStringLiteral("-1");
        return shown.isEmpty();
    }
};

// Every control of the page that shows a value: edits (not a spin box's own), lists, check boxes,
// radio buttons, the cells of its tables, its indicators ("img…" pictures).
std::vector<TControl> ConfigurationControls(QWidget *page)
{
    std::vector<TControl> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const bool value = (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                        || qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)
                        || (qobject_cast<QLabel *>(w) && w->objectName().startsWith(QLatin1String("img")));
        if (value)
            controls.push_back({w->objectName(), w});
        if (auto *grid = qobject_cast<QTableWidget *>(w))
            for (int row = 1; row < grid->rowCount(); ++row)
                for (int column = 1; column < grid->columnCount(); ++column)
                    controls.push_back({QStringLiteral("%1[%2,%3]").arg(grid->objectName()).arg(row).arg(column), grid,
                                        grid->item(row, column)});
    }
    return controls;
}

// The controls that show their value unknown; of radio buttons, those of a group without a choice.
QStringList ShowingUnknown(const std::vector<TControl> &controls)
{
    QStringList unknown;
    for (const TControl &control : controls) {
        if (qobject_cast<QRadioButton *>(control.Widget)) {
            const auto buttons = control.Widget->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
            if (std::none_of(buttons.begin(), buttons.end(), [](QRadioButton *b) { return b->isChecked(); }))
                unknown << control.Name;
        } else if (control.ShowsUnknown()) {
            unknown << control.Name;
        }
    }
    return unknown;
}

// What each control shows, as "name=shown" lines; `unknownToo` keeps those that show the unknown form.
QStringList ShownValues(const std::vector<TControl> &controls, bool unknownToo)
{
    QStringList lines;
    for (const TControl &control : controls)
        if (unknownToo || !control.ShowsUnknown())
            lines << control.Name + u'=' + control.Shown();
    return lines;
}

// What the controls that the case names show.
std::map<QString, QString> Spotted(const std::vector<TControl> &controls, const TCase &c)
{
    std::map<QString, QString> spotted;
    for (const TControl &control : controls)
        if (c.Shown.count(control.Name))
            spotted[control.Name] = control.Shown();
    return spotted;
}

// Every read of the monitoring test is refused but the identification (8 words from 0) and the
// work-mode poll (register 5).
SimulatedModule::Match RefusedReading()
{
    return [](const SimulatedModule::Request &r) {
        return r.Function == 3 && !(r.Address == 0 && r.Count == 8) && !(r.Address == TDevice::RegWorkMode && r.Count == 1);
    };
}

// The module's words past the identification, as the monitoring test gives them in turn, none of
// them a model's initial value: Pattern; its complement, which turns every bit of a lamp's word over;
// 1 in every word, a state register's "on".
std::vector<uint16_t> Readings(int fill)
{
    std::vector<uint16_t> words;
    for (uint16_t a = 8; a < SimulatedModule::RegisterCount; ++a)
        words.push_back(fill == 0 ? Pattern(a) : fill == 1 ? uint16_t(~Pattern(a)) : uint16_t(1));
    return words;
}
constexpr int ReadingFills = 3;

// What a control of the monitoring page shows, as a user reads it.
struct TDisplay
{
    QString Text;           // an edit's, label's, cell's or clock's text; a picture by its pixels; …
    bool Unknown = false;   // the unknown form: empty, no picture, no item, partly checked, no choice
    bool Marked = false;    // the window shows it unknown for words no read gave (UnknownValue::Shown)
    bool Hidden = false;
};

QString PictureText(const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), qsizetype(image.sizeInBytes()));
    return QStringLiteral("picture %1").arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().left(8)));
}

// A control's name, or for one without a name its place: "parent/class#n".
QString ControlName(const QWidget *page, const QWidget *control)
{
    if (!control->objectName().isEmpty() || control == page)
        return control->objectName();
    const QWidget *parent = control->parentWidget();
    int index = 0;
    for (const QObject *sibling : parent->children()) {
        if (sibling == control)
            break;
        index += sibling->metaObject() == control->metaObject();
    }
    return QStringLiteral("%1/%2#%3").arg(ControlName(page, parent), QLatin1String(control->metaObject()->className())).arg(index);
}

// Whether the control is a part of a spin box, a date or time field or a list (their own edit and
// popup), which shows nothing of its own.
bool PartOfAnother(const QWidget *page, const QWidget *control)
{
    for (const QWidget *w = control->parentWidget(); w && w != page; w = w->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w))
            return true;
    return false;
}

// Every control of the page that shows a value, by name: edits (not a spin box's own), labels and
// lamps, lists, boxes, radio buttons, date and time fields, grid cells; hidden ones too.
std::map<QString, TDisplay> Displays(QWidget *page)
{
    std::map<QString, TDisplay> shown;
    const auto put = [&shown](QString name, TDisplay display) {
        while (shown.count(name))
            name += u'\'';
        shown[name] = std::move(display);
    };
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (PartOfAnother(page, w))
            continue;
        const QString name = ControlName(page, w);
        TDisplay d;
        d.Hidden = !w->isVisibleTo(page);
        if (auto *grid = qobject_cast<QTableWidget *>(w)) {
            for (int row = 0; row < grid->rowCount(); ++row)
                for (int column = 0; column < grid->columnCount(); ++column) {
                    const QTableWidgetItem *cell = grid->item(row, column);
                    const QString text = cell ? cell->text() : QString();
                    put(QStringLiteral("%1[%2,%3]").arg(name).arg(row).arg(column),
                        {text, text.isEmpty(), cell && UnknownValue::Shown(cell), d.Hidden});
                }
            continue;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            d.Text = edit->text();
            d.Unknown = d.Text.isEmpty();
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            const QPixmap picture = label->pixmap();
            d.Text = picture.isNull() ? label->text() : PictureText(picture);
            d.Unknown = picture.isNull() && label->text().isEmpty();
        } else if (auto *list = qobject_cast<QComboBox *>(w)) {
            d.Text = QStringLiteral("%1 %2").arg(list->currentIndex()).arg(list->currentText());
            d.Unknown = list->currentIndex() < 0;
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            d.Unknown = box->checkState() == Qt::PartiallyChecked;
            d.Text = d.Unknown ? QStringLiteral("?") : box->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            const auto group = radio->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
            d.Unknown = std::none_of(group.begin(), group.end(), [](const QRadioButton *b) { return b->isChecked(); });
            d.Text = radio->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        } else if (auto *field = qobject_cast<QAbstractSpinBox *>(w)) {
            d.Text = field->text();
            d.Unknown = d.Text.trimmed().isEmpty();
        } else {
            continue;
        }
        d.Marked = UnknownValue::Shown(w);
        put(name, d);
    }
    return shown;
}

QString Quoted(const TDisplay &d)
{
    return u'"' + d.Text + u'"';
}

// Commands of the monitoring page that send a value of their own, whatever the page shows: every
// output on or off, the alarm latch's reset.
const std::set<QString> OwnValueCommands{"btnSetAllToHight", "btnSetAllToLow", "imgAlarmCaught"};

// The controls of the page that apply a set point, as a user does it: its button ("btnApply…",
// "btnSet…") clicked, Enter in its field (an edit or a clock open for input), a click on an output
// lamp (a picture that takes clicks); the commands of OwnValueCommands left out.
std::vector<QWidget *> SetPointApplies(QWidget *page)
{
    std::vector<QWidget *> applies;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (PartOfAnother(page, w) || !w->isVisible() || !w->isEnabled() || OwnValueCommands.count(w->objectName()))
            continue;
        const QString name = w->objectName();
        const auto *edit = qobject_cast<QLineEdit *>(w);
        const auto *field = qobject_cast<QDateTimeEdit *>(w);
        const auto *label = qobject_cast<QLabel *>(w);
        if ((qobject_cast<QAbstractButton *>(w) && (name.startsWith(QLatin1String("btnApply")) || name.startsWith(QLatin1String("btnSet"))))
            || (edit && !edit->isReadOnly()) || (field && !field->isReadOnly())
            || (label && label->cursor().shape() == Qt::PointingHandCursor))
            applies.push_back(w);
    }
    return applies;
}

// The user applies the set point of the control: clicks the button or lamp, or clicks into the
// field and presses Enter. Empty when the input reached the control.
QString Apply(QWidget *control)
{
    UserInput::ScrollTo(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        UserInput::ClickButton(button);
        return {};
    }
    if (qobject_cast<QLabel *>(control)) {
        UserInput::Click(control, control->rect().center());
        return {};
    }
    const bool field = qobject_cast<QDateTimeEdit *>(control);
    UserInput::Click(control, field ? QPoint(8, control->height() / 2) : control->rect().center());
    if (!WaitFor([control] { return control->hasFocus(); }, 5000))
        return QStringLiteral("the focus does not reach %1 (%2 has it)").arg(control->objectName(), UserInput::FocusName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return {};
}

} // namespace

class TestUnknownConfigurationCatalog : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }

    template <class T>
    T *Child(const char *name) const
    {
        return Window()->findChild<T *>(QLatin1String(name));
    }

    // The window of the module in configuration mode, every read of `refused` answered with an
    // exception while `faulty` holds; the configuration tab shown, "Обновить" clicked, each of those
    // reads asked and its refusal taken.
    void OpenRefused(SimulatedModule &module, uint16_t moduleId, const std::vector<THeld> &held,
                     const std::vector<TRegisterBlock> &refused, std::shared_ptr<std::atomic<bool>> faulty)
    {
        module.SetIdentification(moduleId, ModuleSerial, 0x01000203, WorkModeConfiguration);
        for (const THeld &h : held)
            module.SetRegisters(h.Address, h.Words);
        module.SetFaultEach(ReadOfAny(refused), SimulatedModule::Fault::Exception, std::move(faulty));
        F.ConnectKeepingLink(module);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        // Read again as a user asks, since the page may have been read before the log was cleared.
        module.ClearRequests();
        F.ClickWhenEnabled("btnUpdate");
        for (const TRegisterBlock &block : refused)
            QVERIFY2(module.WaitForRequest(ReadOfAny({block})), qPrintable(QString::number(block.Address)));
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
    }

    // Two ticks of the window's poll, each followed by the end of everything queued until then: what
    // the first tick asked has been answered or refused, and what those answers set off too.
    void PollTwice()
    {
        auto *updater = Window()->findChild<QTimer *>(QStringLiteral("Updater"));
        QVERIFY2(updater, "the window has no poll timer (Updater)");
        for (int tick = 0; tick < 2; ++tick) {
            int ticks = 0;
            const QMetaObject::Connection counted = connect(updater, &QTimer::timeout, this, [&ticks] { ++ticks; });
            const bool ticked = WaitFor([&ticks] { return ticks > 0; }, 20000);
            disconnect(counted);
            QVERIFY2(ticked, "the window's poll timer never ticked");
            QVERIFY2(AllAnswered(*Window()->GetDevice()->Link), "the reads of the window's poll never ended");
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init() { QVERIFY(F.CreateShown()); }
    void cleanup()
    {
        SharedBalloonHint()->HideHint();
        F.Destroy();
    }

    void unreadFieldsShowUnknown_data()
    {
        CatalogWindowRows();
    }

    void unreadFieldsShowUnknown()
    {
        QFETCH(int, moduleId);
        const auto found = Cases().find(uint16_t(moduleId));
        // A window added to the catalog gets a case here, or this row fails.
        QVERIFY2(found != Cases().end(), "no case of this window is listed in Cases()");
        const TCase &c = found->second;
        const std::vector<TRegisterBlock> blocks =
            TModuleCatalog::Instance().Find(uint16_t(moduleId))->CreateModel(nullptr, nullptr)->ConfigurationBlocks();
        QVERIFY(!blocks.empty());

        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        OpenRefused(module, uint16_t(moduleId), c.Held, blocks, faulty);
        if (QTest::currentTestFailed())
            return;
        const std::vector<TControl> controls = ConfigurationControls(Child<QWidget>("tsConfig"));
        QStringList shown;
        for (const TControl &control : controls)
            if (!control.ShowsUnknown())
                shown << control.Name + u'=' + control.Shown();
        QCOMPARE(shown, QStringList{});

        // A field left as it is raises no check: it is not wrong, only not read.
        for (const TControl &control : controls) {
            auto *edit = qobject_cast<QLineEdit *>(control.Widget);
            if (!edit || !edit->isEnabled() || edit->isReadOnly())
                continue;
            UserInput::Click(edit, edit->rect().center());
            QTRY_COMPARE(QApplication::focusWidget(), edit);
            PressKey(edit, Qt::Key_Tab);
            // A check on leaving it is queued: it would take the focus back with its balloon.
            QCoreApplication::sendPostedEvents();
            QVERIFY2(QApplication::focusWidget() != edit && !SharedBalloonHint()->IsPending(),
                     qPrintable(control.Name + QStringLiteral(": ") + SharedBalloonHint()->Text()));
        }

        // A partly checked box takes the user's click as a value and stays an on/off box.
        for (const TControl &control : controls) {
            auto *box = qobject_cast<QCheckBox *>(control.Widget);
            if (!box || !box->isEnabled())
                continue;
            QStringList clicked;
            for (int click = 0; click < 3; ++click) {
                UserInput::ClickButton(box);
                clicked << control.Shown();
            }
            QCOMPARE(clicked, (QStringList{"on", "off", "on"}));
        }

        *faulty = false;
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QCOMPARE(ShowingUnknown(controls), QStringList{});
        QCOMPARE(Listed(Spotted(controls, c)), Listed(c.Shown));
    }

    // A field the user emptied is no longer only unknown: leaving it is checked again.
    void emptiedFieldIsChecked()
    {
        SimulatedModule module;
        OpenRefused(module, 0x0401, Cases().at(0x0401).Held, {{124, 3}}, nullptr);
        if (QTest::currentTestFailed())
            return;
        auto *edit = Child<QLineEdit>("edDOTimeOut");
        QVERIFY(edit && edit->text().isEmpty());
        UserInput::Click(edit, edit->rect().center());
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        UserInput::Type(QStringLiteral("5"));
        PressKey(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString());
        PressKey(edit, Qt::Key_Tab);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(QApplication::focusWidget(), edit);
        QVERIFY(SharedBalloonHint()->IsPending());
    }

    // A list, box, choice or indicator that shows its value unknown (never read) gives no value to a
    // saved file: a partly checked box reads as checked, the others as the first item or the model's
    // initial code, and each would pass for the module's. The user typed every field of the refused
    // block besides: the save is refused before a file name is asked, and names only the words still
    // unknown, not the typed ones.
    void unreadChoiceIsNotSaved_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("unknown");
        // Whether the page takes every unknown word as input; else only a read gives them.
        QTest::addColumn<bool>("typeable");
        // What "Записать" names where it sends fewer words than the file carries (empty: the same).
        QTest::addColumn<QString>("unwritten");
        QStringList scales;
        for (int n = 1; n <= 8; ++n)
            scales << QStringLiteral("edit|edScalerMinAI%1|1").arg(n) << QStringLiteral("edit|edScalerMaxAI%1|10").arg(n);
        QTest::newRow("speed") << 0x0301 << 8 << 2 << QStringList{"edit|edAddress|17"} << "регистр 8" << true << QString();
        QTest::newRow("safe states") << 0x0401 << 124 << 3 << QStringList{"edit|edRS485Delay|10", "edit|edDOTimeOut|1500"}
                                     << "регистр 126" << true << QString();
        QTest::newRow("AO-4U mode") << 0x1001 << 10 << 4 << QStringList{} << "регистры 10–13" << true << QString();
        QTest::newRow("AI-8 mode") << 0x0501 << 203 << 8 << QStringList{} << "регистры 203–210" << true << QString();
        QTest::newRow("cold junction") << 0x0701 << 10 << 1 << QStringList{} << "регистр 10" << true << QString();
        QTest::newRow("alarm") << 0x1101 << 402 << 6 << QStringList{"edit|edtDelayOn|500", "edit|edtDelayOff|700"}
                               << "регистры 402–405" << true << QString();
        QTest::newRow("indicators") << 0x1101 << 393 << 2 << QStringList{} << "регистры 393–394" << true << QString();
        // An alarm mode that closes the hystereses: levels typed, the hystereses never read.
        QTest::newRow("hystereses") << 0x1101 << 408 << 16
                                    << QStringList{"edit|edtLevel1|10", "edit|edtLevel2|20", "combo|cmbAlarmMode|More"}
                                    << "регистры 416–423" << false << QString();
        // One read holds the whole configuration; the modes of inputs 2-8 chosen, input 1's left; no
        // field shows 208-239.
        QStringList modes = scales;
        for (int n = 2; n <= 8; ++n)
            modes << QStringLiteral("combo|cbModeAI%1|4 .. 20 мА").arg(n);
        QTest::newRow("controller") << 0x0101 << 200 << 100 << modes << "регистры 200, 208–239" << false
                                    << "регистр 200";
    }

    void unreadChoiceIsNotSaved()
    {
        QFETCH(int, moduleId);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QStringList, typed);
        QFETCH(QString, unknown);
        QFETCH(bool, typeable);
        QFETCH(QString, unwritten);
        SimulatedModule module;
        OpenRefused(module, uint16_t(moduleId), Cases().at(uint16_t(moduleId)).Held,
                    {{uint16_t(address), uint16_t(count)}}, nullptr);
        if (QTest::currentTestFailed())
            return;
        for (const QString &input : typed)
            QCOMPARE(UserInput::Input(Window(), input), QString());

        const qsizetype boxesBefore = F.BoxTexts().size();
        bool asked = false;
        const QString path = FTemp.filePath(QStringLiteral("unread-%1.zvconf").arg(QTest::currentDataTag()));
        TDeviceForm::SetSaveFileNameHook([&](auto &&...) {
            asked = true;
            return path;
        });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        TDeviceForm::SetSaveFileNameHook({});
        QVERIFY(!asked);
        QVERIFY(!QFile::exists(path));
        const QString refusal = QStringLiteral("Конфигурация не прочитана из модуля: %1. %2").arg(unknown, typeable ? TDeviceForm::SaveAgainText : TDeviceForm::SaveReadAgainText);
        QCOMPARE(F.BoxTexts().mid(boxesBefore), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QVERIFY(!SharedBalloonHint()->IsPending());

        // "Записать" counts the same input, and says the same.
        const bool unwrittenTypeable = !unwritten.isEmpty() || typeable;
        const QString writeRefusal =
            QStringLiteral("Конфигурация не прочитана из модуля: %1. %2")
                .arg(unwritten.isEmpty() ? unknown : unwritten,
                     unwrittenTypeable ? TDeviceForm::TypeOrWriteAgainText : TDeviceForm::WriteAgainText);
        module.ClearRequests();
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteConfig");
        QCOMPARE(F.BoxTexts(), QStringList{writeRefusal});
        QVERIFY(F.LogHas(writeRefusal));
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});
    }

    // The monitoring page in the monitoring mode, every read refused but the identification and the
    // work-mode poll: each control whose display differs once the reads are answered (the module
    // holds each fill of Readings in turn) shows the unknown form meanwhile, and no set point's apply
    // sends anything but blinks with its balloon; answered, nothing shows the unknown form for words
    // a read gave.
    void unreadReadingsShowUnknown_data()
    {
        CatalogWindowRows();
    }

    void unreadReadingsShowUnknown()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        module.SetIdentification(uint16_t(moduleId), ModuleSerial, 0x01000203, WorkModeMonitoring);
        module.SetRegisters(8, Readings(0));
        auto refusing = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(RefusedReading(), SimulatedModule::Fault::Exception, refusing);
        // The mode the module holds is the one this program saw last: the window writes no mode back.
        TDevice::LastSeenWorkMode(moduleId) = WorkModeMonitoring;
        F.ConnectKeepingLink(module);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsMonitoring");
        PollTwice();
        if (QTest::currentTestFailed())
            return;
        QWidget *page = Child<QWidget>("tsMonitoring");
        const std::map<QString, TDisplay> refused = Displays(page);

        // Every apply of a set point, as the user presses it: nothing is sent.
        QStringList failures;
        module.ClearRequests();
        for (QWidget *control : SetPointApplies(page)) {
            SharedBalloonHint()->HideHint();
            const QString failure = Apply(control);
            QCoreApplication::sendPostedEvents();
            const QString balloon = SharedBalloonHint()->IsPending() ? SharedBalloonHint()->Text().trimmed() : QString();
            if (!failure.isEmpty())
                failures << failure;
            else if (balloon != UnknownValue::UnreadReadingText())
                failures << QStringLiteral("applied at %1 with nothing read: balloon \"%2\"").arg(control->objectName(), balloon);
        }
        SharedBalloonHint()->HideHint();
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        for (const QString &write : Writes(module))
            failures << QStringLiteral("written with nothing read: ") + write;

        // Answered, with each fill of the module's words in turn, its configuration as a user sets it
        // (what a reading shows may depend on it). The configuration page, shown once as a user does,
        // reads what the refused reads left out; the focus leaves the page's fields with it.
        *refusing = false;
        const TCase &c = Cases().at(uint16_t(moduleId));
        std::vector<std::map<QString, TDisplay>> answered;
        for (int fill = 0; fill < ReadingFills; ++fill) {
            module.SetRegisters(8, Readings(fill));
            for (const THeld &h : c.Held)
                module.SetRegisters(h.Address, h.Words);
            if (fill == 0) {
                F.ShowPage("tsConfig");
                QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
                F.ShowPage("tsMonitoring");
            }
            PollTwice();
            if (QTest::currentTestFailed())
                return;
            answered.push_back(Displays(page));
        }

        for (const auto &[name, before] : refused) {
            QStringList shown;
            // A reading outside what a control shows (a state code of no list) may leave it unknown
            // under one fill; one shown to nobody (hidden) is no reading.
            bool differs = false, marked = true;
            for (const std::map<QString, TDisplay> &once : answered) {
                const auto found = once.find(name);
                if (found == once.end())
                    break;
                shown << Quoted(found->second);
                differs = differs || found->second.Text != before.Text;
                marked = marked && found->second.Marked && !found->second.Hidden;
            }
            const QString hidden = before.Hidden ? QStringLiteral(" (hidden)") : QString();
            if (shown.size() < ReadingFills)
                failures << QStringLiteral("%1%2 went away once the reads were answered").arg(name, hidden);
            else if (differs && !before.Unknown)
                failures << QStringLiteral("%1%2 shows %3 with nothing read, %4 once read").arg(name, hidden, Quoted(before), shown.join(QStringLiteral(", ")));
            if (marked)
                failures << QStringLiteral("%1%2 still shows its value unknown once read: %3").arg(name, hidden, shown.join(QStringLiteral(", ")));
        }
        // A failure's message is cut short: each line is told in full besides.
        for (const QString &failure : failures)
            qWarning().noquote() << IdText(uint16_t(moduleId)) << failure;
        QVERIFY2(failures.isEmpty(), qPrintable(IdText(uint16_t(moduleId)) + QStringLiteral(":\n") + failures.join(u'\n')));
    }

    // Another module on the same link: the page that showed one module's configuration shows it
    // afresh when the identification of a work-mode switch (F10) finds another serial number, every
    // control unknown while the new model's read is on its way. Another module ID is not the open
    // window's module: the shell says so and disconnects, and the window keeps its model and its page.
    // A factory number written on the adjustment page, which the module acknowledged, keeps the
    // module the same: the page stays as the reads showed it.
    void anotherModuleShowsAfresh_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("identified");        // the module ID the switch's identification finds
        QTest::addColumn<bool>("factoryNumber");    // its serial number is the one written, not another
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows())
            if (row.CreateForm && row.CreateModel)
                QTest::newRow(qPrintable(IdText(row.ModuleId) + QStringLiteral(" another serial number")))
                    << int(row.ModuleId) << int(row.ModuleId) << false;
        QTest::newRow("0x0301 then 0x0801") << 0x0301 << 0x0801 << false;
        QTest::newRow("0x0701 then 0x0901") << 0x0701 << 0x0901 << false;
        QTest::newRow("0x0301 factory number written") << 0x0301 << 0x0301 << true;
    }

    void anotherModuleShowsAfresh()
    {
        QFETCH(int, moduleId);
        QFETCH(int, identified);
        QFETCH(bool, factoryNumber);
        const TCase &c = Cases().at(uint16_t(moduleId));
        const std::vector<TRegisterBlock> blocks =
            TModuleCatalog::Instance().Find(uint16_t(moduleId))->CreateModel(nullptr, nullptr)->ConfigurationBlocks();
        constexpr uint32_t OtherSerial = 5353;
        const int32_t mode = factoryNumber ? WorkModeAdjustment : WorkModeConfiguration;

        SimulatedModule module;
        HeldReply held;     // after the module: it lets go first
        module.SetIdentification(uint16_t(moduleId), ModuleSerial, 0x01000203, uint16_t(mode));
        for (const THeld &h : c.Held)
            module.SetRegisters(h.Address, h.Words);
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(mode);
        // The read held below stays inside the link's time-out.
        F.Window->FOptions->Timeout = 60000;
        F.ConnectKeepingLink(module);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        const std::vector<TControl> controls = ConfigurationControls(Child<QWidget>("tsConfig"));
        QCOMPARE(ShowingUnknown(controls), QStringList{});
        const QStringList readValues = ShownValues(controls, true);

        if (factoryNumber) {
            F.ShowPage("tsCalibration");
            F.ClickWhenEnabled("btnUpdateCalibrVals");
            QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
            QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edDeviceFactoryNumber|%1").arg(OtherSerial)), QString());
            F.ClickWhenEnabled("btnWriteCalibrVals");
            ZV_TRY_VERIFY2_WITH_TIMEOUT(module.Registers(TDevice::RegSerialNumber, 2)
                                            == (std::vector<uint16_t>{uint16_t(OtherSerial), uint16_t(OtherSerial >> 16)}),
                                        "the module never took the factory number", 20000);
            ZV_TRY_VERIFY2_WITH_TIMEOUT(Window()->Busy() == TDeviceForm::TBusy::None,
                                        "the write of the factory number never ended", 20000);
            QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
            F.ShowPage("tsConfig");
        } else {
            module.SetIdentification(uint16_t(identified), OtherSerial, 0x01000203, uint16_t(mode));
        }
        // The switch's identification brings a new model; the first read of the configuration after
        // it (which a window asks for at once, or at "Обновить") is held.
        const std::shared_ptr<TDevice> before = Window()->GetDevice();
        module.OnRequest(SimulatedModule::Read(0, 8), [&module, &held, blocks] { module.OnRequest(ReadOfAny(blocks), held.Hold()); });
        F.PressKey(Qt::Key_F10);
        if (identified != moduleId) {
            ZV_TRY_VERIFY2_WITH_TIMEOUT(F.LogHas(QStringLiteral("Идентификатор устройства не совпадает с открытым.")),
                                        "the other module ID was not told", 20000);
            ZV_TRY_VERIFY2_WITH_TIMEOUT(!F.Window->Connection() || !F.Window->Connection()->IsConnected(),
                                        "the link to the other module stayed open", 20000);
            QCOMPARE(Window()->GetDevice(), before);
            QCOMPARE(before->ModuleId, moduleId);
            QCOMPARE(before->SerialNumber, ModuleSerial);
            QCOMPARE(ShownValues(controls, true), readValues);
            return;
        }
        ZV_TRY_VERIFY2_WITH_TIMEOUT(Window()->GetDevice() != before, "no new model came with the identification", 20000);
        const std::shared_ptr<TDevice> model = Window()->GetDevice();
        QVERIFY2(model && model->ModuleId == identified && model->SerialNumber == OtherSerial,
                 "the window does not show the model of the module identified");
        if (factoryNumber)
            QCOMPARE(ShownValues(controls, true), readValues);
        else
            QCOMPARE(ShownValues(controls, false), QStringList{});

        held.Release();
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*model->Link));
        QCOMPARE(ShowingUnknown(controls), QStringList{});
        QCOMPARE(Listed(Spotted(controls, c)), Listed(c.Shown));
    }

    void fileOpenedWhileWritingIsRefused_data()
    {
        CatalogWindowRows();
    }

    // A configuration file opened while the page's "Записать" is on its way is refused, with the reason
    // in the log: the write's read-back would replace what it showed, unseen.
    void fileOpenedWhileWritingIsRefused()
    {
        QFETCH(int, moduleId);
        const auto found = Cases().find(uint16_t(moduleId));
        QVERIFY2(found != Cases().end(), "no case of this window is listed in Cases()");
        const std::shared_ptr<TDevice> other =
            TModuleCatalog::Instance().Find(uint16_t(moduleId))->CreateModel(nullptr, nullptr);
        other->SerialNumber = ModuleSerial;
        const QString path = FTemp.filePath(IdText(uint16_t(moduleId)) + QStringLiteral(".zvconf"));
        QString error;
        QVERIFY2(other->SaveFile(TDeviceFileKind::Configuration, path, &error), qPrintable(error));

        SimulatedModule module;
        HeldReply held;     // after the module: it lets go first
        // The write held below stays inside the link's time-out.
        F.Window->FOptions->Timeout = 60000;
        OpenRefused(module, uint16_t(moduleId), found->second.Held, {}, nullptr);
        if (QTest::currentTestFailed())
            return;
        module.OnRequest([](const SimulatedModule::Request &r) { return r.Function == 6 || r.Function == 16; },
                         held.Hold());
        F.ClickWhenEnabled("btnWriteConfig");
        ZV_TRY_VERIFY2_WITH_TIMEOUT(held.Reached(), "the configuration write never reached the module", 20000);
        QVERIFY(Window()->IsWriting());
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QVERIFY2(F.LogHas(FileNotLoadedText(path, QStringLiteral("идёт запись в модуль"))),
                 qPrintable(F.LogLines().join(u'\n')));

        held.Release();
        ZV_TRY_VERIFY2_WITH_TIMEOUT(!Window()->IsWriting(), "the configuration write never ended", 20000);
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
    }

    // A window opened from a file at start has no module: it shows what the file gave, and the model's
    // values where the file says nothing (here inputs 5-8), as before.
    void fileWithoutModuleShowsItsValues()
    {
        QString inputs;
        for (int port = 0; port < 4; ++port)
            inputs += QStringLiteral("<AnalogInput portID=\"%1\"><Mode>%2</Mode><ScaleFromMin>0</ScaleFromMin>"
                                     "<ScaleFromMax>0</ScaleFromMax><ScaleToMin>-%3</ScaleToMin><ScaleToMax>1%3</ScaleToMax>"
                                     "</AnalogInput>")
                          .arg(port)
                          .arg(3 - port)
                          .arg(port + 1);
        const QString path = FTemp.filePath(QStringLiteral("controller.zvconf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                    "<Type>257</Type><SerialNumber>5</SerialNumber><Version>1.3.0.2</Version>"
                    "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                    "</Identification><Configuration>" + inputs + "</Configuration></Device></ZelvikConfigurator>")
                       .toUtf8());
        file.close();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        ZV_TRY_VERIFY(Window() != nullptr);
        QVERIFY(!Window()->GetDevice()->Link);

        const std::map<QString, QString> expected{
            {"cbModeAI1", "3"}, {"edScalerMinAI1", "-1,0000"}, {"edScalerMaxAI1", "11,0000"},
            {"cbModeAI4", "0"}, {"edScalerMinAI4", "-4,0000"}, {"edScalerMaxAI4", "14,0000"},
            {"cbModeAI5", "0"}, {"edScalerMinAI5", "0,0000"},  {"edScalerMaxAI5", "0,0000"},
            {"cbModeAI8", "0"}, {"edScalerMinAI8", "0,0000"},  {"edScalerMaxAI8", "0,0000"},
        };
        std::map<QString, QString> shown;
        for (const TControl &control : ConfigurationControls(Child<QWidget>("tsConfig")))
            if (expected.count(control.Name))
                shown[control.Name] = control.Shown();
        QCOMPARE(Listed(shown), Listed(expected));
    }
};

QTEST_MAIN(TestUnknownConfigurationCatalog)
#include "tst_UnknownConfigurationCatalog.moc"
