#include "modules/analog_output/DevicePlc2AO4U.h"

#include "device/DeviceFileNumber.h"

#include <algorithm>

namespace {

const QString ModeAttributes[] = {QStringLiteral("AO1Mode"), QStringLiteral("AO2Mode"), QStringLiteral("AO3Mode"),
                                  QStringLiteral("AO4Mode")};
const QString SafeAttributes[] = {QStringLiteral("AO1Safe"), QStringLiteral("AO2Safe"), QStringLiteral("AO3Safe"),
                                  QStringLiteral("AO4Safe")};

} // namespace

std::pair<int, int> TDevicePlc2AO4U::SafeValueRange(uint16_t mode)
{
    switch (mode) {
    case Mode0To10V: return {0, 10000};
    case ModeMinus5To5V: return {-5000, 5000};
    case ModeMinus10To10V: return {-10000, 10000};
    case Mode4To20mA: return {4000, 20000};
    case Mode0To20mA: return {0, 20000};
    case Mode0To24mA: return {0, 24000};
    case Mode1To5V: return {1000, 5000};
    default: return {0, 5000};
    }
}

std::optional<std::pair<double, double>> TDevicePlc2AO4U::SetPointRange(int channel) const
{
    const std::optional<uint16_t> mode = ModuleMode.at(static_cast<size_t>(channel));
    if (!mode)
        return std::nullopt;
    const auto [min, max] = SafeValueRange(*mode);
    return std::pair{std::min(min, 0) / 1000.0, max / 1000.0};
}

