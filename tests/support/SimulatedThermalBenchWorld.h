#pragma once

// The laboratory of the thermal verification: a simulated thermal input module on Modbus TCP beside
// the bench world's test bench and KM300. The circuit the bench assembled brings the KM300's
// millivolts (with the circuit's polarity) or the resistance the operator dialled to one channel;
// the module reports that value and, for a sensor type with a temperature scale, the temperature
// interpolated between the protocol's nominal points (exact at the points).
//
//   TSimulatedThermalBenchWorld world;
//   world.Lab.Attach(instruments);
//   world.Dialled = 18.52;      // what the operator set on the resistance box

#include "SimulatedBenchWorld.h"

#include "modules/thermal/ThermalVerificationRanges.h"
#include "platform/ProtocolLayout.h"

class TSimulatedThermalBenchWorld
{
public:
    static constexpr uint16_t ModuleId = 0x0701;
    static constexpr std::array<uint8_t, 4> VoltageCircuits{0x18, 0x19, 0x1C, 0x1E};
    static constexpr std::array<uint8_t, 4> ResistanceCircuits{0x08, 0x09, 0x0C, 0x0E};
    static constexpr uint16_t RegSensorType = 11, RegTemperature = 17, RegVoltage = 33, RegResistance = 49;
    static constexpr int LinearMillivolts = 37;

    TSimulatedBenchWorld Lab;
    SimulatedModule Module;
    double Dialled = 0.0;
    double TemperatureShift = 0.0;      // a module that reads this many degrees high

    TSimulatedThermalBenchWorld()
    {
        Module.SetIdentification(ModuleId, 3000123, 0x01000203, 1);
        Module.SetRegisters(8, {2, 4});
        Module.SetRegister(124, 5);
        QObject::connect(&FUpdate, &QTimer::timeout, &FUpdate, [this] { Update(); });
        FUpdate.start(1);
    }

    bool IsValid() const { return Lab.IsValid() && Module.IsRunning(); }

    // Millivolts or ohms at channel c; nullopt when no circuit reaches it.
    std::optional<std::pair<bool, double>> Signal(int c) const
    {
        const std::optional<uint8_t> circuit = Lab.Circuit();
        if (!circuit)
            return std::nullopt;
        if ((*circuit & ~0x20) == VoltageCircuits[size_t(c)])
            return std::make_pair(true, (*circuit & 0x20) ? -Lab.KM300Output() : Lab.KM300Output());
        if ((*circuit & ~0x40) == ResistanceCircuits[size_t(c)])
            return std::make_pair(false, Dialled);
        return std::nullopt;
    }

    void Update()
    {
        for (int c = 0; c < 4; ++c) {
            const auto signal = Signal(c);
            const double mv = signal && signal->first ? signal->second : 0.0;
            const double ohm = signal && !signal->first ? signal->second : 0.0;
            const int type = Module.Register(uint16_t(RegSensorType + c));
            const double temperature = Temperature(type, signal ? signal->second : 0.0);
            Module.SetRegisters(uint16_t(RegTemperature + 2 * c), TSimulatedBenchWorld::FloatWords(float(temperature)));
            Module.SetRegisters(uint16_t(RegVoltage + 4 * c), TSimulatedBenchWorld::DoubleWords(mv));
            Module.SetRegisters(uint16_t(RegResistance + 4 * c), TSimulatedBenchWorld::DoubleWords(ohm));
        }
    }

    // The temperature of the sensor type (catalogue index) at value, linear between the points.
    double Temperature(int type, double value) const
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
            const double t = block.PointValues[i]
                             + (value - points[i]) * (block.PointValues[i + 1] - block.PointValues[i])
                                   / (points[i + 1] - points[i]);
            return t + TemperatureShift;
        }
        return value;
    }

private:
    QTimer FUpdate;
};
