// The analog input window through the main window, in the office and the adjustment mode, while the
// simulated module refuses some of its reads: what no read, file or user gave is shown unknown on the
// adjustment page (factory number included), "Записать" sends none of it and names its registers,
// a save that would carry it is refused before its name is asked, and what the user types counts
// as given. The automatic adjustment and the calculator take nothing the module never gave. The
// monitoring page shows a reading once a read gave it; a refused poll adds no trend point, recorded
// line or calculator sample; the poll asks for the inputs' ranges again only after a read of them
// failed. A readings file carries the limits the module holds, never those of a write on its way or
// refused; a device file opened while a write is on its way is refused. A window without a module
// saves what it shows.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/TimedWriteSequence.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/BalloonHint.h"
#include "platform/CsvFile.h"
#include "platform/PerformanceGraph.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t ModuleSerial = 4242;
constexpr uint32_t TypedSerial = 3000000000u;

// The coefficient blocks in the order of the grid's columns 1..6.
constexpr std::array<uint16_t, 6> CalibrationColumns{107, 75, 221, 285, 253, 317};

// What the module holds of a coefficient block for input k (0..7): none of it a default 1 or 0.
double Held(uint16_t first, int k)
{
    return first / 100.0 + k / 8.0;
}

double HeldScalerMin(int k) { return -1.5 * (k + 1); }
double HeldScalerMax(int k) { return 100.0 * (k + 1); }
const std::vector<uint16_t> HeldModes{1, 2, 3, 4, 5, 0, 1, 2};

// The reads the window asks for whose first register is one of `firsts` (1 is the factory number's
// read of its own, never the identification's from 0).
SimulatedModule::Match ReadsAt(const QList<int> &firsts)
{
    return [firsts](const SimulatedModule::Request &r) { return r.Function == 3 && firsts.contains(int(r.Address)); };
}

// The reads of the log whose first register is one of `firsts`, as "address:count".
QStringList Asked(const SimulatedModule &module, const QList<int> &firsts)
{
    QStringList asked;
    for (const SimulatedModule::Request &r : module.Requests())
        if (ReadsAt(firsts)(r))
            asked << QStringLiteral("%1:%2").arg(r.Address).arg(r.Count);
    return asked;
}

QString NotRead(const QString &subject, const QString &registers, const QString &advice)
{
    return QStringLiteral("%1 из модуля: %2. %3").arg(subject, registers, advice);
}
const QString Adjustment = QStringLiteral("Данные регулировки не прочитаны");
const QString Configuration = QStringLiteral("Конфигурация не прочитана");
const QString Readings = QStringLiteral("Показания не прочитаны");
const QString WriteAgain = QStringLiteral("Нажмите «Обновить» или введите значения и повторите запись.");
const QString SaveAgain = QStringLiteral("Файл не сохранён: нажмите «Обновить» или введите значения и сохраните файл снова.");
const QString SaveReadingsAgain = QStringLiteral("Файл не сохранён: сохраните его снова, когда модуль ответит на опрос.");

// What the monitoring page shows of input AI1 (mode 1, 4..20 mA, reading 12, scaled 120.5, out of
// range) once the module has answered, as a user reads it: the labels, the warning lamp's picture,
// whether its trend has a point, the table's row, and the calculator's preview of AI1.
const QStringList AnsweredAI1{"lbMinRAWAI1=4,000 мА", "lbTopRAWAI1=20,000 мА", "lbModeAI1=измерение тока",
                              "lbDiaSizeAI1=4 .. 20 мА", "lbAI1Value=12,000000 мА", "lbAI1ScalValue=120,500000",
                              "lbChannelPreview=12,000000 мА", "imgWarnRangeAI1=picture", "pgAI1=points",
                              "sgTableMonitor[1,1]=измерение тока", "sgTableMonitor[1,2]=4 .. 20 мА",
                              "sgTableMonitor[1,3]=12,000000 мА", "sgTableMonitor[1,4]=120,500000"};

// The inputs that type a value into the eight cells of a grid column (the last `count` left out).
QStringList TypedColumn(int column, int leftOut = 0)
{
    QStringList inputs;
    for (int row = 1; row <= 8 - leftOut; ++row)
        inputs << QStringLiteral("cell|sgCalibarationTable|%1|%2|-0,00%1").arg(row).arg(column);
    return inputs;
}

} // namespace

