#pragma once

#include "modules/thermal/frmPlc2TP.h"

// Window of the isolated thermal input module (0x0901): the thermal module window with its own
// caption and its own all-channels toggle.
class TformPlc2TPISOL : public TformPlc2TP
{
    Q_OBJECT

public:
    explicit TformPlc2TPISOL(TWindowServices &services, QWidget *parent = nullptr);

protected:
    bool &AllChannelsToggle() const override;
};
