/*
 * Moves the words shared by the discrete modules between registers, model fields and file
 * sections. Requests and writes only enqueue commands; values arrive later, when ProcessReply or
 * ProcessWrite recognises the address and count of a finished command. Both paths put
 * configuration words into their fields through TakeConfiguration, and derived classes extend the
 * block at RegPortSwDelay by overriding the three ConfigurationTail methods together. Hooks run
 * after the fields are set, so a view reads finished values.
 */
#include "modules/discrete/DevicePlc2Discrete.h"

#include "device/DeviceFileNumber.h"

TDevicePlc2Discrete::TDevicePlc2Discrete(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevice(std::move(link), identifying)
{
    // Set after the base constructor has run, so these zeros replace whatever it put there.
    AICount = 0;
    AOCount = 0;
}

bool TDevicePlc2Discrete::EnqueueRead(uint16_t address, uint16_t count)
{
    return Link && Link->ReadRegisters(address, count);
}

void TDevicePlc2Discrete::RequestMonitoring()
{
    EnqueueRead(RegMonitoring, MonitoringCount());
}

void TDevicePlc2Discrete::RequestConfiguration()
{
    // The reply to the second read is the one that raises OnConfiguration, so it is queued only
    // once the first read was accepted.
    if (EnqueueRead(RegPortSpeed, 2))
        EnqueueRead(RegPortSwDelay, static_cast<uint16_t>(ConfigurationTail().size()));
}

void TDevicePlc2Discrete::RequestCalibration()
{
    EnqueueRead(RegSerialNumber, 2);
}

bool TDevicePlc2Discrete::RequestWorkMode()
{
    return EnqueueRead(RegWorkMode, 1);
}

bool TDevicePlc2Discrete::WriteConfiguration()
{
    return EnqueueWrite(RegPortSpeed, {PortSpeed, PortAddress})
        && EnqueueWrite(RegPortSwDelay, ConfigurationTail())
        && EnqueueWrite(RegStore, StoreCommand);
}

bool TDevicePlc2Discrete::WriteCalibration()
{
    // Low word first, the order in which ProcessReply reads it back: 0x12345678 goes out as
    // 0x5678, 0x1234.
    const std::vector<uint16_t> words{static_cast<uint16_t>(SerialNumberToWrite & 0xFFFF),
                                      static_cast<uint16_t>(SerialNumberToWrite >> 16)};
    return EnqueueWrite(RegSerialNumber, words) && EnqueueWrite(RegStore, StoreCommand);
}

std::vector<TRegisterBlock> TDevicePlc2Discrete::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Configuration: return ConfigurationBlocks();
    // Can be fewer words than a poll reads: the module with four outputs polls 10 words but names
    // 8 here, leaving out its counter.
    case TDeviceFileKind::Monitoring: return {{RegMonitoring, MonitoringFileCount()}};
    case TDeviceFileKind::Calibration: break;
    }
    return {};
}

void TDevicePlc2Discrete::ProcessReply(const TConnectionQueueElement &reply)
{
    // A reply with fewer words than its count is dropped whole; the copy into words and the fixed
    // indexes below rely on this.
    if (reply.Data.size() < reply.Count)
        return;
    // Address and count must both match, so a read of another length from the same register is not
    // decoded here.
    const auto is = [&reply](uint16_t address, size_t count) {
        return reply.Address == address && reply.Count == count;
    };
    const std::vector<uint16_t> words(reply.Data.begin(), reply.Data.begin() + reply.Count);

    if (is(RegMonitoring, MonitoringCount())) {
        DecodeMonitoring(reply);
        if (OnMonitoring)
            OnMonitoring();
    }
    if (is(RegSerialNumber, 2)) {
        // Widened to 32 bits before the shift: words[1] = 0x1234 and words[0] = 0x5678 give
        // 0x12345678.
        SerialNumber = static_cast<uint32_t>(words[1]) << 16 | words[0];
        SerialNumberToWrite = SerialNumber;
        if (OnCalibration)
            OnCalibration();
    }
    // No view update after registers 8-9: the read of register 124 follows in the queue and refreshes it.
    if (is(RegPortSpeed, 2))
        TakeConfiguration(reply);
    if (is(RegPortSwDelay, ConfigurationTail().size())) {
        TakeConfiguration(reply);
        if (OnConfiguration)
            OnConfiguration();
    }
}

