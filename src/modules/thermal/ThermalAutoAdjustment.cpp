#include "modules/thermal/ThermalAutoAdjustment.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/WindowServices.h"
#include "instruments/Instruments.h"
#include "instruments/ProcedureTiming.h"
#include "instruments/TaggedTimer.h"
#include "modules/thermal/DevicePlcTP.h"
#include "modules/thermal/frmPlc2TP.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <utility>

namespace {

using Frame = TProcedureFrame;

const QString RunText = QStringLiteral("Запустить автоматическую регулировку");
const QString VerifyText = QStringLiteral("Запустить автоматическую поверку");

TTaggedTimer *MakeTimer(TformPlc2TP &window)
{
    auto *timer = new TTaggedTimer(&window);
    timer->setObjectName(QStringLiteral("tmCalibrator"));
    timer->setInterval(100);
    return timer;
}

QString Fixed(double value, int decimals)
{
    return UiFixedText(value + 0.0, decimals);   // + 0.0: no "-0,0000"
}

} // namespace

const std::array<TThermalAutoAdjustment::TStep, 11> TThermalAutoAdjustment::ThermalAdjustSteps{{
    {0, 76}, {0, 50}, {0, 30}, {0, 13}, {40, 1900}, {18, 440}, {10, 220}, {10, 100}, {1, 40}, {2, 18}, {40, 800},
}};

TThermalAutoAdjustment::TThermalAutoAdjustment(TformPlc2TP &window)
    : QObject(&window), tmCalibrator(MakeTimer(window)), FWindow(window),
      FFrame(tmCalibrator, ProcedureCancelRequested, window, TProcedureFrame::Kind::Adjustment,
             {false, true}, QStringLiteral("Запуск процедуры автоматической регулировки ЛОРК2 TP"), this)
{
    FFrame.OnStart = [this] { ThermalAdjustChannel = 0; };
    FFrame.OnChecked = [this] { Checked(); };
    FFrame.OnWork = [this](int state) { return Work(state); };
    FFrame.OnStop = [this] { Stop(); };
    FFrame.ExceptionEnd = TProcedureFrame::TExceptionEnd::TimeOut;
    connect(tmCalibrator, &QTimer::timeout, this, &TThermalAutoAdjustment::Tick);
    connect(FWindow.btnRUNWizard, &QPushButton::clicked, this, &TThermalAutoAdjustment::btnRUNWizardClick);
    FWindow.AveragingObserver = [this](bool finished) { AveragingEvent(finished); };
}

QString TThermalAutoAdjustment::ResistancePromptText(double ohms)
{
    return QStringLiteral("Наберите на величину в %1 Ом, только затем нажмите \"OK\"").arg(Fixed(ohms, 2));
}

uint8_t TThermalAutoAdjustment::CircuitCode(int step, int channel)
{
    if (step < VoltageSteps)
        return ThermalVoltageCircuitCodes[size_t(channel)];
    const uint8_t code = ThermalResistanceCircuitCodes[size_t(channel)];
    return step == JumperStep ? uint8_t(code | JumperCircuitBit) : code;
}

void TThermalAutoAdjustment::btnRUNWizardClick()
{
    if (FWindow.btnRUNWizard->text() == Frame::CancelText) {
        ProcedureCancelRequested = true;
        FWindow.btnRUNWizard->setEnabled(false);
        FWindow.btnRUNWizard->setText(Frame::CancellingText);
        return;
    }
    if (Running() || FWindow.ProcedureStartRefused() || FWindow.AdjustmentStartRefused())
        return;
    ProcedureCancelRequested = false;
    tmCalibrator->Tag = Frame::StateStart;
    tmCalibrator->start(TProcedureTiming::Current().TickMs);
    FWindow.btnRUNWizard->setText(Frame::CancelText);
    FWindow.btnRUNAutoReport->hide();
}

void TThermalAutoAdjustment::Tick()
{
    // The main window's caption follows the state (a module window inside it, never its own caption).
    if (QWidget *top = FWindow.window(); top && top != &FWindow)
        top->setWindowTitle(QStringLiteral("Calib TAG: %1").arg(CaptionState(tmCalibrator->Tag)));
    if (FStore == TStore::Stored) {
        CancelAfterStore();
    } else if (ProcedureCancelRequested && (StoreSent() || tmCalibrator->Tag == StoreFailed)) {
        // The writes and their store command are with the module, or the writer has ended: a cancel
        // takes none of them back, nor may it drop their answer. The run ends with what the module
        // said, as it would without the cancel.
        ProcedureCancelRequested = false;
        FCancelHeld = true;
    }
    FFrame.Tick();
}

