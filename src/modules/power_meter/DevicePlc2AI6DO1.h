#pragma once

#include "device/Device.h"

#include <QDomElement>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCommandSequence;

// Where a coefficient lives: low 16 bits its first register, high 16 bits its store code for
// the command register.
using CoefficientLocation = uint32_t;

constexpr CoefficientLocation MakeCoefficientLocation(uint16_t address, uint16_t storeCode)
{
    return uint32_t(storeCode) << 16 | address;
}
constexpr uint16_t CoefficientRegister(CoefficientLocation location) { return uint16_t(location & 0xFFFF); }
constexpr uint16_t CoefficientStoreCode(CoefficientLocation location) { return uint16_t(location >> 16); }

// What the power meter model asks of its window besides the three TDevice callbacks. The window
// installs itself with SetView and removes itself before it goes, so a closed window is never called.
class TPowerMeterView
{
public:
    virtual void UpdateConfigurationView() = 0;
    virtual void UpdateCalibrationView() = 0;
    // The upload of a loaded adjustment file has ended: the module acknowledged every command and
    // answered the read-back, or the upload stopped at the first command it refused or did not answer
    // (the model's LoadError says which and why).
    virtual void CalibrationUploadFinished(bool completed) { (void)completed; }

protected:
    ~TPowerMeterView() = default;
};

// "A", "B" or "C" for the phase index 0, 1 or 2.
QString PhaseLetter(int phase);

// Filter groups in register order.
enum TPowerMeterFilterGroup : int {
    FilterCurrent,
    FilterVoltage,
    FilterActivePower,
    FilterReactivePower,
    FilterFullPower,
    FilterFrequency,
    FilterGroupCount
};

// One measurement filter channel: the window shows decFactor x deep x 10 ms.
struct TPowerMeterFilter
{
    uint16_t decFactor = 1;
    uint16_t deep = 1;
    bool operator==(const TPowerMeterFilter &) const = default;
};

// The module's configuration (registers 8-9, 124, 361-471), kept as one value so that a section read
// can be staged and stored all at once.
struct TPowerMeterConfiguration
{
    uint16_t PortSpeed = 2;         // speed code of the interface-options frame (2 = 9600 baud)
    uint16_t PortAddress = 4;
    uint16_t PortSwDelay = 5;       // ms
    double voltageTransformation = 1.0;
    double currentTransformation = 1.0;
    uint16_t initSafeState = 0;
    uint16_t initOperationState = 0;
    uint16_t alarmCapture = 1;
    uint16_t directDrive = 0;
    static constexpr int AlarmTypeCount = 6;
    static constexpr int AlarmSourceCount = 30;
    uint16_t alarmType = 0;         // index 0..5 of the window's list of modes
    uint16_t alarmSource = 0;       // index 0..29 of the window's list of quantities
    uint16_t delayOn = 0;           // units of 10 ms
    uint16_t delayOff = 0;          // units of 10 ms
    double level1 = 0.0;
    double level2 = 0.0;
    double h1 = 0.0;
    double h2 = 0.0;
    // [group][channel]: channels A, B, C (and N for the currents only).
    std::array<std::array<TPowerMeterFilter, 4>, FilterGroupCount> Filters{};
};

// Live values; the arrays hold phases A, B, C (VoltPhase: AB, BC, AC).
struct TPowerMeterValues
{
    uint16_t DoSafeState = 0;
    uint16_t DoState = 0;
    uint16_t ModuleState = 0;
    uint16_t AlarmStatus = 0;
    uint16_t AlarmCaptured = 0;
    std::array<double, 3> Current{};
    double CurrentSum = 0;
    std::array<double, 3> VoltLin{};
    double VoltLinSum = 0;
    std::array<double, 3> VoltPhase{};
    std::array<double, 3> PowerAct{};
    std::array<double, 3> PowerReact{};
    std::array<double, 3> PowerFull{};
    std::array<double, 3> PowerRatio{};
    std::array<double, 3> Frequency{};
    std::array<double, 3> VoltAngle{};
    std::array<double, 3> PhaseShift{};
};

