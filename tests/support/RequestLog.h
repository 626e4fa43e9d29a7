#pragma once

// The simulated module's request log as short texts that tests compare with expected lists.

#include "SimulatedModule.h"

#include <QStringList>

// Every request but the reads (function 3), in order, as "fn@address[v1,v2,...]".
QStringList Writes(const SimulatedModule &module);
