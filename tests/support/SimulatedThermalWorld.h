#pragma once

// The laboratory of the thermal input modules in one piece, for their adjustment and verification:
// the simulated thermal module on Modbus TCP (its eleven coefficient pages behind the page-select
// register), the simulated test bench and a KM300 calibrator on a socat pty. A model joins them:
// the circuit the bench assembled brings the KM300's millivolts (with the circuit's polarity) or
// the resistance the operator dialled (OperatorResistance) to one channel, through per-channel gain
// and offset errors and the coefficients of the page shown (none shown: the module's own exact
// calibration). For a sensor type with a temperature scale the module also reports the temperature,
// interpolated between the thermal protocol's nominal points (exact at the points).
//
//   TSimulatedThermalWorld world(0x0701, TSimulatedThermalWorld::WorkModeAdjustment);
//   world.Errors[1].VoltageGain = 1.02;             // channel 2 reads 2 % high in millivolts
//   world.KM300Refusals = 4;                        // the next four set points are refused
//   ... connect the program to world.Module.Port(), world.Attach(instruments) ...
//
// Runs on the test's thread (the KM300 peer answers on its own thread; the module measures on its own).

#include "SimulatedLaboratory.h"

#include "modules/thermal/ThermalVerificationRanges.h"
#include "platform/ProtocolLayout.h"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

class TSimulatedThermalWorld : public TSimulatedLaboratory
{
public:
    static constexpr int Channels = 4;
    static constexpr uint32_t SerialNumber = 3000123;
    static constexpr uint16_t WorkModeConfiguration = 1;
    static constexpr uint16_t WorkModeAdjustment = 16;
    static constexpr std::array<uint8_t, Channels> VoltageCircuits{0x18, 0x19, 0x1C, 0x1E};
    static constexpr std::array<uint8_t, Channels> ResistanceCircuits{0x08, 0x09, 0x0C, 0x0E};
    static constexpr uint8_t NegativeBit = 0x20;     // on a voltage circuit: reversed polarity
    static constexpr uint8_t JumperBit = 0x40;       // on a resistance circuit: the high range
    static constexpr uint16_t RegSensorType = 11;
    static constexpr uint16_t RegTemperature = 17;   // floats, 2 registers per channel
    static constexpr uint16_t RegVoltage = 33;       // doubles, 4 registers per channel
    static constexpr uint16_t RegResistance = 49;
    static constexpr uint16_t RegPageSelect = 65;
    static constexpr uint16_t RegPage = 66;          // K1, B1, ... K4, B4 as doubles
    static constexpr uint16_t PageRegisters = 32;
    static constexpr uint16_t RegStore = 115;
    static constexpr int LinearMillivolts = 37;      // catalogue index of the linear millivolt range

    // How a channel's converter errs before its coefficients correct it.
    struct TErrors
    {
        double VoltageGain = 1.0;
        double VoltageOffset = 0.0;       // mV
        double ResistanceGain = 1.0;
        double ResistanceOffset = 0.0;    // Ω
    };
    std::array<TErrors, Channels> Errors{};
    std::atomic<double> OperatorResistance{0.0};   // Ω, as the operator set it

    explicit TSimulatedThermalWorld(uint16_t moduleId = 0x0701, uint16_t workMode = WorkModeAdjustment)
    {
        Module.SetIdentification(moduleId, SerialNumber, 0x01000203, workMode);
        Module.SetRegisters(8, {2, 4});          // 9600 baud, address 4
        Module.SetRegister(124, 5);
        Module.SetRegisterPages(RegPageSelect, RegPage, PageRegisters);
        for (uint16_t page = 1; page <= 11; ++page)
            Module.SetPageRegisters(page, PageWords(IdentityPage()));
        MeasureOnRead(true);
    }
    ~TSimulatedThermalWorld() override { MeasureOnRead(false); }

