// The coefficient writes of the adjustment runs, each code followed by its store code, and what the
// adjustment log says of them.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "modules/power_meter/frmPlc2AI6DO1Texts.h"

#include <QPushButton>

#include <algorithm>

// Sends coefficient writes through one shared command sequence, FCoefficientWrites, and logs how
// they ended. SendCoefficientWrites is the common path: it queues the writes, logs the outcome
// when the sequence ends, then hands the caller the leading writes the module took. A batch is
// turned down while the sequence is running or there is no link, so a following batch has to wait
// for the callback of the one before. SendEachCoefficientWrite chains batches of one write, which
// lets the rest go on after a failure.
QString TformPlc2AI6DO1::CoefficientWritesBlocked() const
{
    if (FCoefficientWrites->Running())
        return QStringLiteral("предыдущая запись в модуль ещё не завершена");
    if (!DeviceModel || !DeviceModel->Link)
        return QStringLiteral("нет связи с модулем");
    return {};
}

// Turns finished zeroings into writes of the code held before: an entry with Code 0 and Previous
// 1200 goes out as Code 1200. An empty list returns at once, so StopAdjustmentRun may call this
// for a run that zeroed nothing.
void TformPlc2AI6DO1::RestoreCoefficients(std::vector<TCoefficientWrite> zeroed)
{
    if (zeroed.empty())
        return;
    for (TCoefficientWrite &write : zeroed) {
        write.Code = write.Previous;
        write.Kind = TWriteKind::Restore;
        // Marks that the coefficient stands at zero in the module until this write is taken; the
        // logs then say it stayed zeroed instead of unchanged.
        write.Zeroed = true;
    }
    SendCoefficientWrites(std::move(zeroed), [this](const TCommandSequence::TResult &result, std::vector<TCoefficientWrite>) {
        if (result.Ok)
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты восстановлены"), true, 0);
    });
}

void TformPlc2AI6DO1::SendCoefficientWrites(std::vector<TCoefficientWrite> writes, TWritesEnded ended)
{
    // The callback runs after this call has returned, so it holds its own copy of the writes; the
    // original is still needed below to queue the steps.
    const auto finished = [this, writes, ended = std::move(ended)](const TCommandSequence::TResult &result) {
        // The step that ended the batch names its write; the writes before it were taken.
        size_t taken = 0;
        // Counts the writes before the one that failed. With writes A, B and C and a failure at
        // the step named B, the loop stops at 1: A was taken, B failed and C was not reached.
        while (!result.Ok && taken < writes.size() && result.Step != writes[taken].Name
               && result.Step != TDevicePlc2AI6DO1::StoreStepName(writes[taken].Name))
            ++taken;
        if (result.Ok)
            taken = writes.size();
        // The caller's callback comes last because it may start the next batch or stop the run;
        // the log lines and the button state of this batch must be settled before that.
        LogCoefficientWrites(writes, taken, result);
        CoefficientWritesChanged();
        if (ended)
            ended(result, std::vector<TCoefficientWrite>(writes.begin(), writes.begin() + ptrdiff_t(taken)));
    };
    // The runs never start a batch while one is on its way (nothing is launched or reset then), and
    // the window's model always has a link in the adjustment mode: a batch that cannot start fails.
    const QString blocked = CoefficientWritesBlocked();
    // A blocked batch ends inside this call: the callback has run before the caller goes on. A
    // caller must therefore look at ActiveFrame again afterwards, since the failure may have
    // stopped the run.
    if (!blocked.isEmpty()) {
        TCommandSequence::TResult result;
        // Naming the first write as the failed step makes the count of taken writes 0, so the
        // first is logged as failed and the others as left as they were.
        result.Step = writes.empty() ? QString() : writes.front().Name;
        result.Reason = blocked;
        result.Outcome = TCommandOutcome::Dropped;     // never sent
        finished(result);
        return;
    }
    for (const TCoefficientWrite &write : writes)
        TDevicePlc2AI6DO1::WriteCoefficient(*FCoefficientWrites, write.Location, write.Code, write.Name);
    FCoefficientWrites->Start(DeviceModel->Link, finished);
    CoefficientWritesChanged();
}

