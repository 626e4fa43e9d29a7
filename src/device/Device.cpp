/*
 * Holds what the register models of all modules share: identification, tracking of which registers
 * have a known value, dispatch of finished link commands, and the XML device files. HandleReply,
 * HandleWrite and HandleFailure update the shared state first and then call the model's own
 * Process hook. Saving builds a document in memory, lets the model fill one section and replaces
 * the target file in one step. Loading goes through TDeviceFile, which checks and parses the text;
 * the model then reads its section, and the registers it reported through TakenFromFile are marked
 * as given only if the section was accepted. The given flags live in FGiven and are dropped when
 * identification finds another module.
 */
#include "device/Device.h"

#include "platform/ServiceFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>

#include <array>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written as the root element of new files and demanded by TDeviceFile when reading, so changing
// it makes files saved earlier unreadable.
const QString RootName = QStringLiteral("ZelvikConfigurator");
const QString TimestampFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

enum class Section { Monitoring, Configuration, Calibration };

// The names are the XML tags of the sections, used for both saving and loading; they also appear
// in the text about a refused section.
QString SectionName(Section section)
{
    switch (section) {
    case Section::Monitoring: return QStringLiteral("Monitoring");
    case Section::Configuration: return QStringLiteral("Configuration");
    case Section::Calibration: return QStringLiteral("Calibration");
    }
    return {};
}

// Takes the account of the effective user, then the USER variable, then a fixed word, so the
// result is never blank. ReadDeviceFileHeader refuses a file whose User element is empty.
QString LogonName()
{
    QString name;
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name)
        name = QString::fromLocal8Bit(entry->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    // A header with an empty user would not read back.
    if (name.trimmed().isEmpty())
        name = QStringLiteral("unknown");
    return name.left(1023);
}

QString ComputerName()
{
    QString name = QSysInfo::machineHostName();
    if (name.trimmed().isEmpty())
        name = QStringLiteral("unknown");
    // Keeps the first 15 characters: "workstation-lab-07" is stored as "workstation-lab".
    return name.left(15);
}

// What the parser would spend too long on, found by a plain scan before it runs: the parser's time
// grows with the square of an element's attributes and its memory with the nesting. Comments, CDATA,
// processing instructions and quoted values are skipped; whether the text is well-formed is the
// parser's business afterwards. A document type declaration (entities) is refused: device files have
// none. Empty when the limits hold.
QString StructureError(const QByteArray &text)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    const QByteArrayView view(text);
    const auto at = [&view](qsizetype i, const char *prefix) { return view.sliced(i).startsWith(prefix); };
    // The position after `close`, searched from `from`; -1 when it is missing.
    const auto after = [&text](const char *close, qsizetype from) {
        const qsizetype found = text.indexOf(close, from);
        return found < 0 ? found : found + qsizetype(std::strlen(close));
    };
    int depth = 0;
    qint64 elements = 0;
    qint64 attributes = 0;
    qsizetype i = 0;
    while (i < n) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        // Zero is left for a start tag, which none of the branches below matches. A positive value
        // is where the scan goes on, and -1 comes from `after` when the terminator is missing.
        qsizetype end = 0;
        // The order of these tests matters: comments and CDATA also begin with "<!", so they must
        // be recognised before the branch that refuses declarations.
        if (at(i, "<!--"))
            end = after("-->", i + 4);
        else if (at(i, "<![CDATA["))
            end = after("]]>", i + 9);
        else if (at(i, "<?"))
            end = after("?>", i + 2);
        else if (at(i, "<!"))
            return QStringLiteral("объявление типа документа не допускается");
        else if (at(i, "</")) {
            --depth;
            end = after(">", i + 2);
        }
        if (end < 0)
            return {};    // unterminated: the parser refuses it
        if (end > 0) {
            i = end;
            continue;
        }
        // A start tag: count the '=' outside quoted values.
        qsizetype j = i + 1;
        // Holds the quote character that opened the current value, or 0 outside values. Only the
        // same character closes it, so a="it's > 1" is one value and its '>' does not end the tag.
        char quote = 0;
        int count = 0;
        for (; j < n; ++j) {
            const char c = p[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                // One '=' outside quotes stands for one attribute: <a x="1=2" y='3'> gives 2,
                // because the '=' inside the first value is skipped.
                ++count;
            } else if (c == '>') {
                break;
            }
        }
        // The text ended inside a tag. As with a missing terminator above, no limit is reported
        // and the parser gives the error.
        if (j >= n)
            return {};
        // Two limits apply: one for a single element, whose cost grows with the square of its
        // attributes, and one for the sum over the whole text.
        attributes += count;
        if (count > TDeviceFile::MaxAttributesPerElement)
            return QStringLiteral("у элемента больше %1 атрибутов").arg(TDeviceFile::MaxAttributesPerElement);
        if (attributes > TDeviceFile::MaxAttributes)
            return QStringLiteral("больше %1 атрибутов").arg(TDeviceFile::MaxAttributes);
        if (++elements > TDeviceFile::MaxElements)
            return QStringLiteral("больше %1 элементов").arg(TDeviceFile::MaxElements);
        // A self-closing tag such as <b/> ends with '/' before the '>' and opens no level. The
        // test comes first so that ++depth runs only for tags that an end tag will close again.
        if (p[j - 1] != '/' && ++depth > TDeviceFile::MaxDepth)
            return QStringLiteral("вложенность элементов больше %1").arg(TDeviceFile::MaxDepth);
        i = j + 1;
    }
    return {};
}

