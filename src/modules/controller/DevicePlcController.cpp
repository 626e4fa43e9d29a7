/*
 * Keeps a controller's live values, input configuration and calibration as typed fields, and
 * converts them to and from blocks of 16-bit registers and sections of a device file. Requests
 * queue a read of a whole block; ProcessReply tells the blocks apart by address and count and
 * hands the words to a decoder, which fills the fields and calls the view's hook. Writes pack
 * given values into words and queue them, and the fields follow once ProcessWrite gets the write
 * back. Output writes still on their way are counted, so the values asked for can be told from
 * those the module holds. File sections are read into copies that replace the fields when the
 * whole section was good.
 */
#include "modules/controller/DevicePlcController.h"

#include "device/DeviceFileNumber.h"

#include <QDomNodeList>

#include <algorithm>
#include <cmath>
#include <cstring>

// Addresses are absolute, and the names ending in Count are block sizes: values take 9..108,
// configuration 200..299, calibration 300..399. A 32-bit field takes two registers, so
// AIScaleToMin at 240 and AIScaleToMax at 256 leave room for eight floats. Every field has to lie
// inside its block, because At subtracts the block's start.
const std::map<std::string, int32_t> TDevicePlcController::RegisterMap = {
    {"ValuesStart", 9},
    {"ValuesCount", 100},
    {"DI", 9},
    {"DO", 10},
    {"AIMeasured", 19},
    {"AO", 35},
    {"AIScaled", 49},
    {"Timestamp", 81},
    {"ConfigStart", 200},
    {"ConfigCount", 100},
    {"AIModes", 200},
    {"AIScaleFromMin", 208},
    {"AIScaleFromMax", 224},
    {"AIScaleToMin", 240},
    {"AIScaleToMax", 256},
    {"CalibrationStart", 300},
    {"CalibrationCount", 100},
    {"CalibrationSerialNumber", 300},
    {"CalibrationMacAddress", 302},
    {"CalibrationAiCurrent", 305},
    {"CalibrationAiVoltage", 321},
    {"CalibrationAoMin", 337},
    {"CalibrationAoMax", 339},
};

namespace {

int32_t Reg(const char *name)
{
    // A name missing from the map throws std::out_of_range instead of quietly giving address 0.
    return TDevicePlcController::RegisterMap.at(name);
}

// Position of a field's register inside its block.
size_t At(const char *name, const char *blockStart, int offset = 0)
{
    // At("AO", "ValuesStart", 2) is 35 + 2 - 9 = 28, the low word of the analog output with index
    // 1.
    return size_t(Reg(name) + offset - Reg(blockStart));
}

uint32_t U32(const std::vector<uint16_t> &words, size_t at)
{
    // The low word comes first: {0x5678, 0x1234} gives 0x12345678. The cast before the shift keeps
    // the arithmetic unsigned, and the caller must make sure that at + 1 is inside the vector.
    return uint32_t(words[at]) | uint32_t(words[at + 1]) << 16;
}

float F32(const std::vector<uint16_t> &words, size_t at)
{
    // The two words hold the bit pattern of the float, so it is copied by memcpy and not converted
    // as a number. NaN becomes 0 and infinities pass unchanged.
    const uint32_t bits = U32(words, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return std::isnan(value) ? 0.0f : value;
}

void PutU32(std::vector<uint16_t> &words, size_t at, uint32_t value)
{
    // Mirrors U32, low word first. The vector must already have its full size, as nothing is
    // appended here.
    words[at] = uint16_t(value & 0xFFFF);
    words[at + 1] = uint16_t(value >> 16);
}

void PutF32(std::vector<uint16_t> &words, size_t at, float value)
{
    // Copies the bit pattern as it is, without the replacement of NaN that F32 does on the way in.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(words, at, bits);
}

// ---- device-file sections ----

// The frame hands an empty, unparsed element when the file has no such section.
bool SectionInFile(const QDomElement &section)
{
    // Qt gives line number -1 to a node that did not come from parsing, so a parsed section
    // without children still counts as present, and so does one built in memory with children.
    return section.lineNumber() >= 0 || section.hasChildNodes();
}

TDeviceElement AppendChannel(TDeviceElement section, const QString &name, int port)
{
    TDeviceElement element = section.AppendElement(name);
    // Channel numbers are written from 0, the same numbering that Port accepts when the file is
    // read back.
    element.SetAttribute(QStringLiteral("portID"), QString::number(port));
    return element;
}

void SetChild(TDeviceElement element, const QString &name, const QString &text)
{
    SetDeviceChildText(element, name, text);
}

QString ChildText(const QDomElement &element, const QString &name)
{
    // An empty value is an error here, so that a field without text cannot pass for a zero. The
    // exception ends the walk and its text becomes the reason in ReadAllOrNothing.
    const QString text = FileChildText(element, name);
    if (text.isEmpty())
        throw EDeviceFileError(QStringLiteral("нет значения элемента %1 в %2").arg(name, element.tagName()).toStdString());
    return text;
}

QString FieldName(const QDomElement &element, const QString &name)
{
    // Names the field for error messages, for example "AnalogInput 3 ScaleToMin". An element
    // without portID leaves that place blank.
    return QStringLiteral("%1 %2 %3").arg(element.tagName(), element.attribute(QStringLiteral("portID")), name);
}

// Unsigned fields take decimal digits only (no "true"/"false" as the signed fields do).
int64_t ChildUnsigned(const QDomElement &element, const QString &name, int64_t max)
{
    // A text without a single digit, such as "true", is passed on as an empty string, so
    // FileInteger does not see the word. A text that mixes digits with other characters is left
    // for FileInteger to judge.
    const QString text = ChildText(element, name);
    const bool digits = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return FileInteger(digits ? text : QString(), 0, max, FieldName(element, name));
}

int64_t ChildInteger(const QDomElement &element, const QString &name)
{
    // The bounds are only those of a signed 32-bit number; a field with a narrower range needs its
    // own check afterwards, as the mode gets from FileCode.
    return FileInteger(ChildText(element, name), INT32_MIN, INT32_MAX, FieldName(element, name));
}

float ChildSingle(const QDomElement &element, const QString &name)
{
    return FileSingle(ChildText(element, name), FieldName(element, name));
}

// The channel number of an element, 0..last; throws otherwise.
size_t Port(const QDomElement &element, int last)
{
    // FileIndex is given the number of channels, not the highest index: with last = 7 it gets 8,
    // and 7 is the highest portID accepted.
    return FileIndex(element, QStringLiteral("portID"), last + 1);
}

// Visits the child elements in document order; a visitor returning false ends the walk with false.
template <class Visit>
bool WalkSection(const QDomElement &section, Visit visit)
{
    // Text and comment nodes turn into null elements and are skipped. What happens to an unknown
    // tag is up to the visitor.
    const QDomNodeList children = section.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.at(i).toElement();
        if (!element.isNull() && !visit(element))
            return false;
    }
    return true;
}

// Runs a reader on copies; the copies are taken over only when it read the whole section. Why it
// failed, when it said so, goes to `reason`.
template <class Fields, class Read>
bool ReadAllOrNothing(const QDomElement &section, Fields &fields, QString &reason, Read read)
{
    // A missing section fails before the reader runs, so the fields stay as they are and the
    // reason names the section.
    if (!SectionInFile(section)) {
        reason = QStringLiteral("нет раздела %1").arg(section.tagName());
        return false;
    }
    // Only EDeviceFileError is turned into a reason; other exceptions go on to the caller. A
    // reader that merely returns false leaves the reason as it was.
    try {
        Fields copy = fields;
        if (!read(copy))
            return false;
        fields = copy;
        return true;
    } catch (const EDeviceFileError &error) {
        reason = QString::fromStdString(error.what());
        return false;
    }
}

// A value that the module takes with a write: finite.
float ChildFinite(const QDomElement &element, const QString &name)
{
    return FileFinite(ChildSingle(element, name), FieldName(element, name));
}

} // namespace

