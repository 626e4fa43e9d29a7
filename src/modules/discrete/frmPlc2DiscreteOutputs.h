#pragma once

#include "modules/discrete/frmPlc2Discrete.h"

#include <QStringList>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class TDevicePlc2DiscreteOutputs;

// What the two output windows add: output pictures that switch an output when clicked, the two
// "set all" buttons, and the safe states with their time-out on the configuration tab.
class TformPlc2DiscreteOutputs : public TformPlc2Discrete
{
    Q_OBJECT

public:
    QGroupBox *gbDiscreteOutputs = nullptr;
    QToolButton *btnSetAllToHight = nullptr;
    QToolButton *btnSetAllToLow = nullptr;
    QGroupBox *gbOfflineDOPos = nullptr;
    QLineEdit *edDOTimeOut = nullptr;
    QCheckBox *cbUseSafeDOTimer = nullptr;
    std::vector<QCheckBox *> cbBaseDO;

    void UpdateConfigurationView() override;

protected:
    // explanation: the four lines of the safe-state note.
    TformPlc2DiscreteOutputs(const QString &caption, int outputCount, const QStringList &explanation,
                             TWindowServices &services, QWidget *parent);

    std::shared_ptr<TDevicePlc2DiscreteOutputs> OutputModel() const;
    // The monitoring tab's row: outputs first; the 4-output window adds its groups after them.
    QHBoxLayout *MonitoringRow() const { return FMonitoringRow; }

    bool ReadConfigurationInput(TConfigurationInput &input) override;
    void StoreConfigurationFromView(const TConfigurationInput &input) override;
    void SetConfigurationEditable(bool editable) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The clicked output picture: its Tag is the output's index.
    void imgDo1Click(QLabel *picture);
    void btnSetAllToHightClick();
    void btnSetAllToLowClick();

    int FOutputCount;

private:
    QHBoxLayout *FMonitoringRow = nullptr;
};
