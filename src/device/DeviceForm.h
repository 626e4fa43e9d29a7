#pragma once

#include "device/Device.h"
#include "device/PageControl.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QBoxLayout;
class QCloseEvent;
class QLineEdit;
class QMdiArea;
class QPixmap;
class QPushButton;
class QVBoxLayout;
class TFrameInterfaceOptions;
class TTimedWriteSequence;

// The tab control of a module window and its three pages: tsMonitoring, tsConfig, tsCalibration.
struct TModePages
{
    TPageControl *Panel = nullptr;
    QWidget *Monitoring = nullptr;
    QWidget *Config = nullptr;
    QWidget *Calibration = nullptr;
};

// Tab captions of the three pages as most windows write them (the trailing blanks are theirs).
inline const std::array<QString, 3> ModePageCaptions{QStringLiteral("Мониторинг "), QStringLiteral("Конфигурация "),
                                                     QStringLiteral("Регулировка")};

// The scroll areas of a module window's client area (the windows' tracking scroll bars): one per page.
inline const QString ClientAreaName = QStringLiteral("ClientArea");

// Fills `window` with a tab control named `panelName` holding the three pages under the shell's tab
// pictures and these captions; the first page is current. The tab bar stays in place; under it each
// page scrolls in a scroll area of its own (ClientAreaName) when the window is smaller than that page
// needs, and keeps its own scroll position.
TModePages CreateModePages(QWidget *window, const TImageList &tabImages,
                           const QString &panelName = QStringLiteral("pcMainPanel"),
                           const std::array<QString, 3> &captions = ModePageCaptions);

// Tab captions in bold, as the thermal, controller and power-meter windows have them.
void SetBoldTabCaptions(TPageControl *pages);

// The windows' own state pictures: a shaded disc of that colour; StateDiscPicture is the green (on,
// healthy) or red one.
QPixmap CirclePicture(const QColor &fill, int size);
QPixmap StateDiscPicture(bool green, int size = 24);

// A window the shell shows once at a time: brings `open` (when there is one) forward in `area`, else
// adds the window `create` makes as a maximised sub-window that is freed when it closes.
void OpenOnceIn(QMdiArea *area, QWidget *open, const std::function<QWidget *()> &create);

