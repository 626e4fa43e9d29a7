// The configuration page's "Записать" of every module window in the catalog, through the main window
// against the simulated module in configuration mode: while a block of the configuration was never
// read from the module, the write sends nothing and names the block; once "Обновить" has read it, the
// write sends back what the module holds. A configuration file opened meanwhile stands in only for
// the words it carries.
#include "DeviceFileSections.h"
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RegisterRuns.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/TimedWriteSequence.h"

#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr uint32_t ModuleSerial = 4242;

struct TRefusedBlock
{
    uint16_t Address;
    uint16_t Count;
    std::vector<uint16_t> Held;     // what the module holds from Address on
    // The words of the block that the configuration write takes from the model, when not all: the
    // others it sends as 0 whatever the module holds.
    std::vector<TRegisterBlock> Unread = {};
};

// Per window: the blocks whose reads the test refuses, one row each. The interface's response delay
// (124, 220 on the AI-8) is on every configuration page that has the interface frame.
const std::multimap<uint16_t, TRefusedBlock> &RefusedBlocks()
{
    static const std::multimap<uint16_t, TRefusedBlock> blocks{
        {0x0101, {200, 100, {2, 2, 2, 2, 2, 2, 2, 2}, {{200, 8}, {240, 32}}}},
        {0x0102, {200, 100, {3, 3, 3, 3, 3, 3, 3, 3}, {{200, 8}, {240, 32}}}},
        {0x0301, {124, 1, {10}}},
        {0x0401, {124, 3, {10}}},
        {0x0801, {124, 3, {10}}},
        {0x0501, {220, 1, {10}}},
        {0x0601, {124, 1, {10}}},
        {0x0601, {44, 6, {1000, 2000, 3000, 4000, 1, 5}}},
        {0x1001, {124, 1, {10}}},
        {0x1001, {26, 11, {100, 200, 300, 400, 0, 0, 0, 0, 0, 1, 5}, {{26, 4}, {35, 2}}}},
        {0x0701, {124, 1, {10}}},
        {0x0901, {124, 1, {10}}},
        {0x1101, {124, 1, {10}}},
        {0x1101, {466, 3, {3, 3, 3}}},
    };
    return blocks;
}

using TWords = std::pair<uint16_t, std::vector<uint16_t>>;    // words from an address

// A configuration file opened while every read of one block is refused: what stays unread after it
// (then "Записать" writes nothing), or what the module holds after "Записать".
struct TFileCase
{
    const char *Name;
    uint16_t ModuleId;
    TRefusedBlock Refused;
    QString Section;
    const char *Unread;             // as "Записать" names it; empty: it writes
    std::vector<TWords> Written;
    std::vector<TWords> Module;     // more of what the module holds
    // Whether the page takes every unread word as input (the schemes of thermocouples are hidden).
    bool Typeable = true;
};

QString Without(QString section, const QString &pattern)
{
    return section.remove(QRegularExpression(pattern));
}

