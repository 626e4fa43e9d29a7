/*
 * Drives the program's main window against a simulated Modbus module and checks two things: what a
 * work mode switch sends and shows, and how the log panel behaves. A test creates the module,
 * opens the window through Prepare, connects with ConnectTcp, then presses a key or triggers an
 * action. It judges the result from the module's recorded requests and register 5, the log text
 * and the mode shown in the shell. Requests are recorded from the moment of connection, so tests
 * that check a switch wait for the connection to settle and clear the record first. The window
 * fixture and the temporary directory are shared by the tests, and the window is destroyed after
 * each one.
 */
#include "device/Device.h"
#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "modules/discrete/frmPlc2CPU.h"

#include "DialogDriver.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using Request = SimulatedModule::Request;

// Start address and count must both match, so a poll of register 5 alone, (5, 1), is not taken for
// the identification read (0, 8) although that range covers register 5.
bool IsRead(const Request &r, uint16_t address, uint16_t count)
{
    return r.Function == 3 && r.Address == address && r.Count == count;
}

// Accepts function 6 (single register) and function 16 (several registers) alike, so an
// expectation does not depend on which one carried the write. The value list must match in full,
// length included.
bool IsWrite(const Request &r, uint16_t address, const std::vector<uint16_t> &values)
{
    return (r.Function == 6 || r.Function == 16) && r.Address == address && r.Values == values;
}

// Text for failure messages: a function 16 write of 1 and 2 from register 6 reads "fn16@6x2[1,2]",
// and a read has empty brackets when it carries no values.
QString Describe(const std::vector<Request> &requests)
{
    QStringList parts;
    for (const Request &r : requests) {
        QStringList values;
        for (uint16_t v : r.Values)
            values << QString::number(v);
        parts << QStringLiteral("fn%1@%2x%3[%4]").arg(r.Function).arg(r.Address).arg(r.Count).arg(values.join(','));
    }
    return parts.join(QStringLiteral(" "));
}

// Lines of an RTF file as a reader sees them: \uN escapes decoded, one entry per \par, each with the
// colour (r, g, b) its \cf index selects and its bold state.
struct RtfLine
{
    QString Text;
    // Stays invalid when the line uses index 0 (automatic) or an index outside the colour table.
    QColor Color;
    bool Bold = false;
};

