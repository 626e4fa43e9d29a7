#pragma once

#include "platform/FieldCheck.h"

#include <QDialog>
#include <QFrame>
#include <QMessageBox>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TConnectionInterface;
class TInstruments;
class TInstrumentTestPages;
class TOptionsStorage;

// The test-bench address check is the shared one.
using FieldCheck::IsValidIPv4;

// A colour swatch of the settings dialog: a filled frame that asks for a new colour when pressed
// or when its context menu is requested.
class TColorSwatch : public QFrame
{
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget *parent = nullptr);
    uint32_t Color() const { return FColor; } // 0x00BBGGRR, or a system colour
    void SetColor(uint32_t color);
    QSize sizeHint() const override { return {48, 20}; }

signals:
    void ChooseRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    uint32_t FColor = 0;
};

// The settings dialog: link limits, interface switches, graph colours, the instruments' ports and
// the test-bench address. OK stores them, applies the limits to the running link and writes the file.
class TformOptions : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PageCommon = 0;
    static constexpr int PageCalibrator = 1;
    static constexpr int PageServicePLC = 2;
    static constexpr QSize DesignedClientSize{707, 580};

    explicit TformOptions(QWidget *parent = nullptr);
    ~TformOptions() override;

    void SetOptions(std::shared_ptr<TOptionsStorage> options);
    // The running link, if any; OK applies the limits to it at once.
    void SetConnection(std::shared_ptr<TConnectionInterface> connection);
    // The instruments and the test-bench link that the instrument pages test.
    void SetInstruments(TInstruments *instruments);
    TInstrumentTestPages *InstrumentPages() const { return FInstrumentPages; }

    void LoadOptionsToUI();
    void SaveOptionsFromUI();
    bool ValidateOptions();

    // Called by OK after the fields are stored and the link updated; the main window stores its own
    // fields and writes the file there. Without it the dialog writes the file itself.
    std::function<void()> OnSaveOptions;

    // Replaceable so that tests never block on a modal box or the colour dialog.
    using MessageBoxHook = std::function<QMessageBox::StandardButton(
        QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;
    MessageBoxHook MessageBox;
    std::function<std::optional<QColor>(const QColor &initial)> ChooseColor;

    // Controls (objectNames as named here).
    QListWidget *lvConfigTabs = nullptr;
    QStackedWidget *pcConfigs = nullptr;
    QWidget *tsConfigsCommon = nullptr;
    QWidget *tsConfigsCalibrator = nullptr;
    QWidget *tsServicePLC = nullptr;
    QLineEdit *edQueueSize = nullptr;
    QLineEdit *edMaxErrors = nullptr;
    QLineEdit *edTimeout = nullptr;
    QCheckBox *chbDisconnectAfterMaxErrors = nullptr;
    QCheckBox *chbCheckUpdatesWhenStart = nullptr;
    QCheckBox *chbShowApplicationExitConfirmation = nullptr;
    QCheckBox *chbShowDeviceCloseConfirmation = nullptr;
    QCheckBox *chbJumpToModePageOnModeChange = nullptr;
    TColorSwatch *shGraphColorBackground = nullptr;
    TColorSwatch *shGraphColorGrid = nullptr;
    std::array<TColorSwatch *, 10> shGraphColor{}; // shGraphColor1 .. shGraphColor10
    QPushButton *btnRestoreDefaultColors = nullptr;
    QComboBox *cbCalibComPort = nullptr;
    QComboBox *cbCalibKM300Port = nullptr;
    QComboBox *cbAG34401APort = nullptr;
    QLineEdit *edPLCIP = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    static QString IntegerRuleText();
    static QString AddressRuleText();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void lvConfigTabsChange();
    void chbDisconnectAfterMaxErrorsClick();
    void shGraphColorBackgroundMouseDown();
    void btnRestoreDefaultColorsClick();
    void btnOkClick();

private:
    void BuildCommonPage();
    void BuildCalibratorPage();
    void BuildServicePLCPage();
    void FormShow();
    void SelectPage(int page);
    void FieldExit(QLineEdit *field);
    void ApplyToConnection();

    std::shared_ptr<TOptionsStorage> FOptions;
    std::shared_ptr<TConnectionInterface> FConnection;
    TInstrumentTestPages *FInstrumentPages = nullptr;
};

extern TformOptions *formOptions;
