// Every kind of field and cell a window has the user type or choose, reached by the user's own input
// inside the main window: keys typed into the field or into the editor a grid opens, a click on the
// check box or radio button, an item picked from the combo's list. The typed value is followed to
// the simulated module (what the window writes) or to the settings file.
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/PageControl.h"
#include "instruments/SerialPorts.h"
#include "instruments/frmThermalPairSelector.h"
#include "app/frmOptions.h"
#include "platform/CsvFile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTextEdit>

using namespace UserInput;

namespace {

std::vector<uint16_t> Words(const QString &list)
{
    std::vector<uint16_t> words;
    for (const QString &word : list.split(QLatin1Char(',')))
        words.push_back(uint16_t(word.toUInt()));
    return words;
}

// The text a control of `window` shows: "name" a label or field, "grid(row,column)" a cell.
QString Shown(QWidget *window, const QString &name)
{
    const QString control = name.section(QLatin1Char('('), 0, 0);
    if (name.contains(QLatin1Char('('))) {
        const QStringList at = name.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(','));
        auto *grid = window->findChild<QTableWidget *>(control);
        QTableWidgetItem *cell = grid ? grid->item(at.value(0).toInt(), at.value(1).toInt()) : nullptr;
        return cell ? cell->text() : QStringLiteral("no cell %1").arg(name);
    }
    if (auto *label = window->findChild<QLabel *>(control))
        return label->text();
    if (auto *edit = window->findChild<QLineEdit *>(control))
        return edit->text();
    return QStringLiteral("no control %1").arg(name);
}

} // namespace

