// The configuration page's "Записать" of every module window in the catalog, through the main window
// against the simulated module in configuration mode: while a block of the configuration was never
// read from the module, the write sends nothing and names the block; once "Обновить" has read it, the
// write sends back what the module holds.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/TimedWriteSequence.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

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
};

// Per window: the blocks whose reads the test refuses, one row each. The interface's response delay
// (124, 220 on the AI-8) is on every configuration page that has the interface frame.
const std::multimap<uint16_t, TRefusedBlock> &RefusedBlocks()
{
    static const std::multimap<uint16_t, TRefusedBlock> blocks{
        {0x0101, {200, 100, {2, 2, 2, 2, 2, 2, 2, 2}}},
        {0x0102, {200, 100, {3, 3, 3, 3, 3, 3, 3, 3}}},
        {0x0301, {124, 1, {10}}},
        {0x0401, {124, 3, {10}}},
        {0x0801, {124, 3, {10}}},
        {0x0501, {220, 1, {10}}},
        {0x0601, {124, 1, {10}}},
        {0x0601, {44, 6, {}}},
        {0x1001, {124, 1, {10}}},
        {0x1001, {26, 11, {100, 200, 300, 400, 0, 0, 0, 0, 0, 1, 5}}},
        {0x0701, {124, 1, {10}}},
        {0x0901, {124, 1, {10}}},
        {0x1101, {124, 1, {10}}},
        {0x1101, {466, 3, {3, 3, 3}}},
    };
    return blocks;
}

QString IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0'));
}

QString RegistersText(uint16_t address, uint16_t count)
{
    return count == 1 ? QStringLiteral("регистр %1").arg(address)
                      : QStringLiteral("регистры %1–%2").arg(address).arg(address + count - 1);
}

} // namespace

class TestConfigurationWriteCatalog : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }

    template <class T>
    T *Child(const char *name) const
    {
        return Window()->findChild<T *>(QLatin1String(name));
    }

    // The configuration tab, clicked as a user does.
    void ShowConfigurationTab()
    {
        auto *page = Child<QWidget>("tsConfig");
        auto *tabs = Window()->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(page && tabs);
        if (tabs->currentWidget() != page)
            UserInput::Click(tabs->tabBar(), tabs->tabBar()->tabRect(tabs->indexOf(page)).center());
        QTRY_COMPARE(tabs->currentWidget(), page);
    }

    void ClickWhenEnabled(const char *name)
    {
        auto *button = Child<QPushButton>(name);
        QVERIFY(button);
        ZV_TRY_VERIFY(button->isEnabled());
        UserInput::ClickButton(button);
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
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows()) {
            if (!row.CreateForm || !row.CreateModel)
                continue;
            const auto [first, last] = RefusedBlocks().equal_range(row.ModuleId);
            // A window added to the catalog gets a row here, or this row fails.
            if (first == last)
                QTest::newRow(qPrintable(IdText(row.ModuleId) + QStringLiteral(" unlisted")))
                    << int(row.ModuleId) << -1 << 0 << std::vector<uint16_t>{};
            for (auto it = first; it != last; ++it)
                QTest::newRow(qPrintable(IdText(row.ModuleId) + u' ' + QString::number(it->second.Address)))
                    << int(row.ModuleId) << int(it->second.Address) << int(it->second.Count) << it->second.Held;
        }
    }

    void unreadBlockIsNotWritten()
    {
        QFETCH(int, moduleId);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(std::vector<uint16_t>, held);
        QVERIFY2(address >= 0, "no configuration block of this window is listed in RefusedBlocks()");
        SimulatedModule module;
        CheckUnreadBlock(module, SimulatedModule::Fault::Exception, {uint16_t(moduleId), uint16_t(address), uint16_t(count), held},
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
        CheckUnreadBlock(module, SimulatedModule::Fault::Late, {0x1101, 466, 3, {3, 3, 3}},
                         [&] { ConnectRtuFromDialog(F.Window, pair.ClientEnd(), 1); });
    }

private:
    struct TCase
    {
        uint16_t ModuleId;
        uint16_t Address;
        uint16_t Count;
        std::vector<uint16_t> Held;
    };

    // The window of the module in configuration mode, every read of the case's block answered with
    // `fault`: "Записать" writes nothing and names the block in a box and a red log line. Then the
    // block is answered, "Обновить" reads it, and "Записать" writes back what the module holds.
    void CheckUnreadBlock(SimulatedModule &module, SimulatedModule::Fault fault, const TCase &c,
                          const std::function<void()> &connect)
    {
        module.SetIdentification(c.ModuleId, ModuleSerial, 0x01000203, WorkModeConfiguration);
        // A configuration the windows take as it is: 9600 baud, address 1; the power meter's ratios
        // whole and positive, its alarm levels inside their range and its filters 1.
        module.SetRegisters(8, {2, 1});
        if (c.ModuleId == 0x1101) {
            module.SetRegisters(361, DoubleWords(100));
            module.SetRegisters(365, DoubleWords(5));
            module.SetRegisters(408, DoubleWords(1));
            module.SetRegisters(412, DoubleWords(2));
            module.SetRegisters(427, std::vector<uint16_t>(45, 1));
        }
        module.SetRegisters(c.Address, c.Held);
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(c.Address), fault, faulty);
        connect();
        ZV_TRY_VERIFY(Window() != nullptr);
        F.WaitSteady(module);
        if (QTest::currentTestFailed())
            return;
        ShowConfigurationTab();
        // Everything read but that block.
        const std::vector<TRegisterBlock> unread{{c.Address, c.Count}};
        ZV_TRY_VERIFY(Window()->GetDevice()->UnreadConfiguration() == unread);

        const QString text = QStringLiteral("Конфигурация не прочитана из модуля: %1. Нажмите «Обновить» и повторите запись.")
                                 .arg(RegistersText(c.Address, c.Count));
        F.Calls.clear();
        module.ClearRequests();
        ClickWhenEnabled("btnWriteConfig");
        QCOMPARE(F.BoxTexts(), QStringList{text});
        QVERIFY(F.LogHas(text));
        auto *sequence = Window()->findChild<TTimedWriteSequence *>();
        QVERIFY(!sequence || !sequence->IsRunning());
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        *faulty = false;
        ClickWhenEnabled("btnUpdate");
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        QVERIFY(Window()->GetDevice()->UnreadConfiguration().empty());
        ClickWhenEnabled("btnWriteConfig");
        QVERIFY2(module.WaitForRequest(SimulatedModule::Write(c.Address)),
                 qPrintable((F.BoxTexts() + F.LogLines() + Writes(module)).join(u'\n')));
        ZV_TRY_VERIFY(!sequence || !sequence->IsRunning());
        QCOMPARE(module.Registers(c.Address, uint16_t(c.Held.size())), c.Held);
    }
};

QTEST_MAIN(TestConfigurationWriteCatalog)
#include "tst_ConfigurationWriteCatalog.moc"
