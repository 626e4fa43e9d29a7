// The adjustment tab of the thermal module window with a recording shell: the coefficient averaging,
// the cell colours, and the refusal of cells that are no numbers.
#include "RecordingWindowServices.h"

#include "modules/thermal/frmPlc2TP.h"
#include "platform/BalloonHint.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives the adjustment tab without a module: a test writes readings or page values into the
// model, calls the window's own update and store methods, and checks the grid, the boxes and the
// log kept by the recording services. Qt Test runs init and cleanup around each test function and
// each data row, so no coefficient, box or log line carries over.
class TestThermalAdjustment : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingWindowServices> Services;
    std::unique_ptr<TformPlc2TP> Form;
    std::shared_ptr<TDevicePlc2TP> Model;

    // Refreshes of the monitoring view with this channel reading, as the polling brings them.
    void Refresh(int times, int channel, double reading)
    {
        // Both quantities get the same reading, so the helper serves the voltage steps and the
        // resistance steps alike.
        for (int i = 0; i < times; ++i) {
            Model->Voltage[size_t(channel)] = reading;
            Model->Resistance[size_t(channel)] = reading;
            Form->UpdateMonitoringView();
        }
    }

private slots:
    void init()
    {
        Services = std::make_unique<TRecordingWindowServices>();
        Form = std::make_unique<TformPlc2TP>(*Services);
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        // isVisible() is true only when the parents are shown too, so the progress bar checks need
        // the window shown and, below, the adjustment tab current.
        Form->show();
        Model = std::make_shared<TDevicePlc2TP>(nullptr);
        Model->WorkMode = WorkModeAdjustment;
        Form->SetDevice(Model);
        Form->pcMainPanel->setCurrentWidget(Form->tsCalibration);
    }

    // The window goes before the services because it was built on a reference to them; its timer
    // is stopped first.
    void cleanup()
    {
        Form->Updater->stop();
        Form.reset();
        Model.reset();
        Services.reset();
    }

    // K = point / mean, B = offset - mean, from 20 samples of the step's kind of signal.
    void averaging_data()
    {
        // Steps count from 0 here, so "step 5" is passed as 4.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("row");       // grid row of the button: odd K, even B
        QTest::addColumn<double>("mean");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        // The K point of step 1 is 76: 76 / 75.5 = 1.006623 after rounding. Step 5 takes B from
        // 40, giving 40 - 39.9 = 0.1, and step 11 takes K from 800, giving 800 / 400 = 2.
        QTest::newRow("step 1 K channel 2") << 0 << 3 << 75.5 << "1,006623" << "";
        QTest::newRow("step 5 B channel 1") << 4 << 2 << 39.9 << "0,100000" << "";
        QTest::newRow("step 11 K channel 4") << 10 << 7 << 400.0 << "2,000000" << "";
        // A zero mean cannot be divided by, so K stays neutral and a box explains it. B is a
        // difference, so the same mean gives a valid 40 - 0 in the next row.
        QTest::newRow("zero mean K") << 0 << 1 << 0.0 << "1,000000"
                                     << "Среднее значение равно нулю. Нельзя расчитать коэфициент для НУЛЯ!";
        QTest::newRow("zero mean B gives the offset") << 4 << 8 << 0.0 << "40,000000" << "";
    }

    void averaging()
    {
        QFETCH(int, step);
        QFETCH(int, row);
        QFETCH(double, mean);
        QFETCH(QString, result);
        QFETCH(QString, message);
        Form->CurrentStep = step;
        // Grid rows count from 1 and buttons from 0. Row 3 is button 2, and (3 - 1) / 2 = 1 is the
        // index of channel 2.
        Form->btnCalc[size_t(row - 1)]->click();
        QVERIFY(Form->pbStatProgress->isVisible());
        QVERIFY(!Form->btnNextStep->isEnabled());   // the result belongs to this page
        const int channel = (row - 1) / 2;

        Refresh(19, channel, mean);
        QCOMPARE(Form->pbStatProgress->value(), 19);
        Refresh(1, channel, mean);
        // The 20th sample leaves the bar at 19 and the averaging still open, so a result takes 21
        // refreshes in all.
        QCOMPARE(Form->pbStatProgress->value(), 19);
        QVERIFY(Form->pbStatProgress->isVisible());
        Refresh(1, channel, mean);                   // the result comes one refresh after the 20th sample
        QVERIFY(!Form->pbStatProgress->isVisible());
        QVERIFY(!Form->lbProgress->isVisible());
        QVERIFY(Form->btnNextStep->isEnabled());
        QCOMPARE(Form->sgCoefs->item(row, 1)->text(), result);
        // Retried while events run, so a box that opens after the refresh has returned is still
        // seen.
        QTRY_COMPARE(Services->BoxTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    }

    void offsetNeedsNeutralCoefficients()
    {
        // B is the offset point minus the mean, which holds only for readings taken at K 1 and B
        // 0. Even a K off by one millionth is refused with a box, and no averaging starts.
        Form->sgCoefs->item(1, 1)->setText(QStringLiteral("1,000001"));
        Form->btnCalc[1]->click();
        QVERIFY(!Form->pbStatProgress->isVisible());
        QCOMPARE(Services->BoxTexts().size(), 1);
        QVERIFY(Services->BoxTexts().at(0).startsWith(QStringLiteral("Должно быть k = 1.0, b = 0.")));
        // The cell is compared as a number: "1" is as neutral as "1,000000".
        Form->sgCoefs->item(1, 1)->setText(QStringLiteral("1"));
        Form->btnCalc[1]->click();
        QVERIFY(Form->pbStatProgress->isVisible());
    }

    void coefficientColours_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // The further a value is from neutral (1 for K in odd rows, 0 for B in even rows), the
        // less green and blue remain. K 1.5 is 0.5 away: 255 * 0.5 = 127. B -0.1 gives 255 * 0.9 =
        // 229. From a distance of 1 on the cell is full red, so B 1.5 looks like K 0. Text that is
        // no number stays white.
        QTest::newRow("K neutral") << 1 << "1,000000" << QColor(255, 255, 255);
        QTest::newRow("K 1.5") << 1 << "1,5" << QColor(255, 127, 127);
        QTest::newRow("K 0") << 3 << "0" << QColor(255, 0, 0);
        QTest::newRow("B 1.5") << 2 << "1,5" << QColor(255, 0, 0);
        QTest::newRow("B -0.1") << 8 << "-0,1" << QColor(255, 229, 229);
        QTest::newRow("letters") << 1 << "abc" << QColor(255, 255, 255);
    }

    void coefficientColours()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(CoefficientCellColour(row, text), colour);
    }

    void coldJunctionColours_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // A deviation of exactly 1 from the row's point is still accepted; 1.001 at 25 and 1.1 at
        // -40 are not.
        QTest::newRow("26,000 at 25") << 4 << "26,000" << QColor(Qt::white);
        QTest::newRow("26,001 at 25") << 4 << "26,001" << QColor(255, 0, 0);
        QTest::newRow("-38,900 at -40") << 1 << "-38,900" << QColor(255, 0, 0);
        // The decimal separator is the comma, so "25.5" is no number here and gets no colour.
        QTest::newRow("point as separator") << 3 << "25.5" << QColor(Qt::white);
    }

    void coldJunctionColours()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(ColdJunctionCellColour(row, text), colour);
    }

    // Painting leaves a bad text as typed; applying or writing refuses it and changes nothing.
    void badCellsAreRefused()
    {
        Form->sgCoefs->item(3, 1)->setText(QStringLiteral("abc"));
        Form->sgThermalSpaiCal->item(3, 1)->setText(QStringLiteral("25.5"));
        // grab() renders the grid at once, which makes the cells paint with the bad texts in them.
        Form->sgCoefs->grab();
        Form->sgThermalSpaiCal->grab();
        QCOMPARE(Form->sgCoefs->item(3, 1)->text(), QStringLiteral("abc"));
        QCOMPARE(Form->sgThermalSpaiCal->item(3, 1)->text(), QStringLiteral("25.5"));

        // The 7.0 marks values that must survive. Rows 1 and 2 hold good numbers, so an unchanged
        // first value shows that nothing is stored before the whole grid has passed.
        Model->PageValues.fill(7.0);
        QVERIFY(!Form->ApplyStepCoefficients());
        QCOMPARE(Model->PageValues[0], 7.0);
        // The refusal also moves the selection to the offending row.
        QCOMPARE(Form->sgCoefs->currentRow(), 3);
        Model->ColdJunctionTable.fill(7.0);
        // StoreSerialFromView takes the factory number and the cold-junction table together, so a
        // bad table cell must leave the number alone as well.
        Model->SerialNumberToWrite = 5;
        QVERIFY(!Form->StoreSerialFromView());
        QCOMPARE(Model->ColdJunctionTable[0], 7.0);
        QCOMPARE(Model->SerialNumberToWrite, 5u);
        // One box per refused call; the painting above adds none.
        QCOMPARE(Services->BoxTexts(), (QStringList{"Некорректное число!", "Некорректное число!"}));
    }

    // The factory number's balloon: this window spells "содержать"; nothing is stored.
    void factoryNumberRefused()
    {
        // The hint is shared by the whole program, so one left from elsewhere would satisfy the
        // check below.
        SharedBalloonHint()->HideHint();
        Model->SerialNumberToWrite = 5;
        Form->edDeviceFactoryNumber->clear();
        QVERIFY(!Form->StoreSerialFromView());
        QCOMPARE(Model->SerialNumberToWrite, 5u);
        // The hint may still be waiting to appear, so pending counts as shown.
        QVERIFY(SharedBalloonHint()->IsPending() || SharedBalloonHint()->isVisible());
        QCOMPARE(SharedBalloonHint()->Text(), QStringLiteral("-Поле не может быть пустым   \n-Может содержать целые числа   \n"));
        SharedBalloonHint()->HideHint();
    }

    // A page value that is no number shows the neutral value and is logged.
    void pageWithNaN()
    {
        // The NaN is channel 1's B, which lands in grid row 2 and falls back to 0; the 1.5 beside
        // it is kept.
        Model->PageValues = {1.5, std::nan(""), 1, 0, 1, 0, 1, 0};
        Form->CurrentStep = 3;
        Form->ShowCalibrationPage();
        QCOMPARE(Form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,500000"));
        QCOMPARE(Form->sgCoefs->item(2, 1)->text(), QStringLiteral("0"));
        // The whole log is compared, so the finite values must add no line of their own.
        QCOMPARE(Services->LogTexts(), QStringList{"Исправлено неадекватное полученное значение, шаг 3, строка 2."});
        QCOMPARE(Services->Log.at(0).Color, LogColor::Fuchsia);
        QVERIFY(Services->Log.at(0).Bold);
    }
};

QTEST_MAIN(TestThermalAdjustment)
#include "tst_ThermalAdjustment.moc"
