#pragma once

#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSplitter>

#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"
#include "device/WindowServices.h"
#include "platform/ImageLists.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTextEdit;
class QToolButton;
class QWidget;
class TBalloonHint;
class TConnectionInterface;
class TDevice;
class TDeviceForm;
class TUpdateCheckUi;
class TOptionsStorage;
class TInstruments;
class QTimer;
struct TConnectionQueueElement;

namespace Selectable_Edit {
// An edit field that selects its whole text whenever it receives the focus.
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override;
};
} // namespace Selectable_Edit

// Round connection indicator of an instrument (red: no link, lime: link; yellow while connecting).
class TIndicator : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor Lime{0, 255, 0};
    static inline const QColor Red{255, 0, 0};
    static inline const QColor Yellow{255, 255, 0};

    TIndicator(const QString &label, const QString &hint, QWidget *parent = nullptr);
    void SetConnected(bool connected);
    bool IsConnected() const { return FConnected; }
    void SetColor(const QColor &color);
    QColor Color() const { return FColor; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FLabel;
    bool FConnected = false;
    QColor FColor = Red;
};

// The splitter between the module area (above) and the log panel (below). The log panel keeps the
// height the user gave it (the stored `LogSize`) as long as the module area keeps at least half of the
// splitter: in a window too small for both, the log panel yields first, and it grows back to its
// height when the window has room again. Its handle is drawn, so that the user sees it can be dragged.
class TLogSplitter : public QSplitter
{
public:
    static constexpr int HandleHeight = 7;

    TLogSplitter(int logHeight, QWidget *parent = nullptr);

    // The log panel's height as the user set it, by a drag of the handle or from the settings.
    int LogHeight() const { return FLogHeight; }
    void SetLogHeight(int height);
    // The panes for the splitter's height (also after the log panel is shown again).
    void Arrange();

protected:
    void resizeEvent(QResizeEvent *event) override;
    QSplitterHandle *createHandle() override;

private:
    int FLogHeight;
};

// The main window: MDI parent of the module windows, the main log, the status bar and the settings.
// It is the module windows' shell through TWindowServices.
class TformMain : public QMainWindow, public TWindowServices
{
    Q_OBJECT
public:
    static constexpr int StatusPanelCount = 9;
    enum LinkState { StateReplied = 0, StateConnected = 1, StateNoLink = 2 };

    explicit TformMain(QWidget *parent = nullptr);
    ~TformMain() override;