TDevicePlcController::TDevicePlcController(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying,
                                           int32_t moduleId)
    : TDevice(std::move(link), identifying)
{
    // The id comes from the caller, so several models can share this class. The members AICount
    // and AOCount differ from the constants AiCount and AoCount only in letter case.
    ModuleId = moduleId;
    AICount = AiCount;
    AOCount = AoCount;
}

// ---- reads and replies ----

bool TDevicePlcController::ReadBlock(const char *start, const char *count)
{
    // Without a link nothing is asked and the result is false. ProcessReply must test for the same
    // pair of names, or the reply would be dropped.
    return Link && Link->ReadRegisters(uint16_t(Reg(start)), uint16_t(Reg(count)));
}

void TDevicePlcController::RequestMonitoring()
{
    // Nothing is returned here: the values arrive later through ProcessReply, which hands them to
    // DecodeValues.
    ReadBlock("ValuesStart", "ValuesCount");
}

void TDevicePlcController::RequestConfiguration()
{
    ReadBlock("ConfigStart", "ConfigCount");
}

void TDevicePlcController::RequestCalibration()
{
    ReadBlock("CalibrationStart", "CalibrationCount");
}

void TDevicePlcController::ProcessReply(const TConnectionQueueElement &reply)
{
    // The decoders index the words up to the end of their block without checks of their own, so a
    // reply shorter than its request must stop here.
    if (reply.Data.size() < reply.Count)
        return;
    const auto is = [&reply](const char *start, const char *count) {
        // Both the start and the length have to match. A read of 10 registers from 9 is not taken
        // for the values block, which is 100 long.
        return reply.Address == Reg(start) && reply.Count == Reg(count);
    };
    if (is("ValuesStart", "ValuesCount"))
        DecodeValues(reply);
    else if (is("ConfigStart", "ConfigCount"))
        DecodeConfiguration(reply.Data);
    else if (is("CalibrationStart", "CalibrationCount"))
        DecodeCalibration(reply.Data);
}