// A small scanner rather than a full RTF reader. It keeps one current colour and weight and
// ignores group nesting, so a closing brace does not restore earlier formatting. A line is added
// to the result when its \par arrives.
QList<RtfLine> ReadRtfLines(const QByteArray &rtf)
{
    QList<QColor> table;
    // Captures the table up to its closing brace. The optional semicolon in front is the empty
    // entry for index 0, which is added by hand below so that list positions equal \cf numbers.
    const QRegularExpression tableRx(QStringLiteral("\\{\\\\colortbl\\s*;?([^}]*)\\}"));
    const QRegularExpressionMatch tm = tableRx.match(QString::fromLatin1(rtf));
    if (tm.hasMatch()) {
        table << QColor(); // index 0: automatic
        const QRegularExpression entryRx(QStringLiteral("\\\\red(\\d+)\\\\green(\\d+)\\\\blue(\\d+);"));
        auto it = entryRx.globalMatch(tm.captured(1));
        while (it.hasNext()) {
            const auto m = it.next();
            table << QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        }
    }
    QList<RtfLine> lines;
    RtfLine current;
    int color = 0;
    bool bold = false;
    // Tells whether the current line already has a character. The first one fixes the line's
    // colour and weight, and later changes within the same line are not recorded.
    bool started = false;
    int uc = 1;
    int skip = 0;
    // Scanning starts behind the colour table, so its \red, \green and \blue entries and their
    // semicolons do not end up as text.
    const QString body = QString::fromLatin1(rtf.mid(tm.capturedEnd()));
    for (int i = 0; i < body.size();) {
        const QChar c = body[i];
        // A control word is a backslash, letters, an optional signed number and an optional space.
        // For "\cf2 Text" the word is "cf", the number is "2", and scanning goes on at the "T".
        if (c == '\\' && i + 1 < body.size() && body[i + 1].isLetter()) {
            int j = i + 1;
            while (j < body.size() && body[j].isLetter())
                ++j;
            const QString word = body.mid(i + 1, j - i - 1);
            int k = j;
            if (k < body.size() && (body[k] == '-' || body[k].isDigit()))
                ++k;
            while (k < body.size() && body[k].isDigit())
                ++k;
            const QString num = body.mid(j, k - j);
            // One space after a control word is its delimiter and not text; a second space would
            // be kept as part of the line.
            if (k < body.size() && body[k] == ' ')
                ++k;
            // The position moves on before the word is looked at, so words without a branch below
            // are skipped together with their number.
            i = k;
            if (word == QLatin1String("cf"))
                color = num.toInt();
            else if (word == QLatin1String("b"))
                bold = num.isEmpty() || num.toInt() != 0;
            else if (word == QLatin1String("uc"))
                uc = num.toInt();
            else if (word == QLatin1String("u")) {
                if (!started) {
                    current.Color = table.value(color);
                    current.Bold = bold;
                    started = true;
                }
                // RTF writes the code unit as a signed 16-bit decimal, so values above 32767 may
                // appear negative. 1057 gives U+0421, and -1 passes through the casts to 0xFFFF.
                current.Text += QChar(char16_t(uint16_t(int16_t(num.toInt()))));
                // The next characters only repeat this one for older readers; without the skip,
                // each decoded letter would be followed by its substitute.
                skip = uc;
            } else if (word == QLatin1String("par")) {
                // Empty paragraphs are added too, so callers filter them. Colour and weight carry
                // over to the next line, since \par does not reset character formatting.
                lines << current;
                current = RtfLine{};
                started = false;
            }
            continue;
        }
        // Braces only delimit groups, and raw line breaks in an RTF file have no meaning; the
        // visible break is \par.
        if (c == '{' || c == '}' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        QChar ch = c;
        // A backslash before a non-letter escapes it, so "\{" yields a literal brace. The check
        // above has already let the backslash itself through.
        if (c == '\\' && i + 1 < body.size()) {
            ch = body[i + 1];
            ++i;
        }
        ++i;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (!started) {
            current.Color = table.value(color);
            current.Bold = bold;
            started = true;
        }
        current.Text += ch;
    }
    return lines;
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot with the suffix _data supplies the
// rows for the one of the same name. A test's SimulatedModule is a local variable, so it is gone
// before cleanup() destroys the window that was connected to it.
class TestWorkModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void workModeWritesRegisterSequence_data();
    void workModeWritesRegisterSequence();
    void workModeSwitchIdentifiesAfterAFailedStep_data();
    void workModeSwitchIdentifiesAfterAFailedStep();
    void workModeSwitchEndsAtARefusedIdentification();
    void workModeSwitchStandsAgainstAnEarlierPoll();
    void workModeItemsShowTheModeHeld();
    void workModeDoesNothingWhileDisconnected();
    void registerFiveWithoutWorkModeIsIgnored_data();
    void registerFiveWithoutWorkModeIsIgnored();
    void adjustmentWithoutUnlockConstantWritesNothing();
    void adjustmentItemsFollowOfficeFlag_data();
    void adjustmentItemsFollowOfficeFlag();
    void closeCommandClosesActiveWindow();
    void logPanelHidesAndShows();
    void logSavedAsRtf_data();
    void logSavedAsRtf();
    void logClears();

private:
    void Prepare(bool office, bool unlock);
    void ConnectTcp(int port);
    QAction *Action(const char *name) const;
    // What differs from the shell showing `mode` (status panel 2, the tool button and the default item
    // of its menu, the tick in the main menu); empty when nothing does.
    QString ModeShownDiffers(int mode) const;

    // Lives as long as the test object and is removed with it. The service file and the saved logs
    // go here, so they stay in place from one test to the next; Prepare writes the service file
    // anew each time.
    QTemporaryDir FTemp;
    MainWindowFixture F;
};

void TestWorkModes::initTestCase()
{
    QVERIFY(FTemp.isValid());
    MainWindowFixture::SetUpEnvironment(FTemp);
}

// Qt Test calls this after each test function and each data row, also after a failed one, so the
// next Prepare does not meet the previous window.
void TestWorkModes::cleanup()
{
    F.Destroy();
}

// The service file and the settings are written before the window is created, because the window
// is expected to start with them. `unlock` selects the service file's content and `office` the
// office flag.
void TestWorkModes::Prepare(bool office, bool unlock)
{
    QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, unlock));
    QVERIFY(MainWindowFixture::WriteSettings({}, office));
    QVERIFY(F.CreateShown());
    // Key presses reach the menu shortcuts only while the window is active.
    F.Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(F.Window));
    // Reads the flag back from the window, so a setting that was not picked up fails here and not
    // later as a puzzling menu state.
    QCOMPARE(F.Window->FOptions->OfficeMode, office);
}

// Looks the action up by object name. An unknown name ends the whole run with a message, so
// callers can use the result without a null check.
QAction *TestWorkModes::Action(const char *name) const
{
    auto *a = F.Window->findChild<QAction *>(QLatin1String(name));
    if (!a)
        qFatal("no action %s", name);
    return a;
}

