// The discrete modules through the main window: connect over Modbus TCP to the simulated module,
// the window of its ID opens, and the window's commands reach the module.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "PictureProbe.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/frameIntfOptions.h"
#include "modules/discrete/frmPlc2DI16.h"
#include "modules/discrete/frmPlc2DO4DI4.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <memory>

using Request = SimulatedModule::Request;

// Each test gets a fresh main window from init() and loses it in cleanup(), while the temporary
// directory and the settings written in initTestCase() serve all of them. Every test builds its
// own SimulatedModule as a local.
class TestDiscreteEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    void ConnectTcp(int port) { ConnectTcpThroughDialog(F.Window, port); }

    // Closes the module window and waits until the form is really destroyed: the guard turns null
    // only then. The connect action must be enabled again before the caller can connect to another
    // module.
    void CloseModuleWindow(QWidget *form)
    {
        QPointer<QWidget> guard(form);
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QVERIFY(sub);
        sub->close();
        QTRY_VERIFY(!guard);
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<QAction *>(QStringLiteral("miConnect"))->isEnabled(), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        // The environment is given the temporary directory before the settings are written, and
        // both happen before init() creates the first window.
        MainWindowFixture::SetUpEnvironment(FTemp);
        QVERIFY(MainWindowFixture::WriteSettings());
    }

    void init() { QVERIFY(F.CreateShown()); }

    void cleanup()
    {
        F.Destroy();
        // The hook holds a reference to a local path of the test that set it, so it is cleared
        // before another test can save.
        TformPlc2Discrete::SetSaveFileNameHook({});
    }

    // DI-16: its window opens, inputs follow the module, values are saved in input order.
    void inputModule()
    {
        SimulatedModule module;
        // The last argument is the work mode served at register 5, here 0.
        module.SetIdentification(0x0301, 1001, 0x01000203, 0);
        ConnectTcp(module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2DI16 != nullptr, 5000);
        TformPlc2DI16 *form = formPlc2DI16;
        // Two polls run side by side: the sixteen inputs at registers 10 to 25, and the work mode
        // at register 5.
        QVERIFY(module.WaitForRequest(3, 10, 16));
        QVERIFY(module.WaitForRequest(3, 5, 1));

        // Input n is register 9 + n: register 12 lights imgDi3 and register 25 lights imgDi16.
        module.SetRegister(12, 1);
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(form->findChild<QLabel *>(QStringLiteral("imgDi3"))), 1000);
        module.SetRegister(25, 1);
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(form->findChild<QLabel *>(QStringLiteral("imgDi16"))), 1000);

        const QString path = FTemp.filePath(QStringLiteral("inputs.zvval"));
        TformPlc2Discrete::SetSaveFileNameHook([&](auto &&...) { return path; });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&file));
        const QDomElement device = document.documentElement().firstChildElement(QStringLiteral("Device"));
        // The type is stored in decimal: 0x0301 is 3 * 256 + 1 = 769.
        QCOMPARE(device.firstChildElement(QStringLiteral("Identification")).firstChildElement(QStringLiteral("Type")).text(),
                 QStringLiteral("769"));
        QStringList values;
        for (QDomElement e = device.firstChildElement(QStringLiteral("Monitoring")).firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            values << e.tagName() + e.attribute(QStringLiteral("portID")) + "=" + e.firstChildElement(QStringLiteral("Value")).text();
        QStringList expected;
        // Ports in the file count from 0, so imgDi3 and imgDi16 come back as DI2 and DI15.
        // Comparing whole lists checks the order as well as the values.
        for (int k = 0; k < 16; ++k)
            expected << QStringLiteral("DI%1=%2").arg(k).arg(k == 2 || k == 15 ? 1 : 0);
        QCOMPARE(values, expected);
    }

    // A module whose register 5 holds no work mode: shown as monitoring, never written back, no
    // further identification, one log line for the connection.
    void registerFiveOutsideTheWorkModes()
    {
        SimulatedModule module;
        module.SetIdentification(0x0301, 1001, 0x01000203, 0x1234);
        ConnectTcp(module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2DI16 != nullptr, 5000);
        QCOMPARE(F.Window->StatusPanelText(2), QStringLiteral("Мониторинг"));
        // Several polls of register 5 go by.
        const auto workModePolls = [&module] {
            const std::vector<Request> requests = module.Requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const Request &r) { return r.Function == 3 && r.Address == 5; });
        };
        // At least four reads of the bad value must have happened, otherwise the counts of 1 below
        // would prove nothing about repetition.
        QTRY_VERIFY_WITH_TIMEOUT(workModePolls() >= 4, 5000);
        // One snapshot serves both checks, so requests that arrive in between cannot make them
        // disagree.
        const std::vector<Request> requests = module.Requests();
        for (const Request &r : requests)
            QVERIFY2(r.Function == 3, qPrintable(QStringLiteral("function %1 at %2").arg(r.Function).arg(r.Address)));
        QCOMPARE(std::count_if(requests.begin(), requests.end(), [](const Request &r) { return r.Address == 0; }), 1);
        const QString log = F.Window->MainLog()->toPlainText();
        QCOMPARE(log.count(QStringLiteral("недопустимый режим работы 0x1234")), 1);
        QCOMPARE(log.count(QStringLiteral("Идентификатор модуля (ID): 0x0301")), 1);
    }

    // DO4-DI4 in configuration mode: outputs, the configuration writer, the address check, and a
    // configuration file carried to another module of the same model.
    void outputModule()
    {
        // Declared outside the inner block because the file saved from the first module's window
        // is loaded into the second's.
        const QString path = FTemp.filePath(QStringLiteral("module.zvconf"));
        {
            SimulatedModule module;
            module.SetIdentification(0x0801, 2001, 0x01000203, 1);
            // Registers 8 and 9 hold speed index 2 and address 4.
            module.SetRegisters(8, {2, 4});
            // Registers 124 to 126 hold the RS-485 delay, the output timeout and the safe-position
            // mask.
            module.SetRegisters(124, {5, 60000, 0});
            ConnectTcp(module.Port());
            QTRY_VERIFY_WITH_TIMEOUT(formPlc2DO4DI4 != nullptr, 5000);
            TformPlc2DO4DI4 *form = formPlc2DO4DI4;
            QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 5000);
            // The first module of its kind met in mode 1: the window writes the mode back once and
            // identifies the module again.
            QVERIFY(module.WaitForRequest(6, 5));
            QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 3 && r.Address == 0; }));

            // An output is switched on its page, once the poll has shown its state.
            form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
            QTRY_VERIFY_WITH_TIMEOUT(IsRed(form->findChild<QLabel *>(QStringLiteral("imgDo3"))), 5000);
            module.ClearRequests();
            QTest::mouseClick(form->findChild<QLabel *>(QStringLiteral("imgDo3")), Qt::LeftButton);
            // The outputs of this model start at register 14, so the third one is 14 + 2 = 16.
            QTRY_COMPARE_WITH_TIMEOUT(module.Register(16), uint16_t(1), 2000);
            QCOMPARE(Writes(module).first(), QStringLiteral("6@16[1]"));

            form->pcMainPanel->setCurrentWidget(form->tsConfig);
            // Waits for the configuration read to fill the fields; a reply that came later would
            // replace the text typed below.
            QTRY_COMPARE_WITH_TIMEOUT(form->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 3000);

            // A bad address: nothing is asked, nothing written.
            form->InterfaceOptions->edAddress->setText(QStringLiteral("70000"));
            F.Calls.clear();
            module.ClearRequests();
            form->btnWriteConfig->click();
            QVERIFY(F.Calls.empty());
            // Polling goes on with function 3, so only other functions count as a write.
            QVERIFY(!module.WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));

            form->InterfaceOptions->edAddress->setText(QStringLiteral("12"));
            form->InterfaceOptions->edRS485Delay->setText(QStringLiteral("30"));
            form->edDOTimeOut->setText(QStringLiteral("2500"));
            form->findChild<QCheckBox *>(QStringLiteral("cbBaseDO4"))->setChecked(true);
            form->cbUseSafeDOTimer->setChecked(true);
            form->InterfaceOptions->SetBaudRate(8);
            module.ClearRequests();
            form->btnWriteConfig->click();
            QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать конфигурацию?")});
            QVERIFY(module.WaitForRequest(6, 115));
            // The block at 8 carries speed 8 and address 12, the block at 124 carries delay,
            // timeout and mask, and the store command at 115 comes last. The mask 32776 is 0x8008:
            // bit 3 for cbBaseDO4 and bit 15 for cbUseSafeDOTimer.
            QCOMPARE(Writes(module), (QStringList{"16@8[8,12]", "16@124[30,2500,32776]", "6@115[1]"}));
            // After storing, the window reads both blocks back. The log was cleared before the
            // click, so older reads cannot satisfy these two checks.
            QVERIFY(module.WaitForRequest(3, 8, 2));
            QVERIFY(module.WaitForRequest(3, 124, 3));
            QTRY_VERIFY_WITH_TIMEOUT(form->btnUpdate->isEnabled(), 3000);

            TformPlc2Discrete::SetSaveFileNameHook([&](auto &&...) { return path; });
            F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
            QVERIFY(QFile::exists(path));
            CloseModuleWindow(form);
        }

        SimulatedModule other;
        // The same ID with another serial number. No configuration registers are set here, so the
        // values checked below come from the file.
        other.SetIdentification(0x0801, 2002, 0x01000203, 1);
        ConnectTcp(other.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2DO4DI4 != nullptr, 5000);
        TformPlc2DO4DI4 *form = formPlc2DO4DI4;
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 5000);
        other.ClearRequests();
        // Armed before OpenFile, because a modal dialog keeps that call from returning until it is
        // answered.
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsConfig);
        QCOMPARE(form->InterfaceOptions->edAddress->text(), QStringLiteral("12"));
        QCOMPARE(form->InterfaceOptions->edRS485Delay->text(), QStringLiteral("30"));
        QCOMPARE(form->InterfaceOptions->GetBaudRate(), 8);
        QCOMPARE(form->edDOTimeOut->text(), QStringLiteral("2500"));
        QVERIFY(form->findChild<QCheckBox *>(QStringLiteral("cbBaseDO4"))->isChecked());
        QVERIFY(form->cbUseSafeDOTimer->isChecked());
        // Loading writes nothing to the module, and no configuration read replaces what was loaded.
        QVERIFY(!other.WaitForRequest([](const Request &r) { return r.Function != 3 || r.Address == 124; }, 500));
        // Checked a second time after the wait, during which a late reply could have overwritten
        // the field.
        QCOMPARE(form->InterfaceOptions->edAddress->text(), QStringLiteral("12"));
    }
};

// The tests open real widgets, so they need the application object that this macro creates.
QTEST_MAIN(TestDiscreteEndToEnd)
#include "tst_DiscreteEndToEnd.moc"
