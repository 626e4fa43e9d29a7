/*
 * Declares the window that repaints eight output lamps; its other behaviour is inherited from
 * TformPlc2DiscreteOutputs.
 */
#pragma once

#include "modules/discrete/frmPlc2DiscreteOutputs.h"

// The window of the 8-output module.
class TformPlc2DO8 : public TformPlc2DiscreteOutputs
{
    Q_OBJECT

public:
    explicit TformPlc2DO8(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2DO8() override;

    void UpdateMonitoringView() override;
};

extern QPointer<TformPlc2DO8> formPlc2DO8;