// Collects each difference instead of stopping at the first, so one failure message tells which
// parts of the shell disagree. The ticks of the three items are compared for any mode, but the
// panel, the button and the default item only for a mode in the table.
QString TestWorkModes::ModeShownDiffers(int mode) const
{
    const struct
    {
        int Mode;
        const char *MenuItem;
        const char *ButtonItem;
        QString Text;
    } items[] = {
        {WorkModeMonitoring, "miWorkModeMonitoring", "miMainMenuWorkModeMonitoring", QStringLiteral("Мониторинг")},
        {WorkModeConfiguration, "miWorkModeConfig", "miMainMenuWorkModeConfig", QStringLiteral("Изменение конфигурации")},
        {WorkModeAdjustment, "miWorkModeCalibration", "miMainMenuWorkModeCalibration", QStringLiteral("Регулировка")},
    };
    QStringList differs;
    for (const auto &item : items) {
        // An item must be ticked exactly when its mode is the expected one. With configuration
        // expected, an unticked miWorkModeConfig and a ticked miWorkModeMonitoring are both
        // reported.
        if (Action(item.MenuItem)->isChecked() != (item.Mode == mode))
            differs << QStringLiteral("%1 %2").arg(QLatin1String(item.MenuItem),
                                                   Action(item.MenuItem)->isChecked() ? "ticked" : "not ticked");
        if (item.Mode != mode)
            continue;
        if (F.Window->StatusPanelText(2) != item.Text)
            differs << QStringLiteral("panel 2 \"%1\"").arg(F.Window->StatusPanelText(2));
        const auto *button = F.Window->findChild<QToolButton *>(QStringLiteral("tbSwitchWorkMode"));
        if (button->text() != item.Text)
            differs << QStringLiteral("tbSwitchWorkMode \"%1\"").arg(button->text());
        const QAction *byDefault = F.Window->findChild<QMenu *>(QStringLiteral("pmWorkMode"))->defaultAction();
        if (byDefault != Action(item.ButtonItem))
            differs << QStringLiteral("default item %1").arg(byDefault ? byDefault->objectName() : QStringLiteral("none"));
    }
    return differs.join(QStringLiteral(", "));
}

void TestWorkModes::ConnectTcp(int port)
{
    ConnectTcpThroughDialog(F.Window, port);
    // The closed dialog leaves no active window behind; the shortcuts need the main window active.
    F.Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(F.Window));
}

void TestWorkModes::workModeWritesRegisterSequence_data()
{
    // A row names either a key or an action. Key 0 means that the action in `item` is triggered
    // instead, which sends the menu and the tool button through the same checks as the shortcuts.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("mode");
    QTest::newRow("F9 monitoring") << int(Qt::Key_F9) << QString() << 0;
    QTest::newRow("F10 configuration") << int(Qt::Key_F10) << QString() << 1;
    QTest::newRow("F11 adjustment") << int(Qt::Key_F11) << QString() << 16;
    QTest::newRow("menu configuration") << 0 << "miWorkModeConfig" << 1;
    QTest::newRow("menu adjustment") << 0 << "miWorkModeCalibration" << 16;
    QTest::newRow("tool button monitoring") << 0 << "miMainMenuWorkModeMonitoring" << 0;
    QTest::newRow("tool button adjustment") << 0 << "miMainMenuWorkModeCalibration" << 16;
}

// Compares the exact list of requests. For mode 1 it is the write of 1 to register 5, then the
// identification read; for mode 16 a write of registers 6 and 7 comes first, making three
// requests.
void TestWorkModes::workModeWritesRegisterSequence()
{
    QFETCH(int, key);
    QFETCH(QString, item);
    QFETCH(int, mode);

    SimulatedModule module;
    QVERIFY(module.IsRunning());
    // The CPU module has no model of its own, so nothing polls besides the commands under test.
    module.SetIdentification(0x0201, 4242, 0x01000203, 0);
    Prepare(true, true);
    ConnectTcp(module.Port());
    // Connecting identifies the module too. That read has to arrive before the record is cleared,
    // or the wait after the command could be met by it.
    QVERIFY(module.WaitForRequest(3, 0, 8));
    QTRY_VERIFY_WITH_TIMEOUT(formPlc2CPU != nullptr, 5000);
    QTRY_VERIFY(Action("miWorkModeMonitoring")->isEnabled());
    module.ClearRequests();

    if (key)
        QTest::keyClick(F.Window, Qt::Key(key));
    else
        Action(item.toLatin1().constData())->trigger();
    // The identification closes the sequence, so once it has arrived the snapshot also holds the
    // writes that came before it.
    QVERIFY(module.WaitForRequest(3, 0, 8));
    const std::vector<Request> requests = module.Requests();
    std::vector<std::function<bool(const Request &)>> expected;
    if (mode == 16)
        expected.push_back([](const Request &r) {
            // Only the shape of the unlock write is checked, not its two values.
            return r.Function == 16 && r.Address == 6 && r.Count == 2;
        });
    expected.push_back([mode](const Request &r) { return IsWrite(r, 5, {uint16_t(mode)}); });
    expected.push_back([](const Request &r) { return IsRead(r, 0, 8); });
    // The lengths are compared first, so the loop below can index both lists with the same number.
    QVERIFY2(requests.size() == expected.size(), qPrintable(Describe(requests)));
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(expected[i](requests[i]), qPrintable(Describe(requests)));
    QCOMPARE(module.Register(5), uint16_t(mode));
}

