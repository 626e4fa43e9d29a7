// The thermal modules' automatic verification through the main window: connect to the simulated
// thermal module (either window, by its module ID), run the ticked stages with the bench, the KM300
// on a pty and the operator's resistance box, and read the protocol back with an independent reader.
// Faults of the instruments and of the module end the run as the operator must see it.
#include "../../platform/XlsxProbe.h"
#include "DialogDriver.h"
#include "EventWait.h"
#include "RequestLog.h"
#include "LastWaitingState.h"
#include "MainWindowFixture.h"
#include "SimulatedThermalWorld.h"

#include "device/UiNumber.h"
#include "device/frameIntfOptions.h"
#include "instruments/Instruments.h"
#include "instruments/KM300.h"
#include "instruments/ProcedureTiming.h"
#include "instruments/ServicePLCLink.h"
#include "instruments/frmThermalPairSelector.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "modules/thermal/ThermalAutoVerification.h"
#include "modules/thermal/frmPlc2TPISOL.h"
#include "platform/ProtocolOpener.h"

#include <QAction>
#include <QColor>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using Stages = QList<int>;
using Codes = QList<int>;

namespace {

struct TLine
{
    QString Text;
    QColor Color;
    bool Bold = false;
};

const QColor Red(255, 0, 0), Purple(128, 0, 128);
const QString TimedOutText = QStringLiteral("Процедура автоматической поверки прервана по таймауту!");
const QString AbortedText = QStringLiteral("Процедура автоматической поверки прервана!");
const QString CompletedText = QStringLiteral("Процедура автоматической поверки ОКОНЧЕНА!");
const QString NoInstrumentsText = QStringLiteral("[!] ПРЕРВАНО! Не удалось подключиться ко всем калибраторам!");

} // namespace

class tst_ThermalVerification : public QObject
{
    Q_OBJECT

