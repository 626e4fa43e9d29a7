// The analog input window on a real link to the simulated module (Modbus TCP), under the offscreen
// platform: polling, the monitoring panels and trends, the configuration tab and its write cycle,
// files by extension and work mode, the procedure hooks and closing.
#include "ModelLink.h"
#include "RecordingWindowServices.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "link/ModbusTcpConnection.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/PerformanceGraph.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Filters the module's log down to function 3 requests, written as "address:count" in the order
// they arrived, so a test can check that a certain block was not read. Writes are left out.
QStringList Reads(const SimulatedModule &module)
{
    QStringList lines;
    for (const SimulatedModule::Request &r : module.Requests())
        if (r.Function == 3)
            lines << QStringLiteral("%1:%2").arg(r.Address).arg(r.Count);
    return lines;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so every row gets
// its own simulated module and a new window. A test fills the module's registers first, then calls
// Open, waits until a widget shows the values read over the link, and only then compares or acts.
// Module, Link and the start and stop calls come from the ModelLink base.
class TestAI8Window : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlc2AI8> Model;
    // Members are destroyed in reverse order of declaration, so Services and Options, declared
    // above Form, outlive the window that is built on them.
    TRecordingWindowServices Services;
    TOptionsStorage Options{QString()};
    std::unique_ptr<TformPlc2AI8> Form;
    QTemporaryDir Dir;

    // A window holding a linked model identified in `workMode`; the module reports the same mode.
    TformPlc2AI8 *Open(int32_t workMode, const QString &pageName = QString())
    {
        // The module's register 5 and the last seen mode must agree before the first poll. Were
        // they different, the window would treat the poll as a mode change and write the mode
        // back, as modeChange shows, adding requests to every other test.
        Module->SetRegister(5, uint16_t(workMode));
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = uint16_t(workMode);
        TDevice identifying;
        identifying.WorkMode = workMode;
        Model = std::make_shared<TDevicePlc2AI8>(Link, &identifying);
        Form = std::make_unique<TformPlc2AI8>(Services);
        // Form is owned by the unique_ptr. With delete-on-close set, a successful close() would
        // free the window and the pointer would later free it a second time.
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        // Sets the pace of the write cycle. Tests that run a whole cycle wait for its end with a
        // limit, such as 3000 ms, so a longer interval here may need longer limits there.
        Form->ConfigWriter->SetStepInterval(100);
        Form->resize(1300, 800);
        Form->show();
        // An empty name leaves the window on the page it starts with, and an unknown name does the
        // same after Child's warning. The tab is made visible first because the window may hide it
        // for the current mode, as it does with tsCalibration outside mode 16.
        if (QWidget *page = pageName.isEmpty() ? nullptr : Child<QWidget>(pageName)) {
            Form->pcMainPanel->setTabVisible(Form->pcMainPanel->indexOf(page), true);
            Form->pcMainPanel->setCurrentWidget(page);
        }
        // The model is handed over last, when the window is shown and the wanted page is already
        // current, so the device arrives on the tab that the test is about.
        Form->SetDevice(Model);
        return Form.get();
    }

    // Looks a widget up by its object name and type. The tests use the result without a null
    // check, so both must match exactly; the warning tells which name failed before the null
    // pointer is used.
    template <class T>
    T *Child(const QString &name) const
    {
        T *child = Form->findChild<T *>(name);
        if (!child)
            qWarning("no child %s", qPrintable(name));
        return child;
    }

    // Waits for one tick of the window's poll; its reads as "address:count".
    void WaitPoll(QStringList *reads = nullptr)
    {
        // The read of register 5 marks a tick: it belongs to the poll on every page listed in
        // polls_data. An empty result means that no complete tick was seen. QVERIFY2 then records
        // the failure but returns from this helper alone, so the calling test goes on.
        const std::vector<SimulatedModule::Request> tick = OneTick(*Form->Updater, *Link, *Module, SimulatedModule::Read(5, 1));
        QVERIFY2(!tick.empty(), "no whole poll tick");
        for (const SimulatedModule::Request &r : tick)
            if (reads && r.Function == 3)
                *reads << QStringLiteral("%1:%2").arg(r.Address).arg(r.Count);
    }

private slots:
    void init()
    {
        // The lambda looks at Form each time it is called, since no window exists yet at this
        // point. Until Open has run it answers null.
        StartModule([this] { return Form ? Form->GetDevice().get() : nullptr; });
        // A new recorder drops the boxes and log lines of the previous row. The assignment also
        // replaces the options pointer, so OptionsStorage has to be set after it.
        Services = TRecordingWindowServices();
        // Options lives as long as the test object, and some tests switch these two settings off,
        // so both are put back for each row.
        Options.ShowDeviceCloseConfirmation = true;
        Options.JumpToModePageOnModeChange = true;
        Services.OptionsStorage = &Options;
        // This flag is static and would otherwise carry a cancel request from one window into the
        // next.
        TformPlc2AI8::ProcedureCancelRequested = false;
    }

    void cleanup()
    {
        // Cleanup also runs after a failed check, so a procedure may still be active here. It is
        // stopped and the closing question is switched off before the window is destroyed.
        if (Form) {
            Form->StopProcedure();
            Options.ShowDeviceCloseConfirmation = false;
        }
        // The order runs from user to used: the window goes first, then this class's hold on the
        // model, and last the module and link that the model was built on.
        Form.reset();
        Model.reset();
        StopModule();
        // The hook set in savesByTab captures that function's local variables by reference. Left
        // in place, it would refer to variables that no longer exist.
        TformPlc2AI8::SetSaveFileNameHook({});
    }

    void polls_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("reads");
        // The float blocks at 11 and 43 hold two registers for each of eight inputs, hence 16. The
        // block at 212 holds one status register per input, and register 5 is the work mode.
        const QStringList monitoring{"11:16", "43:16", "212:8", "5:1"};
        QTest::newRow("monitoring") << "tsMonitoring" << monitoring;
        QTest::newRow("adjustment") << "tsCalibration" << monitoring;
        // On the configuration tab a tick reads the work mode alone; the settings are not part of
        // the periodic poll.
        QTest::newRow("configuration") << "tsConfig" << QStringList{"5:1"};
    }

    void polls()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, reads);
        // All rows use adjustment mode because it is the one in which the window shows the
        // tsCalibration tab, so the rows differ by page and nothing else.
        Open(WorkModeAdjustment, page);
        QStringList cycle;
        WaitPoll(&cycle);
        QCOMPARE(cycle, reads);
    }

    // Values of one input through a poll: value label, trend point, out-of-range warning.
    void monitoringPanel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("measured");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<int>("point");
        QTest::addColumn<bool>("outOfRange");
        // The trend point is the place in the range in percent: for 4..20, 12 gives (12 - 4) / 16
        // = 50. Values outside are held at the ends, so 3 gives 0 and 25 gives 100.
        QTest::newRow("4..20 mid") << 1 << 12.0f << 0 << "12,000000 мА" << 50 << false;
        // Going by these rows, the warning follows bit 0 of the status and not the measured value:
        // 0x0100 and 2 leave it off even with a reading below 4, while 0x0101 and 1 turn it on.
        QTest::newRow("4..20 below") << 1 << 3.0f << 0x0100 << "3,000000 мА" << 0 << false;
        QTest::newRow("4..20 above") << 1 << 25.0f << 0x0101 << "25,000000 мА" << 100 << true;
        // 19.999 is 99.99 percent and must become 99, not 100, so the point is cut and not
        // rounded. The text ends in 001 because the nearest float to 19.999 shows its error at six
        // decimals.
        QTest::newRow("4..20 truncated") << 1 << 19.999f << 2 << "19,999001 мА" << 99 << false;
        QTest::newRow("-10..10 zero") << 2 << 0.0f << 0 << "0,000000 В" << 50 << false;
        QTest::newRow("0..5 quarter") << 5 << 1.25f << 1 << "1,250000 В" << 25 << true;
    }

    void monitoringPanel()
    {
        QFETCH(int, mode);
        QFETCH(float, measured);
        QFETCH(int, status);
        QFETCH(QString, valueText);
        QFETCH(int, point);
        QFETCH(bool, outOfRange);
        const int n = 3;
        // Modes and statuses take one register per input, floats take two. For input 3 that gives
        // mode 205, value 15, scaled value 47 and status 214.
        Module->SetRegister(203 + n - 1, uint16_t(mode));
        Module->SetRegisters(11 + 2 * (n - 1), FloatWords(measured));
        Module->SetRegisters(43 + 2 * (n - 1), FloatWords(measured * 10));
        Module->SetRegister(212 + n - 1, uint16_t(status));
        Open(WorkModeMonitoring);
        auto *value = Child<QLabel>("lbAI3Value");
        auto *graph = Child<TPerformanceGraph>("pgAI3");
        QTRY_COMPARE_WITH_TIMEOUT(value->text(), valueText, 3000);
        // The label proves that one reading has arrived. One more whole tick follows so that the
        // newest trend point and the other labels are checked after a complete poll.
        WaitPoll();
        QCOMPARE(graph->History().back(), point);
        QCOMPARE(Child<QLabel>("lbAI3ScalValue")->text(), UiFixedTextForTest(double(measured * 10)));
        QCOMPARE(value->font().strikeOut(), outOfRange);
        QCOMPARE(value->font().bold(), true);
        QCOMPARE(Child<QLabel>("imgWarnRangeAI3")->isVisible(), outOfRange);
    }

    // Builds the expected text with six decimals and a comma. The caller multiplies as float and
    // then widens to double, so the expected value carries the same float rounding as the
    // registers; 120 becomes "120,000000".
    static QString UiFixedTextForTest(double v) { return QString::number(v, 'f', 6).replace('.', ','); }

    void rangeLabels_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<int>("input");
        QTest::addColumn<QStringList>("labels");     // bottom, top, kind, range, list text
        QTest::newRow("mode 1") << QList<int>{1} << 1
                                << QStringList{"4,000 мА", "20,000 мА", "измерение тока", "4 .. 20 мА", "4 .. 20 мА"};
        QTest::newRow("mode 3") << QList<int>{3} << 1
                                << QStringList{"-5,000 В", "5,000 В", "измерение напряжения", "-5 .. 5 В", "-5 .. 5 В"};
        // Code 7 is not in the list, and input 1 has no input before it to take a range from, so
        // the limits are zero, the kind falls to voltage and the combo box text is empty.
        QTest::newRow("unknown first") << QList<int>{7} << 1 << QStringList{"0,000 В", "0,000 В", "измерение напряжения", "0 .. 0 В", ""};
        // Input 4 has the unknown code 9 and shows -10 .. 10, the range of mode 2 on input 3
        // before it. An unknown code thus keeps the previous input's limits, while its own combo
        // box stays empty.
        QTest::newRow("unknown after mode 2") << QList<int>{0, 0, 2, 9} << 4
                                              << QStringList{"-10,000 В", "10,000 В", "измерение напряжения", "-10 .. 10 В", ""};
    }

    void rangeLabels()
    {
        QFETCH(QList<int>, modes);
        QFETCH(int, input);
        QFETCH(QStringList, labels);
        for (int k = 0; k < modes.size(); ++k)
            Module->SetRegister(uint16_t(203 + k), uint16_t(modes[k]));
        // The 1000 serves as a signal: once the field for input 1 shows it, the configuration has
        // been read and the tab filled, so the labels can be compared without further waiting.
        Module->SetRegisters(171, DoubleWords(1000.0));
        Open(WorkModeConfiguration, "tsConfig");
        const QString n = QString::number(input);
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>("edScalerMaxAI1")->text(), QStringLiteral("1000,000000"), 3000);
        QCOMPARE((QStringList{Child<QLabel>("lbMinRAWAI" + n)->text(), Child<QLabel>("lbTopRAWAI" + n)->text(),
                              Child<QLabel>("lbModeAI" + n)->text(), Child<QLabel>("lbDiaSizeAI" + n)->text(),
                              Child<QComboBox>("cbModeAI" + n)->currentText()}),
                 labels);
    }

    // A value that is not finite is shown as text and never becomes a trend point.
    void notFiniteValue()
    {
        Module->SetRegister(203, 1);
        Module->SetRegisters(11, FloatWords(std::nanf("")));
        Module->SetRegisters(13, FloatWords(12.0f));
        Open(WorkModeMonitoring);
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>("lbAI1Value")->text(), QStringLiteral("NaN мА"), 3000);
        auto *nan = Child<TPerformanceGraph>("pgAI1");
        auto *twelve = Child<TPerformanceGraph>("pgAI2");
        // Input 2 is the control. Its step count must grow over the tick, which proves that points
        // were being added, so the zero for input 1 comes from the NaN and not from a missed poll.
        const uint64_t before = twelve->Steps();
        WaitPoll();
        QVERIFY(twelve->Steps() > before);
        QCOMPARE(nan->Steps(), uint64_t(0));
    }

    // The table fills only while it shows; its copy item works on data cells only.
    void tableView()
    {
        Module->SetRegister(203, 1);
        Module->SetRegisters(11, FloatWords(12.0f));
        Open(WorkModeMonitoring);
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>("lbAI1Value")->text(), QStringLiteral("12,000000 мА"), 3000);
        // The panel already shows 12 at this point, so the reading has arrived; the cell is still
        // empty because the table's tab is not the current one.
        QCOMPARE(Form->sgTableMonitor->item(1, 3)->text(), QString());
        Form->pcMonitor->setCurrentWidget(Form->tsTableView);
        QTRY_COMPARE_WITH_TIMEOUT(Form->sgTableMonitor->item(1, 3)->text(), QStringLiteral("12,000000 мА"), 3000);
        QCOMPARE(Form->sgTableMonitor->item(1, 1)->text(), QStringLiteral("измерение тока"));
        QCOMPARE(Form->sgTableMonitor->item(2, 2)->text(), QStringLiteral("0 .. 20 мА"));
        QCOMPARE(Form->sgTableMonitor->item(0, 4)->text(), QStringLiteral(" Масшт. значение"));
        QCOMPARE(Form->sgTableMonitor->item(8, 0)->text(), QStringLiteral(" AI 8"));

        // Row 0 holds the headings as ordinary cells, so it can be selected like data and the menu
        // has to tell it apart.
        Form->sgTableMonitor->setCurrentCell(0, 3);
        // Emitting the signal by hand runs the menu's enable logic without opening a popup, which
        // would wait for user input.
        emit Form->pmTableView->aboutToShow();
        QVERIFY(!Form->N1->isEnabled());
        Form->sgTableMonitor->setCurrentCell(1, 3);
        emit Form->pmTableView->aboutToShow();
        QVERIFY(Form->N1->isEnabled());
        Form->N1->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("12,000000 мА"));
    }

    // The write cycle: the tab's values go to the module, read back, buttons and polling return.
    void writesConfiguration()
    {
        // Eight modes, one per input. The last, 65535, has no entry in the list and checks that a
        // code the tab can't show survives a write.
        Module->SetRegisters(203, {1, 2, 3, 4, 5, 0, 1, 65535});
        for (int k = 0; k < 8; ++k)
            Module->SetRegisters(uint16_t(171 + 4 * k), DoubleWords(1000.0));
        Module->SetRegisters(8, {2, 4});
        Module->SetRegister(220, 5);
        Open(WorkModeConfiguration, "tsConfig");
        // Input 8 is the last in the block of scaler limits, so its field shows that the whole
        // block has reached the tab.
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>("edScalerMaxAI8")->text(), QStringLiteral("1000,000000"), 3000);
        QVERIFY(Form->btnWriteConfig->isEnabled());
        QCOMPARE(Child<QComboBox>("cbModeAI8")->currentIndex(), -1);    // 65535 has no list entry

        // Fields take a decimal comma. The point form "2.5" is among the texts refused in
        // refusesBadFields.
        Child<QLineEdit>("edScalerMinAI2")->setText(QStringLiteral("-2,5"));
        // List position 0 is sent as mode 0, so the first number of the mode write changes from
        // the module's 1 to 0.
        Child<QComboBox>("cbModeAI1")->setCurrentIndex(0);
        // Emptied just before the click, so that the list of writes below holds this cycle and
        // nothing from opening the window.
        Module->ClearRequests();
        Form->btnWriteConfig->click();
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать конфигурацию?"});
        // The write to register 349 ends the cycle. Waiting for it first means that all six writes
        // are already in the log when they are counted.
        QVERIFY(Module->WaitForRequest(6, 349));
        const QStringList writes = Writes(*Module);
        QCOMPARE(writes.size(), 6);
        QCOMPARE(writes[0], QStringLiteral("16@203[0,2,3,4,5,0,1,65535]"));     // an empty list keeps the mode
        // 1000.0 is 0x408F400000000000 as a double. Sent with the low word first, it becomes 0, 0,
        // 0x4000 = 16384 and 0x408F = 16527.
        QStringList thousand;
        for (int k = 0; k < 8; ++k)
            thousand << "0,0,16384,16527";
        QCOMPARE(writes[2], "16@171[" + thousand.join(',') + "]");
        // The lower limits start at 139 with four registers per input, so input 2 begins at 143.
        // Its value is checked in the module's registers and not in the request text.
        QCOMPARE(Module->Registers(139 + 4, 4), DoubleWords(-2.5));
        QCOMPARE(writes.mid(3), (QStringList{"16@8[2,4]", "6@220[5]", "6@349[1]"}));
        // After the last write the window reads the upper limits back: 8 inputs of 4 registers, 32
        // in all. Writing counts as finished some time later, hence the wait that follows.
        QVERIFY(Module->WaitForRequest(3, 171, 32));
        QTRY_VERIFY(!Form->IsWriting());
        QVERIFY(Form->btnWriteConfig->isEnabled());
        QVERIFY(Form->Updater->isActive());
    }

    // Fields are checked before the cycle starts: nothing written, nothing cut to 16 bits.
    void refusesBadFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // Cut to 16 bits, 70000 would turn into 4464, a plausible address, and the delay 65536
        // would turn into 0. Both must be refused and not shortened.
        QTest::newRow("address 70000") << "edAddress" << "70000";
        QTest::newRow("address 0") << "edAddress" << "0";
        QTest::newRow("delay 65536") << "edRS485Delay" << "65536";
        QTest::newRow("scaler letters") << "edScalerMaxAI3" << "abc";
        QTest::newRow("scaler point") << "edScalerMinAI5" << "2.5";
        QTest::newRow("scaler empty") << "edScalerMinAI8" << "";
    }

    void refusesBadFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        Module->SetRegisters(8, {2, 4});
        Open(WorkModeConfiguration, "tsConfig");
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>("edScalerMaxAI1")->text(), QStringLiteral("0,000000"), 3000);
        auto *edit = Child<QLineEdit>(field);
        edit->setText(text);
        Module->ClearRequests();
        Form->btnWriteConfig->click();
        QTRY_VERIFY(!Form->IsWriting());
        // The predicate matches any request that is not a read. Polling goes on during the 400 ms,
        // so reads in that time are expected and ignored.
        QVERIFY(!Module->WaitForRequest([](const SimulatedModule::Request &r) { return r.Function != 3; }, 400));
        // The refused text stays in the field and the field takes the focus, so the user can
        // correct what was typed.
        QCOMPARE(edit->text(), text);
        QTRY_VERIFY(edit->hasFocus());
        QVERIFY(Form->btnWriteConfig->isEnabled());
        QTRY_COMPARE(Model->PortAddress, uint16_t(4));     // as read from the module; nothing stored
        // Channel indexes start at 0, so index 2 is input 3, the one whose field gets "abc" in one
        // of the rows.
        QCOMPARE(Model->ChannelConfig[2].ScalerMax, 0.0);
    }

    void editableByWorkMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("editable");
        QTest::newRow("monitoring") << 0 << false;
        QTest::newRow("configuration") << 1 << true;
        QTest::newRow("adjustment") << 16 << true;
    }

    void editableByWorkMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, editable);
        Open(mode, "tsConfig");
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>("edScalerMaxAI1")->text(), QStringLiteral("0,000000"), 3000);
        QCOMPARE(Child<QComboBox>("cbModeAI4")->isEnabled(), editable);
        QCOMPARE(Child<QLineEdit>("edScalerMinAI4")->isReadOnly(), !editable);
        QCOMPARE(Form->InterfaceOptions->cbSpeed->isEnabled(), editable);
        QCOMPARE(Form->InterfaceOptions->edAddress->isReadOnly(), !editable);
        QCOMPARE(Form->btnWriteConfig->isEnabled(), editable);
        // Open was given tsConfig and so did not touch the calibration tab; its visibility here is
        // the window's own decision for the mode.
        QCOMPARE(Form->pcMainPanel->isTabVisible(Form->pcMainPanel->indexOf(Form->tsCalibration)), mode == 16);
    }

    void opensFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("page");
        const QString failed = QStringLiteral("Не удалось загрузить данные");
        // Values can be saved as a monitoring file but not loaded back: the window answers with
        // the failure box and stays on its page.
        QTest::newRow("monitoring file") << "a.zvval" << 1 << QStringList{failed} << "tsMonitoring";
        // A refusal because of the mode gives two boxes in this order, first the reason and then
        // the general failure text.
        QTest::newRow("configuration in mode 0") << "a.zvconf" << 0 << QStringList{"Следует перейти в режим конфигурации!", failed} << "tsMonitoring";
        QTest::newRow("configuration, any case") << "a.ZvConF" << 1 << QStringList{} << "tsConfig";
        QTest::newRow("adjustment in mode 1") << "a.zvcal" << 1 << QStringList{"Данный функционал недоступен!", failed} << "tsMonitoring";
        QTest::newRow("adjustment in mode 16") << "a.zvcal" << 16 << QStringList{} << "tsCalibration";
        // This file holds a proper configuration, because the test saves any other name that way.
        // It is refused by its extension, whatever its content.
        QTest::newRow("other extension") << "a.xml" << 1 << QStringList{failed} << "tsMonitoring";
        // A missing file is passed over without a box and without a change of page.
        QTest::newRow("no file") << "missing.zvconf" << 1 << QStringList{} << "tsMonitoring";
    }

    void opensFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(QStringList, boxes);
        QFETCH(QString, page);
        // A model with no link, used just to produce the file. Index 2 is input 3, so 55.5 must
        // come back in edScalerMaxAI3 and 1.25 in row 3 of the adjustment table.
        TDevicePlc2AI8 source(nullptr, nullptr);
        source.ChannelConfig[2].ScalerMax = 55.5;
        source.ChannelCalibration[2].CurrentFactor = 1.25;
        const QString path = Dir.filePath(name);
        if (!name.startsWith("missing")) {
            if (name.endsWith("zvcal"))
                QVERIFY(source.SaveCalibrationFile(path));
            else if (name.endsWith("zvval"))
                QVERIFY(source.SaveMonitoringFile(path));
            else
                QVERIFY(source.SaveConfigurationFile(path));
        }
        Open(mode);
        // Lets a whole poll pass first, so that the boxes and requests cleared next belong to
        // opening the window and what is recorded later belongs to the load.
        WaitPoll();
        Services.Boxes.clear();
        Module->ClearRequests();
        Form->LoadFromFile(path);
        QCOMPARE(Services.BoxTexts(), boxes);
        QCOMPARE(Form->pcMainPanel->currentWidget()->objectName(), page);
        if (page == "tsConfig")
            QCOMPARE(Child<QLineEdit>("edScalerMaxAI3")->text(), QStringLiteral("55,500000"));
        if (page == "tsCalibration")
            QCOMPARE(Form->sgCalibarationTable->item(3, 1)->text(), QStringLiteral("1,250000"));
        // Showing the loaded file's tab does not read the module over it.
        QVERIFY(Module->WaitForRequest(3, 5, 1));
        // 171:32 is the read of all upper limits. Had it been sent after the load, the module's
        // values would replace the 55,5 from the file.
        QVERIFY(!Reads(*Module).contains("171:32"));
        QVERIFY(!Reads(*Module).contains("1:2"));
    }

    void savesByTab_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("section");
        QTest::newRow("configuration") << "tsConfig" << "zvconf" << "Configuration";
        QTest::newRow("adjustment") << "tsCalibration" << "zvcal" << "Calibration";
        QTest::newRow("monitoring") << "tsMonitoring" << "zvval" << "Monitoring";
    }

    void savesByTab()
    {
        QFETCH(QString, page);
        QFETCH(QString, suffix);
        QFETCH(QString, section);
        Module->SetRegisters(8, {2, 4});
        Open(WorkModeAdjustment, page);
        WaitPoll();
        const QString path = Dir.filePath("saved." + suffix);
        QString proposed;
        // Stands in for the save dialog: it records the suffix the window proposes, its third
        // argument, and returns a path in the temporary directory. The captured variables must
        // live until SaveToFile has returned.
        TformPlc2AI8::SetSaveFileNameHook([&](const QString &, const QString &, const QString &s, const QString &) {
            proposed = s;
            return path;
        });
        // A file carries what the module gave: its reads have answered.
        const TDeviceFileKind kind = *DeviceFileKindOf(path);
        QTRY_VERIFY(Form->GetDevice()->Unread(Form->GetDevice()->FileBlocks(kind)).empty());
        Form->SaveToFile();
        QCOMPARE(proposed, suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(("<" + section).toUtf8()));
    }

    void modeChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("writes");
        // Writes are listed as function@address[values], so this is one function 6 write of 1 to
        // register 5.
        QTest::newRow("configuration") << 1 << QStringList{"6@5[1]"};
        QTest::newRow("monitoring") << 0 << QStringList{"6@5[0]"};
    }

    // A polled work mode that differs from the last one seen is written back and re-identified.
    void modeChange()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, writes);
        Open(WorkModeAdjustment);
        // Open left the last seen mode at adjustment. The log is cleared before the register
        // changes, so the mode write that follows is caught.
        Module->ClearRequests();
        Module->SetRegister(5, uint16_t(mode));
        // The read of eight registers from 0 is the new identification. It follows the write of
        // the mode, so once it is seen the list of writes can be compared, and exactly one is
        // expected.
        QVERIFY(Module->WaitForRequest(3, 0, 8));
        QCOMPARE(Writes(*Module), writes);
        QCOMPARE(TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id), uint16_t(mode));
    }

    void selectsPageForMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("jump");
        QTest::addColumn<QString>("page");
        QTest::newRow("16") << 16 << true << "tsCalibration";
        QTest::newRow("1") << 1 << true << "tsConfig";
        QTest::newRow("0") << 0 << true << "tsMonitoring";
        // With the setting off the window stays on the page it opened with, even in a mode that
        // has a page of its own.
        QTest::newRow("setting off") << 16 << false << "tsMonitoring";
    }

    void selectsPageForMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, jump);
        QFETCH(QString, page);
        Options.JumpToModePageOnModeChange = jump;
        Open(mode);
        Form->SelectPageForMode();
        QCOMPARE(Form->pcMainPanel->currentWidget()->objectName(), page);
    }

    // The adjustment procedure's button and the write cycle's last step.
    void procedureHooks()
    {
        // The procedures write the configuration back: it is read first (on the monitoring tab).
        Open(WorkModeAdjustment);
        QTRY_VERIFY(Form->GetDevice()->UnreadConfiguration().empty());
        Form->pcMainPanel->setCurrentWidget(Form->tsCalibration);
        // The adjustment page's writes send what it read.
        QTRY_VERIFY(Form->GetDevice()->Unread(Form->GetDevice()->CalibrationBlocks()).empty());
        QCOMPARE(Form->btnRUNAutoReport->isVisible(), false);     // no office
        // The same button starts and cancels. The first click starts the timer at state 100 and
        // changes the caption; the click near the end of this test asks for the cancel.
        Form->btnRUNWizard->click();
        QVERIFY(Form->tmCalibrator->isActive());
        QCOMPARE(Form->tmCalibrator->Tag, 100);
        QCOMPARE(Form->btnRUNWizard->text(), QStringLiteral("Отменить процедуру!"));

        // The cycle's last step advances the procedure by one (here in a waiting state).
        Form->tmCalibrator->Tag = 1000;
        QVERIFY(Form->StartConfigWriter());
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsWriting(), 3000);
        QCOMPARE(Form->tmCalibrator->Tag, 1001);

        // A fresh reading releases the wait states 124 and 507 only.
        for (auto [before, after] : {std::pair{124, 125}, {507, 508}, {125, 125}, {200, 200}}) {
            Form->tmCalibrator->Tag = before;
            Form->ShowMonitoring();
            QCOMPARE(Form->tmCalibrator->Tag, after);
        }

        // The cancel has two stages. The click only sets the flag, disables the button and changes
        // its caption, which is checked before events are processed again. The running timer then
        // does the rest: it stops, returns to state 100, clears the flag, writes the log line and
        // enables the button.
        Form->btnRUNWizard->click();
        QVERIFY(TformPlc2AI8::ProcedureCancelRequested);
        QVERIFY(!Form->btnRUNWizard->isEnabled());
        QCOMPARE(Form->btnRUNWizard->text(), QStringLiteral("Прерывание..."));
        QTRY_COMPARE(Form->btnRUNWizard->text(), QStringLiteral("Запустить автоматическую регулировку"));
        QVERIFY(!Form->tmCalibrator->isActive());
        QCOMPARE(Form->tmCalibrator->Tag, 100);
        QVERIFY(!TformPlc2AI8::ProcedureCancelRequested);
        QCOMPARE(Services.LogTexts().last(), QStringLiteral("Процедура автоматической регулировки прервана пользователем!"));
        QVERIFY(Form->btnRUNWizard->isEnabled());
    }

    // Neither procedure starts while "Записать" writes: its writes would go between the cycle's.
    void refusesProcedureWhileWriting()
    {
        Open(WorkModeAdjustment);
        QTRY_VERIFY(Form->GetDevice()->UnreadConfiguration().empty());
        Form->pcMainPanel->setCurrentWidget(Form->tsCalibration);
        // The adjustment page's writes send what it read.
        QTRY_VERIFY(Form->GetDevice()->Unread(Form->GetDevice()->CalibrationBlocks()).empty());
        QVERIFY(Form->StartConfigWriter());
        Services.Boxes.clear();
        // click() works on a hidden button as long as it is enabled, so the report button can be
        // tried although it is not visible without an office program. Each start adds its own
        // refusal box, hence two equal texts.
        for (QPushButton *start : {Form->btnRUNWizard, Form->btnRUNAutoReport})
            start->click();
        QCOMPARE(Services.BoxTexts(), QStringList(2, QStringLiteral("Выполняется запись в модуль, дождитесь её окончания!")));
        QVERIFY(!Form->tmCalibrator->isActive() && !Form->tmPoveritel->isActive());
        QCOMPARE(Form->btnRUNWizard->text(), QStringLiteral("Запустить автоматическую регулировку"));
        // Lets the cycle finish before cleanup destroys the window and stops the module.
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsWriting(), 3000);
    }

    // Closing: the question, and a refusal while a procedure runs whatever the setting.
    void closing_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("procedure");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("boxes");
        const QString question = QStringLiteral("Завершить работу с модулем?");
        const QString refusal = QStringLiteral("Выполняется процедура поверки/регулировки, завершите, прежде чем закрывать модуль!");
        QTest::newRow("asked, OK") << true << false << QMessageBox::Ok << true << QStringList{question};
        QTest::newRow("asked, Cancel") << true << false << QMessageBox::Cancel << false << QStringList{question};
        QTest::newRow("not asked") << false << false << QMessageBox::Ok << true << QStringList{};
        // The refusal takes the place of the question: one box appears, and the OK answer does not
        // get the window closed.
        QTest::newRow("procedure, asked") << true << true << QMessageBox::Ok << false << QStringList{refusal};
        QTest::newRow("procedure, not asked") << false << true << QMessageBox::Ok << false << QStringList{refusal};
    }

    void closing()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, procedure);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, boxes);
        Options.ShowDeviceCloseConfirmation = confirm;
        Open(WorkModeAdjustment);
        // Starting the timer is enough for the window to count the procedure as running. Cleanup
        // stops it through StopProcedure.
        if (procedure)
            Form->tmPoveritel->start();
        Services.Boxes.clear();
        Services.DefaultAnswer = answer;
        QCOMPARE(Form->close(), closed);
        QCOMPARE(Services.BoxTexts(), boxes);
        Services.DefaultAnswer = QMessageBox::NoButton;
    }

    void refusesCloseWhileWriting()
    {
        // With the question switched off, a refused close can come only from the running write;
        // the same call succeeds once the cycle has ended.
        Options.ShowDeviceCloseConfirmation = false;
        Module->SetRegisters(8, {2, 4});
        Open(WorkModeConfiguration, "tsConfig");
        // Waits for the module's address, 4 from register 9, so that the cycle starts with fields
        // already filled from the module.
        QTRY_COMPARE_WITH_TIMEOUT(Form->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 3000);
        QVERIFY(Form->StartConfigWriter());
        QVERIFY(!Form->close());
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsWriting(), 3000);
        QVERIFY(Form->close());
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The class is
// declared in a source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(TestAI8Window)
#include "tst_AI8Window.moc"
