// The power meter model against the simulated module over Modbus TCP: what it polls and in which
// order, how it decodes each block, what it writes (and that nothing follows a refused command), and
// its configuration and monitoring sections written, compared with golden files and read back.
#include "DeviceFileText.h"
#include "EventWait.h"
#include "ModelLink.h"
#include "SimulatedModule.h"

#include "link/CommandSequence.h"
#include "link/ModbusTcpConnection.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"

#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

using Request = SimulatedModule::Request;

namespace {

// The request log as "fn@address:count[values]".
QStringList Log(const SimulatedModule &module)
{
    // The commands are numbered as Modbus has them: 3 reads registers, 6 writes one, 16 writes
    // several. Writing -1 as two words to 331 gives "16@331:2[65535,65535]", while a read of 12
    // words at 816 gives "3@816:12". Requests keep their order in the list, so comparing two lists
    // checks the order of the traffic as well as its content.
    QStringList lines;
    for (const Request &r : module.Requests()) {
        QString line = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
        // A read carries no data, so only the writes get the bracketed values.
        if (r.Function != 3) {
            QStringList values;
            for (uint16_t v : r.Values)
                values << QString::number(v);
            line += "[" + values.join(',') + "]";
        }
        lines << line;
    }
    return lines;
}

// Builds the register image of 32-bit integers, low word first: 65538 becomes 2, 1 and -1 becomes
// 65535, 65535. The cast to uint32_t comes before the mask and the shift, so that a negative value
// is split by its bit pattern and no sign bits are shifted in.
std::vector<uint16_t> IntWords(std::initializer_list<int32_t> values)
{
    std::vector<uint16_t> words;
    for (int32_t v : values) {
        words.push_back(uint16_t(uint32_t(v) & 0xFFFF));
        words.push_back(uint16_t(uint32_t(v) >> 16));
    }
    return words;
}

// Counts the refreshes the model asks of its window. Tests compare the counts to prove that a
// block of replies or a loaded section refreshes the view the expected number of times, or not at
// all.
struct RecordingView : TPowerMeterView
{
    int Configuration = 0;
    int Calibration = 0;
    void UpdateConfigurationView() override { ++Configuration; }
    void UpdateCalibrationView() override { ++Calibration; }
};

// A file that can't be opened gives an empty array, so a missing golden file shows up as a
// mismatch with the text just written instead of stopping the run.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The caller supplies the document and keeps it for as long as it uses the returned root element.
QDomElement SectionOf(QDomDocument &document, const QString &xml)
{
    // The parse is a statement of its own because Q_ASSERT drops its expression in builds without
    // assertions; inside the macro, setContent would not run there and the section would be empty.
    const bool parsed = bool(document.setContent(xml));
    Q_ASSERT(parsed);
    return document.documentElement();
}

// A configuration model whose every value differs from the defaults.
void FillConfiguration(TDevicePlc2AI6DO1 &m)
{
    // The values sit at the edges of what the file has to carry: the largest 16-bit word, a third
    // that has no finite decimal form, a very small and a very large level, and a NaN. A test that
    // needs the section to load again must first replace the NaN in h2.
    m.PortSpeed = 8;
    m.PortAddress = 247;
    m.PortSwDelay = 65535;
    m.voltageTransformation = 40.5;
    m.currentTransformation = 1.0 / 3;
    m.initSafeState = 1;
    m.initOperationState = 1;
    m.alarmCapture = 0;
    m.directDrive = 1;
    m.alarmType = 5;
    m.alarmSource = 29;
    // The setter takes milliseconds and stores tens of them, so this is 150 in the field; delayOff
    // below is set directly in stored units, where 7 means 70 ms.
    m.SetDelayOn(1500);
    m.delayOff = 7;
    m.level1 = 0.00005;
    m.level2 = -230.25;
    m.h1 = 1e15;
    m.h2 = std::numeric_limits<double>::quiet_NaN();
    // Both words stay within 1 to 5. The group index has a different weight in each formula, so
    // the two words run through different patterns: group 2, channel 1 gets 1 + 3 % 5 = 4 and 5 -
    // 5 % 5 = 5. Words swapped within a filter or taken from a neighbouring channel therefore tend
    // to show in a comparison.
    for (int g = 0; g < FilterGroupCount; ++g)
        for (int c = 0; c < TDevicePlc2AI6DO1::FilterChannelCount(g); ++c)
            m.Filters[g][c] = {uint16_t(1 + (g + c) % 5), uint16_t(5 - (g * 2 + c) % 5)};
}

void FillValues(TDevicePlc2AI6DO1 &m)
{
    // Sets only the fields the monitoring section carries. DoSafeState, ModuleState, VoltAngle and
    // PhaseShift are left alone, because the section has no place for them.
    m.DoState = 1;
    m.AlarmStatus = 65535;
    m.AlarmCaptured = 2;
    m.Current = {230.5, 0.00005, -0.25};
    // In double arithmetic this sum is slightly more than 0.3. Written with 15 significant digits
    // it becomes 0.3, which is what the read-back expects.
    m.CurrentSum = 0.1 + 0.2;
    m.VoltLin = {220, 221.5, 1.0 / 3};
    m.VoltLinSum = 1.5e20;
    m.VoltPhase = {380.25, 381, 382};
    m.PowerAct = {1e15, -1, 0};
    m.PowerReact = {1, 2, 3};
    m.PowerFull = {4, 5, 6};
    // NaN here and infinity in Frequency check that measured values may be non-finite in the file
    // and still load, unlike the alarm levels of the configuration.
    m.PowerRatio = {0.9, 0.95, std::numeric_limits<double>::quiet_NaN()};
    m.Frequency = {50, 49.99, std::numeric_limits<double>::infinity()};
}

// NaN is unequal to itself, so a plain comparison would report an unchanged NaN as a change.
bool SameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// Each test runs against a freshly started simulated module. A test that needs the link calls
// Linked() first, sends requests through the model, and calls Settle() before it looks at the
// model or the request log. Settle() itself leaves a read of register 1000, which is why the
// expected logs end in "3@1000:1". Tests of files and conversions build local models without a
// link instead.
class TestPowerMeterModel : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlc2AI6DO1> Model;   // receives every reply
    // Shared by all tests of the run and removed with its contents when the test object is
    // destroyed. Tests reuse their file names, so each one writes its file before reading it.
    QTemporaryDir Dir;

    std::shared_ptr<TDevicePlc2AI6DO1> Linked()
    {
        // The model must be stored in the member, not just returned: the callback given to
        // StartModule looks there for the receiver of the replies, and a model held only by the
        // test would get none.
        Model = std::make_shared<TDevicePlc2AI6DO1>(Link, nullptr);
        return Model;
    }

    // Runs the coefficient writes added by `add` on the link; true when the module took every command.
    bool RunCoefficientWrites(const std::function<void(TCommandSequence &)> &add,
                              const std::function<void()> &started = {})
    {
        // There are three ways to false: the sequence can't be started, it reports a failed
        // result, or no result arrives within 5 seconds. The sequence and the result are locals,
        // so the method stays here until the outcome is known.
        TCommandSequence sequence;
        add(sequence);
        // Empty until the result callback runs, which tells "no answer yet" apart from "answered
        // with a failure".
        std::optional<bool> ok;
        if (!sequence.Start(Link, [&ok](const TCommandSequence::TResult &result) { ok = result.Ok; }))
            return false;
        // Runs after the commands were accepted but before this thread waits for their outcome, so
        // a check made here sees the model as it was before any acknowledgement reached it.
        if (started)
            started();
        // The wait has to stand first: only when it succeeds does the optional hold a value that
        // may be dereferenced.
        return WaitFor([&ok] { return ok.has_value(); }, 5000) && *ok;
    }
    bool RunCoefficientWrite(CoefficientLocation location, int32_t code)
    {
        // One coefficient makes two commands: its two words, then its store code to register 11.
        // For location (165, 2) and code 65538 these are "16@165:2[2,1]" and "6@11:1[2]".
        return RunCoefficientWrites([&](TCommandSequence &s) {
            TDevicePlc2AI6DO1::WriteCoefficient(s, location, code, QStringLiteral("K"));
        });
    }

private slots:
    void init()
    {
        // The lambda reads the member each time it is called instead of capturing a pointer now,
        // because there is no model yet at this point; the test creates it later through Linked().
        StartModule([this] { return Model.get(); });
    }

