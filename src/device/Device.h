#pragma once

#include "device/DeviceDocument.h"
#include "device/DeviceFileNumber.h"
#include "link/thrConnectionInterface.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The three kinds of device file, by their extensions .zvval, .zvconf and .zvcal.
enum class TDeviceFileKind { Monitoring, Configuration, Calibration };

// The kind of a device file by its extension (any case); none for another extension.
std::optional<TDeviceFileKind> DeviceFileKindOf(const QString &fileName);

// A device file read whole into memory once, within limits that no real device file comes near, so
// that a hostile file (huge, endlessly nested, thousands of attributes, a device or a pipe) is refused
// at once instead of freezing the window. The header reader and a section loader then share it.
class TDeviceFile
{
public:
    static constexpr qint64 MaxSize = 4 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxElements = 100000;
    static constexpr int MaxAttributes = 100000;
    static constexpr int MaxAttributesPerElement = 256;

    // Reads and parses the file; check IsValid().
    explicit TDeviceFile(const QString &fileName);

    bool IsValid() const { return !Document.isNull(); }
    // Why the file was refused (for the log); empty when it is valid.
    const QString &Error() const { return ErrorText; }
    const QString &FileName() const { return Name; }

    // The parsed document; its root element is "ZelvikConfigurator". Lookups may add empty elements
    // to it in memory.
    QDomDocument Document;

private:
    QString Name;
    QString ErrorText;
};

// Work modes of register 5.
enum : int32_t { WorkModeMonitoring = 0, WorkModeConfiguration = 1, WorkModeAdjustment = 16 };

// Speed codes of the modules' serial interface (register 8) with their baud rates; there is no code 6.
struct TInterfaceSpeed
{
    int32_t Code;
    const char *BaudRate;
};
inline constexpr std::array<TInterfaceSpeed, 8> InterfaceSpeeds{{
    {0, "2400"}, {1, "4800"}, {2, "9600"}, {3, "14400"}, {4, "19200"}, {5, "38400"}, {7, "57600"}, {8, "115200"},
}};

// The speed code of a configuration section, a code of InterfaceSpeeds (another one would show the
// previous speed and never reach the module). Throws EDeviceFileError otherwise.
uint16_t FileSpeedCode(uint16_t portSpeed);

// A run of holding registers: `Count` words from `Address` ({address} alone is one word).
struct TRegisterBlock
{
    uint16_t Address = 0;
    uint16_t Count = 1;
    bool operator==(const TRegisterBlock &) const = default;
};

// Adds the word at `address` to `runs`: a word right after the last run extends it, any other
// starts a run of its own. Runs built so name the registers as a refusal lists them.
void AddWord(std::vector<TRegisterBlock> &runs, uint16_t address);

// The model of one module: its link, its identification, the register requests and the device-file
// sections. Module models derive from it; a plain TDevice identifies a module or carries the header
// of an opened file (then it has no link and never touches one). Always held by std::shared_ptr.
class TDevice
{
public:
    using Callback = std::function<void()>;

    static constexpr uint16_t RegSerialNumber = 1;   // 1-2, low word first: the module's factory number
    static constexpr uint16_t RegWorkMode = 5;

    // Takes a share of the link (may be empty). An identifying model, when given, lends its ModuleId,
    // SerialNumber, Version, WorkMode and UnlockValue.
    explicit TDevice(std::shared_ptr<TConnectionInterface> link = {}, const TDevice *identifying = nullptr);
    virtual ~TDevice();

    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    // Installed by the window; an unset callback is never raised.
    Callback OnMonitoring;
    Callback OnConfiguration;
    Callback OnCalibration;
    // A polled register 5 (see HandleReply) holding a work mode other than the last one seen by any
    // model of this module ID: raised with it once per change, not again for the fresh model made at
    // the identification that follows.
    std::function<void(uint16_t)> OnModeChanged;
    // A polled register 5 holding no work mode (see IsWorkMode): raised with the value, once per link
    // (a connection has a link of its own). Such a value is shown as monitoring, changes nothing and
    // is never written back.
    std::function<void(uint16_t)> OnInvalidWorkMode;

    static bool IsWorkMode(uint32_t value)
    {
        return value == WorkModeMonitoring || value == WorkModeConfiguration || value == WorkModeAdjustment;
    }