// Throws on empty text, so an element that DeviceChild had to create because the file lacks it is
// reported here under its own name.
QString RequiredText(const QDomElement &element)
{
    const QString text = element.text();
    if (text.isEmpty())
        throw EDeviceFileError(QStringLiteral("нет значения элемента %1").arg(element.tagName()).toStdString());
    return text;
}

// Both ends of the range are allowed. With 0 and 0xFFFF, " 257 " gives 257, while "65536", "-1"
// and "0x101" throw; text too long for 64 bits fails the conversion and throws too.
int64_t RequiredInteger(const QDomElement &element, int64_t min, int64_t max)
{
    const QString text = RequiredText(element).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        throw EDeviceFileError(QStringLiteral("значение элемента %1 не число от %2 до %3")
                                   .arg(element.tagName()).arg(min).arg(max).toStdString());
    return value;
}

// "%d.%d.%d.%d": each number may have blanks and a sign before it; text after the fourth is ignored.
std::optional<std::array<int64_t, 4>> ScanVersion(const QString &text)
{
    std::array<int64_t, 4> numbers{};
    qsizetype i = 0;
    // Reads one number per turn, with a dot required before all but the first. "1.2.3" fails at
    // the fourth turn because no dot follows; "1. 2.3.4 beta" gives 1, 2, 3, 4.
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (i >= text.size() || text[i] != u'.')
                return std::nullopt;
            ++i;
        }
        while (i < text.size() && text[i].isSpace())
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i] == u'-';
            ++i;
        }
        const qsizetype start = i;
        uint64_t value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            // Saturated, so that a long number stays out of range instead of wrapping into it.
            value = std::min<uint64_t>(value * 10 + uint64_t(text[i].unicode() - u'0'), uint64_t(1) << 32);
            ++i;
        }
        // At least one digit is needed after the blanks and sign, so "1..2.3" is refused instead
        // of being read with a zero.
        if (i == start)
            return std::nullopt;
        // A negative number is returned as such; the range check is left to the caller, and
        // ReadDeviceFileHeader refuses anything outside 0 to 255.
        numbers[size_t(n)] = negative ? -int64_t(value) : int64_t(value);
    }
    return numbers;
}

} // namespace

// Returns the code unchanged if InterfaceSpeeds lists it and throws otherwise, so a file with an
// unknown speed is refused before the value reaches a register.
uint16_t FileSpeedCode(uint16_t portSpeed)
{
    const bool listed = std::any_of(InterfaceSpeeds.begin(), InterfaceSpeeds.end(),
                                    [portSpeed](const TInterfaceSpeed &speed) { return speed.Code == portSpeed; });
    if (!listed)
        throw EDeviceFileError(QStringLiteral("PortSpeed = %1: нет такого кода скорости").arg(portSpeed).toStdString());
    return portSpeed;
}

