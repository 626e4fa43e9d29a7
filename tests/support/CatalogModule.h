#pragma once

// What the simulated module of a catalog test holds before a window reads it: runs of words, none of
// them a model's initial value; and the rows of a test that takes every window of the catalog.

#include "SimulatedModule.h"

#include "device/ModuleCatalog.h"

#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

struct THeld
{
    uint16_t Address;
    std::vector<uint16_t> Words;
};

inline std::vector<THeld> operator+(std::vector<THeld> a, const std::vector<THeld> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The interface as a user sets it: 57600 baud (code 7, the list's 7th item), address 17, a response
// delay of 10 ms (register 124, 220 on the AI-8).
inline std::vector<THeld> Interface(uint16_t delayRegister = 124)
{
    return {{8, {7, 17}}, {delayRegister, {10}}};
}

inline std::vector<uint16_t> Repeated(int count, uint16_t word)
{
    return std::vector<uint16_t>(size_t(count), word);
}

// A controller's configuration block (200, 100 words): input modes 1, 2, 3, 0, … and scales -2.5·n to
// 150 + n, none of them round.
inline std::vector<uint16_t> ControllerConfiguration()
{
    std::vector<uint16_t> block(100, 0);
    for (int i = 0; i < 8; ++i) {
        block[size_t(i)] = uint16_t((i + 1) % 4);
        const std::vector<uint16_t> low = FloatWords(-2.5f * float(i + 1)), high = FloatWords(150.0f + float(i));
        std::copy(low.begin(), low.end(), block.begin() + 40 + 2 * i);
        std::copy(high.begin(), high.end(), block.begin() + 56 + 2 * i);
    }
    return block;
}

// A word the module holds of its adjustment data or readings: as the high word of a float 2.75 to
// 3.75, of a double 16 to 256, never round; as an integer 16432 to 16495.
inline uint16_t Pattern(uint16_t address)
{
    return uint16_t(0x4030 + address % 0x40);
}

// A module ID as a test row names it: 0x0101.
inline QString IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0'));
}

// The rows of a data function, one per window of the catalog (a form and a model), named by its
// module ID, in the column "moduleId".
inline void CatalogWindowRows()
{
    QTest::addColumn<int>("moduleId");
    for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows())
        if (row.CreateForm && row.CreateModel)
            QTest::newRow(qPrintable(IdText(row.ModuleId))) << int(row.ModuleId);
}
