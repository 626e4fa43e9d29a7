/*
 * Models a three-phase power meter over a register link: it queues reads and writes, decodes what
 * comes back into its value, configuration and calibration fields, and saves or loads those fields
 * as XML sections. Replies arrive in ProcessReply, which recognises a block by its exact address
 * and count, so the read tables and the decoding branches must change together. Completed writes
 * pass through ProcessWrite into the same fields. Loading fills a copy first and assigns it once
 * the whole section has been read; a calibration load then also uploads the data to the module and
 * reads it back.
 */
#include "modules/power_meter/DevicePlc2AI6DO1.h"

#include "device/DeviceFileNumber.h"
#include "link/CommandSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Joins four registers, lowest word first, into the bits of a double. The words 0, 0, 0, 0x3FF0
// give 1.0.
double WordsToDouble(const uint16_t *w)
{
    const uint64_t bits = uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32 | uint64_t(w[3]) << 48;
    double value;
    // Copied as bytes, since reading the integer through a double pointer would break the aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t WordsToInt(const uint16_t *w)
{
    // Widened to unsigned before the shift: a uint16_t promotes to int, where a high word of
    // 0x8000 or more would reach the sign bit. Words 0xFFFF, 0xFFFF give -1.
    return int32_t(uint32_t(w[0]) | uint32_t(w[1]) << 16);
}

// Inverse of WordsToDouble: appends four words, lowest first, so several values can be packed into
// one block write.
void AppendDouble(std::vector<uint16_t> &words, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        words.push_back(uint16_t(bits >> (16 * i)));
}

// Inverse of WordsToInt, low word first: 70000 is appended as 4464, 1. A signed code is cast to
// uint32_t by the caller, which keeps its bit pattern.
void AppendInt(std::vector<uint16_t> &words, uint32_t value)
{
    words.push_back(uint16_t(value & 0xFFFF));
    words.push_back(uint16_t(value >> 16));
}

// Takes 4 * N words from w without a bound of its own; the caller has to have checked that the
// block is that long.
template <size_t N>
void ReadDoubles(const uint16_t *w, std::array<double, N> &target)
{
    for (size_t i = 0; i < N; ++i)
        target[i] = WordsToDouble(w + 4 * i);
}

// The fourth name serves filter groups with four channels; coefficients and monitoring values use
// the first three.
const char *const PhaseNames[4] = {"A", "B", "C", "N"};

// Filter groups in the order of the configuration section.
const TPowerMeterFilterGroup SectionGroupOrder[FilterGroupCount] = {
    FilterCurrent, FilterVoltage, FilterFrequency, FilterActivePower, FilterReactivePower, FilterFullPower};

// These names are element names in the saved file, used by both save and load, so changing one
// changes the file format. A group outside the list gives a null string.
QString FilterGroupName(int group)
{
    switch (group) {
    case FilterCurrent: return QStringLiteral("Current");
    case FilterVoltage: return QStringLiteral("Voltage");
    case FilterActivePower: return QStringLiteral("ActivePower");
    case FilterReactivePower: return QStringLiteral("ReactivePower");
    case FilterFullPower: return QStringLiteral("FullPower");
    case FilterFrequency: return QStringLiteral("Frequency");
    }
    return {};
}

// The one child of that name: the module has one place for each element the readers take, so a
// second one refuses the section (the count rule of every family's reader, TFileElementLimit).
QDomElement RequiredChild(const QDomElement &parent, const QString &name)
{
    const QDomElement child = FileChild(parent, name);
    TFileElementLimit limit(parent.tagName() + u'/' + name, 1);
    for (QDomElement e = child; !e.isNull(); e = e.nextSiblingElement(name))
        limit.Take();
    return child;
}

QString RequiredAttribute(const QDomElement &element, const QString &name)
{
    return FileAttribute(element, name);
}

// How the log names a value of the section: its element and attribute (or child).
QString FieldName(const QDomElement &element, const QString &name)
{
    return element.tagName() + u' ' + name;
}

uint16_t WordAttribute(const QDomElement &element, const QString &name)
{
    return uint16_t(FileInteger(RequiredAttribute(element, name), 0, 0xFFFF, FieldName(element, name)));
}

double DoubleAttribute(const QDomElement &element, const QString &name)
{
    // Makes no check for infinity or NaN: monitoring readings are taken through here, while values
    // meant for the module go through FiniteAttribute.
    return FileDouble(RequiredAttribute(element, name), FieldName(element, name));
}

// A number the module is given with a write: finite.
double FiniteAttribute(const QDomElement &element, const QString &name)
{
    return FileFinite(DoubleAttribute(element, name), FieldName(element, name));
}

uint16_t WordChild(const QDomElement &parent, const QString &name)
{
    return uint16_t(FileInteger(RequiredChild(parent, name).text(), 0, 0xFFFF, FieldName(parent, name)));
}

QString Word(uint16_t value)
{
    return QString::number(value);
}

// Quantities of the monitoring section's "AI" in writing order, with their attributes.
struct TMonitoringGroup
{
    // The element name, and the pointers to members through which save and load reach the same
    // fields of whichever object they work on.
    const char *Name;
    std::array<double, 3> TPowerMeterValues::*Values;
    double TPowerMeterValues::*Sum;     // null: no "Sum"
    bool Pairs;                         // "AB", "BC", "AC" in place of "A", "B", "C"
};

// One table drives both SaveMonitoringXml and LoadMonitoringXml. A new row is written and also
// asked for on load, and its registers then belong in the monitoring list of FileBlocks too.
const TMonitoringGroup MonitoringGroups[] = {
    {"Current", &TPowerMeterValues::Current, &TPowerMeterValues::CurrentSum, false},
    {"VoltPhase", &TPowerMeterValues::VoltPhase, nullptr, true},
    {"VoltLin", &TPowerMeterValues::VoltLin, &TPowerMeterValues::VoltLinSum, false},
    {"PowerAct", &TPowerMeterValues::PowerAct, nullptr, false},
    {"PowerReact", &TPowerMeterValues::PowerReact, nullptr, false},
    {"PowerFull", &TPowerMeterValues::PowerFull, nullptr, false},
    {"PowerRatio", &TPowerMeterValues::PowerRatio, nullptr, false},
    {"Frequency", &TPowerMeterValues::Frequency, nullptr, false},
};

// Index 2 is "AC", not "CA"; the position here is the index in the value array.
const char *const PairNames[3] = {"AB", "BC", "AC"};

// The calibration read's coefficient blocks (first register, count), the factory number first.
const std::pair<uint16_t, uint16_t> CalibrationReads[] = {{1, 2}, {165, 6}, {301, 6}, {313, 6},
                                                          {181, 28}, {331, 2}, {209, 30}};

} // namespace

// Gives a null string for index 3 as well, although the name table holds "N" there.
QString PhaseLetter(int phase)
{
    return (phase >= 0 && phase < 3) ? QString::fromLatin1(PhaseNames[phase]) : QString();
}

