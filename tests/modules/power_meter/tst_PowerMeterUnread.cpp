// The power meter through the main window against the simulated module, where a read is refused:
// the adjustment tab shows a value no read gave as unknown (the factory number, a panel's code, the
// sub-ranges and their bounds) and writes none of them ("Записать", a coefficient run, the bounds'
// upload); a file is refused, naming the registers, before its name is asked while a value it would
// carry is unknown, and saved once the user gave it. On a good line the adjustment tab reads the
// sub-ranges before the configuration. Of the six filter grids only the one with the focus shows its
// current cell selected. The monitoring page shows a reading only once a read gave it, and toggles no
// output whose state it does not know. "Записать" weighs typed values as the save does. A write
// gives the model its values only once the module has acknowledged it: a refused one leaves the
// pages with what the module last reported.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "PowerMeterReadings.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/UnknownValue.h"
#include "modules/power_meter/frmPlc2AI6DO1.h"
#include "platform/BalloonHint.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <deque>
#include <memory>

using Request = SimulatedModule::Request;
using namespace UserInput;

namespace {

const QString SaveAgain = QStringLiteral("Файл не сохранён: нажмите «Обновить» или введите значения и сохраните файл снова.");
// Where the page takes none of the words as input (a closed field, values no cell takes).
const QString SaveReadAgain = QStringLiteral("Файл не сохранён: нажмите «Обновить» и сохраните файл снова.");

QString Text(const Request &r)
{
    return QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
}

// A configuration the write's checks pass: ratios 1, address 17, filters 2, mode "Less" on phase A's
// current between 2 and 4 A.
void FillConfiguration(SimulatedModule &module)
{
    module.SetRegisters(8, {2, 17});
    module.SetRegisters(361, DoubleWords({1, 1}));
    module.SetRegisters(402, {1, 0, 0, 0, 0, 0});
    module.SetRegisters(408, DoubleWords({2, 4, 1, 1}));
    module.SetRegisters(427, std::vector<uint16_t>(45, 2));
}

// What the monitoring page shows of FillReadings: its indicators' texts and its cells.
const std::pair<const char *, const char *> StateTexts[] = {
    {"lblDoutStatus", "OK"}, {"lblDoState", "Включен"}, {"lblDoSafeState", "Выключен"},
    {"lblAlarmState", "Нет аварии"}, {"lblAlarmCaught", "Авария зафиксирована"}};
const char *const CellTexts[9][4] = {
    {"230,50000", "-2,50000", "0,00000", "1000,00000"}, {"220,00000", "221,00000", "222,00000", "663,00000"},
    {"380,00000", "381,00000", "382,00000", ""}, {"120,00000", "240,00000", "-120,00000", ""},
    {"1,00000", "2,00000", "3,00000", ""}, {"4,00000", "5,00000", "6,00000", ""}, {"7,00000", "8,00000", "9,00000", ""},
    {"0,50000", "0,25000", "0,12500", ""}, {"50,00000", "49,99000", "50,01000", ""}};

} // namespace

