/*
 * Runs a state machine that measures offsets and factors for eight inputs, fills the window's grid
 * with them and starts the writes to the module. After the old coefficients are cleared, a current
 * pass (states 120 to 132) is followed by a voltage pass (501 to 515). At each point the inputs
 * take turns: request a circuit, set the source, wait, average ten readings, fill one cell. Work
 * handles the acting states; the waits between them end when an event outside Work moves the state
 * on. Input number, sum, sample count, point and polarity carry over from one tick to the next.
 */
#include "modules/analog_input/AI8AutoAdjustment.h"

#include "device/UiNumber.h"
#include "device/WindowServices.h"
#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"
#include "modules/analog_input/DevicePlc2AI8.h"
#include "modules/analog_input/frmPlc2AI8.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace {

using Frame = TProcedureFrame;

QString Fixed4(double value)
{
    return UiFixedText(value + 0.0, 4);   // + 0.0: no "-0,0000"
}

} // namespace

TAI8AutoAdjustment::TAI8AutoAdjustment(TformPlc2AI8 &window)
    : QObject(&window), FWindow(window),
      FFrame(window.tmCalibrator, TformPlc2AI8::ProcedureCancelRequested, window,
             TProcedureFrame::Kind::Adjustment, {true, true},
             QStringLiteral("Запуск процедуры автоматической регулировки ЛОРК2 AI8"), this)
{
    // A finished run leaves the channel at 7 and a cancelled one leaves it anywhere. State 301
    // does not reset it, so it has to be done here.
    FFrame.OnStart = [this] { AdjustChannel = 0; };
    FFrame.OnChecked = [this] { Checked(); };
    FFrame.OnWork = [this](int state) { return Work(state); };
    FFrame.OnStop = [this] { Stop(); };
}

// The local shared pointer ends with this call, so the reference is valid only while another owner
// keeps the model. Callers therefore ask again at each use instead of storing it.
TDevicePlc2AI8 &TAI8AutoAdjustment::Model() const
{
    auto model = std::dynamic_pointer_cast<TDevicePlc2AI8>(FWindow.GetDevice());
    if (!model)
        throw EProcedureError("no module model");
    return *model;
}

void TAI8AutoAdjustment::OperTimerElapsed()
{
    // Stopping the timer makes the wait single-shot; a repeated event could otherwise cut short
    // the next input's stabilisation.
    FWindow.tmOperTimer->stop();
    // Only the stabilisation waits of a running adjustment take this event.
    const int state = FWindow.tmCalibrator->Tag;
    if (FWindow.tmCalibrator->isActive() && (state == 122 || state == 505))
        ++FWindow.tmCalibrator->Tag;
}

// Moves 124 to 125 and 507 to 508. After that step further updates are ignored until the next Ask,
// so one request adds one reading to the sum.
void TAI8AutoAdjustment::MonitoringViewUpdated()
{
    const int state = FWindow.tmCalibrator->Tag;
    if (FWindow.tmCalibrator->isActive() && (state == 124 || state == 507)
        && FReading.Arrived(Model()))
        ++FWindow.tmCalibrator->Tag;
}

void TAI8AutoAdjustment::WriteFailed()
{
    // A write that fails while no adjustment is running is not this class's concern and is
    // ignored.
    if (Running())
        FFrame.EndAfterFailure({WriteFailedText});
}

void TAI8AutoAdjustment::SetAllChannelsMode(int mode, int waitState, int nextState)
{
    // Coefficients measured in another range than the one asked for would be wrong: the pass starts
    // only once the module has taken the modes.
    FFrame.WriteModule([this, mode] { return FWindow.SetAllChannelsMode(mode); }, 0, waitState, nextState,
                       ModeFailedText);
}

void TAI8AutoAdjustment::Checked()
{
    FWindow.ShowProcedureControls(false);
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().ServicePLCWaitTimer = FWindow.tmCalibrator;
    FFrame.Log(QStringLiteral("Очистка коэффициентов..."), Frame::Purple, true);
    // click() runs the button's own handler, and does nothing if the button is disabled. The write
    // that follows is meant to keep old corrections out of the new readings.
    FWindow.btnDefault->click();
    StartWrite();
    FFrame.State() = 300;
}

