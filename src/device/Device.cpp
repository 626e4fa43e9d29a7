#include "device/Device.h"

#include "platform/ServiceFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>

#include <array>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString RootName = QStringLiteral("ZelvikConfigurator");
const QString TimestampFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

enum class Section { Monitoring, Configuration, Calibration };

QString SectionName(Section section)
{
    switch (section) {
    case Section::Monitoring: return QStringLiteral("Monitoring");
    case Section::Configuration: return QStringLiteral("Configuration");
    case Section::Calibration: return QStringLiteral("Calibration");
    }
    return {};
}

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
    return name.left(15);
}

// Reads a device file; empty document when it is missing, unreadable, not XML or has another root.
QDomDocument ReadDeviceDocument(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDomDocument document;
    if (!document.setContent(file.readAll()))
        return {};
    if (document.documentElement().tagName() != RootName)
        return {};
    return document;
}

QString RequiredText(const QDomElement &element)
{
    const QString text = element.text();
    if (text.isEmpty())
        throw EDeviceFileError("empty element " + element.tagName().toStdString());
    return text;
}

int64_t RequiredInteger(const QDomElement &element, int64_t min, int64_t max)
{
    const QString text = RequiredText(element).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        throw EDeviceFileError("not an integer: " + element.tagName().toStdString());
    return value;
}

// "%d.%d.%d.%d": each number may have blanks and a sign before it; text after the fourth is ignored.
std::optional<std::array<int64_t, 4>> ScanVersion(const QString &text)
{
    std::array<int64_t, 4> numbers{};
    qsizetype i = 0;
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
            value = (value * 10 + uint64_t(text[i].unicode() - u'0')) & 0xFFFFFFFFu;
            ++i;
        }
        if (i == start)
            return std::nullopt;
        numbers[size_t(n)] = negative ? -int64_t(value) : int64_t(value);
    }
    return numbers;
}

} // namespace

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

void TDevice::SaveMonitoringXml(QDomElement) {}
void TDevice::SaveConfigurationXml(QDomElement) {}
void TDevice::SaveCalibrationXml(QDomElement) {}
bool TDevice::LoadMonitoringXml(QDomElement) { return false; }
bool TDevice::LoadConfigurationXml(QDomElement) { return false; }
bool TDevice::LoadCalibrationXml(QDomElement) { return false; }
void TDevice::RequestMonitoring() {}
void TDevice::RequestConfiguration() {}
void TDevice::RequestCalibration() {}
void TDevice::ProcessReply(const TConnectionQueueElement &) {}

void TDevice::RequestIdentification()
{
    if (Link)
        Link->ReadRegisters(0, 8);
}

void TDevice::ParseIdentification(const TConnectionQueueElement &reply)
{
    if (reply.Address != 0 || reply.Count != 8 || reply.Data.size() < 8)
        return;
    const auto &r = reply.Data;
    ModuleId = r[0];
    SerialNumber = uint32_t(r[1]) | uint32_t(r[2]) << 16;
    Version = uint32_t(r[3]) | uint32_t(r[4]) << 16;
    UnlockValue = uint32_t(r[6]) | uint32_t(r[7]) << 16;
    const int32_t mode = r[5];
    WorkMode = (mode == WorkModeConfiguration || mode == WorkModeAdjustment) ? mode : WorkModeMonitoring;
}

bool TDevice::UnlockAdjustment()
{
    if (!Link)
        return false;
    const auto constant = TServiceFile::Current().UnlockConstant;
    if (!constant)
        return false;
    const uint32_t sum = SerialNumber + UnlockValue + *constant;
    const char bytes[4] = {char(sum & 0xFF), char(sum >> 8 & 0xFF), char(sum >> 16 & 0xFF), char(sum >> 24 & 0xFF)};
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes, 4), QCryptographicHash::Md5);
    const auto byte = [&digest](int i) { return uint16_t(uint8_t(digest[i])); };
    const uint16_t words[2] = {uint16_t(byte(0) | byte(1) << 8), uint16_t(byte(2) | byte(3) << 8)};
    return Link->WriteRegisters(6, 2, words);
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

bool SaveSectionFile(TDevice &device, Section section, const QString &fileName, QString *errorText)
{
    try {
        QDomDocument document = CreateDeviceDocument();
        QDomElement deviceElement = WriteDeviceIdentification(device, document);
        QDomElement sectionElement = document.createElement(SectionName(section));
        deviceElement.appendChild(sectionElement);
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
            *errorText = QStringLiteral("unknown error");
        return false;
    }
}

} // namespace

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

bool TDevice::LoadMonitoringFile(const QString &fileName)
{
    try {
        QDomDocument document = ReadDeviceDocument(fileName);
        if (document.isNull())
            return false;
        QDomElement deviceElement = DeviceChild(document.documentElement(), QStringLiteral("Device"));
        return LoadMonitoringXml(DeviceChild(deviceElement, SectionName(Section::Monitoring)));
    } catch (...) {
        return false;
    }
}

bool TDevice::LoadConfigurationFile(const QString &fileName)
{
    bool result = false;
    try {
        QDomDocument document = ReadDeviceDocument(fileName);
        if (document.isNull())
            return false;
        QDomElement deviceElement = DeviceChild(document.documentElement(), QStringLiteral("Device"));
        result = LoadConfigurationXml(DeviceChild(deviceElement, SectionName(Section::Configuration)));
    } catch (...) {
        return false;
    }
    if (OnConfiguration)
        OnConfiguration();
    return result;
}

