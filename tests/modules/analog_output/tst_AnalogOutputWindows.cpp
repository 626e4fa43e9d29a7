// The two analog output windows on a real link to the simulated module (Modbus TCP), under the
// offscreen platform: set points, temperatures and status pictures, the timed writer with its
// field checks, the calibration grids of the AO-4 and the in-module adjustment of the AO-4U.
#include "ModelLink.h"
#include "PictureProbe.h"
#include "RecordingWindowServices.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "link/ModbusTcpConnection.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/analog_output/frmPlc2AO4.h"
#include "modules/analog_output/frmPlc2AO4U.h"
#include "platform/BalloonHint.h"
#include "platform/ServiceFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Request = SimulatedModule::Request;

namespace {

// Modbus function 3 reads holding registers, so any other function code counts as a write; the
// tests below meet 6 (one register) and 16 (several).
bool IsWrite(const Request &r)
{
    return r.Function != 3;
}

// The colour a grid shows near the bottom-right corner of a cell (away from its text).
QColor CellColour(QTableWidget *grid, int row, int column)
{
    // visualRect gives viewport coordinates, so the picture must be grabbed from the viewport and
    // not from the whole grid, whose headers and frame would shift the pixel. The cell has to be
    // scrolled into view.
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    const QImage image = grid->viewport()->grab().toImage();
    return image.pixelColor(rect.right() - 3, rect.bottom() - 3);
}

} // namespace

// Each test starts from init(), which makes fresh recorded services and a running simulated
// module, then calls Open() to adopt a model in a window. The usual path is: set the module's
// registers, act on the window, then compare the request log, the registers and the recorded
// message boxes. Model is shared with the link's callback, so it has to be in place before a
// window starts reading.
class TestAnalogOutputWindows : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevice> Model;
    // The window takes this object by reference. Each test holds its window in a local variable,
    // so the window is gone before init() replaces the contents.
    TRecordingWindowServices Services;
    // One directory serves the whole run, so files written by one test or data row stay there for
    // the next ones; tests that reuse a name overwrite the file.
    QTemporaryDir Dir;

    // Builds the model from a bare device that carries just the work mode and serial number, as if
    // the module had been identified that way. The registers of the simulated module are not
    // touched, so a test that needs them to agree sets them itself.
    template <class TModel, class TForm>
    std::unique_ptr<TForm> Open(int32_t workMode, uint32_t serial = 0)
    {
        TDevice identifying;
        identifying.WorkMode = workMode;
        identifying.SerialNumber = serial;
        // Stored before the window adopts it, because the link's callback hands out Model.get()
        // for the replies to the very first reads.
        Model = std::make_shared<TModel>(Link, &identifying);
        auto form = std::make_unique<TForm>(Services);
        // The unique_ptr owns the window. If it deleted itself on close, the accepted close in
        // closing() would lead to a second deletion.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // A short step interval keeps the timed writes quick; closing() raises it again to catch a
        // write while it is still running.
        form->ConfigWriter->SetStepInterval(20);
        form->resize(1000, 700);
        form->show();
        // Focus changes and key presses in the tests depend on an active window, hence the wait. A
        // failure is reported as a warning and the test goes on.
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the window did not become active");
        form->SetDevice(Model);
        return form;
    }

    // Compares the writes the module received once two more polls of the work mode have come
    // in: the link serves its queue in order, so everything the window sent before is in by then.
    void ExpectWrites(const QStringList &expected)
    {
        // Counts reads that start at register 5, the work mode, which the window polls by itself.
        // They serve as a clock here. The log is not cleared by this helper, so a caller that
        // wants just its latest writes calls ClearRequests() beforehand.
        const auto polls = [this] {
            int n = 0;
            for (const Request &r : Module->Requests())
                n += r.Function == 3 && r.Address == 5 ? 1 : 0;
            return n;
        };
        // Counting from the present number keeps polls already in the log from ending the wait
        // early. Two new ones are needed because the first may have been on its way before the
        // window queued its last write.
        const int start = polls();
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= start + 2, 3000);
        // With an empty list this proves that nothing was sent, without relying on a fixed pause.
        QCOMPARE(Writes(*Module), expected);
    }

