#pragma once

// Shared set-up of the main-window tests: a temporary settings folder with the settings the tests
// start the program with, the program's windows as start-up makes them, and a message-box hook that
// records instead of blocking and answers from a script.
//
//   initTestCase: MainWindowFixture::SetUpEnvironment(FTemp); QVERIFY(MainWindowFixture::WriteSettings());
//   init:         QVERIFY(F.CreateShown());
//   a test:       F.Answers = {QMessageBox::No}; ... QCOMPARE(F.BoxTexts(), QStringList{...});
//   cleanup:      F.Destroy();

#include "app/StartUp.h"
#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmMain.h"
#include "device/Device.h"
#include "device/ModuleCatalog.h"
#include "instruments/ProcedureFrame.h"
#include "platform/ServiceFile.h"
#include "settings/OptionsStorage.h"

#include "DialogDriver.h"
#include "EventWait.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

struct MessageBoxCall
{
    QString Caption;
    QString Text;
};

class MainWindowFixture
{
public:
    MainWindowFixture() = default;
    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;
    ~MainWindowFixture() { Destroy(); }

    // The word that switches the office mode on, and the unlock constant a service file may hold.
    static inline const QString OfficeWord = QStringLiteral("мастерская");
    static constexpr uint16_t UnlockConstant = 0x5A3C;

    // Before any window: the settings and the service file live in a temporary folder.
    static void SetUpEnvironment(const QTemporaryDir &dir)
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        TServiceFile::UseFile(dir.path() + QStringLiteral("/no-service.ini"));
        // With the default settings the window checks for updates at start; through a proxy that no
        // one listens at, that check fails at once and no test looks up or reaches a host outside.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    }

    static QString SettingsFile() { return TOptionsStorage::DefaultFileName(); }

