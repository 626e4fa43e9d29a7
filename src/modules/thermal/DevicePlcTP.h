#pragma once

#include "device/Device.h"
#include "link/CommandSequence.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TThermalPageUpload;

constexpr int ThermalChannelCount = 4;
constexpr int AdjustmentStepCount = 11;
constexpr int AdjustmentPageValueCount = 8;   // K1, B1, K2, B2, K3, B3, K4, B4
constexpr int ColdJunctionTableSize = 12;     // six reference temperatures, then the module's six

using TCalibrationPage = std::array<float, AdjustmentPageValueCount>;
// The eleven adjustment pages of an adjustment file. The window owns it; the model's adjustment
// section reads and fills it through the shared reference the window hands over.
using TCalibrationPageStore = std::array<TCalibrationPage, AdjustmentStepCount>;

// What a configuration write sends: the interface settings, the sensors and the compensation switch.
struct TThermalConfiguration
{
    uint16_t PortSpeed = 0;     // speed code
    uint16_t PortAddress = 0;
    uint16_t PortSwDelay = 0;   // ms
    std::array<uint16_t, ThermalChannelCount> SensorType{};
    std::array<uint16_t, ThermalChannelCount> SensorConnection{};
    bool ColdSpaiUse = false;
};

// What the adjustment tab's write sends: the factory number and the cold-junction table.
struct TThermalCalibration
{
    uint32_t SerialNumber = 0;
    std::array<double, ColdJunctionTableSize> ColdJunctionTable{};
};

// Model of the four-channel thermal input module (module ID 0x0701). It enqueues reads and writes on
// the link, decodes the replies and reaches its window only through the hooks the window installs:
// OnMonitoring (after the over-range reply ends a monitoring request), OnConfiguration (after the
// compensation switch reply ends a configuration request, or a section load), OnCalibration (serial
// number reply), OnCalibrationPage (a page read) and OnColdJunctionTemperature.
class TDevicePlc2TP : public TDevice
{
public:
    // Blocks of the register map, indexes into RegisterAddresses.
    enum Block {
        BlockPortSpeed, BlockWorkMode, BlockPortSwDelay, BlockTemperature, BlockShortCircuit, BlockOverrange,
        BlockVoltage, BlockResistance, BlockPageSelect, BlockPage, BlockSensorType, BlockSensorConnection,
        BlockColdSpaiValue, BlockColdJunctionTemperature, BlockColdSpaiUse, BlockColdJunctionTable, BlockCount
    };
    static constexpr std::array<uint16_t, BlockCount> RegisterAddresses{
        8, 5, 124, 17, 25, 29, 33, 49, 65, 66, 11, 98, 15, 248, 10, 200};
    static constexpr uint16_t RegStore = 115;
    static constexpr uint16_t StoreCommand = 1;
    static constexpr uint16_t PageRegisterCount = 32;
    static constexpr uint16_t ColdJunctionTableRegisterCount = 48;
    static constexpr int PageSelectPauseMs = 200;

    explicit TDevicePlc2TP(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying = nullptr);
    ~TDevicePlc2TP() override;

    // Operator instructions of adjustment steps 1 to 11.
    static const QStringList &AdjustmentStepTexts();

    uint16_t PortSpeed = 2;     // speed code, 2 = 9600 baud
    uint16_t PortAddress = 4;
    uint16_t PortSwDelay = 5;   // ms
    std::array<float, ThermalChannelCount> Temperature{};
    std::array<double, ThermalChannelCount> Voltage{};
    std::array<double, ThermalChannelCount> Resistance{};
    std::array<double, AdjustmentPageValueCount> PageValues{};
    std::array<uint16_t, ThermalChannelCount> ShortCircuit{};
    std::array<uint16_t, ThermalChannelCount> Overrange{};
    std::array<uint16_t, ThermalChannelCount> SensorType{};
    std::array<uint16_t, ThermalChannelCount> SensorConnection{};
    bool ColdSpaiUse = false;
    float ColdSpaiValue = 0.0f;
    float ColdJunctionTemperature = 0.0f;
    std::array<double, ColdJunctionTableSize> ColdJunctionTable{};

