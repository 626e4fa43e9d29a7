// The controller windows on a real link to the simulated module (Modbus TCP), under the offscreen
// platform, with a recording shell: work modes, polling, lamps and values, outputs and the clock,
// the configuration and adjustment writes, the grid colours, files and closing.
#include "EventWait.h"
#include "HeldReply.h"
#include "ModelLink.h"
#include "PictureProbe.h"
#include "RecordingWindowServices.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/UiNumber.h"
#include "link/ModbusTcpConnection.h"
#include "modules/controller/DevicePlcM4.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcM4.h"
#include "modules/controller/frmPlcM7.h"
#include "platform/BalloonHint.h"
#include "settings/OptionsStorage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <memory>

using Request = SimulatedModule::Request;
using Words = std::vector<uint16_t>;

namespace {

// Lists the register reads (function 3) the module has received as "address:count", skipping
// address 1000. Duplicates are dropped and the first occurrence keeps its place, so the text shows
// the order in which the blocks were first asked for, however often polling repeated them.
QString ReadsText(const SimulatedModule &module)
{
    QStringList reads;
    for (const Request &r : module.Requests())
        if (r.Function == 3 && r.Address != 1000)
            reads << QStringLiteral("%1:%2").arg(r.Address).arg(r.Count);
    reads.removeDuplicates();
    return reads.join(' ');
}

// Gives the tag name of the last element inside Device, which tells what kind of data a saved file
// holds. A file that can't be opened or parsed gives an empty string, as does a missing Device, so
// a comparison with a section name fails instead of crashing.
QString Section(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDomDocument document;
    if (!document.setContent(file.readAll()))
        return {};
    const QDomElement device = document.documentElement().firstChildElement(QStringLiteral("Device"));
    return device.lastChildElement().tagName();
}

} // namespace

// Qt Test runs init() before and cleanup() after every test function and every data row, so each
// one gets a new module, options object and recording shell. A test calls Open() to build the
// model and its window. It then acts on the controls and compares three things: the requests the
// module received, the model's fields and the recorded message boxes.
class TestControllerWindows : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlcController> Model;
    // Keeps a plain pointer to the options object below, so init() must set it again whenever
    // Options is replaced.
    TRecordingWindowServices Services;
    std::unique_ptr<TOptionsStorage> Options;
    QTemporaryDir Dir;

    // Builds a model in the given work mode and an active window showing it. The model is stored
    // in the fixture, where the lookup given to StartModule() finds it, and the caller owns the
    // window. Without a link of its own the model uses the fixture's. SetDevice() comes last, so
    // the tests start right after the window got its model, before any wait for a reply.
    template <class TForm = TformPlcM7, class TModel = TDevicePlcM7>
    std::unique_ptr<TformPlcController> Open(int32_t workMode, bool office = false,
                                             std::shared_ptr<TConnectionInterface> link = {})
    {
        Options->OfficeMode = office;
        TDevice identifying;
        identifying.WorkMode = workMode;
        Model = std::make_shared<TModel>(link ? link : Link, &identifying);
        auto form = std::make_unique<TForm>(Services);
        // The unique_ptr owns the window. If close() deleted it as well, it would be destroyed
        // twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(1100, 700);
        form->show();
        form->activateWindow();
        // Focus checks and key presses depend on an active window. A failure here only warns,
        // because many tests don't need focus.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("window not active");
        form->SetDevice(Model);
        return form;
    }

    // Finds a control by its object name at any depth below the form. A wrong name ends the whole
    // run with that name in the message, so callers can use the result without a null check.
    template <class T>
    T *Child(QWidget *form, const QString &name)
    {
        T *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no control %s", qPrintable(name));
        return child;
    }

    // Focus is moved first, as it would be for a user. This matters for fields that a poll may
    // rewrite while they are not focused.
    static void PressEnter(QWidget *widget)
    {
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
    }