// Copies only the identification from the other object. The given flags, SerialNumberToWrite and
// the hooks are not taken over; TakeGivenConfiguration transfers the flags separately.
TDevice::TDevice(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : Link(std::move(link))
{
    if (identifying) {
        ModuleId = identifying->ModuleId;
        SerialNumber = identifying->SerialNumber;
        Version = identifying->Version;
        WorkMode = identifying->WorkMode;
        UnlockValue = identifying->UnlockValue;
    }
}

TDevice::~TDevice() = default;

// A plain TDevice has no registers of its own: it saves empty sections, refuses to load any, and
// ignores requests and finished commands. ReadDeviceFileHeader uses such an object to carry the
// header of a file.
void TDevice::SaveMonitoringXml(TDeviceElement) {}
void TDevice::SaveConfigurationXml(TDeviceElement) {}
void TDevice::SaveCalibrationXml(TDeviceElement) {}
bool TDevice::LoadMonitoringXml(QDomElement) { return false; }
bool TDevice::LoadConfigurationXml(QDomElement) { return false; }
bool TDevice::LoadCalibrationXml(QDomElement) { return false; }
void TDevice::RequestMonitoring() {}
void TDevice::RequestConfiguration() {}
void TDevice::RequestCalibration() {}
void TDevice::ProcessReply(const TConnectionQueueElement &) {}
void TDevice::ProcessWrite(const TConnectionQueueElement &) {}
void TDevice::ProcessFailure(const TConnectionQueueElement &) {}
void TDevice::WriteQueued(const TConnectionQueueElement &) {}

// Returns true when the command was accepted for sending, not when the module has taken it; that
// is reported later through HandleWrite or HandleFailure. An empty list and more than 65535 words
// are refused.
bool TDevice::EnqueueWrite(uint16_t address, const std::vector<uint16_t> &words)
{
    if (words.empty() || words.size() > 0xFFFF)
        return false;
    const TConnectionQueueElement write = TConnectionQueueElement::Write(address, words);
    // A sink, when set, receives the command in place of the link. Its answer is the result, and
    // WriteQueued is not called on this path.
    if (WriteSink)
        return WriteSink(write);
    if (!Link || !Link->AddCommand(write))
        return false;
    WriteQueued(write);
    return true;
}

// Marks the received words as given before ProcessReply runs, so the model already sees them as
// known while it takes the values.
void TDevice::HandleReply(const TConnectionQueueElement &reply)
{
    // The counter is 32 bits wide because the end can be 0x10000: a reply for register 0xFFFF with
    // one word would never end the loop with a 16-bit counter. Words that Holds rejects keep their
    // old flag.
    for (uint32_t address = reply.Address; address < uint32_t(reply.Address) + reply.Count; ++address)
        if (reply.Holds(uint16_t(address)))
            MarkGiven(uint16_t(address), 1);
    // Only a reply for this single register is followed; the mode inside the eight-word
    // identification block does not pass this test.
    if (reply.Address == RegWorkMode && reply.Count == 1 && !reply.Data.empty()) {
        const uint16_t value = reply.Data[0];
        if (!IsWorkMode(value)) {
            // Written back, it would put the module into an undefined mode; followed, it would
            // identify the module again on every poll.
            ReportInvalidWorkMode(value);
        } else if (value != LastSeenWorkMode()) {
            // Stored before the hook runs, so a reply with the same mode that arrives while the
            // hook is working does not report the change a second time.
            LastSeenWorkMode() = value;
            if (OnModeChanged)
                OnModeChanged(value);
        }
    }
    ProcessReply(reply);
}

namespace {

// True only when the write covers both words of the number. A two-word write that starts one
// register earlier reaches just the low word and is not counted. The check of Data's size keeps
// HandleWrite's indexes within the vector.
bool WritesSerialNumber(const TConnectionQueueElement &command)
{
    const uint32_t at = TDevice::RegSerialNumber;
    return !command.IsRead() && command.Address <= at && uint32_t(command.Address) + command.Count >= at + 2
        && command.Data.size() >= command.Count;
}

} // namespace

void TDevice::HandleWrite(const TConnectionQueueElement &write)
{
    if (WritesSerialNumber(write)) {
        const uint16_t at = RegSerialNumber;
        // Offset of the low word within the write, which may start before the number. With the
        // words 0x5678 and 0x1234 found there, the number is 0x12345678.
        const size_t low = at - write.Address;
        const uint32_t number = uint32_t(write.Data[low]) | uint32_t(write.Data[low + 1]) << 16;
        // Remembered even when a later write of the number is pending, so that ParseIdentification
        // can recognise a module that answers with this number as the same one.
        FWrittenSerialNumber = number;
        // The module's number now, unless a later write of it is on its way.
        if (write.HoldsAll(at, 2)) {
            SerialNumber = SerialNumberToWrite = number;
            MarkGiven(at, 2);
        }
    }
    ProcessWrite(write);
}

void TDevice::HandleFailure(const TConnectionQueueElement &command)
{
    // A number the module did not take is no longer one to write: the page shows the module's again.
    if (WritesSerialNumber(command))
        SerialNumberToWrite = SerialNumber;
    ProcessFailure(command);
    // The rest concerns failed reads only: the views are called even though no values came, if the
    // read touched registers of their blocks.
    if (!command.IsRead())
        return;
    // Both ranges are half open. A read of 10 to 14 has end 15, so it overlaps a block starting at
    // 14 but not one starting at 15; the sums are 32-bit so that a range reaching 0xFFFF does not
    // wrap.
    const uint32_t end = uint32_t(command.Address) + command.Count;
    const auto overlaps = [&](const std::vector<TRegisterBlock> &blocks) {
        return std::any_of(blocks.begin(), blocks.end(), [&](const TRegisterBlock &block) {
            return command.Address < uint32_t(block.Address) + block.Count && block.Address < end;
        });
    };
    // Copied first: a view hook may replace the model's hooks.
    if (const Callback configuration = OnConfiguration; configuration && overlaps(ConfigurationBlocks()))
        configuration();
    if (const Callback calibration = OnCalibration; calibration && overlaps(CalibrationBlocks()))
        calibration();
}

// Allocates one flag for each of the 65536 registers on first use, so a device that has received
// nothing costs no table. A range running past 0xFFFF is cut at the end of the table.
void TDevice::MarkGiven(uint16_t address, uint16_t count)
{
    if (FGiven.empty())
        FGiven.resize(0x10000);
    for (uint32_t a = address; a < uint32_t(address) + count && a < FGiven.size(); ++a)
        FGiven[a] = true;
}

// True only if every word of the range is known. Before the first MarkGiven the table is empty and
// any non-empty range is unknown; a range of zero words counts as known.
bool TDevice::Given(uint16_t address, uint16_t count) const
{
    for (uint32_t a = address; a < uint32_t(address) + count; ++a)
        if (a >= FGiven.size() || !FGiven[a])
            return false;
    return true;
}

// Marks the words of a finished write as known, leaving out those for which Holds says no, as
// HandleReply does for a reply.
void TDevice::TakenFromWrite(const TConnectionQueueElement &write)
{
    for (uint32_t address = write.Address; address < uint32_t(write.Address) + write.Count; ++address)
        if (write.Holds(uint16_t(address)))
            MarkGiven(uint16_t(address), 1);
}

// Only notes the range. The Load methods turn the notes into given flags after the reader has
// accepted the section, so a refused file leaves the flags untouched.
void TDevice::TakenFromFile(uint16_t address, uint16_t count)
{
    FTakenFromFile.push_back({address, count});
}

// Carries the known flags over from an earlier object for the same module on the same link. Only
// flags are transferred, not register values, so the caller must see to it that this object holds
// the values too.
bool TDevice::TakeGivenConfiguration(const TDevice &previous)
{
    // A different link, module ID or factory number, or another module found on the way, means
    // that the old flags say nothing about this module. Without a link there is nothing to
    // compare, and the result is false.
    if (!Link || previous.Link != Link || previous.ModuleId != ModuleId || previous.SerialNumber != SerialNumber
        || previous.FoundAnotherModule())
        return false;
    // What the configuration write sends and what its file carries.
    for (const auto &blocks : {previous.ConfigurationBlocks(), previous.FileBlocks(TDeviceFileKind::Configuration)})
        for (const TRegisterBlock &block : blocks)
            for (uint32_t a = block.Address; a < uint32_t(block.Address) + block.Count; ++a)
                if (previous.Given(uint16_t(a)))
                    MarkGiven(uint16_t(a), 1);
    return true;
}

// The default pairs each kind of file with the blocks written to the module. Monitoring has none,
// so its result is empty.
std::vector<TRegisterBlock> TDevice::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Configuration: return ConfigurationBlocks();
    case TDeviceFileKind::Calibration: return CalibrationBlocks();
    case TDeviceFileKind::Monitoring: break;
    }
    return {};
}

