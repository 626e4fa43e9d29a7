// The automatic adjustment of the thermal windows through the main window, in the simulated
// laboratory: the module on Modbus TCP with its pages, the test bench and the KM300 on a pty; the
// operator's resistance prompts are answered by setting the simulated decade. Waits are shortened.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedThermalWorld.h"

#include "device/TimedWriteSequence.h"
#include "instruments/ProcedureTiming.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "modules/thermal/frmPlc2TPISOL.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using Adjustment = TThermalAutoAdjustment;

class TestThermalAutoAdjustment : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    std::unique_ptr<TSimulatedThermalWorld> World;
    QStringList FPrompts;             // the operator's resistance prompts
    QStringList FBoxes;               // every message box
    std::function<void()> OnPrompt;   // runs while a prompt is open

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(F.Window->DeviceForm()); }
    std::shared_ptr<TDevicePlc2TP> Model() const { return std::dynamic_pointer_cast<TDevicePlc2TP>(Form()->GetDevice()); }

    QStringList LogTexts() const
    {
        QStringList lines;
        for (const QString &line : F.LogLines()) {
            const int at = line.indexOf(QStringLiteral("> "));
            lines << (at >= 0 ? line.mid(at + 2) : line);
        }
        return lines;
    }

    // The window of that module in adjustment mode, the instruments in the simulated laboratory;
    // `prepare` sets the module up before the connection.
    TformPlc2TP *Open(uint16_t moduleId, const std::function<void(TSimulatedThermalWorld &)> &prepare = {})
    {
        World = std::make_unique<TSimulatedThermalWorld>(moduleId);
        if (!World->IsValid())
            return nullptr;
        if (prepare)
            prepare(*World);
        World->Attach(*F.Window->Instruments());
        F.Window->Options()->ServicePLC = QStringLiteral("127.0.0.1");
        ConnectTcpThroughDialog(F.Window, World->Module.Port());
        if (!QTest::qWaitFor([this] { return Form() != nullptr; }, 5000))
            return nullptr;
        // Polls about as fast as the link answers (a read still queued is not queued twice), so the
        // averaging waits for no poll; the laboratory's pauses let what was asked before a set point
        // or a page write come in first.
        Form()->Updater->setInterval(5);
        Form()->Updater->start();
        Form()->ConfigWriter->SetStepInterval(5);
        Form()->pcMainPanel->setCurrentWidget(Form()->tsCalibration);
        // The tab's reads (the factory number and the cold-junction table the run ends by writing)
        // have ended, as a user sees their values before starting the run.
        if (!AllAnswered(*F.Window->Connection()))
            return nullptr;
        return Form();
    }

    // Starts the run, which goes on from step index `step`: once it has prepared, at its first step
    // start (state 300), the window's step is set there, as though the steps before had been done.
    // For cases that look at what comes later; the whole run from step 1 is adjustsEveryPage's.
    void StartAtStep(int step)
    {
        const auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = connect(F.Window, &QWidget::windowTitleChanged, this, [this, step, watch](const QString &caption) {
            if (caption != QStringLiteral("Calib TAG: %1").arg(int(Adjustment::StepStart)))
                return;
            Form()->CurrentStep = step;
            disconnect(*watch);
        });
        Form()->btnRUNWizard->click();
    }

    int State() const { return Form()->Adjustment->tmCalibrator->Tag; }
    bool Ended() const { return !Form()->Adjustment->Running() && State() == TProcedureFrame::StateStart; }

    QList<uint8_t> Circuits() const
    {
        QList<uint8_t> codes;
        for (const QByteArray &packet : World->Bench.Received())
            if (packet.size() == 5 && uint8_t(packet[0]) == TServicePLCLink::CmdCircuit)
                codes << uint8_t(packet[4]);
        return codes;
    }

    // What a whole run does in the laboratory, in order. Per step: the page shown, the reset page
    // applied. Per channel: the circuit and the stabilisation after the bench's reply; the offset point
    // (the KM300's on steps 1-4) and its stabilisation; the coefficient point and its stabilisation.
    // After channel 4 the step's page applied; at the end the store.
    static QStringList ExpectedTimeline()
    {
        const TProcedureTiming &t = TTestTiming::Procedure;
        using Lab = TSimulatedLaboratory;
        QStringList events;
        for (int step = 0; step < 11; ++step) {
            events << Lab::PauseEvent(Adjustment::PageWait, t.PageShowMs) << Lab::PauseEvent(Adjustment::PageWait, t.ApplyMs);
            const auto &row = Adjustment::ThermalAdjustSteps[size_t(step)];
            for (int c = 0; c < 4; ++c) {
                events << Lab::CircuitEvent(Adjustment::CircuitCode(step, c))
                       << Lab::PauseEvent(Adjustment::Stabilise, t.ThermalStabilisationMs);
                if (step < Adjustment::VoltageSteps)
                    events << Lab::SetPointEvent(row.OffsetPoint);
                events << Lab::PauseEvent(Adjustment::OffsetPoint, t.ThermalStabilisationMs);
                if (step < Adjustment::VoltageSteps)
                    events << Lab::SetPointEvent(row.CoefficientPoint);
                events << Lab::PauseEvent(Adjustment::CoefficientPoint, t.ThermalStabilisationMs);
            }
            events << Lab::PauseEvent(Adjustment::NextChannel, t.ApplyMs);
        }
        events << Lab::PauseEvent(Adjustment::Store, t.StoreMs);
        return events;
    }

    bool Stored() const
    {
        for (const auto &r : World->Module.Requests())
            if (r.Address == TSimulatedThermalWorld::RegStore && !r.Values.empty() && r.Values[0] == 1)
                return true;
        return false;
    }

    // What the window shows after any end: the tabs back, the start button at rest, the timer off.
    void VerifyAtRest()
    {
        TformPlc2TP *form = Form();
        QVERIFY(!form->Adjustment->tmCalibrator->isActive());
        QVERIFY(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsMonitoring)));
        QVERIFY(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsConfig)));
        QCOMPARE(form->btnRUNWizard->text(), QStringLiteral("Запустить автоматическую регулировку"));
        QVERIFY(form->btnRUNWizard->isEnabled());
        QVERIFY(form->btnNextStep->isEnabled());
        QVERIFY(form->Updater->isActive());
        QVERIFY(!form->pbStatProgress->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.UpdateRate = 0;
            options.ShowDeviceCloseConfirmation = false;
        }));
        F.Otherwise = QMessageBox::Yes;
    }

    void init()
    {
        FPrompts.clear();
        FBoxes.clear();
        OnPrompt = nullptr;
        QVERIFY(F.CreateShown());
        // In place of the fixture's hook, which answers the same: the prompts are read.
        TformMain::SetMessageBoxHook([this](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                                            QMessageBox::StandardButtons buttons) {
            // The operator sets the decade to the asked resistance, then presses OK.
            static const QRegularExpression ohms(QStringLiteral("^Наберите на величину в ([0-9]+,[0-9]+) Ом"));
            FBoxes << text;
            if (const auto match = ohms.match(text); match.hasMatch() && World) {
                FPrompts << text;
                World->OperatorResistance = match.captured(1).replace(u',', u'.').toDouble();
                if (OnPrompt)
                    OnPrompt();
            }
            return buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
        });
    }

    void cleanup()
    {
        OnPrompt = nullptr;     // it may hold a finished test's locals while the program closes
        F.Destroy();
        World.reset();
        TProcedureTiming::Current() = {};
    }

    // The whole run on both windows: every page of the module corrects the injected errors at both
    // points of its step, over coefficients the module held before (which the late page reply of a
    // step start must not bring back); the circuits per step and channel, the operator's prompts,
    // the store command and the window at rest.
    void adjustsEveryPage_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::newRow("ЛОРК2-T1") << 0x0701;
        QTest::newRow("ЛОРК2-T2") << 0x0901;
    }
    void adjustsEveryPage()
    {
        QFETCH(int, moduleId);
        TformPlc2TP *form = Open(uint16_t(moduleId));
        QVERIFY2(form, "no laboratory or no window");
        QCOMPARE(form->btnRUNWizard->objectName(), QStringLiteral("btnRUNWizard"));
        const std::array<TSimulatedThermalWorld::TErrors, 4> errors{{
            {1.02, 0.35, 0.97, 1.5}, {0.99, -0.2, 1.01, -0.8}, {1.0, 0.05, 1.003, 0.25}, {1.015, -0.5, 0.995, 2.0}}};
        World->Errors = errors;
        for (uint16_t page = 1; page <= 11; ++page)
            World->Module.SetPageRegisters(page, TSimulatedThermalWorld::PageWords({3, 7, 3, 7, 3, 7, 3, 7}));

        QSet<QString> captions;
        const auto captionWatch = connect(F.Window, &QWidget::windowTitleChanged, this,
                                          [&captions](const QString &caption) { captions << caption; });
        form->btnRUNWizard->click();
        QCOMPARE(form->btnRUNWizard->text(), QStringLiteral("Отменить процедуру!"));
        ZV_TRY_VERIFY_WITH_TIMEOUT(!form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsMonitoring)), 5000);
        QVERIFY(!form->btnNextStep->isEnabled());
        ZV_TRY_VERIFY_WHILE_MOVING(Ended(), F.RunProgress(Form()->Adjustment->Frame()), 30000);
        disconnect(captionWatch);
        // The caption names documented states only: the wait for a step's page is the step start (300),
        // the storing is the completion (65534).
        QVERIFY(captions.contains(QStringLiteral("Calib TAG: 300")) && captions.contains(QStringLiteral("Calib TAG: 310")));
        QVERIFY(!captions.contains(QStringLiteral("Calib TAG: 320")) && !captions.contains(QStringLiteral("Calib TAG: 311")));

        const QStringList log = LogTexts();
        QVERIFY2(log.contains(QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!")), qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Запуск процедуры автоматической регулировки ЛОРК2 TP")));
        QCOMPARE(F.Window->windowTitle(), QStringLiteral("Calib TAG: 65534"));
        ZV_TRY_VERIFY(Stored());
        VerifyAtRest();

        QList<uint8_t> expected;
        for (int step = 0; step < 11; ++step)
            for (int c = 0; c < 4; ++c)
                expected << Adjustment::CircuitCode(step, c);
        QCOMPARE(Circuits(), expected);
        // Every circuit and set point is followed by the stabilisation before the averaging starts.
        QCOMPARE(World->Timeline(), ExpectedTimeline());
        QCOMPARE(expected.at(3), uint8_t(0x1E));    // step 1 channel 4
        QCOMPARE(expected.at(18), uint8_t(0x4C));   // step 5 channel 3
        QCOMPARE(expected.at(22), uint8_t(0x0C));   // step 6 channel 3
        QVERIFY(log.contains(QStringLiteral("Запрос сборки цепи для канала 3, код:  0x4C")));

        // Two prompts per channel on steps 5 to 11, none on steps 1 to 4.
        QStringList prompts;
        for (int step = 4; step < 11; ++step)
            for (int c = 0; c < 4; ++c)
                prompts << Adjustment::ResistancePromptText(Adjustment::ThermalAdjustSteps[size_t(step)].OffsetPoint)
                        << Adjustment::ResistancePromptText(Adjustment::ThermalAdjustSteps[size_t(step)].CoefficientPoint);
        QCOMPARE(FPrompts, prompts);
        QCOMPARE(prompts.first(), QStringLiteral("Наберите на величину в 40,00 Ом, только затем нажмите \"OK\""));

        // B is taken at K 1, so the offset point reads exactly only where it is 0; elsewhere it keeps
        // the ratio's share (K - 1) * point, the offset error itself is gone.
        for (int step = 0; step < 11; ++step) {
            const auto page = World->Page(uint16_t(step + 1));
            const auto &row = Adjustment::ThermalAdjustSteps[size_t(step)];
            const bool ohms = step >= Adjustment::VoltageSteps;
            for (int c = 0; c < 4; ++c) {
                const double k = page[size_t(2 * c)];
                const double low = World->Reading(page, c, row.OffsetPoint, ohms);
                const double high = World->Reading(page, c, row.CoefficientPoint, ohms);
                QVERIFY2(std::abs(low - k * row.OffsetPoint) < 1e-4 * std::max(1.0, row.OffsetPoint)
                             && std::abs(high - row.CoefficientPoint) < 1e-5 * row.CoefficientPoint,
                         qPrintable(QStringLiteral("step %1 channel %2: %3 / %4").arg(step + 1).arg(c + 1).arg(low).arg(high)));
            }
        }
    }

    // The run ends by writing the factory number and the cold-junction table: while the module has
    // refused the read of one of them (and the user has not typed it) the run does not start, and the
    // box and the red line name its registers; nothing is written. Read once the user asks, or typed,
    // the same click starts it.
    void startRefusedForUnreadStore_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<bool>("typed");    // else read by "Обновить"
        QTest::newRow("ЛОРК2-T1, factory number") << 0x0701 << 1 << 2 << "регистры 1–2" << false;
        QTest::newRow("ЛОРК2-T2, cold-junction table") << 0x0901 << 200 << 48 << "регистры 200–247" << false;
        QTest::newRow("ЛОРК2-T1, factory number typed") << 0x0701 << 1 << 2 << "регистры 1–2" << true;
        QTest::newRow("ЛОРК2-T2, cold-junction table typed") << 0x0901 << 200 << 48 << "регистры 200–247" << true;
    }
    void startRefusedForUnreadStore()
    {
        QFETCH(int, moduleId);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QString, registers);
        QFETCH(bool, typed);
        const auto refusing = std::make_shared<std::atomic<bool>>(true);
        const auto unread = SimulatedModule::Read(uint16_t(address), count);
        // The refused reads follow one another: the link stays.
        F.Window->FOptions->DisconnectAfterMaxErrors = false;
        TformPlc2TP *form = Open(uint16_t(moduleId), [unread, refusing](TSimulatedThermalWorld &world) {
            world.Module.SetFaultEach(unread, SimulatedModule::Fault::Exception, refusing);
        });
        QVERIFY2(form, "no laboratory or no window");
        QVERIFY(World->Module.WaitForRequest(unread));
        World->Module.ClearRequests();
        FBoxes.clear();

        form->btnRUNWizard->click();
        const QString text = QStringLiteral("Данные регулировки не прочитаны из модуля: %1. %2")
                                 .arg(registers, TformPlc2TP::AdjustmentStartAgainText);
        QCOMPARE(FBoxes, QStringList{text});
        QCOMPARE(LogTexts().count(text), 1);
        QVERIFY(!form->Adjustment->Running());
        QVERIFY(!form->Adjustment->tmCalibrator->isActive());
        QCOMPARE(form->btnRUNWizard->text(), QStringLiteral("Запустить автоматическую регулировку"));
        QVERIFY(!LogTexts().contains(QStringLiteral("Запуск процедуры автоматической регулировки ЛОРК2 TP")));
        QCOMPARE(Writes(World->Module), QStringList{});

        // The keys and clicks go to the main window again once the connection dialog has closed.
        QApplication::setActiveWindow(F.Window);
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        if (!typed) {
            *refusing = false;
            form->btnUpdateCalibrVals->click();
            ZV_TRY_VERIFY(Model()->Given(uint16_t(address), uint16_t(count)));
        } else if (address == TDevice::RegSerialNumber) {
            QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edDeviceFactoryNumber|3000123")), QString());
        } else {
            for (int r = 1; r <= 6; ++r)
                for (int c = 1; c <= 2; ++c)
                    QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgThermalSpaiCal|%1|%2|%3").arg(r).arg(c).arg(r * 10)),
                             QString());
        }
        FBoxes.clear();
        form->btnRUNWizard->click();
        QCOMPARE(FBoxes, QStringList{});
        QVERIFY(form->Adjustment->Running());
        ZV_TRY_VERIFY(LogTexts().contains(QStringLiteral("Запуск процедуры автоматической регулировки ЛОРК2 TP")));
        // Cancelled once started.
        form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        QVERIFY(LogTexts().contains(QStringLiteral("Процедура автоматической регулировки прервана пользователем!")));
        VerifyAtRest();
    }

    // The KM300 refusing the offset point: three retries, then the give-up line and the time-out end;
    // a success at the fourth attempt carries on.
    void refusedSetPoint_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("four refusals") << 4 << true;
        QTest::newRow("three refusals, then taken") << 3 << false;
    }
    void refusedSetPoint()
    {
        QFETCH(int, refusals);
        QFETCH(bool, givesUp);
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        World->KM300Refusals = refusals;
        form->btnRUNWizard->click();
        if (givesUp) {
            ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        } else {
            ZV_TRY_VERIFY_WITH_TIMEOUT(State() == Adjustment::OffsetWait, 20000);
            form->btnRUNWizard->click();
            ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        }
        const QStringList log = LogTexts();
        const QString refused = QStringLiteral("КМ300: ошибка установки напряжения! 0,0000 В");
        QStringList expected;
        for (int i = 1; i <= refusals; ++i) {
            expected << refused;
            if (i <= 3)
                expected << QStringLiteral("Попытка перевыставить величину параметра [%1] раз...").arg(i);
        }
        if (givesUp)
            expected << TProcedureFrame::GiveUpText << QStringLiteral("Процедура автоматической регулировки прервана по таймауту!");
        else
            expected << QStringLiteral("Измерение смещения канала [1] относительно 0,0000 мВ");
        const int first = int(log.indexOf(refused));
        QVERIFY(first >= 0);
        QCOMPARE(log.mid(first, expected.size()), expected);
        QCOMPARE(form->Adjustment->Frame().SetPointRetryCount, 0);
        QVERIFY(!Stored());
        VerifyAtRest();
    }

    // A write the module refuses ends the run there: a step's page (the reset, or a channel's offset
    // the ratio is measured with) or the final store. The log names the write and the reason and ends
    // with the run's own aborted line; nothing is measured, written or reported as done after it.
    void refusedWriteEndsTheRun_data()
    {
        using Thermal = TSimulatedThermalWorld;
        QTest::addColumn<int>("pageWrite");      // the n-th page write is refused; 0: the store
        QTest::addColumn<QStringList>("tail");   // the run's last lines, each as it begins
        const QString pageRefused = QStringLiteral("Запись в модуль прервана на записи регистров %1–%2, остальное не записано: ")
                                        .arg(Thermal::RegPage).arg(Thermal::RegPage + 31);
        const QString aborted = QStringLiteral("Процедура автоматической регулировки прервана!");
        QTest::newRow("step 1's reset page") << 1 << QStringList{QStringLiteral("Применение показателей..."),
                                                                Adjustment::PageFailedText(0), pageRefused, aborted};
        QTest::newRow("channel 1's offset") << 2 << QStringList{QStringLiteral("Применение смещения..."),
                                                               QStringLiteral("Ожидание стабилизации: 2000 мс..."),
                                                               Adjustment::PageFailedText(0), pageRefused, aborted};
        QTest::newRow("the calibration store")
            << 0 << QStringList{QStringLiteral("Запись параметров во Flash..."),
                                QStringLiteral("Запись в модуль прервана на записи регистра %1, остальное не записано: ")
                                    .arg(Thermal::RegStore),
                                Adjustment::StoreFailedText, aborted};
    }
    void refusedWriteEndsTheRun()
    {
        QFETCH(int, pageWrite);
        QFETCH(QStringList, tail);
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        using Thermal = TSimulatedThermalWorld;
        const auto refusedWrite = [pageWrite] {
            return SimulatedModule::Match([pageWrite, seen = std::make_shared<int>(0)](const SimulatedModule::Request &r) {
                if (r.Function == 3)
                    return false;
                return pageWrite == 0 ? r.Address == Thermal::RegStore : r.Address == Thermal::RegPage && ++*seen == pageWrite;
            });
        };
        World->Module.SetFaultAt(refusedWrite(), SimulatedModule::Fault::Exception);
        // The store follows the last step.
        if (pageWrite == 0)
            StartAtStep(10);
        else
            form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WHILE_MOVING(Ended(), F.RunProgress(Form()->Adjustment->Frame()), 30000);
        // Two polls after the end: whatever the run still had queued has gone out before them.
        const size_t atEnd = World->Module.Requests().size();
        ZV_TRY_VERIFY(World->Module.Requests().size() > atEnd + 1);

        const QStringList log = LogTexts();
        QVERIFY2(!log.contains(QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!")), qPrintable(log.join('\n')));
        // From the write's line to the run's last: the failure alone (the link's own report of the
        // refusal aside).
        QCOMPARE(Form()->Adjustment->Frame().LastLine(), tail.last());
        const qsizetype from = log.lastIndexOf(tail.first());
        QVERIFY(from >= 0);
        QStringList last = log.mid(from, log.lastIndexOf(tail.last()) - from + 1);
        last.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("Не удалось выполнить команду")); });
        QCOMPARE(last.size(), tail.size());
        for (qsizetype i = 0; i < tail.size(); ++i)
            QVERIFY2(last[i].startsWith(tail[i]), qPrintable(last.join('\n')));
        const auto requests = World->Module.Requests();
        const auto at = std::find_if(requests.begin(), requests.end(), refusedWrite());
        QVERIFY(at != requests.end());
        for (auto r = at + 1; r != requests.end(); ++r)
            QVERIFY2(r->Function == 3, qPrintable(QStringLiteral("register %1 written after the refusal").arg(r->Address)));
        VerifyAtRest();
    }

    // The run is done once the module has answered the writes and their store command: "ОКОНЧЕНА" no
    // earlier than the store's pause, and before the writer's read-back and page show, which follow on
    // their own. A cancel once the writes have gone out takes nothing back: the run ends with the
    // module's answer, acknowledged (it says what the module has stored and completes), refused (the
    // failure), or none (whether it was stored is not known); the writer is never stopped meanwhile.
    void storeEndsTheRun_data()
    {
        using Fault = SimulatedModule::Fault;
        QTest::addColumn<bool>("held");     // the store's reply held until its pause is over
        QTest::addColumn<bool>("cancel");   // at the store (held: before the reply; else after it)
        QTest::addColumn<int>("fault");     // the store's reply, once it goes
        QTest::addColumn<QStringList>("tail");   // from the store's line to the run's last, each as it begins
        const QString storing = QStringLiteral("Запись параметров во Flash...");
        const QString completed = QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!");
        const QString aborted = QStringLiteral("Процедура автоматической регулировки прервана!");
        const QString cut = QStringLiteral("Запись в модуль прервана на записи регистра %1, остальное не записано: ")
                                .arg(TSimulatedThermalWorld::RegStore);
        QTest::newRow("answered after the pause") << true << false << int(Fault::None) << QStringList{storing, completed};
        QTest::newRow("cancel before the answer")
            << true << true << int(Fault::None) << QStringList{storing, Adjustment::CancelAfterStoreText, completed};
        QTest::newRow("cancel after the answer")
            << false << true << int(Fault::None) << QStringList{storing, Adjustment::CancelAfterStoreText, completed};
        QTest::newRow("cancel before a refusal")
            << true << true << int(Fault::Exception) << QStringList{storing, cut, Adjustment::StoreFailedText, aborted};
        QTest::newRow("cancel, no answer")
            << true << true << int(Fault::Silence) << QStringList{storing, cut, Adjustment::StoreUnknownText, aborted};
        QTest::newRow("no answer, longer than the run's wait")
            << false << false << int(Fault::Silence) << QStringList{storing, cut, Adjustment::StoreUnknownText, aborted};
    }
    void storeEndsTheRun()
    {
        QFETCH(bool, held);
        QFETCH(bool, cancel);
        QFETCH(int, fault);
        QFETCH(QStringList, tail);
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        using Thermal = TSimulatedThermalWorld;
        using Clock = std::chrono::steady_clock;
        // Wide against the store's pause: the read-back comes this long after the store's answer.
        form->ConfigWriter->SetStepInterval(500);
        const auto store = std::make_shared<HeldReply>();
        const auto storeFault = SimulatedModule::Fault(fault);
        SimulatedModule &module = World->Module;
        if (held)
            module.OnRequest(SimulatedModule::Write(Thermal::RegStore), [&module, store, storeFault] {
                if (storeFault != SimulatedModule::Fault::None)
                    module.SetFault(storeFault, 1);     // this request's reply, once released
                store->Hold()();
            });
        else if (storeFault != SimulatedModule::Fault::None)
            module.SetFaultAt(SimulatedModule::Write(Thermal::RegStore), storeFault);
        // Inside the store's pause: the answer handled before it ends, or held until it has ended.
        struct TAtStore
        {
            bool Acknowledged = false;   // the run had taken the answer when its pause ended
            Clock::time_point PauseEnded{};
            std::optional<Clock::time_point> Ended;   // the run's end line logged
        };
        const auto at = std::make_shared<TAtStore>();
        const std::function<void(uint32_t)> labPause = TProcedureTiming::PauseClock();
        const bool answered = !held && storeFault == SimulatedModule::Fault::None;
        TProcedureTiming::PauseClock() = [this, labPause, at, held, cancel, answered, store](uint32_t ms) {
            if (ms != uint32_t(TTestTiming::Procedure.StoreMs)) {
                labPause(ms);
                return;
            }
            if (answered)
                QVERIFY(WaitFor([this] { return State() == TProcedureFrame::StateCompleted; }, 20000));
            else if (held)
                QVERIFY(WaitFor([store] { return store->Reached(); }, 20000));
            if (cancel)
                Form()->btnRUNWizard->click();
            labPause(ms);
            at->Acknowledged = State() == TProcedureFrame::StateCompleted;
            at->PauseEnded = Clock::now();
            store->Release();   // taken, refused or left unanswered after the pause
        };
        const auto endLine = connect(F.Window->MainLog()->document(), &QTextDocument::contentsChanged, this, [this, at, tail] {
            if (!at->Ended && F.Window->MainLog()->document()->lastBlock().text().endsWith(tail.last()))
                at->Ended = Clock::now();
        });
        // The store follows the last step.
        StartAtStep(10);
        ZV_TRY_VERIFY_WHILE_MOVING(Ended(), F.RunProgress(Form()->Adjustment->Frame()), 30000);
        disconnect(endLine);
        store->Release();

        // From the store's line to the run's end: the tail alone (the link's own report of a failed
        // command aside).
        const QStringList log = LogTexts();
        QCOMPARE(Form()->Adjustment->Frame().LastLine(), tail.last());
        const qsizetype from = log.lastIndexOf(tail.first());
        QVERIFY(from >= 0);
        QStringList last = log.mid(from, log.lastIndexOf(tail.last()) - from + 1);
        last.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("Не удалось выполнить команду")); });
        QCOMPARE(last.size(), tail.size());
        for (qsizetype i = 0; i < tail.size(); ++i)
            QVERIFY2(last[i].startsWith(tail[i]), qPrintable(last.join('\n')));
        QVERIFY(at->Ended);
        QCOMPARE(at->Acknowledged, answered);
        QVERIFY(*at->Ended >= at->PauseEnded);
        QCOMPARE(F.Window->windowTitle(), QStringLiteral("Calib TAG: 65534"));

        const auto readBack = SimulatedModule::Read(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdJunctionTable],
                                                    TDevicePlc2TP::ColdJunctionTableRegisterCount);
        const auto pageShow = SimulatedModule::Write(Thermal::RegPageSelect, {1});
        const bool completed = tail.last() == QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!");
        const auto storeWrite = SimulatedModule::Write(Thermal::RegStore, {1});
        if (completed) {
            // The writer goes on after the completion: the calibration read back, step 1 shown again
            // (its page select goes out on the runner after the writer has ended).
            ZV_TRY_VERIFY(!form->ConfigWriter->IsRunning() && [&] {
                const auto requests = module.Requests();
                const auto stored = std::find_if(requests.begin(), requests.end(), storeWrite);
                return std::find_if(stored, requests.end(), pageShow) != requests.end();
            }());
        } else {
            // Two polls after the end: whatever the writer still had queued has gone out before them.
            const size_t atEnd = module.Requests().size();
            ZV_TRY_VERIFY(module.Requests().size() > atEnd + 1);
        }
        QVERIFY(!form->ConfigWriter->IsRunning());
        const auto requests = module.Requests();
        const auto stored = std::find_if(requests.begin(), requests.end(), storeWrite);
        QVERIFY(stored != requests.end());
        const auto reread = std::find_if(stored, requests.end(), readBack);
        const auto shown = std::find_if(stored, requests.end(), pageShow);
        QCOMPARE(reread != requests.end(), completed);
        QCOMPARE(shown != requests.end(), completed);
        if (completed) {
            QVERIFY2(reread->Received > *at->Ended, "the calibration was read back before the completion");
            QVERIFY(shown > reread);
            ZV_TRY_VERIFY(Model()->PageReplyCount > 0 && Model()->LastPageRead == 1);
            QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 1 из 11"));
        }
        QVERIFY(!LogTexts().contains(QStringLiteral("Процедура автоматической регулировки прервана пользователем!")));
        VerifyAtRest();
    }

    // The step buttons stay disabled for the whole run, the end of each averaging included; a click
    // that gets through anyway (here while the run waits for channel 2's circuit) changes neither the
    // run's step nor the page selected in the module.
    void stepButtonsStayDisabled()
    {
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        bool enabled = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const bool prepared = form->Adjustment->Running() && State() >= Adjustment::StepStart && State() <= Adjustment::PageWait;
            enabled = enabled || (prepared && (form->btnNextStep->isEnabled() || form->btnPreviosStep->isEnabled()));
        });
        watch.start(1);
        // The bench's receipt of channel 2's circuit request: the run waits for the reply now.
        bool clicked = false;
        int stateAtClick = 0;
        const auto probe = connect(&World->Bench, &SimulatedBench::PacketReceived, this, [&](const QByteArray &packet) {
            if (clicked || packet.size() != 5 || uint8_t(packet[4]) != Adjustment::CircuitCode(0, 1))
                return;
            clicked = true;
            stateAtClick = State();
            enabled = enabled || form->btnNextStep->isEnabled() || form->btnPreviosStep->isEnabled();
            watch.stop();   // the forced click's own enabling is not the run's
            World->Module.ClearRequests();
            form->btnNextStep->setEnabled(true);
            form->btnNextStep->click();
            form->btnRUNWizard->click();   // the cancel, acted on at the next tick
        });
        form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        disconnect(probe);
        QVERIFY(clicked);
        QCOMPARE(stateAtClick, int(Adjustment::CircuitWait));
        QVERIFY(!enabled);
        QVERIFY(form->pbStatProgress->isHidden());
        QCOMPARE(form->CurrentStep, 0);
        QVERIFY(LogTexts().contains(QStringLiteral("Процедура автоматической регулировки прервана пользователем!")));
        for (const SimulatedModule::Request &r : World->Module.Requests())
            QVERIFY2(r.Function == 3 || r.Address != TSimulatedThermalWorld::RegPageSelect,
                     qPrintable(QStringLiteral("page %1 selected").arg(r.Values.empty() ? 0 : r.Values.front())));
        VerifyAtRest();
    }

    // A bench that does not answer the circuit, or a module that falls silent during an averaging:
    // the run times out from that waiting state (the last state the caption showed before the end)
    // after the waiting step's full count, and the window is back at rest.
    void silenceTimesOut_data()
    {
        QTest::addColumn<QString>("silent");
        QTest::addColumn<int>("waitState");
        QTest::newRow("bench at the circuit") << QStringLiteral("bench") << int(Adjustment::CircuitWait);
        QTest::newRow("module in the offset averaging") << QStringLiteral("offset") << int(Adjustment::OffsetWait);
        QTest::newRow("module in the ratio averaging") << QStringLiteral("ratio") << int(Adjustment::CoefficientWait);
    }
    void silenceTimesOut()
    {
        QFETCH(QString, silent);
        QFETCH(int, waitState);
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        TSimulatedThermalWorld *world = World.get();
        const double ratioPoint = Adjustment::ThermalAdjustSteps[0].CoefficientPoint;
        // The averaging has begun once the caption shows its state (the page write before it waits
        // for the module's answer and its pause first).
        const auto averaging = std::make_shared<std::atomic<bool>>(false);
        if (silent == QLatin1String("bench"))
            World->Bench.Echo = false;
        else   // the module itself goes silent at the averaging's first reading
            World->Module.SetFaultAt([world, silent, ratioPoint, averaging](const SimulatedModule::Request &r) {
                return r.Function == 3 && r.Address == TSimulatedThermalWorld::RegVoltage && world->Circuit() && *averaging
                       && (silent == QLatin1String("offset") || world->KM300Output() == ratioPoint);
            }, SimulatedModule::Fault::Silence, -1);
        QStringList captions;
        const QString waitCaption = QStringLiteral("Calib TAG: %1").arg(waitState);
        const auto captionWatch = connect(F.Window, &QWidget::windowTitleChanged, this,
                                          [&captions, averaging, waitCaption](const QString &caption) {
                                              captions << caption;
                                              *averaging = caption == waitCaption;
                                          });
        form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 30000);
        disconnect(captionWatch);
        World->Module.ClearFault();

        const QString timedOut = QStringLiteral("Процедура автоматической регулировки прервана по таймауту!");
        QCOMPARE(LogTexts().filter(QRegularExpression(QStringLiteral("^Процедура автоматической регулировки"))),
                 QStringList{timedOut});
        QCOMPARE(form->Adjustment->Frame().ProcedureWaitTime, 10100u);
        QVERIFY(captions.size() >= 2);
        QCOMPARE(captions.mid(captions.size() - 2),
                 (QStringList{QStringLiteral("Calib TAG: %1").arg(waitState), QStringLiteral("Calib TAG: 65535")}));
        QCOMPARE(State(), int(TProcedureFrame::StateStart));
        QVERIFY(!Stored());
        VerifyAtRest();
    }

    // Cancel while the operator's prompt is open: the run ends at the next tick with the cancel line,
    // no further prompt, nothing stored.
    void cancelDuringPrompt()
    {
        TformPlc2TP *form = Open(0x0901);
        QVERIFY2(form, "no laboratory or no window");
        // The window refuses to close while the run goes on; then the prompt's answer cancels it.
        bool closeRefused = false;
        OnPrompt = [form, &closeRefused] {
            closeRefused = !form->close();
            if (form->btnRUNWizard->isEnabled())
                form->btnRUNWizard->click();
        };
        // The first prompt is step 5's.
        StartAtStep(4);
        ZV_TRY_VERIFY_WHILE_MOVING(Ended(), F.RunProgress(Form()->Adjustment->Frame()), 30000);
        QVERIFY(closeRefused);
        QVERIFY(FBoxes.contains(QStringLiteral("Выполняется процедура поверки/регулировки, завершите, прежде чем "
                                               "закрывать модуль!")));
        QCOMPARE(FPrompts, QStringList{Adjustment::ResistancePromptText(40)});
        const QStringList log = LogTexts();
        const int cancelled = int(log.indexOf(QStringLiteral("Процедура автоматической регулировки прервана пользователем!")));
        QVERIFY(cancelled > 1);
        QCOMPARE(log.mid(cancelled - 2, 2), (QStringList{QStringLiteral("Измерение смещения канала [1] относительно 40,0000 Ом"),
                                                         QStringLiteral("Ожидание стабилизации: 2000 мс...")}));
        QVERIFY(F.Window->windowTitle().startsWith(QStringLiteral("Calib TAG: ")));
        QVERIFY(!Stored());
        VerifyAtRest();
    }

    // Once a step's grid is reset, a page reply leaves it alone: the old coefficients of the module
    // would otherwise go back into the page with the next write.
    void pageReplyAfterResetLeavesTheGrid()
    {
        TformPlc2TP *form = Open(0x0701);
        QVERIFY2(form, "no laboratory or no window");
        // Slower ticks: the averaging is held (no polling) while the page is read, well within the wait.
        TProcedureTiming::Current().TickMs = 20;
        form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(State() == Adjustment::OffsetWait, 20000);
        form->Updater->stop();
        World->Module.SetPageRegisters(1, TSimulatedThermalWorld::PageWords({3, 7, 3, 7, 3, 7, 3, 7}));
        const uint32_t replies = Model()->PageReplyCount;
        QVERIFY(Model()->SelectCalibrationPage(0));
        ZV_TRY_VERIFY(Model()->PageReplyCount != replies);
        QCOMPARE(Model()->PageValues[0], 3.0);
        for (int row = 3; row <= 8; ++row)
            QCOMPARE(form->sgCoefs->item(row, 1)->text(), row % 2 ? QStringLiteral("1,00000") : QStringLiteral("0,00000"));
        QCOMPARE(State(), int(Adjustment::OffsetWait));
        form->btnRUNWizard->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        // At rest the window shows pages again.
        QVERIFY(!form->PageRepliesIgnored);
    }
};

QTEST_MAIN(TestThermalAutoAdjustment)
#include "tst_ThermalAutoAdjustment.moc"