int TThermalAutoAdjustment::CaptionState(int state)
{
    // States of our own stand inside documented ones: the wait for the step's page and its reset's
    // write belong to the step start, a page write's wait to the state that wrote it, the storing to
    // the completion.
    switch (state) {
    case PageWait:
    case ResetWrite: return StepStart;
    case OffsetWrite: return CoefficientPoint;
    case StepWrite:
    case StepDone: return NextChannel;
    case Store:
    case StoreWait:
    case StoreFailed: return Frame::StateCompleted;
    default: return state;
    }
}

void TThermalAutoAdjustment::Checked()
{
    TPageControl *pages = FWindow.pcMainPanel;
    pages->setTabVisible(pages->indexOf(FWindow.tsMonitoring), false);
    pages->setTabVisible(pages->indexOf(FWindow.tsConfig), false);
    pages->setCurrentWidget(FWindow.tsCalibration);
    for (QPushButton *button : {FWindow.btnApplyCoefOnCurrShag, FWindow.btnPreviosStep, FWindow.btnNextStep,
                                FWindow.btnUpdateCalibrVals, FWindow.btnWriteCalibrVals})
        button->setEnabled(false);
    for (QPushButton *button : FWindow.btnCalc)
        button->setEnabled(false);
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().ServicePLCWaitTimer = tmCalibrator;
    FFrame.SetPointRetryCount = 0;
    FWindow.CurrentStep = 0;
    ThermalAdjustChannel = 0;
    FFrame.State() = StepStart;
}

void TThermalAutoAdjustment::Stop()
{
    // An end before the store's acknowledgement stores nothing more; after it the writer reads the
    // calibration back and shows the step on its own.
    if (std::exchange(FStore, TStore::None) == TStore::Writing)
        FWindow.ConfigWriter->Abort();
    FCancelHeld = false;
    FWindow.StopProcedure();
    FWindow.PageRepliesIgnored = false;
    FWindow.Updater->start();
    TPageControl *pages = FWindow.pcMainPanel;
    pages->setTabVisible(pages->indexOf(FWindow.tsMonitoring), true);
    pages->setTabVisible(pages->indexOf(FWindow.tsConfig), true);
}

void TThermalAutoAdjustment::AveragingEvent(bool finished)
{
    const int state = tmCalibrator->Tag;
    if (!tmCalibrator->isActive() || (state != OffsetWait && state != CoefficientWait))
        return;
    if (finished)
        ++tmCalibrator->Tag;
    else
        FFrame.ProcedureWaitTime = 0;
}

QString TThermalAutoAdjustment::PageFailedText(int step)
{
    return QStringLiteral("Не удалось записать показатели шага [%1] в модуль!").arg(step + 1);
}

void TThermalAutoAdjustment::Apply(int pauseMs, int waitState, int nextState)
{
    // What is measured next, or the next step's page, relies on this page in the module: the run goes
    // on only from the module's answer. A refused write, or a cell that is no number, ends it.
    FFrame.WriteModule([this] { return FWindow.ApplyStepCoefficients(); }, pauseMs, waitState, nextState,
                       PageFailedText(FWindow.CurrentStep));
}

bool TThermalAutoAdjustment::Work(int state)
{
    const int channel = ThermalAdjustChannel;
    switch (state) {
    case StepStart:
        StartStep();
        return true;
    case PageWait:
        // The reset waits for the page's own reply: a later one would put the old values back.
        if (!PageArrived())
            return false;
        ResetPage();
        return true;
    case Circuit:
        SendCircuit();
        return true;
    case Stabilise:
        FFrame.State() = OffsetPoint;
        StabilisationPause();
        return true;
    case OffsetPoint:
        SetPoint(true);
        return true;
    case OffsetAveraging:
        FFrame.Log(QStringLiteral("Расчёт смещения..."), Frame::Black, false);
        FFrame.State() = OffsetWait;
        FWindow.StartCoefficientAveraging(0, uint8_t(channel), 2 * channel + 2);
        return true;
    case CoefficientPoint:
        SetPoint(false);
        return true;
    case CoefficientAveraging:
        FFrame.Log(QStringLiteral("Расчёт коэффициента..."), Frame::Black, false);
        FFrame.State() = CoefficientWait;
        FWindow.StartCoefficientAveraging(1, uint8_t(channel), 2 * channel + 1);
        return true;
    case NextChannel:
        AdvanceChannel();
        return true;
    case StepDone:
        NextStep();
        return true;
    case Store:
        StoreCalibration();
        return true;
    case StoreWait:
        // Once the writes are out the writer alone ends this wait, within the link's time-out of each
        // write: a time-out of the run's own would drop the answer of a store that may be with the
        // module.
        return StoreSent();
    case StoreFailed:
        FFrame.EndAfterFailure({FStoreUnknown ? StoreUnknownText : StoreFailedText});
        return true;
    default:
        return false;
    }
}

