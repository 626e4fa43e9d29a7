// The discrete windows through the main window against the simulated module, its reads refused: the
// factory number of the adjustment page shows that it is unknown and is not written until read or
// typed, and once written asks nothing about a file's number; an input or output never read shows no
// state, and a click on such an output writes nothing; a configuration or monitoring file is not saved while a value it would carry was never read,
// and the refusal names the registers before a file name is asked; what the user typed counts, and
// what the module acknowledged of a write. An output takes a switched state only once the module has
// acknowledged it. A window without a module (a file opened at start) saves what it shows. The
// interface of the 16-input window takes input again once a write has read it back.
#include "DialogDriver.h"
#include "EventWait.h"
#include "HeldReply.h"
#include "MainWindowFixture.h"
#include "PictureProbe.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/UnknownValue.h"
#include "platform/BalloonHint.h"

#include <QAction>
#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t ModuleSerial = 4242;

QString SaveAgain(const QString &subject, const QString &registers)
{
    const bool readings = subject.startsWith(QStringLiteral("Показания"));
    return subject + QStringLiteral(" из модуля: ") + registers
         + (readings ? QStringLiteral(". Файл не сохранён: сохраните его снова, когда модуль ответит на опрос.")
                     : QStringLiteral(". Файл не сохранён: нажмите «Обновить» или введите значения и сохраните файл снова."));
}

