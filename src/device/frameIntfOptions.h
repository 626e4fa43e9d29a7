#pragma once

#include <QWidget>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TDevice;

// The interface settings as the frame shows and reads them.
struct TInterfaceSettings
{
    uint16_t PortSpeed = 0;     // speed code
    uint16_t PortAddress = 0;
    uint16_t PortSwDelay = 0;   // ms
};

// The module's serial interface as the module windows embed it (InterfaceOptions): speed code,
// Modbus address and RS-485 response delay.
class TFrameInterfaceOptions : public QWidget
{
    Q_OBJECT

public:
    explicit TFrameInterfaceOptions(QWidget *parent = nullptr);

    // Enables the labels, the speed list and the edits; the group box and the frame keep their state.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return FEnabled; }

    // Speed code (not a baud rate) of the selected entry: 0..5, 7, 8.
    int32_t GetBaudRate() const;
    // Selects the entry of that code; a code without an entry leaves the selection as it is.
    void SetBaudRate(int32_t code);

    // The settings as they are (a file's, a window without a module).
    void ShowSettings(const TInterfaceSettings &settings);
    // The same for the model's settings: a setting the model was not given from the module (speed code
    // and address in registers 8-9, the response delay in `delayRegister`) shows that it is unknown
    // (UnknownValue).
    void ShowSettings(const TDevice &model, const TInterfaceSettings &settings, uint16_t delayRegister);
    // Reads and checks the edits (address 1..247, delay 0..65535) and the speed list (not one that
    // shows its value unknown); a bad one blinks with its balloon and gives false, `settings` unchanged.
    bool ReadSettings(TInterfaceSettings &settings);

    // Code and text of each list position.
    static constexpr int SpeedCount = 8;
    static int32_t SpeedCode(int position);
    static QString SpeedText(int position);

    QGroupBox *gbConfig = nullptr;
    QLabel *lblBaudrate = nullptr;
    QComboBox *cbSpeed = nullptr;
    QLabel *lblRS485Delay = nullptr;
    QLabel *lblAddress = nullptr;
    QLineEdit *edAddress = nullptr;
    QLineEdit *edRS485Delay = nullptr;

private:
    // The list position of a speed code; the one shown for a code without an entry.
    int Position(int32_t code) const;

    bool FEnabled = false;
};
