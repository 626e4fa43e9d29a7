// The automatic adjustment of the analog input module as a user runs it: the program connected to
// the simulated module (adjustment mode), the bench, the KM300 on a pty and the Metran simulator, all
// joined by the simulated world with per-input gain and offset errors; the start button on the
// adjustment tab. Timing is shortened; tick counts are not.
#include "DialogDriver.h"
#include "EventWait.h"
#include "RequestLog.h"
#include "LastWaitingState.h"
#include "MainWindowFixture.h"
#include "SimulatedBenchWorld.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/frameIntfOptions.h"
#include "instruments/Metran510Library.h"
#include "instruments/ProcedureTiming.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/frmPlc2AI8.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <memory>

namespace {

const QString Completed = QStringLiteral("Процедура автоматической регулировки ОКОНЧЕНА!");
const QString TimedOut = QStringLiteral("Процедура автоматической регулировки прервана по таймауту!");
const QString Cancelled = QStringLiteral("Процедура автоматической регулировки прервана пользователем!");
const QString RestCaption = QStringLiteral("Запустить автоматическую регулировку");
const QString Aborted = QStringLiteral("Процедура автоматической регулировки прервана!");

struct TLine
{
    QString Text;
    QColor Color;
    bool Bold;
};

} // namespace

class tst_AI8AutoAdjustment : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    std::unique_ptr<TSimulatedBenchWorld> World;
    MainWindowFixture F;

    TformPlc2AI8 *Window() const { return qobject_cast<TformPlc2AI8 *>(F.Window->DeviceForm()); }
    TAI8AutoAdjustment &Adjustment() const { return *Window()->Adjustment; }
    TInstruments &Instruments() const { return *F.Window->Instruments(); }

    std::vector<TLine> Log() const
    {
        std::vector<TLine> lines;
        for (QTextBlock b = F.Window->MainLog()->document()->begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            const qsizetype at = text.indexOf(QStringLiteral("> "));
            lines.push_back({at < 0 ? text : text.mid(at + 2), b.begin().fragment().charFormat().foreground().color(),
                             text.startsWith(QStringLiteral("[!]"))});
        }
        return lines;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const TLine &line : Log())
            texts << line.Text;
        return texts;
    }
    bool Logged(const QString &text) const { return Texts().contains(text); }
    const TLine *Find(const QString &text) const
    {
        static std::vector<TLine> lines;
        lines = Log();
        for (const TLine &line : lines)
            if (line.Text == text)
                return &line;
        return nullptr;
    }
    QString Cell(int row, int column) const { return Window()->sgCalibarationTable->item(row, column)->text(); }

    // The program on the world's module, on the adjustment tab with the configuration and the
    // calibration shown (the procedures write them back; with `configured` false a read of the
    // configuration is refused), its instruments in the world.
    void Open(bool configured = true)
    {
        ConnectTcpThroughDialog(F.Window, World->Module.Port());
        ZV_TRY_VERIFY_WITH_TIMEOUT(Window() != nullptr, 5000);
        ZV_TRY_COMPARE_WITH_TIMEOUT(Window()->pcMainPanel->currentWidget(), Window()->tsCalibration, 5000);
        if (configured) {
            ZV_TRY_COMPARE_WITH_TIMEOUT(Window()->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 5000);
            // The run writes the factory number the page shows: it is read first.
            ZV_TRY_VERIFY_WITH_TIMEOUT(Window()->GetDevice()->Unread(Window()->GetDevice()->CalibrationBlocks()).empty(), 5000);
        }
        Window()->ConfigWriter->SetStepInterval(100);   // the window's own write cycle, shortened
        World->Attach(Instruments());
        QVERIFY(World->Metran);
    }
    void Start()
    {
        QCOMPARE(Window()->btnRUNWizard->text(), RestCaption);
        Window()->btnRUNWizard->click();
        QCOMPARE(Window()->btnRUNWizard->text(), QStringLiteral("Отменить процедуру!"));
    }
    // After any end: rest captions, buttons back, instruments released.
    void VerifyRest()
    {
        TformPlc2AI8 *w = Window();
        QVERIFY(!w->tmCalibrator->isActive());
        QVERIFY(!w->tmOperTimer->isActive());
        QCOMPARE(w->btnRUNWizard->text(), RestCaption);
        QVERIFY(w->btnRUNWizard->isEnabled());
        QVERIFY(!w->btnRUNWizard->isHidden());
        QCOMPARE(w->btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        QVERIFY(w->pcMainPanel->isTabVisible(w->pcMainPanel->indexOf(w->tsMonitoring)));
        QVERIFY(w->pcMainPanel->isTabVisible(w->pcMainPanel->indexOf(w->tsConfig)));
        QVERIFY(!w->gbCalibr->isHidden());
        QVERIFY(w->sgCalibarationTable->isEnabled());
        QVERIFY(!w->btnDefault->isHidden());
        QVERIFY(!Instruments().ServicePLC().Active());
        QVERIFY(!Instruments().KM300().IsConnected());
        QVERIFY(!Instruments().Metran().IsConnected());
    }

    // What a whole run does in the laboratory, in order: per pass and input the circuit, the set point
    // (the KM300's, for input 1 of a voltage pass; the Metran's are not seen here) and the
    // stabilisation before the first reading.
    static QStringList ExpectedTimeline()
    {
        using Lab = TSimulatedLaboratory;
        const QString stabilisation = Lab::PauseEvent(221, TTestTiming::Procedure.StabilisationMs);
        QStringList events;
        for (int pass = 0; pass < 2; ++pass)
            for (uint8_t code : TAI8AutoAdjustment::CurrentCircuitCodes)
                events << Lab::CircuitEvent(code) << stabilisation;
        for (double point : {0.0, 2.5, 5.0})
            for (bool positive : {true, false})
                for (int input = 0; input < 8; ++input) {
                    events << Lab::CircuitEvent(uint8_t(TAI8AutoAdjustment::VoltageCircuitCodes[size_t(input)]
                                                        | (positive ? TAI8AutoAdjustment::PositiveBit : 0)));
                    if (input == 0)
                        events << Lab::SetPointEvent(point);
                    events << Lab::PauseEvent(504, TTestTiming::Procedure.StabilisationMs);
                }
        return events;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QFile service(FTemp.filePath(QStringLiteral("service.ini")));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[Service]\nUnlockConstant=0x2A2A\n");
        service.close();
        TServiceFile::UseFile(service.fileName());
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.ShowDeviceCloseConfirmation = false;
            options.MetranLibrary = Metran510SimulatorName;
            options.UpdateRate = 1;   // the link's pause between two commands
        }));
    }

    void init()
    {
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = 0;   // each program meets the module's adjustment mode anew
        World = std::make_unique<TSimulatedBenchWorld>();
        if (!World->IsValid())
            QSKIP("socat did not make a pty pair");
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        F.Destroy();
        World.reset();
        TProcedureTiming::Current() = {};
    }

    // A whole run: the coefficients cancel each input's errors, in the grid and in the module.
    void runCancelsGainAndOffsetErrors()
    {
        for (int i = 0; i < 8; ++i) {
            TSimulatedBenchWorld::TErrors &e = World->Errors[size_t(i)];
            e.CurrentGain = 1.0 + 0.01 * (i + 1);
            e.CurrentOffset = 0.02 * (i - 4);
            e.VoltageGainPositive = 1.0 - 0.005 * (i + 1);
            e.VoltageGainNegative = 1.0 + 0.004 * (i + 1);
            e.VoltageOffset = 0.001 * (3 - i);
        }
        // Input 3 makes the figures of the manual: 19.8 at 20 mA, -0.012345 at 0 mA, -2.49 at -2.5 V, -4.98 at -5 V.
        World->Errors[2] = {0.99, -0.012345, 1.0, 0.996, 0.0};
        Open();
        Start();
        ZV_TRY_VERIFY_WHILE_MOVING(Logged(Completed), F.RunProgress(Adjustment().Frame()), 30000);
        VerifyRest();
        QVERIFY(!Logged(TimedOut));
        QCOMPARE(Find(Completed)->Color, QColor(0, 128, 0));
        QVERIFY(Find(Completed)->Bold);

        QCOMPARE(Cell(3, 1), QStringLiteral("1,010101"));
        QCOMPARE(Cell(3, 4), QStringLiteral("0,012345"));
        QCOMPARE(Cell(3, 3), QStringLiteral("1,004016"));
        for (int i = 0; i < 8; ++i) {
            const TSimulatedBenchWorld::TErrors &e = World->Errors[size_t(i)];
            const int row = i + 1;
            QCOMPARE(Cell(row, 4), UiFixedText(-e.CurrentOffset + 0.0, 6));
            QCOMPARE(Cell(row, 5), UiFixedText(-e.VoltageOffset + 0.0, 6));
            QCOMPARE(Cell(row, 6), UiFixedText(-e.VoltageOffset + 0.0, 6));
            // The module holds what the grid shows and now reads the true signals.
            QCOMPARE(UiFixedText(World->Double(TSimulatedBenchWorld::RegCurrentFactor, i), 6), Cell(row, 1));
            QCOMPARE(UiFixedText(World->Double(TSimulatedBenchWorld::RegVoltageFactorMinus, i), 6), Cell(row, 3));
            World->Module.SetRegister(uint16_t(TSimulatedBenchWorld::RegMode + i), 0);
            QVERIFY2(std::fabs(World->Reading(i, 20.0) - 20.0) < 2e-4, qPrintable(QString::number(i)));
            QVERIFY(std::fabs(World->Reading(i, 0.0)) < 2e-6);
            World->Module.SetRegister(uint16_t(TSimulatedBenchWorld::RegMode + i), 3);
            QVERIFY(std::fabs(World->Reading(i, 4.0) - 4.0) < 1e-4);
            QVERIFY(std::fabs(World->Reading(i, -4.0) + 4.0) < 1e-4);
        }

        // Per current pass: a circuit, an input line, a stabilisation line and a mean per input, the
        // set point once; ten readings per input.
        const QStringList texts = Texts();
        QCOMPARE(texts.count(QStringLiteral("Запрос сборки цепи, код:  0x7E")), 2);
        QCOMPARE(texts.count(QStringLiteral("Запрос сборки цепи, код:  0xD4")), 3);
        QCOMPARE(texts.count(QStringLiteral("Запрос сборки цепи, код:  0xC4")), 3);
        QCOMPARE(texts.count(QStringLiteral("AI3 (ТОК)")), 2);
        QCOMPARE(texts.count(QStringLiteral("AI8 (НАПРЯЖЕНИЕ)")), 6);
        QCOMPARE(texts.count(QStringLiteral("Ожидание стабилизации: 4000 мс...")), 64);
        QCOMPARE(texts.count(QStringLiteral("Измерение коэфициентов относительно [20,0000] мА")), 1);
        QCOMPARE(texts.count(QStringLiteral("Измерение смещений относительно [0,0000] мА")), 1);
        QCOMPARE(texts.count(QStringLiteral("Измерение смещений относительно 0,0000 В")), 2);
        QCOMPARE(texts.count(QStringLiteral("Измерение коэфициентов относительно -2,5000 В")), 1);
        QCOMPARE(texts.count(QStringLiteral("--> -2,490000 В")), 1);
        QCOMPARE(texts.count(QStringLiteral("--> -4,980000 В")), 1);
        const TLine *circuit = Find(QStringLiteral("Запрос сборки цепи, код:  0xD4"));
        QCOMPARE(circuit->Color, QColor(128, 128, 128));
        QVERIFY(!circuit->Bold);
        QCOMPARE(World->KM300Output(), 5.0);
        QCOMPARE(World->Timeline(), ExpectedTimeline());
    }

    // The instrument check finds one of the three missing: the run stops at the check.
    void missingInstrumentStopsAtTheCheck_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("Metran") << QStringLiteral("Metran");
        QTest::newRow("KM300") << QStringLiteral("KM300");
        QTest::newRow("bench") << QStringLiteral("bench");
    }
    void missingInstrumentStopsAtTheCheck()
    {
        QFETCH(QString, missing);
        Open();
        if (missing == QLatin1String("Metran"))
            World->Metran->OpenPortResult = 1;
        else if (missing == QLatin1String("KM300"))
            World->KM300Answers = false;
        else
            Instruments().ServicePLC().SetPort(1);   // nobody listens there
        Start();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("[!] ПРЕРВАНО! Не удалось подключиться ко всем калибраторам!")), 20000);
        const TLine *line = Find(QStringLiteral("[!] ПРЕРВАНО! Не удалось подключиться ко всем калибраторам!"));
        QCOMPARE(line->Color, QColor(255, 0, 0));
        QVERIFY(line->Bold);
        QCOMPARE(Window()->tmCalibrator->Tag, 111);
        VerifyRest();
        QVERIFY(!Texts().contains(QStringLiteral("Очистка коэффициентов...")));
    }

    // A bench that never answers a circuit request, or a module that falls silent at the first
    // reading (its own trigger): the run times out from that waiting state after 101 waiting ticks.
    void silenceTimesOut_data()
    {
        QTest::addColumn<bool>("bench");
        QTest::addColumn<int>("waitState");
        QTest::newRow("bench at the circuit") << true << 220;
        QTest::newRow("module at a reading") << false << 124;
    }
    void silenceTimesOut()
    {
        QFETCH(bool, bench);
        QFETCH(int, waitState);
        TSimulatedBenchWorld *world = World.get();
        if (bench)
            World->Bench.Echo = false;
        else
            World->Module.SetFaultAt([world](const SimulatedModule::Request &r) {
                return r.Function == 3 && r.Address == TSimulatedBenchWorld::RegMeasured && world->Circuit();
            }, SimulatedModule::Fault::Silence, -1);
        Open();
        const TLastWaitingState last(Window()->tmCalibrator);
        Start();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Logged(TimedOut), 60000);
        World->Module.ClearFault();
        QCOMPARE(last.State, waitState);
        QCOMPARE(Adjustment().Frame().ProcedureWaitTime, 10100u);
        QVERIFY(Logged(QStringLiteral("Запрос сборки цепи, код:  0x70")));
        QCOMPARE(Logged(QStringLiteral("AI1 (ТОК)")), !bench);
        QCOMPARE(Find(TimedOut)->Color, QColor(255, 0, 0));
        VerifyRest();
        QCOMPARE(Window()->tmCalibrator->Tag, 100);
    }

    // Cancel in each waiting state: acted on at the next tick; the window refuses to close meanwhile.
    void cancelInEveryWait_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("connecting") << 110;
        QTest::newRow("coefficient write") << 300;
        QTest::newRow("circuit") << 220;
        QTest::newRow("stabilisation") << 122;
    }
    void cancelInEveryWait()
    {
        QFETCH(int, state);
        // Slower ticks: a wait lasts 3 s, long enough to be seen and cancelled.
        TProcedureTiming &timing = TProcedureTiming::Current();
        timing.TickMs = 30;
        if (state == 220)
            World->Bench.Echo = false;
        if (state == 122)
            timing.StabilisationMs = 60000;
        Open();
        if (state == 300)
            Window()->ConfigWriter->SetStepInterval(60000);
        Start();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Window()->tmCalibrator->Tag == state, 20000);
        // The main window's link and file commands are off while the run goes on.
        QAction *disconnect = F.Window->findChild<QAction *>(QStringLiteral("miDisconnect"));
        QVERIFY(!disconnect->isEnabled());
        QVERIFY(!F.Window->findChild<QAction *>(QStringLiteral("miOpen"))->isEnabled());
        // Closing the module window is refused while the run goes on (during a write, silently).
        F.Window->findChild<QAction *>(QStringLiteral("N3"))->trigger();
        QVERIFY(Window());
        QCOMPARE(F.BoxTexts().contains(QStringLiteral("Выполняется процедура поверки/регулировки, завершите, прежде чем "
                                               "закрывать модуль!")),
                 state != 300);

        Window()->btnRUNWizard->click();
        QCOMPARE(Window()->btnRUNWizard->text(), QStringLiteral("Прерывание..."));
        QVERIFY(!Window()->btnRUNWizard->isEnabled());
        ZV_TRY_VERIFY_WITH_TIMEOUT(Logged(Cancelled), 5000);
        QCOMPARE(Find(Cancelled)->Color, QColor(128, 0, 128));
        QVERIFY(Find(Cancelled)->Bold);
        VerifyRest();
        QCOMPARE(Window()->tmCalibrator->Tag, 100);
        QVERIFY(disconnect->isEnabled());
        QVERIFY(F.Window->findChild<QAction *>(QStringLiteral("miOpen"))->isEnabled());
    }

    // A coefficient write that fails ends the run with its red line: the module is identified again
    // while the write waits (its fresh model would write factors 1 and factory number 0), or the link
    // refuses the write. Nothing of it reaches the module, and no store command.
    void failedWriteEndsTheRun_data()
    {
        QTest::addColumn<bool>("reidentified");
        QTest::newRow("module identified again") << true;
        QTest::newRow("write refused by the link") << false;
    }
    void failedWriteEndsTheRun()
    {
        QFETCH(bool, reidentified);
        TProcedureTiming::Current().TickMs = 100;   // real ticks: the wait outlasts the write's steps
        World->Module.SetRegisters(TSimulatedBenchWorld::RegCurrentFactor, DoubleWords(1.25));
        Open();
        Window()->ConfigWriter->SetStepInterval(1500);
        Start();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Window()->tmCalibrator->Tag == 300 && Window()->ConfigWriter->CurrentStep() == 1, 20000);
        World->Module.ClearRequests();
        if (reidentified) {
            // A work-mode poll still queued when the write began finds the module in another mode.
            World->Module.SetRegister(5, 1);
            std::static_pointer_cast<TDevicePlc2AI8>(Window()->GetDevice())->RequestWorkMode();
        } else {
            F.Window->Connection()->QueueSize = 0;
        }
        ZV_TRY_VERIFY_WITH_TIMEOUT(!Adjustment().Running(), 10000);
        F.Window->Connection()->QueueSize = 2048;

        const TLine *failed = Find(TAI8AutoAdjustment::WriteFailedText);
        QVERIFY(failed);
        QCOMPARE(failed->Color, QColor(255, 0, 0));
        QVERIFY(!Logged(QStringLiteral("[i] Подготовка для регулировки по току...")));
        VerifyRest();
        for (const SimulatedModule::Request &r : World->Module.Requests())
            QVERIFY2(r.Function == 3 || r.Address == 5 || r.Address == 6,
                     qPrintable(QStringLiteral("written at %1").arg(r.Address)));
        QCOMPARE(World->Double(TSimulatedBenchWorld::RegCurrentFactor, 0), 1.25);
        QCOMPARE(World->Module.Registers(1, 2), (std::vector<uint16_t>{4242, 0}));
    }

    // The modes of a pass that the module does not take (refused, or left unanswered): the run ends
    // there with the write and the reason in its red lines, measures nothing in the old mode, and
    // writes nothing after it (no coefficients, no store command). The passes before it stay.
    void untakenModesEndTheRun_data()
    {
        QTest::addColumn<uint16_t>("mode");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("passesBefore");
        QTest::newRow("current modes refused") << uint16_t(0) << int(SimulatedModule::Fault::Exception)
                                               << QStringLiteral("Отказ модуля") << 0;
        QTest::newRow("voltage modes unanswered") << uint16_t(3) << int(SimulatedModule::Fault::Silence)
                                                  << QStringLiteral("Время ожидания ответа истекло") << 2;
    }
    void untakenModesEndTheRun()
    {
        QFETCH(uint16_t, mode);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        QFETCH(int, passesBefore);
        const SimulatedModule::Match modes = SimulatedModule::Write(TSimulatedBenchWorld::RegMode, std::vector<uint16_t>(8, mode));
        World->Module.SetFaultAt(modes, SimulatedModule::Fault(fault));
        TProcedureTiming::Current().TickMs = 100;   // real ticks: the wait outlasts the link's time-out
        Open();
        Start();
        ZV_TRY_VERIFY_WHILE_MOVING(!Adjustment().Running(), F.RunProgress(Adjustment().Frame()), 30000);

        const QStringList texts = Texts();
        const qsizetype failed = texts.indexOf(TAI8AutoAdjustment::ModeFailedText);
        // The write and the reason, as the link tells it.
        const qsizetype named = texts.indexOf(QRegularExpression(
            QStringLiteral("^Запись в модуль прервана на записи регистров 203–210, остальное не записано: .*\"")
            + QRegularExpression::escape(reason) + QStringLiteral("\".*")), failed);
        QVERIFY2(failed >= 0 && named > failed && texts.indexOf(Aborted, named) > named, qPrintable(texts.mid(texts.size() - 8).join(u'\n')));
        QCOMPARE(Find(TAI8AutoAdjustment::ModeFailedText)->Color, QColor(255, 0, 0));
        QVERIFY(Find(TAI8AutoAdjustment::ModeFailedText)->Bold);
        QCOMPARE(Find(Aborted)->Color, QColor(255, 0, 0));
        QVERIFY(Find(Aborted)->Bold);
        QVERIFY(!Logged(Completed));
        VerifyRest();
        QCOMPARE(Window()->tmCalibrator->Tag, 100);

        // Nothing measured in the old mode, nothing written after the modes.
        QCOMPARE(World->Timeline(), ExpectedTimeline().mid(0, passesBefore * 16));
        const std::vector<SimulatedModule::Request> requests = World->Module.Requests();
        const auto refused = std::find_if(requests.begin(), requests.end(), modes);
        QVERIFY(refused != requests.end());
        for (auto r = refused + 1; r != requests.end(); ++r)
            QVERIFY2(r->Function == 3, qPrintable(QStringLiteral("%1@%2 written after the modes").arg(r->Function).arg(r->Address)));
    }

    // Both procedures write the configuration back with the modes they set. While a part of it was
    // never read from the module (its reads refused), or was read from another module than the one
    // the window met when it wrote its work mode back, neither starts: a box and a red line name the
    // registers, and nothing is written.
    void unreadConfigurationStartsNothing_data()
    {
        QTest::addColumn<bool>("verification");
        QTest::addColumn<int>("refused");         // the block whose reads the module refuses; -1: none
        QTest::addColumn<QString>("registers");
        QTest::newRow("adjustment, interface refused") << false << 8 << QStringLiteral("регистры 8–9");
        QTest::newRow("verification, scale minimums refused") << true << 139 << QStringLiteral("регистры 139–170");
        QTest::newRow("adjustment, another module identified")
            << false << -1 << QStringLiteral("регистры 8–9, 220, 203–210, 139–202");
    }
    void unreadConfigurationStartsNothing()
    {
        QFETCH(bool, verification);
        QFETCH(int, refused);
        QFETCH(QString, registers);
        SimulatedModule &module = World->Module;
        if (refused >= 0)
            module.SetFaultEach(SimulatedModule::Read(uint16_t(refused)), SimulatedModule::Fault::Exception);
        else
            module.OnRequest(SimulatedModule::Write(5, {16}), [&module] {
                module.SetIdentification(TSimulatedBenchWorld::ModuleId, 4343, 0x01000203, 16);
            });
        Open(false);
        // The window writes the work mode it meets back; the identification that follows ends that write.
        ZV_TRY_VERIFY(Texts().count(QStringLiteral("Идентификатор модуля (ID): 0x0501")) == 2);
        QCOMPARE(Window()->GetDevice()->SerialNumber, refused >= 0 ? 4242u : 4343u);
        // The reads of the new model's configuration have ended, the refused one too.
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));

        const QString text = QStringLiteral("Конфигурация не прочитана из модуля: ") + registers
                             + QStringLiteral(". Процедура записывает конфигурацию в модуль и не запущена: нажмите "
                                              "«Обновить» на странице «Конфигурация» и запустите процедуру снова.");
        module.ClearRequests();
        F.Calls.clear();
        QPushButton *button = verification ? Window()->btnRUNAutoReport : Window()->btnRUNWizard;
        button->click();
        QCOMPARE(F.BoxTexts(), QStringList{text});
        QVERIFY(Find(text));
        QCOMPARE(Find(text)->Color, QColor(255, 0, 0));
        QVERIFY(!Window()->IsProcedureRunning());
        VerifyRest();
        // The window's next polls, and nothing written.
        QVERIFY(module.WaitForRequest(3, 5, 1));
        for (const SimulatedModule::Request &r : module.Requests())
            QVERIFY2(r.Function == 3, qPrintable(QStringLiteral("written at %1").arg(r.Address)));
    }

    // The Metran refusing the current: three retries, the give-up line, and the run ends without
    // measuring a current that was never set.
    void refusedCurrentEndsTheRun()
    {
        Open();
        World->Metran->ErrorOnPass = 0;
        Start();
        ZV_TRY_VERIFY_WITH_TIMEOUT(Logged(TimedOut), 60000);
        const QStringList texts = Texts();
        QCOMPARE(texts.count(QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! 0,0000 мА")), 4);
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(texts.count(QStringLiteral("Попытка перевыставить величину параметра [%1]...").arg(n)), 1);
        QVERIFY(texts.indexOf(TProcedureFrame::GiveUpText) < texts.indexOf(TimedOut));
        QVERIFY(!texts.contains(QStringLiteral("AI1 (ТОК)")));
        VerifyRest();
    }

    // An input that reads nothing at a factor point: no infinite factor reaches the grid or the module.
    void zeroMeanAtFactorPointEndsTheRun()
    {
        World->Errors[0].CurrentGain = 0.0;
        Open();
        Start();
        ZV_TRY_VERIFY_WHILE_MOVING(!Window()->Adjustment->Running() && Logged(QStringLiteral("--> 0,000000 mA")),
                                   F.RunProgress(Adjustment().Frame()), 30000);
        const QString refused = QStringLiteral("AI1: среднее значение 0,000000 непригодно для расчёта коэффициента!");
        ZV_TRY_VERIFY(Logged(refused));
        QCOMPARE(Find(refused)->Color, QColor(255, 0, 0));
        QVERIFY(Find(refused)->Bold);
        QCOMPARE(Cell(1, 1), QStringLiteral("1,000000"));
        QCOMPARE(World->Double(TSimulatedBenchWorld::RegCurrentFactor, 0), 1.0);
        QVERIFY(!Logged(Completed));
        VerifyRest();
    }
};

QTEST_MAIN(tst_AI8AutoAdjustment)
#include "tst_AI8AutoAdjustment.moc"
