// The window's shell: adopting a model, following work-mode changes, polling, the write cycle, the
// file commands, the automatic procedures' start and end, closing.
#include "modules/analog_input/frmPlc2AI8.h"

#include "instruments/Instruments.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/AI8AutoVerification.h"
#include "device/TimedWriteSequence.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

bool TformPlc2AI8::ProcedureCancelRequested = false;

namespace {

const QString RunWizardText = QStringLiteral("Запустить автоматическую регулировку");
const QString RunAutoReportText = QStringLiteral("Запустить автоматическую поверку");
const QString CancelProcedureText = QStringLiteral("Отменить процедуру!");
// The automatic adjustment writes the coefficients it measures and the factory number of the field.
const QString AdjustmentStartAgainText =
    QStringLiteral("Процедура записывает коэффициенты и заводской номер в модуль и не запущена: нажмите «Обновить» "
                   "на странице «Регулировка» или введите заводской номер и запустите процедуру снова.");

} // namespace

const std::array<TAI8Mode, 6> TformPlc2AI8::Modes{{
    {QStringLiteral("0 .. 20 мА"), true, 0.0, 20.0},
    {QStringLiteral("4 .. 20 мА"), true, 4.0, 20.0},
    {QStringLiteral("-10 .. 10 В"), false, -10.0, 10.0},
    {QStringLiteral("-5 .. 5 В"), false, -5.0, 5.0},
    {QStringLiteral("0 .. 10 В"), false, 0.0, 10.0},
    {QStringLiteral("0 .. 5 В"), false, 0.0, 5.0},
}};

TformPlc2AI8::TformPlc2AI8(TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ЛОРК2-A1 AI-8"));
    setFont(QFont(QStringLiteral("Tahoma")));

    const TModePages pages = CreateModePages(
        this, Services().ilTabImages(), QStringLiteral("pcMainPanel"),
        {QStringLiteral("Мониторинг "), QStringLiteral("Конфигурация "), QStringLiteral("Регулировка ")});
    pcMainPanel = pages.Panel;
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    ConfigWriter = CreateWriteSequence();
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));
    ConfigWriter->SetFirstDelay(1);
    ConfigWriter->SetStepInterval(WriteStepMs);
    tmCalibrator = new TTaggedTimer(this);
    tmCalibrator->setObjectName(QStringLiteral("tmCalibrator"));
    tmCalibrator->setInterval(100);
    tmOperTimer = new QTimer(this);
    tmOperTimer->setObjectName(QStringLiteral("tmOperTimer"));
    tmOperTimer->setInterval(2000);
    tmOperTimer->setSingleShot(true);
    tmPoveritel = new TTaggedTimer(this);
    tmPoveritel->setObjectName(QStringLiteral("tmPoveritel"));
    tmPoveritel->setInterval(100);
    Adjustment = new TAI8AutoAdjustment(*this);
    Verification = new TAI8AutoVerification(*this);

    CreateMonitoringTab();
    CreateConfigurationTab();
    CreateCalibrationTab();
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);

    connect(Updater, &QTimer::timeout, this, &TformPlc2AI8::UpdaterTimer);
    connect(tmCalibrator, &QTimer::timeout, this, &TformPlc2AI8::tmCalibratorTimer);
    connect(tmOperTimer, &QTimer::timeout, this, &TformPlc2AI8::tmOperTimerTimer);
    connect(tmPoveritel, &QTimer::timeout, this, &TformPlc2AI8::tmPoveritelTimer);
    connect(pcMainPanel, &TPageControl::currentChanged, this, &TformPlc2AI8::PageChanged);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2AI8::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2AI8::btnWriteConfigClick);
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2AI8::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2AI8::btnWriteCalibrValsClick);
    connect(btnRUNWizard, &QPushButton::clicked, this, &TformPlc2AI8::btnRUNWizardClick);
    connect(btnRUNAutoReport, &QPushButton::clicked, this, &TformPlc2AI8::btnRUNAutoReportClick);

    FormCreate();
    FormShow();
}

TformPlc2AI8::~TformPlc2AI8()
{
    ClearHooks();
}

bool TformPlc2AI8::IsShowing(QWidget *page) const
{
    return pcMainPanel->currentWidget() == page;
}

