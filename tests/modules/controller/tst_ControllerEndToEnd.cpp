// The controller modules through the main window, as a user meets them: connect over Modbus TCP to
// the simulated module whose register 0 holds the module ID, or open a device file; the window of the
// ID opens and its commands reach the module.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "PictureProbe.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "modules/controller/DevicePlcController.h"
#include "modules/controller/DevicePlcM7.h"
#include "modules/controller/frmPlcM4.h"
#include "modules/controller/frmPlcM4TD.h"
#include "modules/controller/frmPlcM7.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Request = SimulatedModule::Request;

class TestControllerEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    // The settings as a user would have them; the office word unlocks the adjustment tab.
    void Start(bool office)
    {
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, false));
        QVERIFY(MainWindowFixture::WriteSettings({}, office));
        QVERIFY(F.CreateShown());
    }

    QAction *Action(const char *name) const { return F.Window->findChild<QAction *>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        F.Otherwise = QMessageBox::Yes;
    }

    void cleanup()
    {
        F.Destroy();
        TformPlcController::SetSaveFileNameHook({});
    }

    // Modification 4 in adjustment mode with the office word: every tab, polling, outputs, the
    // adjustment written, saved to a file and loaded into the window of another module.
    void modification4()
    {
        Start(true);
        const QString path = FTemp.filePath(QStringLiteral("adjustment.zvcal"));
        {
            SimulatedModule module;
            module.SetIdentification(0x0102, 4001, 0x01000203, 16);
            module.SetRegisters(300, {0x0002, 0x0001, 0x1A00, 0x3C2B, 0x5E4D});
            module.SetRegister(9, 0x0004);
            ConnectTcpThroughDialog(F.Window, module.Port());
            QTRY_VERIFY_WITH_TIMEOUT(formPlcM7 != nullptr, 5000);
            TformPlcM7 *form = formPlcM7;
            QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК-M1 модификация 4"));
            QVERIFY(module.WaitForRequest(3, 200, 100));
            QVERIFY(module.WaitForRequest(3, 300, 100));
            QVERIFY(module.WaitForRequest(3, 9, 100));
            QTRY_VERIFY_WITH_TIMEOUT(IsGreen(form->findChild<QLabel *>(QStringLiteral("imgDi3"))), 3000);
            QVERIFY(form->PageControl1->isTabVisible(form->PageControl1->indexOf(form->tsCalibration)));

            module.ClearRequests();
            QTest::mouseClick(form->findChild<QLabel *>(QStringLiteral("imgDo8")), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(module.Register(10), uint16_t(0x80), 3000);

            form->PageControl1->setCurrentWidget(form->tsCalibration);
            QTRY_COMPARE_WITH_TIMEOUT(form->edMacAddress->text(), QStringLiteral("00:1A:2B:3C:4D:5E"), 3000);
            form->sgCalibarationTableAo->item(1, 1)->setText(QStringLiteral("3100"));
            form->edSerialNumber->setText(QStringLiteral("3000000123"));
            module.ClearRequests();
            form->btnWriteCalibrVals->click();
            QVERIFY(module.WaitForRequest(16, 300, 100));
            QCOMPARE(module.Register(337), uint16_t(3100));
            QCOMPARE((module.Register(300) | uint32_t(module.Register(301)) << 16), 3000000123u);
            QVERIFY(module.WaitForRequest(3, 300, 100));
            QTRY_COMPARE_WITH_TIMEOUT(form->edSerialNumber->text(), QStringLiteral("3000000123"), 3000);

            TformPlcController::SetSaveFileNameHook([&](auto &&...) { return path; });
            Action("miSave")->trigger();
            QVERIFY(QFile::exists(path));

            F.Answers = {QMessageBox::Ok};
            qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
            QTRY_VERIFY(formPlcM7 == nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(Action("miConnect")->isEnabled(), 5000);
        }

        // Another module of the same model: the file fills the adjustment tab and writes nothing.
        SimulatedModule other;
        other.SetIdentification(0x0102, 4002, 0x01000203, 16);
        ConnectTcpThroughDialog(F.Window, other.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlcM7 != nullptr, 5000);
        TformPlcM7 *form = formPlcM7;
        QVERIFY(other.WaitForRequest(3, 300, 100));
        QTRY_COMPARE_WITH_TIMEOUT(form->edMacAddress->text(), QStringLiteral("00:00:00:00:00:00"), 3000);
        other.ClearRequests();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QCOMPARE(form->PageControl1->currentWidget(), form->tsCalibration);
        QCOMPARE(form->edSerialNumber->text(), QStringLiteral("3000000123"));
        QCOMPARE(form->edMacAddress->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
        QCOMPARE(form->sgCalibarationTableAo->item(1, 1)->text(), QStringLiteral("3100"));
        QVERIFY(!other.WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));
    }

    // The module identified again while the user's output and clock writes wait behind a poll read
    // asked before them: the fresh model takes the outputs and the clock the module acknowledged, not
    // what that read found, so the next output write keeps what the user set.
    void newModelKeepsTheWrittenOutputs()
    {
        Start(false);
        SimulatedModule module;
        module.SetIdentification(0x0102, 4001, 0x01000203, 0);
        module.SetRegisters(35, {0x0000, 0x4080});      // AO1 4.0
        HeldReply identification;
        HeldReply next;
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlcM7 != nullptr, 5000);
        TformPlcM7 *form = formPlcM7;
        QTRY_COMPARE_WITH_TIMEOUT(form->edAo1->text(), QStringLiteral("4,0000"), 3000);
        const std::shared_ptr<TDevice> first = form->GetDevice();

        // F9 identifies the module again, its reply held; a poll reads the values behind it. The read
        // after that one waits at the module until the test has looked at the fresh model.
        module.OnRequest(SimulatedModule::Read(0, 8), identification.Hold());
        F.PressKey(Qt::Key_F9);
        ZV_TRY_VERIFY(identification.Reached());
        QSignalSpy polls(form->Updater, &QTimer::timeout);
        QVERIFY(polls.wait());
        module.OnRequest(SimulatedModule::Read(9, 100), [&module, &next] {
            module.OnRequest(SimulatedModule::Read(9, 100), next.Hold());
        });

        // AO1 := 20, DO3 on, the clock synchronised.
        const auto type = [](QLineEdit *edit, const char *text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
            QTest::keyClick(edit, Qt::Key_Return);
        };
        type(form->edAo1, "20");
        QTest::mouseClick(form->findChild<QLabel *>(QStringLiteral("imgDo3")), Qt::LeftButton);
        form->btnSyncTimestamp->click();
        identification.Release();
        ZV_TRY_VERIFY(next.Reached());      // everything asked before it has been answered
        const auto model = std::dynamic_pointer_cast<TDevicePlcController>(form->GetDevice());
        QVERIFY(model && model != first);
        QCOMPARE(model->DeviceTimestamp, uint32_t(module.Register(81)) | uint32_t(module.Register(82)) << 16);

        module.ClearRequests();
        type(form->edAo2, "12,5");
        next.Release();
        QVERIFY(AllReceived(*model->Link, module));
        QCOMPARE(Writes(module), (QStringList{"6@10[4]", "16@35[0,16800,0,16712]"}));
    }

    // Modification 3 in configuration mode: the configuration tab writes its block and reads it back.
    void modification3()
    {
        Start(false);
        SimulatedModule module;
        module.SetIdentification(0x0101, 3001, 0x01000203, 1);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlcM4 != nullptr, 5000);
        TformPlcM4 *form = formPlcM4;
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК-M1 модификация 3"));
        QVERIFY(!form->PageControl1->isTabVisible(form->PageControl1->indexOf(form->tsCalibration)));
        QVERIFY(module.WaitForRequest(3, 200, 100));
        // The block shown, as a user sees it before changing it.
        ZV_TRY_VERIFY(form->GetDevice()->UnreadConfiguration().empty());
        form->PageControl1->setCurrentWidget(form->tsConfig);
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 3000);
        form->findChild<QComboBox *>(QStringLiteral("cbModeAI2"))->setCurrentIndex(3);
        form->findChild<QLineEdit *>(QStringLiteral("edScalerMaxAI2"))->setText(QStringLiteral("12,5"));
        module.ClearRequests();
        form->btnWriteConfig->click();
        QVERIFY(module.WaitForRequest(16, 200, 100));
        QVERIFY(module.WaitForRequest(3, 200, 100));
        QCOMPARE(module.Register(201), uint16_t(3));
        QCOMPARE(module.Registers(258, 2), (std::vector<uint16_t>{0x0000, 0x4148}));
        QCOMPARE(F.BoxTexts(), QStringList{});     // written without a question
    }

    void refusedBlockWriteEndsTheWrite_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("field");     // changed before the write
        QTest::addColumn<QString>("text");
        QTest::newRow("configuration") << "tsConfig" << "btnWriteConfig" << 200 << "edScalerMaxAI1" << "55";
        QTest::newRow("adjustment") << "tsCalibration" << "btnWriteCalibrVals" << 300 << "edSerialNumber" << "777";
    }

    // "Записать" of a block the module refuses: the read-back that would follow its acknowledgement
    // is not asked, and the log names the write and why. The model keeps what the module reported,
    // not the values refused.
    void refusedBlockWriteEndsTheWrite()
    {
        QFETCH(QString, page);
        QFETCH(QString, button);
        QFETCH(int, address);
        QFETCH(QString, field);
        QFETCH(QString, text);
        Start(true);
        SimulatedModule module;
        module.SetIdentification(0x0102, 4001, 0x01000203, 16);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlcM7 != nullptr, 5000);
        TformPlcM7 *form = formPlcM7;
        QVERIFY(module.WaitForRequest(3, 200, 100));
        QVERIFY(module.WaitForRequest(3, 300, 100));
        // Both blocks shown, as a user sees them before a write.
        ZV_TRY_VERIFY(form->GetDevice()->UnreadConfiguration().empty() && !form->edSerialNumber->text().isEmpty());
        form->PageControl1->setCurrentWidget(form->findChild<QWidget *>(page));
        auto *write = form->findChild<QPushButton *>(button);
        ZV_TRY_VERIFY(write->isEnabled());

        form->findChild<QLineEdit *>(field)->setText(text);

        const auto at = uint16_t(address);
        module.SetFaultAt(SimulatedModule::Write(at), SimulatedModule::Fault::Exception);
        module.ClearRequests();
        write->click();
        const QString failed = QStringLiteral("Запись в модуль прервана на записи регистров %1–%2, остальное не записано: ")
                                   .arg(at).arg(at + 99);
        ZV_TRY_VERIFY2_WITH_TIMEOUT(F.LogLines().join(u'\n').contains(failed), qPrintable((F.BoxTexts() + F.LogLines()).join(u'\n')), 20000);
        QVERIFY(AllReceived(*form->GetDevice()->Link, module));
        const std::vector<Request> log = module.Requests();
        const auto refused = std::find_if(log.begin(), log.end(), SimulatedModule::Write(at));
        QVERIFY(refused != log.end());
        QVERIFY2(std::none_of(refused + 1, log.end(), SimulatedModule::Read(at, 100)), "read back after the refusal");
        const auto model = std::dynamic_pointer_cast<TDevicePlcController>(form->GetDevice());
        QCOMPARE(at == 200 ? double(model->AnalogInputConfigs[0].ScaleToMax) : double(model->CalibrationSerialNumber), 0.0);
        QCOMPARE(form->findChild<QLineEdit *>(field)->text(), text);

        // The next click writes, then reads the block back.
        module.ClearRequests();
        write->click();
        QVERIFY(module.WaitForRequest(16, at, 100));
        QVERIFY(module.WaitForRequest(3, at, 100));
        QCOMPARE(at == 200 ? module.Registers(256, 2) : module.Registers(300, 2),
                 at == 200 ? FloatWords(55.0f) : (std::vector<uint16_t>{777, 0}));
    }

    // Without the office flag the adjustment mode has no page in these windows: an identification
    // that finds the module in that mode (here after a switch the module refused) leaves the page
    // on show, and the adjustment tab hidden.
    void adjustmentModeWithoutOfficeFlagKeepsThePage()
    {
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, true));
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.JumpToModePageOnModeChange = true; }));
        QVERIFY(F.CreateShown());
        SimulatedModule module;
        module.SetIdentification(0x0101, 3001, 0x01000203, WorkModeAdjustment);
        F.ConnectKeepingLink(module);
        QVERIFY(formPlcM4 != nullptr);
        TformPlcM4 *form = formPlcM4;
        const int adjustment = form->PageControl1->indexOf(form->tsCalibration);
        QCOMPARE(form->PageControl1->currentWidget(), form->tsMonitoring);
        QVERIFY(!form->PageControl1->isTabVisible(adjustment));

        module.SetFaultAt(SimulatedModule::Write(TDevice::RegWorkMode), SimulatedModule::Fault::Exception);
        const std::shared_ptr<TDevice> before = form->GetDevice();
        F.PressKey(Qt::Key_F9);
        ZV_TRY_VERIFY(form->GetDevice() != before);
        QCOMPARE(form->GetDevice()->WorkMode, int(WorkModeAdjustment));
        QCOMPARE(form->PageControl1->currentWidget(), form->tsMonitoring);
        QVERIFY(!form->PageControl1->isTabVisible(adjustment));
    }

    // Modification 2: the placeholder opens, asks on closing and leaves the connection open.
    void modification2()
    {
        Start(false);
        SimulatedModule module;
        module.SetIdentification(0x0103, 2001, 0x01000203, 0);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlcM4TD != nullptr, 5000);
        TformPlcM4TD *form = formPlcM4TD;
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК-M1 модификация 2"));
        QCOMPARE(form->pcMainPanel->currentWidget()->objectName(), QStringLiteral("tsCalibration"));
        QCOMPARE(form->pcMainPanel->count(), 3);
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QVERIFY(sub);
        F.Answers = {QMessageBox::No};
        sub->close();
        QVERIFY(formPlcM4TD != nullptr);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Завершить работу с устройством?")});
        F.Answers = {QMessageBox::Yes};
        sub->close();
        QTRY_VERIFY(formPlcM4TD == nullptr);
        QVERIFY(!Action("miConnect")->isEnabled());     // still connected
    }

    // A monitoring file opened with no module connected opens the window of its module ID.
    void offlineFile()
    {
        Start(false);
        TDevicePlcM7 source(nullptr, nullptr);
        source.DigitalInputs[4] = true;
        source.AnalogInputs[0].ValueMeasured = 2.5f;
        const QString path = FTemp.filePath(QStringLiteral("values.zvval"));
        QVERIFY(source.SaveMonitoringFile(path));
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QVERIFY(formPlcM7 != nullptr);
        QVERIFY(IsGreen(formPlcM7->findChild<QLabel *>(QStringLiteral("imgDi5"))));
        QCOMPARE(formPlcM7->findChild<QLineEdit *>(QStringLiteral("edAiValueMeasured1"))->text(), QStringLiteral("2,5000"));
        QCOMPARE(F.BoxTexts(), QStringList{});
    }
};

QTEST_MAIN(TestControllerEndToEnd)
#include "tst_ControllerEndToEnd.moc"