void TDevicePlcController::DecodeValues(const TConnectionQueueElement &reply)
{
    // The inputs are taken from every reply, since they are only read. Outputs and clock can also
    // be written, so each of them is taken only when no newer write was asked.
    const std::vector<uint16_t> &words = reply.Data;
    const char *S = "ValuesStart";
    for (int i = 0; i < AiCount; ++i) {
        AnalogInputs[size_t(i)].ValueMeasured = F32(words, At("AIMeasured", S, 2 * i));
        AnalogInputs[size_t(i)].ValueScaled = F32(words, At("AIScaled", S, 2 * i));
        // The flag is not read from the registers but reset, which clears a value that a device
        // file may have put there.
        AnalogInputs[size_t(i)].IsOutOfRange = 0;
    }
    // Bit i is input i: the word 0x0005 means that inputs 0 and 2 are on.
    const uint16_t di = words[At("DI", S)];
    for (int i = 0; i < DiCount; ++i)
        DigitalInputs[size_t(i)] = (di >> i & 1) != 0;
    // While the outputs are held, the inputs above are already stored, but outputs and clock keep
    // their values and OnMonitoring is not called.
    if (OutputsHeld())
        return;
    // A write of the outputs or the clock asked after this read: the reply tells the state before it,
    // so that part is left as it is. The parts no write was asked of since are the module's now: the
    // reply counts as giving them (HandleReply), so the model takes them.
    const auto holds = [&reply](const char *name, int offset, int count) {
        return reply.HoldsAll(uint16_t(Reg(name) + offset), uint16_t(count));
    };
    // Turns false as soon as one part is left out. The parts that could be taken are stored all
    // the same.
    bool every = true;
    if (holds("DO", 0, 1)) {
        const uint16_t outputs = words[At("DO", S)];
        for (int i = 0; i < DoCount; ++i)
            DigitalOutputs[size_t(i)] = (outputs >> i & 1) != 0;
    } else {
        every = false;
    }
    // Each output is judged alone over its two registers, so a newer write to one does not keep
    // the other from being updated. Index 1 checks registers 37 and 38.
    for (int k = 0; k < AoCount; ++k) {
        if (holds("AO", 2 * k, 2))
            AnalogOutputs[size_t(k)] = F32(words, At("AO", S, 2 * k));
        else
            every = false;
    }
    if (holds("Timestamp", 0, 2))
        DeviceTimestamp = U32(words, At("Timestamp", S));
    else
        every = false;
    // The view is told only when the reply gave every part, so it is not redrawn from a mixture of
    // new and overtaken values.
    if (every && OnMonitoring)
        OnMonitoring();
}

void TDevicePlcController::DecodeConfiguration(const std::vector<uint16_t> &words)
{
    // Serves replies and acknowledged writes of the whole block alike, so the words must always
    // start at ConfigStart.
    const char *S = "ConfigStart";
    for (int i = 0; i < AiCount; ++i) {
        TPlcAnalogInputConfig &config = AnalogInputConfigs[size_t(i)];
        const uint16_t mode = words[At("AIModes", S, i)];
        // A mode outside the known range is stored as 0, which keeps Mode below ModeCount, the
        // limit that WriteConfiguration insists on.
        config.Mode = mode < ModeCount ? mode : 0;
        config.ScaleFromMin = F32(words, At("AIScaleFromMin", S, 2 * i));
        config.ScaleFromMax = F32(words, At("AIScaleFromMax", S, 2 * i));
        config.ScaleToMin = F32(words, At("AIScaleToMin", S, 2 * i));
        config.ScaleToMax = F32(words, At("AIScaleToMax", S, 2 * i));
    }
    if (OnConfiguration)
        OnConfiguration();
}

void TDevicePlcController::DecodeCalibration(const std::vector<uint16_t> &words)
{
    const char *S = "CalibrationStart";
    CalibrationSerialNumber = U32(words, At("CalibrationSerialNumber", S));
    for (int j = 0; j < 3; ++j) {
        // Each register carries two bytes of the address, the low byte first: 0x2211, 0x4433,
        // 0x6655 become 11:22:33:44:55:66.
        const uint16_t word = words[At("CalibrationMacAddress", S, j)];
        MacAddress[size_t(2 * j)] = uint8_t(word & 0xFF);
        MacAddress[size_t(2 * j + 1)] = uint8_t(word >> 8);
    }
    for (int i = 0; i < AiCount; ++i) {
        AnalogInputCalibrations[size_t(i)].ValueCurrent = F32(words, At("CalibrationAiCurrent", S, 2 * i));
        AnalogInputCalibrations[size_t(i)].ValueVoltage = F32(words, At("CalibrationAiVoltage", S, 2 * i));
    }
    for (int k = 0; k < AoCount; ++k) {
        // The output limits are plain 16-bit numbers of one register each, so the offset is k and
        // not 2 * k as for the floats.
        AnalogOutputCalibrations[size_t(k)].ValueMin = words[At("CalibrationAoMin", S, k)];
        AnalogOutputCalibrations[size_t(k)].ValueMax = words[At("CalibrationAoMax", S, k)];
    }
    if (OnCalibration)
        OnCalibration();
}

// ---- writes ----

bool TDevicePlcController::HoldsBlock(const TConnectionQueueElement &command, const char *start, const char *count)
{
    // A write of part of a block does not qualify, because the decoders need all its words.
    // HoldsAll also turns down a write whose words are no longer all current.
    return command.Address == Reg(start) && command.Count == Reg(count) && command.HoldsAll();
}

namespace {

// A write of the `count` registers from `name` exactly, the way the output writes go.
bool WritesRun(const TConnectionQueueElement &command, const char *name, int count)
{
    // Reads are ruled out because a failed read reaches the same code through ProcessFailure. The
    // size check lets the callers index Data without further tests.
    return !command.IsRead() && command.Address == Reg(name) && command.Count == count
        && command.Data.size() == size_t(count);
}

} // namespace

// Runs when a write is queued, before the module has answered. It notes what was asked without
// touching DigitalOutputs and AnalogOutputs, which stay at what is known of the module.
void TDevicePlcController::WriteQueued(const TConnectionQueueElement &write)
{
    if (WritesRun(write, "DO", 1)) {
        // With several writes under way the latest one overwrites the values asked for, while the
        // counter goes on counting all of them.
        for (int i = 0; i < DoCount; ++i)
            FDigitalAsked[size_t(i)] = (write.Data[0] >> i & 1) != 0;
        ++FDigitalOnTheWay;
    }
    // The test needs the full run of outputs from register 35; a write of a single output would
    // not be counted.
    if (WritesRun(write, "AO", 2 * AoCount)) {
        for (int k = 0; k < AoCount; ++k)
            FAnalogAsked[size_t(k)] = F32(write.Data, size_t(2 * k));
        ++FAnalogOnTheWay;
    }
}

