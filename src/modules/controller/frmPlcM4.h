#pragma once

#include "modules/controller/frmPlcController.h"

// The window of the modification-3 controller (module ID 0x0101).
class TformPlcM4 : public TformPlcController
{
    Q_OBJECT

public:
    explicit TformPlcM4(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlcM4() override;
};

// The open window, or null.
extern TformPlcM4 *formPlcM4;