// A switch whose unlock or mode write the module refuses, or takes without answering, ends there: a
// red line names the step, nothing else of the switch is sent, and the identification is still read,
// so the shell shows the mode the module holds. The thermal window keeps its model on a failed command
// (the shell identifies again only when no module window shows the model).
void TestWorkModes::workModeSwitchIdentifiesAfterAFailedStep_data()
{
    // `failed` is the first register of the write that goes wrong, and `taken` says the module
    // stores the value but does not answer. `held` is the mode in register 5 afterwards: a refused
    // write leaves monitoring, while the unanswered one leaves configuration although the switch
    // counts it as failed.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("held");
    const QString unlock = QStringLiteral("Смена режима работы прервана на записи кода разблокировки (регистры 6–7), "
                                          "режим работы не отправлен, идентификация модуля запрошена заново: ");
    const QString mode = QStringLiteral("Смена режима работы прервана на записи режима работы (регистр 5), "
                                        "идентификация модуля запрошена заново: ");
    QTest::newRow("F11, unlock refused") << int(Qt::Key_F11) << 6 << false << unlock << int(WorkModeMonitoring);
    QTest::newRow("F11, mode write refused") << int(Qt::Key_F11) << 5 << false << mode << int(WorkModeMonitoring);
    QTest::newRow("F10, mode write refused") << int(Qt::Key_F10) << 5 << false << mode << int(WorkModeMonitoring);
    QTest::newRow("F10, mode taken unanswered") << int(Qt::Key_F10) << 5 << true << mode << int(WorkModeConfiguration);
}

void TestWorkModes::workModeSwitchIdentifiesAfterAFailedStep()
{
    QFETCH(int, key);
    QFETCH(int, failed);
    QFETCH(bool, taken);
    QFETCH(QString, line);
    QFETCH(int, held);

    SimulatedModule module;
    QVERIFY(module.IsRunning());
    module.SetIdentification(0x0701, 4242, 0x01000203, WorkModeMonitoring);
    Prepare(true, true);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->DeviceFormOpen(), 5000);
    QTRY_VERIFY(Action("miWorkModeMonitoring")->isEnabled());
    // Holding the old model by shared pointer keeps it alive, so a new model cannot get the same
    // address and the comparison at the end is reliable.
    const std::shared_ptr<TDevice> before = F.Window->Device();
    module.ClearRequests();
    if (taken) {
        // The hook puts the mode into register 5 itself and silences the module, so the new mode
        // is held while the program gets no answer to its write.
        module.OnRequest(SimulatedModule::Write(uint16_t(failed)), [&module, failed] {
            module.SetRegister(uint16_t(failed), WorkModeConfiguration);
            module.SetFault(SimulatedModule::Fault::Silence, 1);
        });
    } else {
        module.SetFaultAt(SimulatedModule::Write(uint16_t(failed)), SimulatedModule::Fault::Exception);
    }

    F.PressKey(Qt::Key(key));
    // Searches the log anew on each call, because the line appears some time after the key press.
    // The "> " ends the log's time prefix, so the text must start the message; the error text that
    // follows it is left open. An invalid block means not found yet.
    const auto failureLine = [&] {
        for (QTextBlock b = F.Window->MainLog()->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(QStringLiteral("> ") + line))
                return b;
        return QTextBlock();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(failureLine().isValid(), qPrintable(F.Window->MainLog()->toPlainText()), 10000);
    QCOMPARE(failureLine().begin().fragment().charFormat().foreground().color(), QColor(Qt::red));

    // After the failed write only the identification: no later step of the switch. (The window's
    // polls are left out.)
    const auto sent = [&module] {
        // Drops reads other than the identification and keeps writes of any kind, so an unexpected
        // later step of the switch would still show up.
        std::vector<Request> requests = module.Requests();
        requests.erase(std::remove_if(requests.begin(), requests.end(),
                                      [](const Request &r) { return r.Function == 3 && !IsRead(r, 0, 8); }),
                       requests.end());
        return requests;
    };
    QVERIFY2(module.WaitForRequest([](const Request &r) { return IsRead(r, 0, 8); }, 10000),
             qPrintable(Describe(sent())));
    const std::vector<Request> switched = sent();
    // The failed write must come directly before the identification. With F11 and a refused unlock
    // the list ends in the write to 6 and the read; with a refused mode write, the write to 5
    // stands between the unlock and the read. The size check keeps the index from going below
    // zero.
    QVERIFY2(switched.size() >= 2 && switched[switched.size() - 2].Address == failed && IsRead(switched.back(), 0, 8),
             qPrintable(Describe(switched)));
    QCOMPARE(module.Register(5), uint16_t(held));

    // Its reply shows the mode the module holds and gives the window a fresh model.
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->Device() != before, 5000);
    QCOMPARE(ModeShownDiffers(held), QString());
}