    std::shared_ptr<TConnectionInterface> Link;
    int32_t ModuleId = 0;
    uint32_t SerialNumber = 0;          // as read from registers 1-2
    uint32_t SerialNumberToWrite = 0;   // factory number of the adjustment page / of a file's header
    uint32_t Version = 0;               // registers 3-4, register 3 the low half
    uint32_t UnlockValue = 0;           // registers 6-7 as read by the last identification
    int32_t AICount = 0;
    int32_t AOCount = 0;
    QDateTime Timestamp;                // header of an opened file only
    QString User;
    QString Computer;
    int32_t WorkMode = 0;

    // Sections of the device files. Writers set attributes and append children in the order the file
    // lists them. A reader refuses a section by returning false (its reason in LoadError) or by
    // throwing EDeviceFileError with the reason, which the frame takes as the same refusal; it leaves
    // the model unchanged and writes nothing to the module unless it returns true. Any other error
    // it lets out ends the load as a file that could not be read.
    virtual void SaveMonitoringXml(TDeviceElement section);
    virtual void SaveConfigurationXml(TDeviceElement section);
    virtual void SaveCalibrationXml(TDeviceElement section);
    virtual bool LoadMonitoringXml(QDomElement section);
    virtual bool LoadConfigurationXml(QDomElement section);
    virtual bool LoadCalibrationXml(QDomElement section);
    // Register requests; they do nothing without a link.
    virtual void RequestMonitoring();
    virtual void RequestConfiguration();
    virtual void RequestCalibration();
    // A completed read of this model's blocks.
    virtual void ProcessReply(const TConnectionQueueElement &reply);
    // A write on this model's link that the module acknowledged (the words as written), delivered
    // like the reads: a model that keeps what the module holds takes it from here. Writes whose
    // acknowledgement arrives after the model was replaced reach its successor, which stands for the
    // same module.
    virtual void ProcessWrite(const TConnectionQueueElement &write);
    // A command on this model's link that failed (exception, time-out, lost connection), delivered
    // as ProcessWrite is: a model that waits for an acknowledgement learns that none will come.
    virtual void ProcessFailure(const TConnectionQueueElement &command);
    // A write of this model's has gone onto the link (EnqueueWrite): what it changes is the module's
    // state only once it is acknowledged.
    virtual void WriteQueued(const TConnectionQueueElement &write);

    // Set by a timed write (TTimedWriteSequence::Writes) while it runs this model's write; takes the
    // writes in EnqueueWrite's place.
    std::function<bool(const TConnectionQueueElement &write)> WriteSink;

    // Every completed read for this model goes here: a read of register 5 alone first passes the
    // work-mode rule of every model (OnModeChanged, OnInvalidWorkMode), then ProcessReply decodes it.
    void HandleReply(const TConnectionQueueElement &reply);
    // Every acknowledged write for this model goes here: a factory number the module took (registers
    // 1-2) is remembered, so that the identification that finds it finds the same module, and is the
    // model's (SerialNumber, SerialNumberToWrite, given) unless a later write of it is on its way;
    // then ProcessWrite hears it.
    void HandleWrite(const TConnectionQueueElement &write);
    // Every failed command for this model goes here: a factory number not written is dropped
    // (SerialNumberToWrite is the model's SerialNumber again), ProcessFailure hears it, and a failed read of a
    // configuration block (ConfigurationBlocks) raises OnConfiguration, of a calibration block
    // (CalibrationBlocks) OnCalibration, so that the view shows what the other reads gave even when
    // the read that ends a request (and raises it otherwise) failed.
    void HandleFailure(const TConnectionQueueElement &command);
    // The last work mode that any model of that module ID has seen in register 5: 0 at program
    // start, kept across the models made at each identification.
    static uint16_t &LastSeenWorkMode(int32_t moduleId);
    uint16_t &LastSeenWorkMode() const { return LastSeenWorkMode(ModuleId); }

    // Enqueues the read of the 8 identification registers (nothing without a link).
    void RequestIdentification();
    // Takes the identification from a read of 8 registers from 0; other replies change nothing. An
    // identification that finds another module (module ID, or a serial number other than the one
    // known and the factory number the module acknowledged) drops the record of what the model was
    // given.
    void ParseIdentification(const TConnectionQueueElement &reply);
    // Whether an identification taken into this model found another module than the one the model
    // stood for: nothing the model held, nor what a window showed of it, is that module's.
    bool FoundAnotherModule() const { return FAnotherModule; }
    // The adjustment unlock code for registers 6-7, from the serial number and the unlock value the
    // identification gave; none without the family constant of the service file.
    std::optional<std::vector<uint16_t>> UnlockCode() const;
    bool IsConnected() const;

