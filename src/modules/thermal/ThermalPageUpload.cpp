#include "modules/thermal/ThermalPageUpload.h"

#include <algorithm>

TThermalPageUpload::TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages,
                                       int finalPage, int pauseMs, int replyTimeoutMs)
    : Link(std::move(link)), Pages(pages), FinalPage(finalPage), PauseMs(pauseMs), ReplyTimeoutMs(replyTimeoutMs)
{
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TThermalPageUpload::OnTimer);
}

void TThermalPageUpload::Start()
{
    Page = 1;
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

bool TThermalPageUpload::TakeReply(const TConnectionQueueElement &reply)
{
    if (Step != WaitCheck || reply.Address != TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage]
        || reply.Count != TDevicePlc2TP::PageRegisterCount)
        return false;
    Timer.stop();
    const bool same = reply.Data.size() >= Expected.size()
                      && std::equal(Expected.begin(), Expected.end(), reply.Data.begin());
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

void TThermalPageUpload::FinalSelect()
{
    if (!Link->WriteRegister(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPageSelect], uint16_t(FinalPage)))
        return Fail();
    Wait(AfterFinalSelect, TDevicePlc2TP::PageSelectPauseMs);
}

void TThermalPageUpload::FinalRead()
{
    // Decoded like any page read: the window shows the selected page again.
    Link->ReadRegisters(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockPage], TDevicePlc2TP::PageRegisterCount);
    Finish(true, {});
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

void TThermalPageUpload::Fail()
{
    Finish(false, QStringLiteral("Не удалось загрузить страницу калибровки %1 в модуль!").arg(std::min(Page, AdjustmentStepCount)));
}

void TThermalPageUpload::Finish(bool ok, const QString &text)
{
    Step = Idle;
    Active = false;
    Timer.stop();
    if (OnFinished)
        OnFinished(ok, text);
}
