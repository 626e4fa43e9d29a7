/*
 * Turns a sensor-type number into its name, input kind and unit. One constant table serves both
 * the checked lookup and the name list, so a list position and a register value always mean the
 * same sensor. Position is the key: inserting or reordering entries would change the meaning of
 * numbers already held in modules and files, so the order must stay.
 */
#include "modules/thermal/SensorCatalogue.h"

namespace {

SensorCatalogueEntry Thermocouple(const char16_t *name)
{
    return {QString::fromUtf16(name), SensorInputVoltage, QStringLiteral("°C"), true};
}

SensorCatalogueEntry Thermometer(const char16_t *name)
{
    return {QString::fromUtf16(name), SensorInputResistance, QStringLiteral("°C"), true};
}

} // namespace

// Built on the first call and kept until exit, so pointers to its entries stay valid. Too few
// initialisers would still compile and leave blank entries at the end.
const std::array<SensorCatalogueEntry, SensorCatalogueSize> &SensorCatalogue()
{
    // Cyrillic П, М, Н, м, В below; Pt, Cu, Ni and the thermocouple letters are Latin.
    static const std::array<SensorCatalogueEntry, SensorCatalogueSize> table{{
        Thermocouple(u"R"), Thermocouple(u"S"), Thermocouple(u"B"), Thermocouple(u"L"), Thermocouple(u"E"),
        Thermocouple(u"K"), Thermocouple(u"N"), Thermocouple(u"J"), Thermocouple(u"T"), Thermocouple(u"M"),
        Thermocouple(u"A1"), Thermocouple(u"A2"), Thermocouple(u"A3"),
        Thermometer(u"Pt 10"), Thermometer(u"Pt 50"), Thermometer(u"Pt 100"), Thermometer(u"Pt 200"),
        Thermometer(u"Pt 500"), Thermometer(u"Pt 1000"),
        Thermometer(u"10П"), Thermometer(u"46П"), Thermometer(u"50П"), Thermometer(u"100П"),
        Thermometer(u"500П"), Thermometer(u"1000П"),
        Thermometer(u"10М"), Thermometer(u"50М"), Thermometer(u"53М"), Thermometer(u"100М"),
        Thermometer(u"Cu 10"), Thermometer(u"Cu 50"), Thermometer(u"Cu 100"),
        Thermometer(u"100Н (Ni 100)"), Thermometer(u"120Н (Ni 120)"), Thermometer(u"200Н (Ni 200)"),
        Thermometer(u"500Н (Ni 500)"), Thermometer(u"1000Н (Ni 1000)"),
        {QStringLiteral("Напряжение -80..80 мВ"), SensorInputVoltage, QStringLiteral("мВ"), false},
        {QStringLiteral("Сопротивление 0..1000 Ом"), SensorInputResistance, QStringLiteral("Ом"), false},
        {QStringLiteral("Сопротивление 0..2100 Ом"), SensorInputResistance, QStringLiteral("Ом"), false},
    }};
    return table;
}

const SensorCatalogueEntry *SensorCatalogueEntryAt(int index)
{
    // The index comes unchecked from outside: 39 is the last accepted, while -1 and 40 give null,
    // which callers must test for.
    if (index < 0 || index >= SensorCatalogueSize)
        return nullptr;
    return &SensorCatalogue()[size_t(index)];
}

QStringList SensorCatalogueNames()
{
    QStringList names;
    for (const SensorCatalogueEntry &entry : SensorCatalogue())
        names << entry.Name;
    return names;
}