    // Whole device files around one section. Saves replace the file only when the whole document was
    // written (the previous file stays otherwise); on failure they return false and fill errorText.
    bool SaveMonitoringFile(const QString &fileName, QString *errorText = nullptr);
    bool SaveConfigurationFile(const QString &fileName, QString *errorText = nullptr);
    bool SaveCalibrationFile(const QString &fileName, QString *errorText = nullptr);
    // Loads report every failure by false. LoadConfigurationFile / LoadCalibrationFile raise
    // OnConfiguration / OnCalibration once the section reader has given its result, a refusal
    // included, so that the window shows the model's values again; nothing is raised when the file
    // (or the adjustment file's serial number) could not be read or the reader failed otherwise.
    bool LoadMonitoringFile(const QString &fileName);
    bool LoadConfigurationFile(const QString &fileName);
    bool LoadCalibrationFile(const QString &fileName);
    // The file of that kind, as the functions above.
    bool SaveFile(TDeviceFileKind kind, const QString &fileName, QString *errorText = nullptr);
    bool LoadFile(TDeviceFileKind kind, const QString &fileName);
    // The same from a file already read (the one whose header was shown).
    bool LoadMonitoringFile(const TDeviceFile &file);
    bool LoadConfigurationFile(const TDeviceFile &file);
    bool LoadCalibrationFile(const TDeviceFile &file);
    bool LoadFile(TDeviceFileKind kind, const TDeviceFile &file);
    // Why the last load returned false, for the log (in Russian); empty after a success. A section
    // reader that refuses a section says why here or in its EDeviceFileError; one that does not is
    // reported as not taken.
    QString LoadError;

    // The version as "a.b.c.d": high and low byte of register 3, then of register 4.
    QString VersionText() const;

    // The register blocks whose words the model's configuration write sends back as the model holds
    // them (the window's values taken from those words), each inside one read; words the write sends
    // as constants are in none. None by default.
    virtual std::vector<TRegisterBlock> ConfigurationBlocks() const { return {}; }
    // The same for the adjustment page's write ("Записать" of the calibration): the factory number
    // (registers 1-2) and the calibration words it sends as the model holds them. None by default.
    virtual std::vector<TRegisterBlock> CalibrationBlocks() const { return {}; }
    // The words whose values a saved device file of that kind carries: by default the configuration
    // and calibration blocks above, nothing for a monitoring file. A model whose file carries other
    // words (fewer, or some the write leaves out) says so.
    virtual std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const;
    // The words of `blocks` that this model has not got, from replies that hold them (HandleReply) or
    // from a loaded file, as runs in the blocks' order (a word right after a run extends it). A model
    // starts with none (unless it takes its predecessor's, TakeGivenConfiguration), so its initial
    // values never pass for the module's: written back or saved they would replace what it holds.
    std::vector<TRegisterBlock> Unread(const std::vector<TRegisterBlock> &blocks) const;
    std::vector<TRegisterBlock> UnreadConfiguration() const { return Unread(ConfigurationBlocks()); }
    // Whether every word of `count` from `address` was given to the model by a reply that holds it or
    // by a loaded device file.
    bool Given(uint16_t address, uint16_t count = 1) const;

protected:
    // Writes `words` from `address` (one word: function 06, more: 16). The write goes onto the link
    // at once, unless a timed write is running this model's write (WriteSink set): then it is handed
    // to that write, which sends it once the module has answered the write before it. False, and
    // nothing written, without a link or words, or when the queue is full.
    bool EnqueueWrite(uint16_t address, const std::vector<uint16_t> &words);
    bool EnqueueWrite(uint16_t address, uint16_t word) { return EnqueueWrite(address, std::vector<uint16_t>{word}); }
    // A configuration, calibration or monitoring reader names each word it took from the file.
    // LoadConfigurationFile, LoadCalibrationFile and LoadMonitoringFile give the model those words, and
    // only those, once the reader has taken the whole section; a section refused half-way gives none.
    // An adjustment file gives the factory number (registers 1-2) of its header besides.
    void TakenFromFile(uint16_t address, uint16_t count = 1);
    // For a model made at a new identification (a work-mode switch) in place of `previous`: when both
    // stand for the same module on the same link (the module ID, and an identification that found the
    // serial number `previous` had), takes the record of the configuration words `previous` was
    // given (those its write sends and its file carries), and gives true: the derived model then
    // copies their values from `previous`. Otherwise takes nothing: the configuration of another
    // module, or of another connection, is no read.
    bool TakeGivenConfiguration(const TDevice &previous);
    // For ProcessWrite: whether the write was queued while this model stood, so that the model's
    // values of its words are the ones written (a model sets them before it writes). A write queued
    // before a new identification made this model holds its predecessor's values, not this one's.
    bool QueuedSinceMade(const TConnectionQueueElement &write) const { return write.Id > FMadeAtCommand; }
    // For ProcessWrite: the model holds the module's value of the words of `write` that the module
    // now holds (TConnectionQueueElement::Holds), the values written: they count as given, as a read
    // of them would. Called only once the model's values of those words are the written ones.
    void TakenFromWrite(const TConnectionQueueElement &write);

private:
    // Raises OnInvalidWorkMode with the value, unless it was raised already on this model's link by
    // this or any other model.
    void ReportInvalidWorkMode(uint16_t value);
    // Records that the model holds the module's (or a loaded file's) value of these words.
    void MarkGiven(uint16_t address, uint16_t count);