class TestAI8UnreadValues : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    std::shared_ptr<std::atomic<bool>> Faulty;
    int SaveDialogs = 0;

    TformPlc2AI8 *Window() const { return qobject_cast<TformPlc2AI8 *>(F.Window->DeviceForm()); }

    // The module in the adjustment mode holding a calibration and a configuration none of which is a
    // model's initial value; every read at `refused` answered with an exception while Faulty holds.
    // Both pages are read again as a user asks, each refused read is seen refused, and `page` shows.
    void Open(SimulatedModule &module, const QList<int> &refused, const char *page)
    {
        module.SetIdentification(TDevicePlc2AI8::Id, ModuleSerial, 0x01000203, WorkModeAdjustment);
        for (uint16_t first : CalibrationColumns)
            for (int k = 0; k < 8; ++k)
                module.SetRegisters(uint16_t(first + 4 * k), DoubleWords(Held(first, k)));
        module.SetRegisters(203, HeldModes);
        for (int k = 0; k < 8; ++k) {
            module.SetRegisters(uint16_t(139 + 4 * k), DoubleWords(HeldScalerMin(k)));
            module.SetRegisters(uint16_t(171 + 4 * k), DoubleWords(HeldScalerMax(k)));
        }
        module.SetRegisters(8, {7, 17});
        module.SetRegister(220, 10);
        module.SetRegisters(11, FloatWords(12.0f));
        if (!refused.isEmpty())
            module.SetFaultEach(ReadsAt(refused), SimulatedModule::Fault::Exception, Faulty);
        F.ConnectKeepingLink(module);
        if (QTest::currentTestFailed())
            return;
        Window()->ConfigWriter->SetStepInterval(100);
        module.ClearRequests();
        F.ShowPage("tsConfig");
        F.ClickWhenEnabled("btnUpdate");
        F.ShowPage("tsCalibration");
        F.ClickWhenEnabled("btnUpdateCalibrVals");
        F.ShowPage(page);
        // The monitoring reads come with the polls of the adjustment and monitoring pages.
        for (int first : refused)
            QVERIFY2(module.WaitForRequest(ReadsAt({first})), qPrintable(QString::number(first)));
        QVERIFY(AllAnswered(*F.Window->Connection()));
    }

    void Input(const QStringList &inputs)
    {
        for (const QString &input : inputs) {
            if (input.startsWith(QLatin1String("page|"))) {
                F.ShowPage(qPrintable(input.section(u'|', 1)));
                continue;
            }
            const QString failure = UserInput::Input(Window(), input);
            QVERIFY2(failure.isEmpty(), qPrintable(input + ": " + failure));
        }
    }

    // The main window's save command, the dialog answered with `path`. (With `menu` false its
    // handler runs without the menu item: the shell leaves the item off for a window it opened on a
    // file at start until its next change of state.)
    void Save(const QString &path, bool menu = true)
    {
        SaveDialogs = 0;
        TDeviceForm::SetSaveFileNameHook([this, path](auto &&...) {
            ++SaveDialogs;
            return path;
        });
        if (menu) {
            auto *save = F.Window->findChild<QAction *>(QStringLiteral("miSave"));
            QVERIFY(save->isEnabled());
            save->trigger();
        } else {
            QVERIFY(QMetaObject::invokeMethod(F.Window, "miSaveClick"));
        }
        TDeviceForm::SetSaveFileNameHook({});
    }

    QString Cell(int row, int column) const { return Window()->sgCalibarationTable->item(row, column)->text(); }

    // As AnsweredAI1 lists it, what the page shows now.
    QStringList ShownOfAI1() const
    {
        TformPlc2AI8 *w = Window();
        QStringList shown;
        for (const char *name : {"lbMinRAWAI1", "lbTopRAWAI1", "lbModeAI1", "lbDiaSizeAI1", "lbAI1Value", "lbAI1ScalValue",
                                 "lbChannelPreview"})
            shown << QStringLiteral("%1=%2").arg(QLatin1String(name), w->findChild<QLabel *>(QLatin1String(name))->text());
        shown << QStringLiteral("imgWarnRangeAI1=")
                     + (w->findChild<QLabel *>(QStringLiteral("imgWarnRangeAI1"))->pixmap().isNull() ? "" : "picture");
        shown << QStringLiteral("pgAI1=") + (w->findChild<TPerformanceGraph *>(QStringLiteral("pgAI1"))->Steps() ? "points" : "");
        for (int column = 1; column <= 4; ++column)
            shown << QStringLiteral("sgTableMonitor[1,%1]=%2").arg(column).arg(w->sgTableMonitor->item(1, column)->text());
        return shown;
    }

    // The readings of the inputs (11-26), answered so far, refused while Faulty holds; one whole poll
    // with them refused has been taken.
    void RefuseReadingsFromNow(SimulatedModule &module)
    {
        QVERIFY(module.WaitForRequest(ReadsAt({11})));
        module.SetFaultEach(ReadsAt({11}), SimulatedModule::Fault::Exception, Faulty);
        WaitPollAfter(module, 11);
    }

    // One whole poll of the page after a read of `first` was asked: every command queued until then
    // has ended and the page has taken what it brought.
    void WaitPollAfter(SimulatedModule &module, int first)
    {
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(ReadsAt({first})));
        QVERIFY(AllAnswered(*F.Window->Connection()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        Faulty = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        if (Window())
            Window()->StopProcedure();
        SharedBalloonHint()->HideHint();
        F.Destroy();
        TDeviceForm::SetSaveFileNameHook({});
    }

    // Every calibration read refused: the page shows no coefficient and no factory number; neither
    // "Записать", nor a save, nor the automatic adjustment puts the model's initial values anywhere,
    // and each names the registers.
    void unreadAdjustmentIsUnknown()
    {
        SimulatedModule module;
        Open(module, {1, 75, 107, 221, 253, 285, 317}, "tsCalibration");
        if (QTest::currentTestFailed())
            return;
        QStringList shown;
        for (int row = 1; row <= 8; ++row)
            for (int column = 1; column <= 6; ++column)
                if (!Cell(row, column).isEmpty())
                    shown << QStringLiteral("[%1,%2]=%3").arg(row).arg(column).arg(Cell(row, column));
        if (!Window()->edDeviceFactoryNumber->text().isEmpty())
            shown << QStringLiteral("edDeviceFactoryNumber=") + Window()->edDeviceFactoryNumber->text();
        QCOMPARE(shown, QStringList{});

        // "Записать": the registers named in a box and a red line, before the question; nothing written.
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        const QString refused = NotRead(Adjustment, QStringLiteral("регистры 1–2, 75–138, 221–348"), WriteAgain);
        QCOMPARE(F.BoxTexts(), QStringList{refused});
        QVERIFY(F.LogHas(refused));
        QVERIFY(!Window()->IsWriting());
        QVERIFY(!SharedBalloonHint()->IsPending());
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        QCOMPARE(Writes(module), QStringList{});

        // The adjustment file carries the coefficients, not the factory number: refused before its name.
        const QString path = FTemp.filePath(QStringLiteral("unread.zvcal"));
        F.Calls.clear();
        Save(path);
        QCOMPARE(SaveDialogs, 0);
        QCOMPARE(F.BoxTexts(), QStringList{NotRead(Adjustment, QStringLiteral("регистры 75–138, 221–348"), SaveAgain)});
        QVERIFY(!QFile::exists(path));

        // The automatic adjustment measures every coefficient, but writes the field's factory number.
        F.Calls.clear();
        F.ClickWhenEnabled("btnRUNWizard");
        QCOMPARE(F.BoxTexts(),
                 QStringList{NotRead(Adjustment, QStringLiteral("регистры 1–2"),
                                     QStringLiteral("Процедура записывает коэффициенты и заводской номер в модуль и не "
                                                    "запущена: нажмите «Обновить» на странице «Регулировка» или введите "
                                                    "заводской номер и запустите процедуру снова."))});
        QVERIFY(!Window()->tmCalibrator->isActive());
        QCOMPARE(Window()->btnRUNWizard->text(), QStringLiteral("Запустить автоматическую регулировку"));
    }

    // What the user gives counts: the words read are written back as read, the typed ones as typed,
    // in the write's own order; while one word is still missing the write names it.
    void givenWordsAreWritten_data()
    {
        QTest::addColumn<QList<int>>("refused");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("last");      // given last, after a refused click on "Записать"
        QTest::addColumn<QString>("missing");       // what that click names
        QTest::addColumn<bool>("defaults");         // the defaults clicked, else column 4 typed
        QTest::newRow("typed") << QList<int>{1, 285} << TypedColumn(4, 1)
                               << QStringList{"cell|sgCalibarationTable|8|4|-0,008",
                                              QStringLiteral("edit|edDeviceFactoryNumber|%1").arg(TypedSerial)}
                               << "регистры 1–2, 313–316" << false;
        QTest::newRow("defaults") << QList<int>{1, 75, 107, 221, 253, 285, 317} << QStringList{"press|btnDefault"}
                                  << QStringList{QStringLiteral("edit|edDeviceFactoryNumber|%1").arg(TypedSerial)}
                                  << "регистры 1–2" << true;
    }

    void givenWordsAreWritten()
    {
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, last);
        QFETCH(QString, missing);
        QFETCH(bool, defaults);
        SimulatedModule module;
        Open(module, refused, "tsCalibration");
        if (QTest::currentTestFailed())
            return;
        Input(inputs);
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{NotRead(Adjustment, missing, WriteAgain)});
        QVERIFY(!Window()->IsWriting());

        Input(last);
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать калибровки?")});
        QVERIFY(module.WaitForRequest(6, 349));
        QStringList order;
        for (const QString &write : Writes(module))
            order << write.section(u'[', 0, 0);
        QCOMPARE(order, (QStringList{"16@107", "16@75", "16@221", "16@285", "16@253", "16@317", "16@1", "6@349"}));
        QStringList wrong;
        for (size_t column = 0; column < CalibrationColumns.size(); ++column)
            for (int k = 0; k < 8; ++k) {
                const uint16_t first = CalibrationColumns[column];
                const double expected = defaults ? (column < 3 ? 1.0 : 0.0) : first == 285 ? -(k + 1) / 1000.0 : Held(first, k);
                const std::vector<uint16_t> words = module.Registers(uint16_t(first + 4 * k), 4);
                if (words != DoubleWords(expected))
                    wrong << QStringLiteral("%1+%2: %3 for %4").arg(first).arg(4 * k).arg(DoubleFromWords(words)).arg(expected);
            }
        QCOMPARE(wrong, QStringList{});
        QCOMPARE(module.Registers(1, 2), (std::vector<uint16_t>{uint16_t(TypedSerial & 0xFFFF), uint16_t(TypedSerial >> 16)}));
        ZV_TRY_VERIFY(!Window()->IsWriting());
    }

    // A save weighs the words its file carries: refused before its name is asked while one is neither
    // read nor typed (not blamed on the field), else written with the values read and typed only.
    void savesOnlyGivenValues_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<int>>("refused");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("refusal");       // empty: saved
        QTest::newRow("adjustment, a cell missing") << "tsCalibration" << QList<int>{1, 285} << TypedColumn(4, 1) << "zvcal"
                                                    << NotRead(Adjustment, QStringLiteral("регистры 313–316"), SaveAgain);
        QTest::newRow("adjustment, typed") << "tsCalibration" << QList<int>{1, 285} << TypedColumn(4) << "zvcal" << "";
        QStringList minima;
        for (int n = 1; n <= 8; ++n)
            minima << QStringLiteral("edit|edScalerMinAI%1|-0,%1").arg(n);
        QTest::newRow("configuration, limits unread") << "tsConfig" << QList<int>{139} << QStringList{} << "zvconf"
                                                      << NotRead(Configuration, QStringLiteral("регистры 139–170"), SaveAgain);
        QTest::newRow("configuration, a limit missing") << "tsConfig" << QList<int>{139} << minima.mid(1) << "zvconf"
                                                        << NotRead(Configuration, QStringLiteral("регистры 139–142"), SaveAgain);
        QTest::newRow("configuration, typed") << "tsConfig" << QList<int>{139} << minima << "zvconf" << "";
        QTest::newRow("monitoring, readings unread") << "tsMonitoring" << QList<int>{11} << QStringList{} << "zvval"
                                                     << NotRead(Readings, QStringLiteral("регистры 11–26"), SaveReadingsAgain);
        // The limits and modes the readings file carries are named as the configuration.
        QTest::newRow("monitoring, limits and modes unread") << "tsMonitoring" << QList<int>{139, 171, 203} << QStringList{}
                                                             << "zvval"
                                                             << NotRead(Configuration, QStringLiteral("регистры 139–210"), SaveReadingsAgain);
        // The monitoring file carries the model's limits, never the page's typed ones.
        QTest::newRow("monitoring, limits typed on their page") << "tsConfig" << QList<int>{139}
                                                                << minima + QStringList{"page|tsMonitoring"} << "zvval"
                                                                << NotRead(Configuration, QStringLiteral("регистры 139–170"), SaveReadingsAgain);
    }

    void savesOnlyGivenValues()
    {
        QFETCH(QString, page);
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, inputs);
        QFETCH(QString, suffix);
        QFETCH(QString, refusal);
        SimulatedModule module;
        Open(module, refused, qPrintable(page));
        if (QTest::currentTestFailed())
            return;
        Input(inputs);
        // The monitoring file is saved from a page that polls: the readings the module answers are in.
        if (suffix == QLatin1String("zvval"))
            ZV_TRY_VERIFY(Window()->GetDevice()->Given(43, 16) && Window()->GetDevice()->Given(212, 8));
        const QString path = FTemp.filePath(QStringLiteral("%1.%2").arg(QTest::currentDataTag(), suffix));
        F.Calls.clear();
        Save(path);
        QVERIFY(!SharedBalloonHint()->IsPending());
        if (!refusal.isEmpty()) {
            QCOMPARE(F.BoxTexts(), QStringList{refusal});
            QVERIFY(F.LogHas(refusal));
            QCOMPARE(SaveDialogs, 0);
            QVERIFY(!QFile::exists(path));
            return;
        }
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(SaveDialogs, 1);
        TDevicePlc2AI8 saved(nullptr, nullptr);
        QStringList wrong;
        const auto check = [&wrong](const QString &what, double value, double expected) {
            if (value != expected)
                wrong << QStringLiteral("%1: %2 for %3").arg(what).arg(value).arg(expected);
        };
        if (suffix == QLatin1String("zvcal")) {
            QVERIFY(saved.LoadCalibrationFile(path));
            QCOMPARE(saved.SerialNumberToWrite, ModuleSerial);      // the identification's number
            for (int k = 0; k < 8; ++k) {
                const TAI8ChannelCalibration &c = saved.ChannelCalibration[size_t(k)];
                check(QStringLiteral("AI%1 CurrentShift").arg(k + 1), c.CurrentShift, -(k + 1) / 1000.0);
                check(QStringLiteral("AI%1 CurrentFactor").arg(k + 1), c.CurrentFactor, Held(107, k));
                check(QStringLiteral("AI%1 VoltageShiftMinus").arg(k + 1), c.VoltageShiftMinus, Held(317, k));
            }
        } else {
            QVERIFY(saved.LoadConfigurationFile(path));
            QCOMPARE(saved.PortAddress, uint16_t(17));
            for (int k = 0; k < 8; ++k) {
                const TAI8ChannelConfig &c = saved.ChannelConfig[size_t(k)];
                check(QStringLiteral("AI%1 ScalerMin").arg(k + 1), c.ScalerMin, -(k + 1) / 10.0);
                check(QStringLiteral("AI%1 ScalerMax").arg(k + 1), c.ScalerMax, HeldScalerMax(k));
                check(QStringLiteral("AI%1 Mode").arg(k + 1), c.Mode, HeldModes[size_t(k)]);
            }
        }
        QCOMPARE(wrong, QStringList{});
    }

    // A factory number that only a file of another module gave, not taken by the user, over a number
    // never read: the field stays unknown and "Записать" names it, not the field's empty text.
    void declinedFileNumberIsNotWritten()
    {
        TDevicePlc2AI8 other(nullptr, nullptr);
        other.SerialNumber = 777;
        const QString path = FTemp.filePath(QStringLiteral("other.zvcal"));
        QVERIFY(other.SaveCalibrationFile(path));
        SimulatedModule module;
        Open(module, {1}, "tsCalibration");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Window()->edDeviceFactoryNumber->text(), QString());
        F.Calls.clear();
        F.Answers = {QMessageBox::No};
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        ZV_TRY_COMPARE_WITH_TIMEOUT(F.BoxTexts().size(), 1, 20000);
        QVERIFY(F.BoxTexts().front().startsWith(QStringLiteral("Серийный номер модуля в файле не совпадает")));
        ZV_TRY_COMPARE_WITH_TIMEOUT(Cell(1, 1), QStringLiteral("1,000000"), 20000);
        QCOMPARE(Window()->edDeviceFactoryNumber->text(), QString());
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{NotRead(Adjustment, QStringLiteral("регистры 1–2"), WriteAgain)});
        QVERIFY(!SharedBalloonHint()->IsPending());
        QVERIFY(!Window()->IsWriting());
    }

    // The calculator puts a voltage shift into the column of the input's mode: not while that mode was
    // never read. A current shift needs no mode.
    void calculatorChoosesNoColumnBlindly()
    {
        SimulatedModule module;
        Open(module, {203}, "tsCalibration");
        if (QTest::currentTestFailed())
            return;
        Input({"click|rbAICh3", "click|rbAIMesModeVoltage"});
        F.Calls.clear();
        F.ClickWhenEnabled("btnCalcShift");
        const QString refused = NotRead(Configuration, QStringLiteral("регистр 205"),
                                        QStringLiteral("Столбец смещения по напряжению выбирается по режиму входа: "
                                                       "нажмите «Обновить» на странице «Конфигурация» и повторите расчёт."));
        QCOMPARE(F.BoxTexts(), QStringList{refused});
        QVERIFY(F.LogHas(refused));
        QVERIFY(!Window()->IsCalculating());

        Input({"click|rbAIMesModeCurrent"});
        F.Calls.clear();
        F.ClickWhenEnabled("btnCalcShift");
        QCOMPARE(F.BoxTexts(), QStringList{});
        QVERIFY(Window()->IsCalculating());
    }

    // A poll whose reading of the inputs the module refused gives the calculator no sample: neither the
    // model's initial 0 nor the reading of an earlier poll passes for one. The readings it answers do.
    void calculatorTakesNoUnreadSample_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("never read") << false;
        QTest::newRow("refused after a read") << true;
    }

    void calculatorTakesNoUnreadSample()
    {
        QFETCH(bool, readFirst);
        SimulatedModule module;
        Open(module, readFirst ? QList<int>{} : QList<int>{11}, "tsCalibration");
        if (QTest::currentTestFailed())
            return;
        if (readFirst)
            RefuseReadingsFromNow(module);
        F.ClickWhenEnabled("btnCalcShift");
        QVERIFY(Window()->IsCalculating());
        for (int poll = 0; poll < 3; ++poll) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(SimulatedModule::Read(212, 8)));
        }
        QVERIFY(AllAnswered(*F.Window->Connection()));
        QCOMPARE(Window()->pbStatProgress->value(), 0);
        *Faulty = false;
        ZV_TRY_VERIFY(Window()->pbStatProgress->value() > 0);
    }

    // The monitoring page shows each value once a read gave it, never a model's initial value: a
    // reading (its unit comes with its input's mode), a scaled value, a range, the warning lamp, the
    // trend, the table and the calculator's preview. Then the module answers, and everything fills.
    void readingsShownOnceRead_data()
    {
        QTest::addColumn<QList<int>>("refused");
        QTest::addColumn<QStringList>("unknown");
        QStringList everything;
        for (const QString &line : AnsweredAI1)
            everything << line.section(u'=', 0, 0);
        QTest::newRow("everything refused") << QList<int>{11, 43, 212, 139, 171, 203} << everything;
        QTest::newRow("readings refused") << QList<int>{11}
                                          << QStringList{"lbAI1Value", "lbChannelPreview", "pgAI1", "sgTableMonitor[1,3]"};
        // An input's panel shows nothing before its mode says what it measures.
        QTest::newRow("modes refused") << QList<int>{203} << everything;
        // The status read ends a poll: the poll's other readings are shown all the same.
        QTest::newRow("status refused") << QList<int>{212} << QStringList{"imgWarnRangeAI1"};
    }

    void readingsShownOnceRead()
    {
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, unknown);
        SimulatedModule module;
        module.SetRegisters(43, FloatWords(120.5f));
        module.SetRegister(212, 0x0101);
        Open(module, refused, "tsMonitoring");
        if (QTest::currentTestFailed())
            return;
        // The table fills only while it shows: shown as a user does.
        QTabBar *tabs = Window()->pcMonitor->tabBar();
        UserInput::Click(tabs, tabs->tabRect(Window()->pcMonitor->indexOf(Window()->tsTableView)).center());
        QTRY_COMPARE(Window()->pcMonitor->currentWidget(), Window()->tsTableView);
        WaitPollAfter(module, 212);
        QStringList expected;
        for (const QString &line : AnsweredAI1) {
            const QString name = line.section(u'=', 0, 0);
            expected << (unknown.contains(name) ? name + u'=' : line);
        }
        QCOMPARE(ShownOfAI1(), expected);

        *Faulty = false;
        ZV_TRY_COMPARE_WITH_TIMEOUT(ShownOfAI1(), AnsweredAI1, 20000);
    }

    // A trend point and a recorded line come only from a poll whose reading of the inputs the module
    // answered, once the inputs' modes are known (they give the trend's scale and the line's ranges): a
    // refused poll adds neither (not the model's initial 0, nor the earlier poll's reading again). A
    // recording of a fixed count holds that many lines of answered polls, and its footer says so.
    void refusedPollsAddNoReading_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("readings never read") << 11 << false;
        QTest::newRow("readings refused after a read") << 11 << true;
        QTest::newRow("modes never read") << 203 << false;
    }

    void refusedPollsAddNoReading()
    {
        QFETCH(int, refused);
        QFETCH(bool, readFirst);
        constexpr int Lines = 6;
        SimulatedModule module;
        // Every reading the module gives is a new one: AI1 counts up from 1.
        auto counter = std::make_shared<std::atomic<int>>(0);
        module.SetMeasurement([&module, counter] { module.SetRegisters(11, FloatWords(float(++*counter))); });
        Open(module, readFirst ? QList<int>{} : QList<int>{refused}, "tsMonitoring");
        if (QTest::currentTestFailed())
            return;
        const QString path = FTemp.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
        TDeviceForm::SetSaveFileNameHook([path](auto &&...) { return path; });
        TformPlc2AI8::SetInputTextHook([](auto &&...) { return QString::number(Lines); });
        const auto hooks = qScopeGuard([] { TformPlc2AI8::SetInputTextHook({}); });
        F.Answers = {QMessageBox::Yes};
        F.ClickWhenEnabled("btnRecValues");
        QVERIFY(Window()->IsRecording());
        if (readFirst) {
            // Two lines in (the label counts those before the last).
            ZV_TRY_COMPARE_WITH_TIMEOUT(Window()->lbRecStatus->text(), QStringLiteral("Записано замеров 1"), 20000);
            RefuseReadingsFromNow(module);
        } else {
            WaitPollAfter(module, 11);
        }
        auto *trend = Window()->findChild<TPerformanceGraph *>(QStringLiteral("pgAI1"));
        const uint64_t points = trend->Steps();
        const QString recorded = Window()->lbRecStatus->text();
        WaitPollAfter(module, 212);
        QCOMPARE(trend->Steps(), points);
        QCOMPARE(Window()->lbRecStatus->text(), recorded);
        if (!readFirst)
            QCOMPARE(points, uint64_t(0));

        *Faulty = false;
        ZV_TRY_VERIFY(!Window()->IsRecording() && QFile::exists(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Data lines begin with their quoted time; AI1 is the second field.
        QList<double> readings;
        for (const QByteArray &line : bytes.split('\n'))
            if (line.startsWith('"'))
                readings << QString::fromLatin1(line.split(';').value(1)).remove(u'"').replace(u',', u'.').toDouble();
        QCOMPARE(readings.size(), Lines);
        QStringList wrong;
        for (qsizetype k = 0; k < readings.size(); ++k)
            if (readings[k] < 1 || (k > 0 && readings[k] <= readings[k - 1]))
                wrong << QStringLiteral("line %1: %2").arg(k + 1).arg(readings[k]);
        QCOMPARE(wrong, QStringList{});
        QVERIFY(bytes.contains(CsvFile::Encode({QStringLiteral("Итого произведено замеров: %1").arg(Lines)})));
    }

    // On a slow line the poll does not ask again for the inputs' ranges (139–210) while a read of them is
    // on its way; it asks again once such a read has failed.
    void rangesAskedAgainOnlyAfterFailure()
    {
        SimulatedModule module;
        // The held read below is answered, however long the machine takes meanwhile.
        F.Window->FOptions->Timeout = 600000;
        Open(module, {139}, "tsMonitoring");
        if (QTest::currentTestFailed())
            return;
        // Refused: asked again at a later poll.
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(ReadsAt({139})));

        // The next read is answered, but held on its way across two polls.
        HeldReply held;
        module.OnRequest(ReadsAt({139}), held.Hold());
        *Faulty = false;
        ZV_TRY_VERIFY(held.Reached());
        QSignalSpy polls(Window()->Updater, &QTimer::timeout);
        ZV_TRY_VERIFY(polls.size() >= 2);
        module.ClearRequests();
        held.Release();
        QVERIFY(AllAnswered(*F.Window->Connection()));
        // The held read alone (the module logs a request once it has answered it).
        QCOMPARE(Asked(module, {139}), QStringList{"139:32"});
        ZV_TRY_COMPARE_WITH_TIMEOUT(Window()->findChild<QLabel *>(QStringLiteral("lbDiaSizeAI1"))->text(),
                                    QStringLiteral("4 .. 20 мА"), 20000);
    }

    // The readings file carries the inputs' limits the module holds: a limit typed and sent by
    // "Записать" is in it only once the module has acknowledged it, not while its write is on its way
    // nor after the module refused it. The page keeps what the user typed.
    void readingsFileCarriesAcknowledgedLimits_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("write refused") << true;
        QTest::newRow("write on its way") << false;
    }

    void readingsFileCarriesAcknowledgedLimits()
    {
        QFETCH(bool, refused);
        SimulatedModule module;
        // The held write below is answered, however long the machine takes meanwhile.
        F.Window->FOptions->Timeout = 600000;
        Open(module, {}, "tsMonitoring");
        if (QTest::currentTestFailed())
            return;
        const TDevice &model = *Window()->GetDevice();
        ZV_TRY_VERIFY(model.Given(11, 16) && model.Given(43, 16) && model.Given(212, 8));
        // The page's own read has answered before the user types.
        F.ShowPage("tsConfig");
        QVERIFY(AllAnswered(*F.Window->Connection()));
        QCOMPARE(Window()->findChild<QLineEdit *>(QStringLiteral("edScalerMinAI1"))->text(), QStringLiteral("-1,500000"));
        HeldReply held;
        if (refused)
            module.SetFaultAt(SimulatedModule::Write(139), SimulatedModule::Fault::Exception);
        else
            module.OnRequest(SimulatedModule::Write(139), held.Hold());
        Input({"edit|edScalerMinAI1|-0,25"});
        F.ClickWhenEnabled("btnWriteConfig");
        if (refused)
            ZV_TRY_VERIFY(!Window()->IsWriting() && AllAnswered(*F.Window->Connection()));
        else
            ZV_TRY_VERIFY(held.Reached());
        F.ShowPage("tsMonitoring");
        const QString path = FTemp.filePath(QStringLiteral("%1.zvval").arg(QTest::currentDataTag()));
        F.Calls.clear();
        Save(path);
        QCOMPARE(SaveDialogs, 1);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY2(text.contains("<ScalerMin>-1.5</ScalerMin>") && !text.contains("<ScalerMin>-0.25</ScalerMin>"),
                 text.constData());
        QCOMPARE(Window()->findChild<QLineEdit *>(QStringLiteral("edScalerMinAI1"))->text(), QStringLiteral("-0,25"));
    }

    // A configuration file opened while "Записать" is on its way would be replaced unseen by the
    // write's read-back: it is refused, the reason in the log, and the page keeps what is written.
    void fileOpenedWhileWritingIsRefused()
    {
        TDevicePlc2AI8 other(nullptr, nullptr);
        other.SerialNumber = ModuleSerial;
        other.ChannelConfig[0].ScalerMin = -0.75;
        const QString path = FTemp.filePath(QStringLiteral("during.zvconf"));
        QVERIFY(other.SaveConfigurationFile(path));
        SimulatedModule module;
        F.Window->FOptions->Timeout = 600000;       // the held write is answered however long it takes
        Open(module, {}, "tsConfig");
        if (QTest::currentTestFailed())
            return;
        HeldReply held;
        module.OnRequest(SimulatedModule::Write(139), held.Hold());
        Input({"edit|edScalerMinAI1|-0,25"});
        F.ClickWhenEnabled("btnWriteConfig");
        ZV_TRY_VERIFY(held.Reached());
        auto *minimum = Window()->findChild<QLineEdit *>(QStringLiteral("edScalerMinAI1"));
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        ZV_TRY_VERIFY(F.LogHas(FileNotLoadedText(path, QStringLiteral("идёт запись в модуль"))));
        QCOMPARE(minimum->text(), QStringLiteral("-0,25"));
        held.Release();
        ZV_TRY_COMPARE_WITH_TIMEOUT(minimum->text(), QStringLiteral("-0,250000"), 20000);
        ZV_TRY_VERIFY(!Window()->IsWriting());
    }

    // A window opened from a file at start has no module: it saves what it shows, as before (the
    // AI-8 takes no readings from a file, but its window opens on one and saves its model's).
    void windowWithoutModuleSaves()
    {
        TDevicePlc2AI8 source(nullptr, nullptr);
        const QString values = FTemp.filePath(QStringLiteral("start.zvval"));
        QVERIFY(source.SaveMonitoringFile(values));
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(values);
        ZV_TRY_VERIFY(Window() != nullptr);
        QVERIFY(!Window()->GetDevice()->Link);
        F.ShowPage("tsMonitoring");
        // It shows its model's values, as it always has.
        QCOMPARE(Window()->findChild<QLabel *>(QStringLiteral("lbDiaSizeAI1"))->text(), QStringLiteral("0 .. 20 мА"));
        QCOMPARE(Window()->findChild<QLabel *>(QStringLiteral("lbAI1Value"))->text(), QStringLiteral("0,000000 мА"));
        const QString path = FTemp.filePath(QStringLiteral("without.zvval"));
        F.Calls.clear();
        Save(path, false);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(SaveDialogs, 1);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("<ScalerMax>1000</ScalerMax>"));
    }
};

QTEST_MAIN(TestAI8UnreadValues)
#include "tst_AI8UnreadValues.moc"
