// The run that adjusts one coefficient on the chosen phases: its start and stop, the measured values,
// the zeroing at the launch and the computed codes.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "modules/power_meter/frmPlc2AI6DO1Texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

const CoefficientDescriptor *TformPlc2AI6DO1::ActiveDescriptor() const
{
    return ActiveFrame && ActiveFrame->CoefficientIndex >= 0 ? &CoefficientDescriptors[ActiveFrame->CoefficientIndex]
                                                              : nullptr;
}

void TformPlc2AI6DO1::SetActiveFrame(TFrameP3Reg *frame)
{
    ActiveFrame = frame;
    ReportBusy();
}

TDeviceForm::TBusy TformPlc2AI6DO1::Busy() const
{
    if (ActiveFrame || FCoefficientWrites->Running())
        return TBusy::Procedure;
    if (DeviceModel && DeviceModel->IsUploading())
        return TBusy::Exchange;
    if (IsWriting())
        return TBusy::Writing;
    return FRecording.IsActive() ? TBusy::Recording : TBusy::None;
}

void TformPlc2AI6DO1::StopAdjustmentRun()
{
    TimerReg->stop();
    PhaseAverages.reset();
    // A step of the typical sequence that does not come to its end ends the sequence: it is begun
    // again from its first step, never resumed half-way.
    if (TypicalStep > 0 && ActiveFrame && ActiveFrame->State() != 4) {
        if (ActiveFrame->State() >= 1 || FRunFailed)
            AddToRegLog(QStringLiteral("Типовая регулировка прервана"), true, 0);
        TypicalStep = -1;
    }
    // A run stopped between its zeroing and its results gives the module back the codes its zeroing
    // replaced (a zeroing still on its way gives them back when it ends).
    if (!FResultsWritten)
        RestoreCoefficients(std::move(FZeroed));
    FZeroed.clear();
    FResultsWritten = false;
    SetActiveFrame(nullptr);
    btnResetGains->setEnabled(false);
    btnExecReg->setEnabled(true);
    btnExecReg->setText(QStringLiteral("Выполнить типовую регулировку"));
}

void TformPlc2AI6DO1::CoefficientFrameOptionSelected(TFrameP3Reg *panel, int option)
{
    // The option the run had before the click decides which phases get their codes back.
    for (int i = 0; i < 13; ++i)
        if (Frame(i) != panel) {
            Frame(i)->SelectNoChange();
            Frame(i)->SetEnabled(option == 0);
        }
    chbUseForAllThresholds->setEnabled(frXPhCal0->PanelEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{btnUploadThresholds, btnUpdateCalibrVals, btnWriteCalibrVals,
                                                       grdIntervals})
        w->setEnabled(option == 0);
    for (QCheckBox *box : chbUseInterval)
        box->setEnabled(option == 0);
    if (ActiveFrame)
        StopAdjustmentRun();
    if (option == 0)
        return;

    // A run started by hand ends a typical sequence that is waiting for its next step.
    if (!FStartingTypicalStep)
        TypicalStep = -1;
    SetActiveFrame(panel);
    ++FRunNumber;
    const CoefficientDescriptor &d = CoefficientDescriptors[panel->CoefficientIndex];
    QStringList names;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            names << PhaseLetter(p) + d.RegisterName;
    AddToRegLog(QStringLiteral("Старт регулировки: %1 (%2)").arg(d.Caption, names.join(QStringLiteral(", "))), true, 1);
    if (CoefficientsRefused(*panel, option)) {
        panel->rbNoChange->setChecked(true);
        return;
    }
    if (d.SubRange < 0) {
        StartAdjustmentRun();
        return;
    }
    // Whether the coefficient's sub-range is in use, and its bounds, which go to the module first.
    if (SubRangesRefused()) {
        panel->rbNoChange->setChecked(true);
        return;
    }
    const auto refuse = [this, panel](const QString &text) {
        AddToRegLog(text, true, 2);
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, text, QMessageBox::Ok);
        panel->rbNoChange->setChecked(true);
    };
    if (d.SubRange > HighestIntervalInUse()) {
        refuse(QStringLiteral("Поддиапазон не используется"));
        return;
    }
    if (!ThresholdsValid()) {
        refuse(QStringLiteral("Пороги установлены некорректно"));
        return;
    }
    const std::array<double, 10> thresholds = ThresholdsFromView();
    LogThresholdUpload(thresholds);
    // The run measures against the module's sub-ranges: it starts only once they are stored.
    const uint64_t run = FRunNumber;
    const QPointer<TFrameP3Reg> started(panel);
    SendThresholds(thresholds, [this, run, started](bool ok) {
        if (!started || ActiveFrame != started || run != FRunNumber)
            return;     // stopped meanwhile
        if (ok)
            StartAdjustmentRun();
        else
            StopRunAsFailure();
    });
}