// Base of every module window: an MDI child of the main window. The main window drives a module
// window only through these six operations; the window reaches the shell only through its services.
// The protected helpers hold the rules the module windows share.
class TDeviceForm : public QWidget
{
    Q_OBJECT

public:
    explicit TDeviceForm(TWindowServices &services, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TDeviceForm() override;

    virtual void SetDevice(std::shared_ptr<TDevice> device) = 0;
    virtual std::shared_ptr<TDevice> GetDevice() = 0;
    virtual void ShowMonitoring() = 0;
    virtual void SelectPageForMode() = 0;
    // Reads the file once and loads it as the overload below does.
    virtual void LoadFromFile(const QString &fileName) { LoadFromFile(TDeviceFile(fileName)); }
    // A file already read (the one whose header the main window showed): the section comes from the
    // same bytes, never from a second reading by name.
    virtual void LoadFromFile(const TDeviceFile &file) = 0;
    virtual void SaveToFile() = 0;

    TWindowServices &Services() const { return FServices; }

    // What the window is busy with, the weightiest last: a recording of readings, a write to the
    // module, an exchange of adjustment pages (an upload, a page collection), an automatic procedure.
    // Every command that selects or writes a page, loads or saves a file asks it; while the window
    // holds the module (an exchange or a procedure) the shell keeps its link, file and work-mode
    // commands off.
    enum class TBusy { None, Recording, Writing, Exchange, Procedure };
    virtual TBusy Busy() const { return TBusy::None; }
    bool IsBusy() const { return Busy() != TBusy::None; }
    // A write of a page's values (with its read-back) is on its way.
    virtual bool IsWriting() const { return false; }
    // A device file opened meanwhile would be shown and then replaced, unseen, by that read-back: it is
    // refused as every other file is (RefuseLoad, the reason in the log), and true then.
    bool LoadRefusedWhileWriting(const QString &fileName);
    // Tells the shell whether the window holds the module (an exchange or a procedure): the one
    // writer of the shell's busy flag. Called whenever an exchange or a procedure of the window (its
    // procedure frame included) starts or ends.
    void ReportBusy();
    // An automatic procedure starts only while the window is not busy with a write, an exchange or
    // another procedure: otherwise says why in a box and gives true.
    bool ProcedureStartRefused();

    // An automatic procedure that writes the configuration back whole (with the inputs' modes or the
    // sensor types it sets) starts only while the model holds every word of it from the module or a
    // file, as the configuration write (ConfigurationWriteRefused): otherwise says which registers in
    // a box and a red log line, and gives true.
    bool ProcedureConfigurationRefused(const TDevice &model);

    // What to do after a write, a procedure's start or a save refused for words never read.
    static inline const QString WriteAgainText = QStringLiteral("Нажмите «Обновить» и повторите запись.");
    static inline const QString TypeOrWriteAgainText =
        QStringLiteral("Нажмите «Обновить» или введите значения и повторите запись.");
    static inline const QString StartAgainText =
        QStringLiteral("Процедура записывает конфигурацию в модуль и не запущена: нажмите «Обновить» на странице "
                       "«Конфигурация» и запустите процедуру снова.");
    static inline const QString SaveAgainText =
        QStringLiteral("Файл не сохранён: нажмите «Обновить» или введите значения и сохраните файл снова.");
    static inline const QString SaveReadAgainText =
        QStringLiteral("Файл не сохранён: нажмите «Обновить» и сохраните файл снова.");
    // Readings come with the window's poll, not by a button.
    static inline const QString SaveReadingsAgainText =
        QStringLiteral("Файл не сохранён: сохраните его снова, когда модуль ответит на опрос.");
    // Why nothing was written or saved: which part (the configuration, the adjustment data, the
    // readings) the module never gave, its registers, then `advice`.
    static QString UnreadText(TDeviceFileKind part, const std::vector<TRegisterBlock> &blocks, const QString &advice);
    // What to do after a write or a save refused for `missing` words: type them, or (where the page
    // takes no input for one of them) read them.
    static const QString &WriteAdvice(const UnknownValue::TMissing &missing)
    {
        return missing.Typeable ? TypeOrWriteAgainText : WriteAgainText;
    }
    static const QString &SaveAdvice(const UnknownValue::TMissing &missing)
    {
        return missing.Typeable ? SaveAgainText : SaveReadAgainText;
    }

    // The red log line of a timed write that ended because its model was replaced.
    static inline const QString WriteDroppedText = QStringLiteral("Запись в модуль прервана: модуль опознан заново.");

    // A work mode that the model polled from register 5 and that differs from the last one seen
    // (TDevice::OnModeChanged): written back into register 5, then the module is identified again, on
    // the shell's work-mode switch (TWorkModeSwitch::Follow).
    void OnModeChanged(uint16_t workMode);

    // The save dialog of the module windows; tests replace it. Arguments: title, filter, default
    // suffix, proposed name.
    using SaveFileNameHook = std::function<QString(const QString &, const QString &, const QString &, const QString &)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);

protected:
    // The "Обновить" and "Записать" buttons of a page, named `updateName` and `writeName`, added to
    // `row` and followed by a stretch.
    void AddUpdateWriteButtons(QBoxLayout *row, QWidget *page, QPushButton *&update, QPushButton *&write,
                               const QString &updateName, const QString &writeName);
    // "Заводской номер устройства:" and its edit (edDeviceFactoryNumber, "0", the integer check
    // 0..4294967295 with `ruleText` in its balloon, by default the integer rule), added to `row`.
    QLineEdit *AddFactoryNumberField(QBoxLayout *row, QWidget *page, const QString &ruleText = {});
    // The interface frame (InterfaceOptions) and the page's btnUpdate / btnWriteConfig below it, the
    // write button disabled until a model allows it, then a stretch; added to `column`.
    TFrameInterfaceOptions *AddInterfaceSection(QVBoxLayout *column, QWidget *page, QPushButton *&update,
                                                QPushButton *&write);
    // The update and write buttons of the configuration and adjustment pages around a write; the
    // configuration write only while `configurable`.
    static void SetUpdateWriteButtonsEnabled(QPushButton *update, QPushButton *writeConfig,
                                             QPushButton *updateCalibration, QPushButton *writeCalibration,
                                             bool enabled, bool configurable);
    // The page of the work mode (monitoring, configuration or adjustment) becomes current, unless the
    // settings keep the page when the mode changes. The shell asks it before it hands over the model
    // of the new mode, which shows the adjustment page in the adjustment mode: that page's tab is
    // shown first, so that it can become current.
    void SelectPageOfMode(const TModePages &pages, int32_t workMode);

