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
// Runs on the test's thread (the KM300 peer answers on its own thread; the module measures on its own).

#include "SimulatedLaboratory.h"

#include "instruments/Metran510Simulator.h"

#include <array>

class TSimulatedBenchWorld : public TSimulatedLaboratory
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

    TMetran510Simulator *Metran = nullptr;   // owned by the program's driver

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
        MeasureOnRead(true);
    }
    ~TSimulatedBenchWorld() override { MeasureOnRead(false); }

    // The program's instruments into this world: the KM300 on the pty, the bench's port, and the
    // Metran simulator (the settings name it) made exact.
    void Attach(TInstruments &instruments)
    {
        TSimulatedLaboratory::Attach(instruments);
        Metran = dynamic_cast<TMetran510Simulator *>(&instruments.Metran().Library());
        if (Metran)
            Metran->Tolerance = 1e-9;
    }

    // What the module reports for input (0-based) fed with value (mA or V by its mode), with the
    // coefficients now in the module.
    double Reading(int input, double value) const { return Reading(Errors[size_t(input)], input, value); }
    double Reading(const TErrors &e, int input, double value) const
    {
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
        return DoubleFromWords(Module.Registers(uint16_t(block + 4 * input), 4));
    }

    // The signal the assembled circuit brings to input (0-based), in mA or V; 0 when none.
    double Signal(int input) const { return Signal(input, Metran ? Metran->Present() : 0.0); }
    double Signal(int input, double metranPresent) const
    {
        const std::optional<uint8_t> circuit = Circuit();
        if (!circuit)
            return 0.0;
        const uint8_t code = *circuit;
        if (code == CurrentCircuits[size_t(input)])
            return metranPresent;
        if ((code & ~PositiveBit) == VoltageCircuits[size_t(input)])
            return (code & PositiveBit) ? KM300Output() : -KM300Output();
        return 0.0;
    }

protected:
    // The Metran simulator belongs to the program's driver on the test's thread: its output is taken.
    void TakeInputs() override
    {
        FErrors = Errors;
        FMetranPresent = Metran ? Metran->Present() : 0.0;
    }

    // The measured registers from the signals and the module's state now.
    void Measure() override
    {
        for (int i = 0; i < Inputs; ++i)
            Module.SetRegisters(uint16_t(RegMeasured + 2 * i),
                                FloatWords(float(Reading(FErrors[size_t(i)], i, Signal(i, FMetranPresent)))));
    }

private:
    std::array<TErrors, Inputs> FErrors{};   // Errors as last taken
    double FMetranPresent = 0.0;
};
