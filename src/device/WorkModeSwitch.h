#pragma once

#include "link/CommandSequence.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TDevice;

// The switch of the module's work mode (register 5). The program has one, held by the shell: its mode
// items, a module window following a mode its module reported and a window's own procedure all switch
// through it, so a later choice replaces a switch still under way (what that one has sent stays ahead
// of the new one).
//
// The adjustment mode is unlocked first (registers 6-7), then register 5 takes the mode, then the
// identification is read (registers 0-7), each once the module has answered the one before; the
// identification's reply, which the shell takes, shows the mode the module holds and brings a fresh
// model. A step left without an answer ends the switch with a red line naming it and what was sent,
// and nothing of the switch is sent after it but the identification: a module that took the mode
// without answering shows it all the same. GUI thread.
class TWorkModeSwitch : public QObject
{
public:
    // Writes a red line into the log.
    using Log = std::function<void(const QString &text)>;

    explicit TWorkModeSwitch(Log log, QObject *parent = nullptr);

    // A mode chosen (a mode item, a window's procedure): replaces a switch under way. `finished` hears
    // the end once; after a failed step, once the identification has been asked for. False, and
    // nothing sent, without a link, or for the adjustment mode without the unlock code (logged).
    bool Switch(TDevice &model, uint16_t mode, TCommandSequence::Finished finished = {});
    // A mode the module reported and the window follows: a switch under way to that mode does it
    // already (a poll saw its mode before its identification), and one whose mode write has not been
    // answered yet stands (the poll was asked before that write); otherwise as Switch.
    bool Follow(TDevice &model, uint16_t mode);
    bool Running() const { return FRun.Running(); }

    static QString LockedText()
    {
        return QStringLiteral("Не удалось разблокировать режим регулировки: нет кода разблокировки.");
    }
    // The steps, as the red line of a failed switch names them.
    static QString UnlockStep() { return QStringLiteral("записи кода разблокировки (регистры 6–7)"); }
    static QString ModeStep() { return QStringLiteral("записи режима работы (регистр 5)"); }
    static QString IdentificationStep() { return QStringLiteral("чтении идентификации (регистры 0–7)"); }
    // The red line of a failed switch: the step, what of the switch the module got, and why.
    static QString FailedText(const TCommandSequence::TResult &result);
    // After a failed step the identification is asked again, unless that read itself failed or the
    // link dropped the command unsent (there is nothing to ask then).
    static bool IdentifiesAgain(const TCommandSequence::TResult &result);

private:
    Log FLog;
    TCommandSequence FRun;
    uint16_t FTarget = 0;
    bool FModeWritten = false;     // the running switch's mode write has been answered
};
