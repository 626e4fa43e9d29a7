// The page of the work mode the module reports, chosen by the main window after each switch the user
// makes with the menu keys: every module window of the catalog, against the simulated module, in the
// office mode. The shell asks the window for the page before it hands over the model of the new mode
// (which is what reveals the adjustment page), so the page must become current all the same.
#include "DialogDriver.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"

#include "device/Device.h"
#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/PageControl.h"

#include <QApplication>
#include <QTabBar>

namespace {

struct TSwitch
{
    Qt::Key Key;
    uint16_t Mode;
};

// Every change between two modes once, from the monitoring mode back to it.
const std::vector<TSwitch> Switches = {
    {Qt::Key_F11, WorkModeAdjustment},    {Qt::Key_F10, WorkModeConfiguration}, {Qt::Key_F11, WorkModeAdjustment},
    {Qt::Key_F9, WorkModeMonitoring},     {Qt::Key_F10, WorkModeConfiguration}, {Qt::Key_F9, WorkModeMonitoring},
};

const char *PageOf(uint16_t mode)
{
    switch (mode) {
    case WorkModeAdjustment: return "tsCalibration";
    case WorkModeConfiguration: return "tsConfig";
    default: return "tsMonitoring";
    }
}

} // namespace

class tst_ModePages : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TPageControl *Tabs() const
    {
        return F.Window->DeviceForm() ? F.Window->DeviceForm()->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly)
                                      : nullptr;
    }
    QWidget *Page(const char *name) const { return F.Window->DeviceForm()->findChild<QWidget *>(QLatin1String(name)); }
    QString Current() const
    {
        const TPageControl *tabs = Tabs();
        return tabs && tabs->currentWidget() ? tabs->currentWidget()->objectName() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        // The office mode with the unlock code, no question on closing, the page of a new mode shown.
        QVERIFY(MainWindowFixture::SetUpForModuleWindows(FTemp));
    }
    void cleanup() { F.Destroy(); }

    void pageOfTheIdentifiedMode_data()
    {
        QTest::addColumn<int>("moduleId");
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows())
            if (row.CreateForm && row.CreateModel)
                QTest::addRow("%s", qPrintable(DeviceModelName(row.ModuleId))) << int(row.ModuleId);
    }

    // With "JumpToModePageOnModeChange" on, each switch shows the page of the mode the module then
    // reports; with it off, the page the user chose stays. The adjustment tab is there exactly in the
    // adjustment mode. One connection per window.
    void pageOfTheIdentifiedMode()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        QVERIFY(module.IsRunning());
        module.SetIdentification(uint16_t(moduleId), 4242, 0x01000203, WorkModeMonitoring);
        // The module's mode is the one this program saw last: no window writes a mode of its own.
        TDevice::LastSeenWorkMode(moduleId) = WorkModeMonitoring;
        QVERIFY(F.CreateShown());
        QVERIFY(F.Window->Options()->OfficeMode);
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(Tabs() != nullptr, 10000);
        F.WaitSteady(module);
        QCOMPARE(Current(), QStringLiteral("tsMonitoring"));

        for (const bool jump : {true, false}) {
            F.Window->Options()->JumpToModePageOnModeChange = jump;
            if (!jump)
                F.ShowPage("tsConfig");
            const QString kept = Current();
            for (const TSwitch &step : Switches) {
                const QString what = QStringLiteral("%1 to mode %2 (jump %3)")
                                         .arg(QKeySequence(step.Key).toString()).arg(step.Mode).arg(jump);
                const std::shared_ptr<TDevice> before = F.Window->DeviceForm()->GetDevice();
                F.PressKey(step.Key);
                QTRY_VERIFY2_WITH_TIMEOUT(F.Window->DeviceForm()->GetDevice() != before
                                              && F.Window->DeviceForm()->GetDevice()->WorkMode == step.Mode,
                                          qPrintable(what + "; log:\n" + F.LogLines().mid(F.LogLines().size() - 8).join('\n')
                                                     + "\nwrites: " + Writes(module).join(' ')),
                                          10000);

                const QString expected = jump ? QLatin1String(PageOf(step.Mode)) : kept;
                QVERIFY2(Current() == expected, qPrintable(what + ": " + Current() + " shown, not " + expected));
                TPageControl *tabs = Tabs();
                QWidget *page = tabs->currentWidget();
                QVERIFY2(tabs->isTabVisible(tabs->indexOf(page)) && page->isVisible(), qPrintable(what));
                QCOMPARE(tabs->tabBar()->currentIndex(), tabs->indexOf(page));
                QVERIFY2(tabs->isTabVisible(tabs->indexOf(Page("tsCalibration"))) == (step.Mode == WorkModeAdjustment),
                         qPrintable(what));
            }
        }
    }
};

QTEST_MAIN(tst_ModePages)
#include "tst_ModePages.moc"