void TThermalAutoAdjustment::StartStep()
{
    const int step = FWindow.CurrentStep;
    FFrame.Log(QStringLiteral("Очистка коэфициентов и смещения для шага [%1]...").arg(step + 1), Frame::Purple, false);
    FWindow.PageRepliesIgnored = false;
    FPageRepliesBefore = FWindow.GetDevice() ? std::static_pointer_cast<TDevicePlc2TP>(FWindow.GetDevice())->PageReplyCount : 0;
    FWindow.ShowStep(step);
    FFrame.State() = PageWait;
}

bool TThermalAutoAdjustment::PageArrived()
{
    const auto model = std::dynamic_pointer_cast<TDevicePlc2TP>(FWindow.GetDevice());
    if (!model)
        throw EProcedureError("no module model");
    // The step's page did not come: its reset would go into another page.
    if (model->PageSelectFailed())
        throw EProcedureError("the step's page was not selected and read");
    return model->PageReplyCount != FPageRepliesBefore && model->LastPageRead == FWindow.CurrentStep + 1;
}

void TThermalAutoAdjustment::ResetPage()
{
    if (!Pause(TProcedureTiming::Current().PageShowMs))
        return;
    // From here on the grid is the procedure's: replies of the page no longer overwrite it.
    FWindow.PageRepliesIgnored = true;
    for (int row = 1; row <= 8; ++row) {
        QTableWidgetItem *item = FWindow.sgCoefs->item(row, 1);
        if (!item) {
            item = new QTableWidgetItem;
            FWindow.sgCoefs->setItem(row, 1, item);
        }
        item->setText(Fixed(row % 2 ? 1.0 : 0.0, 5));
    }
    FFrame.Log(QStringLiteral("Применение показателей..."), Frame::Purple, false);
    Apply(TProcedureTiming::Current().ApplyMs, ResetWrite, Circuit);
}

void TThermalAutoAdjustment::SendCircuit()
{
    const uint8_t code = CircuitCode(FWindow.CurrentStep, ThermalAdjustChannel);
    FFrame.Log(QStringLiteral("Запрос сборки цепи для канала %1, код:  0x%2")
                   .arg(ThermalAdjustChannel + 1)
                   .arg(QString::number(code, 16).toUpper().rightJustified(2, u'0')),
               Frame::Grey, false);
    FFrame.State() = CircuitWait;
    if (TInstruments *instruments = FFrame.Instruments())
        instruments->ServicePLC().SendServicePLCCommand(code);
}

void TThermalAutoAdjustment::SetPoint(bool offset)
{
    const int step = FWindow.CurrentStep;
    const int channel = ThermalAdjustChannel;
    const TStep &row = ThermalAdjustSteps[size_t(step)];
    const double value = offset ? row.OffsetPoint : row.CoefficientPoint;
    const bool millivolts = step < VoltageSteps;
    if (millivolts) {
        TInstruments *instruments = FFrame.Instruments();
        const bool ok = instruments && instruments->KM300().SetOutput(value, KM300Range);
        const auto result = FFrame.SetPointResult(
            ok, QStringLiteral("КМ300: ошибка установки напряжения! %1 В").arg(Fixed(value, 4)),
            QStringLiteral("] раз..."));
        if (result != TProcedureFrame::TSetPoint::Done)
            return;   // the same state again, the time-out, or the window is gone
    } else {
        const QPointer<TThermalAutoAdjustment> alive(this);
        FWindow.Services().MessageBox(&FWindow, QMessageBox::Information, QApplication::applicationDisplayName(),
                                      ResistancePromptText(value), QMessageBox::Ok);
        if (!alive)
            return;
    }
    const QString unit = millivolts ? QStringLiteral(" мВ") : QStringLiteral(" Ом");
    if (offset) {
        FFrame.Log(QStringLiteral("Измерение смещения канала [%1] относительно %2%3")
                       .arg(channel + 1)
                       .arg(Fixed(value, 4), unit),
                   Frame::Black, false);
    } else {
        FFrame.Log(QStringLiteral("Измерение для расчёта коэффициента канала [%1] относительно %2%3")
                       .arg(channel + 1)
                       .arg(Fixed(value, 4), unit),
                   Frame::Black, false);
        // The ratio is measured with this channel's new offset in force: the stabilisation counts
        // from the module's answer.
        FFrame.Log(QStringLiteral("Применение смещения..."), Frame::Purple, false);
        StabilisationLine();
        Apply(TProcedureTiming::Current().ThermalStabilisationMs, OffsetWrite, CoefficientAveraging);
        return;
    }
    FFrame.State() = OffsetAveraging;
    StabilisationPause();
}

void TThermalAutoAdjustment::StabilisationLine()
{
    FFrame.Log(QStringLiteral("Ожидание стабилизации: %1 мс...").arg(TProcedureTiming::Nominal().ThermalStabilisationMs),
               Frame::Grey, false);
}

