// The three discrete windows on a real link to the simulated module (Modbus TCP), under the
// offscreen platform: indicators, output clicks, the timed writer and its field checks, files,
// following the module's work mode and closing.
#include "ModelLink.h"
#include "PictureProbe.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "RecordingWindowServices.h"
#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "link/ModbusTcpConnection.h"
#include "modules/discrete/DevicePlc2DI16.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"
#include "modules/discrete/DevicePlc2DO8.h"
#include "modules/discrete/frmPlc2DI16.h"
#include "modules/discrete/frmPlc2DO4DI4.h"
#include "modules/discrete/frmPlc2DO8.h"
#include "platform/BalloonHint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using Request = SimulatedModule::Request;

namespace {

// True when `icon` draws picture `index` of `list` and that picture is not blank: a missing
// resource or a picture taken from the wrong index fails.
bool ShowsPicture(const QIcon &icon, const TImageList &list, int index)
{
    // Both pictures are rendered at 24 by 24 and converted to one pixel format, because QImage
    // counts images of different formats as unequal even when they look the same.
    const QImage expected = list.Pixmap(index, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shown = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // The null check is needed on its own: two null images compare equal, so a picture missing on
    // both sides would otherwise pass.
    if (expected.isNull() || shown != expected)
        return false;
    // One pixel that is not fully transparent is enough. Without this scan a blank list entry
    // would match a blank icon.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (qAlpha(expected.pixel(x, y)) != 0)
                return true;
    return false;
}

} // namespace

// Drives the real forms through their widgets and judges them from two sides: the requests that
// Module received and the message boxes that Services recorded. Each test opens its windows
// through Open(), which also leaves the newest model in Model, where the lookup given to
// StartModule() finds it. A window opened with a null link shows only what the test puts into its
// model or loads from a file.
class TestDiscreteWindows : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevice> Model;
    // Every form gets this one object. Assigning a new recorder to it empties the recorded boxes
    // and also drops DefaultAnswer, so the answer has to be set again after each such assignment.
    TRecordingWindowServices Services;

    template <class TModel, class TForm>
    std::unique_ptr<TForm> Open(int32_t workMode, std::shared_ptr<TConnectionInterface> link)
    {
        // The work mode reaches the model through this temporary device. Register 5 of the
        // simulated module is separate and keeps its own value unless the test sets it.
        TDevice identifying;
        identifying.WorkMode = workMode;
        Model = std::make_shared<TModel>(link, &identifying);
        auto form = std::make_unique<TForm>(Services);
        // The unique_ptr owns the form. If closing deleted it as well, the pointer would delete it
        // a second time.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(800, 600);
        form->show();
        form->SetDevice(Model);
        return form;
    }

private slots:
    void initTestCase()
    {
    }

    void init()
    {
        Services = TRecordingWindowServices();
        // With Ok as the standing answer, a confirmation question lets the action go on. Tests of
        // a refusal change it themselves.
        Services.DefaultAnswer = QMessageBox::Ok;
        // The lambda reads the Model member each time it is called, so it finds a model that the
        // test creates or replaces after this point. Elements with address 0 are matched to no
        // model.
        StartModule([this](const TConnectionQueueElement &e) { return e.Address != 0 ? Model.get() : nullptr; }, 3000);
        // The last seen mode is reached through a temporary object but outlives it, so a 1 or 16
        // left by an earlier test would still be there. Each device class is reset separately.
        TDevicePlc2DI16(nullptr, nullptr).LastSeenWorkMode() = 0;
        TDevicePlc2DO8(nullptr, nullptr).LastSeenWorkMode() = 0;
        TDevicePlc2DO4DI4(nullptr, nullptr).LastSeenWorkMode() = 0;
    }

    void cleanup()
    {
        // The test's windows are locals and are gone by now. The fixture gives up its own
        // reference to the model before the module is stopped.
        Model.reset();
        StopModule();
    }