    void cleanup()
    {
        // The model was built on the link, so it is released before the link is taken down. From
        // here on the callback returns null.
        Model.reset();
        StopModule();
    }

    void newModel()
    {
        // The identifying device passes on its serial number and work mode but not its module id:
        // 0x0301 goes in and the model still reports its own 0x1101. The serial number lies above
        // the range of a signed 32-bit integer, so a signed conversion on the way would show.
        TDevice identifying;
        identifying.ModuleId = 0x0301;
        identifying.SerialNumber = 4000000000u;
        identifying.WorkMode = 16;
        const TDevicePlc2AI6DO1 m(nullptr, &identifying);
        QCOMPARE(m.ModuleId, 0x1101);
        QCOMPARE(m.SerialNumber, 4000000000u);
        QCOMPARE(m.WorkMode, 16);
        QCOMPARE(m.PortSpeed, uint16_t(2));
        QCOMPARE(m.PortAddress, uint16_t(4));
        QCOMPARE(m.PortSwDelay, uint16_t(5));
        QCOMPARE(m.voltageTransformation, 1.0);
        QCOMPARE(m.currentTransformation, 1.0);
        QCOMPARE(m.alarmCapture, uint16_t(1));
        // The fields are unsigned and promoted to int, so they can't cancel each other out: the
        // sum is zero only if each of them is.
        QCOMPARE(m.directDrive + m.alarmType + m.alarmSource + m.delayOn + m.delayOff + m.initSafeState
                     + m.initOperationState, 0);
        QCOMPARE(m.level1 + m.level2 + m.h1 + m.h2, 0.0);
        for (const auto &group : m.Filters)
            for (const TPowerMeterFilter &f : group)
                QVERIFY(f.decFactor == 1 && f.deep == 1);
        QCOMPARE(m.Current, (std::array<double, 3>{}));
        // Phase 2 and kind 13 are the last valid pair of indexes, so this also reaches the far
        // corner of the coefficient table.
        QCOMPARE(m.GetCoefficient(2, 13), 0);
        // With all interval words zero the count is 4, not 0; decodesCalibration shows another
        // word giving 1.
        QCOMPARE(m.GetIntervalCount(), 4);
        QCOMPARE(m.AICount + m.AOCount, 0);
    }

    void phaseLetter()
    {
        // The same index selects the phase in the three-element arrays and in the coefficient
        // methods, where 1 likewise means B.
        QCOMPARE(PhaseLetter(0), QStringLiteral("A"));
        QCOMPARE(PhaseLetter(1), QStringLiteral("B"));
        QCOMPARE(PhaseLetter(2), QStringLiteral("C"));
    }

    void delayConversion_data()
    {
        QTest::addColumn<uint>("ms");
        QTest::addColumn<int>("stored");
        QTest::addColumn<uint>("shown");
        // Delays are stored in units of 10 ms, rounded to the nearest with halves going up: 15 ms
        // is stored as 2 and shown as 20 ms. The 25 ms row excludes rounding halves to the even
        // number, which would give 2 instead of 3. The last row is the longest delay the 16-bit
        // field can hold, 65535 units.
        QTest::newRow("15 ms") << 15u << 2 << 20u;
        QTest::newRow("14 ms") << 14u << 1 << 10u;
        QTest::newRow("5 ms rounds up") << 5u << 1 << 10u;
        QTest::newRow("4 ms") << 4u << 0 << 0u;
        QTest::newRow("25 ms") << 25u << 3 << 30u;
        QTest::newRow("1500 ms") << 1500u << 150 << 1500u;
        QTest::newRow("655350 ms") << 655350u << 65535 << 655350u;
    }

    void delayConversion()
    {
        QFETCH(uint, ms);
        QFETCH(int, stored);
        QFETCH(uint, shown);
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        // Both setters get the same input, so that the on and the off delay can't drift apart in
        // their rounding.
        m.SetDelayOn(ms);
        m.SetDelayOff(ms);
        QCOMPARE(int(m.delayOn), stored);
        QCOMPARE(m.GetDelayOn(), shown);
        QCOMPARE(m.GetDelayOff(), shown);
    }

