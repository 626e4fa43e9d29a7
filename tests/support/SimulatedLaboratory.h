#pragma once

// What every simulated laboratory of the automatic procedures has: the simulated module on Modbus
// TCP, the simulated test bench and a KM300 calibrator on a socat pty. The bench's circuit requests
// and the KM300's set points are kept; a world derived from it turns them into the module's measured
// registers in Update(), which runs at every bench packet and every millisecond of the event loop.
// While it exists the procedures and its instruments run with the test timing (TestTiming.h).
//
// Runs on the test's thread (the KM300 peer answers on its own thread).

#include "KM300Frames.h"
#include "SerialPeer.h"
#include "SimulatedBench.h"
#include "SimulatedModule.h"
#include "TestTiming.h"

#include "instruments/Instruments.h"

#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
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
    virtual ~TSimulatedLaboratory() { TTestTiming::Restore(); }

    bool IsValid() const { return Module.IsRunning() && KM300 && KM300->IsValid(); }

    // The program's KM300 on the pty and its bench link on the bench's port.
    void Attach(TInstruments &instruments)
    {
        instruments.KM300().SetPortName(KM300Pair.ClientEnd());
        instruments.ServicePLC().SetPort(Bench.Port());
        TTestTiming::Install(instruments);
    }

    std::optional<uint8_t> Circuit() const { return FCircuit; }
    double KM300Output() const { return FKM300Output.load(); }

    // The measured registers from the circuit, the sources and the module's state now.
    virtual void Update() = 0;

protected:
    TSimulatedLaboratory()
    {
        TTestTiming::Install();
        if (KM300Pair.IsValid())
            KM300 = std::make_unique<TSerialPeer>(KM300Pair.ServerEnd(), SplitKM300Frame,
                                                  [this](const QByteArray &request) { return AnswerKM300(request); });
        // Neither runs before the derived world is made: both need the event loop.
        QObject::connect(&Bench, &SimulatedBench::PacketReceived, &FUpdate, [this](const QByteArray &packet) {
            if (packet.size() == 5 && uint8_t(packet[0]) == TServicePLCLink::CmdCircuit)
                FCircuit = uint8_t(packet[4]);
            Update();
        });
        QObject::connect(&FUpdate, &QTimer::timeout, &FUpdate, [this] { Update(); });
        FUpdate.start(1);
    }

private:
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
            if (range < 5)
                FKM300Output = digits / std::pow(10.0, 8 - IntegerDigits[range]);
        }
        return KM300Reply(command, {});
    }

    // Gone before the bench, so no packet reaches a world half destroyed.
    QTimer FUpdate;
    std::optional<uint8_t> FCircuit;
    std::atomic<double> FKM300Output{0.0};

public:
    // Last, so its thread has stopped before anything it answers from goes.
    std::unique_ptr<TSerialPeer> KM300;
};