    QTemporaryDir Temp;
    MainWindowFixture Fixture;
    std::unique_ptr<TSimulatedThermalWorld> World;
    QStringList Boxes;
    QStringList Opened;
    std::deque<QMessageBox::StandardButton> ContinueAnswers;
    Stages ToTick;
    bool EscapeSelector = false;
    std::function<void(const QString &)> OnPrompt;

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(Fixture.Window->DeviceForm()); }
    TThermalAutoVerification *Run() const { return Form()->AutoVerification; }

    // The window of that module, found by the module's identification.
    TformPlc2TP *Open(uint16_t moduleId = 0x0701)
    {
        World->Module.SetModuleId(moduleId);
        ConnectTcpThroughDialog(Fixture.Window, World->Module.Port());
        if (!QTest::qWaitFor([this] { return Form() != nullptr; }, 5000))
            qFatal("the module window did not open");
        // The window's first poll now rather than after the second of its own interval.
        Form()->Updater->setInterval(25);
        if (!World->Module.WaitForRequest(3, 5, 1))
            qFatal("the module window did not open");
        // The operator works on the configuration tab, which reads the module's configuration.
        Form()->pcMainPanel->setCurrentWidget(Form()->tsConfig);
        Form()->btnUpdate->click();
        if (!AllAnswered(*Form()->GetDevice()->Link))
            qFatal("the configuration reads did not end");
        return Form();
    }

    // Ticks ToTick in the selector as soon as the run shows it, and goes on.
    void DriveSelector()
    {
        auto *timer = new QTimer(Form());
        connect(timer, &QTimer::timeout, timer, [this, timer] {
            TformThermalPairSelector *selector = formThermalPairSelector;
            if (!selector->isVisible())
                return;
            timer->deleteLater();
            if (EscapeSelector) {
                QTest::keyClick(selector, Qt::Key_Escape);
                return;
            }
            for (int stage : ToTick)
                selector->lbStages->item(stage)->setCheckState(Qt::Checked);
            selector->btnNext->click();
        });
        timer->start(5);
    }

    void Start(const Stages &stages)
    {
        ToTick = stages;
        DriveSelector();
        Form()->btnRUNAutoReport->click();
    }

    // A run's length depends on the machine; only a run that stands still for half a minute fails.
    bool WaitForEnd() const
    {
        const bool ended = WaitWhileMoving([this] { return !Run()->Running(); },
                                           [this] { return Fixture.RunProgress(Run()->Frame()); }, 30000);
        if (qEnvironmentVariableIsSet("ZV_DUMP_LOG"))
            qInfo().noquote() << Fixture.LogLines().join(u'\n') << Boxes;
        return ended;
    }

    // The protocol of today in the folder named after the window's caption.
    QString ProtocolPath(const QString &caption = QStringLiteral("ЛОРК2-T1 TC")) const
    {
        return QDir(Temp.path()).filePath(QStringLiteral("Documents/Поверки/%1/Заводской №3000123 %2.xlsx")
                                              .arg(caption, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    }

    // The log's lines without their time prefix, with colour and weight.
    std::vector<TLine> Log() const
    {
        std::vector<TLine> lines;
        for (QTextBlock b = Fixture.Window->MainLog()->document()->begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            const qsizetype at = text.indexOf(QStringLiteral("> "));
            if (at >= 0)
                lines.push_back({text.mid(at + 2), b.begin().fragment().charFormat().foreground().color(),
                                 text.startsWith(QStringLiteral("[!]"))});
        }
        return lines;
    }
    // The log's texts from the first line that matches `first` on.
    QStringList LogFrom(const QRegularExpression &first) const
    {
        QStringList texts;
        for (const TLine &line : Log())
            if (!texts.isEmpty() || first.match(line.Text).hasMatch())
                texts << line.Text;
        return texts;
    }
    int LogCount(const QRegularExpression &pattern) const
    {
        int count = 0;
        for (const TLine &line : Log())
            count += pattern.match(line.Text).hasMatch();
        return count;
    }
    void VerifyLine(const QString &text, const QColor &color, bool bold) const
    {
        for (const TLine &line : Log())
            if (line.Text == text) {
                QCOMPARE(line.Color, color);
                QCOMPARE(line.Bold, bold);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("not logged: ") + text));
    }
    static QRegularExpression Exactly(const QString &text)
    {
        return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(text) + QStringLiteral("$"));
    }
    static QRegularExpression ReadingLine() { return QRegularExpression(QStringLiteral("^Канал \\[")); }

    // What the window shows after any end.
    void VerifyAtRest() const
    {
        TformPlc2TP *form = Form();
        QVERIFY(!Run()->Running());
        QCOMPARE(form->btnRUNAutoReport->text(), TThermalAutoVerification::RestText);
        QVERIFY(form->btnRUNAutoReport->isEnabled());
        QVERIFY(!form->btnRUNWizard->isHidden());
        QVERIFY(!form->btnUpdate->isHidden());
        QVERIFY(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsMonitoring)));
        QVERIFY(!Fixture.Window->Instruments()->KM300().IsConnected());
    }

    Codes Circuits(size_t from = 0) const
    {
        Codes codes;
        const auto &packets = World->Bench.Received();
        for (size_t i = from; i < packets.size(); ++i)
            if (packets[i].size() == 5)
                codes << uint8_t(packets[i][4]);
        return codes;
    }

    static QString Cell(int row, int column) { return QString::fromStdString(ProtocolLayout::CellName(row, column)); }

    // What the run did in the laboratory, as it must have: the pause for the instruments to connect;
    // per stage (in the order the log names them) the pause after its sensor type; per channel the
    // circuit of its first point; per point the pause before the set point, a new circuit and another
    // pause when the millivolts change sign, the KM300's set point and the pause before the first
    // reading (an ohm point: the pause after the operator's setting).
    QStringList ExpectedTimeline() const
    {
        using Lab = TSimulatedLaboratory;
        const auto &ranges = ThermalVerificationRanges();
        const QString settle = Lab::PauseEvent(202, TTestTiming::Procedure.SettleMs);
        QStringList events{Lab::PauseEvent(100, TTestTiming::Procedure.ConnectMs)};
        for (const TLine &line : Log()) {
            if (!line.Text.startsWith(QStringLiteral("Установлен режим -> ")))
                continue;
            const QString name = line.Text.mid(int(QStringLiteral("Установлен режим -> ").size()));
            const auto stage = std::find_if(ranges.begin(), ranges.end(), [&](const auto &r) { return r.PrintedName == name; });
            if (stage == ranges.end())
                return {QStringLiteral("unknown stage ") + name};
            const bool millivolts = stage->SignalKind == VerificationSignalVoltage;
            events << Lab::PauseEvent(199, TTestTiming::Procedure.SettleMs);
            for (size_t c = 0; c < 4; ++c) {
                const auto circuit = [&](double x) {
                    return Lab::CircuitEvent(millivolts ? uint8_t(TThermalAutoAdjustment::ThermalVoltageCircuitCodes[c]
                                                                  | (x < 0 ? TThermalAutoVerification::NegativeBit : 0))
                                                        : uint8_t(TThermalAutoAdjustment::ThermalResistanceCircuitCodes[c]
                                                                  | (stage->Jumper ? TThermalAutoVerification::JumperBit : 0)));
                };
                bool negative = millivolts && stage->Points[0] < 0;
                events << circuit(stage->Points[0]);
                for (double x : stage->Points) {
                    events << settle;
                    if (millivolts && (x < 0) != negative) {
                        negative = x < 0;
                        events << circuit(x) << settle;
                    }
                    if (millivolts)
                        events << Lab::SetPointEvent(std::fabs(x));
                    events << settle;
                }
            }
        }
        return events;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Temp.isValid());
        MainWindowFixture::SetUpEnvironment(Temp);
        SetProtocolOpener([this](const QString &path) { Opened << path; });
    }

    void init()
    {
        World = std::make_unique<TSimulatedThermalWorld>(0x0701, TSimulatedThermalWorld::WorkModeConfiguration);
        QVERIFY(World->IsValid());
        Fixture.Create();
        TOptionsStorage *options = Fixture.Window->Options();
        options->OfficeMode = true;
        options->ServicePLC = QStringLiteral("127.0.0.1");
        options->ShowDeviceCloseConfirmation = false;
        options->UpdateRate = 1;    // the link sends without a pause between commands
        World->Attach(*Fixture.Window->Instruments());
        Boxes.clear();
        Opened.clear();
        ContinueAnswers.clear();
        EscapeSelector = false;
        OnPrompt = nullptr;
        TformMain::SetMessageBoxHook([this](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                                            QMessageBox::StandardButtons) {
            Boxes << text;
            static const QRegularExpression dial(QStringLiteral("^Наберите величину в ([0-9,]+) Ом, только затем нажмите \"OK\"$"));
            if (const auto m = dial.match(text); m.hasMatch()) {
                World->OperatorResistance = ParseUiNumber(m.captured(1)).value_or(-1);
                if (OnPrompt)
                    OnPrompt(text);
                return QMessageBox::Ok;
            }
            if (text.startsWith(QStringLiteral("Обнаружен существующий документ"))) {
                const auto answer = ContinueAnswers.empty() ? QMessageBox::No : ContinueAnswers.front();
                if (!ContinueAnswers.empty())
                    ContinueAnswers.pop_front();
                return answer;
            }
            return QMessageBox::Ok;
        });
    }

    void cleanup()
    {
        if (Form() && Run()->Running()) {
            Form()->btnRUNAutoReport->click();
            WaitForEnd();
        }
        Fixture.Destroy();
        World.reset();
        QFile::remove(ProtocolPath());
        QFile::remove(ProtocolPath(QStringLiteral("ЛОРК2-T2 ТС")));
    }

    // Resistance with and without the jumper, millivolts with a change of sign, the linear ranges, on
    // either window: every reading lands in its row, the header and the verdict are filled, the
    // circuits follow the points' polarity, the protocol goes to the window's own folder.
    void stagesEndToEnd_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Stages>("stages");
        QTest::addColumn<Codes>("circuits");
        QTest::addColumn<QString>("firstPrompt");
        const Codes ohm{0x08, 0x09, 0x0C, 0x0E}, jumper{0x48, 0x49, 0x4C, 0x4E}, positive{0x18, 0x19, 0x1C, 0x1E};
        const Codes mv{0x38, 0x18, 0x39, 0x19, 0x3C, 0x1C, 0x3E, 0x1E};
        QTest::newRow("ЛОРК2-T1") << 0x0701 << QStringLiteral("ЛОРК2-T1 TC") << Stages{39, 0, 37, 32, 24}
                                  << ohm + mv + mv + mv + jumper << QStringLiteral("1,852");
        QTest::newRow("ЛОРК2-T2") << 0x0901 << QStringLiteral("ЛОРК2-T2 ТС") << Stages{37, 26, 4}
                                  << jumper + positive + mv << QStringLiteral("92,600");
    }
    void stagesEndToEnd()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, caption);
        QFETCH(Stages, stages);
        QFETCH(Codes, circuits);
        QFETCH(QString, firstPrompt);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QVERIFY(Open(uint16_t(moduleId)));
        QCOMPARE(bool(qobject_cast<TformPlc2TPISOL *>(Form())), moduleId == 0x0901);
        Start(stages);
        QVERIFY(WaitForEnd());
        QVERIFY(Fixture.LogHas(CompletedText));
        QVERIFY(Fixture.LogHas(QStringLiteral("Запуск процедуры автоматической поверки ЛОРК2 TP")));
        QCOMPARE(Opened, QStringList{ProtocolPath(caption)});
        VerifyAtRest();

        QCOMPARE(Circuits(), circuits);
        QCOMPARE(World->Timeline(), ExpectedTimeline());
        const auto &ranges = ThermalVerificationRanges();
        int ohmStages = 0;
        for (int k : stages)
            ohmStages += ranges[size_t(k)].SignalKind == VerificationSignalResistance;
        QCOMPARE(Boxes.filter(QRegularExpression(QStringLiteral("^Наберите"))).size(), ohmStages * 4 * 5);
        QCOMPARE(Boxes.filter(QRegularExpression(QStringLiteral("^Наберите"))).value(0),
                 QStringLiteral("Наберите величину в %1 Ом, только затем нажмите \"OK\"").arg(firstPrompt));
        QCOMPARE(LogCount(ReadingLine()), int(stages.size()) * 80);

        const QJsonObject cells = Probe(ProtocolPath(caption), QStringLiteral("cached"));
        QCOMPARE(Text(cells.value(QStringLiteral("C9"))), QStringLiteral("3000123"));
        QCOMPARE(Text(cells.value(QStringLiteral("C10"))), QStringLiteral("2.3.1.0"));
        QCOMPARE(Text(cells.value(QStringLiteral("I3357"))), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        for (int k : stages) {
            const auto &stage = ranges[size_t(k)];
            for (int c = 0; c < 4; ++c)
                for (int p = 0; p < 5; ++p)
                    for (int j = 0; j < 4; ++j) {
                        const int row = ProtocolLayout::Thermal::Row(k, c, p, j);
                        const double x = stage.Points[size_t(p)];
                        const double g = stage.IsTemperature ? ProtocolLayout::Thermal::BlockTable[k].PointValues[p] : x;
                        const QString where = QStringLiteral("stage %1 row %2").arg(k).arg(row);
                        QVERIFY2(qAbs(cells.value(Cell(row, 7)).toDouble(1e9) - g) < 5e-4, qPrintable(where));
                        if (stage.IsTemperature)
                            QVERIFY2(qAbs(cells.value(Cell(row, 8)).toDouble(1e9) - x) < 5e-6, qPrintable(where));
                        else
                            QVERIFY2(!cells.contains(Cell(row, 8)), qPrintable(where));
                    }
        }
        QCOMPARE(ProtocolLayout::Thermal::Row(39, 0, 0, 0), 3275);
        QCOMPARE(ProtocolLayout::Thermal::Row(39, 3, 4, 3), 3354);
        QVERIFY(!cells.contains(Cell(ProtocolLayout::Thermal::Row(1, 0, 0, 0), 7)));
        QCOMPARE(Text(cells.value(QStringLiteral("B3355"))), QStringLiteral("ГОДЕН"));
        // A completed run has used up every tick.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(formThermalPairSelector->lbStages->item(i)->checkState(), Qt::Unchecked);
    }

    // A second run on the same day asks whether to go on in the protocol: Yes keeps the stages
    // written before, No starts from a fresh copy.
    void continueExistingFile_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("continue") << true;
        QTest::newRow("replace") << false;
    }
    void continueExistingFile()
    {
        QFETCH(bool, goOn);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QVERIFY(Open());
        Start({39});
        QVERIFY(WaitForEnd());
        ContinueAnswers = {goOn ? QMessageBox::Yes : QMessageBox::No};
        Start({38});
        QVERIFY(WaitForEnd());
        QVERIFY(Boxes.contains(QStringLiteral("Обнаружен существующий документ, продолжить писать в него же?")));
        QCOMPARE(Fixture.LogHas(QStringLiteral("ПРОДОЛЖЕН ДОКУМЕНТ: ") + QFileInfo(ProtocolPath()).fileName()), goOn);
        const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
        QCOMPARE(Text(cells.value(QStringLiteral("G3354"))), goOn ? QStringLiteral("2100") : QString());
        QCOMPARE(Text(cells.value(Cell(ProtocolLayout::Thermal::Row(38, 3, 4, 3), 7))), QStringLiteral("1000"));
        QCOMPARE(Text(cells.value(QStringLiteral("C9"))), QStringLiteral("3000123"));
    }

    // Only work mode 1 starts; a running procedure is cancelled by its button whatever the mode, and
    // the protocol written so far is saved and shown; Esc in the selector cancels too.
    void modeCheckAndCancel()
    {
        QVERIFY(Open());
        auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(Form()->GetDevice());
        model->WorkMode = WorkModeMonitoring;
        Form()->btnRUNAutoReport->click();
        QCOMPARE(Boxes, QStringList{TThermalAutoVerification::ModeText});
        QVERIFY(!Run()->Running());
        QCOMPARE(Form()->btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        model->WorkMode = WorkModeConfiguration;

        // Cancel at the third resistance prompt, with the module switched to another mode meanwhile.
        int prompts = 0;
        OnPrompt = [&](const QString &) {
            if (++prompts == 3) {
                model->WorkMode = WorkModeMonitoring;
                Form()->btnRUNAutoReport->click();
                QCOMPARE(Form()->btnRUNAutoReport->text(), QStringLiteral("Прерывание..."));
                QVERIFY(!Form()->btnRUNAutoReport->isEnabled());
                model->WorkMode = WorkModeConfiguration;
            }
        };
        Start({0, 1});
        QVERIFY(WaitForEnd());
        QCOMPARE(prompts, 3);
        QVERIFY(Fixture.LogHas(QStringLiteral("Процедура автоматической поверки прервана пользователем!")));
        QCOMPARE(Boxes.count(TThermalAutoVerification::ModeText), 1);
        QCOMPARE(Opened, QStringList{ProtocolPath()});
        QVERIFY(Form()->btnRUNAutoReport->isEnabled());
        QCOMPARE(Form()->btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        // The stopped run keeps the ticks of its stage and of the one it had not got to.
        QCOMPARE(formThermalPairSelector->lbStages->item(0)->checkState(), Qt::Checked);
        QCOMPARE(formThermalPairSelector->lbStages->item(1)->checkState(), Qt::Checked);
        if (HaveOpenpyxl()) {
            const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
            QCOMPARE(Text(cells.value(QStringLiteral("H38"))), QStringLiteral("1.852"));
            QVERIFY(cells.contains(QStringLiteral("C9")));
        }

        model->WorkMode = WorkModeConfiguration;
        Opened.clear();
        EscapeSelector = true;
        Start({});
        QVERIFY(WaitForEnd());
        QCOMPARE(Fixture.LogIndex(QStringLiteral("Процедура автоматической поверки прервана пользователем!"),
                                  Fixture.LogIndex(QStringLiteral("Заполнение шапки...")) + 1) > 0, true);
        QCOMPARE(Opened, QStringList{ProtocolPath()});
    }

    // The verification writes the configuration back with each stage's sensor types. While a part of
    // it was never read from the module (its reads refused), or was read before a work-mode switch
    // from another module than the one identified after it, the run does not start: a box and a red
    // line name the registers, and nothing is written. A switch to the same module keeps what was
    // read: the run starts and writes the first stage's types.
    void unreadConfigurationStartsNothing_data()
    {
        QTest::addColumn<int>("refused");           // the block whose reads the module refuses; -1: none
        QTest::addColumn<uint32_t>("switchedTo");   // the serial number after a switch from monitoring; 0: no switch
        QTest::addColumn<QString>("registers");     // empty: the run starts
        QTest::newRow("interface refused") << 8 << 0u << QStringLiteral("регистры 8–9");
        QTest::newRow("connection schemes refused") << 98 << 0u << QStringLiteral("регистры 98–101");
        QTest::newRow("switch, same module") << -1 << TSimulatedThermalWorld::SerialNumber << QString();
        QTest::newRow("switch, another module") << -1 << TSimulatedThermalWorld::SerialNumber + 1
                                                << QStringLiteral("регистры 8–9, 124, 11–14, 98–101, 10");
    }
    void unreadConfigurationStartsNothing()
    {
        QFETCH(int, refused);
        QFETCH(uint32_t, switchedTo);
        QFETCH(QString, registers);
        SimulatedModule &module = World->Module;
        if (refused >= 0)
            module.SetFaultEach(SimulatedModule::Read(uint16_t(refused)), SimulatedModule::Fault::Exception);
        if (switchedTo) {
            module.SetRegister(5, WorkModeMonitoring);
            module.OnRequest(SimulatedModule::Write(5, {1}), [&module, switchedTo] {
                module.SetIdentification(0x0701, switchedTo, 0x01000203, WorkModeConfiguration);
            });
        }
        QVERIFY(Open());
        if (switchedTo) {
            const std::shared_ptr<TDevice> before = Form()->GetDevice();
            Fixture.Window->findChild<QAction *>(QStringLiteral("miWorkModeConfig"))->trigger();
            ZV_TRY_VERIFY(Form()->GetDevice() != before && Form()->btnRUNAutoReport->isEnabled());
            QCOMPARE(Form()->GetDevice()->SerialNumber, switchedTo);
            QCOMPARE(Form()->pcMainPanel->currentWidget(), Form()->tsConfig);
        }

        module.ClearRequests();
        Boxes.clear();
        Start({39});
        if (registers.isEmpty()) {
            QVERIFY(module.WaitForRequest(SimulatedModule::Write(TSimulatedThermalWorld::RegSensorType)));
            QVERIFY(Boxes.filter(QStringLiteral("не прочитана")).isEmpty());
            return;
        }
        const QString text = QStringLiteral("Конфигурация не прочитана из модуля: ") + registers
                             + QStringLiteral(". Процедура записывает конфигурацию в модуль и не запущена: нажмите "
                                              "«Обновить» на странице «Конфигурация» и запустите процедуру снова.");
        QCOMPARE(Boxes, QStringList{text});
        VerifyLine(text, Red, false);
        QVERIFY(!Run()->Running());
        VerifyAtRest();
        // The window's next polls, and nothing written.
        QVERIFY(module.WaitForRequest(3, 5, 1));
        for (const SimulatedModule::Request &r : module.Requests())
            QVERIFY2(r.Function == 3, qPrintable(QStringLiteral("written at %1").arg(r.Address)));
    }

    // The window refuses to close while the verification runs.
    void closeRefusedDuringRun()
    {
        QVERIFY(Open());
        bool tried = false;
        OnPrompt = [&](const QString &) {
            if (tried)
                return;
            tried = true;
            auto *sub = qobject_cast<QMdiSubWindow *>(Form()->parentWidget());
            QVERIFY(sub);
            sub->close();
            Form()->btnRUNAutoReport->click();
        };
        Start({38});
        QVERIFY(WaitForEnd());
        QVERIFY(tried);
        QVERIFY(Form());
        QVERIFY(!Form()->isHidden());
        QVERIFY(Fixture.LogHas(QStringLiteral("Процедура автоматической поверки прервана пользователем!")));
    }

    // An instrument that does not answer at the start: the check's red line, no protocol, the window
    // back at rest with the state left at the check; the next start begins anew and passes the check.
    void missingInstrumentStopsAtTheCheck_data()
    {
        QTest::addColumn<bool>("km300");
        QTest::newRow("silent KM300") << true;
        QTest::newRow("no test bench") << false;
    }
    void missingInstrumentStopsAtTheCheck()
    {
        QFETCH(bool, km300);
        QVERIFY(Open());
        TInstruments &instruments = *Fixture.Window->Instruments();
        if (km300)
            World->KM300Answers = false;
        else
            instruments.ServicePLC().SetPort(1);    // nobody listens there
        Start({38});
        QVERIFY(WaitForEnd());
        const QString started = QStringLiteral("Запуск процедуры автоматической поверки ЛОРК2 TP");
        // The procedure's own lines; the bench link logs its connection in between.
        static const QRegularExpression own(QStringLiteral("^(Запуск|\\[!\\] ПРЕРВАНО|Подготовка|Заполнение|Установлен|Процедура)"));
        QCOMPARE(LogFrom(Exactly(started)).filter(own), (QStringList{started, NoInstrumentsText}));
        VerifyLine(NoInstrumentsText, Red, true);
        QCOMPARE(Run()->Frame().State(), 111);
        VerifyAtRest();
        QVERIFY(!instruments.ServicePLC().Active());
        QVERIFY(!formThermalPairSelector->isVisible());
        QVERIFY(Boxes.isEmpty());
        QVERIFY(Opened.isEmpty());
        QVERIFY(!QFile::exists(ProtocolPath()));

        World->KM300Answers = true;
        instruments.ServicePLC().SetPort(World->Bench.Port());
        Start({38});
        QVERIFY(WaitFor([this] { return Fixture.LogHas(QStringLiteral("Заполнение шапки...")); }, 30000));
        Form()->btnRUNAutoReport->click();
        QVERIFY(WaitForEnd());
        const int prepared = Fixture.LogIndex(QStringLiteral("Подготовка документа..."));
        QVERIFY(prepared > 0);
        QCOMPARE(Fixture.LogIndex(NoInstrumentsText, prepared), -1);
        QVERIFY(Fixture.LogHas(QStringLiteral("Процедура автоматической поверки прервана пользователем!")));
    }

    // A KM300 that refuses the first point, or leaves it unanswered, four times: each failure has its
    // red line and the first three a purple retry, then the give-up line; the point's four readings
    // (what the module measured without the calibrator) are written all the same, and the run goes
    // on to the end and saves the protocol.
    void km300GivesUp_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("unanswered") << true;
    }
    void km300GivesUp()
    {
        QFETCH(bool, silent);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QVERIFY(Open());
        (silent ? World->KM300Ignored : World->KM300Refusals) = 4;
        Start({37});
        QVERIFY(WaitForEnd());

        const QString failed = QStringLiteral("КМ300: ошибка установки напряжения! -80,0000 В");
        const QString givenUp = QStringLiteral("ВЫСТАВИТЬ ВЕЛИЧИНУ ПАРАМЕТРА НЕ УДАЕТСЯ МНОГОКРАНТНО, ДОВЕРЯТЬ РЕЗУЛЬТАТАМ ПОВЕРКИ НЕЛЬЗЯ!");
        QStringList expected;
        for (int i = 1; i <= 4; ++i) {
            expected << failed;
            if (i <= 3)
                expected << QStringLiteral("Попытка перевыставить величину параметра [%1]...").arg(i);
        }
        expected << givenUp;
        const QStringList log = LogFrom(Exactly(failed));
        QCOMPARE(log.mid(0, expected.size()), expected);
        static const QRegularExpression firstPoint(QStringLiteral(
            "^Канал \\[1\\], режим \\[Напряжение -80\\.\\.80 мВ\\], тек\\. точка \\[-80,000000\\], измерение \\[[1-4]\\] -> "));
        QCOMPARE(log.mid(expected.size(), 4).filter(firstPoint).size(), 4);
        QCOMPARE(log.count(failed), 4);
        QCOMPARE(LogCount(QRegularExpression(QStringLiteral("^КМ300: ошибка"))), 4);
        VerifyLine(failed, Red, true);
        VerifyLine(expected.at(1), Purple, false);
        VerifyLine(givenUp, Red, true);
        QVERIFY(Fixture.LogHas(CompletedText));
        QCOMPARE(Opened, QStringList{ProtocolPath()});
        VerifyAtRest();

        const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
        for (int j = 0; j < 4; ++j)
            QVERIFY(qAbs(cells.value(Cell(ProtocolLayout::Thermal::Row(37, 0, 0, j), 7)).toDouble(1e9)) < 1e-6);
        QCOMPARE(Text(cells.value(Cell(ProtocolLayout::Thermal::Row(37, 0, 1, 0), 7))), QStringLiteral("-40"));
        QCOMPARE(Text(cells.value(Cell(ProtocolLayout::Thermal::Row(37, 3, 4, 3), 7))), QStringLiteral("80"));
    }

    // A bench that does not answer a circuit, or a module that falls silent at its seventh reading
    // (its own trigger): the bench's silence times out at once, the module's after three repeated
    // requests with their purple lines; the readings taken so far are saved and the protocol shown.
    void silenceTimesOut_data()
    {
        QTest::addColumn<bool>("bench");
        QTest::addColumn<int>("readings");
        QTest::newRow("bench at the circuit") << true << 0;
        QTest::newRow("module at a reading") << false << 6;
    }
    void silenceTimesOut()
    {
        QFETCH(bool, bench);
        QFETCH(int, readings);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QVERIFY(Open());
        // Silent from the first read asked once the readings are in the log; the count is kept on
        // this thread for the module's, and outlives a failed test's trigger.
        const auto logged = std::make_shared<std::atomic<int>>(0);
        const auto counting = connect(Fixture.Window->MainLog()->document(), &QTextDocument::contentsChanged, this,
                                      [this, logged] { *logged = LogCount(ReadingLine()); });
        if (bench)
            World->Bench.Echo = false;
        else
            World->Module.SetFaultAt([logged, readings](const SimulatedModule::Request &r) {
                return r.Function == 3 && r.Address == TSimulatedThermalWorld::RegVoltage && *logged >= readings;
            }, SimulatedModule::Fault::Silence, -1);
        const TLastWaitingState last(Run()->Frame().Timer());
        Start({38});
        QVERIFY(WaitForEnd());
        disconnect(counting);
        World->Module.ClearFault();
        QCOMPARE(last.State, bench ? 201 : 204);
        QCOMPARE(Run()->Frame().ProcedureWaitTime, 10100u);
        QCOMPARE(Run()->Frame().State(), int(TProcedureFrame::StateStart));

        QStringList expected;
        if (!bench)
            expected << QStringLiteral("Попытка перезапроса [1] с модуля Термопарный...")
                     << QStringLiteral("Попытка перезапроса [2] с модуля Термопарный...")
                     << QStringLiteral("Попытка перезапроса [3] с модуля Термопарный...");
        expected << TimedOutText;
        // No reading once the re-requests began; the link's own lines (its errors, its end) may come in between.
        static const QRegularExpression own(QStringLiteral("^(Попытка|Процедура|Канал)"));
        QCOMPARE(LogFrom(Exactly(expected.first())).filter(own), expected);
        if (!bench)
            VerifyLine(expected.first(), Purple, false);
        VerifyLine(TimedOutText, Red, true);
        QCOMPARE(Opened, QStringList{ProtocolPath()});
        VerifyAtRest();

        const int taken = LogCount(ReadingLine());
        QCOMPARE(taken, readings);
        const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
        const auto &stage = ThermalVerificationRanges()[38];
        for (int i = 0; i < 80; ++i) {
            const QString cell = Cell(ProtocolLayout::Thermal::Row(38, i / 20, i % 20 / 4, i % 4), 7);
            if (i < taken)
                QCOMPARE(Text(cells.value(cell)), Text(stage.Points[size_t(i % 20 / 4)]));
            else
                QVERIFY2(!cells.contains(cell), qPrintable(cell));
        }
    }

    // A stage whose sensor type the module does not take (refused, or left unanswered): the run ends
    // there with the write and the reason in its red lines and writes nothing after it; no reading
    // made with the old type lands in the stage's rows. The stages before it are saved and the
    // protocol shown, as at a time-out, never finished.
    void untakenSensorTypeEndsTheRun_data()
    {
        QTest::addColumn<Stages>("stages");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("first stage refused") << Stages{38} << int(SimulatedModule::Fault::Exception)
                                             << QStringLiteral("Отказ модуля");
        QTest::newRow("second stage unanswered") << Stages{38, 39} << int(SimulatedModule::Fault::Silence)
                                                 << QStringLiteral("Время ожидания ответа истекло");
    }
    void untakenSensorTypeEndsTheRun()
    {
        QFETCH(Stages, stages);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        const auto &stage = ThermalVerificationRanges()[size_t(stages.last())];
        const SimulatedModule::Match types = SimulatedModule::Write(
            TSimulatedThermalWorld::RegSensorType, std::vector<uint16_t>(4, uint16_t(stage.CatalogueIndex)));
        World->Module.SetFaultAt(types, SimulatedModule::Fault(fault));
        QVERIFY(Open());
        TProcedureTiming::Current().TickMs = 100;   // real ticks: the wait outlasts the link's time-out
        Start(stages);
        QVERIFY(WaitForEnd());

        const QString failed = QStringLiteral("Не удалось установить режим ") + stage.PrintedName + QStringLiteral("!");
        static const QRegularExpression own(QStringLiteral("^(Не удалось|Запись в модуль|Процедура|Канал|Сохранение)"));
        const QStringList after = LogFrom(Exactly(failed)).filter(own);
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.first(), failed);
        // The write and the reason, as the link tells it.
        QVERIFY2(after.at(1).startsWith(QStringLiteral("Запись в модуль прервана на записи регистров 11–14, остальное не записано: "))
                     && after.at(1).contains(u'"' + reason + u'"'), qPrintable(after.at(1)));
        QCOMPARE(after.last(), AbortedText);
        VerifyLine(failed, Red, true);
        VerifyLine(AbortedText, Red, true);
        QVERIFY(!Fixture.LogHas(CompletedText));
        QCOMPARE(Run()->Frame().State(), int(TProcedureFrame::StateStart));
        VerifyAtRest();
        const int taken = LogCount(ReadingLine());
        QCOMPARE(taken, int(stages.size() - 1) * 80);
        QCOMPARE(LogCount(QRegularExpression(QStringLiteral("^Канал \\[\\d\\], режим \\[") + QRegularExpression::escape(stage.PrintedName))), 0);

        const std::vector<SimulatedModule::Request> requests = World->Module.Requests();
        const auto refused = std::find_if(requests.begin(), requests.end(), types);
        QVERIFY(refused != requests.end());
        for (auto r = refused + 1; r != requests.end(); ++r)
            QVERIFY2(r->Function == 3, qPrintable(QStringLiteral("%1@%2 written after the types").arg(r->Function).arg(r->Address)));

        QCOMPARE(Opened, QStringList{ProtocolPath()});
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
        for (int k : stages)
            for (int i = 0; i < 80; ++i) {
                const QString cell = Cell(ProtocolLayout::Thermal::Row(k, i / 20, i % 20 / 4, i % 4), 7);
                QVERIFY2(cells.contains(cell) == (k != stages.last()), qPrintable(cell));
            }
    }

    // A repeated request does reach the module: with a link that stays up through errors, a module
    // that answers again by the second repeated request gives its reading, and the run completes.
    void moduleAnswersARepeatedRequest()
    {
        Fixture.Window->Options()->DisconnectAfterMaxErrors = false;
        QVERIFY(Open());
        Start({38});
        QVERIFY(WaitFor([this] { return LogCount(ReadingLine()) >= 6; }, 60000));
        World->Module.SetFault(SimulatedModule::Fault::Exception);
        const QString second = QStringLiteral("Попытка перезапроса [2] с модуля Термопарный...");
        QVERIFY(WaitFor([&] { return Fixture.LogHas(second); }, 60000));
        World->Module.ClearFault();
        QVERIFY(WaitForEnd());

        const QString first = QStringLiteral("Попытка перезапроса [1] с модуля Термопарный...");
        const QStringList after = LogFrom(Exactly(first));
        QCOMPARE(after.mid(0, 1), QStringList{first});
        QCOMPARE(after.filter(QRegularExpression(QStringLiteral("^Попытка перезапроса \\[[12]\\]"))), (QStringList{first, second}));
        QVERIFY(!Fixture.LogHas(TimedOutText));
        QVERIFY(Fixture.LogHas(CompletedText));
        QCOMPARE(LogCount(ReadingLine()), 80);
        QCOMPARE(Opened, QStringList{ProtocolPath()});
        VerifyAtRest();
    }
};

QTEST_MAIN(tst_ThermalVerification)
#include "tst_ThermalVerification.moc"
