// The coefficient adjustment panel: the code and error arithmetic as a table, and a whole run through
// states 0 to 4 on an injected clock, fed with measurements as the owner would feed them.
#include "modules/power_meter/framePlc2AI6DO1Reg.h"

#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

// Checks the coefficient adjustment panel without its window or a module. One test calls the
// static gain and phase arithmetic directly, one evaluates a single channel into the grid, and one
// takes a panel through a whole run. In that run the test plays the owner: it replaces the clock,
// sets states 1 and 2, passes in measurements and records the callbacks. The panel reaches states
// 3, 4 and 0 by itself, inside ProcessMeasurement, once the clock has moved far enough.
class TestPowerMeterPanel : public QObject
{
    Q_OBJECT

private slots:
    void arithmetic_data()
    {
        QTest::addColumn<bool>("phase");
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("reference");
        QTest::addColumn<bool>("evaluable");
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("error");
        // 2^27 x 230 / 229 - 2^27 = 586103,6: the code is cut to 586103, not rounded.
        QTest::newRow("gain 229 against 230") << false << 229.0 << 230.0 << true << 586103 << 100.0 / 230;
        QTest::newRow("gain exact") << false << 5.0 << 5.0 << true << 0 << 0.0;
        // The error is a share of the nominal 230, not of the reference: 1 off is 0,43% here,
        // where a share of the reference 2 would be 50%.
        QTest::newRow("gain doubled") << false << 1.0 << 2.0 << true << 134217728 << 100.0 / 230;
        QTest::newRow("gain measured 0") << false << 0.0 << 230.0 << false << 0 << 0.0;
        // 230 / 0,001 x 2^27 is about 3 x 10^13, which no int32 can hold, so there is no result
        // instead of a wrapped code.
        QTest::newRow("gain code beyond int32") << false << 0.001 << 230.0 << false << 0 << 0.0;
        QTest::newRow("phase 350 counts as -10") << true << 10.0 << 350.0 << true << -1 << 20.0;
        // Only the reference 350 is seen to wrap; a measured 370 stays 370, a full 360 from 10.
        QTest::newRow("phase 370 against 10") << true << 370.0 << 10.0 << true << -1 << 360.0;
        QTest::newRow("phase of 9 degrees") << true << 9.0 << 0.0 << false << 0 << 0.0;
    }

    void arithmetic()
    {
        QFETCH(bool, phase);
        QFETCH(double, measured);
        QFETCH(double, reference);
        QFETCH(bool, evaluable);
        QFETCH(int, code);
        QFETCH(double, error);
        const auto result = phase ? TFrameP3Reg::EvaluatePhase(measured, reference)
                                  : TFrameP3Reg::EvaluateGain(measured, reference, 230.0);
        QCOMPARE(bool(result.Values), evaluable);
        // The zeros in such rows are fillers. Values is empty here, so the test must return before
        // reading through it.
        if (!evaluable) {
            QVERIFY(!result.Reason.isEmpty());
            return;
        }
        // An absolute tolerance, because QCOMPARE's relative comparison of doubles does not suit
        // an expected error of 0.
        QVERIFY(qAbs(result.Values->Error - error) < 1e-9);
        if (code >= 0)     // -1: the code is not looked at
            QCOMPARE(result.Values->Code, code);
    }

    void evaluatesIntoTheGrid()
    {
        TFrameP3Reg panel;
        CoefficientDescriptor d;
        d.Unit = "В";
        d.ReferenceValue = 230;
        d.MaxError = 0.5;
        panel.Setup(d);
        panel.rbChanelA->setChecked(true);
        // Row 0 holds the headings, so channel 0 is row 1; column 0 is the measured value, 1 the
        // reference, 2 the error.
        panel.gridValues->item(1, 1)->setText("230");
        QVERIFY(panel.EvaluateChannel(0, 229));
        QCOMPARE(panel.gridValues->item(1, 0)->text(), QString("229,00000"));
        QCOMPARE(panel.gridValues->item(1, 2)->text(), QString("0,43478"));
        // Only channel A is chosen, so the empty rows of B and C do not count.
        QVERIFY(panel.AllChannelsEvaluated());
        // An error equal to the bound fails, and a failed channel stays failed until the next reset.
        panel.gridValues->item(1, 1)->setText("231,15");
        // 1,15 off is 0,5% of the nominal 230, the bound itself; taken from the typed 231,15 it
        // would be 0,4975% and pass.
        QVERIFY(!panel.EvaluateChannel(0, 230));
        QVERIFY(!panel.EvaluateChannel(0, 231.15));
        QCOMPARE(panel.gridValues->item(0, 0)->text(), QString("Измеренное\nзначение, В"));
    }

    void runsThroughItsStates_data()
    {
        QTest::addColumn<bool>("ticks");
        QTest::newRow("measurements keep coming") << true;
        QTest::newRow("link lost") << false;
    }