bool TThermalAutoAdjustment::StabilisationPause()
{
    StabilisationLine();
    return Pause(TProcedureTiming::Current().ThermalStabilisationMs);
}

void TThermalAutoAdjustment::AdvanceChannel()
{
    if (ThermalAdjustChannel < 3) {
        ++ThermalAdjustChannel;
        FFrame.State() = Circuit;
        return;
    }
    FFrame.Log(QStringLiteral("Применение показателей предыдущего шага..."), Frame::Purple, false);
    Apply(TProcedureTiming::Current().ApplyMs, StepWrite, StepDone);
}

void TThermalAutoAdjustment::NextStep()
{
    ThermalAdjustChannel = 0;
    if (FWindow.CurrentStep < 10) {
        ++FWindow.CurrentStep;
        FFrame.State() = StepStart;
    } else {
        FWindow.CurrentStep = 0;
        FFrame.State() = Store;
    }
}

void TThermalAutoAdjustment::StoreCalibration()
{
    FFrame.Log(QStringLiteral("Запись параметров во Flash..."), Frame::Red, false);
    FWindow.PageRepliesIgnored = false;
    // Reported as stored only when the writer takes the factory number and the cold-junction table
    // and the module has answered every write of it, its store command included. The read-back and
    // the page show that follow are the writer's own, after the completion.
    const QPointer<TThermalAutoAdjustment> alive(this);
    if (!FWindow.StartWriter(
            true,
            [this, alive](bool completed) {
                if (alive)
                    WriterEnded(completed);
            },
            [this, alive] {
                if (alive)
                    Stored();
            }))
        throw EProcedureError("the calibration write did not start");
    FStore = TStore::Writing;
    FStoreUnknown = false;
    FFrame.State() = StoreWait;
    // No completion before this pause is over; an acknowledgement that came during it completes the
    // run at its end, a later one at the next tick.
    if (!Pause(TProcedureTiming::Current().StoreMs) || FFrame.State() != Frame::StateCompleted)
        return;
    CancelAfterStore();
    FFrame.Complete();
}

bool TThermalAutoAdjustment::StoreSent() const
{
    // The cycle's second step hands over the writes; they go out right after it.
    return FStore == TStore::Writing && FWindow.ConfigWriter->CurrentStep() >= 2;
}

void TThermalAutoAdjustment::Stored()
{
    if (FStore != TStore::Writing || !Running())
        return;
    FStore = TStore::Stored;
    if (FFrame.State() == StoreWait)
        FFrame.State() = Frame::StateCompleted;
}

void TThermalAutoAdjustment::WriterEnded(bool completed)
{
    // A failure comes to the run only before the acknowledgement; the writer has logged it. The end
    // comes at a tick, never inside the pause above.
    if (completed || FStore != TStore::Writing || !Running())
        return;
    FStore = TStore::None;
    // Only a refusal, or a store command never sent, says that nothing was stored.
    const TTimedWriteSequence::TFailedWrite &failed = FWindow.ConfigWriter->FailedWrite();
    FStoreUnknown = failed.Address == TDevicePlc2TP::RegStore && failed.Outcome == TCommandOutcome::Failed;
    if (FFrame.State() == StoreWait)
        FFrame.State() = StoreFailed;
}

void TThermalAutoAdjustment::CancelAfterStore()
{
    // The module holds the new calibration: a cancel takes nothing back, it is told so and the run
    // completes.
    if (std::exchange(ProcedureCancelRequested, false) | std::exchange(FCancelHeld, false))
        FFrame.Log(CancelAfterStoreText, Frame::Purple, false);
}

// The window's stop step, shared by its automatic procedures.
void TformPlc2TP::StopProcedure()
{
    if (CoefficientAveraging.Active)
        EndCoefficientAveraging();
    VerificationRunning = false;
    for (QPushButton *button : {btnApplyCoefOnCurrShag, btnPreviosStep, btnNextStep, btnUpdateCalibrVals,
                                btnWriteCalibrVals, btnRUNWizard, btnUpdate})
        button->setEnabled(true);
    for (QPushButton *button : btnCalc)
        button->setEnabled(true);
    // These two follow the work mode, as when the module was connected.
    btnWriteConfig->setEnabled(IsConfigurable(DeviceModel.get()));
    btnRUNAutoReport->setEnabled(DeviceModel && DeviceModel->WorkMode == WorkModeConfiguration);
    btnRUNWizard->setText(RunText);
    btnRUNAutoReport->setText(VerifyText);
    for (QPushButton *button : {btnRUNWizard, btnUpdate, btnWriteConfig, btnWriteCalibrVals, btnUpdateCalibrVals})
        button->show();
    btnRUNAutoReport->setVisible(Services().Options() && Services().Options()->OfficeMode);
}
