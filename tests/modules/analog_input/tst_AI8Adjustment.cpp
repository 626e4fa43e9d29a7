// The analog input window's adjustment tab, manual coefficient calculator and recording of readings.
// Readings reach the window the way a monitoring reply does (the model's monitoring hook); the
// calibration write goes over a real link to the simulated module; recordings are written as files
// and compared byte for byte with a fixture.
#include "RecordingWindowServices.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/UiNumber.h"
#include "device/TimedWriteSequence.h"
#include "link/ModbusTcpConnection.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>

#include <bit>
#include <cmath>
#include <deque>
#include <memory>

// Drives the analog input window by clicking its controls and checks the table, files, boxes and
// module writes that result. Open builds a model and a window on it, and Refresh plays one
// monitoring reply into them. Boxes, the save dialog and the count box are answered from Services,
// SaveNames and CountText, which init resets for each case, so a test queues its answers before
// the click that asks. Two tests join the window to a simulated module over TCP; the others run
// with no link. Rows ending in _data feed the test of the same name.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// A file that can't be opened gives the same empty array as an empty file. The recording tests
// rely on this when no file was saved.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes its bytes by value because iconv wants a writable input pointer. A byte that can't be
// converted yields a null string, so the comparison that follows fails instead of seeing half a
// text.
QString FromWindows1251(QByteArray bytes)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    // A Windows-1251 character takes at most three bytes in UTF-8, so the conversion can't run out
    // of room; the extra 4 keeps the buffer non-empty for empty input.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char *in = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    const size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    // iconv moves `to` past the last byte it wrote, so the difference is the converted length and
    // the unused zeros stay out of the text.
    return result == size_t(-1) ? QString() : QString::fromUtf8(out.constData(), qsizetype(to - out.data()));
}

} // namespace

class TestAI8Adjustment : public QObject
{
    Q_OBJECT

    TRecordingWindowServices Services;
    TOptionsStorage Options{QString()};
    // Shared with the window: the tests change readings and settings here and the window works on
    // the same object.
    std::shared_ptr<TDevicePlc2AI8> Model;
    std::unique_ptr<TformPlc2AI8> Form;
    QTemporaryDir Dir;
    std::deque<QString> SaveNames;      // answers of the save dialog; empty text = cancelled
    int SaveDialogs = 0;
    QString CountText;                  // answer of the count box; null = cancelled

    // A window on an unlinked model: nothing is polled, readings come by Refresh.
    TformPlc2AI8 *Open(int32_t workMode, std::shared_ptr<TConnectionInterface> link = {})
    {
        TDevice identifying;
        identifying.WorkMode = workMode;
        identifying.SerialNumber = 4242;
        Model = std::make_shared<TDevicePlc2AI8>(std::move(link), &identifying);
        Model->SerialNumberToWrite = 4242;
        Form = std::make_unique<TformPlc2AI8>(Services);
        // The window belongs to the unique_ptr. If close() deleted it too, closingStopsAndSaves
        // would read a dead window and cleanup would delete it twice.
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        Form->ConfigWriter->SetStepInterval(100);
        Form->resize(1300, 900);
        // The window must be really shown: isVisible, used on the recording status label, is false
        // while a parent is hidden.
        Form->show();
        Form->SetDevice(Model);
        return Form.get();
    }

    // One monitoring reply's worth of readings: every input reads `value`.
    void Refresh(double value, int channel = -1)
    {
        // A negative channel sets the eight inputs alike; otherwise one zero-based input changes
        // and the others keep their earlier values.
        for (int k = 0; k < 8; ++k)
            if (channel < 0 || k == channel)
                Model->ChannelValues[size_t(k)].ValueMeasured = float(value);
        // One call per Refresh, however many inputs changed, so a single Refresh counts as one
        // reading in the calculator and one line in a recording.
        Model->OnMonitoring();
    }

    template <class T>
    T *Child(const QString &name) const { return Form->findChild<T *>(name); }