// Must run once for each write that ended, acknowledged or failed. A write left out would keep its
// counter above 0, and the values asked for would go on being reported as pending.
void TDevicePlcController::OutputWriteEnded(const TConnectionQueueElement &write)
{
    // A model made while the write was on its way did not count it.
    if (WritesRun(write, "DO", 1) && FDigitalOnTheWay > 0)
        --FDigitalOnTheWay;
    if (WritesRun(write, "AO", 2 * AoCount) && FAnalogOnTheWay > 0)
        --FAnalogOnTheWay;
}

void TDevicePlcController::ProcessFailure(const TConnectionQueueElement &command)
{
    // A failed write changes no value: the outputs still show what the module was known to hold.
    // Commands of other kinds fall through, as WritesRun does not match them.
    OutputWriteEnded(command);
}

std::optional<TDevicePlcController::TDigitalOutputs> TDevicePlcController::DigitalOutputsAsked() const
{
    // Gives the most recently queued states while at least one write is unanswered. When the
    // counter is back at 0 the result is empty and DigitalOutputs is the state to show.
    return FDigitalOnTheWay > 0 ? std::optional(FDigitalAsked) : std::nullopt;
}

std::optional<TDevicePlcController::TAnalogOutputs> TDevicePlcController::AnalogOutputsAsked() const
{
    // Counted apart from the digital outputs, so an unanswered digital write does not make the
    // analog values look pending.
    return FAnalogOnTheWay > 0 ? std::optional(FAnalogAsked) : std::nullopt;
}

void TDevicePlcController::ProcessWrite(const TConnectionQueueElement &write)
{
    // The counter goes down before any hook is called, so a view that asks DigitalOutputsAsked or
    // AnalogOutputsAsked from its hook no longer finds this write pending.
    OutputWriteEnded(write);
    // Given first, so that the views the decoding raises show the words as the module's.
    if (HoldsBlock(write, "ConfigStart", "ConfigCount")) {
        // The whole block was acknowledged, so its words can be decoded just like a reply, without
        // another read.
        TakenFromWrite(write);
        DecodeConfiguration(write.Data);
        return;
    }
    if (HoldsBlock(write, "CalibrationStart", "CalibrationCount")) {
        TakenFromWrite(write);
        DecodeCalibration(write.Data);
        return;
    }
    // The words of `count` registers from `name`, when all of them are what the module holds now.
    const auto words = [&write](const char *name, int offset, int count) {
        // For an AO write from 35, words("AO", 2, 2) looks at 37 and 38 and picks Data[2] and
        // Data[3]. If only one of them is still held the result is empty, as half a float joined
        // with an older half would give a number nobody set.
        std::vector<uint16_t> found;
        for (int i = 0; i < count; ++i)
            if (const auto address = uint16_t(Reg(name) + offset + i); write.Holds(address))
                found.push_back(write.Data[address - write.Address]);
        return found.size() == size_t(count) ? found : std::vector<uint16_t>();
    };
    // Tells whether any part of the write is still current; the parts are tested one by one
    // because a later write may have overtaken just some of them.
    bool taken = false;
    if (const auto mask = words("DO", 0, 1); !mask.empty()) {
        for (int i = 0; i < DoCount; ++i)
            DigitalOutputs[size_t(i)] = (mask[0] >> i & 1) != 0;
        taken = true;
    }
    for (int k = 0; k < AoCount; ++k)
        if (const auto value = words("AO", 2 * k, 2); !value.empty()) {
            // The found words start at this output's low word, hence position 0 whatever k is.
            AnalogOutputs[size_t(k)] = F32(value, 0);
            taken = true;
        }
    if (const auto clock = words("Timestamp", 0, 2); !clock.empty()) {
        DeviceTimestamp = U32(clock, 0);
        taken = true;
    }
    // A write to other registers, or one overtaken completely, changes nothing and raises no hook.
    if (!taken)
        return;
    // Recorded before the hook for the same reason as with the blocks above: the view must find
    // the values already counted as given.
    TakenFromWrite(write);
    if (OnMonitoring)
        OnMonitoring();
}

bool TDevicePlcController::WriteOutputs()
{
    // Sends both groups as the model holds them, the digital mask first.
    return WriteOutputs(DigitalOutputs, AnalogOutputs);
}

bool TDevicePlcController::WriteOutputs(const std::optional<TDigitalOutputs> &digital,
                                        const std::optional<TAnalogOutputs> &analog)
{
    // The hold ends even when there is no link and nothing can be sent. An absent group is left
    // alone, and with both absent the result is true without a write.
    ReleaseOutputs();
    if (!Link)
        return false;
    if (digital) {
        // All digital outputs share one register, so every state goes out even if one changed:
        // outputs 0 and 3 on give 0x0009.
        uint16_t mask = 0;
        for (int i = 0; i < DoCount; ++i)
            mask |= uint16_t((*digital)[size_t(i)] ? 1u << i : 0u);
        // If this write is refused the analog values are not tried. The other way round, a false
        // from the analog write below does not take back the mask already queued.
        if (!EnqueueWrite(uint16_t(Reg("DO")), mask))
            return false;
    }
    if (!analog)
        return true;
    // All outputs go in one write of 2 * AoCount registers. WritesRun looks for exactly this form,
    // so splitting it would stop the counting of pending values.
    std::vector<uint16_t> words(2 * AoCount);
    for (int k = 0; k < AoCount; ++k)
        PutF32(words, size_t(2 * k), (*analog)[size_t(k)]);
    return EnqueueWrite(uint16_t(Reg("AO")), words);
}

