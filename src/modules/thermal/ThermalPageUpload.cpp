/*
 * Queues a whole upload on one command sequence before it starts, each page with its own select,
 * write and read-back. Page follows the run through callbacks placed between the pages, so the
 * final handler can name the page a failure belongs to. Active outlasts the run and falls only
 * with Release.
 */
#include "modules/thermal/ThermalPageUpload.h"

#include <algorithm>
#include <cmath>

namespace {

// A module may keep a page value in single precision: what comes back is what was written up to
// that rounding.
bool SameValue(double written, double read)
{
    // Equality comes first because it also settles equal infinities, whose difference is NaN. The
    // allowance is relative: a written 2000 may come back up to 0.002 away.
    return read == written || std::fabs(read - written) <= 1e-6 * std::max(std::fabs(written), std::fabs(read));
}

} // namespace

TThermalPageUpload::TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages,
                                       int pauseMs)
    : Link(std::move(link)), Pages(pages), PauseMs(pauseMs)
{
}

void TThermalPageUpload::Start()
{
    constexpr auto &Reg = TDevicePlc2TP::RegisterAddresses;
    for (int p = 1; p <= AdjustmentStepCount; ++p) {
        std::vector<uint16_t> words;
        for (float value : Pages[size_t(p - 1)])
            AppendDoubleWords(words, double(value));
        // Page 1 is set and announced directly before the run starts, so only the later pages need
        // this step.
        if (p > 1)
            Run.Call([this, p] {
                Page = p;
                if (OnProgress)
                    OnProgress(p);
                return QString();
            });
        Run.Write(Reg[TDevicePlc2TP::BlockPageSelect], {uint16_t(p)}, QStringLiteral("выбор страницы"))
            .Pause(PauseMs)
            .Write(Reg[TDevicePlc2TP::BlockPage], words, QStringLiteral("запись страницы"))
            .Pause(PauseMs)
            .Read(Reg[TDevicePlc2TP::BlockPage], TDevicePlc2TP::PageRegisterCount,
                  [words](const TConnectionQueueElement &reply) {
                      // A short reply fails before anything is unpacked from it.
                      bool same = reply.Data.size() >= words.size();
                      for (size_t at = 0; same && at + 4 <= words.size(); at += 4)
                          same = SameValue(DoubleFromWords(words.data() + at), DoubleFromWords(reply.Data.data() + at));
                      return same ? QString() : QStringLiteral("прочитано не то, что записано");
                  },
                  QStringLiteral("проверка страницы"));
    }
    Page = 1;
    Active = true;
    if (OnProgress)
        OnProgress(Page);
    // Started once, with the link of its model.
    Run.Start(Link, [this](const TCommandSequence::TResult &result) {
        if (OnWritten)
            OnWritten(result.Ok ? 0 : Page, result.Ok ? QString() : result.Step + QStringLiteral(": ") + result.Reason);
    });
}