TDevicePlc2AI6DO1::TDevicePlc2AI6DO1(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevice(std::move(link), identifying)
{
    ModuleId = Id;
}

TDevicePlc2AI6DO1::~TDevicePlc2AI6DO1() = default;

namespace {

// Coefficient elements of the calibration section in writing and upload order, with their kinds.
struct TCoefficientElement
{
    const char *Name;
    int Kind;
};

// IGAIN0 to IGAIN4 and PHCAL0 to PHCAL4 have consecutive kinds because CoefficientField subtracts
// the first kind of a run to get the sub-range. The row order is also the order in which the
// upload writes the coefficients.
const TCoefficientElement CoefficientElements[] = {
    {"IGAIN", 2}, {"VGAIN", 1}, {"PGAIN", 3}, {"IGAIN0", 4}, {"IGAIN1", 5}, {"IGAIN2", 6}, {"IGAIN3", 7},
    {"IGAIN4", 8}, {"PHCAL0", 9}, {"PHCAL1", 10}, {"PHCAL2", 11}, {"PHCAL3", 12}, {"PHCAL4", 13}};

// Threshold indexes of the start (L) and end (H) of sub-range k.
int LowerThreshold(int k) { return k == 0 ? 0 : 2 * k - 1; }
// With LowerThreshold this covers the ten thresholds once each: sub-range 0 uses 0 and 2, 1 uses 1
// and 4, 2 uses 3 and 6, 3 uses 5 and 8, 4 uses 7 and 9. Neighbours therefore overlap, since
// sub-range 1 starts at threshold 1 while sub-range 0 ends at threshold 2.
int UpperThreshold(int k) { return k == 4 ? 9 : 2 * k + 2; }

} // namespace

// Converts milliseconds to units of 10 ms, with halves rounded away from zero: 24 gives 2, 25
// gives 3. Only the low 16 bits are kept, so 655360 ms, which is 65536 units, gives 0.
uint16_t TDevicePlc2AI6DO1::DelayUnits(uint32_t ms)
{
    const float units = float(ms) / 10.0f;
    return uint16_t(uint64_t(std::llround(units)) & 0xFFFF);
}

// First register of a group's "deep" words; channel c follows at +c. The array is indexed by the
// group's enum value, so its order must follow the enum. An unknown group gives 0.
uint16_t TDevicePlc2AI6DO1::FilterDeepRegister(int group)
{
    static const uint16_t registers[FilterGroupCount] = {427, 431, 434, 437, 440, 466};
    return group >= 0 && group < FilterGroupCount ? registers[group] : 0;
}

// Same layout for "decFactor". These registers lie 20 above the "deep" ones, except in the last
// entry, where the distance is 3, so one cannot be computed from the other with a fixed offset.
uint16_t TDevicePlc2AI6DO1::FilterDecFactorRegister(int group)
{
    static const uint16_t registers[FilterGroupCount] = {447, 451, 454, 457, 460, 469};
    return group >= 0 && group < FilterGroupCount ? registers[group] : 0;
}

// --- link commands ---

bool TDevicePlc2AI6DO1::EnqueueRead(uint16_t address, uint16_t count)
{
    // Without a link this is simply false, which lets the callers chain reads without testing Link
    // themselves.
    return Link && Link->ReadRegisters(address, count);
}

void TDevicePlc2AI6DO1::RequestMonitoring() { EnqueueMonitoring(); }
void TDevicePlc2AI6DO1::RequestConfiguration() { EnqueueConfiguration(); }
void TDevicePlc2AI6DO1::RequestCalibration() { EnqueueCalibration(); }

// Stops at the first refused read, and the reads queued before it stay queued. The block at 1064
// goes last because its reply calls OnMonitoring, by which time the replies ahead of it have been
// decoded; the reply for 816 calls it too, right after the currents.
bool TDevicePlc2AI6DO1::EnqueueMonitoring()
{
    return EnqueueRead(397, 5) && EnqueueRead(816, 12) && EnqueueRead(832, 68) && EnqueueRead(580, 12)
        && EnqueueRead(1048, 12) && EnqueueRead(1064, 12);
}

namespace {

// The configuration's blocks after the interface (8-9 and 124), as they are read.
const TRegisterBlock ConfigurationReads[] = {{361, 8}, {393, 2}, {402, 6}, {408, 16}, {427, 4}, {431, 3},
                                             {434, 9}, {447, 4}, {451, 3}, {454, 9}, {466, 3}, {469, 3}};

} // namespace

bool TDevicePlc2AI6DO1::EnqueueConfiguration()
{
    // EnqueueRead comes first on purpose: it returns false for a null Link, and the short circuit
    // then keeps the second half from dereferencing it.
    if (!EnqueueRead(8, 2) || !Link->ReadRegister(124))
        return false;
    // The table has to end with 469, 3, as ProcessReply updates the configuration view on that
    // reply.
    for (const auto &[address, count] : ConfigurationReads)
        if (!EnqueueRead(address, count))
            return false;
    return true;
}

// Lists the blocks EnqueueConfiguration asks for. IsConfigurationRead compares replies with this
// list, so the two leading blocks, repeated by hand here, must match the ones read there or their
// replies are not decoded.
std::vector<TRegisterBlock> TDevicePlc2AI6DO1::ConfigurationBlocks() const
{
    std::vector<TRegisterBlock> blocks{{8, 2}, {124, 1}};
    blocks.insert(blocks.end(), std::begin(ConfigurationReads), std::end(ConfigurationReads));
    return blocks;
}

// Queues the coefficient reads, then runs the command sequence that fetches the sub-ranges and
// thresholds. The callback, if given, runs in the failure cases as well as after a finished
// sequence, so a caller waiting on it is not left hanging; the return value only tells whether the
// reading is under way.
bool TDevicePlc2AI6DO1::EnqueueCalibration(std::function<void()> then)
{
    for (const auto &[address, count] : CalibrationReads)
        if (!EnqueueRead(address, count)) {
            // It has not been put in the list yet, so it is called directly here.
            if (then)
                then();
            return false;
        }
    if (!FSubRangeRead)
        FSubRangeRead = std::make_unique<TCommandSequence>();
    // Listed before the running check, so that a request made during a sequence is answered when
    // that sequence ends.
    if (then)
        FAfterSubRangeRead.push_back(std::move(then));
    // The sequence already under way serves this request too; adding steps to it or starting it
    // again is avoided.
    if (FSubRangeRead->Running())
        return true;
    ReadSubRanges(*FSubRangeRead);
    if (FSubRangeRead->Start(Link, [this](const TCommandSequence::TResult &) { SubRangeReadEnded(); }))
        return true;
    // A refused start still has to answer the waiting callbacks. SubRangeReadEnded empties the
    // list as it runs, so a further call finds nothing left to repeat.
    SubRangeReadEnded();
    return false;
}

// Ignores whether the sequence succeeded. Callbacks that call EnqueueCalibration add to the fresh
// member list, not to the one being walked, so the loop's iterators stay valid.
void TDevicePlc2AI6DO1::SubRangeReadEnded()
{
    // Taken first: what runs may ask for the calibration again.
    for (const std::function<void()> &then : std::exchange(FAfterSubRangeRead, {}))
        then();
}

// Appends three steps to a sequence without starting it, which lets the plain read and the upload
// share them. The command write has to precede the two reads it requests. The 20 words are ten
// integers, the 40 words ten doubles.
void TDevicePlc2AI6DO1::ReadSubRanges(TCommandSequence &sequence)
{
    sequence.Write(RegCommand, {CommandReadThresholds}, QStringLiteral("запрос порогов"))
        .Read(241, 20, {}, QStringLiteral("чтение поддиапазонов"))
        .Read(261, 40, {}, QStringLiteral("чтение порогов"));
}

// Reads three doubles from the given register. ProcessReply must have a 12-word branch for that
// address, as it does for 836, 864 and 1076, or the values are not stored by it.
bool TDevicePlc2AI6DO1::RequestAdjustValues(uint16_t address)
{
    return EnqueueRead(address, 12);
}

// Sends the given configuration rather than the fields of this object, which are not assigned
// here; ProcessWrite takes values over from write commands. The writes stop at the first refusal,
// and those already queued remain.
bool TDevicePlc2AI6DO1::WriteConfiguration(const TPowerMeterConfiguration &c)
{
    std::vector<uint16_t> ratios, levels;
    AppendDouble(ratios, c.voltageTransformation);
    AppendDouble(ratios, c.currentTransformation);
    for (double level : {c.level1, c.level2, c.h1, c.h2})
        AppendDouble(levels, level);
    const auto &f = c.Filters;
    // The store command is the last term, so it is queued only if all the writes before it were
    // accepted. The word order inside each block must follow the register order that WordFields
    // and DoubleFields use for decoding.
    return EnqueueWrite(8, std::vector<uint16_t>{c.PortSpeed, c.PortAddress})
        && EnqueueWrite(124, c.PortSwDelay)
        && EnqueueWrite(361, ratios)
        && EnqueueWrite(393, std::vector<uint16_t>{c.initSafeState, c.initOperationState})
        && EnqueueWrite(402, std::vector<uint16_t>{c.alarmCapture, c.directDrive, c.alarmType, c.alarmSource, c.delayOn,
                                                   c.delayOff})
        && EnqueueWrite(408, levels)
        // Only the first channel of each group that is read back: the window keeps a group's
        // channels (and the three power groups) equal.
        && EnqueueWrite(427, f[FilterCurrent][0].deep)
        && EnqueueWrite(431, f[FilterVoltage][0].deep)
        && EnqueueWrite(434, f[FilterActivePower][0].deep)
        && EnqueueWrite(447, f[FilterCurrent][0].decFactor)
        && EnqueueWrite(451, f[FilterVoltage][0].decFactor)
        && EnqueueWrite(454, f[FilterActivePower][0].decFactor)
        && EnqueueWrite(466, f[FilterFrequency][0].deep)
        && EnqueueWrite(469, f[FilterFrequency][0].decFactor)
        && EnqueueWrite(RegStore, uint16_t(1));
}

// Holds just the number that WriteCalibration sends; the coefficient and threshold registers of
// the file section are listed by FileBlocks.
std::vector<TRegisterBlock> TDevicePlc2AI6DO1::CalibrationBlocks() const
{
    return {{RegSerialNumber, 2}};
}

// A coefficient is a 32-bit code, hence two registers. Phase and kind must be valid, since
// CoefficientLocationOf answers 0 for others.
TRegisterBlock TDevicePlc2AI6DO1::CoefficientWords(int phase, int kind)
{
    return {CoefficientRegister(CoefficientLocationOf(phase, kind)), 2};
}

// Registers of the interval word with index 2 * subRange - 1, each word being two registers:
// sub-range 1 gives offset 2, sub-range 3 gives index 5 and offset 10. GetIntervalCount examines
// these same words. Valid for 1 to 4; sub-range 0 has no such word.
TRegisterBlock TDevicePlc2AI6DO1::SubRangeWords(int subRange)
{
    return {uint16_t(RegIntervalWords + 2 * (2 * subRange - 1)), 2};
}

// Four registers to a double, so threshold 2 starts 8 registers after the first.
TRegisterBlock TDevicePlc2AI6DO1::ThresholdWords(int index)
{
    return {uint16_t(RegThresholds + 4 * index), 4};
}

// Covers the four words that tell which sub-ranges are in use, then thresholds 1 to 8 as one block
// of 32 registers. The outermost thresholds, 0 and 9, are left out.
std::vector<TRegisterBlock> TDevicePlc2AI6DO1::SubRangeBlocks()
{
    std::vector<TRegisterBlock> blocks;
    for (int k = 1; k <= 4; ++k)
        blocks.push_back(SubRangeWords(k));
    blocks.push_back({ThresholdWords(1).Address, 4 * 8});
    return blocks;
}

// Names the registers whose values a file section of the given kind holds; for the configuration
// the base class answers.
std::vector<TRegisterBlock> TDevicePlc2AI6DO1::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        // The block at 1064 is read with the monitoring but not listed, because the section does
        // not contain the angles it holds.
        return {{RegDoState, 1}, {RegAlarmStatus, 2}, {816, 12}, {832, 68}, {580, 12}, {1048, 12}};
    case TDeviceFileKind::Calibration: {
        // In register order, as a refusal names them.
        std::vector<TRegisterBlock> blocks;
        // The serial number is skipped: SaveCalibrationXml does not write it.
        for (const auto &[address, count] : CalibrationReads)
            if (address != RegSerialNumber)
                blocks.push_back({address, count});
        for (const TRegisterBlock &block : SubRangeBlocks())
            blocks.push_back(block);
        // Needed because the read table is not ascending: 313 comes before 181 there, and the
        // sub-range blocks were appended after it.
        std::sort(blocks.begin(), blocks.end(),
                  [](const TRegisterBlock &a, const TRegisterBlock &b) { return a.Address < b.Address; });
        return blocks;
    }
    case TDeviceFileKind::Configuration: break;
    }
    return TDevice::FileBlocks(kind);
}

