// Every module window of the catalog, through the main window against the simulated module, with the
// reads of a page's words refused (a Modbus exception): the adjustment page's "Записать" writes no
// word, and a saved file carries no value, that no read, file or user gave.
//
// The adjustment write, in the adjustment mode. Every read of a word of the model's CalibrationBlocks
// is refused: "Записать" writes nothing and names those registers in a box and a red log line. The
// user then gives a value to every control of the page that shows its value unknown (types into a
// field or cell, ticks a box, picks a list item) and presses "Записать" again: it writes every word
// of the blocks. Whether each word it wrote came from the input is judged without knowing how the
// window encodes a value: the module is given values of its own (never a model's initial value) for
// every word of the blocks and every word that write sent, "Обновить" of the configuration and the
// adjustment pages reads them, the same input is given to the same controls, and "Записать" must
// write exactly what it wrote the first time. A word taken from the input is the same both times; a
// word the window took from its model instead (the model's initial value the first time, the
// module's the second) is not. A constant is the same both times too, so a word that neither page
// reads passes for one.
//
// The saved files (.zvconf from the configuration page in the configuration mode, .zvcal from the
// adjustment page in the adjustment mode, .zvval from the monitoring page), each with the reads of
// the file's words (FileBlocks) refused: Ctrl+S saves nothing, asks for no file name, and names the
// registers in a box and a red log line. Once they are read, it saves, and the file's section is
// compared with the section that a fresh model of the same kind saves once it has been handed the
// same replies (every read the window made, answered from the module's registers): each value must
// be what the model makes of the module's words, to the precision the window shows it with (a file
// is written from what the window shows). The module holds values of the test's own: its
// configuration as a user sets it, none of it a model's initial value; for the adjustment data and
// the readings, every word of the file's blocks a pattern that reads neither as a round number nor
// as a small integer. The thermal modules' adjustment file holds pages that the module shows one at
// a time behind a page select, which a replay of the reads cannot give a model: its values are not
// compared.
#include "CatalogModule.h"
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RegisterRuns.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/TimedWriteSequence.h"
#include "device/UnknownValue.h"
#include "platform/BalloonHint.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

Q_DECLARE_METATYPE(TDeviceFileKind)