// Extends the last run when the address follows it directly and starts a new one otherwise: 5, 6,
// 7, 10 become {5, 3} and {10, 1}. Only the last run is examined, so addresses should come in
// ascending order to give the fewest runs.
void AddWord(std::vector<TRegisterBlock> &runs, uint16_t address)
{
    if (!runs.empty() && uint32_t(runs.back().Address) + runs.back().Count == address)
        ++runs.back().Count;
    else
        runs.push_back({address, 1});
}

// Collects the words not yet given, in the order of the blocks. Known words split a block into
// several runs, while unread words of two adjoining blocks join into one.
std::vector<TRegisterBlock> TDevice::Unread(const std::vector<TRegisterBlock> &blocks) const
{
    std::vector<TRegisterBlock> unread;
    for (const TRegisterBlock &block : blocks)
        for (uint32_t a = block.Address; a < uint32_t(block.Address) + block.Count; ++a)
            if (!Given(uint16_t(a)))
                AddWord(unread, uint16_t(a));
    return unread;
}

uint16_t &TDevice::LastSeenWorkMode(int32_t moduleId)
{
    // Static, so the mode outlives the TDevice object: when the model is built again for the same
    // module ID, the mode already reported is not taken for a change. An ID met for the first time
    // starts at 0.
    static std::map<int32_t, uint16_t> lastSeen;
    return lastSeen[moduleId];
}

void TDevice::ReportInvalidWorkMode(uint16_t value)
{
    // The link it was last reported on; a weak reference never matches a later link.
    static std::weak_ptr<TConnectionInterface> reportedOn;
    // Two pointers have the same owner when neither sorts before the other. The weak pointer keeps
    // the control block allocated, so a new link cannot get the old one's address there and pass
    // for it, and the link itself is not kept alive.
    const bool sameLink = !reportedOn.owner_before(Link) && !Link.owner_before(reportedOn);
    if (sameLink)
        return;
    // Noted before the hook is called and even when no hook is set, so repeated polls on this link
    // report the value once.
    reportedOn = Link;
    if (OnInvalidWorkMode)
        OnInvalidWorkMode(value);
}

// Asks for the block that ParseIdentification expects, address 0 and eight words; the two must be
// changed together.
void TDevice::RequestIdentification()
{
    if (Link)
        Link->ReadRegisters(0, 8);
}

// Word 0 is the module ID, 1 and 2 the factory number, 3 and 4 the version, 5 the work mode, 6 and
// 7 the unlock value; 32-bit values come low word first. A reply of any other shape is ignored and
// leaves the fields unchanged.
void TDevice::ParseIdentification(const TConnectionQueueElement &reply)
{
    if (reply.Address != 0 || reply.Count != 8 || reply.Data.size() < 8)
        return;
    const auto &r = reply.Data;
    const uint32_t serialNumber = uint32_t(r[1]) | uint32_t(r[2]) << 16;
    // A factory number written to the module does not make it another module.
    const bool written = FWrittenSerialNumber == serialNumber;
    // The comparison needs the old ID and number, so it stands before the assignments. For another
    // module the known flags are dropped, since they described registers of the previous one.
    if (ModuleId != r[0] || (SerialNumber != serialNumber && !written)) {
        FGiven.clear();
        FAnotherModule = true;
    }
    ModuleId = r[0];
    SerialNumber = serialNumber;
    Version = uint32_t(r[3]) | uint32_t(r[4]) << 16;
    UnlockValue = uint32_t(r[6]) | uint32_t(r[7]) << 16;
    const int32_t mode = r[5];
    // Any mode but configuration and adjustment is treated as monitoring, so WorkMode holds one of
    // three values whatever the register contains.
    WorkMode = (mode == WorkModeConfiguration || mode == WorkModeAdjustment) ? mode : WorkModeMonitoring;
}

// Computes the two words of the code from the factory number, the module's unlock value and the
// constant of the service file. Without that constant there is no code, and the caller gets
// nullopt.
std::optional<std::vector<uint16_t>> TDevice::UnlockCode() const
{
    const auto constant = TServiceFile::Current().UnlockConstant;
    if (!constant)
        return std::nullopt;
    // The unsigned sum wraps at 32 bits on purpose of the type, and its bytes are hashed lowest
    // first, independent of the byte order of the host.
    const uint32_t sum = SerialNumber + UnlockValue + *constant;
    const char bytes[4] = {char(sum & 0xFF), char(sum >> 8 & 0xFF), char(sum >> 16 & 0xFF), char(sum >> 24 & 0xFF)};
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes, 4), QCryptographicHash::Md5);
    const auto byte = [&digest](int i) { return uint16_t(uint8_t(digest[i])); };
    // Only the first four bytes of the digest are used, low byte first in each word: bytes 0x12
    // 0x34 give the word 0x3412.
    return std::vector<uint16_t>{uint16_t(byte(0) | byte(1) << 8), uint16_t(byte(2) | byte(3) << 8)};
}