bool TDevicePlcController::WriteTimestamp()
{
    // Sends the clock value the model already has; a new time goes through the overload, and
    // DeviceTimestamp follows when the write is acknowledged.
    return WriteTimestamp(DeviceTimestamp);
}

bool TDevicePlcController::WriteTimestamp(uint32_t timestamp)
{
    ReleaseOutputs();
    if (!Link)
        return false;
    // Both halves travel in one write, and ProcessWrite takes the clock only when it finds both.
    std::vector<uint16_t> words(2);
    PutU32(words, 0, timestamp);
    return EnqueueWrite(uint16_t(Reg("Timestamp")), words);
}

bool TDevicePlcController::WriteConfiguration()
{
    // Sends the model's own settings, for instance after a file was loaded into them.
    return WriteConfiguration(AnalogInputConfigs);
}

bool TDevicePlcController::WriteConfiguration(const TConfiguration &configs)
{
    if (!Link)
        return false;
    // All modes are checked before any word is packed, so one bad channel refuses the whole block
    // and nothing is queued.
    for (const TPlcAnalogInputConfig &config : configs)
        if (config.Mode >= ModeCount)
            return false;
    const char *S = "ConfigStart";
    // The block is sent at full length with unused registers as 0. That length is also what lets
    // ProcessWrite recognise the write and decode it.
    std::vector<uint16_t> words(size_t(Reg("ConfigCount")), 0);
    for (int i = 0; i < AiCount; ++i) {
        const TPlcAnalogInputConfig &config = configs[size_t(i)];
        words[At("AIModes", S, i)] = uint16_t(config.Mode);
        // The ScaleFrom registers are written as 0 on purpose: the module keeps its input range.
        PutF32(words, At("AIScaleToMin", S, 2 * i), config.ScaleToMin);
        PutF32(words, At("AIScaleToMax", S, 2 * i), config.ScaleToMax);
    }
    // The settings passed in are not stored here. They reach AnalogInputConfigs through
    // DecodeConfiguration once the module has acknowledged them.
    return EnqueueWrite(uint16_t(Reg(S)), words);
}

// Two floats of two words per input make 4 * AiCount registers. One run is enough because
// AIScaleToMax follows directly after the last AIScaleToMin.
std::vector<TRegisterBlock> TDevicePlcController::ConfigurationBlocks() const
{
    // The modes and the engineering ranges (ScaleToMin, then ScaleToMax); the input ranges and the
    // rest of the block go as 0 whatever the module holds.
    return {{uint16_t(Reg("AIModes")), uint16_t(AiCount)}, {uint16_t(Reg("AIScaleToMin")), uint16_t(4 * AiCount)}};
}

std::vector<TRegisterBlock> TDevicePlcController::CalibrationBlocks() const
{
    const int32_t first = Reg("CalibrationSerialNumber");
    // AoMax has one register per output, so for two outputs the last address is 339 + 2 - 1 = 340
    // and the run is 41 registers from 300.
    const int32_t last = Reg("CalibrationAoMax") + AoCount - 1;
    return {{uint16_t(first), uint16_t(last - first + 1)}};
}

std::vector<TRegisterBlock> TDevicePlcController::FileBlocks(TDeviceFileKind kind) const
{
    // The run reaches from the first field to the end of the last one, lastCount being the
    // registers that last field takes: run("DI", "DO", 1) starts at 9 and has 10 + 1 - 9 = 2
    // registers.
    const auto run = [](const char *first, const char *last, int lastCount) {
        return TRegisterBlock{uint16_t(Reg(first)), uint16_t(Reg(last) + lastCount - Reg(first))};
    };
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        // DI and DO, the measured values with the outputs' set points that follow them, the scaled
        // values, the clock.
        return {run("DI", "DO", 1), run("AIMeasured", "AO", 2 * AoCount), run("AIScaled", "AIScaled", 2 * AiCount),
                run("Timestamp", "Timestamp", 2)};
    case TDeviceFileKind::Configuration:
        // Unlike ConfigurationBlocks this includes the input ranges, because the file stores them
        // although a write does not send them.
        return {run("AIModes", "AIScaleToMax", 2 * AiCount)};
    case TDeviceFileKind::Calibration:
        // Leaves the switch for the shared return below, which also serves as the result after any
        // other value.
        break;
    }
    return CalibrationBlocks();
}

bool TDevicePlcController::WriteCalibration()
{
    // The order of the braces must follow the members of TCalibration: inputs, outputs, serial
    // number, MAC address.
    return WriteCalibration({AnalogInputCalibrations, AnalogOutputCalibrations, CalibrationSerialNumber, MacAddress});
}

bool TDevicePlcController::WriteCalibration(const TCalibration &values)
{
    if (!Link)
        return false;
    const char *S = "CalibrationStart";
    // The whole block is replaced, including serial number and MAC address, so a caller that
    // changes one coefficient must pass current values for everything else.
    std::vector<uint16_t> words(size_t(Reg("CalibrationCount")), 0);
    PutU32(words, At("CalibrationSerialNumber", S), values.SerialNumber);
    // Reverses the unpacking in DecodeCalibration: bytes 0x11 and 0x22 make the word 0x2211.
    for (int j = 0; j < 3; ++j)
        words[At("CalibrationMacAddress", S, j)] =
            uint16_t(values.MacAddress[size_t(2 * j)] | values.MacAddress[size_t(2 * j + 1)] << 8);
    for (int i = 0; i < AiCount; ++i) {
        PutF32(words, At("CalibrationAiCurrent", S, 2 * i), values.Inputs[size_t(i)].ValueCurrent);
        PutF32(words, At("CalibrationAiVoltage", S, 2 * i), values.Inputs[size_t(i)].ValueVoltage);
    }
    for (int k = 0; k < AoCount; ++k) {
        words[At("CalibrationAoMin", S, k)] = values.Outputs[size_t(k)].ValueMin;
        words[At("CalibrationAoMax", S, k)] = values.Outputs[size_t(k)].ValueMax;
    }
    return EnqueueWrite(uint16_t(Reg(S)), words);
}

