/*
 * Keeps a model of a thermal module: requests and writes go out over the link, and ProcessReply
 * and ProcessWrite put what comes back into the fields and call the window. Calibration pages go
 * their own way, as command sequences on FPageRun, where FPageRunsAsked tells whether a run is
 * still the latest one asked. An upload of all pages, this model's or the previous one's, shuts
 * out page selects and page writes until it lets go. The same fields are saved to and loaded from
 * the device file, and loaded calibration pages are uploaded at once if there is a link.
 */
#include "modules/thermal/DevicePlcTP.h"

#include "device/DeviceFileNumber.h"
#include "modules/thermal/SensorCatalogue.h"
#include "modules/thermal/ThermalPageUpload.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

// The low word comes first. 1.0 has the bits 0x3F800000 and so arrives as 0x0000, 0x3F80. The bits
// are copied, not cast, because reading a float through an integer pointer is undefined.
float SingleFromWords(const uint16_t *words)
{
    const uint32_t bits = uint32_t(words[0]) | uint32_t(words[1]) << 16;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double DoubleFromWords(const uint16_t *words)
{
    uint64_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 16 | words[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of SingleFromWords: low word first, added at the end of the list.
void AppendSingleWords(std::vector<uint16_t> &words, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    words.push_back(uint16_t(bits & 0xFFFF));
    words.push_back(uint16_t(bits >> 16));
}

// The inverse of DoubleFromWords. Each value adds four words, so a block's register count must be
// four times its number of values.
void AppendDoubleWords(std::vector<uint16_t> &words, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        words.push_back(uint16_t(bits >> (16 * i) & 0xFFFF));
}

namespace {

constexpr auto &Reg = TDevicePlc2TP::RegisterAddresses;

QString FlagText(bool set)
{
    return set ? QStringLiteral("-1") : QStringLiteral("0");
}

// A flag of the files: "0" is off, any other integer ("-1" as written) on.
bool FlagFromText(const QString &text, const QString &field)
{
    return FileInteger(text, INT64_MIN, INT64_MAX, field) != 0;
}

} // namespace

// The mask 0xFFFF keeps every bit of the first channel's overrange word.
TDevicePlc2TP::TDevicePlc2TP(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2TP(std::move(link), identifying, 0x0701, 0xFFFF)
{
}

// `identifying` may be null or a model of another type; the cast then gives null and nothing is
// carried over.
TDevicePlc2TP::TDevicePlc2TP(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying,
                             int32_t moduleId, uint16_t channel1OverrangeMask)
    : TDevice(std::move(link), identifying), Channel1OverrangeMask(channel1OverrangeMask)
{
    ModuleId = moduleId;
    AICount = ThermalChannelCount;
    if (const auto *previous = dynamic_cast<const TDevicePlc2TP *>(identifying)) {
        // Taken before the configuration is considered, so an upload still running for the
        // previous model holds the pages here even when its configuration is not taken.
        EarlierUpload = previous->RunningUpload();
        // A work-mode switch identifies the module anew: the configuration read before stays read.
        if (TakeGivenConfiguration(*previous)) {
            PortSpeed = previous->PortSpeed;
            PortAddress = previous->PortAddress;
            PortSwDelay = previous->PortSwDelay;
            SensorType = previous->SensorType;
            SensorConnection = previous->SensorConnection;
            ColdSpaiUse = previous->ColdSpaiUse;
            // Not a word of the write: the window tells whether it showed it as read.
            ColdSpaiValue = previous->ColdSpaiValue;
        }
    }
}

TDevicePlc2TP::~TDevicePlc2TP() = default;

// The list is built on the first call and shared by later ones, so callers get a reference and no
// copy is made.
const QStringList &TDevicePlc2TP::AdjustmentStepTexts()
{
    static const QStringList texts{
        QStringLiteral("Напряжение смещения 0 мВ, напряжение для расчёта коэффициента 76 мВ"),
        QStringLiteral("Напряжение смещения 0 мВ, напряжение для расчёта коэффициента 50 мВ"),
        QStringLiteral("Напряжение смещения 0 мВ, напряжение для расчёта коэффициента 30 мВ"),
        QStringLiteral("Напряжение смещения 0 мВ, напряжение для расчёта коэффициента 13 мВ"),
        QStringLiteral("Сопротивление смещения 40 Ом, сопротивление для расчёта коэффициента 1900 Ом. "
                       "Переключите джампер в положение 2-3!"),
        QStringLiteral("Сопротивление смещения 18 Ом, сопротивление для расчёта коэффициента 440 Ом. "
                       "Переключите джампер в положение 1-2!"),
        QStringLiteral("Сопротивление смещения 10 Ом, сопротивление для расчёта коэффициента 220 Ом. "
                       "Переключите джампер в положение 1-2!"),
        QStringLiteral("Сопротивление смещения 10 Ом, сопротивление для расчёта коэффициента 100 Ом. "
                       "Переключите джампер в положение 1-2!"),
        QStringLiteral("Сопротивление смещения 1 Ом, сопротивление для расчёта коэффициента 40 Ом. "
                       "Переключите джампер в положение 1-2!"),
        QStringLiteral("Сопротивление смещения 2 Ом, сопротивление для расчёта коэффициента 18 Ом. "
                       "Переключите джампер в положение 1-2!"),
        QStringLiteral("Сопротивление смещения 40 Ом, сопротивление для расчёта коэффициента 800 Ом. "
                       "Переключите джампер в положение 1-2!"),
    };
    return texts;
}

// False without a link or when the link does not take the request; callers chain on this to stop
// at the first refusal.
bool TDevicePlc2TP::EnqueueRead(uint16_t address, uint16_t count, uint64_t *replyId)
{
    return Link && Link->ReadRegisters(address, count, replyId);
}

// ---- requests and writes

void TDevicePlc2TP::RequestMonitoring()
{
    (void)RequestMonitoring(nullptr);
}

// The overrange words are asked last on purpose: their reply closes a refresh and calls
// OnMonitoring, by which time the other four blocks should be in. `firstId` receives the id of the
// voltage read, the first of the five.
bool TDevicePlc2TP::RequestMonitoring(uint64_t *firstId)
{
    return EnqueueRead(Reg[BlockVoltage], 16, firstId) && EnqueueRead(Reg[BlockResistance], 16)
           && EnqueueRead(Reg[BlockTemperature], 8) && EnqueueRead(Reg[BlockShortCircuit], 4)
           && EnqueueRead(Reg[BlockOverrange], 4);
}

// The lowest of the five ids, so the whole picture is only as recent as its oldest block.
uint64_t TDevicePlc2TP::MonitoringShownFrom() const
{
    return std::min({FReplyIds[BlockVoltage], FReplyIds[BlockResistance], FReplyIds[BlockTemperature],
                     FReplyIds[BlockShortCircuit], FReplyIds[BlockOverrange]});
}

// Tells whether a block was answered after the refresh before the last had closed. If the last two
// closed with ids 10 and 20, a block with id 16 counts as read and one with id 8 does not. Without
// a link every block counts.
bool TDevicePlc2TP::ReadForRefresh(Block block) const
{
    return !Link || FReplyIds[size_t(block)] > FRefreshedBefore;
}

void TDevicePlc2TP::RequestConfiguration()
{
    // The chain stops at the first read not taken. ColdSpaiUse comes last because its reply is the
    // one that calls OnConfiguration.
    EnqueueRead(Reg[BlockPortSpeed], 2) && EnqueueRead(Reg[BlockPortSwDelay], 1)
        && EnqueueRead(Reg[BlockSensorType], 4) && EnqueueRead(Reg[BlockSensorConnection], 4)
        && EnqueueRead(Reg[BlockColdSpaiValue], 2) && EnqueueRead(Reg[BlockColdSpaiUse], 1);
}

void TDevicePlc2TP::RequestCalibration()
{
    // The table goes first and the serial number second, because the serial number's reply calls
    // OnCalibration while the table's reply is stored without a callback.
    EnqueueRead(Reg[BlockColdJunctionTable], ColdJunctionTableRegisterCount) && EnqueueRead(RegSerialNumber, 2);
}

bool TDevicePlc2TP::RequestWorkMode()
{
    return EnqueueRead(Reg[BlockWorkMode], 1);
}

bool TDevicePlc2TP::RequestColdJunctionTemperature()
{
    return EnqueueRead(Reg[BlockColdJunctionTemperature], 2);
}

TThermalConfiguration TDevicePlc2TP::Configuration() const
{
    // The values are matched by position, so a change in the order of the structure's fields must
    // be followed here.
    return {PortSpeed, PortAddress, PortSwDelay, SensorType, SensorConnection, ColdSpaiUse};
}

// Changes the model alone; nothing is sent to the module until WriteConfiguration.
void TDevicePlc2TP::SetConfiguration(const TThermalConfiguration &config)
{
    PortSpeed = config.PortSpeed;
    PortAddress = config.PortAddress;
    PortSwDelay = config.PortSwDelay;
    SensorType = config.SensorType;
    SensorConnection = config.SensorConnection;
    ColdSpaiUse = config.ColdSpaiUse;
}

// The fields are not touched here; ProcessWrite takes the values over once the module holds them.
// The store command goes last so that it follows all the blocks it has to keep. False may come
// after some of the writes have been queued.
bool TDevicePlc2TP::WriteConfiguration(const TThermalConfiguration &config)
{
    const std::vector<uint16_t> types(config.SensorType.begin(), config.SensorType.end());
    const std::vector<uint16_t> schemes(config.SensorConnection.begin(), config.SensorConnection.end());
    return EnqueueWrite(Reg[BlockPortSpeed], {config.PortSpeed, config.PortAddress})
        && EnqueueWrite(Reg[BlockPortSwDelay], {config.PortSwDelay})
        && EnqueueWrite(Reg[BlockSensorType], types)
        && EnqueueWrite(Reg[BlockSensorConnection], schemes)
        && EnqueueWrite(Reg[BlockColdSpaiUse], {uint16_t(config.ColdSpaiUse ? 1 : 0)})
        && EnqueueWrite(RegStore, {StoreCommand});
}

// ProcessWrite compares address and count with this list, so each entry must match the size that
// WriteConfiguration sends. ColdSpaiValue is not written and is therefore missing here.
std::vector<TRegisterBlock> TDevicePlc2TP::ConfigurationBlocks() const
{
    return {{Reg[BlockPortSpeed], 2}, {Reg[BlockPortSwDelay], 1}, {Reg[BlockSensorType], 4},
            {Reg[BlockSensorConnection], 4}, {Reg[BlockColdSpaiUse], 1}};
}

std::vector<TRegisterBlock> TDevicePlc2TP::CalibrationBlocks() const
{
    return {{RegSerialNumber, 2}, {Reg[BlockColdJunctionTable], ColdJunctionTableRegisterCount}};
}

std::vector<TRegisterBlock> TDevicePlc2TP::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Configuration: {
        // The file also holds the cold junction value, which is read but is no part of the written
        // configuration.
        std::vector<TRegisterBlock> blocks = ConfigurationBlocks();
        blocks.push_back({Reg[BlockColdSpaiValue], 2});
        return blocks;
    }
    case TDeviceFileKind::Monitoring:
        return {{Reg[BlockTemperature], 8}, {Reg[BlockShortCircuit], 4}, {Reg[BlockOverrange], 4}};
    case TDeviceFileKind::Calibration:
        // The pages come from the module itself, each read as the file is saved.
        break;
    }
    return TDevice::FileBlocks(kind);
}

// The serial number goes low word first: 0x00012345 is sent as 0x2345, 0x0001. The store command
// again follows the values.
bool TDevicePlc2TP::WriteCalibration(const TThermalCalibration &values)
{
    const uint32_t number = values.SerialNumber;
    return EnqueueWrite(RegSerialNumber, {uint16_t(number & 0xFFFF), uint16_t(number >> 16)})
        && WriteColdJunctionTable(values.ColdJunctionTable)
        && EnqueueWrite(RegStore, {StoreCommand});
}

bool TDevicePlc2TP::WriteColdJunctionTable(const std::array<double, ColdJunctionTableSize> &table)
{
    std::vector<uint16_t> words;
    for (double value : table)
        AppendDoubleWords(words, value);
    return EnqueueWrite(Reg[BlockColdJunctionTable], words);
}

// ---- pages
//
// One page run at a time on FPageRun. A run asked while another is on its way starts at that one's
// end, so their commands never mix; the one on its way is given up meanwhile: it stops after its
// select's pause, and a page it still reads is shown nowhere.

bool TDevicePlc2TP::SelectCalibrationPage(int index)
{
    // The index counts from 0. These refusals sit here and not in StartPageSelect, because the end
    // of an upload must select a page while the upload still holds them.
    if (index < 0 || index >= AdjustmentStepCount || UploadHoldsPages() || FReadingAllPages)
        return false;
    return StartPageSelect(index, {});
}

// The old page stops being the selected one at once, even if the new run has to wait. False means
// no link, and `then` is not called in that case.
bool TDevicePlc2TP::StartPageSelect(int index, std::function<void(bool ok)> then)
{
    if (!Link)
        return false;
    const uint64_t run = AskPageRun();
    BeginPageSelect(index + 1);
    StartWhenFree([this, index, run, then = std::move(then)] {
        AppendPageSelect(index, run, {});
        StartPageRun(run, then);
    });
    return true;
}

bool TDevicePlc2TP::ReadAllPages(std::function<void(int index)> begin, std::function<void(int index)> taken,
                                 std::function<void(bool ok)> finished)
{
    if (!Link || UploadHoldsPages() || FReadingAllPages)
        return false;
    const uint64_t run = AskPageRun();
    // Raised before the run starts, so page selects and page writes are refused even while this
    // run waits for another to end.
    FReadingAllPages = true;
    StartWhenFree([this, run, begin = std::move(begin), taken = std::move(taken), finished = std::move(finished)] {
        for (int index = 0; index < AdjustmentStepCount; ++index) {
            // One run covers all pages, so the page being selected is set by a step of the
            // sequence, just before its own select. A failure message then names the right page.
            FPageRun.Call([this, index, begin] {
                BeginPageSelect(index + 1);
                if (begin)
                    begin(index);
                return QString();
            });
            AppendPageSelect(index, run, [index, taken] {
                if (taken)
                    taken(index);
            });
        }
        StartPageRun(run, [this, finished](bool ok) {
            // Lowered before `finished` is called, so that the callback can already ask for a
            // page.
            FReadingAllPages = false;
            if (finished)
                finished(ok);
        });
    });
    return true;
}

bool TDevicePlc2TP::PageReadsPending() const
{
    return FPageRun.Running();
}

// Raising the number makes all earlier runs outdated: their steps compare it with their own and
// store nothing. With both page fields at 0, WriteCalibrationPage refuses until a new select has
// gone through.
uint64_t TDevicePlc2TP::AskPageRun()
{
    FSelectedPage = 0;
    FSwitchedPage = 0;
    FPageRunWaiting = nullptr;     // a later ask stands for it
    return ++FPageRunsAsked;
}

// At most one start waits, and StartPageRun picks it up when the current run ends.
void TDevicePlc2TP::StartWhenFree(std::function<void()> start)
{
    if (FPageRun.Running())
        FPageRunWaiting = std::move(start);
    else
        start();
}

// FSelectingPage is the page asked for, FSwitchedPage the one the module was told to select, and
// FSelectedPage the one whose values have been read. Only the first is known at this point.
void TDevicePlc2TP::BeginPageSelect(int page)
{
    FSelectingPage = page;
    FSelectedPage = 0;
    FSwitchedPage = 0;
    FPageSelectFailed = false;
}

// Adds the steps for one page: write its number, pause, mark the switch, read the values. Page
// numbers in the module count from 1, so index 0 selects page 1. An empty text returned from a
// step lets the sequence go on; any other is the reason it stops.
void TDevicePlc2TP::AppendPageSelect(int index, uint64_t run, std::function<void()> taken)
{
    const int page = index + 1;
    const auto take = [this, page, run, taken = std::move(taken)](const TConnectionQueueElement &reply) {
        // A reply for an outdated run is dropped without an error, since a newer ask has taken its
        // place.
        if (run != FPageRunsAsked)
            return QString();
        if (reply.Data.size() < PageRegisterCount)
            return QStringLiteral("неполный ответ");
        // A word written after the read was asked is not what the module holds now.
        for (uint16_t i = 0; i < PageRegisterCount; ++i)
            if (!reply.Holds(uint16_t(Reg[BlockPage] + i)))
                return QStringLiteral("страница изменена после чтения");
        // Four words make one value, so value 2 starts at word 8.
        for (int i = 0; i < AdjustmentPageValueCount; ++i)
            PageValues[size_t(i)] = DoubleFromWords(reply.Data.data() + 4 * i);
        // The page fields are set before the callbacks, which may read them.
        FSelectedPage = page;
        LastPageRead = page;
        ++PageReplyCount;
        if (OnCalibrationPage)
            OnCalibrationPage();
        if (taken)
            taken();
        return QString();
    };
    FPageRun.Write(Reg[BlockPageSelect], {uint16_t(page)}, QStringLiteral("выбор страницы"))
        .Pause(PageSelectPauseMs)
        .Call([this, run, page] {
            // The pause is the first point where a newer ask can stop this run, before the page is
            // read. StartPageRun does not report this stop, because the run is no longer the
            // latest.
            if (run != FPageRunsAsked)
                return QStringLiteral("выбрана другая страница");
            FSwitchedPage = page;
            return QString();
        })
        .Read(Reg[BlockPage], PageRegisterCount, take, QStringLiteral("чтение страницы"));
}

// Starts the steps already added to FPageRun. At the end the order is: report a failure of the
// latest run, tell the asker, start what waits.
void TDevicePlc2TP::StartPageRun(uint64_t run, std::function<void(bool ok)> then)
{
    // Every asker has checked the link, and a run starts only once the one before has ended.
    FPageRun.Start(Link, [this, run, then = std::move(then)](const TCommandSequence::TResult &result) {
        if (run == FPageRunsAsked)
            PageRunEnded(result);
        // Called before the waiting start is looked at: if the asker selects another page here,
        // AskPageRun empties the slot and the older ask does not run.
        if (then)
            then(result.Ok);
        // The slot is emptied before the call; otherwise the end of the next run would start the
        // same ask once more.
        if (FPageRunWaiting)
            std::exchange(FPageRunWaiting, nullptr)();
    });
}

void TDevicePlc2TP::PageRunEnded(const TCommandSequence::TResult &result)
{
    if (result.Ok)
        return;
    // The values shown are no longer those of a page read from the module. FSwitchedPage is left
    // alone, since a failed read does not undo a switch already made.
    FSelectedPage = 0;
    FPageSelectFailed = true;
    if (OnPageFailure)
        OnPageFailure(QStringLiteral("Страница калибровки %1 не получена из модуля (%2: %3).")
                          .arg(FSelectingPage)
                          .arg(result.Step, result.Reason));
}

// The write goes to whichever page the module has selected, so it needs a completed switch and no
// upload or full reading that could move the selection. True means the link took the write, not
// that the module did.
bool TDevicePlc2TP::WriteCalibrationPage()
{
    if (UploadHoldsPages() || FReadingAllPages || !FSwitchedPage)
        return false;
    std::vector<uint16_t> words;
    for (double value : PageValues)
        AppendDoubleWords(words, value);
    return EnqueueWrite(Reg[BlockPage], words);
}

// ---- replies

void TDevicePlc2TP::ProcessReply(const TConnectionQueueElement &reply)
{
    // A short reply is dropped whole, so the branches below can index up to the count they have
    // matched.
    if (reply.Data.size() < reply.Count)
        return;
    const uint16_t *w = reply.Data.data();
    // A block is recognised by its exact address and count; a read of part of a block changes
    // nothing.
    const auto is = [&reply](uint16_t address, uint16_t count) {
        return reply.Address == address && reply.Count == count;
    };
    const auto tabShowing = [this] { return CalibrationTabShowing && CalibrationTabShowing(); };

    if (is(Reg[BlockTemperature], 8)) {
        for (int i = 0; i < ThermalChannelCount; ++i)
            Temperature[size_t(i)] = SingleFromWords(w + 2 * i);
        FReplyIds[BlockTemperature] = reply.Id;
    } else if (is(Reg[BlockVoltage], 16)) {
        for (int i = 0; i < ThermalChannelCount; ++i)
            Voltage[size_t(i)] = DoubleFromWords(w + 4 * i);
        FReplyIds[BlockVoltage] = reply.Id;
    } else if (is(Reg[BlockResistance], 16)) {
        for (int i = 0; i < ThermalChannelCount; ++i)
            Resistance[size_t(i)] = DoubleFromWords(w + 4 * i);
        FReplyIds[BlockResistance] = reply.Id;
    } else if (is(RegSerialNumber, 2)) {
        SerialNumber = uint32_t(w[0]) | uint32_t(w[1]) << 16;
        // A fresh reading also replaces the number prepared for writing.
        SerialNumberToWrite = SerialNumber;
        if (OnCalibration)
            OnCalibration();
    } else if (is(Reg[BlockPortSpeed], 2)) {
        PortSpeed = w[0];
        PortAddress = w[1];
    } else if (is(Reg[BlockPortSwDelay], 1)) {
        PortSwDelay = w[0];
    } else if (is(Reg[BlockShortCircuit], 4)) {
        std::copy(w, w + 4, ShortCircuit.begin());
        FReplyIds[BlockShortCircuit] = reply.Id;
    } else if (is(Reg[BlockOverrange], 4)) {
        std::copy(w, w + 4, Overrange.begin());
        FReplyIds[BlockOverrange] = reply.Id;
        // Masked before OnMonitoring, so the window does not see the bits that this module type
        // leaves out for the first channel.
        Overrange[0] &= Channel1OverrangeMask;
        // The previous closing id moves on to FRefreshedBefore. After closings with ids 10 and 20
        // the fields hold 20 and 10, which ReadForRefresh compares with.
        FRefreshedBefore = std::exchange(FRefreshedAt, reply.Id);
        if (OnMonitoring)
            OnMonitoring();
    } else if (is(Reg[BlockSensorType], 4)) {
        std::copy(w, w + 4, SensorType.begin());
    } else if (is(Reg[BlockSensorConnection], 4)) {
        std::copy(w, w + 4, SensorConnection.begin());
    } else if (is(Reg[BlockColdSpaiValue], 2)) {
        const float value = SingleFromWords(w);
        // A value that is not a number is kept as 0, so neither the window nor a saved file gets
        // it.
        ColdSpaiValue = std::isnan(value) ? 0.0f : value;
        FReplyIds[BlockColdSpaiValue] = reply.Id;
        // The window is told only while its calibration tab shows; with no CalibrationTabShowing
        // set, it counts as not showing. The value is stored in either case.
        if (tabShowing() && OnColdJunctionTemperature)
            OnColdJunctionTemperature();
    } else if (is(Reg[BlockColdJunctionTemperature], 2)) {
        const float value = SingleFromWords(w);
        ColdJunctionTemperature = std::isnan(value) ? 0.0f : value;
        if (tabShowing() && OnColdJunctionTemperature)
            OnColdJunctionTemperature();
    } else if (is(Reg[BlockColdSpaiUse], 1)) {
        // Only 1 means on; any other word reads as off.
        ColdSpaiUse = w[0] == 1;
        if (OnConfiguration)
            OnConfiguration();
    } else if (is(Reg[BlockColdJunctionTable], ColdJunctionTableRegisterCount)) {
        for (int i = 0; i < ColdJunctionTableSize; ++i)
            ColdJunctionTable[size_t(i)] = DoubleFromWords(w + 4 * i);
    }
}

void TDevicePlc2TP::ProcessWrite(const TConnectionQueueElement &write)
{
    // Only the model's own writes of a block it keeps, and only once the module holds every word of
    // it (no later write of one asked): each value is taken whole.
    std::vector<TRegisterBlock> kept = ConfigurationBlocks();
    for (const TRegisterBlock &block : CalibrationBlocks())
        kept.push_back(block);
    // The count has to match as well as the address: the branches below read the whole block, and
    // a shorter write would not have the words.
    const TRegisterBlock written{write.Address, write.Count};
    if (write.IsRead() || !write.HoldsAll() || std::find(kept.begin(), kept.end(), written) == kept.end())
        return;
    const uint16_t *w = write.Data.data();
    if (write.Address == Reg[BlockPortSpeed]) {
        PortSpeed = w[0];
        PortAddress = w[1];
    } else if (write.Address == Reg[BlockPortSwDelay]) {
        PortSwDelay = w[0];
    } else if (write.Address == Reg[BlockSensorType]) {
        std::copy(w, w + ThermalChannelCount, SensorType.begin());
    } else if (write.Address == Reg[BlockSensorConnection]) {
        std::copy(w, w + ThermalChannelCount, SensorConnection.begin());
    } else if (write.Address == Reg[BlockColdSpaiUse]) {
        ColdSpaiUse = w[0] == 1;
    } else if (write.Address == Reg[BlockColdJunctionTable]) {
        for (int i = 0; i < ColdJunctionTableSize; ++i)
            ColdJunctionTable[size_t(i)] = DoubleFromWords(w + 4 * i);
    }
    // The block is marked after its fields are set, and the callback comes last, so the window
    // finds both up to date.
    TakenFromWrite(write);
    if (write.Address == Reg[BlockColdSpaiUse] && OnCompensationWritten)
        OnCompensationWritten();
}

// ---- device-file sections

void TDevicePlc2TP::SaveMonitoringXml(TDeviceElement section)
{
    // Channels are numbered from 0 here, while the configuration attributes number them from 1.
    for (int channel = 0; channel < ThermalChannelCount; ++channel) {
        TDeviceElement element = section.AppendElement(QStringLiteral("Temperatures"));
        element.SetAttribute(QStringLiteral("ChannelNO"), QString::number(channel));
        element.AppendTextElement(QStringLiteral("Value"), FileNumberText(Temperature[size_t(channel)]));
        element.AppendTextElement(QStringLiteral("KZ"), FlagText(ShortCircuit[size_t(channel)] != 0));
        element.AppendTextElement(QStringLiteral("Overrange"), FlagText(Overrange[size_t(channel)] != 0));
    }
}

bool TDevicePlc2TP::LoadMonitoringXml(QDomElement section)
{
    // The section is read into copies. If a later element is refused, the fields keep their old
    // values; a channel absent from an accepted section keeps its old value too.
    auto temperature = Temperature;
    auto shortCircuit = ShortCircuit;
    auto overrange = Overrange;
    TFileElementLimit limit(QStringLiteral("Temperatures"), ThermalChannelCount);
    for (QDomNode node = section.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QStringLiteral("Temperatures"))
            continue;
        limit.Take();
        const QDomElement element = node.toElement();
        const size_t c = FileIndex(element, QStringLiteral("ChannelNO"), ThermalChannelCount);
        const auto field = [c](const char *name) { return QStringLiteral("Temperatures %1 %2").arg(c).arg(QLatin1String(name)); };
        temperature[c] = FileSingle(FileChildText(element, QStringLiteral("Value")), field("Value"));
        // Any integer but 0 is stored as 1, so the module's original word does not come back from
        // a file, only whether it was set.
        shortCircuit[c] = FlagFromText(FileChildText(element, QStringLiteral("KZ")), field("KZ")) ? 1 : 0;
        overrange[c] = FlagFromText(FileChildText(element, QStringLiteral("Overrange")), field("Overrange")) ? 1 : 0;
    }
    Temperature = temperature;
    ShortCircuit = shortCircuit;
    Overrange = overrange;
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

void TDevicePlc2TP::SaveConfigurationXml(TDeviceElement section)
{
    section.SetAttribute(QStringLiteral("PortSpeed"), QString::number(PortSpeed));
    section.SetAttribute(QStringLiteral("PortAddress"), QString::number(PortAddress));
    section.SetAttribute(QStringLiteral("PortSwDelay"), QString::number(PortSwDelay));
    // Attribute names count from 1: SensorType[0] is saved as SensorTypeCh1.
    for (int i = 0; i < ThermalChannelCount; ++i)
        section.SetAttribute(QStringLiteral("SensorTypeCh%1").arg(i + 1), QString::number(SensorType[size_t(i)]));
    for (int i = 0; i < ThermalChannelCount; ++i)
        section.SetAttribute(QStringLiteral("SensorTypeConn%1").arg(i + 1), QString::number(SensorConnection[size_t(i)]));
    section.SetAttribute(QStringLiteral("ColdSpaiUSE"), FlagText(ColdSpaiUse));
    section.SetAttribute(QStringLiteral("ColdSpaiVALUE"), FileNumberText(ColdSpaiValue));
}

bool TDevicePlc2TP::LoadConfigurationXml(QDomElement section)
{
    // Everything is read into locals and assigned together at the end, so a refused attribute
    // leaves the configuration values as they were.
    const auto word = [&section](const QString &name) { return FileWordAttribute(section, name); };
    const uint16_t address = word(QStringLiteral("PortAddress"));
    const uint16_t speed = FileSpeedCode(word(QStringLiteral("PortSpeed")));
    // Two registers, because speed and address share one block.
    TakenFromFile(Reg[BlockPortSpeed], 2);
    const uint16_t delay = word(QStringLiteral("PortSwDelay"));
    TakenFromFile(Reg[BlockPortSwDelay]);
    // Sensor types and schemes are codes of their lists: catalogue indexes, 0 three-wire, 1 four-wire.
    const auto code = [&word](const QString &name, int64_t count) {
        // The highest code is count - 1: with two schemes, 0 and 1 pass and 2 is refused.
        return uint16_t(FileCode(word(name), 0, count - 1, name));
    };
    auto types = SensorType;
    for (int i = 0; i < ThermalChannelCount; ++i) {
        types[size_t(i)] = code(QStringLiteral("SensorTypeCh%1").arg(i + 1), SensorCatalogueSize);
        TakenFromFile(uint16_t(Reg[BlockSensorType] + i));
    }
    // Older files carry no connection schemes: those stay as the module gave them, or unknown.
    auto schemes = SensorConnection;
    // The first attribute decides for all channels: if it is there, the others are required as
    // well.
    if (section.hasAttribute(QStringLiteral("SensorTypeConn1")))
        for (int i = 0; i < ThermalChannelCount; ++i) {
            schemes[size_t(i)] = code(QStringLiteral("SensorTypeConn%1").arg(i + 1), 2);
            TakenFromFile(uint16_t(Reg[BlockSensorConnection] + i));
        }
    const bool use = FlagFromText(FileAttribute(section, QStringLiteral("ColdSpaiUSE")), QStringLiteral("ColdSpaiUSE"));
    TakenFromFile(Reg[BlockColdSpaiUse]);
    const float value = FileSingle(FileAttribute(section, QStringLiteral("ColdSpaiVALUE")), QStringLiteral("ColdSpaiVALUE"));
    TakenFromFile(Reg[BlockColdSpaiValue], 2);

    PortAddress = address;
    PortSpeed = speed;
    PortSwDelay = delay;
    SensorType = types;
    SensorConnection = schemes;
    ColdSpaiUse = use;
    ColdSpaiValue = value;
    return true;
}

void TDevicePlc2TP::SaveCalibrationXml(TDeviceElement section)
{
    // The pages are taken from the shared store, not from PageValues, which holds a single page.
    // Without a store there is nothing to save and the save is refused.
    if (!CalibrationPageStore)
        throw EDeviceFileError(QStringLiteral("нет страниц регулировки").toStdString());
    for (int page = 0; page < AdjustmentStepCount; ++page) {
        TDeviceElement element = section.AppendElement(QStringLiteral("CalibrPage%1").arg(page + 1));
        for (int k = 0; k < AdjustmentPageValueCount; ++k)
            element.AppendTextElement(QStringLiteral("Value%1").arg(k + 1),
                                      FileNumberText((*CalibrationPageStore)[size_t(page)][size_t(k)]));
    }
    TDeviceElement cold = section.AppendElement(QStringLiteral("ColdSpyRegulation"));
    for (int k = 0; k < ColdJunctionTableSize; ++k)
        cold.AppendTextElement(QStringLiteral("Value%1").arg(k + 1), FileNumberText(ColdJunctionTable[size_t(k)]));
}

namespace {

// The page number of "CalibrPage<n>", 1..11; nothing for any other node.
std::optional<int> PageNumber(const QDomNode &node)
{
    static const QString prefix = QStringLiteral("CalibrPage");
    if (!node.isElement() || !node.nodeName().startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const int number = node.nodeName().mid(prefix.size()).toInt(&ok);
    if (!ok || number < 1 || number > AdjustmentStepCount)
        return std::nullopt;
    return number;
}

} // namespace

// Checks first, then reads the whole section into locals, and only a complete section replaces the
// stored pages and the table. True means the file was accepted; how the upload ends is told later
// through OnUploadFinished.
bool TDevicePlc2TP::LoadCalibrationXml(QDomElement section)
{
    // Every refusal says why in the log, and in the window's message.
    const auto failed = [this](const QString &reason) {
        LoadError = reason;
        if (OnMessage)
            OnMessage(QStringLiteral("Ошибка загрузок!"));
        return false;
    };
    if (!CalibrationPageStore)
        return failed(QStringLiteral("нет страниц регулировки"));
    if (UploadRunning())
        return failed(QStringLiteral("идёт загрузка страниц регулировки в модуль"));
    // A full reading is selecting pages in the module, and the upload would select pages of its
    // own.
    if (FReadingAllPages)
        return failed(QStringLiteral("идёт чтение страниц регулировки из модуля"));

    TCalibrationPageStore pages{};
    auto table = ColdJunctionTable;
    std::array<bool, AdjustmentStepCount> seen{};
    bool seenTable = false;
    // Everything here reaches the module: the pages at once, the table with its own write. So every
    // value is finite, and a section holds no more than the eleven pages and the table.
    TFileElementLimit limit(QStringLiteral("раздела Calibration"), AdjustmentStepCount + 1);
    const auto text = [](const QDomNode &node, int k) {
        return FileChildText(node.toElement(), QStringLiteral("Value%1").arg(k + 1));
    };
    const auto field = [](const QDomNode &node, int k) { return node.nodeName() + QStringLiteral(" Value%1").arg(k + 1); };
    try {
        // Any node that is neither a page nor the table refuses the file, a comment node included.
        for (QDomNode node = section.firstChild(); !node.isNull(); node = node.nextSibling()) {
            limit.Take();
            if (node.nodeName() == QStringLiteral("ColdSpyRegulation")) {
                for (int k = 0; k < ColdJunctionTableSize; ++k)
                    table[size_t(k)] = FileFinite(FileDouble(text(node, k), field(node, k)), field(node, k));
                seenTable = true;
                continue;
            }
            const auto number = PageNumber(node);
            if (!number)
                return failed(QStringLiteral("%1: в разделе Calibration бывают только CalibrPage1…CalibrPage%2 и ColdSpyRegulation")
                                  .arg(node.nodeName())
                                  .arg(AdjustmentStepCount));
            // Page values are read as singles, those of the table above as doubles. CalibrPage1
            // goes to index 0.
            for (int k = 0; k < AdjustmentPageValueCount; ++k)
                pages[size_t(*number - 1)][size_t(k)] = FileFinite(FileSingle(text(node, k), field(node, k)), field(node, k));
            seen[size_t(*number - 1)] = true;
        }
    } catch (const EDeviceFileError &error) {
        return failed(QString::fromStdString(error.what()));
    } catch (const std::exception &) {
        return failed(QStringLiteral("раздел Calibration не принят"));
    }
    if (!seenTable)
        return failed(QStringLiteral("нет элемента ColdSpyRegulation в Calibration"));
    // Names the first gap: if index 3 was not seen, CalibrPage4 is missing. With twelve elements
    // allowed and twelve needed, a repeated page also ends here, since it leaves another one out.
    if (const auto missing = std::find(seen.begin(), seen.end(), false); missing != seen.end())
        return failed(QStringLiteral("нет элемента CalibrPage%1 в Calibration").arg(missing - seen.begin() + 1));

    *CalibrationPageStore = pages;
    ColdJunctionTable = table;
    TakenFromFile(Reg[BlockColdJunctionTable], ColdJunctionTableRegisterCount);
    // Without a link the file only fills the model.
    if (!Link)
        return true;

    // A step's page on its way is given up: the upload selects the pages now.
    AskPageRun();
    // The callbacks are set before Start, so no progress or end can be missed. A failed page of 0
    // stands for success.
    Upload = std::make_shared<TThermalPageUpload>(Link, pages, UploadPauseMs);
    Upload->OnProgress = [this](int page) {
        if (OnUploadProgress)
            OnUploadProgress(page);
    };
    Upload->OnWritten = [this](int failedPage, const QString &why) {
        if (failedPage && OnPageFailure)
            OnPageFailure(QStringLiteral("Страница калибровки %1 не загружена в модуль (%2).").arg(failedPage).arg(why));
        SelectShownPageAfterUpload(failedPage);
    };
    Upload->Start();
    return true;
}

// Every end, a failed one too, selects the page the window shows at that moment again, and the
// upload holds the pages until that page is read: a later apply of the grid must not go into the
// page the upload left selected.
void TDevicePlc2TP::SelectShownPageAfterUpload(int failedPage)
{
    // Without a CurrentStep the first page is selected. A step outside the list is brought to its
    // nearest end, so -1 gives index 0.
    const int index = std::clamp(CurrentStep ? CurrentStep() : 0, 0, AdjustmentStepCount - 1);
    // The outcome of the select is ignored, so a failed one releases the upload too; otherwise the
    // pages would stay held. Release comes before the callbacks, which may then select or write a
    // page.
    const auto done = [this, failedPage](bool) {
        if (Upload)
            Upload->Release();
        if (OnMessage)
            OnMessage(failedPage ? QStringLiteral("Не удалось загрузить страницу калибровки %1 в модуль!").arg(failedPage)
                                 : QStringLiteral("Калибровки загружены"));
        if (OnUploadFinished)
            OnUploadFinished(!failedPage);
    };
    // SelectCalibrationPage would refuse here, because the upload still holds the pages. Without a
    // link no run is started, so the end is reported directly.
    if (!StartPageSelect(index, done))
        done(false);
}

// Looks at this model's own upload alone; UploadHoldsPages also counts the one left by the
// previous model.
bool TDevicePlc2TP::UploadRunning() const
{
    return Upload && Upload->Running();
}

bool TDevicePlc2TP::UploadHoldsPages() const
{
    return RunningUpload() != nullptr;
}

// The model's own upload goes first, then the earlier one if it still exists and runs. The shared
// pointer keeps the upload alive for the caller, and the constructor of the next model uses it to
// carry the hold on.
std::shared_ptr<TThermalPageUpload> TDevicePlc2TP::RunningUpload() const
{
    if (UploadRunning())
        return Upload;
    auto earlier = EarlierUpload.lock();
    return earlier && earlier->Running() ? earlier : nullptr;
}