// Writes the number as two words, low word first, and queues the store command only if that write
// was accepted.
bool TDevicePlc2AI6DO1::WriteCalibration(uint32_t factoryNumber)
{
    std::vector<uint16_t> words;
    AppendInt(words, factoryNumber);
    return EnqueueWrite(1, words) && EnqueueWrite(RegStore, uint16_t(1));
}

// Appends two steps per coefficient: its code, then the store command belonging to that same
// coefficient. The order matters, as the second step refers to the value the first one wrote.
// Separate step names let a stopped sequence tell which of the two failed.
void TDevicePlc2AI6DO1::WriteCoefficient(TCommandSequence &sequence, CoefficientLocation location, int32_t code,
                                         const QString &name)
{
    std::vector<uint16_t> words;
    AppendInt(words, uint32_t(code));
    sequence.Write(CoefficientRegister(location), std::move(words), name)
        .Write(RegCommand, {CoefficientStoreCode(location)}, StoreStepName(name));
}

QString TDevicePlc2AI6DO1::StoreStepName(const QString &name)
{
    return QStringLiteral("код сохранения %1").arg(name);
}

// Sends the ten thresholds as one 40-word write, the shape ProcessWrite looks for, and then the
// command that stores them.
void TDevicePlc2AI6DO1::WriteThresholds(TCommandSequence &sequence, const std::array<double, 10> &thresholds)
{
    std::vector<uint16_t> words;
    for (double threshold : thresholds)
        AppendDouble(words, threshold);
    sequence.Write(261, std::move(words), ThresholdsStepName())
        .Write(RegCommand, {CommandStoreThresholds}, ThresholdsStoreStepName());
}