bool TDevice::IsConnected() const
{
    return Link && Link->IsConnected();
}

QString TDevice::VersionText() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Version >> 8 & 0xFF)
        .arg(Version & 0xFF)
        .arg(Version >> 24 & 0xFF)
        .arg(Version >> 16 & 0xFF);
}

namespace {

// Builds the whole document before the file is opened, so an exception from the model's Save
// method leaves an existing file as it was. Exceptions end here and become false with a text.
bool SaveSectionFile(TDevice &device, Section section, const QString &fileName, QString *errorText)
{
    try {
        TDeviceDocument document = CreateDeviceDocument();
        TDeviceElement sectionElement = WriteDeviceIdentification(device, document).AppendElement(SectionName(section));
        switch (section) {
        case Section::Monitoring: device.SaveMonitoringXml(sectionElement); break;
        case Section::Configuration: device.SaveConfigurationXml(sectionElement); break;
        case Section::Calibration: device.SaveCalibrationXml(sectionElement); break;
        }
        return SaveDeviceDocument(document, fileName, errorText);
    } catch (const std::exception &error) {
        if (errorText)
            *errorText = QString::fromStdString(error.what());
        return false;
    } catch (...) {
        if (errorText)
            *errorText = QStringLiteral("неизвестная ошибка");
        return false;
    }
}

} // namespace

// Looks only at the part after the last dot and ignores case: "unit.old.zvcal" is a calibration
// file, while "unit.zvcal.bak" has no kind.
std::optional<TDeviceFileKind> DeviceFileKindOf(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("ZVVAL"))
        return TDeviceFileKind::Monitoring;
    if (extension == QLatin1String("ZVCONF"))
        return TDeviceFileKind::Configuration;
    if (extension == QLatin1String("ZVCAL"))
        return TDeviceFileKind::Calibration;
    return std::nullopt;
}

bool TDevice::SaveFile(TDeviceFileKind kind, const QString &fileName, QString *errorText)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring: return SaveMonitoringFile(fileName, errorText);
    case TDeviceFileKind::Configuration: return SaveConfigurationFile(fileName, errorText);
    case TDeviceFileKind::Calibration: return SaveCalibrationFile(fileName, errorText);
    }
    return false;
}

bool TDevice::LoadFile(TDeviceFileKind kind, const QString &fileName)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring: return LoadMonitoringFile(fileName);
    case TDeviceFileKind::Configuration: return LoadConfigurationFile(fileName);
    case TDeviceFileKind::Calibration: return LoadCalibrationFile(fileName);
    }
    return false;
}

// Takes a file already read, so a caller that has examined its header does not have to read and
// parse it again.
bool TDevice::LoadFile(TDeviceFileKind kind, const TDeviceFile &file)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring: return LoadMonitoringFile(file);
    case TDeviceFileKind::Configuration: return LoadConfigurationFile(file);
    case TDeviceFileKind::Calibration: return LoadCalibrationFile(file);
    }
    return false;
}

bool TDevice::SaveMonitoringFile(const QString &fileName, QString *errorText)
{
    return SaveSectionFile(*this, Section::Monitoring, fileName, errorText);
}

bool TDevice::SaveConfigurationFile(const QString &fileName, QString *errorText)
{
    return SaveSectionFile(*this, Section::Configuration, fileName, errorText);
}

bool TDevice::SaveCalibrationFile(const QString &fileName, QString *errorText)
{
    return SaveSectionFile(*this, Section::Calibration, fileName, errorText);
}

// The overloads with a name read and parse the file on the spot. A file that cannot be opened
// leads to false with the reason in LoadError, like a refused section.
bool TDevice::LoadMonitoringFile(const QString &fileName)
{
    return LoadMonitoringFile(TDeviceFile(fileName));
}

bool TDevice::LoadConfigurationFile(const QString &fileName)
{
    return LoadConfigurationFile(TDeviceFile(fileName));
}

bool TDevice::LoadCalibrationFile(const QString &fileName)
{
    return LoadCalibrationFile(TDeviceFile(fileName));
}

namespace {

// Runs a section reader. A refusal (false, or an EDeviceFileError with the reason) is the reader's
// result: false, with the reason in `error` (the reader's own, or that the section was not taken),
// and the file's event follows it. Any other error is no result: the load fails without the event.
template <class Read>
std::optional<bool> ReadSection(Section section, QString &error, Read read)
{
    const QString notTaken = QStringLiteral("раздел %1 не принят").arg(SectionName(section));
    try {
        const bool result = read();
        // The callers pass LoadError as `error`, so a reader may have put its own reason there;
        // the general text is used only when it did not.
        if (!result && error.isEmpty())
            error = notTaken;
        return result;
    } catch (const EDeviceFileError &refusal) {
        error = QString::fromStdString(refusal.what());
        return false;
    } catch (...) {
        error = notTaken;
    }
    return std::nullopt;
}

} // namespace