namespace {

// Neither word is a model's initial factory number.
constexpr uint32_t ModuleSerial = 0x00B1E5A7;
// The factory number a user types (0x00ABCDEF): not the module's.
const QString TypedFactoryNumber = QStringLiteral("11259375");

// What the test knows of each window.
struct TWindowCase
{
    // The files the window saves on a module.
    std::vector<TDeviceFileKind> Saves;
    // The module's configuration.
    std::vector<THeld> Configuration;
    // The adjustment page's input where the defaults do not fit (TypedText), by the control's name
    // (a grid's for its cells).
    std::map<QString, QString> Typed;
    // Its adjustment file holds paged registers: the values are not compared.
    bool PagedCalibration = false;
    // The button that reads what the adjustment file carries.
    const char *CalibrationFileUpdate = "btnUpdateCalibrVals";
    // The files some of whose words no field of the page takes (a word shown nowhere, a hidden
    // scheme, values the module computes): their refusal asks for a read only.
    std::vector<TDeviceFileKind> ReadOnly = {};
};

const std::vector<TDeviceFileKind> AllFiles{TDeviceFileKind::Configuration, TDeviceFileKind::Calibration,
                                            TDeviceFileKind::Monitoring};
// The discrete windows save no adjustment file.
const std::vector<TDeviceFileKind> NoAdjustmentFile{TDeviceFileKind::Configuration, TDeviceFileKind::Monitoring};

const std::map<uint16_t, TWindowCase> &Cases()
{
    static const std::map<QString, QString> controller{{"edMacAddress", "02:AB:CD:EF:12:34"},
                                                       {"sgCalibarationTableAo", "3210"}};
    static const std::map<uint16_t, TWindowCase> cases{
        {0x0101, {AllFiles, {{200, ControllerConfiguration()}}, controller, false, "btnUpdateCalibrVals",
                  {TDeviceFileKind::Configuration}}},
        {0x0102, {AllFiles, {{200, ControllerConfiguration()}}, controller, false, "btnUpdateCalibrVals",
                  {TDeviceFileKind::Configuration}}},
        {0x0301, {NoAdjustmentFile, Interface(), {}}},
        {0x0401, {NoAdjustmentFile, Interface() + std::vector<THeld>{{125, {1500, 0x8000 | 0xA5}}}, {}}},
        {0x0801, {NoAdjustmentFile, Interface() + std::vector<THeld>{{125, {1500, 0x8000 | 0x5}}}, {}}},
        {0x0501, {AllFiles,
                  Interface(220) + std::vector<THeld>{{203, {1, 2, 3, 4, 5, 0, 1, 2}},
                                                      {139, DoubleWords({-1.5, -3, -4.5, -6, -7.5, -9, -10.5, -12})},
                                                      {171, DoubleWords({100, 200, 300, 400, 500, 600, 700, 800})}},
                  {}}},
        {0x0601, {AllFiles, Interface() + std::vector<THeld>{{44, {100, 200, 300, 400, 1, 5}}}, {}}},
        // Each safe value inside its output's range: a value outside is brought into it when stored.
        {0x1001, {AllFiles,
                  Interface() + std::vector<THeld>{{10, {1, 2, 3, 5}}, {26, {100, 200, 300, 4400, 0, 0, 0, 0, 0, 1, 5}}},
                  {},
                  false,
                  "btnUpdateREGS",
                  {TDeviceFileKind::Calibration}}},
        {0x0701, {AllFiles, Interface() + std::vector<THeld>{{10, {1, 3, 5, 7, 9}}, {98, {1, 0, 1, 0}}}, {}, true,
                  "btnUpdateCalibrVals", {TDeviceFileKind::Configuration}}},
        {0x0901, {AllFiles, Interface() + std::vector<THeld>{{10, {1, 3, 5, 7, 9}}, {98, {1, 0, 1, 0}}}, {}, true,
                  "btnUpdateCalibrVals", {TDeviceFileKind::Configuration}}},
        {0x1101, {AllFiles,
                  Interface() + std::vector<THeld>{{361, DoubleWords({100, 5})},
                                                   {393, {2, 1}},
                                                   {402, {0, 1, 2, 3, 50, 70}},
                                                   {408, DoubleWords({10, 20, 1, 2})},
                                                   {427, Repeated(16, 3)},
                                                   {447, Repeated(16, 2)},
                                                   {466, {3, 3, 3, 2, 2, 2}}},
                  {},
                  false,
                  "btnUpdateCalibrVals",
                  {TDeviceFileKind::Calibration}}},
    };
    return cases;
}

QString Suffix(TDeviceFileKind kind)
{
    return kind == TDeviceFileKind::Configuration ? QStringLiteral("zvconf")
         : kind == TDeviceFileKind::Calibration   ? QStringLiteral("zvcal")
                                                  : QStringLiteral("zvval");
}

QString SectionName(TDeviceFileKind kind)
{
    return kind == TDeviceFileKind::Configuration ? QStringLiteral("Configuration")
         : kind == TDeviceFileKind::Calibration   ? QStringLiteral("Calibration")
                                                  : QStringLiteral("Monitoring");
}

std::set<uint16_t> Words(const std::vector<TRegisterBlock> &blocks)
{
    std::set<uint16_t> words;
    for (const TRegisterBlock &block : blocks)
        for (uint32_t a = block.Address; a < uint32_t(block.Address) + block.Count; ++a)
            words.insert(uint16_t(a));
    return words;
}

// The words of the blocks that no write of the log sent.
std::vector<TRegisterBlock> NotWritten(const std::vector<TRegisterBlock> &blocks,
                                       const std::vector<SimulatedModule::Request> &requests)
{
    std::set<uint16_t> written;
    for (const SimulatedModule::Request &r : requests)
        if (r.Function == 6 || r.Function == 16)
            for (uint32_t a = r.Address; a < uint32_t(r.Address) + r.Count; ++a)
                written.insert(uint16_t(a));
    std::vector<TRegisterBlock> missing;
    for (uint16_t a : Words(blocks))
        if (!written.count(a))
            AddWord(missing, a);
    return missing;
}

// A read that asks for any word of the blocks; never the identification's (from register 0), which
// the shell takes for the module's identity.
SimulatedModule::Match ReadOfAny(std::vector<TRegisterBlock> blocks)
{
    return [blocks](const SimulatedModule::Request &r) {
        if (r.Function != 3 || r.Address == 0)
            return false;
        return std::any_of(blocks.begin(), blocks.end(), [&r](const TRegisterBlock &b) {
            return r.Address < b.Address + b.Count && b.Address < r.Address + r.Count;
        });
    };
}

// A control of the adjustment page that shows its value unknown, and how the user gives it one.
struct TInput
{
    QWidget *Control = nullptr;         // the grid of a cell
    QTableWidgetItem *Cell = nullptr;
    QString Name;                       // the control's name, or "grid[row,column]"

