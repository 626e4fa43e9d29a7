#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TOptionsStorage;

// Where the user chooses how to reach a module: Modbus TCP, Modbus RTU on a serial port, USB, or an
// offline module image. Created once and hidden between uses; its fields keep what was typed.
// Every field is checked before the dialog closes with OK, so the connect command can read them as
// valid values.
class TformConnectionBox : public QDialog
{
    Q_OBJECT
public:
    // The page Tags, equal to the link kinds.
    enum LinkKindTag { TagTcp = 0, TagCom = 1, TagUsb = 2, TagOffline = 3 };

    struct OfflineDeviceEntry
    {
        QString Text;
        uint16_t ModuleId;
    };
    static const OfflineDeviceEntry OfflineDevices[9];
    static const QStringList &Speeds();

    explicit TformConnectionBox(QWidget *parent = nullptr);

    // The settings object that the COM port position is stored into and read from (may be null;
    // not owned).
    void SetOptions(TOptionsStorage *options) { FOptions = options; }

    // The stored settings into the fields and the active page, and back. A field holding a value
    // that does not pass its check keeps the stored value.
    void LoadFromOptions(const TOptionsStorage &options);
    void StoreToOptions(TOptionsStorage &options) const;

    // Checks the fields of the active page; the first bad field is rejected (blink and balloon).
    bool ValidateInput();

    // What the connect command reads once the dialog closed with OK.
    int LinkKind() const;               // Tag of the active page
    QString TcpAddress() const;         // in canonical dotted form
    int TcpPort() const;
    QString ComPortName() const;        // a device path such as /dev/ttyUSB0
    int BaudRate() const;
    int SlaveId() const;
    QString OfflineDeviceText() const;
    int OfflineModuleId() const;        // -1 when no row is chosen

    static QString AddressRuleText();
    static QString InvalidInputText();

    // The serial ports to list (system locations). Tests replace the source; null restores the
    // system's list.
    static void SetPortListSource(std::function<QStringList()> source);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void btnConnectClick();
    void btnCancelClick();
    void edTCPIPExit();
    void edTCPPortExit(QLineEdit *field);
    void Reject(QWidget *field, const QString &ruleText);

    QTabWidget *pcConnectionOpt = nullptr;
    QLineEdit *edTCPIP = nullptr;
    QLineEdit *edTCPPort = nullptr;
    QComboBox *cbComPort = nullptr;
    QComboBox *cbSpeed = nullptr;
    QLineEdit *edRTUSlaveID = nullptr;
    QComboBox *cbOfflineDevices = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnCancel = nullptr;

    TOptionsStorage *FOptions = nullptr;
    bool FRejecting = false;
};

extern TformConnectionBox *formConnectionBox;
