#include "RecordingWindowServices.h"
#include "RegisterRuns.h"
#include "UserInput.h"
#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "link/AutonomousConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The "Configuration" section of a device file, attributes in name order, so that two saves of the
// same values compare equal.
QString ConfigurationSection(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return {};
    QString text;
    const std::function<void(const QDomNode &)> walk = [&](const QDomNode &node) {
        if (node.isText()) {
            text += node.nodeValue() + u'|';
            return;
        }
        text += node.nodeName() + u'(';
        const QDomNamedNodeMap attributes = node.attributes();
        QStringList pairs;
        for (int i = 0; i < attributes.count(); ++i)
            pairs << attributes.item(i).nodeName() + u'=' + attributes.item(i).nodeValue();
        pairs.sort();
        text += pairs.join(u',') + u')';
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
            walk(child);
    };
    walk(document.documentElement().firstChildElement(QStringLiteral("Device")).firstChildElement(QStringLiteral("Configuration")));
    return text;
}

// A model whose configuration is the interface settings.
class TInterfaceModel : public TDevice
{
public:
    using TDevice::TDevice;
    int32_t PortSpeed = 0;
    int32_t PortAddress = 1;

    void SaveConfigurationXml(TDeviceElement section) override
    {
        section.SetAttribute("PortSpeed", QString::number(PortSpeed));
        section.SetAttribute("PortAddress", QString::number(PortAddress));
    }
    bool LoadConfigurationXml(QDomElement section) override
    {
        const auto speed = FileInteger(section.attribute("PortSpeed"), 0, 8);
        const auto address = FileInteger(section.attribute("PortAddress"), 1, 247);
        PortSpeed = int32_t(speed);
        PortAddress = int32_t(address);
        return true;
    }
};

// The smallest module window: the interface frame shows the model's configuration.
class TInterfaceForm : public TDeviceForm
{
public:
    explicit TInterfaceForm(TWindowServices &services, QWidget *parent = nullptr)
        : TDeviceForm(services, parent)
    {
        InterfaceOptions = new TFrameInterfaceOptions(this);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(InterfaceOptions);
    }

    void SetDevice(std::shared_ptr<TDevice> device) override
    {
        Model = std::dynamic_pointer_cast<TInterfaceModel>(device);
        Model->OnConfiguration = [this] { UpdateConfigurationView(); };
        InterfaceOptions->SetEnabled(Model->WorkMode == WorkModeConfiguration || Model->WorkMode == WorkModeAdjustment);
        UpdateConfigurationView();
    }
    std::shared_ptr<TDevice> GetDevice() override { return Model; }
    void ShowMonitoring() override {}
    void SelectPageForMode() override {}
    void LoadFromFile(const TDeviceFile &file) override { LoadResult = Model->LoadConfigurationFile(file); }
    void SaveToFile() override
    {
        Model->PortSpeed = InterfaceOptions->GetBaudRate();
        Model->PortAddress = InterfaceOptions->edAddress->text().toInt();
        SaveResult = Model->SaveConfigurationFile(SavePath);
    }

    void UpdateConfigurationView()
    {
        InterfaceOptions->SetBaudRate(Model->PortSpeed);
        InterfaceOptions->edAddress->setText(QString::number(Model->PortAddress));
    }

    TFrameInterfaceOptions *InterfaceOptions = nullptr;
    std::shared_ptr<TInterfaceModel> Model;
    QString SavePath;
    bool LoadResult = false;
    bool SaveResult = false;
};

// A model whose write or file carries registers 8-9 (speed, address), 124 (delay), 125 (the bits of
// two boxes), 126 (a pair of radio buttons), 127-128 (a grid cell) and 130, which no control shows.
class TWordsModel : public TDevice
{
public:
    using TDevice::TDevice;
    std::vector<TRegisterBlock> CalibrationBlocks() const override { return {{8, 2}, {124, 5}, {130}}; }
};

