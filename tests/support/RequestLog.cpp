/*
 * Turns the simulated module's request log into texts, time gaps and waits for a test to check.
 * The waits rest on queue order: a read of a marker address, queued last, shows by its arrival or
 * its end how far the commands before it have come. AllSettled repeats AllAnswered and looks at
 * what the log gained in each round; OneTick uses AllReceived to drain the queue before it fires
 * the timer.
 */
#include "RequestLog.h"

#include "EventWait.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <utility>

QStringList Writes(const SimulatedModule &module)
{
    QStringList lines;
    for (const SimulatedModule::Request &r : module.Requests()) {
        if (r.Function == 3)
            continue;
        QStringList values;
        for (uint16_t v : r.Values)
            values << QString::number(v);
        // Function 16 writing 1 and 2 at address 200 gives "16@200[1,2]"; a request without values
        // ends in "[]".
        lines << QStringLiteral("%1@%2[%3]").arg(r.Function).arg(r.Address).arg(values.join(QLatin1Char(',')));
    }
    return lines;
}

qint64 ReceivedApartMs(const SimulatedModule &module, const SimulatedModule::Match &from,
                       const SimulatedModule::Match &to)
{
    const std::vector<SimulatedModule::Request> log = module.Requests();
    const auto first = std::find_if(log.begin(), log.end(), from);
    if (first == log.end())
        return -1;
    // Starting one past the first match keeps a request that fits both matchers from being paired
    // with itself.
    const auto then = std::find_if(first + 1, log.end(), to);
    if (then == log.end())
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(then->Received - first->Received).count();
}

qint64 ReceivedMsAfter(const SimulatedModule &module, std::chrono::steady_clock::time_point since,
                       const SimulatedModule::Match &to)
{
    const std::vector<SimulatedModule::Request> log = module.Requests();
    const auto then = std::find_if(log.begin(), log.end(),
                                   [&](const SimulatedModule::Request &r) { return r.Received >= since && to(r); });
    if (then == log.end())
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(then->Received - since).count();
}

bool AllReceived(TConnectionInterface &link, const SimulatedModule &module, uint16_t marker, int timeoutMs)
{
    // Taken before the marker is queued, so an earlier marker read still in the log is not
    // mistaken for this one.
    const size_t before = module.Requests().size();
    if (!link.ReadRegisters(marker, 1))
        return false;
    return WaitFor(
        [&] {
            const std::vector<SimulatedModule::Request> log = module.Requests();
            return std::any_of(log.begin() + std::ptrdiff_t(std::min(before, log.size())), log.end(),
                               SimulatedModule::Read(marker, 1));
        },
        timeoutMs);
}

bool AllAnswered(TConnectionInterface &link, uint16_t marker, int timeoutMs)
{
    // The flag is shared because the end may be told after a timed-out wait has returned; the
    // callback's copy keeps it alive.
    auto ended = std::make_shared<bool>(false);
    return link.AddCommand(TConnectionQueueElement::Read(marker, 1), nullptr, [ended](const TCommandEnd &) { *ended = true; })
        && WaitFor([&] { return *ended; }, timeoutMs);
}

bool AllSettled(TConnectionInterface &link, const SimulatedModule &module, int rounds)
{
    // A request the module got before a round may be answered only during it, and what its answer
    // sets off is queued behind that round's marker: the next round shows it. A read asked in an
    // earlier round and asked again is a poll's, which goes on as long as the page shows.
    std::set<std::pair<uint16_t, uint16_t>> polled;
    constexpr uint16_t marker = 1000;
    int quiet = 0;
    for (int round = 0; round < rounds && quiet < 2; ++round) {
        const size_t before = module.Requests().size();
        if (!AllAnswered(link, marker))
            return false;
        const std::vector<SimulatedModule::Request> log = module.Requests();
        bool news = false;
        for (size_t i = std::min(before, log.size()); i < log.size(); ++i) {
            const SimulatedModule::Request &r = log[i];
            if (r.Function == 3 && r.Address == marker && r.Count == 1)
                continue;
            // The insert stands before news so that it runs for a read even once news is true;
            // otherwise a read logged after a write would go unrecorded and count as new in the
            // next round.
            news = r.Function != 3 || polled.insert({r.Address, r.Count}).second || news;
        }
        // A poll reading 10+4 in each round is news in round 1 and known in rounds 2 and 3, so the
        // third round ends the loop.
        quiet = news ? 0 : quiet + 1;
    }
    return quiet == 2;
}

std::vector<SimulatedModule::Request> OneTick(QTimer &updater, TConnectionInterface &link,
                                              const SimulatedModule &module, const SimulatedModule::Match &end,
                                              int timeoutMs)
{
    // The first request at or after `from` that matches, or -1.
    const auto find = [&module](size_t from, const SimulatedModule::Match &match) {
        const std::vector<SimulatedModule::Request> log = module.Requests();
        for (size_t i = from; i < log.size(); ++i)
            if (match(log[i]))
                return std::ptrdiff_t(i);
        return std::ptrdiff_t(-1);
    };
    const int interval = updater.interval();
    const bool active = updater.isActive();
    updater.stop();
    if (!AllReceived(link, module, 1000, timeoutMs))
        return {};
    const size_t from = module.Requests().size();
    updater.setSingleShot(true);
    updater.start(0);
    const bool ended = WaitFor([&] { return find(from, end) >= 0; }, timeoutMs);
    updater.setSingleShot(false);
    // start(0) has set the interval to 0, so the saved one goes back before the plain start() that
    // uses it, also when the tick did not end in time.
    updater.setInterval(interval);
    if (active)
        updater.start();
    if (!ended)
        return {};
    const std::vector<SimulatedModule::Request> log = module.Requests();
    // The matching request is included: with from 12 and the match at index 15, entries 12 to 15
    // are returned.
    return {log.begin() + std::ptrdiff_t(from), log.begin() + find(from, end) + 1};
}