private slots:
    void init()
    {
        // Drops the boxes, answers and log lines recorded by the previous test or data row, since
        // the tests compare whole lists.
        Services = TRecordingWindowServices();
        // Questions for which a test sets no Answers are accepted, which is how the configuration
        // and calibration writes get past their confirmation.
        Services.DefaultAnswer = QMessageBox::Ok;
        // The callback looks Model up at the moment of the call, so Open() can replace the model
        // without restarting the link. Elements with address 0 get no device, and neither does
        // anything that arrives while Model is empty.
        StartModule([this](const TConnectionQueueElement &e) { return e.Address != 0 ? Model.get() : nullptr; }, 3000);
        // The module's mode is the one last seen: no work-mode change is followed here.
        TDevicePlc2AO4(nullptr, nullptr).LastSeenWorkMode() = 0;
        // Assigned through a temporary object, yet meant for the models created later: the value
        // belongs to the device type and not to one instance. Without the reset, the mode seen by
        // one test would carry over into the next.
        TDevicePlc2AO4U(nullptr, nullptr).LastSeenWorkMode() = 0;
    }

    void cleanup()
    {
        // The window is already destroyed when this runs. The model goes before the link is
        // stopped, and a callback arriving in between finds a null pointer.
        Model.reset();
        StopModule();
        // The hint is shared by the whole process; one left over from a failed field check could
        // satisfy the hint check of a later test.
        SharedBalloonHint()->HideHint();
    }

    // Set points and temperatures follow the module; a typed set point waits for its apply.
    void ao4Monitoring()
    {
        // A set point is a 32-bit float in two registers, low word first. 16800 is 0x41A0, so the
        // first pair is 0x41A00000 = 20.0; 16528 (0x4090) gives 4.5 and 0x4148 gives 12.5.
        Module->SetRegisters(10, {0, 16800, 0, 16528, 0, 0, 0, 0x4148});
        // Temperatures are signed hundredths of a degree, shown to three significant digits and
        // then with two decimals: 2537 is 25.37 and shows 25,40, 815 shows 8,15, and 0x8000 is
        // -327.68 and shows -328,00. The fifth value, 0xFFFF, is -1 and belongs to the CPU.
        Module->SetRegisters(23, {2537, 815, 0x8000, 0, 0xFFFF});
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(0);
        // Waiting for one label is enough: the monitoring read covers registers 10 to 27, so set
        // points and temperatures arrive in the same reply.
        QTRY_COMPARE_WITH_TIMEOUT(form->LabelT[0]->text(), QStringLiteral("25,40 °C"), 2000);
        QCOMPARE(form->LabelT[1]->text(), QStringLiteral("8,15 °C"));
        QCOMPARE(form->LabelT[2]->text(), QStringLiteral("-328,00 °C"));
        QCOMPARE(form->LabelT[3]->text(), QStringLiteral("0,00 °C"));
        QCOMPARE(form->LabelT_CPU->text(), QStringLiteral("T CPU: -0,01 °C"));
        QCOMPARE(form->edCurrentAO[0]->text(), QStringLiteral("20,00"));
        QCOMPARE(form->edCurrentAO[3]->text(), QStringLiteral("12,50"));

        // Typed and left: kept through the polls, yellow, until applied.
        QLineEdit *edit = form->edCurrentAO[2];
        // Selecting everything first makes the typed keys replace the polled text instead of being
        // added to it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "7,5");
        // Moving the focus away leaves the edit without applying it, the case in which a poll
        // could overwrite the typed text.
        form->edCurrentAO[0]->setFocus();
        QTRY_COMPARE(edit->palette().color(QPalette::Base), QColor(Qt::yellow));
        QVERIFY(form->IsPending(2));
        Module->ClearRequests();
        // Two monitoring reads: the link sends the second once the first reply has been handled.
        const auto monitoringReads = [this] {
            // One copy of the log is kept so that begin() and end() belong to the same container.
            const auto log = Module->Requests();
            return std::count_if(log.begin(), log.end(), [](const Request &r) { return r.Address == 10 && r.Count == 18; });
        };
        // When the second read is logged, the first reply has been through the window, so the text
        // compared next has survived a refresh.
        QTRY_VERIFY_WITH_TIMEOUT(monitoringReads() >= 2, 2000);
        QCOMPARE(edit->text(), QStringLiteral("7,5"));
        QVERIFY(Writes(*Module).isEmpty());
        form->btnApplyCurrentAO[2]->click();
        // The pending mark goes at the click itself, before the module has answered.
        QVERIFY(!form->IsPending(2));
        // Output 3 has its pair at 10 + 2 * 2 = 14; 7.5 is 0x40F00000, so the low word is 0 and
        // the high word 0x40F0.
        QVERIFY(Module->WaitForRequest(16, 14, 2));
        QCOMPARE(Module->Registers(14, 2), (std::vector<uint16_t>{0, 0x40F0}));
        // The change from 7,5 to 7,50 shows that the field follows the module again and is filled
        // from a reply.
        QTRY_COMPARE_WITH_TIMEOUT(form->edCurrentAO[2]->text(), QStringLiteral("7,50"), 2000);

        // Enter: empty does nothing; a bad number blinks and sends nothing; a number is applied.
        Module->ClearRequests();
        edit->setFocus();
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Return);
        // The decimal separator is a comma, so a number with a point is a bad one.
        QTest::keyClicks(edit, "4.5");
        QTest::keyClick(edit, Qt::Key_Return);
        // The hint may still be waiting to appear, so a pending one counts as well as a visible
        // one.
        QVERIFY(SharedBalloonHint()->IsPending() || SharedBalloonHint()->isVisible());
        QCOMPARE(SharedBalloonHint()->Text(), TformPlc2AnalogOutput::NumberRuleText());
        edit->setText(QStringLiteral("4,5"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(Module->WaitForRequest(16, 14, 2));
        // A single write in the log also proves that the two earlier Enter presses, on the empty
        // field and on 4.5, sent nothing. 16528 is 0x4090, the high word of 4.5.
        QCOMPARE(Writes(*Module), QStringList{"16@14[0,16528]"});
    }

    void ao4ConfigurationWrite_data()
    {
        // The time-out as typed, and the value expected in register 49 after the limit of 60000 is
        // applied.
        QTest::addColumn<QString>("timeOut");
        QTest::addColumn<int>("written");
        QTest::newRow("limit") << "60000" << 60000;
        QTest::newRow("below") << "59999" << 59999;
        QTest::newRow("above") << "70000" << 60000;
        // A negative entry ends at the upper limit, not at 0.
        QTest::newRow("negative") << "-1" << 60000;
    }

    void ao4ConfigurationWrite()
    {
        QFETCH(QString, timeOut);
        QFETCH(int, written);
        // Register 8 holds the baud rate choice and 9 the module address; 124 holds the RS-485
        // delay. Registers 44 to 47 are the four safe values, 48 the switch of the timer and 49
        // its time-out.
        Module->SetRegisters(8, {2, 4});
        Module->SetRegister(124, 5);
        Module->SetRegisters(44, {4000, 4000, 4000, 4000, 0, 10});
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(1);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        // The page has to show the module's values before anything is typed, or the reply of the
        // first read could replace the entries.
        QTRY_COMPARE_WITH_TIMEOUT(form->edSafeAO[0]->text(), QStringLiteral("4000"), 2000);
        QVERIFY(form->btnWriteConfig->isEnabled());
        QVERIFY(form->edSafeAO[0]->isEnabled());
        QCOMPARE(form->edDOTimeOut->text(), QStringLiteral("10"));

        // Fields out of range: nothing asked, nothing written.
        Module->ClearRequests();
        // Each text is one step beyond its range: Modbus addresses end at 247, and 65535 is the
        // largest value a register holds. The old text is put back after each try, so one field at
        // a time is at fault.
        for (auto [field, text] : {std::pair{form->InterfaceOptions->edAddress, "248"},
                                   {form->edSafeAO[1], "65536"}}) {
            const QString kept = field->text();
            field->setText(QString::fromLatin1(text));
            form->btnWriteConfig->click();
            // The range check comes before the confirmation, so a refused entry does not even lead
            // to the question.
            QVERIFY(Services.Boxes.isEmpty());
            field->setText(kept);
        }
        QVERIFY(!Module->WaitForRequest(IsWrite, 100));

        form->InterfaceOptions->edAddress->setText("12");
        form->InterfaceOptions->edRS485Delay->setText("30");
        form->InterfaceOptions->SetBaudRate(8);
        form->edSafeAO[1]->setText("20000");
        // The largest value that still fits a register is accepted unchanged.
        form->edSafeAO[3]->setText("65535");
        form->cbUseSafeDOTimer->setChecked(true);
        form->edDOTimeOut->setText(timeOut);
        form->btnWriteConfig->click();
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать конфигурацию?"});
        // The write to 115 is the last of the sequence, so once it is in, the log compared below
        // is complete.
        QVERIFY(Module->WaitForRequest(6, 115));
        // The order is fixed: interface settings, delay, the safe-state block in one piece, then
        // the store command. Outputs 1 and 3 were not edited and go back with the 4000 that was
        // read.
        QCOMPARE(Writes(*Module), (QStringList{"16@8[8,12]", "6@124[30]",
                                               QStringLiteral("16@44[4000,20000,4000,65535,1,%1]").arg(written),
                                               "6@115[1]"}));
        QVERIFY(Module->WaitForRequest(3, 44, 6));  // the read-back
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 2000);
        // The field ends up with the limited value, not the typed one: 70000 typed becomes 60000
        // after the read-back.
        QTRY_COMPARE_WITH_TIMEOUT(form->edDOTimeOut->text(), QString::number(written), 2000);
        QVERIFY(form->btnWriteConfig->isEnabled());
    }

    // Calibration page: coefficients read, typed, written with the factory number and stored.
    void ao4CalibrationWrite()
    {
        // The factory number is 32 bits wide, low word first: 0x2345 and 1 make 0x00012345 =
        // 74565, the serial number given to Open() below.
        Module->SetRegisters(1, {0x2345, 1});
        // Four coefficients at 28 to 35, as floats with the low word first: 1.0, 2.0, 0.5 and
        // -1.0. They fill column 1 of the grid, rows 1 to 4; row 0 is the header.
        Module->SetRegisters(28, {0, 16256, 0, 16384, 0, 16128, 0, 49024});
        // Four offsets at 36 to 43 for column 2: 0, 0.25, -0.1 and 1.5. The pair 52429, 48588 is
        // 0xBDCCCCCD, the float nearest to -0.1.
        Module->SetRegisters(36, {0, 0, 0, 16000, 52429, 48588, 0, 16320});
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(16, 74565);
        form->SelectPageForMode();
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(4, 1)->text(), QStringLiteral("-1,000000"), 2000);
        QCOMPARE(form->sgCoefs->item(2, 2)->text(), QStringLiteral("0,250000"));
        QCOMPARE(form->sgCoefs->item(3, 2)->text(), QStringLiteral("-0,100000"));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("74565"));
        QCOMPARE(Services.SerialNumbers.last(), 74565u);

        form->sgCoefs->item(1, 1)->setText("1,5");
        form->sgCoefs->item(1, 2)->setText("-0,5");
        // The largest 32-bit number must pass unharmed: both words become 65535.
        form->edDeviceFactoryNumber->setText("4294967295");
        Module->ClearRequests();
        form->btnWriteCalibrVals->click();
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(Module->WaitForRequest(6, 115));
        // Just the first pair of each block differs from what was read: 16320 (0x3FC0) is 1.5 and
        // 48896 (0xBF00) is -0.5. The untouched cells return bit for bit, including -0.1, although
        // the grid shows six decimals.
        QCOMPARE(Writes(*Module), (QStringList{"16@1[65535,65535]", "16@28[0,16320,0,16384,0,16128,0,49024]",
                                               "16@36[0,48896,0,16000,52429,48588,0,16320]", "6@115[1]"}));
        QVERIFY(Module->WaitForRequest(3, 36, 8));  // the read-back

        // A cell that is no number refuses the write with the bad-number message.
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 2000);
        Services.Boxes.clear();
        Module->ClearRequests();
        form->sgCoefs->item(2, 1)->setText("abc");
        form->btnWriteCalibrVals->click();
        // This is the sole box: the cells are checked before the confirmation is asked, and the
        // wrong text stays in place for the user to correct.
        QCOMPARE(Services.BoxTexts(), QStringList{"Введено неверное число с плавающей запятой."});
        QCOMPARE(form->sgCoefs->item(2, 1)->text(), QStringLiteral("abc"));
        QVERIFY(!Module->WaitForRequest(IsWrite, 100));
    }

    void ao4Recalculation_data()
    {
        // The readings are what was measured at the nominal 4 and 20 mA. The coefficient is 16 /
        // (high - low) and the offset is 4 - low * coefficient.
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("coefficient");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("message");
        QTest::newRow("nominal") << "4" << "20" << "1,000000" << "0,000000" << "";
        QTest::newRow("shifted") << "4,1" << "20,1" << "1,000000" << "-0,100000" << "";
        // 16 / (20.16 - 4) = 0.990099, and 4 - 4 * 0.990099 = 0.039604.
        QTest::newRow("steeper") << "4" << "20,16" << "0,990099" << "0,039604" << "";
        // Equal readings make the divisor 0; the row keeps the 7 and 8 filled in beforehand.
        QTest::newRow("flat") << "5" << "5" << "7" << "8" << "Математика: на ноль делить нельзя!";
        QTest::newRow("zero reading") << "0" << "0" << "7" << "8" << "Математика: на ноль делить нельзя!";
        QTest::newRow("not a number") << "4.1" << "20" << "7" << "8" << "Введено неверное число с плавающей запятой.";
    }

    // Row 3 holds the case; rows 1-2 (readings 4 and 20) come before it, row 4 after it.
    void ao4Recalculation()
    {
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(QString, coefficient);
        QFETCH(QString, offset);
        QFETCH(QString, message);
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(0);
        // 7 and 8 are markers that no case yields as a result, so a cell still holding them was
        // not recalculated.
        for (int r = 1; r <= 4; ++r) {
            form->sgCoefs->item(r, 1)->setText("7");
            form->sgCoefs->item(r, 2)->setText("8");
        }
        form->sgCalibarationTable->item(3, 1)->setText(low);
        form->sgCalibarationTable->item(3, 2)->setText(high);
        form->btnRecalc->click();
        QCOMPARE(Services.BoxTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(form->sgCoefs->item(3, 1)->text(), coefficient);
        QCOMPARE(form->sgCoefs->item(3, 2)->text(), offset);
        // The two failures stop at different points. A bad number is found before any row is
        // calculated, so row 2 keeps its 7. A division by zero stops at row 3: rows 1 and 2 are
        // already done and row 4 is not reached.
        const bool ran = message != QStringLiteral("Введено неверное число с плавающей запятой.");
        QCOMPARE(form->sgCoefs->item(2, 1)->text(), ran ? QStringLiteral("1,000000") : QStringLiteral("7"));
        QCOMPARE(form->sgCoefs->item(4, 1)->text(), message.isEmpty() ? QStringLiteral("1,000000") : QStringLiteral("7"));
        // Recalculation changes the grid alone; sending the result takes a separate write.
        QVERIFY(!Module->WaitForRequest(IsWrite, 50));
    }

    void ao4GridColours_data()
    {
        QTest::addColumn<bool>("coefficients");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // The cell fades from white to red with the distance from its nominal value, fully red at
        // a distance of 1. Here the distance is 0.5, so green and blue are 255 * 0.5 = 127,
        // rounded down.
        QTest::newRow("4,5 at 4 mA") << false << 1 << "4,5" << QColor(255, 127, 127);
        QTest::newRow("nominal 4 mA") << false << 1 << "4" << QColor(255, 255, 255);
        QTest::newRow("19 at 20 mA") << false << 2 << "19" << QColor(255, 0, 0);
        QTest::newRow("21 at 20 mA") << false << 2 << "21" << QColor(255, 0, 0);
        QTest::newRow("letters") << false << 1 << "abc" << QColor(255, 0, 0);
        // The nominal coefficient is 1, so the distance is 0.25 and 255 * 0.75 gives 191. For
        // offsets the nominal value is 0.
        QTest::newRow("coefficient 1,25") << true << 1 << "1,25" << QColor(255, 191, 191);
        QTest::newRow("offset 0") << true << 2 << "0" << QColor(255, 255, 255);
        // An invalid colour stands for the grid's own button colour, which is not known until the
        // window exists.
        QTest::newRow("empty") << true << 2 << "" << QColor();
    }

    // Painted cells; painting never changes a text.
    void ao4GridColours()
    {
        QFETCH(bool, coefficients);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(16);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QTableWidget *grid = coefficients ? form->sgCoefs : form->sgCalibarationTable;
        grid->item(2, column)->setText(text);
        const QColor expected = colour.isValid() ? colour : grid->palette().color(QPalette::Button);
        QCOMPARE(CellColour(grid, 2, column), expected);
        QCOMPARE(grid->item(2, column)->text(), text);
        QCOMPARE(CellColour(grid, 0, column), grid->palette().color(QPalette::Button));   // header row
    }

    // Selecting a reading drives its output; the popup recalculates that one value and writes.
    void ao4SelectCellAndN1()
    {
        // Serial number 5 is given to the model here and to the registers on the next line, so
        // that both agree when the factory number is written later.
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(16, 5);
        Module->SetRegisters(1, {5, 0});
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(!form->N1->isVisible());
        // Called directly because the hidden action cannot be reached through the menu.
        form->N1Click();    // no cell selected yet: nothing
        QVERIFY(!Module->WaitForRequest(IsWrite, 100));

        QTableWidget *grid = form->sgCalibarationTable;
        grid->item(2, 1)->setText("4,1");
        Module->ClearRequests();
        // A real click in the middle of the cell, since selecting the cell is what drives the
        // output.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 1)).center());
        // Row 2 is output 2, whose set point is at 10 + 2 * 1 = 12. The value sent is the nominal
        // 4.0 (0x40800000), not the reading 4,1 in the cell.
        QVERIFY(Module->WaitForRequest(16, 12, 2));
        QCOMPARE(Module->Registers(12, 2), (std::vector<uint16_t>{0, 0x4080}));
        QVERIFY(form->N1->isVisible());
        QCOMPARE(form->N1->text(), QStringLiteral("Рассчитать смещение >"));
        QCOMPARE(CellColour(grid, 2, 1), QColor(193, 255, 209));   // selected

        QTRY_VERIFY_WITH_TIMEOUT(form->SelectedCellDriven(), 5000);    // computed only once the module answered
        Module->ClearRequests();
        form->N1->trigger();
        // The offset is nominal minus reading, 4 - 4.1 = -0.1; the coefficient cell, still 0 from
        // the module, plays no part.
        QCOMPARE(form->sgCoefs->item(2, 2)->text(), QStringLiteral("-0,100000"));
        QVERIFY(Module->WaitForRequest(6, 115));
        const QStringList writes = Writes(*Module);
        // The popup runs the same sequence as the write button: factory number, coefficients,
        // offsets, store. In the offset block just the second pair, that of output 2, is changed.
        QCOMPARE(writes.size(), 4);
        QCOMPARE(writes[0], QStringLiteral("16@1[5,0]"));
        QCOMPARE(writes[2], QStringLiteral("16@36[0,0,52429,48588,0,0,0,0]"));

        grid->item(4, 2)->setText("20,5");
        Module->ClearRequests();
        // Column 2 is the 20 mA reading, so the output is driven to 20.0 (0x41A0) and the action
        // now offers the coefficient instead of the offset.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(4, 2)).center());
        QVERIFY(Module->WaitForRequest(16, 16, 2));
        QCOMPARE(Module->Registers(16, 2), (std::vector<uint16_t>{0, 0x41A0}));
        QCOMPARE(form->N1->text(), QStringLiteral("Рассчитать коэфицеиент >"));
        QTRY_VERIFY_WITH_TIMEOUT(form->SelectedCellDriven(), 5000);
        form->N1->trigger();
        // The coefficient is nominal over reading: 20 / 20.5 = 0.975610.
        QCOMPARE(form->sgCoefs->item(4, 1)->text(), QStringLiteral("0,975610"));
    }

    // Configuration and adjustment files through the window; the serial-number question.
    void ao4Files()
    {
        Module->SetRegisters(1, {5, 0});
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(16, 5);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(Module->WaitForRequest(3, 44, 6));
        // The zeros from the module must be in the grid before recalculating; a late reply would
        // overwrite the result that is to be saved.
        QTRY_COMPARE(form->sgCoefs->item(1, 1)->text(), QStringLiteral("0,000000"));   // the module's
        form->sgCalibarationTable->item(1, 1)->setText("4,1");
        form->sgCalibarationTable->item(1, 2)->setText("20,1");
        form->btnRecalc->click();
        const QString path = Dir.filePath("ao4.zvcal");
        // The hook takes the place of the file dialog. It is static and holds a reference to the
        // local path, so it has to be cleared again before the test ends.
        TformPlc2AnalogOutput::SetSaveFileNameHook([&](auto &&...) { return path; });
        form->SaveToFile();
        TformPlc2AnalogOutput::SetSaveFileNameHook({});

        Model.reset();
        form.reset();
        // A second window for a module with serial number 6, while the file was saved for number
        // 5; the difference brings up the question answered with Yes below.
        auto other = Open<TDevicePlc2AO4, TformPlc2AO4>(16, 6);
        Services.Answers = {QMessageBox::Yes};
        Module->ClearRequests();
        // A file that does not exist leads to no message at all, and the prepared answer stays
        // unused for the real load.
        other->LoadFromFile(Dir.filePath("AO4.ZVCAL.missing"));
        QVERIFY(Services.Boxes.isEmpty());
        other->LoadFromFile(path);
        QCOMPARE(other->pcMainPanel->currentWidget(), other->tsCalibration);
        // Readings come back from the file with six decimals, so the typed 4,1 reads 4,100000.
        QCOMPARE(other->sgCalibarationTable->item(1, 1)->text(), QStringLiteral("4,100000"));
        QCOMPARE(other->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
        QTRY_COMPARE(Services.BoxTexts(), QStringList{"Серийный номер модуля в файле не совпадает с номером "
                                                      "подключенного модуля. Загрузить серийный номер из файла?"});
        QCOMPARE(other->edDeviceFactoryNumber->text(), QStringLiteral("5"));    // the file's module
        // Loading writes nothing, and no read of the module replaces what was loaded.
        QVERIFY(!Module->WaitForRequest([](const Request &r) { return IsWrite(r) || r.Address == 28; }, 300));
        QCOMPARE(other->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
    }

    void ao4uMonitoring()
    {
        // One mode register per output from 10 on. As the checks below show, 5 is a current range
        // in mA, 0 and the other two are voltages, 8 being 1..5 V and 9 being 0..5 V.
        Module->SetRegisters(10, {5, 0, 8, 9});
        // On this module the set points start at 18, two registers each, low word first as on the
        // AO-4.
        Module->SetRegisters(18, {0, 16800, 0, 16528, 0, 0, 0, 0x4148});
        // Status registers 30 to 33, one per output. Here the output that reports 1 turns red,
        // while 0, 2 and 0xFFFF leave the picture green.
        Module->SetRegisters(30, {1, 0, 2, 0xFFFF});
        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(0);
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(form->imgAoErr[0]), 2000);
        QVERIFY(IsGreen(form->imgAoErr[1]));
        QVERIFY(IsGreen(form->imgAoErr[2]));
        QVERIFY(IsGreen(form->imgAoErr[3]));
        QCOMPARE(form->edCurrentAO[0]->text(), QStringLiteral("20,000"));
        QCOMPARE(form->edCurrentAO[3]->text(), QStringLiteral("12,500"));
        // The configuration read on adoption gives the set points their units.
        QTRY_COMPARE_WITH_TIMEOUT(form->lbCurrentAO[0]->text(), QStringLiteral("AO1 (мА)"), 2000);
        QCOMPARE(form->lbCurrentAO[1]->text(), QStringLiteral("AO2 (В)"));
        QCOMPARE(form->lbCurrentAO[2]->text(), QStringLiteral("AO3 (В)"));
        QCOMPARE(form->cbAOMode[2]->currentText(), QStringLiteral("1..5 В"));
        QCOMPARE(form->cbAOMode[3]->currentText(), QStringLiteral("0..5 В"));

        // The picture has to follow the status back to green as well, not just latch the fault.
        Module->SetRegister(30, 0);
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(form->imgAoErr[0]), 2000);
        Module->ClearRequests();
        QLineEdit *edit = form->edCurrentAO[2];
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "12,5");
        QTest::keyClick(edit, Qt::Key_Return);
        // Output 3 is at 18 + 2 * 2 = 22, and 16712 is 0x4148, the high word of 12.5.
        ExpectWrites({"16@22[0,16712]"});
    }

    void ao4uSafeValueClamp_data()
    {
        // The item is the row in the mode list, not the number written to the module: item 4, for
        // example, is mode 5. Safe values are in thousandths of a mA or V.
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("written");
        QTest::newRow("4..20 mA high") << 4 << "30000" << 20000;
        QTest::newRow("4..20 mA low") << 4 << "100" << 4000;
        // Negative values go out in two's complement: -20000 is limited to -10000, sent as 65536 -
        // 10000 = 55536.
        QTest::newRow("-10..10 V") << 3 << "-20000" << (65536 - 10000);
        // 0xEC78 is 60536, that is 65536 - 5000: the exact limit is kept.
        QTest::newRow("-5..5 V kept") << 2 << "-5000" << 0xEC78;
        QTest::newRow("1..5 V") << 7 << "500" << 1000;
        QTest::newRow("0..5 V") << 0 << "-1" << 0;
        QTest::newRow("0..24 mA") << 6 << "30000" << 24000;
        QTest::newRow("0..10 V") << 1 << "10001" << 10000;
    }

    // Each output's safe value is kept within the range of the mode chosen with it.
    void ao4uSafeValueClamp()
    {
        QFETCH(int, item);
        QFETCH(QString, text);
        QFETCH(int, written);
        Module->SetRegisters(8, {2, 4});
        Module->SetRegister(124, 5);
        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(1);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QVERIFY(Module->WaitForRequest(3, 26, 11));
        QTRY_VERIFY_WITH_TIMEOUT(form->cbAOMode[0]->isEnabled(), 2000);
        // The configuration shown, as a user sees it before changing it.
        QTRY_VERIFY(form->GetDevice()->UnreadConfiguration().empty());
        // Output 2 alone is changed, so the zeros of the other outputs in the expected writes show
        // that its mode and limit do not spill over to them.
        form->cbAOMode[1]->setCurrentIndex(item);
        form->edSafeAO[1]->setText(text);
        form->edDOTimeOut->setText("1500");
        form->cbUseSafeDOTimer->setChecked(true);
        Module->ClearRequests();
        form->btnWriteConfig->click();
        QVERIFY(Module->WaitForRequest(6, 115));
        // Translates the list row to the module's mode number, so the expected text follows the
        // same table as the window.
        const uint16_t mode = TformPlc2AO4U::ItemMode(item);
        // The block from 26 holds 11 registers: the safe value of output 2 is the second one, and
        // the timer switch and its time-out are the last two.
        QCOMPARE(Writes(*Module), (QStringList{"16@8[2,4]", "6@124[5]", QStringLiteral("16@10[0,%1,0,0]").arg(mode),
                                               QStringLiteral("16@26[0,%1,0,0,0,0,0,0,0,1,1500]").arg(written),
                                               "6@115[1]"}));
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 2000);
    }

    // Channel, mode and point choices, steps and resets with their refusals and questions.
    void ao4uAdjustment()
    {
        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(16);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(Module->WaitForRequest(3, 37, 64));
        Module->ClearRequests();

        // No channel is chosen yet, so both step buttons, the channel reset and the keypad plus
        // are refused with a message and send nothing.
        form->btnRegPlus->click();
        form->btnRegMinus->click();
        form->Button1->click();
        form->btnRegPlus->setFocus();
        QTest::keyClick(form->btnRegPlus, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(Services.BoxTexts(), (QStringList{"Выберете канал для регулировки!", "Выберете канал для регулировки!",
                                                   "Выберете канал для сброса!", "Выберете канал для регулировки!"}));
        // The answers are used up in order: the first click on Button3 is declined and sends
        // nothing, the second is accepted and sends command 3.
        Services.Answers = {QMessageBox::No, QMessageBox::Yes};
        form->Button3->click();
        form->Button3->click();
        ExpectWrites({"6@35[3]"});

        Module->ClearRequests();
        // Mode and point are just remembered while no channel is chosen; they are sent together
        // with the channel.
        form->rbAOMode[4]->click();         // "4 .. 20 мА"
        form->rbRegulationMax->click();
        QVERIFY(!Module->WaitForRequest(IsWrite, 100));
        form->rbActivateAO[1]->click();     // "АО2"
        // Steps sent before the module has taken the channel would not be accepted by the window,
        // so the test waits here.
        QTRY_VERIFY_WITH_TIMEOUT(form->AdjustChannelTaken(), 5000);   // the steps wait for the module's answer
        form->btnRegPlus->click();
        form->btnRegMinus->click();
        Services.Answers = {QMessageBox::No, QMessageBox::Yes};
        form->Button1->click();
        form->Button1->click();
        form->sgREGSTable->setFocus();
        QTest::keyClick(form->sgREGSTable, Qt::Key_Minus, Qt::KeypadModifier);
        // Same key without the keypad modifier: it must not add a step to the list below.
        QTest::keyClick(form->sgREGSTable, Qt::Key_Minus);      // not the keypad
        // Choosing output 2 sends its index 1 to 34, mode 5 to 11 (10 + 1) and the maximum point
        // to 36. Then register 35 gets 1 for plus, 2 for minus, 4 for the confirmed reset and 2
        // for the keypad minus; the declined reset leaves no trace.
        ExpectWrites({"6@34[1]", "6@11[5]", "6@36[1]", "6@35[1]", "6@35[2]", "6@35[4]", "6@35[2]"});

        // Elsewhere the keypad keys do nothing here.
        Module->ClearRequests();
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        // The focus is in a set point field, where a keypad plus is ordinary input.
        form->edCurrentAO[0]->setFocus();
        QTest::keyClick(form->edCurrentAO[0], Qt::Key_Plus, Qt::KeypadModifier);
        QVERIFY(!Module->WaitForRequest([](const Request &r) { return r.Address == 35; }, 200));
    }

    // The 64 adjustment registers: shown on adoption, refreshed on request, saved (refused while
    // none were read), and loaded back into the module only from a complete file.
    void ao4uAdjustmentRegisters()
    {
        // Each value equals its index, so a shifted or swapped register would show. Index i is
        // register 37 + i and grid row i + 1.
        std::vector<uint16_t> values(64);
        for (size_t i = 0; i < 64; ++i)
            values[i] = uint16_t(i);
        // The same bits are shown in two ways: register 3 is signed and reads -1, register 43 is
        // unsigned and reads 65535.
        values[3] = 0xFFFF;
        values[43] = 0xFFFF;
        const QString path = Dir.filePath("ao4u.zvcal");

        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(16);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        TformPlc2AnalogOutput::SetSaveFileNameHook([&](auto &&...) { return path; });
        // Not read yet (the read on adoption is still to come back): the save is refused, naming them.
        form->SaveToFile();
        QCOMPARE(Services.BoxTexts(), QStringList{QStringLiteral("Данные регулировки не прочитаны из модуля: "
                                                                 "регистры 37–100. ")
                                                  + TDeviceForm::SaveReadAgainText});
        QVERIFY(!QFile::exists(path));
        // The new values are set after the read on adoption was received, so they reach the grid
        // through the update button.
        QVERIFY(Module->WaitForRequest(3, 37, 64));
        Module->SetRegisters(37, values);
        Services.Boxes.clear();
        form->btnUpdateREGS->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->sgREGSTable->item(4, 1)->text(), QStringLiteral("-1"), 2000);
        QCOMPARE(form->sgREGSTable->item(44, 1)->text(), QStringLiteral("65535"));
        QCOMPARE(form->sgREGSTable->item(64, 0)->text(), QStringLiteral("N 64"));
        form->SaveToFile();
        TformPlc2AnalogOutput::SetSaveFileNameHook({});
        QVERIFY(Services.Boxes.isEmpty());
        QVERIFY(QFile::exists(path));

        // Back into a module whose registers differ: one write of 64 registers, then the store.
        Module->SetRegisters(37, std::vector<uint16_t>(64, 7));
        Module->ClearRequests();
        form->LoadFromFile(path);
        // The expected text is built from the same vector that filled the module, so the values
        // pass through grid, file and write without loss.
        ExpectWrites({"16@37[" + [&] {
                          QStringList texts;
                          for (uint16_t v : values)
                              texts << QString::number(v);
                          return texts.join(',');
                      }() + "]",
                      "6@115[1]"});
        QCOMPARE(Module->Registers(37, 64), values);

        // A file without register 63: refused, nothing written, the grid as it was.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        // Cuts out the entry with index 63, whose value is also 63, leaving well-formed XML with
        // 63 of the 64 registers.
        text.remove(QRegularExpression(QStringLiteral("<Calibrs portID=\"63\">\\s*<Value>63</Value>\\s*</Calibrs>")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        Services.Boxes.clear();
        Module->ClearRequests();
        form->LoadFromFile(path);
        QVERIFY(Services.BoxTexts().contains(QStringLiteral("Не удалось загрузить данные")));
        // Compared after two more polls, so a partial write would have been seen.
        ExpectWrites({});
        QCOMPARE(form->sgREGSTable->item(4, 1)->text(), QStringLiteral("-1"));
    }

    void safeStatesSwitchInTitleLine_data()
    {
        QTest::addColumn<bool>("universal");
        QTest::newRow("AO-4") << false;
        QTest::newRow("AO-4U") << true;
    }

    // The switch of the safe states stands on its group's title line, over the title's trailing
    // blanks, and takes a click there.
    void safeStatesSwitchInTitleLine()
    {
        QFETCH(bool, universal);
        // Held by the base class, because the group and its switch are common to both windows and
        // the checks below are the same.
        std::unique_ptr<TformPlc2AnalogOutput> form;
        if (universal)
            form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(1);
        else
            form = Open<TDevicePlc2AO4, TformPlc2AO4>(1);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QGroupBox *group = form->gbSafeStates;
        QCheckBox *box = form->cbUseSafeDOTimer;
        QTRY_VERIFY(box->isVisible() && box->isEnabled());
        // Clicked once it shows the module's value: a switch never read shows neither on nor off.
        QTRY_VERIFY(box->checkState() != Qt::PartiallyChecked);
        QCOMPARE(box->parentWidget(), group);
        // The words stand in the group's title; a text of its own would be painted over that
        // title.
        QVERIFY(box->text().isEmpty());
        // Returns a description of what is out of place, empty when the switch sits correctly, so
        // a failure tells the reason.
        const QString misplaced = TitleSwitchMisplaced(group, box);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        const bool was = box->isChecked();
        // The click goes through the switch's place on the screen; toggling it in code would
        // succeed even if the group covered it.
        UserInput::ClickButton(box);
        QCOMPARE(box->isChecked(), !was);
    }

    void followsWorkModeChange_data()
    {
        // The mode the module reports, whether the service file holds the unlock constant, and the
        // writes expected in answer. The entry 16@6 stands without its values, which are cut from
        // the log before comparing.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("unlockConstant");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("configuration") << 1 << false << QStringList{"6@5[1]"};
        QTest::newRow("adjustment") << 16 << true << QStringList{"16@6", "6@5[16]"};
        QTest::newRow("adjustment locked") << 16 << false << QStringList{};
    }

    // A work mode the module reports for the first time is written back (adjustment unlocked
    // first) and the module identified again; without the unlock constant nothing is written.
    void followsWorkModeChange()
    {
        QFETCH(int, mode);
        QFETCH(bool, unlockConstant);
        QFETCH(QStringList, writes);
        const QString serviceFile = Dir.filePath("service.ini");
        QFile file(serviceFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(unlockConstant ? "[Service]\nUnlockConstant=0x1234\n" : "[Service]\n");
        file.close();
        // Chosen before the window opens, so that the constant is already available when the mode
        // change is noticed.
        TServiceFile::UseFile(serviceFile);
        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(0);
        // Changed after the window has opened in mode 0; together with the last seen mode reset by
        // init() this makes the value a new one at the next poll.
        Module->SetRegister(5, uint16_t(mode));
        if (writes.isEmpty()) {
            // Nothing is sent in the locked case, so the log entry is the sign that the change was
            // noticed.
            QTRY_VERIFY_WITH_TIMEOUT(!Services.Log.isEmpty(), 2000);
            QCOMPARE(Services.LogTexts(), QStringList{TWorkModeSwitch::LockedText()});
        } else {
            // The identification read of registers 0 to 7 follows the mode write, so the writes
            // are all in the log by then.
            QVERIFY(Module->WaitForRequest(3, 0, 8));
        }
        QStringList sent = Writes(*Module);
        for (QString &line : sent)
            if (line.startsWith("16@6["))
                line = "16@6";
        QCOMPARE(sent, writes);
        // A file that does not exist leaves later tests without an unlock constant.
        TServiceFile::UseFile(Dir.filePath("none.ini"));
    }

    // The window does not close while a write runs, and asks before it closes.
    void closing()
    {
        Module->SetRegisters(8, {2, 4});
        auto form = Open<TDevicePlc2AO4, TformPlc2AO4>(1);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 2000);
        // Long enough for the write to be still under way when close() is called right after the
        // click.
        form->ConfigWriter->SetStepInterval(300);
        form->btnWriteConfig->click();
        QVERIFY(form->IsWriting());
        QVERIFY(!form->close());
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 3000);
        // Removes the confirmation of the configuration write, so that just the closing questions
        // are compared.
        Services.Boxes.clear();
        // Cancel keeps the window open and Ok lets it close, so the question has to appear twice.
        Services.Answers = {QMessageBox::Cancel, QMessageBox::Ok};
        QVERIFY(!form->close());
        QVERIFY(form->close());
        QCOMPARE(Services.BoxTexts(), (QStringList{"Завершить работу с модулем?", "Завершить работу с модулем?"}));
    }

    // Files need the work mode that can use them; the extension's letter case does not matter.
    void loadNeedsWorkMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("boxes");
        // A refusal gives two boxes in this order: the reason, then the general failure. An
        // unknown extension gets the second one alone.
        const QStringList configure{"Следует перейти в режим конфигурации!", "Не удалось загрузить данные"};
        const QStringList unavailable{"Данный функционал недоступен!", "Не удалось загрузить данные"};
        QTest::newRow("configuration in mode 0") << 0 << "zvconf" << configure;
        QTest::newRow("configuration in mode 1") << 1 << "ZvConf" << QStringList{};
        QTest::newRow("adjustment in mode 1") << 1 << "zvcal" << unavailable;
        QTest::newRow("adjustment in mode 16") << 16 << "ZVCAL" << QStringList{};
        QTest::newRow("monitoring in mode 0") << 0 << "zvval" << QStringList{};
        QTest::newRow("other extension") << 16 << "xml" << QStringList{"Не удалось загрузить данные"};
    }

    void loadNeedsWorkMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, extension);
        QFETCH(QStringList, boxes);
        // A model without a link is enough to produce a valid file of each kind, so a refusal
        // below is due to the mode or the extension.
        TDevicePlc2AO4U source(nullptr, nullptr);
        // The name keeps the letter case of the data row, which the window has to cope with; the
        // lower-case copy serves the test's own choices.
        const QString path = Dir.filePath("file." + extension);
        const QString lower = extension.toLower();
        QVERIFY(lower == "zvconf" ? source.SaveConfigurationFile(path)
                : lower == "zvval" ? source.SaveMonitoringFile(path) : source.SaveCalibrationFile(path));
        auto form = Open<TDevicePlc2AO4U, TformPlc2AO4U>(mode);
        // Set points are checked against the outputs' modes, which the window reads as it adopts its model.
        if (lower == "zvval")
            QTRY_VERIFY_WITH_TIMEOUT(std::static_pointer_cast<TDevicePlc2AO4U>(Model)->ModuleMode[3].has_value(), 3000);
        form->LoadFromFile(path);
        QCOMPARE(Services.BoxTexts(), boxes);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAnalogOutputWindows)
#include "tst_AnalogOutputWindows.moc"