QString TDevicePlc2AI6DO1::ThresholdsStepName()
{
    return QStringLiteral("пороги");
}

QString TDevicePlc2AI6DO1::ThresholdsStoreStepName()
{
    return QStringLiteral("код сохранения порогов");
}

// Works from the last known DoState, and any non-zero value toggles to 0. The field is not changed
// here, so two calls without a monitoring reply between them send the same value.
bool TDevicePlc2AI6DO1::ToggleDoState()
{
    return EnqueueWrite(396, uint16_t(DoState == 0 ? 1 : 0));
}

// Toggles in the same way as ToggleDoState, from the DoSafeState of the last reply.
bool TDevicePlc2AI6DO1::ToggleDoSafeState()
{
    return EnqueueWrite(395, uint16_t(DoSafeState == 0 ? 1 : 0));
}

// Register 401 is the fifth word of the block read at 397, the one decoded as AlarmCaptured.
bool TDevicePlc2AI6DO1::ResetAlarmCapture()
{
    return EnqueueWrite(401, uint16_t(0));
}

// --- replies ---

void TDevicePlc2AI6DO1::CallConfigurationView()
{
    if (FView)
        FView->UpdateConfigurationView();
}

void TDevicePlc2AI6DO1::CallCalibrationView()
{
    if (FView)
        FView->UpdateCalibrationView();
}

// Routes a reply to its fields by exact address and count. The same registers read in a
// differently sized block would match no branch, which is why 836 and 864 have branches of their
// own although the 68-word block contains them.
void TDevicePlc2AI6DO1::ProcessReply(const TConnectionQueueElement &reply)
{
    // From here on, indexes below Count are valid, which the fixed offsets in the branches rely
    // on.
    if (reply.Data.size() < reply.Count)
        return;
    const uint16_t *w = reply.Data.data();
    const auto is = [&reply](uint16_t address, uint16_t count) {
        return reply.Address == address && reply.Count == count;
    };
    const auto monitoring = [this] {
        if (OnMonitoring)
            OnMonitoring();
    };

    if (is(397, 5)) {
        DoSafeState = w[0];
        DoState = w[1];
        ModuleState = w[2];
        AlarmStatus = w[3];
        AlarmCaptured = w[4];
    } else if (is(816, 12)) {
        ReadDoubles(w, Current);
        monitoring();
    } else if (is(832, 68)) {
        // Offsets are in words from 832: the sum of currents at 832, VoltLin at 836, its sum at
        // 848, VoltPhase at 852, PowerAct at 864, PowerReact at 876 and PowerFull at 888, ending
        // at 899. No notification here, as further monitoring blocks follow.
        CurrentSum = WordsToDouble(w);
        ReadDoubles(w + 4, VoltLin);
        VoltLinSum = WordsToDouble(w + 16);
        ReadDoubles(w + 20, VoltPhase);
        ReadDoubles(w + 32, PowerAct);
        ReadDoubles(w + 44, PowerReact);
        ReadDoubles(w + 56, PowerFull);
    } else if (is(836, 12)) {
        ReadDoubles(w, VoltLin);
        monitoring();
    } else if (is(864, 12)) {
        ReadDoubles(w, PowerAct);
        monitoring();
    } else if (is(580, 12)) {
        ReadDoubles(w, PowerRatio);
    } else if (is(1048, 12)) {
        ReadDoubles(w, Frequency);
    } else if (is(1064, 12)) {
        ReadDoubles(w, VoltAngle);
        monitoring();
    } else if (is(1076, 12)) {
        ReadDoubles(w, PhaseShift);
        monitoring();
    } else if (is(1, 2)) {
        SerialNumber = uint32_t(WordsToInt(w));
        // A fresh reading also replaces a number that was prepared for writing but not sent.
        SerialNumberToWrite = SerialNumber;
        CallCalibrationView();
    } else if (is(165, 6)) {
        for (int p = 0; p < 3; ++p)
            IGAIN[p] = WordsToInt(w + 2 * p);
    } else if (is(301, 6)) {
        for (int p = 0; p < 3; ++p)
            VGAIN[p] = WordsToInt(w + 2 * p);
    } else if (is(313, 6)) {
        for (int p = 0; p < 3; ++p)
            PGAIN[p] = WordsToInt(w + 2 * p);
    } else if (is(181, 28)) {
        // Phase B of sub-range 0 is not in this block (registers 331-332).
        size_t i = 0;
        // The offset runs on across phases instead of being computed: phase A takes words 0 to 9,
        // phase B from sub-range 1 takes 10 to 17, phase C starts at 18, which is register 199.
        // That agrees with the registers in CoefficientLocationOf.
        for (int p = 0; p < 3; ++p)
            for (int k = (p == 1 ? 1 : 0); k < 5; ++k, i += 2)
                IGAINRange[k][p] = WordsToInt(w + i);
    } else if (is(331, 2)) {
        IGAINRange[0][1] = WordsToInt(w);
    } else if (is(209, 30)) {
        // Here each phase has all five sub-ranges, ten words apart: phase 2, sub-range 3 is at
        // word 26, register 235.
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 5; ++k)
                PHCALRange[k][p] = WordsToInt(w + 10 * p + 2 * k);
        // The last block of the coefficient table, so the view is updated when the gains before it
        // are in; the thresholds update it once more when they arrive.
        CallCalibrationView();
    } else if (is(241, 20)) {
        for (size_t j = 0; j < IntervalWords.size(); ++j)
            IntervalWords[j] = WordsToInt(w + 2 * j);
    } else if (is(261, 40)) {
        ReadDoubles(w, Thresholds);
        CallCalibrationView();
    } else if (IsConfigurationRead(reply)) {
        // Decoded word by word through the same function that ProcessWrite uses, so the register
        // map is kept in one place.
        for (uint16_t i = 0; i < reply.Count; ++i)
            TakeConfigurationWord(*this, uint16_t(reply.Address + i), w[i]);
        // The last read of the configuration.
        if (is(469, 3))
            CallConfigurationView();
    }
}

// Address and count must both match a listed block; a read of part of one does not count as a
// configuration read.
bool TDevicePlc2AI6DO1::IsConfigurationRead(const TConnectionQueueElement &reply) const
{
    const std::vector<TRegisterBlock> blocks = ConfigurationBlocks();
    return std::any_of(blocks.begin(), blocks.end(), [&reply](const TRegisterBlock &block) {
        return reply.Address == block.Address && reply.Count == block.Count;
    });
}

