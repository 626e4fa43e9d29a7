// The discrete windows through the main window against the simulated module, its reads refused: the
// factory number of the adjustment page shows that it is unknown and is not written until read or
// typed; a configuration or monitoring file is not saved while a value it would carry was never read,
// and the refusal names the registers before a file name is asked; what the user typed counts. A
// window without a module (a file opened at start) saves what it shows.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "platform/BalloonHint.h"

#include <QAction>
#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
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

    // The safe states never read: the file waits for every box of register 126 that the user has not
    // set yet, then holds what was read (the interface) and what was typed and set (the rest).
    void typedValuesAreSaved()
    {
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

        const QString path = FTemp.filePath(QStringLiteral("typed.zvconf"));
        F.Calls.clear();
        Save(path);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(F.BoxTexts(), QStringList{SaveAgain(QStringLiteral("Конфигурация не прочитана"), "регистр 126")});

        // Every box once (on), the second and the timer switch once more (off).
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
        F.Calls.clear();
        Save(path);
        QCOMPARE(F.BoxTexts(), QStringList{});
        QCOMPARE(FNamesAsked, 1);
        QCOMPARE(ConfigurationOf(path), (QStringList{"DOSafePos=33021", "DOSafeTimeOut=2500", "PortAddress=17",
                                                     "PortSpeed=7", "PortSwDelay=25"}));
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