// ---- sections ----

void TDevicePlcController::SaveMonitoringXml(TDeviceElement section)
{
    // The tag names and the portID numbering written here are what LoadMonitoringXml looks for, so
    // both must change together.
    for (int k = 0; k < DiCount; ++k) {
        TDeviceElement e = AppendChannel(section, QStringLiteral("DigitalInput"), k);
        SetChild(e, QStringLiteral("Value"), FileBoolText(DigitalInputs[size_t(k)]));
    }
    for (int k = 0; k < DoCount; ++k) {
        TDeviceElement e = AppendChannel(section, QStringLiteral("DigitalOutput"), k);
        SetChild(e, QStringLiteral("Value"), FileBoolText(DigitalOutputs[size_t(k)]));
    }
    for (int k = 0; k < AiCount; ++k) {
        const TPlcAnalogInput &input = AnalogInputs[size_t(k)];
        TDeviceElement e = AppendChannel(section, QStringLiteral("AnalogInput"), k);
        SetChild(e, QStringLiteral("ValueMeasured"), FileNumberText(input.ValueMeasured));
        SetChild(e, QStringLiteral("ValueScaled"), FileNumberText(input.ValueScaled));
        SetChild(e, QStringLiteral("IsOutOfRange"), QString::number(input.IsOutOfRange));
    }
    for (int k = 0; k < AoCount; ++k) {
        TDeviceElement e = AppendChannel(section, QStringLiteral("AnalogOutput"), k);
        SetChild(e, QStringLiteral("Value"), FileNumberText(AnalogOutputs[size_t(k)]));
    }
    // There is only one clock, so its element carries no portID.
    TDeviceElement e = section.AppendElement(QStringLiteral("Timestamp"));
    SetChild(e, QStringLiteral("Value"), QString::number(DeviceTimestamp));
}

void TDevicePlcController::SaveConfigurationXml(TDeviceElement section)
{
    for (int k = 0; k < AiCount; ++k) {
        const TPlcAnalogInputConfig &config = AnalogInputConfigs[size_t(k)];
        TDeviceElement e = AppendChannel(section, QStringLiteral("AnalogInput"), k);
        // The mode is stored as its number, which LoadConfigurationXml accepts from 0 to ModeCount
        // - 1.
        SetChild(e, QStringLiteral("Mode"), QString::number(int32_t(config.Mode)));
        SetChild(e, QStringLiteral("ScaleFromMin"), FileNumberText(config.ScaleFromMin));
        SetChild(e, QStringLiteral("ScaleFromMax"), FileNumberText(config.ScaleFromMax));
        SetChild(e, QStringLiteral("ScaleToMin"), FileNumberText(config.ScaleToMin));
        SetChild(e, QStringLiteral("ScaleToMax"), FileNumberText(config.ScaleToMax));
    }
}

void TDevicePlcController::SaveCalibrationXml(TDeviceElement section)
{
    // The input coefficients are floats and go through FileNumberText; the output limits below are
    // whole numbers written as decimal digits.
    for (int k = 0; k < AiCount; ++k) {
        TDeviceElement e = AppendChannel(section, QStringLiteral("AnalogInput"), k);
        SetChild(e, QStringLiteral("ValueCurrent"), FileNumberText(AnalogInputCalibrations[size_t(k)].ValueCurrent));
        SetChild(e, QStringLiteral("ValueVoltage"), FileNumberText(AnalogInputCalibrations[size_t(k)].ValueVoltage));
    }
    for (int k = 0; k < AoCount; ++k) {
        TDeviceElement e = AppendChannel(section, QStringLiteral("AnalogOutput"), k);
        SetChild(e, QStringLiteral("ValueMin"), QString::number(AnalogOutputCalibrations[size_t(k)].ValueMin));
        SetChild(e, QStringLiteral("ValueMax"), QString::number(AnalogOutputCalibrations[size_t(k)].ValueMax));
    }
    TDeviceElement serial = section.AppendElement(QStringLiteral("SerialNumber"));
    SetChild(serial, QStringLiteral("Value"), QString::number(CalibrationSerialNumber));
    TDeviceElement mac = section.AppendElement(QStringLiteral("MacAddress"));
    SetChild(mac, QStringLiteral("Value"), PlcMacText(MacAddress));
}

namespace {

// Bundles the five parts so that ReadAllOrNothing can copy and replace them as one value. The
// members are filled by position in LoadMonitoringXml, so their order matters.
struct MonitoringFields
{
    std::array<bool, TDevicePlcController::DiCount> DigitalInputs;
    std::array<bool, TDevicePlcController::DoCount> DigitalOutputs;
    std::array<TPlcAnalogInput, TDevicePlcController::AiCount> AnalogInputs;
    std::array<float, TDevicePlcController::AoCount> AnalogOutputs;
    uint32_t DeviceTimestamp;
};

} // namespace

