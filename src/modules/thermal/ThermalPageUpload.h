#pragma once

#include "link/CommandSequence.h"
#include "modules/thermal/DevicePlcTP.h"

#include <QString>

#include <functional>
#include <memory>

// Writes the eleven pages of an adjustment file into a thermal module, page by page, on one runner:
// the page select (register 65 := p), a pause, the 32 page registers from 66, a pause, and a
// read-back of the page, matched to its own read, that must return what was written (up to
// single-precision rounding). Each pause counts from the module's acknowledgement of the command
// before it. A command that ends without an answer, or a page that comes back otherwise, ends the
// upload: nothing follows it, as a page write after a failed select would land in another page. The
// upload holds the pages from Start until its owner releases it (once the owner has selected the
// page the window shows again).
class TThermalPageUpload
{
public:
    TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages, int pauseMs);
    TThermalPageUpload(const TThermalPageUpload &) = delete;
    TThermalPageUpload &operator=(const TThermalPageUpload &) = delete;

    std::function<void(int page)> OnProgress;
    // Called once the run is over: 0 when every page was written and checked, else the page it
    // ended at, with the step that failed and why.
    std::function<void(int failedPage, const QString &why)> OnWritten;

    // Once; the link is the model's own.
    void Start();
    bool Running() const { return Active; }
    void Release() { Active = false; }

private:
    std::shared_ptr<TConnectionInterface> Link;
    TCalibrationPageStore Pages;
    int PauseMs;
    int Page = 0;           // the page being written
    bool Active = false;
    TCommandSequence Run;
};