    // Row n is input n, with its name in column 0. Columns 1 to 3 hold factors; 4 is the current
    // shift, 5 the unipolar and 6 the bipolar voltage shift. The model's arrays count inputs from
    // 0, so row 2 matches index 1.
    QString Cell(int row, int column) const { return Form->sgCalibarationTable->item(row, column)->text(); }

private slots:
    void init()
    {
        // Replaces the whole object, dropping boxes and answers left by the previous case. The
        // options pointer has to be set after this, or the assignment would wipe it.
        Services = TRecordingWindowServices();
        Options.ShowDeviceCloseConfirmation = false;
        Services.OptionsStorage = &Options;
        SaveNames.clear();
        SaveDialogs = 0;
        CountText = QStringLiteral("20");
        // The hook takes whatever arguments the window passes. It counts a dialog before choosing
        // the answer, so cancelled dialogs are counted too, and an exhausted queue answers as
        // cancelled.
        TformPlc2AI8::SetSaveFileNameHook([this](auto &&...) {
            ++SaveDialogs;
            if (SaveNames.empty())
                return QString();
            const QString name = SaveNames.front();
            SaveNames.pop_front();
            return name;
        });
        TformPlc2AI8::SetInputTextHook([this](auto &&...) { return CountText; });
        // This mode is kept per device type and not per model, so it outlives a test's window.
        // Setting it here keeps one case from depending on the last.
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = 16;
    }

    void cleanup()
    {
        Form.reset();
        Model.reset();
        // The hooks are static and capture this object, so they are taken out again once the
        // window that could call them is gone.
        TformPlc2AI8::SetSaveFileNameHook({});
        TformPlc2AI8::SetInputTextHook({});
    }

    // ---- calibration table ----

