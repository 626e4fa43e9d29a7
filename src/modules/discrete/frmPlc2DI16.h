#pragma once

#include "modules/discrete/frmPlc2Discrete.h"

class QGroupBox;

// The window of the 16-input module: sixteen indicators on the monitoring tab.
class TformPlc2DI16 : public TformPlc2Discrete
{
    Q_OBJECT

public:
    explicit TformPlc2DI16(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2DI16() override;

    void UpdateMonitoringView() override;
    void UpdateConfigurationView() override;

    QGroupBox *gbDiscreteInputs = nullptr;
};

// The open 16-input window, if any.
extern QPointer<TformPlc2DI16> formPlc2DI16;
