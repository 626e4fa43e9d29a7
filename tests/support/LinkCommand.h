#pragma once

// Link commands written as short texts, so a test table reads as the sequence it enqueues:
//   "r8@0"         reads 8 registers from 0
//   "w2@1098=7,8"  writes 7 and 8 from 1098
//   "w2@0"         writes 2 registers from 0 with the words 100, 101, ...

#include "link/thrConnectionInterface.h"

#include <QString>

// Enqueues the command on the link and returns what the link's enqueue returned; `replyId` gets the Id
// of the command whose event answers it (its own, or a covering read's). A malformed command, or a
// write whose word count differs from its register count, ends the test program.
bool Enqueue(TConnectionInterface &link, const QString &command, uint64_t *replyId = nullptr);
