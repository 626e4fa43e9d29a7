#include "modules/analog_input/AI8AutoVerification.h"

#include "device/UiNumber.h"
#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_input/VerificationRanges.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/ProtocolOpener.h"

#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>

#include <cmath>

namespace {

using Frame = TProcedureFrame;

enum State : int {
    StateHeader = 112,
    StateRangeWait = 198,   // the module takes the range's modes, then the range's pause
    StateRange = 199,
    StateCircuit = 200,
    StateCircuitWait = 201,
    StateSetPoint = 202,
    StateReading = 203,
    StateReadingWait = 204,
    StateStore = 205,
    StateSave = 900,
};

QString Fixed(double value, int decimals)
{
    return UiFixedText(value + 0.0, decimals);   // + 0.0: no "-0,0000"
}

} // namespace

TAI8AutoVerification::TAI8AutoVerification(TformPlc2AI8 &window)
    : QObject(&window), FWindow(window),
      FFrame(window.tmPoveritel, TformPlc2AI8::ProcedureCancelRequested, window,
             TProcedureFrame::Kind::Verification, {true, true}, StartText, this),
      FProtocol(
          TVerificationProtocol::TemplateKind::AnalogInput,
          [this](const QString &text, uint32_t color, bool bold) { FFrame.Log(text, color, bold); },
          [](const QString &path) { OpenProtocol(path); })
{
    FFrame.OnStart = [this] { FStarted = true; };
    FFrame.OnChecked = [this] { Checked(); };
    FFrame.OnWork = [this](int state) { return Work(state); };
    FFrame.OnEnding = [this] { FProtocol.CloseWorkbook(); };   // saved before the end's line, opened after it
    FFrame.OnStop = [this] { Stop(); };
    FFrame.RepeatState = StateReadingWait;
    FFrame.OnRepeat = [this](int count) {
        FReading.AskAgain(Model());
        FFrame.Log(QStringLiteral("Попытка перезапроса [%1] с модуля АИ8...").arg(count), Frame::Purple, false);
    };
}

QString TAI8AutoVerification::DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void TAI8AutoVerification::Tick()
{
    const QPointer<TAI8AutoVerification> alive(this);
    FStarted = false;
    FFrame.Tick();
    if (!alive)
        return;
    // The bench connects in the background: checking once at the next tick would fail a bench that
    // is merely slow. Wait as the adjustment does, but only until everything is connected.
    if (FStarted && FFrame.State() == Frame::StateCheck && FWindow.tmPoveritel->isActive())
        FFrame.State() = Frame::StateConnecting;
}

bool TAI8AutoVerification::InstrumentsReady() const
{
    TInstruments *instruments = FFrame.Instruments();
    return instruments && instruments->Metran().IsConnected() && instruments->KM300().IsConnected()
           && instruments->ServicePLC().ExchangeConfirmed();
}

TDevicePlc2AI8 &TAI8AutoVerification::Model() const
{
    auto model = std::dynamic_pointer_cast<TDevicePlc2AI8>(FWindow.GetDevice());
    if (!model)
        throw EProcedureError("no module model");
    return *model;
}

const VerificationRange &TAI8AutoVerification::Range() const
{
    return VerificationRangeTable[VerificationRangeIndex];
}

double TAI8AutoVerification::Point() const
{
    return Range().Points[VerificationPointIndex];
}

bool TAI8AutoVerification::Pause()
{
    return FFrame.Pause(TProcedureTiming::Current().SettleMs);
}

void TAI8AutoVerification::Checked()
{
    FWindow.ShowProcedureControls(false);
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().ServicePLCWaitTimer = FWindow.tmPoveritel;
    // The protocol logs its own failure; the run then ends without claiming a cancel by the user.
    if (!FProtocol.Prepare(DocumentsFolder(), FWindow.windowTitle(), Model().SerialNumber, QDate::currentDate())) {
        FFrame.Abort(QString());
        return;
    }
    FFrame.State() = StateHeader;
}

void TAI8AutoVerification::Stop()
{
    // Cancel and time-out: what was measured is saved and shown; after a finish nothing is left to do.
    FProtocol.Cleanup();
    FWindow.StopProcedure();
}

bool TAI8AutoVerification::Work(int state)
{
    switch (state) {
    case Frame::StateConnecting:
        if (!InstrumentsReady())
            return false;   // the frame's waiting step moves on to the check after 5000 ms
        FFrame.State() = Frame::StateCheck;
        return true;
    case StateHeader:
        FProtocol.WriteHeader(Model().SerialNumber, Model().VersionText(), QDate::currentDate());
        VerificationRow = FirstRow;
        VerificationNegativeCircuit = false;
        FFrame.SetPointRetryCount = 0;
        VerificationPointIndex = VerificationReadingIndex = VerificationRangeIndex = VerificationChannel = 0;
        FFrame.State() = StateRange;
        return true;
    case StateRange:
        StartRange();
        return true;
    case StateCircuit:
        RequestCircuit();
        return true;
    case StateSetPoint:
        SetPoint();
        return true;
    case StateReading:
        RequestReading();
        return true;
    case StateStore:
        StoreReading();
        return true;
    case StateSave:
        // A protocol that could not be saved is no completed verification: the clean-up tries again.
        if (!FProtocol.Finish()) {
            FFrame.Abort(QString());
            return true;
        }
        FFrame.State() = Frame::StateCompleted;
        return true;
    default:
        return false;
    }
}