    void cellColour_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("valid");
        // The colour fades from white to red with the distance from the default, 1 for a factor
        // and 0 for a shift. Green and blue are 255 * (1 - distance) cut to a whole number: 0,5
        // away gives 127, 0,25 gives 191, and 1 away is full red.
        const QColor white(255, 255, 255), red(255, 0, 0), half(255, 127, 127);
        QTest::newRow("factor at default") << 1 << "1" << white << true;
        QTest::newRow("factor as shown") << 2 << "1,000000" << white << true;
        QTest::newRow("shift at default") << 5 << "0" << white << true;
        QTest::newRow("factor 1,5") << 1 << "1,5" << half << true;
        QTest::newRow("shift 0,5") << 4 << "0,5" << half << true;
        QTest::newRow("factor 2") << 3 << "2" << red << true;
        QTest::newRow("factor 0") << 1 << "0" << red << true;
        QTest::newRow("shift 1") << 6 << "1" << red << true;
        QTest::newRow("shift 0,25") << 4 << "0,25" << QColor(255, 191, 191) << true;
        QTest::newRow("letters") << 5 << "abc" << red << false;
        // The decimal separator is a comma, so a point makes the text invalid, just as letters do.
        QTest::newRow("point") << 1 << "1.5" << red << false;
        // An empty cell is not an error: it gets the plain button colour and counts as valid.
        QTest::newRow("empty") << 2 << "" << QApplication::palette().color(QPalette::Button) << true;
    }

    void cellColour()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, valid);
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // the flag untouched.
        bool isValid = !valid;
        QCOMPARE(CalibrationCellColor(column, 3, text, &isValid), colour);
        QCOMPARE(isValid, valid);
        // Column 0 holds the input names, so it keeps the button colour whatever the text. The
        // validity pointer may be left out.
        QCOMPARE(CalibrationCellColor(0, 3, text), QApplication::palette().color(QPalette::Button));
    }

    // Painting shows a bad cell red and leaves its text alone; writing and saving refuse it.
    void badCellIsRefused()
    {
        SimulatedModule module;
        // The module starts in the mode the window is opened with. A difference would make the
        // window write the mode, and the check below allows no request but reads.
        module.SetRegister(5, WorkModeAdjustment);
        auto link = CreateLink<TModbusTcpConnection>(QByteArray("127.0.0.1"), module.Port());
        // The link connects before Open creates the model, so a reply may find no model yet and is
        // then dropped.
        link->SetOnReadDone([this](const TConnectionQueueElement &e) {
            if (Model)
                Model->HandleReply(e);
        });
        link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 5000);
        Open(WorkModeAdjustment, link);
        Form->pcMainPanel->setCurrentWidget(Form->tsCalibration);
        // The calibration read: the cell is the user's only fault.
        QTRY_VERIFY_WITH_TIMEOUT(Model->Unread(Model->CalibrationBlocks()).empty(), 3000);
        QTableWidgetItem *item = Form->sgCalibarationTable->item(2, 5);
        item->setText(QStringLiteral("abc"));
        QImage image(Form->sgCalibarationTable->size(), QImage::Format_RGB32);
        Form->sgCalibarationTable->render(&image);
        // The sampled pixel lies just inside the bottom right corner, clear of the text and the
        // cell's edge, so it shows the background.
        const QRect rect = Form->sgCalibarationTable->visualItemRect(item);
        QCOMPARE(QColor(image.pixel(rect.right() - 3, rect.bottom() - 3)), QColor(255, 0, 0));
        QCOMPARE(item->text(), QStringLiteral("abc"));

        module.ClearRequests();
        Form->btnWriteCalibrVals->click();
        QTRY_VERIFY(!Form->IsWriting());
        QVERIFY(Services.BoxTexts().contains(QStringLiteral("Некорректное число!")));
        // Function 3 is a register read, so this looks for a write of any kind. The 400 ms cover
        // four steps of the 100 ms write sequence set in Open.
        QVERIFY(!module.WaitForRequest([](const SimulatedModule::Request &r) { return r.Function != 3; }, 400));
        // The refusal also moves the selection to the faulty cell, so the user is led to it.
        QCOMPARE(Form->sgCalibarationTable->currentItem(), item);

        const QString path = Dir.filePath(QStringLiteral("bad.zvcal"));
        // A usable name is ready, so a save that got past the check would leave a file. The dialog
        // count of 0 shows that the refusal comes before the user is asked for a name.
        SaveNames = {path};
        Form->SaveToFile();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(SaveDialogs, 0);
        QCOMPARE(Model->ChannelCalibration[1].VoltageShift, 0.0);
    }

    // The defaults, then "Записать": 1.0 into the factor blocks, 0.0 into the shifts, the factory
    // number of the field as an unsigned 32-bit value; the read-back shows what was written. A read
    // reply that refreshes the model between the click and the write changes nothing of it.
    void writesDefaultsAndFactoryNumber()
    {
        SimulatedModule module;
        // Each block holds eight doubles of four registers, one per input: the first block runs
        // from 107 to 138, with input 8 at 135. The value 0.75 differs from both defaults, so a
        // value read from the module can't be mistaken for a default.
        for (uint16_t block : {107, 75, 221, 285, 253, 317})
            for (int k = 0; k < 8; ++k)
                module.SetRegisters(uint16_t(block + 4 * k), DoubleWords(0.75));
        // The factory number is 32 bits wide with the low word first, so 4242 fills the first
        // register and the second is 0.
        module.SetRegisters(1, {4242, 0});
        // The module is in the window's mode: a differing mode read late would be followed by a write.
        module.SetRegister(5, WorkModeAdjustment);
        auto link = CreateLink<TModbusTcpConnection>(QByteArray("127.0.0.1"), module.Port());
        link->SetOnReadDone([this](const TConnectionQueueElement &e) {
            if (Model)
                Model->HandleReply(e);
        });
        link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected(), 5000);
        Open(WorkModeAdjustment, link);
        Form->pcMainPanel->setTabVisible(Form->pcMainPanel->indexOf(Form->tsCalibration), true);
        Form->pcMainPanel->setCurrentWidget(Form->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(3, 1), QStringLiteral("0,750000"), 3000);
        QCOMPARE(Form->edDeviceFactoryNumber->text(), QStringLiteral("4242"));
        QCOMPARE(Services.SerialNumbers.last(), 4242u);

        Form->btnDefault->click();
        QCOMPARE((QStringList{Cell(8, 0), Cell(8, 1), Cell(8, 2), Cell(8, 3), Cell(8, 4), Cell(8, 5), Cell(8, 6)}),
                 (QStringList{"AI8", "1", "1", "1", "0", "0", "0"}));
        QCOMPARE(Model->ChannelCalibration[0].CurrentFactor, 0.75);     // only the table changed
        // Above 2147483647, the largest signed 32-bit value, so a signed conversion anywhere on
        // the way would show. As words it is 45776 * 65536 + 24064, sent low word first.
        Form->edDeviceFactoryNumber->setText(QStringLiteral("3000000000"));
        // Longer steps leave time for a read reply to arrive while most of the write is still to
        // come.
        Form->ConfigWriter->SetStepInterval(400);
        module.ClearRequests();
        Form->btnWriteCalibrVals->click();
        QTRY_COMPARE(Form->ConfigWriter->CurrentStep(), 1);
        QCOMPARE(Model->ChannelCalibration[0].CurrentFactor, 1.0);
        // The reply puts 0.75 back into the model in the middle of the write. The blocks compared
        // below must still carry 1.0, so the values sent have to be those fixed at the click.
        Model->RequestCalibration();
        QTRY_COMPARE(Model->ChannelCalibration[0].CurrentFactor, 0.75);
        // The write to register 349 closes the sequence, so once it is seen the request list is
        // complete and can be compared.
        QVERIFY(module.WaitForRequest(6, 349));
        QStringList ones, zeros;
        for (int k = 0; k < 8; ++k) {
            // 1.0 as an IEEE double is 0x3FF0000000000000. With the lowest word first that is
            // three zeros and then 0x3FF0, or 16368.
            ones << "0,0,0,16368";
            zeros << "0,0,0,0";
        }
        const QString one = "16@%1[" + ones.join(',') + "]", zero = "16@%1[" + zeros.join(',') + "]";
        // The list is compared whole, so the order counts too: factors, shifts, factory number,
        // and the single write to register 349 last.
        QCOMPARE(Writes(module), (QStringList{one.arg(107), one.arg(75), one.arg(221), zero.arg(285), zero.arg(253),
                                              zero.arg(317), "16@1[24064,45776]", "6@349[1]"}));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(1, 1), QStringLiteral("1,000000"), 3000);
        QTRY_COMPARE(Form->edDeviceFactoryNumber->text(), QStringLiteral("3000000000"));
        QTRY_VERIFY(!Form->IsWriting());
        QVERIFY(Form->btnWriteCalibrVals->isEnabled());
    }

    // An adjustment file of another module asks whether to take its factory number.
    void otherSerialNumberAsked_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("yes") << QMessageBox::Yes << "777";
        QTest::newRow("no") << QMessageBox::No << "4242";
    }

    void otherSerialNumberAsked()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, shown);
        // A model without a link serves just to produce a file with a different factory number and
        // one recognisable shift.
        TDevicePlc2AI8 other(nullptr, nullptr);
        other.SerialNumber = 777;
        other.ChannelCalibration[0].VoltageShift = 0.125;
        const QString path = Dir.filePath(QStringLiteral("other.zvcal"));
        QVERIFY(other.SaveCalibrationFile(path));
        Open(WorkModeAdjustment);
        Form->UpdateCalibrationView();
        QCOMPARE(Form->edDeviceFactoryNumber->text(), QStringLiteral("4242"));
        Services.Boxes.clear();
        Services.Answers = {answer};
        Form->LoadFromFile(path);
        // The shift from the file lands in the table with either answer; the answer decides just
        // the factory number.
        QCOMPARE(Cell(1, 5), QStringLiteral("0,125000"));
        QTRY_COMPARE(Services.Boxes.size(), 1);
        QVERIFY(Services.Boxes[0].Text.startsWith(QStringLiteral("Серийный номер модуля в файле не совпадает")));
        QCOMPARE(Form->edDeviceFactoryNumber->text(), shown);
    }

    // ---- calculator ----

    void calculator_data()
    {
        QTest::addColumn<int>("kind");          // 0 coefficient, 1 shift
        QTest::addColumn<bool>("voltage");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<int>("channel");       // 1..8
        QTest::addColumn<int>("mode");          // the channel's configured mode
        QTest::addColumn<QString>("shiftRef");
        QTest::addColumn<QList<double>>("samples");  // repeated to 40
        QTest::addColumn<QString>("where");     // "up", "down" or "row,column"
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        // A coefficient is the control value divided by the mean reading: 20 / 19.5 = 1,025641.
        QTest::newRow("upper coefficient") << 0 << false << true << 3 << 1 << "0" << QList<double>{19.5} << "up" << "1,025641" << "";
        QTest::newRow("lower coefficient") << 0 << false << false << 1 << 1 << "0" << QList<double>{3.9, 4.1} << "down" << "1,000000" << "";
        QTest::newRow("voltage upper") << 0 << true << true << 8 << 4 << "0" << QList<double>{4.0} << "up" << "1,250000" << "";
        // The two samples cancel to a mean of exactly zero. The division is refused with a message
        // and the coefficient shows zero.
        QTest::newRow("zero mean") << 0 << false << true << 2 << 1 << "0" << QList<double>{-1.0, 1.0} << "up" << "0,000000"
                                   << "Среднее накопленное равно нулю. Расчет невозможен!";
        // A shift is the reference minus the mean: 4 - 4.2 = -0,2.
        QTest::newRow("current shift") << 1 << false << true << 2 << 1 << "4" << QList<double>{4.1, 4.3} << "2,4" << "-0,200000" << "";
        // For a voltage shift the input's configured mode picks the column: modes 2 and 3 go to
        // the bipolar column 6, while 4 and the current mode 1 go to column 5.
        QTest::newRow("bipolar voltage shift") << 1 << true << true << 5 << 2 << "0" << QList<double>{0.01} << "5,6" << "-0,010000" << "";
        QTest::newRow("-5..5 shift") << 1 << true << true << 5 << 3 << "0" << QList<double>{0.01} << "5,6" << "-0,010000" << "";
        QTest::newRow("unipolar voltage shift") << 1 << true << true << 5 << 4 << "0" << QList<double>{0.01} << "5,5" << "-0,010000" << "";
        QTest::newRow("voltage shift, current mode") << 1 << true << true << 6 << 1 << "0" << QList<double>{0.01} << "6,5" << "-0,010000" << "";
        // A zero mean is no obstacle to a shift, which subtracts and never divides: 4 - 0 = 4.
        QTest::newRow("zero mean shift") << 1 << false << true << 4 << 1 << "4" << QList<double>{0.0} << "4,4" << "4,000000" << "";
        // A single NaN among the readings spoils the accumulation, so the cell keeps its old text
        // and the user is told.
        QTest::newRow("not finite sample") << 1 << false << true << 4 << 1 << "4" << QList<double>{1.0, qQNaN()} << "4,4" << "0"
                                           << "Получено нечисловое значение. Расчет невозможен!";
    }

    void calculator()
    {
        QFETCH(int, kind);
        QFETCH(bool, voltage);
        QFETCH(bool, upper);
        QFETCH(int, channel);
        QFETCH(int, mode);
        QFETCH(QString, shiftRef);
        QFETCH(QList<double>, samples);
        QFETCH(QString, where);
        QFETCH(QString, result);
        QFETCH(QString, message);
        Open(WorkModeAdjustment);
        Model->ChannelConfig[size_t(channel - 1)].Mode = mode;
        Child<QRadioButton>(QStringLiteral("rbAICh%1").arg(channel))->click();
        (voltage ? Form->rbAIMesModeVoltage : Form->rbAIMesModeCurrent)->click();
        (upper ? Form->rbUpControlValue : Form->rbDownControlValue)->click();
        Form->edShiftRef->setText(shiftRef);
        (kind == 0 ? Form->btnRaschet : Form->btnCalcShift)->click();
        QVERIFY(Form->IsCalculating());
        QVERIFY(!Form->gbCalibr->isEnabled());
        // isHidden reports the widget's own state, so the check holds whichever tab is in front;
        // isVisible would also depend on the parents.
        QVERIFY(!Form->pbStatProgress->isHidden());
        // Forty readings are accumulated. The bar counts those already taken, from 0 before the
        // first to 39 before the last.
        QCOMPARE(Form->pbStatProgress->maximum(), 39);
        for (int k = 0; k < 40 && Form->IsCalculating(); ++k) {
            QCOMPARE(Form->pbStatProgress->value(), k);
            // The samples repeat in turn, so a pair is used 20 times each and its mean is that of
            // the two numbers.
            Refresh(samples[k % samples.size()], channel - 1);
        }
        QVERIFY(!Form->IsCalculating());
        QVERIFY(Form->gbCalibr->isEnabled());
        QVERIFY(Form->pbStatProgress->isHidden());
        QVERIFY(Form->Label41->isHidden());
        QString shown;
        if (where == "up")
            shown = Form->edUpControlRSCoef->text();
        else if (where == "down")
            shown = Form->edDownControlRSCoef->text();
        else
            shown = Cell(where.section(',', 0, 0).toInt(), where.section(',', 1, 1).toInt());
        QCOMPARE(shown, result);
        if (message.isEmpty())
            QVERIFY(Services.Boxes.isEmpty());
        else
            QTRY_COMPARE(Services.BoxTexts(), QStringList{message});
        QVERIFY(!Form->btnRSFinal->isEnabled());    // one partial coefficient at most
    }

    // Without a model the accumulation ends with no result, and says so.
    void calculatorLosesItsModel()
    {
        Open(WorkModeAdjustment);
        Form->btnCalcShift->click();
        Refresh(1.0);
        QVERIFY(Form->IsCalculating());
        // The model goes away after one of the forty readings. The accumulation must end by
        // itself, leave one line in the log and keep the cell as it was.
        Form->SetDevice(nullptr);
        QVERIFY(!Form->IsCalculating());
        QVERIFY(Form->gbCalibr->isEnabled());
        QCOMPARE(Services.Log.size(), 1);
        QCOMPARE(Cell(1, 4), QStringLiteral("0"));
    }

    void finalCoefficient_data()
    {
        QTest::addColumn<bool>("voltage");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<int>("column");
        QTest::newRow("current") << false << "4,000000" << 1;
        QTest::newRow("voltage") << true << "1,000000" << 2;
        // A negative lower control value sends the result to column 3 whether current or voltage
        // is chosen. With a positive one the quantity decides: column 1 for current, 2 for
        // voltage.
        QTest::newRow("negative lower, current") << false << "-1" << 3;
        QTest::newRow("negative lower, voltage") << true << "-5" << 3;
    }

    // Both partial coefficients from accumulations, then their mean into the table.
    void finalCoefficient()
    {
        QFETCH(bool, voltage);
        QFETCH(QString, lower);
        QFETCH(int, column);
        Open(WorkModeAdjustment);
        Form->findChild<QRadioButton *>(QStringLiteral("rbAICh7"))->click();
        (voltage ? Form->rbAIMesModeVoltage : Form->rbAIMesModeCurrent)->click();
        Form->edUpControlValue->setText(QStringLiteral("10"));
        Form->edDownControlValue->setText(lower);
        Form->rbUpControlValue->click();
        Form->btnRaschet->click();
        for (int k = 0; k < 40; ++k)
            Refresh(10.0 / 1.02, 6);       // upper partial 1.02
        QVERIFY(!Form->btnRSFinal->isEnabled());
        Form->rbDownControlValue->click();
        Form->edDownControlValue->setText(lower);
        Form->btnRaschet->click();
        const double lowerValue = *ParseUiNumber(lower);
        // Readings of lower / 0.98 give a partial coefficient of 0.98 for either sign, since the
        // sign cancels in the division.
        for (int k = 0; k < 40; ++k)
            Refresh(lowerValue / 0.98, 6);  // lower partial 0.98
        QCOMPARE(Form->edUpControlRSCoef->text(), QStringLiteral("1,020000"));
        QCOMPARE(Form->edDownControlRSCoef->text(), QStringLiteral("0,980000"));
        QVERIFY(Form->btnRSFinal->isEnabled());
        Form->btnRSFinal->click();
        // The mean of the two partials, (1.02 + 0.98) / 2, is 1,000000. Applying it disables the
        // button again, so the same pair can't be applied twice.
        QCOMPARE(Cell(7, column), QStringLiteral("1,000000"));
        QVERIFY(!Form->btnRSFinal->isEnabled());

        // Choosing another channel or quantity clears both partial coefficients.
        Form->rbAIMesModeVoltage->click();
        QCOMPARE(Form->edUpControlValue->text(), QStringLiteral("5,000000"));
        QCOMPARE(Form->edDownControlValue->text(), QStringLiteral("1,000000"));
        QCOMPARE(Form->edUpControlRSCoef->text(), QStringLiteral("0,000000"));
        Form->rbAIMesModeCurrent->click();
        QCOMPARE(Form->edUpControlValue->text(), QStringLiteral("20,000000"));
        QCOMPARE(Form->edDownControlValue->text(), QStringLiteral("4,000000"));
    }

    // ---- recording ----

    // A fixed count of 3: exactly three data lines, the footer says 3, byte for byte as the fixture
    // (the moments of the recording masked).
    void recordingFile()
    {
        Open(WorkModeMonitoring);
        Model->ChannelValues[1].ValueMeasured = -0.5f;
        const QString path = Dir.filePath(QStringLiteral("rec.csv"));
        SaveNames = {path};
        CountText = QStringLiteral("3");
        Form->btnRecValues->click();
        QCOMPARE(Services.BoxTexts(), QStringList{QStringLiteral("Кол-во записей будет фиксировано?")});
        QVERIFY(Form->IsRecording());
        QVERIFY(!Form->btnRecValues->isEnabled());
        QCOMPARE(Form->btnRecValues->text(), QStringLiteral("Начать запись показаний"));
        QVERIFY(Form->lbRecStatus->isVisible());
        // Five replies arrive for a count of three, so the last two must add no line.
        for (int k = 0; k < 5; ++k) {
            Model->ChannelValues[0].ValueMeasured = float(4 + k);
            Model->OnMonitoring();
            // The label shows the lines before the one just added.
            if (k < 2)
                QCOMPARE(Form->lbRecStatus->text(), QStringLiteral("Записано замеров %1").arg(k));
        }
        QTRY_VERIFY(QFile::exists(path));
        QVERIFY(!Form->IsRecording());
        QVERIFY(Form->btnRecValues->isEnabled());
        QVERIFY(!Form->lbRecStatus->isVisible());

        QByteArray bytes = ReadAll(path);
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = FromWindows1251(bytes);
        QCOMPARE(text.split("\r\n").at(3),
                 QStringLiteral("Время;КАН1;КАН2;КАН3;КАН4;КАН5;КАН6;КАН7;КАН8;РЕЖ1;РЕЖ2;РЕЖ3;РЕЖ4;РЕЖ5;РЕЖ6;РЕЖ7;РЕЖ8"));
        // Latin-1 keeps every byte as one character, so the masks change nothing else.
        QString latin = QString::fromLatin1(bytes);
        // Anchored to the start of the file, so just the opening time stamp is masked; the next
        // mask covers the time in each data line.
        latin.replace(QRegularExpression(R"(^Zelvik \d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d)"), QStringLiteral("Zelvik DD.MM.YYYY, hh:mm:ss"));
        latin.replace(QRegularExpression(R"("\d\d:\d\d:\d\d\.\d\d\d")"), QStringLiteral("\"hh:mm:ss.zzz\""));
        QCOMPARE(latin.toLatin1(), ReadAll(QStringLiteral(ZV_TESTS_DIR "/modules/analog_input/data/recording.csv")));
    }

    void recordingNotFixed()
    {
        Open(WorkModeMonitoring);
        const QString path = Dir.filePath(QStringLiteral("free.csv"));
        // Refusing a fixed count skips the count box, and the start button stays enabled as the
        // stop button.
        Services.Answers = {QMessageBox::No};
        Form->btnRecValues->click();
        QCOMPARE(Form->btnRecValues->text(), QStringLiteral("Остановить и сохранить данные..."));
        QVERIFY(Form->btnRecValues->isEnabled());
        SaveNames = {path};
        Form->btnRecValues->click();        // stopped before any reading
        QCOMPARE(Form->btnRecValues->text(), QStringLiteral("Начать запись показаний"));
        const QStringList lines = FromWindows1251(ReadAll(path)).split("\r\n");
        QCOMPARE(lines.size(), 9);          // 4 header lines, 4 footer lines, nothing after the last CR LF
        QCOMPARE(lines.at(5), QStringLiteral("Итого произведено замеров: 0"));
    }

    void badCounts_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("boxes");
        const QString ask = QStringLiteral("Кол-во записей будет фиксировано?");
        const QString bad = QStringLiteral("Некорректное число!");
        QTest::newRow("zero") << "0" << QStringList{ask, bad};
        QTest::newRow("negative") << "-5" << QStringList{ask, bad};
        QTest::newRow("letters") << "abc" << QStringList{ask, bad};
        // 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits; it has to be refused as
        // a number out of range.
        QTest::newRow("beyond 32 bits") << "4294967296" << QStringList{ask, bad};
        // A cancelled count box is no mistake: nothing starts, and no error box follows the
        // question.
        QTest::newRow("cancelled") << QString() << QStringList{ask};
    }

    void badCounts()
    {
        QFETCH(QString, count);
        QFETCH(QStringList, boxes);
        Open(WorkModeMonitoring);
        CountText = count;
        Form->btnRecValues->click();
        QCOMPARE(Services.BoxTexts(), boxes);
        QVERIFY(!Form->IsRecording());
        QVERIFY(Form->btnRecValues->isEnabled());
        QVERIFY(!Form->lbRecStatus->isVisible());
    }

    // The recording is offered again until it is saved or the user gives it up.
    void recordingNeverLost_data()
    {
        QTest::addColumn<QStringList>("names");     // save dialog answers; "" = cancelled
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("cancelled, then saved") << QStringList{"", "rec.csv"} << QList<QMessageBox::StandardButton>{QMessageBox::No} << true << 2;
        QTest::newRow("cancelled, given up") << QStringList{""} << QList<QMessageBox::StandardButton>{QMessageBox::Yes} << false << 1;
        QTest::newRow("overwrite refused") << QStringList{"exists.csv", "rec.csv"} << QList<QMessageBox::StandardButton>{QMessageBox::No} << true << 2;
        QTest::newRow("overwrite accepted") << QStringList{"exists.csv"} << QList<QMessageBox::StandardButton>{QMessageBox::Yes} << true << 1;
        // The folder doesn't exist, so the file can't be created. This path asks no question: an
        // error box appears and the dialog is offered again.
        QTest::newRow("write failed") << QStringList{"missing/rec.csv", "rec.csv"} << QList<QMessageBox::StandardButton>{} << true << 2;
    }

    void recordingNeverLost()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(bool, saved);
        QFETCH(int, dialogs);
        QTemporaryDir dir;
        QFile exists(dir.filePath("exists.csv"));
        QVERIFY(exists.open(QIODevice::WriteOnly));
        exists.write("old");
        exists.close();
        for (const QString &name : names)
            SaveNames.push_back(name.isEmpty() ? QString() : dir.filePath(name));
        Open(WorkModeMonitoring);
        Services.Answers = {QMessageBox::No};    // count not fixed
        Form->btnRecValues->click();
        Refresh(12.0);
        Services.Boxes.clear();
        // The answer to the starting question is used up by now, so these answers go to the
        // questions asked while saving. A box with no answer left, such as the error box, gets Ok.
        Services.Answers = std::deque<QMessageBox::StandardButton>(answers.begin(), answers.end());
        Services.DefaultAnswer = QMessageBox::Ok;
        Form->btnRecValues->click();
        QCOMPARE(SaveDialogs, dialogs);
        const QString last = names.last();
        // When the recording is given up the last name is empty, so the path is the folder itself,
        // which can't be opened as a file and reads as empty.
        const QByteArray written = ReadAll(dir.filePath(last));
        QCOMPARE(written.contains("\"12,000000\""), saved);
        if (last == "exists.csv" && !saved)
            QCOMPARE(written, QByteArray("old"));
        if (names.contains("missing/rec.csv"))
            QVERIFY(Services.BoxTexts().contains(QStringLiteral("Данные не сохранены, файл занят другим приложением или нет прав!")));
        // A refused overwrite must leave the existing file exactly as it was.
        if (names.contains("exists.csv") && names.last() != "exists.csv")
            QCOMPARE(ReadAll(dir.filePath("exists.csv")), QByteArray("old"));
    }

    // Closing the window during a recording stops it and offers the save.
    void closingStopsAndSaves()
    {
        Open(WorkModeMonitoring);
        const QString path = Dir.filePath(QStringLiteral("closed.csv"));
        // The count is far above the two readings that follow, so the recording is still running
        // when the window closes.
        CountText = QStringLiteral("100");
        Form->btnRecValues->click();
        Refresh(7.0);
        Refresh(8.0);
        SaveNames = {path};
        QVERIFY(Form->close());
        QVERIFY(!Form->IsRecording());
        const QStringList lines = FromWindows1251(ReadAll(path)).split("\r\n");
        QCOMPARE(lines.filter(QStringLiteral("\"8,000000\"")).size(), 1);
        QVERIFY(lines.contains(QStringLiteral("Итого произведено замеров: 2")));
    }
};

// Supplies a main with a QApplication, which the widgets and the palette colours need. Private
// slots run as tests, apart from init, cleanup and the _data slots, which Qt Test calls around
// them.
QTEST_MAIN(TestAI8Adjustment)
#include "tst_AI8Adjustment.moc"
