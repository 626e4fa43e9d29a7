/*
 * Gives the shared controller window its captions for modification 4, with the last option true
 * where modification 3 has false, and tracks the open window in formPlcM7.
 */
#include "modules/controller/frmPlcM7.h"

TformPlcM7 *formPlcM7 = nullptr;

TformPlcM7::TformPlcM7(TWindowServices &services, QWidget *parent)
    : TformPlcController(services,
                         {QStringLiteral("ЛОРК-M1 модификация 4"), QStringLiteral("Регулировка"),
                          QStringLiteral("Калибровочная таблица:"),
                          QStringLiteral("Запустить автоматическую калибровку"), true},
                         parent)
{
    setObjectName(QStringLiteral("formPlcM7"));
    formPlcM7 = this;
}

TformPlcM7::~TformPlcM7()
{
    if (formPlcM7 == this)
        formPlcM7 = nullptr;
}
