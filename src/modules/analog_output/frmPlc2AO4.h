#pragma once

#include "modules/analog_output/frmPlc2AnalogOutput.h"

#include <QPoint>

class QAction;
class QCheckBox;
class QGroupBox;
class QMenu;
class QTableWidget;
class TDevicePlc2AO4;

// The window of the current-output module AO-4: set points and temperatures, the interface and the
// safe currents, and the two-point calibration of each output's coefficient and offset.
class TformPlc2AO4 : public TformPlc2AnalogOutput
{
    Q_OBJECT

public:
    explicit TformPlc2AO4(TWindowServices &services, QWidget *parent = nullptr);
    ~TformPlc2AO4() override;

    // The set points, the outputs' temperatures and the processor's.
    void UpdateMonitoringView() override;
    void UpdateConfigurationView() override;
    void UpdateCalibrationView() override;

    // Nominal value of a data column of each grid: readings 4 and 20 mA, coefficient 1 and offset 0.
    static constexpr double CalibrationNominal[3] = {0, 4, 20};
    static constexpr double CoefsNominal[3] = {0, 1, 0};

    std::array<QLabel *, OutputCount> LabelT{};
    QLabel *LabelT_CPU = nullptr;
    QTableWidget *sgCalibarationTable = nullptr;
    QTableWidget *sgCoefs = nullptr;
    QPushButton *btnRecalc = nullptr;
    QMenu *pmCalibr = nullptr;
    QAction *N1 = nullptr;

    // The cell last selected in the readings table (column, row); (-1, -1) before any.
    QPoint SelectedCalibrationCell{-1, -1};
    // The module has acknowledged that the output of the selected cell is driven to the cell's current:
    // a reading typed there is taken at that current.
    bool SelectedCellDriven() const { return FDrive == TDrive::Taken; }

    void btnRecalcClick();
    void N1Click();

protected:
    void InstallModelHooks() override;
    void ClearModelHooks() override;
    void ModelReplaced() override;
    std::function<void()> ReadConfiguration(TReadFor use) override;
    // StoreCalibrationFromGrid as a checked store: factory number (for the write), coefficients,
    // offsets and the readings; empty (with the bad-number message) while a cell is no number.
    std::function<void()> ReadCalibration(TReadFor use) override;
    bool WriteConfiguration() override;
    bool WriteCalibration() override;

private:
    std::shared_ptr<TDevicePlc2AO4> AO4() const;
    void sgCalibarationTableSelectCell(int column, int row);
    // Drives the output of the selected cell to its current on CommandWriter, once the writer is free.
    void DriveSelectedCell();
    // Whatever the writer ran: a cell selected meanwhile is driven now.
    void CommandWriterEnded();
    // The red line of a recalculation refused because the selected cell's output is not driven.
    void ShowNotDriven();
    // A set point of `channel` is going to the module: a drive of that output no longer holds.
    void SetPointWritten(int channel);
    void ShowReadings();
    // The number in a data cell of a grid, if it is one.
    static std::optional<double> CellNumber(const QTableWidget *grid, int column, int row);
    static bool AllNumbers(const QTableWidget *grid);
    void SetCell(QTableWidget *grid, int column, int row, const QString &text);
    void ShowZeroDivision();

    // The drive of the selected cell's output: none sent (or not to this model), on its way, taken by
    // the module, or ended without the module's answer.
    enum class TDrive { None, Pending, Taken, Failed };
    TDrive FDrive = TDrive::None;
    // A cell selected while the writer ran: driven once it is free.
    bool FDriveAgain = false;
    // The drive's own set point is on its way (SetPointWritten leaves the drive alone then).
    bool FDriving = false;
    // Set points of the selected cell's output written by anything but its drive; a drive is taken
    // only when none was written after it.
    unsigned FOtherSetPoints = 0;
};

extern QPointer<TformPlc2AO4> formPlc2AO4;