TDevicePlc2AO4U::TDevicePlc2AO4U(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2AnalogOutput(std::move(link), identifying, RegisterAddresses.SetPoint[0])
{
    ModuleId = DeviceId;
}

void TDevicePlc2AO4U::RequestMonitoring()
{
    if (EnqueueRead(RegisterAddresses.SetPoint[0], 2 * OutputCount) && EnqueueRead(RegisterAddresses.Status, OutputCount))
        RequestModesWhileUnknown();
}

void TDevicePlc2AO4U::RequestConfiguration()
{
    RequestOutputModes() && EnqueueRead(RegisterAddresses.Interface, 2)
        && EnqueueRead(RegisterAddresses.PortSwDelay, 1) && EnqueueRead(RegisterAddresses.SafeState, SafeStateCount)
        && EnqueueRead(RegConfigurationTail, 1);
}

void TDevicePlc2AO4U::RequestCalibration()
{
    EnqueueRead(RegSerialNumber, 2);
}

bool TDevicePlc2AO4U::RequestAdjustRegisters()
{
    return EnqueueRead(RegisterAddresses.Adjust, AdjustCount);
}

bool TDevicePlc2AO4U::RequestOutputModes()
{
    if (!Link)
        return false;
    const std::shared_ptr<int> reads = FModeReads;
    if (!Link->AddCommand(TConnectionQueueElement::Read(RegisterAddresses.Mode, OutputCount), nullptr, [reads](const TCommandEnd &) { --*reads; }))
        return false;
    ++*reads;
    return true;
}

void TDevicePlc2AO4U::RequestModesWhileUnknown()
{
    if (*FModeReads == 0 && std::any_of(ModuleMode.begin(), ModuleMode.end(), [](const auto &mode) { return !mode; }))
        RequestOutputModes();
}

void TDevicePlc2AO4U::ProcessReply(const TConnectionQueueElement &reply)
{
    if (reply.Data.size() < reply.Count)
        return;
    const auto is = [&reply](uint16_t address, uint16_t count) {
        return reply.Address == address && reply.Count == count;
    };
    const auto &w = reply.Data;

    if (is(RegisterAddresses.SetPoint[0], 2 * OutputCount)) {
        for (size_t i = 0; i < OutputCount; ++i)
            SetPoint[i] = WordsFloat(w[2 * i], w[2 * i + 1]);
    } else if (is(RegisterAddresses.Status, OutputCount)) {
        std::copy_n(w.begin(), OutputCount, OutputStatus.begin());
        if (OnMonitoring)
            OnMonitoring();
    } else if (is(RegSerialNumber, 2)) {
        SerialNumberRead(w[0], w[1]);
        if (OnCalibration)
            OnCalibration();
    } else if (is(RegisterAddresses.Interface, 2)) {
        PortSpeed = w[0];
        PortAddress = w[1];
    } else if (is(RegisterAddresses.Mode, OutputCount)) {
        std::copy_n(w.begin(), OutputCount, OutputMode.begin());
        for (size_t i = 0; i < OutputCount; ++i) {
            const auto address = uint16_t(RegisterAddresses.Mode + i);
            if (reply.Holds(address))
                ModuleMode[i] = w[i];   // else the mode before a write asked after this read
        }
    } else if (is(RegisterAddresses.PortSwDelay, 1)) {
        PortSwDelay = w[0];
        if (OnConfiguration)
            OnConfiguration();
    } else if (is(RegisterAddresses.Adjust, AdjustCount)) {
        // Not a register a later write replaces (read before it, or written before it).
        bool taken = false;
        for (size_t i = 0; i < AdjustCount; ++i)
            if (reply.Holds(uint16_t(RegisterAddresses.Adjust + i))) {
                AdjustRegister[i] = w[i];
                taken = true;
            }
        if (!taken)
            return;
        AdjustRegistersKnown = true;
        if (OnAdjustRegisters)
            OnAdjustRegisters();
    } else if (is(RegisterAddresses.SafeState, SafeStateCount)) {
        for (size_t i = 0; i < OutputCount; ++i)
            SafeValue[i] = static_cast<int16_t>(w[i]);
        SafeTimerEnabledRead = w[9];
        SafeTimeoutRead = w[10];
        if (OnConfiguration)
            OnConfiguration();
    }
}

bool TDevicePlc2AO4U::WritesMode(const TConnectionQueueElement &write, size_t output) const
{
    const uint32_t address = RegisterAddresses.Mode + output;
    return !write.IsRead() && address >= write.Address && address < uint32_t(write.Address) + write.Count;
}

void TDevicePlc2AO4U::WriteQueued(const TConnectionQueueElement &write)
{
    // The range is unknown until the module has taken the mode.
    for (size_t i = 0; i < OutputCount; ++i)
        if (WritesMode(write, i))
            ModuleMode[i] = std::nullopt;
}

void TDevicePlc2AO4U::ProcessWrite(const TConnectionQueueElement &write)
{
    TDevicePlc2AnalogOutput::ProcessWrite(write);
    // Also a write asked by the model this one replaced; not one that a later mode write replaces.
    for (size_t i = 0; i < OutputCount; ++i)
        if (write.Holds(uint16_t(RegisterAddresses.Mode + i)))
            ModuleMode[i] = write.Data[RegisterAddresses.Mode + i - write.Address];
    // The blocks written as they are read hold what a read of them would tell: decoded so, their
    // words count as given. Not the single writes of the adjustment (channel, mode, point, command),
    // whose registers the model keeps nothing of.
    const auto is = [&write](uint16_t address, uint16_t count) {
        return write.Address == address && write.Count == count;
    };
    const auto &r = RegisterAddresses;
    if (!(is(RegSerialNumber, 2) || is(r.Interface, 2) || is(r.PortSwDelay, 1) || is(r.Mode, OutputCount)
          || is(r.SafeState, SafeStateCount) || is(r.Adjust, AdjustCount)))
        return;
    ProcessReply(write);
    if (is(r.SafeState, SafeStateCount)) {
        // Its words 30-34 go as zeros whatever the module holds there: only the safe values, the timer
        // switch and the time-out are the model's.
        TakenFromWrite(write, {r.SafeState, OutputCount});
        TakenFromWrite(write, {uint16_t(r.SafeState + SafeStateCount - 2), 2});
    } else {
        TakenFromWrite(write);
    }
}

void TDevicePlc2AO4U::ProcessFailure(const TConnectionQueueElement &command)
{
    TDevicePlc2AnalogOutput::ProcessFailure(command);
    // Refused, or maybe performed with its reply lost: only the module can tell the outputs' modes
    // now, and a read asked after the write does (its reply settles the range).
    bool unknown = false;
    for (size_t i = 0; i < OutputCount; ++i)
        if (WritesMode(command, i)) {
            ModuleMode[i] = std::nullopt;
            unknown = true;
        }
    if (unknown)
        RequestModesWhileUnknown();
}

std::vector<uint16_t> TDevicePlc2AO4U::SafeStateBlock() const
{
    std::vector<uint16_t> block(SafeStateCount, 0);
    for (size_t i = 0; i < OutputCount; ++i)
        block[i] = static_cast<uint16_t>(SafeValue[i]);
    block[9] = SafeTimerEnabled;
    block[10] = SafeTimeout;
    return block;
}

bool TDevicePlc2AO4U::WriteConfiguration()
{
    return WriteInterface() && EnqueueWrite(RegisterAddresses.Mode, {OutputMode.begin(), OutputMode.end()})
        && EnqueueWrite(RegisterAddresses.SafeState, SafeStateBlock()) && EnqueueWrite(RegStore, StoreCommand);
}

bool TDevicePlc2AO4U::WriteCalibration()
{
    return WriteSerialNumber() && EnqueueWrite(RegStore, StoreCommand);
}

std::vector<TRegisterBlock> TDevicePlc2AO4U::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Configuration:
        return {{RegisterAddresses.Interface, 2}, {RegisterAddresses.PortSwDelay, 1}, {RegisterAddresses.Mode, OutputCount},
                {RegisterAddresses.SafeState, OutputCount}};
    case TDeviceFileKind::Calibration: return {{RegisterAddresses.Adjust, AdjustCount}};
    case TDeviceFileKind::Monitoring: return {{RegisterAddresses.SetPoint[0], 2 * OutputCount}};
    }
    return {};
}

