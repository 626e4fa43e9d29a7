/*
 * Converts between the registers of the module and the fields of the model. Requests queue
 * register reads; ProcessReply recognises each answered block by its first register and length,
 * decodes it into the fields and calls the window's hook on the block that ends the group, so the
 * order in which reads are queued matters. Writes send whole blocks and end with the store
 * command, and an acknowledged configuration write goes through the same decoder as a read reply.
 * The file methods save from the fields and load into copies that replace the fields at the very
 * end.
 */
#include "modules/analog_input/DevicePlc2AI8.h"

#include "device/DeviceFileNumber.h"

#include <QDomDocument>

#include <algorithm>
#include <bit>

// The calibration is not carried over from the previous model: it starts at factor 1 and shift 0
// until it is read or loaded. The cast gives null when there is no previous model or it is of
// another type, and then the configuration keeps its defaults too.
TDevicePlc2AI8::TDevicePlc2AI8(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevice(std::move(link), identifying)
{
    ModuleId = Id;
    AICount = ChannelCount;
    AOCount = 0;
    // A work-mode switch identifies the module anew: the configuration read before stays read.
    const auto *previous = dynamic_cast<const TDevicePlc2AI8 *>(identifying);
    if (previous && TakeGivenConfiguration(*previous)) {
        ChannelConfig = previous->ChannelConfig;
        PortSpeed = previous->PortSpeed;
        PortAddress = previous->PortAddress;
        PortSwDelay = previous->PortSwDelay;
    }
}

// The low word comes first: 1.0 is 0x3F800000 and arrives as 0x0000, 0x3F80. The bits are
// reinterpreted, not converted, so NaN and infinity pass through as they are.
float TDevicePlc2AI8::FloatFromWords(const uint16_t *words)
{
    return std::bit_cast<float>(static_cast<uint32_t>(words[1]) << 16 | words[0]);
}

double TDevicePlc2AI8::DoubleFromWords(const uint16_t *words)
{
    uint64_t bits = 0;
    // Starts from the highest word, and each pass moves the earlier ones up by 16 bits: the words
    // 0, 0, 0, 0x3FF0 become 0x3FF0000000000000, which is 1.0.
    for (int k = 3; k >= 0; --k)
        bits = bits << 16 | words[k];
    return std::bit_cast<double>(bits);
}

void TDevicePlc2AI8::AppendFloatWords(std::vector<uint16_t> &words, float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    words.push_back(static_cast<uint16_t>(bits));
    words.push_back(static_cast<uint16_t>(bits >> 16));
}

void TDevicePlc2AI8::AppendDoubleWords(std::vector<uint16_t> &words, double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int k = 0; k < 4; ++k)
        words.push_back(static_cast<uint16_t>(bits >> (16 * k)));
}

// Returns false without a link or when the link refuses the command; callers chain on that to drop
// the rest of their request.
bool TDevicePlc2AI8::EnqueueRead(uint16_t address, uint16_t count, uint64_t *replyId,
                                 const std::shared_ptr<int> &pending)
{
    if (!Link)
        return false;
    if (!pending)
        return Link->ReadRegisters(address, count, replyId);
    // Counted before the command is queued, so an end event arriving during the call already finds
    // the read in the count.
    ++*pending;
    if (Link->AddCommand(TConnectionQueueElement::Read(address, count), replyId,
                         [pending](const TCommandEnd &) { --*pending; }))
        return true;
    // The read was not accepted, so its count is taken back here; otherwise
    // ConfigurationReadPending would go on reporting a read on its way.
    --*pending;
    return false;
}

// Builds the words of a block of doubles, four per input and 32 in all, with input 0 first as the
// registers are laid out. The getter runs within this call, so it may hold references to the
// caller's locals.
template <class Get>
std::vector<uint16_t> TDevicePlc2AI8::DoubleBlock(Get get) const
{
    std::vector<uint16_t> words;
    words.reserve(4 * ChannelCount);
    for (int i = 0; i < ChannelCount; ++i)
        AppendDoubleWords(words, get(i));
    return words;
}

bool TDevicePlc2AI8::RequestWorkMode()
{
    return EnqueueRead(RegisterAddresses.WorkMode, 1);
}