    // Whether the window lets the user give it a value.
    bool Open() const
    {
        if (!Control->isVisible() || !Control->isEnabled())
            return false;
        if (Cell) {
            const auto *grid = static_cast<const QTableWidget *>(Control);
            return (Cell->flags() & Qt::ItemIsEditable) && grid->editTriggers() != QAbstractItemView::NoEditTriggers;
        }
        const auto *edit = qobject_cast<const QLineEdit *>(Control);
        return !edit || !edit->isReadOnly();
    }

    // The user's input: `text` typed into a field or cell, a list's item of that text (its first
    // without one), a box ticked, a radio button chosen. Empty when it took effect.
    QString Give(const QString &text) const
    {
        if (Cell) {
            auto *grid = static_cast<QTableWidget *>(Control);
            UserInput::ScrollTo(grid);
            QWidget *editor = UserInput::OpenCellEditor(grid, Cell);
            if (!editor)
                return QStringLiteral("no editor opens on %1 (%2 has the focus)").arg(Name, UserInput::FocusName());
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            UserInput::Type(text);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return WaitFor([this] { return !Cell->text().isEmpty(); }, 5000)
                       ? QString()
                       : QStringLiteral("%1 took nothing of %2 (%3 has the focus)").arg(Name, text, UserInput::FocusName());
        }
        UserInput::ScrollTo(Control);
        if (auto *box = qobject_cast<QCheckBox *>(Control)) {
            if (box->checkState() != Qt::Checked)
                UserInput::ClickButton(box);
            return box->checkState() == Qt::Checked ? QString() : QStringLiteral("%1 is not ticked").arg(Name);
        }
        if (auto *button = qobject_cast<QRadioButton *>(Control)) {
            if (!button->isChecked())
                UserInput::ClickButton(button);
            return button->isChecked() ? QString() : QStringLiteral("%1 is not chosen").arg(Name);
        }
        if (auto *list = qobject_cast<QComboBox *>(Control)) {
            const int index = std::max(0, list->findText(text));
            if (index >= list->count())
                return QStringLiteral("%1 has no items").arg(Name);
            UserInput::Click(list, list->rect().center());
            QAbstractItemView *items = list->view();
            if (!WaitFor([&] { return items->isVisible(); }, 5000))
                return QStringLiteral("the list of %1 does not open").arg(Name);
            for (int guard = 0; items->currentIndex().row() != index && guard < list->count(); ++guard)
                QTest::keyClick(items, items->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
            QTest::keyClick(items, Qt::Key_Return);
            if (!WaitFor([&] { return !items->isVisible(); }, 5000) || list->currentIndex() != index)
                return QStringLiteral("%1 did not take item %2").arg(Name).arg(index);
            // The offscreen platform gives the activation back to no window when the list closes.
            list->window()->activateWindow();
            return QTest::qWaitForWindowActive(list->window()) ? QString() : QStringLiteral("no window is active");
        }
        return UserInput::TypeInto(Control, text);
    }
};

// Every control of the page that shows its value unknown: fields, lists, boxes, one radio button of
// each group without a choice, and grid cells.
std::vector<TInput> UnknownInputs(QWidget *page)
{
    std::vector<TInput> inputs;
    std::set<QWidget *> groups;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (auto *grid = qobject_cast<QTableWidget *>(w)) {
            for (int row = 0; row < grid->rowCount(); ++row)
                for (int column = 0; column < grid->columnCount(); ++column)
                    if (QTableWidgetItem *cell = grid->item(row, column); cell && UnknownValue::Shown(cell))
                        inputs.push_back({grid, cell, QStringLiteral("%1[%2,%3]").arg(grid->objectName()).arg(row).arg(column)});
            continue;
        }
        const bool value = (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                        || qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w);
        if (!value || !UnknownValue::Shown(w))
            continue;
        if (qobject_cast<QRadioButton *>(w) && !groups.insert(w->parentWidget()).second)
            continue;
        inputs.push_back({w, nullptr, w->objectName()});
    }
    return inputs;
}

// What the user types into a control of the adjustment page: the case's text, else the typed factory
// number into a factory-number field, else a number with a fraction.
QString TypedText(const TWindowCase &c, const QString &name)
{
    if (const auto it = c.Typed.find(name); it != c.Typed.end())
        return it->second;
    if (name == u"edDeviceFactoryNumber" || name == u"edSerialNumber")
        return TypedFactoryNumber;
    return QStringLiteral("1,5");
}

// A file's value and the module's, as their texts: the same, or numbers equal to the precision a
// window shows (an integer exactly).
bool SameValue(const QString &saved, const QString &module)
{
    if (saved == module)
        return true;
    bool savedNumber = false, moduleNumber = false;
    const double a = saved.toDouble(&savedNumber), b = module.toDouble(&moduleNumber);
    if (!savedNumber || !moduleNumber)
        return false;
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    if (integer.match(saved).hasMatch() && integer.match(module).hasMatch())
        return false;
    return std::fabs(a - b) <= 0.006 * std::max(1.0, std::fabs(b));
}

// Where the saved section differs from the module's, as "path: saved / module" lines.
void Differences(const QDomElement &saved, const QDomElement &module, const QString &path, QStringList &lines)
{
    const QDomNamedNodeMap a = saved.attributes(), b = module.attributes();
    std::set<QString> names;
    for (int i = 0; i < a.count(); ++i)
        names.insert(a.item(i).nodeName());
    for (int i = 0; i < b.count(); ++i)
        names.insert(b.item(i).nodeName());
    for (const QString &name : names) {
        const QString x = saved.attribute(name, QStringLiteral("(none)")), y = module.attribute(name, QStringLiteral("(none)"));
        if (!SameValue(x, y))
            lines << QStringLiteral("%1@%2: %3 / %4").arg(path, name, x, y);
    }
    QDomElement x = saved.firstChildElement(), y = module.firstChildElement();
    if (x.isNull() && y.isNull()) {
        if (!SameValue(saved.text(), module.text()))
            lines << QStringLiteral("%1: %2 / %3").arg(path, saved.text(), module.text());
        return;
    }
    for (int i = 0; !x.isNull() || !y.isNull(); ++i, x = x.nextSiblingElement(), y = y.nextSiblingElement()) {
        if (x.isNull() || y.isNull() || x.tagName() != y.tagName()) {
            lines << QStringLiteral("%1/%2: element %3 / %4")
                         .arg(path).arg(i).arg(x.isNull() ? QStringLiteral("(none)") : x.tagName(),
                                               y.isNull() ? QStringLiteral("(none)") : y.tagName());
            return;
        }
        Differences(x, y, QStringLiteral("%1/%2[%3]").arg(path, x.tagName()).arg(i), lines);
    }
}

QDomElement Section(QDomDocument &document, const QString &path, TDeviceFileKind kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return {};
    return document.documentElement().firstChildElement(QStringLiteral("Device")).firstChildElement(SectionName(kind));
}

} // namespace

