// The thermal modules' automatic verification through the main window: connect to the simulated
// thermal module, run the ticked stages with the bench, the KM300 on a pty and the operator's
// resistance box, and read the protocol back with an independent reader.
#include "../../platform/XlsxProbe.h"
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "SimulatedThermalBenchWorld.h"

#include "device/UiNumber.h"
#include "instruments/ProcedureTiming.h"
#include "instruments/frmThermalPairSelector.h"
#include "modules/thermal/ThermalAutoVerification.h"
#include "modules/thermal/frmPlc2TP.h"
#include "device/frameIntfOptions.h"
#include <QLineEdit>
#include "platform/ProtocolOpener.h"

#include <QDate>
#include <QDir>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>

using Stages = QList<int>;
using Codes = QList<int>;

class tst_ThermalVerification : public QObject
{
    Q_OBJECT

    QTemporaryDir Temp;
    MainWindowFixture Fixture;
    std::unique_ptr<TSimulatedThermalBenchWorld> World;
    QStringList Boxes;
    QStringList Opened;
    std::deque<QMessageBox::StandardButton> ContinueAnswers;
    Stages ToTick;
    bool EscapeSelector = false;
    std::function<void(const QString &)> OnPrompt;

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(Fixture.Window->DeviceForm()); }
    TThermalAutoVerification *Run() const { return Form()->AutoVerification; }

    TformPlc2TP *Open()
    {
        ConnectTcpThroughDialog(Fixture.Window, World->Module.Port());
        if (!QTest::qWaitFor([this] { return Form() != nullptr; }, 5000) || !World->Module.WaitForRequest(3, 5, 1))
            qFatal("the module window did not open");
        // The operator works on the configuration tab, which reads the module's configuration.
        Form()->pcMainPanel->setCurrentWidget(Form()->tsConfig);
        Form()->btnUpdate->click();
        if (!QTest::qWaitFor([this] { return !Form()->InterfaceOptions->edAddress->text().isEmpty(); }, 5000))
            qFatal("the configuration did not arrive");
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

    bool WaitForEnd(int timeoutMs = 180000) const
    {
        const bool ended = QTest::qWaitFor([this] { return !Run()->Running(); }, timeoutMs);
        if (qEnvironmentVariableIsSet("ZV_DUMP_LOG"))
            qInfo().noquote() << Fixture.LogLines().join(u'\n') << Boxes;
        return ended;
    }

    QString ProtocolPath() const
    {
        return QDir(Temp.path()).filePath(QStringLiteral("Documents/Поверки/ЛОРК2-T1 TC/Заводской №3000123 %1.xlsx")
                                              .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    }

    Codes Circuits(size_t from = 0) const
    {
        Codes codes;
        const auto &packets = World->Lab.Bench.Received();
        for (size_t i = from; i < packets.size(); ++i)
            if (packets[i].size() == 5)
                codes << uint8_t(packets[i][4]);
        return codes;
    }

    static QString Cell(int row, int column) { return QString::fromStdString(ProtocolLayout::CellName(row, column)); }

private slots:
    void initTestCase()
    {
        QVERIFY(Temp.isValid());
        MainWindowFixture::SetUpEnvironment(Temp);
        TProcedureTiming::Current() = {5, 1, 1};
        SetProtocolOpener([this](const QString &path) { Opened << path; });
    }

    void init()
    {
        World = std::make_unique<TSimulatedThermalBenchWorld>();
        QVERIFY(World->IsValid());
        Fixture.Create();
        TOptionsStorage *options = Fixture.Window->Options();
        options->OfficeMode = true;
        options->ServicePLC = QStringLiteral("127.0.0.1");
        options->ShowDeviceCloseConfirmation = false;
        options->UpdateRate = 1;    // the link sends without a pause between commands
        World->Lab.Attach(*Fixture.Window->Instruments());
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
                World->Dialled = ParseUiNumber(m.captured(1)).value_or(-1);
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
        QVERIFY(Open());
    }

    void cleanup()
    {
        if (Form() && Run()->Running()) {
            Form()->btnRUNAutoReport->click();
            WaitForEnd(20000);
        }
        Fixture.Destroy();
        World.reset();
        QFile::remove(ProtocolPath());
    }

    // Resistance, millivolts with a change of sign, the linear ranges: every reading lands in its row,
    // the header and the verdict are filled, the circuits follow the points' polarity.
    void stagesEndToEnd()
    {
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        Start({39, 0, 37, 32, 24});
        QVERIFY(WaitForEnd());
        QVERIFY(Fixture.LogHas(QStringLiteral("Процедура автоматической поверки ОКОНЧЕНА!")));
        QCOMPARE(Opened, QStringList{ProtocolPath()});
        QCOMPARE(Form()->btnRUNAutoReport->text(), QStringLiteral("Запустить автоматическую поверку"));
        QVERIFY(!Form()->btnUpdate->isHidden());

        const Codes ohm{0x08, 0x09, 0x0C, 0x0E}, jumper{0x48, 0x49, 0x4C, 0x4E};
        const Codes mv{0x38, 0x18, 0x39, 0x19, 0x3C, 0x1C, 0x3E, 0x1E};
        QCOMPARE(Circuits(), ohm + mv + mv + mv + jumper);
        QVERIFY(Boxes.contains(QStringLiteral("Наберите величину в 1,852 Ом, только затем нажмите \"OK\"")));
        QCOMPARE(Boxes.filter(QRegularExpression(QStringLiteral("^Наберите"))).size(), 2 * 4 * 5);

        const QJsonObject cells = Probe(ProtocolPath(), QStringLiteral("cached"));
        QCOMPARE(Text(cells.value(QStringLiteral("C9"))), QStringLiteral("3000123"));
        QCOMPARE(Text(cells.value(QStringLiteral("C10"))), QStringLiteral("2.3.1.0"));
        QCOMPARE(Text(cells.value(QStringLiteral("I3357"))), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        const auto &stages = ThermalVerificationRanges();
        for (int k : {0, 24, 32, 37, 39}) {
            const auto &stage = stages[size_t(k)];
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
        QVERIFY(WaitForEnd(60000));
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
        QVERIFY(WaitForEnd(20000));
        QCOMPARE(Fixture.LogIndex(QStringLiteral("Процедура автоматической поверки прервана пользователем!"),
                                  Fixture.LogIndex(QStringLiteral("Заполнение шапки...")) + 1) > 0, true);
        QCOMPARE(Opened, QStringList{ProtocolPath()});
    }

    // The window refuses to close while the verification runs.
    void closeRefusedDuringRun()
    {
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
        QVERIFY(WaitForEnd(60000));
        QVERIFY(tried);
        QVERIFY(Form());
        QVERIFY(!Form()->isHidden());
        QVERIFY(Fixture.LogHas(QStringLiteral("Процедура автоматической поверки прервана пользователем!")));
    }
};

QTEST_MAIN(tst_ThermalVerification)
#include "tst_ThermalVerification.moc"
