// The thermal module windows through the main window: connect over Modbus TCP to the simulated
// module, the window of its ID opens, polls, shows, writes, records and adjusts.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "modules/thermal/frmPlc2TPISOL.h"
#include "platform/CsvFile.h"
#include "platform/ImageLists.h"
#include "platform/ServiceFile.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using Request = SimulatedModule::Request;

namespace {

QString Text(const Request &r)
{
    QString text = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
    if (r.Function == 6)
        text += QStringLiteral("[%1]").arg(r.Values.at(0));
    return text;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestThermalEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(F.Window->DeviceForm()); }

    // A module of that ID in that work mode with readings to show.
    void Prepare(SimulatedModule &module, uint16_t moduleId, uint16_t mode)
    {
        module.SetIdentification(moduleId, 4242, 0x01000203, mode);
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        module.SetRegisters(11, {5, 15, 37, 39});              // K, Pt 100, -80..80 mV, 0..2100 Ohm
        module.SetRegisters(98, {0, 1, 0, 1});
        module.SetRegisters(15, FloatWords(21.5031f));
        module.SetRegister(10, 1);
        module.SetRegisters(17, FloatWords({23.45f, 100.5f, 12.25f, 1500.0f}));
        module.SetRegisters(25, {0, 1, 0, 0});
        module.SetRegisters(29, {1, 0, 0, 0});
        module.SetRegisters(33, DoubleWords({0.9385, 0.1, 12.25, 0.3}));
        module.SetRegisters(49, DoubleWords({1.5, 107.79, 2.5, 1500.125}));
    }