// A model that holds what it writes: its acknowledged writes queued since it was made give it their
// words.
class TKeepingModel : public TDevice
{
public:
    using TDevice::TDevice;
    void ProcessWrite(const TConnectionQueueElement &write) override
    {
        if (QueuedSinceMade(write))
            TakenFromWrite(write);
    }
};

// An identification reply: 8 words from 0.
TConnectionQueueElement Identification(uint16_t moduleId, uint32_t serialNumber)
{
    TConnectionQueueElement reply = TConnectionQueueElement::Read(0, 8);
    reply.Data = {moduleId, uint16_t(serialNumber), uint16_t(serialNumber >> 16), 0, 0, 1, 0, 0};
    return reply;
}

TConnectionQueueElement Reply(uint16_t address, uint16_t count)
{
    TConnectionQueueElement reply = TConnectionQueueElement::Read(address, count);
    reply.Data.assign(count, 1);
    return reply;
}

} // namespace

class TestDeviceForm : public QObject
{
    Q_OBJECT

private slots:
    // A word counts as given when the module's reply, a file or an acknowledged write gave it to the
    // model, or when every control that shows it on the page holds a value the user gave there; the
    // model's initial value never does. A word no control on the page shows, or shows where the user
    // cannot change it, needs a read, and the refusal then says so (Typeable).
    void missingWords()
    {
        TRecordingWindowServices services;
        TInterfaceForm form(services);
        auto *boxA = new QCheckBox(&form), *boxB = new QCheckBox(&form);
        auto *group = new QWidget(&form);
        auto *on = new QRadioButton(group), *off = new QRadioButton(group);
        auto *grid = new QTableWidget(1, 1, &form);
        grid->setObjectName(QStringLiteral("grid"));
        grid->setItem(0, 0, new QTableWidgetItem);
        form.layout()->addWidget(boxA);
        form.layout()->addWidget(boxB);
        form.layout()->addWidget(group);
        form.layout()->addWidget(grid);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        auto model = std::make_shared<TWordsModel>(CreateLink<TAutonomousConnection>(uint16_t(0x0301)));
        const auto show = [&] {
            form.InterfaceOptions->ShowSettings(*model, {7, 17, 10}, 124);
            UnknownValue::Show(boxA, *model, {125}, true);
            UnknownValue::Show(boxB, *model, {125}, false);
            UnknownValue::Show(on, *model, {126}, true);
            UnknownValue::Show(off, *model, {126}, false);
            UnknownValue::Show(grid->item(0, 0), *model, {127, 2}, QStringLiteral("5"));
        };
        // The runs, and "typeable" when the user can give every one of them on the page.
        const auto missing = [&] {
            const UnknownValue::TMissing m = UnknownValue::Missing(*model, model->CalibrationBlocks(), &form);
            return RunsText(m.Words) + (m.Typeable && !m.empty() ? QStringLiteral(" typeable") : QString());
        };
        show();
        QCOMPARE(missing(), QStringLiteral("8+2 124+5 130+1"));

        // The user gives the address, the delay, one of the two boxes, a radio choice and the cell.
        QCOMPARE(UserInput::Input(&form, QStringLiteral("edit|edAddress|17")), QString());
        QCOMPARE(UserInput::Input(&form, QStringLiteral("edit|edRS485Delay|0")), QString());
        UserInput::ClickButton(boxA);
        UserInput::ClickButton(off);
        QCOMPARE(UserInput::Input(&form, QStringLiteral("cell|grid|0|0|3")), QString());
        QCOMPARE(missing(), QStringLiteral("8+1 125+1 130+1"));
        UserInput::ClickButton(boxB);
        QCOMPARE(missing(), QStringLiteral("8+1 130+1"));

        // The module's replies give 8 and 130: what is left, the user can give on the page.
        model->HandleReply(Reply(8, 2));
        model->HandleReply(Reply(130, 1));
        QCOMPARE(missing(), QString());
        // A value typed stays the user's where the page no longer takes it; a word shown unknown where
        // the user cannot give it (a disabled, hidden or read-only control) needs a read, and the
        // refusal says so.
        boxB->setEnabled(false);
        grid->hide();
        QCOMPARE(missing(), QString());
        show();
        QCOMPARE(missing(), QStringLiteral("124+5"));
        grid->show();
        QCOMPARE(missing(), QStringLiteral("124+5 typeable"));
        form.InterfaceOptions->edRS485Delay->setReadOnly(true);
        QCOMPARE(missing(), QStringLiteral("124+5"));
        form.InterfaceOptions->edRS485Delay->setReadOnly(false);
        boxB->setEnabled(true);

        // Shown again, every control shows the model's value.
        show();
        QCOMPARE(missing(), QStringLiteral("124+5 typeable"));
        QCOMPARE(form.InterfaceOptions->edAddress->text(), QStringLiteral("17"));
        QVERIFY(form.InterfaceOptions->edRS485Delay->text().isEmpty());
        QCOMPARE(boxA->checkState(), Qt::PartiallyChecked);

        // A model without a link (a file shown) saves what it shows.
        const TWordsModel unlinked;
        QCOMPARE(RunsText(UnknownValue::Missing(unlinked, unlinked.CalibrationBlocks(), &form).Words), QString());
    }