bool TDevice::LoadMonitoringFile(const TDeviceFile &file)
{
    // Replaces the reason left by an earlier load before anything else is decided.
    LoadError = file.Error();
    if (!file.IsValid())
        return false;
    FTakenFromFile.clear();
    const auto result = ReadSection(Section::Monitoring, LoadError, [&] {
        // A missing Device or section element is created empty in the parsed document, so the
        // reader gets an element without content and decides itself whether to refuse it. The file
        // on disk is not changed.
        QDomElement deviceElement = DeviceChild(file.Document.documentElement(), QStringLiteral("Device"));
        return LoadMonitoringXml(DeviceChild(deviceElement, SectionName(Section::Monitoring)));
    });
    // The readings the file carried are shown as the file's until a reply brings the module's.
    const std::vector<TRegisterBlock> taken = std::exchange(FTakenFromFile, {});
    if (!result.value_or(false))
        return false;
    for (const TRegisterBlock &block : taken)
        MarkGiven(block.Address, block.Count);
    return true;
}

bool TDevice::LoadConfigurationFile(const TDeviceFile &file)
{
    LoadError = file.Error();
    if (!file.IsValid())
        return false;
    FTakenFromFile.clear();
    const auto result = ReadSection(Section::Configuration, LoadError, [&] {
        QDomElement deviceElement = DeviceChild(file.Document.documentElement(), QStringLiteral("Device"));
        return LoadConfigurationXml(DeviceChild(deviceElement, SectionName(Section::Configuration)));
    });
    // The words the file carried are what the user chose to write; the others stay as they were
    // given, or unknown.
    const std::vector<TRegisterBlock> taken = std::exchange(FTakenFromFile, {});
    // Without a result the event is skipped; after a refusal it still follows, because the view
    // has to show the state the reader left.
    if (!result)
        return false;
    if (*result)
        for (const TRegisterBlock &block : taken)
            MarkGiven(block.Address, block.Count);
    if (OnConfiguration)
        OnConfiguration();
    return *result;
}

bool TDevice::LoadCalibrationFile(const TDeviceFile &file)
{
    LoadError = file.Error();
    if (!file.IsValid())
        return false;
    QDomElement deviceElement = DeviceChild(file.Document.documentElement(), QStringLiteral("Device"));
    // The file's factory number belongs to the frame: without it the file is not read at all.
    uint32_t serial = 0;
    try {
        const QDomElement identification = DeviceChild(deviceElement, QStringLiteral("Identification"));
        serial = uint32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("SerialNumber")), 0, UINT32_MAX));
    } catch (const EDeviceFileError &error) {
        LoadError = QString::fromStdString(error.what());
        return false;
    }
    // It is taken only together with the section: a refused section leaves the adjustment page's
    // number as it was.
    const uint32_t previousSerial = SerialNumberToWrite;
    // Set before the section is read, so the model's reader already sees the number of the file it
    // is loading.
    SerialNumberToWrite = serial;
    FTakenFromFile.clear();
    const auto result = ReadSection(Section::Calibration, LoadError, [&] {
        return LoadCalibrationXml(DeviceChild(deviceElement, SectionName(Section::Calibration)));
    });
    const std::vector<TRegisterBlock> taken = std::exchange(FTakenFromFile, {});
    // Covers both a refusal and an unexpected error, so the number from the file stays only with
    // an accepted section.
    if (!result.value_or(false))
        SerialNumberToWrite = previousSerial;
    if (!result)
        return false;
    if (*result) {
        // The number comes from the Identification element and not from the section, so the reader
        // does not note it and it is marked here.
        MarkGiven(RegSerialNumber, 2);
        for (const TRegisterBlock &block : taken)
            MarkGiven(block.Address, block.Count);
    }
    if (OnCalibration)
        OnCalibration();
    return *result;
}

namespace {

// The usual reasons why a file does not open, in Russian (the system's own texts are English here).
QString OpenErrorText(int code)
{
    switch (code) {
    case ENOENT: return QStringLiteral("нет такого файла");
    case EACCES:
    case EPERM: return QStringLiteral("нет доступа");
    case EISDIR: return QStringLiteral("это папка");
    case ENOTDIR: return QStringLiteral("часть пути не папка");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя");
    case ELOOP: return QStringLiteral("слишком много символических ссылок");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    default: return QStringLiteral("ошибка системы %1").arg(code);
    }
}

} // namespace