// The calibration data set: raw signed codes indexed by phase, sub-range words and thresholds.
struct TPowerMeterCalibration
{
    std::array<int32_t, 3> IGAIN{};
    std::array<int32_t, 3> VGAIN{};
    std::array<int32_t, 3> PGAIN{};
    std::array<std::array<int32_t, 3>, 5> IGAINRange{};     // [sub-range][phase]
    std::array<std::array<int32_t, 3>, 5> PHCALRange{};     // [sub-range][phase]
    std::array<int32_t, 10> IntervalWords{};
    std::array<double, 10> Thresholds{};
};

// The three-phase power meter (module ID 0x1101). Register addresses are fixed; the window reads the
// public fields directly. Every request and write stops at the first command the link's queue refuses
// and returns false then, so a store command never follows a lost value.
class TDevicePlc2AI6DO1 : public TDevice,
                          public TPowerMeterConfiguration,
                          public TPowerMeterValues,
                          public TPowerMeterCalibration
{
public:
    static constexpr int32_t Id = 0x1101;
    static constexpr uint16_t RegCommand = 11;
    static constexpr uint16_t RegStore = 115;
    static constexpr uint16_t CommandReadThresholds = 54;
    static constexpr uint16_t CommandStoreThresholds = 53;

    // Registers of the values the window shows (a double takes four).
    static constexpr uint16_t RegPortSpeed = 8;                 // 8 speed code, 9 Modbus address
    static constexpr uint16_t RegPortSwDelay = 124;
    static constexpr uint16_t RegVoltageTransformation = 361;
    static constexpr uint16_t RegCurrentTransformation = 365;
    static constexpr uint16_t RegInitSafeState = 393;
    static constexpr uint16_t RegInitOperationState = 394;
    static constexpr uint16_t RegDoSafeState = 397;
    static constexpr uint16_t RegDoState = 398;
    static constexpr uint16_t RegModuleState = 399;
    static constexpr uint16_t RegAlarmStatus = 400;
    static constexpr uint16_t RegAlarmCaptured = 401;
    static constexpr uint16_t RegAlarmCapture = 402;
    static constexpr uint16_t RegDirectDrive = 403;
    static constexpr uint16_t RegAlarmType = 404;
    static constexpr uint16_t RegAlarmSource = 405;
    static constexpr uint16_t RegDelayOn = 406;
    static constexpr uint16_t RegDelayOff = 407;
    static constexpr uint16_t RegLevel1 = 408;
    static constexpr uint16_t RegLevel2 = 412;
    static constexpr uint16_t RegH1 = 416;
    static constexpr uint16_t RegH2 = 420;
    static constexpr uint16_t RegIntervalWords = 241;           // ten 32-bit sub-range words
    static constexpr uint16_t RegThresholds = 261;              // ten doubles by threshold index

    // Coefficient kinds as GetCoefficient takes them.
    enum : int { KindVGAIN = 1, KindIGAIN = 2, KindPGAIN = 3, KindIGAIN0 = 4, KindPHCAL0 = 9, KindCount = 13 };

    TDevicePlc2AI6DO1(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying);
    ~TDevicePlc2AI6DO1() override;

    // The window's configuration and calibration views; null detaches. Checked before every call.
    void SetView(TPowerMeterView *view) { FView = view; }
    TPowerMeterView *View() const { return FView; }

    void SaveMonitoringXml(TDeviceElement section) override;
    void SaveConfigurationXml(TDeviceElement section) override;
    // Codes as unsigned 32-bit decimals, the bounds with plain notation down to 0.00001, Level from
    // GetIntervalCount.
    void SaveCalibrationXml(TDeviceElement section) override;
    // The readers are all or nothing: a missing element or attribute, a second element of a name
    // they read (the module has one place for each), or a text that does not convert (words
    // 0..65535 only), leaves the model as it was and gives false (or throws EDeviceFileError).
    // Elements of other names are skipped.
    // The configuration's numbers must be finite and its alarm mode and quantity codes of their
    // lists; the monitoring values are readings and may be NaN or infinite.
    bool LoadMonitoringXml(QDomElement section) override;
    bool LoadConfigurationXml(QDomElement section) override;
    // Reads the whole section first (39 codes, Level 0..4, ten finite bounds, the bounds of the
    // sub-ranges in use in order); only then stores it and uploads it, one command at a time: each code
    // with its store code, the thresholds with 53, UploadPauseMs after the module took the 53 the
    // calibration read-back and the threshold request once more. A command the module refuses or does
    // not answer ends the upload: nothing after it is sent, and the calibration is read back so that
    // the model holds what the module does.
    // False, with nothing stored or written, on a faulty section, without a connected link, or while
    // an upload runs. True means the upload has started; its end reaches the view.
    bool LoadCalibrationXml(QDomElement section) override;
    bool IsUploading() const;
    // A code text: a number truncated toward zero, from -2^31 to 2^32-1 (the unsigned form of the
    // model's writer), as 32-bit two's complement. Throws EDeviceFileError otherwise, naming `field`
    // when given.
    static int32_t CalibrationCode(const QString &text, const QString &field = {});
    static constexpr int UploadPauseMs = 300;

    void RequestMonitoring() override;
    void RequestConfiguration() override;
    // The coefficient blocks, then on the model's runner 54 and, only once the module has taken it,
    // the sub-range words and the thresholds (after a refused 54 they would be no reading of the
    // module's). While that run is on its way it reads them for a second request too.
    void RequestCalibration() override;
    void ProcessReply(const TConnectionQueueElement &reply) override;
    // A write the module acknowledged puts the words written into the fields that hold them (a
    // coefficient's code, the thresholds, the factory number, configuration words), which count as
    // read from then on: the model holds what the module holds, also after an adjustment run wrote a
    // code. The writes never change a field themselves, so a refused one leaves what the module last
    // reported.
    void ProcessWrite(const TConnectionQueueElement &write) override;
    // A failed read of a block whose reply refreshes the adjustment tab (the phase compensation, the
    // thresholds) refreshes it all the same: the tab shows what the other reads gave.
    void ProcessFailure(const TConnectionQueueElement &command) override;
    // The same requests with the enqueue result: false without a link or at the first refusal.
    bool EnqueueMonitoring();
    bool EnqueueConfiguration();
    // `then` runs once the read of the sub-range words and thresholds has ended (answered or not), or
    // at once when nothing could be queued: what it queues follows that read on the line.
    bool EnqueueCalibration(std::function<void()> then = {});
    // One read of three doubles (12 registers) from address: 816, 836, 864 or 1076.
    bool RequestAdjustValues(uint16_t address);

    // Writes; false without a link or at the first refused command (nothing after it is enqueued).
    // The fields take the values written once the module acknowledges them (ProcessWrite).
    bool WriteConfiguration(const TPowerMeterConfiguration &configuration);
    std::vector<TRegisterBlock> ConfigurationBlocks() const override;
    // The factory number and the store command.
    bool WriteCalibration(uint32_t factoryNumber);
    // "Записать" of the adjustment tab sends the factory number (the store command is a constant).
    std::vector<TRegisterBlock> CalibrationBlocks() const override;
    // The adjustment file carries the 39 codes, the highest sub-range in use (Level, from the words
    // that say whether sub-ranges 1 to 4 are used) and the bounds of sub-ranges 0 to 4 but the start
    // of 0 and the end of 4, which are always 0; its header's factory number is the identification's.
    // The monitoring file carries the output state, the alarm words and the 26 readings.
    std::vector<TRegisterBlock> FileBlocks(TDeviceFileKind kind) const override;
    // The words of one coefficient's code (phase 0..2, kind 1..13).
    static TRegisterBlock CoefficientWords(int phase, int kind);
    // The word that says whether sub-range 1..4 is in use (word 1, 3, 5 or 7 of 241-260).
    static TRegisterBlock SubRangeWords(int subRange);
    // Threshold 0..9.
    static TRegisterBlock ThresholdWords(int index);
    // What an upload of the sub-ranges' bounds sends as the view shows it: the sub-ranges in use and
    // thresholds 1 to 8 (0 and 9 are always 0).
    static std::vector<TRegisterBlock> SubRangeBlocks();
    // The threshold table as two steps of `sequence`: the 40 registers from 261, then, once the
    // module has taken them, the store code 53. The steps are named ThresholdsStepName and
    // ThresholdsStoreStepName.
    static void WriteThresholds(TCommandSequence &sequence, const std::array<double, 10> &thresholds);
    static QString ThresholdsStepName();
    static QString ThresholdsStoreStepName();
    // One coefficient write as two steps of `sequence`: the code to the coefficient's two registers
    // (lowest word first), then, once the module has taken it, its store code to the command register.
    // The steps are named `name` and StoreStepName(name).
    static void WriteCoefficient(TCommandSequence &sequence, CoefficientLocation location, int32_t code,
                                 const QString &name);
    static QString StoreStepName(const QString &name);
    // The read of the sub-range words and the thresholds as steps of `sequence`: 54 to the command
    // register, then, once the module has taken it, the reads of 241 (20) and 261 (40).
    static void ReadSubRanges(TCommandSequence &sequence);
    // The model holds the module's sub-range words and thresholds: a read after an acknowledged 54
    // gave them.
    bool SubRangesRead() const { return Given(241, 20) && Given(261, 40); }

    // Output and alarm commands: one register write each, fields unchanged.
    bool ToggleDoState();
    bool ToggleDoSafeState();
    bool ResetAlarmCapture();

    // Accessors.
    void SetAlarmCapture(bool on) { alarmCapture = on ? 1 : 0; }
    uint32_t GetDelayOn() const { return uint32_t(delayOn) * 10; }
    void SetDelayOn(uint32_t ms) { delayOn = DelayUnits(ms); }
    uint32_t GetDelayOff() const { return uint32_t(delayOff) * 10; }
    void SetDelayOff(uint32_t ms) { delayOff = DelayUnits(ms); }
    uint16_t GetInitSafeState() const { return initSafeState; }
    void SetInitSafeState(uint16_t value) { initSafeState = value; }
    uint16_t GetInitOperationState() const { return initOperationState; }
    void SetInitOperationState(uint16_t value) { initOperationState = value; }
    bool IsDirectDrive() const { return directDrive == 1; }
    void SetDirectDrive(bool on) { directDrive = on ? 1 : 0; }
    uint16_t GetDoSafeState() const { return DoSafeState; }
    uint16_t GetDoState() const { return DoState; }
    uint16_t GetModuleState() const { return ModuleState; }

    // Milliseconds to the module's 10-ms units: ms / 10 in single precision, halves away from zero,
    // low 16 bits kept (the window keeps delays at or below 655350 ms).
    static uint16_t DelayUnits(uint32_t ms);
    // Number of channels of a filter group (4 for the currents, else 3).
    static int FilterChannelCount(int group) { return group == FilterCurrent ? 4 : 3; }
    static uint16_t FilterDeepRegister(int group);
    static uint16_t FilterDecFactorRegister(int group);

    // Calibration data set. Phases 0..2 (A, B, C); kinds 1..13 (KindVGAIN ...); other arguments give
    // 0 / an empty location / do nothing.
    int32_t GetCoefficient(int phase, int kind) const;
    static CoefficientLocation CoefficientLocationOf(int phase, int kind);
    double GetThreshold(int index) const;
    void SetThreshold(int index, double value);
    // Sub-ranges in use above sub-range 0 (0..4), from the interval words' sentinel values.
    int GetIntervalCount() const;

    // One filter group of the configuration section: channel elements "A", "B", "C" (and "N").
    using FilterChannels = std::array<TPowerMeterFilter, 4>;
    static void SaveFilter(TDeviceElement filters, const QString &group, const FilterChannels &channels, int count);
    // The channels of `group` (TPowerMeterFilterGroup) from its element. Throws EDeviceFileError on a
    // missing channel or attribute or a word outside 0..65535.
    void LoadFilter(const QDomElement &element, int group, FilterChannels &channels);

private:
    bool EnqueueRead(uint16_t address, uint16_t count);
    // The configuration field (a word, or one of a double's four) held by the register at `address`
    // takes `word`; false for a register outside the configuration.
    static bool TakeConfigurationWord(TPowerMeterConfiguration &configuration, uint16_t address, uint16_t word);
    bool IsConfigurationRead(const TConnectionQueueElement &reply) const;
    void CallConfigurationView();
    void CallCalibrationView();

    void SubRangeReadEnded();

    TPowerMeterView *FView = nullptr;
    std::unique_ptr<TCommandSequence> FUpload;
    std::unique_ptr<TCommandSequence> FSubRangeRead;
    // What runs once the sub-range read on its way has ended.
    std::vector<std::function<void()>> FAfterSubRangeRead;
};

using TDevicePlc2AI6DO1Ptr = std::shared_ptr<TDevicePlc2AI6DO1>;