    // A write the module acknowledged gives the model its words only when the model says it holds
    // them (TakenFromWrite), and only the words no later write replaces; a model made after the write
    // was queued holds its predecessor's values, not the written ones (QueuedSinceMade).
    void acknowledgedWriteGivesItsWords()
    {
        const auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        auto earlier = std::make_shared<TKeepingModel>(link);
        TConnectionQueueElement write = TConnectionQueueElement::Write(124, {1, 2, 3});
        QVERIFY(link->AddCommand(write, &write.Id));
        write.WrittenSince = {false, true, false};
        auto later = std::make_shared<TKeepingModel>(link);
        later->HandleWrite(write);
        QVERIFY(!later->Given(124) && !later->Given(126));
        earlier->HandleWrite(write);
        QCOMPARE(RunsText(earlier->Unread({{124, 3}})), QStringLiteral("125+1"));
        // A model that keeps nothing from its writes is given nothing by them.
        TWordsModel plain(link);
        plain.HandleWrite(write);
        QVERIFY(!plain.Given(124));
    }

    // Whether a window that showed `previous` shows a model afresh: on another link, or when an
    // identification on the same link found another module (module ID, or a serial number that is
    // neither the one known nor a factory number the module acknowledged).
    void newOnLink_data()
    {
        QTest::addColumn<uint16_t>("moduleId");
        QTest::addColumn<uint32_t>("serialNumber");
        QTest::addColumn<uint32_t>("written");      // the factory number the module acknowledged; 0: none
        QTest::addColumn<bool>("sameLink");
        QTest::addColumn<bool>("afresh");
        QTest::newRow("same module") << uint16_t(0x0301) << 7u << 0u << true << false;
        QTest::newRow("another module ID") << uint16_t(0x0801) << 7u << 0u << true << true;
        QTest::newRow("another serial number") << uint16_t(0x0301) << 8u << 0u << true << true;
        QTest::newRow("factory number written") << uint16_t(0x0301) << 8u << 8u << true << false;
        QTest::newRow("another factory number written") << uint16_t(0x0301) << 9u << 8u << true << true;
        QTest::newRow("another link") << uint16_t(0x0301) << 7u << 0u << false << true;
    }

