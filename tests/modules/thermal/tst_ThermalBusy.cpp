// What may run while the thermal window is busy, through the main window against the simulated
// module: an upload of an adjustment file holds the module's pages against the window's commands,
// its keyboard and the main window's work-mode keys; F12 waits for the automatic procedures, and the
// procedures do not start while F12 or a save exchanges pages; a verification leaves the pages to the
// user; a recording lets a values file load and says why the save waits. The model itself keeps the
// pages for its upload, also once it has been replaced.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "ModelLink.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/TimedWriteSequence.h"
#include "instruments/ProcedureTiming.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "modules/thermal/ThermalAutoVerification.h"
#include "modules/thermal/frmPlc2TP.h"
#include "platform/ServiceFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

using Request = SimulatedModule::Request;
using TBusy = TDeviceForm::TBusy;

namespace {

const QString ExchangeText = QStringLiteral("Выполняется обмен данными с модулем, дождитесь его окончания!");
const QString ProcedureText = QStringLiteral("Выполняется процедура поверки/регулировки, дождитесь её окончания!");
const QString UploadedText = QStringLiteral("Калибровки загружены");

// The pages of the file: every value its own, none of them the module's.
TCalibrationPageStore FilePages()
{
    TCalibrationPageStore pages{};
    for (int p = 0; p < AdjustmentStepCount; ++p)
        for (int k = 0; k < AdjustmentPageValueCount; ++k)
            pages[size_t(p)][size_t(k)] = float(100 * (p + 1) + k) + 0.5f;
    return pages;
}

std::vector<uint16_t> PageWords(const TCalibrationPage &page)
{
    std::vector<uint16_t> words;
    for (float value : page) {
        const std::vector<uint16_t> w = DoubleWords(double(value));
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

// An adjustment file of module 4242 holding FilePages.
void WriteAdjustmentFile(const QString &path)
{
    TDevicePlc2TP source(nullptr);
    source.ModuleId = 0x0701;
    source.SerialNumber = 4242;
    source.CalibrationPageStore = std::make_shared<TCalibrationPageStore>(FilePages());
    QVERIFY(source.SaveCalibrationFile(path));
}

// The page selects the module saw, in order.
QStringList PageSelects(const SimulatedModule &module)
{
    return Writes(module).filter(QStringLiteral("6@65["));
}

QStringList UploadSelects(int finalPage)
{
    QStringList selects;
    for (int p = 1; p <= AdjustmentStepCount; ++p)
        selects << QStringLiteral("6@65[%1]").arg(p);
    return selects << QStringLiteral("6@65[%1]").arg(finalPage);
}

bool IsPageSelect(const Request &r, int page)
{
    return r.Function == 6 && r.Address == 65 && r.Values.at(0) == page;
}

// The eight values of page p in the module: K of channel 1 is p + 0.125, the others neutral.
std::vector<double> ModulePage(int p)
{
    return {p + 0.125, 0, 1, 0, 1, 0, 1, 0};
}

std::vector<uint16_t> ModulePageWords(int p)
{
    std::vector<uint16_t> words;
    for (double value : ModulePage(p)) {
        const std::vector<uint16_t> w = DoubleWords(value);
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

// The pages of an adjustment file.
std::optional<TCalibrationPageStore> FilePagesOf(const QString &path)
{
    TDevicePlc2TP reader(nullptr);
    reader.ModuleId = 0x0701;
    reader.CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
    if (!reader.LoadCalibrationFile(path))
        return std::nullopt;
    return *reader.CalibrationPageStore;
}

} // namespace

class TestThermalBusy : public QObject, private ModelLink
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(F.Window->DeviceForm()); }

    // A four-channel module of that work mode, number 4242, with readings and eleven pages.
    static void Prepare(SimulatedModule &module, uint16_t mode)
    {
        module.SetIdentification(0x0701, 4242, 0x01000203, mode);
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        module.SetRegisters(11, {5, 15, 37, 39});
        module.SetRegisters(17, FloatWords({23.45f, 100.5f, 12.25f, 1500.0f}));
        module.SetRegisterPages(65, 66, 32);
        for (int p = 1; p <= AdjustmentStepCount; ++p)
            module.SetPageRegisters(uint16_t(p), ModulePageWords(p));
    }

    // Every page of the module as prepared, and the same pages in the file.
    static void VerifyPagesKept(const SimulatedModule &module, const QString &file)
    {
        const auto saved = FilePagesOf(file);
        QVERIFY(saved);
        for (int p = 1; p <= AdjustmentStepCount; ++p) {
            QCOMPARE(module.PageRegisters(uint16_t(p)), ModulePageWords(p));
            for (int k = 0; k < AdjustmentPageValueCount; ++k)
                QCOMPARE((*saved)[size_t(p - 1)][size_t(k)], float(ModulePage(p)[size_t(k)]));
        }
    }

    // Runs `presses` once inside the first pause of a verification (its wait for the instruments,
    // so the run owns the module then), and lets the run end: without instruments its check fails.
    bool DuringVerification(TformPlc2TP *form, const std::function<void()> &presses)
    {
        bool pressed = false;
        TProcedureTiming::PauseClock() = [&](uint32_t) {
            if (pressed || !form->AutoVerification->Running())
                return;
            pressed = true;
            presses();
        };
        form->btnRUNAutoReport->click();
        const bool ended = WaitFor([&] { return pressed && !form->AutoVerification->Running(); }, 20000);
        TProcedureTiming::PauseClock() = nullptr;
        return ended;
    }

    TformPlc2TP *Open(SimulatedModule &module)
    {
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!WaitFor([this] { return Form() != nullptr; }, 5000) || !module.WaitForRequest(3, 5, 1))
            return nullptr;
        Form()->Updater->setInterval(250);
        Form()->ConfigWriter->SetStepInterval(100);
        return Form();
    }

    void OpenThroughMainWindow(const QString &path)
    {
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
    }

    // F12 with the pointer just inside the main window's top right corner.
    void PressF12(TformPlc2TP *form)
    {
        const QRect frame = F.Window->frameGeometry();
        QCursor::setPos(frame.right() - 1, frame.top() + 10);
        QTest::keyClick(form, Qt::Key_F12);
    }

    // The ways to a page select or write while the adjustment tab shows an upload.
    enum Path { ConfigurationWrite, WorkModeKey, StepKey, ApplyKey, AdjustmentWriteKey };

    void Take(Path path, TformPlc2TP *form)
    {
        switch (path) {
        case ConfigurationWrite:
            form->pcMainPanel->setCurrentWidget(form->tsConfig);
            form->btnWriteConfig->click();
            break;
        case WorkModeKey: QTest::keyClick(F.Window, Qt::Key_F11); break;
        case StepKey: QTest::keyClick(form->btnNextStep, Qt::Key_Space); break;
        case ApplyKey: QTest::keyClick(form->btnApplyCoefOnCurrShag, Qt::Key_Space); break;
        case AdjustmentWriteKey: QTest::keyClick(form->btnWriteCalibrVals, Qt::Key_Space); break;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        // The unlock constant for the adjustment mode; the office flag is set by the tests.
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, QByteArrayLiteral("[Service]\nUnlockConstant=0x12345678\n")));
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.ShowDeviceCloseConfirmation = false; }));
    }

    void init()
    {
        QVERIFY(F.CreateShown());
        F.Window->FOptions->OfficeMode = true;
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
    }

    void cleanup()
    {
        if (QPointer<TformPlc2TP> form = Form()) {
            // The window refuses to close while a run the test started still goes on.
            (void)WaitFor([&] { return !form->IsBusy(); }, 20000);
            form->parentWidget()->close();
            (void)WaitFor([&] { return !form; }, 5000);
        }
        F.Destroy();
        TformPlc2TP::SetFileNameHook({});
        TformPlc2TP::SetTextInputHook({});
        TProcedureTiming::PauseClock() = nullptr;
        StopModule();
    }

    // Between the upload's select of page 3 and its write, each way to another page select or
    // write is refused: the module sees only the upload's selects and writes, every page of the file
    // lands in its own page, and the shell said it was busy. Afterwards the same way works.
    void uploadHoldsThePages_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("saysWhy");
        QTest::newRow("configuration Записать") << int(ConfigurationWrite) << 6 << 115 << true;
        QTest::newRow("F11 in the main window") << int(WorkModeKey) << 6 << 5 << false;
        QTest::newRow("space on Следующий") << int(StepKey) << 6 << 65 << false;
        QTest::newRow("space on Применить показатели!") << int(ApplyKey) << 16 << 66 << false;
        QTest::newRow("space on adjustment Записать") << int(AdjustmentWriteKey) << 6 << 115 << false;
    }

    void uploadHoldsThePages()
    {
        QFETCH(int, path);
        QFETCH(int, function);
        QFETCH(int, address);
        QFETCH(bool, saysWhy);
        SimulatedModule module;
        Prepare(module, 16);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"), 5000);
        const QString file = FTemp.filePath(QStringLiteral("upload.zvcal"));
        WriteAdjustmentFile(file);
        std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice())->UploadPauseMs = 100;
        QAction *open = F.Window->findChild<QAction *>(QStringLiteral("miOpen"));

        module.ClearRequests();
        F.Calls.clear();
        OpenThroughMainWindow(file);
        QVERIFY(module.WaitForRequest([](const Request &r) { return IsPageSelect(r, 3); }));
        const bool windowBusy = form->Busy() == TBusy::Exchange;
        const bool shellBusy = !open->isEnabled();
        // The user is back in the main window once the open command's dialog has gone.
        QApplication::setActiveWindow(F.Window);
        QCOMPARE(QApplication::activeWindow(), F.Window);
        Take(Path(path), form);
        QVERIFY(WaitFor([&] { return F.BoxTexts().contains(UploadedText); }, 20000));

        QCOMPARE(PageSelects(module), UploadSelects(1));
        QCOMPARE(Writes(module).filter(QStringLiteral("16@66[")).size(), AdjustmentStepCount);
        QCOMPARE(Writes(module).filter(QRegularExpression(QStringLiteral("^6@(5|115)\\["))), QStringList{});
        const TCalibrationPageStore pages = FilePages();
        for (int p = 1; p <= AdjustmentStepCount; ++p)
            QCOMPARE(module.PageRegisters(uint16_t(p)), PageWords(pages[size_t(p - 1)]));
        QCOMPARE(F.BoxTexts(), saysWhy ? (QStringList{ExchangeText, UploadedText}) : QStringList{UploadedText});
        QVERIFY(windowBusy);
        QVERIFY(shellBusy);
        QVERIFY(WaitFor([&] { return !form->IsBusy() && open->isEnabled(); }, 5000));

        // Nothing holds the pages now: the same way reaches the module.
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        module.ClearRequests();
        Take(Path(path), form);
        QVERIFY(module.WaitForRequest(function, uint16_t(address)));
    }

    // A refused page write of the upload ends with the load failure after the reason.
    void failedUploadSaysTheLoadFailed()
    {
        SimulatedModule module;
        Prepare(module, 16);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        const QString file = FTemp.filePath(QStringLiteral("refused.zvcal"));
        WriteAdjustmentFile(file);
        auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice());
        model->UploadPauseMs = 5;
        module.SetFault(SimulatedModule::Fault::Exception);
        F.Calls.clear();
        const int logLines = int(F.LogLines().size());
        OpenThroughMainWindow(file);
        QVERIFY(WaitFor([&] { return F.BoxTexts().size() >= 2; }, 10000));
        QCOMPARE(F.BoxTexts(), (QStringList{"Не удалось загрузить страницу калибровки 1 в модуль!", "Не удалось загрузить данные"}));
        // Why, in the log.
        const QStringList log = F.LogLines().mid(logLines);
        QVERIFY2(!log.filter(QStringLiteral("> Страница калибровки 1 не загружена в модуль (выбор страницы: ")).isEmpty(),
                 qPrintable(log.join('\n')));
        module.ClearFault();
    }

    // F12 during either automatic procedure writes nothing and says why; the procedure goes on
    // and is cancelled as usual.
    void f12WaitsForTheProcedures_data()
    {
        QTest::addColumn<bool>("verification");
        QTest::newRow("adjustment") << false;
        QTest::newRow("verification") << true;
    }

    void f12WaitsForTheProcedures()
    {
        QFETCH(bool, verification);
        SimulatedModule module;
        Prepare(module, verification ? 1 : 16);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        const QString file = FTemp.filePath(QStringLiteral("f12.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return file; });
        QPushButton *run = verification ? form->btnRUNAutoReport : form->btnRUNWizard;
        const auto running = [&] { return verification ? form->AutoVerification->Running() : form->Adjustment->Running(); };
        if (!verification) {
            form->pcMainPanel->setCurrentWidget(form->tsCalibration);
            // The tab's reads have ended: the run writes the factory number and table they give.
            QVERIFY(AllAnswered(*F.Window->Connection()));
        }
        run->click();
        QVERIFY(running());
        QCOMPARE(form->Busy(), TBusy::Procedure);

        module.ClearRequests();
        F.Calls.clear();
        PressF12(form);
        const QStringList boxes = F.BoxTexts();
        const bool cancellable = run->isEnabled();
        run->click();    // cancel
        QVERIFY(WaitFor([&] { return !running(); }, 10000));

        QCOMPARE(boxes, QStringList{"Выполняется процедура поверки/регулировки, дождитесь её окончания!"});
        QVERIFY(!QFile::exists(file));
        QCOMPARE(Writes(module).filter(QRegularExpression(QStringLiteral("^(6@5|6@65|16@6)\\["))), QStringList{});
        QVERIFY(cancellable);
    }

    // Each start button pressed while F12 waits for the module's new work mode, or while a save or
    // F12 reads the pages, is refused with the reason: nothing starts, the pages are saved as the
    // module holds them, and the shell's commands stay off until the exchange is over. While the pages
    // are read the loading panel (or the adjustment mode) keeps the button from the mouse, so the press
    // reaches the start itself there, which refuses on its own. The press comes at the request it
    // belongs to, through the window's event queue.
    void startsRefusedDuringExchange_data()
    {
        QTest::addColumn<bool>("verification");
        QTest::addColumn<bool>("f12");
        QTest::addColumn<bool>("collecting");   // the press comes while the pages are read
        QTest::newRow("Запустить автоматическую регулировку in F12's mode wait") << false << true << false;
        QTest::newRow("Запустить автоматическую поверку in F12's mode wait") << true << true << false;
        QTest::newRow("Запустить автоматическую регулировку in a save's page wait") << false << false << true;
        QTest::newRow("Запустить автоматическую поверку in F12's reading of the pages") << true << true << true;
    }

    void startsRefusedDuringExchange()
    {
        QFETCH(bool, verification);
        QFETCH(bool, f12);
        QFETCH(bool, collecting);
        SimulatedModule module;
        Prepare(module, verification ? 1 : 16);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        if (!verification) {
            form->pcMainPanel->setCurrentWidget(form->tsCalibration);
            QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"), 5000);
        }
        const QString file = FTemp.filePath(QStringLiteral("starts.zvcal"));
        QFile::remove(file);
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return file; });
        QPushButton *run = verification ? form->btnRUNAutoReport : form->btnRUNWizard;
        QVERIFY(run->isEnabled());
        QAction *open = F.Window->findChild<QAction *>(QStringLiteral("miOpen"));
        QAction *save = F.Window->findChild<QAction *>(QStringLiteral("miSave"));
        bool shellFreedEarly = false;
        const QObject watch;
        connect(open, &QAction::changed, &watch, [&] { shellFreedEarly = shellFreedEarly || (open->isEnabled() && form->IsBusy()); });
        std::atomic<bool> pressed = false;
        bool reachable = false;     // the button took clicks then
        const auto press = [&] {
            QMetaObject::invokeMethod(form, [&] {
                pressed = true;
                reachable = run->isEnabled();
                if (reachable)
                    run->click();
                else if (verification)
                    form->AutoVerification->btnRUNAutoReportClick();
                else
                    form->Adjustment->btnRUNWizardClick();
            }, Qt::QueuedConnection);
        };

        module.ClearRequests();
        F.Calls.clear();
        const int logLines = int(F.LogLines().size());
        if (f12) {
            module.OnRequest(collecting ? SimulatedModule::Write(65, {3}) : SimulatedModule::Write(5, {16}), press);
            PressF12(form);
        } else {
            // "Следующий" selects page 2; the save starts while its read is on its way.
            module.OnRequest(SimulatedModule::Read(66, 32), [&] {
                QMetaObject::invokeMethod(form, [save] { save->trigger(); }, Qt::QueuedConnection);
                press();
            });
            form->btnNextStep->click();
        }
        QVERIFY(WaitFor([&] { return pressed && QFile::exists(file) && !form->IsBusy(); }, 60000));

        QCOMPARE(reachable, !collecting);
        QCOMPARE(F.BoxTexts(), QStringList{ExchangeText});
        const QStringList log = F.LogLines().mid(logLines);
        QVERIFY2(log.filter(QStringLiteral("Запуск процедуры")).isEmpty(), qPrintable(log.join('\n')));
        QVERIFY(!form->Adjustment->Running() && !form->AutoVerification->Running());
        QVERIFY(!shellFreedEarly);
        QVERIFY(open->isEnabled());
        VerifyPagesKept(module, file);
    }

    // During a verification the step buttons and "Применить показатели!" reach the module as at
    // rest (the page applied once it has come); the configuration's "Записать" waits for the run,
    // whose stage types those controls hold.
    void commandsDuringVerification()
    {
        SimulatedModule module;
        Prepare(module, 1);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        module.ClearRequests();
        F.Calls.clear();
        bool writerStarted = true;
        QVERIFY(DuringVerification(form, [&] {
            form->btnNextStep->click();
            QVERIFY(WaitFor([&] { return form->sgCoefs->item(1, 1)->text() == QStringLiteral("2,125000"); }, 20000));
            form->btnApplyCoefOnCurrShag->click();
            form->btnWriteConfig->click();
            writerStarted = form->ConfigWriter->IsRunning();
        }));
        QVERIFY(module.WaitForRequest([](const Request &r) { return IsPageSelect(r, 2); }));
        QVERIFY(module.WaitForRequest(16, 66, 32));
        QCOMPARE(F.BoxTexts(), QStringList{ProcedureText});
        QVERIFY(!writerStarted);
        QCOMPARE(Writes(module).filter(QStringLiteral("6@115[")), QStringList{});
    }

    // A file opened while the window writes to the module is refused as any other refused file: one
    // box, the reason in the log.
    void loadRefusedWhileBusy()
    {
        SimulatedModule module;
        Prepare(module, 1);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        TDevicePlc2TP source(nullptr);
        source.ModuleId = 0x0701;
        source.Temperature = {-12.5f, 0, 0, 0};
        const QString values = FTemp.filePath(QStringLiteral("busy.zvval"));
        QVERIFY(source.SaveMonitoringFile(values));
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        form->ConfigWriter->SetStepInterval(3000);   // the write holds the window while the file comes
        form->btnWriteConfig->click();
        QCOMPARE(form->Busy(), TBusy::Writing);
        F.Calls.clear();
        OpenThroughMainWindow(values);
        QCOMPARE(F.BoxTexts(), QStringList{"Не удалось загрузить данные"});
        QVERIFY(F.LogHas(FileNotLoadedText(values, QStringLiteral("идёт запись в модуль"))));
        QVERIFY(form->lbTempCh[0]->text() != QStringLiteral("-12,5000 °C"));
    }

    // The status label counts the lines before the one just added; a values file loads during a
    // recording and adds its two refreshes; a save waits for the recording and says so.
    void recording()
    {
        SimulatedModule module;
        Prepare(module, 0);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        QString csv = FTemp.filePath(QStringLiteral("fixed.csv"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return csv; });
        TformPlc2TP::SetTextInputHook([](auto &&...) { return std::optional<QString>(QStringLiteral("3")); });
        F.Answers = {QMessageBox::Yes};     // a fixed count
        form->btnRecValues->click();
        QVERIFY(WaitFor([&] { return QFile::exists(csv) && !form->IsRecording(); }, 10000));
        QCOMPARE(form->lbRecStatus->text(), QStringLiteral("Записано замеров 2"));
        QFile fixed(csv);
        QVERIFY(fixed.open(QIODevice::ReadOnly));
        const QByteArray fixedText = fixed.readAll();
        QCOMPARE(fixedText.count("\"\r\n"), 3);
        QVERIFY(fixedText.contains(": 3\r\n"));

        // An open-ended recording: the loaded values are recorded once for each refresh of the load.
        TDevicePlc2TP source(nullptr);
        source.ModuleId = 0x0701;
        source.Temperature = {-12.5f, 0, 0, 0};
        const QString values = FTemp.filePath(QStringLiteral("during.zvval"));
        QVERIFY(source.SaveMonitoringFile(values));
        F.Answers = {QMessageBox::No};
        form->btnRecValues->click();
        QVERIFY(form->IsRecording());
        F.Calls.clear();
        OpenThroughMainWindow(values);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(form->lbTempCh[0]->text(), QStringLiteral("-12,5000 °C"));

        csv = FTemp.filePath(QStringLiteral("refused.zvval"));
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QCOMPARE(F.BoxTexts(), QStringList{"Выполняется запись показаний, остановите её, прежде чем сохранять данные!"});
        QVERIFY(!QFile::exists(csv));

        csv = FTemp.filePath(QStringLiteral("open.csv"));
        form->btnRecValues->click();
        QFile open(csv);
        QVERIFY(open.open(QIODevice::ReadOnly));
        QVERIFY(open.readAll().count("\"-12,50000\"") >= 2);
    }

    // The model holds the pages for its upload: its own page select and write are refused, and so
    // are those of the model that replaces it meanwhile, which passes the upload its read-backs. The
    // last select goes to the step shown when the upload ends.
    void replacedModelKeepsThePagesHeld()
    {
        std::shared_ptr<TDevicePlc2TP> current;
        StartModule([&] { return current.get(); });
        Prepare(*Module, 16);
        const QString file = FTemp.filePath(QStringLiteral("model.zvcal"));
        WriteAdjustmentFile(file);
        auto first = std::make_shared<TDevicePlc2TP>(Link);
        current = first;
        first->UploadPauseMs = 20;
        first->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        int step = 0;
        first->CurrentStep = [&] { return step; };
        QStringList messages;
        first->OnMessage = [&](const QString &text) { messages << text; };

        QVERIFY(first->LoadCalibrationFile(file));
        QVERIFY(Module->WaitForRequest([](const Request &r) { return IsPageSelect(r, 3); }));
        QVERIFY(!first->SelectCalibrationPage(6));
        QVERIFY(!first->WriteCalibrationPage());
        auto second = std::make_shared<TDevicePlc2TP>(Link, first.get());
        current = second;
        QVERIFY(!second->SelectCalibrationPage(6));
        QVERIFY(!second->WriteCalibrationPage());
        step = 4;

        QVERIFY(WaitFor([&] { return !messages.isEmpty(); }, 20000));
        QCOMPARE(messages, QStringList{UploadedText});
        QCOMPARE(PageSelects(*Module), UploadSelects(5));
        const TCalibrationPageStore pages = FilePages();
        for (int p = 1; p <= AdjustmentStepCount; ++p)
            QCOMPARE(Module->PageRegisters(uint16_t(p)), PageWords(pages[size_t(p - 1)]));
        QVERIFY(second->SelectCalibrationPage(6));
        QVERIFY(Module->WaitForRequest([](const Request &r) { return IsPageSelect(r, 7); }));
    }
};

QTEST_MAIN(TestThermalBusy)
#include "tst_ThermalBusy.moc"
