// The analog input module's automatic verification in the simulated laboratory: the module on Modbus
// TCP, the test bench on loopback, the KM300 on a socat pty and the Metran simulator, with shortened
// timing. The protocols are written as .xlsx files and read back with an independent reader.
#include "../../platform/XlsxProbe.h"
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "LastWaitingState.h"
#include "MainWindowFixture.h"
#include "RecordingWindowServices.h"
#include "SimulatedBenchWorld.h"

#include "app/frmMain.h"
#include "device/frameIntfOptions.h"
#include "instruments/Metran510Library.h"
#include "instruments/ProcedureTiming.h"
#include "link/ModbusTcpConnection.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/AI8AutoVerification.h"
#include "modules/analog_input/VerificationRanges.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/Delay.h"
#include "platform/ProtocolOpener.h"
#include "platform/ServiceFile.h"
#include "settings/OptionsStorage.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

constexpr int Ranges = 6, Inputs = 8, Points = 5, Readings = 4;
const double PointTable[Ranges][Points] = {
    {4, 8, 12, 16, 20}, {0, 5, 10, 15, 20}, {-10, -5, 0, 5, 10}, {-5, -2.5, 0, 2.5, 5}, {0, 2.5, 5, 7.5, 10}, {0, 1.25, 2.5, 3.75, 5},
};

// The worksheet row of a reading, by the protocol's arithmetic.
int Row(int range, int input, int point, int reading)
{
    return 36 + 163 * range + 20 * input + 4 * point + reading;
}

// The circuits a whole run asks for, in order: current ranges one per input; the two bipolar ranges
// the negative then the positive circuit of each input; the unipolar ones the positive only.
QStringList ExpectedCircuits()
{
    const QStringList current{"70", "71", "74", "75", "78", "7A", "7C", "7E"};
    const QStringList negative{"C0", "C1", "C4", "C5", "C8", "CA", "CC", "CE"};
    const QStringList positive{"D0", "D1", "D4", "D5", "D8", "DA", "DC", "DE"};
    QStringList codes;
    for (int range = 0; range < Ranges; ++range)
        for (int input = 0; input < Inputs; ++input) {
            if (range < 2) {
                codes << current[input];
                continue;
            }
            if (range < 4)
                codes << negative[input];
            codes << positive[input];
        }
    return codes;
}

QString ProtocolPath(const QString &home)
{
    return home + QStringLiteral("/Documents/Поверки/ЛОРК2-A1 AI-8/Заводской №4242 ")
           + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".xlsx");
}

// Readings of column F between the first and the last data row, by row.
QMap<int, double> ReadingsIn(const QJsonObject &cells)
{
    QMap<int, double> readings;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^F(\\d+)$")).match(it.key());
        if (m.hasMatch() && it.value().isDouble() && m.captured(1).toInt() >= 36 && m.captured(1).toInt() <= 1010)
            readings.insert(m.captured(1).toInt(), it.value().toDouble());
    }
    return readings;
}

// The module's configuration fields hold valid values, so that the window stores its modes.
void PrepareModule(TSimulatedBenchWorld &world)
{
    world.Module.SetRegisters(8, {2, 4});
    world.Module.SetRegister(220, 5);
    world.Module.SetRegisters(203, {0, 0, 0, 0, 0, 0, 0, 0});
}

void WriteServiceFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[Service]\nUnlockConstant=0x1234\n");
}

const QString ReadingLine = QStringLiteral("Канал [");

// A shell with the laboratory's instruments, for the window without a main window.
class TBenchServices : public TRecordingWindowServices
{
public:
    TInstruments Lab;
    TInstruments *Instruments() override { return &Lab; }
    // The readings logged so far, for a trigger of the simulated module on its own thread; shared,
    // so that it outlives a failed test's trigger.
    const std::shared_ptr<std::atomic<int>> Readings = std::make_shared<std::atomic<int>>(0);

    void AddToLog(const QString &text, uint32_t color, bool bold) override
    {
        TRecordingWindowServices::AddToLog(text, color, bold);
        if (text.startsWith(ReadingLine))
            ++*Readings;
    }

