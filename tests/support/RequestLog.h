#pragma once

// The simulated module's request log as short texts that tests compare with expected lists.

#include "SimulatedModule.h"
#include "link/thrConnectionInterface.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <vector>

// Every request but the reads (function 3), in order, as "fn@address[v1,v2,...]".
QStringList Writes(const SimulatedModule &module);

// Milliseconds between the simulated module's receipt of the first request matching `from` and of the
// first one after it matching `to`, by the module's own clock (a pause the program keeps, measured
// where the module sees it, however late the test looks); -1 when either is not in the log.
qint64 ReceivedApartMs(const SimulatedModule &module, const SimulatedModule::Match &from,
                       const SimulatedModule::Match &to);

// Milliseconds from `since` (a steady-clock time the test took before setting the program off) to the
// module's receipt of the first request after it matching `to`; -1 when there is none. A pause the
// program starts inside what the test set off is measured from a time no later than its start, however
// late the module sees the program's first request.
qint64 ReceivedMsAfter(const SimulatedModule &module, std::chrono::steady_clock::time_point since,
                       const SimulatedModule::Match &to);

// Enqueues a marker read of `marker` on the link and waits until the module has received it: it has
// then received every command queued before. False when the link refused it or the time ran out.
bool AllReceived(TConnectionInterface &link, const SimulatedModule &module, uint16_t marker = 1000,
                 int timeoutMs = 20000);

// Enqueues a read of `marker` on the link and waits until the link has told its end: every command
// queued before has ended and its reply or failure has reached the window (a page shows what they
// brought). False when the link refused it or the time ran out.
bool AllAnswered(TConnectionInterface &link, uint16_t marker = 1000, int timeoutMs = 20000);

// AllAnswered until, in two rounds running, the module got nothing but the marker and the reads it had
// got in an earlier round (a poll's, asked again on every tick): a read queued when another's answer
// came (a runner's next step, the sub-ranges after 54) has ended too. False after `rounds` rounds, or
// when a marker is not answered; the caller says what it waited for.
bool AllSettled(TConnectionInterface &link, const SimulatedModule &module, int rounds = 20);

// The requests of one tick of a window's poll timer, alone. On a busy machine a tick's reads may
// still be queued when the next tick comes; so the timer is held until everything queued before has
// been served (a marker read through `link` has come), fires once, and then runs on as before. The
// tick ends with a request matching `end`. Empty when it has not ended within timeoutMs.
std::vector<SimulatedModule::Request> OneTick(QTimer &updater, TConnectionInterface &link,
                                              const SimulatedModule &module, const SimulatedModule::Match &end,
                                              int timeoutMs = 20000);