const std::vector<TFileCase> &FileCases()
{
    using namespace DeviceFileSections;
    static const std::vector<TFileCase> cases{
        // The file has no safe timer switch and time-out.
        {"AO-4U safe values", 0x1001, {26, 11, {100, 200, 300, 400, 0, 0, 0, 0, 0, 1, 5}, {{26, 4}, {35, 2}}},
         QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" AO1Mode=\"0\" AO2Mode=\"0\" "
                        "AO3Mode=\"0\" AO4Mode=\"0\" AO1Safe=\"11\" AO2Safe=\"22\" AO3Safe=\"33\" AO4Safe=\"44\"/>"),
         "регистры 35–36", {}, {}},
        {"AO-4U modes", 0x1001, {10, 4, {5, 5, 5, 5}},
         QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" AO1Mode=\"0\" AO2Mode=\"1\" "
                        "AO3Mode=\"2\" AO4Mode=\"3\" AO1Safe=\"11\" AO2Safe=\"22\" AO3Safe=\"33\" AO4Safe=\"44\"/>"),
         "", {{10, {0, 1, 2, 3}}, {26, {11, 22, 33, 44, 0, 0, 0, 0, 0, 1, 5}}}, {{35, {1, 5}}}},
        // An AO-4 file carries the interface only.
        {"AO-4 safe states", 0x0601, {44, 6, {1000, 2000, 3000, 4000, 1, 5}}, DiscreteConfiguration("2", "4"),
         "регистры 44–49", {}, {}},
        {"TP schemes, older file", 0x0701, {98, 4, {1, 1, 1, 1}},
         Without(ThermalConfiguration("3"), QStringLiteral(" SensorTypeConn\\d=\"0\"")), "регистры 98–101", {}, {}, false},
        {"TP schemes", 0x0701, {98, 4, {1, 1, 1, 1}}, ThermalConfiguration("3"), "",
         {{11, {3, 5, 6, 7}}, {98, {0, 0, 0, 0}}}, {}},
        {"M1-3 seven inputs", 0x0101, {200, 100, std::vector<uint16_t>(8, 1), {{200, 8}, {240, 32}}},
         Without(ControllerConfiguration("0", "100"), QStringLiteral("<AnalogInput portID=\"7\">.*</AnalogInput>")),
         "регистры 207, 254–255, 270–271", {}, {}},
        {"AI-8 seven inputs", 0x0501, {139, 32, std::vector<uint16_t>(32, 1)},
         Without(AI8Configuration("0", "0"), QStringLiteral("<AI portID=\"7\">.*</AI>")), "регистры 167–170", {}, {}},
        {"DO-8 safe state", 0x0401, {124, 3, {10, 20, 30}},
         QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" DOSafeTimeOut=\"700\" "
                        "DOSafePos=\"129\"/>"),
         "", {{124, {5, 700, 129}}}, {}},
        {"P1 frequency filters", 0x1101, {466, 3, {3, 3, 3}}, PowerMeterConfiguration("0", "2.5"), "",
         {{466, {1, 3, 3}}}, {}},
    };
    return cases;
}

QString IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0'));
}

QString RegistersText(const std::vector<TRegisterBlock> &runs)
{
    QStringList names;
    int words = 0;
    for (const TRegisterBlock &run : runs) {
        words += run.Count;
        names << (run.Count == 1 ? QString::number(run.Address)
                                 : QStringLiteral("%1–%2").arg(run.Address).arg(run.Address + run.Count - 1));
    }
    return (words == 1 ? QStringLiteral("регистр ") : QStringLiteral("регистры ")) + names.join(QStringLiteral(", "));
}

} // namespace

