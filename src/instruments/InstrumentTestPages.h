#pragma once

#include <QMessageBox>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TInstruments;

// The settings dialog's instrument page and test-bench page: try each instrument on its port, set or
// read one value, connect the bench and switch its eight outputs by hand. Builds the controls into the
// two page widgets it is given; the dialog calls FormShow when it shows and Release when it closes.
class TInstrumentTestPages : public QObject
{
    Q_OBJECT
public:
    using MessageBoxFn = std::function<QMessageBox::StandardButton(
        QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;

    static inline const QString NotAskedText = QStringLiteral("<опрос не провдён>");
    static inline const QString NoInfoText = QStringLiteral("\n<...>\n<...>\n<...>");
    static QString DecimalRuleText();

    TInstrumentTestPages(QWidget *calibratorPage, QWidget *servicePLCPage, QObject *parent = nullptr);

    // The instruments of the program (null: the tests report failure) and the message path.
    void SetInstruments(TInstruments *instruments);
    MessageBoxFn MessageBox;

    // The dialog shows: port lists refreshed, the output mask cleared.
    void FormShow();
    // The dialog closes: everything the tests connected is released, the labels reset.
    void Release();

    uint8_t ServicePLCOutputMask() const { return FMask; }

    // Calibrator page.
    QComboBox *cbCalibComPort = nullptr;
    QPushButton *btnCalibratorTest = nullptr;
    QRadioButton *rbSetCurrent = nullptr;
    QLineEdit *edCurrentTestVal = nullptr;
    QRadioButton *rbSetVoltage = nullptr;
    QLineEdit *edVoltageTestVal = nullptr;
    QRadioButton *rbGetCurrent = nullptr;
    QLabel *lbMeasuredCurrent = nullptr;
    QRadioButton *rbGetVoltage = nullptr;
    QLabel *lbMeasuredVoltage = nullptr;
    QPushButton *btnMetranTest = nullptr;
    QLabel *lbMetranLibrary = nullptr;

    QComboBox *cbCalibKM300Port = nullptr;
    QPushButton *btnKM300Test = nullptr;
    QLabel *lbKM300InfoText = nullptr;
    QLabel *lbKM300InfoVal = nullptr;
    QRadioButton *rbKM300VGen = nullptr;
    QLineEdit *edVoltageKM300TestVal = nullptr;
    QComboBox *cbMetranDia = nullptr;
    QRadioButton *rbKM300VMes = nullptr;
    QLabel *lbKM300VVal = nullptr;
    QPushButton *btnKM300SetMode = nullptr;

    QComboBox *cbAG34401APort = nullptr;
    QPushButton *btnAG34401ATest = nullptr;
    QLabel *lbAG34401AInfoText = nullptr;
    QLabel *lbAG34401AInfoVal = nullptr;
    QRadioButton *rbAG34401AMesCurr = nullptr;
    QRadioButton *rbAG34401AMesVolt = nullptr;
    QRadioButton *rbAG34401ACurDC = nullptr;
    QRadioButton *rbAG34401ACurAC = nullptr;
    QLabel *lbAG34401AVal = nullptr;
    QPushButton *btnAG34401ASetMode = nullptr;

    // Test-bench page.
    QLineEdit *edPLCIP = nullptr;
    QPushButton *btnPLCTest = nullptr;
    QLabel *lbFirmwareVersion = nullptr;
    QLabel *lbConnectionOK = nullptr;
    QLabel *lbStendID = nullptr;
    std::array<QFrame *, 8> shPLC_DO{};
    std::array<QLabel *, 8> lbPLC_DO{};
    QLabel *lbCode = nullptr;
    QLabel *lbCodeHEX = nullptr;

    void btnCalibratorTestClick();
    void btnMetranTestClick();
    void btnKM300TestClick();
    void btnKM300SetModeClick();
    void btnAG34401ATestClick();
    void btnAG34401ASetModeClick();
    void btnPLCTestClick();
    // The output toggle of a label or swatch, the output number read from the sender's name.
    void lbPLC_DO1Click(QObject *sender);
    void shPLC_DO1MouseUp(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildCalibratorPage(QWidget *page);
    void BuildServicePLCPage(QWidget *page);
    void Message(const QString &text);
    void ToggleOutput(QObject *sender);
    void ShowBusy(QPushButton *button);
    bool ReadValue(QLineEdit *field, double &value);
    void ShowCircuit(uint8_t code);
    void ShowConfirmed(const QString &version, int benchId);
    void FillPortList(QComboBox *list);

    TInstruments *FInstruments = nullptr;
    QWidget *FServicePLCPage = nullptr;
    uint8_t FMask = 0;
    QList<QMetaObject::Connection> FLinkConnections;
};