void TDevicePlc2AI8::RequestMonitoring()
{
    (void)RequestMonitoring(nullptr);
}

// Reads 16, 16 and 8 registers. Status has to stay last, because its end is what refreshes the
// view. The Id handed out belongs to the measured values, so it can be compared with MeasuredFrom
// to tell whether that read has been answered.
bool TDevicePlc2AI8::RequestMonitoring(uint64_t *firstId)
{
    const auto &r = RegisterAddresses;
    return EnqueueRead(r.ValueMeasured, 2 * ChannelCount, firstId) && EnqueueRead(r.ValueScaled, 2 * ChannelCount)
           && EnqueueRead(r.Status, ChannelCount);
}

// With the Ids 41, 42 and 40 the result is 40. A block that has not been answered yet still holds
// 0, so the result is 0 until all three have come.
uint64_t TDevicePlc2AI8::MonitoringShownFrom() const
{
    return *std::min_element(FMonitoringIds.begin(), FMonitoringIds.end());
}

// ScalerMax must stay last, since its reply calls OnConfiguration. Each accepted read raises the
// shared count by one, up to five for one request.
void TDevicePlc2AI8::RequestConfiguration()
{
    const auto &r = RegisterAddresses;
    const auto &pending = FConfigurationReads;
    (void)(EnqueueRead(r.PortSpeed, 2, nullptr, pending) && EnqueueRead(r.PortSwDelay, 1, nullptr, pending)
           && EnqueueRead(r.Mode, ChannelCount, nullptr, pending)
           && EnqueueRead(r.ScalerMin, 4 * ChannelCount, nullptr, pending)
           && EnqueueRead(r.ScalerMax, 4 * ChannelCount, nullptr, pending));
}

void TDevicePlc2AI8::RequestCalibration()
{
    const auto &r = RegisterAddresses;
    // A refusal ends the request before the serial number is queued, so a partly queued
    // calibration read does not bring OnCalibration.
    for (uint16_t address : {r.CurrentFactor, r.VoltageFactor, r.VoltageFactorMinus, r.CurrentShift,
                             r.VoltageShift, r.VoltageShiftMinus})
        if (!EnqueueRead(address, 4 * ChannelCount))
            return;
    EnqueueRead(RegSerialNumber, 2);
}

TAI8Configuration TDevicePlc2AI8::Configuration() const
{
    return {ChannelConfig, PortSpeed, PortAddress, PortSwDelay};
}

// Changes the model alone; nothing is sent to the module.
void TDevicePlc2AI8::SetConfiguration(const TAI8Configuration &config)
{
    ChannelConfig = config.Channels;
    PortSpeed = config.PortSpeed;
    PortAddress = config.PortAddress;
    PortSwDelay = config.PortSwDelay;
}

// True means that the commands were queued, not that the module took them. The model's own fields
// are left alone here and follow in ProcessWrite.
bool TDevicePlc2AI8::WriteConfiguration(const TAI8Configuration &config)
{
    if (!Link)
        return false;
    const auto &r = RegisterAddresses;
    const auto &c = config.Channels;
    std::vector<uint16_t> modes;
    // A mode read from the module is a register value of 0..65535, so the narrowing sends it back
    // unchanged, even when it is not one of the known codes.
    for (const TAI8ChannelConfig &channel : c)
        modes.push_back(static_cast<uint16_t>(channel.Mode));
    return EnqueueWrite(r.Mode, modes)
        && EnqueueWrite(r.ScalerMin, DoubleBlock([&c](int i) { return c[i].ScalerMin; }))
        && EnqueueWrite(r.ScalerMax, DoubleBlock([&c](int i) { return c[i].ScalerMax; }))
        && EnqueueWrite(r.PortSpeed, {config.PortSpeed, config.PortAddress})
        && EnqueueWrite(r.PortSwDelay, {config.PortSwDelay})
        && EnqueueWrite(RegStore, {StoreCommand});
}

