/*
 * Drives a verification run as a state machine on a timer: the frame calls Work for a state, and
 * Work's handler sets the next one. A run goes through stages, channels, points and repeated
 * readings, nested in that order, and the same indexes pick the circuit code, the set point and
 * the protocol row. Monitoring updates feed the run from outside: they move it from waiting (204)
 * to recording (205). Message boxes, the selector and pauses may let the window close, so the code
 * after them checks before touching members. Readings go to the protocol as they arrive, and it is
 * finished in state 900.
 */
#include "modules/thermal/ThermalAutoVerification.h"

#include "device/UiNumber.h"
#include "device/WindowServices.h"
#include "instruments/Instruments.h"
#include "instruments/KM300.h"
#include "instruments/ProcedureTiming.h"
#include "instruments/ServicePLCLink.h"
#include "instruments/frmThermalPairSelector.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "modules/thermal/ThermalVerificationRanges.h"
#include "modules/thermal/frmPlc2TP.h"
#include "platform/ProtocolOpener.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <cmath>

namespace {

using Frame = TProcedureFrame;

// Adding 0.0 turns a negative zero into plain zero, so -0.0 is shown as 0.000000 without a minus
// sign.
QString Fixed6(double value)
{
    return UiFixedText(value + 0.0, 6);
}

// The index is not checked here. Header replaces a stage above 39 with 0, and Reading accepts a
// following stage only below StageCount.
const ThermalVerificationRange &StageOf(int index)
{
    return ThermalVerificationRanges()[size_t(index)];
}

} // namespace

// The timer is shared with the frame, and its Tag holds the run's state. The callbacks below split
// the work: the frame handles start, repeats and ending, this class the states in Work. Both this
// object and the timer are children of the window and go with it.
TThermalAutoVerification::TThermalAutoVerification(TformPlc2TP &window)
    : QObject(&window), FWindow(window), FTimer(new TTaggedTimer(&window)),
      FFrame(FTimer, ProcedureCancelRequested, window, TProcedureFrame::Kind::Verification,
             {false, true}, QStringLiteral("Запуск процедуры автоматической поверки ЛОРК2 TP"), this),
      FProtocol(ProtocolLayout::TemplateKind::Thermal,
                [this](const QString &text, uint32_t color, bool bold) { FFrame.Log(text, color, bold); },
                [](const QString &path) { OpenProtocol(path); })
{
    FTimer->setObjectName(QStringLiteral("tmPoveritel"));
    FTimer->setInterval(100);
    FTimer->Tag = Frame::StateStart;
    // The tick period is read again at each timeout, so a changed timing takes effect during a
    // run. It is set before the frame's tick, so a period chosen inside the tick is not
    // overwritten at once.
    connect(FTimer, &QTimer::timeout, this, [this] {
        FTimer->setInterval(TProcedureTiming::Current().TickMs);
        FFrame.Tick();
    });
    // OnStart returns nothing, so a pause that fails can stop the start only by an exception.
    FFrame.OnStart = [this] {
        // The connections get their time here; the frame's connecting state is not used.
        if (!FFrame.Pause(TProcedureTiming::Current().ConnectMs))
            throw EProcedureError("window gone");
    };
    FFrame.OnChecked = [this] { Checked(); };
    FFrame.OnWork = [this](int state) { return Work(state); };
    FFrame.OnEnding = [this] { FProtocol.CloseWorkbook(); };   // saved before the end's line, opened after it
    FFrame.OnStop = [this] { Stop(); };
    // 204 is the wait for a reading. A repeat asks again without changing the state, so
    // MonitoringViewUpdated can still accept the answer.
    FFrame.RepeatState = 204;
    FFrame.OnRepeat = [this](int count) {
        FReading.AskAgain(Model());
        FFrame.Log(QStringLiteral("Попытка перезапроса [%1] с модуля Термопарный...").arg(count), Frame::Purple, false);
    };
}

