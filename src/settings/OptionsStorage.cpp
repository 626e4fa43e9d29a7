/*
 * Moves the program's options between the members of TOptionsStorage and an ini file, through a
 * provider that reads and writes typed values by section and key. Load replaces members with
 * stored values or defaults, passes the KM300 port to a callback and works out the office mode
 * from the service file. Save writes the members back under the same keys and ends with a flush,
 * whose result it returns. Colours and booleans go through small helpers, so both directions use
 * one stored form.
 */
#include "settings/OptionsStorage.h"

#include "platform/ServiceFile.h"
#include "settings/OptionsStorageProviderIniFile.h"

#include <QStandardPaths>

namespace {

// Section names are part of the stored format: after a change here, values saved under the old
// name are no longer found.
const QString Interface = QStringLiteral("Interface");
const QString Connection = QStringLiteral("Connection");
const QString Graph = QStringLiteral("Graph");
const QString Calibration = QStringLiteral("Calibration");
const QString Hidden = QStringLiteral("Zelvik");

// Booleans are stored as integers; any value but 0 is true.
bool ReadBool(TOptionsStorageProvider &p, const QString &section, const QString &key, bool defaultValue)
{
    return p.ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void WriteBool(TOptionsStorageProvider &p, const QString &section, const QString &key, bool value)
{
    p.WriteInteger(section, key, value ? 1 : 0);
}

// Colours are stored as the signed text of their 32-bit value.
uint32_t ReadColor(TOptionsStorageProvider &p, const QString &key, uint32_t defaultValue)
{
    return uint32_t(p.ReadInteger(Graph, key, int32_t(defaultValue)));
}

// The inverse of ReadColor. The cast keeps the bit pattern: 0xFF00000F is stored as -16777201, and
// casting that back gives the same colour.
void WriteColor(TOptionsStorageProvider &p, const QString &key, uint32_t value)
{
    p.WriteInteger(Graph, key, int32_t(value));
}

// Stored names count from 1, so index 0 is "Color1" and index 9 is "Color10".
QString LineColorKey(int index)
{
    return QStringLiteral("Color%1").arg(index + 1);
}

} // namespace

QString TOptionsStorage::DefaultFileName()
{
    // GenericConfigLocation has no organisation or application folder of its own, so both are
    // spelled out here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Zelvik/Configurator/Options.ini");
}

// Opens the provider but does not call Load; the stored values reach the members only once the
// owner does.
TOptionsStorage::TOptionsStorage(const QString &fileName)
    : Provider(std::make_unique<TOptionsStorageProviderIniFile>(fileName))
{
    Provider->Open();
}

// Defaulted here, where the provider's type is complete, as the unique_ptr needs in order to
// delete it.
TOptionsStorage::~TOptionsStorage() = default;

// Gives the ten separate colour members an index. It returns a reference, so Load can assign
// through it and Save can read. An index outside 0 to 9 is held to the nearest end: -1 gives
// Color1 and 12 gives Color10.
uint32_t &TOptionsStorage::LineColor(int index)
{
    uint32_t *const colors[10] = {&Color1, &Color2, &Color3, &Color4, &Color5,
                                  &Color6, &Color7, &Color8, &Color9, &Color10};
    return *colors[index < 0 ? 0 : index > 9 ? 9 : index];
}

// 32-bit FNV-1a over the UTF-16 units of the text, low byte first, so 'A' feeds 0x41 and then
// 0x00. Taking the bytes by shifting makes the result independent of the machine's byte order. The
// expected hash is stored outside the program, so a change to the constants or the order would
// stop existing ones from matching.
uint32_t TOptionsStorage::OfficeHash(const QString &text)
{
    uint32_t hash = 0x811C9DC5u;
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        for (const uint8_t byte : {uint8_t(unit & 0xFF), uint8_t(unit >> 8)}) {
            hash ^= byte;
            // Unsigned overflow wraps modulo 2^32, which the hash relies on.
            hash *= 0x01000193u;
        }
    }
    return hash;
}

