// The zeroing of an adjustment run that the module refuses or never answers, through the main
// window against the simulated module: the run stops with a red line naming the coefficient, the
// typical sequence with it, and nothing more reaches that coefficient or its store command.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QAction>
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

    TformPlc2AI6DO1 *Open(SimulatedModule &module)
    {
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, 16);
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([] { return formPlc2AI6DO1 != nullptr; }, 5000))
            return nullptr;
        return formPlc2AI6DO1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.UpdateRate = 2;
            options.Timeout = 1000;
        }));
        F.Otherwise = QMessageBox::No;
    }

    void init() { QVERIFY(F.CreateShown()); }
    void cleanup() { F.Destroy(); }

    // VGAIN runs with the zero of phase B refused (or unanswered) by the module; the module holds
    // 1000 in every phase of VGAIN before.
    void refusedZeroingStopsTheRun_data()
    {
        QTest::addColumn<bool>("typical");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("writes");    // every write from the launch on, to the read-back's 54
        // Phase B alone: nothing at all follows the refused zero, not even its store command.
        QTest::newRow("single coefficient, exception") << false << Fault::Exception << QStringList{"16@303[0,0]", "6@11[54]"};
        QTest::newRow("single coefficient, time-out") << false << Fault::Silence << QStringList{"16@303[0,0]", "6@11[54]"};
        // All phases: A, zeroed before, gets its code back; C is never zeroed.
        QTest::newRow("typical sequence, exception")
            << true << Fault::Exception
            << QStringList{"16@301[0,0]", "6@11[46]", "16@303[0,0]", "16@301[1000,0]", "6@11[46]", "6@11[54]"};
    }

    void refusedZeroingStopsTheRun()
    {
        QFETCH(bool, typical);
        QFETCH(Fault, fault);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        TformPlc2AI6DO1 *form = Open(module);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 5000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QTRY_COMPARE_WITH_TIMEOUT(form->frXVGain->GetChannelValues(2).Code, 1000, 5000);
        qint64 now = 0;
        for (TFrameP3Reg *panel : form->findChildren<TFrameP3Reg *>())
            panel->Clock = [&now] { return now; };
        TFrameP3Reg *panel = form->frXVGain;

        if (typical)
            form->btnExecReg->click();
        else
            panel->rbChanelB->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 1, 5000);
        for (int row = typical ? 1 : 2; row <= (typical ? 3 : 2); ++row)
            panel->gridValues->item(row, 1)->setText(QStringLiteral("230"));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);

        module.SetFaultAt(SimulatedModule::Write(303, {0, 0}), fault);
        module.ClearRequests();
        form->btnExecReg->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->AdjustmentRunning(), 20000);
        QCOMPARE(panel->State(), 0);
        // Every command queued before a calibration read has been performed once it is in; the
        // model's coefficient writes are queued one by one, so they are over first.
        const auto model = std::static_pointer_cast<TDevicePlc2AI6DO1>(form->GetDevice());
        QTRY_VERIFY_WITH_TIMEOUT(model->CoefficientWrites().IsIdle(), 5000);
        module.ClearFault();
        form->btnUpdateCalibrVals->click();
        QVERIFY(module.WaitForRequest(3, 261, 40));
        QCOMPARE(Writes(module), writes);
        QCOMPARE(module.Registers(303, 2), (std::vector<uint16_t>{1000, 0}));

        const QString log = form->RegLog->toPlainText();
        QCOMPARE(LineColor(form->RegLog, QStringLiteral("Регулировочный коэффициент BVGAIN не обнулён")), QColor(255, 0, 0));
        QVERIFY2(log.contains("Регулировка прервана"), qPrintable(log));
        QVERIFY(!log.contains("BVGAIN обнулён"));
        QVERIFY(!log.contains("CVGAIN обнулён"));
        QVERIFY(!log.contains("Расчёт регулировочных коэффициентов"));
        QCOMPARE(log.contains("AVGAIN обнулён"), typical);
        QCOMPARE(log.contains("Регулировочные коэффициенты восстановлены"), typical);
        QCOMPARE(log.contains("Типовая регулировка прервана"), typical);
        // The sequence ends there: no next step begins.
        QCoreApplication::processEvents();
        QCOMPARE(form->TypicalStep, -1);
        QCOMPARE(form->frXPhCal0->State(), 0);
        QVERIFY(form->btnWriteCalibrVals->isEnabled());
        QCOMPARE(form->btnExecReg->text(), QStringLiteral("Выполнить типовую регулировку"));
    }
};

QTEST_MAIN(TestPowerMeterZeroing)
#include "tst_PowerMeterZeroing.moc"