void TAI8AutoAdjustment::Stop()
{
    FWindow.StopProcedure();
}

void TAI8AutoAdjustment::StartWrite()
{
    // A write that cannot start would leave the run waiting for nothing.
    if (!FWindow.StartConfigWriter())
        throw EProcedureError("the coefficient write did not start");
}

void TAI8AutoAdjustment::SendCircuit(uint8_t code)
{
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().SendServicePLCCommand(code);
    FFrame.Log(QStringLiteral("Запрос сборки цепи, код:  0x%1").arg(QString::number(code, 16).toUpper().rightJustified(2, u'0')),
               Frame::Grey, false);
    // Each input's averaging starts from zero here, so every new point or polarity has to enter
    // through 120 or 502, the states that call this method.
    AdjustSampleCount = 0;
    AdjustSum = 0.0;
}

// nextState must be 122 or 505, the two states that OperTimerElapsed moves on from; with another
// value the wait would not end there.
void TAI8AutoAdjustment::StartStabilisation(const QString &inputText, int nextState)
{
    FFrame.Log(QStringLiteral("AI%1 %2").arg(AdjustChannel + 1).arg(inputText), Frame::Black, false);
    FFrame.StartTimedPause(FWindow.tmOperTimer, TProcedureTiming::Current().StabilisationMs);
    // The text shows the nominal time, while the pause itself uses the current timing, so the two
    // can differ.
    FFrame.Log(QStringLiteral("Ожидание стабилизации: %1 мс...").arg(TProcedureTiming::Nominal().StabilisationMs),
               Frame::Grey, false);
    FFrame.State() = nextState;
}

// Channel 0 goes to row 1; row 0 is never written here. The six decimals matter beyond display,
// because VoltageReading parses a factor back from this text.
void TAI8AutoAdjustment::SetCell(int column, double value)
{
    QTableWidget *grid = FWindow.sgCalibarationTable;
    QTableWidgetItem *item = grid->item(AdjustChannel + 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        // The table takes ownership of the new item.
        grid->setItem(AdjustChannel + 1, column, item);
    }
    item->setText(UiFixedText(value + 0.0, 6));   // + 0.0: no "-0,000000"
}

bool TAI8AutoAdjustment::Work(int state)
{
    switch (state) {
    case 301:
        FFrame.Log(QStringLiteral("[i] Подготовка для регулировки по току..."), Frame::Black, true);
        FFrame.Log(QStringLiteral("[i] Режим всех входов в диапазон [0..20] мА"), Frame::Black, true);
        FFrame.SetPointRetryCount = 0;
        AdjustCurrentPoint = 0.0;
        SetAllChannelsMode(0, CurrentModeWait, 120);
        return true;
    case 120:
        SendCircuit(CurrentCircuitCodes[AdjustChannel]);
        FFrame.State() = 220;
        return true;
    case 221:
        CurrentSetPoint();
        return true;
    case 123:
    case 506:
        FFrame.State() = state + 1;
        FReading.Ask(Model());
        // Counted when asked for, not when it arrives: the tenth reading is added with the count
        // already at 10, which ends the loop 123 to 125 or 506 to 508.
        ++AdjustSampleCount;
        return true;
    case 125:
        CurrentReading();
        return true;
    // Offsets are written before any factor is measured, so the later points are read with the
    // zero error already corrected.
    case 127:
    case 510:
        FFrame.Log(QStringLiteral("Применение смещений..."), Frame::Purple, false);
        FFrame.State() = state + 1;
        StartWrite();
        return true;
    case 130:
    case 513:
        FFrame.Log(QStringLiteral("Применение коэффициентов..."), Frame::Purple, false);
        FFrame.State() = state + 1;
        StartWrite();
        return true;
    case 129:
        FFrame.State() = 120;
        return true;
    case 512:
        FFrame.State() = 502;
        return true;
    case 132:
        FFrame.Log(QStringLiteral("[i] Регулировка то току окончена"), Frame::Black, true);
        FFrame.State() = 501;
        return true;
    case 501:
        FFrame.Log(QStringLiteral("[i] Подготовка для регулировки по напряжению..."), Frame::Black, true);
        FFrame.Log(QStringLiteral("[i] Режим всех входов в диапазон [-5..5] В"), Frame::Black, true);
        // The current pass ends with the channel at 7.
        AdjustChannel = 0;
        FFrame.SetPointRetryCount = 0;
        AdjustVoltagePoint = 0.0;
        AdjustPositivePolarity = true;
        SetAllChannelsMode(3, VoltageModeWait, 502);
        return true;
    case 502:
        // Input 2 gives 0xC1 for negative and 0xD1 for positive polarity. The OR yields an int,
        // hence the cast.
        SendCircuit(uint8_t(VoltageCircuitCodes[AdjustChannel] | (AdjustPositivePolarity ? PositiveBit : 0)));
        FFrame.State() = 503;
        return true;
    case 504:
        VoltageSetPoint();
        return true;
    case 508:
        VoltageReading();
        return true;
    case 515:
        FFrame.Log(QStringLiteral("[i] Регулировка по напряжению окончена"), Frame::Black, true);
        FFrame.State() = Frame::StateCompleted;
        return true;
    // False leaves the tick to the frame; wait states such as 122, 220 or 503 end up here.
    default:
        return false;
    }
}

