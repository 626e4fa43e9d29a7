// The analog input module through the main window: connect over Modbus TCP to the simulated module
// whose register 0 holds 0x0501, its window opens, polls, shows and writes; a monitoring file opened
// on it is refused.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/PerformanceGraph.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <bit>
#include <memory>

using Request = SimulatedModule::Request;

class TestAI8EndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TformPlc2AI8 *Window() const { return qobject_cast<TformPlc2AI8 *>(F.Window->DeviceForm()); }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.ShowDeviceCloseConfirmation = false; }));
    }

    void init() { QVERIFY(F.CreateShown()); }

    void cleanup()
    {
        F.Destroy();
        TformPlc2AI8::SetSaveFileNameHook({});
    }

    void pollsShowsWritesAndRefusesMonitoringFile()
    {
        SimulatedModule module;
        module.SetIdentification(0x0501, 4242, 0x01000203, 1);
        module.SetRegisters(8, {2, 4});
        module.SetRegister(220, 5);
        module.SetRegisters(203, {1, 0, 2, 3, 4, 5, 1, 1});
        for (int k = 0; k < 8; ++k)
            module.SetRegisters(uint16_t(171 + 4 * k), DoubleWords(1000.0));
        module.SetRegisters(11, FloatWords(12.0f));
        module.SetRegisters(13, FloatWords(3.0f));
        module.SetRegisters(15, FloatWords(25.0f));
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(Window() != nullptr, 5000);
        TformPlc2AI8 *form = Window();
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-A1 AI-8"));
        // Met in mode 1 for the first time: the mode is written back and the module identified again.
        QVERIFY(module.WaitForRequest(6, 5));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 5000);

        // Mode 1 brought the configuration tab forward; polling reads the readings on the monitoring tab:
        // the three monitoring blocks and the work mode.
        QTRY_COMPARE_WITH_TIMEOUT(form->pcMainPanel->currentWidget(), form->tsConfig, 5000);
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(3, 11, 16));
        QVERIFY(module.WaitForRequest(3, 43, 16));
        QVERIFY(module.WaitForRequest(3, 212, 8));
        QVERIFY(module.WaitForRequest(3, 5, 1));

        QTRY_COMPARE_WITH_TIMEOUT(form->findChild<QLabel *>("lbAI1Value")->text(), QStringLiteral("12,000000 мА"), 5000);
        QCOMPARE(form->findChild<QLabel *>("lbMinRAWAI1")->text(), QStringLiteral("4,000 мА"));
        QCOMPARE(form->findChild<QLabel *>("lbTopRAWAI1")->text(), QStringLiteral("20,000 мА"));
        QCOMPARE(form->findChild<QLabel *>("lbDiaSizeAI1")->text(), QStringLiteral("4 .. 20 мА"));
        QCOMPARE(form->findChild<QLabel *>("lbAI2Value")->text(), QStringLiteral("3,000000 мА"));
        QTRY_COMPARE(form->findChild<TPerformanceGraph *>("pgAI1")->History().back(), 50);
        QTRY_COMPARE(form->findChild<TPerformanceGraph *>("pgAI2")->History().back(), 15);   // 0..20 mA
        QTRY_COMPARE(form->findChild<TPerformanceGraph *>("pgAI3")->History().back(), 100);  // -10..10 V clipped

        // The configuration tab writes through the timed cycle.
        form->ConfigWriter->SetStepInterval(200);
        module.SetRegisters(139, DoubleWords(0.25));     // shows that showing the tab read the module
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->findChild<QLineEdit *>("edScalerMinAI1")->text(), QStringLiteral("0,250000"), 3000);
        QCOMPARE(form->findChild<QLineEdit *>("edScalerMaxAI8")->text(), QStringLiteral("1000,000000"));
        form->findChild<QLineEdit *>("edScalerMinAI1")->setText(QStringLiteral("-1,5"));
        module.ClearRequests();
        F.Calls.clear();
        form->btnWriteConfig->click();
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать конфигурацию?")});
        QVERIFY(module.WaitForRequest(6, 349));
        QCOMPARE(module.Registers(139, 4), DoubleWords(-1.5));
        QCOMPARE(module.Registers(171, 4), (std::vector<uint16_t>{0x0000, 0x0000, 0x4000, 0x408F}));
        QCOMPARE(Writes(module).first(), QStringLiteral("16@203[1,0,2,3,4,5,1,1]"));

        // A monitoring file holds nothing this module takes.
        TDevicePlc2AI8 source(nullptr, nullptr);
        source.ModuleId = 0x0501;
        const QString path = FTemp.filePath(QStringLiteral("values.zvval"));
        QVERIFY(source.SaveMonitoringFile(path));
        QTimer accept;
        connect(&accept, &QTimer::timeout, &accept, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        accept.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 3000);
        F.Calls.clear();
        F.Window->OpenFile(path);
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Не удалось загрузить данные")});
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsMonitoring);
    }
};

QTEST_MAIN(TestAI8EndToEnd)
#include "tst_AI8EndToEnd.moc"
