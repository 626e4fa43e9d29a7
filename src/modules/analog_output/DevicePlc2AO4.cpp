#include "modules/analog_output/DevicePlc2AO4.h"

#include "device/DeviceFileNumber.h"
#include "device/UiNumber.h"

#include <cstdlib>

TDevicePlc2AO4::TDevicePlc2AO4(std::shared_ptr<TConnectionInterface> link, const TDevice *identifying)
    : TDevicePlc2AnalogOutput(std::move(link), identifying, RegisterAddresses.SetPoint[0])
{
    ModuleId = DeviceId;
}

void TDevicePlc2AO4::RequestMonitoring()
{
    EnqueueRead(RegisterAddresses.Monitoring, MonitoringCount);
}

void TDevicePlc2AO4::RequestConfiguration()
{
    EnqueueRead(RegisterAddresses.Interface, 2) && EnqueueRead(RegisterAddresses.PortSwDelay, 1)
        && EnqueueRead(RegisterAddresses.SafeState, SafeStateCount) && EnqueueRead(RegConfigurationTail, 1);
}

void TDevicePlc2AO4::RequestCalibration()
{
    EnqueueRead(RegSerialNumber, 2) && EnqueueRead(RegisterAddresses.Coef, 2 * OutputCount)
        && EnqueueRead(RegisterAddresses.Shift, 2 * OutputCount)
        && EnqueueRead(RegisterAddresses.SafeState, SafeStateCount);
}

void TDevicePlc2AO4::ProcessReply(const TConnectionQueueElement &reply)
{
    if (reply.Data.size() < reply.Count)
        return;
    const auto is = [&reply](uint16_t address, uint16_t count) {
        return reply.Address == address && reply.Count == count;
    };
    const auto &w = reply.Data;
    const auto floats = [&w](std::array<float, OutputCount> &target) {
        for (size_t i = 0; i < target.size(); ++i)
            target[i] = WordsFloat(w[2 * i], w[2 * i + 1]);
    };

    if (is(RegisterAddresses.Monitoring, MonitoringCount)) {
        floats(SetPoint);
        // The registers first: the window's monitoring view shows the temperatures from them.
        std::copy_n(w.begin(), MonitoringCount, MonitoringRegisters.begin());
        if (OnMonitoring)
            OnMonitoring();
    }
    if (is(RegisterAddresses.Shift, 2 * OutputCount)) {
        floats(Shift);
        if (OnCalibration)
            OnCalibration();
    }
    if (is(RegisterAddresses.Coef, 2 * OutputCount))
        floats(Coef);   // the offsets' reply, queued after this one, refreshes the view
    if (is(RegSerialNumber, 2))
        SerialNumberRead(w[0], w[1]);
    if (is(RegisterAddresses.Interface, 2)) {
        PortSpeed = w[0];
        PortAddress = w[1];
    }
    if (is(RegisterAddresses.PortSwDelay, 1)) {
        PortSwDelay = w[0];
        if (OnConfiguration)
            OnConfiguration();
    }
    if (is(RegisterAddresses.SafeState, SafeStateCount)) {
        std::copy_n(w.begin(), OutputCount, SafeCurrent.begin());
        SafeTimerEnabled = w[4];
        SafeTimeout = w[5];
        if (OnConfiguration)
            OnConfiguration();
    }
}

void TDevicePlc2AO4::ProcessWrite(const TConnectionQueueElement &write)
{
    TDevicePlc2AnalogOutput::ProcessWrite(write);
    for (const auto &blocks : {ConfigurationBlocks(), CalibrationBlocks()})
        for (const TRegisterBlock &block : blocks)
            if (write.Address == block.Address && write.Count == block.Count) {
                ProcessReply(write);
                TakenFromWrite(write);
            }
}

bool TDevicePlc2AO4::WriteConfiguration()
{
    return WriteInterface()
        && EnqueueWrite(RegisterAddresses.SafeState, {SafeCurrent[0], SafeCurrent[1], SafeCurrent[2], SafeCurrent[3],
                                                      SafeTimerEnabled, SafeTimeout})
        && EnqueueWrite(RegStore, StoreCommand);
}

bool TDevicePlc2AO4::WriteCalibration()
{
    const auto words = [](const std::array<float, OutputCount> &values) {
        std::vector<uint16_t> result;
        for (float v : values) {
            const auto pair = FloatWords(v);
            result.insert(result.end(), pair.begin(), pair.end());
        }
        return result;
    };
    return WriteSerialNumber() && EnqueueWrite(RegisterAddresses.Coef, words(Coef))
        && EnqueueWrite(RegisterAddresses.Shift, words(Shift)) && EnqueueWrite(RegStore, StoreCommand);
}

