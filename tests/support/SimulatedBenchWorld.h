#pragma once

// The laboratory in one piece, for the automatic procedures: the simulated analog input module on
// Modbus TCP, the simulated test bench, a KM300 calibrator on a socat pty and the Metran simulator
// behind the program's own driver. A model joins them: the circuit the bench assembled and the
// calibrators' outputs become the module's measured registers, through per-input gain and offset
// errors and the calibration coefficients the program wrote into the module.
//
//   TSimulatedBenchWorld world;                     // module, bench, KM300 pty
//   world.Errors[2].CurrentGain = 1.01;             // input 3 reads 1 % high in current modes
//   ... connect the program to world.Module.Port() ...
//   world.Attach(instruments);                     // KM300 port, bench port, Metran simulator
//
// Runs on the test's thread (the KM300 peer answers on its own thread).

#include "../instruments/SerialPeer.h"
#include "SimulatedBench.h"
#include "SimulatedModule.h"

#include "instruments/Instruments.h"
#include "instruments/KM300.h"
#include "instruments/Metran510Simulator.h"

#include <QTimer>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>

class TSimulatedBenchWorld
{
public:
    static constexpr int Inputs = 8;
    static constexpr uint16_t ModuleId = 0x0501;
    static constexpr uint16_t WorkModeAdjustment = 16;
    // Circuits of the bench per input; a voltage circuit with PositiveBit is of positive polarity.
    static constexpr std::array<uint8_t, Inputs> CurrentCircuits{0x70, 0x71, 0x74, 0x75, 0x78, 0x7A, 0x7C, 0x7E};
    static constexpr std::array<uint8_t, Inputs> VoltageCircuits{0xC0, 0xC1, 0xC4, 0xC5, 0xC8, 0xCA, 0xCC, 0xCE};
    static constexpr uint8_t PositiveBit = 0x10;
    // Registers of the module (floats two words, doubles four, lowest word first).
    static constexpr uint16_t RegMeasured = 11;
    static constexpr uint16_t RegVoltageFactor = 75;
    static constexpr uint16_t RegCurrentFactor = 107;
    static constexpr uint16_t RegMode = 203;
    static constexpr uint16_t RegVoltageFactorMinus = 221;
    static constexpr uint16_t RegVoltageShift = 253;
    static constexpr uint16_t RegCurrentShift = 285;
    static constexpr uint16_t RegVoltageShiftMinus = 317;

    // How an input's converter errs before its coefficients correct it.
    struct TErrors
    {
        double CurrentGain = 1.0;
        double CurrentOffset = 0.0;        // mA
        double VoltageGainPositive = 1.0;
        double VoltageGainNegative = 1.0;
        double VoltageOffset = 0.0;        // V
    };
    std::array<TErrors, Inputs> Errors{};

    SimulatedModule Module;
    SimulatedBench Bench;
    SocatPtyPair KM300Pair;
    std::unique_ptr<TSerialPeer> KM300;
    TMetran510Simulator *Metran = nullptr;   // owned by the program's driver
    std::atomic<bool> KM300Answers{true};    // false: the calibrator stays silent

    TSimulatedBenchWorld()
    {
        Module.SetIdentification(ModuleId, 4242, 0x01000203, WorkModeAdjustment);
        Module.SetRegisters(8, {2, 4});          // 9600 baud, address 4
        Module.SetRegister(220, 5);
        for (int i = 0; i < Inputs; ++i) {
            Module.SetRegisters(uint16_t(RegCurrentFactor + 4 * i), DoubleWords(1.0));
            Module.SetRegisters(uint16_t(RegVoltageFactor + 4 * i), DoubleWords(1.0));
            Module.SetRegisters(uint16_t(RegVoltageFactorMinus + 4 * i), DoubleWords(1.0));
            Module.SetRegisters(uint16_t(171 + 4 * i), DoubleWords(1000.0));
        }
        if (KM300Pair.IsValid())
            KM300 = std::make_unique<TSerialPeer>(KM300Pair.ServerEnd(), SplitKM300,
                                                  [this](const QByteArray &request) { return AnswerKM300(request); });
        QObject::connect(&Bench, &SimulatedBench::PacketReceived, &FUpdate, [this](const QByteArray &packet) {
            if (packet.size() == 5 && uint8_t(packet[0]) == TServicePLCLink::CmdCircuit)
                FCircuit = uint8_t(packet[4]);
            Update();
        });
        QObject::connect(&FUpdate, &QTimer::timeout, &FUpdate, [this] { Update(); });
        FUpdate.start(1);
    }

