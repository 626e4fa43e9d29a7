// The power meter window's configuration tab on a recording shell: the checks of the whole
// configuration (every step with its message, and the ranges that keep values from being cut to
// 16 bits), the conversions between controls and model, the alarm-mode rules and the filter grids.
#include "ModelLink.h"
#include "RecordingWindowServices.h"

#include "device/frameIntfOptions.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"
#include "platform/BalloonHint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>

#include <memory>

// Drives the power meter form through its real controls and compares what it shows, stores, logs
// and asks. Each test gets a new form, device model and recording shell; the shell keeps every
// message box as data and answers from a prepared list, so no dialog blocks the run. Values go one
// of two ways: typed text is checked or taken into a separate configuration object, or model
// fields are set and the view is refreshed from them. Most tests give the model no link and feed
// it directly; the calculation test starts a simulated module first. Answers must be queued before
// the action that raises the question.
class TestPowerMeterConfiguration : public QObject, private ModelLink
{
    Q_OBJECT

    std::unique_ptr<TRecordingWindowServices> Services;
    // The form is built on a reference to the shell, so it is declared after it and has to be
    // destroyed before it.
    std::unique_ptr<TformPlc2AI6DO1> Form;
    std::shared_ptr<TDevicePlc2AI6DO1> Model;

    // A valid configuration in the controls: V = C = 1, a current as parameter, "Less".
    // The configuration as read from a module (every word 1), so that a write comes to its checks.
    void ReadFromModule()
    {
        // The replies are made by hand and passed straight to the model, so no link is needed.
        // Each one carries exactly as many words as its block asks for.
        for (const TRegisterBlock &block : Model->ConfigurationBlocks()) {
            TConnectionQueueElement reply = TConnectionQueueElement::Read(block.Address, block.Count);
            reply.Data.assign(block.Count, 1);
            Model->HandleReply(reply);
        }
    }