namespace {

using C = TPowerMeterConfiguration;

// The configuration's fields by register: a word each, a double from its first of four.
const std::pair<uint16_t, uint16_t C::*> WordFields[] = {
    {8, &C::PortSpeed}, {9, &C::PortAddress}, {124, &C::PortSwDelay}, {393, &C::initSafeState},
    {394, &C::initOperationState}, {402, &C::alarmCapture}, {403, &C::directDrive}, {404, &C::alarmType},
    {405, &C::alarmSource}, {406, &C::delayOn}, {407, &C::delayOff}};
const std::pair<uint16_t, double C::*> DoubleFields[] = {
    {361, &C::voltageTransformation}, {365, &C::currentTransformation}, {408, &C::level1}, {412, &C::level2},
    {416, &C::h1}, {420, &C::h2}};

// Word `lane` (0 the lowest) of a double as the module's four registers hold it.
void SetDoubleWord(double &value, unsigned lane, uint16_t word)
{
    // Clears the 16 bits of the lane and inserts the new word, leaving the others alone. Lane 3
    // set to 0x4000 turns 1.0 into 2.0. Until all four words have been set, the double mixes old
    // and new bits.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & ~(uint64_t(0xFFFF) << (16 * lane))) | uint64_t(word) << (16 * lane);
    std::memcpy(&value, &bits, sizeof value);
}

} // namespace

// Stores one register's word in the given configuration and returns false if the register is not
// part of it. The target is a parameter, so the function itself needs no device object.
bool TDevicePlc2AI6DO1::TakeConfigurationWord(TPowerMeterConfiguration &c, uint16_t address, uint16_t word)
{
    for (const auto &[at, field] : WordFields)
        if (address == at) {
            c.*field = word;
            return true;
        }
    // The distance from the first register is the lane: 410 is word 2 of level1, which starts at
    // 408.
    for (const auto &[first, field] : DoubleFields)
        if (address >= first && address < first + 4) {
            SetDoubleWord(c.*field, unsigned(address - first), word);
            return true;
        }
    // A channel's word is found by its distance from the group's first register: 438 is channel 1
    // of the group starting at 437. The channel count bounds the range, so a neighbouring group's
    // registers are not taken for this one's.
    for (int g = 0; g < FilterGroupCount; ++g) {
        const int channels = FilterChannelCount(g);
        if (address >= FilterDeepRegister(g) && address < FilterDeepRegister(g) + channels) {
            c.Filters[size_t(g)][size_t(address - FilterDeepRegister(g))].deep = word;
            return true;
        }
        if (address >= FilterDecFactorRegister(g) && address < FilterDecFactorRegister(g) + channels) {
            c.Filters[size_t(g)][size_t(address - FilterDecFactorRegister(g))].decFactor = word;
            return true;
        }
    }
    return false;
}

// --- calibration data set ---

namespace {

// Maps a phase and kind to the field in the given data, so saving, loading and write decoding
// share one mapping. Returns null outside the known phases and kinds; callers that dereference the
// result directly must stay within them.
int32_t *CoefficientField(TPowerMeterCalibration &data, int phase, int kind)
{
    if (phase < 0 || phase > 2)
        return nullptr;
    switch (kind) {
    case TDevicePlc2AI6DO1::KindVGAIN: return &data.VGAIN[size_t(phase)];
    case TDevicePlc2AI6DO1::KindIGAIN: return &data.IGAIN[size_t(phase)];
    case TDevicePlc2AI6DO1::KindPGAIN: return &data.PGAIN[size_t(phase)];
    default: break;
    }
    // The distance from the first kind of the run is the sub-range: in the table IGAIN0 is 4 and
    // IGAIN2 is 6, so IGAIN2 lands in IGAINRange[2].
    if (kind >= TDevicePlc2AI6DO1::KindIGAIN0 && kind < TDevicePlc2AI6DO1::KindPHCAL0)
        return &data.IGAINRange[size_t(kind - TDevicePlc2AI6DO1::KindIGAIN0)][size_t(phase)];
    if (kind >= TDevicePlc2AI6DO1::KindPHCAL0 && kind <= TDevicePlc2AI6DO1::KindCount)
        return &data.PHCALRange[size_t(kind - TDevicePlc2AI6DO1::KindPHCAL0)][size_t(phase)];
    return nullptr;
}

} // namespace

// An invalid phase or kind gives 0, which cannot be told apart from a coefficient that is 0.
int32_t TDevicePlc2AI6DO1::GetCoefficient(int phase, int kind) const
{
    // Only read through the field pointer.
    auto &data = const_cast<TPowerMeterCalibration &>(static_cast<const TPowerMeterCalibration &>(*this));
    const int32_t *field = CoefficientField(data, phase, kind);
    return field ? *field : 0;
}

// Combines a coefficient's first register with the code of the command that stores it, as
// WriteCoefficient needs both. The value 0 means there is no such coefficient.
CoefficientLocation TDevicePlc2AI6DO1::CoefficientLocationOf(int phase, int kind)
{
    if (phase < 0 || phase > 2)
        return 0;
    const int p = phase;
    switch (kind) {
    case KindIGAIN: return MakeCoefficientLocation(uint16_t(165 + 2 * p), uint16_t(2 + p));
    case KindVGAIN: return MakeCoefficientLocation(uint16_t(301 + 2 * p), uint16_t(46 + p));
    case KindPGAIN: return MakeCoefficientLocation(uint16_t(313 + 2 * p), uint16_t(50 + p));
    default: break;
    }
    if (kind >= KindIGAIN0 && kind < KindPHCAL0) {
        const int k = kind - KindIGAIN0;
        // This one coefficient lies outside the 181 block. Its store code 15 still fits the
        // pattern 10 + 5 * p + k used below; only the register is special.
        if (p == 1 && k == 0)
            return MakeCoefficientLocation(331, 15);
        // The base for phase B is a virtual one: sub-range 0 has been handled above, so its first
        // register here is 189 + 2 = 191, directly after the last of phase A at 189.
        const int base = p == 0 ? 181 : p == 1 ? 189 : 199;
        return MakeCoefficientLocation(uint16_t(base + 2 * k), uint16_t(10 + 5 * p + k));
    }
    if (kind >= KindPHCAL0 && kind <= KindCount) {
        // Regular layout for all phases: phase 2, sub-range 4 gives register 237 and store code
        // 44.
        const int k = kind - KindPHCAL0;
        return MakeCoefficientLocation(uint16_t(209 + 10 * p + 2 * k), uint16_t(30 + 5 * p + k));
    }
    return 0;
}

// The replies to these two reads would have updated the calibration view. When one fails, the view
// is updated all the same, with the values the model still holds.
void TDevicePlc2AI6DO1::ProcessFailure(const TConnectionQueueElement &command)
{
    const bool refreshes = (command.Address == 209 && command.Count == 30)
                        || (command.Address == RegThresholds && command.Count == 40);
    if (command.IsRead() && refreshes)
        CallCalibrationView();
}