// The identification that ends a switch refused: the red line says the mode was written, the switch
// sends nothing more, and the shell goes on showing the mode the module last reported.
void TestWorkModes::workModeSwitchEndsAtARefusedIdentification()
{
    SimulatedModule module;
    QVERIFY(module.IsRunning());
    module.SetIdentification(0x0701, 4242, 0x01000203, WorkModeMonitoring);
    Prepare(true, true);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->DeviceFormOpen(), 5000);
    QTRY_VERIFY(Action("miWorkModeConfig")->isEnabled());
    const std::shared_ptr<TDevice> before = F.Window->Device();
    module.ClearRequests();
    // Set after the connection is up, so the first identification succeeds and the refusal meets
    // the one that ends the switch.
    module.SetFaultAt(SimulatedModule::Read(0, 8), SimulatedModule::Fault::Exception);

    F.PressKey(Qt::Key_F10);
    const QString line = QStringLiteral("> Смена режима работы прервана на чтении идентификации (регистры 0–7), "
                                        "режим работы записан: ");
    QTRY_VERIFY2_WITH_TIMEOUT(!F.LogLines().filter(line).isEmpty(), qPrintable(F.LogLines().join('\n')), 10000);
    QVERIFY(AllReceived(*F.Window->Connection(), module));
    const std::vector<Request> requests = module.Requests();
    // Exactly one read shows that the refused identification is not repeated.
    QCOMPARE(std::count_if(requests.begin(), requests.end(), [](const Request &r) { return IsRead(r, 0, 8); }), 1);
    // Each entry reads function@register[values], so this is a single function 6 write of 1 to
    // register 5.
    QCOMPARE(Writes(module), QStringList({"6@5[1]"}));
    QCOMPARE(module.Register(5), uint16_t(WorkModeConfiguration));
    // The model stays the same object. From here the module holds configuration while the shell
    // still shows monitoring, since no reply has told it otherwise.
    QCOMPARE(F.Window->Device(), before);
    QCOMPARE(ModeShownDiffers(WorkModeMonitoring), QString());
}

// A window that follows the mode its module reports: a poll asked before the user's switch tells the
// mode the switch replaces (here another master has just changed it) and is answered while the switch
// is under way. The user's choice stands: the mode the poll told is not written back.
void TestWorkModes::workModeSwitchStandsAgainstAnEarlierPoll()
{
    SimulatedModule module;
    QVERIFY(module.IsRunning());
    module.SetIdentification(0x0301, 4242, 0x01000203, WorkModeMonitoring);
    // This value is reached through the class and not through a window, so it is set here to start
    // from monitoring whatever an earlier test left in it.
    TDevice::LastSeenWorkMode(0x0301) = WorkModeMonitoring;
    Prepare(true, true);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->DeviceFormOpen(), 5000);
    F.WaitSteady(module);
    QTRY_VERIFY(Action("miWorkModeCalibration")->isEnabled());

    HeldReply poll;
    // The register changes before the reply is held, so the poll carries configuration, a mode the
    // user did not choose.
    module.OnRequest(SimulatedModule::Read(5, 1), [&module, hold = poll.Hold()] {
        module.SetRegister(5, WorkModeConfiguration);
        hold();
    });
    QVERIFY(WaitFor([&] { return poll.Reached(); }, 10000));
    // The order matters: the poll has reached the module, the record is cleared, the key is
    // pressed while the reply is still held, and only then is it released. Releasing earlier would
    // make it an ordinary poll before the switch.
    module.ClearRequests();
    F.PressKey(Qt::Key_F11);
    poll.Release();

    // Asks the window for its model on each try, because the identification that ends the switch
    // may replace it.
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->Device()->WorkMode == WorkModeAdjustment, 10000);
    QVERIFY(AllReceived(*F.Window->Connection(), module));
    QCOMPARE(module.Register(5), uint16_t(WorkModeAdjustment));
    // The pattern finds a write to register 5 with any value but 16: "6@5[1]" matches and fails
    // the test, while "6@5[16]" does not.
    QVERIFY2(Writes(module).filter(QRegularExpression(QStringLiteral("@5\\[(?!16\\])"))).isEmpty(),
             qPrintable(Writes(module).join(' ')));
}

