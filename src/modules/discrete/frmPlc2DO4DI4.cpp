/*
 * Adds the input lamps and the pulse counter to the shared output window. UpdateMonitoringView
 * draws outputs and inputs through DrawState, which finds each picture by object name, and then
 * shows the count. The reset button only sends the request; the label follows with a later
 * monitoring reply. Switching to the monitoring tab empties the label, so the count from the
 * previous visit does not stay on screen.
 */
#include "modules/discrete/frmPlc2DO4DI4.h"

#include "device/UnknownValue.h"
#include "modules/discrete/DevicePlc2DO4DI4.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TformPlc2DO4DI4> formPlc2DO4DI4;

TformPlc2DO4DI4::TformPlc2DO4DI4(TWindowServices &services, QWidget *parent)
    : TformPlc2DiscreteOutputs(QStringLiteral("ЛОРК2-D3 DO4-DI4"), TDevicePlc2DO4DI4::OutputCount,
                               {QStringLiteral("По прошествии указанного периода времени при отсутствии запросов"),
                                QStringLiteral("по шине TBUS (RS-485) выходы DO1..4 будут выставлены соглано выбранным"),
                                QStringLiteral("тут состояниям. Будте внимательны при установке этих параметров!"),
                                QStringLiteral("Максимальный таймаут 60000 мсек.")},
                               services, parent)
{
    formPlc2DO4DI4 = this;
    // Outputs 1..4, then inputs 1..4.
    FDrawnStates.resize(TDevicePlc2DO4DI4::OutputCount + TDevicePlc2DO4DI4::InputCount);

    gbDiscreteInputs = new QGroupBox(QStringLiteral(" Дискретные входы "), tsMonitoring);
    gbDiscreteInputs->setObjectName(QStringLiteral("gbDiscreteInputs"));
    auto *inputs = new QGridLayout(gbDiscreteInputs);
    for (int n = 1; n <= TDevicePlc2DO4DI4::InputCount; ++n) {
        auto *picture = new QLabel(gbDiscreteInputs);
        // This name is the link to DrawState: UpdateMonitoringView builds the same imgDi1 to
        // imgDi4, and a lamp under another name would stay undrawn.
        picture->setObjectName(QStringLiteral("imgDi%1").arg(n));
        picture->setFixedSize(PictureSize, PictureSize);
        inputs->addWidget(picture, n - 1, 0);
        inputs->addWidget(new QLabel(QString::number(n), gbDiscreteInputs), n - 1, 1);
    }

    gbCounterValue = new QGroupBox(QStringLiteral(" Счетный вход (DI1) "), tsMonitoring);
    gbCounterValue->setObjectName(QStringLiteral("gbCounterValue"));
    auto *counter = new QVBoxLayout(gbCounterValue);
    lbCounterVal = new QLabel(QStringLiteral("0"), gbCounterValue);
    lbCounterVal->setObjectName(QStringLiteral("lbCounterVal"));
    lbCounterVal->setAlignment(Qt::AlignCenter);
    lbCounterVal->setStyleSheet(QStringLiteral("color: blue; font-size: 20pt;"));
    lbCounterVal->setMinimumWidth(160);
    btnResetCounter = new QPushButton(QStringLiteral("Обнулить"), gbCounterValue);
    btnResetCounter->setObjectName(QStringLiteral("btnResetCounter"));
    counter->addWidget(lbCounterVal);
    counter->addWidget(btnResetCounter);
    connect(btnResetCounter, &QPushButton::clicked, this, &TformPlc2DO4DI4::btnResetCounterClick);

    // The inputs have to go in first, since position 2 for the counter already counts them.
    MonitoringRow()->insertWidget(1, gbDiscreteInputs, 0, Qt::AlignTop);
    MonitoringRow()->insertWidget(2, gbCounterValue, 0, Qt::AlignTop);
}

TformPlc2DO4DI4::~TformPlc2DO4DI4() = default;

void TformPlc2DO4DI4::UpdateMonitoringView()
{
    const auto model = std::dynamic_pointer_cast<TDevicePlc2DO4DI4>(Model());
    if (!model)
        return;
    // One loop serves both groups, which works because OutputCount and InputCount are both 4; if
    // one of them changes, the loop has to be split.
    for (int n = 1; n <= TDevicePlc2DO4DI4::OutputCount; ++n) {
        DrawState(n - 1, QStringLiteral("imgDo%1").arg(n), static_cast<uint16_t>(TDevicePlc2DO4DI4::RegFirstOutput + n - 1),
                  model->DO[static_cast<size_t>(n - 1)]);
        // Input slots follow the output slots: for n = 1 the output uses slot 0 and register 14,
        // the input slot 4 and register 10.
        DrawState(TDevicePlc2DO4DI4::OutputCount + n - 1, QStringLiteral("imgDi%1").arg(n),
                  static_cast<uint16_t>(TDevicePlc2Discrete::RegMonitoring + n - 1), model->DI[static_cast<size_t>(n - 1)]);
    }
    // Names both counter registers, 18 and 19, because the count is made of a low and a high word.
    UnknownValue::Show(lbCounterVal, *model, {TDevicePlc2DO4DI4::RegCounter, 2}, QString::number(model->GetCounter()));
}

void TformPlc2DO4DI4::tsMonitoringShow()
{
    lbCounterVal->clear();
}

void TformPlc2DO4DI4::btnResetCounterClick()
{
    // Without a model of this type the click does nothing.
    if (const auto model = std::dynamic_pointer_cast<TDevicePlc2DO4DI4>(Model()))
        model->ResetCounter();
}