// Takes the values of a write command into the model, then reports the command through
// TakenFromWrite if at least one of its words belonged to a known field. Reads and commands with
// too little data are ignored.
void TDevicePlc2AI6DO1::ProcessWrite(const TConnectionQueueElement &write)
{
    if (write.IsRead() || write.Data.size() < write.Count)
        return;
    const uint16_t *w = write.Data.data();
    // Decoded here rather than assumed from the fields, so a write queued before this model was made
    // (holding its predecessor's values) is taken as well.
    const auto take = [&] {
        if (write.Address == RegThresholds && write.Count == 40) {
            ReadDoubles(w, Thresholds);
            return true;
        }
        // Searches the coefficient whose register equals the address. Two-word writes of other
        // data, such as the port settings at 8, find no match and fall through to the
        // configuration words below.
        if (write.Count == 2)
            for (int kind = KindVGAIN; kind <= KindCount; ++kind)
                for (int phase = 0; phase < 3; ++phase)
                    if (CoefficientRegister(CoefficientLocationOf(phase, kind)) == write.Address) {
                        *CoefficientField(*this, phase, kind) = WordsToInt(w);
                        return true;
                    }
        bool taken = false;
        // The call stands to the left of ||, so it runs for each word even after an earlier one
        // was taken. With the operands swapped, the words after the first hit would be lost.
        for (uint16_t i = 0; i < write.Count; ++i)
            taken = TakeConfigurationWord(*this, uint16_t(write.Address + i), w[i]) || taken;
        return taken;
    };
    if (take())
        TakenFromWrite(write);
}

// An index outside the array gives 0.0, and SetThreshold ignores such an index, so callers may
// pass a position that has no threshold.
double TDevicePlc2AI6DO1::GetThreshold(int index) const
{
    return index >= 0 && index < int(Thresholds.size()) ? Thresholds[size_t(index)] : 0.0;
}

void TDevicePlc2AI6DO1::SetThreshold(int index, double value)
{
    if (index >= 0 && index < int(Thresholds.size()))
        Thresholds[size_t(index)] = value;
}

// Returns how many sub-ranges beyond sub-range 0 are in use, from 0 to 4. Each of words 1, 3, 5
// and 7 has its own marker value, and the first word holding its marker ends the count: if word 5
// is 0x7FFFFFFB and words 1 and 3 are not marked, the result is 2. Without any marker it is 4.
int TDevicePlc2AI6DO1::GetIntervalCount() const
{
    static const int32_t sentinels[4] = {0x7FFFFFF7, 0x7FFFFFF9, 0x7FFFFFFB, 0x7FFFFFFD};
    for (int k = 0; k < 4; ++k)
        if (IntervalWords[size_t(2 * k + 1)] == sentinels[k])
            return k;
    return 4;
}

// --- configuration section ---

void TDevicePlc2AI6DO1::SaveFilter(TDeviceElement filters, const QString &group, const FilterChannels &channels, int count)
{
    // Channel elements are named from PhaseNames, so count must not exceed its four entries.
    TDeviceElement groupElement = filters.AppendElement(group);
    for (int c = 0; c < count; ++c) {
        TDeviceElement channel = groupElement.AppendElement(QString::fromLatin1(PhaseNames[c]));
        channel.SetAttribute(QStringLiteral("decFactor"), Word(channels[size_t(c)].decFactor));
        channel.SetAttribute(QStringLiteral("deep"), Word(channels[size_t(c)].deep));
    }
}

void TDevicePlc2AI6DO1::LoadFilter(const QDomElement &element, int group, FilterChannels &channels)
{
    // Starts as a copy: channels beyond the group's count keep their values, and an exception
    // midway leaves the caller's array as it was.
    FilterChannels read = channels;
    for (int c = 0; c < FilterChannelCount(group); ++c) {
        const QDomElement channel = RequiredChild(element, QString::fromLatin1(PhaseNames[c]));
        read[size_t(c)].decFactor = WordAttribute(channel, QStringLiteral("decFactor"));
        TakenFromFile(uint16_t(FilterDecFactorRegister(group) + c));
        read[size_t(c)].deep = WordAttribute(channel, QStringLiteral("deep"));
        TakenFromFile(uint16_t(FilterDeepRegister(group) + c));
    }
    channels = read;
}

// Writes the configuration fields as they stand in the model and sends nothing to the module.
// LoadConfigurationXml looks for the same element and attribute names, so the two must be changed
// together.
void TDevicePlc2AI6DO1::SaveConfigurationXml(TDeviceElement section)
{
    const TNumberTextFormat format = FileNumberFormat();
    section.SetAttribute(QStringLiteral("PortSpeed"), Word(PortSpeed));
    section.SetAttribute(QStringLiteral("PortAddress"), Word(PortAddress));
    section.SetAttribute(QStringLiteral("PortSwDelay"), Word(PortSwDelay));

    TDeviceElement ai = section.AppendElement(QStringLiteral("AI"));
    ai.SetAttribute(QStringLiteral("voltageTransformation"), FileNumberText(voltageTransformation, format));
    ai.SetAttribute(QStringLiteral("currentTransformation"), FileNumberText(currentTransformation, format));

    TDeviceElement dout = section.AppendElement(QStringLiteral("DO"));
    dout.SetAttribute(QStringLiteral("directDrive"), Word(directDrive));
    dout.SetAttribute(QStringLiteral("initOperationState"), Word(initOperationState));
    dout.SetAttribute(QStringLiteral("initSafeState"), Word(initSafeState));

    TDeviceElement alarm = section.AppendElement(QStringLiteral("Alarm"));
    alarm.SetAttribute(QStringLiteral("alarmType"), Word(alarmType));
    alarm.SetAttribute(QStringLiteral("alarmSource"), Word(alarmSource));
    alarm.SetAttribute(QStringLiteral("level1"), FileNumberText(level1, format));
    alarm.SetAttribute(QStringLiteral("level2"), FileNumberText(level2, format));
    alarm.SetAttribute(QStringLiteral("h1"), FileNumberText(h1, format));
    alarm.SetAttribute(QStringLiteral("h2"), FileNumberText(h2, format));
    alarm.SetAttribute(QStringLiteral("alarmCapture"), Word(alarmCapture));
    alarm.SetAttribute(QStringLiteral("delayOn"), Word(delayOn));
    alarm.SetAttribute(QStringLiteral("delayOff"), Word(delayOff));

    TDeviceElement filters = section.AppendElement(QStringLiteral("Filters"));
    // The section has its own order, with frequency in third place, so the group value and not the
    // loop position selects name, array and channel count.
    for (int group : SectionGroupOrder)
        SaveFilter(filters, FilterGroupName(group), Filters[size_t(group)], FilterChannelCount(group));
}

