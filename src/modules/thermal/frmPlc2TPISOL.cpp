/*
 * Sets this window's caption and object name, and keeps one all-channels toggle that every
 * instance shares.
 */
#include "modules/thermal/frmPlc2TPISOL.h"

TformPlc2TPISOL::TformPlc2TPISOL(TWindowServices &services, QWidget *parent)
    : TformPlc2TP(services, parent, QStringLiteral("ЛОРК2-T2 ТС"))
{
    setObjectName(QStringLiteral("formPlc2TPISOL"));
}

bool &TformPlc2TPISOL::AllChannelsToggle() const
{
    static bool toggle = false;
    return toggle;
}