    // The reads a page starts when it becomes current (tab `index`): the configuration page reads the
    // configuration, the adjustment page the adjustment values. Nothing without a model, while the
    // window is hidden or while it shows a loaded file. Gives the page that became current for the
    // window's own reaction, null in those cases.
    QWidget *RequestPageReads(TDevice *model, const TModePages &pages, int index);
    // `read` of the model when it is connected (the pages' "Обновить").
    static void RequestWhenConnected(TDevice *model, void (TDevice::*read)());

    // The checks before the configuration and the adjustment page's writes, over the model's
    // ConfigurationBlocks and CalibrationBlocks: a word counts when the model was given it (a read, a
    // loaded file, an acknowledged write) or the user typed it on the page (UnknownValue::Missing).
    // Otherwise the write would put the model's initial values over what the module holds: says which
    // registers in a box and a red log line, and gives true; nothing is written.
    bool ConfigurationWriteRefused(const TDevice &model);
    bool CalibrationWriteRefused(const TDevice &model);
    // The same over `blocks` before another write of the page's values.
    bool WriteRefused(TDeviceFileKind part, const TDevice &model, const std::vector<TRegisterBlock> &blocks);
    // The same before a device file of that kind is saved, over the words the file carries
    // (TDevice::FileBlocks); asked before the file's name, and again by SaveDeviceFile once the name
    // is chosen. A file of readings carries the model's values, which no typing gives: only what the
    // model was given counts for it (SaveReadingsAgainText), and configuration words it carries are
    // named as the configuration. Nothing is refused for a window without a module.
    bool SaveRefused(TDeviceFileKind kind, const TDevice &model);
    // The Ok / Cancel question "Предупреждение" of the module windows (no owner window).
    QMessageBox::StandardButton Ask(const QString &text);
    // The close confirmation, asked unless the settings switch it off; true when the window may close.
    bool ConfirmClose(const QString &question = QStringLiteral("Завершить работу с модулем?"),
                      QWidget *owner = nullptr);
    // The window's timed write sequence: a write it ends because the model was replaced, or because
    // the module refused or did not answer a write, is logged red, so that a click on "Записать" that
    // did not write everything does not pass unnoticed.
    TTimedWriteSequence *CreateWriteSequence();
    // Closing a window: refused silently while `writing` (a write would be cut off between its writes
    // and its store command, and ends by itself within seconds); refused with `busyReason` in a box
    // while an upload or a procedure runs (it drives the window); else the close confirmation. A
    // recording that runs then ends and is offered for saving, so that it never holds the window open.
    // Ignores the event and gives false when the window stays.
    bool AcceptClose(QCloseEvent *event, bool writing, const QString &busyReason = {});
    // The same by the window's busy state.
    bool AcceptClose(QCloseEvent *event);
    // The reasons AcceptClose gives: an automatic procedure, a transfer of data to or from the module.
    static QString ProcedureRunningText();
    static QString ExchangeRunningText();
    // A command that may not run while the window is busy with `from` or anything weightier: says why
    // in a box and gives true then. Only a save waits for a recording, so that reason names the save.
    bool RefusedWhileBusy(TBusy from);
    // The box of RefusedWhileBusy for `busy`; false (no box) for None.
    bool RefuseWhile(TBusy busy);
    // A file that may not load while the window is busy with `from` or anything weightier: refused as
    // every other file is (RefuseLoad, the reason in the log), and true then.
    bool LoadRefusedWhileBusy(const QString &fileName, TBusy from);
    // A recording of readings that runs or waits for its file; StopRecording ends it and offers it
    // for saving. Windows without recordings keep these.
    virtual bool IsRecording() const { return false; }
    virtual void StopRecording() {}
    // A warning under "Ошибка" (e.g. why a file was not saved).
    void ShowError(const QString &text);
    // A save that failed: our sentence with the file's path, then the reason the system or a library
    // gave (often in English), never that reason alone.
    void ShowSaveFailure(const QString &fileName, const QString &reason);
    // "Не удалось загрузить данные".
    void ShowLoadFailure();
    // A file refused: why, in the log ("Файл … не загружен: reason"), then the load failure.
    void RefuseLoad(const QString &fileName, const QString &reason);
    // Why the model refused the file (its LoadError), in the log.
    void LogLoadFailure(const TDevice &model, const QString &fileName);
    // Both.
    void ReportLoadFailure(const TDevice &model, const QString &fileName);
    // The refusal of a file whose extension is none of the device files'.
    static QString UnknownKindText();
    // A plain message under the program's name (e.g. why a file cannot be loaded in this work mode).
    void Inform(const QString &text, QMessageBox::Icon icon = QMessageBox::NoIcon);

