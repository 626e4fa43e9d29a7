#pragma once

// What every simulated laboratory of the automatic procedures has: the simulated module on Modbus
// TCP, the simulated test bench and a KM300 calibrator on a socat pty. The bench's circuit requests
// and the KM300's set points are kept; a world derived from it turns them into the module's measured
// registers in Measure(). The module measures as it answers each read, so no reading lags behind a
// circuit, a set point or a coefficient the program wrote; the test's thread also measures at every
// bench packet and every millisecond of the event loop, taking what the test set meanwhile.
// While it exists the procedures and its instruments run with the test timing (TestTiming.h), and a
// procedure's pause lasts until the program's link has caught up (Pause). It keeps, in order, what
// the procedures did to it and the pauses they asked for (Timeline), so that a test sees each
// circuit and set point followed by the pause of the right length.
//
// Runs on the test's thread (the KM300 peer answers on its own thread, the module on its own).

#include "EventWait.h"
#include "KM300Frames.h"
#include "SerialPeer.h"
#include "SimulatedBench.h"
#include "SimulatedModule.h"
#include "TestTiming.h"

#include "app/frmMain.h"
#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"
#include "link/thrConnectionInterface.h"
#include "platform/Delay.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

class TSimulatedLaboratory
{
public:
    // KM300 faults.
    std::atomic<bool> KM300Answers{true};   // false: the calibrator stays silent to everything
    std::atomic<int> KM300Refusals{0};      // the next set points answered for another command
    std::atomic<int> KM300Ignored{0};       // the next set points left without an answer

    SimulatedModule Module;
    SimulatedBench Bench;
    SocatPtyPair KM300Pair;

    TSimulatedLaboratory(const TSimulatedLaboratory &) = delete;
    TSimulatedLaboratory &operator=(const TSimulatedLaboratory &) = delete;
    virtual ~TSimulatedLaboratory()
    {
        TProcedureTiming::PauseClock() = nullptr;
        TProcedureTiming::PauseRecorder() = nullptr;
        TTestTiming::Restore();
    }

    bool IsValid() const { return Module.IsRunning() && KM300 && KM300->IsValid(); }

    // The program's KM300 on the pty and its bench link on the bench's port; the bench's firmware
    // values come from the program's settings file.
    void Attach(TInstruments &instruments)
    {
        instruments.KM300().SetPortName(KM300Pair.ClientEnd());
        instruments.ServicePLC().SetPort(Bench.Port());
        Bench.UseSettings(TOptionsStorage::DefaultFileName());
        TTestTiming::Install(instruments);
    }

    std::optional<uint8_t> Circuit() const
    {
        const int circuit = FCircuit;
        return circuit < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(circuit));
    }
    double KM300Output() const { return FKM300Output.load(); }

    // In order: the bench's circuit requests ("circuit 7E"), the KM300's set points ("set 2.5") and
    // the procedures' pauses ("pause 303 5": the state whose step paused, the length in ms).
    QStringList Timeline() const
    {
        std::lock_guard lock(FTimelineMutex);
        return FTimeline;
    }
    static QString CircuitEvent(uint8_t code)
    {
        return QStringLiteral("circuit ") + QString::number(code, 16).toUpper().rightJustified(2, u'0');
    }
    static QString SetPointEvent(double value) { return QStringLiteral("set %1").arg(value); }
    static QString PauseEvent(int state, int ms) { return QStringLiteral("pause %1 %2").arg(state).arg(ms); }

    // A procedure's pause here: its own time, then until the program's link has had answered, and
    // handled, every command it held when the pause began. So a reading asked before a set point or
    // a coefficient write never comes in after the pause, however slowly a loaded machine serves the
    // link. Without the main window (a window on a test shell) only the time.
    void Pause(uint32_t ms)
    {
        const std::shared_ptr<TConnectionInterface> link = ProgramLink();
        const int queued = link ? link->QueueLength() : 0;
        const uint64_t served = Module.ServedCount();
        Delay(ms);
        if (queued == 0)
            return;
        // The link sends a command only once the program handled the reply before it, so one more
        // served proves the last of them handled; with nothing more to send, their answers and an
        // empty queue are as far as one can see.
        (void)WaitFor([&] {
            const uint64_t now = Module.ServedCount();
            return now >= served + uint64_t(queued) + 2 || (now >= served + uint64_t(queued) && link->QueueLength() == 0);
        }, 2000);
    }

    // On the test's thread: takes what the test set and measures.
    void Update()
    {
        std::lock_guard lock(FMeasureMutex);
        TakeInputs();
        Measure();
    }