class TestPowerMeterUnread : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    std::deque<QString> FSaveNames;
    QStringList FSaveTitles;

    // The window on the module in `workMode`, the keys going to the main window.
    TformPlc2AI6DO1 *Open(SimulatedModule &module, uint16_t workMode)
    {
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, workMode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([] { return formPlc2AI6DO1 != nullptr; }, 5000))
            return nullptr;
        TformPlc2AI6DO1 *form = formPlc2AI6DO1;
        F.Window->activateWindow();
        return QTest::qWaitForWindowActive(F.Window) ? form : nullptr;
    }

    // Every read the window set off has been answered (or refused), the sub-ranges after 54 too.
    bool Settled(SimulatedModule &module) { return AllSettled(*F.Window->Connection(), module); }

    // The page chosen on the tab bar; its reads have all been answered (or refused).
    bool ShowPage(TformPlc2AI6DO1 *form, QWidget *page, SimulatedModule &module)
    {
        const int index = form->pcMainPanel->indexOf(page);
        if (!QTest::qWaitFor([&] { return form->pcMainPanel->isTabVisible(index); }, 5000))
            return false;
        QTabBar *bar = form->pcMainPanel->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        return form->pcMainPanel->currentWidget() == page && Settled(module);
    }

    // Файл → Сохранить, as the user saves.
    void Save(const QString &path)
    {
        FSaveNames = {path};
        FSaveTitles.clear();
        F.Calls.clear();
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.UpdateRate = 2; }));
    }

    void init()
    {
        TformPlc2AI6DO1::SetSaveFileNameHook([this](const QString &title, auto &&...) {
            FSaveTitles << title;
            if (FSaveNames.empty())
                return QString();
            const QString name = FSaveNames.front();
            FSaveNames.pop_front();
            return name;
        });
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        F.Destroy();
        TformPlc2AI6DO1::SetSaveFileNameHook({});
    }

    // A model handed over while the adjustment tab shows reads the calibration, then 54 and, once the
    // module has taken it, the sub-range words and the thresholds, and only then the configuration,
    // as when all are queued at once; after a refused 54 the configuration follows the 54.
    void adjustmentTabReadsInOrder_data()
    {
        QTest::addColumn<bool>("refuse54");
        QTest::newRow("good line") << false;
        QTest::newRow("54 refused") << true;
    }

    void adjustmentTabReadsInOrder()
    {
        QFETCH(bool, refuse54);
        SimulatedModule module;
        if (refuse54)
            module.SetFaultEach(SimulatedModule::Write(11, {54}), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        module.ClearRequests();
        // The module identified again: the shell hands the window a new model on the same page.
        const std::shared_ptr<TDevice> before = form->GetDevice();
        F.Window->Device()->RequestIdentification();
        QVERIFY(module.WaitForRequest(3, 469, 3));
        QVERIFY(form->GetDevice() != before);
        QVERIFY(Settled(module));
        QStringList asked;
        for (const Request &r : module.Requests())
            if (r.Address != 0 && r.Address != 1000)
                asked << Text(r);
        QStringList expected{"3@1:2", "3@165:6", "3@301:6", "3@313:6", "3@181:28", "3@331:2", "3@209:30", "6@11:1"};
        if (!refuse54)
            expected << "3@241:20" << "3@261:40";
        expected << "3@8:2" << "3@124:1" << "3@361:8" << "3@393:2" << "3@402:6" << "3@408:16" << "3@427:4" << "3@431:3"
                 << "3@434:9" << "3@447:4" << "3@451:3" << "3@454:9" << "3@466:3" << "3@469:3";
        QCOMPARE(asked.join(u' '), expected.join(u' '));
    }

    // The factory number never read shows empty; "Записать" names its registers in a box and a red
    // line and writes nothing, asking nothing; a number the user types is written.
    void unreadFactoryNumberIsNotWritten()
    {
        SimulatedModule module;
        module.SetFaultEach(SimulatedModule::Read(1, 2), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QString());
        QCOMPARE(F.BoxTexts(), QStringList{});

        const QString refusal = QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 1–2. "
                                               "Нажмите «Обновить» или введите значения и повторите запись.");
        module.ClearRequests();
        F.Calls.clear();
        ClickButton(form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QVERIFY(!form->IsWriting());
        QVERIFY(!module.WaitForRequest(SimulatedModule::Write(1), 300));

        QCOMPARE(Input(form, QStringLiteral("edit|edDeviceFactoryNumber|4000000001")), QString());
        F.Calls.clear();
        ClickButton(form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(115, {1})));
        QCOMPARE(module.Registers(1, 2), (std::vector<uint16_t>{0x2801, 0xEE6B}));
    }

    // An adjustment file carries the panels' codes, the sub-ranges in use and their bounds. While the
    // tab shows one of them unknown (a panel's status empty, the boxes partly checked, the bounds
    // empty) the save is refused, naming its registers, before the name is asked; the user's choice
    // of the sub-ranges and bounds typed are saved.
    void adjustmentFileWeighsItsWords_data()
    {
        QTest::addColumn<bool>("refuse54");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("advice");
        QTest::newRow("IGAIN refused") << false << "регистры 165–170" << SaveReadAgain;
        QTest::newRow("54 refused") << true << "регистры 243–244, 247–248, 251–252, 255–256, 265–296" << SaveAgain;
    }

    void adjustmentFileWeighsItsWords()
    {
        QFETCH(bool, refuse54);
        QFETCH(QString, registers);
        QFETCH(QString, advice);
        SimulatedModule module;
        module.SetRegisters(241, std::vector<uint16_t>(20, 0));
        module.SetRegisters(261, DoubleWords({0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10, 10.5, 0}));
        if (refuse54)
            module.SetFaultEach(SimulatedModule::Write(11, {54}), SimulatedModule::Fault::Exception);
        else
            module.SetFaultEach(SimulatedModule::Read(165, 6), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(form->frXIGain->ChannelResult(p), refuse54 ? QStringLiteral("#NOREG") : QString());
            QCOMPARE(form->frXIGain->gridValues->item(p + 1, 2)->text(), form->frXIGain->ChannelResult(p));
            QCOMPARE(form->frXVGain->ChannelResult(p), QStringLiteral("#NOREG"));
        }
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(form->chbUseInterval[k]->checkState(), refuse54 ? Qt::PartiallyChecked : Qt::Checked);
        QCOMPARE(form->grdIntervals->item(2, 0)->text(), refuse54 ? QString() : QStringLiteral("0,15"));

        const QString path = FTemp.filePath(QStringLiteral("unread-%1.zvcal").arg(QTest::currentDataTag()));
        Save(path);
        const QString refusal = QStringLiteral("Данные регулировки не прочитаны из модуля: ") + registers + ". " + advice;
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QCOMPARE(FSaveTitles, QStringList{});
        QVERIFY(!QFile::exists(path));
        if (!refuse54)
            return;

        // Sub-ranges 0 and 1 chosen, their bounds typed: the file holds them, the rest 0.
        // A click on a partly checked box checks it.
        ClickButton(form->chbUseInterval[1]);
        QCOMPARE(form->chbUseInterval[1]->checkState(), Qt::Checked);
        QCOMPARE(form->chbUseInterval[2]->checkState(), Qt::Unchecked);
        QCOMPARE(Input(form, QStringLiteral("cell|grdIntervals|1|1|0,2")), QString());
        QCOMPARE(Input(form, QStringLiteral("cell|grdIntervals|2|0|0,15")), QString());
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FSaveTitles, QStringList{"Сохранить калибровки"});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("<Thresholds Level=\"1\">")) && text.contains("<Interval0 L=\"0\" H=\"0.2\"/>")
                     && text.contains("<Interval1 L=\"0.15\" H=\"0\"/>") && text.contains("<Interval4 L=\"0\" H=\"0\"/>"),
                 qPrintable(text));
    }

    // The reads that end a calibration read (the phase compensation, then the thresholds after 54)
    // refused: the tab shows what the others gave, and the refused codes unknown.
    void refusedLastReadsShowTheOthers()
    {
        SimulatedModule module;
        module.SetFaultEach(SimulatedModule::Read(209, 30), SimulatedModule::Fault::Exception);
        module.SetFaultEach(SimulatedModule::Write(11, {54}), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(form->frXIGain->ChannelResult(p), QStringLiteral("#NOREG"));
            QCOMPARE(form->frXIGain0->ChannelResult(p), QStringLiteral("#NOREG"));
            QCOMPARE(form->frXPhCal0->ChannelResult(p), QString());
            QCOMPARE(form->frXPhCal0->gridValues->item(p + 1, 2)->text(), QString());
        }
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("4000000000"));
    }

    // The check of the gain factors' products judges only codes the tab knows: with phase B's IGAIN0
    // never read, its product (K = 2 three times, and K = 1 from the model's initial 0: 8) is not
    // reported as failing.
    void unknownCodeIsNotJudged()
    {
        SimulatedModule module;
        for (uint16_t address : {165, 301, 313})
            module.SetRegisters(address, {0, 0, 0, 0x0800, 0, 0});     // phase B: 2^27, K = 2
        module.SetRegisters(243, {0xFFF7, 0x7FFF});                   // sub-range 0 alone in use
        module.SetFaultEach(SimulatedModule::Read(331, 2), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        QVERIFY(!form->frXIGain0->CodeKnown(1));
        QVERIFY(form->frXIGain0->CodeKnown(0) && form->frXIGain->CodeKnown(1));
        DoubleClick(form->Image2, form->Image2->rect().center());
        QVERIFY2(!form->RegLog->toPlainText().contains(QStringLiteral("не проходит")),
                 qPrintable(form->RegLog->toPlainText()));
        QVERIFY(form->ProductsChecked);
    }

    // A run would zero the coefficient and give back its code when stopped early, and a run of a
    // sub-range's coefficient, like the bounds' upload, sends the bounds the tab shows: while a value
    // it would send is unknown, it starts nothing, names the registers and asks for "Обновить".
    void adjustmentWritesNoUnreadValue_data()
    {
        QTest::addColumn<bool>("refuse54");
        QTest::addColumn<QString>("control");   // a panel chosen on "Все", or the upload button
        QTest::addColumn<QString>("refusal");
        const QString unread = QStringLiteral("Данные регулировки не прочитаны из модуля: ");
        const QString subRanges = unread + "регистры 243–244, 247–248, 251–252, 255–256, 265–296. "
                                           "Нажмите «Обновить» или введите значения и повторите запись.";
        QTest::newRow("VGAIN unread") << false << "frXVGain"
                                      << unread + "регистры 301–306. Нажмите «Обновить» и повторите запись.";
        // The bounds stand on their own page, not the panel's.
        QTest::newRow("sub-range coefficient")
            << true << "frXIGain1"
            << unread + "регистры 243–244, 247–248, 251–252, 255–256, 265–296. Нажмите «Обновить» и повторите запись.";
        QTest::newRow("bounds' upload") << true << "btnUploadThresholds" << subRanges;
    }

    void adjustmentWritesNoUnreadValue()
    {
        QFETCH(bool, refuse54);
        QFETCH(QString, control);
        QFETCH(QString, refusal);
        SimulatedModule module;
        if (refuse54)
            module.SetFaultEach(SimulatedModule::Write(11, {54}), SimulatedModule::Fault::Exception);
        else
            module.SetFaultEach(SimulatedModule::Read(301, 6), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        module.ClearRequests();
        F.Calls.clear();
        auto *panel = form->findChild<TFrameP3Reg *>(control);
        if (panel)
            ClickButton(panel->rbAllChanels);
        else
            ClickButton(form->findChild<QPushButton *>(control));
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QVERIFY(form->RegLog->toPlainText().contains(refusal));
        QVERIFY(!form->AdjustmentRunning());
        if (panel)
            QVERIFY(panel->rbNoChange->isChecked());
        QVERIFY(Settled(module));
        for (const Request &r : module.Requests())
            QVERIFY2(r.Function == 3, qPrintable(Text(r)));
    }

    // A configuration file is refused, naming the registers never read, before its name is asked,
    // whatever the alarm mode shows: with the levels and hystereses refused and the mode "More", the
    // typed levels do not make empty hystereses the model's 0. The filter words the user gives by the
    // in-place editor are saved.
    void configurationFileWeighsItsWords_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("advice");
        QTest::newRow("alarm") << 402 << 6 << QStringList{"edit|edtDelayOn|500", "edit|edtDelayOff|700"} << "регистры 402–405"
                               << SaveAgain;
        // "More" closes the hystereses' fields.
        QTest::newRow("hystereses") << 408 << 16 << QStringList{"edit|edtLevel1|2", "edit|edtLevel2|3"} << "регистры 416–423"
                                    << SaveReadAgain;
        QTest::newRow("current depths") << 427 << 4 << QStringList{} << "регистры 427–430" << SaveAgain;
    }

    void configurationFileWeighsItsWords()
    {
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QStringList, typed);
        QFETCH(QString, registers);
        QFETCH(QString, advice);
        SimulatedModule module;
        module.SetRegisters(8, {2, 17});
        module.SetRegisters(402, {1, 0, 1, 0, 0, 0});     // alarm mode "More"
        module.SetRegisters(427, std::vector<uint16_t>(45, 2));
        module.SetFaultEach(SimulatedModule::Read(uint16_t(address), count), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsConfig, module));
        for (const QString &input : typed)
            QCOMPARE(Input(form, input), QString());

        const QString path = FTemp.filePath(QStringLiteral("unread-%1.zvconf").arg(QTest::currentDataTag()));
        Save(path);
        const QString refusal = QStringLiteral("Конфигурация не прочитана из модуля: ") + registers + ". " + advice;
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QCOMPARE(FSaveTitles, QStringList{});
        QVERIFY(!QFile::exists(path));
        if (address != 427)
            return;

        QCOMPARE(Input(form, QStringLiteral("cell|grdCurrentFilter|3|2|4")), QString());
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        TDevicePlc2AI6DO1 saved(nullptr, nullptr);
        QVERIFY(saved.LoadConfigurationFile(path));
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(saved.Filters[FilterCurrent][size_t(c)].deep, uint16_t(4));
            QCOMPARE(saved.Filters[FilterCurrent][size_t(c)].decFactor, uint16_t(2));
        }
        QCOMPARE(saved.Filters[FilterVoltage][0].deep, uint16_t(2));
    }

    // A hysteresis the user emptied, the mode then set to "More" (which needs none), gives the file
    // nothing of the model's: the save names the field and writes nothing.
    void emptiedHysteresisIsNotSaved()
    {
        SimulatedModule module;
        module.SetRegisters(8, {2, 17});
        module.SetRegisters(402, {1, 0, 2, 0, 0, 0});     // alarm mode "In_range"
        module.SetRegisters(427, std::vector<uint16_t>(45, 2));
        module.SetFaultEach(SimulatedModule::Read(408, 16), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsConfig, module));
        for (const char *input : {"edit|edtLevel1|2", "edit|edtLevel2|3", "edit|edtHyst1|0,5", "edit|edtHyst2|0,5"})
            QCOMPARE(Input(form, QString::fromLatin1(input)), QString());
        Click(form->edtHyst1, form->edtHyst1->rect().center());
        QTest::keyClick(form->edtHyst1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form->edtHyst1, Qt::Key_Backspace);
        QCOMPARE(form->edtHyst1->text(), QString());
        QCOMPARE(Input(form, QStringLiteral("combo|cmbAlarmMode|More")), QString());
        QVERIFY(!form->edtHyst1->isEnabled());

        const QString path = FTemp.filePath(QStringLiteral("emptied.zvconf"));
        SharedBalloonHint()->HideHint();
        Save(path);
        QVERIFY(!QFile::exists(path));
        QVERIFY(SharedBalloonHint()->IsPending());
        QCOMPARE(SharedBalloonHint()->Text().trimmed(),
                 QStringLiteral("Значение не прочитано из модуля: нажмите «Обновить» или задайте его."));
        SharedBalloonHint()->HideHint();
    }

    // Before the first answered poll the readings a monitoring file carries are the model's initial
    // ones: the save is refused, naming them, before the name is asked.
    void monitoringFileBeforeAnyReading()
    {
        SimulatedModule module;
        module.SetFaultEach(SimulatedModule::Read(397, 5), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 0);
        QVERIFY(form);
        QVERIFY(module.WaitForRequest(3, 1064, 12));
        QVERIFY(AllAnswered(*F.Window->Connection()));
        const QString path = FTemp.filePath(QStringLiteral("unread.zvval"));
        Save(path);
        const QString refusal = QStringLiteral("Показания не прочитаны из модуля: регистры 398, 400–401. Файл не сохранён: сохраните его снова, "
                                               "когда модуль ответит на опрос.");
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QCOMPARE(FSaveTitles, QStringList{});
        QVERIFY(!QFile::exists(path));
    }

    // A reading shows only once a read gave it: while its read is refused an indicator shows neither
    // picture nor text and a cell stays empty, never the design texts or the model's initial 0; the
    // rest of the page shows the module's values.
    void monitoringShowsWhatWasRead_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("unknown");     // indicator labels, or cells as "row,column"
        QTest::newRow("states") << 397 << 5
                                << QStringList{"lblDoutStatus", "lblDoState", "lblDoSafeState", "lblAlarmState", "lblAlarmCaught"};
        QTest::newRow("capture setting") << 402 << 6 << QStringList{"lblAlarmCaught"};
        QTest::newRow("voltages and powers") << 832 << 68
                                             << QStringList{"0,4", "1,1", "1,2", "1,3", "1,4", "2,1", "2,2", "2,3", "4,1", "4,2",
                                                            "4,3", "5,1", "5,2", "5,3", "6,1", "6,2", "6,3"};
        QTest::newRow("angles") << 1064 << 12 << QStringList{"3,1", "3,2", "3,3"};
    }

    void monitoringShowsWhatWasRead()
    {
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QStringList, unknown);
        SimulatedModule module;
        FillReadings(module);
        module.SetFaultEach(SimulatedModule::Read(uint16_t(address), count), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 0);
        QVERIFY(form);
        QTableWidget *grid = form->grdThreePhaseValues;
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(0, 1)->text(), QStringLiteral("230,50000"), 5000);
        // The currents of the next poll refresh the page with everything the first one gave.
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(3, 816, 12));
        QVERIFY(AllAnswered(*F.Window->Connection()));

        for (const auto &[name, text] : StateTexts) {
            const QString labelName = QString::fromLatin1(name);
            auto *label = form->findChild<QLabel *>(labelName);
            QLabel *lamp = labelName == "lblAlarmState" ? form->imgAlarm
                                                        : form->findChild<QLabel *>(QString(labelName).replace("lbl", "img"));
            const bool shown = !unknown.contains(labelName);
            QCOMPARE(label->text(), shown ? QString::fromUtf8(text) : QString());
            QVERIFY2(lamp && lamp->pixmap().isNull() != shown, name);
        }
        for (int row = 0; row < 9; ++row)
            for (int column = 1; column <= 4; ++column) {
                const bool shown = !unknown.contains(QStringLiteral("%1,%2").arg(row).arg(column));
                QCOMPARE(grid->item(row, column)->text(), shown ? QString::fromUtf8(CellTexts[row][column - 1]) : QString());
            }
    }

    // A click on the output's lamp, or on its safe state's, switches to the opposite of the state the
    // module reported: while that is unknown it sends nothing and the lamp says why. The capture's reset
    // sets a value of its own and goes out. Once the states are read, the clicks write.
    void outputLampsNeedTheirState()
    {
        SimulatedModule module;
        FillReadings(module);
        auto refused = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(397, 5), SimulatedModule::Fault::Exception, refused);
        TformPlc2AI6DO1 *form = Open(module, 0);
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(form->grdThreePhaseValues->item(0, 1)->text(), QStringLiteral("230,50000"), 5000);
        for (const QString lamp : {"imgDoState", "imgDoSafeState"}) {
            SharedBalloonHint()->HideHint();
            module.ClearRequests();
            QCOMPARE(Input(form, "press|" + lamp), QString());
            QVERIFY(AllAnswered(*F.Window->Connection()));
            QCOMPARE(Writes(module), QStringList{});
            QVERIFY2(SharedBalloonHint()->IsPending(), qPrintable(lamp));
            QCOMPARE(SharedBalloonHint()->Text().trimmed(), UnknownValue::UnreadReadingText());
        }
        SharedBalloonHint()->HideHint();
        QCOMPARE(Input(form, QStringLiteral("press|imgAlarmCaught")), QString());
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(401, {0})));

        refused->store(false);
        QTRY_COMPARE_WITH_TIMEOUT(form->lblDoState->text(), QStringLiteral("Включен"), 5000);
        QCOMPARE(Input(form, QStringLiteral("press|imgDoState")), QString());
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(396, {0})));
        QCOMPARE(Input(form, QStringLiteral("press|imgDoSafeState")), QString());
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(395, {1})));
        QVERIFY(!SharedBalloonHint()->IsPending());
    }

    // "Записать" weighs the configuration as the save does: levels typed while the mode closes the
    // hystereses leave 416–423 to a read, and the refusal asks for "Обновить"; with the hystereses
    // open and typed too, the write goes out with the values typed.
    void configurationWriteWeighsTypedValues_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("hystereses closed") << "More" << QStringList{"edit|edtLevel1|2", "edit|edtLevel2|3"}
                                           << "Конфигурация не прочитана из модуля: регистры 416–423. "
                                              "Нажмите «Обновить» и повторите запись.";
        QTest::newRow("hystereses typed")
            << "In_range" << QStringList{"edit|edtLevel1|2", "edit|edtLevel2|4", "edit|edtHyst1|0,5", "edit|edtHyst2|0,5"}
            << "";
    }

    void configurationWriteWeighsTypedValues()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, typed);
        QFETCH(QString, refusal);
        SimulatedModule module;
        FillConfiguration(module);
        module.SetFaultEach(SimulatedModule::Read(408, 16), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsConfig, module));
        QCOMPARE(Input(form, "combo|cmbAlarmMode|" + mode), QString());
        for (const QString &input : typed)
            QCOMPARE(Input(form, input), QString());
        module.ClearRequests();
        F.Calls.clear();
        ClickButton(form->btnWriteConfig);
        if (!refusal.isEmpty()) {
            QCOMPARE(F.BoxTexts(), QStringList{refusal});
            QVERIFY(F.LogHas(refusal));
            QVERIFY(!form->IsWriting());
            QVERIFY(AllAnswered(*F.Window->Connection()));
            QCOMPARE(Writes(module), QStringList{});
            return;
        }
        QCOMPARE(F.BoxTexts(), QStringList{"Записать конфигурацию?"});
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(115, {1})));
        QCOMPARE(module.Registers(404, 1), std::vector<uint16_t>{2});
        QCOMPARE(module.Registers(408, 16), DoubleWords({2, 4, 0.5, 0.5}));
    }

    // The factory number is the model's once the module has acknowledged it: with its read-back
    // refused the tab keeps the number written and asks nothing; after a refused write "Обновить" (the
    // number's read refused again) shows the number the module holds.
    void factoryNumberAsAcknowledged_data()
    {
        QTest::addColumn<bool>("refuseWrite");
        QTest::addColumn<QString>("shown");
        QTest::newRow("acknowledged") << false << "4000000001";
        QTest::newRow("refused") << true << "4000000000";
    }

    void factoryNumberAsAcknowledged()
    {
        QFETCH(bool, refuseWrite);
        QFETCH(QString, shown);
        SimulatedModule module;
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("4000000000"));
        module.SetFaultEach(SimulatedModule::Read(1, 2), SimulatedModule::Fault::Exception);
        if (refuseWrite)
            module.SetFaultEach(SimulatedModule::Write(1), SimulatedModule::Fault::Exception);
        QCOMPARE(Input(form, QStringLiteral("edit|edDeviceFactoryNumber|4000000001")), QString());
        module.ClearRequests();
        F.Calls.clear();
        ClickButton(form->btnWriteCalibrVals);
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(1)));
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 20000);
        if (refuseWrite)
            ClickButton(form->btnUpdateCalibrVals);
        QVERIFY(module.WaitForRequest(3, 209, 30));
        QVERIFY(Settled(module));
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QCOMPARE(form->edDeviceFactoryNumber->text(), shown);
    }

    // The bounds of the sub-ranges are the model's once the module has taken them: after a refused
    // upload, "Обновить" whose read of the bounds is refused shows the bounds the module holds, after
    // an acknowledged one those uploaded.
    void boundsAsAcknowledged_data()
    {
        QTest::addColumn<bool>("refuseWrite");
        QTest::addColumn<QString>("shown");
        QTest::newRow("acknowledged") << false << "0,18";
        QTest::newRow("refused") << true << "0,2";
    }

    void boundsAsAcknowledged()
    {
        QFETCH(bool, refuseWrite);
        QFETCH(QString, shown);
        SimulatedModule module;
        module.SetRegisters(261, DoubleWords({0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10, 10.5, 0}));
        TformPlc2AI6DO1 *form = Open(module, 16);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsCalibration, module));
        QCOMPARE(form->grdIntervals->item(1, 1)->text(), QStringLiteral("0,2"));
        if (refuseWrite)
            module.SetFaultEach(SimulatedModule::Write(261), SimulatedModule::Fault::Exception);
        QCOMPARE(Input(form, QStringLiteral("cell|grdIntervals|1|1|0,18")), QString());
        module.ClearRequests();
        ClickButton(form->btnUploadThresholds);
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(261)));
        QVERIFY(Settled(module));
        module.SetFaultEach(SimulatedModule::Read(261, 40), SimulatedModule::Fault::Exception);
        module.ClearRequests();
        ClickButton(form->btnUpdateCalibrVals);
        QVERIFY(module.WaitForRequest(3, 241, 20));
        QVERIFY(Settled(module));
        QCOMPARE(form->grdIntervals->item(1, 1)->text(), shown);
    }

    // A configuration write gives the model its values as the module acknowledges them: never read,
    // given by the user and written, they show again after a refused read-back. A refused write, or
    // a save to a file, leaves the model with what the module last reported: "Обновить" whose read is
    // refused shows that, and the file holds what the user chose.
    void configurationAsAcknowledged_data()
    {
        QTest::addColumn<bool>("neverRead");        // 402-407 refused from the start
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("way");           // "write", "refused write" or "save"
        QTest::addColumn<QString>("delayOn");
        // Each row clicks the capture's box first (a partly checked box checks).
        QTest::newRow("acknowledged write")
            << true
            << QStringList{"combo|cmbAlarmMode|Less", "parameter", "click|rbnDoDirectControl", "edit|edtDelayOn|500",
                           "edit|edtDelayOff|700"}
            << "write" << "500";
        QTest::newRow("refused write") << false << QStringList{"edit|edtDelayOn|500"} << "refused write" << "0";
        QTest::newRow("saved") << false << QStringList{"edit|edtDelayOn|500"} << "save" << "0";
    }

    void configurationAsAcknowledged()
    {
        QFETCH(bool, neverRead);
        QFETCH(QStringList, given);
        QFETCH(QString, way);
        QFETCH(QString, delayOn);
        SimulatedModule module;
        FillConfiguration(module);
        if (neverRead)
            module.SetFaultEach(SimulatedModule::Read(402, 6), SimulatedModule::Fault::Exception);
        if (way == "refused write")
            module.SetFaultEach(SimulatedModule::Write(402), SimulatedModule::Fault::Exception);
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsConfig, module));
        QCOMPARE(form->chbAlarmCapture->checkState(), neverRead ? Qt::PartiallyChecked : Qt::Checked);
        ClickButton(form->chbAlarmCapture);
        QCOMPARE(form->chbAlarmCapture->checkState(), neverRead ? Qt::Checked : Qt::Unchecked);
        for (const QString &input : given)
            QCOMPARE(Input(form, input == "parameter" ? "combo|cmbAlarmParameter|" + form->cmbAlarmParameter->itemText(0) : input),
                     QString());
        if (!neverRead)
            module.SetFaultEach(SimulatedModule::Read(402, 6), SimulatedModule::Fault::Exception);
        module.ClearRequests();
        F.Calls.clear();
        const QString path = FTemp.filePath(QStringLiteral("chosen.zvconf"));
        if (way == "save") {
            Save(path);
            QCOMPARE(F.BoxTexts(), QStringList{});
            TDevicePlc2AI6DO1 saved(nullptr, nullptr);
            QVERIFY(saved.LoadConfigurationFile(path));
            QCOMPARE(saved.alarmCapture, uint16_t(0));
            QCOMPARE(saved.GetDelayOn(), 500u);
        } else {
            ClickButton(form->btnWriteConfig);
            QCOMPARE(F.BoxTexts(), QStringList{"Записать конфигурацию?"});
            QVERIFY(module.WaitForRequest(SimulatedModule::Write(402)));
            QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 20000);
        }
        // The write's read-back, or "Обновить".
        if (way != "write")
            ClickButton(form->btnUpdate);
        QVERIFY(module.WaitForRequest(3, 469, 3));
        QVERIFY(Settled(module));
        QCOMPARE(form->chbAlarmCapture->checkState(), Qt::Checked);
        QCOMPARE(form->edtDelayOn->text(), delayOn);
    }

    // Tab from "ТОК" to "НАПРЯЖЕНИЕ": the grid the keys go to shows its current cell selected, the
    // one left shows none.
    void onlyTheFocusedFilterGridShowsItsCell()
    {
        SimulatedModule module;
        module.SetRegisters(427, std::vector<uint16_t>(45, 2));
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QVERIFY(ShowPage(form, form->tsConfig, module));
        QTableWidget *current = form->grdCurrentFilter;
        QTableWidget *voltage = form->grdVoltageFilter;
        const auto selected = [](QTableWidget *grid) {
            const QRect cell = grid->visualItemRect(grid->currentItem());
            const QImage image = grid->viewport()->grab().toImage();
            const QColor seen = image.pixelColor(cell.left() + 3, cell.top() + 3);
            const auto near = [&seen](const QColor &c) {
                return qAbs(seen.red() - c.red()) + qAbs(seen.green() - c.green()) + qAbs(seen.blue() - c.blue()) < 24;
            };
            return near(grid->palette().color(QPalette::Active, QPalette::Highlight))
                || near(grid->palette().color(QPalette::Inactive, QPalette::Highlight));
        };
        QTest::mouseClick(current->viewport(), Qt::LeftButton, {},
                          current->visualItemRect(current->item(2, 1)).center());
        QVERIFY(CellEditor(current));
        PressKey(form, Qt::Key_Escape);
        QVERIFY(current->hasFocus());
        QVERIFY(selected(current));

        PressKey(form, Qt::Key_Tab);
        QVERIFY(voltage->hasFocus());
        QVERIFY(voltage->currentItem() == voltage->item(1, 1));
        QVERIFY(selected(voltage));
        QVERIFY(!selected(current));
    }
};

QTEST_MAIN(TestPowerMeterUnread)
#include "tst_PowerMeterUnread.moc"
