// The analog input model against the simulated module over Modbus TCP: what it polls, how it
// decodes, what it writes (and when the store command is left out), and its device-file sections.
#include "DeviceFileText.h"
#include "RequestLog.h"
#include "ModelLink.h"
#include "RegisterRuns.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_input/VerificationRanges.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Reads of the log as "address:count".
QStringList Reads(const SimulatedModule &module)
{
    QStringList lines;
    for (const SimulatedModule::Request &r : module.Requests())
        if (r.Function == 3)
            lines << QStringLiteral("%1:%2").arg(r.Address).arg(r.Count);
    return lines;
}

// Builds register lists in the notation of the write log. Repeat("0,0,0,16368", 8) gives 32 words,
// which is one block of eight doubles.
QString Repeat(const QString &words, int times)
{
    QStringList parts;
    for (int k = 0; k < times; ++k)
        parts << words;
    return parts.join(',');
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// needs the difference has to check for it.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper only. A failed open is recorded against the test, but the
// calling test function carries on. The file is closed, and so flushed, when the helper returns,
// before the model loads it.
void WriteText(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

// Runs the model against a register simulator on a real Modbus TCP link. A test presets or
// inspects registers through Module, builds a model on Link, and calls Settle before checking what
// the replies did, because a request returns before its reply is decoded. The device-file tests
// need no link and use local models built with null arguments instead.
class TestAI8Model : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlc2AI8> Model;     // receives every reply
    // Shared by all test functions, so file names are kept apart by test. Data-driven tests
    // overwrite the same file for each row.
    QTemporaryDir Dir;

private slots:
    // Runs before each test function and each data row. The lambda looks Model up when it is
    // called, so a test may create or replace the model after the link has started; until then it
    // yields null.
    void init()
    {
        StartModule([this] { return Model.get(); });
        // The remembered mode belongs to the module type and not to a model object, so it survives
        // from one test to the next. Without this reset the changes reported in followsWorkMode
        // would depend on which tests ran earlier.
        TDevice::LastSeenWorkMode(TDevicePlc2AI8::Id) = 0;
    }

    // Also runs after a failed test. The model was built on Link, so it is released before the
    // link is taken down.
    void cleanup()
    {
        Model.reset();
        StopModule();
    }

    // Checks what the constructor takes from the identifying device and which reads each request
    // queues. The factory number and work mode are carried over, but the module type is the
    // model's own: 0x0202 goes in and 0x0501 comes out.
    void requests()
    {
        TDevice identifying;
        identifying.ModuleId = 0x0202;
        identifying.SerialNumber = 77;
        identifying.WorkMode = 16;
        Model = std::make_shared<TDevicePlc2AI8>(Link, &identifying);
        QCOMPARE(Model->ModuleId, 0x0501);
        QCOMPARE(Model->SerialNumber, 77u);
        QCOMPARE(Model->WorkMode, 16);
        QCOMPARE(Model->AICount, 8);

        Model->RequestMonitoring();
        Model->RequestConfiguration();
        QVERIFY(Model->RequestWorkMode());
        Model->RequestCalibration();
        Settle();
        // Entries are first register and count, in the order of the four calls above. A float
        // takes two registers and a double four, so a block for eight inputs is 16 or 32 registers
        // long. Changing the order of the reads breaks this comparison.
        QCOMPARE(Reads(*Module), (QStringList{"11:16", "43:16", "212:8",
                                             "8:2", "220:1", "203:8", "139:32", "171:32",
                                             "5:1",
                                             "107:32", "75:32", "221:32", "285:32", "253:32", "317:32", "1:2",
                                             "1000:1"}));
    }

    // With a null link the methods that return a result report false, and the others must return
    // without touching the link.
    void unlinkedModelDoesNothing()
    {
        TDevicePlc2AI8 model(nullptr, nullptr);
        QVERIFY(!model.RequestWorkMode());
        QVERIFY(!model.WriteConfiguration());
        QVERIFY(!model.WriteCalibration());
        model.RequestMonitoring();
        model.RequestConfiguration();
        model.RequestCalibration();
    }

    void decodesMonitoring()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        int monitored = 0;
        Model->OnMonitoring = [&] { ++monitored; };
        // Floats arrive low word first: 0x0000, 0x41A0 is 0x41A00000, or 20.0; 0xCCCD, 0x3DCC is
        // 0x3DCCCCCD, the float nearest 0.1; 0x0000, 0x7FC0 is a NaN, which must come through as
        // one.
        Module->SetRegisters(11, {0x0000, 0x41A0, 0xCCCD, 0x3DCC, 0x0000, 0x7FC0});
        Module->SetRegisters(43, {0x0000, 0x447A});
        // Only the low byte of a status word counts: 0x0101 decodes to 1 and 0x0100 to 0.
        Module->SetRegisters(212, {0x0101, 0x0100, 0x0001, 0x0002});
        Model->RequestMonitoring();
        Settle();
        QCOMPARE(monitored, 1);     // raised by the status reply only
        QCOMPARE(Model->ChannelValues[0].ValueMeasured, 20.0f);
        // Widened to double so that the error of the float shows. A value that had passed through
        // decimal 0.1 on the way would fail here.
        QCOMPARE(double(Model->ChannelValues[1].ValueMeasured), 0.100000001490116);
        QVERIFY(std::isnan(Model->ChannelValues[2].ValueMeasured));
        QCOMPARE(Model->ChannelValues[0].ValueScaled, 1000.0f);
        QCOMPARE(Model->ChannelValues[0].IsOutOfRange, uint8_t(1));
        QCOMPARE(Model->ChannelValues[1].IsOutOfRange, uint8_t(0));
        QCOMPARE(Model->ChannelValues[2].IsOutOfRange, uint8_t(1));
        QCOMPARE(Model->ChannelValues[3].IsOutOfRange, uint8_t(2));
    }

    // Decodes both groups in one run. Each callback must come once, after the last reply of its
    // group, so that a listener finds the whole group filled in.
    void decodesConfigurationAndCalibration()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        int configured = 0, calibrated = 0;
        // A failed QCOMPARE in a lambda leaves only the lambda, and a callback that never came
        // would check nothing. The counter compared after Settle covers that second case.
        Model->OnConfiguration = [&] {
            ++configured;
            QCOMPARE(Model->ChannelConfig[7].Mode, 65535);   // the earlier replies are in
            QCOMPARE(Model->PortSwDelay, uint16_t(20));
        };
        Model->OnCalibration = [&] {
            ++calibrated;
            QCOMPARE(Model->ChannelCalibration[7].VoltageShiftMinus, -0.5);
        };
        Module->SetRegisters(8, {7, 247});
        Module->SetRegister(220, 20);
        // The mode is held in an int wide enough for the raw word: 65535 must not turn into -1.
        Module->SetRegisters(203, {1, 2, 3, 4, 5, 0, 9, 65535});
        // Doubles also arrive low word first, so the sign and exponent are in the fourth word:
        // 0xC024 there gives -10.0.
        Module->SetRegisters(139, {0, 0, 0, 0xC024});                   // AI1 min -10.0
        Module->SetRegisters(171, {0x0000, 0x0000, 0x4000, 0x408F});    // AI1 max 1000.0
        // Four registers per input: AI2 starts 4 after the beginning of the block, and AI8, below,
        // 7 * 4 = 28 after it.
        Module->SetRegisters(107 + 4, {0, 0, 0, 0x3FF8});               // AI2 current factor 1.5
        Module->SetRegisters(317 + 28, {0, 0, 0, 0xBFE0});              // AI8 shift -0.5
        // Low word first again: 0x2345, 0x0001 is 0x00012345, or 74565.
        Module->SetRegisters(1, {0x2345, 0x0001});
        Model->RequestConfiguration();
        Model->RequestCalibration();
        Settle();
        QCOMPARE(configured, 1);
        QCOMPARE(calibrated, 1);
        QCOMPARE(Model->PortSpeed, uint16_t(7));
        QCOMPARE(Model->PortAddress, uint16_t(247));
        QCOMPARE(Model->ChannelConfig[0].Mode, 1);
        QCOMPARE(Model->ChannelConfig[0].ScalerMin, -10.0);
        QCOMPARE(Model->ChannelConfig[0].ScalerMax, 1000.0);
        // These registers were never set and read as zero. A new model holds 1000.0 here, so 0.0
        // shows that the reply replaced the default.
        QCOMPARE(Model->ChannelConfig[1].ScalerMax, 0.0);
        QCOMPARE(Model->ChannelCalibration[1].CurrentFactor, 1.5);
        QCOMPARE(Model->ChannelCalibration[0].CurrentFactor, 0.0);
        QCOMPARE(Model->SerialNumber, 74565u);
        // Reading the number also prepares it for writing, so a later WriteCalibration sends back
        // the same number unless someone changes it.
        QCOMPARE(Model->SerialNumberToWrite, 74565u);
    }

    // A reply is recognised by its exact first register and count.
    void ignoresOtherShapes()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        int calls = 0;
        // The callbacks are copies of one lambda that share the counter by reference, so a single
        // count covers them all.
        Model->OnMonitoring = Model->OnConfiguration = Model->OnCalibration = [&] { ++calls; };
        Model->OnModeChanged = [&](uint16_t) { ++calls; };
        // Fills every register the requests below touch with a non-zero pattern, so a reply
        // decoded by mistake would alter the fields compared at the end.
        Module->SetRegisters(0, std::vector<uint16_t>(400, 0x4000));
        // Each pair starts at a register the model does poll, but with another count: 11:8 in
        // place of 11:16, or 5:2 in place of 5:1. Matching on the address alone would let them
        // through.
        for (auto [address, count] : {std::pair{11, 8}, {1, 32}, {212, 9}, {171, 16}, {5, 2}, {203, 16}, {220, 2}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        QCOMPARE(calls, 0);
        QCOMPARE(Model->ChannelValues[0].ValueMeasured, 0.0f);
        QCOMPARE(Model->ChannelConfig[0].Mode, 0);
        // The values of a new model: ScalerMax 1000, PortSwDelay 5 and factory number 0.
        QCOMPARE(Model->ChannelConfig[0].ScalerMax, 1000.0);
        QCOMPARE(Model->PortSwDelay, uint16_t(5));
        QCOMPARE(Model->SerialNumber, 0u);
    }

    // The last work mode seen outlives the model objects.
    void followsWorkMode()
    {
        QList<int> changes;
        // Every poll replaces the model, so whatever is remembered between two polls cannot be
        // stored in the object.
        auto poll = [&](uint16_t mode) {
            Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
            Model->OnModeChanged = [&](uint16_t v) { changes << v; };
            Module->SetRegister(5, mode);
            QVERIFY(Model->RequestWorkMode());
            Settle();
        };
        // init set the remembered mode to 0, so reading 0 is no change.
        poll(0);
        QCOMPARE(changes, QList<int>{});
        poll(16);
        poll(16);           // a fresh model
        QCOMPARE(changes, QList<int>{16});
        poll(3);            // no work mode: not followed
        poll(1);
        QCOMPARE(changes, (QList<int>{16, 1}));
        QCOMPARE(Model->WorkMode, 0);   // the identified mode is not touched
    }

    // Fixes the order and content of both write sequences, each ending with the store command, a 1
    // written to register 349. The blocks have to reach the module before the command that stores
    // them.
    void writesNewModel()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        QVERIFY(Model->WriteConfiguration());
        // The store command is the last write, so once it has arrived the rest of the sequence is
        // already in the log.
        QVERIFY(Module->WaitForRequest(6, 349));
        // The words 0,0,16384,16527 are 0x0000, 0x0000, 0x4000, 0x408F, the double 1000.0 with its
        // low word first.
        QCOMPARE(Writes(*Module), (QStringList{
                                      "16@203[" + Repeat("0", 8) + "]",
                                      "16@139[" + Repeat("0", 32) + "]",
                                      "16@171[" + Repeat("0,0,16384,16527", 8) + "]",
                                      "16@8[2,4]",
                                      "6@220[5]",
                                      "6@349[1]",
                                  }));
        // Without this the second comparison would also see the writes of the configuration.
        Module->ClearRequests();

        Model->SerialNumberToWrite = 74565;
        QVERIFY(Model->WriteCalibration());
        QVERIFY(Module->WaitForRequest(6, 349));
        // 16368 is 0x3FF0, the top word of the double 1.0. Factors therefore default to one and
        // shifts to zero. The factory number follows the coefficients as 9029, 1, which is 74565
        // with its low word first.
        const QString one = "16@%1[" + Repeat("0,0,0,16368", 8) + "]";
        const QString zero = "16@%1[" + Repeat("0", 32) + "]";
        QCOMPARE(Writes(*Module), (QStringList{one.arg(107), one.arg(75), one.arg(221),
                                               zero.arg(285), zero.arg(253), zero.arg(317),
                                               "16@1[9029,1]", "6@349[1]"}));
    }

    // Values read are written back bit for bit: a mode of 65535 stays 65535, a NaN stays that NaN.
    void writesBackWhatWasRead()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        Module->SetRegisters(203, {65535, 7});
        // The top word 0x7FF8 makes this a NaN, and the lower words give it a payload that a newly
        // made NaN would lack.
        Module->SetRegisters(139, {1, 2, 0xFFF8, 0x7FF8});
        Model->RequestConfiguration();
        Settle();
        QCOMPARE(Model->ChannelConfig[0].Mode, 65535);
        QVERIFY(std::isnan(Model->ChannelConfig[0].ScalerMin));
        // Clears what was read, so that finding the old words again proves they were written back
        // and not merely left in place.
        Module->SetRegisters(203, {0, 0});
        Module->SetRegisters(139, {0, 0, 0, 0});
        QVERIFY(Model->WriteConfiguration());
        QVERIFY(Module->WaitForRequest(6, 349));
        // Compares raw registers, because a comparison of values could not tell one NaN from
        // another.
        QCOMPARE(Module->Registers(203, 2), (std::vector<uint16_t>{65535, 7}));
        QCOMPARE(Module->Registers(139, 4), (std::vector<uint16_t>{1, 2, 0xFFF8, 0x7FF8}));
    }

    // A write refused by a full queue ends the sequence: the store command never follows it.
    void refusedWriteStopsBeforeStore()
    {
        Model = std::make_shared<TDevicePlc2AI8>(Link, nullptr);
        // The two writes below must be attempted while the link thread is still held by this
        // reply. If the delay ran out first, the queue would drain and accept more than two
        // writes.
        Module->SetReplyDelay(600);
        QVERIFY(Link->ReadRegisters(500, 1));
        QVERIFY(Module->WaitForRequest(3, 500));   // the link thread now waits for that reply
        Link->QueueSize = 2;
        // The queue takes the blocks at 107 and 75 and refuses the third, at 221, so the call
        // reports false. WriteConfiguration then finds the queue still full and fails on its first
        // block.
        QVERIFY(!Model->WriteCalibration());
        QVERIFY(!Model->WriteConfiguration());
        Link->QueueSize = 2048;
        Module->SetReplyDelay(0);
        Settle();
        const QStringList writes = Writes(*Module);
        // Exactly the two accepted blocks reach the module. Neither call added a store command, so
        // the module is not told to keep a half-written set.
        QCOMPARE(writes.size(), 2);
        QVERIFY(writes[0].startsWith("16@107["));
        QVERIFY(writes[1].startsWith("16@75["));
    }

    // ---- device-file sections ----

    // A new model's configuration file, byte for byte (the save's circumstances masked).
    void defaultConfigurationFile()
    {
        // Data stands for registers 0 to 7: the type first, then the two registers of the factory
        // number, with the work mode at index 5. These values are fixed because identification is
        // part of a saved file.
        TDevice identifying;
        identifying.ParseIdentification([] {
            TConnectionQueueElement e;
            e.Address = 0;
            e.Count = 8;
            e.Data = {0x0501, 7, 1, 0x0102, 0x0304, 1, 5, 6};
            return e;
        }());
        TDevicePlc2AI8 model(nullptr, &identifying);
        const QString path = Dir.filePath("default.zvconf");
        QVERIFY(model.SaveConfigurationFile(path));
        // The comparison is by bytes, so element order, indentation and number format are all part
        // of what the test holds. A deliberate change of layout needs a new golden file.
        const QByteArray golden = ReadAll(QStringLiteral(ZV_TESTS_DIR "/modules/analog_input/data/default.zvconf"));
        // Reports a missing golden file as such instead of as a difference in content.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(MaskedDeviceFile(ReadAll(path)), golden);
    }

    void defaultCalibrationSection()
    {
        TDevicePlc2AI8 model(nullptr, nullptr);
        const QString path = Dir.filePath("default.zvcal");
        QVERIFY(model.SaveCalibrationFile(path));
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement section = document.documentElement().firstChildElement("Device").firstChildElement("Calibration");
        QStringList lines;
        // Walks the elements without asking for them by name, so an additional, missing or
        // reordered element shows up in the comparison. Ports are numbered from zero, which gives
        // AI0 to AI7.
        for (QDomElement ai = section.firstChildElement(); !ai.isNull(); ai = ai.nextSiblingElement()) {
            QStringList items{ai.tagName() + ai.attribute("portID")};
            for (QDomElement e = ai.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
                items << e.tagName() + "=" + e.text();
            lines << items.join(' ');
        }
        QStringList expected;
        for (int k = 0; k < 8; ++k)
            expected << QStringLiteral("AI%1 CurrentFactor=1 VoltageFactor=1 VoltageFactorMinus=1 "
                                       "CurrentShift=0 VoltageShift=0 VoltageShiftMinus=0").arg(k);
        QCOMPARE(lines, expected);
    }

    void monitoringSection()
    {
        TDevicePlc2AI8 model(nullptr, nullptr);
        // The fields are Mode, ScalerMin and ScalerMax. 0.00005 is chosen to show the exponent
        // form: it is saved as 5E-5.
        model.ChannelConfig[0] = {3, 2.5, 0.00005};
        model.ChannelValues[0] = {0.1f, std::nanf(""), 1};
        const QString path = Dir.filePath("values.zvval");
        QVERIFY(model.SaveMonitoringFile(path));
        QDomDocument document;
        QVERIFY(document.setContent(ReadAll(path)));
        const QDomElement first = document.documentElement().firstChildElement("Device")
                                      .firstChildElement("Monitoring").firstChildElement("AI");
        QStringList items;
        for (QDomElement e = first.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            items << e.tagName() + "=" + e.text();
        QCOMPARE(items, (QStringList{"Mode=3", "ScalerMin=2.5", "ScalerMax=5E-5", "ValueMeasured=0.100000001490116",
                                     "ValueScaled=NaN", "IsOutOfRange=1"}));

        // A monitoring file is an export only: the model refuses even one it has written itself,
        // and keeps its defaults.
        TDevicePlc2AI8 back(nullptr, nullptr);
        QVERIFY(!back.LoadMonitoringFile(path));
        QCOMPARE(back.ChannelConfig[0].Mode, 0);
        QCOMPARE(back.ChannelValues[0].ValueMeasured, 0.0f);
    }

    void filesRoundTrip()
    {
        TDevicePlc2AI8 saved(nullptr, nullptr);
        saved.PortSpeed = 8;
        saved.PortAddress = 247;
        saved.PortSwDelay = 65535;
        for (int k = 0; k < 8; ++k) {
            // k % 6 runs through modes 0 to 5, and 0.1 + k has no exact binary form, so the saved
            // digits have to be sufficient to restore it.
            saved.ChannelConfig[k] = {k % 6, -1.25 * k, 0.1 + k};
            saved.ChannelCalibration[k] = {1.0 + k / 1000.0, 0.999, 1e-6, -0.0001, 123456.789, -3.5};
        }
        // Above the signed 32-bit range, so a signed conversion on saving or loading would show.
        // Loading puts the number into SerialNumberToWrite, ready for the next calibration write.
        saved.SerialNumber = 0x80000001;
        const QString conf = Dir.filePath("module.zvconf");
        const QString cal = Dir.filePath("module.zvcal");
        QVERIFY(saved.SaveConfigurationFile(conf));
        QVERIFY(saved.SaveCalibrationFile(cal));

        TDevicePlc2AI8 loaded(nullptr, nullptr);
        int configured = 0, calibrated = 0;
        loaded.OnConfiguration = [&] { ++configured; };
        loaded.OnCalibration = [&] { ++calibrated; };
        QVERIFY(loaded.LoadConfigurationFile(conf));
        QVERIFY(loaded.LoadCalibrationFile(cal));
        QCOMPARE(configured, 1);
        QCOMPARE(calibrated, 1);
        QCOMPARE(loaded.PortSpeed, uint16_t(8));
        QCOMPARE(loaded.PortAddress, uint16_t(247));
        QCOMPARE(loaded.PortSwDelay, uint16_t(65535));
        QCOMPARE(loaded.SerialNumberToWrite, 0x80000001u);
        // QCOMPARE allows doubles a small relative error, so this checks that the text form keeps
        // enough digits, not that every bit survives.
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(loaded.ChannelConfig[k].Mode, saved.ChannelConfig[k].Mode);
            QCOMPARE(loaded.ChannelConfig[k].ScalerMin, saved.ChannelConfig[k].ScalerMin);
            QCOMPARE(loaded.ChannelConfig[k].ScalerMax, saved.ChannelConfig[k].ScalerMax);
            const auto &a = loaded.ChannelCalibration[k], &b = saved.ChannelCalibration[k];
            QCOMPARE(a.CurrentFactor, b.CurrentFactor);
            QCOMPARE(a.VoltageFactor, b.VoltageFactor);
            QCOMPARE(a.VoltageFactorMinus, b.VoltageFactorMinus);
            QCOMPARE(a.CurrentShift, b.CurrentShift);
            QCOMPARE(a.VoltageShift, b.VoltageShift);
            QCOMPARE(a.VoltageShiftMinus, b.VoltageShiftMinus);
        }
    }

    // Hand-written sections: what the readers take, and that a bad one changes nothing at all.
    void configurationSectionReader_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("max1");   // ScalerMax of AI2 afterwards (1000 before)
        // A null max leaves the ScalerMax element out, while an empty one writes it without text.
        // The last row and the "no ScalerMax" row depend on that difference.
        const auto ai = [](int port, const QString &max) {
            return QStringLiteral("<AI portID=\"%1\"><Mode>1</Mode><ScalerMin>2.5</ScalerMin>%2</AI>")
                .arg(port).arg(max.isNull() ? QString() : "<ScalerMax>" + max + "</ScalerMax>");
        };
        QTest::newRow("one input") << ai(1, "50") << true << 50.0;
        // The AO element carries a port that would be out of range, and is still ignored: ports
        // are checked on AI elements only.
        QTest::newRow("comment and other names skipped") << "<!-- x --><AO portID=\"9\"/>" + ai(1, "1E-6") << true << 1e-6;
        QTest::newRow("later wins") << ai(1, "50") + ai(1, "60") << true << 60.0;
        // Ports run from 0 to 7, so 8 is refused. The valid element before it must be dropped too,
        // which is why AI2 keeps 1000 and not 50.
        QTest::newRow("one-based ports stop at 8") << ai(1, "50") + ai(8, "1") << false << 1000.0;
        QTest::newRow("negative port") << ai(1, "50") + ai(-1, "1") << false << 1000.0;
        QTest::newRow("no ScalerMax") << ai(1, QString()) << false << 1000.0;
        // Numbers in the file use a decimal point whatever the display uses; the window shows them
        // with a comma.
        QTest::newRow("comma") << ai(1, "2,5") << false << 1000.0;
        QTest::newRow("empty") << ai(1, "") << false << 1000.0;
    }

    // Each row loads into a new model, so the values expected after a refusal are the defaults.
    // The port attributes must stay unchanged as well: the address is 9 after success and 4 after
    // a refusal.
    void configurationSectionReader()
    {
        QFETCH(QString, children);
        QFETCH(bool, ok);
        QFETCH(double, max1);
        const QString path = Dir.filePath("x.zvconf");
        WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelvikConfigurator><Device>"
                        "<Configuration PortSpeed=\"7\" PortAddress=\"9\" PortSwDelay=\"20\">"
                        + children + "</Configuration></Device></ZelvikConfigurator>");
        TDevicePlc2AI8 model(nullptr, nullptr);
        QCOMPARE(model.LoadConfigurationFile(path), ok);
        QCOMPARE(model.ChannelConfig[1].ScalerMax, max1);
        QCOMPARE(model.ChannelConfig[1].ScalerMin, ok ? 2.5 : 0.0);
        QCOMPARE(model.ChannelConfig[1].Mode, ok ? 1 : 0);
        QCOMPARE(model.PortAddress, uint16_t(ok ? 9 : 4));
        QCOMPARE(model.ChannelConfig[0].ScalerMax, 1000.0);   // an input without an element keeps its values
    }

    // An adjustment file gives the model the coefficients it carries and its header's factory number,
    // and nothing of an input it leaves out; a section refused half-way gives nothing at all.
    void calibrationFileGivesItsWords_data()
    {
        QTest::addColumn<int>("inputs");        // AI elements written, from AI1
        QTest::addColumn<bool>("broken");       // the last one without its VoltageShiftMinus
        QTest::addColumn<QString>("unread");
        QTest::newRow("all inputs") << 8 << false << "";
        // Runs are written as first register and count. AI8 lies 28 registers into each block, so
        // 75 + 28 gives 103+4, and the other five blocks follow in the same way.
        QTest::newRow("AI8 left out") << 7 << false << "103+4 135+4 249+4 281+4 313+4 345+4";
        // Adjacent blocks merge: 75 and 107 form 75+64, and the four from 221 form 221+128. The
        // factory number at 1+2 is missing too, although the header was readable.
        QTest::newRow("refused") << 8 << true << "1+2 75+64 221+128";
    }

    void calibrationFileGivesItsWords()
    {
        QFETCH(int, inputs);
        QFETCH(bool, broken);
        QFETCH(QString, unread);
        QString children;
        // With broken set, only the last input lacks an element, so seven complete inputs have
        // been read by the time the section is refused.
        for (int k = 0; k < inputs; ++k)
            children += QStringLiteral("<AI portID=\"%1\"><CurrentFactor>1</CurrentFactor><VoltageFactor>1</VoltageFactor>"
                                       "<VoltageFactorMinus>1</VoltageFactorMinus><CurrentShift>0</CurrentShift>"
                                       "<VoltageShift>0</VoltageShift>%2</AI>")
                            .arg(k)
                            .arg(broken && k == inputs - 1 ? QString() : QStringLiteral("<VoltageShiftMinus>0</VoltageShiftMinus>"));
        const QString path = Dir.filePath("given.zvcal");
        // 1281 is 0x0501, the type of this module.
        WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelvikConfigurator><Device><Identification>"
                        "<Type>1281</Type><SerialNumber>5</SerialNumber><Version>1.0.0.0</Version></Identification>"
                        "<Calibration>" + children + "</Calibration></Device></ZelvikConfigurator>");
        TDevicePlc2AI8 model(nullptr, nullptr);
        QCOMPARE(model.LoadCalibrationFile(path), !broken);
        // Unread lists the registers for which the model has been given no value, so a file that
        // left something out cannot pass for a complete set. An empty text means every register is
        // covered.
        QCOMPARE(RunsText(model.Unread(model.CalibrationBlocks())), unread);
        // What the saved file carries: the coefficients; the header's number is the identification's.
        QCOMPARE(model.Unread(model.FileBlocks(TDeviceFileKind::Calibration)).size(), size_t(broken ? 2 : inputs < 8 ? 6 : 0));
    }

    void verificationRanges()
    {
        // The pointer must refer to the array itself and not to a copy, so that both names give
        // the same rows.
        QCOMPARE(VerificationRangeTable, VerificationRanges.data());
        QStringList texts;
        for (const VerificationRange &r : VerificationRanges) {
            texts << QStringLiteral("%1 %2 %3 %4..%5").arg(r.RangeText).arg(r.ChannelMode).arg(r.IsVoltage)
                         .arg(r.Points[0]).arg(r.Points[4]);
            QVERIFY(std::is_sorted(r.Points.begin(), r.Points.end()));
            // The third of the five points is the middle of the range: 12 for 4..20 and 0 for
            // -10..10.
            QCOMPARE(r.Points[2], (r.Points[0] + r.Points[4]) / 2);
        }
        // The rows are not in mode order: the first is mode 1 and the second mode 0. A row has to
        // be found by its ChannelMode, because using the mode as an index would swap 4..20 and
        // 0..20 mA.
        QCOMPARE(texts, (QStringList{"4..20 мА 1 0 4..20", "0..20 мА 0 0 0..20", "-10..10 В 2 1 -10..10",
                                     "-5..5 В 3 1 -5..5", "0..10 В 4 1 0..10", "0..5 В 5 1 0..5"}));
    }
};

// Starts an application without a GUI, which is enough for the model and the link; a test that
// creates a widget cannot go in here.
QTEST_GUILESS_MAIN(TestAI8Model)
#include "tst_AI8Model.moc"