void TAI8AutoAdjustment::CurrentSetPoint()
{
    // The source keeps its output while the inputs take turns, so it is set once per point, at the
    // first input.
    if (AdjustChannel == 0) {
        TInstruments *instruments = FFrame.Instruments();
        const bool ok = instruments && instruments->Metran().GenerateCurrent(AdjustCurrentPoint);
        const auto result = FFrame.SetPointResult(
            ok, QStringLiteral("МЕТРАН 510 ПКМ: ошибка установки тока! %1 мА").arg(Fixed4(AdjustCurrentPoint)),
            QStringLiteral("]..."));
        if (result != TProcedureFrame::TSetPoint::Done)
            return;   // the same state again, the time-out, or the window is gone
        FFrame.Log(AdjustCurrentPoint == 0.0
                       ? QStringLiteral("Измерение смещений относительно [%1] мА").arg(Fixed4(AdjustCurrentPoint))
                       : QStringLiteral("Измерение коэфициентов относительно [%1] мА").arg(Fixed4(AdjustCurrentPoint)),
                   Frame::Black, false);
    }
    StartStabilisation(QStringLiteral("(ТОК)"), 122);
}

void TAI8AutoAdjustment::VoltageSetPoint()
{
    if (AdjustChannel == 0) {
        TInstruments *instruments = FFrame.Instruments();
        // The output value is never negative; the polarity comes from the circuit chosen in state
        // 502.
        const bool ok = instruments && instruments->KM300().SetOutput(AdjustVoltagePoint, KM300Range);
        const auto result = FFrame.SetPointResult(
            ok, QStringLiteral("КМ300: ошибка установки напряжения! %1 В").arg(Fixed4(AdjustVoltagePoint)),
            QStringLiteral("]..."));
        if (result != TProcedureFrame::TSetPoint::Done)
            return;
        FFrame.Log(AdjustVoltagePoint == 0.0
                       ? QStringLiteral("Измерение смещений относительно %1 В").arg(Fixed4(AdjustVoltagePoint))
                       : QStringLiteral("Измерение коэфициентов относительно %1 В")
                             .arg(Fixed4(AdjustPositivePolarity ? AdjustVoltagePoint : -AdjustVoltagePoint)),
                   Frame::Black, false);
    }
    StartStabilisation(QStringLiteral("(НАПРЯЖЕНИЕ)"), 505);
}

bool TAI8AutoAdjustment::TakeMean(bool factorPoint, const QString &unit)
{
    // Turns the sum into the mean in place; the callers then use AdjustSum as the mean. A zero
    // mean is acceptable at the offset point, where nothing is divided by it.
    AdjustSum /= SampleCount;
    FFrame.Log(QStringLiteral("--> %1 %2").arg(UiFixedText(AdjustSum, 6), unit), Frame::Black, false);
    // A coefficient from a zero or non-finite mean would be infinite or NaN in the grid and the module.
    if (!std::isfinite(AdjustSum) || (factorPoint && AdjustSum == 0.0)) {
        FFrame.Abort(QStringLiteral("AI%1: среднее значение %2 непригодно для расчёта коэффициента!")
                         .arg(AdjustChannel + 1)
                         .arg(UiFixedText(AdjustSum, 6)));
        return false;
    }
    return true;
}

