// Every command of the main window, reached as a user reaches it: menu item, tool button or key, in
// the program as start-up makes it. Each command must show its effect: the dialog or window it
// opens, the change in the window, or the link command the simulated module receives.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "app/frmHelp.h"
#include "app/frmOptions.h"
#include "device/WorkModeSwitch.h"
#include "modules/discrete/frmPlc2Discrete.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMdiArea>
#include <QMenu>
#include <QSettings>
#include <QToolButton>

#include <functional>

namespace {

// Notes every modal dialog the moment it runs and ends it with `Finish` (reject by default).
class TModalCatcher
{
public:
    TModalCatcher()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == FLast)
                return;
            FLast = dialog;
            Seen << (dialog->objectName().isEmpty() ? QString::fromLatin1(dialog->metaObject()->className())
                                                   : dialog->objectName());
            if (Finish)
                Finish(dialog);
            else
                dialog->reject();
        });
        FTimer.start();
    }
    void Reset()
    {
        Seen.clear();
        Finish = nullptr;
        FLast = nullptr;
    }

    QStringList Seen;
    std::function<void(QDialog *)> Finish;

private:
    QTimer FTimer;
    QPointer<QDialog> FLast;
};

} // namespace

class TestCommandWalk : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    QStringList FChecked;

    QAction *Action(const char *name) const
    {
        auto *action = F.Window->findChild<QAction *>(QLatin1String(name));
        if (!action)
            qFatal("no action %s", name);
        return action;
    }
    QToolButton *Button(const char *name) const
    {
        auto *button = F.Window->findChild<QToolButton *>(QLatin1String(name));
        if (!button)
            qFatal("no button %s", name);
        return button;
    }
    void Key(const QKeySequence &key)
    {
        // Keys reach the active window; a dialog that just closed may still hold the activation.
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
        QTest::keySequence(F.Window, key);
    }
    QWidget *LogPanel() const { return F.Window->findChild<QWidget *>(QStringLiteral("pnLogPanel")); }
    QWidget *ModuleWindow() const { return F.Window->DeviceForm(); }
    bool Connected() const { return F.Window->Connection() && F.Window->Connection()->IsConnected(); }

    void Passed(const QString &command) { FChecked << command; }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, true));
        QVERIFY(MainWindowFixture::WriteSettings(
            [](TOptionsStorage &options) {
                options.ShowDeviceCloseConfirmation = true;
                // Nothing listens there: the update check ends at once with its error message.
                options.UpdateServer = QStringLiteral("https://127.0.0.1:9/");
            },
            true));
    }

    void everyCommandShowsItsEffect()
    {
        SimulatedModule module;
        module.SetIdentification(0x0301, 1, 0x01000203, 0);
        TformPlc2Discrete::SetSaveFileNameHook(
            [this](const QString &, const QString &, const QString &suffix, const QString &) {
                return FTemp.filePath(QStringLiteral("saved.") + suffix);
            });
        QVERIFY(F.CreateShown());
        QVERIFY(F.Window->Options()->OfficeMode);
        TModalCatcher modal;

        // Connect: the dialog runs and the module is identified; its window opens.
        const auto connectThrough = [&](const std::function<void()> &trigger, const QString &name) {
            QTRY_VERIFY_WITH_TIMEOUT(Action("miConnect")->isEnabled(), 5000);
            modal.Reset();
            modal.Finish = [&module](QDialog *) {
                formConnectionBox->findChild<QTabWidget *>(QStringLiteral("pcConnectionOpt"))
                    ->setCurrentIndex(TformConnectionBox::TagTcp);
                formConnectionBox->findChild<QLineEdit *>(QStringLiteral("edTCPIP"))->setText(QStringLiteral("127.0.0.1"));
                formConnectionBox->findChild<QLineEdit *>(QStringLiteral("edTCPPort"))->setText(QString::number(module.Port()));
                formConnectionBox->findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
            };
            trigger();
            QVERIFY2(modal.Seen.contains(QStringLiteral("formConnectionBox")), qPrintable(name + " opened no connection dialog"));
            QTRY_VERIFY2_WITH_TIMEOUT(ModuleWindow(), qPrintable(name + ": no module window"), 5000);
            modal.Reset();
            Passed(name);
        };
        connectThrough([&] { Key(Qt::Key_F3); }, QStringLiteral("F3"));

        // Work modes: each reaches the module as a write of register 5.
        struct Mode { const char *command; std::function<void()> trigger; int value; };
        const std::vector<Mode> modes = {
            {"F10", [&] { Key(Qt::Key_F10); }, 1},
            {"F9", [&] { Key(Qt::Key_F9); }, 0},
            {"F11", [&] { Key(Qt::Key_F11); }, 16},
            {"miWorkModeConfig", [&] { Action("miWorkModeConfig")->trigger(); }, 1},
            {"miWorkModeMonitoring", [&] { Action("miWorkModeMonitoring")->trigger(); }, 0},
            {"miWorkModeCalibration", [&] { Action("miWorkModeCalibration")->trigger(); }, 16},
            {"miMainMenuWorkModeConfig", [&] { Action("miMainMenuWorkModeConfig")->trigger(); }, 1},
            {"miMainMenuWorkModeMonitoring", [&] { Action("miMainMenuWorkModeMonitoring")->trigger(); }, 0},
            {"miMainMenuWorkModeCalibration", [&] { Action("miMainMenuWorkModeCalibration")->trigger(); }, 16},
        };
        for (const Mode &mode : modes) {
            QTRY_VERIFY_WITH_TIMEOUT(Action("miWorkModeConfig")->isEnabled(), 3000);
            module.ClearRequests();
            mode.trigger();
            QVERIFY2(module.WaitForRequest([&](const SimulatedModule::Request &r) {
                         return r.Function == 6 && r.Address == 5 && r.Values == std::vector<uint16_t>{uint16_t(mode.value)};
                     }, 3000),
                     qPrintable(QStringLiteral("%1 did not write the work mode (writes: %2)")
                                    .arg(QLatin1String(mode.command), Writes(module).join(' '))));
            if (mode.value == 16)
                QVERIFY2(module.WaitForRequest(16, 6, 2), qPrintable(QStringLiteral("%1 wrote no unlock code").arg(QLatin1String(mode.command))));
            QTRY_COMPARE_WITH_TIMEOUT(module.Register(5), uint16_t(mode.value), 3000);
            Passed(QLatin1String(mode.command));
        }

        // The drop-down button shows its menu.
        auto *menu = F.Window->findChild<QMenu *>(QStringLiteral("pmWorkMode"));
        Button("tbSwitchWorkMode")->click();
        QTRY_VERIFY2(menu->isVisible(), "tbSwitchWorkMode showed no menu");
        menu->hide();
        Passed(QStringLiteral("tbSwitchWorkMode"));

        // Save: the module window writes the file of its page (monitoring: the adjustment page of
        // a discrete module has no file), once the last switch's model has been answered a poll. The
        // window's first poll of the new mode follows it once more (the mode it last saw polled was
        // another), and each identification shows the adjustment page: both end first.
        auto *pages = ModuleWindow()->findChild<TPageControl *>(QStringLiteral("pcMainPanel"));
        QTRY_VERIFY(TDevice::LastSeenWorkMode(0x0301) == WorkModeAdjustment && !F.Window->WorkModeSwitch().Running()
                    && pages->currentWidget()->objectName() == QStringLiteral("tsCalibration"));
        pages->setCurrentIndex(0);
        QTRY_VERIFY(F.Window->Device()->Unread(F.Window->Device()->FileBlocks(TDeviceFileKind::Monitoring)).empty());
        QTRY_VERIFY(F.Window->Device()->Unread(F.Window->Device()->FileBlocks(TDeviceFileKind::Monitoring)).empty());
        QDir folder(FTemp.path());
        const auto savedFiles = [&] { return folder.entryList({QStringLiteral("saved.*")}, QDir::Files); };
        for (const QString &command : {QStringLiteral("Ctrl+S"), QStringLiteral("tbSave"), QStringLiteral("miSave")}) {
            for (const QString &name : savedFiles())
                folder.remove(name);
            if (command == QLatin1String("Ctrl+S"))
                Key(QKeySequence::Save);
            else if (command == QLatin1String("tbSave"))
                Button("tbSave")->click();
            else
                Action("miSave")->trigger();
            QVERIFY2(savedFiles().size() == 1, qPrintable(command + " saved no file"));
            Passed(command);
        }

        // Dialogs: each command runs its own.
        struct DialogCommand { QString command; std::function<void()> trigger; QString dialog; };
        const std::vector<DialogCommand> dialogs = {
            {QStringLiteral("Ctrl+O"), [&] { Key(QKeySequence::Open); }, QStringLiteral("QFileDialog")},
            {QStringLiteral("tbOpen"), [&] { Button("tbOpen")->click(); }, QStringLiteral("QFileDialog")},
            {QStringLiteral("miOpen"), [&] { Action("miOpen")->trigger(); }, QStringLiteral("QFileDialog")},
            {QStringLiteral("btnSaveLog"), [&] { Button("btnSaveLog")->click(); }, QStringLiteral("QFileDialog")},
            {QStringLiteral("miAbout"), [&] { Action("miAbout")->trigger(); }, QStringLiteral("formAboutBox")},
        };
        for (const DialogCommand &d : dialogs) {
            modal.Reset();
            d.trigger();
            QVERIFY2(modal.Seen.contains(d.dialog),
                     qPrintable(QStringLiteral("%1 opened no %2 (seen: %3)").arg(d.command, d.dialog, modal.Seen.join(','))));
            Passed(d.command);
        }

        // Settings: refused while connected? No: only instruments block it. F8, the button and the item.
        const std::vector<std::pair<QString, std::function<void()>>> settings = {
            {QStringLiteral("F8"), [&] { Key(Qt::Key_F8); }},
            {QStringLiteral("tbConfig"), [&] { Button("tbConfig")->click(); }},
            {QStringLiteral("miConfig"), [&] { Action("miConfig")->trigger(); }},
        };
        for (const auto &[command, trigger] : settings) {
            modal.Reset();
            trigger();
            QVERIFY2(modal.Seen.contains(QStringLiteral("formOptions")), qPrintable(command + " opened no settings dialog"));
            Passed(command);
        }

        // The update check reports its outcome (here: the server cannot be reached).
        F.Calls.clear();
        Action("miCheckUpdate")->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(!F.Calls.empty(), "miCheckUpdate reported nothing", 10000);
        Passed(QStringLiteral("miCheckUpdate"));

        // Help: the viewer shows the index, or the message that the pages are missing.
        for (const QString &command : {QStringLiteral("F1"), QStringLiteral("N19")}) {
            F.Calls.clear();
            if (formHelp)
                formHelp->hide();
            if (command == QLatin1String("F1"))
                Key(Qt::Key_F1);
            else
                Action("N19")->trigger();
            const bool shown = formHelp && formHelp->isVisible();
            const bool missing = !F.Calls.empty() && F.Calls.back().Text == TformHelp::MissingHelpText();
            QVERIFY2(shown || missing, qPrintable(command + " showed no help"));
            Passed(command);
        }
        if (formHelp)
            formHelp->hide();

        // The calibration wizard's item stays hidden; triggered, it shows the wizard.
        QVERIFY(!Action("N5")->isVisible());
        modal.Reset();
        modal.Finish = [](QDialog *dialog) { dialog->accept(); };
        Action("N5")->trigger();
        QVERIFY2(modal.Seen.contains(QStringLiteral("formCalibrator")), "N5 opened no wizard");
        QVERIFY(!Action("N5")->isVisible());
        Passed(QStringLiteral("N5"));

        // Log panel: hide and show by key, item and buttons; clear.
        const auto toggles = [&](const QString &command, const std::function<void()> &trigger) {
            const bool before = LogPanel()->isVisible();
            trigger();
            QVERIFY2(LogPanel()->isVisible() != before, qPrintable(command + " did not toggle the log panel"));
            Passed(command);
        };
        toggles(QStringLiteral("F6"), [&] { Key(Qt::Key_F6); });
        toggles(QStringLiteral("miToggleLogPanel"), [&] { Action("miToggleLogPanel")->trigger(); });
        toggles(QStringLiteral("tbToggleLogPanel"), [&] { Button("tbToggleLogPanel")->click(); });
        toggles(QStringLiteral("tbToggleLogPanel"), [&] { Button("tbToggleLogPanel")->click(); });
        QVERIFY(LogPanel()->isVisible());
        Button("btnCloseLogging")->click();
        QVERIFY2(!LogPanel()->isVisible(), "btnCloseLogging did not hide the log");
        Passed(QStringLiteral("btnCloseLogging"));
        Key(Qt::Key_F6);
        QVERIFY(LogPanel()->isVisible());
        QVERIFY(!F.LogLines().join(QString()).isEmpty());
        Button("btnClearLog")->click();
        QVERIFY2(F.Window->MainLog()->toPlainText().isEmpty(), "btnClearLog left the log");
        Passed(QStringLiteral("btnClearLog"));

        // The log by keyboard: Shift+F6 and the item take the focus to the log and back to the module window.
        Key(QKeySequence(Qt::SHIFT | Qt::Key_F6));
        QTRY_VERIFY2(F.Window->MainLog()->hasFocus(), "Shift+F6 did not reach the log");
        Passed(QStringLiteral("Shift+F6"));
        Action("miFocusLog")->trigger();
        QTRY_VERIFY2(ModuleWindow() && ModuleWindow()->isAncestorOf(QApplication::focusWidget()),
                     "miFocusLog did not go back to the module window");
        Passed(QStringLiteral("miFocusLog"));

        // Closing the module window: Ctrl+W, the item and the button ask, then close and disconnect.
        const auto closesModule = [&](const QString &command, const std::function<void()> &trigger) {
            QPointer<QWidget> window = ModuleWindow();
            QVERIFY(window);
            F.Calls.clear();
            trigger();
            QVERIFY2(!F.Calls.empty() && F.Calls.back().Text == QStringLiteral("Завершить работу с модулем?"),
                     qPrintable(command + " asked nothing"));
            QTRY_VERIFY2(!window, qPrintable(command + " left the module window open"));
            QTRY_VERIFY_WITH_TIMEOUT(!Connected(), 5000);
            Passed(command);
        };
        closesModule(QStringLiteral("Ctrl+W"), [&] { Key(QKeySequence(Qt::CTRL | Qt::Key_W)); });
        connectThrough([&] { Button("tbConnect")->click(); }, QStringLiteral("tbConnect"));
        closesModule(QStringLiteral("N3"), [&] { Action("N3")->trigger(); });
        connectThrough([&] { Action("miConnect")->trigger(); }, QStringLiteral("miConnect"));
        closesModule(QStringLiteral("btnModuleClose"), [&] { F.Window->findChild<QToolButton *>(QStringLiteral("btnModuleClose"))->click(); });

        // Disconnect: F4, the button and the item end the link.
        const std::vector<std::pair<QString, std::function<void()>>> disconnects = {
            {QStringLiteral("F4"), [&] { Key(Qt::Key_F4); }},
            {QStringLiteral("tbDisconnect"), [&] { Button("tbDisconnect")->click(); }},
            {QStringLiteral("miDisconnect"), [&] { Action("miDisconnect")->trigger(); }},
        };
        for (const auto &[command, trigger] : disconnects) {
            connectThrough([&] { Key(Qt::Key_F3); }, QStringLiteral("F3"));
            QTRY_VERIFY_WITH_TIMEOUT(Connected(), 3000);
            trigger();
            QTRY_VERIFY2_WITH_TIMEOUT(!Connected(), qPrintable(command + " left the link connected"), 5000);
            Passed(command);
            // The module window stays; close it for the next round.
            if (QPointer<QWidget> window = ModuleWindow()) {
                F.Answer = QMessageBox::Ok;
                Action("N3")->trigger();
                QTRY_VERIFY(!window);
            }
        }

        // Exit: Alt+X and the item close the main window.
        F.Window->show();
        Key(QKeySequence(Qt::ALT | Qt::Key_X));
        QTRY_VERIFY2(!F.Window->isVisible(), "Alt+X did not close the main window");
        Passed(QStringLiteral("Alt+X"));
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
        Action("miExit")->trigger();
        QTRY_VERIFY2(!F.Window->isVisible(), "miExit did not close the main window");
        Passed(QStringLiteral("miExit"));

        qInfo("commands checked: %s", qPrintable(FChecked.join(QStringLiteral(", "))));
        F.Destroy();
        TformPlc2Discrete::SetSaveFileNameHook({});
    }

    // The settings dialog in the running program: OK stores, applies the limits to the running link
    // and writes the file; Cancel changes nothing; a file that cannot be written is reported.
    void settingsDialogOkCancelAndUnwritableFile()
    {
        SimulatedModule module;
        module.SetIdentification(0x0301, 1, 0x01000203, 0);
        QVERIFY(F.CreateShown());
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->Connection() && F.Window->Connection()->IsConnected(), 5000);
        TModalCatcher modal;
        const auto settingsWith = [&](const QString &timeout, bool ok) {
            modal.Reset();
            modal.Finish = [&](QDialog *) {
                formOptions->edTimeout->setText(timeout);
                (ok ? formOptions->btnOk : formOptions->btnCancel)->click();
            };
            Key(Qt::Key_F8);
            QCOMPARE(modal.Seen, QStringList{QStringLiteral("formOptions")});
        };
        const auto storedTimeout = [] {
            return QSettings(MainWindowFixture::SettingsFile(), QSettings::IniFormat).value("Connection/Timeout").toInt();
        };

        settingsWith(QStringLiteral("750"), false);
        QVERIFY(F.Window->Connection()->Timeout != 750);
        QVERIFY(storedTimeout() != 750);

        settingsWith(QStringLiteral("750"), true);
        QCOMPARE(int(F.Window->Connection()->Timeout), 750);
        QCOMPARE(storedTimeout(), 750);
        QCOMPARE(QSettings(MainWindowFixture::SettingsFile(), QSettings::IniFormat).value("Connection/UpdateRate").toInt(), 1);
        QVERIFY(F.Calls.empty());

        // A folder where the file should be: the settings cannot be written.
        const QString file = MainWindowFixture::SettingsFile();
        QVERIFY(QFile::rename(file, file + QStringLiteral(".kept")));
        QVERIFY(QDir().mkpath(file));
        settingsWith(QStringLiteral("800"), true);
        QCOMPARE(int(F.Window->Connection()->Timeout), 800);
        QCOMPARE(F.Calls.size(), size_t(1));
        QVERIFY2(F.Calls.front().Text.contains(QDir::toNativeSeparators(file)), qPrintable(F.Calls.front().Text));
        QVERIFY(QDir(file).removeRecursively());
        QVERIFY(QFile::rename(file + QStringLiteral(".kept"), file));

        F.Window->Options()->ShowApplicationExitConfirmation = false;
        F.Destroy();
    }
};

QTEST_MAIN(TestCommandWalk)
#include "tst_CommandWalk.moc"