// Loads the section into the model only; sending it to the module is left to WriteConfiguration.
// Each TakenFromFile call names the registers of the fields just read, with the count in registers
// rather than in fields.
bool TDevicePlc2AI6DO1::LoadConfigurationXml(QDomElement section)
{
    // A refused value throws out of the function before the final assignment, so the configuration
    // fields stay as they were.
    TPowerMeterConfiguration read = *this;
    read.PortAddress = WordAttribute(section, QStringLiteral("PortAddress"));
    read.PortSpeed = WordAttribute(section, QStringLiteral("PortSpeed"));
    TakenFromFile(RegPortSpeed, 2);
    read.PortSwDelay = WordAttribute(section, QStringLiteral("PortSwDelay"));
    TakenFromFile(RegPortSwDelay);
    FileSpeedCode(read.PortSpeed);

    const QDomElement ai = RequiredChild(section, QStringLiteral("AI"));
    read.voltageTransformation = FiniteAttribute(ai, QStringLiteral("voltageTransformation"));
    read.currentTransformation = FiniteAttribute(ai, QStringLiteral("currentTransformation"));
    // Two doubles, four registers each.
    TakenFromFile(RegVoltageTransformation, 8);

    const QDomElement dout = RequiredChild(section, QStringLiteral("DO"));
    read.directDrive = WordAttribute(dout, QStringLiteral("directDrive"));
    TakenFromFile(RegDirectDrive);
    read.initOperationState = WordAttribute(dout, QStringLiteral("initOperationState"));
    read.initSafeState = WordAttribute(dout, QStringLiteral("initSafeState"));
    TakenFromFile(RegInitSafeState, 2);

    const QDomElement alarm = RequiredChild(section, QStringLiteral("Alarm"));
    // Codes of the window's lists of alarm modes and of monitored quantities.
    read.alarmType = uint16_t(FileCode(WordAttribute(alarm, QStringLiteral("alarmType")), 0, AlarmTypeCount - 1,
                                       QStringLiteral("Alarm alarmType")));
    read.alarmSource = uint16_t(FileCode(WordAttribute(alarm, QStringLiteral("alarmSource")), 0, AlarmSourceCount - 1,
                                         QStringLiteral("Alarm alarmSource")));
    TakenFromFile(RegAlarmType, 2);
    read.level1 = FiniteAttribute(alarm, QStringLiteral("level1"));
    read.level2 = FiniteAttribute(alarm, QStringLiteral("level2"));
    read.h1 = FiniteAttribute(alarm, QStringLiteral("h1"));
    read.h2 = FiniteAttribute(alarm, QStringLiteral("h2"));
    // Four doubles in consecutive registers: level1, level2, h1 and h2.
    TakenFromFile(RegLevel1, 16);
    read.alarmCapture = WordAttribute(alarm, QStringLiteral("alarmCapture"));
    TakenFromFile(RegAlarmCapture);
    read.delayOn = WordAttribute(alarm, QStringLiteral("delayOn"));
    read.delayOff = WordAttribute(alarm, QStringLiteral("delayOff"));
    TakenFromFile(RegDelayOn, 2);

    const QDomElement filters = RequiredChild(section, QStringLiteral("Filters"));
    for (int group : SectionGroupOrder)
        LoadFilter(RequiredChild(filters, FilterGroupName(group)), group, read.Filters[size_t(group)]);

    // Replaces only the configuration part of the object; measured values and calibration are
    // untouched. It has to come before the view update, which would otherwise show the old fields.
    static_cast<TPowerMeterConfiguration &>(*this) = read;
    CallConfigurationView();
    return true;
}

// --- monitoring section ---

void TDevicePlc2AI6DO1::SaveMonitoringXml(TDeviceElement section)
{
    const TNumberTextFormat format = FileNumberFormatNanUpper();
    TDeviceElement dout = section.AppendElement(QStringLiteral("DO"));
    SetDeviceChildText(dout, QStringLiteral("Value"), Word(DoState));
    TDeviceElement alarm = section.AppendElement(QStringLiteral("Alarm"));
    SetDeviceChildText(alarm, QStringLiteral("Status"), Word(AlarmStatus));
    SetDeviceChildText(alarm, QStringLiteral("Captured"), Word(AlarmCaptured));

    TDeviceElement ai = section.AppendElement(QStringLiteral("AI"));
    for (const TMonitoringGroup &group : MonitoringGroups) {
        TDeviceElement element = ai.AppendElement(QString::fromLatin1(group.Name));
        // The member pointer from the table is applied to this object here, and to a separate copy
        // when loading.
        const std::array<double, 3> &values = this->*group.Values;
        for (size_t i = 0; i < 3; ++i)
            element.SetAttribute(QString::fromLatin1(group.Pairs ? PairNames[i] : PhaseNames[i]),
                                 FileNumberText(values[i], format));
        if (group.Sum)
            element.SetAttribute(QStringLiteral("Sum"), FileNumberText(this->*group.Sum, format));
    }
}

bool TDevicePlc2AI6DO1::LoadMonitoringXml(QDomElement section)
{
    // Copied first so that an exception leaves the shown values whole, and so that values the
    // section does not hold keep their present contents.
    TPowerMeterValues read = *this;
    const QDomElement dout = RequiredChild(section, QStringLiteral("DO"));
    read.DoState = WordChild(dout, QStringLiteral("Value"));
    const QDomElement alarm = RequiredChild(section, QStringLiteral("Alarm"));
    read.AlarmStatus = WordChild(alarm, QStringLiteral("Status"));
    read.AlarmCaptured = WordChild(alarm, QStringLiteral("Captured"));

    const QDomElement ai = RequiredChild(section, QStringLiteral("AI"));
    for (const TMonitoringGroup &group : MonitoringGroups) {
        const QDomElement element = RequiredChild(ai, QString::fromLatin1(group.Name));
        std::array<double, 3> &values = read.*group.Values;
        for (size_t i = 0; i < 3; ++i)
            values[i] = DoubleAttribute(element, QString::fromLatin1(group.Pairs ? PairNames[i] : PhaseNames[i]));
        // Groups without a sum field have a null member pointer, which must not be applied.
        if (group.Sum)
            read.*group.Sum = DoubleAttribute(element, QStringLiteral("Sum"));
    }

    static_cast<TPowerMeterValues &>(*this) = read;
    // The alarm pictures of the configuration tab show the status and capture words just read.
    CallConfigurationView();
    return true;
}

// --- calibration section ---

void TDevicePlc2AI6DO1::SaveCalibrationXml(TDeviceElement section)
{
    const TNumberTextFormat format = FileNumberFormatFrom1E5();
    // The codes are written as unsigned numbers, so -1 appears as 4294967295; CalibrationCode
    // turns that back into -1.
    for (const TCoefficientElement &element : CoefficientElements) {
        TDeviceElement e = section.AppendElement(QString::fromLatin1(element.Name));
        for (int p = 0; p < 3; ++p)
            e.SetAttribute(QString::fromLatin1(PhaseNames[p]), QString::number(uint32_t(GetCoefficient(p, element.Kind))));
    }
    TDeviceElement thresholds = section.AppendElement(QStringLiteral("Thresholds"));
    // The number of sub-ranges in use is derived from the interval words, while all five intervals
    // are written below whatever it is.
    thresholds.SetAttribute(QStringLiteral("Level"), QString::number(GetIntervalCount()));
    for (int k = 0; k < 5; ++k) {
        TDeviceElement interval = thresholds.AppendElement(QStringLiteral("Interval%1").arg(k));
        interval.SetAttribute(QStringLiteral("L"), FileNumberText(Thresholds[size_t(LowerThreshold(k))], format));
        interval.SetAttribute(QStringLiteral("H"), FileNumberText(Thresholds[size_t(UpperThreshold(k))], format));
    }
}