private slots:
    // The recording shell is replaced first, which drops the boxes and answers left by the
    // previous test. The close question is turned off so that windows can close without a recorded
    // box; closing() turns it on itself.
    void init()
    {
        Services = TRecordingWindowServices();
        Options = std::make_unique<TOptionsStorage>(Dir.filePath(QStringLiteral("Options.ini")));
        Options->ShowDeviceCloseConfirmation = false;
        Services.OptionsStorage = Options.get();
        // The lambda reads the Model member each time it is called, so a test that swaps the model
        // needs no new registration. Address 0 gets no model.
        StartModule([this](const TConnectionQueueElement &e) -> TDevice * { return e.Address != 0 ? Model.get() : nullptr; });
    }

    // The tests hold their windows in local variables, so the window is already gone here. The
    // save hook is removed because files() installs one that refers to its own locals, which no
    // longer exist. The model is released before the module stops.
    void cleanup()
    {
        TformPlcController::SetSaveFileNameHook({});
        Model.reset();
        StopModule();
    }

    // Editing depends on the mode alone, while the adjustment tab needs both mode 16 and the
    // office flag. With mode 16 and no flag the fields are editable but the tab stays hidden.
    void workModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("office");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("adjustment");
        QTest::newRow("monitoring") << 0 << true << false << false;
        QTest::newRow("configuration") << 1 << true << true << false;
        QTest::newRow("adjustment without office flag") << 16 << false << true << false;
        QTest::newRow("adjustment with office flag") << 16 << true << true << true;
    }

    // Checks the controls straight after SetDevice(), then the reads it caused, then a change to a
    // second model in the same window.
    void workModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, office);
        QFETCH(bool, editable);
        QFETCH(bool, adjustment);
        auto form = Open(mode, office);
        QCOMPARE(form->btnWriteConfig->isEnabled(), editable);
        QCOMPARE(Child<QComboBox>(form.get(), "cbModeAI8")->isEnabled(), editable);
        QCOMPARE(Child<QLineEdit>(form.get(), "edScalerMinAI1")->isReadOnly(), !editable);
        QCOMPARE(Child<QLineEdit>(form.get(), "edScalerMaxAI8")->isReadOnly(), !editable);
        QCOMPARE(form->PageControl1->isTabVisible(form->PageControl1->indexOf(form->tsCalibration)), adjustment);
        QCOMPARE(form->PageControl1->currentWidget(), form->tsMonitoring);
        Settle();
        // Only the leading entries are compared, because polling may add its own reads after them.
        // The configuration block must come first, and the adjustment block second if its tab is
        // shown.
        QCOMPARE(ReadsText(*Module).section(' ', 0, adjustment ? 1 : 0),
                 adjustment ? QStringLiteral("200:100 300:100") : QStringLiteral("200:100"));
        // Also rules out a later read of the adjustment block, which the comparison of the first
        // entry alone would miss.
        QVERIFY(!ReadsText(*Module).contains("300:100") || adjustment);

        // The next model (a work-mode switch to 0) takes the adjustment tab away again.
        auto next = std::make_shared<TDevicePlcM7>(Link, nullptr);
        // The fixture's model changes together with the window's, so that the lookup from init()
        // returns the model the window shows.
        Model = next;
        form->SetDevice(next);
        QVERIFY(!form->btnWriteConfig->isEnabled());
        QVERIFY(!form->PageControl1->isTabVisible(form->PageControl1->indexOf(form->tsCalibration)));
    }

    // Every 250 ms on the monitoring and adjustment tabs, never on the configuration tab.
    void polling()
    {
        // Mode 16 with the office flag is the combination that shows all three tabs.
        auto form = Open(16, true);
        QCOMPARE(form->Updater->interval(), 250);
        QSignalSpy ticks(form->Updater, &QTimer::timeout);
        for (QWidget *page : {form->tsMonitoring, form->tsCalibration, form->tsConfig}) {
            form->PageControl1->setCurrentWidget(page);
            Settle();   // a poll queued before the switch is done
            Module->ClearRequests();
            ticks.clear();
            // The timer has to tick three times on the configuration tab too. The missing read
            // there therefore comes from the page check and not from a stopped timer.
            QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
            Settle();
            const bool polled = ReadsText(*Module).contains("9:100");
            QCOMPARE(polled, page != form->tsConfig);
        }
    }

    // Puts known words into the module and checks how one poll turns them into lamps, numbers and
    // pickers. Floats and the clock take two registers with the low word first, so 0x0000, 0x3FC0
    // is 0x3FC00000, or 1.5.
    void monitoringView()
    {
        auto form = Open(0);
        // On a module no lamp shows a state before the first monitoring values.
        for (int n = 1; n <= 16; ++n)
            QVERIFY(Child<QLabel>(form.get(), QStringLiteral("imgDi%1").arg(n))->pixmap().isNull());
        QVERIFY(Child<QLabel>(form.get(), "imgAiIsBad1")->pixmap().isNull());
        // Bits 0 and 15 are set, so inputs 1 and 16 must be green and input 2 red.
        Module->SetRegister(9, 0x8001);
        // Bits 0 and 7 are set, so outputs 1 and 8 must be green and output 2 red.
        Module->SetRegister(10, 0x0081);
        Module->SetRegisters(19, {0x0000, 0x3FC0});      // AI1 1.5
        Module->SetRegisters(63, {0x0000, 0xC120});      // AI8 scaled -10
        // Both analog outputs in one block: 0x40800000 is 4 and 0x41A00000 is 20. The second is
        // the one checked in edAo2.
        Module->SetRegisters(35, {0x0000, 0x4080, 0x0000, 0x41A0});
        Module->SetRegisters(81, {0x5A5A, 0x65D0});      // 2024-02-17 07:03:54
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(Child<QLabel>(form.get(), "imgDi16")), 3000);
        QVERIFY(IsGreen(Child<QLabel>(form.get(), "imgDi1")));
        QVERIFY(IsRed(Child<QLabel>(form.get(), "imgDi2")));
        QVERIFY(IsGreen(Child<QLabel>(form.get(), "imgDo1")));
        QVERIFY(IsGreen(Child<QLabel>(form.get(), "imgDo8")));
        QVERIFY(IsRed(Child<QLabel>(form.get(), "imgDo2")));
        QVERIFY(IsGreen(Child<QLabel>(form.get(), "imgAiIsBad1")));   // every values reply clears the flag
        QCOMPARE(Child<QLineEdit>(form.get(), "edAiValueMeasured1")->text(), QStringLiteral("1,5000"));
        QCOMPARE(Child<QLineEdit>(form.get(), "edAiValueScaled8")->text(), QStringLiteral("-10,0000"));
        QCOMPARE(form->edAo2->text(), QStringLiteral("20,0000"));
        QCOMPARE(form->pickerDate->date(), QDate(2024, 2, 17));
        QCOMPARE(form->pickerTime->time(), QTime(7, 3, 54));

        // A focused set point is not overwritten.
        form->edAo1->setFocus();
        form->edAo1->setText(QStringLiteral("7"));
        // The module now holds 8 (0x41000000) for this output, so a poll that overwrote the field
        // would leave "8,0000" instead of "7".
        Module->SetRegisters(35, {0x0000, 0x4100});
        Module->ClearRequests();
        QVERIFY(Module->WaitForRequest(3, 9, 100));
        QVERIFY(Module->WaitForRequest(3, 9, 100));
        QCOMPARE(form->edAo1->text(), QStringLiteral("7"));
    }

    // Follows each way of writing from this tab: a click on a lamp, Enter in a set point, Enter in
    // a time picker and the synchronisation button. The requests are cleared before each step so
    // that the list of writes belongs to that step alone.
    void outputsAndClock()
    {
        auto form = Open(0);
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(Child<QLabel>(form.get(), "imgDo3")), 3000);     // the outputs read
        Settle();
        Module->ClearRequests();
        QTest::mouseClick(Child<QLabel>(form.get(), "imgDo3"), Qt::LeftButton);
        QVERIFY(Module->WaitForRequest(16, 35));
        // Output 3 is bit 2, hence the value 4 in register 10. A change of one output sends the
        // whole set: the digital word first, then four words for the two analog values.
        QCOMPARE(Writes(*Module), (QStringList{"6@10[4]", "16@35[0,0,0,0]"}));
        // A poll read sent before the click may have brought the old outputs back into the model; one
        // tick after the write brings the module's, which the Enter below writes again.
        QVERIFY(!OneTick(*form->Updater, *Link, *Module, SimulatedModule::Read(9, 100)).empty());
        Settle();

        // Enter in an output edit: comma decimal; a point is refused.
        Module->ClearRequests();
        form->edAo2->setText(QStringLiteral("1.5"));
        PressEnter(form->edAo2);
        QCOMPARE(Services.Boxes.size(), 1);
        QCOMPARE(Services.Boxes[0].Text, QStringLiteral("Введено неверное число с плавающей запятой."));
        QCOMPARE(Services.Boxes[0].Caption, QStringLiteral("Введены неверные данные"));
        form->edAo2->setText(QStringLiteral("12,5"));
        PressEnter(form->edAo2);
        QVERIFY(Module->WaitForRequest(16, 35));
        Settle();
        // 12.5 is 0x41480000, and its high word 0x4148 is 16712 in decimal. The digital word is
        // still 4 from the click. The list starts before the refused "1.5", so it also shows that
        // the refusal wrote nothing.
        QCOMPARE(Writes(*Module), (QStringList{"6@10[4]", "16@35[0,0,0,16712]"}));

        // The clock from the pickers, on the wall clock of the date and time picked.
        Module->ClearRequests();
        // In many European zones clocks jump from 02:00 to 03:00 on this day, so 02:30:05 doesn't
        // exist in local time. It must still reach the module unshifted.
        form->pickerDate->setDate(QDate(2024, 3, 31));
        form->pickerTime->setTime(QTime(2, 30, 5));
        PressEnter(form->pickerTime);
        QVERIFY(Module->WaitForRequest(16, 81));
        // The picked fields are counted as if they were UTC: 1711843200 is midnight of 2024-03-31,
        // and 2 h 30 min 5 s adds 9005, which gives 1711852205.
        QCOMPARE(Module->Register(81) | uint32_t(Module->Register(82)) << 16, 1711852205u);
        // The picker limits are the days of the lowest and the highest unsigned 32-bit second
        // count.
        QCOMPARE(form->pickerDate->minimumDate(), QDate(1970, 1, 1));
        QCOMPARE(form->pickerDate->maximumDate(), QDate(2106, 2, 7));
        // The last day holds the clock only up to 06:28:15.
        Module->ClearRequests();
        form->pickerDate->setDate(QDate(2106, 2, 7));
        // One second past the limit would be 4294967296, which no longer fits in 32 bits and would
        // wrap to 0. It must be refused with a message, and nothing written.
        form->pickerTime->setTime(QTime(6, 28, 16));
        PressEnter(form->pickerTime);
        QCOMPARE(Services.Boxes.size(), 2);
        QCOMPARE(Services.Boxes[1].Caption, QStringLiteral("Введены неверные данные"));
        Settle();
        QCOMPARE(Writes(*Module), QStringList{});

        // Synchronisation writes the computer's wall clock.
        Module->ClearRequests();
        const QDateTime before = QDateTime::currentDateTime();
        form->btnSyncTimestamp->click();
        QVERIFY(Module->WaitForRequest(16, 81));
        const uint32_t written = Module->Register(81) | uint32_t(Module->Register(82)) << 16;
        const QDateTime shown = PlcDateTimeFromTimestamp(written);
        // The module's clock carries wall time without a zone. The computer's date and time are
        // therefore relabelled as UTC before the comparison, or the zone offset would show up as a
        // difference. Two seconds allow for the time the write takes.
        QVERIFY(qAbs(QDateTime(before.date(), before.time(), Qt::UTC).secsTo(shown)) <= 2);
    }

    // A poll read asked before an output write is answered after the click: its old outputs must
    // not come back into the model, or the next Enter writes them to the module again.
    void lateReplyKeepsTheWrittenOutputs()
    {
        auto form = Open(0);
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(Child<QLabel>(form.get(), "imgDo3")), 3000);     // the outputs read
        Settle();
        // Regular polling is stopped and what is under way is allowed to finish, so the only poll
        // left is the one started by hand below.
        form->Updater->stop();
        Settle();
        HeldReply poll;
        Module->OnRequest(SimulatedModule::Read(9, 100), poll.Hold());
        // A single shot with no delay sends exactly one poll through the window's own timer
        // handler.
        form->Updater->setSingleShot(true);
        form->Updater->start(0);
        // The click must come after the module has received the read and before the answer leaves
        // it. Waiting here fixes that order, which free-running polling would produce only by
        // chance.
        ZV_TRY_VERIFY(poll.Reached());
        QTest::mouseClick(Child<QLabel>(form.get(), "imgDo3"), Qt::LeftButton);
        poll.Release();
        QVERIFY(Module->WaitForRequest(16, 35));
        Settle();
        // Output 3 has to be on in the model although the held reply was asked for while it was
        // off.
        QVERIFY(Model->DigitalOutputs[2]);

        Module->ClearRequests();
        form->edAo2->setText(QStringLiteral("12,5"));
        PressEnter(form->edAo2);
        QVERIFY(Module->WaitForRequest(16, 35));
        Settle();
        // Had the late reply restored the old outputs, this Enter would send 6@10[0] and switch
        // output 3 off again.
        QCOMPARE(Writes(*Module), (QStringList{"6@10[4]", "16@35[0,0,0,16712]"}));
    }

    // Two clicks on one output lamp while the first write waits for its answer: the second toggles
    // what the first asked for, not the state the lamp still shows, so the output ends where it
    // started; the model takes each state once the module has acknowledged it.
    void twoClicksBeforeTheAnswer()
    {
        auto form = Open(0);
        auto *lamp = Child<QLabel>(form.get(), "imgDo3");
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(lamp), 3000);
        Settle();
        Module->ClearRequests();
        HeldReply first;
        // Holds the answer to the first write of the digital word, so that the second click falls
        // while that write is still unanswered.
        Module->OnRequest(SimulatedModule::Write(10), first.Hold());
        QTest::mouseClick(lamp, Qt::LeftButton);
        ZV_TRY_VERIFY(first.Reached());
        // The request has arrived but is not acknowledged, so the model must still show the output
        // as off.
        QVERIFY(!Model->DigitalOutputs[2]);
        QTest::mouseClick(lamp, Qt::LeftButton);
        first.Release();
        QVERIFY(Module->WaitForRequest(SimulatedModule::Write(10, {0})));
        Settle();
        // The second click asks for 0, the opposite of the requested 4. Toggling the state shown
        // by the lamp, which was still off, would have sent 4 twice and left the output on.
        QCOMPARE(Writes(*Module), (QStringList{"6@10[4]", "16@35[0,0,0,0]", "6@10[0]", "16@35[0,0,0,0]"}));
        QVERIFY(!Model->DigitalOutputs[2]);
        QVERIFY(IsRed(lamp));
    }

    // Goes from a read through a refused write to an accepted one, and ends with a mode that the
    // list can't show. In the block at 200 the channel modes come first, one register each. The
    // minimums start at 240 and the maximums at 256, two registers per channel.
    void configurationWrite()
    {
        auto form = Open(1);
        Module->SetRegisters(200, {2, 0, 0, 0, 0, 0, 0, 1});
        Module->SetRegisters(240, {0x0000, 0x4080});      // AI1 ScaleToMin 4
        form->PageControl1->setCurrentWidget(form->tsConfig);
        // The registers were filled after SetDevice() had already asked for the block, so a second
        // read is needed to be sure the new values are shown.
        form->btnUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(form.get(), "edScalerMinAI1")->text(), QStringLiteral("4,0000"), 3000);
        // Without this wait a late reply could overwrite the fields edited below.
        Settle();   // the read of SetDevice and the one of the button are both in
        QCOMPARE(Child<QComboBox>(form.get(), "cbModeAI1")->currentIndex(), 2);
        QCOMPARE(Child<QLabel>(form.get(), "lbAiUnits1")->text(), QStringLiteral("мА"));
        QCOMPARE(Child<QLabel>(form.get(), "lbAiUnits8")->text(), QStringLiteral("В"));

        // A bad minimum in the third group: one message, nothing written, the model unchanged.
        Child<QComboBox>(form.get(), "cbModeAI1")->setCurrentIndex(3);
        Child<QLineEdit>(form.get(), "edScalerMinAI3")->setText(QStringLiteral("1.5"));
        Module->ClearRequests();
        form->btnWriteConfig->click();
        QCOMPARE(Services.Boxes.size(), 1);
        QCOMPARE(Services.Boxes[0].Text, QStringLiteral("Введено неверное число с плавающей запятой."));
        // Mode 3 was chosen in the first group, ahead of the bad field in the third. A write that
        // filled the model group by group would already have stored 3 here, so the old 2 shows
        // that the fields are checked before the model is touched.
        QCOMPARE(Model->AnalogInputConfigs[0].Mode, 2u);
        Settle();
        QCOMPARE(Writes(*Module), QStringList{});

        Child<QLineEdit>(form.get(), "edScalerMinAI3")->setText(QStringLiteral("-2"));
        Child<QLineEdit>(form.get(), "edScalerMaxAI1")->setText(QStringLiteral("100"));
        Module->ClearRequests();
        form->btnWriteConfig->click();
        QVERIFY(Module->WaitForRequest(16, 200, 100));
        QVERIFY(Module->WaitForRequest(3, 200, 100));   // read back at once
        QCOMPARE(Module->Register(200), uint16_t(3));
        QCOMPARE(Module->Registers(240, 2), (Words{0x0000, 0x4080}));
        // The minimum of the third input is at 240 + 2 * 2 = 244, and 0xC0000000 is -2.
        QCOMPARE(Module->Registers(244, 2), (Words{0x0000, 0xC000}));
        // The maximum of the first input, where 0x42C80000 is 100.
        QCOMPARE(Module->Registers(256, 2), (Words{0x0000, 0x42C8}));
        QTRY_COMPARE(Child<QLabel>(form.get(), "lbAiUnits1")->text(), QStringLiteral("мА"));

        // A mode a file brought in that no list item shows is never written.
        Model->AnalogInputConfigs[4].Mode = 7;
        form->UpdateConfigurationView();
        QCOMPARE(Child<QComboBox>(form.get(), "cbModeAI5")->currentIndex(), -1);
        Services.Boxes.clear();
        Module->ClearRequests();
        form->btnWriteConfig->click();
        QCOMPARE(Services.Boxes.size(), 1);
        Settle();
        QCOMPARE(Writes(*Module), QStringList{});
    }

    // Covers the adjustment block both ways: registers to fields, then fields to registers and
    // back. The block at 300 holds the serial number in two words, the MAC address in three,
    // sixteen coefficients as floats and four output codes.
    void calibrationWrite()
    {
        auto form = Open(16, true);
        form->PageControl1->setCurrentWidget(form->tsCalibration);
        // Nothing read yet: no value shown, the design's defaults neither.
        QCOMPARE(form->sgCalibarationTableAi->item(1, 1)->text(), QString());
        QCOMPARE(form->sgCalibarationTableAo->item(2, 2)->text(), QString());
        QCOMPARE(form->edMacAddress->text(), QString());
        // The serial number is 0x00010002, or 65538. Each MAC word carries two bytes with the low
        // one first, so 0x1A00 reads as 00:1A.
        Module->SetRegisters(300, {0x0002, 0x0001, 0x1A00, 0x3C2B, 0x5E4D});
        Module->SetRegisters(305, {0x0000, 0x3F80});
        form->btnUpdateCalibrVals->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->edSerialNumber->text(), QStringLiteral("65538"), 3000);
        QCOMPARE(form->edMacAddress->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
        QCOMPARE(form->sgCalibarationTableAi->item(1, 1)->text(), QStringLiteral("1,00000"));
        QCOMPARE(form->sgCalibarationTableAi->item(1, 2)->text(), QStringLiteral("0,00000"));

        // The default buttons fill both grids, then one coefficient is changed, so the comparison
        // below can tell a default from an edited cell.
        form->btnDefaultAi->click();
        form->btnDefaultAo->click();
        form->sgCalibarationTableAi->item(8, 2)->setText(QStringLiteral("0,5"));
        form->edSerialNumber->setText(QStringLiteral("4294967295"));
        // Mixed case on purpose: the field accepts it, and the text comes back in capitals once
        // the block has been read again.
        form->edMacAddress->setText(QStringLiteral("0A:1b:2C:3d:4E:5F"));
        Module->ClearRequests();
        form->btnWriteCalibrVals->click();
        QVERIFY(Module->WaitForRequest(16, 300, 100));
        QVERIFY(Module->WaitForRequest(3, 300, 100));
        Words expected(100, 0);
        expected[0] = expected[1] = 0xFFFF;
        expected[2] = 0x1B0A;
        expected[3] = 0x3D2C;
        expected[4] = 0x5F4E;
        // Each default coefficient is 1.0, or 0x3F800000. The low word stays 0 and the high word
        // goes to index 6, 8 and so on up to 36.
        for (int i = 0; i < 16; ++i)
            expected[size_t(6 + 2 * i)] = 0x3F80;
        // Replaces what the loop put there: the last coefficient was edited to 0.5, which is
        // 0x3F000000.
        expected[36] = 0x3F00;
        expected[37] = expected[38] = 3000;
        expected[39] = expected[40] = 17000;
        QCOMPARE(Module->Registers(300, 100), expected);
        QTRY_COMPARE_WITH_TIMEOUT(form->edMacAddress->text(), QStringLiteral("0A:1B:2C:3D:4E:5F"), 3000);
        QCOMPARE(Services.Boxes.size(), 0);
    }

    // Each row spoils one value. Output codes must be whole numbers that fit in 16 bits, the
    // serial number must fit in 32 bits, and empty text is refused. The rows named "serial" don't
    // use their column and row numbers.
    void calibrationRefused_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("output code above 65535") << "Ao" << 1 << 1 << "70000";
        QTest::newRow("fractional output code") << "Ao" << 2 << 2 << "3000,5";
        QTest::newRow("empty coefficient") << "Ai" << 2 << 8 << "";
        QTest::newRow("serial above 32 bits") << "serial" << 0 << 0 << "4294967296";
        QTest::newRow("empty serial") << "serial" << 0 << 0 << "";
    }

    void calibrationRefused()
    {
        QFETCH(QString, grid);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, text);
        auto form = Open(16, true);
        form->PageControl1->setCurrentWidget(form->tsCalibration);
        // A reply that came later would overwrite the values entered below.
        Settle();   // the first calibration reply is in
        // Everything is filled with valid values first, so the single bad one is the only possible
        // reason for the refusal.
        form->btnDefaultAi->click();
        form->btnDefaultAo->click();
        form->edSerialNumber->setText(QStringLiteral("5"));
        if (grid == "serial")
            form->edSerialNumber->setText(text);
        else
            (grid == "Ai" ? form->sgCalibarationTableAi : form->sgCalibarationTableAo)->item(row, column)->setText(text);
        Module->ClearRequests();
        form->btnWriteCalibrVals->click();
        QCOMPARE(Services.Boxes.size(), 1);
        QCOMPARE(Services.Boxes[0].Text, QStringLiteral("Введено неверное число."));
        // In the grid rows the serial number 5 was valid, yet the model must still hold 0: one bad
        // cell keeps all the fields out of the model.
        QCOMPARE(Model->CalibrationSerialNumber, 0u);
        Settle();
        QCOMPARE(Writes(*Module), QStringList{});
    }

    // Green and blue fall with the distance from 1, and a distance above 1 counts as 1. For 1,5
    // the distance is 0.5 and 255 * 0.5 = 127.5 becomes 127. For 1,002 it is 254.49, which becomes
    // 254. For -3 the distance is 4, so the cell is plain red.
    void gridColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("1") << "1" << QColor(255, 255, 255);
        QTest::newRow("1,5") << "1,5" << QColor(255, 127, 127);
        QTest::newRow("0,5") << "0,5" << QColor(255, 127, 127);
        QTest::newRow("1,002") << "1,002" << QColor(255, 254, 254);
        QTest::newRow("0") << "0" << QColor(255, 0, 0);
        QTest::newRow("2") << "2" << QColor(255, 0, 0);
        QTest::newRow("-3") << "-3" << QColor(255, 0, 0);
        QTest::newRow("letters become 1") << "abc" << QColor(255, 255, 255);
    }

    // Colours follow the committed text; a text that is no number is replaced when committed.
    void gridColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        auto form = Open(16, true);
        QTableWidgetItem *item = form->sgCalibarationTableAi->item(3, 1);
        item->setText(text);
        QCOMPARE(item->background().color(), colour);
        if (!ParseUiNumber(text))
            QCOMPARE(item->text(), QStringLiteral("1"));
        QTableWidgetItem *code = form->sgCalibarationTableAo->item(1, 1);
        code->setText(text);
        // Text that is no number becomes 0 in the output grid, while the coefficient grid puts 1
        // in its place.
        QCOMPARE(code->text(), ParseUiNumber(text) ? text : QStringLiteral("0"));
        // An emptied cell is left empty and takes the palette's button colour.
        code->setText(QString());
        QCOMPARE(code->background().color(), QApplication::palette().color(QPalette::Button));
        // The grids' own colour, under a cell being edited.
        for (QTableWidget *grid : {form->sgCalibarationTableAi, form->sgCalibarationTableAo})
            QCOMPARE(grid->palette().color(QPalette::Base), QColor(193, 255, 209));
    }

    void macField()
    {
        auto form = Open(16, true);
        form->PageControl1->setCurrentWidget(form->tsCalibration);
        // Waits for the first reply, which fills the field with zeros; the keys below type over
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(form->edMacAddress->text(), QStringLiteral("00:00:00:00:00:00"), 3000);
        form->edMacAddress->setFocus();
        form->edMacAddress->setCursorPosition(0);
        QTest::keyClicks(form->edMacAddress, QStringLiteral("gZ"));
        // Letters that aren't hexadecimal digits change nothing and don't move the cursor, or the
        // next digits would land further right.
        QCOMPARE(form->edMacAddress->text(), QStringLiteral("00:00:00:00:00:00"));
        QTest::keyClicks(form->edMacAddress, QStringLiteral("aF9"));
        // Digits replace the zeros and the cursor steps over the colon, so the 9 lands in the
        // second byte. The case stays as typed.
        QCOMPARE(form->edMacAddress->text(), QStringLiteral("aF:90:00:00:00:00"));
    }

    // The last column is the number of line breaks expected in the warning. The two windows differ
    // in the serial number: with mod4 it must fit in 32 bits, while the other window accepts
    // 4294967296.
    void fieldChecks_data()
    {
        QTest::addColumn<bool>("mod4");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ruleLines");     // 0: accepted
        QTest::newRow("scale with a point") << true << "edScalerMinAI2" << "1.5" << 3;
        QTest::newRow("empty scale") << false << "edScalerMaxAI8" << "" << 3;
        QTest::newRow("negative scale") << true << "edScalerMinAI2" << "-2" << 0;
        QTest::newRow("fractional scale") << false << "edScalerMinAI2" << "1,5" << 0;
        QTest::newRow("mod4 serial, full 32 bits") << true << "edSerialNumber" << "4294967295" << 0;
        QTest::newRow("mod4 serial beyond 32 bits") << true << "edSerialNumber" << "4294967296" << 2;
        QTest::newRow("mod4 empty serial") << true << "edSerialNumber" << "" << 2;
        QTest::newRow("mod3 empty serial") << false << "edSerialNumber" << "" << 3;
        QTest::newRow("mod3 serial") << false << "edSerialNumber" << "4294967296" << 0;
    }

    // Leaving a field whose text does not read: the warning shows the rule and the focus comes back.
    void fieldChecks()
    {
        QFETCH(bool, mod4);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, ruleLines);
        auto form = mod4 ? Open(16, true) : Open<TformPlcM4, TDevicePlcM4>(16, true);
        // The field has to be on the visible page, or it could not take the focus.
        form->PageControl1->setCurrentWidget(field == "edSerialNumber" ? form->tsCalibration : form->tsConfig);
        Settle();   // the first replies are in
        // The balloon is shared, so one left visible by an earlier row would spoil the checks
        // below.
        SharedBalloonHint()->hide();
        auto *edit = Child<QLineEdit>(form.get(), field);
        edit->setFocus();
        edit->setText(text);
        // Leaving the field is what starts the check, so the focus moves to a button on the same
        // page.
        QWidget *next = field == "edSerialNumber" ? static_cast<QWidget *>(form->btnUpdateCalibrVals) : form->btnUpdate;
        next->setFocus();
        if (ruleLines == 0) {
            QVERIFY(!edit->hasFocus());
            QVERIFY(!SharedBalloonHint()->isVisible());
            return;
        }
        // The wait allows for the focus coming back only after the focus change has been
        // processed.
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus() && SharedBalloonHint()->isVisible(), 3000);
        QCOMPARE(edit->text(), text);
        QCOMPARE(SharedBalloonHint()->Title(), QStringLiteral("Предупреждение"));
        QCOMPARE(SharedBalloonHint()->Text().count('\n'), ruleLines);
        QVERIFY(SharedBalloonHint()->Text().startsWith(QStringLiteral("-Поле не может быть пустым   \n")));
    }

    // Saves and loads each kind of file. The current tab decides what is saved, while the suffix
    // of a loaded file decides which tab is shown.
    void files()
    {
        auto form = Open(0, true);
        Module->SetRegister(9, 0x0003);
        // Waits until a poll has reached the model, so that monitoring values are in before the
        // first save.
        QTRY_VERIFY_WITH_TIMEOUT(Model->DigitalInputs[1], 3000);
        QString proposedSuffix;
        QString target;
        QStringList titles;
        // Takes the place of the save dialog. It refers to the locals above, so each save uses the
        // target set just before it, and the proposed suffix and title can be checked afterwards.
        TformPlcController::SetSaveFileNameHook([&](const QString &title, const QString &, const QString &suffix, const QString &) {
            titles << title;
            proposedSuffix = suffix;
            return target;
        });
        const struct { QWidget *page; QString suffix; QString section; } saves[] = {
            {form->tsMonitoring, "zvval", "Monitoring"},
            {form->tsConfig, "zvconf", "Configuration"},
        };
        for (const auto &s : saves) {
            form->PageControl1->setCurrentWidget(s.page);
            target = Dir.filePath("saved." + s.suffix);
            form->SaveToFile();
            QCOMPARE(proposedSuffix, s.suffix);
            QCOMPARE(Section(target), s.section);
        }

        // A failed save is reported.
        target = Dir.filePath("missing-folder/saved.zvconf");
        form->SaveToFile();
        QCOMPARE(Services.Boxes.size(), 1);
        QCOMPARE(Services.Boxes[0].Caption, QStringLiteral("Ошибка"));
        Services.Boxes.clear();

        // A configuration file in capitals loads and shows on its tab, in work mode 0 as well.
        Model->AnalogInputConfigs[0].ScaleToMax = 55.5f;
        QVERIFY(Model->SaveConfigurationFile(Dir.filePath("cfg.ZVCONF")));
        // Cleared after saving, so 55,5000 in the field can only have come from the file.
        Model->AnalogInputConfigs[0].ScaleToMax = 0;
        form->PageControl1->setCurrentWidget(form->tsMonitoring);
        form->LoadFromFile(Dir.filePath("cfg.ZVCONF"));
        QCOMPARE(form->PageControl1->currentWidget(), form->tsConfig);
        QCOMPARE(Child<QLineEdit>(form.get(), "edScalerMaxAI1")->text(), QStringLiteral("55,5000"));
        QCOMPARE(Services.Boxes.size(), 0);

        // An adjustment file: refused without the office flag; with it the tab opens and shows the
        // file in any work mode, on a module too (here in mode 0), until the next model hides it.
        Model->CalibrationSerialNumber = 777;
        QVERIFY(Model->SaveCalibrationFile(Dir.filePath("adj.zvcal")));
        const int tab = form->PageControl1->indexOf(form->tsCalibration);
        Options->OfficeMode = false;
        form->LoadFromFile(Dir.filePath("adj.zvcal"));
        QCOMPARE(Services.BoxTexts(), QStringList{QStringLiteral("Не удалось загрузить данные")});
        QVERIFY(!form->PageControl1->isTabVisible(tab));
        Options->OfficeMode = true;
        Services.Boxes.clear();
        form->LoadFromFile(Dir.filePath("adj.zvcal"));
        QCOMPARE(Services.BoxTexts(), QStringList{});
        QVERIFY(form->PageControl1->isTabVisible(tab));
        QCOMPARE(form->PageControl1->currentWidget(), form->tsCalibration);
        QCOMPARE(form->edSerialNumber->text(), QStringLiteral("777"));
        form->SetDevice(Model = std::make_shared<TDevicePlcM7>(Link, nullptr));
        QVERIFY(!form->PageControl1->isTabVisible(tab));
        // Loads the file once without a link in monitoring mode and once with a link in adjustment
        // mode; both must open the tab with no message.
        for (bool linked : {false, true}) {
            TDevice identifying;
            identifying.WorkMode = linked ? WorkModeAdjustment : WorkModeMonitoring;
            Model = std::make_shared<TDevicePlcM7>(linked ? Link : nullptr, &identifying);
            form->SetDevice(Model);
            Services.Boxes.clear();
            form->LoadFromFile(Dir.filePath("adj.zvcal"));
            QVERIFY(Services.Boxes.isEmpty());
            QCOMPARE(form->PageControl1->currentWidget(), form->tsCalibration);
            QCOMPARE(form->edSerialNumber->text(), QStringLiteral("777"));
        }
        // The loop has left the adjustment tab current, so this save must write that section.
        target = Dir.filePath("saved.zvcal");
        form->SaveToFile();
        QCOMPARE(proposedSuffix, QStringLiteral("zvcal"));
        QCOMPARE(Section(target), QStringLiteral("Calibration"));
        // The save dialog keeps the platform's own title.
        QCOMPARE(titles, QStringList(titles.size(), QString()));

        // A file that does not read, or of another kind.
        QFile bad(Dir.filePath("bad.zvval"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("<ZelvikConfigurator><Device><Monitoring><Timestamp><Value>x</Value></Timestamp>"
                  "</Monitoring></Device></ZelvikConfigurator>");
        bad.close();
        form->LoadFromFile(bad.fileName());
        // This file was never created and its suffix belongs to none of the kinds used here; it
        // must end in the same message as the damaged file.
        form->LoadFromFile(Dir.filePath("other.txt"));
        QCOMPARE(Services.BoxTexts(), QStringList(2, QStringLiteral("Не удалось загрузить данные")));
        // The adjustment tab was current before these two loads, so a failed load can still move
        // the window to the monitoring tab.
        QCOMPARE(form->PageControl1->currentWidget(), form->tsMonitoring);
    }

    // First the question on closing is cancelled, then it is switched off. After that the window
    // is destroyed while the model goes on working.
    void closing()
    {
        auto form = Open<TformPlcM4, TDevicePlcM4>(0);
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК-M1 модификация 3"));
        QCOMPARE(form->Label6->text(), QStringLiteral("Регулировочная таблица:"));
        Options->ShowDeviceCloseConfirmation = true;
        // The answer the recording shell gives to the next question. With Cancel, close() must
        // return false and the window stays.
        Services.Answers = {QMessageBox::Cancel};
        QVERIFY(!form->close());
        QCOMPARE(Services.Boxes.size(), 1);
        QCOMPARE(Services.Boxes[0].Text, QStringLiteral("Завершить работу с устройством?"));
        Options->ShowDeviceCloseConfirmation = false;
        QVERIFY(form->close());
        // Still the one box from the first attempt, so the second close asked nothing.
        QCOMPARE(Services.Boxes.size(), 1);
        QVERIFY(!form->Updater->isActive());

        // The model outlives its window: its replies reach no window any more.
        form.reset();
        // The callbacks must be empty once the window is gone, because the replies requested below
        // would otherwise call into a destroyed object.
        QVERIFY(!Model->OnMonitoring && !Model->OnConfiguration && !Model->OnCalibration);
        Module->SetRegister(9, 1);
        Model->RequestMonitoring();
        Model->RequestConfiguration();
        Settle();
        // The reply still updates the model itself, which shows that only the tie to the window
        // was cut.
        QVERIFY(Model->DigitalInputs[0]);
    }
};

QTEST_MAIN(TestControllerWindows)
#include "tst_ControllerWindows.moc"