// Works through the list by calling itself from the callback of each batch. The shared pointer
// keeps the list and its outcomes alive between replies. With three writes next runs 0, 1, 2, and
// at 3 the complete list goes to ended.
void TformPlc2AI6DO1::SendEachCoefficientWrite(std::shared_ptr<std::vector<TSentWrite>> writes, size_t next,
                                               TEachWriteEnded ended)
{
    if (next >= writes->size()) {
        if (ended)
            ended(*writes);
        return;
    }
    SendCoefficientWrites({(*writes)[next].Write}, [this, writes, next, ended](const TCommandSequence::TResult &result,
                                                                              std::vector<TCoefficientWrite>) {
        TSentWrite &sent = (*writes)[next];
        sent.Outcome = result.Ok ? TCommandOutcome::Done : result.Outcome;
        // Tells a code the module took but did not store from a code it did not take;
        // LogCoefficientStates words the two differently.
        sent.StoreFailed = !result.Ok && result.Step == TDevicePlc2AI6DO1::StoreStepName(sent.Write.Name);
        SendEachCoefficientWrite(writes, next + 1, ended);
    });
}

// Tells the user what the module holds after a results batch that did not go through completely.
// The order of the tests matters: a failed store also has the outcome Failed, so StoreFailed must
// be looked at before the plain failure.
void TformPlc2AI6DO1::LogCoefficientStates(const std::vector<TSentWrite> &writes)
{
    QString text = QStringLiteral("Регулировочные коэффициенты в модуле:");
    for (const TSentWrite &sent : writes) {
        const TCoefficientWrite &write = sent.Write;
        const bool taken = sent.Outcome == TCommandOutcome::Done;
        // The copies into the other sub-ranges are named only when the module did not take them.
        if (!write.Zeroed && taken)
            continue;
        const QString code = QStringLiteral("%1 = %2").arg(write.Name).arg(write.Code);
        const QString what = write.Kind == TWriteKind::Restore ? QStringLiteral("прежний код") : QStringLiteral("новый код");
        QString state;
        if (taken)
            state = code + ", " + what + QStringLiteral(" записан и сохранён");
        else if (sent.StoreFailed && sent.Outcome == TCommandOutcome::Failed)
            state = code + ", " + what + QStringLiteral(" записан, сохранён ли — не известно (модуль не ответил)");
        else if (sent.StoreFailed)
            state = code + ", " + what + QStringLiteral(" записан, но не сохранён (до выключения модуля)");
        else if (sent.Outcome == TCommandOutcome::Failed)
            // No answer: the module may or may not have taken it.
            state = write.Name + QStringLiteral(": не известно, модуль не ответил");
        else if (write.Zeroed)
            state = write.Name + QStringLiteral(" = 0, обнулён");
        else
            state = write.Name + QStringLiteral(": без изменений");
        text += QStringLiteral("\n    ") + state;
    }
    AddToRegLog(text, true, 0);
}

// Splits the list at taken. With taken = 1 of 3, the first write is logged if it was a zeroing,
// the second is reported as failed with its reason, and the third as left alone.
void TformPlc2AI6DO1::LogCoefficientWrites(const std::vector<TCoefficientWrite> &writes, size_t taken,
                                           const TCommandSequence::TResult &result)
{
    const auto done = [](TWriteKind kind) {
        return kind == TWriteKind::Zeroing ? QStringLiteral("обнулён")
             : kind == TWriteKind::Result  ? QStringLiteral("записан")
                                           : QStringLiteral("восстановлен");
    };
    const QString line = QStringLiteral("Регулировочный коэффициент %1 %2");
    for (size_t i = 0; i < taken; ++i)
        if (writes[i].Kind == TWriteKind::Zeroing)
            AddToRegLog(line.arg(writes[i].Name, done(writes[i].Kind)), true, 0);
    if (taken >= writes.size())
        return;
    const TCoefficientWrite &failed = writes[taken];
    // The module applies a code once it has taken it; the store command keeps it over a restart.
    AddToRegLog(UntakenWriteText(QStringLiteral("Регулировочный коэффициент ") + failed.Name, done(failed.Kind),
                                 QStringLiteral("сохранён"), result.Step == TDevicePlc2AI6DO1::StoreStepName(failed.Name),
                                 result.Outcome, result.Reason),
                true, 2);
    for (size_t i = taken + 1; i < writes.size(); ++i)
        AddToRegLog(line.arg(writes[i].Name, writes[i].Zeroed ? QStringLiteral("остался обнулённым")
                                                              : QStringLiteral("оставлен без изменений")),
                    true, 0);
}

// Has to run both when a batch starts and when it ends, because the reset button is usable just
// while a run is active and no write is on its way.
void TformPlc2AI6DO1::CoefficientWritesChanged()
{
    btnResetGains->setEnabled(ActiveFrame && !FCoefficientWrites->Running());
    ReportBusy();
}
