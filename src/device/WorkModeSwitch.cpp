#include "device/WorkModeSwitch.h"

#include "device/Device.h"

#include <QPointer>
#include <QStringList>

TWorkModeSwitch::TWorkModeSwitch(Log log, QObject *parent) : QObject(parent), FLog(std::move(log)), FRun(this) {}

bool TWorkModeSwitch::Switch(TDevice &model, uint16_t mode, TCommandSequence::Finished finished)
{
    const std::shared_ptr<TConnectionInterface> link = model.Link;
    if (!link)
        return false;
    // Without the code the module would refuse the adjustment mode: nothing is written.
    const auto unlock = mode == WorkModeAdjustment ? model.UnlockCode() : std::nullopt;
    if (mode == WorkModeAdjustment && !unlock) {
        FLog(LockedText());
        return false;
    }
    FRun.Abort();
    if (unlock)
        FRun.Write(6, *unlock, UnlockStep());
    FRun.Write(TDevice::RegWorkMode, {mode}, ModeStep())
        .Call([this] {
            FModeWritten = true;
            return QString();
        })
        .Read(0, 8, {}, IdentificationStep());
    FTarget = mode;
    FModeWritten = false;
    const QPointer<TWorkModeSwitch> self(this);
    return FRun.Start(link, [self, link, finished = std::move(finished)](const TCommandSequence::TResult &result) {
        if (self && !result.Ok && !result.Aborted) {
            self->FLog(FailedText(result));
            // The module may have taken the write it did not answer: what it holds is asked all the
            // same.
            if (IdentifiesAgain(result))
                link->ReadRegisters(0, 8);
        }
        if (finished)
            finished(result);
    });
}

bool TWorkModeSwitch::Follow(TDevice &model, uint16_t mode)
{
    if (FRun.Running()) {
        // Until the mode write has been answered, a poll was asked before it and tells the mode the
        // switch replaces: the switch, the later choice, stands. After it, a poll of the switch's own
        // mode is what the switch does already.
        if (!FModeWritten || mode == FTarget)
            return true;
    }
    return Switch(model, mode);
}

bool TWorkModeSwitch::IdentifiesAgain(const TCommandSequence::TResult &result)
{
    return result.Step != IdentificationStep() && result.Outcome != TCommandOutcome::Dropped;
}

QString TWorkModeSwitch::FailedText(const TCommandSequence::TResult &result)
{
    QStringList sent;
    // The mode goes out only after the unlock's answer; a dropped command never went out.
    if (result.Step == UnlockStep() || (result.Step == ModeStep() && result.Outcome == TCommandOutcome::Dropped))
        sent << QStringLiteral("режим работы не отправлен");
    else if (result.Step == IdentificationStep())
        sent << QStringLiteral("режим работы записан");
    if (IdentifiesAgain(result))
        sent << QStringLiteral("идентификация модуля запрошена заново");
    return QStringLiteral("Смена режима работы прервана на %1%2: %3")
        .arg(result.Step, sent.isEmpty() ? QString() : QStringLiteral(", ") + sent.join(QStringLiteral(", ")),
             result.Reason);
}
