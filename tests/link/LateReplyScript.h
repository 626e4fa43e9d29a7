#pragma once

// Commands that the simulated module answers after the link's time-out, or with something more behind
// the answer, among commands it answers in time, all queued at once as a polling window queues them.
// One letter per command, in order:
//   'l' a read answered late (SimulatedModule::SetLateBy)   'r' a read
//   'L' a write answered late                               'w' a write
//   't' a read whose reply is trickled past the time-out (SimulatedModule::SetTrickleInterval)
//   'c' a read whose reply stops halfway and never goes on
//   'd' a read answered twice, the copy right behind        's' a read answered, stray bytes behind
// The late ones (l, L, t, c) fail; the others are done.
// Each command is a block of BlockSize registers at an address of its own, where the module holds
// words found nowhere else, so a reply taken for another command shows. Every read has the same size:
// a late read reply would fit any read after it, and only the link can tell it from the right one.
//
//   QCOMPARE(LateReplyScript::Run(*link, module, QStringLiteral("lr")), QString());

#include "EventWait.h"
#include "LinkRecorder.h"
#include "SimulatedModule.h"

#include "link/thrConnectionInterface.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class LateReplyScript
{
public:
    static constexpr uint16_t BlockSize = 4;

    // Connects the link, runs the script on it and waits for every command's end. What went wrong,
    // empty when nothing did: each late command failed and every other one was done, each read holds
    // its own words, each write reached the module (a late one too), the link reported one error for
    // each late reply and nothing else, and it is still connected.
    static QString Run(TConnectionInterface &link, SimulatedModule &module, const QString &script)
    {
        LinkRecorder recorder(link);
        link.RequestConnect();
        if (!recorder.WaitFor(LinkEvent::Connect))
            return QStringLiteral("not connected");
        LateReplyScript run(module, script);
        if (!run.Queue(link))
            return QStringLiteral("a command was refused");
        QStringList wrong;
        if (!WaitFor([&run] { return run.Ended(); }, 20000))
            wrong << QStringLiteral("not ended");
        wrong << run.Mismatch();
        if (recorder.Count(LinkEvent::Error) != run.LateCount())
            wrong << QStringLiteral("%1 errors for %2 late replies").arg(recorder.Count(LinkEvent::Error)).arg(run.LateCount());
        if (!link.IsConnected() || recorder.Count(LinkEvent::Disconnect) != 0)
            wrong << QStringLiteral("disconnected");
        wrong.removeAll(QString());
        return wrong.join(QStringLiteral("; "));
    }

private:
    LateReplyScript(SimulatedModule &module, const QString &script)
        : Module(module), Script(script), Ends(std::make_shared<std::vector<std::optional<TCommandEnd>>>(script.size()))
    {
        for (int i = 0; i < Script.size(); ++i) {
            Module.SetRegisters(Address(i), IsRead(i) ? Words(i) : std::vector<uint16_t>(BlockSize, 0));
            if (Faulted(i) != SimulatedModule::Fault::None)
                Module.SetFaultAt(IsRead(i) ? SimulatedModule::Read(Address(i)) : SimulatedModule::Write(Address(i)),
                                  Faulted(i));
        }
    }

    // Queues every command; false when the link refused one.
    bool Queue(TConnectionInterface &link)
    {
        for (int i = 0; i < Script.size(); ++i) {
            TConnectionQueueElement command;
            command.Kind = IsRead(i) ? TConnectionQueueElement::KindRead : TConnectionQueueElement::KindWrite;
            command.Address = Address(i);
            command.Count = BlockSize;
            command.Data = IsRead(i) ? std::vector<uint16_t>(BlockSize, 0) : Words(i);
            auto ends = Ends;
            if (!link.AddCommand(command, nullptr, [ends, i](const TCommandEnd &end) { (*ends)[size_t(i)] = end; }))
                return false;
        }
        return true;
    }

    bool Ended() const
    {
        for (const auto &end : *Ends)
            if (!end)
                return false;
        return true;
    }

    // Commands whose replies come late: each costs one error.
    int LateCount() const
    {
        int late = 0;
        for (int i = 0; i < Script.size(); ++i)
            late += IsLate(i);
        return late;
    }

    // What went wrong, command by command.
    QString Mismatch() const
    {
        QStringList wrong;
        for (int i = 0; i < Script.size(); ++i) {
            const std::optional<TCommandEnd> &end = (*Ends)[size_t(i)];
            const QString name = QStringLiteral("%1 (command %2 at %3)").arg(Script.at(i)).arg(i).arg(Address(i));
            if (!end)
                wrong << name + QStringLiteral(": not ended");
            else if (end->Outcome != (IsLate(i) ? TCommandOutcome::Failed : TCommandOutcome::Done))
                wrong << name + QStringLiteral(": outcome %1 (%2)").arg(int(end->Outcome)).arg(end->Reason);
            else if (!IsLate(i) && IsRead(i) && end->Command.Data != Words(i))
                wrong << name + QStringLiteral(": read ") + Text(end->Command.Data);
            if (!IsRead(i) && Module.Registers(Address(i), BlockSize) != Words(i))
                wrong << name + QStringLiteral(": the module holds ") + Text(Module.Registers(Address(i), BlockSize));
        }
        return wrong.join(QStringLiteral("; "));
    }

    static uint16_t Address(int i) { return uint16_t(100 + 10 * i); }
    // Reads find these words in the module; writes write them.
    static std::vector<uint16_t> Words(int i)
    {
        std::vector<uint16_t> words;
        for (uint16_t k = 0; k < BlockSize; ++k)
            words.push_back(uint16_t(0x1000 * (i + 1) + k));
        return words;
    }
    static QString Text(const std::vector<uint16_t> &words)
    {
        QStringList texts;
        for (uint16_t word : words)
            texts << QString::number(word, 16);
        return texts.join(QLatin1Char(','));
    }
    bool IsRead(int i) const { return Script.at(i) != QLatin1Char('w') && Script.at(i) != QLatin1Char('L'); }
    bool IsLate(int i) const { return QStringLiteral("lLtc").contains(Script.at(i)); }
    SimulatedModule::Fault Faulted(int i) const
    {
        using Fault = SimulatedModule::Fault;
        switch (Script.at(i).toLatin1()) {
        case 'l':
        case 'L': return Fault::Late;
        case 't': return Fault::Trickle;
        case 'c': return Fault::Cut;
        case 'd': return Fault::Twice;
        case 's': return Fault::Stray;
        default: return Fault::None;
        }
    }

    SimulatedModule &Module;
    const QString Script;
    // Shared with the end callbacks, which the link may call after this object is gone.
    std::shared_ptr<std::vector<std::optional<TCommandEnd>>> Ends;
};
