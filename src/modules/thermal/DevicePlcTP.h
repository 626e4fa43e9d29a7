#pragma once

#include "device/Device.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    static constexpr uint16_t RegSerialNumber = 1;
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
    std::function<bool()> CalibrationTabShowing;    // the cold-junction replies reach the window only then
    std::function<int()> CurrentStep;               // page shown = step + 1; 0 when unset
    std::function<void(const QString &)> OnMessage; // an information message of the adjustment section
    std::function<void(int page)> OnUploadProgress; // page 1..11 being written
    std::function<void(bool ok)> OnUploadFinished;  // the progress panel goes away
    std::shared_ptr<TCalibrationPageStore> CalibrationPageStore;

    // Waits of the upload of an adjustment file (1000 ms each on a module; tests shorten them).
    int UploadPauseMs = 1000;
    int UploadReplyTimeoutMs = 5000;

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
    void RequestConfiguration() override;
    void RequestCalibration() override;
    // The same; `replyId` gets the Id of its first read (the cold-junction table).
    bool RequestCalibration(uint64_t *replyId);
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // An upload learns of its acknowledged writes.
    void ProcessWrite(const TConnectionQueueElement &write) override;
    // A failed page read is no longer awaited.
    void ProcessFailure(const TConnectionQueueElement &command) override;

    // Results: false without a link or when the queue refused a command; a write sequence stops at
    // the first refused command, so no store command follows a lost write.
    bool RequestWorkMode();
    bool RequestColdJunctionTemperature();
    bool WriteConfiguration();
    bool WriteCalibration();
    bool WriteColdJunctionTable();
    // Writes index + 1 to the page-select register, then reads the page 200 ms later (without
    // stalling the caller); the reply fills PageValues and raises OnCalibrationPage. Both refused
    // while an upload holds the pages.
    bool SelectCalibrationPage(int index);
    bool WriteCalibrationPage();

    // This model's upload of an adjustment file runs.
    bool UploadRunning() const;
    // An upload runs on this module, this model's or one of a model replaced meanwhile: between its
    // page select and its page write no one else selects or writes a page.
    bool UploadHoldsPages() const;

    // Which page the last page reply carried: each page read is matched to its selection by the Id
    // of the command that answers it (its own, or the queued read it was merged into). 0 when the
    // reply was not one of ours. LastPageReplyId: the Id of that reply.
    int LastPageRead = 0;
    uint64_t LastPageReplyId = 0;
    uint32_t PageReplyCount = 0;
    bool PageReadsPending() const { return !PageReads->Pending.empty(); }
    // Page selects are numbered as accepted (LastPageSelect: the latest). PageReadOf gives the Id of
    // the reply that brings a select's page once its pause has passed and its read is queued: nothing
    // before, 0 when the read could not be queued or a later select's read has been queued since.
    uint64_t LastPageSelect() const { return PageReads->Selects; }
    std::optional<uint64_t> PageReadOf(uint64_t select) const;

protected:
    TDevicePlc2TP(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying, int32_t moduleId,
                  uint16_t channel1OverrangeMask);

private:
    bool EnqueueRead(uint16_t address, uint16_t count, uint64_t *replyId = nullptr);
    void UploadDone(bool ok, const QString &text);
    // The upload that holds the pages: this model's, or the one of the model it replaced.
    std::shared_ptr<TThermalPageUpload> RunningUpload() const;

    uint16_t Channel1OverrangeMask;
    std::shared_ptr<TThermalPageUpload> Upload;
    std::weak_ptr<TThermalPageUpload> EarlierUpload;    // of the model this one replaced
    // The page reads, shared with the timers that queue them after the select's pause.
    struct TPageReads
    {
        std::map<uint64_t, int> Pending;    // reply Id -> page
        uint64_t Selects = 0;               // selects accepted
        uint64_t ReadSelect = 0;            // the select whose read was queued last
        uint64_t ReadId = 0;                // that read's reply Id; 0 when the queue refused it
    };
    std::shared_ptr<TPageReads> PageReads = std::make_shared<TPageReads>();
    std::array<uint64_t, 5> FMonitoringIds{};   // voltage, resistance, temperature, short circuit, over-range
};

// Register words of IEEE values, lowest word first.
float SingleFromWords(const uint16_t *words);
double DoubleFromWords(const uint16_t *words);
void AppendSingleWords(std::vector<uint16_t> &words, float value);
void AppendDoubleWords(std::vector<uint16_t> &words, double value);