class tst_UserInput : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    MainWindowFixture F;

    // Opens the connection dialog with its command, shows the page of `page` (an object name) by
    // its tab and makes the inputs there, then presses "Подключиться". Empty when every input was
    // made, else what stopped one.
    QString ConnectThroughDialog(const QString &page, const QStringList &inputs)
    {
        QString failure = QStringLiteral("the connection dialog did not open");
        QObject context;    // a dialog that never opens leaves no pending input behind
        QTimer::singleShot(0, &context, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            failure.clear();
            auto *pages = box->findChild<QTabWidget *>(QStringLiteral("pcConnectionOpt"));
            QTabBar *bar = pages->tabBar();
            Click(bar, bar->tabRect(pages->indexOf(box->findChild<QWidget *>(page))).center());
            for (const QString &input : inputs)
                if (failure.isEmpty() && !(failure = Input(box, input)).isEmpty())
                    failure = input + ": " + failure;
            ClickButton(box->findChild<QPushButton *>(QStringLiteral("btnConnect")));
        });
        F.Window->findChild<QAction *>(QStringLiteral("miConnect"))->trigger();
        return failure;
    }

    // The module window the connection opened, with the keys going to the main window again once
    // the dialog has closed; null when none opened.
    QWidget *OpenedWindow()
    {
        if (!WaitFor([this] { return F.Window->MdiArea()->subWindowList().size() == 1; }, 10000))
            return nullptr;
        F.Window->activateWindow();
        if (!QTest::qWaitForWindowActive(F.Window))
            return nullptr;
        return F.Window->MdiArea()->subWindowList().front()->widget();
    }

    // Makes the inputs inside the modal dialog `dialog` once it shows, then clicks its button
    // `close`; `open` shows it. Empty when every input was made, else what stopped one.
    QString InDialog(QWidget *dialog, const std::function<void()> &open, const QStringList &inputs, const QString &close)
    {
        QString failure = QStringLiteral("%1 did not open").arg(dialog->objectName());
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            if (!dialog->isVisible())
                return;
            failure.clear();
            for (const QString &input : inputs)
                if (failure.isEmpty() && !(failure = Input(dialog, input)).isEmpty())
                    failure = input + ": " + failure;
            ClickButton(dialog->findChild<QAbstractButton *>(close));
        });
        open();
        return failure;
    }

    // Types `text` into the input dialog that `ask` opens and presses its "OK". Empty when it was
    // typed, else what stopped it.
    static QString InInputDialog(const QString &text, const std::function<void()> &ask)
    {
        QString failure = QStringLiteral("no input dialog opened");
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            auto *query = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!query)
                return;
            failure = TypeInto(query->findChild<QLineEdit *>(), text);
            ClickButton(query->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        });
        ask();
        return failure;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FDir));
        // The ports the settings dialog offers, whatever this computer has.
        SerialPorts::SetSource([] { return QStringList{"COM1", "COM2", "COM3"}; });
    }

    void cleanupTestCase() { SerialPorts::SetSource({}); }

    void init()
    {
        // Afresh for each test: the settings dialog's test saves what it typed.
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.ShowDeviceCloseConfirmation = false;
            options.JumpToModePageOnModeChange = true;
            options.UpdateRate = 2;
        }, true));
        QVERIFY(F.CreateShown());
        F.Answer = QMessageBox::Yes;
        F.Otherwise = QMessageBox::Ok;
    }

    void cleanup()
    {
        F.Destroy();
        TDeviceForm::SetSaveFileNameHook(nullptr);
    }

    void moduleWindows_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("workMode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("registers"); // "address:w1,w2,..." the module holds first
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("trigger");       // the button then clicked; none when the input itself writes
        QTest::addColumn<QStringList>("outcome");   // writes the module receives, or "name=text" shown

        const QStringList address{"edit|edAddress|17", "combo|cbSpeed|19200"};
        QTest::newRow("DI-16 configuration") << 0x0301 << 1 << "tsConfig" << QStringList{} << address
            << "btnWriteConfig" << QStringList{"16@8[4,17]"};
        QTest::newRow("DO-8 configuration") << 0x0401 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"click|cbBaseDO3", "edit|edDOTimeOut|1500"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@124[0,1500,4]"};
        QTest::newRow("DO4-DI4 configuration") << 0x0801 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"click|cbBaseDO2", "click|cbUseSafeDOTimer", "edit|edDOTimeOut|1500"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@124[0,1500,32770]"};
        QTest::newRow("AO-4 set point") << 0x0601 << 0 << "tsMonitoring" << QStringList{}
            << QStringList{"edit|edCurrentAO2|7,5", "key|Return"} << "" << QStringList{"16@12[0,16624]"};
        QTest::newRow("AO-4 configuration") << 0x0601 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"edit|edSafeAO1|12", "click|cbUseSafeDOTimer", "edit|edDOTimeOut|1500"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@44[12,0,0,0,1,1500]"};
        QTest::newRow("AO-4 readings") << 0x0601 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"cell|sgCalibarationTable|1|1|4,2", "cell|sgCalibarationTable|1|2|20,2"}
            << "btnRecalc" << QStringList{"sgCoefs(1,1)=1,000000", "sgCoefs(1,2)=-0,200000"};
        QTest::newRow("AO-4 coefficients") << 0x0601 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"cell|sgCoefs|1|1|1,5", "cell|sgCoefs|1|2|0,25"}
            << "btnWriteCalibrVals" << QStringList{"16@28[0,16320,", "16@36[0,16000,"};
        QTest::newRow("AO-4U configuration") << 0x1001 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"combo|cbAOMode1|0..24 мА", "edit|edSafeAO1|12", "click|cbUseSafeDOTimer",
                                 "edit|edDOTimeOut|1500"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@10[7,0,0,0]", "16@26[12,0,0,0,0,0,0,0,0,1,1500]"};
        QTest::newRow("AO-4U adjustment") << 0x1001 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"click|rbActivateAO2", "click|rbRegulationMax"} << "" << QStringList{"6@34[1]", "6@36[1]"};
        QTest::newRow("AI-8 configuration") << 0x0501 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"combo|cbModeAI1|4 .. 20 мА", "edit|edScalerMaxAI1|25"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@203[1,", "16@171[0,0,0,16441,"};
        QTest::newRow("AI-8 adjustment") << 0x0501 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"cell|sgCalibarationTable|1|1|1,25", "edit|edDeviceFactoryNumber|4242"}
            << "btnWriteCalibrVals" << QStringList{"16@107[0,0,0,16372,", "16@1[4242,0]"};
        QTest::newRow("AI-8 calculator channel") << 0x0501 << 16 << "tsCalibration" << QStringList{"13:0,16616"}
            << QStringList{"click|rbAICh2"} << "" << QStringList{"lbChannelPreview=7,250000 мА"};
        QTest::newRow("TP configuration") << 0x0701 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"combo|cbSensorTypeCh1|Pt 100", "combo|cbxSensorConnCh1|4-х проводная (2-х проводная)", "click|cbColSpaiUse"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@11[15,0,0,0]", "16@98[1,0,0,0]", "6@10[1]"};
        QTest::newRow("TС configuration") << 0x0901 << 1 << "tsConfig" << QStringList{}
            << address + QStringList{"combo|cbSensorTypeCh2|Pt 100", "click|cbColSpaiUse"}
            << "btnWriteConfig" << QStringList{"16@8[4,17]", "16@11[0,15,0,0]", "6@10[1]"};
        QTest::newRow("TP adjustment") << 0x0701 << 16 << "tsCalibration" << QStringList{"66:0,0,0,16388"}
            << QStringList{"shown|sgCoefs|1|1|2,500000", "cell|sgCoefs|1|1|1,5"} << "btnApplyCoefOnCurrShag" << QStringList{"16@66[0,0,0,16376,"};
        QTest::newRow("TP cold junction") << 0x0701 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"cell|sgThermalSpaiCal|1|1|1,5"} << "btnApplyColdSpaiRegs" << QStringList{"16@200[0,0,0,16376,"};
        QTest::newRow("M1-3 outputs") << 0x0101 << 0 << "tsMonitoring" << QStringList{}
            << QStringList{"edit|edAo1|12", "key|Return"} << "" << QStringList{"16@35[0,16704,0,0]"};
        QTest::newRow("M1-3 clock") << 0x0101 << 0 << "tsMonitoring" << QStringList{}
            << QStringList{"step|pickerDate|2", "key|Return"} << "" << QStringList{"16@81[41728,2]"};
        QTest::newRow("M1-3 configuration") << 0x0101 << 1 << "tsConfig" << QStringList{}
            << QStringList{"combo|cbModeAI1|0 .. 20 мА", "edit|edScalerMaxAI1|25"} << "btnWriteConfig"
            << QStringList{"200:2", "256:0,16840"};
        QTest::newRow("M1-3 adjustment") << 0x0101 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"edit|edSerialNumber|4242", "edit|edMacAddress|00:1A:2B:3C:4D:5E",
                           "cell|sgCalibarationTableAi|1|1|1,25", "cell|sgCalibarationTableAo|1|1|100"}
            << "btnWriteCalibrVals" << QStringList{"300:4242,0,6656,15403,24141,0", "305:0,16288", "337:100"};
        QTest::newRow("M1-4 configuration") << 0x0102 << 1 << "tsConfig" << QStringList{}
            << QStringList{"combo|cbModeAI1|0 .. 20 мА", "edit|edScalerMaxAI1|25"} << "btnWriteConfig"
            << QStringList{"200:2", "256:0,16840"};
        QTest::newRow("M1-4 clock") << 0x0102 << 0 << "tsMonitoring" << QStringList{}
            << QStringList{"step|pickerTime|2", "key|Return"} << "" << QStringList{"16@81[7200,0]"};
        // A configuration the module holds that passes the window's checks: ratios 1, levels 2 and 4,
        // a delay of 150 ms, every filter word 1.
        QStringList meter{"361:0,0,0,16368,0,0,0,16368", "402:1,0,0,0,15,0", "408:0,0,0,16384,0,0,0,16400"};
        meter << "427:" + QStringList(45, QStringLiteral("1")).join(QLatin1Char(','));
        QTest::newRow("power meter configuration") << 0x1101 << 1 << "tsConfig" << meter
            << address + QStringList{"edit|edtLevel1|2,5", "combo|cmbAlarmMode|In_range", "click|chbAlarmCapture",
                                     "click|rbnDoDirectControl", "press|imgInitialDoState", "cell|grdVoltageFilter|2|1|3"}
            << "btnWriteConfig"
            << QStringList{"16@8[4,17]", "16@393[0,1]", "16@402[0,1,2,0,15,0]", "16@408[0,0,0,16388,", "6@451[3]"};
        QTest::newRow("power meter thresholds") << 0x1101 << 16 << "tsCalibration"
            << QStringList{"243:65527,32767"}
            << QStringList{"click|chbUseInterval1", "cell|grdIntervals|2|0|0,15", "cell|grdIntervals|1|1|0,2"}
            << "btnUploadThresholds"
            << QStringList{"16@261[0,0,0,0,13107,13107,13107,16323,39322,39321,39321,16329,", "6@11[53]"};
        QTest::newRow("power meter factory number") << 0x1101 << 16 << "tsCalibration" << QStringList{}
            << QStringList{"edit|edDeviceFactoryNumber|4242"} << "btnWriteCalibrVals" << QStringList{"16@1[4242,0]"};
    }

    void moduleWindows()
    {
        QFETCH(int, moduleId);
        QFETCH(int, workMode);
        QFETCH(QString, page);
        QFETCH(QStringList, registers);
        QFETCH(QStringList, inputs);
        QFETCH(QString, trigger);
        QFETCH(QStringList, outcome);
        SimulatedModule module;
        module.SetIdentification(uint16_t(moduleId), 4000000000u, 0x01000203, uint16_t(workMode));
        for (const QString &block : registers)
            module.SetRegisters(uint16_t(block.section(QLatin1Char(':'), 0, 0).toUInt()), Words(block.section(QLatin1Char(':'), 1)));
        // The module's mode is the one this program saw last: the window switches no mode of its own.
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(workMode);
        const QString typed = ConnectThroughDialog(QStringLiteral("tsTCP"),
            {QStringLiteral("edit|edTCPIP|127.0.0.1"), QStringLiteral("edit|edTCPPort|%1").arg(module.Port())});
        QVERIFY2(typed.isEmpty(), qPrintable(typed));
        QWidget *window = OpenedWindow();
        QVERIFY(window);
        auto *tabs = window->findChild<TPageControl *>();
        QWidget *sheet = window->findChild<QWidget *>(page);
        QVERIFY(tabs && sheet);
        const int index = tabs->indexOf(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->isTabVisible(index), 5000);
        QTabBar *bar = tabs->tabBar();
        Click(bar, bar->tabRect(index).center());
        QCOMPARE(tabs->currentIndex(), index);
        // What the page asked the module for has been shown: no later reply overwrites the input. The
        // power meter reads its sub-ranges only once the module took command 54.
        if (moduleId == 0x1101 && page == QLatin1String("tsCalibration"))
            QVERIFY(module.WaitForRequest(3, 261, 40));
        // A monitoring page's set point goes with the readings beside it, which the module has given
        // by then: one of the page's polls has been answered.
        if (page == QLatin1String("tsMonitoring")) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest([](const SimulatedModule::Request &r) { return r.Function == 3 && r.Address > 7; }));
            QVERIFY(AllAnswered(*F.Window->Connection()));
        }
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        module.ClearRequests();

        for (const QString &input : inputs) {
            const QString failure = Input(window, input);
            QVERIFY2(failure.isEmpty(), qPrintable(input + ": " + failure));
        }
        if (!trigger.isEmpty()) {
            auto *button = window->findChild<QAbstractButton *>(trigger);
            QVERIFY2(button, qPrintable(trigger));
            QVERIFY2(button->isEnabled(), qPrintable(trigger));
            ClickButton(button);
        }
        for (const QString &expected : outcome) {
            if (expected.contains(QLatin1Char('@'))) {
                QTRY_VERIFY2_WITH_TIMEOUT(!Writes(module).filter(expected).isEmpty(),
                                          qPrintable(expected + " not in " + Writes(module).join(' ')), 20000);
            } else if (expected.contains(QLatin1Char('='))) {
                QTRY_COMPARE_WITH_TIMEOUT(Shown(window, expected.section(QLatin1Char('='), 0, 0)),
                                          expected.section(QLatin1Char('='), 1), 20000);
            } else {
                const std::vector<uint16_t> words = Words(expected.section(QLatin1Char(':'), 1));
                QTRY_COMPARE_WITH_TIMEOUT(module.Registers(uint16_t(expected.section(QLatin1Char(':'), 0, 0).toUInt()),
                                                           uint16_t(words.size())),
                                          words, 20000);
            }
        }
    }

    // The settings dialog (F8), each page chosen in its list: what is typed, ticked and chosen is
    // what the settings file holds after "ОК".
    void settingsDialog_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("stored");    // "Section/Key=value" of the settings file
        QTest::newRow("common") << QStringList{"item|lvConfigTabs|Общие", "edit|edTimeout|2500", "edit|edQueueSize|50",
                                               "click|chbShowDeviceCloseConfirmation"}
                                << QStringList{"Connection/Timeout=2500", "Connection/QueueSize=50",
                                               "Interface/ShowDeviceCloseConfirmation=1"};
        QTest::newRow("calibrator") << QStringList{"item|lvConfigTabs|Калибратор", "combo|cbCalibKM300Port|COM3",
                                                   "combo|cbAG34401APort|COM2"}
                                    << QStringList{"Calibration/KM300Port=2", "Calibration/AG34401APort=1"};
        QTest::newRow("test bench") << QStringList{"item|lvConfigTabs|Сервисный ПЛК", "edit|edPLCIP|10.0.0.5"}
                                    << QStringList{"Connection/ServicePLC=10.0.0.5"};
    }

    void settingsDialog()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, stored);
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        const QString failure = InDialog(formOptions, [this] { QTest::keyClick(F.Window, Qt::Key_F8); }, inputs,
                                         QStringLiteral("btnOk"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!formOptions->isVisible());
        const QSettings file(MainWindowFixture::SettingsFile(), QSettings::IniFormat);
        for (const QString &entry : stored)
            QCOMPARE(file.value(entry.section(u'=', 0, 0)).toString(), entry.section(u'=', 1));
    }

    // The connection dialog's other pages: a serial line with its device typed, its speed and the
    // module's address chosen (the module answers at that address only), and an offline image of
    // the model chosen in the list; the window of the module opens.
    void connectionDialog_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("identified");
        QTest::newRow("serial line") << "tsCOM" << QStringList{"edit|cbComPort|%1", "combo|cbSpeed|57600", "edit|edRTUSlaveID|5"}
                                     << "Идентификатор модуля (ID): 0x0301";
        QTest::newRow("offline image") << "TSPOffline" << QStringList{"combo|cbOfflineDevices|ЛОРК2-D2 DO-8"}
                                       << "Идентификатор модуля (ID): 0x0401";
    }

    void connectionDialog()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, inputs);
        QFETCH(QString, identified);
        SocatPtyPair pair;
        std::unique_ptr<SimulatedModule> module;
        if (page == QLatin1String("tsCOM")) {
            if (!pair.IsValid())
                QSKIP("socat is not available");
            module = std::make_unique<SimulatedModule>(pair.ServerEnd(), 5, 57600);
            QVERIFY(module->IsRunning());
            module->SetIdentification(0x0301, 777, 0x00010002, 0);
            inputs.replaceInStrings(QStringLiteral("%1"), pair.ClientEnd());
        }
        const QString failure = ConnectThroughDialog(page, inputs);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(F.LogHas(identified), 10000);
        QVERIFY(OpenedWindow());
    }

    // The verification's stage selector, shown as the thermal verification shows it: the stage
    // ticked in the list is the one the run begins with.
    void stageSelector()
    {
        const QString failure = InDialog(formThermalPairSelector, [] { formThermalPairSelector->exec(); },
                                         {QStringLiteral("tick|lbStages|15. 53М")}, QStringLiteral("btnNext"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(formThermalPairSelector->CurrentStage, 14);
    }

    // Every field of every module window takes the focus from a click and the keys typed into it,
    // and every cell a grid lets the user edit gets the grid's editor: the window opened in the
    // adjustment mode, where every tab shows and the configuration can be changed.
    void everyFieldTakesTyping_data()
    {
        QTest::addColumn<int>("moduleId");
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows())
            if (row.CreateForm)
                QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(row.ModuleId, 4, 16, QLatin1Char('0')))) << int(row.ModuleId);
    }

    void everyFieldTakesTyping()
    {
        QFETCH(int, moduleId);
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        F.Window->CreateDevice(uint16_t(moduleId));
        if (F.Window->Device()) {
            F.Window->Device()->WorkMode = WorkModeAdjustment;
            F.Window->CreateDevice(uint16_t(moduleId));
        }
        QCOMPARE(F.Window->MdiArea()->subWindowList().size(), 1);
        QWidget *window = F.Window->MdiArea()->subWindowList().front()->widget();
        auto *tabs = window->findChild<TPageControl *>();
        QVERIFY(tabs);
        QStringList failures;
        for (int index = 0; index < tabs->count(); ++index) {
            if (!tabs->isTabVisible(index))
                continue;
            QTabBar *bar = tabs->tabBar();
            Click(bar, bar->tabRect(index).center());
            QWidget *page = tabs->widget(index);
            const auto shown = [](QWidget *w) { return w->isVisible() && w->isEnabled(); };
            for (QWidget *field : page->findChildren<QWidget *>()) {
                auto *edit = qobject_cast<QLineEdit *>(field);
                const bool inner = qobject_cast<QAbstractSpinBox *>(field->parentWidget())
                                   || qobject_cast<QComboBox *>(field->parentWidget());
                if (!shown(field) || inner || !((edit && !edit->isReadOnly()) || qobject_cast<QDateTimeEdit *>(field)))
                    continue;
                const QString failure = TypeInto(field, edit ? QStringLiteral("47") : QStringLiteral("1"));
                if (!failure.isEmpty())
                    failures << page->objectName() + ": " + failure;
            }
            for (QTableWidget *grid : page->findChildren<QTableWidget *>()) {
                if (!shown(grid) || grid->editTriggers() == QAbstractItemView::NoEditTriggers)
                    continue;
                for (int row = 0; row < grid->rowCount(); ++row)
                    for (int column = 0; column < grid->columnCount(); ++column) {
                        QTableWidgetItem *cell = grid->item(row, column);
                        if (!cell || !(cell->flags() & Qt::ItemIsEditable))
                            continue;
                        if (OpenCellEditor(grid, cell))
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                        else
                            failures << QStringLiteral("%1: no editor on %2 (%3, %4)").arg(page->objectName(), grid->objectName())
                                            .arg(row).arg(column);
                    }
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The number of readings a fixed recording takes, typed into the program's own input dialog
    // (each window asks first whether the count is fixed): the file holds that many.
    void recordingCount_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("button");
        QTest::newRow("AI-8") << 0x0501 << "btnRecValues";
        QTest::newRow("TP") << 0x0701 << "btnRecValues";
        QTest::newRow("power meter") << 0x1101 << "btnRecording";
    }

    void recordingCount()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, button);
        SimulatedModule module;
        module.SetIdentification(uint16_t(moduleId), 4000000000u, 0x01000203, 0);
        TDevice::LastSeenWorkMode(moduleId) = 0;
        const QString connected = ConnectThroughDialog(QStringLiteral("tsTCP"),
            {QStringLiteral("edit|edTCPIP|127.0.0.1"), QStringLiteral("edit|edTCPPort|%1").arg(module.Port())});
        QVERIFY2(connected.isEmpty(), qPrintable(connected));
        QWidget *window = OpenedWindow();
        QVERIFY(window);
        const QString path = FDir.filePath(QStringLiteral("count-%1.csv").arg(moduleId, 4, 16, QLatin1Char('0')));
        TDeviceForm::SetSaveFileNameHook([&](auto &&...) { return path; });
        auto *start = window->findChild<QAbstractButton *>(button);
        QVERIFY(start);
        const QString typed = InInputDialog(QStringLiteral("2"), [&] { ClickButton(start); });
        QVERIFY2(typed.isEmpty(), qPrintable(typed));
        QVERIFY(WaitFor([&] { return QFile::exists(path); }, 10000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(CsvFile::Encode({QStringLiteral("Итого произведено замеров: 2")})));
    }

    // Ctrl+F in the main log opens its find dialog; the text typed there is found and selected.
    void logFind()
    {
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        QTextEdit *log = F.Window->MainLog();
        Click(log->viewport(), QPoint(4, 4));
        QVERIFY(log->hasFocus());
        const QString typed = InInputDialog(QStringLiteral("Zelvik"), [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        });
        QVERIFY2(typed.isEmpty(), qPrintable(typed));
        QCOMPARE(log->textCursor().selectedText(), QStringLiteral("Zelvik"));
    }
};

QTEST_MAIN(tst_UserInput)
#include "tst_UserInput.moc"