class TestUnreadAdjustmentCatalog : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }

    // The window of the module in `mode`, every read of a word of `refused` answered with an exception
    // while `faulty` holds; `page` shown and its "Обновить" (`update`, unless empty) clicked; a read of
    // the blocks asked for and refused (a read that waits for an earlier one, refused, is never
    // asked), and every read asked before answered.
    void Open(SimulatedModule &module, uint16_t moduleId, int32_t mode, const std::vector<TRegisterBlock> &refused,
              std::shared_ptr<std::atomic<bool>> faulty, const char *page, const char *update)
    {
        module.SetIdentification(moduleId, ModuleSerial, 0x01000203, uint16_t(mode));
        module.SetFaultEach(ReadOfAny(refused), SimulatedModule::Fault::Exception, std::move(faulty));
        F.ConnectKeepingLink(module);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage(page);
        if (*update)
            F.ClickWhenEnabled(update);
        QVERIFY2(module.WaitForRequest(ReadOfAny(refused)), "no read of the refused blocks is ever asked");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QVERIFY2(AllSettled(*Window()->GetDevice()->Link, module),
                 "the reads the page set off never ended: new reads kept coming");
    }

    // Waits until the window's writes have ended (its write sequences, read-backs included), and the
    // module has received every command queued before.
    void WaitWritesEnded(const SimulatedModule &module)
    {
        const auto writing = [this] {
            const auto sequences = Window()->findChildren<TTimedWriteSequence *>();
            const TDeviceForm::TBusy busy = Window()->Busy();
            return busy == TDeviceForm::TBusy::Writing || busy == TDeviceForm::TBusy::Exchange
                || std::any_of(sequences.begin(), sequences.end(), [](const TTimedWriteSequence *s) { return s->IsRunning(); });
        };
        ZV_TRY_VERIFY_WITH_TIMEOUT(!writing(), 60000);
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
    }

    // The line of the main log that ends with `text` is red.
    bool RedLogLine(const QString &text) const
    {
        for (QTextBlock b = F.Window->MainLog()->document()->begin(); b.isValid(); b = b.next())
            if (b.text().endsWith(QStringLiteral("> ") + text))
                return b.begin().fragment().charFormat().foreground().color() == QColor(255, 0, 0);
        return false;
    }

    // Ctrl+S in the main window.
    void PressSave()
    {
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
        PressKey(F.Window, Qt::Key_S, Qt::ControlModifier);
    }

    // What the user was shown: the boxes, a balloon, the log.
    QString Seen() const
    {
        const QString balloon = SharedBalloonHint()->IsPending() ? SharedBalloonHint()->Text().trimmed() : QString();
        const QStringList log = F.LogLines();
        return (QStringList{"boxes:"} + F.BoxTexts() + QStringList{"balloon: " + balloon, "log, its end:"}
                + log.mid(std::max<qsizetype>(0, log.size() - 12)))
            .join(u'\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        // Every question of a write or a save is answered yes.
        F.Otherwise = QMessageBox::Yes;
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        SharedBalloonHint()->HideHint();
        TDeviceForm::SetSaveFileNameHook({});
        F.Destroy();
    }

    void adjustmentWrite_data()
    {
        CatalogWindowRows();
    }

    void adjustmentWrite()
    {
        QFETCH(int, moduleId);
        const auto found = Cases().find(uint16_t(moduleId));
        // A window added to the catalog gets a case here, or this row fails.
        QVERIFY2(found != Cases().end(), "no case of this window is listed in Cases()");
        const TWindowCase &c = found->second;
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(uint16_t(moduleId));
        const std::shared_ptr<TDevice> fresh = row->CreateModel(nullptr, nullptr);
        const std::vector<TRegisterBlock> blocks = fresh->CalibrationBlocks();
        QVERIFY2(!blocks.empty(), "the model lists no CalibrationBlocks, yet its window has an adjustment page");

        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, uint16_t(moduleId), WorkModeAdjustment, blocks, faulty, "tsCalibration", "btnUpdateCalibrVals");
        if (QTest::currentTestFailed())
            return;

        // Nothing read: nothing written, the registers named.
        const QString refusal = TDeviceForm::UnreadText(TDeviceFileKind::Calibration, MergedRuns(blocks),
                                                        TDeviceForm::TypeOrWriteAgainText);
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        WaitWritesEnded(module);
        QCOMPARE(Writes(module), QStringList{});
        QVERIFY2(F.BoxTexts() == QStringList{refusal}, qPrintable(Seen()));
        QVERIFY2(RedLogLine(refusal), qPrintable(Seen()));

        // The user gives every control that shows its value unknown a value, and writes that.
        QWidget *page = Window()->findChild<QWidget *>(QStringLiteral("tsCalibration"));
        std::vector<std::pair<TInput, QString>> given;
        QStringList closed;
        for (const TInput &input : UnknownInputs(page)) {
            if (!input.Open()) {
                closed << input.Name;
                continue;
            }
            const QString text = TypedText(c, input.Cell ? input.Control->objectName() : input.Name);
            const QString failure = input.Give(text);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            given.emplace_back(input, text);
        }
        // What the input itself set off (a grid cell that drives an output) ends first.
        WaitWritesEnded(module);
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        WaitWritesEnded(module);
        QVERIFY2(F.BoxTexts().filter(QStringLiteral("не прочитаны")).isEmpty(),
                 qPrintable(Seen() + QStringLiteral("\ncontrols shown unknown that take no input: ") + closed.join(u' ')));
        QCOMPARE(RunsText(NotWritten(blocks, module.Requests())), QString());
        const QStringList typedWrite = Writes(module);
        // A factory number the module acknowledged is its own: the refused read-back asks nothing about
        // a file's number (no file was opened).
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QCoreApplication::processEvents();
        QVERIFY2(F.BoxTexts().filter(QStringLiteral("Серийный номер модуля в файле")).isEmpty(), qPrintable(Seen()));

        // The module's own values of every word that write sent or the blocks hold, read; the same
        // input again.
        std::set<uint16_t> words = Words(blocks);
        for (const SimulatedModule::Request &r : module.Requests())
            if (r.Function == 6 || r.Function == 16)
                for (uint32_t a = r.Address; a < uint32_t(r.Address) + r.Count; ++a)
                    words.insert(uint16_t(a));
        for (uint16_t a : words)
            if (a >= 8)
                module.SetRegister(a, Pattern(a));
        module.SetRegisters(TDevice::RegSerialNumber, {uint16_t(ModuleSerial), uint16_t(ModuleSerial >> 16)});
        *faulty = false;
        // The configuration page's reads too: a word the write sends that only they give is no typing.
        F.ShowPage("tsConfig");
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        F.ShowPage("tsCalibration");
        F.ClickWhenEnabled("btnUpdateCalibrVals");
        // Reads that follow others' answers (the power meter's sub-ranges after 54) end before the
        // input is given again, or their view would replace it.
        QVERIFY2(AllSettled(*Window()->GetDevice()->Link, module),
                 "the reads of the adjustment page never ended: new reads kept coming");
        QCOMPARE(RunsText(Window()->GetDevice()->Unread(blocks)), QString());
        for (const auto &[input, text] : given) {
            const QString failure = input.Give(text);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        WaitWritesEnded(module);
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        WaitWritesEnded(module);
        const QStringList readWrite = Writes(module);
        QVERIFY2(readWrite == typedWrite, qPrintable(QStringLiteral("typed while unread:\n%1\ntyped once read:\n%2\n%3")
                                                        .arg(typedWrite.join(u'\n'), readWrite.join(u'\n'), Seen())));
    }

    void unreadFileIsNotSaved_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<TDeviceFileKind>("kind");
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows()) {
            if (!row.CreateForm || !row.CreateModel)
                continue;
            const auto found = Cases().find(row.ModuleId);
            // A window added to the catalog gets a case here, or this row fails.
            if (found == Cases().end())
                QTest::newRow(qPrintable(IdText(row.ModuleId) + QStringLiteral(" unlisted")))
                    << int(row.ModuleId) << TDeviceFileKind::Configuration;
            else
                for (TDeviceFileKind kind : found->second.Saves)
                    QTest::newRow(qPrintable(IdText(row.ModuleId) + u' ' + Suffix(kind))) << int(row.ModuleId) << kind;
        }
    }

    void unreadFileIsNotSaved()
    {
        QFETCH(int, moduleId);
        QFETCH(TDeviceFileKind, kind);
        const auto found = Cases().find(uint16_t(moduleId));
        QVERIFY2(found != Cases().end(), "no case of this window is listed in Cases()");
        const TWindowCase &c = found->second;
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(uint16_t(moduleId));
        const std::shared_ptr<TDevice> fresh = row->CreateModel(nullptr, nullptr);
        const std::vector<TRegisterBlock> blocks = fresh->FileBlocks(kind);
        QVERIFY2(!blocks.empty(), qPrintable(QStringLiteral("the model's FileBlocks lists no word of its .%1 file").arg(Suffix(kind))));

        SimulatedModule module;
        if (kind == TDeviceFileKind::Configuration) {
            for (const THeld &held : c.Configuration)
                module.SetRegisters(held.Address, held.Words);
        } else {
            for (uint16_t a : Words(blocks))
                if (a >= 8)
                    module.SetRegister(a, Pattern(a));
        }
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        const int32_t mode = kind == TDeviceFileKind::Configuration ? WorkModeConfiguration
                           : kind == TDeviceFileKind::Calibration   ? WorkModeAdjustment
                                                                    : WorkModeMonitoring;
        const char *page = kind == TDeviceFileKind::Configuration ? "tsConfig"
                         : kind == TDeviceFileKind::Calibration   ? "tsCalibration"
                                                                  : "tsMonitoring";
        const char *update = kind == TDeviceFileKind::Configuration ? "btnUpdate"
                           : kind == TDeviceFileKind::Calibration   ? c.CalibrationFileUpdate
                                                                    : "";
        Open(module, uint16_t(moduleId), mode, blocks, faulty, page, update);
        if (QTest::currentTestFailed())
            return;

        const QString path = FTemp.filePath(QStringLiteral("%1.%2").arg(IdText(uint16_t(moduleId)), Suffix(kind)));
        QFile::remove(path);
        int asked = 0;
        TDeviceForm::SetSaveFileNameHook([&asked, path](auto &&...) {
            ++asked;
            return path;
        });

        // Nothing read: nothing saved, no name asked, the registers named; a readings file names the
        // configuration words it carries as such.
        QString refusal;
        if (kind == TDeviceFileKind::Monitoring) {
            const std::vector<TRegisterBlock> configurationBlocks = fresh->ConfigurationBlocks();
            std::vector<TRegisterBlock> readings, configuration;
            for (const TRegisterBlock &run : MergedRuns(blocks))
                for (uint16_t a = run.Address; a < run.Address + run.Count; ++a) {
                    const bool inConfiguration =
                        std::any_of(configurationBlocks.begin(), configurationBlocks.end(),
                                    [a](const TRegisterBlock &b) { return a >= b.Address && a < b.Address + b.Count; });
                    AddWord(inConfiguration ? configuration : readings, a);
                }
            refusal = TDeviceForm::UnreadText(kind, readings, QString());
            if (!configuration.empty())
                refusal += TDeviceForm::UnreadText(TDeviceFileKind::Configuration, configuration, QString());
            refusal += TDeviceForm::SaveReadingsAgainText;
        } else {
            const bool readOnly = std::count(c.ReadOnly.begin(), c.ReadOnly.end(), kind) > 0;
            refusal = TDeviceForm::UnreadText(kind, MergedRuns(blocks),
                                              readOnly ? TDeviceForm::SaveReadAgainText : TDeviceForm::SaveAgainText);
        }
        F.Calls.clear();
        PressSave();
        QCOMPARE(asked, 0);
        QVERIFY(!QFile::exists(path));
        QVERIFY2(F.BoxTexts() == QStringList{refusal}, qPrintable(Seen()));
        QVERIFY2(RedLogLine(refusal), qPrintable(Seen()));

        // Read: saved with the module's values.
        *faulty = false;
        if (*update)
            F.ClickWhenEnabled(update);
        ZV_TRY_VERIFY2_WITH_TIMEOUT(Window()->GetDevice()->Unread(blocks).empty(),
                                    qPrintable(QStringLiteral("never read: ") + RunsText(Window()->GetDevice()->Unread(blocks))),
                                    20000);
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        F.Calls.clear();
        PressSave();
        QCOMPARE(asked, 1);
        QVERIFY2(QFile::exists(path), qPrintable(Seen()));
        if (kind == TDeviceFileKind::Calibration && c.PagedCalibration)
            return;

        // The module's values, as the model decodes them from replies to the same reads.
        const std::shared_ptr<TDevice> reference = row->CreateModel(nullptr, Window()->GetDevice().get());
        uint64_t id = 0;
        for (const SimulatedModule::Request &r : module.Requests()) {
            if (r.Function != 3 || r.Address == 0)
                continue;
            TConnectionQueueElement reply = TConnectionQueueElement::Read(r.Address, r.Count);
            reply.Data = module.Registers(r.Address, r.Count);
            reply.Id = ++id;
            reference->HandleReply(reply);
        }
        const QString expectedPath = FTemp.filePath(QStringLiteral("module.") + Suffix(kind));
        QString error;
        QVERIFY2(reference->SaveFile(kind, expectedPath, &error), qPrintable(error));
        QDomDocument saved, expected;
        const QDomElement savedSection = Section(saved, path, kind), expectedSection = Section(expected, expectedPath, kind);
        QVERIFY(!savedSection.isNull() && !expectedSection.isNull());
        QStringList differences;
        Differences(savedSection, expectedSection, SectionName(kind), differences);
        QVERIFY2(differences.isEmpty(), qPrintable(QStringLiteral("saved / module:\n") + differences.join(u'\n')));
    }
};

QTEST_MAIN(TestUnreadAdjustmentCatalog)
#include "tst_UnreadAdjustmentCatalog.moc"