std::vector<TRegisterBlock> TDevicePlc2AO4::FileBlocks(TDeviceFileKind kind) const
{
    switch (kind) {
    case TDeviceFileKind::Configuration: return {{RegisterAddresses.Interface, 2}, {RegisterAddresses.PortSwDelay, 1}};
    case TDeviceFileKind::Calibration: return {{RegisterAddresses.Coef, 2 * OutputCount}, {RegisterAddresses.Shift, 2 * OutputCount}};
    case TDeviceFileKind::Monitoring: return {{RegisterAddresses.SetPoint[0], 2 * OutputCount}};
    }
    return {};
}

QString TDevicePlc2AO4::TemperatureWordText(uint16_t word)
{
    // Integer arithmetic on the hundredths: three significant digits, halves away from zero.
    int32_t hundredths = static_cast<int16_t>(word);
    const int32_t magnitude = std::abs(hundredths);
    const int32_t step = magnitude >= 10000 ? 100 : magnitude >= 1000 ? 10 : 1;
    const int32_t rounded = (magnitude + step / 2) / step * step;
    hundredths = hundredths < 0 ? -rounded : rounded;
    return UiFixedText(hundredths / 100.0, 2);
}

QString TDevicePlc2AO4::TemperatureText(int index) const
{
    if (index < 0 || index > OutputCount)
        return {};
    return TemperatureWordText(MonitoringRegisters[size_t(RegTemperatures - RegisterAddresses.Monitoring + index)]);
}

void TDevicePlc2AO4::SaveConfigurationXml(TDeviceElement section)
{
    SaveInterfaceXml(section);
}

bool TDevicePlc2AO4::LoadConfigurationXml(QDomElement section)
{
    // The file carries the interface only; the safe states stay as the module gave them, or unknown.
    SetInterface(InterfaceXml(section));
    if (OnConfiguration)
        OnConfiguration();
    return true;
}

void TDevicePlc2AO4::SaveCalibrationXml(TDeviceElement section)
{
    for (size_t i = 0; i < OutputCount; ++i) {
        TDeviceElement element = section.AppendElement(QStringLiteral("Calibrs"));
        element.SetAttribute(QStringLiteral("portID"), QString::number(i));
        element.AppendTextElement(QStringLiteral("Coef"), FileNumberText(Coef[i]));
        element.AppendTextElement(QStringLiteral("Shift"), FileNumberText(Shift[i]));
        element.AppendTextElement(QStringLiteral("View_4mA_Value"), View4mAValue[i]);
        element.AppendTextElement(QStringLiteral("View_20mA_Value"), View20mAValue[i]);
    }
}

bool TDevicePlc2AO4::LoadCalibrationXml(QDomElement section)
{
    auto coef = Coef;
    auto shift = Shift;
    auto view4 = View4mAValue;
    auto view20 = View20mAValue;
    const auto text = [](const QDomElement &parent, const QString &name) { return FileChildText(parent, name); };
    // The readings are the table's own texts, with ',' as decimal separator.
    const auto reading = [&text](const QDomElement &parent, const QString &name) {
        const auto value = ParseUiNumber(text(parent, name).trimmed());
        if (!value)
            throw EDeviceFileError(QStringLiteral("%1: не число").arg(name).toStdString());
        return UiFixedText(*value, 6);
    };
    TFileElementLimit limit(QStringLiteral("Calibrs"), OutputCount);
    for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("Calibrs"))
            continue;
        limit.Take();
        const size_t p = FileIndex(child, QStringLiteral("portID"), OutputCount);
        // Both go to the module with the next adjustment write.
        const QString coefField = QStringLiteral("AO%1 Coef").arg(p + 1);
        const QString shiftField = QStringLiteral("AO%1 Shift").arg(p + 1);
        coef[p] = FileFinite(FileSingle(text(child, QStringLiteral("Coef")), coefField), coefField);
        shift[p] = FileFinite(FileSingle(text(child, QStringLiteral("Shift")), shiftField), shiftField);
        view4[p] = reading(child, QStringLiteral("View_4mA_Value"));
        view20[p] = reading(child, QStringLiteral("View_20mA_Value"));
        TakenFromFile(static_cast<uint16_t>(RegisterAddresses.Coef + 2 * p), 2);
        TakenFromFile(static_cast<uint16_t>(RegisterAddresses.Shift + 2 * p), 2);
    }
    Coef = coef;
    Shift = shift;
    View4mAValue = view4;
    View20mAValue = view20;
    if (OnReadingsLoaded)
        OnReadingsLoaded();
    return true;
}
