#include "device/WorkModeSwitch.h"

#include "device/Device.h"

#include <QPointer>

namespace {
QString IdentificationStep() { return QStringLiteral("чтении идентификации (регистры 0–7)"); }
}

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
        FRun.Write(6, *unlock, QStringLiteral("записи кода разблокировки (регистры 6–7)"));
    FRun.Write(TDevice::RegWorkMode, {mode}, QStringLiteral("записи режима работы (регистр 5)"))
        .Read(0, 8, {}, IdentificationStep());
    FTarget = mode;
    const QPointer<TWorkModeSwitch> self(this);
    return FRun.Start(link, [self, link, finished = std::move(finished)](const TCommandSequence::TResult &result) {
        if (self && !result.Ok && !result.Aborted) {
            self->FLog(FailedText(result));
            // The module may have taken the write it did not answer: what it holds is asked all the
            // same. A command dropped with the link was never sent, and there is nothing to ask.
            if (result.Step != IdentificationStep() && result.Outcome != TCommandOutcome::Dropped)
                link->ReadRegisters(0, 8);
        }
        if (finished)
            finished(result);
    });
}

bool TWorkModeSwitch::Follow(TDevice &model, uint16_t mode)
{
    if (FRun.Running() && mode == FTarget)
        return true;
    return Switch(model, mode);
}
