// The thermal windows through the main window while the module refuses some reads: what was never
// read shows as unknown, is never written and never saved; what the user types, or a file gives,
// counts as given.
#include "DialogDriver.h"
#include "EventWait.h"
#include "MainWindowFixture.h"
#include "RequestLog.h"
#include "SimulatedModule.h"
#include "UserInput.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/thermal/frmPlc2TPISOL.h"
#include "platform/CsvFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Request = SimulatedModule::Request;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data lines of a recording (each starts with its quoted time).
QByteArrayList RecordedLines(const QString &path)
{
    QByteArrayList data;
    for (const QByteArray &line : ReadAll(path).split('\n'))
        if (line.startsWith('"'))
            data << line.trimmed();
    return data;
}

// A read of exactly one of the blocks (the identification's read of 0-7 is none of them).
SimulatedModule::Match ReadOfAny(std::vector<TRegisterBlock> blocks)
{
    return [blocks](const Request &r) {
        for (const TRegisterBlock &b : blocks)
            if (r.Function == 3 && r.Address == b.Address && r.Count == b.Count)
                return true;
        return false;
    };
}

// The words of doubles, as the module holds them.
QString WordsText(const std::vector<double> &values)
{
    QStringList words;
    for (double value : values)
        for (uint16_t w : DoubleWords(value))
            words << QString::number(w);
    return words.join(u',');
}

