#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One sensor type checked by the automatic verification of a thermal input module, with its five
// test signals (mV for signal kind 1, ohms for signal kind 3), lowest first.
struct ThermalVerificationRange
{
    QString PrintedName;
    bool Jumper = false;            // points above 1100 ohms: the high resistance range (jumper 2-3)
    int32_t CatalogueIndex = 0;     // index into SensorCatalogue()
    int32_t SignalKind = 1;         // 1 voltage, 3 resistance
    bool IsTemperature = true;
    std::array<double, 5> Points{};
};

enum : int32_t { VerificationSignalVoltage = 1, VerificationSignalResistance = 3 };

constexpr int ThermalVerificationRangeCount = 40;

// Resistance thermometers, then thermocouples, then the linear ranges; addressed by row 0 to 39.
const std::array<ThermalVerificationRange, ThermalVerificationRangeCount> &ThermalVerificationRanges();