    // The save dialog (or the tests' hook) proposing `lastName`; a chosen name becomes `lastName`.
    // Empty when cancelled.
    QString AskSaveFileName(const QString &title, const QString &filter, const QString &suffix, QString &lastName,
                            const QString &objectName = QStringLiteral("sdSave"), bool confirmOverwrite = true);
    // The same with the title and filter of a device file of that kind.
    QString AskDeviceFileName(TDeviceFileKind kind);
    // Saves the window's model's section of that kind under a name the user chooses. `store` puts
    // the controls, checked before, into the model once the name is confirmed, so a cancelled dialog
    // changes nothing; when it gives false nothing is saved. A file that would carry a word never read
    // (SaveRefused) is refused before the name is asked and, for the model the window holds once the
    // dialog is closed, after it. A failed save is shown.
    void SaveDeviceFile(TDeviceFileKind kind, const std::function<bool()> &store = {});

    // Whether a device file of that kind may be loaded in the model's work mode: a configuration in
    // the configuration or adjustment mode, an adjustment file in the adjustment mode. Otherwise says
    // why (Inform with `icon`, and in the log what to do), then the load failure, and gives false.
    bool MayLoadInMode(TDeviceFileKind kind, const TDevice &model, const QString &fileName,
                       QMessageBox::Icon icon = QMessageBox::NoIcon);

    // Loads a device file into `model` by its kind, within the work-mode guard (MayLoadInMode with
    // `icon`); `showValues` shows what was loaded, then the file's page is shown without the reads its
    // showing starts. The monitoring view follows a good load, the load failure (its reason in the
    // log) a bad one.
    void LoadDeviceFile(TDevice &model, const TDeviceFile &file, const TModePages &pages,
                        const std::function<void(TDeviceFileKind)> &showValues,
                        QMessageBox::Icon icon = QMessageBox::NoIcon);

    // Shows a page of the tab control without the reads its showing starts (see ShowingLoadedFile):
    // their replies would replace what was just loaded.
    void ShowLoadedPage(TPageControl *pages, QWidget *page);
    bool ShowingLoadedFile() const { return FShowingLoadedFile; }

    // The factory number of the adjustment page: the model's number to write when it is the module's
    // own, else (a file with another module's number) the question whether to take the file's. The
    // question is asked once a link event in progress has returned, never twice at once. The shell shows
    // the module's number.
    void ShowFactoryNumber(QLineEdit *field, const TDevice &model);

    // The configuration is written, and its controls enabled, only in the configuration and the
    // adjustment work modes; false without a model.
    static bool IsConfigurable(const TDevice *model)
    {
        return model && (model->WorkMode == WorkModeConfiguration || model->WorkMode == WorkModeAdjustment);
    }

    // Unsets the model's view hooks OnMonitoring, OnConfiguration and OnCalibration, and its work-mode
    // hooks.
    static void ClearViewHooks(TDevice &model);
    // The model's work-mode hooks: a register 5 holding no work mode is logged (once per connection,
    // TDevice::OnInvalidWorkMode); with `followModeChanges` a new work mode reaches OnModeChanged.
    void InstallWorkModeHooks(TDevice &model, bool followModeChanges = true);

    // Gives an edit the focus background and the integer check on leaving it (not when the focus
    // left the window, nor while it only shows that its value is unknown: UnknownValue); a bad text
    // shows `ruleText`, by default the integer rule.
    void WatchIntegerField(QLineEdit *field, qint64 min, qint64 max, const QString &ruleText = {});
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The box and the red line of a write, save or start refused for words of `part` never read
    // (none: not refused), ending with `advice`; true when refused.
    bool UnreadRefused(TDeviceFileKind part, const std::vector<TRegisterBlock> &unread, const QString &advice);
    // The same for the words a write may not carry (UnknownValue::Missing), with WriteAdvice.
    bool MissingRefused(TDeviceFileKind part, const UnknownValue::TMissing &missing);

private:
    // The box and the red line of a refusal; true.
    bool RefuseUnread(const QString &text);

    TWindowServices &FServices;
    QString FLastSaveName;
    bool FShowingLoadedFile = false;
    bool FSerialQuestionOpen = false;
    struct TRange { qint64 Min; qint64 Max; QString RuleText; };
    std::vector<std::pair<QLineEdit *, TRange>> FCheckedFields;
};
