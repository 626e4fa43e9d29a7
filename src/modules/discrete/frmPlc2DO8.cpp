/*
 * Shows eight output lamps on top of the shared output window. The base class receives the output
 * count and the warning text; this class adds the repaint, which reads DO from the model and hands
 * each entry to DrawState.
 */
#include "modules/discrete/frmPlc2DO8.h"

#include "modules/discrete/DevicePlc2DO8.h"

QPointer<TformPlc2DO8> formPlc2DO8;

TformPlc2DO8::TformPlc2DO8(TWindowServices &services, QWidget *parent)
    : TformPlc2DiscreteOutputs(QStringLiteral("ЛОРК2-D2 DO-8"), TDevicePlc2DO8::OutputCount,
                               {QStringLiteral("По прошествии указанного периода времени при отсутствии запросов"),
                                QStringLiteral("по шине TBUS (RS-485) выходы DO1..8 будут выставлены соглано выбранным"),
                                QStringLiteral("тут состояниям. Будьте внимательны при установке этих параметров!"),
                                QStringLiteral("Максимальный таймаут 60000 мсек.")},
                               services, parent)
{
    formPlc2DO8 = this;
    // DrawState reads its slot with at(), so there has to be one entry per output.
    FDrawnStates.resize(TDevicePlc2DO8::OutputCount);
}

TformPlc2DO8::~TformPlc2DO8() = default;

void TformPlc2DO8::UpdateMonitoringView()
{
    const auto model = OutputModel();
    if (!model)
        return;
    // Output 8, for example, is slot 7, register 17 and lamp imgDo8.
    for (int n = 1; n <= FOutputCount; ++n)
        DrawState(n - 1, QStringLiteral("imgDo%1").arg(n), static_cast<uint16_t>(TDevicePlc2Discrete::RegMonitoring + n - 1),
                  model->DO[static_cast<size_t>(n - 1)]);
}