    void pagesFollowWorkMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("adjustmentTab");
        QTest::newRow("monitoring") << 0 << false << false;
        QTest::newRow("configuration") << 1 << true << false;
        QTest::newRow("adjustment") << 16 << true << true;
    }

    void pagesFollowWorkMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, editable);
        QFETCH(bool, adjustmentTab);
        // The register and the last seen value are set alike, so that the poll finds no change of
        // mode. followsModeChange() shows the write that a difference sets off.
        Module->SetRegister(5, uint16_t(mode));
        TDevicePlc2DO8(nullptr, nullptr).LastSeenWorkMode() = uint16_t(mode);
        auto form = Open<TDevicePlc2DO8, TformPlc2DO8>(mode, Link);
        QCOMPARE(form->btnWriteConfig->isEnabled(), editable);
        QCOMPARE(form->InterfaceOptions->cbSpeed->isEnabled(), editable);
        QCOMPARE(form->edDOTimeOut->isEnabled(), editable);
        QCOMPARE(form->cbUseSafeDOTimer->isEnabled(), editable);
        QCOMPARE(form->findChild<QCheckBox *>("cbBaseDO8")->isEnabled(), editable);
        QCOMPARE(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), adjustmentTab);
        // Nothing read yet: no output shows a state (the fresh model's zeros are not the module's)
        // until the poll brings them, every output off.
        for (int n = 1; n <= 8; ++n)
            QVERIFY(form->findChild<QLabel *>(QStringLiteral("imgDo%1").arg(n))->pixmap().isNull());
        for (int n = 1; n <= 8; ++n)
            QTRY_VERIFY(IsRed(form->findChild<QLabel *>(QStringLiteral("imgDo%1").arg(n))));
        form->SelectPageForMode();
        // Mode 16 also allows editing the configuration, yet the adjustment page is the one
        // expected there; the configuration page is expected for mode 1 only.
        QWidget *expected = mode == 16 ? form->tsCalibration : mode == 1 ? form->tsConfig : form->tsMonitoring;
        QCOMPARE(form->pcMainPanel->currentWidget(), expected);
    }

    void safeStatesSwitchInTitleLine_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("DO-8") << false;
        QTest::newRow("DO4-DI4") << true;
    }

    // The switch of the safe states stands on its group's caption line, over the caption's trailing
    // blanks, and takes a click there.
    void safeStatesSwitchInTitleLine()
    {
        QFETCH(bool, mixed);
        Module->SetRegister(5, 1);
        TDevicePlc2DO8(nullptr, nullptr).LastSeenWorkMode() = 1;
        TDevicePlc2DO4DI4(nullptr, nullptr).LastSeenWorkMode() = 1;
        // The base class pointer lets one body check both windows. Deleting through it is sound
        // because QObject's destructor is virtual.
        std::unique_ptr<TformPlc2DiscreteOutputs> form;
        if (mixed)
            form = Open<TDevicePlc2DO4DI4, TformPlc2DO4DI4>(1, Link);
        else
            form = Open<TDevicePlc2DO8, TformPlc2DO8>(1, Link);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QGroupBox *group = form->gbOfflineDOPos;
        QCheckBox *box = form->cbUseSafeDOTimer;
        QTRY_VERIFY(box->isVisible() && box->isEnabled());
        // Read from the module: a value to turn over.
        QTRY_VERIFY(box->checkState() != Qt::PartiallyChecked);
        QCOMPARE(box->parentWidget(), group);
        QVERIFY(box->text().isEmpty());
        // The helper returns an empty text when the switch is in place; otherwise its text becomes
        // the failure message.
        const QString misplaced = TitleSwitchMisplaced(group, box);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        // The state read from the module is kept and compared with its opposite, so the check does
        // not depend on which value the module held.
        const bool was = box->isChecked();
        UserInput::ClickButton(box);
        QCOMPARE(box->isChecked(), !was);
    }

    void inputsAppearWithinAPoll()
    {
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(0, Link);
        auto *img3 = form->findChild<QLabel *>("imgDi3");
        auto *img4 = form->findChild<QLabel *>("imgDi4");
        // The poll timer has to run as soon as the device is set, since the pictures below change
        // through polling alone.
        QVERIFY(form->Updater->isActive());
        // Red shows that a first poll has been drawn. The green awaited below can then only come
        // from a later poll.
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(img3), 2000);
        // The inputs are read as 16 registers from 10, so input n is register 9 + n: register 12
        // is input 3 and register 13 is input 4.
        Module->SetRegister(12, 1);
        Module->SetRegister(13, 2);     // anything but 1 is drawn red
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(img3), 1000);
        QVERIFY(IsRed(img4));
        // Function 3 is the Modbus read of holding registers. Besides the inputs, the poll reads
        // register 5, the work mode, by itself.
        QVERIFY(Module->WaitForRequest(3, 10, 16));
        QVERIFY(Module->WaitForRequest(3, 5, 1));
    }

    void outputClicksAndCounter()
    {
        auto form = Open<TDevicePlc2DO4DI4, TformPlc2DO4DI4>(0, Link);
        auto *img3 = form->findChild<QLabel *>("imgDo3");
        // A click acts on the state that is drawn, so the first poll must have drawn one before
        // the mouse is used.
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(img3), 2000);
        QTest::mouseClick(img3, Qt::LeftButton);
        // In this window output 3 is register 16, unlike the DO-8, whose outputs start at register
        // 10.
        QTRY_COMPARE_WITH_TIMEOUT(Module->Register(16), uint16_t(1), 2000);
        // Waiting for the new picture matters: a second click made while it was still red would
        // ask for 1 again.
        QTRY_VERIFY_WITH_TIMEOUT(IsGreen(img3), 2000);
        QTest::mouseClick(img3, Qt::LeftButton);          // drawn green: switched off
        QTRY_COMPARE_WITH_TIMEOUT(Module->Register(16), uint16_t(0), 2000);

        // Two full words make 65535 * 65536 + 65535 = 4294967295. A counter treated as signed
        // would be shown as -1.
        Module->SetRegisters(18, {0xFFFF, 0xFFFF});
        QTRY_COMPARE_WITH_TIMEOUT(form->lbCounterVal->text(), QStringLiteral("4294967295"), 2000);
        // Drops the two output writes made above, so that the list checked below holds the counter
        // reset alone.
        Module->ClearRequests();
        QTest::mouseClick(form->btnResetCounter, Qt::LeftButton);
        QVERIFY(Module->WaitForRequest(16, 18, 2));
        // An entry reads function@register[values]: function 16 at register 18 with the words 0
        // and 0. Both halves of the counter are cleared in a single request.
        QCOMPARE(Writes(*Module), QStringList{"16@18[0,0]"});
        QTRY_COMPARE_WITH_TIMEOUT(form->lbCounterVal->text(), QStringLiteral("0"), 2000);
    }

    // Tabs and buttons show the main window's shared pictures; the set-all buttons only a picture.
    void picturesFromTheImageLists()
    {
        // Mode 16 is the one in which the adjustment tab is visible along with the other two.
        auto form = Open<TDevicePlc2DO4DI4, TformPlc2DO4DI4>(16, Link);
        const TImageList &tabs = TabImages();
        const TImageList &buttons = DeviceFormImages();
        TPageControl *panel = form->pcMainPanel;
        QVERIFY(ShowsPicture(panel->tabIcon(panel->indexOf(form->tsMonitoring)), tabs, TabImage::Monitoring));
        QVERIFY(ShowsPicture(panel->tabIcon(panel->indexOf(form->tsConfig)), tabs, TabImage::Configuration));
        QVERIFY(ShowsPicture(panel->tabIcon(panel->indexOf(form->tsCalibration)), tabs, TabImage::Adjustment));
        QVERIFY(ShowsPicture(form->btnSetAllToHight->icon(), tabs, TabImage::SetAllHigh));
        QVERIFY(ShowsPicture(form->btnSetAllToLow->icon(), tabs, TabImage::SetAllLow));
        QVERIFY(form->btnSetAllToHight->text().isEmpty());
        QCOMPARE(form->btnSetAllToHight->toolTip(), QStringLiteral("Утсановить все в высокий уровень"));
        QCOMPARE(form->btnSetAllToLow->toolTip(), QStringLiteral("Утсановить все в низкий уровень"));
        for (QPushButton *update : {form->btnUpdate, form->btnUpdateCalibrVals}) {
            QVERIFY(ShowsPicture(update->icon(), buttons, DeviceFormImage::Update));
            QCOMPARE(update->text(), QStringLiteral("Обновить"));
        }
        for (QPushButton *write : {form->btnWriteConfig, form->btnWriteCalibrVals}) {
            QVERIFY(ShowsPicture(write->icon(), buttons, DeviceFormImage::Write));
            QCOMPARE(write->text(), QStringLiteral("Записать"));
        }
        // The balloon uses the 32-pixel size of the warning picture, so it is compared directly
        // and not through ShowsPicture(), which works at 24.
        QVERIFY(TBalloonHint::PictureFor(TabImage::Warning).toImage() == tabs.Pixmap(TabImage::Warning, 32).toImage());
    }

    void setAllOutputs()
    {
        auto form = Open<TDevicePlc2DO8, TformPlc2DO8>(0, Link);
        Module->ClearRequests();
        form->btnSetAllToHight->click();
        // The outputs are written in rising order, so once register 17 has arrived the seven
        // writes before it are in the log too.
        QVERIFY(Module->WaitForRequest(6, 17));
        QCOMPARE(Writes(*Module), (QStringList{"6@10[1]", "6@11[1]", "6@12[1]", "6@13[1]", "6@14[1]", "6@15[1]",
                                               "6@16[1]", "6@17[1]"}));
    }

    // The write decided at the click goes out even when the user switches tabs meanwhile; the
    // buttons come back after the read-back.
    void configurationWriter()
    {
        auto form = Open<TDevicePlc2DO4DI4, TformPlc2DO4DI4>(16, Link);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        // The zero appears only after the configuration has been read. Typing waits for it, so
        // that a late first read cannot replace the values entered below.
        QTRY_COMPARE_WITH_TIMEOUT(form->edDOTimeOut->text(), QStringLiteral("0"), 2000);   // read from the module
        form->InterfaceOptions->SetBaudRate(7);
        form->InterfaceOptions->edAddress->setText("17");
        form->InterfaceOptions->edRS485Delay->setText("20");
        form->edDOTimeOut->setText("65000");
        form->findChild<QCheckBox *>("cbBaseDO2")->setChecked(true);
        form->cbUseSafeDOTimer->setChecked(true);
        Module->ClearRequests();
        form->btnWriteConfig->click();
        // The question is already recorded when click() returns, so no waiting is needed here,
        // unlike for the buttons below.
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать конфигурацию?"});
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QTRY_VERIFY_WITH_TIMEOUT(!form->btnUpdate->isEnabled(), 500);
        // Polling is stopped while the sequence runs and is checked again as active at the end.
        QVERIFY(!form->Updater->isActive());
        // Register 115 is written last, so its arrival means that the list of writes is complete.
        QVERIFY(Module->WaitForRequest(6, 115));
        // The speed code 7 and address 17 go to registers 8 and 9. Registers 124 to 126 take the
        // delay 20, the time-out 65000 cut to 60000, and 32770 = 32768 + 2: bit 15 for the timer
        // switch and bit 1 for output 2. The write of 1 to register 115 stores them.
        QCOMPARE(Writes(*Module), (QStringList{"16@8[7,17]", "16@124[20,60000,32770]", "6@115[1]"}));
        QVERIFY(Module->WaitForRequest(3, 124, 3));        // the read-back
        QTRY_VERIFY_WITH_TIMEOUT(form->btnUpdate->isEnabled(), 3000);
        QVERIFY(form->btnWriteConfig->isEnabled());
        QVERIFY(form->Updater->isActive());
    }

    // The safe-state time-out takes any unsigned 32-bit number; 60000 and more are written as 60000.
    void safeTimeOutIsCapped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("written");
        QTest::newRow("59999") << "59999" << 59999;
        QTest::newRow("60000") << "60000" << 60000;
        // The cap has to come before the value is narrowed to a 16-bit register: 65536 cut to 16
        // bits would be 0, and 4294967295 would be 65535.
        QTest::newRow("65536") << "65536" << 60000;
        QTest::newRow("2^32-1") << "4294967295" << 60000;
    }

    void safeTimeOutIsCapped()
    {
        QFETCH(QString, typed);
        QFETCH(int, written);
        auto form = Open<TDevicePlc2DO8, TformPlc2DO8>(16, Link);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->edDOTimeOut->text(), QStringLiteral("0"), 2000);
        form->InterfaceOptions->edAddress->setText("17");
        form->InterfaceOptions->edRS485Delay->setText("20");
        form->edDOTimeOut->setText(typed);
        Module->ClearRequests();
        form->btnWriteConfig->click();
        QVERIFY(Module->WaitForRequest(6, 115));
        const QStringList writes = Writes(*Module);
        // The size is tested first, which makes writes[1] valid to read. The comma after %1 ends
        // the number, so a longer one with the same first digits does not match; the third word is
        // left open.
        QVERIFY2(writes.size() == 3 && writes[1].startsWith(QStringLiteral("16@124[20,%1,").arg(written)),
                 qPrintable(writes.join(' ')));
    }

    void factoryNumberIsUnsigned()
    {
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(16, Link);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        form->edDeviceFactoryNumber->setText("4294967295");
        Module->ClearRequests();
        form->btnWriteCalibrVals->click();
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(Module->WaitForRequest(6, 115));
        // The number fills registers 1 and 2, and 4294967295 gives 65535 in both. The adjustment
        // is stored with the same write to register 115 as the configuration.
        QCOMPARE(Writes(*Module), (QStringList{"16@1[65535,65535]", "6@115[1]"}));
        // The field is overwritten after the write, so the large number can come back only through
        // the read-back from the module.
        form->edDeviceFactoryNumber->setText("1");
        QTRY_COMPARE_WITH_TIMEOUT(form->edDeviceFactoryNumber->text(), QStringLiteral("4294967295"), 3000);
    }

    // A bad field blinks with its balloon; nothing is asked and nothing is written.
    void badFieldWritesNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("address 70000") << "edAddress" << "70000";
        // 0 and 248 are the nearest values outside 1 to 247, the range of Modbus unit addresses.
        QTest::newRow("address 0") << "edAddress" << "0";
        QTest::newRow("address 248") << "edAddress" << "248";
        QTest::newRow("address empty") << "edAddress" << "";
        // 65536 is the first value that no longer fits a 16-bit register, and the next row has a
        // number followed by text.
        QTest::newRow("delay 65536") << "edRS485Delay" << "65536";
        QTest::newRow("delay text") << "edRS485Delay" << "5 ms";
        QTest::newRow("time-out -1") << "edDOTimeOut" << "-1";
        // 4294967296 is one above the largest unsigned 32-bit number; kept to 32 bits it would
        // turn into 0.
        QTest::newRow("time-out 2^32") << "edDOTimeOut" << "4294967296";
        QTest::newRow("factory number 2^32") << "edDeviceFactoryNumber" << "4294967296";
        QTest::newRow("factory number -1") << "edDeviceFactoryNumber" << "-1";
    }

    void badFieldWritesNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        // Mode 16 is used because both the configuration and the adjustment must be open to
        // editing for these rows.
        auto form = Open<TDevicePlc2DO8, TformPlc2DO8>(16, Link);
        // The configuration read, as a user sees it before a write.
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_VERIFY(Model->UnreadConfiguration().empty());
        form->findChild<QLineEdit *>(field)->setText(text);
        // The balloon is shared by all windows. One left over from an earlier row would satisfy
        // the IsPending() check below by itself.
        SharedBalloonHint()->HideHint();
        Module->ClearRequests();
        // The factory number belongs to the adjustment page and its own write button; the other
        // fields are checked by the configuration button.
        QPushButton *button = field == "edDeviceFactoryNumber" ? form->btnWriteCalibrVals : form->btnWriteConfig;
        form->pcMainPanel->setCurrentWidget(field == "edDeviceFactoryNumber" ? form->tsCalibration : form->tsConfig);
        button->click();
        QVERIFY(SharedBalloonHint()->IsPending());
        QCOMPARE(SharedBalloonHint()->Picture(), int(TabImage::Warning));
        QVERIFY(Services.Boxes.isEmpty());
        QVERIFY(!form->ConfigWriter->IsRunning());
        QVERIFY(form->btnUpdate->isEnabled());
        QVERIFY(form->Updater->isActive());
        // Polling goes on, so reads are let through and any other function fails the test. A
        // passing row waits the full 300 ms.
        QVERIFY(!Module->WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));
    }

    // A refused write ends the sequence before the store command; buttons and polling come back.
    void refusedWriteRestoresTheWindow()
    {
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(1, Link);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_VERIFY(Model->UnreadConfiguration().empty());
        form->InterfaceOptions->edAddress->setText("4");
        form->InterfaceOptions->edRS485Delay->setText("5");
        // With no room in the queue the link itself turns the commands away. This has to follow
        // the wait above, since the configuration could not be read through a full queue either.
        Link->QueueSize = 0;
        form->btnWriteConfig->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->btnUpdate->isEnabled(), 500);
        QTRY_VERIFY_WITH_TIMEOUT(!form->ConfigWriter->IsRunning(), 2500);
        QVERIFY(form->btnUpdate->isEnabled());
        QVERIFY(form->btnWriteConfig->isEnabled());
        QVERIFY(form->Updater->isActive());
        // With room in the queue again, a command that the ended sequence still tried to send
        // would reach the module and be caught by the next check.
        Link->QueueSize = 2048;
        QVERIFY(!Module->WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));
    }

    void configurationFileMovesBetweenWindows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("module.zvconf");
        auto first = Open<TDevicePlc2DO8, TformPlc2DO8>(1, Link);
        first->pcMainPanel->setCurrentWidget(first->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(first->InterfaceOptions->edAddress->text(), QStringLiteral("0"), 2000);
        first->InterfaceOptions->edAddress->setText("33");
        first->InterfaceOptions->SetBaudRate(8);
        first->edDOTimeOut->setText("1500");
        first->findChild<QCheckBox *>("cbBaseDO7")->setChecked(true);
        QString offeredSuffix;
        // The hook takes the place of the file dialog. It is static, so it serves every window of
        // this family, and it refers to locals of this test, which is why it is removed at the
        // end.
        TformPlc2Discrete::SetSaveFileNameHook([&](const QString &, const QString &, const QString &suffix,
                                                   const QString &) {
            offeredSuffix = suffix;
            return path;
        });
        first->SaveToFile();
        QCOMPARE(offeredSuffix, QStringLiteral("zvconf"));
        // The first window is gone before the second opens, and the second has no link, so the
        // values found there can come only from the file.
        first.reset();

        // Another module's window of the same model, unlinked (a file opened without a link).
        auto second = Open<TDevicePlc2DO8, TformPlc2DO8>(1, nullptr);
        // The same contents under another letter case: the kind of file must be recognised
        // whatever the case of its suffix.
        const QString mixedCase = dir.filePath("module.ZvConf");
        QVERIFY(QFile::copy(path, mixedCase));
        second->LoadFromFile(mixedCase);
        QCOMPARE(Services.BoxTexts(), QStringList{});
        // Loading a configuration also brings its page to the front.
        QCOMPARE(second->pcMainPanel->currentWidget(), second->tsConfig);
        QCOMPARE(second->InterfaceOptions->edAddress->text(), QStringLiteral("33"));
        QCOMPARE(second->InterfaceOptions->GetBaudRate(), 8);
        QCOMPARE(second->edDOTimeOut->text(), QStringLiteral("1500"));
        QVERIFY(second->findChild<QCheckBox *>("cbBaseDO7")->isChecked());
        QVERIFY(!second->cbUseSafeDOTimer->isChecked());

        // In monitoring mode a configuration file is refused; an adjustment file always is.
        auto monitoring = Open<TDevicePlc2DO8, TformPlc2DO8>(0, nullptr);
        monitoring->LoadFromFile(path);
        // Two boxes are recorded in this order: the reason for the refusal, then the general
        // message that loading failed.
        QCOMPARE(Services.BoxTexts(), (QStringList{"Следует перейти в режим конфигурации!", "Не удалось загрузить данные"}));
        // The field stays empty, as no module filled it and the refused file must not change it.
        QCOMPARE(monitoring->InterfaceOptions->edAddress->text(), QString());
        Services.Boxes.clear();
        const QString calibration = dir.filePath("module.zvcal");
        // The contents are the same configuration file, only the suffix differs. The single
        // general message below shows that the suffix decides how the file is treated.
        QVERIFY(QFile::copy(path, calibration));
        monitoring->LoadFromFile(calibration);
        QCOMPARE(Services.BoxTexts(), QStringList{"Не удалось загрузить данные"});
        Services.Boxes.clear();
        monitoring->LoadFromFile(dir.filePath("missing.zvconf"));
        // A file that does not exist is passed over without a message.
        QCOMPARE(Services.BoxTexts(), QStringList{});
        TformPlc2Discrete::SetSaveFileNameHook({});
    }

    void monitoringFileInTheWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("values.zvval");
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(0, nullptr);
        // The array counts from 0 and the pictures from 1, so DI[4] is input 5, drawn by imgDi5.
        std::static_pointer_cast<TDevicePlc2DI16>(Model)->DI[4] = 1;
        // Without a link no poll redraws the window, so the value set in the model has to be shown
        // by hand.
        form->ShowMonitoring();
        // The hook's arguments do not matter here; a generic lambda accepts them whatever their
        // types.
        TformPlc2Discrete::SetSaveFileNameHook([&](auto &&...) { return path; });
        form->SaveToFile();
        TformPlc2Discrete::SetSaveFileNameHook({});

        // Open() puts a new model into Model, so the 1 set above can reach this window only by way
        // of the file.
        auto other = Open<TDevicePlc2DI16, TformPlc2DI16>(0, nullptr);
        other->LoadFromFile(path);
        QCOMPARE(Services.BoxTexts(), QStringList{});
        QVERIFY(IsGreen(other->findChild<QLabel *>("imgDi5")));
        QVERIFY(IsRed(other->findChild<QLabel *>("imgDi6")));
    }

    // Register 5 changed on the module: written back, then a new identification read.
    void followsModeChange()
    {
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(0, Link);
        Module->ClearRequests();
        Module->SetRegister(5, 1);
        // The identification read of registers 0 to 7 comes after the write-back, so once it is
        // seen the write is already in the log.
        QVERIFY(Module->WaitForRequest(3, 0, 8));
        QCOMPARE(Writes(*Module), QStringList{"6@5[1]"});
    }

    void closing()
    {
        auto form = Open<TDevicePlc2DI16, TformPlc2DI16>(1, nullptr);
        // Cancel stands for a user who declines, so close() must return false and leave the window
        // visible.
        Services.DefaultAnswer = QMessageBox::Cancel;
        QVERIFY(!form->close());
        QCOMPARE(Services.BoxTexts(), QStringList{"Завершить работу с модулем?"});
        QVERIFY(form->isVisible());

        // While the writer runs the window stays open without asking.
        // A model with the configuration read from the module: it has something to write.
        TDevice identifying;
        identifying.WorkMode = 1;
        // The same window is given a linked model in place of the unlinked one, whose
        // configuration was never read.
        Model = std::make_shared<TDevicePlc2DI16>(Link, &identifying);
        form->SetDevice(Model);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_VERIFY(Model->UnreadConfiguration().empty());
        // Clears the closing question recorded above together with its Cancel answer; Ok then has
        // to be set for the write to be confirmed.
        Services = TRecordingWindowServices();
        Services.DefaultAnswer = QMessageBox::Ok;
        form->InterfaceOptions->edAddress->setText("4");
        form->InterfaceOptions->edRS485Delay->setText("5");
        form->btnWriteConfig->click();
        // The writer must be running as soon as the click returns, because the close below is
        // tried before any events are processed.
        QVERIFY(form->ConfigWriter->IsRunning());
        QVERIFY(!form->close());
        // The list still holds only the write question, which shows that the refused close asked
        // nothing.
        QCOMPARE(Services.BoxTexts(), QStringList{"Записать конфигурацию?"});
        // Three steps a second apart, on a busy machine too.
        QTRY_VERIFY_WITH_TIMEOUT(!form->ConfigWriter->IsRunning(), 15000);
        // With the writer finished, closing asks its question again and the Ok set above lets it
        // through.
        QVERIFY(form->close());
    }
};

// Supplies main() with a QApplication, which widgets require. The .moc file is included after it
// because a class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TestDiscreteWindows)
#include "tst_DiscreteWindows.moc"