    static constexpr std::array<double, 8> IdentityPage() { return {1, 0, 1, 0, 1, 0, 1, 0}; }
    static std::vector<uint16_t> PageWords(const std::array<double, 8> &values)
    {
        std::vector<uint16_t> words;
        for (double value : values) {
            const std::vector<uint16_t> w = DoubleWords(value);
            words.insert(words.end(), w.begin(), w.end());
        }
        return words;
    }
    // K1, B1, ... K4, B4 of a page (1..11) as the module holds it.
    std::array<double, 8> Page(uint16_t page) const
    {
        const std::vector<uint16_t> w = Module.PageRegisters(page);
        std::array<double, 8> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = DoubleFromWords(w, 4 * i);
        return values;
    }

    // What the module reports for channel (0-based) fed with value, by the coefficients of page.
    double Reading(const std::array<double, 8> &page, int channel, double value, bool ohms) const
    {
        return Reading(Errors[size_t(channel)], page, channel, value, ohms);
    }
    static double Reading(const TErrors &e, const std::array<double, 8> &page, int channel, double value, bool ohms)
    {
        const double raw = ohms ? e.ResistanceGain * value + e.ResistanceOffset : e.VoltageGain * value + e.VoltageOffset;
        return (raw + page[size_t(2 * channel + 1)]) * page[size_t(2 * channel)];
    }

    // Millivolts (first true) or ohms at channel c; nullopt when no circuit reaches it.
    std::optional<std::pair<bool, double>> Signal(int c) const
    {
        const std::optional<uint8_t> circuit = Circuit();
        if (!circuit)
            return std::nullopt;
        const uint8_t code = *circuit;
        if ((code & ~NegativeBit) == VoltageCircuits[size_t(c)])
            return std::make_pair(true, (code & NegativeBit) ? -KM300Output() : KM300Output());
        if ((code & ~JumperBit) == ResistanceCircuits[size_t(c)])
            return std::make_pair(false, OperatorResistance.load());
        return std::nullopt;
    }

    // The temperature of the sensor type (catalogue index) at value, linear between the points.
    static double Temperature(int type, double value)
    {
        if (type == LinearMillivolts)
            return value;
        const auto &stages = ThermalVerificationRanges();
        for (size_t k = 0; k < stages.size(); ++k) {
            if (stages[k].CatalogueIndex != type || !stages[k].IsTemperature)
                continue;
            const auto &points = stages[k].Points;
            const auto &block = ProtocolLayout::Thermal::BlockTable[k];
            size_t i = 0;
            while (i + 2 < points.size() && value > points[i + 1])
                ++i;
            return block.PointValues[i]
                   + (value - points[i]) * (block.PointValues[i + 1] - block.PointValues[i]) / (points[i + 1] - points[i]);
        }
        return value;
    }

protected:
    void TakeInputs() override { FErrors = Errors; }

    // The measured registers from the circuit, the sources and the page shown now.
    void Measure() override
    {
        const uint16_t shown = Module.Register(RegPageSelect);
        const std::array<double, 8> page = shown >= 1 && shown <= 11 ? Page(shown) : IdentityPage();
        for (int c = 0; c < Channels; ++c) {
            const auto signal = Signal(c);
            const TErrors &e = FErrors[size_t(c)];
            const double millivolts = Reading(e, page, c, signal && signal->first ? signal->second : 0.0, false);
            const double ohms = Reading(e, page, c, signal && !signal->first ? signal->second : 0.0, true);
            const int type = Module.Register(uint16_t(RegSensorType + c));
            const double temperature = Temperature(type, signal && !signal->first ? ohms : millivolts);
            Module.SetRegisters(uint16_t(RegTemperature + 2 * c), FloatWords(float(temperature)));
            Module.SetRegisters(uint16_t(RegVoltage + 4 * c), DoubleWords(millivolts));
            Module.SetRegisters(uint16_t(RegResistance + 4 * c), DoubleWords(ohms));
        }
    }

private:
    std::array<TErrors, Channels> FErrors{};   // Errors as last taken
};