    void requests_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("expected");
        // A double takes four registers, so a count of 12 is one value for each of three phases
        // and 68 is 17 values. The phase shifts at 1076 are not part of this cycle; only the
        // adjustment read asks for them.
        QTest::newRow("monitoring") << 0
            << QStringList{"3@397:5", "3@816:12", "3@832:68", "3@580:12", "3@1048:12", "3@1064:12"};
        // Eight of these reads cover the filter registers, from 427 up to 471 with a gap at 443 to
        // 446. The order matters to the test, because the lists are compared element by element.
        QTest::newRow("configuration") << 1
            << QStringList{"3@8:2", "3@124:1", "3@361:8", "3@393:2", "3@402:6", "3@408:16", "3@427:4",
                           "3@431:3", "3@434:9", "3@447:4", "3@451:3", "3@454:9", "3@466:3", "3@469:3"};
        // The write of 54 to register 11 sits in the middle of a read: the blocks at 241 and 261
        // may be asked for only after it, so moving it to either end would break the sequence.
        QTest::newRow("calibration") << 2
            << QStringList{"3@1:2", "3@165:6", "3@301:6", "3@313:6", "3@181:28", "3@331:2", "3@209:30",
                           "6@11:1[54]", "3@241:20", "3@261:40"};
        QTest::newRow("adjustment values") << 3 << QStringList{"3@1076:12"};
    }

    void requests()
    {
        QFETCH(int, which);
        QFETCH(QStringList, expected);
        auto m = Linked();
        switch (which) {
        case 0: m->RequestMonitoring(); break;
        case 1: m->RequestConfiguration(); break;
        case 2:
            // The sub-ranges are read once the module has taken 54.
            m->RequestCalibration();
            // The last two reads are sent only when the reply to the write of 54 has come back.
            // Settling at once could put its own read ahead of them and end the log too early, so
            // the test first waits for the last of them to reach the module.
            QVERIFY(Module->WaitForRequest(3, 261, 40));
            break;
        case 3: QVERIFY(m->RequestAdjustValues(1076)); break;
        }
        Settle();
        // Compares the whole log, so an extra, missing or reordered request fails as surely as a
        // wrong address.
        QCOMPARE(Log(*Module), expected + QStringList{"3@1000:1"});

        // Without a link nothing is asked and every write reports false.
        TDevicePlc2AI6DO1 unlinked(nullptr, nullptr);
        QVERIFY(!unlinked.EnqueueMonitoring());
        QVERIFY(!unlinked.EnqueueConfiguration());
        QVERIFY(!unlinked.EnqueueCalibration());
        QVERIFY(!unlinked.WriteConfiguration(unlinked));
        QVERIFY(!unlinked.WriteCalibration(1));
        QVERIFY(!unlinked.ToggleDoState());
    }

    void decodesMonitoring()
    {
        auto m = Linked();
        int monitored = 0;
        m->OnMonitoring = [&] { ++monitored; };
        Module->SetRegisters(397, {1, 0, 3, 1, 0});
        // DoubleWords puts the lowest word first: 1.0 is 0, 0, 0, 16368 in the write logs of the
        // later tests.
        Module->SetRegisters(816, DoubleWords({230.5, -2.5, 0.125}));
        std::vector<uint16_t> block;
        // Fills the 68 registers with 100 to 116, so that each decoded value tells its place:
        // value 100 + i starts at register 832 + 4 * i. PowerAct[0] must be 108, the double at
        // 864, and VoltLin[0] must be 101, the double at 836.
        for (int i = 0; i < 17; ++i)
            for (uint16_t w : DoubleWords({100.0 + i}))
                block.push_back(w);
        Module->SetRegisters(832, block);
        Module->SetRegisters(580, DoubleWords({0.5, 0.6, 0.7}));
        Module->SetRegisters(1048, DoubleWords({50, 50.5, 49.5}));
        Module->SetRegisters(1064, DoubleWords({120, 240, 121}));
        Module->SetRegisters(1076, DoubleWords({1.5, 2.5, 3.5}));

        // The whole cycle raises the event twice: after the currents and after the angles.
        m->RequestMonitoring();
        Settle();
        QCOMPARE(monitored, 2);
        QCOMPARE(m->GetDoSafeState(), uint16_t(1));
        QCOMPARE(m->GetDoState(), uint16_t(0));
        QCOMPARE(m->GetModuleState(), uint16_t(3));
        QCOMPARE(m->AlarmStatus, uint16_t(1));
        QCOMPARE(m->AlarmCaptured, uint16_t(0));
        QCOMPARE(m->Current, (std::array<double, 3>{230.5, -2.5, 0.125}));
        QCOMPARE(m->CurrentSum, 100.0);
        QCOMPARE(m->VoltLin, (std::array<double, 3>{101, 102, 103}));
        QCOMPARE(m->VoltLinSum, 104.0);
        QCOMPARE(m->VoltPhase, (std::array<double, 3>{105, 106, 107}));
        QCOMPARE(m->PowerAct, (std::array<double, 3>{108, 109, 110}));
        QCOMPARE(m->PowerReact, (std::array<double, 3>{111, 112, 113}));
        QCOMPARE(m->PowerFull, (std::array<double, 3>{114, 115, 116}));
        QCOMPARE(m->PowerRatio, (std::array<double, 3>{0.5, 0.6, 0.7}));
        QCOMPARE(m->Frequency, (std::array<double, 3>{50, 50.5, 49.5}));
        QCOMPARE(m->VoltAngle, (std::array<double, 3>{120, 240, 121}));
        // Register 1076 was filled above, but the monitoring cycle doesn't read it, so the shifts
        // are still zero.
        QCOMPARE(m->PhaseShift, (std::array<double, 3>{}));

        // The adjustment blocks: 836 overwrites the phase voltages only, 1076 the phase angles.
        Module->SetRegisters(836, DoubleWords({1, 2, 3}));
        // Each of these replies raises the event once, which takes the count from 2 to 5. The
        // block at 836 is 12 words and ends just before the sum at 848, so VoltLinSum keeps its
        // 104. The registers at 864 were not altered, so reading them again gives the same active
        // powers.
        QVERIFY(m->RequestAdjustValues(836));
        QVERIFY(m->RequestAdjustValues(864));
        QVERIFY(m->RequestAdjustValues(1076));
        Settle();
        QCOMPARE(monitored, 5);
        QCOMPARE(m->VoltLin, (std::array<double, 3>{1, 2, 3}));
        QCOMPARE(m->VoltLinSum, 104.0);
        QCOMPARE(m->PowerAct, (std::array<double, 3>{108, 109, 110}));
        QCOMPARE(m->PhaseShift, (std::array<double, 3>{1.5, 2.5, 3.5}));

        // An unset event is no obstacle to decoding.
        m->OnMonitoring = nullptr;
        Module->SetRegisters(816, DoubleWords({7, 8, 9}));
        QVERIFY(m->RequestAdjustValues(816));
        Settle();
        QCOMPARE(m->Current, (std::array<double, 3>{7, 8, 9}));
    }

    // A reply is recognised only by its exact first register and count.
    void ignoresOtherShapes()
    {
        auto m = Linked();
        RecordingView view;
        m->SetView(&view);
        int monitored = 0;
        m->OnMonitoring = [&] { ++monitored; };
        // A pattern without zeros makes any wrong decoding visible: as a word it is 16449 and as a
        // double about 34.5, neither of which is a default of the fields checked below.
        Module->SetRegisters(0, std::vector<uint16_t>(1100, 0x4041));
        // Most pairs take the first register of a known block with a count that is too short or
        // too long, such as 816 with 6 or 13 in place of 12. The last pair starts at a register
        // where no block of the model begins.
        for (auto [address, count] : {std::pair{816, 6}, {816, 13}, {397, 4}, {1, 3}, {469, 2}, {261, 39},
                                      {209, 28}, {8, 3}, {124, 2}, {100, 12}})
            QVERIFY(Link->ReadRegisters(uint16_t(address), uint16_t(count)));
        Settle();
        // Both counters must stay at zero too: an ignored reply raises no event and refreshes no
        // window, besides leaving the fields as they were.
        QCOMPARE(monitored, 0);
        QCOMPARE(view.Configuration + view.Calibration, 0);
        QCOMPARE(m->Current, (std::array<double, 3>{}));
        QCOMPARE(m->DoState, uint16_t(0));
        QCOMPARE(m->SerialNumber, 0u);
        QCOMPARE(m->PortSpeed, uint16_t(2));
        QCOMPARE(m->PortSwDelay, uint16_t(5));
        // The view is a local, while the model lives on in the member until cleanup, so it has to
        // let go of the view before this method returns.
        m->SetView(nullptr);
    }

    void decodesConfiguration()
    {
        auto m = Linked();
        RecordingView view;
        m->SetView(&view);
        Module->SetRegisters(8, {8, 17});
        Module->SetRegister(124, 20);
        Module->SetRegisters(361, DoubleWords({100, 0.5}));
        Module->SetRegisters(393, {1, 0});
        // In register order: alarm capture, direct drive, alarm type, alarm source, on delay, off
        // delay. The delays are in tens of milliseconds, so 15 and 250 are read as 150 and 2500
        // ms.
        Module->SetRegisters(402, {0, 1, 3, 17, 15, 250});
        Module->SetRegisters(408, DoubleWords({10.5, -3, 0.25, 1e-6}));
        // 45 words cover registers 427 to 471, the whole span of the filter reads. The values
        // repeat with a period of five, so a word taken from up to four registers away is noticed.
        std::vector<uint16_t> filters(45);
        for (size_t i = 0; i < filters.size(); ++i)
            filters[i] = uint16_t(1 + i % 5);
        Module->SetRegisters(427, filters);

        m->RequestConfiguration();
        Settle();
        // The configuration comes in 14 replies, yet the window is refreshed once for all of them.
        QCOMPARE(view.Configuration, 1);
        QCOMPARE(view.Calibration, 0);
        QCOMPARE(m->PortSpeed, uint16_t(8));
        QCOMPARE(m->PortAddress, uint16_t(17));
        QCOMPARE(m->PortSwDelay, uint16_t(20));
        QCOMPARE(m->voltageTransformation, 100.0);
        QCOMPARE(m->currentTransformation, 0.5);
        QCOMPARE(m->GetInitSafeState(), uint16_t(1));
        QCOMPARE(m->GetInitOperationState(), uint16_t(0));
        QCOMPARE(m->alarmCapture, uint16_t(0));
        QVERIFY(m->IsDirectDrive());
        QCOMPARE(m->alarmType, uint16_t(3));
        QCOMPARE(m->alarmSource, uint16_t(17));
        QCOMPARE(m->GetDelayOn(), 150u);
        QCOMPARE(m->GetDelayOff(), 2500u);
        QCOMPARE(m->level1, 10.5);
        QCOMPARE(m->level2, -3.0);
        QCOMPARE(m->h1, 0.25);
        QCOMPARE(m->h2, 1e-6);
        // Every filter word comes from its own register (427 + i is word i of the stretch).
        for (int g = 0; g < FilterGroupCount; ++g)
            for (int c = 0; c < TDevicePlc2AI6DO1::FilterChannelCount(g); ++c) {
                // Subtracting 427 turns a register into an index of the vector. The frequency
                // group's decFactor starts at 469, so its first channel is filters[42] = 1 + 42 %
                // 5 = 3.
                QCOMPARE(m->Filters[g][c].deep, filters[TDevicePlc2AI6DO1::FilterDeepRegister(g) + c - 427]);
                QCOMPARE(m->Filters[g][c].decFactor,
                         filters[TDevicePlc2AI6DO1::FilterDecFactorRegister(g) + c - 427]);
            }

        // directDrive 2 is no direct drive.
        m->directDrive = 2;
        QVERIFY(!m->IsDirectDrive());
        m->SetView(nullptr);
    }

    void decodesCalibration()
    {
        auto m = Linked();
        RecordingView view;
        m->SetView(&view);
        // The serial number has its low word first: 3 + 1 * 65536 = 65539.
        Module->SetRegisters(1, {3, 1});
        Module->SetRegisters(165, IntWords({-1, 2, 3}));
        Module->SetRegisters(301, IntWords({4, 5, 6}));
        Module->SetRegisters(313, IntWords({7, 8, -9}));
        std::vector<uint16_t> ranges;
        // Numbers the 14 integers from 0, so that each coefficient read from this block shows its
        // position. There are 14 rather than 15 because one sub-range of phase B is kept at 331,
        // which gets -77 below.
        for (int32_t i = 0; i < 14; ++i)
            for (uint16_t w : IntWords({i}))
                ranges.push_back(w);
        Module->SetRegisters(181, ranges);
        Module->SetRegisters(331, IntWords({-77}));
        std::vector<uint16_t> phcal;
        // Fifteen integers, five for each phase in turn: phase p, number k must come out as 100 +
        // 5 * p + k, so the last one of C is 114.
        for (int32_t i = 0; i < 15; ++i)
            for (uint16_t w : IntWords({100 + i}))
                phcal.push_back(w);
        Module->SetRegisters(209, phcal);
        Module->SetRegisters(241, IntWords({0, 1, 2, 0x7FFFFFF9, 4, 5, 6, 7, 8, 9}));
        Module->SetRegisters(261, DoubleWords({0, 1, 2, 3, 4, 5, 6, 7, 8, 9.5}));

        // A number waiting to be written is replaced by the one read from the module; 5 must
        // become 65539 below.
        m->SerialNumberToWrite = 5;
        m->RequestCalibration();
        QVERIFY(Module->WaitForRequest(3, 261, 40));
        Settle();
        // The window is refreshed three times within one calibration read, so it shows parts of
        // the data before the last block is in.
        QCOMPARE(view.Calibration, 3);
        QCOMPARE(view.Configuration, 0);
        QCOMPARE(m->SerialNumber, 65539u);
        QCOMPARE(m->SerialNumberToWrite, 65539u);
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindIGAIN), -1);
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindVGAIN), 4);
        QCOMPARE(m->GetCoefficient(2, TDevicePlc2AI6DO1::KindPGAIN), -9);
        // 181 x28: A sub-ranges 0-4, B sub-ranges 1-4, C sub-ranges 0-4; B sub-range 0 from 331.
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(m->IGAINRange[k][0], k);
            QCOMPARE(m->IGAINRange[k][2], 9 + k);
            QCOMPARE(m->GetCoefficient(1, TDevicePlc2AI6DO1::KindIGAIN0 + k), k == 0 ? -77 : 4 + k);
            // The kinds of one family are consecutive, so KindPHCAL0 + k reaches the five of them,
            // just as KindIGAIN0 + k does above.
            for (int p = 0; p < 3; ++p)
                QCOMPARE(m->GetCoefficient(p, TDevicePlc2AI6DO1::KindPHCAL0 + k), 100 + 5 * p + k);
        }
        QCOMPARE(m->IntervalWords[3], 0x7FFFFFF9);
        QCOMPARE(m->GetIntervalCount(), 1);
        QCOMPARE(m->GetThreshold(9), 9.5);
        m->SetView(nullptr);

        // Without a view the replies still decode.
        Module->SetRegisters(1, {9, 0});
        m->RequestCalibration();
        // There is no need to wait for the block at 261 here: the serial number is in the first
        // reply, well before the write of 54.
        Settle();
        QCOMPARE(m->SerialNumber, 9u);
    }

    void writesConfiguration()
    {
        auto m = Linked();
        // The model serves as the source of its own write, so the log below shows the default
        // values of every block.
        QVERIFY(m->WriteConfiguration(*m));
        Settle();
        // Single words go out with function 6 and longer blocks with function 16. The write to 115
        // follows all the blocks. The ratios of 1.0 are sent as 0, 0, 0, 16368. A filter stretch
        // read as several words gets a single write to its first register, as at 434, which is
        // read as nine.
        QCOMPARE(Log(*Module), (QStringList{
            "16@8:2[2,4]", "6@124:1[5]", "16@361:8[0,0,0,16368,0,0,0,16368]", "16@393:2[0,0]",
            "16@402:6[1,0,0,0,0,0]", "16@408:16[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", "6@427:1[1]", "6@431:1[1]",
            "6@434:1[1]", "6@447:1[1]", "6@451:1[1]", "6@454:1[1]", "6@466:1[1]", "6@469:1[1]", "6@115:1[1]",
            "3@1000:1"}));

        // Only the first channel of a group goes out.
        Module->ClearRequests();
        m->Filters[FilterCurrent][0].deep = 3;
        // Channel 1 is changed on purpose although it isn't sent: its register is 428, which must
        // not occur in the log.
        m->Filters[FilterCurrent][1].deep = 5;
        m->Filters[FilterFrequency][0].decFactor = 4;
        QVERIFY(m->WriteConfiguration(*m));
        Settle();
        const QStringList log = Log(*Module);
        QVERIFY(log.contains("6@427:1[3]"));
        QVERIFY(log.contains("6@469:1[4]"));
        QVERIFY(!log.join(' ').contains("@428:"));
    }

    void writesCoefficientsAndCommands_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("expected");
        // The first row is the one coefficient kept apart from its family: sub-range 0 of phase B
        // is at 331, outside the block at 181.
        QTest::newRow("IGAIN0 of B, -1") << 0 << QStringList{"16@331:2[65535,65535]", "6@11:1[15]"};
        QTest::newRow("65538 low word first") << 1 << QStringList{"16@165:2[2,1]", "6@11:1[2]"};
        // The number splits as 61035 * 65536 + 10240 = 4000000000, and the low word goes first.
        QTest::newRow("factory number") << 2 << QStringList{"16@1:2[10240,61035]", "6@115:1[1]"};
        QTest::newRow("DO state 0 -> 1") << 3 << QStringList{"6@396:1[1]"};
        // Toggling is not an inversion of bits: a state other than 0 counts as on, so 7 turns into
        // 0.
        QTest::newRow("DO state 7 -> 0") << 4 << QStringList{"6@396:1[0]"};
        QTest::newRow("DO safe state 0 -> 1") << 5 << QStringList{"6@395:1[1]"};
        QTest::newRow("DO safe state 1 -> 0") << 6 << QStringList{"6@395:1[0]"};
        QTest::newRow("reset captured alarm") << 7 << QStringList{"6@401:1[0]"};
        // Ten doubles of four words each: 1.0 first, eight zeros as 32 words, and -1.0 last with
        // 49136 as its top word. The store code for the thresholds is 53.
        QTest::newRow("thresholds") << 8
            << QStringList{"16@261:40[0,0,0,16368," + QString("0,").repeated(32) + "0,0,0,49136]", "6@11:1[53]"};
    }

    void writesCoefficientsAndCommands()
    {
        QFETCH(int, which);
        QFETCH(QStringList, expected);
        auto m = Linked();
        // The number read and the number to write differ, so the log shows which of them was sent.
        m->SerialNumber = 1;
        m->SerialNumberToWrite = 4000000000u;
        m->AlarmCaptured = 1;
        m->alarmCapture = 0;
        switch (which) {
        case 0:
            // A location combines the register with the store code written to register 11
            // afterwards, here 331 and 15.
            QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindIGAIN0),
                     MakeCoefficientLocation(331, 15));
            QVERIFY(RunCoefficientWrite(TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindIGAIN0), -1));
            break;
        case 1: QVERIFY(RunCoefficientWrite(MakeCoefficientLocation(165, 2), 65538)); break;
        case 2: QVERIFY(m->WriteCalibration(m->SerialNumberToWrite)); break;
        case 3: QVERIFY(m->ToggleDoState()); break;
        case 4: m->DoState = 7; QVERIFY(m->ToggleDoState()); break;
        case 5: QVERIFY(m->ToggleDoSafeState()); break;
        case 6: m->DoSafeState = 1; QVERIFY(m->ToggleDoSafeState()); break;
        case 7: QVERIFY(m->ResetAlarmCapture()); break;
        case 8:
            m->SetThreshold(0, 1.0);
            m->SetThreshold(9, -1.0);
            // There are ten thresholds, so index 10 is ignored. If it were stored in a
            // neighbouring place or made the block longer, the log would differ from the expected
            // 40 words.
            m->SetThreshold(10, 5.0);   // no such threshold
            QVERIFY(RunCoefficientWrites([&m](TCommandSequence &s) { TDevicePlc2AI6DO1::WriteThresholds(s, m->Thresholds); }));
            break;
        }
        Settle();
        QCOMPARE(Log(*Module), expected + QStringList{"3@1000:1"});
        // The state in the model comes from monitoring replies, so a toggle leaves it as it was
        // until the next read. In case 4 it is still the 7 the test put there.
        QCOMPARE(m->DoState, uint16_t(which == 4 ? 7 : 0));     // commands change no field
        // An acknowledged coefficient write is what the module holds: the table takes it.
        QCOMPARE(m->IGAIN[0], which == 1 ? 65538 : 0);
        // The first index of IGAINRange is the sub-range and the second the phase, so [0][1] is
        // the B coefficient at 331.
        QCOMPARE(m->IGAINRange[0][1], which == 0 ? -1 : 0);
    }

    // The coefficient table follows every acknowledged coefficient write (an adjustment run writes
    // codes without reading them back); other writes, and a refused one, leave it as it was.
    void acknowledgedCoefficientWritesReachTheTable()
    {
        auto m = Linked();
        // Two coefficients share one sequence, which shows that each acknowledged write updates
        // its own entry and not just the last one of the run.
        QVERIFY(RunCoefficientWrites(
            [](TCommandSequence &s) {
                TDevicePlc2AI6DO1::WriteCoefficient(s, TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindVGAIN),
                                                    586103, QStringLiteral("BVGAIN"));
                TDevicePlc2AI6DO1::WriteCoefficient(s, TDevicePlc2AI6DO1::CoefficientLocationOf(2, 13), -67108864,
                                                    QStringLiteral("CPHCAL4"));
            },
            [&m] { QCOMPARE(m->GetCoefficient(1, TDevicePlc2AI6DO1::KindVGAIN), 0); }));    // not before the module has it
        // The thresholds are sent by the same kind of sequence but aren't coefficients, so this
        // write must not leave a trace in the table counted below.
        m->SetThreshold(0, 2.0);
        QVERIFY(RunCoefficientWrites([&m](TCommandSequence &s) { TDevicePlc2AI6DO1::WriteThresholds(s, m->Thresholds); }));
        Settle();
        QCOMPARE(m->GetCoefficient(1, TDevicePlc2AI6DO1::KindVGAIN), 586103);
        QCOMPARE(m->GetCoefficient(2, 13), -67108864);
        int nonZero = 0;
        // Kinds are numbered from 1, unlike the phases. The count over all 39 entries shows that
        // the two writes changed their own entries and no others.
        for (int kind = 1; kind <= TDevicePlc2AI6DO1::KindCount; ++kind)
            for (int p = 0; p < 3; ++p)
                nonZero += m->GetCoefficient(p, kind) != 0;
        QCOMPARE(nonZero, 2);

        // With no room in the queue, even the first command is refused. The usual size is put back
        // before Settle(), which has to send a request of its own.
        Link->QueueSize = 0;
        QVERIFY(!RunCoefficientWrite(TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindVGAIN), 5));
        Link->QueueSize = 2048;
        Settle();
        QCOMPARE(m->GetCoefficient(1, TDevicePlc2AI6DO1::KindVGAIN), 586103);
    }

    // A write the module acknowledged gives the model its words, holding the values written, as a read
    // of them would; a refused one gives none and changes nothing: the model keeps what the module
    // last reported.
    void acknowledgedWritesGiveTheirWords_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("refused");
        for (const char *write : {"coefficient", "thresholds", "factory number", "configuration"}) {
            QTest::addRow("%s acknowledged", write) << QString::fromLatin1(write) << false;
            QTest::addRow("%s refused", write) << QString::fromLatin1(write) << true;
        }
    }

    void acknowledgedWritesGiveTheirWords()
    {
        QFETCH(QString, write);
        QFETCH(bool, refused);
        auto m = Linked();
        // The block to watch for each write. For the configuration it is only the alarm block at
        // 402, so that the other blocks can show what happens around one refusal.
        const TRegisterBlock words = write == "coefficient" ? TDevicePlc2AI6DO1::CoefficientWords(1, TDevicePlc2AI6DO1::KindVGAIN)
                                   : write == "thresholds"   ? TRegisterBlock{261, 40}
                                   : write == "factory number" ? TRegisterBlock{1, 2}
                                                               : TRegisterBlock{402, 6};
        // The module answers a write to this address with a Modbus exception and takes the rest.
        // The command does get onto the wire, unlike one turned away by a full queue.
        if (refused)
            Module->SetFaultEach(SimulatedModule::Write(words.Address), SimulatedModule::Fault::Exception);
        const std::array<double, 10> thresholds{0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10, 10.5, 0};
        // The assignment copies just the configuration part of the model. The changes are made in
        // the copy, so new values seen in the model later can only have come through the write.
        TPowerMeterConfiguration configuration = *m;
        configuration.alarmCapture = 0;
        configuration.delayOn = 50;
        configuration.level1 = 2.5;
        if (write == "coefficient") {
            QCOMPARE(RunCoefficientWrite(TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindVGAIN), 586103),
                     !refused);
        } else if (write == "thresholds") {
            QCOMPARE(RunCoefficientWrites([&](TCommandSequence &s) { TDevicePlc2AI6DO1::WriteThresholds(s, thresholds); }),
                     !refused);
        } else if (write == "factory number") {
            // Success means that the commands were queued. It is expected in the refused case as
            // well, since the module's exception arrives only afterwards.
            QVERIFY(m->WriteCalibration(4000000001u));
        } else {
            QVERIFY(m->WriteConfiguration(configuration));
            // Not before the module has it.
            QCOMPARE(m->alarmCapture, uint16_t(1));
        }
        Settle();
        QCOMPARE(m->Given(words.Address, words.Count), !refused);
        if (write == "coefficient") {
            QCOMPARE(m->GetCoefficient(1, TDevicePlc2AI6DO1::KindVGAIN), refused ? 0 : 586103);
        } else if (write == "thresholds") {
            // When refused, the model keeps the zeros it started with, although the thresholds
            // sent were other values.
            QCOMPARE(m->Thresholds, (refused ? std::array<double, 10>{} : thresholds));
        } else if (write == "factory number") {
            QCOMPARE(m->SerialNumber, refused ? 0u : 4000000001u);
            // The number to write follows the number the module holds; after a refusal both are
            // still 0.
            QCOMPARE(m->SerialNumberToWrite, m->SerialNumber);
        } else {
            QCOMPARE(m->alarmCapture, uint16_t(refused ? 1 : 0));
            QCOMPARE(m->delayOn, uint16_t(refused ? 0 : 50));
            // The other blocks went out and were taken; of a filter group only the channel written.
            QCOMPARE(m->level1, 2.5);
            QVERIFY(m->Given(8, 2) && m->Given(408, 16) && m->Given(427) && !m->Given(428));
        }
    }

    // Locations of all 39 coefficients: registers and store codes as the module knows them.
    void coefficientLocations()
    {
        // Sets drop duplicates, so a size of 39 for 13 kinds and 3 phases means that no two
        // coefficients share a register or a store code.
        QSet<uint16_t> registers, codes;
        for (int kind = 1; kind <= TDevicePlc2AI6DO1::KindCount; ++kind)
            for (int p = 0; p < 3; ++p) {
                const CoefficientLocation l = TDevicePlc2AI6DO1::CoefficientLocationOf(p, kind);
                registers << CoefficientRegister(l);
                codes << CoefficientStoreCode(l);
            }
        QCOMPARE(registers.size(), 39);
        QCOMPARE(codes.size(), 39);
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(0, TDevicePlc2AI6DO1::KindIGAIN), MakeCoefficientLocation(165, 2));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(2, TDevicePlc2AI6DO1::KindVGAIN), MakeCoefficientLocation(305, 48));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(1, TDevicePlc2AI6DO1::KindPGAIN), MakeCoefficientLocation(315, 51));
        // Kinds 4 to 8 are the five sub-ranges, two registers each. Sub-range 1 of B is the sixth
        // integer of the block at 181, so its register is 181 + 5 * 2 = 191. In the same way kind
        // 13 of C is the fifteenth integer of the block at 209, at 209 + 14 * 2 = 237.
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(1, 5), MakeCoefficientLocation(191, 16));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(0, 8), MakeCoefficientLocation(189, 14));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(2, 4), MakeCoefficientLocation(199, 20));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(1, 9), MakeCoefficientLocation(219, 35));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(2, 13), MakeCoefficientLocation(237, 44));
        // A phase past C or a kind past 13 gives location 0 instead of reading outside a table.
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(3, 1), CoefficientLocation(0));
        QCOMPARE(TDevicePlc2AI6DO1::CoefficientLocationOf(0, 14), CoefficientLocation(0));
    }

    // A command refused by a full queue ends the sequence: nothing after it, the store command
    // least of all.
    void refusedCommandStopsTheSequence_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("expected");
        // The queue has room for two commands, so the first two are sent and the third is refused.
        // Neither the later blocks nor the write to 115 may appear in the log.
        QTest::newRow("configuration") << 0 << QStringList{"16@8:2[2,4]", "6@124:1[5]"};
        QTest::newRow("coefficient") << 1 << QStringList{};
        QTest::newRow("calibration read") << 2 << QStringList{"3@1:2", "3@165:6"};
    }

    void refusedCommandStopsTheSequence()
    {
        QFETCH(int, which);
        QFETCH(QStringList, expected);
        auto m = Linked();
        // The slow reply keeps the link thread busy, so that commands stay in the queue and fill
        // it. Without it the thread could take them out as fast as they are added, and the point
        // of refusal would depend on timing.
        Module->SetReplyDelay(400);
        QVERIFY(Link->ReadRegisters(500, 1));
        QVERIFY(Module->WaitForRequest(3, 500));   // the link thread now waits for that reply
        // A coefficient is just two commands, so the queue has to be closed completely for its
        // first one to be refused.
        Link->QueueSize = which == 1 ? 0 : 2;
        switch (which) {
        case 0: QVERIFY(!m->WriteConfiguration(*m)); break;
        case 1: QVERIFY(!RunCoefficientWrite(MakeCoefficientLocation(165, 2), 5)); break;
        case 2: QVERIFY(!m->EnqueueCalibration()); break;
        }
        // Settle() needs a place in the queue and a prompt reply, so both settings are put back
        // before it.
        Link->QueueSize = 2048;
        Module->SetReplyDelay(0);
        Settle();
        QCOMPARE(Log(*Module), QStringList{"3@500:1"} + expected + QStringList{"3@1000:1"});
    }

    void configurationSectionGolden()
    {
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        m.SerialNumber = 123456;
        m.Version = 0x01000203;
        FillConfiguration(m);
        const QString path = Dir.filePath("golden.zvconf");
        QVERIFY(m.SaveConfigurationFile(path));
        // The saved file is masked before the comparison, while the golden file is used as it is
        // and must therefore be kept in masked form.
        QCOMPARE(MaskedDeviceFile(ReadAll(path)), ReadAll(ZV_TESTS_DIR "/modules/power_meter/data/configuration.zvconf"));

        // A level of NaN is written as such but not read: the configuration write would send it.
        TDevicePlc2AI6DO1 back(nullptr, nullptr);
        RecordingView view;
        back.SetView(&view);
        int configured = 0;
        back.OnConfiguration = [&] { ++configured; };
        QVERIFY(!back.LoadConfigurationFile(path));
        // The message names the element, the attribute and the value found; the Russian text says
        // that it is not a finite number.
        QCOMPARE(back.LoadError, QStringLiteral("Alarm h2 = NaN: не конечное число"));
        QCOMPARE(view.Configuration, 0);
        // The file holds 65535 for this field, so the default of 5 shows that a refused file isn't
        // taken over in part.
        QCOMPARE(back.PortSwDelay, uint16_t(5));

        // Read back into a fresh model: the same values, the window told once.
        m.h2 = -0.5;
        QVERIFY(m.SaveConfigurationFile(path));
        configured = 0;
        QVERIFY(back.LoadConfigurationFile(path));
        QCOMPARE(view.Configuration, 1);
        QCOMPARE(configured, 1);
        QCOMPARE(back.PortSwDelay, uint16_t(65535));
        QCOMPARE(back.GetDelayOn(), 1500u);
        // The model had 1.0 / 3; the file keeps 15 significant digits, so the value read back is
        // close but not equal. That is why this field is compared with a literal and left out of
        // the comparison of the two models below.
        QCOMPARE(back.currentTransformation, 0.333333333333333);
        QCOMPARE(back.level1, 0.00005);
        QCOMPARE(back.h1, 1e15);
        QCOMPARE(back.h2, -0.5);
        // References to the configuration part alone. The fields in the lists are those that must
        // come back exactly.
        const TPowerMeterConfiguration &a = m, &b = back;
        QCOMPARE(b.Filters, a.Filters);
        QCOMPARE(std::tie(b.PortSpeed, b.PortAddress, b.voltageTransformation, b.initSafeState, b.initOperationState,
                          b.alarmCapture, b.directDrive, b.alarmType, b.alarmSource, b.delayOff, b.level2),
                 std::tie(a.PortSpeed, a.PortAddress, a.voltageTransformation, a.initSafeState, a.initOperationState,
                          a.alarmCapture, a.directDrive, a.alarmType, a.alarmSource, a.delayOff, a.level2));
        back.SetView(nullptr);
    }

    void monitoringSectionGolden()
    {
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        m.SerialNumber = 123456;
        m.Version = 0x01000203;
        FillValues(m);
        const QString path = Dir.filePath("golden.zvval");
        QVERIFY(m.SaveMonitoringFile(path));
        QCOMPARE(MaskedDeviceFile(ReadAll(path)), ReadAll(ZV_TESTS_DIR "/modules/power_meter/data/monitoring.zvval"));

        TDevicePlc2AI6DO1 back(nullptr, nullptr);
        // Distinct values are put into the four fields the section doesn't carry, to show that
        // loading leaves them as they are instead of clearing them.
        back.DoSafeState = 4;
        back.ModuleState = 2;
        back.VoltAngle = {1, 2, 3};
        back.PhaseShift = {4, 5, 6};
        RecordingView view;
        back.SetView(&view);
        QVERIFY(back.LoadMonitoringFile(path));
        // Loading measured values refreshes the window through the same method as loading a
        // configuration.
        QCOMPARE(view.Configuration, 1);
        QCOMPARE(back.DoState, uint16_t(1));
        QCOMPARE(back.AlarmStatus, uint16_t(65535));
        QCOMPARE(back.AlarmCaptured, uint16_t(2));
        QCOMPARE(back.CurrentSum, 0.3);     // 15 significant digits
        QCOMPARE(back.Current, m.Current);
        QCOMPARE(back.VoltLin[2], 0.333333333333333);
        QCOMPARE(back.VoltLinSum, 1.5e20);
        QCOMPARE(back.VoltPhase, m.VoltPhase);
        QCOMPARE(back.PowerAct, m.PowerAct);
        QCOMPARE(back.PowerReact, m.PowerReact);
        QCOMPARE(back.PowerFull, m.PowerFull);
        // NaN needs isnan, as it equals nothing. The infinity in Frequency equals itself, so that
        // array can be compared whole.
        QVERIFY(std::isnan(back.PowerRatio[2]));
        QCOMPARE(back.Frequency, m.Frequency);
        // Not in the section.
        QCOMPARE(back.DoSafeState, uint16_t(4));
        QCOMPARE(back.ModuleState, uint16_t(2));
        QCOMPARE(back.VoltAngle, (std::array<double, 3>{1, 2, 3}));
        QCOMPARE(back.PhaseShift, (std::array<double, 3>{4, 5, 6}));
        back.SetView(nullptr);
    }

    // With ',' as the process-wide separator the files still carry '.'.
    void sectionsIgnoreTheProcessLocale()
    {
        // A default-constructed QLocale takes the current default, so it has to be created before
        // the next line changes it.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        m.voltageTransformation = 40.5;
        m.Current[0] = 230.5;
        TDeviceDocument written("Device");
        m.SaveConfigurationXml(written.DocumentElement().AppendElement("Configuration"));
        m.SaveMonitoringXml(written.DocumentElement().AppendElement("Monitoring"));
        QDomDocument document;
        QVERIFY(document.setContent(written.ToBytes()));
        const QDomElement configuration = document.documentElement().firstChildElement("Configuration");
        const QDomElement monitoring = document.documentElement().firstChildElement("Monitoring");
        QCOMPARE(configuration.firstChildElement("AI").attribute("voltageTransformation"), QString("40.5"));
        QCOMPARE(monitoring.firstChildElement("AI").firstChildElement("Current").attribute("A"), QString("230.5"));
        TDevicePlc2AI6DO1 back(nullptr, nullptr);
        // Both loads run while ',' is still the default separator, so this covers reading as well
        // as writing.
        QVERIFY(back.LoadConfigurationXml(configuration));
        QVERIFY(back.LoadMonitoringXml(monitoring));
        QLocale::setDefault(previous);
        QCOMPARE(back.voltageTransformation, 40.5);
        QCOMPARE(back.Current[0], 230.5);
    }

    // Sections in another order and with children of other names read the same.
    void sectionsReadInAnyOrder()
    {
        // Each section has its own document, which owns the elements used further down.
        QDomDocument d1, d2;
        const QDomElement configuration = SectionOf(d1, R"(<Configuration PortSpeed="3" PortAddress="9" PortSwDelay="7" Extra="x">
            <Filters>
              <FullPower><C decFactor="5" deep="4"/><B decFactor="5" deep="4"/><A decFactor="5" deep="4"/></FullPower>
              <Current><N decFactor="2" deep="3"/><A decFactor="2" deep="3"/><B decFactor="2" deep="3"/><C decFactor="2" deep="3"/></Current>
              <Voltage><A decFactor="1" deep="2"/><B decFactor="1" deep="2"/><C decFactor="1" deep="2"/><N decFactor="bad" deep="x"/></Voltage>
              <Frequency><A decFactor="3" deep="3"/><B decFactor="3" deep="3"/><C decFactor="3" deep="3"/></Frequency>
              <ActivePower><A decFactor="4" deep="1"/><B decFactor="4" deep="1"/><C decFactor="4" deep="1"/></ActivePower>
              <ReactivePower><A decFactor="4" deep="2"/><B decFactor="4" deep="2"/><C decFactor="4" deep="2"/></ReactivePower>
            </Filters>
            <Alarm delayOff="1" delayOn="2" alarmCapture="0" h2="4" h1="3" level2="2" level1="5E-5" alarmSource="6" alarmType="2"/>
            <DO initSafeState="1" initOperationState="0" directDrive="1"/>
            <AI currentTransformation="2" voltageTransformation="3"/>
            <AIx currentTransformation="9" voltageTransformation="9"/>
          </Configuration>)");
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        // The load must pass over the extra attribute, the "AIx" element whose name merely begins
        // like a known one, and the "N" under Voltage, whose unreadable numbers would be refused
        // in a channel that is read.
        QVERIFY(m.LoadConfigurationXml(configuration));
        QCOMPARE(m.PortSpeed, uint16_t(3));
        QCOMPARE(m.voltageTransformation, 3.0);
        QCOMPARE(m.level1, 5e-5);
        QCOMPARE(m.Filters[FilterCurrent][3].deep, uint16_t(3));
        QCOMPARE(m.Filters[FilterFullPower][2].decFactor, uint16_t(5));
        // The array has a fourth place for each group, but only the currents use it, so this one
        // keeps its default of 1.
        QCOMPARE(m.Filters[FilterVoltage][3].deep, uint16_t(1));   // no "N" for the voltages

        const QDomElement monitoring = SectionOf(d2, R"(<Monitoring>
            <AI>
              <Frequency C="3" B="2" A="1"/>
              <PowerRatio A="1" B="1" C="1"/><PowerFull A="1" B="1" C="1"/><PowerReact A="1" B="1" C="1"/>
              <PowerAct A="1" B="1" C="1"/><VoltLin A="1" B="1" C="1" Sum="3"/><VoltPhase AB="1" BC="2" AC="3"/>
              <Current A="1" B="1" C="1" Sum="1"/><Sum A="9" B="9" C="9" Sum="9"/>
            </AI>
            <Alarm><Captured>1</Captured><Status>0</Status></Alarm>
            <DO><Value>1</Value><Extra/></DO>
          </Monitoring>)");
        QVERIFY(m.LoadMonitoringXml(monitoring));
        // Attributes are found by name: C="3" B="2" A="1" still gives 1, 2, 3 in phase order.
        QCOMPARE(m.Frequency, (std::array<double, 3>{1, 2, 3}));
        QCOMPARE(m.VoltPhase, (std::array<double, 3>{1, 2, 3}));
        // The value is 1 and not 9, so the element named Sum was not mistaken for the currents.
        QCOMPARE(m.Current[0], 1.0);
    }

    // A faulty section changes nothing in the model and refreshes no view.
    void faultySectionsChangeNothing_data()
    {
        // Each row changes one thing in a section that is otherwise valid: "from" is replaced by
        // "to". The flag chooses between the configuration and the monitoring section.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("configuration");
        QTest::newRow("no PortAddress") << R"(PortAddress="9" )" << "" << true;
        QTest::newRow("no PortSpeed") << R"(PortSpeed="3" )" << "" << true;
        // Words are limited to 0 to 65535; a value outside must be refused, not wrapped around,
        // which would turn 70000 into 4464.
        QTest::newRow("word 70000") << R"(delayOn="2")" << R"(delayOn="70000")" << true;
        QTest::newRow("word -1") << R"(alarmType="2")" << R"(alarmType="-1")" << true;
        QTest::newRow("fractional word") << R"(alarmSource="6")" << R"(alarmSource="6.5")" << true;
        QTest::newRow("ratio with comma") << R"(voltageTransformation="3")" << R"(voltageTransformation="3,5")" << true;
        QTest::newRow("empty level") << R"(level1="5")" << R"(level1="")" << true;
        QTest::newRow("no Current N") << R"(<N decFactor="2" deep="3"/>)" << "" << true;
        QTest::newRow("no FullPower C") << R"(<C decFactor="5" deep="4"/>)" << "" << true;
        // Renaming the opening is enough here because the element closes itself. In the next row
        // the text ends in '>' so that it matches the opening and the closing tag alike and the
        // XML stays well formed.
        QTest::newRow("no Alarm") << R"(<Alarm )" << R"(<Other )" << true;
        QTest::newRow("no Filters") << "Filters>" << "Other>" << true;
        // An empty "from" replaces the whole section with a bare root element.
        QTest::newRow("empty section") << "" << "" << true;
        QTest::newRow("DO value 70000") << "<Value>1</Value>" << "<Value>70000</Value>" << false;
        QTest::newRow("DO value -1") << "<Value>1</Value>" << "<Value>-1</Value>" << false;
        QTest::newRow("no Status") << "<Status>0</Status>" << "" << false;
        QTest::newRow("empty Captured") << "<Captured>1</Captured>" << "<Captured></Captured>" << false;
        QTest::newRow("VoltPhase without BC") << R"(BC="2")" << "" << false;
        QTest::newRow("PowerReact B not a number") << R"(<PowerReact A="1" B="1")" << R"(<PowerReact A="1" B="x")" << false;
        QTest::newRow("comma in a value") << R"(Sum="3")" << R"(Sum="3,5")" << false;
        QTest::newRow("no Frequency") << "<Frequency " << "<Other " << false;
        QTest::newRow("no AI") << "AI>" << "Other>" << false;
        // The module has one place for each element the readers take: a second one refuses the
        // section, as every family's readers refuse elements past the module's count.
        QTest::newRow("second AI") << R"(<AI voltageTransformation="3" currentTransformation="2"/>)"
                                   << R"(<AI voltageTransformation="3" currentTransformation="2"/><AI voltageTransformation="3" currentTransformation="2"/>)"
                                   << true;
        QTest::newRow("second Current A") << R"(<Current><A decFactor="2" deep="3"/>)"
                                          << R"(<Current><A decFactor="2" deep="3"/><A decFactor="9" deep="9"/>)" << true;
        QTest::newRow("second Voltage") << "</Filters>"
                                        << R"(<Voltage><A decFactor="1" deep="2"/><B decFactor="1" deep="2"/><C decFactor="1" deep="2"/></Voltage></Filters>)"
                                        << true;
        QTest::newRow("second DO Value") << "<Value>1</Value>" << "<Value>1</Value><Value>0</Value>" << false;
        QTest::newRow("second Current") << R"(<Current A="1" B="1" C="1" Sum="1"/>)"
                                        << R"(<Current A="1" B="1" C="1" Sum="1"/><Current A="9" B="9" C="9" Sum="9"/>)" << false;
        QTest::newRow("second Alarm") << "</Monitoring>" << "<Alarm><Status>1</Status><Captured>0</Captured></Alarm></Monitoring>"
                                      << false;
    }

    void faultySectionsChangeNothing()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, configuration);
        QString xml = configuration
            ? R"(<Configuration PortSpeed="3" PortAddress="9" PortSwDelay="7">
                 <AI voltageTransformation="3" currentTransformation="2"/>
                 <DO directDrive="1" initOperationState="0" initSafeState="1"/>
                 <Alarm alarmType="2" alarmSource="6" level1="5" level2="2" h1="3" h2="4" alarmCapture="0" delayOn="2" delayOff="1"/>
                 <Filters>
                   <Current><A decFactor="2" deep="3"/><B decFactor="2" deep="3"/><C decFactor="2" deep="3"/><N decFactor="2" deep="3"/></Current>
                   <Voltage><A decFactor="1" deep="2"/><B decFactor="1" deep="2"/><C decFactor="1" deep="2"/></Voltage>
                   <Frequency><A decFactor="3" deep="3"/><B decFactor="3" deep="3"/><C decFactor="3" deep="3"/></Frequency>
                   <ActivePower><A decFactor="4" deep="1"/><B decFactor="4" deep="1"/><C decFactor="4" deep="1"/></ActivePower>
                   <ReactivePower><A decFactor="4" deep="2"/><B decFactor="4" deep="2"/><C decFactor="4" deep="2"/></ReactivePower>
                   <FullPower><A decFactor="5" deep="4"/><B decFactor="5" deep="4"/><C decFactor="5" deep="4"/></FullPower>
                 </Filters></Configuration>)"
            : R"(<Monitoring><DO><Value>1</Value></DO><Alarm><Status>0</Status><Captured>1</Captured></Alarm>
                 <AI><Current A="1" B="1" C="1" Sum="1"/><VoltPhase AB="1" BC="2" AC="3"/><VoltLin A="1" B="1" C="1" Sum="3"/>
                 <PowerAct A="1" B="1" C="1"/><PowerReact A="1" B="1" C="1"/><PowerFull A="1" B="1" C="1"/>
                 <PowerRatio A="1" B="1" C="1"/><Frequency A="1" B="2" C="3"/></AI></Monitoring>)";
        // An empty pattern can't be used for a replacement, so this case is handled apart.
        if (from.isEmpty())
            xml = configuration ? "<Configuration/>" : "<Monitoring/>";
        else {
            // Guards the table itself: if a row's text no longer occurred in the section, the
            // section would stay valid and the row would test nothing.
            QVERIFY(xml.contains(from));
            xml.replace(from, to);
        }

        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        // The model starts with values that differ from those in the section, so that even a
        // partial load would show in the comparisons below.
        FillConfiguration(m);
        FillValues(m);
        // Snapshots of the two data parts of the model, taken by value before the load.
        const TPowerMeterConfiguration configurationBefore = m;
        const TPowerMeterValues valuesBefore = m;
        RecordingView view;
        m.SetView(&view);
        QDomDocument document;
        const QDomElement section = SectionOf(document, xml);
        // Starts as true so that the row passes only if the loader really refuses, either by
        // returning false or by throwing EDeviceFileError; both count as a refusal at this level.
        bool loaded = true;
        try {
            loaded = configuration ? m.LoadConfigurationXml(section) : m.LoadMonitoringXml(section);
        } catch (const EDeviceFileError &) {
            loaded = false;
        }
        QVERIFY(!loaded);
        QCOMPARE(view.Configuration, 0);
        const TPowerMeterConfiguration &c = m;
        QCOMPARE(c.Filters, configurationBefore.Filters);
        QCOMPARE(std::tie(c.PortSpeed, c.PortAddress, c.PortSwDelay, c.voltageTransformation, c.directDrive,
                          c.alarmType, c.delayOn, c.level1),
                 std::tie(configurationBefore.PortSpeed, configurationBefore.PortAddress,
                          configurationBefore.PortSwDelay, configurationBefore.voltageTransformation,
                          configurationBefore.directDrive, configurationBefore.alarmType, configurationBefore.delayOn,
                          configurationBefore.level1));
        QCOMPARE(m.DoState, valuesBefore.DoState);
        QCOMPARE(m.AlarmStatus, valuesBefore.AlarmStatus);
        QCOMPARE(m.Current, valuesBefore.Current);
        QCOMPARE(m.VoltPhase, valuesBefore.VoltPhase);
        // This ratio is NaN in the filled model, hence the comparison that accepts two NaNs.
        QVERIFY(SameDouble(m.PowerRatio[2], valuesBefore.PowerRatio[2]));
        QCOMPARE(m.PowerReact, valuesBefore.PowerReact);
        m.SetView(nullptr);

        // Through the file frame the failure is a plain false.
        const QString path = Dir.filePath("faulty.zvval");
        QFile file(path);
        // Opening for writing alone truncates the file, so the rows can share one name.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("<ZelvikConfigurator><Device>" + xml + "</Device></ZelvikConfigurator>").toUtf8());
        file.close();
        // At this level an exception must not get out: the file methods turn both kinds of refusal
        // into a false result.
        QVERIFY(configuration ? !m.LoadConfigurationFile(path) : !m.LoadMonitoringFile(path));
    }
};

// Runs the tests under a QCoreApplication, so they have an event loop for the link but need no
// display. The .moc include after it is required because a class with Q_OBJECT is declared in a
// source file.
QTEST_GUILESS_MAIN(TestPowerMeterModel)
#include "tst_PowerMeterModel.moc"
