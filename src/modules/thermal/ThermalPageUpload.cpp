#include "modules/thermal/ThermalPageUpload.h"

#include <algorithm>
#include <cmath>

TThermalPageUpload::TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages,
                                       std::function<int()> finalPage, int pauseMs, int replyTimeoutMs)
    : Link(std::move(link)), Pages(pages), FinalPage(std::move(finalPage)), PauseMs(pauseMs), ReplyTimeoutMs(replyTimeoutMs)
{
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TThermalPageUpload::OnTimer);
    Watch.setInterval(WatchMs);
    connect(&Watch, &QTimer::timeout, this, &TThermalPageUpload::OnWatch);
}

void TThermalPageUpload::Start()
{
    Page = 1;
    Failure.clear();
    Active = true;
    Select();
}

void TThermalPageUpload::Wait(StepKind next, int milliseconds)
{
    Watch.stop();
    Step = next;
    Timer.start(milliseconds);
}

void TThermalPageUpload::Await(StepKind step, uint64_t command)
{
    Step = step;
    Pending = command;
    Watch.start();
}

void TThermalPageUpload::Select()
{
    if (OnProgress)
        OnProgress(Page);
    uint64_t id = 0;
    const uint16_t page = uint16_t(Page);
    if (!Link || !Link->WriteRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPageSelect], 1, &page, &id))
        return Fail();
    Await(SelectSent, id);
}

void TThermalPageUpload::WritePage()
{
    Expected.clear();
    for (float value : Pages[size_t(Page - 1)])
        AppendDoubleWords(Expected, double(value));
    uint64_t id = 0;
    if (!Link->WriteRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], uint16_t(Expected.size()),
                              Expected.data(), &id))
        return Fail();
    Await(PageSent, id);
}

void TThermalPageUpload::ReadBack()
{
    uint64_t id = 0;
    if (!Link->ReadRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], TDevicePlc2TP::PageRegisterCount,
                             &id))
        return Fail();
    Await(ReadQueued, id);
}

void TThermalPageUpload::TakeWrite(const TConnectionQueueElement &write)
{
    if (write.Id != Pending)
        return;
    // Each pause is the module's own: it starts once the module has acknowledged the command.
    if (Step == SelectSent)
        Wait(AfterSelect, PauseMs);
    else if (Step == PageSent)
        Wait(AfterWrite, PauseMs);
    else if (Step == FinalSelectSent)
        Wait(AfterFinalSelect, TDevicePlc2TP::PageSelectPauseMs);
}

void TThermalPageUpload::OnWatch()
{
    if (!Link)
        return;
    // The read-back's time-out runs from when the link sends it, not behind the commands before it.
    if (Step == ReadQueued && Link->Taken(Pending) && !Link->Finished(Pending)) {
        Step = WaitCheck;
        Timer.start(ReplyTimeoutMs);
        return;
    }
    // Over without an acknowledgement or a reply: refused, timed out or dropped with the queue. No
    // further command may follow it: a page written after a failed select lands in another page.
    if (!Link->Finished(Pending))
        return;
    Watch.stop();
    Timer.stop();
    if (Step == FinalSelectSent)
        return Finish(false, Failure.isEmpty() ? FailureText() : Failure);
    Fail();
}

namespace {

// A module may keep a page value in single precision: what comes back is what was written up to
// that rounding.
bool SameValue(double written, double read)
{
    return read == written || std::fabs(read - written) <= 1e-6 * std::max(std::fabs(written), std::fabs(read));
}

} // namespace

bool TThermalPageUpload::TakeReply(const TConnectionQueueElement &reply)
{
    if ((Step != ReadQueued && Step != WaitCheck) || reply.Id != Pending)
        return false;
    Watch.stop();
    Timer.stop();
    bool same = reply.Data.size() >= Expected.size();
    for (size_t at = 0; same && at + 4 <= Expected.size(); at += 4)
        same = SameValue(DoubleFromWords(Expected.data() + at), DoubleFromWords(reply.Data.data() + at));
    // Leave the link event before going on: the next step may show a message.
    Step = Idle;
    QTimer::singleShot(0, this, [this, same] {
        if (!same)
            return Fail();
        if (++Page <= AdjustmentStepCount)
            Select();
        else
            FinalSelect();
    });
    return true;
}

// Every end, a failed one too, selects the page shown in the window again: a later apply of the
// grid must not go into the page the upload left selected.
void TThermalPageUpload::FinalSelect()
{
    uint64_t id = 0;
    const uint16_t page = uint16_t(FinalPage());
    if (!Link || !Link->WriteRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPageSelect], 1, &page, &id)) {
        if (Failure.isEmpty())
            Failure = FailureText();
        return Finish(false, Failure);
    }
    Await(FinalSelectSent, id);
}

void TThermalPageUpload::FinalRead()
{
    // Decoded like any page read: the window shows the selected page again.
    Link->ReadRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], TDevicePlc2TP::PageRegisterCount);
    Finish(Failure.isEmpty(), Failure);
}

void TThermalPageUpload::OnTimer()
{
    switch (Step) {
    case AfterSelect: WritePage(); break;
    case AfterWrite: ReadBack(); break;
    case WaitCheck:
        Fail();
        break;
    case AfterFinalSelect: FinalRead(); break;
    default: break;
    }
}

QString TThermalPageUpload::FailureText() const
{
    return QStringLiteral("Не удалось загрузить страницу калибровки %1 в модуль!").arg(std::min(Page, AdjustmentStepCount));
}

void TThermalPageUpload::Fail()
{
    Failure = FailureText();
    FinalSelect();
}

void TThermalPageUpload::Finish(bool ok, const QString &text)
{
    Step = Idle;
    Active = false;
    Timer.stop();
    Watch.stop();
    if (OnFinished)
        OnFinished(ok, text);
}
