#pragma once

#include <QDialog>
#include <QMessageBox>

#include <cstdint>
#include <functional>

class QListWidget;
class QPushButton;

// The check list of the forty verification stages of the thermal modules. The verification shows it
// once per run to pick the first stage, then asks it for each next one; the ticks are its memory
// between runs, so the one instance lives as long as the program.
class TformThermalPairSelector : public QDialog
{
    Q_OBJECT
public:
    using MessageBoxFn = std::function<QMessageBox::StandardButton(
        QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;

    static constexpr int StageCount = 40;
    static const QString NothingTickedText;

    explicit TformThermalPairSelector(MessageBoxFn messageBox, QWidget *parent = nullptr);

    // Clears the tick of the stage just finished and moves to the next ticked one at or after it;
    // StageCount + 1 (CurrentStage unchanged) when none is left.
    uint32_t NextStage();

    int32_t CurrentStage = 0;

    QListWidget *lbStages = nullptr;
    QPushButton *btnSelectAll = nullptr;
    QPushButton *btnUnSelectAll = nullptr;
    QPushButton *btnNext = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Esc: the window closes without a stage and exec() gives Rejected; the run is cancelled.
    void reject() override;

private:
    bool FormCloseQuery();
    void SetAllTicks(bool ticked);

    MessageBoxFn FMessageBox;
    QSize FDesigned;
};

extern TformThermalPairSelector *formThermalPairSelector;
