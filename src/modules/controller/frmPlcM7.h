#pragma once

#include "modules/controller/frmPlcController.h"

// The window of the modification-4 controller (module ID 0x0102).
class TformPlcM7 : public TformPlcController
{
    Q_OBJECT

public:
    explicit TformPlcM7(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlcM7() override;
};

// The open window, or null.
extern TformPlcM7 *formPlcM7;
