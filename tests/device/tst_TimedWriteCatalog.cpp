// The timed write of every module window in the catalog, through the main window against the
// simulated module in adjustment mode: a module re-identified while the calibration write is under way
// gets nothing from the fresh model (whose factory number is 0), and the next write reaches the module;
// a refused write ends the write.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RecordingWindowServices.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/TimedWriteSequence.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

constexpr uint32_t ModuleSerial = 4242;

std::vector<uint16_t> SerialWords(uint32_t number)
{
    return {uint16_t(number & 0xFFFF), uint16_t(number >> 16)};
}

// The factory number's two registers: 1-2, in the controllers' adjustment block 300-301.
uint16_t SerialRegister(int moduleId)
{
    return moduleId == 0x0101 || moduleId == 0x0102 ? 300 : 1;
}

SimulatedModule::Match WritesSerial(uint16_t at)
{
    return [at](const SimulatedModule::Request &r) { return r.Function != 3 && r.Address <= at + 1 && r.Address + r.Count > at; };
}

} // namespace

class TestTimedWriteCatalog : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;

    TDeviceForm *Window() const { return F.Window->DeviceForm(); }
    QAction *Action(const char *name) const { return F.Window->findChild<QAction *>(QLatin1String(name)); }

    // The window of a module in adjustment mode, settled on one model, on its adjustment tab, its timed
    // write stepping every intervalMs. `sequence` stays null when the window has none.
    void OpenAdjustmentTab(SimulatedModule &module, int moduleId, int intervalMs, TTimedWriteSequence *&sequence)
    {
        module.SetIdentification(uint16_t(moduleId), ModuleSerial, 0x01000203, WorkModeAdjustment);
        module.SetRegisters(SerialRegister(moduleId), SerialWords(ModuleSerial));
        ConnectTcpThroughDialog(F.Window, module.Port());
        QTRY_VERIFY_WITH_TIMEOUT(Window() != nullptr, 5000);
        auto *found = Window()->findChild<TTimedWriteSequence *>();
        if (!found)
            return;
        found->SetStepInterval(intervalMs);
        F.WaitSteady(module);
        auto *pages = Window()->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(pages);
        pages->setCurrentWidget(Window()->findChild<QWidget *>(QStringLiteral("tsCalibration")));
        // The page's reads answered: a value never read is not written.
        QVERIFY(AllAnswered(*Window()->GetDevice()->Link));
        sequence = found;
    }

    void ClickWriteCalibration(uint32_t number)
    {
        auto *field = Window()->findChild<QLineEdit *>(QStringLiteral("edDeviceFactoryNumber"));
        if (!field)
            field = Window()->findChild<QLineEdit *>(QStringLiteral("edSerialNumber"));
        auto *write = Window()->findChild<QPushButton *>(QStringLiteral("btnWriteCalibrVals"));
        QVERIFY(field && write);
        QTRY_VERIFY_WITH_TIMEOUT(write->isEnabled(), 5000);
        field->setText(QString::number(number));
        write->click();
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
        F.Otherwise = QMessageBox::Yes;   // a write question asked with Yes and No
    }

    void cleanup() { F.Destroy(); }

    // Every window of the catalog that writes through a timed write.
    static std::vector<int> TimedWriteWindows()
    {
        std::vector<int> ids;
        TRecordingWindowServices services;
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows()) {
            if (!row.CreateForm || !row.CreateModel)
                continue;
            const std::unique_ptr<TDeviceForm> form(row.CreateForm(services));
            if (form->findChild<TTimedWriteSequence *>())
                ids.push_back(int(row.ModuleId));
        }
        return ids;
    }

    static QString RowName(int moduleId) { return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0')); }

    void reidentifiedDuringTheWrite_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<bool>("answered");   // every write of the click answered, the read-back not yet run
        for (int id : TimedWriteWindows()) {
            QTest::newRow(qPrintable(RowName(id) + QStringLiteral(" before its write"))) << id << false;
            QTest::newRow(qPrintable(RowName(id) + QStringLiteral(" after its answer"))) << id << true;
        }
    }

    // The module is identified again while the calibration write is under way. Before the write went
    // out the fresh model (whose factory number is 0) writes nothing and the log says the write was
    // cut off; once the module had answered every write (the store included) nothing was lost and
    // nothing says otherwise. Either way the next click writes.
    void reidentifiedDuringTheWrite()
    {
        QFETCH(int, moduleId);
        QFETCH(bool, answered);
        SimulatedModule module;
        TTimedWriteSequence *sequence = nullptr;
        OpenAdjustmentTab(module, moduleId, 400, sequence);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sequence);

        const uint16_t serialAt = SerialRegister(moduleId);
        const std::shared_ptr<TDevice> clicked = Window()->GetDevice();
        QTimer *stepTimer = sequence->findChild<QTimer *>();
        QVERIFY(stepTimer);
        ClickWriteCalibration(6262);
        // Step 1 (the writes) or step 2 (the read-back) is next; the interval before the read-back
        // starts from the answer to the last write.
        QTRY_VERIFY_WITH_TIMEOUT(sequence->CurrentStep() >= (answered ? 2 : 1) && stepTimer->isActive(), 10000);
        if (answered)
            QCOMPARE(module.Registers(serialAt, 2), SerialWords(6262));
        // The next step waits until the identification is in, however long that takes here.
        stepTimer->stop();
        Action("miWorkModeCalibration")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Window()->GetDevice() != clicked, 10000);
        QVERIFY2(sequence->IsRunning(), "the write ended before the module was identified again");
        module.ClearRequests();
        stepTimer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(!sequence->IsRunning(), 5000);
        const QString log = F.LogLines().join(u'\n');
        if (answered) {
            QVERIFY2(!log.contains(QStringLiteral("прервана")), qPrintable(log));
            QCOMPARE(module.Registers(serialAt, 2), SerialWords(6262));
        } else {
            for (const SimulatedModule::Request &r : module.Requests())
                QVERIFY2(!WritesSerial(serialAt)(r), qPrintable(QStringLiteral("factory number written after the replacement: %1")
                                                           .arg(r.Values.empty() ? 0 : r.Values.front())));
            QVERIFY(module.Registers(serialAt, 2) == SerialWords(ModuleSerial) || module.Registers(serialAt, 2) == SerialWords(6262));
            QVERIFY(log.contains(TDeviceForm::WriteDroppedText));
        }

        // The fresh model writes what the next click takes.
        F.WaitSteady(module);
        ClickWriteCalibration(7373);
        QTRY_VERIFY_WITH_TIMEOUT(!sequence->IsRunning() && module.Registers(serialAt, 2) == SerialWords(7373), 10000);
    }

    void refusedWriteEndsTheWrite_data()
    {
        QTest::addColumn<int>("moduleId");
        for (int id : TimedWriteWindows())
            QTest::newRow(qPrintable(RowName(id))) << id;
    }

    // The module refuses the factory number: nothing is written after it (no store command), the log
    // says which write failed and why, and the next write goes through.
    void refusedWriteEndsTheWrite()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        TTimedWriteSequence *sequence = nullptr;
        OpenAdjustmentTab(module, moduleId, 100, sequence);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sequence);

        const uint16_t serialAt = SerialRegister(moduleId);
        module.SetFaultAt(WritesSerial(serialAt), SimulatedModule::Fault::Exception);
        module.ClearRequests();
        ClickWriteCalibration(6262);
        QVERIFY(sequence->IsRunning());
        ZV_TRY_VERIFY(!sequence->IsRunning());
        QVERIFY(AllReceived(*Window()->GetDevice()->Link, module));
        const std::vector<SimulatedModule::Request> log = module.Requests();
        const auto refused = std::find_if(log.begin(), log.end(), WritesSerial(serialAt));
        QVERIFY(refused != log.end());
        const auto after = std::find_if(refused + 1, log.end(), [](const SimulatedModule::Request &r) { return r.Function != 3; });
        if (after != log.end())
            QFAIL(qPrintable(QStringLiteral("written after the refusal: %1@%2").arg(after->Function).arg(after->Address)));
        QCOMPARE(module.Registers(serialAt, 2), SerialWords(ModuleSerial));
        const QString text = F.LogLines().join(u'\n');
        const QString failed = serialAt == 1 ? QStringLiteral("Запись в модуль прервана на записи регистров 1–2")
                                             : QStringLiteral("Запись в модуль прервана на записи регистров 300–399");
        QVERIFY2(text.contains(failed) && text.contains(QStringLiteral("Отказ модуля")), qPrintable(text));

        ClickWriteCalibration(7373);
        ZV_TRY_VERIFY(!sequence->IsRunning() && module.Registers(serialAt, 2) == SerialWords(7373));
    }
};

QTEST_MAIN(TestTimedWriteCatalog)
#include "tst_TimedWriteCatalog.moc"
