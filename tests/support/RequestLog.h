#pragma once

// The simulated module's request log as short texts that tests compare with expected lists.

#include "SimulatedModule.h"
#include "link/thrConnectionInterface.h"

#include <QStringList>
#include <QTimer>

#include <vector>

// Every request but the reads (function 3), in order, as "fn@address[v1,v2,...]".
QStringList Writes(const SimulatedModule &module);

// Milliseconds between the simulated module's receipt of the first request matching `from` and of the
// first one after it matching `to`, by the module's own clock (a pause the program keeps, measured
// where the module sees it, however late the test looks); -1 when either is not in the log.
qint64 ReceivedApartMs(const SimulatedModule &module, const SimulatedModule::Match &from,
                       const SimulatedModule::Match &to);

// The requests of one tick of a window's poll timer, alone. On a busy machine a tick's reads may
// still be queued when the next tick comes; so the timer is held until everything queued before has
// been served (a marker read through `link` has come), fires once, and then runs on as before. The
// tick ends with a request matching `end`. Empty when it has not ended within timeoutMs.
std::vector<SimulatedModule::Request> OneTick(QTimer &updater, TConnectionInterface &link,
                                              const SimulatedModule &module, const SimulatedModule::Match &end,
                                              int timeoutMs = 20000);