    int Count(const QString &prefix) const
    {
        int n = 0;
        for (const TLogLine &line : Log)
            n += line.Text.startsWith(prefix);
        return n;
    }
    // The latest lines, for a failure's message.
    QByteArray Tail() const { return LogTexts().mid(std::max(0, int(Log.size()) - 12)).join('\n').toUtf8(); }
    bool Has(const QString &text, uint32_t color, bool bold) const
    {
        for (const TLogLine &line : Log)
            if (line.Text == text && line.Color == color && line.Bold == bold)
                return true;
        return false;
    }
};

// What a whole run does in the laboratory, in order: per range the pause after its mode; per input
// the circuit of its first point; per point the pause before the set point, a new circuit and
// another pause when the point's sign needs the other polarity, the set point (the KM300's; the
// Metran's are not seen here) and the pause before the first reading.
QStringList ExpectedTimeline()
{
    using Lab = TSimulatedLaboratory;
    const QString settle = Lab::PauseEvent(202, TTestTiming::Procedure.SettleMs);
    QStringList events;
    for (int range = 0; range < Ranges; ++range) {
        const bool voltage = range >= 2;
        events << Lab::PauseEvent(199, TTestTiming::Procedure.SettleMs);
        for (int input = 0; input < Inputs; ++input) {
            const auto circuit = [&](double point) {
                return Lab::CircuitEvent(voltage ? uint8_t(TAI8AutoAdjustment::VoltageCircuitCodes[size_t(input)]
                                                           | (point >= 0 ? TAI8AutoAdjustment::PositiveBit : 0))
                                                 : TAI8AutoAdjustment::CurrentCircuitCodes[size_t(input)]);
            };
            bool negative = PointTable[range][0] < 0;
            events << circuit(PointTable[range][0]);
            for (double point : PointTable[range]) {
                events << settle;
                if (voltage && (point < 0) != negative) {
                    negative = point < 0;
                    events << circuit(point) << settle;
                }
                if (voltage)
                    events << Lab::SetPointEvent(std::fabs(point));
                events << settle;
            }
        }
    }
    return events;
}

} // namespace

class TestAI8Verification : public QObject
{
    Q_OBJECT

    QTemporaryDir FHome;
    QStringList FOpened;

    // The window on a model linked to the world's module, with a recording shell.
    struct TBench
    {
        TSimulatedBenchWorld World;
        TBenchServices Services;
        TOptionsStorage Options{QString()};
        std::shared_ptr<TConnectionInterface> Link;
        std::shared_ptr<TDevicePlc2AI8> Model;
        std::unique_ptr<TformPlc2AI8> Form;

        ~TBench()
        {
            if (Link)
                Link->SetOnReadDone({});
        }
    };

    std::unique_ptr<TBench> OpenBench()
    {
        auto bench = std::make_unique<TBench>();
        if (!bench->World.IsValid())
            return nullptr;
        PrepareModule(bench->World);
        bench->Options.ShowDeviceCloseConfirmation = false;
        bench->Options.ServicePLC = QStringLiteral("127.0.0.1");
        bench->Services.OptionsStorage = &bench->Options;
        bench->Services.Excel = true;
        bench->Services.Lab.UseMetranLibrary(LoadMetran510Library(Metran510SimulatorName));
        bench->World.Attach(bench->Services.Lab);
        bench->Link = CreateLink<TModbusTcpConnection>(QByteArray("127.0.0.1"), bench->World.Module.Port());
        bench->Link->SetOnReadDone([b = bench.get()](const TConnectionQueueElement &e) {
            if (b->Model)
                b->Model->HandleReply(e);
        });
        bench->Link->RequestConnect();
        if (!QTest::qWaitFor([&] { return bench->Link->IsConnected(); }, 5000))
            return nullptr;
        TDevice identifying;
        identifying.WorkMode = WorkModeAdjustment;
        identifying.SerialNumber = 4242;
        identifying.Version = 0x01000203;
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = WorkModeAdjustment;
        bench->Model = std::make_shared<TDevicePlc2AI8>(bench->Link, &identifying);
        bench->Form = std::make_unique<TformPlc2AI8>(bench->Services);
        bench->Form->setAttribute(Qt::WA_DeleteOnClose, false);
        bench->Form->show();
        bench->Form->SetDevice(bench->Model);
        // The configuration read fills the fields the mode writes store.
        QLineEdit *address = bench->Form->InterfaceOptions->edAddress;
        if (!QTest::qWaitFor([&] { return address->text() == QLatin1String("4"); }, 5000))
            return nullptr;
        bench->Form->pcMainPanel->setCurrentWidget(bench->Form->tsCalibration);
        return bench;
    }