    void newOnLink()
    {
        QFETCH(uint16_t, moduleId);
        QFETCH(uint32_t, serialNumber);
        QFETCH(uint32_t, written);
        QFETCH(bool, sameLink);
        QFETCH(bool, afresh);
        const auto link = CreateLink<TAutonomousConnection>(uint16_t(0x0301));
        // The window's model, made from the connection's first identification.
        TDevice identifying;
        identifying.ParseIdentification(Identification(0x0301, 7));
        TDevice previous(link, &identifying);
        if (written) {
            TConnectionQueueElement write = TConnectionQueueElement::Write(TDevice::RegSerialNumber,
                                                                           {uint16_t(written), uint16_t(written >> 16)});
            previous.HandleWrite(write);
        }
        // The identification of a work-mode switch goes into the current model, the window's.
        previous.ParseIdentification(Identification(moduleId, serialNumber));
        const TDevice model(sameLink ? link : CreateLink<TAutonomousConnection>(uint16_t(0x0301)), &previous);
        QCOMPARE(UnknownValue::NewOnLink(&previous, model), afresh);
        QVERIFY(UnknownValue::NewOnLink(nullptr, model));
    }

    void frameControls()
    {
        TFrameInterfaceOptions frame;
        for (const char *name : {"gbConfig", "lblBaudrate", "cbSpeed", "lblRS485Delay", "lblAddress", "edAddress",
                                 "edRS485Delay"})
            QVERIFY2(frame.findChild<QWidget *>(name), name);
        QCOMPARE(frame.gbConfig->title(), QStringLiteral(" Интерфейс: "));
        QCOMPARE(frame.lblBaudrate->text(), QStringLiteral("Скорость, бод:"));
        QCOMPARE(frame.lblAddress->text(), QStringLiteral("Адрес модуля:"));
        QVERIFY(frame.lblRS485Delay->text().startsWith(QStringLiteral("Задержка ответа \n")));
        QVERIFY(frame.lblRS485Delay->text().endsWith(QStringLiteral("по Modbus, мс:")));

        QStringList texts;
        for (int i = 0; i < frame.cbSpeed->count(); ++i)
            texts << frame.cbSpeed->itemText(i);
        QCOMPARE(texts, (QStringList{"2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
        QCOMPARE(frame.cbSpeed->currentIndex(), 0);
        QCOMPARE(frame.GetBaudRate(), 0);
        QVERIFY(!frame.cbSpeed->isEnabled());
    }

    void speedCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "2400";
        QTest::newRow("1") << 1 << "4800";
        QTest::newRow("2") << 2 << "9600";
        QTest::newRow("3") << 3 << "14400";
        QTest::newRow("4") << 4 << "19200";
        QTest::newRow("5") << 5 << "38400";
        QTest::newRow("7") << 7 << "57600";
        QTest::newRow("8") << 8 << "115200";
        // Codes without an entry keep the selection (here "9600").
        QTest::newRow("6") << 6 << "";
        QTest::newRow("9") << 9 << "";
        QTest::newRow("-1") << -1 << "";
        QTest::newRow("a baud rate") << 57600 << "";
    }

    void speedCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        TFrameInterfaceOptions frame;
        frame.SetBaudRate(2);
        frame.SetBaudRate(code);
        if (text.isEmpty()) {
            QCOMPARE(frame.cbSpeed->currentText(), QStringLiteral("9600"));
            QCOMPARE(frame.GetBaudRate(), 2);
        } else {
            QCOMPARE(frame.cbSpeed->currentText(), text);
            QCOMPARE(frame.GetBaudRate(), code);
        }
    }

    void userChoosesSpeed()
    {
        TFrameInterfaceOptions frame;
        frame.SetEnabled(true);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.cbSpeed->setFocus();
        QTest::keyClick(frame.cbSpeed, Qt::Key_End);
        QCOMPARE(frame.cbSpeed->currentText(), QStringLiteral("115200"));
        QCOMPARE(frame.GetBaudRate(), 8);
        QTest::keyClick(frame.cbSpeed, Qt::Key_Up);
        QCOMPARE(frame.GetBaudRate(), 7);
    }

    void enabling()
    {
        TFrameInterfaceOptions frame;
        const QList<QWidget *> controls{frame.lblBaudrate, frame.cbSpeed, frame.edAddress, frame.edRS485Delay,
                                        frame.lblAddress, frame.lblRS485Delay};
        frame.SetEnabled(true);
        QVERIFY(frame.GetEnabled());
        for (QWidget *control : controls)
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        frame.SetEnabled(false);
        QVERIFY(!frame.GetEnabled());
        for (QWidget *control : controls)
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(frame.gbConfig->isEnabled());
        QVERIFY(frame.isEnabled());
    }

    void deviceFileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");   // -1: not a device file
        QTest::newRow("monitoring") << "/tmp/a.zvval" << int(TDeviceFileKind::Monitoring);
        QTest::newRow("configuration, upper case") << "/tmp/A.ZVCONF" << int(TDeviceFileKind::Configuration);
        QTest::newRow("adjustment, mixed case") << "b.ZvCal" << int(TDeviceFileKind::Calibration);
        QTest::newRow("two dots") << "c.zvconf.zvval" << int(TDeviceFileKind::Monitoring);
        QTest::newRow("other extension") << "d.xml" << -1;
        QTest::newRow("extension as name") << "/tmp/zvval" << -1;
        QTest::newRow("longer extension") << "e.zvcalx" << -1;
    }