    // The base that the validation rows change by one or two fields. Its numbers sit close to the
    // limits on purpose: 2 + 1 and 4 - 1 both give 3, so the two hysteresis bands just touch, and
    // both levels stay below the limit of 6 that applies to a current when both ratios are 1.
    void Valid()
    {
        TformPlc2AI6DO1 &f = *Form;
        f.edtVoltageTransformation->setText("1");
        f.edtCurrentTransformation->setText("1");
        f.cmbAlarmParameter->setCurrentIndex(0);
        f.cmbAlarmMode->setCurrentIndex(0);
        f.edtLevel1->setText("2");
        f.edtLevel2->setText("4");
        f.edtHyst1->setText("1");
        f.edtHyst2->setText("1");
        f.edtDelayOn->setText("0");
        f.edtDelayOff->setText("0");
        f.InterfaceOptions->edAddress->setText("4");
        f.InterfaceOptions->edRS485Delay->setText("5");
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // texts or model values left by another.
    void init()
    {
        Services = std::make_unique<TRecordingWindowServices>();
        Form = std::make_unique<TformPlc2AI6DO1>(*Services);
        // The unique_ptr owns the form. If closing the window also deleted it, the pointer would
        // delete it a second time.
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        Model = std::make_shared<TDevicePlc2AI6DO1>(nullptr, nullptr);
        // The work mode is set before the model is handed to the form, because it decides whether
        // the controls of the tab are enabled.
        Model->WorkMode = WorkModeConfiguration;
        Form->show();
        Form->SetDevice(Model);
        Form->UpdateConfigurationView();
        Form->pcMainPanel->setCurrentWidget(Form->tsConfig);
    }

    void cleanup()
    {
        // The form goes first because it still uses the shell and shares the model. Qt Test calls
        // cleanup after a failed test too, so a module started by a test is stopped either way.
        Form.reset();
        Model.reset();
        Services.reset();
        StopModule();
    }

    // The number at the start of a row name is the step of the check it aims at. The check reports
    // a single fault, so a row has to keep the earlier steps satisfied, which is why some rows
    // also set a second level. An empty field and text mean that the configuration passes.
    void validation_data()
    {
        QTest::addColumn<QStringList>("settings");   // "field=text" or "mode=n" / "parameter=n"
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stores");     // what a saved file takes: every text that converts
        const QString range = QStringLiteral("Значение должно быть целым или дробным числом \n в пределах от %1 до %2");
        QTest::newRow("valid") << QStringList{} << "" << "" << true;
        // Zero breaks the rule for a ratio but is still a number, so the check refuses it while a
        // file may hold it. The same split explains the other rows that have a message and true.
        QTest::newRow("1: V = 0") << QStringList{"edtVoltageTransformation=0"} << "edtVoltageTransformation"
                                  << "Значение должно быть целым числом больше нуля" << true;
        QTest::newRow("2: C not an integer") << QStringList{"edtCurrentTransformation=1,5"} << "edtCurrentTransformation"
                                             << "Значение должно быть целым числом больше нуля" << true;
        QTest::newRow("3: L1 empty") << QStringList{"edtLevel1="} << "edtLevel1" << "Значение должно быть целым или дробным числом" << false;
        // The decimal separator is the comma: "4.5" does not convert, while "5,9" further down
        // does.
        QTest::newRow("4: L2 with a point") << QStringList{"edtLevel2=4.5"} << "edtLevel2" << "Значение должно быть целым или дробным числом" << false;
        QTest::newRow("5: h1 in In_range") << QStringList{"mode=2", "edtHyst1=x"} << "edtHyst1" << "Значение должно быть целым или дробным числом" << false;
        QTest::newRow("6: h2 in Out_range") << QStringList{"mode=3", "edtHyst2="} << "edtHyst2" << "Значение должно быть целым или дробным числом" << false;
        // In the mode "Less" the hysteresis fields are not used, so text that is not a number
        // neither fails the check nor stops the values from being taken.
        QTest::newRow("h ignored in Less") << QStringList{"edtHyst1=x"} << "" << "" << true;
        // The limits named in the message are themselves refused: 18 fails against "0 to 18", as 6
        // and 47 do in the rows below.
        QTest::newRow("7: asymmetric L1 = 18") << QStringList{"mode=4", "edtLevel1=18"} << "edtLevel1" << range.arg("0", "18") << true;
        QTest::newRow("8: asymmetric L2 = 828") << QStringList{"mode=5", "edtLevel2=828"} << "edtLevel2" << range.arg("0", "828") << true;
        // Here the hysteresis is limited by its own level: h1 = 9 is refused because it equals L1
        // = 9. The next row does the same with 100 for the second pair.
        QTest::newRow("9: asymmetric h1 = 9") << QStringList{"mode=4", "edtLevel1=9", "edtLevel2=100", "edtHyst1=9"}
                                              << "edtHyst1" << "Значение должно быть не более 9" << true;
        QTest::newRow("10: asymmetric h2") << QStringList{"mode=4", "edtLevel2=100", "edtHyst2=100"}
                                           << "edtHyst2" << "Значение должно быть не более 100" << true;
        QTest::newRow("11: current L1 = 6") << QStringList{"edtLevel1=6"} << "edtLevel1" << range.arg("0", "6") << true;
        // L2 is raised to 5,95 together with L1, since the base value 4 would lie below 5,9 and
        // fail the order check of step 13.
        QTest::newRow("11: L1 = 5,9 passes") << QStringList{"edtLevel1=5,9", "edtLevel2=5,95"} << "" << "" << true;
        QTest::newRow("11: frequency 47") << QStringList{"parameter=26", "edtLevel1=47", "edtLevel2=50"} << "edtLevel1" << range.arg("47", "63") << true;
        QTest::newRow("11: frequency 47,5") << QStringList{"parameter=29", "edtLevel1=47,5", "edtLevel2=50"} << "" << "" << true;
        // L1 is set to 0 because the base value 2 is outside -1 to 1 and would be reported before
        // L2.
        QTest::newRow("12: power factor 1") << QStringList{"parameter=10", "edtLevel1=0", "edtLevel2=1"} << "edtLevel2" << range.arg("-1", "1") << true;
        // The limit grows with both ratios: 3500 · 8000 · 4968 = 139104000000, and 2E11 lies above
        // it. The row also shows that text with an exponent is accepted as a number.
        QTest::newRow("12: summed power") << QStringList{"parameter=17", "edtVoltageTransformation=3500",
                                                         "edtCurrentTransformation=8000", "edtLevel2=2E11"}
                                          << "edtLevel2" << range.arg("0", "139104000000") << true;
        QTest::newRow("13: Less with L2 below L1") << QStringList{"edtLevel1=3", "edtLevel2=2"} << "edtLevel2" << "Значение должно быть больше 3" << true;
        // Equal levels pass in "Less", but the next row shows that In_range needs L2 strictly
        // above L1.
        QTest::newRow("13: Less with equal levels") << QStringList{"edtLevel1=3", "edtLevel2=3"} << "" << "" << true;
        QTest::newRow("14: In_range equal levels") << QStringList{"mode=2", "edtLevel1=3", "edtLevel2=3"} << "edtLevel2" << "Значение должно быть больше 3" << true;
        QTest::newRow("15: In_range h1 = 2") << QStringList{"mode=2", "edtLevel1=2", "edtHyst1=2"} << "edtHyst1" << "Значение должно быть не более 2" << true;
        // The upper hysteresis may not reach the end of the parameter's range: 5 + 1 = 6 is
        // already the limit for a current.
        QTest::newRow("16: h2 past hi") << QStringList{"mode=2", "edtLevel2=5", "edtHyst2=1"} << "edtHyst2" << "Значение должно быть не более 1" << true;
        QTest::newRow("17: touching bands") << QStringList{"mode=3"} << "" << "" << true;
        // With h2 = 1,5 the upper band reaches down to 4 - 1,5 = 2,5, below the 2 + 1 = 3 where
        // the lower band ends. The base values above meet exactly at 3 and pass.
        QTest::newRow("17: overlap") << QStringList{"mode=3", "edtHyst2=1,5"} << "edtHyst2"
                                     << "Интервалы гистерезиса порогов Level1 и Level2 перекрываются.\nСледует уменьшить величину h1 и/или h2" << true;
        QTest::newRow("18: delay -1") << QStringList{"edtDelayOn=-1"} << "edtDelayOn" << "Значение должно быть целым числом больше или равно нулю" << false;
        QTest::newRow("19: delay empty") << QStringList{"edtDelayOff="} << "edtDelayOff" << "Значение должно быть целым числом больше или равно нулю" << false;
        // Delays are stored in units of 10 ms, so 70000 ms becomes 7000 and fits in 16 bits.
        QTest::newRow("delay 70000 ms allowed") << QStringList{"edtDelayOn=70000"} << "" << "" << true;
        // The largest delay is 65535 units of 10 ms, that is 655350 ms. 655360 ms would need 65536
        // units, which does not fit, so it is not taken even for a file.
        QTest::newRow("delay above 655350 ms") << QStringList{"edtDelayOff=655360"} << "edtDelayOff" << "Значение должно быть не более 655350" << false;
        // 300 is no valid module address but fits the 16-bit field, so it can be taken for a file.
        // The RS-485 delay of 70000 below does not fit and is refused there too.
        QTest::newRow("address 300") << QStringList{"edAddress=300"} << "edAddress" << "Значение должно быть целым числом \n в пределах от 1 до 247" << true;
        QTest::newRow("address 0") << QStringList{"edAddress=0"} << "edAddress" << "Значение должно быть целым числом \n в пределах от 1 до 247" << true;
        QTest::newRow("RS-485 delay 70000") << QStringList{"edRS485Delay=70000"} << "edRS485Delay"
                                            << "Значение должно быть целым числом \n в пределах от 0 до 65535" << false;
        // A fault in a filter cell is reported on the whole grid, so the expected field is the
        // name of the grid.
        QTest::newRow("filter word 7") << QStringList{"filter=7"} << "grdVoltageFilter" << "Значение должно быть целым числом \n в пределах от 1 до 5" << true;
    }

    void validation()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, stores);
        Valid();
        TformPlc2AI6DO1 &f = *Form;
        for (const QString &setting : settings) {
            const QString name = setting.section('=', 0, 0);
            // Everything after the first "=" is the value, so "edtLevel1=" gives an empty text and
            // clears the field.
            const QString value = setting.section('=', 1);
            if (name == "mode")
                f.cmbAlarmMode->setCurrentIndex(value.toInt());
            else if (name == "parameter")
                f.cmbAlarmParameter->setCurrentIndex(value.toInt());
            else if (name == "filter")
                TformPlc2AI6DO1::SetFilterGridCell(f.grdVoltageFilter, 1, 2, value);
            else
                f.findChild<QLineEdit *>(name)->setText(value);
        }
        // An empty result means that no fault was found. It is turned into empty strings here so
        // that passing and failing rows share the same two comparisons.
        const auto fault = f.CheckConfiguration();
        QCOMPARE(fault ? fault->Field->objectName() : QString(), field);
        QCOMPARE(fault ? fault->Text : QString(), text);