void TAI8AutoAdjustment::CurrentReading()
{
    AdjustSum += Model().ChannelValues[AdjustChannel].ValueMeasured;
    if (AdjustSampleCount < SampleCount) {
        FFrame.State() = 123;
        return;
    }
    // The exact comparison holds because the point is only ever assigned the literals 0.0 and
    // 20.0.
    const bool factorPoint = AdjustCurrentPoint != 0.0;
    // TakeMean has already ended the run, so the state must not be overwritten here.
    if (!TakeMean(factorPoint, QStringLiteral("mA")))
        return;
    if (!factorPoint)
        SetCell(4, -AdjustSum);
    else
        SetCell(1, 20.0 / AdjustSum);
    if (AdjustChannel < 7) {
        ++AdjustChannel;
        FFrame.State() = 120;
    } else if (AdjustCurrentPoint >= 20.0) {
        FFrame.State() = 130;
    } else {
        AdjustCurrentPoint = 20.0;
        AdjustChannel = 0;
        FFrame.State() = 127;
    }
}

void TAI8AutoAdjustment::VoltageReading()
{
    AdjustSum += Model().ChannelValues[AdjustChannel].ValueMeasured;
    if (AdjustSampleCount < SampleCount) {
        FFrame.State() = 506;
        return;
    }
    const bool factorPoint = AdjustVoltagePoint != 0.0;
    if (!TakeMean(factorPoint, QStringLiteral("В")))
        return;
    // Readings in the negative circuit are expected below zero, but the factor must be positive:
    // -2.48 gives 2.5 / 2.48. The offset keeps its sign.
    const double x = AdjustPositivePolarity ? AdjustSum : std::fabs(AdjustSum);
    const int factorColumn = AdjustPositivePolarity ? 2 : 3;
    if (!factorPoint) {
        SetCell(AdjustPositivePolarity ? 5 : 6, -AdjustSum);
    } else if (AdjustVoltagePoint < 5.0) {
        SetCell(factorColumn, 2.5 / x);
    } else {
        // The grid is the only place where the 2.5 V factor is kept until the 5 V point, rounded
        // to six decimals.
        const QTableWidgetItem *item = FWindow.sgCalibarationTable->item(AdjustChannel + 1, factorColumn);
        const auto previous = item ? ParseUiNumber(item->text()) : std::nullopt;
        if (!previous)
            throw EProcedureError("the 2.5 V factor is not a number");
        // A mean of 2.5 at the first point gives 1.0 and 4.95 at the second gives 1.010101; the
        // cell ends as 1.005051.
        SetCell(factorColumn, (5.0 / x + *previous) * 0.5);
    }
    if (AdjustChannel < 7) {
        ++AdjustChannel;
        FFrame.State() = 502;
        return;
    }
    // All inputs are done for this polarity. The order is 0 V positive, 0 V negative, write
    // offsets, then 2.5 V and 5 V, each positive before negative, then write factors.
    AdjustChannel = 0;
    if (AdjustPositivePolarity) {
        AdjustPositivePolarity = false;
        FFrame.State() = 502;
    } else if (AdjustVoltagePoint < 2.5) {
        AdjustPositivePolarity = true;
        AdjustVoltagePoint = 2.5;
        FFrame.State() = 510;
    } else if (AdjustVoltagePoint < 5.0) {
        AdjustPositivePolarity = true;
        AdjustVoltagePoint = 5.0;
        // Goes to 502 and not to a write: the 5 V readings must be taken with the same module
        // coefficients as the 2.5 V ones, or averaging the two factors would be wrong.
        FFrame.State() = 502;
    } else {
        AdjustChannel = 7;
        FFrame.State() = 513;
    }
}