TDeviceFile::TDeviceFile(const QString &fileName) : Name(fileName)
{
    // Opened without waiting (a FIFO would block until a writer comes) and checked before reading.
    const QByteArray path = QFile::encodeName(fileName);
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of started programs.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        ErrorText = QStringLiteral("не удалось открыть файл: %1").arg(OpenErrorText(errno));
        return;
    }
    QFile file;
    // If QFile does not take the descriptor over, it must be closed by hand; once it has,
    // AutoCloseHandle closes it on each of the returns below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ErrorText = QStringLiteral("не удалось открыть файл");
        return;
    }
    struct stat status{};
    // Asks about the open descriptor and not the path, so the answer is for the very file that is
    // read even if the name is replaced meanwhile. Folders, pipes and devices stop here.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ErrorText = QStringLiteral("это не обычный файл");
        return;
    }
    const QString tooLarge = QStringLiteral("файл больше %1 МБ").arg(MaxSize / (1024 * 1024));
    if (status.st_size > MaxSize) {
        ErrorText = tooLarge;
        return;
    }
    // One byte more than allowed is requested: a file of exactly MaxSize passes, and a longer one
    // shows itself by that extra byte without being read in full.
    const QByteArray text = file.read(MaxSize + 1);    // the file may have grown since
    if (text.size() > MaxSize) {
        ErrorText = tooLarge;
        return;
    }
    if (file.error() != QFileDevice::NoError) {
        ErrorText = QStringLiteral("ошибка чтения файла");
        return;
    }
    // Must come before setContent, which would otherwise spend the time and memory that these
    // limits are there to prevent.
    ErrorText = StructureError(text);
    if (!ErrorText.isEmpty())
        return;
    QDomDocument document;
    QString parseError;
    int line = 0;
    if (!document.setContent(text, &parseError, &line)) {
        ErrorText = QStringLiteral("ошибка XML в строке %1: %2").arg(line).arg(parseError);
        return;
    }
    if (document.documentElement().tagName() != RootName) {
        ErrorText = QStringLiteral("корневой элемент не %1").arg(RootName);
        return;
    }
    // Assigned last, so after any failure above Document is still null and ErrorText holds the
    // reason.
    Document = document;
}

namespace {
struct TModelRow
{
    uint16_t ModuleId;
    const char *Name;
};
// The table serves both the name lookup and KnownModuleIds, which returns the IDs in this order. A
// module added here is known to both.
constexpr TModelRow ModelRows[] = {
    {0x0101, "ЛОРК-M1 модификация 3"},
    {0x0102, "ЛОРК-M1 модификация 4"},
    {0x0103, "ЛОРК-M1 модификация 2"},
    {0x0201, "ЛОРК2-C0 CPU"},
    {0x0301, "ЛОРК2-D1 DI-16"},
    {0x0401, "ЛОРК2-D2 DO-8"},
    {0x0501, "ЛОРК2-A1 AI-8"},
    {0x0601, "ЛОРК2-A2 AO-4"},
    {0x0701, "ЛОРК2-T1 TP"},
    {0x0801, "ЛОРК2-D3 DO4-DI4"},
    {0x0901, "ЛОРК2-T2 ТС"},
    {0x1001, "ЛОРК2-A3 AO-4"},
    {0x1101, "ЛОРК2-P1 3-фазный"},
};
} // namespace

// Compares the full 32-bit number, so an ID outside 16 bits matches no row and gives the text for
// an unknown module.
QString DeviceModelName(int32_t moduleId)
{
    for (const TModelRow &row : ModelRows)
        if (row.ModuleId == moduleId)
            return QString::fromUtf8(row.Name);
    return QStringLiteral("[!] Неопознанный идентификатор устройства");
}

QString FileNotLoadedText(const QString &fileName, const QString &reason)
{
    // The two-argument arg() fills both places in one pass, so a file name that contains "%2" is
    // shown as it is.
    return QStringLiteral("Файл %1 не загружен: %2").arg(QDir::toNativeSeparators(fileName), reason);
}

QString OtherModuleFileText(int32_t fileModuleId, int32_t moduleId)
{
    // The IDs are padded to four hex digits: 257 appears as 0x0101.
    return QStringLiteral("это файл модуля %1 (ID 0x%2), а открыт модуль %3 (ID 0x%4)")
        .arg(DeviceModelName(fileModuleId))
        .arg(QString::number(fileModuleId, 16).toUpper().rightJustified(4, u'0'))
        .arg(DeviceModelName(moduleId))
        .arg(QString::number(moduleId, 16).toUpper().rightJustified(4, u'0'));
}

std::vector<uint16_t> KnownModuleIds()
{
    std::vector<uint16_t> ids;
    for (const TModelRow &row : ModelRows)
        ids.push_back(row.ModuleId);
    return ids;
}

TDeviceDocument CreateDeviceDocument()
{
    return TDeviceDocument(RootName);
}

// Writes the header and returns the Device element, to which the caller appends the section. The
// model name is a comment for human readers; loading relies on Type, a decimal number.
// SerialNumber is the module's own number, not the one waiting in SerialNumberToWrite.
TDeviceElement WriteDeviceIdentification(const TDevice &device, TDeviceDocument &document)
{
    TDeviceElement deviceElement = document.DocumentElement().AppendElement(QStringLiteral("Device"));
    TDeviceElement identification = deviceElement.AppendElement(QStringLiteral("Identification"));
    identification.AppendComment(DeviceModelName(device.ModuleId));
    identification.AppendTextElement(QStringLiteral("Type"), QString::number(device.ModuleId));
    identification.AppendTextElement(QStringLiteral("SerialNumber"), QString::number(device.SerialNumber));
    identification.AppendTextElement(QStringLiteral("Version"), device.VersionText());
    identification.AppendTextElement(QStringLiteral("Timestamp"), DeviceTimestampText(QDateTime::currentDateTime()));
    identification.AppendTextElement(QStringLiteral("User"), LogonName());
    identification.AppendTextElement(QStringLiteral("Computer"), ComputerName());
    return deviceElement;
}

// QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the previous
// file in place.
bool SaveDeviceDocument(const TDeviceDocument &document, const QString &fileName, QString *errorText)
{
    const QByteArray text = document.ToBytes();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    // QSaveFile commits a short file when a flush fails half-way (file-size limit, full disk), so the
    // flush and the size are checked before the rename.
    if (file.write(text) != text.size() || !file.flush() || file.size() != text.size() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

std::shared_ptr<TDevice> ReadDeviceFileHeader(const QString &fileName, QString *errorText)
{
    return ReadDeviceFileHeader(TDeviceFile(fileName), errorText);
}

// Returns a plain TDevice without a link that carries only the header fields, or null with the
// reason. The sections are not read, so a caller can compare the module before loading the file.
std::shared_ptr<TDevice> ReadDeviceFileHeader(const TDeviceFile &file, QString *errorText)
{
    const auto fail = [errorText](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return nullptr;
    };
    if (!file.IsValid())
        return fail(file.Error());
    try {
        auto device = std::make_shared<TDevice>();
        const QDomElement deviceElement = DeviceChild(file.Document.documentElement(), QStringLiteral("Device"));
        const QDomElement identification = DeviceChild(deviceElement, QStringLiteral("Identification"));
        // A module ID is register 0: a larger number must not be cut to 16 bits into another module.
        device->ModuleId = int32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("Type")), 0, 0xFFFF));
        // The number goes to SerialNumberToWrite, as in LoadCalibrationFile; SerialNumber is left
        // for what a module reports.
        device->SerialNumberToWrite = uint32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("SerialNumber")),
                                                               0, UINT32_MAX));
        const QDomElement versionElement = DeviceChild(identification, QStringLiteral("Version"));
        const auto version = ScanVersion(versionElement.firstChild().nodeValue());
        if (!version)
            return fail(QStringLiteral("версия не из четырёх чисел"));
        for (int64_t number : *version)
            if (number < 0 || number > 0xFF)
                return fail(QStringLiteral("число версии не от 0 до 255"));
        const auto byte = [&version](size_t i) { return uint32_t((*version)[i]); };
        device->Version = byte(0) << 8 | byte(1) | byte(2) << 24 | byte(3) << 16;
        device->User = RequiredText(DeviceChild(identification, QStringLiteral("User")));
        device->Computer = RequiredText(DeviceChild(identification, QStringLiteral("Computer")));
        device->Timestamp = ParseDeviceTimestamp(RequiredText(DeviceChild(identification, QStringLiteral("Timestamp"))));
        if (!device->Timestamp.isValid())
            return fail(QStringLiteral("время сохранения не читается"));
        return device;
    } catch (const std::exception &error) {
        return fail(QString::fromStdString(error.what()));
    } catch (...) {
        return fail(QString());
    }
}

// Finds the first child of that name or appends an empty one. The tree is shared between handles,
// so the new element also appears in the document the parent belongs to, even when that was
// reached through a const TDeviceFile.
QDomElement DeviceChild(QDomElement parent, const QString &name)
{
    QDomElement child = parent.firstChildElement(name);
    if (child.isNull()) {
        child = parent.ownerDocument().createElement(name);
        parent.appendChild(child);
    }
    return child;
}

// The strict counterpart of DeviceChild: a missing element is an error naming it and its parent,
// and the tree is not changed.
QDomElement FileChild(const QDomElement &parent, const QString &name)
{
    const QDomElement child = parent.firstChildElement(name);
    if (child.isNull())
        throw EDeviceFileError(QStringLiteral("нет элемента %1 в %2").arg(name, parent.tagName()).toStdString());
    return child;
}

// Only the element must exist; its text may be empty, which RequiredText would refuse.
QString FileChildText(const QDomElement &parent, const QString &name)
{
    return FileChild(parent, name).text();
}

// Tells a missing attribute, which throws, from an empty one, which is returned as an empty
// string.
QString FileAttribute(const QDomElement &element, const QString &name)
{
    if (!element.hasAttribute(name))
        throw EDeviceFileError(QStringLiteral("нет атрибута %1 у элемента %2").arg(name, element.tagName()).toStdString());
    return element.attribute(name);
}

// The range passed on is that of a 16-bit register, so the cast cannot cut a larger number down to
// another value.
uint16_t FileWordAttribute(const QDomElement &element, const QString &name)
{
    return uint16_t(FileInteger(FileAttribute(element, name), 0, 0xFFFF, name));
}

size_t FileIndex(const QDomElement &element, const QString &attribute, int count)
{
    const QString field = element.tagName() + u' ' + attribute;
    // The full 64-bit range is allowed here so that a number that is merely too large reaches the
    // check below and gets its clearer text. With a count of 8, index 8 is refused with "0 to 7"
    // as the permitted range.
    const int64_t index = FileInteger(FileAttribute(element, attribute), INT64_MIN, INT64_MAX, field);
    if (index < 0 || index >= count)
        throw EDeviceFileError(QStringLiteral("%1 = %2: нет такого номера (номера от 0 до %3)")
                                   .arg(field).arg(index).arg(count - 1).toStdString());
    return size_t(index);
}

void SetDeviceChildText(TDeviceElement parent, const QString &name, const QString &text)
{
    parent.ChildElement(name).SetText(text);
}

// The format keeps whole seconds and no time zone, so a file opened in another zone shows the
// clock time of the computer that saved it.
QString DeviceTimestampText(const QDateTime &time)
{
    return time.toString(TimestampFormat);
}

// Tries the format used for saving first and then ISO 8601 with optional milliseconds. If neither
// fits, the result is an invalid time, which the caller must check, as ReadDeviceFileHeader does.
QDateTime ParseDeviceTimestamp(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime time = QDateTime::fromString(t, TimestampFormat);
    if (!time.isValid())
        time = QDateTime::fromString(t, Qt::ISODateWithMs);
    return time;
}
