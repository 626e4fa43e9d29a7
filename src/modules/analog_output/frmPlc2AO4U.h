#pragma once

#include "modules/analog_output/frmPlc2AnalogOutput.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QTableWidget;
class TDevicePlc2AO4U;

// The window of the universal output module AO-4U: set points with a status picture per output,
// the mode and safe value of each output, and the adjustment the module performs itself, steered
// by channel, mode and point choices and by step and reset commands.
class TformPlc2AO4U : public TformPlc2AnalogOutput
{
    Q_OBJECT

public:
    static constexpr uint8_t NoChannel = 255;

    explicit TformPlc2AO4U(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2AO4U() override;

    void UpdateMonitoringView() override;
    void UpdateConfigurationView() override;

    // Mode codes and the positions of the mode lists: code 4 and unknown codes show as the first
    // entry; no selection is stored as code 0.
    static int ModeItem(uint16_t mode);
    static uint16_t ItemMode(int item);
    // The log line of an adjustment file that the module took whole, with the store command.
    static QString AdjustmentFileWrittenText();

    std::array<QLabel *, OutputCount> imgAoErr{};
    std::array<QComboBox *, OutputCount> cbAOMode{};
    std::array<QRadioButton *, OutputCount> rbActivateAO{};
    std::array<QRadioButton *, 7> rbAOMode{};
    QRadioButton *rbRegulationZero = nullptr;
    QRadioButton *rbRegulationMax = nullptr;
    QPushButton *btnRegPlus = nullptr;
    QPushButton *btnRegMinus = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button3 = nullptr;
    QTableWidget *sgREGSTable = nullptr;
    QPushButton *btnUpdateREGS = nullptr;

    uint8_t SelectedAdjustChannel = NoChannel;
    uint8_t SelectedAdjustMode = 0;
    uint8_t SelectedAdjustPoint = 0;
    // The module has acknowledged the last choice of channel, mode and point: the steps act on it.
    bool AdjustChannelTaken() const { return FChannelTaken; }

protected:
    void InstallModelHooks() override;
    void ClearModelHooks() override;
    void ModelReplaced() override;
    void RequestOnAdopt() override;
    std::function<void()> ReadConfiguration(TReadFor use) override;
    // The adjustment file is written from the grid: the registers as the tab shows them.
    std::function<void()> ReadCalibration(TReadFor use) override;
    bool ConfirmCalibrationSave() override;
    void ShowAfresh() override;
    bool WriteConfiguration() override;
    bool WriteCalibration() override;
    void SetConfigurationEditable(bool editable) override;

private:
    std::shared_ptr<TDevicePlc2AO4U> AO4U() const;
    void SendAdjustSelection();
    // A step on the chosen channel: refused, with a red line, while the module has not taken the
    // choice.
    void AdjustChannelStep(uint8_t command, const QString &name);
    void btnRegPlusClick();
    void btnRegMinusClick();
    void Button1Click();
    void Button3Click();
    void btnUpdateREGSClick();
    void ShowAdjustRegisters();
    void Inform(const QString &text);
    bool Confirm(const QString &text);

    QPixmap FGreenPicture;
    QPixmap FRedPicture;
    // The adjustment registers the grid shows (where it shows none, what it showed before).
    std::array<uint16_t, 64> FShownAdjust{};
    bool FChannelTaken = false;
    // A choice made while the one before was on its way: sent once that one was taken.
    bool FSelectionAgain = false;
};

extern QPointer<TformPlc2AO4U> formPlc2AO4U;
