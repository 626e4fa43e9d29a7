// The coefficient writes of the adjustment runs and of an adjustment file's upload that the module
// refuses, never answers or acknowledges late, through the main window against the simulated module:
// a refused zeroing, result or upload command ends what depended on it (nothing more reaches that
// coefficient, no store command follows), the adjustment log says what the module holds, the run and
// the typical sequence stop, and the measuring window begins only once the module took the zeroing.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using Request = SimulatedModule::Request;
using Fault = SimulatedModule::Fault;

Q_DECLARE_METATYPE(SimulatedModule::Fault)

namespace {

// The colour of the adjustment log's line that contains `text`; invalid when there is none.
QColor LineColor(const QTextEdit *log, const QString &text)
{
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            return block.begin().fragment().charFormat().foreground().color();
    return {};
}

} // namespace

class TestPowerMeterZeroing : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    qint64 FNow = 0;    // the panels' clock

    // The program as the tests start it; a link time-out longer than a reply is held.
    bool Start(int timeoutMs = 1000)
    {
        F.Destroy();
        return MainWindowFixture::WriteSettings([timeoutMs](TOptionsStorage &options) {
                   options.UpdateRate = 2;
                   options.Timeout = timeoutMs;
               })
            && F.CreateShown();
    }

    // The window on the module in the adjustment mode, its adjustment tab shown with the module's
    // codes, and the panels on the test's clock. The module holds VGAIN 1000 on every phase and
    // measures 229 V.
    TformPlc2AI6DO1 *Open(SimulatedModule &module)
    {
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, 16);
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([] { return formPlc2AI6DO1 != nullptr; }, 5000))
            return nullptr;
        TformPlc2AI6DO1 *form = formPlc2AI6DO1;
        const auto tab = form->pcMainPanel->indexOf(form->tsCalibration);
        if (!WaitFor([&] { return form->pcMainPanel->isTabVisible(tab); }, 5000))
            return nullptr;
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        // The calibration read's last reply has been shown: none comes later to redo the sub-ranges.
        if (!module.WaitForRequest(3, 261, 40) || !AllReceived(*F.Window->Connection(), module)
            || !WaitFor([form] { return form->frXVGain->GetChannelValues(2).Code == 1000; }, 5000))
            return nullptr;
        FNow = 0;
        for (TFrameP3Reg *panel : form->findChildren<TFrameP3Reg *>())
            panel->Clock = [this] { return FNow; };
        return form;
    }

    // Starts VGAIN on all phases (the typical sequence's first step, or a single run), or on phase B,
    // with the reference 230 typed for the phases it adjusts: ready to launch.
    bool StartVgain(TformPlc2AI6DO1 *form, bool typical, bool all = true)
    {
        TFrameP3Reg *panel = form->frXVGain;
        if (typical)
            form->btnExecReg->click();
        else if (all)
            panel->rbAllChanels->setChecked(true);
        else
            panel->rbChanelB->setChecked(true);
        if (!WaitFor([panel] { return panel->State() == 1; }, 5000))
            return false;
        for (int row = all ? 1 : 2; row <= (all ? 3 : 2); ++row)
            panel->gridValues->item(row, 1)->setText(QStringLiteral("230"));
        return WaitFor([form] { return form->btnExecReg->isEnabled(); }, 5000);
    }

    // Once the run and its writes have ended, the module is read back: every command of the run has
    // been performed once that read is in. The writes sent since the test cleared the log.
    QStringList WritesAfterTheRun(TformPlc2AI6DO1 *form, SimulatedModule &module)
    {
        if (!WaitFor([form] { return !form->AdjustmentRunning() && !form->IsBusy(); }, 20000))
            return {QStringLiteral("the run did not end")};
        module.ClearFault();
        form->btnUpdateCalibrVals->click();
        if (!module.WaitForRequest(3, 261, 40))
            return {QStringLiteral("no read-back")};
        return Writes(module);
    }

    // The run stopped and took the typical sequence with it: no next step begins.
    void VerifyStopped(TformPlc2AI6DO1 *form)
    {
        const QString log = form->RegLog->toPlainText();
        QVERIFY2(log.contains("Регулировка прервана"), qPrintable(log));
        QVERIFY(!log.contains("Регулировка завершена"));
        QCoreApplication::processEvents();
        QCOMPARE(form->TypicalStep, -1);
        QCOMPARE(form->frXVGain->State(), 0);
        QCOMPARE(form->frXPhCal0->State(), 0);
        QVERIFY(form->btnWriteCalibrVals->isEnabled());
        QCOMPARE(form->btnExecReg->text(), QStringLiteral("Выполнить типовую регулировку"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        F.Otherwise = QMessageBox::No;
    }

    void init() { QVERIFY(Start()); }
    void cleanup() { F.Destroy(); }

    // VGAIN's zeroing with phase B's zero or its store code refused (or unanswered) by the module,
    // after the launch or by "Обнулить выбранные коэффициенты"; the module holds 1000 in every phase
    // of VGAIN before.
    void refusedZeroingStopsTheRun_data()
    {
        QTest::addColumn<bool>("typical");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("address");           // the faulted write: its register and first word
        QTest::addColumn<int>("word");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("writes");    // every write from the launch on, to the read-back's 54
        QTest::addColumn<int>("holdsB");            // what the module holds in BVGAIN's low word then
        QTest::addColumn<QString>("red");           // the adjustment log's red line
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("notLogged");
        const QString notZeroed = QStringLiteral("Регулировочный коэффициент BVGAIN не обнулён: ");
        // Phase B alone: nothing at all follows the refused zero, not even its store command.
        QTest::newRow("single coefficient, exception")
            << false << false << 303 << 0 << Fault::Exception << QStringList{"16@303[0,0]", "6@11[54]"} << 1000
            << notZeroed << QStringList{} << QStringList{"BVGAIN обнулён", "восстановлены"};
        // Unanswered, the zero may have been taken or not: the log does not say which.
        QTest::newRow("single coefficient, time-out")
            << false << false << 303 << 0 << Fault::Silence << QStringList{"16@303[0,0]", "6@11[54]"} << 1000
            << QStringLiteral("Регулировочный коэффициент BVGAIN: обнулён ли — не известно, модуль не ответил (")
            << QStringList{} << QStringList{"BVGAIN обнулён", "не обнулён", "восстановлены"};
        // The module took the zero but not its store code: it works with 0 until it is switched off.
        QTest::newRow("single coefficient, store code refused")
            << false << false << 11 << 47 << Fault::Exception << QStringList{"16@303[0,0]", "6@11[47]", "6@11[54]"} << 0
            << QStringLiteral("Регулировочный коэффициент BVGAIN обнулён до выключения модуля: команда сохранения не "
                              "выполнена (")
            << QStringList{} << QStringList{"не обнулён", "восстановлены"};
        // All phases: A, zeroed before, gets its code back; C is never zeroed, and the log says so.
        QTest::newRow("typical sequence, exception")
            << true << false << 303 << 0 << Fault::Exception
            << QStringList{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "16@301[1000,0]", "6@11[46]", "6@11[54]"} << 1000
            << notZeroed
            << QStringList{"Регулировочный коэффициент AVGAIN обнулён", "Регулировочные коэффициенты восстановлены",
                           "Регулировочный коэффициент CVGAIN оставлен без изменений", "Типовая регулировка прервана"}
            << QStringList{"CVGAIN обнулён"};
        // "Обнулить выбранные коэффициенты": A stays zeroed as asked; C is left as it was.
        QTest::newRow("typical sequence, reset, exception")
            << true << true << 303 << 0 << Fault::Exception
            << QStringList{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "6@11[54]"} << 1000 << notZeroed
            << QStringList{"Регулировочный коэффициент AVGAIN обнулён",
                           "Регулировочный коэффициент CVGAIN оставлен без изменений", "Типовая регулировка прервана"}
            << QStringList{"CVGAIN обнулён", "восстановлены"};
    }

    void refusedZeroingStopsTheRun()
    {
        QFETCH(bool, typical);
        QFETCH(bool, reset);
        QFETCH(int, address);
        QFETCH(int, word);
        QFETCH(Fault, fault);
        QFETCH(QStringList, writes);
        QFETCH(int, holdsB);
        QFETCH(QString, red);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, notLogged);
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QVERIFY(StartVgain(form, typical, typical));

        module.SetFaultAt(SimulatedModule::Write(uint16_t(address), {uint16_t(word)}), fault);
        module.ClearRequests();
        (reset ? form->btnResetGains : form->btnExecReg)->click();
        QCOMPARE(WritesAfterTheRun(form, module), writes);
        QCOMPARE(module.Registers(303, 2), (std::vector<uint16_t>{uint16_t(holdsB), 0}));

        const QString log = form->RegLog->toPlainText();
        QCOMPARE(LineColor(form->RegLog, red), QColor(255, 0, 0));
        for (const QString &line : logged)
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
        for (const QString &line : notLogged)
            QVERIFY2(!log.contains(line), qPrintable(line + "\n" + log));
        QVERIFY(!log.contains("Расчёт регулировочных коэффициентов"));
        VerifyStopped(form);
    }

    // A result code the module refuses, or whose store code it leaves unanswered: no store command
    // follows a refused code, the other phases' results are still written with theirs, the red line
    // names the coefficient, the log says what the module holds of each (a store without an answer is
    // not known to have been carried out), and the run ends as a failure, the typical sequence with it.
    void refusedResultStopsTheRun_data()
    {
        QTest::addColumn<bool>("typical");
        QTest::addColumn<bool>("storeUnanswered");  // else BVGAIN's code refused
        QTest::addColumn<QString>("red");
        QTest::addColumn<QString>("holdsB");        // BVGAIN's line of what the module holds
        const QString refused = QStringLiteral("Регулировочный коэффициент BVGAIN не записан: ");
        QTest::newRow("single coefficient") << false << false << refused << "BVGAIN = 0, обнулён";
        QTest::newRow("typical sequence") << true << false << refused << "BVGAIN = 0, обнулён";
        QTest::newRow("store code unanswered")
            << false << true
            << "Регулировочный коэффициент BVGAIN записан, сохранён ли — не известно: модуль не ответил на команду "
               "сохранения ("
            << "BVGAIN = 586103, новый код записан, сохранён ли — не известно (модуль не ответил)";
    }

    void refusedResultStopsTheRun()
    {
        QFETCH(bool, typical);
        QFETCH(bool, storeUnanswered);
        QFETCH(QString, red);
        QFETCH(QString, holdsB);
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QVERIFY(StartVgain(form, typical));

        // 586103 = 0x0008F177 (K = 230 / 229): low word 61815, high word 8.
        const auto resultB = SimulatedModule::Write(303, {61815, 8});
        if (storeUnanswered)
            module.OnRequest(resultB, [&module] { module.SetFaultAt(SimulatedModule::Write(11, {47}), Fault::Silence); });
        else
            module.SetFaultAt(resultB, Fault::Exception);
        module.ClearRequests();
        form->btnExecReg->click();
        ZV_TRY_VERIFY(form->RegLog->toPlainText().contains("Регулировочный коэффициент CVGAIN обнулён"));
        FNow += 7001;
        QStringList writes{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "6@11[47]", "16@305[0,0]", "6@11[48]",
                           "16@301[61815,8]", "6@11[46]", "16@303[61815,8]"};
        if (storeUnanswered)
            writes << "6@11[47]";
        writes << "16@305[61815,8]" << "6@11[48]" << "6@11[54]";
        QCOMPARE(WritesAfterTheRun(form, module), writes);
        const std::vector<uint16_t> code{61815, 8}, zero{0, 0};
        QCOMPARE(module.Registers(303, 2), storeUnanswered ? code : zero);
        QCOMPARE(module.Registers(301, 2), code);
        QCOMPARE(module.Registers(305, 2), code);

        const QString log = form->RegLog->toPlainText();
        QCOMPARE(LineColor(form->RegLog, red), QColor(255, 0, 0));
        QVERIFY2(log.contains("Регулировочные коэффициенты в модуле:\n"
                              "    AVGAIN = 586103, новый код записан и сохранён\n"
                              "    " + holdsB + "\n"
                              "    CVGAIN = 586103, новый код записан и сохранён\n"),
                 qPrintable(log));
        QVERIFY(!log.contains("не сохранён"));
        QVERIFY(!log.contains("остался обнулённым"));
        QVERIFY(!log.contains("Оценка погрешности"));
        QCOMPARE(log.contains("Типовая регулировка прервана"), typical);
        VerifyStopped(form);
    }

    // The thresholds before a sub-range coefficient's run, or by "Загрузить пороги в модуль", with
    // their write or its store code refused (or unanswered): the store code follows only the taken
    // thresholds, the adjustment log names the refusal, and no run starts.
    void refusedThresholdsStartNothing_data()
    {
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("word");              // the faulted write: 0 the thresholds, 53 their store code
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("red");
        const QString notWritten = QStringLiteral("Пороги не записаны: ");
        const QString notStored = QStringLiteral("Пороги записаны до выключения модуля: команда сохранения не выполнена (");
        QTest::newRow("run, thresholds refused") << true << 0 << Fault::Exception << notWritten;
        QTest::newRow("run, store code refused") << true << 53 << Fault::Exception << notStored;
        QTest::newRow("run, store code unanswered")
            << true << 53 << Fault::Silence
            << "Пороги записаны, сохранены ли — не известно: модуль не ответил на команду сохранения (";
        QTest::newRow("upload, thresholds refused") << false << 0 << Fault::Exception << notWritten;
    }

    void refusedThresholdsStartNothing()
    {
        QFETCH(bool, run);
        QFETCH(int, word);
        QFETCH(Fault, fault);
        QFETCH(QString, red);
        SimulatedModule module;
        module.SetRegisters(243, {0xFFF7, 0x7FFF});     // word 1 = 0x7FFFFFF7: only sub-range 0 in use
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        ZV_TRY_VERIFY(!form->chbUseInterval[1]->isChecked());

        module.SetFaultAt(word ? SimulatedModule::Write(11, {uint16_t(word)}) : SimulatedModule::Write(261), fault);
        module.ClearRequests();
        F.Calls.clear();
        if (run)
            form->Frame(3)->rbAllChanels->setChecked(true);     // IGAIN0
        else
            form->btnUploadThresholds->click();
        ZV_TRY_VERIFY(LineColor(form->RegLog, red) == QColor(255, 0, 0));
        QStringList writes{"16@261[" + QStringList(40, QStringLiteral("0")).join(u',') + "]"};
        if (word)
            writes << "6@11[53]";
        QCOMPARE(WritesAfterTheRun(form, module), writes + QStringList{"6@11[54]"});

        // No instruction, no run; the tab is idle again.
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(form->Frame(3)->State(), 0);
        QVERIFY(form->Frame(3)->rbNoChange->isChecked());
        QVERIFY(form->btnUploadThresholds->isEnabled());
        QCOMPARE(form->RegLog->toPlainText().contains("Старт регулировки"), run);
    }

    // The typical sequence's second step (PHCAL0) with its thresholds refused: the step never starts,
    // and the sequence ends with its line, as after a refused result.
    void refusedThresholdsEndTheTypicalSequence()
    {
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QVERIFY(StartVgain(form, true));
        TFrameP3Reg *vgain = form->frXVGain;
        form->btnExecReg->click();
        // The panel's windows pass at the pace its samples come.
        ZV_TRY_VERIFY((FNow += 500, vgain->State() == 4));
        module.SetFaultAt(SimulatedModule::Write(261), Fault::Exception);
        module.ClearRequests();
        ZV_TRY_VERIFY((FNow += 500, vgain->State() == 0));
        ZV_TRY_VERIFY(LineColor(form->RegLog, QStringLiteral("Пороги не записаны: ")) == QColor(255, 0, 0));

        const QStringList writes = WritesAfterTheRun(form, module);
        QVERIFY2(writes.size() == 2 && writes[0].startsWith("16@261[") && writes[1] == "6@11[54]",
                 qPrintable(writes.join(u' ')));
        const QString log = form->RegLog->toPlainText();
        QVERIFY2(log.contains("Типовая регулировка прервана"), qPrintable(log));
        QVERIFY(!log.contains("Типовая регулировка завершена"));
        QCOMPARE(form->TypicalStep, -1);
        QCOMPARE(form->frXPhCal0->State(), 0);
        QVERIFY(form->frXPhCal0->rbNoChange->isChecked());
    }

    // The zeroing's store command is acknowledged 6 s after the launch: the measuring window and the
    // averages begin then, so the code comes only from readings of the zeroed coefficient (the module
    // reads 229 before, 230 once zeroed) and the window closes 7 s after the acknowledgement.
    void measuringStartsOnceTheZeroingIsTaken()
    {
        QVERIFY(Start(20000));
        SimulatedModule module;
        HeldReply store;
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        TFrameP3Reg *panel = form->frXVGain;
        panel->rbChanelA->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 1, 5000);
        panel->gridValues->item(1, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QVERIFY(panel->gridValues->item(1, 0)->text().startsWith(QStringLiteral("229,")));

        module.OnRequest(SimulatedModule::Write(11, {46}), [&module, hold = store.Hold()] {
            module.SetRegisters(836, DoubleWords({230, 229, 229}));
            hold();
        });
        form->btnExecReg->click();
        ZV_TRY_VERIFY(store.Reached());
        FNow = 6000;
        store.Release();
        ZV_TRY_VERIFY(form->RegLog->toPlainText().contains("Регулировочный коэффициент AVGAIN обнулён"));
        FNow = 7001;
        ZV_TRY_COMPARE_WITH_TIMEOUT(panel->gridValues->item(1, 0)->text(), QStringLiteral("230,00000"), 5000);
        QCOMPARE(panel->State(), 2);
        FNow = 13001;
        ZV_TRY_COMPARE_WITH_TIMEOUT(panel->State(), 3, 5000);
        const QString log = form->RegLog->toPlainText();
        QVERIFY2(log.contains("Расчёт регулировочных коэффициентов:\n    AVGAIN = 0 (K = 1)"), qPrintable(log));
        panel->rbNoChange->setChecked(true);
        ZV_TRY_VERIFY(!form->IsBusy());
    }

    // An adjustment file whose BVGAIN the module refuses: the upload stops there (neither its store
    // code nor anything after it goes out), the adjustment log and the main log say why, and the
    // module's calibration is read back.
    void refusedUploadCommandEndsTheUpload()
    {
        SimulatedModule module;
        module.SetRegisters(243, {0xFFF7, 0x7FFF});     // word 1 = 0x7FFFFFF7: only sub-range 0 in use
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        ZV_TRY_VERIFY(!form->chbUseInterval[1]->isChecked());
        const QString path = FTemp.filePath(QStringLiteral("refused.zvcal"));
        QVERIFY(form->SaveCalibrationFile(path));

        module.SetFaultAt(SimulatedModule::Write(303, {1000, 0}), Fault::Exception);
        module.ClearRequests();
        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        ZV_TRY_VERIFY(!form->IsBusy());
        // The upload's end reads the module back.
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QCOMPARE(Writes(module), (QStringList{"16@165[0,0]", "6@11[2]", "16@167[0,0]", "6@11[3]", "16@169[0,0]", "6@11[4]",
                                              "16@301[1000,0]", "6@11[46]", "16@303[1000,0]", "6@11[54]"}));
        const QString why = QStringLiteral("не загружены: загрузка остановлена на шаге «BVGAIN»: ");
        QCOMPARE(LineColor(form->RegLog, QStringLiteral("Регулировочные коэффициенты из файла %1 %2").arg(path, why)),
                 QColor(255, 0, 0));
        QVERIFY(!form->RegLog->toPlainText().contains("загружены в память модуля"));
        QVERIFY2(F.LogLines().join(u'\n').contains(
                     QStringLiteral("Файл %1 не загружен: загрузка остановлена на шаге «BVGAIN»: ").arg(path)),
                 qPrintable(F.LogLines().join(u'\n')));
        QCOMPARE(F.BoxTexts(), QStringList{"Не удалось загрузить данные"});
    }
};

QTEST_MAIN(TestPowerMeterZeroing)
#include "tst_PowerMeterZeroing.moc"
