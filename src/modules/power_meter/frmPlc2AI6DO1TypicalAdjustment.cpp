// The typical adjustment, five coefficient runs in a row, and the check of the coefficient products.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

// Does nothing while a coefficient frame is active or no model is present. The run then goes on by
// itself: each measured sample leads through CoefficientFrameMeasured to the next step.
void TformPlc2AI6DO1::btnExecRegClickToStartRegulation()
{
    if (ActiveFrame || !DeviceModel)
        return;
    chbUseForAllThresholds->setChecked(true);
    // The box is checked first because the click handler keeps its state; sub-ranges 0 and 1 are
    // then in use.
    chbUseInterval[1]->setCheckState(Qt::Checked);
    chbUseIntervalClick(1);
    // These texts must follow the click, which lays out the rows. Sub-range 1 starts at 3.95 and
    // sub-range 0 ends at 4.05, an overlap that ThresholdsValid accepts.
    grdIntervals->item(2, 0)->setText(UiNumberText(3.95));
    grdIntervals->item(1, 1)->setText(UiNumberText(4.05));
    TypicalStep = 1;
    AddToRegLog(QStringLiteral("Старт типовой регулировки"), true, 0);
    BeginTypicalStep();
}

void TformPlc2AI6DO1::BeginTypicalStep()
{
    static const int panels[6] = {-1, 0, 8, 1, 4, 2};   // VGAIN, PHCAL0, IGAIN, IGAIN1, PGAIN
    if (TypicalStep < 1 || TypicalStep > 5)
        return;
    TFrameP3Reg *panel = Frame(panels[TypicalStep]);
    FStartingTypicalStep = true;
    // Checking a radio button that is already checked gives no toggle signal, so in that case the
    // handler is called directly. FStartingTypicalStep is up on both ways.
    if (panel->rbAllChanels->isChecked())
        CoefficientFrameOptionSelected(panel, 1);
    else
        panel->rbAllChanels->setChecked(true);
    FStartingTypicalStep = false;
}

void TformPlc2AI6DO1::CoefficientFrameMeasured(TFrameP3Reg *, int option)
{
    ProductsChecked = true;
    // Option 1 checks all three phases, options 2 to 4 one each: option 3 checks p = 1.
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            CheckCoefficientProducts(p);
    if (TypicalStep < 1)
        return;
    // The fifth sample raises the step to 6, which ends the run. Setting -1 makes later single
    // runs stop at the test above.
    ++TypicalStep;
    if (TypicalStep == 6) {
        AddToRegLog(QStringLiteral("Типовая регулировка завершена"), true, 0);
        TypicalStep = -1;
        return;
    }
    // The next step's instruction must not open inside the link event that brought this sample.
    QPointer<TformPlc2AI6DO1> self(this);
    // By the time the queued call runs, the window may be gone or another frame active; both are
    // tested again there.
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->ActiveFrame)
            self->BeginTypicalStep();
    }, Qt::QueuedConnection);
}

void TformPlc2AI6DO1::CheckCoefficientProducts(int phase)
{
    const int u = HighestIntervalInUse();
    const auto code = [this, phase](int index) { return Frame(index)->GetChannelValues(phase).Code; };
    // The multiplier is 2 to the power -27, so code 0 gives K = 1 and code 134217728 gives K = 2.
    const auto k = [](int32_t c) { return 1 + c * 7.450580596923828e-9; };
    const QString letter = QLatin1String(phase == 0 ? "A" : phase == 1 ? "B" : "C");
    const double base = k(code(1)) * k(code(0)) * k(code(2));
    // A product with a factor the tab does not know is no product of the module's: it is not judged.
    const auto known = [this, phase](int index) { return Frame(index)->CodeKnown(phase); };
    const bool baseKnown = known(0) && known(1) && known(2);
    for (int n = 0; n <= u; ++n) {
        if (!baseKnown || !known(3 + n))
            continue;
        const double product = k(code(3 + n)) * base;
        if (product < 3.75)
            continue;
        ProductsChecked = false;
        const auto line = [&](const QString &name, int index) {
            return QStringLiteral("\n    %1%2 = %3 (K = %4)")
                .arg(letter, name)
                .arg(code(index))
                .arg(FactorText(k(code(index))));
        };
        AddToRegLog(QStringLiteral("Произведение регулировочных коэффициентов фазы %1 для интервала %2 (%3) не проходит "
                                   "по критерию\n    |IGAIN · VGAIN · PGAIN · IGAIN%2| < 3,75")
                            .arg(letter)
                            .arg(n)
                            .arg(FactorText(product))
                        + line(QStringLiteral("IGAIN"), 1) + line(QStringLiteral("VGAIN"), 0)
                        + line(QStringLiteral("PGAIN"), 2) + line(QStringLiteral("IGAIN%1").arg(n), 3 + n),
                    true, 2);
    }
}