bool TformPlc2AI8::ConfigurationEditable() const
{
    return IsConfigurable(DeviceModel.get());
}

bool TformPlc2AI8::IsWriting() const
{
    return ConfigWriter->IsRunning();
}

bool TformPlc2AI8::IsProcedureRunning() const
{
    return tmCalibrator->isActive() || tmPoveritel->isActive() || tmOperTimer->isActive() || Adjustment->Running()
           || Verification->Running();
}

TDeviceForm::TBusy TformPlc2AI8::Busy() const
{
    if (IsProcedureRunning())
        return TBusy::Procedure;
    if (IsWriting())
        return TBusy::Writing;
    return IsRecording() ? TBusy::Recording : TBusy::None;
}

// ---- model ----

void TformPlc2AI8::InstallHooks()
{
    // The model outlives no window call: a closed window is never reached through these.
    QPointer<TformPlc2AI8> self(this);
    DeviceModel->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    DeviceModel->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    DeviceModel->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };
    InstallWorkModeHooks(*DeviceModel);
}

void TformPlc2AI8::ClearHooks()
{
    if (!DeviceModel)
        return;
    ClearViewHooks(*DeviceModel);
}

void TformPlc2AI8::SetDevice(std::shared_ptr<TDevice> device)
{
    // Called from the identification reply: no event processing here (link-event rule).
    Updater->stop();
    ClearHooks();
    const std::shared_ptr<TDevice> previous = DeviceModel;
    DeviceModel = std::dynamic_pointer_cast<TDevicePlc2AI8>(device);
    if (!DeviceModel) {
        if (CalcAccumulating) {
            EndAccumulation();
            Services().AddToLog(QStringLiteral("Расчёт коэффициентов прерван: нет данных модуля."), LogColor::Red, false);
        }
        return;
    }
    InstallHooks();

    btnWriteConfig->setEnabled(ConfigurationEditable() && !IsWriting());
    InterfaceOptions->SetEnabled(ConfigurationEditable());
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), DeviceModel->WorkMode == WorkModeAdjustment);
    // A model on a new link has none of its configuration yet: its fields show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *DeviceModel)) {
        UpdateConfigurationView();
        UpdateCalibrationView();
    }

    if (IsShowing(tsConfig) || IsShowing(tsMonitoring))
        DeviceModel->RequestConfiguration();     // its reply also sets the monitoring ranges
    if (IsShowing(tsCalibration))
        DeviceModel->RequestCalibration();
    if (!IsWriting())
        Updater->start();
}

void TformPlc2AI8::SelectPageForMode()
{
    if (DeviceModel)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, DeviceModel->WorkMode);
}

void TformPlc2AI8::UpdaterTimer()
{
    if (!DeviceModel)
        return;
    // While the test bench runs a procedure, the procedure asks for the readings itself.
    if ((IsShowing(tsMonitoring) || IsShowing(tsCalibration)) && !TestBenchActive()) {
        DeviceModel->RequestMonitoring();
        // Ranges still unread are asked again once the reads asked for them have ended (refused, lost):
        // the readings, and a file of them, depend on them. On a slow line a read still on its way is
        // not asked twice.
        if (IsShowing(tsMonitoring) && !DeviceModel->Unread({DeviceModel->Ranges()}).empty()
            && !DeviceModel->ConfigurationReadPending())
            DeviceModel->RequestConfiguration();
    }
    DeviceModel->RequestWorkMode();
}

void TformPlc2AI8::PageChanged(int index)
{
    if (!DeviceModel || ShowingLoadedFile())
        return;
    QWidget *page = pcMainPanel->widget(index);
    if (page == tsConfig)
        DeviceModel->RequestConfiguration();       // tsConfigShow
    else if (page == tsCalibration)
        DeviceModel->RequestCalibration();         // tsCalibrationShow
    else if (page == tsMonitoring && pcMonitor->currentWidget() == tsAsciloscope)
        tsAsciloscopeShow();
}

// ---- buttons and the write cycle ----

void TformPlc2AI8::btnUpdateClick()
{
    if (DeviceModel && DeviceModel->IsConnected())
        DeviceModel->RequestConfiguration();
}