// Sends the model's coefficients as they stand when the call is made, followed by
// SerialNumberToWrite with its low word first: 100000 (0x186A0) goes out as 0x86A0, 0x0001. The
// store command comes last and is not queued if an earlier block was refused.
bool TDevicePlc2AI8::WriteCalibration()
{
    if (!Link)
        return false;
    const auto &r = RegisterAddresses;
    const auto &c = ChannelCalibration;
    return EnqueueWrite(r.CurrentFactor, DoubleBlock([&c](int i) { return c[i].CurrentFactor; }))
        && EnqueueWrite(r.VoltageFactor, DoubleBlock([&c](int i) { return c[i].VoltageFactor; }))
        && EnqueueWrite(r.VoltageFactorMinus, DoubleBlock([&c](int i) { return c[i].VoltageFactorMinus; }))
        && EnqueueWrite(r.CurrentShift, DoubleBlock([&c](int i) { return c[i].CurrentShift; }))
        && EnqueueWrite(r.VoltageShift, DoubleBlock([&c](int i) { return c[i].VoltageShift; }))
        && EnqueueWrite(r.VoltageShiftMinus, DoubleBlock([&c](int i) { return c[i].VoltageShiftMinus; }))
        && EnqueueWrite(RegSerialNumber, {static_cast<uint16_t>(SerialNumberToWrite & 0xFFFF),
                                          static_cast<uint16_t>(SerialNumberToWrite >> 16)})
        && EnqueueWrite(RegStore, {StoreCommand});
}

void TDevicePlc2AI8::ProcessReply(const TConnectionQueueElement &reply)
{
    // The decoders below index up to Count words without further checks, so a shorter reply is
    // dropped before any of them runs.
    if (reply.Data.size() < reply.Count)
        return;
    // The length is compared as well as the address, so a read of part of a block is not decoded
    // as the whole block.
    const auto is = [&reply](uint16_t address, int count) {
        return reply.Address == address && reply.Count == count;
    };
    const uint16_t *w = reply.Data.data();
    const auto &r = RegisterAddresses;
    // Input i starts at word 4 * i, so input 7 uses words 28..31. Call it only after a match on 4
    // * ChannelCount registers.
    const auto doubles = [&](auto field) {
        for (int i = 0; i < ChannelCount; ++i)
            field(i, DoubleFromWords(w + 4 * i));
    };

    if (is(r.ValueMeasured, 2 * ChannelCount)) {
        for (int i = 0; i < ChannelCount; ++i)
            ChannelValues[i].ValueMeasured = FloatFromWords(w + 2 * i);
        FMonitoringIds[0] = reply.Id;
    }
    if (is(r.ValueScaled, 2 * ChannelCount)) {
        for (int i = 0; i < ChannelCount; ++i)
            ChannelValues[i].ValueScaled = FloatFromWords(w + 2 * i);
        FMonitoringIds[1] = reply.Id;
    }
    // Has to run before the OnConfiguration check below, so that the view already finds the new
    // upper limits in the model. The result is not needed: for other blocks nothing changes and
    // the checks go on.
    TakeConfigurationBlock(reply);
    if (is(r.Status, ChannelCount)) {
        for (int i = 0; i < ChannelCount; ++i)
            ChannelValues[i].IsOutOfRange = static_cast<uint8_t>(w[i] & 0xFF);
        // Stored before the hook is called, so a view that asks MonitoringShownFrom gets the Ids
        // of the values it is about to show.
        FMonitoringIds[2] = reply.Id;
        // The last of the three monitoring replies: one refresh per poll.
        if (OnMonitoring)
            OnMonitoring();
    }
    // Queued last by RequestConfiguration: the view gets the whole configuration.
    if (is(r.ScalerMax, 4 * ChannelCount) && OnConfiguration)
        OnConfiguration();
    if (is(r.CurrentFactor, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].CurrentFactor = v; });
    if (is(r.VoltageFactor, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].VoltageFactor = v; });
    if (is(r.VoltageFactorMinus, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].VoltageFactorMinus = v; });
    if (is(r.CurrentShift, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].CurrentShift = v; });
    if (is(r.VoltageShift, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].VoltageShift = v; });
    if (is(r.VoltageShiftMinus, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelCalibration[i].VoltageShiftMinus = v; });
    if (is(RegSerialNumber, 2)) {
        // The number to write follows the number read: a calibration read replaces a value set for
        // writing earlier.
        SerialNumber = static_cast<uint32_t>(w[1]) << 16 | w[0];
        SerialNumberToWrite = SerialNumber;
        // Queued last by RequestCalibration: the view gets the whole calibration.
        if (OnCalibration)
            OnCalibration();
    }
}

