#pragma once

#include "modules/thermal/DevicePlcTP.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Writes the eleven pages of an adjustment file into a thermal module, page by page: the page
// select (register 65 := p), a pause, the 32 page registers from 66, a pause, and a read-back of the
// page that must return what was written (up to single-precision rounding). Every end, success or
// failure, then selects the page the window shows at that moment (finalPage) and reads it. Every
// refused command, missing read-back or differing page ends the upload as failed; only a complete,
// checked upload reports success. One command at a time: each is queued only once the module has
// acknowledged the one before (the model hands the acknowledgements over), as the link's queue
// cannot take back a page write queued behind a select that then fails. Driven by timers, so the
// caller never blocks.
class TThermalPageUpload : public QObject
{
    Q_OBJECT

public:
    TThermalPageUpload(std::shared_ptr<TConnectionInterface> link, const TCalibrationPageStore &pages,
                       std::function<int()> finalPage, int pauseMs, int replyTimeoutMs);

    std::function<void(int page)> OnProgress;
    // Called once; the text says what failed.
    std::function<void(bool ok, const QString &failure)> OnFinished;

    void Start();
    bool Running() const { return Active; }
    // A page read while the upload waits for its check. True when the reply was the upload's.
    bool TakeReply(const TConnectionQueueElement &reply);
    // A write the module acknowledged.
    void TakeWrite(const TConnectionQueueElement &write);

private:
    enum StepKind {
        Idle, SelectSent, AfterSelect, PageSent, AfterWrite, ReadQueued, WaitCheck, FinalSelectSent, AfterFinalSelect
    };
    static constexpr int WatchMs = 10;

    void Select();
    void WritePage();
    void ReadBack();
    void FinalSelect();
    void FinalRead();
    void Wait(StepKind next, int milliseconds);
    // Waits on command `command` of the link: its acknowledgement, its reply, or its end without one.
    void Await(StepKind step, uint64_t command);
    void OnTimer();
    void OnWatch();
    void Fail();
    QString FailureText() const;
    void Finish(bool ok, const QString &text);

    std::shared_ptr<TConnectionInterface> Link;
    TCalibrationPageStore Pages;
    std::function<int()> FinalPage;
    int PauseMs;
    int ReplyTimeoutMs;
    int Page = 1;
    StepKind Step = Idle;
    uint64_t Pending = 0;   // the command awaited
    bool Active = false;
    std::vector<uint16_t> Expected;
    QString Failure;    // set once the upload has failed; its end still restores the shown page
    QTimer Timer;
    QTimer Watch;           // looks at the awaited command's progress on the link
};
