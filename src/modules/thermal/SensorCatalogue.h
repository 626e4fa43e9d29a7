#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// One sensor type a thermal input channel can be set to. The channel's sensor-type register holds
// the entry's index, which is also the item index of the window's sensor-type lists.
struct SensorCatalogueEntry
{
    QString Name;
    uint8_t InputKind = 0;      // 0 voltage input, 1 resistance input
    QString Unit;               // unit of the channel's main value
    bool IsTemperature = true;  // false for the three linear ranges
};

enum : uint8_t { SensorInputVoltage = 0, SensorInputResistance = 1 };

constexpr int SensorCatalogueSize = 40;

// The 40 sensor types: 13 thermocouples (0-12), 24 resistance thermometers (13-36), 3 linear ranges.
const std::array<SensorCatalogueEntry, SensorCatalogueSize> &SensorCatalogue();

// The entry of a register value, or null for a value the catalogue does not know (a module or a
// file may hold one).
const SensorCatalogueEntry *SensorCatalogueEntryAt(int index);

// The names in index order, for filling a sensor-type list.
QStringList SensorCatalogueNames();
