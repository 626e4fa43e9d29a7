// A device file that the model's reader refuses (a port number outside the module's table, a value
// that is not a number), opened from the main window with a module of that model connected: nothing
// is loaded or written, the log says why, and the window shows the model's values again in place of
// what the user had typed.
#include "DeviceFileSections.h"
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/Device.h"
#include "device/DeviceForm.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <QTest>

using namespace DeviceFileSections;

class TestDeviceFileRefusal : public QObject
{
    Q_OBJECT

    static constexpr uint16_t MarkerAddress = 1099;

    QTemporaryDir FTemp;
    MainWindowFixture F;

    // The module has seen everything the window enqueued so far.
    static void Settle(SimulatedModule &module, TDeviceForm *form)
    {
        QVERIFY(form->GetDevice() && form->GetDevice()->Link);
        QVERIFY(AllReceived(*form->GetDevice()->Link, module, MarkerAddress));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        QVERIFY(F.CreateShown());
        F.Otherwise = QMessageBox::Yes;
    }

    void cleanup() { F.Destroy(); }

    // One table across the families: each model's reader refuses its section, and the window's view
    // of that section shows the model's values again.
    void refusedFileShowsModelValues_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("field");     // an edit, or "grid:row:column"; none for a view of pictures

        const auto row = [](const char *name, int id, int mode, const char *suffix, const QString &section,
                            const char *reason, const char *field) {
            QTest::newRow(name) << id << mode << QString::fromLatin1(suffix) << section << QString::fromUtf8(reason)
                                << QString::fromLatin1(field);
        };
        const auto port = [](QString section, const char *from, const char *to) {
            return section.replace(QString::fromLatin1(from), QString::fromLatin1(to));
        };

        row("DI-16 delay x", 0x0301, 1, "zvconf", port(DiscreteConfiguration("2", "17"), "PortSwDelay=\"5\"", "PortSwDelay=\"x\""),
            "PortSwDelay = «x»: не целое число", "edRS485Delay");
        row("DO-8 port 8", 0x0401, 0, "zvval", "<Monitoring><DO portID=\"8\"><Value>1</Value></DO></Monitoring>",
            "DO portID = 8: нет такого номера", "");
        row("DO4-DI4 time-out x", 0x0801, 1, "zvconf",
            "<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" DOSafeTimeOut=\"x\" DOSafePos=\"0\"/>",
            "DOSafeTimeOut = «x»: не целое число", "edDOTimeOut");

        row("AO-4 port 4", 0x0601, 16, "zvcal", port(AO4Calibration("1"), "portID=\"3\"", "portID=\"4\""),
            "Calibrs portID = 4: нет такого номера", "sgCoefs:1:1");
        row("AO-4 coefficient x", 0x0601, 16, "zvcal", AO4Calibration("x"), "AO1 Coef = «x»: не число", "sgCoefs:1:1");
        row("AO-4U port 64", 0x1001, 16, "zvcal", port(AO4UAdjustment(64), "portID=\"63\"", "portID=\"64\""),
            "Calibrs portID = 64: нет такого номера", "edDeviceFactoryNumber");
        row("AO-4U register x", 0x1001, 16, "zvcal", port(AO4UAdjustment(64), "<Value>5</Value>", "<Value>x</Value>"),
            "«x»: не целое число", "edDeviceFactoryNumber");

        row("AI-8 port 8", 0x0501, 16, "zvcal", port(AI8Calibration("1"), "portID=\"7\"", "portID=\"8\""),
            "AI portID = 8: нет такого номера", "sgCalibarationTable:1:1");
        row("AI-8 factor x", 0x0501, 16, "zvcal", AI8Calibration("x"), "AI1 CurrentFactor = «x»: не число",
            "sgCalibarationTable:1:1");

        row("TP page value x", 0x0701, 16, "zvcal", ThermalCalibration("x"), "CalibrPage1 Value1 = «x»: не число",
            "sgThermalSpaiCal:1:1");