// Turns the text of a coefficient into its 32-bit code, dropping a fraction: 12.9 gives 12. Both
// signed and unsigned spellings are accepted, so 4294967295 and -1 give the same code. Other
// values throw an error that carries the field name and at most 40 characters of the text.
int32_t TDevicePlc2AI6DO1::CalibrationCode(const QString &text, const QString &field)
{
    const double value = FileDouble(text, field);
    const QString name = field.isEmpty() ? QStringLiteral("коэффициент %1").arg(text.left(40))
                                         : QStringLiteral("%1 = %2").arg(field, text.left(40));
    // Tested before the range check, because a NaN would pass both comparisons there and its
    // conversion to an integer is undefined.
    if (!std::isfinite(value))
        throw EDeviceFileError(QStringLiteral("%1: не конечное число").arg(name).toStdString());
    const double whole = std::trunc(value);
    if (whole < -2147483648.0 || whole > 4294967295.0)
        throw EDeviceFileError(QStringLiteral("%1: вне диапазона от -2147483648 до 4294967295").arg(name).toStdString());
    // Goes through int64_t, as converting a negative double straight to uint32_t is undefined;
    // from int64_t it wraps to the wanted bit pattern.
    return int32_t(uint32_t(int64_t(whole)));
}

// The sequence object is created by the first upload and kept afterwards, so its existence alone
// does not mean that one is running.
bool TDevicePlc2AI6DO1::IsUploading() const
{
    return FUpload && FUpload->Running();
}

// Checks the section, queues the whole upload with a read-back, takes the data into the model and
// starts the sequence. The upload's outcome is not the return value: it reaches the view later
// through CalibrationUploadFinished.
bool TDevicePlc2AI6DO1::LoadCalibrationXml(QDomElement section)
{
    // The running sequence must not get a second set of steps appended.
    if (IsUploading())
        return false;

    // The whole section is read and checked before anything is stored or sent.
    TPowerMeterCalibration read = *this;
    for (const TCoefficientElement &element : CoefficientElements) {
        const QDomElement e = RequiredChild(section, QString::fromLatin1(element.Name));
        for (int p = 0; p < 3; ++p) {
            const QString phase = QString::fromLatin1(PhaseNames[p]);
            *CoefficientField(read, p, element.Kind) = CalibrationCode(RequiredAttribute(e, phase), FieldName(e, phase));
        }
    }
    const QDomElement thresholds = RequiredChild(section, QStringLiteral("Thresholds"));
    // Counts the sub-ranges in use beyond sub-range 0, the same number GetIntervalCount gives when
    // saving.
    const int level = int(FileInteger(RequiredAttribute(thresholds, QStringLiteral("Level")), 0, 4,
                                      QStringLiteral("Thresholds Level")));
    for (int k = 0; k < 5; ++k) {
        const QDomElement interval = RequiredChild(thresholds, QStringLiteral("Interval%1").arg(k));
        // All ten go to the module, those of the sub-ranges not in use too.
        read.Thresholds[size_t(LowerThreshold(k))] = FiniteAttribute(interval, QStringLiteral("L"));
        read.Thresholds[size_t(UpperThreshold(k))] = FiniteAttribute(interval, QStringLiteral("H"));
    }
    // The bounds of the sub-ranges in use rise strictly (start of 1 above 0, start of 1 below end of 0,
    // ...), as the window's check of its grid requires.
    double previous = 0;
    // Level 2 checks thresholds 1 to 4, level 0 checks none. Thresholds 0 and 9, and those of the
    // unused sub-ranges, are not compared. Equal neighbours are refused as well.
    for (int i = 1; i <= 2 * level; ++i) {
        const double bound = read.Thresholds[size_t(i)];
        if (!(bound > previous))
            throw EDeviceFileError(QStringLiteral("границы поддиапазонов не возрастают").toStdString());
        previous = bound;
    }

    // Comes after the checks of the content, so a faulty file is reported as such even when no
    // module is connected.
    if (!Link || !Link->IsConnected()) {
        LoadError = QStringLiteral("регулировочные коэффициенты загружаются только в подключённый модуль");
        return false;
    }

    if (!FUpload)
        FUpload = std::make_unique<TCommandSequence>();
    TCommandSequence &upload = *FUpload;
    // Thirteen elements in three phases, each as a write and its store command: 78 steps before
    // the thresholds. Each step gets a name such as AIGAIN, which the handler below can put into
    // the error text.
    for (const TCoefficientElement &element : CoefficientElements)
        for (int p = 0; p < 3; ++p)
            WriteCoefficient(upload, CoefficientLocationOf(p, element.Kind), *CoefficientField(read, p, element.Kind),
                             PhaseLetter(p) + QLatin1String(element.Name));
    WriteThresholds(upload, read.Thresholds);
    // Leaves a gap between the last store command and the start of the read-back.
    upload.Pause(UploadPauseMs);
    for (const auto &[address, count] : CalibrationReads)
        upload.Read(address, count, {}, QStringLiteral("чтение регулировочных коэффициентов"));
    // Asked twice, as the reader of the section does; each read is the module's own answer.
    for (int twice = 0; twice < 2; ++twice)
        ReadSubRanges(upload);

    // Everything converted: the model takes the file's adjustment (the sub-range words stay the
    // module's until the read-back).
    for (const TCoefficientElement &element : CoefficientElements)
        for (int p = 0; p < 3; ++p) {
            // The register pair of each coefficient just taken from the file, reported in the same
            // way as in the other load functions.
            const TRegisterBlock words = CoefficientWords(p, element.Kind);
            TakenFromFile(words.Address, words.Count);
        }
    TakenFromFile(RegThresholds, 40);
    read.IntervalWords = IntervalWords;
    // Assigned before the start, so that values read back afterwards replace the file's and not
    // the other way round.
    static_cast<TPowerMeterCalibration &>(*this) = read;

    // Runs when the upload ends. After a stop it records the step and reason, then asks for the
    // module's own values again; EnqueueCalibration uses its own sequence object, not the upload
    // one whose handler is still executing.
    upload.Start(Link, [this](const TCommandSequence::TResult &result) {
        if (!result.Ok) {
            LoadError = QStringLiteral("загрузка остановлена на шаге «%1»: %2").arg(result.Step, result.Reason);
            // The model took the whole file; the module holds only what it took before the stop.
            if (IsConnected())
                EnqueueCalibration();
        }
        // The view is told in both cases, after LoadError has been set, so it can read the reason
        // from there.
        if (FView)
            FView->CalibrationUploadFinished(result.Ok);
    });
    return true;
}