// Serves both read replies and acknowledged writes, which carry the same words. It makes its own
// length check because ProcessWrite does not make one first.
bool TDevicePlc2AI8::TakeConfigurationBlock(const TConnectionQueueElement &words)
{
    const auto &r = RegisterAddresses;
    const auto is = [&words](uint16_t address, int count) {
        return words.Address == address && words.Count == count && words.Data.size() >= words.Count;
    };
    const uint16_t *w = words.Data.data();
    const auto doubles = [&](auto field) {
        for (int i = 0; i < ChannelCount; ++i)
            field(i, DoubleFromWords(w + 4 * i));
    };
    // The code is kept as read, without a check against 0..5; that range is enforced when loading
    // a file.
    if (is(r.Mode, ChannelCount))
        for (int i = 0; i < ChannelCount; ++i)
            ChannelConfig[i].Mode = w[i];
    else if (is(r.ScalerMin, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelConfig[i].ScalerMin = v; });
    else if (is(r.ScalerMax, 4 * ChannelCount))
        doubles([this](int i, double v) { ChannelConfig[i].ScalerMax = v; });
    else if (is(r.PortSpeed, 2)) {
        PortSpeed = w[0];
        PortAddress = w[1];
    } else if (is(r.PortSwDelay, 1))
        PortSwDelay = w[0];
    else
        return false;
    return true;
}

// The decoder is the last condition, so the fields change only for a write that passed the others.
// Calibration blocks and the store command give false there and are not recorded. No hook is
// called from here.
void TDevicePlc2AI8::ProcessWrite(const TConnectionQueueElement &write)
{
    // A block the module holds whole (no later write of one of its words asked) is what a read of it
    // would give.
    if (!write.IsRead() && write.HoldsAll() && TakeConfigurationBlock(write))
        TakenFromWrite(write);
}

// The Id of the status block is not updated, so MonitoringShownFrom still gives an Id no newer
// than the last status answered.
void TDevicePlc2AI8::ProcessFailure(const TConnectionQueueElement &command)
{
    // The status read ends a poll: the view still shows what the poll's other reads gave.
    if (command.IsRead() && command.Address == RegisterAddresses.Status && command.Count == ChannelCount && OnMonitoring)
        OnMonitoring();
}

// Ranges() describes both limits and the modes as one run of 72 registers, which holds only while
// the blocks adjoin: 139 + 32 = 171, 171 + 32 = 203, and the modes end at 210.
static_assert(TAI8RegisterAddresses{}.ScalerMax == TAI8RegisterAddresses{}.ScalerMin + 4 * TDevicePlc2AI8::ChannelCount
              && TAI8RegisterAddresses{}.Mode == TAI8RegisterAddresses{}.ScalerMax + 4 * TDevicePlc2AI8::ChannelCount);

std::vector<TRegisterBlock> TDevicePlc2AI8::FileBlocks(TDeviceFileKind kind) const
{
    const auto &r = RegisterAddresses;
    switch (kind) {
    case TDeviceFileKind::Calibration: {
        std::vector<TRegisterBlock> blocks = CalibrationBlocks();
        // std::erase removes just an element equal to this one, so the pair must stay the same as
        // in CalibrationBlocks; if they differ, the number stays in the list and nothing reports
        // it.
        std::erase(blocks, TRegisterBlock{RegSerialNumber, 2});
        return blocks;
    }
    case TDeviceFileKind::Monitoring:
        return {{r.ValueMeasured, 2 * ChannelCount}, {r.ValueScaled, 2 * ChannelCount}, Ranges(), {r.Status, ChannelCount}};
    case TDeviceFileKind::Configuration:
        break;
    }
    return TDevice::FileBlocks(kind);
}

// ---- device-file sections ----

