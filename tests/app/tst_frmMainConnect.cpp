/*
 * Drives the application's main window through connecting, identifying, disconnecting and opening
 * device files, and checks the outcome in the log, the status panels, the open module window and
 * the recorded message boxes. A test usually sets up a simulated module, picks a link with
 * ChooseLink, calls ConnectFromDialog and then spins the event loop with QTRY checks, because
 * identification arrives after the call has returned. File tests write a file into the shared
 * temporary directory and pass it to OpenFile, which holds the caller while the file information
 * is on screen, so whatever answers that dialog has to be armed beforehand. The fixture's window
 * is built anew for each test, while the directory and the registered test module last for the
 * whole run.
 */
#include "DialogDriver.h"
#include "MainWindowFixture.h"

#include "SimulatedModule.h"
#include "StallProbes.h"
#include "ThreadCpuTime.h"
#include "device/ModuleCatalog.h"
#include "link/thrConnectionInterface.h"
#include "modules/discrete/frmPlc2CPU.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <sys/stat.h>

// Qt Test runs the private slots as tests, in declaration order. A slot whose name ends in _data
// fills the table for its namesake, which then runs once per row, with init and cleanup around
// each row. A failed QVERIFY or QCOMPARE returns from the slot at once, so later steps are skipped
// but cleanup still runs.
class tst_frmMainConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        MainWindowFixture::SetUpEnvironment(Dir);
        // Gives the catalog a row for 0x0301 whose window is a TTestModuleForm. The casts to that
        // type and its counters (Models, PageSelections, Loaded, Saves) work only for this ID, so
        // tests that look inside the window use 0x0301.
        RegisterTestModule(0x0301);
    }
    void init()
    {
        QVERIFY(F.CreateShown());
    }
    void cleanup()
    {
        // The exit confirmation is switched off before the window is destroyed, as a question at
        // that point would have nobody to answer it. This dereferences F.Window, so every test has
        // to leave a window behind.
        F.Window->FOptions->ShowApplicationExitConfirmation = false;
        F.Destroy();
    }

    void tcpConnectIdentifiesTheModule()
    {
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        // Version registers: 3 = 0x0304 (low half), 4 = 0x0102.
        module.SetIdentification(0x0301, 12345, 0x01020304, 1);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();

        // Checked without waiting: this line is written inside ConnectFromDialog itself. The later
        // lines come from the link and need the event loop, hence QTRY below.
        QVERIFY(F.LogHas(QStringLiteral("Подключение к 127.0.0.1:%1...").arg(module.Port())));
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение установлено.")));
        QVERIFY(module.WaitForRequest(3, 0, 8));
        // The front of the request list is the first thing the module received, so this also
        // proves that nothing is sent ahead of the identification read of registers 0 to 7.
        const auto first = module.Requests().front();
        QCOMPARE(first.Function, 3);
        QCOMPARE(first.Address, uint16_t(0));
        QCOMPARE(first.Count, uint16_t(8));

        QTRY_VERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")));
        QVERIFY(F.LogIndex(QStringLiteral("Идентификатор модуля (ID): 0x0301"))
                > F.LogIndex(QStringLiteral("Соединение установлено.")));
        TformMain &w = *F.Window;
        QCOMPARE(w.StatusPanelText(1), QStringLiteral("TCP"));
        QCOMPARE(w.StatusPanelText(2), QStringLiteral("Изменение конфигурации"));
        QCOMPARE(w.StatusPanelText(3), QStringLiteral("Тестовый модуль"));
        QCOMPARE(w.StatusPanelText(4), QStringLiteral("Зав. № 12345"));
        // The version is shown highest byte first: 0x01020304 gives 1.2.3.4. Had the two 16-bit
        // halves been swapped, the panel would read 3.4.1.2.
        QCOMPARE(w.StatusPanelText(5), QStringLiteral("Версия 1.2.3.4"));
        // The identification read itself is the one counted reply. The counters are exact here, so
        // an extra request during connecting would break this check and the Rx and Tx checks
        // below.
        QCOMPARE(w.StatusPanelText(6), QStringLiteral("Rx: 1"));
        QCOMPARE(w.StatusPanelText(7), QStringLiteral("Tx: 0"));
        QCOMPARE(w.StatusPanelText(8), QStringLiteral("Err: 0"));
        QVERIFY(w.DeviceFormOpen());
        auto *form = qobject_cast<TTestModuleForm *>(w.DeviceForm());
        QVERIFY(form);
        QCOMPARE(form->Device, w.Device());
        QCOMPARE(form->Device->ModuleId, 0x0301);
        QCOMPARE(form->PageSelections, 0); // asked only while a window is already open

        // Writes count as Tx; replies of other addresses reach the window's model.
        QVERIFY(w.Connection()->WriteRegister(100, 7));
        QTRY_COMPARE(w.StatusPanelText(7), QStringLiteral("Tx: 1"));
        QVERIFY(w.Connection()->ReadRegisters(100, 1));
        QTRY_COMPARE(w.StatusPanelText(6), QStringLiteral("Rx: 2"));

        // A second identification hands a fresh model to the same window.
        const auto previous = form->Device;
        QVERIFY(w.Connection()->ReadRegisters(0, 8));
        // The first model came with the connection and the second with the repeated read of the
        // identification registers. Waiting on the count makes sure the hand-over is done before
        // the pointers are compared.
        QTRY_COMPARE(form->Models, 2);
        QVERIFY(form->Device != previous);
        QCOMPARE(form->PageSelections, 1);
        QCOMPARE(w.MdiArea()->subWindowList().size(), 1);

        // Closing the window empties the panels and ends the connection.
        w.DeviceForm()->parentWidget()->close();
        QTRY_VERIFY(!w.DeviceFormOpen());
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение завершено.")));
        // Closed means blank, not zero: the counter panels 6 to 8 go from texts such as "Rx: 2" to
        // an empty string. The loop starts at 2, so panels 0 and 1 are outside this check.
        for (int i = 2; i < TformMain::StatusPanelCount; ++i)
            QCOMPARE(w.StatusPanelText(i), QString());
    }

    // An ID that the program does not recognise is still logged, then refused, and the link is
    // ended without a module window. The order matters to the user, who can read from the log
    // which ID was turned down.
    void unknownModuleIsRefused()
    {
        SimulatedModule module;
        module.SetIdentification(0x1234, 1, 0, 0);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Неопознанное устройство.")));
        const int id = F.LogIndex(QStringLiteral("Идентификатор модуля (ID): 0x1234"));
        QVERIFY(id >= 0);
        QVERIFY(F.LogIndex(QStringLiteral("Неопознанное устройство.")) > id);
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение завершено.")));
        QVERIFY(!F.Window->Connection()->IsConnected());
        QVERIFY(!F.Window->DeviceFormOpen());
        QCOMPARE(F.Window->StatusPanelText(1), QString());
    }

    void addressWithLeadingZerosConnects()
    {
        SimulatedModule module;
        module.SetIdentification(0x0501, 1, 0, 0);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.000.0.001"), module.Port());
        F.Window->ConnectFromDialog();
        QVERIFY(F.LogHas(QStringLiteral("Подключение к 127.0.0.1:%1...").arg(module.Port())));
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение установлено.")));
        QVERIFY(F.Window->Connection()->IsConnected());
    }

    // An open module window outlives a disconnect and stays bound to its module ID. When the next
    // connection answers with another ID, the link is ended and the window keeps its old model.
    void reconnectToAnotherModuleIsRefused()
    {
        SimulatedModule module;
        module.SetIdentification(0x0301, 1, 0, 0);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        F.Window->findChild<QAction *>(QStringLiteral("miDisconnect"))->trigger();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение завершено.")));

        // The same server on the same port now answers as another module, which is like swapping
        // the device behind an unchanged address.
        module.SetModuleId(0x0401);
        // The log already holds "Соединение завершено." from the first disconnect. Searching from
        // this index keeps that old line from satisfying the checks below.
        const int from = F.LogLines().size();
        // No new ChooseLink is needed: the choice made above still holds, so this goes to the same
        // port.
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogIndex(QStringLiteral("Идентификатор устройства не совпадает с открытым."), from) >= 0);
        QTRY_VERIFY(F.LogIndex(QStringLiteral("Соединение завершено."), from) >= 0);
        QVERIFY(F.Window->DeviceFormOpen());
        QCOMPARE(F.Window->DeviceForm()->GetDevice()->ModuleId, 0x0301);
        // LogIndex gives -1 when nothing matches. Unlike an unrecognised module, one that
        // conflicts with the open window is refused without its ID line being logged.
        QCOMPARE(F.LogIndex(QStringLiteral("Идентификатор модуля (ID): 0x0401"), from), -1);
    }

    // Two cases share one window: first an offline device, which is identified as 0x0301 with no
    // server behind it, then a CPU module over TCP. The first window must be gone before the
    // second part, or the subwindow count of 1 would not hold.
    void offlineModuleAndCpuPlaceholder()
    {
        ChooseLink(TformConnectionBox::TagOffline, 0);
        F.Window->ConnectFromDialog();
        QVERIFY(F.LogHas(QStringLiteral("Подключение к автономному устройству %1...")
                             .arg(TformConnectionBox::OfflineDevices[0].Text)));
        QTRY_VERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")));
        QCOMPARE(F.Window->StatusPanelText(1), QStringLiteral("АВТ"));
        F.Window->DeviceForm()->parentWidget()->close();
        QTRY_VERIFY(!F.Window->DeviceFormOpen());
        QTRY_VERIFY(F.Window->MdiArea()->subWindowList().isEmpty());

        // The CPU module opens its placeholder once, however often it is identified.
        SimulatedModule module;
        module.SetIdentification(0x0201, 1, 0, 0);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        // Closing the offline window ends its link asynchronously. Waiting here keeps the end of
        // the old link from running into the new connection.
        QTRY_VERIFY(!F.Window->Connection()->IsConnected());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(formPlc2CPU);
        QVERIFY(F.Window->Connection()->ReadRegisters(0, 8));
        // One ID line comes from connecting and one from the extra read. Only after both are
        // logged does a single subwindow prove that the second identification opened nothing new.
        QTRY_COMPARE(F.LogLines().filter(QStringLiteral("(ID): 0x0201")).size(), 2);
        QCOMPARE(F.Window->MdiArea()->subWindowList().size(), 1);
        // The placeholder is not a device form: DeviceFormOpen stays false, the module name panel
        // stays empty and saving stays disabled, although a subwindow is on screen.
        QVERIFY(!F.Window->DeviceFormOpen());
        QCOMPARE(F.Window->StatusPanelText(3), QString());
        QVERIFY(!F.Window->findChild<QAction *>(QStringLiteral("miSave"))->isEnabled());
    }

    // The USB page makes no link and does not reconnect the previous one.
    void usbPageMakesNoLink()
    {
        ChooseLink(TformConnectionBox::TagOffline, 1);
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение установлено.")));
        F.Window->findChild<QAction *>(QStringLiteral("miDisconnect"))->trigger();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Соединение завершено.")));
        // Kept so that the check after the USB attempt can compare identity. The same object there
        // means no new link was made, and its IsConnected shows that the old one was not revived.
        const auto previous = F.Window->Connection();

        ChooseLink(TformConnectionBox::TagUsb);
        const int from = F.LogLines().size();
        F.Window->ConnectFromDialog();
        QVERIFY(F.LogIndex(QStringLiteral("Не удалось выполнить подключение."), from) >= 0);
        QCOMPARE(F.Window->Connection(), previous);
        // Something that must not happen cannot be waited for with QTRY, so the loop runs for a
        // fixed 100 ms before the log is searched.
        QTest::qWait(100); // a reconnect would have been reported by now
        QVERIFY(!previous->IsConnected());
        QCOMPARE(F.LogIndex(QStringLiteral("Соединение установлено."), from), -1);
    }

    void lostServerReachesTheErrorLimit()
    {
        // Held by pointer so the server can be destroyed in mid-test while the window and its link
        // live on.
        auto module = std::make_unique<SimulatedModule>();
        module->SetIdentification(0x0401, 1, 0, 0);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module->Port());
        F.Window->FOptions->MaxErrors = 3;
        F.Window->FOptions->DisconnectAfterMaxErrors = true;
        // With a limit of 3 errors, three waits of 300 ms come to about 0.9 s, well inside the 10
        // s allowed for the disconnect below.
        F.Window->FOptions->Timeout = 300;
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0401")));

        module.reset(); // the server goes away
        const int from = F.LogLines().size();
        // This one read is enough to reach the limit: at least three failure lines are expected
        // from it, so the failed command is tried again until the errors add up and the link is
        // ended.
        QVERIFY(F.Window->Connection()->ReadRegisters(0, 8));
        QTRY_VERIFY_WITH_TIMEOUT(F.LogIndex(QStringLiteral("Соединение завершено."), from) >= 0, 10000);
        const QStringList lines = F.LogLines().mid(from);
        const QString failed = QStringLiteral("> Не удалось выполнить команду, ");
        QVERIFY2(lines.filter(failed).size() >= 3, qPrintable(lines.join('\n')));
        // The prefix ends in a comma and a space. A line ending right there would carry no reason,
        // so the check demands some text after it without fixing the wording.
        QVERIFY(!lines.filter(failed).first().endsWith(failed)); // the link's detail follows
        QVERIFY(F.Window->StatusPanelText(8) != QStringLiteral("Err: 0"));
        QVERIFY(!F.Window->Connection()->IsConnected());
    }

    void rtuOverPty()
    {
        // Declared before the module, so it is destroyed after it, and the pseudo-terminal pair
        // outlasts the server that uses one end. Where socat cannot provide the pair, the test is
        // skipped rather than failed.
        SocatPtyPair pair;
        if (!pair.IsValid())
            QSKIP("socat is not available");
        SimulatedModule module(pair.ServerEnd(), 1);
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x0301, 777, 0x00010002, 0);
        ConnectRtuFromDialog(F.Window, pair.ClientEnd(), 1);
        QVERIFY(F.LogHas(QStringLiteral("Подключение к %1 (115200 8N1)...").arg(pair.ClientEnd())));
        QTRY_VERIFY_WITH_TIMEOUT(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")), 10000);
        QCOMPARE(F.Window->StatusPanelText(1), QStringLiteral("COM"));
        QCOMPARE(F.Window->StatusPanelText(4), QStringLiteral("Зав. № 777"));
        QCOMPARE(F.Window->StatusPanelText(2), QStringLiteral("Мониторинг"));
    }

    void openDeviceFile()
    {
        const QString own = WriteDeviceFile(0x0301, QStringLiteral("own.zvconf"));
        const QString other = WriteDeviceFile(0x0401, QStringLiteral("other.zvconf"));

        // Has to come before OpenFile, which does not return until the file information dialog is
        // answered.
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(own);
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        auto *form = qobject_cast<TTestModuleForm *>(F.Window->DeviceForm());
        QCOMPARE(form->Loaded, QStringList{own});
        QVERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")));
        // F.Calls records the message boxes, so an empty list means the file was loaded without a
        // complaint.
        QVERIFY(F.Calls.empty());

        // A file of another module is not loaded into the open window.
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(other);
        QCOMPARE(form->Loaded, QStringList{own});
        QCOMPARE(F.Calls.size(), size_t(1));
        QCOMPARE(F.Calls[0].Text, QStringLiteral("Не удалось загрузить данные"));
        QCOMPARE(F.Calls[0].Caption, QStringLiteral("Ошибка"));

        // Saving goes to the module window.
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->setEnabled(true);
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(form->Saves, 1);
    }

    // No dialog answer is armed here, since content that cannot be read has to be refused before
    // any file information is shown. The single recorded box is the whole reaction.
    void openUnreadableFile()
    {
        const QString path = Dir.filePath(QStringLiteral("garbage.zvconf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a device file");
        file.close();
        F.Window->OpenFile(path);
        QCOMPARE(F.Calls.size(), size_t(1));
        QCOMPARE(F.Calls[0].Text, QStringLiteral("Не удалось открыть файл"));
        QVERIFY(!F.Window->DeviceFormOpen());
    }

    // The window shows the header of the bytes it read, and the module window gets those same bytes,
    // even when the file changes on disk while the file information is on screen.
    void headerAndSectionFromOneReading()
    {
        const QString path = WriteDeviceFile(0x0301, QStringLiteral("once.zvconf"));
        auto *timer = new QTimer(this);
        // OpenFile blocks in the dialog's own event loop, where this timer keeps firing every 10
        // ms until it finds the dialog. The timer is also the context object, so the connection
        // ends with it, and deleteLater is used because the lambda runs from the timer's own
        // signal.
        connect(timer, &QTimer::timeout, timer, [this, timer, path] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                // QFile::copy does not overwrite an existing file, so the old one is removed
                // first. The swap has to be finished before accept, which lets the load go on.
                QFile::remove(path);
                QFile::copy(WriteDeviceFile(0x0401, QStringLiteral("other-module.zvconf")), path);
                d->accept();
                timer->deleteLater();
            }
        });
        timer->start(10);
        F.Window->OpenFile(path);
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        auto *form = qobject_cast<TTestModuleForm *>(F.Window->DeviceForm());
        // 769 is 0x0301 in decimal, the type in the file as first read. A second reading from disk
        // would deliver the replacement's 0x0401, which is 1025.
        QCOMPARE(form->LoadedTypes, QStringList{QStringLiteral("769")});
    }

    // Every module window of the catalog, open on its module in the configuration mode, loads the
    // bytes whose header was shown: the file is replaced by one that does not read while the file
    // information is on screen, and the load still succeeds.
    void everyWindowLoadsTheFileItShowed_data()
    {
        QTest::addColumn<int>("moduleId");
        for (uint16_t id : KnownModuleIds()) {
            const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(id);
            // 0x0301 is left out because its window is the test form. Rows lacking a form or a
            // model factory are skipped too, since the test needs both.
            if (id != 0x0301 && row && row->CreateForm && row->CreateModel)
                QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0')))) << int(id);
        }
    }
    void everyWindowLoadsTheFileItShowed()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        module.SetIdentification(uint16_t(moduleId), 1, 0x01000000, WorkModeConfiguration);
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        QTRY_COMPARE(F.Window->DeviceForm()->GetDevice()->WorkMode, int(WorkModeConfiguration));

        const QString path = Dir.filePath(QStringLiteral("configuration-%1.zvconf").arg(moduleId));
        // The model comes from the same catalog row as the open window, so the file's module type
        // fits that window and a refusal cannot be blamed on a mismatch.
        const auto model = TModuleCatalog::Instance().Find(uint16_t(moduleId))->CreateModel(nullptr, nullptr);
        QString error;
        QVERIFY2(model->SaveConfigurationFile(path, &error), qPrintable(error));
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, timer, [timer, path] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write("not a device file");
                file.close();
                d->accept();
                timer->deleteLater();
            }
        });
        timer->start(10);
        // Boxes recorded while connecting are dropped, so the final check sees only those raised
        // by this load.
        F.Calls.clear();
        F.Window->OpenFile(path);
        QCOMPARE(F.Window->DeviceForm()->GetDevice()->ModuleId, moduleId);
        QVERIFY2(!F.BoxTexts().contains(QStringLiteral("Не удалось загрузить данные")), qPrintable(F.BoxTexts().join('|')));
    }

    // A file that is no regular file, or whose module ID lies outside 16 bits, is refused at once
    // with the usual message and the reason in the log; no window opens.
    void hostileFileRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << QStringLiteral("pipe.zvconf") << QStringLiteral("это не обычный файл");
        QTest::newRow("module ID 66305") << QStringLiteral("wide.zvconf")
                                          << QStringLiteral("значение элемента Type не число от 0 до 65535");
    }
    void hostileFileRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = Dir.filePath(name);
        // The directory is shared by the whole run, and mkfifo fails if the path already exists.
        QFile::remove(path);
        if (name.startsWith(QLatin1String("pipe")))
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            WriteDeviceFile(0x0301 + 0x10000, name);
        QElapsedTimer clock;
        clock.start();
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
        // The thread's CPU time gets the tight bound of 1 s because a busy machine does not
        // inflate it, while the loose 20 s on the wall clock catches a blocked open, which uses
        // hardly any CPU.
        const qint64 cpu = ThreadCpuMs();
        F.Window->OpenFile(path);
        const qint64 worked = ThreadCpuMs() - cpu;
        QVERIFY2(worked < 1000, qPrintable(QString::number(worked)));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(F.Calls.size(), size_t(1));
        QCOMPARE(F.Calls[0].Text, QStringLiteral("Не удалось открыть файл"));
        QVERIFY(F.LogHas(QStringLiteral("Файл %1 не прочитан: %2").arg(path, reason)));
        QVERIFY(!F.Window->DeviceFormOpen());
        QVERIFY(F.Window->MdiArea()->subWindowList().isEmpty());
    }

    // The first link hangs in its connect; connecting again replaces it at once. The window keeps
    // ticking, the second module is identified, and nothing of the first link reaches the log.
    void secondConnectWhileFirstHangs()
    {
        HangingListener hanging;
        QVERIFY(hanging.Port != 0);
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x0301, 7, 0x01000203, 0);
        constexpr int HangTimeout = 3000;
        F.Window->FOptions->Timeout = HangTimeout;
        const int before = hanging.SynSentCount();
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), hanging.Port);
        F.Window->ConnectFromDialog();
        // A rise in the SYN-SENT count shows that the first connect is really under way and
        // unanswered. Without this wait the second connect might replace a link that had not
        // started yet.
        QTRY_VERIFY(hanging.SynSentCount() > before);

        // Created only now, so the measured gaps belong to the replacement and not to setting up
        // the first link.
        GuiGapMeter meter;
        QElapsedTimer clock;
        clock.start();
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")));
        const qint64 identified = clock.elapsed();
        const int ticks = meter.Ticks;
        // Five more ticks after the identification show that the window goes on running, and that
        // a stall just after it would be counted as well.
        QTRY_VERIFY(meter.Ticks >= ticks + 5);
        const qint64 worstGap = meter.Worst;
        // Stopped before the wait for released links, which holds this thread and is not part of
        // what the meter should judge. The worst gap has been copied by then.
        meter.Timer.stop();
        QVERIFY(TConnectionInterface::WaitForReleasedLinks());
        qInfo("identified after %lld ms; worst GUI gap %lld ms; first link gone after %lld ms", identified, worstGap,
              clock.elapsed());
        // A window that waited for the hanging connect would stand still for its Timeout; the meter
        // leaves out the time the thread only waited for a processor.
        QVERIFY2(worstGap < HangTimeout / 3, qPrintable(QString::number(worstGap)));
        // The first link is gone by now, but events it posted may still be queued. Delivering them
        // first gives the check below its meaning: a late failure message would have reached the
        // log.
        QCoreApplication::processEvents();
        QVERIFY(!F.LogHas(QStringLiteral("Не удалось выполнить подключение.")));
        QVERIFY(F.Window->Connection()->IsConnected());
    }

    // A module trickling its reply: the command fails within Timeout, and F4 or closing the
    // program ends the link within Timeout too; closing does not wait for it at all.
    void endingDuringTrickledReply_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("disconnect") << false;
        QTest::newRow("close") << true;
    }
    void endingDuringTrickledReply()
    {
        QFETCH(bool, close);
        // The trickled reply takes about 26 s. The bounds leave a busy machine's scheduling seconds
        // of room and still tell an end at Timeout from one after the reply, or a close that waits
        // for the link from one that does not.
        constexpr int Timeout = 1500;
        constexpr int Margin = 3000;
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(0x0301, 7, 0x01000203, 0);
        F.Window->FOptions->Timeout = Timeout;
        ChooseLink(TformConnectionBox::TagTcp, 0, QStringLiteral("127.0.0.1"), module.Port());
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.LogHas(QStringLiteral("Идентификатор модуля (ID): 0x0301")));

        module.SetTrickleInterval(100);
        // Set only after the identification, which needs a prompt reply. The request list is
        // cleared next, so the wait below can match only the new read.
        module.SetFault(SimulatedModule::Fault::Trickle);
        module.ClearRequests();
        // 125 registers are 250 data bytes. At one byte per 100 ms these alone take 25 s, so the
        // reply is still running when the link is ended.
        QVERIFY(F.Window->Connection()->ReadRegisters(200, 125));
        QVERIFY(module.WaitForRequest(3, 200, 125));
        QElapsedTimer clock;
        clock.start();
        if (close) {
            // Destroying the window and the end of its link are timed separately: the first must
            // not wait for the second, which may take until Timeout.
            F.Destroy();
            const qint64 closed = clock.elapsed();
            QVERIFY(TConnectionInterface::WaitForReleasedLinks());
            qInfo("window gone after %lld ms; link gone after %lld ms (Timeout %d)", closed, clock.elapsed(), Timeout);
            QVERIFY2(closed < Timeout / 3, qPrintable(QString::number(closed)));
            QVERIFY2(clock.elapsed() < Timeout + Margin, qPrintable(QString::number(clock.elapsed())));
            QTRY_COMPARE(module.OpenConnections(), 0);
            F.Create();     // for cleanup
        } else {
            F.Window->findChild<QAction *>(QStringLiteral("miDisconnect"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(F.LogHas(QStringLiteral("Соединение завершено.")), 10000);
            qInfo("disconnected after %lld ms (Timeout %d)", clock.elapsed(), Timeout);
            QVERIFY2(clock.elapsed() < Timeout + Margin, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // Rejecting the file information abandons the load altogether: the file is valid and its
    // module is known, yet no window opens.
    void cancelledFileInformationLoadsNothing()
    {
        const QString own = WriteDeviceFile(0x0301, QStringLiteral("cancel.zvconf"));
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, timer, [timer] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                d->reject();
                timer->deleteLater();
            }
        });
        timer->start(10);
        F.Window->OpenFile(own);
        QVERIFY(!F.Window->DeviceFormOpen());
        QVERIFY(F.Window->MdiArea()->subWindowList().isEmpty());
    }

private:
    // Writes a minimal device file into the shared directory and returns its path. A failed save
    // is only reported as a warning, so it shows up in the caller's own checks. The ID is an int
    // on purpose of range: 66305 has to reach the file unshortened for the refusal test.
    QString WriteDeviceFile(int moduleId, const QString &name)
    {
        TDevice device;
        device.ModuleId = moduleId;
        device.SerialNumber = 42;
        const QString path = Dir.filePath(name);
        QString error;
        if (!device.SaveConfigurationFile(path, &error))
            qWarning("%s", qPrintable(error));
        return path;
    }

    // Shared by all tests, so a file name used twice refers to the same file. Declared before the
    // fixture, it is destroyed after it, and the directory is removed with it.
    QTemporaryDir Dir;
    MainWindowFixture F;
};

QTEST_MAIN(tst_frmMainConnect)
#include "tst_frmMainConnect.moc"