// Page p of the module: K = p + 0.125 and B = -p / 8 for every channel.
std::vector<uint16_t> PageWords(int page)
{
    std::vector<uint16_t> words;
    for (int ch = 0; ch < 4; ++ch) {
        const std::vector<uint16_t> w = DoubleWords({page + 0.125 + ch, -page / 8.0});
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

} // namespace

class TestThermalUnread : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    MainWindowFixture F;
    int FNamesAsked = 0;

    TformPlc2TP *Form() const { return qobject_cast<TformPlc2TP *>(F.Window->DeviceForm()); }

    // A module of that ID in that work mode: thermocouples on every channel (no scheme shown), the
    // readings, the cold-junction table and the eleven pages; `refused` reads get the module's
    // refusal every time while `refusing` holds.
    TformPlc2TP *Open(SimulatedModule &module, uint16_t moduleId, uint16_t mode, const std::vector<TRegisterBlock> &refused,
                      std::shared_ptr<std::atomic<bool>> refusing)
    {
        module.SetIdentification(moduleId, 4242, 0x01000203, mode);
        module.SetRegisters(8, {2, 4});
        module.SetRegister(124, 5);
        module.SetRegisters(11, {5, 0, 7, 8});      // K, R, J, T
        module.SetRegisters(98, {0, 1, 0, 1});
        module.SetRegisters(15, FloatWords(21.5f));
        module.SetRegister(10, 1);
        module.SetRegisters(17, FloatWords({23.45f, 100.5f, 12.25f, 15.0f}));
        module.SetRegisters(200, DoubleWords({-40, -20, 0, 25, 50, 70, -40.25, -20.25, 0.25, 25.25, 50.25, 70.25}));
        module.SetRegisterPages(65, 66, 32);
        for (int p = 1; p <= 11; ++p)
            module.SetPageRegisters(uint16_t(p), PageWords(p));
        module.SetFaultEach(ReadOfAny(refused), SimulatedModule::Fault::Exception, std::move(refusing));
        // The refused reads follow one another: the link stays.
        F.Window->FOptions->DisconnectAfterMaxErrors = false;
        ConnectTcpThroughDialog(F.Window, module.Port());
        if (!WaitFor([this] { return Form() != nullptr; }, 5000))
            return nullptr;
        // The window's poll (once a second) and write cycle (a second a step), shortened.
        Form()->Updater->setInterval(100);
        Form()->ConfigWriter->SetStepInterval(100);
        F.WaitSteady(module);
        // The keys and clicks go to the main window again once the connection dialog has closed.
        QApplication::setActiveWindow(F.Window);
        if (!QTest::qWaitForWindowActive(F.Window))
            return nullptr;
        return Form();
    }

    // The page shown as a user does, read again as a user asks (`update`; the poll reads the
    // monitoring page), and its reads ended, the refused ones among them.
    void ShowAndRead(SimulatedModule &module, const QString &page, const QString &update,
                     const std::vector<TRegisterBlock> &refused)
    {
        F.ShowPage(qPrintable(page));
        module.ClearRequests();
        if (!update.isEmpty())
            F.ClickWhenEnabled(qPrintable(update));
        for (const TRegisterBlock &block : refused)
            QVERIFY2(module.WaitForRequest(ReadOfAny({block})), qPrintable(QString::number(block.Address)));
        QVERIFY(AllAnswered(*Form()->GetDevice()->Link));
    }

    void Save()
    {
        QApplication::setActiveWindow(F.Window);
        QTRY_COMPARE(QApplication::activeWindow(), F.Window);
        QTest::keyClick(F.Window, Qt::Key_S, Qt::ControlModifier);
    }

    void TypeCell(const char *grid, int row, int column, const QString &text)
    {
        QCOMPARE(UserInput::Input(Form(), QStringLiteral("cell|%1|%2|%3|%4").arg(QLatin1String(grid)).arg(row).arg(column).arg(text)),
                 QString());
    }

    static QString Unread(const QString &subject, const QString &registers, const QString &advice)
    {
        return QStringLiteral("%1 из модуля: регистры %2. %3").arg(subject, registers, advice);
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
        FNamesAsked = 0;
    }

    void cleanup()
    {
        TformPlc2TP::SetFileNameHook({});
        TformPlc2TP::SetTextInputHook({});
        F.Destroy();
    }

    // The readings of the monitoring page and their mirror on the adjustment tab while the module
    // refuses their reads: each shows the unknown form (no text, no picture), never the model's start
    // value nor the design's "0,0000°C"; what was read shows. Once read, each shows the module's value.
    // The cold-junction box shows only for a compensation read as on. A control is named with its
    // text as read ("picture": a lamp shown; "hidden": none shown; "shown": another control shown),
    // a cell of the summary as "grid:row:column".
    void readingsUnknownUntilRead_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("refused");       // blocks, "address:count"
        QTest::addColumn<bool>("table");            // the summary page shown
        QTest::addColumn<QStringList>("unknown");   // while refused
        QTest::addColumn<QStringList>("shown");     // while refused, read all the same
        QTest::addColumn<QStringList>("read");      // once read
        const QStringList every{"lbTempCh1", "lbTempCh4", "lbDetailView1", "lbDetailView4", "lbWCH1", "lbWCH4",
                                "lbColdJuncTemp", "lbShortCircuitCh3", "imgWarnRangeCh2"};
        QTest::newRow("ЛОРК2-T1, every reading")
            << 0x0701 << 16 << "33:16 49:16 17:8 25:4 29:4 11:4 15:2 10:1" << false << every
            << QStringList{"gbColdJuncTemp=hidden"}
            << QStringList{"gbColdJuncTemp=shown", "lbTempCh1=23,4500 °C", "lbTempCh4=15,0000 °C", "lbDetailView1=10,500000 мВ",
                           "lbDetailView4=-1,500000 мВ", "lbWCH1=10,500000 мВ", "lbWCH4=-1,500000 мВ",
                           "lbColdJuncTemp=21,500 °C", "lbShortCircuitCh3=НД", "imgWarnRangeCh2=picture",
                           "lbShortCircuitCh1=hidden", "imgWarnRangeCh1=hidden"};
        QTest::newRow("ЛОРК2-T2, the over-range flags: no refresh")
            << 0x0901 << 0 << "29:4" << false << every << QStringList{}
            << QStringList{"lbTempCh1=23,4500 °C", "lbWCH4=-1,500000 мВ", "imgWarnRangeCh2=picture"};
        QTest::newRow("ЛОРК2-T2, the temperatures")
            << 0x0901 << 0 << "17:8" << true << QStringList{"lbTempCh1", "lbTempCh3", "sgTableMonitor:1:2"}
            << QStringList{"lbDetailView1=10,500000 мВ", "sgTableMonitor:1:3=10,500000 мВ", "lbShortCircuitCh3=НД"}
            << QStringList{"lbTempCh1=23,4500 °C", "sgTableMonitor:1:2=23,4500 °C"};
        QTest::newRow("ЛОРК2-T1, the signals")
            << 0x0701 << 0 << "33:16 49:16" << true << QStringList{"lbDetailView2", "lbWCH2", "sgTableMonitor:2:3"}
            << QStringList{"lbTempCh2=100,5000 °C", "sgTableMonitor:2:2=100,5000 °C"}
            << QStringList{"lbDetailView2=0,250000 мВ", "lbWCH2=0,250000 мВ", "sgTableMonitor:2:3=0,250000 мВ"};
        QTest::newRow("ЛОРК2-T1, the sensor types: no unit")
            << 0x0701 << 0 << "11:4" << false << QStringList{"lbTempCh1", "lbDetailView1", "lbWCH1"}
            << QStringList{"lbShortCircuitCh3=НД", "lbColdJuncTemp=21,500 °C"}
            << QStringList{"lbTempCh1=23,4500 °C", "lbWCH1=10,500000 мВ"};
    }
    void readingsUnknownUntilRead()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, refused);
        QFETCH(bool, table);
        QFETCH(QStringList, unknown);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, read);
        std::vector<TRegisterBlock> blocks;
        for (const QString &block : refused.split(u' '))
            blocks.push_back({uint16_t(block.section(u':', 0, 0).toUInt()), uint16_t(block.section(u':', 1, 1).toUInt())});
        SimulatedModule module;
        module.SetRegisters(33, DoubleWords({10.5, 0.25, 3.125, -1.5}));
        module.SetRegisters(25, {0, 0, 1, 0});
        module.SetRegisters(29, {0, 1, 0, 0});
        const auto refusing = std::make_shared<std::atomic<bool>>(true);
        TformPlc2TP *form = Open(module, uint16_t(moduleId), uint16_t(mode), blocks, refusing);
        QVERIFY(form);
        ShowAndRead(module, QStringLiteral("tsMonitoring"), QString(), blocks);
        if (QTest::currentTestFailed())
            return;
        if (table) {
            QTabBar *tabs = form->pcMonitor->tabBar();
            UserInput::Click(tabs, tabs->tabRect(form->pcMonitor->indexOf(form->tsTableView)).center());
            QTRY_COMPARE(form->pcMonitor->currentWidget(), form->tsTableView);
            // The next refresh writes the page's cells.
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(ReadOfAny({{29, 4}})));
            QVERIFY(AllAnswered(*form->GetDevice()->Link));
        }
        // What a control shows, as the rows name it.
        const auto display = [form](const QString &name) -> QString {
            if (name.startsWith(QStringLiteral("sgTableMonitor:"))) {
                const QTableWidgetItem *cell = form->sgTableMonitor->item(name.section(u':', 1, 1).toInt(),
                                                                           name.section(u':', 2, 2).toInt());
                return cell ? cell->text() : QStringLiteral("no cell");
            }
            const auto *control = form->findChild<QWidget *>(name);
            if (!control)
                return QStringLiteral("no control");
            if (control->isHidden())
                return QStringLiteral("hidden");
            const auto *label = qobject_cast<const QLabel *>(control);
            if (!label)
                return QStringLiteral("shown");
            return !label->pixmap().isNull() ? QStringLiteral("picture") : label->text();
        };
        const auto unknownForm = [form, display](const QString &name) {
            if (name.startsWith(QStringLiteral("sgTableMonitor:")))
                return display(name).isEmpty();
            const auto *label = form->findChild<QLabel *>(name);
            return label && label->text().isEmpty() && label->pixmap().isNull() && UnknownValue::Shown(label);
        };
        // What the other reads give may come with a read that an answer queued;
        // once it has, the refused words still show nothing.
        for (const QString &expected : shown)
            ZV_TRY_COMPARE_WITH_TIMEOUT(expected.section(u'=', 0, 0) + u'=' + display(expected.section(u'=', 0, 0)),
                                        expected, 20000);
        for (const QString &name : unknown)
            QVERIFY2(unknownForm(name), qPrintable(name + QStringLiteral(" shows ") + display(name)));

        *refusing = false;
        for (const QString &expected : read)
            ZV_TRY_COMPARE_WITH_TIMEOUT(expected.section(u'=', 0, 0) + u'=' + display(expected.section(u'=', 0, 0)),
                                        expected, 20000);
    }

    // "Рассчитать K" while the module refuses the voltages: a refresh without them is no sample (the
    // model's start value 0 would give no coefficient, an earlier poll's value a wrong one), and the
    // averaging waits; once read, the coefficient comes from the module's readings alone. The
    // cold-junction temperature, never read, shows no value meanwhile.
    void averagingTakesOnlyReadSamples()
    {
        SimulatedModule module;
        module.SetRegisters(33, DoubleWords({10.5, 0.25, 3.125, -1.5}));
        const std::vector<TRegisterBlock> refused{{33, 16}};
        const auto refusing = std::make_shared<std::atomic<bool>>(true);
        TformPlc2TP *form = Open(module, 0x0701, WorkModeAdjustment, refused, refusing);
        QVERIFY(form);
        F.ShowPage("tsCalibration");
        ZV_TRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"), 20000);
        F.Calls.clear();
        F.ClickWhenEnabled("btnCalcK1");
        QVERIFY(form->pbStatProgress->isVisible());
        // As many refreshes as twenty samples and the result take.
        for (int refresh = 0; refresh <= TformPlc2TP::AveragingSamples && form->pbStatProgress->isVisible(); ++refresh) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(ReadOfAny({{29, 4}})));
            QVERIFY(AllAnswered(*form->GetDevice()->Link));
        }
        QVERIFY2(form->pbStatProgress->isVisible(), "the averaging ended on no reading");
        QCOMPARE(form->pbStatProgress->value(), 0);
        // The compensation temperature read with each refresh leaves the cold-junction temperature,
        // never read, unshown.
        QCOMPARE(form->lbColdSpaiValCal->text(), QStringLiteral("Темп. своб. кон.: <выделите ячейку таблицы>"));
        QCOMPARE(form->sgCoefs->item(1, 1)->text(), QStringLiteral("1,125000"));

        *refusing = false;
        // Step 1's point, 76 mV, over the mean of channel 1's readings.
        ZV_TRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(1, 1)->text(), UiFixedText(76 / 10.5, 6), 20000);
        QVERIFY(!form->pbStatProgress->isVisible());
        QCOMPARE(F.BoxTexts(), QStringList{});
    }

    // A fixed recording of two readings while the module refuses the temperatures: a refresh without
    // them makes no line and counts none (a line of the model's start values would read 0,00000 °C);
    // once read, the two lines come with the module's values, and the footer counts them.
    void recordingHoldsOnlyReadValues()
    {
        SimulatedModule module;
        module.SetRegisters(33, DoubleWords({10.5, 0.25, 3.125, -1.5}));
        const std::vector<TRegisterBlock> refused{{17, 8}};
        const auto refusing = std::make_shared<std::atomic<bool>>(true);
        TformPlc2TP *form = Open(module, 0x0701, 0, refused, refusing);
        QVERIFY(form);
        ShowAndRead(module, QStringLiteral("tsMonitoring"), QString(), refused);
        if (QTest::currentTestFailed())
            return;
        const QString path = FTemp.filePath(QStringLiteral("refused.csv"));
        TformPlc2TP::SetFileNameHook([path](auto &&...) { return path; });
        TformPlc2TP::SetTextInputHook([](auto &&...) { return std::optional<QString>(QStringLiteral("2")); });
        F.Answers = {QMessageBox::Yes};
        F.ClickWhenEnabled("btnRecValues");
        QVERIFY(form->IsRecording());

        // Three refreshes without the temperatures.
        for (int refresh = 0; refresh < 3; ++refresh) {
            module.ClearRequests();
            QVERIFY(module.WaitForRequest(ReadOfAny({{29, 4}})));
            QVERIFY(AllAnswered(*form->GetDevice()->Link));
        }
        QVERIFY(form->IsRecording());
        QCOMPARE(form->lbRecStatus->text(), QStringLiteral("Записано замеров 0"));
        QVERIFY(!QFile::exists(path));

        *refusing = false;
        ZV_TRY_VERIFY(QFile::exists(path) && !form->IsRecording());
        const QByteArrayList data = RecordedLines(path);
        QCOMPARE(data.size(), 2);
        for (const QByteArray &line : data)
            QVERIFY2(line.contains("\"K\";\"23,45000\";\"10,500000\""), line.constData());
        QVERIFY(ReadAll(path).contains(CsvFile::Encode({QStringLiteral("Итого произведено замеров: 2")})));
    }

    // Ctrl+S while a word the file would carry was never read: the box and the red line name its
    // registers, before a file name is asked; nothing is written. Once read, the same save writes the
    // module's values. The configuration file carries the schemes of channels whose scheme is hidden.
    void saveRefusedForUnreadWords_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("update");     // the page's read again, a click by the user; empty: the poll
        QTest::addColumn<QString>("saved");      // a text the saved file holds
        const QString configuration = QStringLiteral("Конфигурация не прочитана");
        const QString again = TDeviceForm::SaveAgainText;
        // Words the page shows nowhere the user could give them (hidden schemes, a page closed in the
        // monitoring mode) only a read gives.
        const QString readAgain = TDeviceForm::SaveReadAgainText;
        QTest::newRow("TP schemes") << 0x0701 << 1 << "tsConfig" << 98 << 4 << Unread(configuration, "98–101", readAgain)
                                    << "btnUpdate" << "SensorTypeConn2=\"1\"";
        QTest::newRow("TC schemes") << 0x0901 << 1 << "tsConfig" << 98 << 4 << Unread(configuration, "98–101", readAgain)
                                    << "btnUpdate" << "SensorTypeConn4=\"1\"";
        QTest::newRow("TP compensation temperature") << 0x0701 << 0 << "tsConfig" << 15 << 2
                                                     << Unread(configuration, "15–16", readAgain) << "btnUpdate"
                                                     << "ColdSpaiVALUE=\"21.5\"";
        QTest::newRow("TP readings") << 0x0701 << 0 << "tsMonitoring" << 17 << 8
                                     << Unread(QStringLiteral("Показания не прочитаны"), "17–24", TDeviceForm::SaveReadingsAgainText) << ""
                                     << "<Value>23.4500007629395</Value>";
        QTest::newRow("TC adjustment table") << 0x0901 << 16 << "tsCalibration" << 200 << 48
                                             << Unread(QStringLiteral("Данные регулировки не прочитаны"), "200–247", again)
                                             << "btnUpdateCalibrVals" << "<Value7>-40.25</Value7>";
    }
    void saveRefusedForUnreadWords()
    {
        QFETCH(int, moduleId);
        QFETCH(int, mode);
        QFETCH(QString, page);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, update);
        QFETCH(QString, saved);
        SimulatedModule module;
        const std::vector<TRegisterBlock> refused{{uint16_t(address), uint16_t(count)}};
        const auto refusing = std::make_shared<std::atomic<bool>>(true);
        TformPlc2TP *form = Open(module, uint16_t(moduleId), uint16_t(mode), refused, refusing);
        QVERIFY(form);
        ShowAndRead(module, page, update, refused);
        if (QTest::currentTestFailed())
            return;
        const QString path = FTemp.filePath(QStringLiteral("unread-%1").arg(QTest::currentDataTag()));
        TformPlc2TP::SetFileNameHook([this, path](const QString &, const QString &, const QString &suffix) {
            ++FNamesAsked;
            return path + u'.' + suffix;
        });

        module.ClearRequests();
        F.Calls.clear();
        const int logLines = int(F.LogLines().size());
        Save();
        QCOMPARE(F.BoxTexts(), QStringList{text});
        QCOMPARE(F.LogLines().mid(logLines).filter(QStringLiteral("> ") + text).size(), 1);
        QCOMPARE(FNamesAsked, 0);
        QVERIFY(QDir(FTemp.path()).entryList(QDir::Files).filter(QStringLiteral("unread-")).isEmpty());
        // No page collected for an adjustment file that would be refused.
        QVERIFY(AllReceived(*form->GetDevice()->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        // Read as the user asks (or as the poll reads), the same save goes through.
        *refusing = false;
        F.Calls.clear();
        if (!update.isEmpty())
            F.ClickWhenEnabled(qPrintable(update));
        const std::shared_ptr<TDevice> model = form->GetDevice();
        ZV_TRY_VERIFY(model->Given(uint16_t(address), uint16_t(count)));
        QVERIFY(AllAnswered(*model->Link));
        Save();
        const QStringList files = QDir(FTemp.path()).entryList(QDir::Files).filter(QStringLiteral("unread-"));
        QVERIFY2(files.size() == 1, qPrintable(F.BoxTexts().join(" | ")));
        QCOMPARE(FNamesAsked, 1);
        QVERIFY2(ReadAll(FTemp.filePath(files.front())).contains(saved.toUtf8()), ReadAll(FTemp.filePath(files.front())).constData());
        QFile::remove(FTemp.filePath(files.front()));
    }

    // The adjustment tab while the module refuses the factory number, the cold-junction table and
    // the first reading of page 1: each shows as unknown, and every write and the adjustment file are
    // refused naming the registers, before any question or file name. What the user types counts: a
    // page written with the typed values only, a file carrying the typed table, the factory number and
    // the table written. A loaded adjustment file gives its table and number too.
    void adjustmentUnknownUntilTyped_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::newRow("ЛОРК2-T1") << 0x0701;
        QTest::newRow("ЛОРК2-T2") << 0x0901;
    }
    void adjustmentUnknownUntilTyped()
    {
        QFETCH(int, moduleId);
        SimulatedModule module;
        const std::vector<TRegisterBlock> refused{{1, 2}, {200, 48}};
        const auto pageRefused = std::make_shared<std::atomic<bool>>(true);
        module.SetFaultEach(SimulatedModule::Read(66, 32), SimulatedModule::Fault::Exception, pageRefused);
        TformPlc2TP *form = Open(module, uint16_t(moduleId), WorkModeAdjustment, refused, nullptr);
        QVERIFY(form);
        // "Обновить" reads the step's page again too, since it did not come.
        ShowAndRead(module, QStringLiteral("tsCalibration"), QStringLiteral("btnUpdateCalibrVals"),
                    {{1, 2}, {200, 48}, {66, 32}});
        if (QTest::currentTestFailed())
            return;
        const auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(form->GetDevice());
        QCOMPARE(model->SwitchedPage(), 1);
        QCOMPARE(model->SelectedPage(), 0);

        QCOMPARE(form->edDeviceFactoryNumber->text(), QString());
        for (int r = 1; r <= 8; ++r)
            QCOMPARE(form->sgCoefs->item(r, 1)->text(), QString());
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 2; ++c)
                QCOMPARE(form->sgThermalSpaiCal->item(r, c)->text(), QString());

        const QString path = FTemp.filePath(QStringLiteral("typed.zvcal"));
        TformPlc2TP::SetFileNameHook([this, path](auto &&...) {
            ++FNamesAsked;
            return path;
        });
        const QString adjustment = QStringLiteral("Данные регулировки не прочитаны");
        const QString writeAgain = TDeviceForm::TypeOrWriteAgainText;
        const auto refusedWith = [this](const char *button, const QString &text) {
            F.Calls.clear();
            const int logLines = int(F.LogLines().size());
            F.ClickWhenEnabled(button);
            QCOMPARE(F.BoxTexts(), QStringList{text});
            QCOMPARE(F.LogLines().mid(logLines).filter(QStringLiteral("> ") + text).size(), 1);
        };
        module.ClearRequests();
        refusedWith("btnWriteCalibrVals", Unread(adjustment, "1–2, 200–247", writeAgain));
        refusedWith("btnApplyCoefOnCurrShag", Unread(adjustment, "66–97", writeAgain));
        refusedWith("btnApplyColdSpaiRegs", Unread(adjustment, "200–247", writeAgain));
        F.Calls.clear();
        Save();
        QCOMPARE(F.BoxTexts(), QStringList{Unread(adjustment, "1–2, 200–247", TDeviceForm::SaveAgainText)});
        QCOMPARE(FNamesAsked, 0);
        QVERIFY(AllReceived(*model->Link, module));
        QCOMPARE(Writes(module), QStringList{});

        // K and B of page 1 typed but for channel 4's B: refused for its words alone; then all typed,
        // the page goes into page 1 as typed.
        for (int r = 1; r <= 7; ++r)
            TypeCell("sgCoefs", r, 1, QStringLiteral("%1,5").arg(r));
        refusedWith("btnApplyCoefOnCurrShag", Unread(adjustment, "94–97", writeAgain));
        QCOMPARE(Writes(module), QStringList{});
        TypeCell("sgCoefs", 8, 1, QStringLiteral("8,5"));
        F.Calls.clear();
        F.ClickWhenEnabled("btnApplyCoefOnCurrShag");
        QCOMPARE(F.BoxTexts(), QStringList{});
        ZV_TRY_COMPARE_WITH_TIMEOUT(Writes(module), QStringList{"16@66[" + WordsText({1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}) + "]"},
                                    20000);
        QCOMPARE(module.PageRegisters(1), DoubleWords({1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}));
        // "Обновить" reads the page that did not come (the number and the table are refused again).
        *pageRefused = false;
        module.ClearRequests();
        F.ClickWhenEnabled("btnUpdateCalibrVals");
        ZV_TRY_COMPARE_WITH_TIMEOUT(form->sgCoefs->item(8, 1)->text(), QStringLiteral("8,500000"), 20000);
        QCOMPARE(model->SelectedPage(), 1);
        QCOMPARE(Writes(module), QStringList{"6@65[1]"});
        QVERIFY(AllAnswered(*model->Link));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QString());

        // The factory number and the table typed: the adjustment file carries the typed table and the
        // pages read from the module.
        QCOMPARE(UserInput::Input(form, QStringLiteral("edit|edDeviceFactoryNumber|5151")), QString());
        const std::vector<double> table{-40.5, -20.5, 0.5, 25.5, 50.5, 70.5, -39.5, -19.5, 1.5, 24.5, 49.5, 69.5};
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 2; ++c)
                TypeCell("sgThermalSpaiCal", r, c, UiFixedText(table[size_t((c - 1) * 6 + r - 1)], 1));
        F.Calls.clear();
        Save();
        QVERIFY2(QFile::exists(path), qPrintable(F.BoxTexts().join(" | ")));
        QCOMPARE(FNamesAsked, 1);
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement section = document.documentElement().firstChildElement("Device").firstChildElement("Calibration");
        const QDomElement cold = section.firstChildElement("ColdSpyRegulation");
        for (int k = 0; k < 12; ++k)
            QCOMPARE(cold.firstChildElement(QStringLiteral("Value%1").arg(k + 1)).text(), QString::number(table[size_t(k)]));
        QCOMPARE(section.firstChildElement("CalibrPage1").firstChildElement("Value8").text(), QStringLiteral("8.5"));
        QCOMPARE(section.firstChildElement("CalibrPage2").firstChildElement("Value1").text(), QStringLiteral("2.125"));

        // "Записать" writes what was typed, then the store command.
        module.ClearRequests();
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        ZV_TRY_VERIFY(!Writes(module).filter(QStringLiteral("6@115")).isEmpty());
        QCOMPARE(Writes(module).filter(QRegularExpression("^(16@1\\[|16@200|6@115)")),
                 (QStringList{"16@1[5151,0]", "16@200[" + WordsText(table) + "]", "6@115[1]"}));
        ZV_TRY_VERIFY(form->btnWriteCalibrVals->isEnabled());

        // The module's read-back was refused again, but it acknowledged the writes: the model holds the
        // number and the table it took, and they show as the module's (the number is the module's own
        // now, in the status bar and in a file's header). A loaded adjustment file gives its table and
        // the header's number: "Записать" writes them.
        QCOMPARE(model->SerialNumber, 5151u);
        QVERIFY(model->Given(1, 2) && model->Given(200, 48));
        QCOMPARE(form->sgThermalSpaiCal->item(1, 1)->text(), QStringLiteral("-40,500"));
        QCOMPARE(form->sgThermalSpaiCal->item(6, 2)->text(), QStringLiteral("69,500"));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("5151"));
        QVERIFY(!UnknownValue::Shown(form->edDeviceFactoryNumber));
        model->UploadPauseMs = 5;
        const QString file = FTemp.filePath(QStringLiteral("loaded.zvcal"));
        model->ColdJunctionTable = {-41, -21, 1, 26, 51, 71, -39, -19, -1, 24, 49, 69};
        QVERIFY(model->SaveCalibrationFile(file));
        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(file);
        ZV_TRY_VERIFY(F.BoxTexts().contains(QStringLiteral("Калибровки загружены")));
        QCOMPARE(form->sgThermalSpaiCal->item(1, 1)->text(), QStringLiteral("-41,000"));
        QCOMPARE(form->edDeviceFactoryNumber->text(), QStringLiteral("5151"));
        ZV_TRY_VERIFY(!form->IsBusy());
        module.ClearRequests();
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteCalibrVals");
        QCOMPARE(F.BoxTexts(), QStringList{"Записать калибровки?"});
        ZV_TRY_VERIFY(!Writes(module).filter(QStringLiteral("6@115")).isEmpty());
        QCOMPARE(Writes(module).filter(QRegularExpression("^(16@1\\[|16@200|6@115)")),
                 (QStringList{"16@1[5151,0]", "16@200[" + WordsText({-41, -21, 1, 26, 51, 71, -39, -19, -1, 24, 49, 69}) + "]",
                              "6@115[1]"}));
    }

    // "Записать" of the configuration: the model takes a block only once the module has acknowledged
    // it. While the write is on its way, or after the module refused it, the monitoring page (the
    // cold-junction box, the summary's rows and sensors) and a recording follow what the module holds,
    // not what was typed; a block it took before the refusal counts. The module holds compensation
    // off and a K on channel 1; the user chooses compensation on and a J. The configuration reads of
    // the poll are refused from the write on: no read corrects the model.
    void configurationWriteTakenWhenAcknowledged_data()
    {
        QTest::addColumn<int>("refusedAt");     // the write the module refuses; 0: held on its way
        QTest::addColumn<QString>("sensor");    // channel 1's sensor then
        QTest::newRow("first write refused") << 8 << "K";
        QTest::newRow("compensation refused, sensors taken") << 10 << "J";
        QTest::newRow("on its way") << 0 << "K";
    }
    void configurationWriteTakenWhenAcknowledged()
    {
        QFETCH(int, refusedAt);
        QFETCH(QString, sensor);
        SimulatedModule module;
        // The held write below is answered, however long the machine takes meanwhile.
        F.Window->FOptions->Timeout = 600000;
        const auto refusing = std::make_shared<std::atomic<bool>>(false);
        TformPlc2TP *form = Open(module, 0x0701, WorkModeConfiguration, {{10, 1}, {11, 4}}, refusing);
        QVERIFY(form);
        module.SetRegister(10, 0);
        ShowAndRead(module, QStringLiteral("tsConfig"), QString(), {});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(form->cbColSpaiUse->checkState(), Qt::Unchecked);
        QCOMPARE(form->cbSensorTypeCh[0]->currentText(), QStringLiteral("K"));
        QVERIFY(!form->gbColdJuncTemp->isVisibleTo(form->tsStandardView));
        QCOMPARE(form->sgTableMonitor->rowCount(), 5);

        auto release = std::make_shared<std::promise<void>>();
        const auto released = release->get_future().share();
        const auto releaseAtEnd = qScopeGuard([release] {
            try {
                release->set_value();
            } catch (const std::future_error &) {
            }
        });
        auto holding = std::make_shared<std::atomic<bool>>(false);
        if (refusedAt)
            module.SetFaultAt(SimulatedModule::Write(uint16_t(refusedAt)), SimulatedModule::Fault::Exception);
        else
            module.OnRequest(SimulatedModule::Write(8), [released, holding] {
                *holding = true;
                released.wait_for(std::chrono::minutes(2));
            });
        QCOMPARE(UserInput::Input(form, QStringLiteral("click|cbColSpaiUse")), QString());
        QCOMPARE(UserInput::Input(form, QStringLiteral("combo|cbSensorTypeCh1|J")), QString());
        *refusing = true;
        F.Calls.clear();
        F.ClickWhenEnabled("btnWriteConfig");
        QCOMPARE(F.BoxTexts(), QStringList{"Записать конфигурацию?"});
        if (!refusedAt) {
            ZV_TRY_VERIFY(holding->load());
            QVERIFY(!form->gbColdJuncTemp->isVisibleTo(form->tsStandardView));
            QCOMPARE(form->sgTableMonitor->rowCount(), 5);
            // Once the module has taken it, the monitoring page follows.
            release->set_value();
            ZV_TRY_VERIFY(!form->ConfigWriter->IsRunning());
            QVERIFY(form->gbColdJuncTemp->isVisibleTo(form->tsStandardView));
            QCOMPARE(form->sgTableMonitor->rowCount(), 6);
            QCOMPARE(form->sgTableMonitor->item(5, 0)->text(), QStringLiteral(" С.К."));
            return;
        }
        ZV_TRY_VERIFY(!form->ConfigWriter->IsRunning() && AllAnswered(*form->GetDevice()->Link));

        // A poll of the monitoring page, its configuration reads refused.
        F.ShowPage("tsMonitoring");
        module.ClearRequests();
        QVERIFY(module.WaitForRequest(ReadOfAny({{10, 1}})));
        QVERIFY(AllAnswered(*form->GetDevice()->Link));
        QVERIFY(!form->gbColdJuncTemp->isVisibleTo(form->tsStandardView));
        QCOMPARE(form->sgTableMonitor->rowCount(), 5);
        QCOMPARE(form->sgTableMonitor->item(1, 1)->text(), sensor);

        // A recording of one line: the sensor the module holds, no cold-junction temperature.
        const QString path = FTemp.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
        TformPlc2TP::SetFileNameHook([path](auto &&...) { return path; });
        TformPlc2TP::SetTextInputHook([](auto &&...) { return std::optional<QString>(QStringLiteral("1")); });
        F.Answers = {QMessageBox::Yes};
        F.ClickWhenEnabled("btnRecValues");
        ZV_TRY_VERIFY(QFile::exists(path) && !form->IsRecording());
        const QByteArrayList data = RecordedLines(path);
        QCOMPARE(data.size(), 1);
        QVERIFY2(data.front().contains(QStringLiteral("\"%1\";\"23,45000\"").arg(sensor).toLatin1())
                     && data.front().endsWith("\"-\""),
                 data.front().constData());
    }

    // The adjustment tab's "Записать", and the apply of the cold-junction table, refused by the module:
    // the model keeps the table the module holds. "Обновить" while the table's read is refused shows
    // it, not the typed one.
    void adjustmentWriteRefusedKeepsModuleTable_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("refusedAt");
        QTest::newRow("Записать") << "btnWriteCalibrVals" << 1;
        QTest::newRow("the table's apply") << "btnApplyColdSpaiRegs" << 200;
    }
    void adjustmentWriteRefusedKeepsModuleTable()
    {
        QFETCH(QString, button);
        QFETCH(int, refusedAt);
        SimulatedModule module;
        const std::vector<TRegisterBlock> table{{200, 48}};
        const auto refusing = std::make_shared<std::atomic<bool>>(false);
        TformPlc2TP *form = Open(module, 0x0701, WorkModeAdjustment, table, refusing);
        QVERIFY(form);
        ShowAndRead(module, QStringLiteral("tsCalibration"), QStringLiteral("btnUpdateCalibrVals"), table);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(form->sgThermalSpaiCal->item(1, 2)->text(), QStringLiteral("-40,250"));
        TypeCell("sgThermalSpaiCal", 1, 2, QStringLiteral("-39,5"));
        module.SetFaultAt(SimulatedModule::Write(uint16_t(refusedAt)), SimulatedModule::Fault::Exception);
        *refusing = true;
        module.ClearRequests();
        F.ClickWhenEnabled(qPrintable(button));
        QVERIFY(module.WaitForRequest(SimulatedModule::Write(uint16_t(refusedAt))));
        ZV_TRY_VERIFY(!form->ConfigWriter->IsRunning() && AllAnswered(*form->GetDevice()->Link));
        QVERIFY(Writes(module).filter(QStringLiteral("@115")).isEmpty());

        ShowAndRead(module, QStringLiteral("tsCalibration"), QStringLiteral("btnUpdateCalibrVals"), table);
        QCOMPARE(form->sgThermalSpaiCal->item(1, 2)->text(), QStringLiteral("-40,250"));
        QCOMPARE(form->sgThermalSpaiCal->item(1, 1)->text(), QStringLiteral("-40,000"));
    }
};

QTEST_MAIN(TestThermalUnread)
#include "tst_ThermalUnread.moc"