namespace {

// Shared by saving and loading: a changed name would make the loader skip the inputs of files
// saved earlier.
const QString AIName = QStringLiteral("AI");

TDeviceElement AppendChannel(TDeviceElement section, int port)
{
    TDeviceElement element = section.AppendElement(AIName);
    element.SetAttribute(QStringLiteral("portID"), QString::number(port));
    return element;
}

// A value the module takes with the next write: finite.
double ChildFinite(const QDomElement &parent, const QString &name, size_t port)
{
    // Names the item for error messages, counting inputs from 1 although portID counts from 0:
    // port 0 with ScalerMin gives "AI1 ScalerMin".
    const QString field = QStringLiteral("AI%1 %2").arg(port + 1).arg(name);
    return FileFinite(FileDouble(FileChildText(parent, name), field), field);
}

// Runs `read` on every "AI" child (others are skipped) with its portID, 0..7. Throws at the first
// portID that is not one of them.
template <class Read>
void ForEachChannel(const QDomElement &section, Read read)
{
    TFileElementLimit limit(AIName, TDevicePlc2AI8::ChannelCount);
    for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != AIName)
            continue;
        // Counted before the element is read, so an element beyond the limit is not passed to the
        // callback. Elements come in document order; where two carry the same portID, the values
        // of the later one stand.
        limit.Take();
        read(FileIndex(child, QStringLiteral("portID"), TDevicePlc2AI8::ChannelCount), child);
    }
}

} // namespace

// The attribute and element names are the ones LoadConfigurationXml looks for, so both have to
// change together.
void TDevicePlc2AI8::SaveConfigurationXml(TDeviceElement section)
{
    section.SetAttribute(QStringLiteral("PortSpeed"), QString::number(PortSpeed));
    section.SetAttribute(QStringLiteral("PortAddress"), QString::number(PortAddress));
    section.SetAttribute(QStringLiteral("PortSwDelay"), QString::number(PortSwDelay));
    for (int k = 0; k < ChannelCount; ++k) {
        TDeviceElement ai = AppendChannel(section, k);
        ai.AppendTextElement(QStringLiteral("Mode"), QString::number(ChannelConfig[k].Mode));
        ai.AppendTextElement(QStringLiteral("ScalerMin"), FileNumberText(ChannelConfig[k].ScalerMin));
        ai.AppendTextElement(QStringLiteral("ScalerMax"), FileNumberText(ChannelConfig[k].ScalerMax));
    }
}

// LoadCalibrationXml reads these same six names. The factory number is not written into this
// section.
void TDevicePlc2AI8::SaveCalibrationXml(TDeviceElement section)
{
    for (int k = 0; k < ChannelCount; ++k) {
        const TAI8ChannelCalibration &c = ChannelCalibration[k];
        TDeviceElement ai = AppendChannel(section, k);
        ai.AppendTextElement(QStringLiteral("CurrentFactor"), FileNumberText(c.CurrentFactor));
        ai.AppendTextElement(QStringLiteral("VoltageFactor"), FileNumberText(c.VoltageFactor));
        ai.AppendTextElement(QStringLiteral("VoltageFactorMinus"), FileNumberText(c.VoltageFactorMinus));
        ai.AppendTextElement(QStringLiteral("CurrentShift"), FileNumberText(c.CurrentShift));
        ai.AppendTextElement(QStringLiteral("VoltageShift"), FileNumberText(c.VoltageShift));
        ai.AppendTextElement(QStringLiteral("VoltageShiftMinus"), FileNumberText(c.VoltageShiftMinus));
    }
}

// Saves the values last decoded into the model; no fresh reading is requested.
void TDevicePlc2AI8::SaveMonitoringXml(TDeviceElement section)
{
    for (int k = 0; k < ChannelCount; ++k) {
        TDeviceElement ai = AppendChannel(section, k);
        ai.AppendTextElement(QStringLiteral("Mode"), QString::number(ChannelConfig[k].Mode));
        ai.AppendTextElement(QStringLiteral("ScalerMin"), FileNumberText(ChannelConfig[k].ScalerMin));
        ai.AppendTextElement(QStringLiteral("ScalerMax"), FileNumberText(ChannelConfig[k].ScalerMax));
        ai.AppendTextElement(QStringLiteral("ValueMeasured"), FileNumberText(ChannelValues[k].ValueMeasured));
        ai.AppendTextElement(QStringLiteral("ValueScaled"), FileNumberText(ChannelValues[k].ValueScaled));
        ai.AppendTextElement(QStringLiteral("IsOutOfRange"), QString::number(ChannelValues[k].IsOutOfRange));
    }
}