void TAI8AutoVerification::StartRange()
{
    const VerificationRange &range = Range();
    FFrame.Log(QStringLiteral("Установлен диапазон -> ") + range.RangeText, Frame::Black, true);
    // A module that did not take the modes measures in the old range: its readings would go into
    // this range's rows. The range's pause counts from the module's answer.
    const int mode = range.ChannelMode;
    FFrame.WriteModule([this, mode] { return FWindow.SetAllChannelsMode(mode); }, TProcedureTiming::Current().SettleMs,
                       StateRangeWait, StateCircuit,
                       QStringLiteral("Не удалось установить диапазон ") + range.RangeText + QStringLiteral("!"));
}

void TAI8AutoVerification::RequestCircuit()
{
    const bool voltage = Range().IsVoltage != 0;
    uint8_t code = voltage ? TAI8AutoAdjustment::VoltageCircuitCodes[VerificationChannel]
                           : TAI8AutoAdjustment::CurrentCircuitCodes[VerificationChannel];
    if (voltage && Point() >= 0.0)
        code |= TAI8AutoAdjustment::PositiveBit;
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().SendServicePLCCommand(code);
    FFrame.Log(QStringLiteral("Запрос сборки цепи, код:  0x%1").arg(QString::number(code, 16).toUpper().rightJustified(2, u'0')),
               Frame::Grey, false);
    if (voltage)
        VerificationNegativeCircuit = Point() < 0.0;
    FFrame.State() = StateCircuitWait;   // the bench's reply moves on to the set point
}

void TAI8AutoVerification::SetPoint()
{
    if (!Pause())
        return;
    const double point = Point();
    const bool voltage = Range().IsVoltage != 0;
    if (voltage && (point < 0.0) != VerificationNegativeCircuit) {
        FFrame.State() = StateCircuit;   // the other polarity needs its own circuit first
        return;
    }
    TInstruments *instruments = FFrame.Instruments();
    bool ok = false;
    if (instruments)
        ok = voltage ? instruments->KM300().SetOutput(std::fabs(point), KM300Range)
                     : instruments->Metran().GenerateCurrent(point);
    if (ok) {
        FFrame.Log(voltage ? QStringLiteral("Выставлено напряжение [KM300] -> %1 В").arg(Fixed(point, 4))
                           : QStringLiteral("Выставлен ток [МЕТРАН 510ПКМ] -> %1 мА").arg(Fixed(point, 4)),
                   Frame::Grey, false);
        FFrame.SetPointRetryCount = 0;
        if (!Pause())
            return;
        FFrame.State() = StateReading;
        return;
    }
    FFrame.Log(voltage ? QStringLiteral("КМ300: ошибка установки напряжения! %1 В").arg(Fixed(point, 4))
                       : QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! %1 мА").arg(Fixed(point, 4)),
               Frame::Red, true);
    if (!Pause())
        return;
    if (FFrame.SetPointRetryCount < 3) {
        ++FFrame.SetPointRetryCount;
        FFrame.Log(QStringLiteral("Попытка перевыставить величину параметра [%1]...").arg(FFrame.SetPointRetryCount),
                   Frame::Purple, false);
        if (!Pause())
            return;
        FFrame.State() = StateSetPoint;
        return;
    }
    // The readings of this point are taken all the same; the protocol shows what the module read.
    FFrame.Log(GiveUpText, Frame::Red, true);
    FFrame.SetPointRetryCount = 0;
    FFrame.State() = StateReading;
}

void TAI8AutoVerification::RequestReading()
{
    FFrame.State() = StateReadingWait;   // the window's monitoring view moves on to the store
    FReading.Ask(Model());
}

void TAI8AutoVerification::MonitoringViewUpdated()
{
    if (FWindow.tmPoveritel->isActive() && FFrame.State() == StateReadingWait
        && FReading.Arrived(Model()))
        FFrame.State() = StateStore;
}

void TAI8AutoVerification::StoreReading()
{
    FFrame.SetPointRetryCount = 0;
    const double value = Model().ChannelValues[VerificationChannel].ValueMeasured;
    FProtocol.SetReading(VerificationRow, ReadingColumn, value);
    FFrame.Log(QStringLiteral("Канал [%1], диапазон [%2], тек. точка [%3], измерение [%4] -> %5")
                   .arg(VerificationChannel + 1)
                   .arg(Range().RangeText, Fixed(Point(), 6))
                   .arg(VerificationReadingIndex + 1)
                   .arg(Fixed(value, 6)),
               Frame::Black, false);
    Advance();
}

void TAI8AutoVerification::Advance()
{
    ++VerificationReadingIndex;
    ++VerificationRow;
    FFrame.State() = StateReading;
    if (VerificationReadingIndex < 4)
        return;
    VerificationReadingIndex = 0;
    ++VerificationPointIndex;
    FFrame.State() = StateSetPoint;
    if (VerificationPointIndex < 5)
        return;
    VerificationPointIndex = 0;
    ++VerificationChannel;
    FFrame.State() = StateCircuit;
    if (VerificationChannel < TDevicePlc2AI8::ChannelCount)
        return;
    VerificationChannel = 0;
    ++VerificationRangeIndex;
    VerificationRow += RowsBetweenRanges;   // the blank row and the next range's two header rows
    FFrame.State() = StateRange;
    if (VerificationRangeIndex < VerificationRanges.size()) {
        // A range costs minutes: what it measured survives a crash or a lost link.
        FProtocol.Save();
        return;
    }
    VerificationRangeIndex = 0;
    FFrame.State() = StateSave;
}