    void runsThroughItsStates()
    {
        QFETCH(bool, ticks);
        TFrameP3Reg panel;
        qint64 now = 1000;
        // The panel reads `now` by reference, so adding to it is all it takes to let time pass.
        panel.Clock = [&now] { return now; };
        CoefficientDescriptor d;
        d.ReferenceValue = 230;
        d.MaxError = 0.5;
        d.TimeLimit = 15;
        panel.Setup(d);
        QStringList log;
        QList<int> options, measured;
        int ready = 0;
        panel.OnLog = [&](const QString &text, int kind, bool) { log << QString::number(kind) + ":" + text; };
        panel.OnOptionSelected = [&](int option) { options << option; };
        panel.OnResultsReady = [&] { ++ready; };
        panel.OnMeasured = [&](int option) { measured << option; };
        QCOMPARE(panel.gridValues->item(1, 2)->text(), QString("#NOREG"));

        panel.rbAllChanels->setChecked(true);
        QCOMPARE(options, QList<int>{1});
        panel.SetState(1);
        QCOMPARE(panel.gridValues->item(0, 2)->text(), QString("Приведённая\nпогрешность, %"));
        now += 7500;
        // The limit is in seconds and the clock in milliseconds: 7500 of 15000 have gone since
        // state 1 began.
        QCOMPARE(panel.RemainingFraction(), 0.5);
        for (int row = 1; row <= 3; ++row)
            panel.gridValues->item(row, 1)->setText("230");
        // Against 230 these are 0,21739%, 0% and 0,86957% off, so only channel C breaks the 0,5%
        // bound.
        const double values[3] = {229.5, 230.0, 228.0};
        panel.ProcessMeasurement(values);
        // C counts as evaluated although it is out of bounds: a large error before the adjustment
        // does not hold up the run.
        QVERIFY(panel.AllChannelsEvaluated());
        panel.SetState(2);
        now += 7000;
        panel.ProcessMeasurement(values);
        QCOMPARE(panel.State(), 2);         // the window ends strictly after 7 s
        now += 1;
        panel.ProcessMeasurement(values);
        QCOMPARE(panel.State(), 3);
        QCOMPARE(ready, 1);
        QCOMPARE(panel.GetChannelValues(1).Code, 0);
        // A measured value below its reference needs a positive correction.
        QVERIFY(panel.GetChannelValues(0).Code > 0);
        now += 7001;
        panel.ProcessMeasurement(values);
        QCOMPARE(panel.State(), 4);
        // This call alone separates the two rows. Without it the run ends as a lost link, even
        // though ProcessMeasurement is still called afterwards.
        if (ticks)
            panel.Tick();
        now += 3001;
        panel.ProcessMeasurement(values);
        QCOMPARE(panel.State(), 0);
        QCOMPARE(panel.Option(), 0);
        // OnMeasured gets the option the run was made with, although the panel is back on 0 by
        // now.
        QCOMPARE(measured, QList<int>{1});
        QCOMPARE(options, (QList<int>{1, 0}));
        if (ticks) {
            QCOMPARE(log, (QStringList{"0:Оценка погрешности", "0:    Канал A: 0,21739%", "0:    Канал B: 0,00000%",
                                       "2:    Канал C: 0,86957% Ошибка! Превышение максимально допустимой погрешности!",
                                       "0:Регулировка завершена"}));
            QCOMPARE(panel.ChannelResult(0), QString("#SUCCESS"));
            QCOMPARE(panel.ChannelResult(2), QString("#ERROR"));
            QCOMPARE(panel.gridValues->item(3, 2)->text(), QString("#ERROR"));
        } else {
            QCOMPARE(log, (QStringList{"0:Оценка погрешности", "2:Потеря связи с модулем в процессе измерений",
                                       "0:Регулировка завершена"}));
            QCOMPARE(panel.ChannelResult(0), QString("#NOREG"));
        }

        // The module's codes replace only channels whose last run did not succeed.
        const int32_t codes[3] = {11, 22, 33};
        panel.SetChannelResults(codes);
        // With ticks channel A succeeded and keeps its own code; after a lost link it takes the
        // module's 11.
        QCOMPARE(panel.GetChannelValues(0).Code == 11, !ticks);
        QCOMPARE(panel.GetChannelValues(2).Code, 33);
        QCOMPARE(panel.ChannelResult(2), QString("#NOREG"));

        // "Не менять" outside state 4 logs an interruption; choosing it again does nothing.
        log.clear();
        panel.rbChanelB->setChecked(true);
        panel.SelectNoChange();
        QCOMPARE(log, QStringList{"0:Регулировка прервана"});
        panel.SelectNoChange();
        QCOMPARE(log.size(), 1);
        QCOMPARE(options.last(), 3);    // SelectNoChange raises no option event
    }
};

QTEST_MAIN(TestPowerMeterPanel)
#include "tst_PowerMeterPanel.moc"