class TestConfigurationWriteCatalog : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    // The refused reads of RefuseBlock go on while it holds.
    std::shared_ptr<std::atomic<bool>> FFaulty;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }

    template <class T>
    T *Child(const char *name) const
    {
        return Window()->findChild<T *>(QLatin1String(name));
    }

    // Opens a device file as a user does: Ctrl+O in the main window, the file chosen in the open
    // dialog, "Продолжить" in the file's information box.
    void OpenWithCtrlO(const QString &path)
    {
        bool chosen = false;
        bool confirmed = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                files->selectFile(path);
                static_cast<QDialog *>(files)->accept();
                chosen = true;
            } else if (auto *info = qobject_cast<QDialog *>(modal); info && info->objectName() == u"formDataInfoBox") {
                if (auto *button = info->findChild<QPushButton *>(QStringLiteral("btnContinue")))
                    UserInput::ClickButton(button);
                confirmed = true;
            }
        });
        driver.start(5);
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
        // The file is loaded before the key's handling returns.
        PressKey(F.Window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(chosen && confirmed);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }

    void init() { QVERIFY(F.CreateShown()); }
    void cleanup() { F.Destroy(); }

    void unreadBlockIsNotWritten_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<uint16_t>>("held");
        QTest::addColumn<std::vector<TRegisterBlock>>("unread");
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows()) {
            if (!row.CreateForm || !row.CreateModel)
                continue;
            const auto [first, last] = RefusedBlocks().equal_range(row.ModuleId);
            // A window added to the catalog gets a row here, or this row fails.
            if (first == last)
                QTest::newRow(qPrintable(IdText(row.ModuleId) + QStringLiteral(" unlisted")))
                    << int(row.ModuleId) << -1 << 0 << std::vector<uint16_t>{} << std::vector<TRegisterBlock>{};
            for (auto it = first; it != last; ++it)
                QTest::newRow(qPrintable(IdText(row.ModuleId) + u' ' + QString::number(it->second.Address)))
                    << int(row.ModuleId) << int(it->second.Address) << int(it->second.Count) << it->second.Held
                    << it->second.Unread;
        }
    }

    void unreadBlockIsNotWritten()
    {
        QFETCH(int, moduleId);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(std::vector<uint16_t>, held);
        QFETCH(std::vector<TRegisterBlock>, unread);
        QVERIFY2(address >= 0, "no configuration block of this window is listed in RefusedBlocks()");
        SimulatedModule module;
        CheckUnreadBlock(module, SimulatedModule::Fault::Exception,
                         {uint16_t(moduleId), {uint16_t(address), uint16_t(count), held, unread}},
                         [&] { ConnectTcpThroughDialog(F.Window, module.Port()); });
    }

    // Over RTU, the power meter's frequency filters answered only after the time-out.
    void lateBlockOverRtuIsNotWritten()
    {
        SocatPtyPair pair;
        QVERIFY2(pair.IsValid(), "socat did not make a pty pair");
        SimulatedModule module(pair.ServerEnd(), 1);
        QVERIFY(module.IsRunning());
        module.SetLateBy(600);
        // The program stores its settings when it closes: the next test gets the catalog's own.
        const auto restore = qScopeGuard([this] {
            F.Destroy();
            QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
        });
        F.Window->FOptions->Timeout = 400;
        CheckUnreadBlock(module, SimulatedModule::Fault::Late, {0x1101, {466, 3, {3, 3, 3}}},
                         [&] { ConnectRtuFromDialog(F.Window, pair.ClientEnd(), 1); });
    }

    // A configuration file opened (Ctrl+O) while every read of one block is refused gives the model
    // only the words it carries: "Записать" still writes nothing and names the words the file left
    // out; where the file carries the whole block, it writes the file's values and the module's other
    // words as they were read.
    void fileStandsInOnlyForItsWords_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < FileCases().size(); ++i)
            QTest::newRow(FileCases()[i].Name) << int(i);
    }

    void fileStandsInOnlyForItsWords()
    {
        QFETCH(int, index);
        const TFileCase &c = FileCases()[size_t(index)];
        SimulatedModule module;
        for (const auto &[address, words] : c.Module)
            module.SetRegisters(address, words);
        // The module's interface settings are the file's: the write changes no address.
        RefuseBlock(module, SimulatedModule::Fault::Exception, {c.ModuleId, c.Refused}, {2, 4},
                    [&] { ConnectTcpThroughDialog(F.Window, module.Port()); });
        if (QTest::currentTestFailed())
            return;
        const QString path = FTemp.filePath(QStringLiteral("given.zvconf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(DeviceFileSections::FileText(c.ModuleId, c.Section).toUtf8());
        file.close();
        F.Calls.clear();
        OpenWithCtrlO(path);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(F.BoxTexts(), QStringList{});

        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteConfig");
        auto *sequence = Window()->findChild<TTimedWriteSequence *>();
        TConnectionInterface &link = *Window()->GetDevice()->Link;
        if (*c.Unread) {
            const QString text = QStringLiteral("Конфигурация не прочитана из модуля: %1. %2")
                                     .arg(QString::fromUtf8(c.Unread), c.Typeable ? TDeviceForm::TypeOrWriteAgainText
                                                                                  : TDeviceForm::WriteAgainText);
            QCOMPARE(F.BoxTexts(), QStringList{text});
            QVERIFY(F.LogHas(text));
            QVERIFY(!sequence || !sequence->IsRunning());
            QVERIFY(AllReceived(link, module));
            QCOMPARE(Writes(module), QStringList{});
            QCOMPARE(module.Registers(c.Refused.Address, uint16_t(c.Refused.Held.size())), c.Refused.Held);
            return;
        }
        for (const auto &[address, words] : c.Written)
            QVERIFY2(module.WaitForRequest(SimulatedModule::Write(address)),
                     qPrintable((F.BoxTexts() + F.LogLines() + Writes(module)).join(u'\n')));
        ZV_TRY_VERIFY(!sequence || !sequence->IsRunning());
        QVERIFY(AllReceived(link, module));
        for (const auto &[address, words] : c.Written)
            QCOMPARE(module.Registers(address, uint16_t(words.size())), words);
    }

    // Which words each model's configuration file gives it: a whole file of each catalog model loaded
    // into a model never read leaves only the words no file carries; a file refused half-way gives none.
    void fileGivesTheWordsItCarries_data()
    {
        using namespace DeviceFileSections;
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<std::vector<TRegisterBlock>>("unread");
        const QString outputs = QStringLiteral("<Configuration PortSpeed=\"2\" PortAddress=\"4\" PortSwDelay=\"5\" "
                                               "DOSafeTimeOut=\"700\" DOSafePos=\"129\"/>");
        const std::map<uint16_t, std::pair<QString, std::vector<TRegisterBlock>>> whole{
            {0x0101, {ControllerConfiguration("0", "100"), {}}},
            {0x0102, {ControllerConfiguration("0", "100"), {}}},
            {0x0301, {DiscreteConfiguration("2", "4"), {}}},
            {0x0401, {outputs, {}}},
            {0x0801, {outputs, {}}},
            {0x0501, {AI8Configuration("0", "0"), {}}},
            {0x0601, {DiscreteConfiguration("2", "4"), {{44, 6}}}},
            {0x1001, {AO4UConfiguration("0"), {{35, 2}}}},
            {0x0701, {ThermalConfiguration("3"), {}}},
            {0x0901, {ThermalConfiguration("3"), {}}},
            {0x1101, {PowerMeterConfiguration("0", "2.5"), {}}},
        };
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows()) {
            if (!row.CreateModel)
                continue;
            const auto it = whole.find(row.ModuleId);
            // A model added to the catalog gets a row here, or this row fails.
            if (it == whole.end())
                QTest::newRow(qPrintable(IdText(row.ModuleId) + QStringLiteral(" unlisted")))
                    << int(row.ModuleId) << QString() << true << std::vector<TRegisterBlock>{};
            else
                QTest::newRow(qPrintable(IdText(row.ModuleId))) << int(row.ModuleId) << it->second.first << true
                                                                << it->second.second;
        }
        // The last input's mode is of no list.
        QTest::newRow("0x0501 refused at its last input")
            << 0x0501
            << AI8Configuration("0", "0").replace(QStringLiteral("portID=\"7\"><Mode>3<"), QStringLiteral("portID=\"7\"><Mode>9<"))
            << false << std::vector<TRegisterBlock>{};
    }

    void fileGivesTheWordsItCarries()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, section);
        QFETCH(bool, loaded);
        QFETCH(std::vector<TRegisterBlock>, unread);
        QVERIFY2(!section.isEmpty(), "no configuration file of this model is listed here");
        const TModuleCatalog::TRow *row = TModuleCatalog::Instance().Find(uint16_t(moduleId));
        QVERIFY(row && row->CreateModel);
        const std::shared_ptr<TDevice> model = row->CreateModel(nullptr, nullptr);
        const std::vector<TRegisterBlock> blocks = model->ConfigurationBlocks();
        QCOMPARE(RunsText(model->UnreadConfiguration()), RunsText(MergedRuns(blocks)));

        const QString path = FTemp.filePath(QStringLiteral("model.zvconf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(DeviceFileSections::FileText(moduleId, section).toUtf8());
        file.close();
        QCOMPARE(model->LoadConfigurationFile(path), loaded);
        QCOMPARE(RunsText(model->UnreadConfiguration()), RunsText(MergedRuns(loaded ? unread : blocks)));
    }

private:
    struct TCase
    {
        uint16_t ModuleId;
        TRefusedBlock Block;
        // What "Записать" names while the block's reads fail.
        std::vector<TRegisterBlock> Unread() const
        {
            return Block.Unread.empty() ? std::vector<TRegisterBlock>{{Block.Address, Block.Count}} : Block.Unread;
        }
    };

    // The window of the module in configuration mode with the interface settings `interface`, every
    // read of the case's block answered with `fault`, the configuration page shown once everything
    // else was read.
    void RefuseBlock(SimulatedModule &module, SimulatedModule::Fault fault, const TCase &c,
                     const std::vector<uint16_t> &interface, const std::function<void()> &connect)
    {
        module.SetIdentification(c.ModuleId, ModuleSerial, 0x01000203, WorkModeConfiguration);
        // A configuration the windows take as it is: 9600 baud; the power meter's ratios whole and
        // positive, its alarm levels inside their range and its filters 1.
        module.SetRegisters(8, interface);
        if (c.ModuleId == 0x1101) {
            module.SetRegisters(361, DoubleWords(100));
            module.SetRegisters(365, DoubleWords(5));
            module.SetRegisters(408, DoubleWords(1));
            module.SetRegisters(412, DoubleWords(2));
            module.SetRegisters(427, std::vector<uint16_t>(45, 1));
        }
        module.SetRegisters(c.Block.Address, c.Block.Held);
        FFaulty = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(c.Block.Address), fault, FFaulty);
        connect();
        ZV_TRY_VERIFY(Window() != nullptr);
        F.WaitSteady(module);
        if (QTest::currentTestFailed())
            return;
        F.ShowPage("tsConfig");
        // Everything read but that block, and no read the page asked still on its way (its reply
        // would replace a file loaded next).
        ZV_TRY_VERIFY(Window()->GetDevice()->UnreadConfiguration() == c.Unread());
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
    }

    // The block of RefuseBlock: "Записать" writes nothing and names the block in a box and a red log
    // line. Then the block is answered, "Обновить" reads it, and "Записать" writes back what the
    // module holds.
    void CheckUnreadBlock(SimulatedModule &module, SimulatedModule::Fault fault, const TCase &c,
                          const std::function<void()> &connect)
    {
        RefuseBlock(module, fault, c, {2, 1}, connect);
        if (QTest::currentTestFailed())
            return;

        const QString text = QStringLiteral("Конфигурация не прочитана из модуля: %1. %2")
                                 .arg(RegistersText(c.Unread()), TDeviceForm::TypeOrWriteAgainText);
        F.Calls.clear();
        module.ClearRequests();
        F.ClickWhenEnabled("btnWriteConfig");
        QCOMPARE(F.BoxTexts(), QStringList{text});
        QVERIFY(F.LogHas(text));
        auto *sequence = Window()->findChild<TTimedWriteSequence *>();
        QVERIFY(!sequence || !sequence->IsRunning());
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        *FFaulty = false;
        F.ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QVERIFY(Window()->GetDevice()->UnreadConfiguration().empty());
        F.ClickWhenEnabled("btnWriteConfig");
        QVERIFY2(module.WaitForRequest(SimulatedModule::Write(c.Block.Address)),
                 qPrintable((F.BoxTexts() + F.LogLines() + Writes(module)).join(u'\n')));
        ZV_TRY_VERIFY(!sequence || !sequence->IsRunning());
        QCOMPARE(module.Registers(c.Block.Address, uint16_t(c.Block.Held.size())), c.Block.Held);
    }
};

QTEST_MAIN(TestConfigurationWriteCatalog)
#include "tst_ConfigurationWriteCatalog.moc"