void TformPlc2AI8::btnUpdateCalibrValsClick()
{
    if (DeviceModel && DeviceModel->IsConnected())
        DeviceModel->RequestCalibration();
}

void TformPlc2AI8::btnWriteConfigClick()
{
    if (!DeviceModel || IsWriting())
        return;
    // The write cycle writes the page showing.
    if (IsShowing(tsCalibration) ? AdjustmentWriteRefused() : ConfigurationWriteRefused(*DeviceModel))
        return;
    if (Ask(QStringLiteral("Записать конфигурацию?")) == QMessageBox::Ok)
        StartConfigWriter();
}

void TformPlc2AI8::btnWriteCalibrValsClick()
{
    if (!DeviceModel || IsWriting() || AdjustmentWriteRefused())
        return;
    if (Ask(QStringLiteral("Записать калибровки?")) == QMessageBox::Ok)
        StartConfigWriter();
}

bool TformPlc2AI8::StartConfigWriter()
{
    if (!DeviceModel || IsWriting())
        return false;
    // The kind and the values are taken now: a tab change or a read reply later changes neither.
    const bool calibration = IsShowing(tsCalibration);
    if (calibration && AdjustmentWriteRefused())
        return false;
    // The configuration goes into the model as the module acknowledges it: a readings file saved
    // meanwhile, or after a refusal, carries what the module holds.
    std::function<void()> store;
    std::function<bool()> write;
    if (calibration) {
        store = TakeCalibrationFromGrid();
        write = [this] { return DeviceModel->WriteCalibration(); };
    } else if (const std::optional<TAI8Configuration> config = ConfigurationFromView()) {
        store = [] {};
        write = [this, config = *config] { return DeviceModel->WriteConfiguration(config); };
    }
    if (!store)
        return false;
    TTimedWriteSequence::TWriteCycle cycle{
        [this] { return GetDevice(); },
        [this] {
            Updater->stop();
            SetWriteButtonsEnabled(false);
        },
        std::move(store),
        std::move(write),
        [this, calibration] {
            if (calibration)
                DeviceModel->RequestCalibration();
            else
                DeviceModel->RequestConfiguration();
        },
    };
    return ConfigWriter->StartWriteCycle(std::move(cycle), [this](bool completed) {
        // Also after a refused step: the buttons and the polling come back.
        SetWriteButtonsEnabled(true);
        if (DeviceModel)
            Updater->start();
        // A running adjustment waits for this end; it must not go on as if its coefficients were written.
        if (tmCalibrator->isActive()) {
            if (completed)
                ++tmCalibrator->Tag;
            else
                Adjustment->WriteFailed();
        }
    });
}

void TformPlc2AI8::SetWriteButtonsEnabled(bool enabled)
{
    btnWriteCalibrVals->setEnabled(enabled);
    btnUpdateCalibrVals->setEnabled(enabled);
    gbCalibr->setEnabled(enabled && !CalcAccumulating);
    btnUpdate->setEnabled(enabled);
    btnWriteConfig->setEnabled(enabled && ConfigurationEditable());
}

// ---- files ----

void TformPlc2AI8::LoadFromFile(const TDeviceFile &file)
{
    if (!DeviceModel || !QFileInfo(file.FileName()).isFile())
        return;
    // A write on its way reads its values back over what a load would show; a recording goes on and
    // records what the load shows.
    if (LoadRefusedWhileBusy(file.FileName(), TBusy::Writing))
        return;
    LoadDeviceFile(
        *DeviceModel, file, {pcMainPanel, tsMonitoring, tsConfig, tsCalibration},
        [this](TDeviceFileKind kind) {
            if (kind == TDeviceFileKind::Monitoring)
                UpdateMonitoringView();
            else if (kind == TDeviceFileKind::Configuration)
                UpdateConfigurationView();
        },
        QMessageBox::Information);
}

