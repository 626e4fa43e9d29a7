/*
 * Gives the shared controller window its captions for modification 3 and keeps formPlcM4 on the
 * latest such window.
 */
#include "modules/controller/frmPlcM4.h"

TformPlcM4 *formPlcM4 = nullptr;

TformPlcM4::TformPlcM4(TWindowServices &services, QWidget *parent)
    : TformPlcController(services,
                         {QStringLiteral("ЛОРК-M1 модификация 3"), QStringLiteral("Регулировка "),
                          QStringLiteral("Регулировочная таблица:"),
                          QStringLiteral("Запустить автоматическую регулировку"), false},
                         parent)
{
    setObjectName(QStringLiteral("formPlcM4"));
    formPlcM4 = this;
}

TformPlcM4::~TformPlcM4()
{
    // A newer window may already own the pointer, which must then stay.
    if (formPlcM4 == this)
        formPlcM4 = nullptr;
}