    // The program as a user starts it, connected to the world's module in adjustment mode: the
    // window on its adjustment tab with the configuration read. Null when it did not get there.
    static TformPlc2AI8 *OpenInMainWindow(MainWindowFixture &program, TSimulatedBenchWorld &world)
    {
        {
            TOptionsStorage options(TOptionsStorage::DefaultFileName());
            options.Load();
            options.CheckUpdatesWhenStart = false;
            options.ShowApplicationExitConfirmation = false;
            options.ShowDeviceCloseConfirmation = false;
            options.ServicePLC = QStringLiteral("127.0.0.1");
            options.UpdateRate = 1;     // the link's pause between two requests
            options.MetranLibrary = Metran510SimulatorName;
            if (!options.Save())
                return nullptr;
        }
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = 0;
        if (!program.CreateShown())
            return nullptr;
        TformMain *main = program.Window;
        world.Attach(*main->Instruments());
        if (!world.Metran)
            return nullptr;
        ConnectTcpThroughDialog(main, world.Module.Port());
        const auto form = [main] { return qobject_cast<TformPlc2AI8 *>(main->DeviceForm()); };
        if (!WaitFor([&] { return form() && form()->pcMainPanel->currentWidget() == form()->tsCalibration
                                  && form()->InterfaceOptions->edAddress->text() == QLatin1String("4")
                                  && form()->btnRUNAutoReport->isVisible(); }, 10000))
            return nullptr;
        return form();
    }

    static void StopRun(TBench &bench)
    {
        if (bench.Form->IsProcedureRunning()) {
            bench.Form->btnRUNAutoReport->click();
            ZV_TRY_VERIFY_WITH_TIMEOUT(!bench.Form->IsProcedureRunning(), 10000);
        }
    }

    // After every end: the window at rest, the instruments and the bench released.
    static void VerifyAtRest(TBench &bench)
    {
        TformPlc2AI8 &form = *bench.Form;
        QVERIFY(!form.IsProcedureRunning());
        QCOMPARE(form.tmPoveritel->Tag, 100);
        QCOMPARE(form.btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        QVERIFY(form.btnRUNAutoReport->isEnabled());
        QVERIFY(!form.btnRUNWizard->isHidden());
        QVERIFY(form.pcMainPanel->isTabVisible(form.pcMainPanel->indexOf(form.tsMonitoring)));
        QVERIFY(!form.btnDefault->isHidden());
        QVERIFY(!bench.Services.Lab.ServicePLC().Active());
        QVERIFY(!bench.Services.Lab.KM300().IsConnected());
        QVERIFY(!bench.Services.Lab.Metran().IsConnected());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FHome.isValid());
        MainWindowFixture::SetUpEnvironment(FHome);
        WriteServiceFile(FHome.filePath(QStringLiteral("service.ini")));
        TServiceFile::UseFile(FHome.filePath(QStringLiteral("service.ini")));
        SetProtocolOpener([this](const QString &path) { FOpened << path; });
    }

    void init()
    {
        FOpened.clear();
        QDir(FHome.filePath(QStringLiteral("Documents"))).removeRecursively();
    }

    void cleanup()
    {
        TProcedureTiming::Current() = {};
    }

    void cleanupTestCase() { SetProtocolOpener(nullptr); }

