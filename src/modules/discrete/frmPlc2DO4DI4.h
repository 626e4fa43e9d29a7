#pragma once

#include "modules/discrete/frmPlc2DiscreteOutputs.h"

class QPushButton;

// The window of the module with 4 outputs, 4 inputs and the pulse counter on input 1.
class TformPlc2DO4DI4 : public TformPlc2DiscreteOutputs
{
    Q_OBJECT

public:
    explicit TformPlc2DO4DI4(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2DO4DI4() override;

    void UpdateMonitoringView() override;

    QGroupBox *gbDiscreteInputs = nullptr;
    QGroupBox *gbCounterValue = nullptr;
    QLabel *lbCounterVal = nullptr;
    QPushButton *btnResetCounter = nullptr;

protected:
    void tsMonitoringShow() override;

private:
    void btnResetCounterClick();
};

extern QPointer<TformPlc2DO4DI4> formPlc2DO4DI4;
