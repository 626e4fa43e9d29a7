#pragma once

#include "settings/OptionsStorageProvider.h"
#include "settings/ServicePLCExchange.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The program's per-user settings as plain typed fields. Load reads them all from the settings file,
// Save writes them all back. Readers read the fields directly; writers assign them and call Save.
class TOptionsStorage
{
public:
    // Defaults. Colours are 0x00BBGGRR values; 0xFF000005 is the system window colour.
    static constexpr int32_t DefaultLogSize = 350;
    static constexpr int32_t DefaultTcpIpPort = 502;
    static constexpr int32_t DefaultComSpeed = 5; // "38400"
    static constexpr int32_t DefaultComSlaveId = 1;
    static constexpr int32_t DefaultUpdateRate = 100;
    static constexpr int32_t DefaultQueueSize = 80;
    static constexpr int32_t DefaultMaxErrors = 3;
    static constexpr int32_t DefaultTimeout = 3000;
    static constexpr uint32_t DefaultColorBackground = 0xFF000005;
    static constexpr uint32_t DefaultColorGrid = 0xC0C0C0;
    static constexpr uint32_t DefaultLineColors[10] = {0xB16A39, 0x2925CC, 0x51963E, 0x307FD9, 0x9A4C6B,
                                                        0x545153, 0x282492, 0x3D8B94, 0x948B3D, 0x463000};
    static inline const QString DefaultAddress = QStringLiteral("127.0.0.1");
    static inline const QString DefaultUpdateServer = QStringLiteral("https://update.zelvik.ru");

    // List sizes: a stored position outside its list reads as the default.
    static constexpr int32_t ComSpeedCount = 8;     // "2400" .. "115200"
    static constexpr int32_t ConnectionTypeCount = 4; // TCP, COM, USB, offline
    static constexpr int32_t OfflineDeviceCount = 9;  // rows of the offline module list
    static constexpr int32_t ComSlaveIdMin = 1;
    static constexpr int32_t ComSlaveIdMax = 247;

    // The settings file: GenericConfigLocation/Zelvik/Configurator/Options.ini.
    static QString DefaultFileName();

    // Makes and opens the INI provider on fileName. Reads nothing.
    explicit TOptionsStorage(const QString &fileName = DefaultFileName());
    ~TOptionsStorage();
    TOptionsStorage(const TOptionsStorage &) = delete;
    TOptionsStorage &operator=(const TOptionsStorage &) = delete;

    // Reads every setting; missing or unacceptable values take their defaults.
    void Load();
    // Writes every setting (never the office key) and puts the file on disk before returning.
    // False when the file could not be written.
    bool Save(QString *reason = nullptr);

    // Called during Load with the KM300 calibrator's COM port number (KM300Port + 1, 8 bits).
    std::function<void(uint8_t)> OnKM300Port;

    std::unique_ptr<TOptionsStorageProvider> Provider;

    // [Interface]
    int32_t LogSize = DefaultLogSize;
    bool CheckUpdatesWhenStart = true;
    bool ShowApplicationExitConfirmation = true;
    bool JumpToModePageOnModeChange = true;
    bool ShowDeviceCloseConfirmation = true;
    QString UpdateServer = DefaultUpdateServer; // base address of the update server

    // [Connection]
    int32_t ComPort = 0;
    QString TcpIpAddress = DefaultAddress;
    QString ServicePLC = DefaultAddress;
    int32_t TcpIpPort = DefaultTcpIpPort;
    int32_t ComSpeed = DefaultComSpeed;
    int32_t ComSlaveId = DefaultComSlaveId;
    int32_t OfflineDevice = 0;
    int32_t Type = 0;
    int32_t UpdateRate = DefaultUpdateRate;
    int32_t QueueSize = DefaultQueueSize;
    int32_t MaxErrors = DefaultMaxErrors;
    bool DisconnectAfterMaxErrors = true;
    int32_t Timeout = DefaultTimeout;
    TServicePLCExchange ServicePLCExchange; // the bench's greeting answer and confirmation byte

    // [Graph]
    uint32_t ColorBackground = DefaultColorBackground;
    uint32_t ColorGrid = DefaultColorGrid;
    uint32_t Color1 = DefaultLineColors[0];
    uint32_t Color2 = DefaultLineColors[1];
    uint32_t Color3 = DefaultLineColors[2];
    uint32_t Color4 = DefaultLineColors[3];
    uint32_t Color5 = DefaultLineColors[4];
    uint32_t Color6 = DefaultLineColors[5];
    uint32_t Color7 = DefaultLineColors[6];
    uint32_t Color8 = DefaultLineColors[7];
    uint32_t Color9 = DefaultLineColors[8];
    uint32_t Color10 = DefaultLineColors[9];
    // Line colour 1..10 by index 0..9.
    uint32_t &LineColor(int index);

    // [Calibration]
    bool AutoMetran = false;
    bool AutoCommutation = false;
    int32_t MetranPort = 0;
    int32_t KM300Port = 0;
    int32_t AG34401APort = 0;
    QString MetranLibrary; // file of the Metran-510-PKM maker's library; empty: none

    // Derived from the hidden [Zelvik] Office key and the service file; never stored.
    bool OfficeMode = false;

    // 32-bit FNV-1a over the text's UTF-16LE bytes.
    static uint32_t OfficeHash(const QString &text);
};