void TDevicePlc2Discrete::ProcessWrite(const TConnectionQueueElement &write)
{
    // Matches only the two blocks that WriteConfiguration sends; an output write or the store
    // command leaves through the return below with the settings unchanged.
    const bool configuration = (write.Address == RegPortSpeed && write.Count == 2)
                            || (write.Address == RegPortSwDelay && write.Count == ConfigurationTail().size());
    if (!configuration)
        return;
    // Taken from the acknowledgement itself: the fields may have been set again since the write was
    // made (a reply asked before it, a model made meanwhile).
    TakeConfiguration(write);
    TakenFromWrite(write);
}

void TDevicePlc2Discrete::TakeConfiguration(const TConnectionQueueElement &element)
{
    // Starts from the current words, so entries the element does not hold go back unchanged. With
    // a three-word tail, address 125 lands in tail[1].
    std::vector<uint16_t> tail = ConfigurationTail();
    // Counted in 32 bits, so an end beyond 0xFFFF cannot wrap round to a small number and cut the
    // loop short.
    for (uint32_t address = element.Address; address < uint32_t(element.Address) + element.Count; ++address) {
        if (!element.Holds(static_cast<uint16_t>(address)))
            continue;
        const uint16_t word = element.Data[address - element.Address];
        if (address == RegPortSpeed)
            PortSpeed = word;
        else if (address == RegPortSpeed + 1u)
            PortAddress = word;
        else if (address >= RegPortSwDelay && address < RegPortSwDelay + tail.size())
            tail[address - RegPortSwDelay] = word;
    }
    SetConfigurationTail(tail);
}

void TDevicePlc2Discrete::SaveConfigurationXml(TDeviceElement section)
{
    section.SetAttribute(QStringLiteral("PortSpeed"), FileNumberText(static_cast<double>(PortSpeed)));
    section.SetAttribute(QStringLiteral("PortAddress"), FileNumberText(static_cast<double>(PortAddress)));
    // Names and words are paired by position; tail.at throws if an override lists more names than
    // words.
    const QStringList names = ConfigurationTailNames();
    const std::vector<uint16_t> tail = ConfigurationTail();
    for (qsizetype i = 0; i < names.size(); ++i)
        section.SetAttribute(names[i], FileNumberText(static_cast<double>(tail.at(static_cast<size_t>(i)))));
}

bool TDevicePlc2Discrete::LoadConfigurationXml(QDomElement section)
{
    const uint16_t address = FileWordAttribute(section, QStringLiteral("PortAddress"));
    const uint16_t speed = FileSpeedCode(FileWordAttribute(section, QStringLiteral("PortSpeed")));
    TakenFromFile(RegPortSpeed, 2);
    std::vector<uint16_t> tail;
    for (const QString &name : ConfigurationTailNames()) {
        // The word is already in tail when its register is worked out below, hence the minus 1
        // there: the first name gives 124, the second 125.
        tail.push_back(FileWordAttribute(section, name));
        TakenFromFile(static_cast<uint16_t>(RegPortSwDelay + tail.size() - 1));
    }

    PortAddress = address;
    PortSpeed = speed;
    SetConfigurationTail(tail);
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

void TDevicePlc2Discrete::AppendPortValue(TDeviceElement section, const QString &name, int port, uint16_t value)
{
    TDeviceElement element = section.AppendElement(name);
    element.SetAttribute(QStringLiteral("portID"), QString::number(port));
    element.AppendTextElement(QStringLiteral("Value"), FileNumberText(static_cast<double>(value)));
}

void TDevicePlc2Discrete::ReadPortValues(const QDomElement &section, const QString &name, uint16_t firstRegister,
                                         std::vector<uint16_t> &values)
{
    std::vector<uint16_t> read = values;
    TFileElementLimit limit(name, static_cast<int>(read.size()));
    for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != name)
            continue;
        limit.Take();
        const size_t port = FileIndex(child, QStringLiteral("portID"), static_cast<int>(read.size()));
        // When two children carry the same portID, the later one replaces the value of the
        // earlier.
        read[port] = static_cast<uint16_t>(
            FileInteger(FileChildText(child, QStringLiteral("Value")), 0, 0xFFFF, QStringLiteral("%1%2 Value").arg(name).arg(port)));
        TakenFromFile(static_cast<uint16_t>(firstRegister + port));
    }
    values = read;
}