    TformPlc2TP *Open(SimulatedModule &module)
    {
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!QTest::qWaitFor([this] { return Form() != nullptr; }, 5000))
            qFatal("the module window did not open");
        // The window's poll (once a second) and write cycle (a second a step), shortened.
        Form()->Updater->setInterval(250);
        Form()->ConfigWriter->SetStepInterval(100);
        if (!module.WaitForRequest(3, 5, 1))
            qFatal("the module window did not open");
        return Form();
    }

    // The requests of one tick of the window's poll, up to its read of register 5.
    QStringList OneTick(const SimulatedModule &module) const
    {
        QStringList tick;
        for (const Request &r : ::OneTick(*Form()->Updater, *F.Window->Connection(), module, SimulatedModule::Read(5, 1)))
            tick << Text(r);
        return tick;
    }

    template <class T>
    T *Child(const QString &name) const
    {
        T *child = Form()->findChild<T *>(name);
        if (!child)
            qWarning("no child %s", qPrintable(name));
        return child;
    }


    // Adjustment pages in the module: page p holds K = p + 0.125 and B = -p / 8 for every channel.
    static std::vector<uint16_t> PageWords(int page)
    {
        std::vector<uint16_t> words;
        for (int ch = 0; ch < 4; ++ch) {
            const std::vector<uint16_t> w = DoubleWords({page + 0.125 + ch, -page / 8.0});
            words.insert(words.end(), w.begin(), w.end());
        }
        return words;
    }

    // The module switches its page registers `switchMs` after it has carried a select out.
    void PreparePages(SimulatedModule &module, int switchMs = 0)
    {
        module.SetRegisterPages(65, 66, 32, switchMs);
        for (int p = 1; p <= 11; ++p)
            module.SetPageRegisters(uint16_t(p), PageWords(p));
    }

    // F12 with the pointer just inside the main window's top right corner.
    void PressF12(TformPlc2TP *form)
    {
        const QRect frame = F.Window->frameGeometry();
        QCursor::setPos(frame.right() - 1, frame.top() + 10);
        QTest::keyClick(form, Qt::Key_F12);
    }

    // The adjustment file holds every page as the module does, and the module its pages as prepared.
    void VerifySavedPages(const SimulatedModule &module, const QString &path)
    {
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement section = document.documentElement().firstChildElement("Device").firstChildElement("Calibration");
        for (int p = 1; p <= 11; ++p) {
            const QDomElement page = section.firstChildElement(QStringLiteral("CalibrPage%1").arg(p));
            const std::vector<uint16_t> words = module.PageRegisters(uint16_t(p));
            QCOMPARE(words, PageWords(p));
            for (int k = 0; k < 8; ++k)
                QCOMPARE(page.firstChildElement(QStringLiteral("Value%1").arg(k + 1)).text().toFloat(),
                         float(DoubleFromWords(words.data() + 4 * k)));
        }
    }

    // A module in the adjustment mode with its pages; its window on the adjustment tab, showing page 1.
    TformPlc2TP *OpenAdjustment(SimulatedModule &module)
    {
        Prepare(module, 0x0701, 16);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        const bool shown = QTest::qWaitFor([form] { return form->sgCoefs->item(1, 1)->text() == QStringLiteral("1,125000"); }, 3000);
        return shown ? form : nullptr;
    }

    // Accepts the file-information dialog of the main window's open command.
    void OpenThroughMainWindow(const QString &path)
    {
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
    }

    QStringList WritesFrom(const SimulatedModule &module, int from) const
    {
        return Writes(module).mid(from);
    }

    void CloseModuleWindow()
    {
        QPointer<QWidget> guard(Form());
        auto *sub = qobject_cast<QMdiSubWindow *>(guard->parentWidget());
        QVERIFY(sub);
        sub->close();
        QTRY_VERIFY(!guard);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        // Only the unlock constant, for F12's switch to the adjustment mode: without the office word
        // the office flag stays off until a test sets it.
        QVERIFY(MainWindowFixture::WriteServiceFile(FTemp, QByteArrayLiteral("[Service]\nUnlockConstant=0x12345678\n")));
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) { options.ShowDeviceCloseConfirmation = false; }));
        F.Otherwise = QMessageBox::Yes;
    }

    void init() { QVERIFY(F.CreateShown()); }

    void cleanup()
    {
        if (Form())
            CloseModuleWindow();
        F.Destroy();
        TformPlc2TP::SetFileNameHook({});
        TformPlc2TP::SetTextInputHook({});
        TformPlc2TP::SetClockHook({});
    }

    // The monitoring tab polls everything once a second and shows it; the configuration tab polls
    // only the work mode.
    void monitoring()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        TformPlc2TP *form = Open(module);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-T1 TC"));
        QCOMPARE(OneTick(module), (QStringList{"3@33:16", "3@49:16", "3@17:8", "3@25:4", "3@29:4", "3@8:2", "3@124:1",
                                               "3@11:4", "3@98:4", "3@15:2", "3@10:1", "3@5:1"}));
        QTRY_COMPARE(form->lbTempCh[0]->text(), QStringLiteral("23,4500 °C"));
        QCOMPARE(form->lbDetailView[0]->text(), QStringLiteral("0,938500 мВ"));
        QCOMPARE(form->lbDetailView[1]->text(), QStringLiteral("107,790000 Ом"));
        QCOMPARE(form->lbTempCh[2]->text(), QStringLiteral("12,2500 мВ"));
        QCOMPARE(form->lbTempCh[3]->text(), QStringLiteral("1500,0000 Ом"));
        QVERIFY(form->lbDetailView[0]->isVisible());
        QVERIFY(!form->lbDetailView[2]->isVisible());   // a linear range shows no detail line
        QVERIFY(form->imgWarnRangeCh[0]->isVisible());
        QVERIFY(!form->imgWarnRangeCh[1]->isVisible());
        QVERIFY(form->lbShortCircuitCh[1]->isVisible());
        QVERIFY(form->gbColdJuncTemp->isVisible());
        QCOMPARE(form->lbColdJuncTemp->text(), QStringLiteral("21,503 °C"));
        QCOMPARE(form->cbSensorTypeCh[1]->currentIndex(), 15);
        QCOMPARE(form->sgTableMonitor->item(2, 1)->text(), QStringLiteral("Pt 100"));

        // Channel switches and the table page.
        form->cbChannel[0]->click();
        QVERIFY(!form->lbTempCh[0]->isVisible());
        QVERIFY(form->imChOff[0]->isVisible());
        form->btnOnOffAll->click();                     // the first press switches all off
        for (QCheckBox *box : form->cbChannel)
            QVERIFY(!box->isChecked());
        form->btnOnOffAll->click();
        for (QCheckBox *box : form->cbChannel)
            QVERIFY(box->isChecked());
        const QIcon tablePicture = form->pcMonitor->tabIcon(form->pcMonitor->indexOf(form->tsTableView));
        QCOMPARE(tablePicture.pixmap(24, 24).toImage(), TabImages().Pixmap(TabImage::Table, 24).toImage());
        form->pcMonitor->setCurrentWidget(form->tsTableView);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgTableMonitor->item(1, 2)->text(), QStringLiteral("23,4500 °C"), 3000);
        QCOMPARE(form->sgTableMonitor->item(3, 2)->text(), QStringLiteral("--"));
        QCOMPARE(form->sgTableMonitor->item(2, 3)->text(), QStringLiteral("107,790000 Ом"));
        form->sgTableMonitor->setCurrentCell(2, 3);
        form->N1->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("107,790000 Ом"));

        // Work mode 0: nothing to write; the configuration tab reads only register 5 per tick.
        QVERIFY(!form->btnWriteConfig->isEnabled());
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        OneTick(module);    // still holds the tab's own configuration read
        QCOMPARE(OneTick(module), QStringList{"3@5:1"});
        QVERIFY(!form->cbxSensorConnCh[0]->isVisible());    // thermocouple: no scheme
        QVERIFY(form->cbxSensorConnCh[1]->isVisible());
        QVERIFY(!form->cbxSensorConnCh[2]->isVisible());    // the voltage range
        QVERIFY(form->cbxSensorConnCh[3]->isVisible());
        QCOMPARE(form->cbxSensorConnCh[1]->currentIndex(), 1);
    }

    // Work mode 1: the timed write with the store command and the read-back; a bad address writes
    // nothing and gives the buttons back.
    void configurationWrite()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 1);
        module.SetRegister(14, 45);     // a sensor type the catalogue does not know
        TformPlc2TP *form = Open(module);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 3000);
        QVERIFY(form->btnWriteConfig->isEnabled());
        OneTick(module);    // the tab's own configuration read has been answered
        QCOMPARE(form->cbSensorTypeCh[3]->currentIndex(), -1);
        F.Calls.clear();
        module.ClearRequests();
        form->btnWriteConfig->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ConfigWriter->IsRunning(), 5000);
        QCOMPARE(F.BoxTexts(), (QStringList{"Записать конфигурацию?", "Некорректное число!"}));
        QCOMPARE(Writes(module), QStringList{});
        module.SetRegister(14, 39);
        form->cbSensorTypeCh[3]->setCurrentIndex(39);

        form->InterfaceOptions->edAddress->setText(QStringLiteral("65537"));
        module.ClearRequests();
        form->btnWriteConfig->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ConfigWriter->IsRunning(), 5000);
        QVERIFY(form->btnWriteConfig->isEnabled());
        QVERIFY(form->Updater->isActive());
        QCOMPARE(Writes(module), QStringList{});

        form->InterfaceOptions->edAddress->setText(QStringLiteral("7"));
        form->cbSensorTypeCh[0]->setCurrentIndex(13);
        QVERIFY(form->cbxSensorConnCh[0]->isVisible());
        form->cbxSensorConnCh[0]->setCurrentIndex(1);
        form->cbColSpaiUse->setChecked(false);
        F.Calls.clear();
        form->btnWriteConfig->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Записать конфигурацию?"});
        QTRY_VERIFY(!form->btnWriteConfig->isEnabled());
        QVERIFY(module.WaitForRequest(6, 115));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteConfig->isEnabled(), 5000);
        // The run ends by showing the adjustment step again, also in work mode 1: page 1 selected and read.
        QVERIFY(module.WaitForRequest(3, 66, 32));
        QCOMPARE(Writes(module), (QStringList{"16@8[2,7]", "6@124[5]", "16@11[13,15,37,39]", "16@98[1,1,0,1]",
                                              "6@10[0]", "6@115[1]", "6@65[1]"}));
        // The read-back follows the store command.
        const auto log = module.Requests();
        const auto store = std::find_if(log.begin(), log.end(), [](const Request &r) { return r.Address == 115; });
        QVERIFY(std::any_of(store, log.end(), [](const Request &r) { return r.Function == 3 && r.Address == 10; }));
        QCOMPARE(form->gbColdJuncTemp->isVisibleTo(form->tsStandardView), false);
        QCOMPARE(form->sgTableMonitor->rowCount(), 5);
    }

    // A fixed recording of 2 readings: two data lines and "2" in the footer, Windows-1251, CR LF.
    void recording()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        TformPlc2TP *form = Open(module);
        QTRY_COMPARE_WITH_TIMEOUT(form->lbTempCh[0]->text(), QStringLiteral("23,4500 °C"), 3000);
        form->cbChannel[3]->setChecked(false);
        TformPlc2TP::SetClockHook([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30, 45)); });
        QString askedCount;
        TformPlc2TP::SetTextInputHook([&](const QString &, const QString &prompt, const QString &preset) {
            askedCount = prompt + "|" + preset;
            return std::optional<QString>(QStringLiteral("2"));
        });
        const QString path = FTemp.filePath(QStringLiteral("rec.csv"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });

        form->btnRecValues->click();
        QCOMPARE(askedCount, QStringLiteral("Сколько следует произвести замеров показаний каналов:|20"));
        QVERIFY(!form->btnRecValues->isEnabled());
        QVERIFY(form->lbRecStatus->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 6000);
        QTRY_VERIFY(!form->IsRecording());
        QVERIFY(form->btnRecValues->isEnabled());
        QVERIFY(!form->lbRecStatus->isVisible());

        const QByteArray written = ReadAll(path);
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        const qsizetype firstEnd = written.indexOf("\r\n");
        // The company line, then the date and the time of day without a time-zone name.
        QCOMPARE(written.left(firstEnd), CsvFile::Encode({QStringLiteral("ООО \"Зелвик\" 16.12.2026, 10:20:30")}).chopped(2));
        QCOMPARE(written.mid(firstEnd + 2), ReadAll(QStringLiteral(ZV_TESTS_DIR "/modules/thermal/data/recording.csv")));
    }

    // Closing the window during a fixed recording ends it and offers it for saving; the save dialog
    // asks nothing about an existing file, the window asks once.
    void closeDuringRecording()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        TformPlc2TP *form = Open(module);
        TformPlc2TP::SetTextInputHook([](auto &&...) { return std::optional<QString>(QStringLiteral("2000000000")); });
        form->btnRecValues->click();
        QVERIFY(!form->btnRecValues->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(form->lbRecStatus->text(), QStringLiteral("Записано замеров 2"), 6000);

        const QString path = FTemp.filePath(QStringLiteral("closed.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QString dialogName;
        bool dialogAsks = true;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                dialogName = dialog->objectName();
                dialogAsks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                // A dialog that would ask is given up rather than left waiting on its question.
                if (dialogAsks) {
                    dialog->reject();
                    continue;
                }
                dialog->selectFile(path);
                static_cast<QDialog *>(dialog)->accept();
            }
        });
        driver.start(10);
        F.Calls.clear();
        QPointer<TformPlc2TP> guard(form);
        F.Window->findChild<QAction *>(QStringLiteral("N3"))->trigger();
        driver.stop();
        QTRY_VERIFY(!guard);
        QCOMPARE(dialogName, QStringLiteral("sdRecSaver"));
        QVERIFY(!dialogAsks);
        QCOMPARE(F.BoxTexts(), QStringList{"Такой файл уже существует, переписать его?!"});

        // The lines recorded until the close, and the footer counts them.
        const QList<QByteArray> lines = ReadAll(path).split('\n');
        const qsizetype data = std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith('"'); });
        QVERIFY(data >= 2);
        QVERIFY(lines.size() > 4 + data + 1);
        const QByteArray footer = lines.at(4 + data + 1).trimmed();    // after the data and an empty line
        QCOMPARE(footer.mid(footer.lastIndexOf(' ') + 1).toLongLong(), data);
    }

    // Counts below 1 or not numbers start nothing.
    void recordingCountRefused()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        TformPlc2TP *form = Open(module);
        for (const char *count : {"0", "-3", "x"}) {
            TformPlc2TP::SetTextInputHook([count](auto &&...) { return std::optional<QString>(QString(count)); });
            F.Calls.clear();
            form->btnRecValues->click();
            QCOMPARE(F.BoxTexts(), (QStringList{"Кол-во записей будет фиксировано?", "Некорректное число!"}));
            QVERIFY(!form->IsRecording());
            QVERIFY(form->btnRecValues->isEnabled());
        }
    }


    // Work mode 16: the adjustment tab steps through the module's pages; saving collects all
    // eleven, each from its own reply, and puts the shown step back.
    void adjustmentPages()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 16);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        QVERIFY(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)));
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 1 из 11"));
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Function == 6 && r.Address == 65 && r.Values[0] == 1; }));
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"), 3000);
        QCOMPARE(form->sgCoefs->item(2, 1)->text(), QStringLiteral("-0,125000"));

        // The live cold-junction temperature while the user works in the table: the click opens a
        // cell editor, which takes the focus, and the reads go on; leaving the table stops them.
        module.SetRegisters(248, FloatWords(24.25f));
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        QTableWidget *grid = form->sgThermalSpaiCal;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(4, 1)).center());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != grid
                    && grid->isAncestorOf(QApplication::focusWidget()));
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(3, 248, 2));
        QTRY_COMPARE_WITH_TIMEOUT(form->lbColdSpaiValCal->text(), QStringLiteral("Температура C.Х.С.: 24,250"), 3000);
        module.SetRegisters(248, FloatWords(25.5f));
        QTRY_COMPARE_WITH_TIMEOUT(form->lbColdSpaiValCal->text(), QStringLiteral("Температура C.Х.С.: 25,500"), 3000);
        form->btnNextStep->setFocus();
        OneTick(module);
        QVERIFY(!OneTick(module).contains(QStringLiteral("3@248:2")));

        form->btnNextStep->click();
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 2 из 11"));
        QCOMPARE(form->lbShagInfo->text(), TDevicePlc2TP::AdjustmentStepTexts().at(1));
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(3, 1)->text(), QStringLiteral("3,125000"), 3000);

        const QString path = FTemp.filePath(QStringLiteral("pages.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        form->edDeviceFactoryNumber->setText(QStringLiteral("4242"));
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QVERIFY(QFile::exists(path));
        QCOMPARE(form->CurrentStep, 1);
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 2 из 11"));
        QVERIFY(!form->pnLoadProc->isVisible());
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement section = document.documentElement().firstChildElement("Device").firstChildElement("Calibration");
        for (int p = 1; p <= 11; ++p) {
            const QDomElement page = section.firstChildElement(QStringLiteral("CalibrPage%1").arg(p));
            QCOMPARE(page.firstChildElement("Value1").text(), QString::number(p + 0.125));
            QCOMPARE(page.firstChildElement("Value8").text(), QString::number(-p / 8.0));
        }

        // A page whose reply does not come: an error, and no file.
        QFile::remove(path);
        form->Updater->stop();      // only the collection's own commands reach the module now
        module.ClearRequests();
        F.Calls.clear();
        // The read that follows the select of page 5 fails.
        std::atomic<bool> faulted = false;
        module.OnRequest(SimulatedModule::Write(65, {5}), [&] {
            module.SetFaultAt(SimulatedModule::Read(66, 32), SimulatedModule::Fault::Exception);
            faulted = true;
        });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        QVERIFY(faulted);
        QVERIFY(!QFile::exists(path));
        QVERIFY(F.BoxTexts().contains(QStringLiteral("Не удалось прочитать страницу калибровки 5 из модуля! Файл не сохранён.")));
        QCOMPARE(form->CurrentStep, 1);
        QVERIFY(!form->IsBusy());
    }

    // "Применить показатели!" pressed during a manual averaging writes the page and comes back after
    // its pause; the step buttons wait for the averaging.
    void applyDuringAveraging()
    {
        SimulatedModule module;
        TformPlc2TP *form = OpenAdjustment(module);
        QVERIFY(form);
        QTest::mouseClick(form->btnCalc[0], Qt::LeftButton);
        QVERIFY(form->pbStatProgress->isVisible());
        module.ClearRequests();
        QTest::mouseClick(form->btnApplyCoefOnCurrShag, Qt::LeftButton);
        QVERIFY(module.WaitForRequest(16, 66, 32));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnApplyCoefOnCurrShag->isEnabled(), 2000);
        QVERIFY(form->pbStatProgress->isVisible());
        QVERIFY(!form->btnNextStep->isEnabled());
    }

    // F11 pressed during "Рассчитать" on step 2: the module is identified again and the window goes back
    // to step 1 with page 1. The averaging, begun against step 2's reference, ends there: its result
    // never lands in page 1's grid, and the step buttons come back.
    void modeSwitchEndsAveraging()
    {
        F.Window->FOptions->OfficeMode = true;      // the adjustment mode's key
        SimulatedModule module;
        TformPlc2TP *form = OpenAdjustment(module);
        QVERIFY(form);
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        QTest::mouseClick(form->btnNextStep, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("2,125000"), 3000);
        QTRY_VERIFY(form->btnNextStep->isEnabled());
        QTest::mouseClick(form->btnCalc[0], Qt::LeftButton);
        QVERIFY(form->pbStatProgress->isVisible());
        const std::shared_ptr<TDevice> before = form->GetDevice();
        module.ClearRequests();
        F.PressKey(Qt::Key_F11);
        ZV_TRY_VERIFY(form->GetDevice() != before && form->GetDevice());
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 1 из 11"));
        ZV_TRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"), 20000);
        // Ended at once; left running, it would end after its twenty samples.
        ZV_TRY_VERIFY(!form->pbStatProgress->isVisible());
        QCOMPARE(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"));
        QVERIFY(form->tsCalibration->isEnabled());
        QVERIFY(F.LogHas(QStringLiteral("Расчёт коэффициента прерван: модуль определён заново, показан шаг 1.")));
        QTRY_VERIFY(form->btnNextStep->isEnabled());
    }

    // Opening an adjustment file writes its eleven pages into the module, each checked, and no
    // store command; the factory number and the cold-junction table stay in the window.
    void adjustmentUpload()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 16);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice());
        model->UploadPauseMs = 5;
        TCalibrationPageStore pages{};
        for (int p = 0; p < 11; ++p)
            pages[size_t(p)] = {1.5f + float(p), 0.25f, 1, 0, 1, 0, 1, -0.5f - float(p)};
        *model->CalibrationPageStore = pages;
        model->ColdJunctionTable[0] = -39.5;
        const QString path = FTemp.filePath(QStringLiteral("upload.zvcal"));
        QVERIFY(model->SaveCalibrationFile(path));

        // A file without the adjustment section, and one with a page the reader does not know, are
        // refused whole with the reader's message and the load failure: nothing goes to the module.
        const QString noSection = FTemp.filePath(QStringLiteral("nosection.zvcal"));
        QVERIFY(model->SaveConfigurationFile(noSection));
        const QString badPage = FTemp.filePath(QStringLiteral("badpage.zvcal"));
        QFile bad(badPage);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(ReadAll(path).replace("CalibrPage3", "CalibrPageX"));
        bad.close();
        *model->CalibrationPageStore = {};
        form->btnUpdateCalibrVals->click();     // the module's factory number in the window: no question
        QTRY_COMPARE_WITH_TIMEOUT(form->edDeviceFactoryNumber->text(), QStringLiteral("4242"), 3000);
        module.ClearRequests();
        F.Calls.clear();
        OpenThroughMainWindow(noSection);
        QTRY_COMPARE(F.BoxTexts(), (QStringList{"Ошибка загрузок!", "Не удалось загрузить данные"}));
        F.Calls.clear();
        OpenThroughMainWindow(badPage);
        QTRY_COMPARE(F.BoxTexts(), (QStringList{"Ошибка загрузок!", "Не удалось загрузить данные"}));
        QVERIFY(!form->IsBusy());
        QVERIFY(!form->pnLoadProc->isVisible());
        QVERIFY(Writes(module).filter(QRegularExpression("^(6@65|16@66)")).isEmpty());

        F.Calls.clear();
        module.ClearRequests();
        OpenThroughMainWindow(path);
        QVERIFY(form->pnLoadProc->isVisible());
        QVERIFY(form->IsBusy());
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();     // refused while uploading, with the reason
        QVERIFY(Form() == form);
        QCOMPARE(F.BoxTexts(), QStringList{"Выполняется обмен данными с модулем, дождитесь его окончания, прежде чем "
                                           "закрывать модуль!"});
        QTRY_VERIFY_WITH_TIMEOUT(F.BoxTexts().contains(QStringLiteral("Калибровки загружены")), 20000);
        QVERIFY(!form->pnLoadProc->isVisible());
        for (int p = 1; p <= 11; ++p) {
            std::vector<uint16_t> words;
            for (float v : pages[size_t(p - 1)]) {
                const std::vector<uint16_t> w = DoubleWords(double(v));
                words.insert(words.end(), w.begin(), w.end());
            }
            QCOMPARE(module.PageRegisters(uint16_t(p)), words);
        }
        QVERIFY(Writes(module).filter(QRegularExpression("@(115|1|200)\\[")).isEmpty());
        QCOMPARE(*form->CalibrationPageStore, pages);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgThermalSpaiCal->item(1, 1)->text(), QStringLiteral("-39,500"), 3000);
    }

    // An upload whose page 3 comes back changed fails, and still selects the page shown in the window
    // again: "Применить показатели!" then writes the grid into that page, not into page 3.
    void failedUploadSelectsTheShownPage()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 16);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice());
        model->UploadPauseMs = 200;
        TCalibrationPageStore pages{};
        for (int p = 0; p < 11; ++p)
            pages[size_t(p)] = {1.5f + float(p), 0.25f, 1, 0, 1, 0, 1, 0};
        *model->CalibrationPageStore = pages;
        const QString path = FTemp.filePath(QStringLiteral("failing.zvcal"));
        QVERIFY(model->SaveCalibrationFile(path));

        F.Calls.clear();
        module.ClearRequests();
        OpenThroughMainWindow(path);
        // The module keeps something else of page 3, as its read-back shows.
        module.OnRequest(SimulatedModule::Write(66, DoubleWords(3.5)), [&module] {
            module.OnRequest(SimulatedModule::Read(66, 32), [&module] { module.SetRegisters(66, PageWords(9)); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(F.BoxTexts().contains(QStringLiteral("Не удалось загрузить страницу калибровки 3 в модуль!")), 10000);
        QTRY_VERIFY(!form->IsBusy());
        QCOMPARE(form->CurrentStep, 0);
        QTRY_COMPARE(module.Register(65), uint16_t(1));

        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,500000"), 3000);
        form->sgCoefs->item(1, 1)->setText(QStringLiteral("2,75"));
        form->btnApplyCoefOnCurrShag->click();
        QTRY_COMPARE(DoubleFromWords(module.PageRegisters(1)), 2.75);
        QCOMPARE(module.PageRegisters(3), PageWords(9));
    }

    // The cold-junction table alone, then factory number and table with the store command.
    void adjustmentWrites()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 16);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(form->edDeviceFactoryNumber->text(), QStringLiteral("4242"), 3000);
        for (int r = 1; r <= 6; ++r) {
            form->sgThermalSpaiCal->item(r, 1)->setText(QString::number(r) + ",5");
            form->sgThermalSpaiCal->item(r, 2)->setText(QString::number(-r));
        }
        QStringList table;
        for (uint16_t w : DoubleWords({1.5, 2.5, 3.5, 4.5, 5.5, 6.5, -1, -2, -3, -4, -5, -6}))
            table << QString::number(w);
        const int before = int(Writes(module).size());
        form->btnApplyColdSpaiRegs->click();
        QVERIFY(module.WaitForRequest(16, 200, 48));
        form->edDeviceFactoryNumber->setText(QStringLiteral("4000000000"));   // above the signed range
        F.Calls.clear();
        form->btnWriteCalibrVals->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(6, 115));
        QTRY_VERIFY_WITH_TIMEOUT(form->btnWriteCalibrVals->isEnabled(), 5000);
        const QStringList writes = WritesFrom(module, before).filter(QRegularExpression("^(16@200|16@1\\[|6@115)"));
        QCOMPARE(writes, (QStringList{"16@200[" + table.join(',') + "]", "16@1[10240,61035]",
                                      "16@200[" + table.join(',') + "]", "6@115[1]"}));
    }

    // F12 in the top right strip of the main window, with the office flag: the module goes into
    // the adjustment mode, all pages are saved, and the work mode comes back.
    void saveAllPages()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        const QString path = FTemp.filePath(QStringLiteral("all.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        // The strip is taken from the main window as it stands at the key press.
        const auto pressF12 = [&](int fromRight) {
            const QRect frame = F.Window->frameGeometry();
            QCursor::setPos(frame.right() - fromRight, frame.top() + 10);
            QCOMPARE(QCursor::pos(), QPoint(frame.right() - fromRight, frame.top() + 10));
            QTest::keyClick(form, Qt::Key_F12);
        };

        // Without the office flag, and outside the strip, nothing happens.
        pressF12(1);
        QVERIFY(!module.WaitForRequest(16, 6, 2, 300));
        F.Window->FOptions->OfficeMode = true;
        pressF12(101);
        QVERIFY(!module.WaitForRequest(16, 6, 2, 300));

        module.ClearRequests();
        F.Calls.clear();
        form->CurrentStep = 4;
        pressF12(1);
        QVERIFY2(QFile::exists(path), qPrintable(F.BoxTexts().join(" | ")));
        // The new model's page 1, the eleven pages, then the step of the start again.
        QTRY_COMPARE(Writes(module).filter("6@65[").join(' '),
                 QStringLiteral("6@65[1] 6@65[1] 6@65[2] 6@65[3] 6@65[4] 6@65[5] 6@65[6] 6@65[7] 6@65[8] 6@65[9] "
                                "6@65[10] 6@65[11] 6@65[5]"));
        QCOMPARE(form->CurrentStep, 4);
        QTRY_COMPARE_WITH_TIMEOUT(module.Register(5), uint16_t(0), 3000);
        QStringList modeWrites;
        for (const QString &w : Writes(module))
            if (w.startsWith("16@6") || w.startsWith("6@5["))
                modeWrites << w.left(w.indexOf('['));
        QCOMPARE(modeWrites, (QStringList{"16@6", "6@5", "6@5"}));
        QCOMPARE(Writes(module).filter("6@5[").join(' '), QStringLiteral("6@5[16] 6@5[0]"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 3000);
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement page11 = document.documentElement().firstChildElement("Device").firstChildElement("Calibration")
                                       .firstChildElement("CalibrPage11");
        QCOMPARE(page11.firstChildElement("Value1").text(), QString::number(11.125));
    }

    // F12 on a slow line (a gateway, a long RS-485 segment): every reply of the module comes late,
    // inside the link's time-out. Each page is still taken from the reply to its own read, also
    // behind the backlog of F12's own switch of the work mode, and all eleven are saved as the module
    // holds them.
    void saveAllPagesOnASlowLine_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("0,3 s") << 300;
        QTest::newRow("1 s") << 1000;
    }

    void saveAllPagesOnASlowLine()
    {
        QFETCH(int, delayMs);
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        F.Window->FOptions->OfficeMode = true;
        const QString path = FTemp.filePath(QStringLiteral("slow.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        QVERIFY(F.Window->Connection()->Timeout > delayMs);
        module.SetReplyDelay(delayMs);
        F.Calls.clear();
        PressF12(form);
        module.SetReplyDelay(0);

        QVERIFY2(QFile::exists(path), qPrintable(F.BoxTexts().join(" | ")));
        QCOMPARE(F.BoxTexts(), QStringList{});
        VerifySavedPages(module, path);
    }

    // F12 on a module that switches its page registers only 150 ms after it has carried a select
    // out, every reply 0,3 s late: each page is read the module's pause after the acknowledgement of
    // its select, not once that pause has passed since the select was asked, so every page is saved
    // as the module holds it.
    void saveAllPagesOnASlowPageSwitch()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 16);
        PreparePages(module, 150);
        TformPlc2TP *form = Open(module);
        form->Updater->setInterval(60000);     // each page's commands alone on the line
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        F.Window->FOptions->OfficeMode = true;
        const QString path = FTemp.filePath(QStringLiteral("switching.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        module.SetReplyDelay(300);
        F.Calls.clear();
        PressF12(form);
        module.SetReplyDelay(0);

        QCOMPARE(F.BoxTexts(), QStringList{});
        VerifySavedPages(module, path);
    }

    // F12 and the adjustment tab's save when the module refuses the select of page 3 or leaves it
    // unanswered: page 3 is not taken from a read that shows page 2, the save ends with its box and
    // the reason in the log, the file of before stays, and the module's pages are as they were.
    void pageFailureSavesNothing_data()
    {
        QTest::addColumn<bool>("f12");
        QTest::addColumn<int>("fault");
        QTest::newRow("F12, select refused") << true << int(SimulatedModule::Fault::Exception);
        QTest::newRow("F12, select unanswered") << true << int(SimulatedModule::Fault::Silence);
        QTest::newRow("save, select refused") << false << int(SimulatedModule::Fault::Exception);
        QTest::newRow("save, select unanswered") << false << int(SimulatedModule::Fault::Silence);
    }

    void pageFailureSavesNothing()
    {
        QFETCH(bool, f12);
        QFETCH(int, fault);
        F.Window->FOptions->Timeout = 300;   // an unanswered select ends soon
        SimulatedModule module;
        if (f12) {
            Prepare(module, 0x0701, 0);
            PreparePages(module);
        }
        TformPlc2TP *form = f12 ? Open(module) : OpenAdjustment(module);
        QVERIFY(form);
        const QString path = FTemp.filePath(QStringLiteral("kept.zvcal"));
        {
            QFile before(path);
            QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Truncate));
            before.write("the file of before");
        }
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        if (f12) {
            F.Window->FOptions->OfficeMode = true;
        } else {
            form->btnNextStep->click();
            QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("2,125000"), 3000);
        }
        module.SetFaultAt(SimulatedModule::Write(65, {3}), SimulatedModule::Fault(fault));
        F.Calls.clear();
        const int logLines = int(F.LogLines().size());
        if (f12)
            PressF12(form);
        else
            F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();

        QCOMPARE(F.BoxTexts(), QStringList{"Не удалось прочитать страницу калибровки 3 из модуля! Файл не сохранён."});
        QCOMPARE(ReadAll(path), QByteArray("the file of before"));
        const QStringList log = F.LogLines().mid(logLines);
        QVERIFY2(!log.filter(QStringLiteral("> Страница калибровки 3 не получена из модуля (выбор страницы: ")).isEmpty(),
                 qPrintable(log.join('\n')));
        QVERIFY(!form->IsBusy());
        QCOMPARE(form->CurrentStep, f12 ? 0 : 1);
        if (f12)
            QTRY_COMPARE_WITH_TIMEOUT(module.Register(5), uint16_t(0), 3000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("2,125000"), 3000);
        for (int p = 1; p <= 11; ++p)
            QCOMPARE(module.PageRegisters(uint16_t(p)), PageWords(p));
    }

    // F12 with a link time-out of 10 s and one page read the module takes 6 s over, longer than any
    // fixed wait of 5 s: the page is waited for as long as the link waits, and all eleven are saved.
    void saveAllPagesWithOneSlowReply()
    {
        F.Window->FOptions->Timeout = 10000;
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        PreparePages(module);
        TformPlc2TP *form = Open(module);
        F.Window->FOptions->OfficeMode = true;
        const QString path = FTemp.filePath(QStringLiteral("patient.zvcal"));
        TformPlc2TP::SetFileNameHook([&](auto &&...) { return path; });
        // The module itself, on its own thread, takes 6 s over the read of page 3.
        module.OnRequest(SimulatedModule::Write(65, {3}), [&module] {
            module.OnRequest(SimulatedModule::Read(66, 32), [] { std::this_thread::sleep_for(std::chrono::seconds(6)); });
        });
        F.Calls.clear();
        PressF12(form);

        QCOMPARE(F.BoxTexts(), QStringList{});
        VerifySavedPages(module, path);
    }

    // A step whose select the module refuses or leaves unanswered shows no values of the page before
    // as its own, says in the log why, and "Применить показатели!" writes nothing: the module still
    // holds the page before. The next step that comes through shows its page again.
    void stepWithoutItsPage_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("select refused") << int(SimulatedModule::Fault::Exception);
        QTest::newRow("select unanswered") << int(SimulatedModule::Fault::Silence);
    }

    void stepWithoutItsPage()
    {
        QFETCH(int, fault);
        F.Window->FOptions->Timeout = 300;
        SimulatedModule module;
        TformPlc2TP *form = OpenAdjustment(module);
        QVERIFY(form);
        F.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F.Window));
        QTest::mouseClick(form->btnNextStep, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("2,125000"), 3000);
        module.SetFaultAt(SimulatedModule::Write(65, {3}), SimulatedModule::Fault(fault));
        const int logLines = int(F.LogLines().size());
        QTRY_VERIFY(form->btnNextStep->isEnabled());
        QTest::mouseClick(form->btnNextStep, Qt::LeftButton);
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 3 из 11"));
        const QString reason = QStringLiteral("> Страница калибровки 3 не получена из модуля (выбор страницы: ");
        ZV_TRY_VERIFY(!F.LogLines().mid(logLines).filter(reason).isEmpty());
        for (int r = 1; r <= 8; ++r)
            QCOMPARE(form->sgCoefs->item(r, 1)->text(), QString());

        // The user tabs into the grid, goes to K of channel 1, types 333,5 into the editor the grid
        // opens there, and applies.
        QTableWidget *grid = form->sgCoefs;
        grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(grid->currentRow(), 1);
        QCOMPARE(grid->currentColumn(), 1);
        QTRY_VERIFY(QApplication::focusWidget() && grid->isAncestorOf(QApplication::focusWidget())
                    && QApplication::focusWidget() != grid);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("333,5"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(grid->item(1, 1)->text(), QStringLiteral("333,5"));
        module.ClearRequests();
        F.Calls.clear();
        QTest::mouseClick(form->btnApplyCoefOnCurrShag, Qt::LeftButton);
        QCOMPARE(F.BoxTexts(), QStringList{"Страница калибровки 3 не получена из модуля: показатели не записаны!"});
        QVERIFY(AllReceived(*F.Window->Connection(), module));
        QCOMPARE(Writes(module).filter(QStringLiteral("@66[")), QStringList{});
        for (int p = 1; p <= 11; ++p)
            QCOMPARE(module.PageRegisters(uint16_t(p)), PageWords(p));

        QTRY_VERIFY(form->btnNextStep->isEnabled());
        QTest::mouseClick(form->btnNextStep, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("4,125000"), 3000);
    }

    // A page read still on its way, or still queued, when the user moves on to the next step: its
    // reply never shows under the next step, which shows its own page once that comes.
    void earlierPageNeverShowsUnderALaterStep_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("read on its way") << false;
        QTest::newRow("read still queued") << true;
    }

    void earlierPageNeverShowsUnderALaterStep()
    {
        QFETCH(bool, queued);
        F.Window->FOptions->Timeout = 10000;    // longer than the module holds a reply here
        SimulatedModule module;
        TformPlc2TP *form = OpenAdjustment(module);
        QVERIFY(form);
        form->Updater->stop();      // only the steps' commands reach the module now
        QStringList shown;
        const QObject watch;
        connect(form->sgCoefs->model(), &QAbstractItemModel::dataChanged, &watch, [&] {
            shown << form->lbShagView->text() + QStringLiteral(": ") + form->sgCoefs->item(1, 1)->text();
        });
        const std::shared_ptr<TConnectionInterface> link = F.Window->Connection();
        HeldReply held;
        if (queued) {
            // Once the module has page 2's select, a read the module holds keeps page 2's own read queued.
            module.OnRequest(SimulatedModule::Write(65, {2}), [form, link] {
                QMetaObject::invokeMethod(form, [link] { link->ReadRegisters(1000, 1); }, Qt::QueuedConnection);
            });
            module.OnRequest(SimulatedModule::Read(1000, 1), held.Hold());
        } else {
            module.OnRequest(SimulatedModule::Write(65, {2}), [&module, &held] {
                module.OnRequest(SimulatedModule::Read(66, 32), held.Hold());
            });
        }
        form->btnNextStep->click();
        QVERIFY(WaitFor([&] {
            return held.Reached() && form->btnNextStep->isEnabled() && (!queued || link->QueueLength() == 1);
        }, 20000));
        form->btnNextStep->click();
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 3 из 11"));
        held.Release();

        ZV_TRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("3,125000"), 20000);
        QVERIFY2(!shown.contains(QStringLiteral("ШАГ 3 из 11: 2,125000")), qPrintable(shown.join(" | ")));
        QCOMPARE(form->lbShagView->text(), QStringLiteral("ШАГ 3 из 11"));
    }

    // Files by extension and work mode: values load in any mode, a configuration needs mode 1 or
    // 16 and an adjustment file mode 16; refused files change nothing.
    void openFiles()
    {
        SimulatedModule module;
        Prepare(module, 0x0701, 0);
        TformPlc2TP *form = Open(module);
        form->Updater->stop();      // the loaded values are not replaced by the next poll
        TDevicePlc2TP source(nullptr);
        source.ModuleId = 0x0701;
        source.Temperature = {-12.5f, 0, 0, 0};
        source.PortAddress = 99;
        source.CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        const QString values = FTemp.filePath(QStringLiteral("v.ZVVAL"));
        const QString configuration = FTemp.filePath(QStringLiteral("c.ZvConf"));
        const QString adjustment = FTemp.filePath(QStringLiteral("a.zvcal"));
        const QString other = FTemp.filePath(QStringLiteral("c.txt"));
        QVERIFY(source.SaveMonitoringFile(values));
        QVERIFY(source.SaveConfigurationFile(configuration));
        QVERIFY(source.SaveCalibrationFile(adjustment));
        QVERIFY(QFile::copy(configuration, other));

        F.Calls.clear();
        OpenThroughMainWindow(configuration);
        QCOMPARE(F.BoxTexts(), (QStringList{"Следует перейти в режим конфигурации!", "Не удалось загрузить данные"}));
        F.Calls.clear();
        OpenThroughMainWindow(adjustment);
        QCOMPARE(F.BoxTexts(), (QStringList{"Данный функционал недоступен!", "Не удалось загрузить данные"}));
        F.Calls.clear();
        OpenThroughMainWindow(other);
        QCOMPARE(F.BoxTexts(), QStringList{"Не удалось загрузить данные"});
        QCOMPARE(std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice())->PortAddress, 4);

        F.Calls.clear();
        OpenThroughMainWindow(values);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsMonitoring);
        QCOMPARE(form->lbTempCh[0]->text(), QStringLiteral("-12,5000 °C"));
    }

    // The isolated twin opens its own window and keeps only bit 0 of channel 1's over-range word.
    void isolatedTwin()
    {
        SimulatedModule module;
        Prepare(module, 0x0901, 0);
        module.SetRegisters(29, {2, 3, 0, 0});
        TformPlc2TP *form = Open(module);
        QVERIFY(qobject_cast<TformPlc2TPISOL *>(form));
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-T2 ТС"));
        QCOMPARE(form->GetDevice()->ModuleId, 0x0901);
        QTRY_COMPARE_WITH_TIMEOUT(form->lbTempCh[0]->text(), QStringLiteral("23,4500 °C"), 3000);
        QVERIFY(!form->imgWarnRangeCh[0]->isVisible());
        QVERIFY(!form->imgWarnRangeCh[1]->isVisible());
        module.SetRegisters(29, {3, 0, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(form->imgWarnRangeCh[0]->isVisible(), 3000);
    }
};

QTEST_MAIN(TestThermalEndToEnd)
#include "tst_ThermalEndToEnd.moc"
