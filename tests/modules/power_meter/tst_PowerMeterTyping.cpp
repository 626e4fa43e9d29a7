// The power meter's window by keys, through the main window against the simulated module: the
// reference values of the adjustment panels as the operator enters them (keys typed into the editor
// the grid opens after a double-click, F2, or by typing into the cell), up to the computed codes the
// module holds; only the reference column takes the editor, and only while a run asks for the values.
// The arrow keys on a panel's options choose none of them; the filter cells open their editor by keys.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "modules/power_meter/frmPlc2AI6DO1.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace UserInput;

namespace {

enum class Entry { DoubleClick, F2, Typing };

std::vector<uint16_t> CodeWords(int32_t code)
{
    return {uint16_t(uint32_t(code)), uint16_t(uint32_t(code) >> 16)};
}

QPoint CellCenter(QTableWidget *grid, int row, int column)
{
    return grid->visualItemRect(grid->item(row, column)).center();
}

// Enters `text` into the reference cell of `row` as the operator does and ends the entry with Enter;
// true once the cell holds it and the editor has closed.
bool EnterReference(QTableWidget *grid, int row, const QString &text, Entry entry)
{
    const QPoint at = CellCenter(grid, row, 1);
    if (entry == Entry::DoubleClick) {
        DoubleClick(grid->viewport(), at);
    } else {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        if (entry == Entry::F2)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    }
    Type(text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return WaitFor([&] { return grid->item(row, 1)->text() == text && !CellEditor(grid); }, 5000);
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestPowerMeterTyping : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    qint64 FNow = 0;

    // The window in the adjustment mode on its adjustment tab, chosen on the tab bar, with the
    // module's coefficients shown; every panel runs on the test's clock.
    TformPlc2AI6DO1 *OpenAdjustment(SimulatedModule &module)
    {
        TformPlc2AI6DO1 *form = Open(module, 16);
        if (!form)
            return nullptr;
        const int index = form->pcMainPanel->indexOf(form->tsCalibration);
        if (!QTest::qWaitFor([&] { return form->pcMainPanel->isTabVisible(index); }, 5000))
            return nullptr;
        QTabBar *bar = form->pcMainPanel->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        // The calibration read the tab asks for has been shown: no later reply redoes the sub-ranges.
        if (!module.WaitForRequest(3, 261, 40) || !AllReceived(*F.Window->Connection(), module))
            return nullptr;
        for (TFrameP3Reg *panel : form->findChildren<TFrameP3Reg *>())
            panel->Clock = [this] { return FNow; };
        return form;
    }

    // The window on the module in `workMode`, the keys going to the main window.
    TformPlc2AI6DO1 *Open(SimulatedModule &module, uint16_t workMode)
    {
        module.SetIdentification(0x1101, 4000000000u, 0x01000203, workMode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([] { return formPlc2AI6DO1 != nullptr; }, 5000))
            return nullptr;
        TformPlc2AI6DO1 *form = formPlc2AI6DO1;
        // Keys go to the main window again once the connection dialog has closed.
        F.Window->activateWindow();
        return QTest::qWaitForWindowActive(F.Window) ? form : nullptr;
    }

    // Waits for the run of `panel` to end, its clock moving on half a second each time the test
    // looks: the measuring, applying and estimating windows pass at the pace the samples come.
    bool RunOut(TFrameP3Reg *panel)
    {
        return WaitFor([&] {
            FNow += 500;
            return panel->State() == 0;
        }, 60000);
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
        FNow = 0;
        QVERIFY(F.CreateShown());
    }

    void cleanup() { F.Destroy(); }

    // VGAIN on "Канал B": the reference typed into row B enables the calculation, and the code the
    // panel computes from it (230 against the measured 229) is what the module holds afterwards.
    void singleRun_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::newRow("double-click") << Entry::DoubleClick;
        QTest::newRow("F2") << Entry::F2;
        QTest::newRow("typing") << Entry::Typing;
    }

    void singleRun()
    {
        QFETCH(Entry, entry);
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        module.SetRegisters(301, {1000, 0, 1000, 0, 1000, 0});
        TformPlc2AI6DO1 *form = OpenAdjustment(module);
        QVERIFY(form);
        TFrameP3Reg *panel = form->frXVGain;
        QTableWidget *grid = panel->gridValues;

        ClickButton(panel->rbChanelB);
        QTRY_COMPARE(panel->State(), 1);
        QVERIFY(!form->btnExecReg->isEnabled());
        QVERIFY(EnterReference(grid, 2, QStringLiteral("230"), entry));
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(2, 2)->text(), QStringLiteral("0,43478"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QCOMPARE(form->btnExecReg->text(), QStringLiteral("Рассчитать коэффициент"));

        ClickButton(form->btnExecReg);
        QVERIFY(RunOut(panel));
        QCOMPARE(panel->ChannelResult(1), QStringLiteral("#SUCCESS"));
        // 2^27 x 230 / 229 - 2^27 = 586103
        QCOMPARE(panel->GetChannelValues(1).Code, 586103);
        QTRY_COMPARE_WITH_TIMEOUT(module.Registers(303, 2), CodeWords(586103), 5000);
        QCOMPARE(module.Registers(301, 2), CodeWords(1000));
        QVERIFY2(form->RegLog->toPlainText().contains("BVGAIN = 586103 (K = 1,0044)"),
                 qPrintable(form->RegLog->toPlainText()));
    }

    // The five steps of the typical adjustment, each run on its three phases with the references
    // typed row after row (Enter, then Down to the next row, where typing opens the editor again), each
    // step's codes in the module.
    void typicalRun()
    {
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        module.SetRegisters(816, DoubleWords({4.99, 4.99, 4.99}));
        module.SetRegisters(864, DoubleWords({1149, 1149, 1149}));
        module.SetRegisters(1076, DoubleWords({0.1, 0.1, 0.1}));
        TformPlc2AI6DO1 *form = OpenAdjustment(module);
        QVERIFY(form);

        const QList<TFrameP3Reg *> steps{form->frXVGain, form->frXPhCal0, form->frXIGain,
                                         form->Frame(4) /* IGAIN1 */, form->frXPGain};
        const QStringList references{"230", "0", "5", "5", "1150"};
        ClickButton(form->btnExecReg);
        for (int step = 0; step < 5; ++step) {
            TFrameP3Reg *panel = steps[step];
            QTRY_COMPARE_WITH_TIMEOUT(panel->State(), 1, 5000);
            QTableWidget *grid = panel->gridValues;
            DoubleClick(grid->viewport(), CellCenter(grid, 1, 1));
            for (int row = 1; row <= 3; ++row) {
                Type(references[step]);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                if (row < 3)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            }
            for (int row = 1; row <= 3; ++row)
                QTRY_COMPARE(grid->item(row, 1)->text(), references[step]);
            QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
            ClickButton(form->btnExecReg);
            QVERIFY(RunOut(panel));
            const CoefficientDescriptor &d = form->CoefficientDescriptors[panel->CoefficientIndex];
            for (int p = 0; p < 3; ++p) {
                QCOMPARE(panel->ChannelResult(p), QStringLiteral("#SUCCESS"));
                const int32_t code = panel->GetChannelValues(p).Code;
                QVERIFY(code != 0);
                QTRY_COMPARE_WITH_TIMEOUT(module.Registers(d.PhaseRegisters[p], 2), CodeWords(code), 5000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->TypicalStep, -1, 5000);
        QVERIFY(form->RegLog->toPlainText().contains("Типовая регулировка завершена"));
    }

    // A run starts on its own reference row, whichever row the run before used: after a "Канал C"
    // run, Tab from "Канал A" onto the grid and typing fill row A, and the calculation can start.
    void runStartsOnItsReferenceRow()
    {
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        TformPlc2AI6DO1 *form = OpenAdjustment(module);
        QVERIFY(form);
        TFrameP3Reg *panel = form->frXVGain;
        QTableWidget *grid = panel->gridValues;

        ClickButton(panel->rbChanelC);
        QTRY_COMPARE(panel->State(), 1);
        QVERIFY(EnterReference(grid, 3, QStringLiteral("230"), Entry::DoubleClick));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);

        ClickButton(panel->rbChanelA);
        QTRY_COMPARE(panel->State(), 1);
        QVERIFY(!form->btnExecReg->isEnabled());
        PressKey(form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid);
        Type(QStringLiteral("230"));
        PressKey(form, Qt::Key_Return);
        QTRY_COMPARE(grid->item(1, 1)->text(), QStringLiteral("230"));
        QCOMPARE(grid->item(3, 1)->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        QCOMPARE(form->btnExecReg->text(), QStringLiteral("Рассчитать коэффициент"));
    }

    // Nothing but a reference value takes the editor, and a reference value only while a run asks
    // for it: not before the run, not on a panel that another run has disabled, not once the
    // measurement has begun.
    void onlyAskedReferencesTakeTyping()
    {
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        TformPlc2AI6DO1 *form = OpenAdjustment(module);
        QVERIFY(form);
        TFrameP3Reg *panel = form->frXVGain;
        QTableWidget *grid = panel->gridValues;
        // Double-click, F2 and typing on a cell: true when none of them opens an editor.
        const auto takesNothing = [](QTableWidget *grid, int row, int column) {
            const QPoint at = CellCenter(grid, row, column);
            DoubleClick(grid->viewport(), at);
            if (CellEditor(grid))
                return false;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            if (grid->hasFocus()) {     // a disabled grid takes no focus: keys never reach it
                QTest::keyClick(grid, Qt::Key_F2);
                if (CellEditor(grid))
                    return false;
                QTest::keyClick(grid, '7');
            }
            return !CellEditor(grid);
        };

        // Idle.
        QVERIFY(takesNothing(grid, 1, 1));
        QCOMPARE(grid->item(1, 1)->text(), QString());

        // A run of VGAIN on all phases: its measured and status cells take nothing, and a click on
        // them leaves the cursor on the reference values; another panel takes nothing at all.
        ClickButton(panel->rbAllChanels);
        QTRY_COMPARE(panel->State(), 1);
        for (const auto &[row, column] : {std::pair{2, 0}, std::pair{3, 2}}) {
            DoubleClick(grid->viewport(), CellCenter(grid, row, column));
            QVERIFY(!CellEditor(grid));
            QCOMPARE(grid->currentColumn(), 1);
        }
        QTableWidget *other = form->frXIGain->gridValues;
        QVERIFY(takesNothing(other, 1, 1));
        QCOMPARE(other->item(1, 1)->text(), QString());

        // Measuring: the references typed stay as they were.
        for (int row = 1; row <= 3; ++row)
            QVERIFY(EnterReference(grid, row, QStringLiteral("230"), Entry::Typing));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnExecReg->isEnabled(), 5000);
        ClickButton(form->btnExecReg);
        QTRY_COMPARE(panel->State(), 2);
        QVERIFY(takesNothing(grid, 2, 1));
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("230"));

        // An editor left open when the run stops keeps nothing of what it holds.
        ClickButton(panel->rbNoChange);
        ClickButton(panel->rbChanelA);
        QTRY_COMPARE(panel->State(), 1);
        DoubleClick(grid->viewport(), CellCenter(grid, 1, 1));
        QVERIFY(CellEditor(grid));
        Type(QStringLiteral("99"));
        panel->SetState(0);
        QVERIFY(!CellEditor(grid));
        QCOMPARE(grid->item(1, 1)->text(), QString());
    }

    // An arrow key on a panel's focused option moves the focus to its neighbour and chooses nothing:
    // no run starts or stops. Space on the option then chooses it and starts its run.
    void arrowKeysChooseNoOption_data()
    {
        QTest::addColumn<bool>("running");      // a "Канал B" run under way, else idle on "Не менять"
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focused");   // the option that has the focus then
        QTest::addColumn<int>("option");        // its option number
        QTest::newRow("run, Down") << true << int(Qt::Key_Down) << "rbChanelC" << 4;
        QTest::newRow("run, Up") << true << int(Qt::Key_Up) << "rbChanelA" << 2;
        QTest::newRow("idle, Up") << false << int(Qt::Key_Up) << "rbChanelC" << 4;
    }

    void arrowKeysChooseNoOption()
    {
        QFETCH(bool, running);
        QFETCH(int, key);
        QFETCH(QString, focused);
        QFETCH(int, option);
        SimulatedModule module;
        module.SetRegisters(836, DoubleWords({229, 229, 229}));
        TformPlc2AI6DO1 *form = OpenAdjustment(module);
        QVERIFY(form);
        TFrameP3Reg *panel = form->frXVGain;
        const auto starts = [form] { return form->RegLog->toPlainText().count(QStringLiteral("Старт регулировки")); };

        ClickButton(running ? panel->rbChanelB : panel->rbNoChange);
        if (running)
            QTRY_COMPARE(panel->State(), 1);
        QCOMPARE(starts(), running ? 1 : 0);
        F.Calls.clear();
        PressKey(form, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QCoreApplication::processEvents();
        QCOMPARE(panel->Option(), running ? 3 : 0);
        QCOMPARE(panel->State(), running ? 1 : 0);
        QCOMPARE(starts(), running ? 1 : 0);
        QCOMPARE(F.BoxTexts(), QStringList{});

        PressKey(form, Qt::Key_Space);
        QTRY_COMPARE(panel->State(), 1);
        QCOMPARE(panel->Option(), option);
        QCOMPARE(starts(), running ? 2 : 1);
    }

    // The filter cells by keys: F2, Enter, Space or a digit on a cell opens the editor there, and
    // what is typed goes into the whole column. An editor left as it opened commits nothing, even
    // on a cell holding 0, below the editor's lowest value.
    void filterCellsByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F2") << int(Qt::Key_F2);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("digit") << int(Qt::Key_3);
    }

    void filterCellsByKeys()
    {
        QFETCH(int, key);
        SimulatedModule module;
        module.SetRegisters(431, {2, 2, 2});    // voltage: buffer depth 2, decimation 0
        module.SetRegisters(451, {0, 0, 0});
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QTabBar *bar = form->pcMainPanel->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(form->pcMainPanel->indexOf(form->tsConfig)).center());
        QTableWidget *grid = form->grdVoltageFilter;
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(3, 2)->text(), QStringLiteral("2"), 5000);
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        const auto column = [grid](int c) {
            QStringList texts;
            for (int row = 1; row <= 3; ++row)
                texts << grid->item(row, c)->text();
            return texts;
        };

        // A click opens the editor at 1 on the cell holding 0; Tab leaves it unchanged.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(grid, 2, 1));
        QVERIFY(CellEditor(grid));
        PressKey(form, Qt::Key_Tab);
        QVERIFY(!CellEditor(grid));
        QCOMPARE(column(1), QStringList(3, QStringLiteral("0")));

        // Back on the cell (a click, Escape): the key opens the editor, the value typed goes in.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(grid, 2, 1));
        PressKey(form, Qt::Key_Escape);
        QVERIFY(grid->hasFocus());
        PressKey(form, Qt::Key(key));
        QVERIFY(CellEditor(grid));
        if (key != Qt::Key_3)
            Type(QStringLiteral("3"));
        PressKey(form, Qt::Key_Return);
        QVERIFY(grid->hasFocus());
        QCOMPARE(column(1), QStringList(3, QStringLiteral("3")));
        QCOMPARE(column(3), QStringList(3, QStringLiteral("60 мс")));

        // Tab onto the next grid lands on its first cell that takes input, where the key opens the
        // editor.
        QTableWidget *next = form->grdFreqFilter;
        PressKey(form, Qt::Key_Tab);
        QVERIFY(next->hasFocus());
        QCOMPARE(next->currentRow(), 1);
        QCOMPARE(next->currentColumn(), 1);
        PressKey(form, Qt::Key(key));
        QVERIFY(CellEditor(next));
        PressKey(form, Qt::Key_Escape);
        QVERIFY(next->hasFocus());
    }

