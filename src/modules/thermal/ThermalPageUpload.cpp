#include "modules/thermal/ThermalPageUpload.h"

#include <algorithm>
#include <cmath>

TThermalPageUpload::TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages,
                                       std::function<int()> finalPage, int pauseMs, int replyTimeoutMs)
    : Link(std::move(link)), Pages(pages), FinalPage(std::move(finalPage)), PauseMs(pauseMs), ReplyTimeoutMs(replyTimeoutMs)
{
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TThermalPageUpload::OnTimer);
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
    Step = next;
    Timer.start(milliseconds);
}

void TThermalPageUpload::Select()
{
    if (OnProgress)
        OnProgress(Page);
    if (!Link || !Link->WriteRegister(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPageSelect], uint16_t(Page)))
        return Fail();
    Wait(AfterSelect, PauseMs);
}

void TThermalPageUpload::WritePage()
{
    Expected.clear();
    for (float value : Pages[size_t(Page - 1)])
        AppendDoubleWords(Expected, double(value));
    if (!Link->WriteRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], uint16_t(Expected.size()),
                              Expected.data()))
        return Fail();
    Wait(AfterWrite, PauseMs);
}

void TThermalPageUpload::ReadBack()
{
    if (!Link->ReadRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], TDevicePlc2TP::PageRegisterCount))
        return Fail();
    Wait(WaitCheck, ReplyTimeoutMs);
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
    if (Step != WaitCheck || reply.Address != TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage]
        || reply.Count != TDevicePlc2TP::PageRegisterCount)
        return false;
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
    if (!Link || !Link->WriteRegister(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPageSelect], uint16_t(FinalPage()))) {
        if (Failure.isEmpty())
            Failure = FailureText();
        return Finish(false, Failure);
    }
    Wait(AfterFinalSelect, TDevicePlc2TP::PageSelectPauseMs);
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
    case Idle: break;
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
    if (OnFinished)
        OnFinished(ok, text);
}
