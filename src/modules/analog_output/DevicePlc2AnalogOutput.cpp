/*
 * Turns set points, interface settings and the factory number into register writes for a
 * four-output module, and takes set points back from the acknowledgements. A set point goes out
 * through SetOutput as two words; SetPoint changes only when ProcessWrite recognises the finished
 * write by its address and length, or directly when a file is loaded without a module. Values from
 * a file pass the range that the derived model supplies through SetPointRange before they are
 * queued. The XML helpers read and check into local values first, so a bad section throws before a
 * field of the model changes.
 */
#include "modules/analog_output/DevicePlc2AnalogOutput.h"

#include "device/DeviceFileNumber.h"

#include <algorithm>
#include <bit>
#include <utility>

TDevicePlc2AnalogOutput::TDevicePlc2AnalogOutput(std::shared_ptr<TConnectionInterface> link,
                                                 const TDevice *identifying, uint16_t firstSetPointRegister)
    : TDevice(std::move(link), identifying),
      FFirstSetPointRegister(firstSetPointRegister)
{
    AICount = 0;
    AOCount = OutputCount;
}

std::array<uint16_t, 2> TDevicePlc2AnalogOutput::FloatWords(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // For example 1.0f has the bits 0x3F800000 and gives the words 0x0000, 0x3F80.
    return {static_cast<uint16_t>(bits & 0xFFFF), static_cast<uint16_t>(bits >> 16)};
}

float TDevicePlc2AnalogOutput::WordsFloat(uint16_t low, uint16_t high)
{
    // The high word is widened before the shift: as a 16-bit value it would be promoted to a
    // signed int, and its top bit, the float's sign, would land in that int's sign bit.
    return std::bit_cast<float>(static_cast<uint32_t>(high) << 16 | low);
}

bool TDevicePlc2AnalogOutput::EnqueueRead(uint16_t address, uint16_t count)
{
    return Link && Link->ReadRegisters(address, count);
}

bool TDevicePlc2AnalogOutput::RequestWorkMode()
{
    return EnqueueRead(RegWorkMode, 1);
}

bool TDevicePlc2AnalogOutput::SetOutput(int channel, float value)
{
    if (channel < 0 || channel >= OutputCount)
        return false;
    // Raised before the write is queued, so the window hears of it even when the queue then
    // refuses the command.
    if (OnSetOutput)
        OnSetOutput(channel);
    const auto words = FloatWords(value);
    return EnqueueWrite(static_cast<uint16_t>(FFirstSetPointRegister + 2 * channel), {words[0], words[1]});
}

// Recognises a set point write by its shape alone: two words starting at the first register of a
// channel. With the first set point at 18, address 22 gives offset 4 and channel 2, while address
// 19 falls between two channels and gives none.
std::optional<int> TDevicePlc2AnalogOutput::SetPointChannel(const TConnectionQueueElement &command) const
{
    // The address test also keeps the offset below from going negative, which the parity and
    // upper-bound tests do not rule out.
    if (command.IsRead() || command.Count != 2 || command.Data.size() < 2 || command.Address < FFirstSetPointRegister)
        return std::nullopt;
    const int offset = command.Address - FFirstSetPointRegister;
    if (offset % 2 != 0 || offset / 2 >= OutputCount)
        return std::nullopt;
    return offset / 2;
}

void TDevicePlc2AnalogOutput::ProcessWrite(const TConnectionQueueElement &write)
{
    const std::optional<int> channel = SetPointChannel(write);
    if (!channel)
        return;
    // The output's value now, as a read of it would tell; not when a later set point replaces it.
    if (write.HoldsAll(write.Address, 2)) {
        SetPoint[size_t(*channel)] = WordsFloat(write.Data[0], write.Data[1]);
        TakenFromWrite(write);
    }
    // Raised even when a later write keeps SetPoint unchanged, because this write has ended all
    // the same.
    if (OnSetPointAnswered)
        OnSetPointAnswered(*channel);
}

void TDevicePlc2AnalogOutput::ProcessFailure(const TConnectionQueueElement &command)
{
    if (const std::optional<int> channel = SetPointChannel(command); channel && OnSetPointAnswered)
        OnSetPointAnswered(*channel);
}

// Cuts the write down to the registers it shares with the given block and passes that part on. A
// write of 11 words at 26 with the block {35, 2} gives from = 35 and to = 37, so the data words 9
// and 10 remain.
void TDevicePlc2AnalogOutput::TakenFromWrite(const TConnectionQueueElement &write, TRegisterBlock words)
{
    // The sums are made in 32 bits, since address plus count can exceed 65535 and would wrap in
    // 16.
    const uint32_t from = std::max<uint32_t>(write.Address, words.Address);
    const uint32_t to =
        std::min<uint32_t>(uint32_t(write.Address) + write.Count, uint32_t(words.Address) + words.Count);
    // The empty overlap is tested first: only when from < to is it certain that to lies above
    // write.Address and the unsigned difference does not wrap.
    if (from >= to || write.Data.size() < to - write.Address)
        return;
    TConnectionQueueElement part = write;
    part.Address = uint16_t(from);
    part.Count = uint16_t(to - from);
    part.Data.assign(write.Data.begin() + (from - write.Address), write.Data.begin() + (to - write.Address));
    // WrittenSince runs parallel to Data and must be cut by the same offsets; when it is too short
    // for that it is emptied, so that no entry is matched to the wrong register.
    if (write.WrittenSince.size() >= to - write.Address)
        part.WrittenSince.assign(write.WrittenSince.begin() + (from - write.Address),
                                 write.WrittenSince.begin() + (to - write.Address));
    else
        part.WrittenSince.clear();
    // With one argument this picks the TDevice overload named by the using declaration, so it is
    // not a recursion.
    TakenFromWrite(part);
}