// May be called again to go back to the stored values. Keys and sections must stay in step with
// Save, or an option would be written in one place and read from another.
void TOptionsStorage::Load()
{
    TOptionsStorageProvider &p = *Provider;

    LogSize = p.ReadIntegerMin(Interface, QStringLiteral("LogSize"), DefaultLogSize, 0);
    CheckUpdatesWhenStart = ReadBool(p, Interface, QStringLiteral("CheckUpdatesWhenStart"), true);
    ShowApplicationExitConfirmation = ReadBool(p, Interface, QStringLiteral("ShowApplicationExitConfirmation"), true);
    JumpToModePageOnModeChange = ReadBool(p, Interface, QStringLiteral("JumpToModePageOnModeChange"), true);
    ShowDeviceCloseConfirmation = ReadBool(p, Interface, QStringLiteral("ShowDeviceCloseConfirmation"), true);
    UpdateServer = p.ReadString(Interface, QStringLiteral("UpdateServer"), DefaultUpdateServer).trimmed();
    // An entry that is present but blank, or holds only spaces, counts as missing.
    if (UpdateServer.isEmpty())
        UpdateServer = DefaultUpdateServer;

    ComPort = p.ReadIntegerMin(Connection, QStringLiteral("ComPort"), 0, 0);
    TcpIpAddress = p.ReadString(Connection, QStringLiteral("TcpIpAddress"), DefaultAddress);
    ServicePLC = p.ReadString(Connection, QStringLiteral("ServicePLC"), DefaultAddress);
    TcpIpPort = p.ReadIntegerMin(Connection, QStringLiteral("TcpIpPort"), DefaultTcpIpPort, 1);
    // List positions outside their lists would leave a list without a selection.
    ComSpeed = p.ReadIntegerRange(Connection, QStringLiteral("ComSpeed"), DefaultComSpeed, 0, ComSpeedCount - 1);
    ComSlaveId = p.ReadIntegerRange(Connection, QStringLiteral("ComSlaveId"), DefaultComSlaveId, ComSlaveIdMin,
                                    ComSlaveIdMax);
    OfflineDevice = p.ReadIntegerRange(Connection, QStringLiteral("OfflineDevice"), 0, 0, OfflineDeviceCount - 1);
    Type = p.ReadIntegerRange(Connection, QStringLiteral("Type"), 0, 0, ConnectionTypeCount - 1);
    UpdateRate = p.ReadIntegerRange(Connection, QStringLiteral("UpdateRate"), DefaultUpdateRate, 0, 10000);
    QueueSize = p.ReadIntegerMin(Connection, QStringLiteral("QueueSize"), DefaultQueueSize, 1);
    MaxErrors = p.ReadIntegerMin(Connection, QStringLiteral("MaxErrors"), DefaultMaxErrors, 0);
    // The default lies outside the range on purpose: a missing or odd value means "on".
    DisconnectAfterMaxErrors = p.ReadIntegerRange(Connection, QStringLiteral("DisconnectAfterMaxErrors"), 100, 0, 1) != 0;
    Timeout = p.ReadIntegerMin(Connection, QStringLiteral("Timeout"), DefaultTimeout, 0);
    // The upper limit of each range is the largest value its field can hold, 0xFFFF for 16 bits
    // and 0xFF for 8, so a value within the range survives the cast whole.
    ServicePLCExchange.GreetingAnswer = uint16_t(p.ReadIntegerRange(
        Connection, QStringLiteral("ServicePLCGreetingAnswer"), TServicePLCExchange::DefaultGreetingAnswer, 0, 0xFFFF));
    ServicePLCExchange.Confirmation = uint8_t(p.ReadIntegerRange(
        Connection, QStringLiteral("ServicePLCConfirmation"), TServicePLCExchange::DefaultConfirmation, 0, 0xFF));

    ColorBackground = ReadColor(p, QStringLiteral("ColorBackground"), DefaultColorBackground);
    ColorGrid = ReadColor(p, QStringLiteral("ColorGrid"), DefaultColorGrid);
    // DefaultLineColors needs an entry for each of the ten indexes.
    for (int i = 0; i < 10; ++i)
        LineColor(i) = ReadColor(p, LineColorKey(i), DefaultLineColors[i]);

    AutoMetran = ReadBool(p, Calibration, QStringLiteral("AutoMetran"), false);
    AutoCommutation = ReadBool(p, Calibration, QStringLiteral("AutoCommutation"), false);
    MetranPort = p.ReadInteger(Calibration, QStringLiteral("MetranPort"), 0);
    KM300Port = p.ReadInteger(Calibration, QStringLiteral("KM300Port"), 0);
    // The callback is optional and must be set before Load to be told. It gets the stored position
    // plus one, so 0 is passed as 1, and it runs at each Load, whether or not the port changed.
    if (OnKM300Port)
        OnKM300Port(uint8_t(KM300Port + 1));
    AG34401APort = p.ReadInteger(Calibration, QStringLiteral("AG34401APort"), 0);
    MetranLibrary = p.ReadString(Calibration, QStringLiteral("MetranLibrary"), QString());

    // The expected hash lives in the service file, not in the program.
    const QString office = p.ReadString(Hidden, QStringLiteral("Office"), QString());
    const auto expected = TServiceFile::Current().OfficeHash;
    // The order of the tests matters: expected is checked before it is dereferenced. With no
    // office text, or no hash in the service file, the mode is off.
    OfficeMode = !office.isEmpty() && expected && OfficeHash(office) == *expected;
}

