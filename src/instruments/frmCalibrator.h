#pragma once

#include <QDialog>
#include <QMessageBox>

#include <functional>

class QLabel;
class QPushButton;
class QWizard;
class QWizardPage;

// The automatic calibration wizard: five pages that lay out a calibration (welcome, readiness,
// calibration, report, summary). It carries only their headers and the readiness indicators; no
// calibration runs from it.
class TformCalibrator : public QDialog
{
    Q_OBJECT
public:
    using MessageBoxFn = std::function<QMessageBox::StandardButton(
        QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;

    enum Page { PageStart, PageGetReadyStats, PageCalibration, PageReport, PageFinish };

    explicit TformCalibrator(MessageBoxFn messageBox, QWidget *parent = nullptr);

    QWizard *Wizard() const { return MainWizard; }

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void FormShow();
    void MainWizardFinishButtonClick();
    void MainWizardCancelButtonClick();
    void UpdateButtons(int pageId);
    QWizardPage *MakePage(const char *name, const QString &title, const QString &subTitle);
    QWizardPage *MakeReadinessPage();

    MessageBoxFn FMessageBox;
    QWizard *MainWizard = nullptr;
};

extern TformCalibrator *formCalibrator;