// Throws instead of returning null, so callers need no check. The local shared pointer ends on
// return: the reference lasts only while the device is held elsewhere, so fetch it anew in each
// step and do not store it.
TDevicePlc2TP &TThermalAutoVerification::Model() const
{
    auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(FWindow.GetDevice());
    if (!model)
        throw EProcedureError("no module model");
    return *model;
}

// One button starts and cancels, and its text tells which. The start checks run before anything is
// changed, so a refused start leaves the timer and the buttons as they were.
void TThermalAutoVerification::btnRUNAutoReportClick()
{
    QPushButton *button = FWindow.btnRUNAutoReport;
    // A running procedure is always cancelled, whatever the module's mode meanwhile.
    if (button->text() == Frame::CancelText) {
        // Only a request is set here; the run is not stopped inside the click. The disabled button
        // prevents a second click meanwhile.
        ProcedureCancelRequested = true;
        button->setText(Frame::CancellingText);
        button->setEnabled(false);
        return;
    }
    if (FWindow.ProcedureStartRefused())
        return;
    auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(FWindow.GetDevice());
    // A missing module model gets the same message as a module outside configuration mode.
    if (!model || model->WorkMode != WorkModeConfiguration) {
        FWindow.Services().MessageBox(&FWindow, QMessageBox::NoIcon, QApplication::applicationDisplayName(), ModeText,
                                      QMessageBox::Ok);
        return;
    }
    if (FWindow.ProcedureConfigurationRefused(*model))
        return;
    // A cancel left over from an earlier run must be cleared before the timer starts, and the Tag
    // must go back to the start state because it still holds the state where that run ended.
    ProcedureCancelRequested = false;
    FWindow.btnRUNWizard->setVisible(false);
    FTimer->Tag = Frame::StateStart;
    FTimer->start(TProcedureTiming::Current().TickMs);
    button->setText(Frame::CancelText);
    FWindow.btnUpdate->setVisible(false);
    FWindow.btnWriteConfig->setVisible(false);
}

// Carries the run from 204 to 205 once the requested reading has arrived. The state is tested
// first, so outside that wait Model(), which throws without a module, is not called.
void TThermalAutoVerification::MonitoringViewUpdated()
{
    if (FTimer->Tag == 204 && FReading.Arrived(Model()))
        FTimer->Tag = 205;
}

// Sets the same type on the channels' lists, then stores the view in the configuration and writes
// it. The order matters: the write takes place only if the store succeeded, and false means that
// one of these or the model failed.
bool TThermalAutoVerification::SetAllSensorTypes(int catalogueIndex)
{
    for (QComboBox *box : FWindow.cbSensorTypeCh) {
        // The connection-scheme lists keep their visibility.
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(catalogueIndex);
    }
    const auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(FWindow.GetDevice());
    return model && FWindow.StoreConfigurationFromView() && model->WriteConfiguration();
}