bool TDevicePlc2AnalogOutput::SetOutputInRange(int channel, float value)
{
    if (channel < 0 || channel >= OutputCount)
        return false;
    const auto range = SetPointRange(channel);
    // The comparison is written as a negation so that NaN, for which both tests are false, is
    // refused too.
    if (!range || !(value >= range->first && value <= range->second))
        return false;
    return SetOutput(channel, value);
}

bool TDevicePlc2AnalogOutput::WriteSerialNumber()
{
    return EnqueueWrite(RegSerialNumber, {static_cast<uint16_t>(SerialNumberToWrite & 0xFFFF),
                                          static_cast<uint16_t>(SerialNumberToWrite >> 16)});
}

bool TDevicePlc2AnalogOutput::WriteInterface()
{
    return EnqueueWrite(RegPortSpeed, {PortSpeed, PortAddress}) && EnqueueWrite(RegPortSwDelay, PortSwDelay);
}

void TDevicePlc2AnalogOutput::SerialNumberRead(uint16_t low, uint16_t high)
{
    SerialNumber = static_cast<uint32_t>(high) << 16 | low;
    // A read also resets the number to be written, so WriteSerialNumber sends back the module's
    // own number unless it was changed after the read.
    SerialNumberToWrite = SerialNumber;
}

void TDevicePlc2AnalogOutput::SaveMonitoringXml(TDeviceElement section)
{
    for (int i = 0; i < OutputCount; ++i) {
        TDeviceElement element = section.AppendElement(QStringLiteral("AO"));
        element.SetAttribute(QStringLiteral("portID"), QString::number(i));
        element.AppendTextElement(QStringLiteral("Value"), FileNumberText(SetPoint[static_cast<size_t>(i)]));
    }
}

bool TDevicePlc2AnalogOutput::LoadMonitoringXml(QDomElement section)
{
    // A model without a module (made from a file header, or after the link was closed) only keeps
    // the values; the window shows them.
    const bool toModule = IsConnected();
    // Set points are collected here and applied in a second loop, so an exception at a later
    // element leaves the earlier outputs untouched.
    std::vector<std::pair<int, float>> read;
    TFileElementLimit limit(QStringLiteral("AO"), OutputCount);
    for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("AO"))
            continue;
        limit.Take();
        const auto port = int64_t(FileIndex(child, QStringLiteral("portID"), OutputCount));
        const QDomElement value = FileChild(child, QStringLiteral("Value"));
        float setPoint = FileSingle(value.text());
        if (toModule) {
            const QString field = QStringLiteral("AO%1 Value").arg(port + 1);
            const auto range = SetPointRange(static_cast<int>(port));
            if (!range)
                throw EDeviceFileError(QStringLiteral("%1 = %2: диапазон выхода в модуле ещё не известен")
                                           .arg(field, FileNumberText(setPoint))
                                           .toStdString());
            setPoint = FileInRange(setPoint, range->first, range->second, field);
        }
        read.emplace_back(static_cast<int>(port), setPoint);
    }
    for (const auto &[port, value] : read) {
        if (toModule)
            SetOutputInRange(port, value);
        else
            SetPoint[static_cast<size_t>(port)] = value;
    }
    // With a module connected SetPoint is not assigned here; its new values are left to
    // ProcessWrite. A section without AO elements also gets this far and changes no set point.
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

void TDevicePlc2AnalogOutput::SetWordAttribute(TDeviceElement section, const QString &name, uint16_t value)
{
    section.SetAttribute(name, QString::number(value));
}

uint16_t TDevicePlc2AnalogOutput::WordAttribute(const QDomElement &section, const QString &name)
{
    return FileWordAttribute(section, name);
}

void TDevicePlc2AnalogOutput::SaveInterfaceXml(TDeviceElement section) const
{
    SetWordAttribute(section, QStringLiteral("PortSpeed"), PortSpeed);
    SetWordAttribute(section, QStringLiteral("PortAddress"), PortAddress);
    SetWordAttribute(section, QStringLiteral("PortSwDelay"), PortSwDelay);
}

TDevicePlc2AnalogOutput::TInterfaceWords TDevicePlc2AnalogOutput::InterfaceXml(const QDomElement &section)
{
    TInterfaceWords words;
    words.PortAddress = WordAttribute(section, QStringLiteral("PortAddress"));
    words.PortSpeed = WordAttribute(section, QStringLiteral("PortSpeed"));
    words.PortSwDelay = WordAttribute(section, QStringLiteral("PortSwDelay"));
    // Called only for its exception on a bad speed code; the result is not used. It stands before
    // the TakenFromFile calls so that a refused section names no register as taken.
    FileSpeedCode(words.PortSpeed);
    TakenFromFile(RegPortSpeed, 2);
    TakenFromFile(RegPortSwDelay);
    return words;
}

// Plain assignments that cannot fail, kept apart from InterfaceXml so that a caller can check the
// rest of its section between the two calls.
void TDevicePlc2AnalogOutput::SetInterface(const TInterfaceWords &words)
{
    PortAddress = words.PortAddress;
    PortSpeed = words.PortSpeed;
    PortSwDelay = words.PortSwDelay;
}