bool TformPlc2AI6DO1::CoefficientsRefused(const TFrameP3Reg &panel, int option)
{
    // Without a module nothing is written at all.
    if (!DeviceModel || !DeviceModel->Link || panel.CoefficientIndex < 0)
        return false;
    std::vector<TRegisterBlock> words;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            words.push_back(TDevicePlc2AI6DO1::CoefficientWords(p, panel.CoefficientIndex + 1));
    std::sort(words.begin(), words.end(),
              [](const TRegisterBlock &a, const TRegisterBlock &b) { return a.Address < b.Address; });
    // In address order, neighbouring codes are named as one run of registers.
    return UnreadAdjustmentRefused(DeviceModel->Unread(words), WriteAgainText);
}

void TformPlc2AI6DO1::StartAdjustmentRun()
{
    TimerReg->stop();
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d)
        return;
    QPointer<TFrameP3Reg> frame = ActiveFrame;
    Services().MessageBox(this, QMessageBox::Question, QApplication::applicationDisplayName(), d->Instruction,
                          QMessageBox::Ok);
    if (!frame || ActiveFrame != frame)
        return;     // stopped while the instruction was shown
    frame->SetState(1);
    PhaseAverages.emplace();
    for (MovingAverageBuffer &buffer : *PhaseAverages)
        ResetMovingAverage(buffer);
    TimerReg->start();
    const bool all = frame->Option() == 1;
    btnExecReg->setText(all ? QStringLiteral("Рассчитать коэффициенты") : QStringLiteral("Рассчитать коэффициент"));
    btnResetGains->setText(all ? QStringLiteral("Обнулить выбранные коэффициенты")
                               : QStringLiteral("Обнулить выбранный коэффициент"));
    btnExecReg->setEnabled(false);
    CoefficientWritesChanged();
}

void TformPlc2AI6DO1::TimerRegTimer()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel || !IsShowing(tsCalibration) || ActiveFrame->State() == 0)
        return;
    DeviceModel->RequestAdjustValues(d->MeasuredBlock);
    ActiveFrame->Tick();
}

void TformPlc2AI6DO1::AccumulateAdjustValues()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !PhaseAverages || !DeviceModel || ActiveFrame->State() == 0)
        return;
    // A reading made while the module's coefficients are being written is of a coefficient not known.
    if (FCoefficientWrites->Running())
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    const std::array<double, 3> *values = nullptr;
    switch (d->MeasuredBlock) {
    case 816: values = &m.Current; break;
    case 836: values = &m.VoltLin; break;
    case 864: values = &m.PowerAct; break;
    case 1076: values = &m.PhaseShift; break;
    default: return;
    }
    double sample[3];
    for (size_t p = 0; p < 3; ++p)
        sample[p] = MovingAverage((*PhaseAverages)[p], (*values)[p]);
    const int state = ActiveFrame->State();
    ActiveFrame->ProcessMeasurement(sample);
    if (ActiveFrame)
        btnExecReg->setEnabled(state == 1 && ActiveFrame->AllChannelsEvaluated());
}

void TformPlc2AI6DO1::ZeroCoefficients(bool launch)
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    const int option = ActiveFrame->Option();
    const int kind = ActiveFrame->CoefficientIndex + 1;     // descriptors are in the order of the kinds
    std::vector<TCoefficientWrite> writes;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2) {
            // What the module holds now: the model's table follows every acknowledged coefficient write,
            // so a second run of the same coefficient gives back the first run's code.
            writes.push_back({MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]), 0,
                              PhaseLetter(p) + d->RegisterName, TWriteKind::Zeroing, false,
                              DeviceModel->GetCoefficient(p, kind)});
        }
    const uint64_t run = FRunNumber;
    SendCoefficientWrites(std::move(writes), [this, run, launch](const TCommandSequence::TResult &result,
                                                                 std::vector<TCoefficientWrite> taken) {
        ZeroingEnded(run, launch, result.Ok, std::move(taken));
    });
}

void TformPlc2AI6DO1::ZeroingEnded(uint64_t run, bool launch, bool ok, std::vector<TCoefficientWrite> taken)
{
    if (!launch)
        return;     // a reset gives nothing back
    if (!ActiveFrame || run != FRunNumber) {
        RestoreCoefficients(std::move(taken));   // the run stopped meanwhile
        return;
    }
    FZeroed = std::move(taken);
    if (ok)
        StartMeasuring();
    else
        StopRunAsFailure();
}