        row("M1-3 port 8", 0x0101, 1, "zvconf", port(ControllerConfiguration("1", "1"), "portID=\"7\"", "portID=\"8\""),
            "AnalogInput portID = 8: нет такого номера", "edScalerMaxAI1");
        row("M1-3 range x", 0x0101, 1, "zvconf", ControllerConfiguration("1", "x"), "AnalogInput 0 ScaleToMax = «x»: не число",
            "edScalerMaxAI1");
        row("M1-4 port 2", 0x0102, 16, "zvcal",
            port(ControllerCalibration("1"), "portID=\"1\"><ValueMin", "portID=\"2\"><ValueMin"),
            "AnalogOutput portID = 2: нет такого номера", "sgCalibarationTableAi:1:1");

        // The power meter's sections name their places; they hold no port numbers.
        row("P1 level x", 0x1101, 1, "zvconf", PowerMeterConfiguration("0", "x"), "Alarm level1 = «x»: не число",
            "edtLevel1");
        row("P1 coefficient x", 0x1101, 16, "zvcal", port(PowerMeterCalibration("100"), "A=\"1000\"", "A=\"x\""),
            "IGAIN A = «x»: не число", "edDeviceFactoryNumber");
    }

    void refusedFileShowsModelValues()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, suffix);
        QFETCH(QString, section);
        QFETCH(QString, reason);
        QFETCH(QString, field);

        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(uint16_t(moduleId), Serial, 0x01000203, uint16_t(mode));
        if (moduleId == 0x0701)
            module.SetRegisterPages(65, 66, 32);
        TDevice::LastSeenWorkMode(moduleId) = uint16_t(mode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Window->findChild<TDeviceForm *>() != nullptr, 5000);
        TDeviceForm *form = F.Window->findChild<TDeviceForm *>();
        Settle(module, form);
        // The user has the tab read from the module ("Обновить"), types into the field and then
        // opens the file over it.
        const QString update = suffix == u"zvconf" ? QStringLiteral("btnUpdate")
                             : suffix == u"zvcal"  ? QStringLiteral("btnUpdateCalibrVals")
                                                   : QString();
        if (!update.isEmpty()) {
            auto *button = form->findChild<QPushButton *>(update);
            QVERIFY2(button, qPrintable(update));
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 3000);
            module.ClearRequests();
            button->click();
            // The link hands each reply to the window before it sends the next request.
            Settle(module, form);
        }

        const QStringList place = field.split(u':');
        QLineEdit *edit = nullptr;
        QTableWidgetItem *cell = nullptr;
        if (place.size() == 3) {
            auto *grid = form->findChild<QTableWidget *>(place[0]);
            QVERIFY2(grid, qPrintable(place[0]));
            cell = grid->item(place[1].toInt(), place[2].toInt());
            QVERIFY(cell);
        } else if (!field.isEmpty()) {
            edit = form->findChild<QLineEdit *>(field);
            QVERIFY2(edit, qPrintable(field));
        }
        const QString shown = edit ? edit->text() : cell ? cell->text() : QString();
        const QString typed = QStringLiteral("777");
        QVERIFY(shown != typed);
        if (edit)
            edit->setText(typed);
        if (cell)
            cell->setText(typed);
        module.ClearRequests();
        F.Calls.clear();

        const QString path = FTemp.filePath(QStringLiteral("refused.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(FileText(moduleId, section).toUtf8());
        file.close();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(path);

        const QString box = section.contains(QLatin1String("CalibrPage")) ? QStringLiteral("Ошибка загрузок!")
                                                                          : QStringLiteral("Не удалось загрузить данные");
        QTRY_VERIFY_WITH_TIMEOUT(F.BoxTexts().contains(box), 3000);
        QVERIFY2(F.LogLines().join(u'\n').contains(QStringLiteral(" не загружен: ") + reason),
                 qPrintable(F.LogLines().join(u'\n')));
        if (edit)
            QCOMPARE(edit->text(), shown);
        if (cell)
            QCOMPARE(cell->text(), shown);
        Settle(module, form);
        QCOMPARE(Writes(module), QStringList{});
    }
};

QTEST_MAIN(TestDeviceFileRefusal)
#include "tst_DeviceFileRefusal.moc"