    // Window hooks; an unset hook is never called.
    Callback OnCalibrationPage;
    Callback OnColdJunctionTemperature;
    // The module acknowledged a write of the compensation switch: ColdSpaiUse holds what it took.
    Callback OnCompensationWritten;
    std::function<bool()> CalibrationTabShowing;    // the cold-junction replies reach the window only then
    std::function<int()> CurrentStep;               // page shown = step + 1; 0 when unset
    std::function<void(const QString &)> OnMessage; // an information message of the adjustment section
    std::function<void(int page)> OnUploadProgress; // page 1..11 being written
    std::function<void(bool ok)> OnUploadFinished;  // the progress panel goes away
    // A page exchange (a page's select or read, the upload of a page) ended without its answer: what
    // and why, for the log.
    std::function<void(const QString &)> OnPageFailure;
    std::shared_ptr<TCalibrationPageStore> CalibrationPageStore;

    // The pauses of the upload of an adjustment file after each page select and page write (1000 ms
    // each on a module; tests shorten them).
    int UploadPauseMs = 1000;

    void SaveMonitoringXml(TDeviceElement section) override;
    void SaveConfigurationXml(TDeviceElement section) override;
    void SaveCalibrationXml(TDeviceElement section) override;
    // All three loads are all or nothing: a section that does not read completely changes nothing.
    bool LoadMonitoringXml(QDomElement section) override;
    bool LoadConfigurationXml(QDomElement section) override;
    // Needs the whole section (CalibrPage1..11 and ColdSpyRegulation). Stores the pages and the
    // cold-junction table, then (with a link) starts writing the eleven pages into the module.
    bool LoadCalibrationXml(QDomElement section) override;

    void RequestMonitoring() override;
    // The same; `firstId` gets the Id of its first read. False when the link refused it.
    bool RequestMonitoring(uint64_t *firstId);
    // The oldest Id among the replies the monitoring values come from.
    uint64_t MonitoringShownFrom() const;
    // Whether the value of `block` at the last monitoring refresh (OnMonitoring) was read after the
    // refresh before it: a read the module refused leaves an earlier poll's value, which is no reading
    // of this one. Always for a model without a link (a file's values are what it shows).
    bool ReadForRefresh(Block block) const;
    void RequestConfiguration() override;
    void RequestCalibration() override;
    // Decodes a reply; a page reply only through its select's own read (SelectCalibrationPage).
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // An acknowledged write of the configuration, the factory number or the cold-junction table: the
    // words the module now holds go into the fields, and count as given. A page write does not: the
    // page registers are the page register 65 selects, not words of their own.
    void ProcessWrite(const TConnectionQueueElement &write) override;

    // Results: false without a link or when the queue refused a command; a write sequence stops at
    // the first refused command, so no store command follows a lost write. The writes send the values
    // given; the fields take each block only once the module has acknowledged it (ProcessWrite), so a
    // refused write leaves what the module reported. The forms without values send the model's own.
    bool RequestWorkMode();
    bool RequestColdJunctionTemperature();
    bool WriteConfiguration(const TThermalConfiguration &config);
    bool WriteConfiguration() { return WriteConfiguration(Configuration()); }
    TThermalConfiguration Configuration() const;
    void SetConfiguration(const TThermalConfiguration &config);
    bool WriteCalibration(const TThermalCalibration &values);
    bool WriteCalibration() { return WriteCalibration({SerialNumberToWrite, ColdJunctionTable}); }
    bool WriteColdJunctionTable(const std::array<double, ColdJunctionTableSize> &table);
    bool WriteColdJunctionTable() { return WriteColdJunctionTable(ColdJunctionTable); }
    std::vector<TRegisterBlock> ConfigurationBlocks() const override;
    // The adjustment tab's "Записать": the factory number and the cold-junction table (the pages are
    // written page by page, behind register 65).
    std::vector<TRegisterBlock> CalibrationBlocks() const override;
    // A configuration file carries the compensation temperature (15-16) besides what the write sends;
    // a monitoring file the temperatures and the two flags of each channel.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;
    // The words of the selected page (66-97).
    static constexpr TRegisterBlock PageBlock() { return {RegisterAddresses[BlockPage], PageRegisterCount}; }