    // Services for the whole program (GUI thread only).
    void AddToLog(const QString &text, uint32_t color, bool bold) override;
    void Delay(uint32_t ms) override;
    void ShowBalloonHint(const QString &title, const QString &text, const QPoint &screenPoint, int picture) override;
    void ShowSerialNumber(uint32_t serial) override;
    QMessageBox::StandardButton MessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                           const QString &text, QMessageBox::StandardButtons buttons) override;
    TOptionsStorage *Options() override { return FOptions.get(); }
    bool ExcelAvailable() const override { return FExcelAvailable; }

    void LoadOptionsToUI();
    void SaveOptionsFromUI();
    void UpdateCommandStates();
    void ShowConnectionState(int kind, int state);
    void ReadProgramVersion();

    // Message boxes go through here so that no test is ever blocked by one.
    using MessageBoxHook = std::function<QMessageBox::StandardButton(
        QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;
    static void SetMessageBoxHook(MessageBoxHook hook);
    static QMessageBox::StandardButton ShowMessageBox(QWidget *parent, QMessageBox::Icon icon,
                                                      const QString &caption, const QString &text,
                                                      QMessageBox::StandardButtons buttons);

    // State read by other windows.
    std::shared_ptr<TOptionsStorage> FOptions;
    bool FExcelAvailable = false;
    std::array<int, 4> FProgramVersion{0, 0, 0, 0};

    // Instrument indicators and the instruments themselves.
    enum Instrument { InstrumentAG34401A, InstrumentKM300, InstrumentMetran, InstrumentServicePLC };
    void SetInstrumentIndicator(Instrument instrument, bool connected);
    TInstruments *Instruments() override { return FInstruments.get(); }
    void WindowBusy(bool busy) override;
    TWorkModeSwitch &WorkModeSwitch() override { return *FModeSwitch; }
    // The Metran on the port of the settings; whether it is connected afterwards.
    bool ConnectMetran();
    void DisconnectMetran();
    void SendServicePLCCommand(uint8_t code);
    // Every 1000 ms: the instrument indicators follow the drivers.
    void tmCalibStatusUpdTimer();
    // An exception that reached the event loop: logged; a socket exception closes the bench link.
    void apEvMainException(const QString &className);

    // Link events (GUI thread, inside the link's synchronous call).
    void ConnectionEstablished();
    void ConnectionClosed();
    void ConnectionReadDone(const TConnectionQueueElement &element);
    void ConnectionWriteDone(const TConnectionQueueElement &element);
    void ConnectionError(int code, const TConnectionQueueElement &command);

    // Makes the link chosen in the connection dialog (which has accepted its fields) and connects it.
    void ConnectFromDialog();

    // Module window and model for a module ID: 0 when the ID is known, -1 otherwise.
    int CreateDevice(uint16_t moduleId);
    // Called when the module window has closed.
    void DeviceFormClosed();

    void ShowWorkMode(int mode);

    // The log as rich text (colours and bold lines); false with the reason when it cannot be written.
    bool SaveLogToFile(const QString &fileName, QString *error = nullptr) const;
    // The name the log is saved under: ".rtf" appended unless the name already ends in it (any case).
    static QString RtfFileName(const QString &chosen);
    void ShowVersion(uint32_t version);
    void ShowCounters();

    bool DeviceFormOpen() const { return FDeviceFormOpen; }
    TDeviceForm *DeviceForm() const { return FDeviceForm; }
    const std::shared_ptr<TDevice> &Device() const { return FDevice; }
    const std::shared_ptr<TConnectionInterface> &Connection() const { return FConnection; }
    QMdiArea *MdiArea() const { return mdiArea; }
    QTextEdit *MainLog() const { return reMainLog; }
    QString StatusPanelText(int panel) const;
    TBalloonHint *BalloonHint() const { return bhMainHint; }

public slots:
    void OpenCommandLineFile();
    void CheckUpdate(bool silent);
    void OpenFile(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void miOpenClick();
    void miSaveClick();
    void miConnectClick();
    void miDisconnectClick();
    void miConfigClick();
    void miAboutClick();
    void N19Click();
    void miExitClick();
    void miWorkModeMonitoringClick();
    void miWorkModeConfigClick();
    void miWorkModeCalibrationClick();
    void tbSwitchWorkModeClick();
    void btnSaveLogClick();
    void btnClearLogClick();
    void N3Click();
    void btnModuleCloseClick();
    void N5Click();
    void miToggleLogPanelClick();
    void tbToggleLogPanelClick();
    void btnCloseLoggingClick();
    // The focus to the log (the panel shown), or from the log panel back to the module window.
    void miFocusLogClick();
    void FindInLog();

private:
    void BuildMenus();
    void BuildTopBar();
    void BuildCentre();
    void BuildStatusBar();
    void FormShow();
    void ConnectCommands();
    void SwitchWorkMode(int mode);
    // The work-mode items checked as `mode` (none for another value): what the last identification
    // told, never what a click asked for.
    void CheckWorkModeItem(int mode);
    bool FormCloseQuery();
    void FinishClose();
    TDeviceForm *ActiveDeviceForm() const;
    void SetLogPanelVisible(bool visible);
    void PlaceLogo();
    // The window at no more than `size`, whole on its screen's available area with the frame the window
    // system gives it (none known before the window is shown).
    void FitOnScreen(QSize size);
    // Once, as the window is first shown: whole on its screen. Where the user puts it afterwards,
    // partly off the screen too, is the user's choice (a window system may never report a frame).
    void KeepOnScreen();
    void SetStatusText(int panel, const QString &text);

    // Link, model and module window.
    int FLinkKind = 0;
    int FLinkState = 0;
    std::shared_ptr<TConnectionInterface> FConnection;
    std::shared_ptr<TDevice> FDevice;
    // The program's one work-mode switch: the mode items' and the module windows'.
    TWorkModeSwitch *FModeSwitch = nullptr;
    QPointer<TDeviceForm> FDeviceForm;
    QMetaObject::Connection FDeviceFormWatch;
    TUpdateCheckUi *FUpdateCheck = nullptr;
    bool FDeviceFormOpen = false;
    bool FWindowBusy = false;           // commands that would pull the module away are off
    uint32_t FRxCount = 0;
    uint32_t FTxCount = 0;
    uint32_t FErrCount = 0;
    bool FShown = false;

    std::unique_ptr<TInstruments> FInstruments;
    QTimer *tmCalibStatusUpd = nullptr;
    QString FMetranLibrary;

    QPixmap FStatusBlack;
    QPixmap FStatusGreen;
    QPixmap FStatusYellow;

    // Menus and commands.
    QAction *miOpen = nullptr;
    QAction *miSave = nullptr;
    QAction *N3 = nullptr;
    QAction *miExit = nullptr;
    QAction *miConnect = nullptr;
    QAction *miDisconnect = nullptr;
    QMenu *miWorkModes = nullptr;
    QAction *miWorkModeMonitoring = nullptr;
    QAction *miWorkModeConfig = nullptr;
    QAction *miWorkModeCalibration = nullptr;
    QAction *miConfig = nullptr;
    QAction *N5 = nullptr;
    QAction *miToggleLogPanel = nullptr;
    QAction *miFocusLog = nullptr;
    QAction *miCheckUpdate = nullptr;
    QAction *miAbout = nullptr;
    QAction *N19 = nullptr;
    QMenu *pmWorkMode = nullptr;
    QAction *miMainMenuWorkModeMonitoring = nullptr;
    QAction *miMainMenuWorkModeConfig = nullptr;
    QAction *miMainMenuWorkModeCalibration = nullptr;

    QWidget *pnMainBar = nullptr;
    QToolButton *tbOpen = nullptr;
    QToolButton *tbSave = nullptr;
    QToolButton *tbConnect = nullptr;
    QToolButton *tbDisconnect = nullptr;
    QToolButton *tbToggleLogPanel = nullptr;
    QToolButton *tbConfig = nullptr;
    QToolButton *tbSwitchWorkMode = nullptr;
    QToolButton *btnModuleClose = nullptr;
    std::array<TIndicator *, 4> FIndicators{};

    TLogSplitter *spltLog = nullptr;
    QMdiArea *mdiArea = nullptr;
    QLabel *imgLogo = nullptr;
    QWidget *pnLogPanel = nullptr;
    QTextEdit *reMainLog = nullptr;
    QToolButton *btnCloseLogging = nullptr;
    QToolButton *btnSaveLog = nullptr;
    QToolButton *btnClearLog = nullptr;
    QMenu *pmTextContext = nullptr;

    std::array<QLabel *, StatusPanelCount> FPanels{};
    QLabel *imgConnection = nullptr;
    TBalloonHint *bhMainHint = nullptr;
};

extern TformMain *formMain;