    void deviceFileKinds()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const auto found = DeviceFileKindOf(name);
        QCOMPARE(found ? int(*found) : -1, kind);
    }

    void frameSettingsShownAndReadChecked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<bool>("taken");
        QTest::newRow("limits low") << "1" << "0" << true;
        QTest::newRow("limits high") << "247" << "65535" << true;
        QTest::newRow("address 0") << "0" << "5" << false;
        QTest::newRow("address 248") << "248" << "5" << false;
        QTest::newRow("delay past 16 bits") << "4" << "65536" << false;
        QTest::newRow("empty address") << "" << "5" << false;
    }

    void frameSettingsShownAndReadChecked()
    {
        QFETCH(QString, address);
        QFETCH(QString, delay);
        QFETCH(bool, taken);
        TFrameInterfaceOptions frame;
        frame.ShowSettings({7, 12, 34});
        QCOMPARE(frame.cbSpeed->currentText(), QStringLiteral("57600"));
        QCOMPARE(frame.edAddress->text(), QStringLiteral("12"));
        QCOMPARE(frame.edRS485Delay->text(), QStringLiteral("34"));

        frame.edAddress->setText(address);
        frame.edRS485Delay->setText(delay);
        TInterfaceSettings settings{1, 2, 3};
        QCOMPARE(frame.ReadSettings(settings), taken);
        if (taken) {
            QCOMPARE(settings.PortSpeed, uint16_t(7));
            QCOMPARE(settings.PortAddress, uint16_t(address.toUInt()));
            QCOMPARE(settings.PortSwDelay, uint16_t(delay.toUInt()));
        } else {
            QCOMPARE(settings.PortSpeed, uint16_t(1));
            QCOMPARE(settings.PortAddress, uint16_t(2));
            QCOMPARE(settings.PortSwDelay, uint16_t(3));
        }
    }

    // Over the module catalog: a window's configuration controls go into its model only once the
    // save dialog is confirmed; a cancelled dialog leaves the model as it was.
    void configurationStoredOnlyWhenSaveConfirmed_data()
    {
        QTest::addColumn<int>("moduleId");
        for (uint16_t moduleId : KnownModuleIds()) {
            const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(moduleId);
            if (row && row->CreateForm && row->CreateModel)
                QTest::addRow("0x%04x", moduleId) << int(moduleId);
        }
    }

    void configurationStoredOnlyWhenSaveConfirmed()
    {
        QFETCH(int, moduleId);
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(uint16_t(moduleId));
        TRecordingWindowServices services;
        std::unique_ptr<TDeviceForm> form(row->CreateForm(services));
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        TDevice identifying;
        identifying.ModuleId = moduleId;
        identifying.WorkMode = WorkModeConfiguration;
        const std::shared_ptr<TDevice> model = row->CreateModel(nullptr, &identifying);
        form->SetDevice(model);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The configuration as a reply brings it: the controls show the model's values.
        QVERIFY(model->OnConfiguration);
        model->OnConfiguration();
        auto *page = form->findChild<QWidget *>(QStringLiteral("tsConfig"));
        auto *options = form->findChild<TFrameInterfaceOptions *>();
        if (!page || !options || !page->isAncestorOf(options))
            QSKIP("no interface settings on a configuration page");
        for (TPageControl *tabs : form->findChildren<TPageControl *>())
            if (tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
        QVERIFY(page->isVisible());

        QTemporaryDir dir;
        const QString before = dir.filePath(QStringLiteral("before.zvconf"));
        const QString after = dir.filePath(QStringLiteral("after.zvconf"));
        const QString saved = dir.filePath(QStringLiteral("saved.zvconf"));
        QVERIFY(model->SaveConfigurationFile(before));
        options->edAddress->setText(options->edAddress->text() == QStringLiteral("77") ? QStringLiteral("78")
                                                                                       : QStringLiteral("77"));
        QString asked;
        TDeviceForm::SetSaveFileNameHook([&](const QString &title, auto &&...) {
            asked = title;
            return QString();
        });
        form->SaveToFile();
        QVERIFY2(services.Balloons.isEmpty(), qPrintable(services.Balloons.value(0).Text));
        QCOMPARE(asked, QStringLiteral("Сохранить конфигурацию"));
        QVERIFY(model->SaveConfigurationFile(after));
        QCOMPARE(ConfigurationSection(after), ConfigurationSection(before));

        TDeviceForm::SetSaveFileNameHook([&](auto &&...) { return saved; });
        form->SaveToFile();
        TDeviceForm::SetSaveFileNameHook({});
        // A confirmed dialog stores the edit.
        QVERIFY(QFile::exists(saved));
        QVERIFY(ConfigurationSection(saved) != ConfigurationSection(before));
    }

    void windowInMdiAreaShowsLoadsAndSaves()
    {
        QTemporaryDir dir;
        QMdiArea area;
        area.resize(800, 600);
        TRecordingWindowServices services;
        auto *form = new TInterfaceForm(services);
        QMdiSubWindow *sub = area.addSubWindow(form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        sub->showMaximized();
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        auto identifying = std::make_shared<TDevice>();
        identifying->ModuleId = 0x0301;
        identifying->WorkMode = WorkModeConfiguration;
        auto model = std::make_shared<TInterfaceModel>(nullptr, identifying.get());
        model->PortSpeed = 5;
        model->PortAddress = 17;
        TDeviceForm *base = form;
        base->SetDevice(model);
        QCOMPARE(base->GetDevice(), std::shared_ptr<TDevice>(model));
        QVERIFY(form->InterfaceOptions->cbSpeed->isEnabled());
        QCOMPARE(form->InterfaceOptions->cbSpeed->currentText(), QStringLiteral("38400"));
        QCOMPARE(form->InterfaceOptions->edAddress->text(), QStringLiteral("17"));

        // What the user sets is saved; a file loaded later comes back into the frame.
        form->InterfaceOptions->SetBaudRate(8);
        form->InterfaceOptions->edAddress->setText("33");
        form->SavePath = dir.filePath("interface.zvconf");
        base->SaveToFile();
        QVERIFY(form->SaveResult);

        form->InterfaceOptions->SetBaudRate(0);
        form->InterfaceOptions->edAddress->setText("1");
        base->LoadFromFile(form->SavePath);
        QVERIFY(form->LoadResult);
        QCOMPARE(form->InterfaceOptions->cbSpeed->currentText(), QStringLiteral("115200"));
        QCOMPARE(form->InterfaceOptions->edAddress->text(), QStringLiteral("33"));
        const auto header = ReadDeviceFileHeader(form->SavePath);
        QVERIFY(header);
        QCOMPARE(header->ModuleId, 0x0301);

        // Closing the window releases its share of the model.
        std::weak_ptr<TDevice> weak = model;
        model.reset();
        sub->close();
        delete sub;
        QVERIFY(weak.expired());
    }
};

QTEST_MAIN(TestDeviceForm)
#include "tst_DeviceForm.moc"