// The shell shows the mode the module reported at each identification, in the status panel, on the
// tool button, as its menu's default item and as the main menu's tick; a chosen item is not ticked
// before the module has told its mode. A module that takes the write but stays in its mode is shown
// in it.
void TestWorkModes::workModeItemsShowTheModeHeld()
{
    SimulatedModule module;
    QVERIFY(module.IsRunning());
    // The thermal window does not poll the mode: only the switches under test identify the module.
    module.SetIdentification(0x0701, 4242, 0x01000203, WorkModeMonitoring);
    Prepare(true, true);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->DeviceForm() != nullptr, 5000);
    QCOMPARE(ModeShownDiffers(WorkModeMonitoring), QString());

    struct
    {
        Qt::Key Key;
        uint16_t Held;      // the mode the module then reports
        bool Stays;         // the module acknowledges the write and keeps its mode
    } steps[] = {
        {Qt::Key_F11, WorkModeAdjustment, false}, {Qt::Key_F10, WorkModeConfiguration, false},
        {Qt::Key_F9, WorkModeMonitoring, false},  {Qt::Key_F10, WorkModeMonitoring, true},
        {Qt::Key_F10, WorkModeConfiguration, false}, {Qt::Key_F11, WorkModeConfiguration, true},
        {Qt::Key_F11, WorkModeAdjustment, false}, {Qt::Key_F9, WorkModeMonitoring, false},
    };
    // The mode the shell should be showing, carried from step to step, since each step starts from
    // what the previous one left.
    uint16_t shown = WorkModeMonitoring;
    for (const auto &step : steps) {
        const QString what = QStringLiteral("%1 from mode %2").arg(QKeySequence(step.Key).toString()).arg(shown);
        if (step.Stays) {
            const uint16_t kept = shown;
            // Puts the old mode back when the identification is read, after the write has been
            // accepted. In the fourth step F10 writes 1, the hook restores 0, and the shell must
            // stay on monitoring.
            module.OnRequest(SimulatedModule::Read(0, 8), [&module, kept] { module.SetRegister(5, kept); });
        }
        const std::shared_ptr<TDevice> before = F.Window->Device();
        F.PressKey(step.Key);
        // Checked before waiting for the new model: the key press alone must not change what is
        // shown.
        QVERIFY2(ModeShownDiffers(shown).isEmpty(), qPrintable(what + ", before the reply: " + ModeShownDiffers(shown)));
        // A new model object marks the arrival of the identification. The mode itself would not
        // do, as it stays the same in the steps where the module keeps it.
        QTRY_VERIFY2_WITH_TIMEOUT(F.Window->Device() != before, qPrintable(what), 10000);
        QCOMPARE(F.Window->Device()->WorkMode, int32_t(step.Held));
        QVERIFY2(ModeShownDiffers(step.Held).isEmpty(), qPrintable(what + ": " + ModeShownDiffers(step.Held)));
        shown = step.Held;
    }
}

void TestWorkModes::workModeDoesNothingWhileDisconnected()
{
    SimulatedModule module;
    module.SetIdentification(0x0201, 1, 0x01000203, 0);
    Prepare(true, true);

    // Before any link.
    for (int key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11})
        QTest::keyClick(F.Window, Qt::Key(key));

    // After a connection that was closed again.
    ConnectTcp(module.Port());
    QVERIFY(module.WaitForRequest(3, 0, 8));
    QTRY_VERIFY(Action("miDisconnect")->isEnabled());
    Action("miDisconnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!F.Window->Connection()->IsConnected(), 5000);
    // The actions must be disabled before the record is cleared and the keys are tried again, so
    // the check covers the settled disconnected state.
    QTRY_VERIFY(!Action("miWorkModeMonitoring")->isEnabled());
    module.ClearRequests();
    for (int key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11})
        QTest::keyClick(F.Window, Qt::Key(key));
    // Triggering a disabled QAction does nothing, so this covers the direct route as well as the
    // shortcuts.
    for (QAction *a : {Action("miWorkModeMonitoring"), Action("miWorkModeConfig"), Action("miWorkModeCalibration")})
        a->trigger();
    // The predicate accepts any request, so a single one within 300 ms fails the test.
    QVERIFY(!module.WaitForRequest([](const Request &) { return true; }, 300));
}

// Every model of the catalog: a module whose register 5 holds no work mode is shown as monitoring,
// nothing is written back into it, it is not identified again, and a window that polls register 5
// says so once for the connection.
void TestWorkModes::registerFiveWithoutWorkModeIsIgnored_data()
{
    QTest::addColumn<int>("moduleId");
    QTest::addColumn<int>("value");
    const int values[] = {0x1234, 2, 0xFFFF};
    int n = 0;
    for (uint16_t id : KnownModuleIds()) {
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(id);
        // The test waits for a device window, so rows without a model or form factory are left
        // out.
        if (!row || !row->CreateModel || !row->CreateForm)
            continue;
        // The three values take turns over the kept rows: the first gets 0x1234, the second 2, the
        // third 0xFFFF, the fourth 0x1234 again. The counter does not move for skipped ids.
        const int value = values[n++ % std::size(values)];
        QTest::addRow("%s 0x%04X", qPrintable(DeviceModelName(id)), value) << int(id) << value;
    }
}