bool TDevicePlc2AI8::LoadMonitoringXml(QDomElement)
{
    LoadError = QStringLiteral("значения мониторинга этого модуля из файла не загружаются, их читают из модуля");
    return false;
}

// Everything is parsed into locals first. An item that throws leaves the method before the
// assignments at the end, so the fields are not left half changed.
bool TDevicePlc2AI8::LoadConfigurationXml(QDomElement section)
{
    const auto &r = RegisterAddresses;
    const uint16_t address = FileWordAttribute(section, QStringLiteral("PortAddress"));
    const uint16_t speed = FileSpeedCode(FileWordAttribute(section, QStringLiteral("PortSpeed")));
    // The block covers the speed and the address together, so it is marked after both have been
    // parsed.
    TakenFromFile(r.PortSpeed, 2);
    const uint16_t delay = FileWordAttribute(section, QStringLiteral("PortSwDelay"));
    TakenFromFile(r.PortSwDelay);
    auto config = ChannelConfig;
    // Inputs the file leaves out stay as the module gave them, or unknown.
    ForEachChannel(section, [this, &r, &config](size_t k, const QDomElement &ai) {
        // Gives the first register of input k within a block: for k = 2 the lower limit starts at
        // 139 + 4 * 2 = 147, and the mode is at 203 + 2 = 205.
        const auto at = [k](uint16_t first, size_t words) { return static_cast<uint16_t>(first + words * k); };
        config[k].ScalerMin = ChildFinite(ai, QStringLiteral("ScalerMin"), k);
        TakenFromFile(at(r.ScalerMin, 4), 4);
        config[k].ScalerMax = ChildFinite(ai, QStringLiteral("ScalerMax"), k);
        TakenFromFile(at(r.ScalerMax, 4), 4);
        const QString mode = QStringLiteral("AI%1 Mode").arg(k + 1);
        // Parsed as a 32-bit integer first and then limited to the codes 0..5. This is stricter
        // than a reply from the module, whose mode is kept whatever it is.
        config[k].Mode = static_cast<int32_t>(FileCode(FileInteger(FileChildText(ai, QStringLiteral("Mode")), INT32_MIN,
                                                                   INT32_MAX, mode),
                                                       0, TDevicePlc2AI8::ModeCount - 1, mode));
        TakenFromFile(at(r.Mode, 1));
    });
    // From here on nothing is parsed any more, so the settings and the inputs change together.
    PortAddress = address;
    PortSpeed = speed;
    PortSwDelay = delay;
    ChannelConfig = config;
    return true;
}

// Follows the same pattern as the configuration: a copy is filled and assigned at the end.
// SerialNumberToWrite is not touched.
bool TDevicePlc2AI8::LoadCalibrationXml(QDomElement section)
{
    const auto &r = RegisterAddresses;
    auto calibration = ChannelCalibration;
    // Inputs the file leaves out stay as the module gave them, or unknown.
    ForEachChannel(section, [this, &r, &calibration](size_t k, const QDomElement &ai) {
        TAI8ChannelCalibration &c = calibration[k];
        // The value is parsed before its four registers are marked, so a bad item throws without
        // marking them. For input index 3, VoltageFactor covers registers 75 + 4 * 3 = 87 to 90.
        const auto take = [this, k, &ai](uint16_t first, const QString &name) {
            const double value = ChildFinite(ai, name, k);
            TakenFromFile(static_cast<uint16_t>(first + 4 * k), 4);
            return value;
        };
        c.CurrentFactor = take(r.CurrentFactor, QStringLiteral("CurrentFactor"));
        c.VoltageFactor = take(r.VoltageFactor, QStringLiteral("VoltageFactor"));
        c.VoltageFactorMinus = take(r.VoltageFactorMinus, QStringLiteral("VoltageFactorMinus"));
        c.CurrentShift = take(r.CurrentShift, QStringLiteral("CurrentShift"));
        c.VoltageShift = take(r.VoltageShift, QStringLiteral("VoltageShift"));
        c.VoltageShiftMinus = take(r.VoltageShiftMinus, QStringLiteral("VoltageShiftMinus"));
    });
    ChannelCalibration = calibration;
    return true;
}