protected:
    // Copies, on the test's thread, what Measure() reads of the members a test sets directly.
    virtual void TakeInputs() {}
    // The measured registers from the circuit, the sources, the inputs taken and the module's
    // registers now; on either thread, one call at a time.
    virtual void Measure() = 0;
    // A world measures on the module's thread from the end of its constructor (true) to the start of
    // its destructor (false).
    void MeasureOnRead(bool on)
    {
        Module.SetMeasurement(on ? std::function<void()>([this] {
            std::lock_guard lock(FMeasureMutex);
            Measure();
        }) : std::function<void()>());
    }

    TSimulatedLaboratory()
    {
        TTestTiming::Install();
        TProcedureTiming::PauseClock() = [this](uint32_t ms) { Pause(ms); };
        TProcedureTiming::PauseRecorder() = [this](int state, uint32_t ms) {
            Note(PauseEvent(state, int(ms)));
        };
        if (KM300Pair.IsValid())
            KM300 = std::make_unique<TSerialPeer>(KM300Pair.ServerEnd(), SplitKM300Frame,
                                                  [this](const QByteArray &request) { return AnswerKM300(request); });
        // Neither runs before the derived world is made: both need the event loop.
        QObject::connect(&Bench, &SimulatedBench::PacketReceived, &FUpdate, [this](const QByteArray &packet) {
            if (packet.size() == 5 && uint8_t(packet[0]) == TServicePLCLink::CmdCircuit) {
                FCircuit = uint8_t(packet[4]);
                Note(CircuitEvent(uint8_t(packet[4])));
            }
            Update();
        });
        QObject::connect(&FUpdate, &QTimer::timeout, &FUpdate, [this] { Update(); });
        FUpdate.start(1);
    }

private:
    void Note(const QString &event)
    {
        std::lock_guard lock(FTimelineMutex);
        FTimeline << event;
    }

    static std::shared_ptr<TConnectionInterface> ProgramLink()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TformMain *>(widget))
                return main->Connection();
        return nullptr;
    }

    QByteArray AnswerKM300(const QByteArray &request)
    {
        if (!KM300Answers || request.size() < 6)
            return {};
        const uint8_t command = KM300Command(request);
        if (command == 0x04)
            return KM300Reply(0x04, QByteArray::fromHex("02151234"));
        if (command == 0x10 && request.size() >= 5 + 9) {
            if (KM300Ignored > 0) {
                --KM300Ignored;
                return {};
            }
            if (KM300Refusals > 0) {
                --KM300Refusals;
                return KM300Reply(uint8_t(command ^ 0x80), {});   // not the command asked
            }
            // Eight BCD digits and the range code; range 0 has three integer digits.
            static constexpr int IntegerDigits[] = {3, 1, 2, 3, 4};
            const uint8_t range = uint8_t(request[9]) & 0x7F;
            double digits = 0;
            for (int i = 0; i < 4; ++i) {
                const uint8_t b = uint8_t(request[5 + i]);
                digits = digits * 100 + (b >> 4) * 10 + (b & 0x0F);
            }
            if (range < 5) {
                FKM300Output = digits / std::pow(10.0, 8 - IntegerDigits[range]);
                Note(SetPointEvent(FKM300Output));
            }
        }
        return KM300Reply(command, {});
    }

    // Gone before the bench, so no packet reaches a world half destroyed.
    QTimer FUpdate;
    std::mutex FMeasureMutex;
    std::atomic<int> FCircuit{-1};         // none yet
    std::atomic<double> FKM300Output{0.0};
    mutable std::mutex FTimelineMutex;
    QStringList FTimeline;

public:
    // Last, so its thread has stopped before anything it answers from goes.
    std::unique_ptr<TSerialPeer> KM300;
};