void TestWorkModes::registerFiveWithoutWorkModeIsIgnored()
{
    QFETCH(int, moduleId);
    QFETCH(int, value);
    SimulatedModule module;
    QVERIFY(module.IsRunning());
    module.SetIdentification(uint16_t(moduleId), 4242, 0x01000203, uint16_t(value));
    Prepare(true, true);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<TDeviceForm *>() != nullptr, 5000);
    QCOMPARE(F.Window->StatusPanelText(2), QStringLiteral("Мониторинг"));

    // Several polls go by: of register 5 where the window polls it, of anything else where not.
    const auto count = [&module](const std::function<bool(const Request &)> &match) {
        const std::vector<Request> requests = module.Requests();
        return std::count_if(requests.begin(), requests.end(), match);
    };
    const auto polls = [](const Request &r) { return IsRead(r, 5, 1); };
    // Two polls of register 5 show that the message is not repeated with each poll. A window that
    // does not poll it never gets there, so 40 requests of any kind also end the wait.
    QTRY_VERIFY_WITH_TIMEOUT(count(polls) >= 2 || module.Requests().size() >= 40, 15000);

    const std::vector<Request> requests = module.Requests();
    QVERIFY2(count([](const Request &r) { return r.Function != 3 && r.Address >= 5 && r.Address <= 7; }) == 0,
             qPrintable(Describe(requests)));
    // The record was not cleared in this test, so the one read is the identification made on
    // connecting.
    QCOMPARE(count([](const Request &r) { return IsRead(r, 0, 8); }), 1);
    // The value is padded to four upper-case hex digits: 2 appears as 0x0002 and 65535 as 0xFFFF.
    const QString line = QStringLiteral("Модуль сообщил недопустимый режим работы 0x%1: он показан как мониторинг и "
                                        "не записывается в модуль.")
                             .arg(QString::number(value, 16).toUpper().rightJustified(4, u'0'));
    const QStringList lines = F.LogLines().filter(line);
    QCOMPARE(lines.size(), count(polls) > 0 ? 1 : 0);
}

// With the service file written without the unlock constant, F11 must stop before the first
// request. The refusal shows as a red log line, and register 5 keeps its 0.
void TestWorkModes::adjustmentWithoutUnlockConstantWritesNothing()
{
    SimulatedModule module;
    module.SetIdentification(0x0201, 1, 0x01000203, 0);
    Prepare(true, false);
    ConnectTcp(module.Port());
    QVERIFY(module.WaitForRequest(3, 0, 8));
    QTRY_VERIFY_WITH_TIMEOUT(formPlc2CPU != nullptr, 5000);
    QTRY_VERIFY(Action("miWorkModeCalibration")->isEnabled());
    module.ClearRequests();

    QTest::keyClick(F.Window, Qt::Key_F11);
    QVERIFY(!module.WaitForRequest([](const Request &) { return true; }, 300));
    QTextBlock line;
    // Runs to the end of the log, so the last matching line is the one whose colour is checked.
    // The comparison is by ending because a time prefix stands in front.
    for (QTextBlock b = F.Window->MainLog()->document()->begin(); b.isValid(); b = b.next())
        if (b.text().endsWith(TWorkModeSwitch::LockedText()))
            line = b;
    QVERIFY2(line.isValid(), qPrintable(F.Window->MainLog()->toPlainText()));
    QCOMPARE(line.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(module.Register(5), uint16_t(0));
}

void TestWorkModes::adjustmentItemsFollowOfficeFlag_data()
{
    QTest::addColumn<bool>("office");
    QTest::newRow("office") << true;
    QTest::newRow("not office") << false;
}

void TestWorkModes::adjustmentItemsFollowOfficeFlag()
{
    QFETCH(bool, office);
    SimulatedModule module;
    module.SetIdentification(0x0201, 1, 0x01000203, 0);
    Prepare(office, true);

    QCOMPARE(Action("miWorkModeCalibration")->isVisible(), office);
    QCOMPARE(Action("miMainMenuWorkModeCalibration")->isVisible(), office);
    // Without a connection the item is disabled even where the office flag makes it visible.
    QVERIFY(!Action("miWorkModeCalibration")->isEnabled());
    QVERIFY(!Action("N5")->isVisible());

    ConnectTcp(module.Port());
    QVERIFY(module.WaitForRequest(3, 0, 8));
    // Waits on the configuration item, which becomes enabled with either flag; the adjustment item
    // stays disabled without the office flag and would let the wait run out.
    QTRY_VERIFY(Action("miWorkModeConfig")->isEnabled());
    QCOMPARE(Action("miWorkModeCalibration")->isVisible(), office);
    QCOMPARE(Action("miWorkModeCalibration")->isEnabled(), office);
    QCOMPARE(Action("miMainMenuWorkModeCalibration")->isVisible(), office);

    // Without the office flag F11 reaches nothing.
    module.ClearRequests();
    QTest::keyClick(F.Window, Qt::Key_F11);
    if (office)
        QVERIFY(module.WaitForRequest(3, 0, 8));
    else
        QVERIFY(!module.WaitForRequest([](const Request &) { return true; }, 300));
}

void TestWorkModes::closeCommandClosesActiveWindow()
{
    SimulatedModule module;
    module.SetIdentification(0x0201, 1, 0x01000203, 0);
    Prepare(false, false);
    ConnectTcp(module.Port());
    QTRY_VERIFY_WITH_TIMEOUT(formPlc2CPU != nullptr, 5000);
    // QPointer turns null when the form is destroyed, which makes the closing visible without
    // touching a deleted object.
    QPointer<TformPlc2CPU> placeholder = formPlc2CPU;

    // The placeholder asks its own question through the program's message boxes; the answer decides.
    F.Calls.clear();
    // The fixture gives this answer to message boxes. With No the form must survive, and with Yes
    // the same command must destroy it.
    F.Answer = QMessageBox::No;
    Action("N3")->trigger();
    QCOMPARE(F.BoxTexts(), QStringList{TformPlc2CPU::CloseQuestion()});
    QVERIFY(placeholder);
    F.Answer = QMessageBox::Yes;
    Action("N3")->trigger();
    // Waits because a form may be deleted only after control returns to the event loop. The two
    // recorded calls below mean one question for each command.
    QTRY_VERIFY(placeholder.isNull());
    QCOMPARE(F.Calls.size(), size_t(2));
}

void TestWorkModes::logPanelHidesAndShows()
{
    Prepare(false, false);
    auto *panel = F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel"));
    auto *toggle = F.Window->findChild<QToolButton *>(QStringLiteral("tbToggleLogPanel"));
    QVERIFY(panel->isVisible());
    // Closing the panel with its own button must also update the tool button and the menu tick, or
    // the next click on the toggle would act on a stale state.
    F.Window->findChild<QToolButton *>(QStringLiteral("btnCloseLogging"))->click();
    QVERIFY(!panel->isVisible());
    QVERIFY(!toggle->isChecked());
    QVERIFY(!Action("miToggleLogPanel")->isChecked());
    toggle->click();
    QVERIFY(panel->isVisible());
    QVERIFY(Action("miToggleLogPanel")->isChecked());
}

void TestWorkModes::logSavedAsRtf_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The name typed in the dialog gets ".rtf" appended unless it already ends so in any letter
    // case; another extension is kept in front of it, as in log2.txt.rtf.
    QTest::newRow("no extension") << "log1" << "log1.rtf";
    QTest::newRow("txt extension") << "log2.txt" << "log2.txt.rtf";
    QTest::newRow("rtf in mixed case") << "log3.RtF" << "log3.RtF";
}

