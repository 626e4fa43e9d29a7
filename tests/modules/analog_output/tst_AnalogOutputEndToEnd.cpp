// The analog output modules through the main window: connect to the simulated module (or the
// offline model), the window of its ID opens, its tabs' commands reach the module, and device
// files go out and come back through the main window's save and open commands.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "PictureProbe.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "modules/analog_output/DevicePlc2AO4U.h"
#include "modules/analog_output/frmPlc2AO4.h"
#include "modules/analog_output/frmPlc2AO4U.h"
#include "platform/BalloonHint.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <memory>

using Request = SimulatedModule::Request;

class TestAnalogOutputEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    void Save(const QString &path)
    {
        TformPlc2AnalogOutput::SetSaveFileNameHook([path](auto &&...) { return path; });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        TformPlc2AnalogOutput::SetSaveFileNameHook({});
        QVERIFY(QFile::exists(path));
    }

    // Opens a device file through the main window, accepting its file-information dialog.
    void Open(const QString &path)
    {
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);
    }

    // A device file of that module and section, opened through the main window; false when refused.
    bool OpenSection(int moduleId, const QString &name, const QString &section)
    {
        const QString path = FTemp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QString header =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                           "<Type>%1</Type><SerialNumber>5</SerialNumber><Version>1.3.0.2</Version>"
                           "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                           "</Identification>")
                .arg(moduleId);
        file.write((header + section + "</Device></ZelvikConfigurator>").toUtf8());
        file.close();
        F.Calls.clear();
        Open(path);
        return !F.BoxTexts().contains(QStringLiteral("Не удалось загрузить данные"));
    }

    bool OpenAO4U(const QString &name, const QString &section)
    {
        return OpenSection(TDevicePlc2AO4U::DeviceId, name, section);
    }

    static QString AO4UModes(int mode)
    {
        return QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" AO1Mode=\"%1\" "
                              "AO2Mode=\"%1\" AO3Mode=\"%1\" AO4Mode=\"%1\" AO1Safe=\"0\" AO2Safe=\"0\" "
                              "AO3Safe=\"0\" AO4Safe=\"0\"/>")
            .arg(mode);
    }

    static QString SetPointsSection(const QStringList &values)
    {
        QString section = QStringLiteral("<Monitoring>");
        for (int i = 0; i < values.size(); ++i)
            section += QStringLiteral("<AO portID=\"%1\"><Value>%2</Value></AO>").arg(i).arg(values[i]);
        return section + QStringLiteral("</Monitoring>");
    }

    // An AO-4U in the adjustment mode, its outputs at 4..20 mA, 0..5 V, -10..10 V and 0..24 mA, its
    // window on the adjustment tab once the modes are known; the request log starts empty.
    void OpenAdjustmentTab(SimulatedModule &module, TformPlc2AO4U *&form)
    {
        module.SetIdentification(0x1001, 5, 0x01000203, 16);
        module.SetRegisters(10, {5, 0, 3, 7});
        TDevice::LastSeenWorkMode(0x1001) = 16;
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4U != nullptr, 5000);
        TformPlc2AO4U *shown = formPlc2AO4U;
        QTRY_VERIFY_WITH_TIMEOUT(shown->pcMainPanel->isTabVisible(shown->pcMainPanel->indexOf(shown->tsCalibration)), 5000);
        shown->pcMainPanel->setCurrentWidget(shown->tsCalibration);
        QTRY_VERIFY_WITH_TIMEOUT(AO4UModel(shown)->ModuleMode[3].has_value(), 5000);
        Settle(module, shown);
        module.ClearRequests();
        form = shown;
    }

    // An AO-4 in the adjustment mode, its window on the adjustment tab once the factors are shown and
    // the main window active for the keys; the caller sets the module's registers before.
    void OpenAO4AdjustmentTab(SimulatedModule &module, TformPlc2AO4 *&form)
    {
        module.SetIdentification(0x0601, 74565, 0x01000203, 16);
        module.SetRegisters(28, {0, 16256, 0, 16256, 0, 16256, 0, 16256});
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4 != nullptr, 5000);
        TformPlc2AO4 *shown = formPlc2AO4;
        QTRY_VERIFY_WITH_TIMEOUT(shown->pcMainPanel->isTabVisible(shown->pcMainPanel->indexOf(shown->tsCalibration)), 5000);
        shown->pcMainPanel->setCurrentWidget(shown->tsCalibration);
        QTRY_COMPARE_WITH_TIMEOUT(shown->sgCoefs->item(1, 1)->text(), QStringLiteral("1,000000"), 5000);
        ActivateMainWindow();
        form = shown;
    }

    // The closed connection dialog leaves no active window behind; the keys need the main window.
    void ActivateMainWindow()
    {
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
    }

    // "Рассчитать смещение >" (or the coefficient's) from the menu of the selected reading's cell.
    static void Recalculate(TformPlc2AO4 *form)
    {
        QTableWidget *grid = form->sgCalibarationTable;
        const QPoint cell = form->SelectedCalibrationCell;
        RightClick(grid->viewport(), grid->visualItemRect(grid->item(cell.y(), cell.x())).center());
        QTRY_VERIFY_WITH_TIMEOUT(form->pmCalibr->isVisible(), 5000);
        QTest::mouseClick(form->pmCalibr, Qt::LeftButton, {}, form->pmCalibr->actionGeometry(form->N1).center());
    }

    // The module has seen everything the window enqueued so far.
    static void Settle(SimulatedModule &module, TformPlc2AnalogOutput *form)
    {
        QVERIFY(AllReceived(*form->GetDevice()->Link, module, 1099));
    }

    static float SetPointOf(const Request &write)
    {
        return write.Values.size() == 2 ? TDevicePlc2AnalogOutput::WordsFloat(write.Values[0], write.Values[1])
                                        : std::numeric_limits<float>::quiet_NaN();
    }

    // An adjustment section of the AO-4U naming the 64 registers.
    static QString AO4UAdjustment(const std::vector<uint16_t> &values)
    {
        QString section = QStringLiteral("<Calibration>");
        for (size_t i = 0; i < values.size(); ++i)
            section += QStringLiteral("<Calibrs portID=\"%1\"><Value>%2</Value></Calibrs>").arg(i).arg(values[i]);
        return section + QStringLiteral("</Calibration>");
    }

    // A right click as the platform hands it to the window: the context menu comes with it.
    static void RightClick(QWidget *widget, QPoint at)
    {
        QWidget *top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, at));
    }

    // Waits for a red main-log line holding `text`.
    bool RedLineShown(const QString &text)
    {
        const auto line = [&] {
            for (QTextBlock b = F.Window->MainLog()->document()->begin(); b.isValid(); b = b.next())
                if (b.text().contains(text))
                    return b;
            return QTextBlock();
        };
        if (!WaitFor([&] { return line().isValid(); }, 20000)) {
            qWarning("no log line with \"%s\" in:\n%s", qPrintable(text), qPrintable(F.LogLines().join(u'\n')));
            return false;
        }
        return line().begin().fragment().charFormat().foreground().color() == QColor(Qt::red);
    }

    static std::shared_ptr<TDevicePlc2AO4U> AO4UModel(TformPlc2AnalogOutput *form)
    {
        return std::static_pointer_cast<TDevicePlc2AO4U>(form->GetDevice());
    }

    // The set points the module received outside the range of the mode their output had in it at
    // that moment, following the mode writes in its log from `modes` on ("AO1 = -10 in mode 7").
    static QStringList SetPointsOutOfRange(const SimulatedModule &module, std::array<uint16_t, 4> modes)
    {
        QStringList outside;
        for (const Request &r : module.Requests()) {
            if (r.Function == 3)
                continue;
            for (size_t i = 0; i < r.Values.size(); ++i) {
                const uint32_t address = r.Address + i;
                if (address >= 10 && address < 14)
                    modes[address - 10] = r.Values[i];
            }
            if (r.Address < 18 || r.Address > 24 || (r.Address - 18) % 2 != 0 || r.Values.size() != 2)
                continue;
            const size_t output = size_t(r.Address - 18) / 2;
            const auto [min, max] = TDevicePlc2AO4U::SafeValueRange(modes[output]);
            const float value = SetPointOf(r);
            if (!(value >= std::min(min, 0) / 1000.0 && value <= max / 1000.0))
                outside << QStringLiteral("AO%1 = %2 in mode %3").arg(output + 1).arg(double(value)).arg(modes[output]);
        }
        return outside;
    }


    static TformPlc2AnalogOutput *Form(int moduleId)
    {
        return moduleId == TDevicePlc2AO4::DeviceId ? static_cast<TformPlc2AnalogOutput *>(formPlc2AO4.data())
                                                    : formPlc2AO4U.data();
    }

    // A module in `workMode` that refuses every read from each address of `refused`, its window on
    // `page` (its tab clicked) once every read asked so far has ended, the main window active for the
    // keys; the request log and the boxes start empty.
    void OpenRefusing(SimulatedModule &module, int moduleId, int workMode, const QList<int> &refused, const char *page,
                      TformPlc2AnalogOutput *&form)
    {
        module.SetIdentification(uint16_t(moduleId), moduleId == TDevicePlc2AO4::DeviceId ? 74565 : 5, 0x01000203,
                                 uint16_t(workMode));
        for (int address : refused)
            module.SetFaultEach(SimulatedModule::Read(uint16_t(address)), SimulatedModule::Fault::Exception);
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(workMode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(Form(moduleId) != nullptr, 5000);
        TformPlc2AnalogOutput *shown = Form(moduleId);
        if (workMode == WorkModeAdjustment)
            QTRY_VERIFY_WITH_TIMEOUT(shown->pcMainPanel->isTabVisible(shown->pcMainPanel->indexOf(shown->tsCalibration)),
                                     5000);
        F.WaitSteady(module);
        ActivateMainWindow();
        F.ShowPage(page);
        QVERIFY(AllAnswered(*shown->GetDevice()->Link));
        module.ClearRequests();
        F.Calls.clear();
        form = shown;
    }

    // Ctrl+S through the main window with the save dialog answering `path`: whether it was asked.
    bool SaveAsks(const QString &path)
    {
        bool asked = false;
        TformPlc2AnalogOutput::SetSaveFileNameHook([&asked, path](auto &&...) {
            asked = true;
            return path;
        });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        TformPlc2AnalogOutput::SetSaveFileNameHook({});
        return asked;
    }

    static bool BalloonShown()
    {
        return SharedBalloonHint()->IsPending() || SharedBalloonHint()->isVisible();
    }

    // The module's words a saved device file carries, by register, read back with a model of its kind.
    static std::map<uint16_t, uint16_t> FileWords(int moduleId, TDeviceFileKind kind, const QString &path)
    {
        std::map<uint16_t, uint16_t> words;
        const auto put = [&words](uint16_t address, const std::vector<uint16_t> &values) {
            for (size_t i = 0; i < values.size(); ++i)
                words[uint16_t(address + i)] = values[i];
        };
        const auto floats = [](const std::array<float, 4> &values) {
            return FloatWords({values[0], values[1], values[2], values[3]});
        };
        std::shared_ptr<TDevicePlc2AnalogOutput> model;
        if (moduleId == TDevicePlc2AO4::DeviceId)
            model = std::make_shared<TDevicePlc2AO4>(nullptr, nullptr);
        else
            model = std::make_shared<TDevicePlc2AO4U>(nullptr, nullptr);
        if (!model->LoadFile(kind, path)) {
            qWarning("%s not read back: %s", qPrintable(path), qPrintable(model->LoadError));
            return {};
        }
        const auto ao4 = std::dynamic_pointer_cast<TDevicePlc2AO4>(model);
        const auto ao4u = std::dynamic_pointer_cast<TDevicePlc2AO4U>(model);
        switch (kind) {
        case TDeviceFileKind::Monitoring:
            put(ao4 ? 10 : 18, floats(model->SetPoint));
            break;
        case TDeviceFileKind::Configuration:
            put(8, {model->PortSpeed, model->PortAddress});
            put(124, {model->PortSwDelay});
            if (ao4u) {
                put(10, {ao4u->OutputMode.begin(), ao4u->OutputMode.end()});
                for (size_t i = 0; i < 4; ++i)
                    put(uint16_t(26 + i), {uint16_t(ao4u->SafeValue[i])});
            }
            break;
        case TDeviceFileKind::Calibration:
            if (ao4) {
                put(28, floats(ao4->Coef));
                put(36, floats(ao4->Shift));
            } else {
                put(37, {ao4u->AdjustRegister.begin(), ao4u->AdjustRegister.end()});
            }
            break;
        }
        return words;
    }

    // The words of the file at `path` that differ from the module's registers ("28: 16256 in the
    // file, 16320 in the module").
    static QStringList FileAgainstModule(const SimulatedModule &module, int moduleId, TDeviceFileKind kind,
                                         const QString &path)
    {
        const auto words = FileWords(moduleId, kind, path);
        if (words.empty())
            return {QStringLiteral("nothing read back")};
        QStringList differ;
        for (const auto &[address, value] : words)
            if (module.Register(address) != value)
                differ << QStringLiteral("%1: %2 in the file, %3 in the module").arg(address).arg(value).arg(module.Register(address));
        return differ;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        MainWindowFixture::SetUpEnvironment(FTemp);
        // Replies the simulated module holds back never run into the link's time-out (HeldReply).
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.ShowDeviceCloseConfirmation = false;
            options.Timeout = 30000;
            // A module that refuses every read of its adjustment stays connected.
            options.DisconnectAfterMaxErrors = false;
        }));
        F.Otherwise = QMessageBox::Yes;
    }

    void init() { QVERIFY(F.CreateShown()); }

    void cleanup() { F.Destroy(); }

    // AO-4 in monitoring mode: polling, temperatures, a set point, and the monitoring file.
    void ao4Monitoring()
    {
        SimulatedModule module;
        module.SetIdentification(0x0601, 74565, 0x01000203, 0);
        module.SetRegisters(10, {0, 16800, 0, 16528, 0, 0, 0, 0x4148});
        module.SetRegisters(23, {0, 0xFFFF, 0x8000, 2537, 815});
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4 != nullptr, 5000);
        TformPlc2AO4 *form = formPlc2AO4;
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-A2 AO-4"));
        QVERIFY(module.WaitForRequest(3, 10, 18));
        QVERIFY(module.WaitForRequest(3, 5, 1));
        QTRY_COMPARE_WITH_TIMEOUT(form->LabelT[0]->text(), QStringLiteral("0,00 °C"), 2000);
        QCOMPARE(form->LabelT[1]->text(), QStringLiteral("-0,01 °C"));
        QCOMPARE(form->LabelT[2]->text(), QStringLiteral("-328,00 °C"));
        QCOMPARE(form->LabelT_CPU->text(), QStringLiteral("T CPU: 8,15 °C"));
        QCOMPARE(form->edCurrentAO[1]->text(), QStringLiteral("4,50"));
        QVERIFY(!form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)));

        module.ClearRequests();
        form->edCurrentAO[2]->setText(QStringLiteral("20"));
        form->btnApplyCurrentAO[2]->click();
        QVERIFY(module.WaitForRequest(16, 14, 2));
        QCOMPARE(Writes(module), QStringList{"16@14[0,16800]"});
        QTRY_COMPARE_WITH_TIMEOUT(form->edCurrentAO[2]->text(), QStringLiteral("20,00"), 2000);

        // The set points as a file, and back into the module.
        const QString path = FTemp.filePath(QStringLiteral("ao4.zvval"));
        Save(path);
        module.SetRegisters(10, std::vector<uint16_t>(8, 0));
        module.ClearRequests();
        Open(path);
        QVERIFY(module.WaitForRequest(16, 16, 2));
        QCOMPARE(Writes(module), (QStringList{"16@10[0,16800]", "16@12[0,16528]", "16@14[0,16800]", "16@16[0,16712]"}));
        QCOMPARE(F.BoxTexts(), QStringList{});
    }

    // AO-4 in adjustment mode: the calibration page reads, recalculates and writes in order;
    // configuration and adjustment files go out and come back.
    void ao4Adjustment()
    {
        SimulatedModule module;
        module.SetIdentification(0x0601, 74565, 0x01000203, 16);
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        module.SetRegisters(28, {0, 16256, 0, 16256, 0, 16256, 0, 16256});
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4 != nullptr, 5000);
        TformPlc2AO4 *form = formPlc2AO4;
        QTRY_VERIFY_WITH_TIMEOUT(form->pcMainPanel->isTabVisible(form->pcMainPanel->indexOf(form->tsCalibration)), 3000);
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        QVERIFY(module.WaitForRequest(3, 36, 8));
        QTRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,000000"), 2000);
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("74565"));

        form->sgCalibarationTable->item(1, 1)->setText(QStringLiteral("4,1"));
        form->sgCalibarationTable->item(1, 2)->setText(QStringLiteral("20,1"));
        form->sgCalibarationTable->item(2, 2)->setText(QStringLiteral("20,16"));
        form->btnRecalc->click();
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
        QCOMPARE(form->sgCoefs->item(2, 1)->text(), QStringLiteral("0,990099"));
        QCOMPARE(form->sgCoefs->item(2, 2)->text(), QStringLiteral("0,039604"));
        module.ClearRequests();
        F.Calls.clear();
        form->btnWriteCalibrVals->click();
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(6, 115, -1, 5000));
        const QStringList writes = Writes(module);
        QCOMPARE(writes.size(), 4);
        QCOMPARE(writes[0], QStringLiteral("16@1[9029,1]"));
        QVERIFY(writes[1].startsWith(QStringLiteral("16@28[")));
        QVERIFY(writes[2].startsWith(QStringLiteral("16@36[52429,48588,")));
        QCOMPARE(writes[3], QStringLiteral("6@115[1]"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 5000);

        const QString calibration = FTemp.filePath(QStringLiteral("ao4.zvcal"));
        Save(calibration);
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        QTRY_COMPARE_WITH_TIMEOUT(form->InterfaceOptions->edAddress->text(), QStringLiteral("4"), 2000);
        form->InterfaceOptions->edAddress->setText(QStringLiteral("17"));
        const QString configuration = FTemp.filePath(QStringLiteral("ao4.zvconf"));
        Save(configuration);

        // Change the window, then bring both files back: nothing goes to the module.
        form->InterfaceOptions->edAddress->setText(QStringLiteral("4"));
        form->sgCalibarationTable->item(1, 1)->setText(QStringLiteral("4"));
        form->sgCoefs->item(1, 2)->setText(QStringLiteral("0"));
        module.ClearRequests();
        Open(configuration);
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsConfig);
        QCOMPARE(form->InterfaceOptions->edAddress->text(), QStringLiteral("17"));
        Open(calibration);
        QCOMPARE(form->pcMainPanel->currentWidget(), form->tsCalibration);
        QCOMPARE(form->sgCalibarationTable->item(1, 1)->text(), QStringLiteral("4,100000"));
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
        QVERIFY(!module.WaitForRequest([](const Request &r) { return r.Function != 3; }, 300));
    }

    // AO-4U: polling, a set point, the adjustment commands, and an adjustment file loaded into
    // the module.
    void ao4u()
    {
        SimulatedModule module;
        module.SetIdentification(0x1001, 5, 0x01000203, 16);
        module.SetRegisters(10, {5, 0, 1, 8});
        module.SetRegisters(30, {1, 0, 0, 0});
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4U != nullptr, 5000);
        TformPlc2AO4U *form = formPlc2AO4U;
        QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-A3 AO-4"));
        QVERIFY(module.WaitForRequest(3, 37, 64));    // asked for on adopting a model in mode 16
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);

        module.ClearRequests();
        form->rbActivateAO[1]->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->AdjustChannelTaken(), 5000);
        form->btnRegPlus->click();
        form->btnRegMinus->click();
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Address == 35 && r.Values == std::vector<uint16_t>{2}; }));
        F.Calls.clear();
        form->Button3->click();
        form->Button1->click();
        QVERIFY(module.WaitForRequest([](const Request &r) { return r.Address == 35 && r.Values == std::vector<uint16_t>{4}; }));
        QCOMPARE(Writes(module), (QStringList{"6@34[1]", "6@11[0]", "6@36[0]", "6@35[1]", "6@35[2]", "6@35[3]", "6@35[4]"}));

        // The adjustment registers as a file, loaded back: 64 registers at 37, then the store.
        std::vector<uint16_t> values(64);
        for (size_t i = 0; i < 64; ++i)
            values[i] = uint16_t(100 + i);
        module.SetRegisters(37, values);
        form->btnUpdateREGS->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->sgREGSTable->item(64, 1)->text(), QStringLiteral("163"), 2000);
        const QString path = FTemp.filePath(QStringLiteral("ao4u.zvcal"));
        Save(path);
        module.SetRegisters(37, std::vector<uint16_t>(64, 0));
        module.ClearRequests();
        Open(path);
        QVERIFY(module.WaitForRequest(6, 115));
        QCOMPARE(Writes(module).size(), 2);
        QCOMPARE(module.Registers(37, 64), values);
        ZV_TRY_VERIFY(F.LogHas(TformPlc2AO4U::AdjustmentFileWrittenText()));

        // Monitoring: the set points follow the module; status pictures; a set point written.
        form->pcMainPanel->setCurrentWidget(form->tsMonitoring);
        QTRY_VERIFY_WITH_TIMEOUT(IsRed(form->imgAoErr[0]), 2000);
        QVERIFY(module.WaitForRequest(3, 18, 8));
        QVERIFY(module.WaitForRequest(3, 30, 4));
        module.ClearRequests();
        form->edCurrentAO[2]->setText(QStringLiteral("12,5"));
        form->btnApplyCurrentAO[2]->click();
        QVERIFY(module.WaitForRequest(16, 22, 2));
        QCOMPARE(module.Registers(22, 2), (std::vector<uint16_t>{0, 0x4148}));
    }

    // AO-4U in configuration mode: a set point from a file is checked against the mode its output has
    // in the module. A configuration file that is only opened, or the tab saved to a file, changes no
    // output's range; the written and acknowledged configuration does.
    void ao4uSetPointsInTheModulesRange()
    {
        SimulatedModule module;
        module.SetIdentification(0x1001, 5, 0x01000203, 1);
        module.SetRegisters(10, {0, 0, 0, 0});      // every output 0..5 V
        module.SetRegisters(8, {2, 4});             // interface settings the tab takes
        module.SetRegister(124, 5);
        TDevice::LastSeenWorkMode(0x1001) = 1;
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4U != nullptr, 5000);
        TformPlc2AO4U *form = formPlc2AO4U;
        QTRY_VERIFY_WITH_TIMEOUT(AO4UModel(form)->ModuleMode[3].has_value(), 5000);
        Settle(module, form);
        module.ClearRequests();

        // Opened only: the tab shows 0..24 mA, the module stays at 0..5 V, and 24 is refused.
        QVERIFY(OpenAO4U(QStringLiteral("ma.zvconf"), AO4UModes(TDevicePlc2AO4U::Mode0To24mA)));
        QCOMPARE(form->cbAOMode[0]->currentIndex(), TformPlc2AO4U::ModeItem(TDevicePlc2AO4U::Mode0To24mA));
        QVERIFY(!OpenAO4U(QStringLiteral("ma.zvval"), SetPointsSection({"24.0", "24.0", "24.0", "24.0"})));
        QVERIFY2(F.LogLines().join(u'\n').contains(QStringLiteral("AO1 Value = 24: вне диапазона")),
                 qPrintable(F.LogLines().join(u'\n')));
        QVERIFY(OpenAO4U(QStringLiteral("bipolar.zvconf"), AO4UModes(TDevicePlc2AO4U::ModeMinus10To10V)));
        QVERIFY(!OpenAO4U(QStringLiteral("bipolar.zvval"), SetPointsSection({"-10.0", "-10.0", "-10.0", "-10.0"})));
        // The tab saved to a file (its modes go into the model's configuration): still 0..5 V.
        const auto chooseMilliamperes = [&] {
            form->pcMainPanel->setCurrentWidget(form->tsConfig);
            Settle(module, form);   // the configuration read of the tab has been answered
            QTRY_COMPARE(form->cbAOMode[3]->currentIndex(), TformPlc2AO4U::ModeItem(TDevicePlc2AO4U::Mode0To5V));
            for (QComboBox *list : form->cbAOMode)
                list->setCurrentIndex(TformPlc2AO4U::ModeItem(TDevicePlc2AO4U::Mode0To24mA));
        };
        chooseMilliamperes();
        F.Calls.clear();
        Save(FTemp.filePath(QStringLiteral("saved.zvconf")));
        QVERIFY2(F.BoxTexts().isEmpty(), qPrintable(F.BoxTexts().join(u'|')));
        QCOMPARE(AO4UModel(form)->OutputMode[0], uint16_t(TDevicePlc2AO4U::Mode0To24mA));
        QVERIFY(!OpenAO4U(QStringLiteral("ma.zvval"), SetPointsSection({"24.0", "24.0", "24.0", "24.0"})));
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});

        // Inside the module's range: written.
        QVERIFY(OpenAO4U(QStringLiteral("volts.zvval"), SetPointsSection({"2.5", "2.5", "2.5", "2.5"})));
        Settle(module, form);
        QCOMPARE(Writes(module).size(), 4);

        // The configuration written: the module acknowledges 0..24 mA, and 24 passes.
        chooseMilliamperes();
        form->btnWriteConfig->click();
        QVERIFY(module.WaitForRequest(16, 10, 4, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsWriting(), 10000);
        QCOMPARE(module.Registers(10, 4), (std::vector<uint16_t>{7, 7, 7, 7}));
        QTRY_VERIFY_WITH_TIMEOUT(AO4UModel(form)->ModuleMode[0] == std::optional<uint16_t>(7), 5000);
        module.ClearRequests();
        QVERIFY(OpenAO4U(QStringLiteral("ma.zvval"), SetPointsSection({"24.0", "24.0", "24.0", "24.0"})));
        Settle(module, form);
        QCOMPARE(Writes(module), (QStringList{"16@18[0,16832]", "16@20[0,16832]", "16@22[0,16832]", "16@24[0,16832]"}));
    }

    // AO-4U: a read of the modes asked before the adjustment's write of a mode and answered after it
    // was queued tells the old mode; the range stays unknown until the write is acknowledged, so a
    // values file in the old range is refused meanwhile and no set point outside the new range is
    // ever written.
    void ao4uModeReadAskedBeforeTheWrite()
    {
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);    // AO1 at 4..20 mA
        if (!form)
            return;
        HeldReply read;
        HeldReply write;

        // "Обновить" of the configuration, its mode read held by the module; then AO1 chosen for
        // adjustment in -10..10 V: the mode write queues behind it.
        module.OnRequest(SimulatedModule::Read(10, 4), read.Hold());
        module.OnRequest(SimulatedModule::Write(10), write.Hold());
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        form->btnUpdate->click();
        ZV_TRY_VERIFY(read.Reached());
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        form->rbAOMode[3]->click();         // "-10 .. 10 В"
        form->rbActivateAO[0]->click();
        // The choice's writes go one after another, the first behind the held read: the mode is the module's.
        QVERIFY(AO4UModel(form)->ModuleMode[0] == std::optional<uint16_t>(TDevicePlc2AO4U::Mode4To20mA));
        QVERIFY(!OpenAO4U(QStringLiteral("minus.zvval"), SetPointsSection({"-10.0"})));

        // The old mode comes back while the write waits at the module: still unknown.
        read.Release();
        ZV_TRY_VERIFY(write.Reached());
        const auto logSince = [this](qsizetype from) { return F.LogLines().mid(from).join(u'\n'); };
        qsizetype from = F.LogLines().size();
        QVERIFY(!OpenAO4U(QStringLiteral("minus.zvval"), SetPointsSection({"-10.0"})));
        QVERIFY2(logSince(from).contains(QStringLiteral("AO1 Value = -10: диапазон выхода в модуле ещё не известен")),
                 qPrintable(logSince(from)));

        // Acknowledged: the new range holds.
        write.Release();
        ZV_TRY_VERIFY(AO4UModel(form)->ModuleMode[0] == std::optional<uint16_t>(TDevicePlc2AO4U::ModeMinus10To10V));
        QVERIFY(OpenAO4U(QStringLiteral("minus.zvval"), SetPointsSection({"-10.0"})));
        Settle(module, form);
        QCOMPARE(module.Register(10), uint16_t(TDevicePlc2AO4U::ModeMinus10To10V));
        QCOMPARE(SetPointsOutOfRange(module, {5, 0, 3, 7}), QStringList{});
        QCOMPARE(module.Registers(18, 2), FloatWords(-10.0f));
    }

    // AO-4U: the module identified again while "Записать" waits with new modes, a read of the modes
    // asked before it still to come: the fresh model never takes that read for the modes the write
    // sets, so no set point outside the outputs' real range is written.
    void ao4uNewModelWhileTheModeWriteWaits()
    {
        SimulatedModule module;
        module.SetIdentification(0x1001, 5, 0x01000203, 1);
        module.SetRegisters(10, {3, 3, 3, 3});      // every output -10..10 V
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        HeldReply identification;
        HeldReply modeWrite;
        TDevice::LastSeenWorkMode(0x1001) = 1;
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(formPlc2AO4U != nullptr, 5000);
        TformPlc2AO4U *form = formPlc2AO4U;
        form->pcMainPanel->setCurrentWidget(form->tsConfig);
        ZV_TRY_VERIFY(AO4UModel(form)->ModuleMode[3] == std::optional<uint16_t>(3));
        Settle(module, form);
        QVERIFY(OpenAO4U(QStringLiteral("ma.zvconf"), AO4UModes(TDevicePlc2AO4U::Mode0To24mA)));
        const std::shared_ptr<TDevice> clicked = form->GetDevice();
        module.ClearRequests();

        // F10 identifies the module again, its reply held; "Обновить" asks the modes behind it, then
        // "Записать" writes 0..24 mA.
        module.OnRequest(SimulatedModule::Read(0, 8), identification.Hold());
        module.OnRequest(SimulatedModule::Write(10), modeWrite.Hold());
        F.PressKey(Qt::Key_F10);
        ZV_TRY_VERIFY(identification.Reached());
        form->btnUpdate->click();
        form->btnWriteConfig->click();
        ZV_TRY_VERIFY(form->ConfigWriter->CurrentStep() >= 2);     // the write step has run

        // The fresh model, and a values file in the old range while the modes are being written.
        identification.Release();
        ZV_TRY_VERIFY(form->GetDevice() != clicked && AO4UModel(form)->ModuleMode[0].has_value());
        OpenAO4U(QStringLiteral("minus.zvval"), SetPointsSection({"-10.0", "-10.0", "-10.0", "-10.0"}));
        modeWrite.Release();
        ZV_TRY_VERIFY(!form->IsWriting());
        Settle(module, form);
        QCOMPARE(SetPointsOutOfRange(module, {3, 3, 3, 3}), QStringList{});
        QVERIFY(F.LogHas(TDeviceForm::WriteDroppedText));
    }

    void ao4uRefusedAdjustmentModeWrite_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("modes read again") << false;
        QTest::newRow("that read refused too") << true;
    }

    // AO-4U: a mode write of the adjustment that the module refuses leaves the output's range
    // unknown only until the modes are read again; then a values file within it is written. When
    // that read fails too, nothing reads the modes in a loop on the adjustment tab and a values file
    // is refused; but on "Мониторинг", where it puts the window, the modes are read again.
    void ao4uRefusedAdjustmentModeWrite()
    {
        QFETCH(bool, readFails);
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;

        // AO2 chosen for adjustment in -5..5 V: the module refuses the mode write.
        module.SetFaultAt(SimulatedModule::Write(11), SimulatedModule::Fault::Exception);
        if (readFails)
            module.OnRequest(SimulatedModule::Write(11), [&module] {
                module.SetFaultAt(SimulatedModule::Read(10, 4), SimulatedModule::Fault::Exception);
            });
        form->rbAOMode[2]->click();
        form->rbActivateAO[1]->click();
        QVERIFY(RedLineShown(QStringLiteral("Запись в модуль прервана на записи регистра 11, остальное не записано: ")));
        QCOMPARE(module.Register(11), uint16_t(TDevicePlc2AO4U::Mode0To5V));
        QVERIFY(module.WaitForRequest(3, 10, 4));
        QCOMPARE(Writes(module), (QStringList{"6@34[1]", "6@11[2]"}));     // no point after the refused mode
        if (readFails) {
            const auto reads = [&module](uint16_t address) {
                const auto log = module.Requests();
                return std::count_if(log.begin(), log.end(),
                                     [address](const Request &r) { return r.Function == 3 && r.Address == address; });
            };
            const auto polls = reads(5);
            ZV_TRY_VERIFY(reads(5) >= polls + 3);
            QCOMPARE(reads(10), 1);
            QVERIFY(!AO4UModel(form)->ModuleMode[1]);
            const qsizetype from = F.LogLines().size();
            QVERIFY(!OpenAO4U(QStringLiteral("volts.zvval"), SetPointsSection({"12", "5"})));
            QVERIFY(F.LogLines().mid(from).join(u'\n').contains(QStringLiteral("диапазон выхода в модуле ещё не известен")));
            QCOMPARE(form->pcMainPanel->currentWidget(), form->tsMonitoring);
        }
        ZV_TRY_VERIFY(AO4UModel(form)->ModuleMode[1] == std::optional<uint16_t>(TDevicePlc2AO4U::Mode0To5V));
        module.ClearRequests();
        QVERIFY(OpenAO4U(QStringLiteral("volts.zvval"), SetPointsSection({"12", "5"})));
        Settle(module, form);
        QCOMPARE(Writes(module), (QStringList{"16@18[0,16704]", "16@20[0,16544]"}));
    }

    // AO-4U in adjustment mode: the modes are read there too, so a values file within them is
    // written; the adjustment's choice of a channel's mode sets that channel's range.
    void ao4uSetPointsInAdjustmentMode()
    {
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;

        QVERIFY(OpenAO4U(QStringLiteral("values.zvval"), SetPointsSection({"12", "5", "-10", "24"})));
        Settle(module, form);
        QCOMPARE(Writes(module).size(), 4);
        QCOMPARE(module.Registers(24, 2), (std::vector<uint16_t>{0, 16832}));     // 24.0
        QVERIFY(!OpenAO4U(QStringLiteral("volts.zvval"), SetPointsSection({"12", "-5"})));

        // AO2 adjusted in -5..5 V: the module takes the mode, and -5 passes.
        form->pcMainPanel->setCurrentWidget(form->tsCalibration);
        form->rbAOMode[2]->click();
        form->rbActivateAO[1]->click();
        QVERIFY(module.WaitForRequest(6, 36));
        QCOMPARE(module.Register(11), uint16_t(TDevicePlc2AO4U::ModeMinus5To5V));
        QTRY_VERIFY_WITH_TIMEOUT(AO4UModel(form)->ModuleMode[1] == std::optional<uint16_t>(2), 5000);
        module.ClearRequests();
        QVERIFY(OpenAO4U(QStringLiteral("volts.zvval"), SetPointsSection({"12", "-5"})));
        Settle(module, form);
        QCOMPARE(Writes(module).size(), 2);
    }

    void ao4uAdjustmentFileWriteRefused_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("taken");        // the module holds the file's registers
        QTest::newRow("registers refused") << 37 << QStringLiteral("регистров 37–100") << false;
        QTest::newRow("store refused") << 115 << QStringLiteral("команды сохранения (регистр 115)") << true;
    }

    // AO-4U: an adjustment file whose write the module refuses sends nothing after it (no store after
    // refused registers) and names the write; the tab, and a file saved from it, hold what the module
    // holds.
    void ao4uAdjustmentFileWriteRefused()
    {
        QFETCH(int, refused);
        QFETCH(QString, step);
        QFETCH(bool, taken);
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;
        std::vector<uint16_t> held(64), file(64);
        for (size_t i = 0; i < 64; ++i) {
            held[i] = uint16_t(100 + i);
            file[i] = uint16_t(300 + i);
        }
        module.SetRegisters(37, held);
        UserInput::ClickButton(form->btnUpdateREGS);
        QTRY_COMPARE_WITH_TIMEOUT(form->sgREGSTable->item(64, 1)->text(), QStringLiteral("163"), 5000);

        module.ClearRequests();
        module.SetFaultAt(SimulatedModule::Write(uint16_t(refused)), SimulatedModule::Fault::Exception);
        QVERIFY(OpenAO4U(QStringLiteral("adjustment.zvcal"), AO4UAdjustment(file)));
        QVERIFY(RedLineShown(QStringLiteral("Запись регулировок из файла в модуль прервана на записи %1, остальное "
                                            "не записано: ").arg(step)));
        QVERIFY(module.WaitForRequest(3, 37, 64));      // read back
        Settle(module, form);
        const QStringList writes = Writes(module);
        QCOMPARE(writes.size(), taken ? 2 : 1);
        QVERIFY(writes[0].startsWith(QStringLiteral("16@37[300,301,")));
        const std::vector<uint16_t> &expected = taken ? file : held;
        QCOMPARE(module.Registers(37, 64), expected);
        for (int row = 1; row <= 64; ++row)
            QCOMPARE(form->sgREGSTable->item(row, 1)->text(), QString::number(expected[size_t(row - 1)]));

        const QString path = FTemp.filePath(QStringLiteral("saved.zvcal"));
        QFile::remove(path);
        Save(path);
        TDevicePlc2AO4U saved(nullptr, nullptr);
        QVERIFY2(saved.LoadCalibrationFile(path), qPrintable(saved.LoadError));
        QCOMPARE(std::vector<uint16_t>(saved.AdjustRegister.begin(), saved.AdjustRegister.end()), expected);
    }

    void ao4uChannelChoiceRefused_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("channel") << 34 << QStringList{"6@34[1]"};
        QTest::newRow("its mode") << 11 << QStringList{"6@34[1]", "6@11[0]"};
        QTest::newRow("its point") << 36 << QStringList{"6@34[1]", "6@11[0]", "6@36[0]"};
    }

    // AO-4U: a choice of channel whose channel, mode or point write the module refuses ends there and
    // is named; "+", "-" and the channel reset then act on no channel (the module still has the one
    // before) until the channel is chosen again.
    void ao4uChannelChoiceRefused()
    {
        QFETCH(int, refused);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;
        UserInput::ClickButton(form->rbActivateAO[0]);
        QTRY_VERIFY_WITH_TIMEOUT(form->AdjustChannelTaken(), 5000);

        module.ClearRequests();
        module.SetFaultAt(SimulatedModule::Write(uint16_t(refused)), SimulatedModule::Fault::Exception);
        UserInput::ClickButton(form->rbActivateAO[1]);
        QVERIFY(RedLineShown(QStringLiteral("Запись в модуль прервана на записи регистра %1, остальное не записано: ")
                                 .arg(refused)));
        F.Calls.clear();
        UserInput::ClickButton(form->btnRegPlus);
        UserInput::ClickButton(form->btnRegMinus);
        UserInput::ClickButton(form->Button1);
        for (const char *step : {"+", "-", "сброс канала"})
            QVERIFY(RedLineShown(QStringLiteral("Канал АО2 не выбран в модуле: команда «%1» не отправлена.")
                                     .arg(QString::fromUtf8(step))));
        QCOMPARE(F.BoxTexts(), QStringList{});
        Settle(module, form);
        QCOMPARE(Writes(module), writes);

        // Chosen again: the steps act on it.
        module.ClearRequests();
        UserInput::ClickButton(form->rbActivateAO[1]);
        QTRY_VERIFY_WITH_TIMEOUT(form->AdjustChannelTaken(), 5000);
        UserInput::ClickButton(form->btnRegPlus);
        Settle(module, form);
        QCOMPARE(Writes(module).join(u' '), QStringLiteral("6@34[1] 6@11[0] 6@36[0] 6@35[1]"));
    }

    void ao4CellWriteRefused_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<int>("sent");
        QTest::newRow("factory number") << 1 << QStringLiteral("регистров 1–2") << 1;
        QTest::newRow("coefficients") << 28 << QStringLiteral("регистров 28–35") << 2;
        QTest::newRow("offsets") << 36 << QStringLiteral("регистров 36–43") << 3;
    }

    // AO-4: the write that follows an adjustment cell's recalculation stops at a write the module
    // refuses, with its registers named: no store command after it. The tab, and a file saved from it
    // afterwards, hold what the module holds (read back), not the value it refused.
    void ao4CellWriteRefused()
    {
        QFETCH(int, refused);
        QFETCH(QString, registers);
        QFETCH(int, sent);
        SimulatedModule module;
        module.SetRegisters(36, FloatWords(0.25f));     // AO1's offset
        TformPlc2AO4 *form = nullptr;
        OpenAO4AdjustmentTab(module, form);
        if (!form)
            return;
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("0,250000"));

        // AO1's reading at 4 mA typed into its cell, then "Рассчитать смещение >" from the cell's menu.
        QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCalibarationTable|1|1|4,1")), QString());
        ZV_TRY_VERIFY(form->SelectedCellDriven());      // the cell's 4 mA on AO1
        Settle(module, form);
        module.ClearRequests();
        module.SetFaultAt(SimulatedModule::Write(uint16_t(refused)), SimulatedModule::Fault::Exception);
        Recalculate(form);
        QVERIFY(RedLineShown(QStringLiteral("Запись в модуль прервана на записи %1, остальное не записано: ")
                                 .arg(registers)));
        QVERIFY(module.WaitForRequest(3, 36, 8));       // read back
        ZV_TRY_VERIFY(form->sgCoefs->item(1, 2)->text() == QStringLiteral("0,250000"));
        Settle(module, form);
        const QStringList writes = Writes(module);
        QCOMPARE(writes.size(), sent);
        QVERIFY(!writes.contains(QStringLiteral("6@115[1]")));

        const QString path = FTemp.filePath(QStringLiteral("refused.zvcal"));
        QFile::remove(path);
        Save(path);
        TDevicePlc2AO4 saved(nullptr, nullptr);
        QVERIFY2(saved.LoadCalibrationFile(path), qPrintable(saved.LoadError));
        QCOMPARE(saved.Shift[0], 0.25f);
        QCOMPARE(saved.Coef[0], 1.0f);
    }

    void ao4DriveNotTaken_data()
    {
        QTest::addColumn<bool>("refused");      // else not answered yet
        QTest::newRow("refused") << true;
        QTest::newRow("unanswered") << false;
    }

    // AO-4: a reading is measured at the current its cell drives. While the module has refused that
    // drive, or not answered it yet, "Рассчитать смещение >" computes and writes nothing and says so
    // in red; once the module has taken the drive (the cell clicked again, the answer come), it does.
    void ao4DriveNotTaken()
    {
        QFETCH(bool, refused);
        SimulatedModule module;
        HeldReply drive;
        TformPlc2AO4 *form = nullptr;
        OpenAO4AdjustmentTab(module, form);
        if (!form)
            return;
        QTableWidget *grid = form->sgCalibarationTable;
        if (refused)
            module.SetFaultAt(SimulatedModule::Write(10), SimulatedModule::Fault::Exception);
        else
            module.OnRequest(SimulatedModule::Write(10), drive.Hold());
        QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCalibarationTable|1|1|4,1")), QString());
        if (refused)
            QVERIFY(RedLineShown(QStringLiteral("Запись в модуль прервана на записи регистров 10–11, остальное не "
                                                "записано: ")));
        else
            ZV_TRY_VERIFY(drive.Reached());
        module.ClearRequests();

        Recalculate(form);
        QVERIFY(RedLineShown(refused ? QStringLiteral("Выход AO1 не установлен на 4 мА в модуле: смещение не рассчитано "
                                                      "и не записано. Выберите ячейку ещё раз.")
                                     : QStringLiteral("Выход AO1 ещё не установлен на 4 мА (ответ модуля не пришёл): "
                                                      "смещение не рассчитано и не записано.")));
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("0,000000"));

        if (refused) {
            // Clicked again: driven again. The click opens the cell's editor too, left with Escape.
            UserInput::Click(grid->viewport(), grid->visualItemRect(grid->item(1, 1)).center());
            ZV_TRY_VERIFY(UserInput::CellEditor(grid) != nullptr);
            PressKey(form, Qt::Key_Escape);
        } else {
            drive.Release();
        }
        ZV_TRY_VERIFY(form->SelectedCellDriven());
        Settle(module, form);
        // The drive again, or the held one (logged once answered): nothing of the refused recalculation.
        QCOMPARE(Writes(module), QStringList{"16@10[0,16512]"});
        module.ClearRequests();
        Recalculate(form);
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
        QVERIFY(module.WaitForRequest(6, 115));
        QCOMPARE(Writes(module).size(), 4);
    }

    void ao4uArrowKeysChooseNothing_data()
    {
        QTest::addColumn<QString>("from");          // a chosen button, clicked for the focus
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("focused");       // the button the keys lead to
        QTest::addColumn<QStringList>("writes");    // of Space on it
        QTest::newRow("channel, back from АО3") << "rbActivateAO3" << QList<int>{Qt::Key_Left, Qt::Key_Left}
                                                << "rbActivateAO1" << QStringList{"6@34[0]", "6@10[3]", "6@36[0]"};
        QTest::newRow("mode, Up") << "rbAOMode4" << QList<int>{Qt::Key_Up} << "rbAOMode3"
                                  << QStringList{"6@34[2]", "6@12[2]", "6@36[0]"};
        QTest::newRow("point, Down") << "rbRegulationZero" << QList<int>{Qt::Key_Down} << "rbRegulationMax"
                                     << QStringList{"6@34[2]", "6@12[3]", "6@36[1]"};
    }

    // AO-4U: each choice of the adjustment is written at once, so the arrow keys on its buttons only
    // move the focus; Space chooses the focused one.
    void ao4uArrowKeysChooseNothing()
    {
        QFETCH(QString, from);
        QFETCH(QList<int>, keys);
        QFETCH(QString, focused);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;
        ActivateMainWindow();
        UserInput::ClickButton(form->rbAOMode[3]);         // "-10 .. 10 В"
        UserInput::ClickButton(form->rbActivateAO[2]);     // "АО3"
        ZV_TRY_VERIFY(form->AdjustChannelTaken());
        Settle(module, form);
        module.ClearRequests();

        auto *start = form->findChild<QRadioButton *>(from);
        UserInput::ClickButton(start);      // chosen already: the click only gives it the focus
        QCOMPARE(QApplication::focusWidget(), start);
        for (int key : keys)
            PressKey(form, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QVERIFY(start->isChecked());
        QVERIFY(!form->CommandWriter->IsRunning());     // nothing chosen, nothing on its way
        QVERIFY(form->AdjustChannelTaken());

        PressKey(form, Qt::Key_Space);
        QVERIFY(form->findChild<QRadioButton *>(focused)->isChecked());
        ZV_TRY_VERIFY(form->AdjustChannelTaken());
        Settle(module, form);
        QCOMPARE(Writes(module), writes);
    }

    // AO-4U: a module identified again in the adjustment mode may have started afresh: "+" is refused
    // until the channel is chosen again, and then acts on it.
    void ao4uNewModelForgetsTheChannel()
    {
        SimulatedModule module;
        TformPlc2AO4U *form = nullptr;
        OpenAdjustmentTab(module, form);
        if (!form)
            return;
        UserInput::ClickButton(form->rbActivateAO[1]);
        ZV_TRY_VERIFY(form->AdjustChannelTaken());
        const std::shared_ptr<TDevice> before = form->GetDevice();
        F.PressKey(Qt::Key_F10);
        ZV_TRY_VERIFY(form->GetDevice() != before);
        // The window's first poll of the new mode writes it back once and has the module identified
        // again: the channel is chosen on the model that stays.
        F.WaitSteady(module);
        Settle(module, form);
        module.ClearRequests();

        UserInput::ClickButton(form->btnRegPlus);
        QVERIFY(RedLineShown(QStringLiteral("Канал АО2 не выбран в модуле: команда «+» не отправлена. Выберите канал "
                                            "ещё раз.")));
        UserInput::ClickButton(form->rbActivateAO[1]);
        ZV_TRY_VERIFY(form->AdjustChannelTaken());
        UserInput::ClickButton(form->btnRegPlus);
        Settle(module, form);
        QCOMPARE(Writes(module).join(u' '), QStringLiteral("6@34[1] 6@11[0] 6@36[0] 6@35[1]"));
    }


    void ao4AdjustmentNeverRead_data()
    {
        QTest::addColumn<QList<int>>("refused");     // reads the module refuses
        QTest::addColumn<QString>("registers");       // as the write's refusal names them
        QTest::addColumn<QString>("carried");         // as the save's names them
        QTest::addColumn<QStringList>("typed");       // then typed as the instructions say
        QTest::addColumn<QStringList>("writes");      // what "Записать" sends then
        const QStringList coefficients{"cell|sgCoefs|1|1|1", "cell|sgCoefs|2|1|1", "cell|sgCoefs|3|1|1",
                                       "cell|sgCoefs|4|1|1"};
        const QStringList offsets{"cell|sgCoefs|1|2|0", "cell|sgCoefs|2|2|0", "cell|sgCoefs|3|2|0",
                                  "cell|sgCoefs|4|2|0"};
        QTest::newRow("coefficients") << QList<int>{28} << "регистры 28–35" << "регистры 28–35" << coefficients
                                      << QStringList{"16@1[9029,1]", "16@28[0,16256,0,16256,0,16256,0,16256]",
                                                     "16@36[0,16000,52429,48588,0,0,0,16128]", "6@115[1]"};
        QTest::newRow("every read") << QList<int>{1, 28, 36} << "регистры 1–2, 28–43" << "регистры 28–43"
                                    << coefficients + offsets + QStringList{"edit|edDeviceFactoryNumber|74565"}
                                    << QStringList{"16@1[9029,1]", "16@28[0,16256,0,16256,0,16256,0,16256]",
                                                   "16@36[0,0,0,0,0,0,0,0]", "6@115[1]"};
    }

    // AO-4 in the adjustment mode, reads of its adjustment refused: the page shows those values as
    // unknown, not as factors 1 and offsets 0; "Записать" and the adjustment file's save are refused
    // naming the registers, nothing written and no name asked. Once the user has typed them as the
    // instructions say, exactly what was typed is saved and written.
    void ao4AdjustmentNeverRead()
    {
        QFETCH(QList<int>, refused);
        QFETCH(QString, registers);
        QFETCH(QString, carried);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        module.SetRegisters(28, FloatWords({1.5f, 1.5f, 1.5f, 1.5f}));
        module.SetRegisters(36, FloatWords({0.25f, -0.1f, 0.0f, 0.5f}));
        TformPlc2AnalogOutput *shown = nullptr;
        OpenRefusing(module, TDevicePlc2AO4::DeviceId, WorkModeAdjustment, refused, "tsCalibration", shown);
        auto *form = qobject_cast<TformPlc2AO4 *>(shown);
        if (!form)
            return;
        const bool numberRead = !refused.contains(1);
        const bool offsetsRead = !refused.contains(36);
        QCOMPARE(form->edDeviceFactoryNumber->text(), numberRead ? QStringLiteral("74565") : QString());
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(form->sgCoefs->item(row, 1)->text(), QString());
            QCOMPARE(form->sgCoefs->item(row, 2)->text().isEmpty(), !offsetsRead);
        }

        const QString unread = QStringLiteral("Данные регулировки не прочитаны из модуля: %1. ");
        UserInput::ClickButton(form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{unread.arg(registers) + TDeviceForm::TypeOrWriteAgainText});
        QVERIFY(RedLineShown(unread.arg(registers) + TDeviceForm::TypeOrWriteAgainText));
        F.Calls.clear();
        // The file's header carries the identification's serial number, not the page's.
        const QString path = FTemp.filePath(QStringLiteral("never-read.zvcal"));
        QFile::remove(path);
        QVERIFY(!SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{unread.arg(carried) + TDeviceForm::SaveAgainText});
        QVERIFY(!BalloonShown());
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});

        // Typed: a file of what the page shows, then "Записать" sends exactly that.
        for (const QString &input : typed) {
            // A click gives a partly checked box its first value, which Input does not see as a change.
            if (input.startsWith(QLatin1String("click|")))
                UserInput::ClickButton(form->findChild<QAbstractButton *>(input.section(u'|', 1, 1)));
            else
                QCOMPARE(UserInput::Input(form, input), QString());
        }
        F.Calls.clear();
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        UserInput::ClickButton(form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(6, 115, -1, 10000));
        QCOMPARE(Writes(module), writes);
        QCOMPARE(FileAgainstModule(module, TDevicePlc2AO4::DeviceId, TDeviceFileKind::Calibration, path), QStringList{});
        ZV_TRY_VERIFY(!form->IsWriting());

        // The module took the write and the store: the log says so, and the page keeps what was
        // written though the read-back is refused; a file saved now is asked nothing.
        QVERIFY(AllAnswered(*form->GetDevice()->Link));
        QVERIFY(F.LogHas(TformPlc2AnalogOutput::WrittenText(TDeviceFileKind::Calibration)));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("74565"));
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(form->sgCoefs->item(row, 1)->text(), QStringLiteral("1,000000"));
            QVERIFY(!form->sgCoefs->item(row, 2)->text().isEmpty());
        }
        QFile::remove(path);
        F.Calls.clear();
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FileAgainstModule(module, TDevicePlc2AO4::DeviceId, TDeviceFileKind::Calibration, path), QStringList{});
    }

    // AO-4: "Рассчитать смещение >" writes every factor and offset with the one it computes: not while
    // a factor was never read; once the factors are typed, the computed offset goes with them.
    void ao4CellWriteNeedsEveryFactor()
    {
        SimulatedModule module;
        TformPlc2AnalogOutput *shown = nullptr;
        OpenRefusing(module, TDevicePlc2AO4::DeviceId, WorkModeAdjustment, {28}, "tsCalibration", shown);
        auto *form = qobject_cast<TformPlc2AO4 *>(shown);
        if (!form)
            return;
        QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCalibarationTable|1|1|4,1")), QString());
        ZV_TRY_VERIFY(form->SelectedCellDriven());
        Settle(module, form);
        module.ClearRequests();
        F.Calls.clear();

        Recalculate(form);
        const QString refusal = QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 28–35. ")
                              + TDeviceForm::TypeOrWriteAgainText;
        QVERIFY(RedLineShown(refusal));
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});

        for (int row = 1; row <= 4; ++row)
            QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCoefs|%1|1|1").arg(row)), QString());
        Recalculate(form);
        QVERIFY(module.WaitForRequest(6, 115, -1, 10000));
        QCOMPARE(Writes(module), (QStringList{"16@1[9029,1]", "16@28[0,16256,0,16256,0,16256,0,16256]",
                                               "16@36[52429,48588,0,0,0,0,0,0]", "6@115[1]"}));
    }

    // AO-4U in the adjustment mode, the factory number and the adjustment registers never read:
    // "Записать" is refused naming registers 1-2, the adjustment file's save naming 37-100; a typed
    // number is written, and a file saved once the registers were read holds the module's.
    void ao4uAdjustmentNeverRead()
    {
        SimulatedModule module;
        std::vector<uint16_t> adjustment(64);
        for (size_t i = 0; i < adjustment.size(); ++i)
            adjustment[i] = uint16_t(1000 + i);
        module.SetRegisters(37, adjustment);
        const auto refuseRegisters = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(37), SimulatedModule::Fault::Exception, refuseRegisters);
        TformPlc2AnalogOutput *shown = nullptr;
        OpenRefusing(module, TDevicePlc2AO4U::DeviceId, WorkModeAdjustment, {1}, "tsCalibration", shown);
        auto *form = qobject_cast<TformPlc2AO4U *>(shown);
        if (!form)
            return;
        QCOMPARE(form->edDeviceFactoryNumber->text(), QString());
        for (int row = 1; row <= 64; ++row)
            QCOMPARE(form->sgREGSTable->item(row, 1)->text(), QString());

        UserInput::ClickButton(form->btnWriteCalibrVals);
        const QString number = QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 1–2. ");
        QCOMPARE(F.BoxTexts(), QStringList{number + TDeviceForm::TypeOrWriteAgainText});
        F.Calls.clear();
        const QString path = FTemp.filePath(QStringLiteral("never-read-u.zvcal"));
        QFile::remove(path);
        QVERIFY(!SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 37–100. ")
                                           + TDeviceForm::SaveReadAgainText});
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});

        QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edDeviceFactoryNumber|5")), QString());
        F.Calls.clear();
        UserInput::ClickButton(form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        QVERIFY(module.WaitForRequest(6, 115, -1, 10000));
        QCOMPARE(Writes(module), (QStringList{"16@1[5,0]", "6@115[1]"}));
        ZV_TRY_VERIFY(!form->IsWriting());

        *refuseRegisters = false;
        UserInput::ClickButton(form->btnUpdateREGS);
        ZV_TRY_VERIFY(form->sgREGSTable->item(64, 1)->text() == QStringLiteral("1063"));
        F.Calls.clear();
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FileAgainstModule(module, TDevicePlc2AO4U::DeviceId, TDeviceFileKind::Calibration, path), QStringList{});
    }

    void savesWeighTheirFilesWords_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("workMode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("refused");         // the read the module refuses every time
        QTest::addColumn<QString>("unread");      // what the refusal names; empty: saved at once
        QTest::addColumn<QStringList>("typed");   // then typed; the file is saved
        QTest::addColumn<QStringList>("writes");  // then what the page's "Записать" sends (none: not written)
        const int ao4 = TDevicePlc2AO4::DeviceId;
        const int ao4u = TDevicePlc2AO4U::DeviceId;
        const QStringList safeTimer{"click|cbUseSafeDOTimer", "edit|edDOTimeOut|1500"};
        QTest::newRow("AO-4 configuration, safe states") << ao4 << 1 << "tsConfig" << 44 << "" << QStringList{}
                                                         << QStringList{};
        QTest::newRow("AO-4 configuration, safe states written")
            << ao4 << 1 << "tsConfig" << 44 << ""
            << QStringList{"edit|edSafeAO1|4000", "edit|edSafeAO2|8000", "edit|edSafeAO3|12000", "edit|edSafeAO4|20000"}
                   + safeTimer
            << QStringList{"16@8[2,4]", "6@124[5]", "16@44[4000,8000,12000,20000,1,1500]", "6@115[1]"};
        QTest::newRow("AO-4 configuration, interface")
            << ao4 << 1 << "tsConfig" << 8 << "Конфигурация не прочитана из модуля: регистры 8–9"
            << QStringList{"combo|cbSpeed|9600", "edit|edAddress|4"} << QStringList{};
        QTest::newRow("AO-4U configuration, safe states")
            << ao4u << 1 << "tsConfig" << 26 << "Конфигурация не прочитана из модуля: регистры 26–29"
            << QStringList{"edit|edSafeAO1|5000", "edit|edSafeAO2|5000", "edit|edSafeAO3|5000", "edit|edSafeAO4|5000"}
            << QStringList{};
        QTest::newRow("AO-4U configuration, safe states written")
            << ao4u << 1 << "tsConfig" << 26 << "Конфигурация не прочитана из модуля: регистры 26–29"
            << QStringList{"edit|edSafeAO1|5000", "edit|edSafeAO2|5000", "edit|edSafeAO3|5000", "edit|edSafeAO4|5000"}
                   + safeTimer
            << QStringList{"16@8[2,4]", "6@124[5]", "16@10[5,0,3,7]", "16@26[5000,5000,5000,5000,0,0,0,0,0,1,1500]",
                           "6@115[1]"};
        QTest::newRow("AO-4 values") << ao4 << 0 << "tsMonitoring" << 10
                                     << "Показания не прочитаны из модуля: регистры 10–17" << QStringList{}
                                     << QStringList{};
        QTest::newRow("AO-4U values") << ao4u << 0 << "tsMonitoring" << 18
                                      << "Показания не прочитаны из модуля: регистры 18–25" << QStringList{}
                                      << QStringList{};
        QTest::newRow("AO-4 adjustment, offsets")
            << ao4 << 16 << "tsCalibration" << 36 << "Данные регулировки не прочитаны из модуля: регистры 36–43"
            << QStringList{"cell|sgCoefs|1|2|0", "cell|sgCoefs|2|2|0", "cell|sgCoefs|3|2|0", "cell|sgCoefs|4|2|0"}
            << QStringList{};
        QTest::newRow("AO-4 adjustment, factory number") << ao4 << 16 << "tsCalibration" << 1 << "" << QStringList{}
                                                         << QStringList{};
        QTest::newRow("AO-4U adjustment, registers")
            << ao4u << 16 << "tsCalibration" << 37 << "Данные регулировки не прочитаны из модуля: регистры 37–100"
            << QStringList{} << QStringList{};
        QTest::newRow("AO-4U adjustment, factory number") << ao4u << 16 << "tsCalibration" << 1 << "" << QStringList{}
                                                          << QStringList{};
    }

    // A device file saved from a window on a module weighs only the words it carries: one of them never
    // read is named in a box and a red line before any field check and before a name is asked (no
    // balloon blames an empty field); a word it does not carry (the AO-4 safe states, the AO-4U safe
    // timer and time-out, the factory number, which the header takes from the identification) refuses
    // nothing. What is saved, read or typed, is what the module holds. "Записать" then sends what was
    // typed; once the module has acknowledged it, the page keeps it though the read-back is refused.
    void savesWeighTheirFilesWords()
    {
        QFETCH(int, moduleId);
        QFETCH(int, workMode);
        QFETCH(QString, page);
        QFETCH(int, refused);
        QFETCH(QString, unread);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, writes);
        SimulatedModule module;
        // Values the typing gives again where a read of them is refused.
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        module.SetRegisters(10, moduleId == TDevicePlc2AO4::DeviceId ? FloatWords({12.5f, 4.0f, 20.0f, 0.0f})
                                                                     : std::vector<uint16_t>{5, 0, 3, 7});
        module.SetRegisters(18, FloatWords({12.5f, 2.5f, -5.0f, 20.0f}));
        std::vector<uint16_t> adjustment(64);
        for (size_t i = 0; i < adjustment.size(); ++i)
            adjustment[i] = uint16_t(2000 + i);
        if (moduleId == TDevicePlc2AO4::DeviceId) {
            module.SetRegisters(28, FloatWords({1.5f, 1.25f, 0.5f, 1.0f}));
        } else {
            module.SetRegisters(26, {5000, 5000, 5000, 5000});
            module.SetRegisters(37, adjustment);
        }
        TformPlc2AnalogOutput *form = nullptr;
        OpenRefusing(module, moduleId, workMode, {refused}, qPrintable(page), form);
        if (!form)
            return;
        const auto kind = page == QLatin1String("tsConfig")      ? TDeviceFileKind::Configuration
                        : page == QLatin1String("tsCalibration") ? TDeviceFileKind::Calibration
                                                                 : TDeviceFileKind::Monitoring;
        const QString path = FTemp.filePath(QStringLiteral("saved.") + QStringList{"zvval", "zvconf", "zvcal"}[int(kind)]);
        QFile::remove(path);
        if (!unread.isEmpty()) {
            QVERIFY(!SaveAsks(path));
            // A row types what the page takes; a word it types none of (the AO-4U's registers) only a
            // read gives.
            const QString text = unread + QStringLiteral(". ")
                               + (kind == TDeviceFileKind::Monitoring ? TDeviceForm::SaveReadingsAgainText
                                  : typed.isEmpty()                   ? TDeviceForm::SaveReadAgainText
                                                                      : TDeviceForm::SaveAgainText);
            QCOMPARE(F.BoxTexts(), QStringList{text});
            QVERIFY(RedLineShown(text));
            QVERIFY(!BalloonShown());
            QVERIFY(!QFile::exists(path));
            if (typed.isEmpty())
                return;
        }
        for (const QString &input : typed) {
            // A click gives a partly checked box its first value, which Input does not see as a change.
            if (input.startsWith(QLatin1String("click|")))
                UserInput::ClickButton(form->findChild<QAbstractButton *>(input.section(u'|', 1, 1)));
            else
                QCOMPARE(UserInput::Input(form, input), QString());
        }
        F.Calls.clear();
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QVERIFY(!BalloonShown());
        QCOMPARE(FileAgainstModule(module, moduleId, kind, path), QStringList{});
        if (writes.isEmpty())
            return;

        module.ClearRequests();
        const bool configuration = kind == TDeviceFileKind::Configuration;
        UserInput::ClickButton(configuration ? form->btnWriteConfig : form->btnWriteCalibrVals);
        QCOMPARE(F.BoxTexts(), QStringList{configuration ? QStringLiteral("Записать конфигурацию?")
                                                         : QStringLiteral("Записать калибровки?")});
        QVERIFY(module.WaitForRequest(6, 115, -1, 10000));
        QCOMPARE(Writes(module), writes);
        ZV_TRY_VERIFY(!form->IsWriting());
        QVERIFY(AllAnswered(*form->GetDevice()->Link));     // the read-back refused
        QVERIFY(F.LogHas(TformPlc2AnalogOutput::WrittenText(kind)));
        for (const QString &input : typed) {
            const QStringList parts = input.split(u'|');
            auto *control = form->findChild<QWidget *>(parts[1]);
            QVERIFY2(!UnknownValue::Shown(control), qPrintable(input));
            if (auto *edit = qobject_cast<QLineEdit *>(control))
                QCOMPARE(edit->text(), parts[2]);
        }
    }

    void ao4DriveForgotten_data()
    {
        QTest::addColumn<bool>("byFile");           // else on "Мониторинг"
        QTest::addColumn<bool>("typedAgain");       // the reading typed into its cell again, else the menu at once
        QTest::newRow("set on the monitoring tab, menu at once") << false << false;
        QTest::newRow("set on the monitoring tab, reading typed again") << false << true;
        QTest::newRow("set by a values file, menu at once") << true << false;
    }

    // AO-4: AO1 driven to 4 mA from its cell, then set to 10 mA elsewhere (the monitoring tab's set
    // point, a values file): the drive is forgotten. "Рассчитать смещение >" computes and writes
    // nothing until the cell has driven the output to 4 mA again; the reading typed into the cell
    // again (a click on it) does that, and then the offset is computed and written.
    void ao4DriveForgotten()
    {
        QFETCH(bool, byFile);
        QFETCH(bool, typedAgain);
        SimulatedModule module;
        TformPlc2AO4 *form = nullptr;
        OpenAO4AdjustmentTab(module, form);
        if (!form)
            return;
        QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCalibarationTable|1|1|4,1")), QString());
        ZV_TRY_VERIFY(form->SelectedCellDriven());
        QCOMPARE(module.Registers(10, 2), FloatWords(4.0f));

        // AO1 to 10 mA.
        if (byFile) {
            const QString path = FTemp.filePath(QStringLiteral("ten.zvval"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                       "<Type>1537</Type><SerialNumber>74565</SerialNumber><Version>1.3.0.2</Version>"
                       "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                       "</Identification><Monitoring><AO portID=\"0\"><Value>10</Value></AO></Monitoring></Device>"
                       "</ZelvikConfigurator>");
            file.close();
            Open(path);
            ActivateMainWindow();
        } else {
            F.ShowPage("tsMonitoring");
            QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edCurrentAO1|10")), QString());
            QCOMPARE(UserInput::Input(form, QStringLiteral("key|Return")), QString());
        }
        ZV_TRY_VERIFY(module.Registers(10, 2) == FloatWords(10.0f));
        F.ShowPage("tsCalibration");
        Settle(module, form);
        module.ClearRequests();

        if (typedAgain) {
            QCOMPARE(UserInput::Input(form, QStringLiteral("cell|sgCalibarationTable|1|1|4,1")), QString());
            ZV_TRY_VERIFY(form->SelectedCellDriven());
            QCOMPARE(module.Registers(10, 2), FloatWords(4.0f));
            Recalculate(form);
            QVERIFY(module.WaitForRequest(6, 115, -1, 10000));
            QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("-0,100000"));
            QCOMPARE(Writes(module), (QStringList{"16@10[0,16512]", "16@1[9029,1]", "16@28[0,16256,0,16256,0,16256,0,16256]",
                                                   "16@36[52429,48588,0,0,0,0,0,0]", "6@115[1]"}));
            return;
        }
        Recalculate(form);
        QVERIFY(RedLineShown(QStringLiteral("Выход AO1 не установлен на 4 мА в модуле: смещение не рассчитано и не "
                                            "записано. Выберите ячейку ещё раз.")));
        QCOMPARE(form->sgCoefs->item(1, 2)->text(), QStringLiteral("0,000000"));
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});
    }

    void setPointNeverRead_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("enter");    // applied with Enter in the field, else with its button
        QTest::newRow("AO-4, button") << int(TDevicePlc2AO4::DeviceId) << false;
        QTest::newRow("AO-4, Enter") << int(TDevicePlc2AO4::DeviceId) << true;
        QTest::newRow("AO-4U, button") << int(TDevicePlc2AO4U::DeviceId) << false;
        QTest::newRow("AO-4U, Enter") << int(TDevicePlc2AO4U::DeviceId) << true;
    }

    // The poll of the set points refused: each field shows no value rather than the model's 0, and so
    // do the readings that poll brings (temperatures, status pictures). Applied untouched, a field
    // sends nothing and says why in its balloon; a value typed is sent. Once the poll is answered, the
    // fields show the module's set points and applying one sends it.
    void setPointNeverRead()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, enter);
        const bool ao4 = moduleId == TDevicePlc2AO4::DeviceId;
        const uint16_t first = ao4 ? 10 : 18;
        SimulatedModule module;
        module.SetRegisters(first, FloatWords({4.0f, 12.5f, 20.0f, 0.0f}));
        const auto refused = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(first), SimulatedModule::Fault::Exception, refused);
        if (ao4) {
            module.SetRegisters(23, {2537, 815, 0, 0, 0});
        } else {
            module.SetRegisters(10, {5, 5, 5, 5});      // every output 4..20 mA
            module.SetRegisters(30, {1, 0, 0, 0});
            module.SetFaultEach(SimulatedModule::Read(30), SimulatedModule::Fault::Exception, refused);
        }
        TformPlc2AnalogOutput *form = nullptr;
        OpenRefusing(module, moduleId, WorkModeMonitoring, {}, "tsMonitoring", form);
        if (!form)
            return;
        for (QLineEdit *edit : form->edCurrentAO)
            QCOMPARE(edit->text(), QString());
        auto *currentForm = qobject_cast<TformPlc2AO4 *>(form);
        auto *universalForm = qobject_cast<TformPlc2AO4U *>(form);
        if (currentForm) {
            for (QLabel *label : currentForm->LabelT)
                QCOMPARE(label->text(), QString());
            QCOMPARE(currentForm->LabelT_CPU->text(), QString());
        } else {
            for (QLabel *lamp : universalForm->imgAoErr)
                QVERIFY(lamp->pixmap().isNull());
            QCOMPARE(universalForm->lbCurrentAO[0]->text(), QStringLiteral("AO1 (мА)"));     // the modes were read
        }
        const auto apply = [&](int output) {
            if (!enter) {
                UserInput::ClickButton(form->btnApplyCurrentAO[size_t(output)]);
                return;
            }
            QLineEdit *edit = form->edCurrentAO[size_t(output)];
            if (!edit->hasFocus())
                UserInput::Click(edit, edit->rect().center());
            PressKey(form, Qt::Key_Return);
        };

        apply(0);
        QVERIFY(BalloonShown());
        QCOMPARE(SharedBalloonHint()->Text(), UnknownValue::UnreadReadingText());
        QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edCurrentAO2|2,5")), QString());
        apply(1);
        QVERIFY(module.WaitForRequest(16, uint16_t(first + 2), 2));
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{QStringLiteral("16@%1[0,16416]").arg(first + 2)});

        *refused = false;
        ZV_TRY_VERIFY(form->edCurrentAO[0]->text() == (ao4 ? QStringLiteral("4,00") : QStringLiteral("4,000")));
        if (currentForm) {
            ZV_TRY_VERIFY(currentForm->LabelT[0]->text() == QStringLiteral("25,40 °C"));
            QCOMPARE(currentForm->LabelT_CPU->text(), QStringLiteral("T CPU: 0,00 °C"));
        } else {
            ZV_TRY_VERIFY(IsRed(universalForm->imgAoErr[0]));
            QVERIFY(IsGreen(universalForm->imgAoErr[1]));
        }
        module.ClearRequests();
        apply(0);
        QVERIFY(module.WaitForRequest(16, first, 2));
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{QStringLiteral("16@%1[0,16512]").arg(first)});
    }

    void setPointTakenOnceAcknowledged_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("byFile");       // from a values file, else typed and applied
        QTest::addColumn<bool>("refused");      // else held by the module, then acknowledged
        const int ao4 = TDevicePlc2AO4::DeviceId;
        const int ao4u = TDevicePlc2AO4U::DeviceId;
        QTest::newRow("AO-4, values file refused") << ao4 << true << true;
        QTest::newRow("AO-4, values file held") << ao4 << true << false;
        QTest::newRow("AO-4U, values file held") << ao4u << true << false;
        QTest::newRow("AO-4U, applied and refused") << ao4u << false << true;
        QTest::newRow("AO-4, applied and held") << ao4 << false << false;
    }

    // A set point written to AO1 (from a values file, or typed and applied) while the module answers
    // no poll: the window and a readings file saved meanwhile hold what the module last reported
    // (4) until the module acknowledges the write; a write it refuses leaves them so, the one it
    // acknowledges gives them the written 10.
    void setPointTakenOnceAcknowledged()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, byFile);
        QFETCH(bool, refused);
        const bool ao4 = moduleId == TDevicePlc2AO4::DeviceId;
        const uint16_t first = ao4 ? 10 : 18;
        SimulatedModule module;
        HeldReply held;
        module.SetRegisters(first, FloatWords({4.0f, 4.0f, 4.0f, 4.0f}));
        if (!ao4)
            module.SetRegisters(10, {5, 5, 5, 5});      // every output 4..20 mA
        TformPlc2AnalogOutput *form = nullptr;
        OpenRefusing(module, moduleId, WorkModeMonitoring, {}, "tsMonitoring", form);
        if (!form)
            return;
        const auto shown = [ao4](float value) { return UiFixedText(value, ao4 ? 2 : 3); };
        ZV_TRY_VERIFY(form->edCurrentAO[0]->text() == shown(4));
        for (uint16_t address : ao4 ? std::vector<uint16_t>{10} : std::vector<uint16_t>{18, 30})
            module.SetFaultEach(SimulatedModule::Read(address), SimulatedModule::Fault::Exception);
        QVERIFY(AllAnswered(*form->GetDevice()->Link));
        module.ClearRequests();

        if (refused)
            module.SetFaultAt(SimulatedModule::Write(first), SimulatedModule::Fault::Exception);
        else
            module.OnRequest(SimulatedModule::Write(first), held.Hold());
        if (byFile) {
            QVERIFY(OpenSection(moduleId, QStringLiteral("ten.zvval"), SetPointsSection({"10"})));
            ActivateMainWindow();
        } else {
            QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edCurrentAO1|10")), QString());
            UserInput::ClickButton(form->btnApplyCurrentAO[0]);
        }
        if (refused) {
            QVERIFY(AllAnswered(*form->GetDevice()->Link));     // the refusal has come
            QCOMPARE(Writes(module), QStringList{QStringLiteral("16@%1[0,16672]").arg(first)});
        } else {
            ZV_TRY_VERIFY(held.Reached());
        }
        if (refused || byFile)
            QCOMPARE(form->edCurrentAO[0]->text(), shown(4));
        const QString path = FTemp.filePath(QStringLiteral("values.zvval"));
        QFile::remove(path);
        F.Calls.clear();
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FileAgainstModule(module, moduleId, TDeviceFileKind::Monitoring, path), QStringList{});
        if (refused)
            return;

        held.Release();
        ZV_TRY_VERIFY(form->edCurrentAO[0]->text() == shown(10));
        QCOMPARE(module.Registers(first, 2), FloatWords(10.0f));
        QFile::remove(path);
        QVERIFY(SaveAsks(path));
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FileAgainstModule(module, moduleId, TDeviceFileKind::Monitoring, path), QStringList{});
    }

    // AO-4U: a factory number typed over the one read, its write refused, and the module's number not
    // read again: no question about a file's number follows (no file was opened).
    void refusedFactoryNumberAsksNothing()
    {
        SimulatedModule module;
        TformPlc2AnalogOutput *form = nullptr;
        OpenRefusing(module, TDevicePlc2AO4U::DeviceId, WorkModeAdjustment, {}, "tsCalibration", form);
        if (!form)
            return;
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("5"));
        module.SetFaultEach(SimulatedModule::Read(1, 2), SimulatedModule::Fault::Exception);
        module.SetFaultAt(SimulatedModule::Write(1), SimulatedModule::Fault::Exception);
        QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edDeviceFactoryNumber|70001")), QString());
        UserInput::ClickButton(form->btnWriteCalibrVals);
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(1)));
        ZV_TRY_VERIFY(!form->IsWriting());
        UserInput::ClickButton(form->btnUpdateCalibrVals);
        QVERIFY(AllAnswered(*form->GetDevice()->Link));
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать калибровки?")});
    }

    // A monitoring file opened with nothing connected opens the window of its module and shows
    // its set points; a configuration file needs a module in configuration mode.
    void openFileWithoutConnection_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("shown");
        QTest::newRow("AO-4") << 0x0601 << "12,50";
        QTest::newRow("AO-4U") << 0x1001 << "12,500";
    }

    void openFileWithoutConnection()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, shown);
        std::shared_ptr<TDevicePlc2AnalogOutput> source;
        if (moduleId == 0x0601)
            source = std::make_shared<TDevicePlc2AO4>(nullptr, nullptr);
        else
            source = std::make_shared<TDevicePlc2AO4U>(nullptr, nullptr);
        source->SetPoint = {4.0f, 12.5f, 20.0f, 1.0f};
        const QString values = FTemp.filePath(QStringLiteral("values.zvval"));
        const QString configuration = FTemp.filePath(QStringLiteral("module.zvconf"));
        QVERIFY(source->SaveMonitoringFile(values));
        QVERIFY(source->SaveConfigurationFile(configuration));

        Open(values);
        TformPlc2AnalogOutput *form = moduleId == 0x0601 ? static_cast<TformPlc2AnalogOutput *>(formPlc2AO4.data())
                                                         : formPlc2AO4U.data();
        QVERIFY(form);
        QCOMPARE(form->GetDevice()->ModuleId, moduleId);
        QCOMPARE(form->edCurrentAO[1]->text(), shown);
        QCOMPARE(F.BoxTexts(), QStringList{});
        Open(configuration);
        QCOMPARE(F.BoxTexts(), (QStringList{"Следует перейти в режим конфигурации!", "Не удалось загрузить данные"}));
    }

    // The offline model opens each window with nothing connected to it.
    void offlineModel_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::newRow("AO-4") << 0x0601;
        QTest::newRow("AO-4U") << 0x1001;
    }

    void offlineModel()
    {
        QFETCH(int, moduleId);
        QTimer::singleShot(0, [moduleId] {
            TformConnectionBox *box = formConnectionBox;
            auto *tabs = box->findChild<QTabWidget *>(QStringLiteral("pcConnectionOpt"));
            tabs->setCurrentWidget(box->findChild<QWidget *>(QStringLiteral("TSPOffline")));
            auto *devices = box->findChild<QComboBox *>(QStringLiteral("cbOfflineDevices"));
            devices->setCurrentIndex(devices->findData(moduleId));
            box->findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
        });
        F.Window->findChild<QAction *>(QStringLiteral("miConnect"))->trigger();
        TformPlc2AnalogOutput *form = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((form = moduleId == 0x0601 ? static_cast<TformPlc2AnalogOutput *>(formPlc2AO4.data())
                                                             : formPlc2AO4U.data()) != nullptr,
                                 5000);
        QCOMPARE(form->GetDevice()->ModuleId, moduleId);
        // The offline image keeps what is written: a set point comes back through the poll.
        form->edCurrentAO[0]->setText(QStringLiteral("12,5"));
        form->btnApplyCurrentAO[0]->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->edCurrentAO[0]->text().left(5), QStringLiteral("12,50"), 3000);
    }
};

QTEST_MAIN(TestAnalogOutputEndToEnd)
#include "tst_AnalogOutputEndToEnd.moc"