    bool IsValid() const { return Module.IsRunning() && KM300 && KM300->IsValid(); }

    // The program's instruments into this world: the KM300 on the pty, the bench's port, and the
    // Metran simulator (the settings name it) made exact.
    void Attach(TInstruments &instruments)
    {
        instruments.KM300().SetPortName(KM300Pair.ClientEnd());
        instruments.ServicePLC().SetPort(Bench.Port());
        Metran = dynamic_cast<TMetran510Simulator *>(&instruments.Metran().Library());
        if (Metran)
            Metran->Tolerance = 1e-9;
    }

    std::optional<uint8_t> Circuit() const { return FCircuit; }
    double KM300Output() const { return FKM300Output.load(); }

    // What the module reports for input (0-based) fed with value (mA or V by its mode), with the
    // coefficients now in the module.
    double Reading(int input, double value) const
    {
        const TErrors &e = Errors[size_t(input)];
        const uint16_t mode = Module.Register(uint16_t(RegMode + input));
        if (mode <= 1) {
            const double raw = e.CurrentGain * value + e.CurrentOffset;
            return (raw + Double(RegCurrentShift, input)) * Double(RegCurrentFactor, input);
        }
        const double raw = (value >= 0 ? e.VoltageGainPositive : e.VoltageGainNegative) * value + e.VoltageOffset;
        const bool bipolar = mode == 2 || mode == 3;
        const double shifted = raw + Double(bipolar ? RegVoltageShiftMinus : RegVoltageShift, input);
        return shifted * Double(shifted >= 0 ? RegVoltageFactor : RegVoltageFactorMinus, input);
    }

    double Double(uint16_t block, int input) const
    {
        const std::vector<uint16_t> w = Module.Registers(uint16_t(block + 4 * input), 4);
        return std::bit_cast<double>(uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32 | uint64_t(w[3]) << 48);
    }

    static std::vector<uint16_t> DoubleWords(double value)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        return {uint16_t(bits), uint16_t(bits >> 16), uint16_t(bits >> 32), uint16_t(bits >> 48)};
    }
    static std::vector<uint16_t> FloatWords(float value)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        return {uint16_t(bits), uint16_t(bits >> 16)};
    }

    // The signal the assembled circuit brings to input (0-based), in mA or V; 0 when none.
    double Signal(int input) const
    {
        if (!FCircuit)
            return 0.0;
        const uint8_t code = *FCircuit;
        if (code == CurrentCircuits[size_t(input)])
            return Metran ? Metran->Present() : 0.0;
        if ((code & ~PositiveBit) == VoltageCircuits[size_t(input)])
            return (code & PositiveBit) ? KM300Output() : -KM300Output();
        return 0.0;
    }

    // The measured registers from the signals and the module's state now.
    void Update()
    {
        for (int i = 0; i < Inputs; ++i)
            Module.SetRegisters(uint16_t(RegMeasured + 2 * i), FloatWords(float(Reading(i, Signal(i)))));
    }

    // KM300 frames: address, length, type, host, command, data, check byte.
    static std::optional<QByteArray> SplitKM300(QByteArray &pending)
    {
        if (pending.size() < 2 || pending.size() < uint8_t(pending[1]) + 3)
            return std::nullopt;
        QByteArray frame = pending.left(uint8_t(pending[1]) + 3);
        pending.remove(0, frame.size());
        return frame;
    }
    static QByteArray KM300Reply(uint8_t command, const QByteArray &data)
    {
        QByteArray frame;
        frame.append(char(0x55)).append(char(data.size() + 3)).append(char(0x04)).append(char(0)).append(char(command));
        frame.append(data);
        frame.append(char(TKM300::CheckByte(reinterpret_cast<const uint8_t *>(frame.constData()) + 1, int(frame.size()) - 1)));
        return frame;
    }

private:
    QByteArray AnswerKM300(const QByteArray &request)
    {
        if (!KM300Answers || request.size() < 6)
            return {};
        const uint8_t command = uint8_t(request[4]);
        if (command == 0x04)
            return KM300Reply(0x04, QByteArray::fromHex("02151234"));
        if (command == 0x10 && request.size() >= 5 + 9) {
            // Eight BCD digits and the range code; range 2 has two integer digits.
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

    QTimer FUpdate;
    std::optional<uint8_t> FCircuit;
    std::atomic<double> FKM300Output{0.0};
};