    // Page exchanges run one at a time on the model's runner, each page taken only from the read that
    // follows its own acknowledged select by PageSelectPauseMs (the module's time to switch its page
    // registers), counted from the acknowledgement.
    //
    // Selects page index + 1 and reads it: the page goes into PageValues and OnCalibrationPage. A
    // select asked later gives this one up, so an earlier page never shows as a later one; a select or
    // read that fails is told through OnPageFailure. Refused while an upload or a reading of all pages
    // holds the pages.
    bool SelectCalibrationPage(int index);
    // Writes PageValues into the page selected last, once the module has acknowledged that select
    // and its pause has passed (SwitchedPage); refused while the select is on its way or failed: the
    // write would reach another page.
    bool WriteCalibrationPage();
    // The page selected last, once read after its own acknowledged select; 0 while none is, while its
    // select or read is on its way, or when one of them failed.
    int SelectedPage() const { return FSelectedPage; }
    // The page selected last, once its select was acknowledged and its pause has passed: the page
    // registers are that page's, read or not. 0 while none is, or while its select is on its way or
    // failed.
    int SwitchedPage() const { return FSwitchedPage; }
    // The select or the read of the page selected last failed.
    bool PageSelectFailed() const { return FPageSelectFailed; }
    // A page select or a reading of all pages is on its way.
    bool PageReadsPending() const;
    // Reads the eleven pages one after the other, each as SelectCalibrationPage does, once a select
    // on its way (given up) has ended. `begin` runs before each page's select, `taken` once that page
    // is in PageValues, `finished` once at the end (a failure told through OnPageFailure first).
    // False, and nothing runs, without a link or while an upload or another reading holds the pages.
    bool ReadAllPages(std::function<void(int index)> begin, std::function<void(int index)> taken,
                      std::function<void(bool ok)> finished);

    // This model's upload of an adjustment file runs.
    bool UploadRunning() const;
    // An upload runs on this module, this model's or one of a model replaced meanwhile: between its
    // page select and its page write no one else selects or writes a page.
    bool UploadHoldsPages() const;

    // Which page the last page reply carried (taken from its select's own read), and how many were
    // taken.
    int LastPageRead = 0;
    uint32_t PageReplyCount = 0;

protected:
    TDevicePlc2TP(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying, int32_t moduleId,
                  uint16_t channel1OverrangeMask);

private:
    bool EnqueueRead(uint16_t address, uint16_t count, uint64_t *replyId = nullptr);
    // A page run asked: the one on its way, and one waiting, are given up. Its number.
    uint64_t AskPageRun();
    // Starts a page run now, or at the end of the one on its way.
    void StartWhenFree(std::function<void()> start);
    // A page select of a run: forgets the page selected before.
    void BeginPageSelect(int page);
    // The steps of run `run` that select page index + 1 and take its own read; `taken` follows the page.
    void AppendPageSelect(int index, uint64_t run, std::function<void()> taken);
    // Selects page index + 1 as soon as the runner is free; `then` runs at the end.
    bool StartPageSelect(int index, std::function<void(bool ok)> then);
    // Starts the runner's steps; `then` runs at their end, whatever it was.
    void StartPageRun(uint64_t run, std::function<void(bool ok)> then);
    void PageRunEnded(const TCommandSequence::TResult &result);
    void SelectShownPageAfterUpload(int failedPage);
    // The upload that holds the pages: this model's, or the one of the model it replaced.
    std::shared_ptr<TThermalPageUpload> RunningUpload() const;

    uint16_t Channel1OverrangeMask;
    std::shared_ptr<TThermalPageUpload> Upload;
    std::weak_ptr<TThermalPageUpload> EarlierUpload;    // of the model this one replaced
    TCommandSequence FPageRun;
    uint64_t FPageRunsAsked = 0;    // the number of the latest page run asked; the others are given up
    std::function<void()> FPageRunWaiting;
    int FSelectingPage = 0;         // the page selected last
    int FSelectedPage = 0;
    int FSwitchedPage = 0;
    bool FPageSelectFailed = false;
    bool FReadingAllPages = false;
    // By block: the Id of the reply its value comes from (0: none).
    std::array<uint64_t, BlockCount> FReplyIds{};
    // The over-range replies of the last monitoring refresh and of the one before it.
    uint64_t FRefreshedAt = 0;
    uint64_t FRefreshedBefore = 0;
};

// Register words of IEEE values, lowest word first.
float SingleFromWords(const uint16_t *words);
double DoubleFromWords(const uint16_t *words);
void AppendSingleWords(std::vector<uint16_t> &words, float value);
void AppendDoubleWords(std::vector<uint16_t> &words, double value);