void TformPlc2AI6DO1::StartMeasuring()
{
    // Readings made before the module took the zeroing never reach the averages, and the measuring
    // window counts from then, however long the zeroing took.
    if (PhaseAverages)
        for (MovingAverageBuffer &buffer : *PhaseAverages)
            ResetMovingAverage(buffer);
    ActiveFrame->SetState(2);
}

void TformPlc2AI6DO1::StopRunAsFailure()
{
    if (!ActiveFrame)
        return;
    FRunFailed = true;
    ActiveFrame->rbNoChange->setChecked(true);
    FRunFailed = false;
}

void TformPlc2AI6DO1::btnExecRegClickToCalcGain()
{
    if (!ActiveFrame || ActiveFrame->State() != 1 || FCoefficientWrites->Running())
        return;
    // The zeroing replaces the codes the run gives back when it stops early: the model must hold
    // them (it may have been replaced since the start).
    if (CoefficientsRefused(*ActiveFrame, ActiveFrame->Option())) {
        ActiveFrame->rbNoChange->setChecked(true);
        return;
    }
    ZeroCoefficients(true);
    if (!ActiveFrame)
        return;     // the zeroing could not even start
    AddToRegLog(QStringLiteral("Запуск измерений"), true, 0);
    btnExecReg->setEnabled(false);
    ActiveFrame->SetState(2);
}

void TformPlc2AI6DO1::CalculateCoefficients()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    const int option = ActiveFrame->Option();
    QString text = QStringLiteral("Расчёт регулировочных коэффициентов:");
    const bool allRanges = chbUseForAllThresholds->isChecked() && ActiveFrame == frXPhCal0;
    std::vector<TCoefficientWrite> writes;
    for (int p = 0; p < 3; ++p) {
        if (option != 1 && option != p + 2)
            continue;
        const CoefficientLocation location = MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]);
        const QString name = PhaseLetter(p) + d->RegisterName;
        if (!ActiveFrame->ResultMeasured(p)) {
            // Not evaluated in the measuring window (the panel has said why): no code of this run
            // exists, and the module gets back the one the launch zeroed.
            for (const TCoefficientWrite &zeroed : FZeroed)
                if (zeroed.Location == location) {
                    writes.push_back({location, zeroed.Previous, name, TWriteKind::Restore, true, 0});
                    text += QStringLiteral("\n    %1 не рассчитан, восстановлен прежний: %2").arg(name).arg(zeroed.Previous);
                }
            continue;
        }
        const int32_t code = ActiveFrame->GetChannelValues(p).Code;
        text += QStringLiteral("\n    %1 = %2 (K = %3)").arg(name).arg(code).arg(FactorText(1 + code * 7.450580596923828e-9));
        writes.push_back({location, code, name, TWriteKind::Result, true, 0});
        if (allRanges)
            for (int k = 9; k <= 12; ++k) {
                const CoefficientDescriptor &other = CoefficientDescriptors[k];
                writes.push_back({MakeCoefficientLocation(other.PhaseRegisters[p], other.StoreCodes[p]), code,
                                  PhaseLetter(p) + other.RegisterName, TWriteKind::Result, false, 0});
            }
    }
    FResultsWritten = true;
    AddToRegLog(text, true, 0);
    // Readings wait for the writes (AccumulateAdjustValues): the error is estimated against codes the
    // module has taken. Each result goes on its own, so one the module does not take keeps none of the
    // others from it; the run then ends as a failure, never as completed.
    const uint64_t run = FRunNumber;
    auto each = std::make_shared<std::vector<TSentWrite>>();
    for (TCoefficientWrite &write : writes)
        each->push_back({std::move(write), std::nullopt, false});
    SendEachCoefficientWrite(std::move(each), 0, [this, run](const std::vector<TSentWrite> &sent) {
        if (std::all_of(sent.begin(), sent.end(), [](const TSentWrite &w) { return w.Outcome == TCommandOutcome::Done; }))
            return;
        LogCoefficientStates(sent);
        if (ActiveFrame && run == FRunNumber)
            StopRunAsFailure();
    });
}

void TformPlc2AI6DO1::btnResetGainsClick()
{
    if (!ActiveFrame || FCoefficientWrites->Running())
        return;
    ZeroCoefficients(false);
    // Zeroing is what the user asked for here: nothing to give back.
    FResultsWritten = true;
    ActiveFrame->rbNoChange->setChecked(true);
}