bool TDevicePlcController::LoadMonitoringXml(QDomElement section)
{
    // Starting from the current values means that channels the file leaves out keep what the model
    // had.
    MonitoringFields fields{DigitalInputs, DigitalOutputs, AnalogInputs, AnalogOutputs, DeviceTimestamp};
    // The output set points go back to a connected module with the next output write; without a
    // module they are only shown.
    const bool toModule = IsConnected();
    // Each limiter belongs to one tag and gets the number of its channels as limit; Take is called
    // for each element before its contents are read.
    TFileElementLimit inputs(QStringLiteral("DigitalInput"), DiCount), outputs(QStringLiteral("DigitalOutput"), DoCount),
        analogInputs(QStringLiteral("AnalogInput"), AiCount), analogOutputs(QStringLiteral("AnalogOutput"), AoCount),
        clock(QStringLiteral("Timestamp"), 1);
    const bool read = ReadAllOrNothing(section, fields, LoadError, [&](MonitoringFields &f) {
        return WalkSection(section, [&](const QDomElement &e) {
            const QString name = e.tagName();
            if (name == u"DigitalInput" || name == u"DigitalOutput") {
                const bool input = name == u"DigitalInput";
                (input ? inputs : outputs).Take();
                const size_t port = Port(e, input ? DiCount - 1 : DoCount - 1);
                // Any number other than 0 counts as on.
                const bool on = ChildInteger(e, QStringLiteral("Value")) != 0;
                (input ? f.DigitalInputs[port] : f.DigitalOutputs[port]) = on;
            } else if (name == u"AnalogInput") {
                analogInputs.Take();
                const size_t port = Port(e, AiCount - 1);
                f.AnalogInputs[port].ValueMeasured = ChildSingle(e, QStringLiteral("ValueMeasured"));
                f.AnalogInputs[port].ValueScaled = ChildSingle(e, QStringLiteral("ValueScaled"));
                f.AnalogInputs[port].IsOutOfRange = int32_t(ChildInteger(e, QStringLiteral("IsOutOfRange")));
            } else if (name == u"AnalogOutput") {
                analogOutputs.Take();
                const size_t port = Port(e, AoCount - 1);
                f.AnalogOutputs[port] = toModule ? ChildFinite(e, QStringLiteral("Value")) : ChildSingle(e, QStringLiteral("Value"));
            } else if (name == u"Timestamp") {
                clock.Take();
                // The upper bound is the whole unsigned range, so the cast to 32 bits loses
                // nothing.
                f.DeviceTimestamp = uint32_t(ChildUnsigned(e, QStringLiteral("Value"), UINT32_MAX));
            }
            return true;
        });
    });
    // Reached with everything read or nothing changed. No hook is called here, so showing the
    // loaded values is left to the caller.
    if (read) {
        DigitalInputs = fields.DigitalInputs;
        DigitalOutputs = fields.DigitalOutputs;
        AnalogInputs = fields.AnalogInputs;
        AnalogOutputs = fields.AnalogOutputs;
        DeviceTimestamp = fields.DeviceTimestamp;
    }
    return read;
}

bool TDevicePlcController::LoadConfigurationXml(QDomElement section)
{
    TFileElementLimit inputs(QStringLiteral("AnalogInput"), AiCount);
    // The copy handled by the reader is the whole array of input settings, so an error in a later
    // channel also discards the earlier ones.
    return ReadAllOrNothing(section, AnalogInputConfigs, LoadError, [&](auto &configs) {
        return WalkSection(section, [&](const QDomElement &e) {
            // Elements with another tag are passed over and do not fail the load.
            if (e.tagName() != u"AnalogInput")
                return true;
            inputs.Take();
            const size_t port = Port(e, AiCount - 1);
            TPlcAnalogInputConfig &config = configs[port];
            // A float field's two words of this input; inputs the file leaves out stay as the module
            // gave them, or unknown.
            const auto taken = [this, port](const char *name) { TakenFromFile(uint16_t(Reg(name) + 2 * port), 2); };
            // The mode and the engineering range are written; the input range is not (written as 0).
            config.Mode = uint32_t(FileCode(ChildInteger(e, QStringLiteral("Mode")), 0, ModeCount - 1,
                                            QStringLiteral("AnalogInput %1 Mode").arg(port)));
            // The mode fills a single register, while each float below takes two.
            TakenFromFile(uint16_t(Reg("AIModes") + port));
            config.ScaleFromMin = ChildSingle(e, QStringLiteral("ScaleFromMin"));
            taken("AIScaleFromMin");
            config.ScaleFromMax = ChildSingle(e, QStringLiteral("ScaleFromMax"));
            taken("AIScaleFromMax");
            config.ScaleToMin = ChildFinite(e, QStringLiteral("ScaleToMin"));
            taken("AIScaleToMin");
            config.ScaleToMax = ChildFinite(e, QStringLiteral("ScaleToMax"));
            taken("AIScaleToMax");
            return true;
        });
    });
}