        // Taking the controls (for a file) leaves the ranges and the order to the write: only a text
        // that does not convert to its field gives nothing. The model keeps its values either way.
        Model->level1 = 77;
        // 77 and 9 are markers: no row types 77 as Level 1 or 9 as the address. Finding them
        // unchanged in the model, and absent from the taken values, proves that the controls were
        // read into the separate object only.
        Model->PortAddress = 9;
        TPowerMeterConfiguration taken;
        const auto refused = f.ConfigurationFromView(taken);
        QCOMPARE(!refused, stores);
        if (refused)
            QCOMPARE(refused->Field->objectName(), field);
        else
            QVERIFY(taken.level1 != 77 && taken.PortAddress != 9);
        QCOMPARE(Model->level1, 77.0);
        QCOMPARE(Model->PortAddress, uint16_t(9));
    }

    // After a failed product check the calibration write asks its question under a bold red warning;
    // "Нет" starts nothing.
    void calibrationWriteWarning()
    {
        Form->edDeviceFactoryNumber->setText(QStringLiteral("5"));
        // The flag is set by hand to stand for a failed check, so the test needs no coefficients
        // that really break the limit.
        Form->ProductsChecked = false;
        Services->Answers = {QMessageBox::No};
        Form->btnWriteCalibrVals->click();
        QCOMPARE(Services->Boxes.size(), 1);
        const auto &box = Services->Boxes[0];
        QCOMPARE(box.Icon, QMessageBox::Question);
        QCOMPARE(box.Caption, QStringLiteral("Предупреждение"));
        QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(Qt::mightBeRichText(box.Text));
        // The box text is rich text. Loading it into a document lets the test compare the words
        // and the look of the first fragment without depending on the exact markup.
        QTextDocument text;
        text.setHtml(box.Text);
        QCOMPARE(text.toPlainText(), QStringLiteral("Произведение регулировочных коэффициентов\nвне допустимых пределов!\n"
                                                    "Записать калибровки?"));
        const QTextCharFormat warning = text.begin().begin().fragment().charFormat();
        QCOMPARE(warning.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(warning.fontWeight(), int(QFont::Bold));
        QVERIFY(!Form->IsWriting());
    }

    // A failed whole-configuration check asks nothing and shows its balloon "Ошибка" at the field's centre.
    void wholeCheckFailure()
    {
        ReadFromModule();
        Valid();
        Form->edtLevel1->setText(QStringLiteral("9"));
        // The balloon is one object shared by the whole program. Hiding it first makes sure that a
        // pending balloon comes from this click and not from an earlier test.
        SharedBalloonHint()->HideHint();
        Form->btnWriteConfig->click();
        QVERIFY(Services->Boxes.isEmpty());
        TBalloonHint *hint = SharedBalloonHint();
        QVERIFY(hint->IsPending());
        QCOMPARE(hint->Title(), QStringLiteral("Ошибка"));
        // The balloon text is the message of the check with a line break added at the end.
        QCOMPARE(hint->Text(), QStringLiteral("Значение должно быть целым или дробным числом \n в пределах от 0 до 6\n"));
        QCOMPARE(hint->Point(), Form->edtLevel1->mapToGlobal(QPoint(Form->edtLevel1->width() / 2, Form->edtLevel1->height() / 2)));
        hint->HideHint();
    }

    // A field that a refresh changed between the check and the write is named by its label, and
    // nothing is stored.
    void changedBeforeTheWrite_data()
    {
        // Each message is the label of the field, a colon and the text the check gives for it. For
        // a ratio the label is made of the group's title and the name of the row.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("level") << "edtLevel1" << "9" << "Level 1: Значение должно быть целым или дробным числом \n в пределах от 0 до 6";
        QTest::newRow("ratio") << "edtCurrentTransformation" << "0"
                               << "Коэффициенты трансформации, Тока: Значение должно быть целым числом больше нуля";
        QTest::newRow("address") << "edAddress" << "0" << "Адрес модуля: Значение должно быть целым числом \n в пределах от 1 до 247";
        QTest::newRow("delay") << "edRS485Delay" << "70000"
                               << "Задержка ответа по Modbus, мс: Значение должно быть целым числом \n в пределах от 0 до 65535";
    }
    void changedBeforeTheWrite()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ReadFromModule();
        Valid();
        Services->Answers = {QMessageBox::Ok};
        // The marker is set after ReadFromModule, which has just filled the configuration from
        // replies of ones.
        Model->level1 = 77;
        Form->btnWriteConfig->click();
        QCOMPARE(Services->Boxes.size(), 1);
        QCOMPARE(Services->Boxes[0].Text, QStringLiteral("Записать конфигурацию?"));
        // The click returns with the question asked but not yet acted upon. The field is spoiled
        // in that gap, after the first check has passed, so only a second check before storing can
        // catch it.
        Form->findChild<QLineEdit *>(field)->setText(text);
        // The answer is handled in the event loop, so the second box has to be waited for.
        QTRY_COMPARE(Services->Boxes.size(), 2);
        QCOMPARE(Services->Boxes[1].Caption, QStringLiteral("Ошибка"));
        QCOMPARE(Services->Boxes[1].Text, message);
        QCOMPARE(Model->level1, 77.0);
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        // Typed milliseconds are rounded to units of 10 ms, with halves going up: 15 gives 2 and
        // is shown as 20, 14 gives 1. The value 25 gives 3, which rounding halves to even would
        // turn into 2.
        QTest::newRow("15 ms") << "15" << 2 << "20";
        QTest::newRow("14 ms") << "14" << 1 << "10";
        QTest::newRow("25 ms") << "25" << 3 << "30";
        // Cutting the typed value to 16 bits before the division would leave 70000 - 65536 = 4464
        // and store 446.
        QTest::newRow("70000 ms, no 16-bit cut") << "70000" << 7000 << "70000";
    }

    void conversions()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        Valid();
        Form->edtDelayOn->setText(typed);
        TPowerMeterConfiguration taken;
        QVERIFY(!Form->ConfigurationFromView(taken));
        QCOMPARE(int(taken.delayOn), stored);
        // The cast limits the assignment to the configuration part of the model, so its work mode
        // and other state stay as they are.
        static_cast<TPowerMeterConfiguration &>(*Model) = taken;
        Form->UpdateConfigurationView();
        QCOMPARE(Form->edtDelayOn->text(), shown);
    }

    void viewFromModel()
    {
        TDevicePlc2AI6DO1 &m = *Model;
        m.voltageTransformation = 40.5;
        m.level1 = -0.25;
        m.directDrive = 2;
        m.initOperationState = 1;
        m.alarmCapture = 0;
        // Code 10 is the power factor, which has no unit, so the unit labels checked below must be
        // empty.
        m.alarmSource = 10;
        m.alarmType = 1;
        m.PortSpeed = 8;
        m.Filters[FilterCurrent][3] = {5, 5};
        m.Filters[FilterFrequency][0] = {1, 1};
        Form->UpdateConfigurationView();
        TformPlc2AI6DO1 &f = *Form;
        QCOMPARE(f.edtVoltageTransformation->text(), QString("40,5"));
        QCOMPARE(f.edtLevel1->text(), QString("-0,25"));
        QVERIFY(f.rbnAlarmControl->isChecked());
        QVERIFY(!f.chbAlarmCapture->isChecked());
        QCOMPARE(f.InterfaceOptions->GetBaudRate(), 8);
        // The model counts filters from 0 and the grid keeps row 0 for its heading, so index 3 is
        // row 4. The last column is the product of the two words in units of 10 ms: 5 · 5 · 10 =
        // 250.
        QCOMPARE(f.grdCurrentFilter->item(4, 3)->text(), QString("250 мс"));
        QCOMPARE(f.grdFreqFilter->item(1, 3)->text(), QString("10 мс"));
        // Power factor: no unit.
        QCOMPARE(f.lblLevel1Units->text(), QString());
        QCOMPARE(f.lblHyst2Units->text(), QString());
        QVERIFY(!f.edtHyst1->isEnabled());

        // "Asymmetric_less": no parameter list, hysteresis enabled, А and В.
        f.cmbAlarmMode->setCurrentIndex(4);
        // QComboBox raises activated only when a user chooses an item, not on setCurrentIndex. The
        // signal is sent by hand so that the form applies the rules of the new mode.
        emit f.cmbAlarmMode->activated(4);
        QVERIFY(f.cmbAlarmParameter->isHidden());
        QVERIFY(f.edtHyst1->isEnabled());
        QCOMPARE(f.lblLevel1Units->text(), QString("А"));
        QCOMPARE(f.lblHyst2Units->text(), QString("В"));

        // A code outside its list selects nothing and the model's code is taken for it.
        m.alarmSource = 40;
        m.alarmType = 9;
        Form->UpdateConfigurationView();
        QCOMPARE(f.cmbAlarmParameter->currentIndex(), -1);
        Valid();
        // Valid has just selected the first entry of both lists, so the empty selection has to be
        // restored. Without it the codes 40 and 9 would be replaced by list positions.
        f.cmbAlarmParameter->setCurrentIndex(-1);
        f.cmbAlarmMode->setCurrentIndex(-1);
        f.edtLevel1->setText("-0,5");
        f.edtLevel2->setText("0,5");
        TPowerMeterConfiguration taken;
        QVERIFY(!f.ConfigurationFromView(taken));
        QCOMPARE(taken.alarmSource, uint16_t(40));
        QCOMPARE(taken.alarmType, uint16_t(9));

        // The DO indicators toggle between 0 and 1 and are taken as they show.
        QCOMPARE(taken.initSafeState, uint16_t(0));
        QCOMPARE(taken.initOperationState, uint16_t(1));
    }

    // The in-place editor: a column takes the value in every row; the power grids share it.
    void filterEditor()
    {
        TformPlc2AI6DO1 &f = *Form;
        Model->Filters[FilterVoltage][0] = {1, 2};
        Model->Filters[FilterVoltage][1] = {2, 3};
        Model->Filters[FilterVoltage][2] = {1, 4};
        Form->UpdateConfigurationView();
        // The editor takes the column before the row, the reverse of item(row, column). Column 1,
        // row 2 is the first word of the second filter, hence the start value 2.
        f.ShowGridEditor(f.grdVoltageFilter, 1, 2);
        QVERIFY(f.speGridInplace->isVisible());
        QCOMPARE(f.speGridInplace->value(), 2);
        f.speGridInplace->setValue(3);
        QTest::keyClick(f.speGridInplace, Qt::Key_Return);
        QVERIFY(!f.speGridInplace->isVisible());
        for (int row = 1; row <= 3; ++row)
            QCOMPARE(f.grdVoltageFilter->item(row, 1)->text(), QString("3"));
        // The time of each row is worked out again with that row's own second word: 3 · 4 · 10 =
        // 120.
        QCOMPARE(f.grdVoltageFilter->item(3, 3)->text(), QString("120 мс"));
        QCOMPARE(f.grdCurrentFilter->item(1, 1)->text(), QString("1"));

        f.ShowGridEditor(f.grdReactivePowerFilter, 2, 1);
        f.speGridInplace->setValue(4);
        QTest::keyClick(f.speGridInplace, Qt::Key_Return);
        // The edit was made in the reactive power grid alone, yet all three must show it. Their
        // first word is 1, so the time is 1 · 4 · 10 = 40.
        for (QTableWidget *grid : {f.grdActivePowerFilter, f.grdReactivePowerFilter, f.grdFullPowerFilter})
            for (int row = 1; row <= 3; ++row) {
                QCOMPARE(grid->item(row, 2)->text(), QString("4"));
                QCOMPARE(grid->item(row, 3)->text(), QString("40 мс"));
            }

        // Escape keeps the cell's own text; a cell without a number opens the editor at 1.
        f.ShowGridEditor(f.grdVoltageFilter, 2, 1);
        f.speGridInplace->setValue(5);
        QTest::keyClick(f.speGridInplace, Qt::Key_Escape);
        QCOMPARE(f.grdVoltageFilter->item(1, 2)->text(), QString("2"));
        f.grdVoltageFilter->item(1, 2)->setText("");
        f.ShowGridEditor(f.grdVoltageFilter, 2, 1);
        QCOMPARE(f.speGridInplace->value(), 1);
    }

    // A file's factory number: one question however many refreshes ask, the number of the moment it
    // was asked shown on Yes; the status bar gets the module's number unsigned.
    void fileSerialQuestion()
    {
        // Both numbers are above 2147483647, the largest signed 32-bit value, so a signed
        // conversion on the way to the screen would show them as negative.
        Model->SerialNumber = 3000000000u;
        Model->SerialNumberToWrite = 4000000000u;
        Services->Answers = {QMessageBox::Yes};
        Form->UpdateCalibrationView();
        // The number changes while the question is still waiting. The second refresh must neither
        // ask again nor replace the 4000000000 that the first question was about.
        Model->SerialNumberToWrite = 5;
        Form->UpdateCalibrationView();
        QTRY_COMPARE(Services->Boxes.size(), 1);
        QCOMPARE(Services->Boxes[0].Text, QStringLiteral("Серийный номер модуля в файле не совпадает с номером подключенного "
                                                        "модуля. Загрузить серийный номер из файла?"));
        QCOMPARE(Form->edDeviceFactoryNumber->text(), QStringLiteral("4000000000"));
        QCOMPARE(Services->SerialNumbers.last(), 3000000000u);
        // Gives a second question that might still be queued the chance to appear before the boxes
        // are counted again.
        QCoreApplication::processEvents();
        QCOMPARE(Services->Boxes.size(), 1);
    }

    // The product of a phase's gain factors must stay below 3.75 for every sub-range in use.
    void coefficientProducts_data()
    {
        QTest::addColumn<int>("highest");       // highest sub-range in use
        QTest::addColumn<int>("gain");          // code of IGAIN, VGAIN and PGAIN of phase B
        QTest::addColumn<int>("subRange4");     // code of IGAIN4 of phase B
        QTest::addColumn<int>("failures");
        QTest::newRow("all codes 0") << 4 << 0 << 0 << 0;
        // A code stands for K = 1 + code / 2^27, so 134217728 is K = 2. The product is 2 · 2 · 2 ·
        // 1 = 8, which fails once because only sub-range 0 is in use; with all five in use it
        // fails five times.
        QTest::newRow("K = 2 three times, sub-range 0 only") << 0 << 134217728 << 0 << 1;
        QTest::newRow("every sub-range in use") << 4 << 134217728 << 0 << 5;
        // 369098752 is 2,75 · 2^27, so K is exactly 3,75 and the product with three factors of 1
        // reaches the limit. One code less stays below it.
        QTest::newRow("exactly 3.75 fails") << 4 << 0 << 369098752 << 1;
        QTest::newRow("just below 3.75") << 4 << 0 << 369098751 << 0;
    }

    void coefficientProducts()
    {
        QFETCH(int, highest);
        QFETCH(int, gain);
        QFETCH(int, subRange4);
        QFETCH(int, failures);
        TformPlc2AI6DO1 &f = *Form;
        for (int i = 0; i < 13; ++i) {
            // Frames 0 to 2 hold the three common gains and 3 to 7 the gains of sub-ranges 0 to 4,
            // so frame 7 is IGAIN4. The other frames get 0, which is K = 1.
            const int32_t b = i < 3 ? gain : i == 7 ? subRange4 : 0;
            const int32_t codes[3] = {0, b, 0};
            f.Frame(i)->SetChannelResults(codes);
        }
        f.ShowIntervalCount(highest);
        // The flag is raised once before the loop, and a phase that passes must not raise it
        // again: phase C passes after phase B has failed, and the failure has to remain.
        f.ProductsChecked = true;
        for (int p = 0; p < 3; ++p)
            f.CheckCoefficientProducts(p);
        QCOMPARE(f.ProductsChecked, failures == 0);
        const QString log = f.RegLog->toPlainText();
        QCOMPARE(int(log.count("не проходит по критерию")), failures);
        if (gain && highest == 0)
            QVERIFY(log.contains("Произведение регулировочных коэффициентов фазы B для интервала 0 (8) не проходит по "
                                 "критерию\n    |IGAIN · VGAIN · PGAIN · IGAIN0| < 3,75\n    BIGAIN = 134217728 (K = 2)\n"
                                 "    BVGAIN = 134217728 (K = 2)\n    BPGAIN = 134217728 (K = 2)\n    BIGAIN0 = 0 (K = 1)"));
    }

    // A run on the recording shell: the calculation's log line for a code of -67108864 is K = 0,5.
    void calculationLogLine()
    {
        // The function looks up the model each time it is called, so it follows the new model that
        // replaces the one from init a few lines below.
        StartModule([this] { return Model.get(); });
        Module->SetRegisters(836, DoubleWords({230, 230, 230}));
        TformPlc2AI6DO1 &f = *Form;
        Model = std::make_shared<TDevicePlc2AI6DO1>(Link, nullptr);
        Model->WorkMode = WorkModeAdjustment;
        f.SetDevice(Model);
        f.pcMainPanel->setCurrentWidget(f.tsCalibration);
        // A run starts on a code the module gave: a run stopped early gives it back.
        QTRY_VERIFY_WITH_TIMEOUT(Model->Given(301, 6), 5000);
        qint64 now = 0;
        // The frame reads its time from this variable, so the test can let the measuring period
        // pass without waiting for it.
        f.frXVGain->Clock = [&now] { return now; };
        f.frXVGain->rbChanelA->setChecked(true);
        QCOMPARE(f.frXVGain->State(), 1);
        // The module reports 230 and the reference is 115, so K = 115 / 230 = 0,5 and the code is
        // (0,5 - 1) · 2^27 = -67108864.
        f.frXVGain->gridValues->item(1, 1)->setText("115");
        QTRY_VERIFY_WITH_TIMEOUT(f.btnExecReg->isEnabled(), 5000);
        f.btnExecReg->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.RegLog->toPlainText().contains("Регулировочный коэффициент AVGAIN обнулён"), 5000);
        // The time is moved on only after the log shows that the old coefficient was zeroed;
        // measurements taken before that would still include it.
        now += 7001;
        QTRY_COMPARE_WITH_TIMEOUT(f.frXVGain->State(), 3, 5000);
        QVERIFY2(f.RegLog->toPlainText().contains("Расчёт регулировочных коэффициентов:\n    AVGAIN = -67108864 (K = 0,5)"),
                 qPrintable(f.RegLog->toPlainText()));

        // Closing during the run asks first; Cancel keeps the window and the run.
        Services->Answers = {QMessageBox::Ok, QMessageBox::Cancel};
        // close() returns false when the window refuses to close, which is the effect of Cancel.
        QVERIFY(!f.close());
        QVERIFY(f.AdjustmentRunning());
        QVERIFY(Services->BoxTexts().contains("Идёт регулировка. Прервать её и закрыть окно?"));
        f.frXVGain->rbNoChange->setChecked(true);
        QVERIFY(!f.AdjustmentRunning());
    }

    // Without a link nothing is zeroed: the launch stops the run, as "Не менять" does, with the red line.
    void launchWithoutALinkStops()
    {
        TformPlc2AI6DO1 &f = *Form;
        Model->WorkMode = WorkModeAdjustment;
        f.SetDevice(Model);
        f.pcMainPanel->setCurrentWidget(f.tsCalibration);
        f.frXVGain->rbChanelA->setChecked(true);
        f.frXVGain->gridValues->item(1, 1)->setText("115");
        Model->VoltLin = {230, 230, 230};
        // The voltages were written straight into the model, so the refresh has to be raised by
        // hand before the launch button can become enabled.
        Model->OnMonitoring();      // the refresh a read raises
        QVERIFY(f.btnExecReg->isEnabled());
        f.btnExecReg->click();
        QVERIFY(!f.AdjustmentRunning());
        QCOMPARE(f.frXVGain->State(), 0);
        const QString log = f.RegLog->toPlainText();
        // The absence of the measuring and calculation lines shows that the run ended at the
        // failed zeroing and did not go on with the old coefficient.
        QVERIFY2(log.contains("Регулировочный коэффициент AVGAIN не обнулён") && log.contains("Регулировка прервана")
                     && !log.contains("Запуск измерений") && !log.contains("Расчёт"),
                 qPrintable(log));
        QCOMPARE(f.btnExecReg->text(), QStringLiteral("Выполнить типовую регулировку"));
    }

    // An adjustment file is not saved with bounds that would not read back; one that is saved lists
    // the attributes in the documented order.
    void calibrationFileNeedsValidBounds()
    {
        TformPlc2AI6DO1 &f = *Form;
        f.ShowIntervalCount(1);
        f.grdIntervals->item(1, 1)->setText("0,2");
        // Sub-range 0 ends at 0,2 and sub-range 1 would begin at 0,3, which leaves a gap that
        // belongs to neither. With 0,15 the two overlap and the file is accepted.
        f.grdIntervals->item(2, 0)->setText("0,3");
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.zvcal");
        QString error;
        QVERIFY(!f.SaveCalibrationFile(path, &error));
        QCOMPARE(error, QStringLiteral("Пороги установлены некорректно"));
        QVERIFY(!QFile::exists(path));
        f.grdIntervals->item(2, 0)->setText("0,15");
        QVERIFY(f.SaveCalibrationFile(path, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Plain strings: moc 6.4 misreads these as raw strings and skips the class.
        for (const char *pattern : {"<IGAIN A=\"\\d+\" B=\"\\d+\" C=\"\\d+\"/>", "<PHCAL4 A=\"\\d+\" B=\"\\d+\" C=\"\\d+\"/>",
                                    "<Thresholds Level=\"1\">", "<Interval1 L=\"0.15\" H=\"[^\"]+\"/>"})
            QVERIFY2(QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch(), pattern);
    }

    // Outside work modes 1 and 16 the tab is read-only.
    void editableByWorkMode()
    {
        auto model = std::make_shared<TDevicePlc2AI6DO1>(nullptr, nullptr);
        Form->SetDevice(model);
        QVERIFY(!Form->btnWriteConfig->isEnabled());
        QVERIFY(!Form->edtLevel1->isEnabled());
        QVERIFY(!Form->grdCurrentFilter->isEnabled());
        // A second new model is used so that the enabled state comes from handing over a device in
        // adjustment mode, not from changing the mode of the one already shown.
        model = std::make_shared<TDevicePlc2AI6DO1>(nullptr, nullptr);
        model->WorkMode = WorkModeAdjustment;
        Form->SetDevice(model);
        QVERIFY(Form->btnWriteConfig->isEnabled());
        QVERIFY(Form->edtLevel1->isEnabled());
        QVERIFY(Form->grdCurrentFilter->isEnabled());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// here, after the class, for the slots to be found and linked.
QTEST_MAIN(TestPowerMeterConfiguration)
#include "tst_PowerMeterConfiguration.moc"