    // From the main window: connect to the module in adjustment mode, start the verification on the
    // adjustment tab, and find all 960 readings at their rows, the circuits in their order, the
    // header, the verdicts and the protocol opened at the end.
    void wholeRun_data()
    {
        QTest::addColumn<int>("badInput");
        QTest::addColumn<QString>("overall");
        QTest::newRow("module without errors") << -1 << "ГОДЕН";
        QTest::newRow("input 3 reads 1 % high") << 2 << "НЕГОДЕН";
    }
    void wholeRun()
    {
        QFETCH(int, badInput);
        QFETCH(QString, overall);
        TSimulatedBenchWorld world;
        if (!world.IsValid())
            QSKIP("socat is not available");
        PrepareModule(world);
        if (badInput >= 0)
            world.Errors[size_t(badInput)] = {1.01, 0.0, 1.01, 1.01, 0.0};
        MainWindowFixture program;      // closes before the world goes
        TformPlc2AI8 *form = OpenInMainWindow(program, world);
        QVERIFY(form);
        TformMain *main = program.Window;

        form->btnRUNAutoReport->click();
        QCOMPARE(form->btnRUNAutoReport->text(), QStringLiteral("Отменить процедуру!"));
        QVERIFY(form->btnRUNWizard->isHidden());
        ZV_TRY_VERIFY_WHILE_MOVING(!form->IsProcedureRunning(), program.RunProgress(form->Verification->Frame()), 30000);

        QStringList log;
        for (QTextBlock b = main->MainLog()->document()->begin(); b.isValid(); b = b.next())
            log << b.text().section(QStringLiteral("> "), 1);
        QVERIFY2(log.contains(QStringLiteral("Процедура автоматической поверки ОКОНЧЕНА!")), qPrintable(log.join('\n').right(3000)));
        QStringList circuits;
        for (const QString &line : log)
            if (line.startsWith(QStringLiteral("Запрос сборки цепи, код:  0x")))
                circuits << line.right(2);
        QCOMPARE(circuits, ExpectedCircuits());
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Канал \\["))).size(), 960);
        QVERIFY(log.contains(QStringLiteral("Канал [1], диапазон [4..20 мА], тек. точка [4,000000], измерение [1] -> 4,000000")));
        QVERIFY(log.contains(QStringLiteral("Выставлено напряжение [KM300] -> -10,0000 В")));
        QCOMPARE(world.Bench.Received().back().right(1), QByteArray::fromHex("DE"));
        // Every circuit and set point is followed by its pauses before the first reading.
        QCOMPARE(world.Timeline(), ExpectedTimeline());

        const QString path = ProtocolPath(FHome.path());
        QCOMPARE(FOpened, QStringList{path});
        QVERIFY(!form->IsProcedureRunning());
        QCOMPARE(form->btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        QVERIFY(!main->Instruments()->ServicePLC().Active());
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject cells = Probe(path, QStringLiteral("cached"));
        QCOMPARE(Text(cells.value(QStringLiteral("C8"))), QStringLiteral("4242"));
        QCOMPARE(Text(cells.value(QStringLiteral("C9"))), QStringLiteral("2.3.1.0"));
        QCOMPARE(Text(cells.value(QStringLiteral("H1014"))), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        const QMap<int, double> readings = ReadingsIn(cells);
        QCOMPARE(readings.size(), 960);
        for (int range = 0; range < Ranges; ++range)
            for (int input = 0; input < Inputs; ++input)
                for (int point = 0; point < Points; ++point) {
                    const double p = PointTable[range][point];
                    const double expected = input == badInput ? 1.01 * p : p;
                    for (int reading = 0; reading < Readings; ++reading) {
                        const int row = Row(range, input, point, reading);
                        QVERIFY2(readings.contains(row), qPrintable(QString::number(row)));
                        QVERIFY2(std::fabs(readings[row] - expected) < 2e-6, qPrintable(QString::number(row)));
                    }
                    const QString verdict = input == badInput && p != 0.0 ? "Негоден" : "Годен";
                    QCOMPARE(Text(cells.value(QStringLiteral("J%1").arg(Row(range, input, point, 0)))), verdict);
                }
        QCOMPARE(Text(cells.value(QStringLiteral("B1012"))), overall);
    }

    // A range whose modes the module does not take (refused, or left unanswered): the run ends there
    // with the write and the reason in its red lines and writes nothing after it; no reading of the
    // old mode lands in the range's rows. The ranges before it are saved and the protocol shown, as
    // at a time-out, never finished.
    void untakenRangeEndsTheRun_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("first range refused") << 0 << int(SimulatedModule::Fault::Exception) << QStringLiteral("Отказ модуля");
        QTest::newRow("second range unanswered") << 1 << int(SimulatedModule::Fault::Silence)
                                                 << QStringLiteral("Время ожидания ответа истекло");
    }
    void untakenRangeEndsTheRun()
    {
        QFETCH(int, range);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        TSimulatedBenchWorld world;
        if (!world.IsValid())
            QSKIP("socat is not available");
        PrepareModule(world);
        const VerificationRange &untaken = VerificationRanges[size_t(range)];
        const SimulatedModule::Match modes = SimulatedModule::Write(
            TSimulatedBenchWorld::RegMode, std::vector<uint16_t>(Inputs, uint16_t(untaken.ChannelMode)));
        world.Module.SetFaultAt(modes, SimulatedModule::Fault(fault));
        MainWindowFixture program;      // closes before the world goes
        TformPlc2AI8 *form = OpenInMainWindow(program, world);
        QVERIFY(form);
        TProcedureTiming::Current().TickMs = 100;   // real ticks: the wait outlasts the link's time-out
        form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY_WHILE_MOVING(!form->IsProcedureRunning(), program.RunProgress(form->Verification->Frame()), 30000);

        const QString failed = QStringLiteral("Не удалось установить диапазон ") + untaken.RangeText + QStringLiteral("!");
        const QString aborted = QStringLiteral("Процедура автоматической поверки прервана!");
        // The write and the reason, as the link tells it.
        const QRegularExpression named(QStringLiteral(".*> Запись в модуль прервана на записи регистров 203–210, остальное не записано: .*\"")
                                       + QRegularExpression::escape(reason) + QStringLiteral("\".*"));
        const QStringList lines = program.LogLines();
        const int at = program.LogIndex(failed);
        const int write = int(lines.indexOf(named, at));
        QVERIFY2(at >= 0 && write > at && program.LogIndex(aborted, at) > write, qPrintable(lines.mid(lines.size() - 8).join(u'\n')));
        for (const QString &text : {failed, aborted}) {
            const QTextBlock line = program.Window->MainLog()->document()->findBlockByNumber(program.LogIndex(text));
            QCOMPARE(line.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
            QVERIFY(line.text().startsWith(QStringLiteral("[!]")));
        }
        QVERIFY(!program.LogHas(QStringLiteral("Процедура автоматической поверки ОКОНЧЕНА!")));
        QVERIFY(!program.LogHas(QStringLiteral("Сохранение документа...")));
        const QStringList readings = program.LogLines().filter(QStringLiteral("> ") + ReadingLine);
        QCOMPARE(readings.size(), range * Inputs * Points * Readings);
        QVERIFY(readings.filter(QStringLiteral("диапазон [") + untaken.RangeText + QStringLiteral("]")).isEmpty());
        QCOMPARE(form->tmPoveritel->Tag, 100);
        QVERIFY(!program.Window->Instruments()->ServicePLC().Active());

        const std::vector<SimulatedModule::Request> requests = world.Module.Requests();
        const auto refused = std::find_if(requests.begin(), requests.end(), modes);
        QVERIFY(refused != requests.end());
        for (auto r = refused + 1; r != requests.end(); ++r)
            QVERIFY2(r->Function == 3, qPrintable(QStringLiteral("%1@%2 written after the modes").arg(r->Function).arg(r->Address)));

        const QString path = ProtocolPath(FHome.path());
        QCOMPARE(FOpened, QStringList{path});
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QMap<int, double> saved = ReadingsIn(Probe(path, QStringLiteral("cached")));
        QCOMPARE(saved.size(), int(readings.size()));
        QVERIFY(saved.isEmpty() || saved.lastKey() < Row(range, 0, 0, 0));
    }

    // A cancel in either waiting state saves the readings taken so far, opens the protocol and ends
    // with the cancel line; a refused reading is asked again with its purple line first.
    void cancelInWaitingState_data()
    {
        QTest::addColumn<bool>("inCircuitWait");
        QTest::newRow("waiting for the circuit") << true;
        QTest::newRow("waiting for a reading") << false;
    }
    void cancelInWaitingState()
    {
        QFETCH(bool, inCircuitWait);
        auto bench = OpenBench();
        if (!bench)
            QSKIP("the simulated laboratory is not available");
        TformPlc2AI8 &form = *bench->Form;
        TBenchServices &services = bench->Services;
        // Input 2's circuit is never confirmed.
        if (inCircuitWait)
            bench->World.Bench.SilentFrom = TAI8AutoAdjustment::CurrentCircuitCodes[1];
        form.btnRUNAutoReport->click();
        if (inCircuitWait) {
            ZV_TRY_VERIFY2_WITH_TIMEOUT(services.Count(ReadingLine) >= 17, services.Tail().constData(), 20000);
            ZV_TRY_VERIFY_WITH_TIMEOUT(form.tmPoveritel->Tag == 201 && form.Verification->Frame().ProcedureWaitTime >= 300, 10000);
        } else {
            ZV_TRY_VERIFY2_WITH_TIMEOUT(services.Count(ReadingLine) >= 6, services.Tail().constData(), 20000);
            bench->World.Module.SetFault(SimulatedModule::Fault::Exception);
            ZV_TRY_VERIFY_WITH_TIMEOUT(services.Has(QStringLiteral("Попытка перезапроса [1] с модуля АИ8..."), LogColor::Purple, false), 10000);
            QCOMPARE(form.tmPoveritel->Tag, 204);
        }
        form.btnRUNAutoReport->click();
        QCOMPARE(form.btnRUNAutoReport->text(), QStringLiteral("Прерывание..."));
        QVERIFY(!form.btnRUNAutoReport->isEnabled());
        ZV_TRY_VERIFY_WITH_TIMEOUT(!form.IsProcedureRunning(), 10000);
        bench->World.Module.ClearFault();

        const TRecordingWindowServices::TLogLine &last = services.Log.back();
        QCOMPARE(last.Text, QStringLiteral("Процедура автоматической поверки прервана пользователем!"));
        QCOMPARE(last.Color, LogColor::Purple);
        QVERIFY(last.Bold);
        VerifyAtRest(*bench);
        const QString path = ProtocolPath(FHome.path());
        QCOMPARE(FOpened, QStringList{path});
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QMap<int, double> readings = ReadingsIn(Probe(path, QStringLiteral("cached")));
        const int taken = services.Count(ReadingLine);
        QCOMPARE(readings.size(), taken);
        for (int i = 0; i < taken; ++i) {
            const int input = i / 20, point = i % 20 / 4;
            QVERIFY(std::fabs(readings.value(Row(0, input, point, i % 4), -1) - PointTable[0][point]) < 2e-6);
        }
    }

    // A bench that does not answer a circuit, or a module that falls silent at its third reading (its
    // own trigger): the bench's silence times out at once, the module's after three repeated requests
    // about 10 s apart (nominal); what was measured is saved and shown, the window at rest.
    void silenceTimesOut_data()
    {
        QTest::addColumn<bool>("bench");
        QTest::addColumn<int>("readings");
        QTest::newRow("bench at the circuit") << true << 0;
        QTest::newRow("module at a reading") << false << 2;
    }
    void silenceTimesOut()
    {
        QFETCH(bool, bench);
        QFETCH(int, readings);
        auto lab = OpenBench();
        if (!lab)
            QSKIP("the simulated laboratory is not available");
        TBenchServices &services = lab->Services;
        TSimulatedBenchWorld *world = &lab->World;
        // Silent from the first read asked once the readings are in the log.
        if (bench)
            world->Bench.Echo = false;
        else
            world->Module.SetFaultAt([logged = services.Readings, readings](const SimulatedModule::Request &r) {
                return r.Function == 3 && r.Address == TSimulatedBenchWorld::RegMeasured && *logged >= readings;
            }, SimulatedModule::Fault::Silence, -1);
        const TLastWaitingState last(lab->Form->tmPoveritel);
        lab->Form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(!lab->Form->IsProcedureRunning(), 30000);
        world->Module.ClearFault();
        QCOMPARE(last.State, bench ? 201 : 204);
        QCOMPARE(lab->Form->Verification->Frame().ProcedureWaitTime, 10100u);
        const int taken = services.Count(ReadingLine);
        QVERIFY2(taken == readings, services.Tail().constData());
        QStringList expected;
        if (!bench)
            expected << QStringLiteral("Попытка перезапроса [1] с модуля АИ8...")
                     << QStringLiteral("Попытка перезапроса [2] с модуля АИ8...")
                     << QStringLiteral("Попытка перезапроса [3] с модуля АИ8...");
        expected << QStringLiteral("Процедура автоматической поверки прервана по таймауту!");
        const QStringList texts = services.LogTexts();
        QCOMPARE(texts.mid(texts.size() - expected.size()), expected);
        QVERIFY(services.Has(expected.last(), LogColor::Red, true));
        if (!bench)
            QVERIFY(services.Has(expected.first(), LogColor::Purple, false));
        VerifyAtRest(*lab);
        QCOMPARE(FOpened, QStringList{ProtocolPath(FHome.path())});
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QCOMPARE(ReadingsIn(Probe(FOpened.first(), QStringLiteral("cached"))).size(), taken);
    }

    // The bench's link drops while an input's readings go on, so the window polls the module again.
    // Its poll, asked in the pause before the second point's set point, is still on the line (a slow
    // module holds its last read) when the run asks for its reading, and comes back while the run
    // waits: it measured the first point, and is no reading. The run logs what its own read measured.
    void pollAskedBeforeTheReadingIsNoReading()
    {
        auto lab = OpenBench();
        if (!lab)
            QSKIP("the simulated laboratory is not available");
        lab->Link->Timeout = 60000;     // the module holds replies back
        TProcedureTiming::Current().TickMs = 100;   // real ticks: the run's wait outlasts the held poll
        SimulatedModule &module = lab->World.Module;
        TformPlc2AI8 &form = *lab->Form;
        TBenchServices &services = lab->Services;
        HeldReply poll;
        HeldReply own;
        // At the pause before the second point's set point the bench goes, and the pause lasts until
        // the window's poll has its last read held by the module.
        bool dropped = false;
        TProcedureTiming::PauseClock() = [&](uint32_t ms) {
            if (dropped || services.Count(ReadingLine) < Readings || form.tmPoveritel->Tag != 202) {
                Delay(ms);
                return;
            }
            dropped = true;
            module.OnRequest(SimulatedModule::Read(TAI8RegisterAddresses{}.Status), poll.Hold());
            lab->World.Bench.DropClient();
            (void)WaitFor([&] { return poll.Reached(); }, 20000);
        };
        const auto restore = qScopeGuard([] { TProcedureTiming::PauseClock() = nullptr; });
        form.btnRUNAutoReport->click();
        ZV_TRY_VERIFY2_WITH_TIMEOUT(poll.Reached() && form.tmPoveritel->Tag == 204, services.Tail().constData(), 60000);
        QVERIFY(services.Has(QStringLiteral("Выставлен ток [МЕТРАН 510ПКМ] -> 8,0000 мА"), LogColor::Grey, false));
        QCOMPARE(services.Count(ReadingLine), Readings);
        // The poll's reply has been handled by the time the next read is on the line.
        module.OnRequest(SimulatedModule::Read(TSimulatedBenchWorld::RegMeasured), own.Hold());
        poll.Release();
        QVERIFY(WaitFor([&] { return own.Reached(); }, 20000));
        QCOMPARE(form.tmPoveritel->Tag, 204);
        QVERIFY2(services.Count(ReadingLine) == Readings, services.Tail().constData());
        own.Release();
        ZV_TRY_VERIFY_WITH_TIMEOUT(services.Count(ReadingLine) > Readings, 20000);
        QVERIFY2(services.Has(QStringLiteral("Канал [1], диапазон [4..20 мА], тек. точка [8,000000], измерение [1] -> 8,000000"),
                              LogColor::Black, false), services.Tail().constData());
        StopRun(*lab);
    }

    // A calibrator that refuses every set point: four attempts, three retry lines, the give-up line,
    // and the four readings of the point written all the same.
    void refusedSetPointIsMeasuredAnyway()
    {
        auto bench = OpenBench();
        if (!bench)
            QSKIP("the simulated laboratory is not available");
        TBenchServices &services = bench->Services;
        QVERIFY(bench->World.Metran);
        bench->World.Metran->ErrorOnPass = 0;
        bench->Form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY2_WITH_TIMEOUT(services.Count(ReadingLine) >= 4, services.Tail().constData(), 20000);
        StopRun(*bench);
        const QStringList texts = services.LogTexts();
        const int first = texts.indexOf(QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! 4,0000 мА"));
        QVERIFY(first >= 0);
        QStringList expected;
        for (int attempt = 1; attempt <= 3; ++attempt)
            expected << QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! 4,0000 мА")
                     << QStringLiteral("Попытка перевыставить величину параметра [%1]...").arg(attempt);
        expected << QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! 4,0000 мА") << TAI8AutoVerification::GiveUpText;
        QCOMPARE(texts.mid(first, expected.size()), expected);
        QVERIFY(services.Has(TAI8AutoVerification::GiveUpText, LogColor::Red, true));
        QVERIFY(texts.at(first + expected.size()).startsWith(
            QStringLiteral("Канал [1], диапазон [4..20 мА], тек. точка [4,000000], измерение [1] -> ")));
        VerifyAtRest(*bench);
    }

    // The first range cannot be set (a scaling field the window refuses, or a mode write the link
    // refuses): the run ends with its red line before any reading of the old range is taken.
    void unsetRangeEndsTheRun_data()
    {
        QTest::addColumn<bool>("linkRefuses");
        QTest::newRow("field refused") << false;
        QTest::newRow("write refused by the link") << true;
    }
    void unsetRangeEndsTheRun()
    {
        QFETCH(bool, linkRefuses);
        auto bench = OpenBench();
        if (!bench)
            QSKIP("the simulated laboratory is not available");
        if (linkRefuses)
            bench->Link->QueueSize = 0;
        else
            bench->Form->findChild<QLineEdit *>(QStringLiteral("edScalerMinAI1"))->setText(QStringLiteral("abc"));
        bench->Form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(!bench->Form->IsProcedureRunning(), 20000);
        bench->Link->QueueSize = 2048;
        const QString failed = QStringLiteral("Не удалось установить диапазон 4..20 мА!");
        QVERIFY2(bench->Services.Has(failed, LogColor::Red, true), bench->Services.Tail().constData());
        QCOMPARE(bench->Services.Count(ReadingLine), 0);
        QVERIFY(bench->World.Bench.Received().size() <= 1);   // the greeting answer, no circuit
        VerifyAtRest(*bench);
    }

    // The protocol cannot be written (a folder holds its name): the failure line ends the run, which
    // does not claim a cancel by the user and opens nothing.
    void failedCopyEndsTheRun()
    {
        auto bench = OpenBench();
        if (!bench)
            QSKIP("the simulated laboratory is not available");
        QVERIFY(QDir().mkpath(ProtocolPath(FHome.path())));
        bench->Form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(!bench->Form->IsProcedureRunning(), 10000);
        const QStringList texts = bench->Services.LogTexts();
        QCOMPARE(texts.mid(texts.size() - 2),
                 (QStringList{QStringLiteral("Подготовка документа..."), QStringLiteral("Не удалось создать документ!")}));
        QVERIFY(bench->Services.Has(QStringLiteral("Не удалось создать документ!"), LogColor::Red, true));
        QVERIFY(bench->World.Bench.Received().size() <= 1);   // the greeting answer, no circuit
        QVERIFY(FOpened.isEmpty());
        VerifyAtRest(*bench);
    }

    // A bench that greets late: the run waits for the confirmed exchange instead of checking once at
    // the next tick (and then losing its first circuit request), and goes on once it is confirmed.
    void checkWaitsForSlowBench()
    {
        auto bench = OpenBench();
        if (!bench)
            QSKIP("the simulated laboratory is not available");
        SimulatedBench &plc = bench->World.Bench;
        plc.Greet = false;
        TProcedureTiming::Current().TickMs = 20;
        bench->Form->btnRUNAutoReport->click();
        ZV_TRY_VERIFY_WITH_TIMEOUT(plc.HasClient() && bench->Form->Verification->Frame().ProcedureWaitTime >= 1000, 10000);
        QCOMPARE(bench->Form->tmPoveritel->Tag, 110);
        QByteArray greeting = SimulatedBench::Packet(TServicePLCLink::CmdGreeting, QByteArray("\x01\x02\x03\x04", 4));
        greeting.resize(8, '\0');
        plc.Send(greeting);
        ZV_TRY_VERIFY2_WITH_TIMEOUT(bench->Services.Count(ReadingLine) >= 1, bench->Services.Tail().constData(), 20000);
        QVERIFY(!bench->Services.LogTexts().contains(TProcedureFrame::InstrumentsMissingText));
        StopRun(*bench);
    }
};

QTEST_MAIN(TestAI8Verification)
#include "tst_AI8Verification.moc"