    // How the filter editor ends, on the configuration page scrolled down to the filters in a small
    // main window: Return takes the value the editor shows, the cell's own too, to the whole column;
    // a value it could not show (0, 7) is no choice of the user's, and Escape or the focus leaving
    // take nothing. Return and Escape leave the page where it was, the grid in view.
    void filterEditorClosing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("after");     // the column afterwards
        const QStringList depths{"2", "3", "7"};
        QTest::newRow("Return on the cell's own value") << 2 << 2 << int(Qt::Key_Return) << QStringList(3, "3");
        QTest::newRow("Return on 7, shown as 5") << 3 << 2 << int(Qt::Key_Return) << depths;
        QTest::newRow("Return on 0, shown as 1") << 2 << 1 << int(Qt::Key_Return) << QStringList(3, "0");
        QTest::newRow("Escape") << 2 << 2 << int(Qt::Key_Escape) << depths;
        QTest::newRow("Tab") << 2 << 2 << int(Qt::Key_Tab) << depths;
    }

    void filterEditorClosing()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, key);
        QFETCH(QStringList, after);
        SimulatedModule module;
        module.SetRegisters(431, {2, 3, 7});    // voltage: buffer depths, decimation 0
        module.SetRegisters(451, {0, 0, 0});
        F.Window->resize(1024, 600);
        TformPlc2AI6DO1 *form = Open(module, 1);
        QVERIFY(form);
        QTabBar *tabs = form->pcMainPanel->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(form->pcMainPanel->indexOf(form->tsConfig)).center());
        QTableWidget *grid = form->grdVoltageFilter;
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(3, 2)->text(), QStringLiteral("7"), 5000);
        QVERIFY(AllReceived(*F.Window->Connection(), module));

        QAbstractScrollArea *page = ScrollAreaOf(grid);
        QScrollBar *bar = page->verticalScrollBar();
        for (int notch = 0; notch < 50 && bar->value() < bar->maximum(); ++notch)
            TurnWheel(page->viewport(), QPoint(4, page->viewport()->height() / 2), -1);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(grid, row, column));
        QVERIFY(CellEditor(grid));
        PressKey(form, Qt::Key(key));
        QVERIFY(!CellEditor(grid));
        QStringList texts;
        for (int r = 1; r <= 3; ++r)
            texts << grid->item(r, column)->text();
        QCOMPARE(texts, after);
        if (key != Qt::Key_Tab) {
            QVERIFY(grid->hasFocus());
            QCOMPARE(bar->value(), scrolled);
        }
    }
};

QTEST_MAIN(TestPowerMeterTyping)
#include "tst_PowerMeterTyping.moc"