    // By register: a reply holding its word, or a loaded configuration file, gave the model its value.
    std::vector<bool> FGiven;
    // What the configuration reader running now has taken (TakenFromFile).
    std::vector<TRegisterBlock> FTakenFromFile;
    bool FAnotherModule = false;
    // The factory number the module acknowledged last (HandleWrite).
    std::optional<uint32_t> FWrittenSerialNumber;
    // The last command Id of any link when the model was made (QueuedSinceMade).
    uint64_t FMadeAtCommand = TConnectionInterface::LastCommandId();
};

using TDevicePtr = std::shared_ptr<TDevice>;

// Model name by module ID ("[!] Неопознанный идентификатор устройства" for an unknown ID).
QString DeviceModelName(int32_t moduleId);

// The red log line of a device file that was not loaded, with the reason.
QString FileNotLoadedText(const QString &fileName, const QString &reason);
// The reason for a file of another module model than the open window's: both model names.
QString OtherModuleFileText(int32_t fileModuleId, int32_t moduleId);
// The module IDs of every known model, in table order.
std::vector<uint16_t> KnownModuleIds();

// A new document with the root element "ZelvikConfigurator"; it is written with the XML declaration
// (UTF-8).
TDeviceDocument CreateDeviceDocument();

// Appends "Device" with its "Identification" to the document's root and returns "Device".
TDeviceElement WriteDeviceIdentification(const TDevice &device, TDeviceDocument &document);

// Writes a device document (indented, UTF-8) through a temporary file: the target is replaced only
// when everything was written. False with errorText on failure.
bool SaveDeviceDocument(const TDeviceDocument &document, const QString &fileName, QString *errorText = nullptr);

// The identification of a device file as an unlinked TDevice, or null when the file is not a
// readable device file (the reason in errorText). The module ID must lie in 0..65535, the serial
// number in 0..4294967295 and each version number in 0..255.
std::shared_ptr<TDevice> ReadDeviceFileHeader(const QString &fileName, QString *errorText = nullptr);
std::shared_ptr<TDevice> ReadDeviceFileHeader(const TDeviceFile &file, QString *errorText = nullptr);

// Element lookup while reading: the first child element of that exact name; when there is none, an
// empty element of that name is appended in memory (it is never written back) and returned.
QDomElement DeviceChild(QDomElement parent, const QString &name);

// Lookups of the section readers. Each throws EDeviceFileError with the reason for the log:
// the first child element of that name; its text; an element's attribute; an attribute of 0..65535;
// the number an attribute gives an element (portID, ChannelNO), 0..count-1.
QDomElement FileChild(const QDomElement &parent, const QString &name);
QString FileChildText(const QDomElement &parent, const QString &name);
QString FileAttribute(const QDomElement &element, const QString &name);
uint16_t FileWordAttribute(const QDomElement &element, const QString &name);
size_t FileIndex(const QDomElement &element, const QString &attribute, int count);

// Sets the text of the first child element of that name, appending the element when there is none.
void SetDeviceChildText(TDeviceElement parent, const QString &name, const QString &text);

// Timestamp texts of the device files: written "dd.MM.yyyy HH:mm:ss"; read from that form or ISO 8601.
QString DeviceTimestampText(const QDateTime &time);
QDateTime ParseDeviceTimestamp(const QString &text);
