#pragma once

// Register runs as a model's Unread and a refusal's text give them, for comparisons that show them.

#include "device/Device.h"

#include <QString>
#include <QStringList>

#include <vector>

// Every word of the blocks as runs in the blocks' order, a word right after the run before extending it.
inline std::vector<TRegisterBlock> MergedRuns(const std::vector<TRegisterBlock> &blocks)
{
    std::vector<TRegisterBlock> runs;
    for (const TRegisterBlock &block : blocks)
        for (uint32_t a = block.Address; a < uint32_t(block.Address) + block.Count; ++a)
            AddWord(runs, uint16_t(a));
    return runs;
}

// "address+count" of each run.
inline QString RunsText(const std::vector<TRegisterBlock> &runs)
{
    QStringList texts;
    for (const TRegisterBlock &run : runs)
        texts << QStringLiteral("%1+%2").arg(run.Address).arg(run.Count);
    return texts.join(u' ');
}