bool TDevicePlcController::LoadCalibrationXml(QDomElement section)
{
    // Filled by position, in the same member order as in WriteCalibration.
    TCalibration fields{AnalogInputCalibrations, AnalogOutputCalibrations, CalibrationSerialNumber, MacAddress};
    TFileElementLimit inputs(QStringLiteral("AnalogInput"), AiCount), outputs(QStringLiteral("AnalogOutput"), AoCount),
        serial(QStringLiteral("SerialNumber"), 1), mac(QStringLiteral("MacAddress"), 1);
    const bool read = ReadAllOrNothing(section, fields, LoadError, [&](TCalibration &f) {
        return WalkSection(section, [&](const QDomElement &e) {
            const QString name = e.tagName();
            if (name == u"AnalogInput") {
                inputs.Take();
                const size_t port = Port(e, AiCount - 1);
                f.Inputs[port].ValueCurrent = ChildFinite(e, QStringLiteral("ValueCurrent"));
                // The offset counts two registers per float: input 3 is at 305 + 6 = 311.
                TakenFromFile(uint16_t(Reg("CalibrationAiCurrent") + 2 * int(port)), 2);
                f.Inputs[port].ValueVoltage = ChildFinite(e, QStringLiteral("ValueVoltage"));
                TakenFromFile(uint16_t(Reg("CalibrationAiVoltage") + 2 * int(port)), 2);
            } else if (name == u"AnalogOutput") {
                outputs.Take();
                const size_t port = Port(e, AoCount - 1);
                // The limit 0xFFFF matches the single register of the value, so the narrowing cast
                // cannot cut anything off.
                f.Outputs[port].ValueMin = uint16_t(ChildUnsigned(e, QStringLiteral("ValueMin"), 0xFFFF));
                TakenFromFile(uint16_t(Reg("CalibrationAoMin") + int(port)));
                f.Outputs[port].ValueMax = uint16_t(ChildUnsigned(e, QStringLiteral("ValueMax"), 0xFFFF));
                TakenFromFile(uint16_t(Reg("CalibrationAoMax") + int(port)));
            } else if (name == u"SerialNumber") {
                serial.Take();
                f.SerialNumber = uint32_t(ChildUnsigned(e, QStringLiteral("Value"), UINT32_MAX));
                TakenFromFile(uint16_t(Reg("CalibrationSerialNumber")), 2);
            } else if (name == u"MacAddress") {
                mac.Take();
                // Parsing writes into the copy. A text that is refused appears in the message, cut
                // to 40 characters.
                const QString text = ChildText(e, QStringLiteral("Value"));
                if (!ParsePlcMacText(text, f.MacAddress))
                    throw EDeviceFileError(QStringLiteral("MacAddress = «%1»: не MAC-адрес").arg(text.left(40)).toStdString());
                // Six address bytes at two per register make three registers, 302 to 304.
                TakenFromFile(uint16_t(Reg("CalibrationMacAddress")), 3);
            }
            return true;
        });
    });
    if (read) {
        AnalogInputCalibrations = fields.Inputs;
        AnalogOutputCalibrations = fields.Outputs;
        CalibrationSerialNumber = fields.SerialNumber;
        MacAddress = fields.MacAddress;
    }
    return read;
}

// ---- clock and MAC texts ----

QDateTime PlcTimestampMinimum()
{
    // Second 0 of the Unix count, 1970-01-01 00:00:00 UTC, is the earliest time an unsigned
    // timestamp can express.
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QDateTime PlcTimestampMaximum()
{
    // The largest 32-bit count stands for 2106-02-07 06:28:15 UTC.
    return QDateTime::fromSecsSinceEpoch(qint64(UINT32_MAX), Qt::UTC);
}

std::optional<uint32_t> PlcTimestampFromDateTime(const QDate &date, const QTime &time)
{
    // Invalid parts are refused first, since the count computed from them would have no meaning.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The wall-clock fields are counted as they read: taken as UTC, nothing is shifted.
    const qint64 seconds = QDateTime(date, QTime(time.hour(), time.minute(), time.second()), Qt::UTC).toSecsSinceEpoch();
    // Times before 1970 give a negative count and those past the 32-bit maximum would wrap in the
    // cast, so both give no value. 1970-01-02 00:00:10 gives 86410.
    if (seconds < 0 || seconds > qint64(UINT32_MAX))
        return std::nullopt;
    return uint32_t(seconds);
}

QDateTime PlcDateTimeFromTimestamp(uint32_t timestamp)
{
    // Uses UTC like PlcTimestampFromDateTime; with local time here, a clock value read and written
    // back would shift by the zone's offset.
    return QDateTime::fromSecsSinceEpoch(qint64(timestamp), Qt::UTC);
}

QString PlcMacText(const TPlcMacAddress &mac)
{
    QStringList parts;
    // Two hexadecimal digits per byte with a leading zero, in upper case: 10 becomes "0A".
    for (uint8_t byte : mac)
        parts << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u':');
}

namespace {

uint8_t MacPart(const QString &part)
{
    // Reads one part leniently: leading spaces, one sign and a "0x" are skipped, then digits are
    // taken up to the first other character. " 0x1F" gives 31, and a part without digits gives 0.
    qsizetype i = 0;
    while (i < part.size() && part[i].isSpace())
        ++i;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-'))
        ++i;
    if (i + 1 < part.size() && part[i] == u'0' && (part[i + 1] == u'x' || part[i + 1] == u'X'))
        i += 2;
    uint64_t value = 0;
    for (; i < part.size(); ++i) {
        // The position in the string is the value of the digit, so 'B', lowered to 'b', gives 11.
        const int digit = QStringLiteral("0123456789abcdef").indexOf(part[i].toLower());
        if (digit < 0 || part[i].unicode() > 0x7F)
            break;
        // Once the value is past 32 bits it no longer grows, so even a very long part cannot
        // overflow the 64-bit sum. The low byte is returned: "123" gives 0x23.
        if (value <= UINT32_MAX)
            value = value * 16 + uint64_t(digit);
    }
    // A number beyond 32 bits reads as all ones.
    return uint8_t((value > UINT32_MAX ? UINT32_MAX : value) & 0xFF);
}

} // namespace

bool ParsePlcMacText(const QString &text, TPlcMacAddress &mac)
{
    QStringList parts = text.split(u':');
    // A closing colon leaves an empty last part, which is dropped so that it does not count
    // towards the six.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    // Only the number of parts decides between success and failure. With too few, mac is left
    // untouched; parts beyond the size of mac are ignored.
    if (parts.size() < 6)
        return false;
    for (size_t k = 0; k < mac.size(); ++k)
        mac[k] = MacPart(parts[qsizetype(k)]);
    return true;
}
