/*
 * Builds sixteen input lamps and repaints them from the model's DI words. The constructor names
 * the lamps imgDi1 to imgDi16; UpdateMonitoringView passes the same names to DrawState, which
 * finds the label by name and remembers what it last drew. Refreshing the configuration view also
 * locks or frees the interface fields by work mode.
 */
#include "modules/discrete/frmPlc2DI16.h"

#include "device/frameIntfOptions.h"
#include "modules/discrete/DevicePlc2DI16.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TformPlc2DI16> formPlc2DI16;

TformPlc2DI16::TformPlc2DI16(TWindowServices &services, QWidget *parent)
    : TformPlc2Discrete(QStringLiteral("ЛОРК2-D1 DI-16"), services, parent)
{
    formPlc2DI16 = this;
    // One remembered state per input; DrawState indexes this with at(), so it needs its full size
    // before the first repaint.
    FDrawnStates.resize(TDevicePlc2DI16::InputCount);

    gbDiscreteInputs = new QGroupBox(QStringLiteral("Дискретные входы"), tsMonitoring);
    gbDiscreteInputs->setObjectName(QStringLiteral("gbDiscreteInputs"));
    auto *grid = new QGridLayout(gbDiscreteInputs);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(10);
    for (int n = 1; n <= TDevicePlc2DI16::InputCount; ++n) {
        auto *picture = new QLabel(gbDiscreteInputs);
        picture->setObjectName(QStringLiteral("imgDi%1").arg(n));
        picture->setFixedSize(PictureSize, PictureSize);
        auto *label = new QLabel(QString::number(n), gbDiscreteInputs);
        label->setObjectName(QStringLiteral("lbDi%1").arg(n));
        // Eight rows, with a picture column and a label column per group: input 9 goes to row 0,
        // column 2, and its label to column 3.
        const int row = (n - 1) % 8;
        const int column = (n - 1) / 8 * 2;
        grid->addWidget(picture, row, column);
        grid->addWidget(label, row, column + 1);
    }
    auto *layout = new QVBoxLayout(tsMonitoring);
    layout->addWidget(gbDiscreteInputs, 0, Qt::AlignLeft);
    layout->addStretch();
}

TformPlc2DI16::~TformPlc2DI16() = default;

void TformPlc2DI16::UpdateMonitoringView()
{
    const auto model = std::dynamic_pointer_cast<TDevicePlc2DI16>(Model());
    if (!model)
        return;
    // Input 16, for example, is slot 15, register 25 and DI[15].
    for (int n = 1; n <= TDevicePlc2DI16::InputCount; ++n)
        DrawState(n - 1, QStringLiteral("imgDi%1").arg(n), static_cast<uint16_t>(TDevicePlc2Discrete::RegMonitoring + n - 1),
                  model->DI[static_cast<size_t>(n - 1)]);
}

void TformPlc2DI16::UpdateConfigurationView()
{
    TformPlc2Discrete::UpdateConfigurationView();
    // By the work mode: a write's read-back comes while the write holds "Записать" disabled.
    const bool editable = ConfigurationEditable();
    InterfaceOptions->cbSpeed->setEnabled(editable);
    InterfaceOptions->edAddress->setReadOnly(!editable);
}