// Prepares the window and the protocol once the frame's checks are through. The service PLC link
// gets the run's timer here, before the first circuit request.
void TThermalAutoVerification::Checked()
{
    TPageControl *pages = FWindow.pcMainPanel;
    pages->setTabVisible(pages->indexOf(FWindow.tsMonitoring), false);
    FWindow.VerificationRunning = true;
    FWindow.btnUpdateCalibrVals->setVisible(false);
    FWindow.btnWriteCalibrVals->setVisible(false);
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().ServicePLCWaitTimer = FTimer;

    const TDevicePlc2TP &model = Model();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Prepare may ask the operator a question, and the window can be destroyed while it is open.
    // The state is touched only if the window is still there.
    const QPointer<QWidget> alive(&FWindow);
    const bool prepared = FProtocol.Prepare(documents, FWindow.FCaption, model.SerialNumber, QDate::currentDate(), [this] {
        return FWindow.Services().MessageBox(&FWindow, QMessageBox::Question, FWindow.windowTitle(),
                                             QStringLiteral("Обнаружен существующий документ, продолжить писать в него же?"),
                                             QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    });
    if (!alive)
        return;
    FFrame.State() = prepared ? 112 : int(Frame::StateCancelled);
}

// Undoes what Checked changed in the tabs and clears up the protocol.
void TThermalAutoVerification::Stop()
{
    FProtocol.Cleanup();
    FWindow.StopProcedure();
    // A failed instrument check has hidden nothing; showing the tab again is harmless then.
    TPageControl *pages = FWindow.pcMainPanel;
    pages->setTabVisible(pages->indexOf(FWindow.tsMonitoring), true);
}

// Depends on both indexes being in range. Reading sets the point index back to 0 before this is
// used for the next channel.
double TThermalAutoVerification::Point() const
{
    return StageOf(VerificationStageIndex).Points[VerificationPointIndex];
}

// False tells the frame that the state is not one of this class's. That includes the waits 198,
// 201 and 204, which are left by other means than a case here.
bool TThermalAutoVerification::Work(int state)
{
    switch (state) {
    case 112:
        Header();
        return true;
    case 199:
        StageStart();
        return true;
    case 200:
        CircuitRequest();
        return true;
    case 202:
        SetPoint();
        return true;
    case 203:
        // The wait state is set before the request, so an answer that arrives during Ask already
        // finds 204 and is not missed.
        FFrame.State() = 204;
        FReading.Ask(Model());
        return true;
    case 205:
        Reading();
        return true;
    case 900:
        // A protocol that could not be saved is no completed verification.
        if (FProtocol.Finish())
            FFrame.State() = Frame::StateCompleted;
        else
            FFrame.Abort(QStringLiteral("Процедура автоматической поверки прервана!"));
        return true;
    default:
        return false;
    }
}

// Writes the protocol's head, resets the counters and lets the operator choose the first stage.
// State 199 stands unless the selector is closed without accepting.
void TThermalAutoVerification::Header()
{
    const TDevicePlc2TP &model = Model();
    FProtocol.WriteHeader(model.SerialNumber, model.VersionText(), QDate::currentDate());
    FFrame.State() = 199;
    VerificationNegativeCircuit = false;
    FFrame.SetPointRetryCount = 0;
    VerificationReadingIndex = VerificationRow = VerificationStageIndex = VerificationChannel = VerificationPointIndex = 0;

    TformThermalPairSelector *selector = formThermalPairSelector;
    if (!selector)
        throw EProcedureError("no stage selector");
    // exec runs its own event loop, in which this object can be deleted with the window, so no
    // member may be used before the check.
    const QPointer<TThermalAutoVerification> alive(this);
    const int result = selector->exec();
    if (!alive)
        return;
    if (result != QDialog::Accepted) {
        // Esc in the selector: the run ends as cancelled, its protocol saved and shown.
        FFrame.State() = Frame::StateCancelled;
        return;
    }
    // The unsigned cast lets one comparison catch both ends: -1 becomes a huge number and gives
    // stage 0, as does 40, while 39 is kept.
    const uint32_t stage = uint32_t(selector->CurrentStage);
    VerificationStageIndex = stage > 39 ? 0 : uint16_t(stage);
    VerificationRow = uint16_t(RowOf(VerificationStageIndex));
}

// The sensor type is written once for a stage, for the four channels together, so changing channel
// later returns to 200 and not here.
void TThermalAutoVerification::StageStart()
{
    const ThermalVerificationRange &stage = StageOf(VerificationStageIndex);
    FFrame.Log(QStringLiteral("Установлен режим -> ") + stage.PrintedName, Frame::Black, true);
    // A module that did not take the type measures with the old one: its readings would go into
    // this stage's rows. The stage's pause counts from the module's answer.
    const int type = stage.CatalogueIndex;
    // 198 is the state during the write and 200 the one after it. The lambda takes the type by
    // value, since it may run when this function's locals are gone.
    FFrame.WriteModule([this, type] { return SetAllSensorTypes(type); }, TProcedureTiming::Current().SettleMs, 198, 200,
                       QStringLiteral("Не удалось установить режим ") + stage.PrintedName + QStringLiteral("!"));
}

// Builds the code from the channel's base value and one optional bit: polarity for voltage, jumper
// for resistance. For channel index 2 a voltage of zero or above gives 0x1C, and a resistance
// without the jumper gives 0x0C.
void TThermalAutoVerification::CircuitRequest()
{
    const ThermalVerificationRange &stage = StageOf(VerificationStageIndex);
    const double x = Point();
    const bool millivolts = stage.SignalKind == VerificationSignalVoltage;
    uint8_t code = 0;
    if (millivolts)
        code = uint8_t(TThermalAutoAdjustment::ThermalVoltageCircuitCodes[VerificationChannel] | (x < 0 ? NegativeBit : 0));
    else
        code = uint8_t(TThermalAutoAdjustment::ThermalResistanceCircuitCodes[VerificationChannel] | (stage.Jumper ? JumperBit : 0));
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().SendServicePLCCommand(code);
    // Padding to two digits makes code 8 appear as 0x08.
    FFrame.Log(QStringLiteral("Запрос сборки цепи, код:  0x%1").arg(QString::number(code, 16).toUpper().rightJustified(2, u'0')),
               Frame::Grey, false);
    // SetPoint compares this with the next point's sign to see whether the circuit still fits. It
    // stays false for resistance.
    VerificationNegativeCircuit = millivolts && x < 0;
    FFrame.State() = 201;
}

// Brings the current point to the input: a voltage through the KM300, a resistance by asking the
// operator. A pause that returns false ends the call with the state unchanged.
void TThermalAutoVerification::SetPoint()
{
    if (!FFrame.Pause(TProcedureTiming::Current().SettleMs))
        return;
    const ThermalVerificationRange &stage = StageOf(VerificationStageIndex);
    const double x = Point();
    if (stage.SignalKind == VerificationSignalVoltage) {
        // True when sign and circuit disagree: x = -5 on a positive circuit gives false == false,
        // so the circuit is requested again. CircuitRequest then updates the flag, and the next
        // pass goes on.
        if ((x >= 0) == VerificationNegativeCircuit) {
            FFrame.State() = 200;   // the circuit of the other polarity first
            return;
        }
        TInstruments *instruments = FFrame.Instruments();
        const QString value = UiLocale().toString(x, 'f', 4);
        // The source gets the magnitude only, because the circuit supplies the polarity.
        if (instruments && instruments->KM300().SetOutput(std::fabs(x), 0)) {
            FFrame.Log(QStringLiteral("Выставлено напряжение [KM300] -> ") + value + QStringLiteral(" В"), Frame::Grey, false);
            FFrame.SetPointRetryCount = 0;
            if (!FFrame.Pause(TProcedureTiming::Current().SettleMs))
                return;
            FFrame.State() = 203;
            return;
        }
        FFrame.Log(QStringLiteral("КМ300: ошибка установки напряжения! ") + value + QStringLiteral(" В"), Frame::Red, true);
        if (!FFrame.Pause(TProcedureTiming::Current().SettleMs))
            return;
        // The count goes 0, 1, 2, 3, so a point is tried four times in all: the first attempt and
        // three repeats. The fourth failure goes on to the warning below.
        if (FFrame.SetPointRetryCount <= 2) {
            ++FFrame.SetPointRetryCount;
            FFrame.Log(QStringLiteral("Попытка перевыставить величину параметра [%1]...").arg(FFrame.SetPointRetryCount),
                       Frame::Purple, false);
            // The result is not needed, since the function returns either way.
            FFrame.Pause(TProcedureTiming::Current().SettleMs);
            return;     // the same state: the point is set again at the next tick
        }
        // A verification records what the module reads even so; the line warns the reader.
        FFrame.Log(QStringLiteral("ВЫСТАВИТЬ ВЕЛИЧИНУ ПАРАМЕТРА НЕ УДАЕТСЯ МНОГОКРАНТНО, ДОВЕРЯТЬ РЕЗУЛЬТАТАМ ПОВЕРКИ НЕЛЬЗЯ!"),
                   Frame::Red, true);
        // Cleared so that the next point gets its full number of repeats.
        FFrame.SetPointRetryCount = 0;
        FFrame.State() = 203;
        return;
    }
    // The box can outlive this object. The pointer is tested first in the condition below, so the
    // frame is not used after deletion.
    const QPointer<TThermalAutoVerification> alive(this);
    FWindow.Services().MessageBox(&FWindow, QMessageBox::Information, FWindow.windowTitle(),
                                  QStringLiteral("Наберите величину в ") + UiLocale().toString(x, 'f', 3)
                                      + QStringLiteral(" Ом, только затем нажмите \"OK\""),
                                  QMessageBox::Ok);
    if (!alive || !FFrame.Pause(TProcedureTiming::Current().SettleMs))
        return;
    FFrame.SetPointRetryCount = 0;
    FFrame.State() = 203;
}

// Records one reading, then advances the counters from the innermost outwards. Each level sets the
// state for its own continuation and returns if it is not exhausted; otherwise it resets and the
// next level overrides that state.
void TThermalAutoVerification::Reading()
{
    FFrame.SetPointRetryCount = 0;
    const TDevicePlc2TP &model = Model();
    const ThermalVerificationRange &stage = StageOf(VerificationStageIndex);
    const size_t c = VerificationChannel;
    const bool millivolts = stage.SignalKind == VerificationSignalVoltage;
    const QString prefix = QStringLiteral("Канал [%1], режим [%2], тек. точка [%3], измерение [%4] -> ")
                               .arg(c + 1)
                               .arg(stage.PrintedName, Fixed6(Point()))
                               .arg(VerificationReadingIndex + 1);
    const QString unit = millivolts ? QStringLiteral(" мВ") : QStringLiteral(" Ом");
    // A temperature stage fills two columns, temperature in 7 and the measured signal in 8. Other
    // stages put their single value in 7.
    if (stage.IsTemperature) {
        const double temperature = model.Temperature[c];
        const double signal = millivolts ? model.Voltage[c] : model.Resistance[c];
        FProtocol.SetReading(VerificationRow, 7, temperature);
        FProtocol.SetReading(VerificationRow, 8, signal);
        FFrame.Log(prefix + Fixed6(temperature) + QStringLiteral(" °C; ") + Fixed6(signal) + unit, Frame::Black, false);
    } else {
        // The linear millivolt range reports its value in the temperature registers.
        const double value = millivolts ? double(model.Temperature[c]) : model.Resistance[c];
        FProtocol.SetReading(VerificationRow, 7, value);
        FFrame.Log(prefix + Fixed6(value) + unit, Frame::Black, false);
    }

    ++VerificationReadingIndex;
    // The row runs on through points and channels without a reset, so a stage's readings lie in
    // consecutive rows. Only a new stage sets it afresh.
    ++VerificationRow;
    FFrame.State() = 203;
    if (VerificationReadingIndex < ReadingCount)
        return;
    VerificationReadingIndex = 0;
    ++VerificationPointIndex;
    // A new point on the same channel goes to 202, skipping the circuit request unless SetPoint
    // finds that the polarity has changed.
    FFrame.State() = 202;
    if (VerificationPointIndex < PointCount)
        return;
    VerificationPointIndex = 0;
    ++VerificationChannel;
    FFrame.State() = 200;
    if (VerificationChannel < 4)
        return;
    VerificationChannel = 0;
    // Without a selector the value StageCount + 1 fails the test below, so the run finishes after
    // the current stage.
    const uint32_t next = formThermalPairSelector ? formThermalPairSelector->NextStage() : uint32_t(StageCount + 1);
    if (next < uint32_t(StageCount)) {
        VerificationStageIndex = uint16_t(next);
        // The next stage comes from the selector and need not follow the current one, so its row
        // is worked out from the stage and not counted on.
        VerificationRow = uint16_t(RowOf(VerificationStageIndex));
        FFrame.State() = 199;
    } else {
        VerificationStageIndex = 0;
        // No stage is left: 900 saves the protocol and decides between completed and aborted.
        FFrame.State() = 900;
    }
}