bool TDevice::LoadCalibrationFile(const QString &fileName)
{
    // The file's factory number is taken only together with its section: a file that fails to load
    // leaves the adjustment page's number as it was.
    const uint32_t previousSerial = SerialNumberToWrite;
    bool result = false;
    try {
        QDomDocument document = ReadDeviceDocument(fileName);
        if (document.isNull())
            return false;
        QDomElement deviceElement = DeviceChild(document.documentElement(), QStringLiteral("Device"));
        const QDomElement identification = DeviceChild(deviceElement, QStringLiteral("Identification"));
        SerialNumberToWrite = uint32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("SerialNumber")),
                                                       0, UINT32_MAX));
        result = LoadCalibrationXml(DeviceChild(deviceElement, SectionName(Section::Calibration)));
    } catch (...) {
        SerialNumberToWrite = previousSerial;
        return false;
    }
    if (!result)
        SerialNumberToWrite = previousSerial;
    if (OnCalibration)
        OnCalibration();
    return result;
}

namespace {
struct TModelRow
{
    uint16_t ModuleId;
    const char *Name;
};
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

QString DeviceModelName(int32_t moduleId)
{
    for (const TModelRow &row : ModelRows)
        if (row.ModuleId == moduleId)
            return QString::fromUtf8(row.Name);
    return QStringLiteral("[!] Неопознанный идентификатор устройства");
}

std::vector<uint16_t> KnownModuleIds()
{
    std::vector<uint16_t> ids;
    for (const TModelRow &row : ModelRows)
        ids.push_back(row.ModuleId);
    return ids;
}

QDomDocument CreateDeviceDocument()
{
    QDomDocument document;
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    document.appendChild(document.createElement(RootName));
    return document;
}

QDomElement WriteDeviceIdentification(const TDevice &device, QDomDocument &document)
{
    QDomElement deviceElement = document.createElement(QStringLiteral("Device"));
    document.documentElement().appendChild(deviceElement);
    QDomElement identification = document.createElement(QStringLiteral("Identification"));
    deviceElement.appendChild(identification);
    identification.appendChild(document.createComment(DeviceModelName(device.ModuleId)));
    SetDeviceChildText(identification, QStringLiteral("Type"), QString::number(device.ModuleId));
    SetDeviceChildText(identification, QStringLiteral("SerialNumber"), QString::number(device.SerialNumber));
    SetDeviceChildText(identification, QStringLiteral("Version"), device.VersionText());
    SetDeviceChildText(identification, QStringLiteral("Timestamp"), DeviceTimestampText(QDateTime::currentDateTime()));
    SetDeviceChildText(identification, QStringLiteral("User"), LogonName());
    SetDeviceChildText(identification, QStringLiteral("Computer"), ComputerName());
    return deviceElement;
}

bool SaveDeviceDocument(const QDomDocument &document, const QString &fileName, QString *errorText)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    const QByteArray text = document.toByteArray(2);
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

std::shared_ptr<TDevice> ReadDeviceFileHeader(const QString &fileName)
{
    try {
        const QDomDocument document = ReadDeviceDocument(fileName);
        if (document.isNull())
            return nullptr;
        auto device = std::make_shared<TDevice>();
        const QDomElement deviceElement = DeviceChild(document.documentElement(), QStringLiteral("Device"));
        const QDomElement identification = DeviceChild(deviceElement, QStringLiteral("Identification"));
        device->ModuleId = int32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("Type")),
                                                   INT32_MIN, INT32_MAX));
        device->SerialNumberToWrite = uint32_t(RequiredInteger(DeviceChild(identification, QStringLiteral("SerialNumber")),
                                                               0, UINT32_MAX));
        const QDomElement versionElement = DeviceChild(identification, QStringLiteral("Version"));
        const auto version = ScanVersion(versionElement.firstChild().nodeValue());
        if (!version)
            return nullptr;
        const auto byte = [&version](size_t i) { return uint32_t((*version)[i]) & 0xFF; };
        device->Version = byte(0) << 8 | byte(1) | byte(2) << 24 | byte(3) << 16;
        device->User = RequiredText(DeviceChild(identification, QStringLiteral("User")));
        device->Computer = RequiredText(DeviceChild(identification, QStringLiteral("Computer")));
        device->Timestamp = ParseDeviceTimestamp(RequiredText(DeviceChild(identification, QStringLiteral("Timestamp"))));
        if (!device->Timestamp.isValid())
            return nullptr;
        return device;
    } catch (...) {
        return nullptr;
    }
}

QDomElement DeviceChild(QDomElement parent, const QString &name)
{
    QDomElement child = parent.firstChildElement(name);
    if (child.isNull()) {
        child = parent.ownerDocument().createElement(name);
        parent.appendChild(child);
    }
    return child;
}

void SetDeviceChildText(QDomElement parent, const QString &name, const QString &text)
{
    QDomElement child = DeviceChild(parent, name);
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    child.appendChild(parent.ownerDocument().createTextNode(text));
}

QString DeviceTimestampText(const QDateTime &time)
{
    return time.toString(TimestampFormat);
}

QDateTime ParseDeviceTimestamp(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime time = QDateTime::fromString(t, TimestampFormat);
    if (!time.isValid())
        time = QDateTime::fromString(t, Qt::ISODateWithMs);
    return time;
}