void TestWorkModes::logSavedAsRtf()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    Prepare(false, false);
    // Removes lines logged while the window started, since the saved file is later expected to
    // hold exactly three non-empty lines.
    F.Window->MainLog()->clear();
    F.Window->AddToLog(QStringLiteral("Соединение установлено."), LogColor::Green, false);
    F.Window->AddToLog(QStringLiteral("Не удалось выполнить команду, тайм-аут"), LogColor::Red, true);
    F.Window->AddToLog(QStringLiteral("Подключение к 127.0.0.1:502..."), LogColor::Black, false);

    const QString dir = FTemp.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(dir));
    QString dialogTitle;
    // Scheduled before the click because the click does not return until the dialog closes. The
    // timer fires inside the dialog's own event loop, where it fills in the name and accepts.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            dialogTitle = dialog->windowTitle();
            dialog->setDirectory(dir);
            dialog->selectFile(dir + QLatin1Char('/') + typed);
            // QFileDialog::accept() is protected while the QDialog one is public. The function is
            // virtual, so the call through the base class still runs the file dialog's version.
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    F.Window->findChild<QToolButton *>(QStringLiteral("btnSaveLog"))->click();
    QCOMPARE(dialogTitle, QStringLiteral("Сохранить лог в файл"));

    QFile file(dir + QLatin1Char('/') + written);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray rtf = file.readAll();
    QVERIFY(rtf.startsWith("{\\rtf1"));
    const QList<RtfLine> lines = ReadRtfLines(rtf);
    // Empty paragraphs carry no log entry, so they are dropped before the lines are counted and
    // indexed.
    QList<RtfLine> nonEmpty;
    for (const RtfLine &l : lines)
        if (!l.Text.trimmed().isEmpty())
            nonEmpty << l;
    QCOMPARE(nonEmpty.size(), 3);
    // Matches the start of a log line: an i or ! in brackets, the time and "> ", as in
    // "[i]12:34:56> ".
    const QRegularExpression prefix(QStringLiteral("^\\[[i!]\\]\\d\\d:\\d\\d:\\d\\d> "));
    QVERIFY(nonEmpty[0].Text.contains(prefix));
    QVERIFY(nonEmpty[0].Text.endsWith(QStringLiteral("Соединение установлено.")));
    QCOMPARE(nonEmpty[0].Color, QColor(0, 128, 0));
    QVERIFY(!nonEmpty[0].Bold);
    QVERIFY(nonEmpty[1].Text.endsWith(QStringLiteral("Не удалось выполнить команду, тайм-аут")));
    QCOMPARE(nonEmpty[1].Color, QColor(255, 0, 0));
    QVERIFY(nonEmpty[1].Bold);
    QVERIFY(nonEmpty[2].Text.endsWith(QStringLiteral("Подключение к 127.0.0.1:502...")));
    QVERIFY(!nonEmpty[2].Bold);
}

void TestWorkModes::logClears()
{
    Prepare(false, false);
    F.Window->AddToLog(QStringLiteral("строка"), LogColor::Black, false);
    F.Window->findChild<QToolButton *>(QStringLiteral("btnClearLog"))->click();
    QVERIFY(F.Window->MainLog()->toPlainText().isEmpty());
}

// The class uses Q_OBJECT in a .cpp file, so its moc output is included here, after the full class
// definition it depends on.
QTEST_MAIN(TestWorkModes)
#include "tst_WorkModes.moc"