// Writes the members as they stand, without the range checks that Load asks for. The office entry
// is not written here, so OfficeMode is not an option that Save can store.
bool TOptionsStorage::Save(QString *reason)
{
    TOptionsStorageProvider &p = *Provider;

    p.WriteInteger(Interface, QStringLiteral("LogSize"), LogSize);
    WriteBool(p, Interface, QStringLiteral("CheckUpdatesWhenStart"), CheckUpdatesWhenStart);
    WriteBool(p, Interface, QStringLiteral("ShowApplicationExitConfirmation"), ShowApplicationExitConfirmation);
    WriteBool(p, Interface, QStringLiteral("JumpToModePageOnModeChange"), JumpToModePageOnModeChange);
    WriteBool(p, Interface, QStringLiteral("ShowDeviceCloseConfirmation"), ShowDeviceCloseConfirmation);
    p.WriteString(Interface, QStringLiteral("UpdateServer"), UpdateServer);

    p.WriteInteger(Connection, QStringLiteral("ComPort"), ComPort);
    p.WriteString(Connection, QStringLiteral("TcpIpAddress"), TcpIpAddress);
    p.WriteString(Connection, QStringLiteral("ServicePLC"), ServicePLC);
    p.WriteInteger(Connection, QStringLiteral("TcpIpPort"), TcpIpPort);
    p.WriteInteger(Connection, QStringLiteral("ComSpeed"), ComSpeed);
    p.WriteInteger(Connection, QStringLiteral("ComSlaveId"), ComSlaveId);
    p.WriteInteger(Connection, QStringLiteral("OfflineDevice"), OfflineDevice);
    p.WriteInteger(Connection, QStringLiteral("Type"), Type);
    p.WriteInteger(Connection, QStringLiteral("UpdateRate"), UpdateRate);
    p.WriteInteger(Connection, QStringLiteral("QueueSize"), QueueSize);
    p.WriteInteger(Connection, QStringLiteral("MaxErrors"), MaxErrors);
    WriteBool(p, Connection, QStringLiteral("DisconnectAfterMaxErrors"), DisconnectAfterMaxErrors);
    p.WriteInteger(Connection, QStringLiteral("Timeout"), Timeout);
    p.WriteInteger(Connection, QStringLiteral("ServicePLCGreetingAnswer"), ServicePLCExchange.GreetingAnswer);
    p.WriteInteger(Connection, QStringLiteral("ServicePLCConfirmation"), ServicePLCExchange.Confirmation);

    WriteColor(p, QStringLiteral("ColorBackground"), ColorBackground);
    WriteColor(p, QStringLiteral("ColorGrid"), ColorGrid);
    // The same index picks both key and member, as in Load, so each colour returns to its own
    // place.
    for (int i = 0; i < 10; ++i)
        WriteColor(p, LineColorKey(i), LineColor(i));

    WriteBool(p, Calibration, QStringLiteral("AutoMetran"), AutoMetran);
    WriteBool(p, Calibration, QStringLiteral("AutoCommutation"), AutoCommutation);
    p.WriteInteger(Calibration, QStringLiteral("MetranPort"), MetranPort);
    p.WriteInteger(Calibration, QStringLiteral("KM300Port"), KM300Port);
    p.WriteInteger(Calibration, QStringLiteral("AG34401APort"), AG34401APort);
    p.WriteString(Calibration, QStringLiteral("MetranLibrary"), MetranLibrary);

    // Success rests on the flush alone; the results of the single writes are not looked at.
    return p.Flush(reason);
}