bool TDevicePlc2AO4U::SetAdjustChannel(uint8_t channel, uint8_t mode, uint8_t point)
{
    if (channel >= OutputCount)
        return false;
    return EnqueueWrite(RegAdjustChannel, channel)
        && EnqueueWrite(static_cast<uint16_t>(RegisterAddresses.Mode + channel), mode)
        && EnqueueWrite(RegAdjustPoint, point);
}

bool TDevicePlc2AO4U::AdjustStep(uint8_t command)
{
    return EnqueueWrite(RegAdjustCommand, command);
}

QString TDevicePlc2AO4U::AdjustRegisterText(int index) const
{
    if (index < 0 || index >= AdjustCount)
        return {};
    const uint16_t value = AdjustRegister[static_cast<size_t>(index)];
    return index < SignedAdjustRows ? QString::number(static_cast<int16_t>(value)) : QString::number(value);
}

void TDevicePlc2AO4U::SaveConfigurationXml(TDeviceElement section)
{
    SaveInterfaceXml(section);
    for (size_t i = 0; i < OutputCount; ++i)
        SetWordAttribute(section, ModeAttributes[i], OutputMode[i]);
    for (size_t i = 0; i < OutputCount; ++i)
        SetWordAttribute(section, SafeAttributes[i], static_cast<uint16_t>(SafeValue[i]));
}

bool TDevicePlc2AO4U::LoadConfigurationXml(QDomElement section)
{
    const TInterfaceWords interface = InterfaceXml(section);
    std::array<uint16_t, OutputCount> modes{};
    std::array<int16_t, OutputCount> safe{};
    for (size_t i = 0; i < OutputCount; ++i) {
        modes[i] = static_cast<uint16_t>(FileCode(WordAttribute(section, ModeAttributes[i]), Mode0To5V, Mode1To5V,
                                                  ModeAttributes[i]));
        TakenFromFile(static_cast<uint16_t>(RegisterAddresses.Mode + i));
    }
    // The file has no safe timer switch and time-out (registers 35, 36).
    for (size_t i = 0; i < OutputCount; ++i) {
        safe[i] = static_cast<int16_t>(WordAttribute(section, SafeAttributes[i]));
        TakenFromFile(static_cast<uint16_t>(RegisterAddresses.SafeState + i));
    }
    SetInterface(interface);
    OutputMode = modes;
    SafeValue = safe;
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

void TDevicePlc2AO4U::SaveCalibrationXml(TDeviceElement section)
{
    for (size_t k = 0; k < AdjustCount; ++k) {
        TDeviceElement element = section.AppendElement(QStringLiteral("Calibrs"));
        element.SetAttribute(QStringLiteral("portID"), QString::number(k));
        element.AppendTextElement(QStringLiteral("Value"), QString::number(AdjustRegister[k]));
    }
}

bool TDevicePlc2AO4U::LoadCalibrationXml(QDomElement section)
{
    std::array<uint16_t, AdjustCount> values{};
    std::array<bool, AdjustCount> named{};
    TFileElementLimit limit(QStringLiteral("Calibrs"), AdjustCount);
    for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("Calibrs"))
            continue;
        limit.Take();
        const auto port = int64_t(FileIndex(child, QStringLiteral("portID"), AdjustCount));
        const QDomElement value = FileChild(child, QStringLiteral("Value"));
        // A signed row may hold its value in either form (the writer uses the unsigned one).
        const int64_t min = port < SignedAdjustRows ? -32768 : 0;
        const auto p = static_cast<size_t>(port);
        values[p] = static_cast<uint16_t>(FileInteger(value.text(), min, 0xFFFF));
        named[p] = true;
    }
    for (size_t p = 0; p < named.size(); ++p)
        if (!named[p])
            throw EDeviceFileError(QStringLiteral("нет элемента Calibrs с portID %1").arg(p).toStdString());

    if (!IsConnected()) {
        TakenFromFile(RegisterAddresses.Adjust, AdjustCount);
        AdjustRegister = values;
        AdjustRegistersKnown = true;
        if (OnAdjustRegisters)
            OnAdjustRegisters();
        return true;
    }
    if (!FUpload)
        FUpload = std::make_unique<TCommandSequence>();
    if (FUpload->Running()) {
        LoadError = QStringLiteral("запись предыдущего файла регулировок в модуль ещё не окончена");
        return false;
    }
    // What the module holds comes from the acknowledgement (ProcessWrite), or from a read-back when
    // the write was not answered.
    FUpload->Write(RegisterAddresses.Adjust, {values.begin(), values.end()}, QStringLiteral("регистров 37–100"))
        .Write(RegStore, {StoreCommand}, QStringLiteral("команды сохранения (регистр 115)"));
    FUpload->Start(Link, [this](const TCommandSequence::TResult &result) {
        if (result.Ok && OnAdjustWritten)
            OnAdjustWritten();
        if (result.Ok || result.Aborted)
            return;
        if (OnAdjustWriteFailed)
            OnAdjustWriteFailed(QStringLiteral("Запись регулировок из файла в модуль прервана на записи %1, остальное не "
                                               "записано: %2")
                                    .arg(result.Step, result.Reason));
        if (IsConnected())
            RequestAdjustRegisters();
    });
    return true;
}