QDomDocument Read(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// The file's section: the document is kept as long as the element is looked at.
QDomElement SectionOf(const QDomDocument &document, const QString &name)
{
    return document.documentElement().firstChildElement(QStringLiteral("Device")).firstChildElement(name);
}

// The configuration section's attributes as "name=value", by name (the reader does not keep their order).
QStringList ConfigurationOf(const QString &path)
{
    const QDomDocument document = Read(path);
    const QDomNamedNodeMap attributes = SectionOf(document, QStringLiteral("Configuration")).attributes();
    QStringList values;
    for (int i = 0; i < attributes.count(); ++i)
        values << attributes.item(i).nodeName() + u'=' + attributes.item(i).nodeValue();
    values.sort();
    return values;
}

// The monitoring section as "DIk=value", in the file's order.
QStringList MonitoringOf(const QString &path)
{
    const QDomDocument document = Read(path);
    QStringList values;
    for (QDomElement e = SectionOf(document, QStringLiteral("Monitoring")).firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        values << e.tagName() + e.attribute(QStringLiteral("portID")) + u'='
                      + e.firstChildElement(QStringLiteral("Value")).text();
    return values;
}

} // namespace

class TestDiscreteUnreadValues : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    // Names the save dialog was asked for.
    int FNamesAsked = 0;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }

    template <class T>
    T *Child(const char *name) const
    {
        return Window()->findChild<T *>(QLatin1String(name));
    }

    // The window of the module in `workMode`, every read matching `refused` answered with an exception
    // while `faulty` holds; settled on one model, with its page of the work mode shown.
    void Open(SimulatedModule &module, uint16_t moduleId, uint16_t workMode, const SimulatedModule::Match &refused,
              std::shared_ptr<std::atomic<bool>> faulty = nullptr)
    {
        module.SetIdentification(moduleId, ModuleSerial, 0x01000203, workMode);
        module.SetRegisters(8, {7, 17});
        module.SetRegisters(124, {10, 1500, 0x8000 | 0x5});
        module.SetFaultEach(refused, SimulatedModule::Fault::Exception, std::move(faulty));
        F.ConnectKeepingLink(module);
    }

    // The page shown and read as a user asks ("Обновить"), each of its reads answered or refused.
    void ShowAndRead(SimulatedModule &module, const char *page, const char *update, const SimulatedModule::Match &read)
    {
        F.ShowPage(page);
        module.ClearRequests();
        F.ClickWhenEnabled(update);
        QVERIFY(module.WaitForRequest(read));
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
    }

    // The main window's "save" command into `path`.
    void Save(const QString &path)
    {
        TDeviceForm::SetSaveFileNameHook([this, path](auto &&...) {
            ++FNamesAsked;
            return path;
        });
        F.Window->findChild<QAction *>(QStringLiteral("miSave"))->trigger();
        TDeviceForm::SetSaveFileNameHook({});
    }

    QString WriteFile(const QString &name, int type, const QString &section)
    {
        const QString path = FTemp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device><Identification>"
                                  "<Type>%1</Type><SerialNumber>5</SerialNumber><Version>1.3.0.2</Version>"
                                  "<Timestamp>01.02.2024 10:00:00</Timestamp><User>tester</User><Computer>bench</Computer>"
                                  "</Identification>%2</Device></ZelvikConfigurator>")
                       .arg(type)
                       .arg(section)
                       .toUtf8());
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init()
    {
        FNamesAsked = 0;
        QVERIFY(F.CreateShown());
    }

    void cleanup()
    {
        SharedBalloonHint()->HideHint();
        TDeviceForm::SetSaveFileNameHook({});
        F.Destroy();
    }

    void factoryNumberNeverRead_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::newRow("DI-16") << 0x0301;
        QTest::newRow("DO-8") << 0x0401;
        QTest::newRow("DO4-DI4") << 0x0801;
    }

    // The adjustment page while the read of registers 1-2 is refused: the number is unknown, not the
    // field's initial 0; "Записать" names the registers and writes nothing; a number the user types is
    // written; once the read is answered the page shows the module's number.
    void factoryNumberNeverRead()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, uint16_t(moduleId), WorkModeAdjustment, SimulatedModule::Read(1, 2), faulty);
        if (QTest::currentTestFailed())
            return;
        ShowAndRead(module, "tsCalibration", "btnUpdateCalibrVals", SimulatedModule::Read(1, 2));
        if (QTest::currentTestFailed())
            return;
        auto *number = Child<QLineEdit>("edDeviceFactoryNumber");
        QVERIFY(number);
        QCOMPARE(number->text(), QString());

        const QString refusal = QStringLiteral("Данные регулировки не прочитаны из модуля: регистры 1–2. Нажмите "
                                               "«Обновить» или введите значения и повторите запись.");
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QVERIFY(!SharedBalloonHint()->IsPending());
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edDeviceFactoryNumber|70001")), QString());
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать калибровки?")});
        QVERIFY(module.WaitForRequest(6, 115));
        QCOMPARE(Writes(module), (QStringList{"16@1[4465,1]", "6@115[1]"}));

        *faulty = false;
        F.ClickWhenEnabled("btnUpdateCalibrVals");
        ZV_TRY_VERIFY(number->text() == QStringLiteral("70001"));
    }

    void writtenFactoryNumberAsksNothing_data()
    {
        QTest::addColumn<bool>("refused");  // the write of registers 1-2, else acknowledged
        QTest::newRow("acknowledged") << false;
        QTest::newRow("refused") << true;
    }

    // A factory number read, then typed over and written while the module refuses every read of it
    // from then on: no question about a file's number follows (no file was opened), neither when the
    // write ends nor on "Обновить"; an acknowledged number stays on the page as the module's.
    void writtenFactoryNumberAsksNothing()
    {
        QFETCH(bool, refused);
        SimulatedModule module;
        Open(module, 0x0401, WorkModeAdjustment, [](const SimulatedModule::Request &) { return false; });
        if (QTest::currentTestFailed())
            return;
        ShowAndRead(module, "tsCalibration", "btnUpdateCalibrVals", SimulatedModule::Read(1, 2));
        if (QTest::currentTestFailed())
            return;
        auto *number = Child<QLineEdit>("edDeviceFactoryNumber");
        QCOMPARE(number->text(), QString::number(ModuleSerial));
        module.SetFaultEach(SimulatedModule::Read(1, 2), SimulatedModule::Fault::Exception);
        if (refused)
            module.SetFaultAt(SimulatedModule::Write(1), SimulatedModule::Fault::Exception);
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edDeviceFactoryNumber|70001")), QString());
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        // The refused write, or the refused read that follows the acknowledged one.
        QVERIFY(module.WaitForRequest(refused ? SimulatedModule::Write(1) : SimulatedModule::Read(1, 2)));
        ZV_TRY_VERIFY(Child<QPushButton>("btnUpdateCalibrVals")->isEnabled());     // the write has ended
        F.ClickWhenEnabled("btnUpdateCalibrVals");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать калибровки?")});
        if (!refused)
            QCOMPARE(number->text(), QStringLiteral("70001"));
    }

    void readingsNeverReadShowNoState_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("count");             // of the poll's read from register 10
        QTest::addColumn<QStringList>("lamps");
        QTest::addColumn<QStringList>("setAll");    // what "all high" writes; none without outputs
        QTest::addColumn<QString>("counter");       // the count once read; none without a counter
        const auto lamps = [](const char *name, int count) {
            QStringList names;
            for (int n = 1; n <= count; ++n)
                names << QStringLiteral("%1%2").arg(QLatin1String(name)).arg(n);
            return names;
        };
        const auto high = [](int first, int count) {
            QStringList writes;
            for (int k = 0; k < count; ++k)
                writes << QStringLiteral("6@%1[1]").arg(first + k);
            return writes;
        };
        QTest::newRow("DI-16") << 0x0301 << 16 << lamps("imgDi", 16) << QStringList{} << QString();
        QTest::newRow("DO-8") << 0x0401 << 8 << lamps("imgDo", 8) << high(10, 8) << QString();
        QTest::newRow("DO4-DI4") << 0x0801 << 10 << lamps("imgDo", 4) + lamps("imgDi", 4) << high(14, 4)
                                 << QStringLiteral("70000");
    }

    // The monitoring page while the module refuses its poll: every input and output shows no state
    // (not the model's initial "off") and the counter no count; a click on an output writes nothing
    // and says why, the button that sets every output writes its own value, and the outputs then show
    // what the module acknowledged. Once the poll is answered, every lamp and the counter show the
    // module's.
    void readingsNeverReadShowNoState()
    {
        QFETCH(int, moduleId);
        QFETCH(int, count);
        QFETCH(QStringList, lamps);
        QFETCH(QStringList, setAll);
        QFETCH(QString, counter);
        SimulatedModule module;
        module.SetRegisters(18, {70000 & 0xFFFF, 70000 >> 16});
        const SimulatedModule::Match poll = SimulatedModule::Read(10, count);
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        Open(module, uint16_t(moduleId), WorkModeMonitoring, poll, faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsMonitoring");
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(poll));
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        const auto lamp = [this](const QString &name) { return Window()->findChild<QLabel *>(name); };
        for (const QString &name : lamps) {
            QVERIFY2(lamp(name), qPrintable(name));
            QVERIFY2(lamp(name)->pixmap().isNull(), qPrintable(name));
        }
        if (!counter.isEmpty())
            QCOMPARE(Child<QLabel>("lbCounterVal")->text(), QString());

        if (!setAll.isEmpty()) {
            SharedBalloonHint()->HideHint();
            module.ClearRequests();
            QCOMPARE(UserInput::Input(Window(), QStringLiteral("press|imgDo2")), QString());
            QVERIFY(SharedBalloonHint()->IsPending());
            QCOMPARE(SharedBalloonHint()->Text(), UnknownValue::UnreadReadingText());
            QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
            QCOMPARE(Writes(module), QStringList{});

            F.ClickWhenEnabled("btnSetAllToHight");
            ZV_TRY_COMPARE_WITH_TIMEOUT(Writes(module), setAll, 20000);
            for (const QString &name : lamps)
                if (name.startsWith(QLatin1String("imgDo")))
                    ZV_TRY_VERIFY2_WITH_TIMEOUT(IsGreen(lamp(name)), qPrintable(name), 20000);
        }

        *faulty = false;
        for (const QString &name : lamps)
            ZV_TRY_VERIFY2_WITH_TIMEOUT(!lamp(name)->pixmap().isNull(), qPrintable(name), 20000);
        if (!counter.isEmpty())
            ZV_TRY_COMPARE_WITH_TIMEOUT(Child<QLabel>("lbCounterVal")->text(), counter, 20000);
    }

    void switchedOutputTakenOnceAcknowledged_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("count");     // of the poll's read from register 10
        QTest::addColumn<int>("address");   // of output 3
        QTest::addColumn<bool>("refused");
        QTest::newRow("DO-8 refused") << 0x0401 << 8 << 12 << true;
        QTest::newRow("DO-8 acknowledged") << 0x0401 << 8 << 12 << false;
        QTest::newRow("DO4-DI4 refused") << 0x0801 << 10 << 16 << true;
        QTest::newRow("DO4-DI4 acknowledged") << 0x0801 << 10 << 16 << false;
    }

    // Output 3, read off, switched on by a click: while the write waits at the module, a readings file
    // carries the state the module reported, not the one asked for; a refused write leaves that state
    // on the page and in the file, an acknowledged one shows and saves the new state. The module
    // answers no poll from the write on: only the write's end can change the output.
    void switchedOutputTakenOnceAcknowledged()
    {
        QFETCH(int, moduleId);
        QFETCH(int, count);
        QFETCH(int, address);
        QFETCH(bool, refused);
        // The write held back at the module never runs into the link's time-out.
        F.Window->FOptions->Timeout = 30000;
        SimulatedModule module;
        HeldReply write;
        auto faulty = std::make_shared<std::atomic<bool>>(false);
        Open(module, uint16_t(moduleId), WorkModeMonitoring, SimulatedModule::Read(10, count), faulty);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsMonitoring");
        auto *lamp = Child<QLabel>("imgDo3");
        QVERIFY(lamp);
        ZV_TRY_VERIFY(IsRed(lamp));

        const SimulatedModule::Match output = SimulatedModule::Write(uint16_t(address));
        if (refused)
            module.SetFaultAt(output, SimulatedModule::Fault::Exception);
        module.OnRequest(output, [faulty, hold = write.Hold()] {
            *faulty = true;
            hold();
        });
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("press|imgDo3")), QString());
        ZV_TRY_VERIFY(write.Reached());
        const auto saved = [this](const char *when) {
            const QString path = FTemp.filePath(QStringLiteral("%1-%2.zvval").arg(QLatin1String(when), QTest::currentDataTag()));
            F.Calls.clear();
            Save(path);
            return F.BoxTexts().isEmpty() ? MonitoringOf(path) : F.BoxTexts();
        };
        QVERIFY(saved("waiting").contains(QStringLiteral("DO2=0")));
        QVERIFY(IsRed(lamp));

        write.Release();
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QCOMPARE(module.Register(uint16_t(address)), uint16_t(!refused));
        const QStringList after = saved("ended");
        QVERIFY2(after.contains(refused ? QStringLiteral("DO2=0") : QStringLiteral("DO2=1")), qPrintable(after.join(' ')));
        QVERIFY(refused ? IsRed(lamp) : IsGreen(lamp));
    }

    void loadedReadingsAreShown_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("count");             // of the poll's read from register 10
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("on");        // lamps green from the file
        QTest::addColumn<QStringList>("unknown");   // lamps the file gives no state
        QTest::addColumn<QStringList>("saved");     // a readings file saved then, or the refusal
        QString inputs;
        QStringList inputValues;
        for (int port = 0; port < 16; ++port) {
            inputs += QStringLiteral("<DI portID=\"%1\"><Value>%2</Value></DI>").arg(port).arg(port == 2);
            inputValues << QStringLiteral("DI%1=%2").arg(port).arg(port == 2);
        }
        QString outputs;
        for (int port = 0; port < 4; ++port)
            outputs += QStringLiteral("<DO portID=\"%1\"><Value>%2</Value></DO><DI portID=\"%1\"><Value>1</Value></DI>")
                           .arg(port)
                           .arg(port == 1);
        const QString readings = QStringLiteral("Показания не прочитаны");
        QTest::newRow("DI-16") << 0x0301 << 16 << inputs << QStringList{"imgDi3"} << QStringList{} << inputValues;
        QTest::newRow("DO-8 outputs 1-4") << 0x0401 << 8 << outputs << QStringList{"imgDo2"}
                                          << QStringList{"imgDo5", "imgDo8"}
                                          << QStringList{SaveAgain(readings, "регистры 14–17")};
        // The inputs are not taken from a file.
        QTest::newRow("DO4-DI4") << 0x0801 << 10 << outputs << QStringList{"imgDo2"}
                                 << QStringList{"imgDi1", "imgDi2", "imgDi3", "imgDi4"}
                                 << QStringList{SaveAgain(readings, "регистры 10–13")};
    }

    // A readings file opened while the module refuses the poll: the lamps it names show its states
    // until the module answers, the others no state; a readings file saved then carries what the file
    // gave, or is refused for the rest.
    void loadedReadingsAreShown()
    {
        QFETCH(int, moduleId);
        QFETCH(int, count);
        QFETCH(QString, section);
        QFETCH(QStringList, on);
        QFETCH(QStringList, unknown);
        QFETCH(QStringList, saved);
        SimulatedModule module;
        const SimulatedModule::Match poll = SimulatedModule::Read(10, count);
        Open(module, uint16_t(moduleId), WorkModeMonitoring, poll);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsMonitoring");
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(poll));
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));

        const QString opened = WriteFile(QStringLiteral("loaded-%1.zvval").arg(QTest::currentDataTag()), moduleId,
                                         QStringLiteral("<Monitoring>%1</Monitoring>").arg(section));
        QVERIFY(!opened.isEmpty());
        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(opened);
        QCOMPARE(F.BoxTexts(), QStringList{});
        // The module refuses the poll meanwhile.
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(poll));
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        for (const QString &name : on)
            QVERIFY2(IsGreen(Child<QLabel>(qPrintable(name))), qPrintable(name));
        QVERIFY(IsRed(Child<QLabel>(moduleId == 0x0301 ? "imgDi1" : "imgDo1")));
        for (const QString &name : unknown)
            QVERIFY2(Child<QLabel>(qPrintable(name))->pixmap().isNull(), qPrintable(name));

        const QString path = FTemp.filePath(QStringLiteral("resaved-%1.zvval").arg(QTest::currentDataTag()));
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts().isEmpty() ? MonitoringOf(path) : F.BoxTexts(), saved);
    }

    void unreadFileIsNotSaved_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("configuration");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("refusal");
        const QString configuration = QStringLiteral("Конфигурация не прочитана");
        const QString readings = QStringLiteral("Показания не прочитаны");
        QTest::newRow("DI-16 configuration") << 0x0301 << true << 8 << 2 << SaveAgain(configuration, "регистры 8–9");
        QTest::newRow("DO-8 safe states") << 0x0401 << true << 124 << 3 << SaveAgain(configuration, "регистры 124–126");
        QTest::newRow("DO4-DI4 configuration") << 0x0801 << true << 8 << 2 << SaveAgain(configuration, "регистры 8–9");
        QTest::newRow("DI-16 inputs") << 0x0301 << false << 10 << 16 << SaveAgain(readings, "регистры 10–25");
        QTest::newRow("DO-8 outputs") << 0x0401 << false << 10 << 8 << SaveAgain(readings, "регистры 10–17");
        // The counter (18-19) is not in the file.
        QTest::newRow("DO4-DI4 inputs and outputs") << 0x0801 << false << 10 << 10 << SaveAgain(readings, "регистры 10–17");
    }

    // A save while a read of what the file carries is refused: no name is asked and no file written; a
    // box and a red log line name the registers, no field is blamed.
    void unreadFileIsNotSaved()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, configuration);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QString, refusal);
        SimulatedModule module;
        const SimulatedModule::Match refused = SimulatedModule::Read(uint16_t(address), count);
        Open(module, uint16_t(moduleId), configuration ? WorkModeConfiguration : WorkModeMonitoring, refused);
        if (QTest::currentTestFailed())
            return;
        if (configuration) {
            ShowAndRead(module, "tsConfig", "btnUpdate", refused);
        } else {
            F.ShowPage("tsMonitoring");
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(refused));
            QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        }
        if (QTest::currentTestFailed())
            return;

        const QString path = FTemp.filePath(QStringLiteral("unread-%1").arg(QTest::currentDataTag()))
                           + (configuration ? QStringLiteral(".zvconf") : QStringLiteral(".zvval"));
        F.Calls.clear();
        Save(path);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(FNamesAsked, 0);
        QCOMPARE(F.BoxTexts(), QStringList{refusal});
        QVERIFY(F.LogHas(refusal));
        QVERIFY(!SharedBalloonHint()->IsPending());
    }

    void typedValuesAreSaved_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("saved") << false;
        QTest::newRow("written") << true;
    }

    // The safe states never read: the file, or "Записать", waits for every box of register 126 that
    // the user has not set yet; then the file holds what was read (the interface) and what was typed
    // and set (the rest), and the write sends exactly that. What the module acknowledged stays on the
    // page, and in a file saved then, although the read after the write is refused.
    void typedValuesAreSaved()
    {
        QFETCH(bool, write);
        SimulatedModule module;
        const SimulatedModule::Match refused = SimulatedModule::Read(124, 3);
        Open(module, 0x0401, WorkModeConfiguration, refused);
        if (QTest::currentTestFailed())
            return;
        ShowAndRead(module, "tsConfig", "btnUpdate", refused);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edRS485Delay|25")), QString());
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edDOTimeOut|2500")), QString());

        const QString path = FTemp.filePath(QStringLiteral("typed-%1.zvconf").arg(QTest::currentDataTag()));
        const auto writeOrSave = [&] {
            F.Calls.clear();
            module.ClearRequests();
            if (write)
                F.ClickWhenEnabled("btnWriteConfig");
            else
                Save(path);
        };
        writeOrSave();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(F.BoxTexts(), QStringList{write ? QStringLiteral("Конфигурация не прочитана из модуля: регистр 126. ")
                                                       + TDeviceForm::TypeOrWriteAgainText
                                                 : SaveAgain(QStringLiteral("Конфигурация не прочитана"), "регистр 126")});
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        // Every box once (on), the second once more (off).
        const auto click = [this](const QString &name) {
            auto *box = Window()->findChild<QCheckBox *>(name);
            QVERIFY(box);
            UserInput::ScrollTo(box);
            UserInput::ClickButton(box);
        };
        for (int n = 1; n <= 8; ++n)
            click(QStringLiteral("cbBaseDO%1").arg(n));
        click(QStringLiteral("cbUseSafeDOTimer"));
        click(QStringLiteral("cbBaseDO2"));
        const QStringList typed{"DOSafePos=33021", "DOSafeTimeOut=2500", "PortAddress=17", "PortSpeed=7",
                                "PortSwDelay=25"};
        writeOrSave();
        if (write) {
            QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать конфигурацию?")});
            QVERIFY(module.WaitForRequest(6, 115));
            QCOMPARE(Writes(module), (QStringList{"16@8[7,17]", "16@124[25,2500,33021]", "6@115[1]"}));
            // The read that follows the write is refused too.
            QVERIFY(module.WaitForRequest(refused));
            F.ClickWhenEnabled("btnUpdate");
            QVERIFY(module.WaitForRequest(refused));
            QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
            QCOMPARE(Child<QLineEdit>("edDOTimeOut")->text(), QStringLiteral("2500"));
            QCOMPARE(Child<QCheckBox>("cbBaseDO2")->checkState(), Qt::Unchecked);
            QCOMPARE(Child<QCheckBox>("cbBaseDO8")->checkState(), Qt::Checked);
            F.Calls.clear();
            Save(path);
        }
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FNamesAsked, 1);
        QCOMPARE(ConfigurationOf(path), typed);
    }

    // DI-16 in the configuration mode: once a write has read the configuration back (the read comes
    // while the write holds the buttons), the speed and the address take what the user chooses and
    // types, and "Записать" sends them.
    void interfaceTakesInputAfterWrite()
    {
        SimulatedModule module;
        const auto none = [](const SimulatedModule::Request &) { return false; };
        Open(module, 0x0301, WorkModeConfiguration, none);
        if (QTest::currentTestFailed())
            return;
        ShowAndRead(module, "tsConfig", "btnUpdate", SimulatedModule::Read(124));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edRS485Delay|25")), QString());
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteConfig");
        QVERIFY(module.WaitForRequest(SimulatedModule::Read(124)));      // the read-back
        ZV_TRY_VERIFY(Child<QPushButton>("btnUpdate")->isEnabled());    // the write has ended
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QCOMPARE(Child<QLineEdit>("edRS485Delay")->text(), QStringLiteral("25"));

        QCOMPARE(UserInput::Input(Window(), QStringLiteral("edit|edAddress|18")), QString());
        QCOMPARE(UserInput::Input(Window(), QStringLiteral("combo|cbSpeed|19200")), QString());
        module.ClearRequests();
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteConfig");
        QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Записать конфигурацию?")});
        QVERIFY(module.WaitForRequest(6, 115));
        QCOMPARE(Writes(module), (QStringList{"16@8[4,18]", "6@124[25]", "6@115[1]"}));
    }

    void fileWithoutModuleIsSaved_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("saved");
        // The children in the order the model writes them: name and port; every third is on. The
        // 4-output model takes only the outputs from a file: its inputs stay 0.
        const auto row = [](const char *tag, int type, const std::vector<std::pair<QString, int>> &children) {
            QString section;
            QStringList values;
            for (size_t k = 0; k < children.size(); ++k) {
                const auto &[name, port] = children[k];
                const int value = k % 3 == 0;
                section += QStringLiteral("<%1 portID=\"%2\"><Value>%3</Value></%1>").arg(name).arg(port).arg(value);
                values << QStringLiteral("%1%2=%3").arg(name).arg(port).arg(type == 0x0801 && name == u"DI" ? 0 : value);
            }
            QTest::newRow(tag) << type << QStringLiteral("<Monitoring>%1</Monitoring>").arg(section) << values;
        };
        std::vector<std::pair<QString, int>> inputs, outputs, mixed;
        for (int port = 0; port < 16; ++port) {
            inputs.emplace_back(QStringLiteral("DI"), port);
            if (port < 8)
                outputs.emplace_back(QStringLiteral("DO"), port);
            if (port < 4) {
                mixed.emplace_back(QStringLiteral("DO"), port);
                mixed.emplace_back(QStringLiteral("DI"), port);
            }
        }
        row("DI-16", 0x0301, inputs);
        row("DO-8", 0x0401, outputs);
        row("DO4-DI4", 0x0801, mixed);
    }

    // A monitoring file opened at start, no connection: the window saves what the file gave, as it
    // always did. (A configuration file does not load into a window without a module: it opens in the
    // monitoring mode.)
    void fileWithoutModuleIsSaved()
    {
        QFETCH(int, type);
        QFETCH(QString, section);
        QFETCH(QStringList, saved);
        const QString opened = WriteFile(QStringLiteral("opened.zvval"), type, section);
        QVERIFY(!opened.isEmpty());
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(opened);
        ZV_TRY_VERIFY(Window() != nullptr);
        QVERIFY(!Window()->GetDevice()->Link);

        // The shell's save command takes its state at the next link event only; it hands the save to
        // the window as this does.
        const QString path = FTemp.filePath(QStringLiteral("saved-%1.zvval").arg(QTest::currentDataTag()));
        F.Calls.clear();
        TDeviceForm::SetSaveFileNameHook([this, path](auto &&...) {
            ++FNamesAsked;
            return path;
        });
        Window()->SaveToFile();
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FNamesAsked, 1);
        QCOMPARE(MonitoringOf(path), saved);
    }
};

QTEST_MAIN(TestDiscreteUnreadValues)
#include "tst_DiscreteUnreadValues.moc"