void TformPlc2AI8::SaveToFile()
{
    if (!DeviceModel)
        return;
    TDeviceFileKind kind;
    if (IsShowing(tsConfig))
        kind = TDeviceFileKind::Configuration;
    else if (IsShowing(tsCalibration))
        kind = TDeviceFileKind::Calibration;
    else if (IsShowing(tsMonitoring))
        kind = TDeviceFileKind::Monitoring;
    else
        return;
    // Words never read are named first: before any field check (an unknown field is not the user's
    // fault) and before the name is asked.
    if (SaveRefused(kind, *DeviceModel))
        return;
    // Bad fields are refused before the dialog; the controls go into the model only once a name is
    // chosen, so a cancelled dialog leaves the model alone.
    std::function<bool()> store;
    if (kind != TDeviceFileKind::Monitoring) {
        auto take = kind == TDeviceFileKind::Configuration ? TakeConfigurationFromView() : TakeCalibrationFromGrid();
        if (!take)
            return;
        store = [take] {
            take();
            return true;
        };
    }
    SaveDeviceFile(kind, store);
}

// ---- automatic procedures ----

void TformPlc2AI8::btnRUNWizardClick()
{
    if (btnRUNWizard->text() == CancelProcedureText) {
        ProcedureCancelRequested = true;
        btnRUNWizard->setEnabled(false);
        btnRUNWizard->setText(QStringLiteral("Прерывание..."));
        return;
    }
    if (!DeviceModel || ProcedureStartRefused() || ProcedureConfigurationRefused(*DeviceModel)
        || UnreadRefused(TDeviceFileKind::Calibration, MissingFactoryNumber(), AdjustmentStartAgainText))
        return;
    ProcedureCancelRequested = false;
    tmCalibrator->Tag = 100;
    tmCalibrator->start();
    btnRUNWizard->setText(CancelProcedureText);
    btnRUNAutoReport->setVisible(false);
}

void TformPlc2AI8::tmCalibratorTimer()
{
    Adjustment->Frame().Tick();
}

void TformPlc2AI8::tmOperTimerTimer()
{
    Adjustment->OperTimerElapsed();
}

bool TformPlc2AI8::TestBenchActive() const
{
    TInstruments *instruments = Services().Instruments();
    return instruments && instruments->ServicePLC().Active();
}

void TformPlc2AI8::btnRUNAutoReportClick()
{
    if (btnRUNAutoReport->text() == CancelProcedureText) {
        ProcedureCancelRequested = true;
        btnRUNAutoReport->setText(QStringLiteral("Прерывание..."));
        btnRUNAutoReport->setEnabled(false);
        return;
    }
    if (!DeviceModel || ProcedureStartRefused() || ProcedureConfigurationRefused(*DeviceModel))
        return;
    ProcedureCancelRequested = false;
    btnRUNWizard->setVisible(false);
    tmPoveritel->Tag = 100;
    tmPoveritel->start();
    btnRUNAutoReport->setText(CancelProcedureText);
}

void TformPlc2AI8::tmPoveritelTimer()
{
    Verification->Tick();
}

void TformPlc2AI8::StopProcedure()
{
    tmCalibrator->stop();
    tmPoveritel->stop();
    tmOperTimer->stop();
    btnRUNWizard->setText(RunWizardText);
    btnRUNWizard->setEnabled(true);
    btnRUNWizard->setVisible(true);
    btnRUNAutoReport->setText(RunAutoReportText);
    btnRUNAutoReport->setEnabled(true);
    btnRUNAutoReport->setVisible(Services().ExcelAvailable());
    ShowProcedureControls(true);
}

void TformPlc2AI8::ShowProcedureControls(bool shown)
{
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsMonitoring), shown);
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsConfig), shown);
    gbCalibr->setVisible(shown);
    sgCalibarationTable->setEnabled(shown);
    btnUpdateCalibrVals->setVisible(shown);
    btnDefault->setVisible(shown);
    btnWriteCalibrVals->setVisible(shown);
}

bool TformPlc2AI8::SetAllChannelsMode(int mode)
{
    for (TChannelControls &c : FChannels)
        c.ModeList->setCurrentIndex(mode);
    if (!DeviceModel)
        return false;
    const std::optional<TAI8Configuration> config = ConfigurationFromView();
    return config && DeviceModel->WriteConfiguration(*config);
}

// ---- closing ----

void TformPlc2AI8::closeEvent(QCloseEvent *event)
{
    if (!AcceptClose(event, IsWriting(), IsProcedureRunning() ? ProcedureRunningText() : QString()))
        return;
    Updater->stop();
    ClearHooks();
}