    // Writes the settings file afresh as the program is started in these tests: no update check,
    // no exit question, a link pause of 5; `change` sets more before saving. With `office` the
    // office word stands in the file as a user types it.
    static bool WriteSettings(const std::function<void(TOptionsStorage &)> &change = {}, bool office = false)
    {
        const QString path = SettingsFile();
        QFile::remove(path);
        {
            TOptionsStorage options(path);
            options.Load();
            options.CheckUpdatesWhenStart = false;
            options.ShowApplicationExitConfirmation = false;
            options.UpdateRate = 5;
            if (change)
                change(options);
            if (!options.Save()) {
                qWarning("cannot write %s", qPrintable(path));
                return false;
            }
        }
        if (office) {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("Zelvik/Office"), OfficeWord);
        }
        return true;
    }

    // A service file in `dir` that knows the office word (and the unlock constant, when given);
    // the program reads it from now on.
    static bool WriteServiceFile(const QTemporaryDir &dir, bool unlock)
    {
        QByteArray text = QStringLiteral("[Service]\nOfficeHash=%1\n").arg(TOptionsStorage::OfficeHash(OfficeWord)).toUtf8();
        if (unlock)
            text += QStringLiteral("UnlockConstant=%1\n").arg(UnlockConstant).toUtf8();
        return WriteServiceFile(dir, text);
    }
    // A service file in `dir` of exactly `text`; the program reads it from now on.
    static bool WriteServiceFile(const QTemporaryDir &dir, const QByteArray &text)
    {
        const QString path = dir.filePath(QStringLiteral("service.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            qWarning("cannot write %s", qPrintable(path));
            return false;
        }
        file.close();
        TServiceFile::UseFile(path);
        return true;
    }

    // The environment of the tests that open every module window in turn: the office mode with the
    // service file unlocked, no question on closing a module window, the page of a new work mode shown.
    static bool SetUpForModuleWindows(const QTemporaryDir &dir)
    {
        SetUpEnvironment(dir);
        return WriteServiceFile(dir, true) && WriteSettings([](TOptionsStorage &options) {
                   options.ShowDeviceCloseConfirmation = false;
                   options.JumpToModePageOnModeChange = true;
               }, true);
    }

    // The program as start-up makes it; message boxes are recorded from before the first window.
    void Create()
    {
        Calls.clear();
        Answers.clear();
        Answer = QMessageBox::Ok;
        TformMain::SetMessageBoxHook([this](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                                            QMessageBox::StandardButtons buttons) {
            Calls.push_back({caption, text});
            if (!Answers.empty() && (buttons & Answers.front())) {
                const QMessageBox::StandardButton answer = Answers.front();
                Answers.pop_front();
                return answer;
            }
            if (Otherwise != QMessageBox::NoButton && !(buttons & Answer))
                return Otherwise;
            return Answer;
        });
        Program = std::make_unique<TStartUp>();
        Window = Program->MainWindow();
    }

    // Create, and the main window shown; false when it never came on screen.
    bool CreateShown()
    {
        Create();
        Window->show();
        return QTest::qWaitForWindowExposed(Window);
    }

    // Closes the program; boxes it shows on the way out are still recorded.
    void Destroy()
    {
        Window = nullptr;
        Program.reset();
        TformMain::SetMessageBoxHook(nullptr);
    }

    // The window of the module, opened by an identification and shown again in the adjustment mode
    // (every tab shown, the fields open for typing), as after a work-mode change; null when the main
    // window shows no window, or more than one, for it.
    QWidget *OpenModuleWindow(uint16_t moduleId)
    {
        Window->CreateDevice(moduleId);
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(moduleId);
        if (Window->Device() && row && row->CreateForm) {
            Window->Device()->WorkMode = WorkModeAdjustment;
            Window->CreateDevice(moduleId);
        }
        const QList<QMdiSubWindow *> windows = Window->MdiArea()->subWindowList();
        return windows.size() == 1 ? windows.front()->widget() : nullptr;
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const MessageBoxCall &call : Calls)
            texts << call.Text;
        return texts;
    }

    QStringList LogLines() const
    {
        QStringList lines;
        for (QTextBlock b = Window->MainLog()->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    // Position of the first log line (from `from`) whose text after "> " is exactly `text`; -1 if none.
    int LogIndex(const QString &text, int from = 0) const
    {
        const QStringList lines = LogLines();
        for (int i = from; i < lines.size(); ++i)
            if (lines.at(i).endsWith(QStringLiteral("> ") + text))
                return i;
        return -1;
    }
    bool LogHas(const QString &text) const { return LogIndex(text) >= 0; }

    // How far a procedure run has come, for a wait across the run (ZV_TRY_VERIFY_WHILE_MOVING): its
    // state and the lines it has logged itself, the last one quoted. It moves with the run alone, not
    // with the window's poll or the link's failure lines, which go on while a run is stuck, and it
    // says where a stuck run stands.
    static QString RunProgress(const TProcedureFrame &run)
    {
        return QStringLiteral("state %1 after %2 lines of the run, the last \"%3\"")
            .arg(run.State()).arg(run.LoggedLines()).arg(run.LastLine());
    }

    // The module window's model no longer changes. A window that follows the work mode its module
    // reports (its model's OnModeChanged is set) switches to a mode it meets for the first time (the
    // mode written back, the module identified again, a new model): it has settled once a poll of
    // register 5 has been answered and the switch that answer set off has ended with the model kept.
    // Any other window keeps the model its identification gave it. Fails, naming what it waited for,
    // when no poll of the mode comes, a switch never ends or the model keeps changing.
    void WaitSteady(SimulatedModule &module) const
    {
        // A poll of register 5, not the identification's read of the block from register 0.
        const auto readsMode = [](const SimulatedModule::Request &r) {
            return r.Function == 3 && r.Address > 0 && r.Address <= 5 && r.Address + r.Count > 5;
        };
        for (int round = 0; round < 10; ++round) {
            const std::shared_ptr<TDevice> before = Window->DeviceForm() ? Window->DeviceForm()->GetDevice() : nullptr;
            QVERIFY2(before && before->Link, "the module window shows no model on a link");
            if (!before->OnModeChanged)
                return;
            module.ClearRequests();
            QVERIFY2(module.WaitForRequest(readsMode), "no poll of the work mode (register 5) came");
            // Queued behind the poll: its answer has been handled once this ends.
            QVERIFY2(AllAnswered(*before->Link), "a poll of the work mode (register 5) never ended");
            ZV_TRY_VERIFY2_WITH_TIMEOUT(!Window->WorkModeSwitch().Running(),
                                        "the switch of the work mode that a poll set off never ended", 20000);
            if (Window->DeviceForm()->GetDevice() == before)
                return;
        }
        QFAIL("the module window never settled on one model: each poll of the work mode brought a new one");
    }

    // Connects to the module through the dialog, keeping the link while refused reads follow one
    // another, waits until its window has settled on one model (WaitSteady), and gives the keys and
    // clicks back to the main window once the dialog has closed.
    void ConnectKeepingLink(SimulatedModule &module) const
    {
        Window->FOptions->DisconnectAfterMaxErrors = false;
        ConnectTcpThroughDialog(Window, module.Port());
        ZV_TRY_VERIFY(Window->DeviceForm() != nullptr);
        WaitSteady(module);
        if (QTest::currentTestFailed())
            return;
        QApplication::setActiveWindow(Window);
        QVERIFY(QTest::qWaitForWindowActive(Window));
    }

    // A page of the module window, shown by a click on its tab as a user does.
    void ShowPage(const char *name) const
    {
        auto *page = Window->DeviceForm()->findChild<QWidget *>(QLatin1String(name));
        auto *tabs = Window->DeviceForm()->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(page && tabs);
        if (tabs->currentWidget() != page)
            UserInput::Click(tabs->tabBar(), tabs->tabBar()->tabRect(tabs->indexOf(page)).center());
        QTRY_COMPARE(tabs->currentWidget(), page);
    }

    // A button of the module window, clicked once it is enabled.
    void ClickWhenEnabled(const char *name) const
    {
        auto *button = Window->DeviceForm()->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(button);
        ZV_TRY_VERIFY(button->isEnabled());
        UserInput::ClickButton(button);
    }

    // A shortcut pressed inside the main window; a dialog that just closed may still hold the activation.
    void PressKey(Qt::Key key) const
    {
        QApplication::setActiveWindow(Window);
        QTRY_COMPARE(QApplication::activeWindow(), Window);
        QTest::keyClick(Window, key);
    }

    // Accepts the next modal dialog as soon as it is shown.
    static void AcceptNextModal()
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                dialog->accept();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    std::unique_ptr<TStartUp> Program;
    TformMain *Window = nullptr;
    std::vector<MessageBoxCall> Calls;
    // Answers in turn, each to the next box that offers it; then Answer to every other box, or
    // Otherwise (when set) to a box that does not offer Answer. Create starts afresh with Ok and
    // no queue; Otherwise is kept.
    std::deque<QMessageBox::StandardButton> Answers;
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
    QMessageBox::StandardButton Otherwise = QMessageBox::NoButton;
};

#include "device/DeviceForm.h"

// A module window that only records what the main window asks of it.
class TTestModuleForm : public TDeviceForm
{
    Q_OBJECT
public:
    explicit TTestModuleForm(TWindowServices &services) : TDeviceForm(services) { setWindowTitle(QStringLiteral("Тестовый модуль")); }
    void SetDevice(std::shared_ptr<TDevice> device) override { Device = std::move(device); ++Models; }
    std::shared_ptr<TDevice> GetDevice() override { return Device; }
    void ShowMonitoring() override {}
    void SelectPageForMode() override { ++PageSelections; }
    void LoadFromFile(const QString &fileName) override { Loaded << fileName; }
    void LoadFromFile(const TDeviceFile &file) override
    {
        Loaded << file.FileName();
        LoadedTypes << file.Document.documentElement().firstChildElement(QStringLiteral("Device"))
                           .firstChildElement(QStringLiteral("Identification")).firstChildElement(QStringLiteral("Type")).text();
    }
    void SaveToFile() override { ++Saves; }

    std::shared_ptr<TDevice> Device;
    int Models = 0;
    int PageSelections = 0;
    int Saves = 0;
    QStringList Loaded;
    QStringList LoadedTypes;    // "Type" of each file handed over already read
};

inline void RegisterTestModule(uint16_t moduleId)
{
    TModuleCatalog::Instance().AddModule(
        moduleId, [](TWindowServices &services) { return new TTestModuleForm(services); },
        [](std::shared_ptr<TConnectionInterface> link, const TDevice *identifying) {
            return std::make_shared<TDevice>(std::move(link), identifying);
        });
}

// Connection-dialog set-up through its settings transfer, as the main window does at start.
inline void ChooseLink(int type, int offlineRow = 0, const QString &address = QString(), int port = 502)
{
    TOptionsStorage options(QStringLiteral("/nonexistent/unused.ini"));
    options.Type = type;
    options.OfflineDevice = offlineRow;
    if (!address.isEmpty())
        options.TcpIpAddress = address;
    options.TcpIpPort = port;
    formConnectionBox->LoadFromOptions(options);
}
