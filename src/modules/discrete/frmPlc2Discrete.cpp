/*
 * Runs the window side common to the discrete modules: tabs, polling, writes and files. SetDevice
 * swaps the model in, installs the hooks and starts Updater; each tick only queues reads, and the
 * replies come back through the hooks to the view updates. A write checks the mode and the fields,
 * asks the user and then runs as a timed cycle in ConfigWriter, with polling stopped and the
 * buttons disabled until it ends. Derived windows size FDrawnStates and create the lamps that
 * DrawState looks up by name.
 */
#include "modules/discrete/frmPlc2Discrete.h"

#include "device/TimedWriteSequence.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TformPlc2Discrete::TformPlc2Discrete(const QString &caption, TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent),
      FGreenPicture(StateDiscPicture(true, PictureSize)),
      FRedPicture(StateDiscPicture(false, PictureSize))
{
    // Closing destroys the window, and the QPointer globals of the derived windows then become
    // null by themselves.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Tahoma")));

    const TModePages pages = CreateModePages(this, services.ilTabImages());
    pcMainPanel = pages.Panel;
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;

    // Configuration tab: [window's own controls], the interface frame, the two buttons.
    auto *configLayout = new QVBoxLayout(tsConfig);
    // btnUpdate and btnWriteConfig get their buttons here, so the connections further down must
    // come later.
    InterfaceOptions = AddInterfaceSection(configLayout, tsConfig, btnUpdate, btnWriteConfig);

    // Adjustment tab: the factory number.
    auto *calibrationLayout = new QVBoxLayout(tsCalibration);
    auto *numberRow = new QHBoxLayout;
    auto *icon = new QLabel(tsCalibration);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    numberRow->addWidget(icon);
    edDeviceFactoryNumber = AddFactoryNumberField(numberRow, tsCalibration);
    numberRow->addStretch();
    calibrationLayout->addLayout(numberRow);
    auto *calibrationButtons = new QHBoxLayout;
    AddUpdateWriteButtons(calibrationButtons, tsCalibration, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    calibrationLayout->addLayout(calibrationButtons);
    calibrationLayout->addStretch();
    // Hidden until SetDevice gets a model whose work mode is WorkModeAdjustment.
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    ConfigWriter = CreateWriteSequence();
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));

    connect(Updater, &QTimer::timeout, this, &TformPlc2Discrete::UpdaterTimer);
    connect(pcMainPanel, &TPageControl::currentChanged, this, &TformPlc2Discrete::PageChanged);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2Discrete::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2Discrete::btnWriteConfigClick);
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2Discrete::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2Discrete::btnWriteCalibrValsClick);

    pcMainPanel->setCurrentWidget(tsMonitoring);
}

TformPlc2Discrete::~TformPlc2Discrete()
{
    // The model is shared and may outlive the window, so it must not keep hooks that lead here.
    ClearHooks();
}

void TformPlc2Discrete::AddConfigurationExtra(QWidget *extra)
{
    // Relies on the constructor having given tsConfig a QVBoxLayout. Index 0 puts the extra above
    // the interface frame; a second extra would land above the first.
    static_cast<QVBoxLayout *>(tsConfig->layout())->insertWidget(0, extra, 0, Qt::AlignLeft);
}

bool TformPlc2Discrete::IsShowing(QWidget *page) const
{
    return isVisible() && pcMainPanel->currentWidget() == page;
}

bool TformPlc2Discrete::ConfigurationEditable() const
{
    return IsConfigurable(FDevice.get());
}

bool TformPlc2Discrete::IsWriting() const
{
    return ConfigWriter->IsRunning();
}

void TformPlc2Discrete::InstallHooks()
{
    // The hooks hold a guarded pointer instead of this, so a call that comes after the window is
    // gone does nothing.
    QPointer<TformPlc2Discrete> self(this);
    FDevice->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    FDevice->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    FDevice->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };
    InstallWorkModeHooks(*FDevice);
}

void TformPlc2Discrete::ClearHooks()
{
    if (!FDevice)
        return;
    ClearViewHooks(*FDevice);
}

void TformPlc2Discrete::SetDevice(std::shared_ptr<TDevice> device)
{
    // Called from the identification reply: no event processing here (link-event rule).
    Updater->stop();
    // Must run before FDevice is replaced, because it clears the hooks of the model that FDevice
    // still names.
    ClearHooks();
    const std::shared_ptr<TDevice> previous = FDevice;
    // A model of another type gives null here, and the window is then left without a model and
    // with polling stopped.
    FDevice = std::dynamic_pointer_cast<TDevicePlc2Discrete>(device);
    if (!FDevice)
        return;
    InstallHooks();

    SetConfigurationEditable(ConfigurationEditable());
    // The line above may have enabled the write button again while a write cycle is still running;
    // the callback that ends the cycle brings the buttons back.
    if (IsWriting())
        SetWriteButtonsEnabled(false);
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), FDevice->WorkMode == WorkModeAdjustment);
    // A model on a new link has none of its configuration or factory number yet: its fields show
    // that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *FDevice)) {
        UpdateConfigurationView();
        UpdateCalibrationView();
    }

    // A tab that is already open gets no page change when the model is swapped, so its read has to
    // be asked for here.
    if (IsShowing(tsConfig))
        FDevice->RequestConfiguration();
    if (IsShowing(tsCalibration))
        FDevice->RequestCalibration();
    UpdateMonitoringView();
    // During a write the restart is left to the end of the cycle, which starts Updater itself.
    if (!IsWriting())
        Updater->start();
}

void TformPlc2Discrete::SetConfigurationEditable(bool editable)
{
    btnWriteConfig->setEnabled(editable);
    InterfaceOptions->SetEnabled(btnWriteConfig->isEnabled());
}

void TformPlc2Discrete::SelectPageForMode()
{
    if (FDevice)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, FDevice->WorkMode);
}

void TformPlc2Discrete::UpdaterTimer()
{
    if (!FDevice)
        return;
    if (IsShowing(tsMonitoring))
        FDevice->RequestMonitoring();
    // Asked on each tick whichever tab is showing, while the monitoring block is read only for its
    // own tab.
    FDevice->RequestWorkMode();
}

void TformPlc2Discrete::PageChanged(int index)
{
    if (RequestPageReads(FDevice.get(), {pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, index) == tsMonitoring)
        tsMonitoringShow();
}

void TformPlc2Discrete::UpdateConfigurationView()
{
    if (!FDevice)
        return;
    InterfaceOptions->ShowSettings(*FDevice, {FDevice->PortSpeed, FDevice->PortAddress, FDevice->PortSwDelay},
                                   TDevicePlc2Discrete::RegPortSwDelay);
}

void TformPlc2Discrete::UpdateCalibrationView()
{
    if (!FDevice)
        return;
    const TRegisterBlock number{TDevice::RegSerialNumber, 2};
    // With the number still unread, the field gets its unknown form and ShowFactoryNumber is not
    // reached.
    if (!UnknownValue::Known(*FDevice, number.Address, number.Count)) {
        UnknownValue::Show(edDeviceFactoryNumber, *FDevice, number, {});
        return;
    }
    // A number that was read: the field shows it, or keeps what it holds while the question about
    // another number to write is open (an empty field takes the number read meanwhile).
    UnknownValue::Show(edDeviceFactoryNumber, *FDevice, number,
                       UnknownValue::Shown(edDeviceFactoryNumber) ? QString::number(FDevice->SerialNumber)
                                                                  : edDeviceFactoryNumber->text());
    ShowFactoryNumber(edDeviceFactoryNumber, *FDevice);
}

void TformPlc2Discrete::btnUpdateClick()
{
    RequestWhenConnected(FDevice.get(), &TDevice::RequestConfiguration);
}

void TformPlc2Discrete::btnUpdateCalibrValsClick()
{
    RequestWhenConnected(FDevice.get(), &TDevice::RequestCalibration);
}

bool TformPlc2Discrete::ReadConfigurationInput(TConfigurationInput &input)
{
    return InterfaceOptions->ReadSettings(input);
}

void TformPlc2Discrete::StoreConfigurationFromView(const TConfigurationInput &input)
{
    // Changes model fields only and enqueues nothing; WriteConfiguration or the file save picks
    // the values up from there.
    FDevice->PortAddress = input.PortAddress;
    FDevice->PortSpeed = input.PortSpeed;
    FDevice->PortSwDelay = input.PortSwDelay;
}

void TformPlc2Discrete::btnWriteConfigClick()
{
    TConfigurationInput input;
    // The order matters: the null check protects the dereference after it, and the fields are read
    // last, only when a write may go ahead.
    if (!FDevice || IsWriting() || ConfigurationWriteRefused(*FDevice) || !ReadConfigurationInput(input))
        return;
    if (Ask(QStringLiteral("Записать конфигурацию?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Configuration, input, 0);
}

void TformPlc2Discrete::btnWriteCalibrValsClick()
{
    qint64 number = 0;
    // The upper bound 0xFFFFFFFF is the largest 32-bit number, so the cast in the call below loses
    // no digits.
    if (!FDevice || IsWriting() || CalibrationWriteRefused(*FDevice)
        || !FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return;
    if (Ask(QStringLiteral("Записать калибровки?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Calibration, {}, static_cast<uint32_t>(number));
}

// What is written is fixed at the click.
void TformPlc2Discrete::StartWriter(TWriteKind kind, const TConfigurationInput &input, uint32_t factoryNumber)
{
    const bool configuration = kind == TWriteKind::Configuration;
    // The steps in order: get the model, stop polling and lock the buttons, store the values,
    // enqueue the write, and read back what was written. The input and the number are captured by
    // value, so the steps do not depend on the caller's variables. With Updater left running, its
    // ticks would put monitoring and work-mode reads into the queue during the cycle.
    TTimedWriteSequence::TWriteCycle cycle{
        [this] { return GetDevice(); },
        [this] {
            SetWriteButtonsEnabled(false);
            Updater->stop();
        },
        [this, configuration, input, factoryNumber] {
            if (configuration)
                StoreConfigurationFromView(input);
            else
                FDevice->SerialNumberToWrite = factoryNumber;
        },
        [this, configuration] { return configuration ? FDevice->WriteConfiguration() : FDevice->WriteCalibration(); },
        [this, configuration] {
            if (configuration)
                FDevice->RequestConfiguration();
            else
                FDevice->RequestCalibration();
        },
    };
    ConfigWriter->StartWriteCycle(std::move(cycle), [this](bool) {
        // Also after a failed step: the buttons and the polling come back.
        SetWriteButtonsEnabled(true);
        // SetDevice may have left the window without a model during the cycle; polling then stays
        // off.
        if (FDevice)
            Updater->start();
    });
}

void TformPlc2Discrete::SetWriteButtonsEnabled(bool enabled)
{
    // The work mode is passed along with the flag, because the end of a write alone does not make
    // the configuration editable.
    SetUpdateWriteButtonsEnabled(btnUpdate, btnWriteConfig, btnUpdateCalibrVals, btnWriteCalibrVals, enabled,
                                 ConfigurationEditable());
}

void TformPlc2Discrete::DrawState(int slot, const QString &pictureName, uint16_t address, uint16_t state)
{
    // Looked up by object name; if no label has that name, nothing is drawn and the slot is left
    // as it was.
    auto *picture = findChild<QLabel *>(pictureName);
    if (!FDevice || !picture)
        return;
    // Empty until a known state was drawn. The at() throws if the derived constructor did not size
    // the vector for this slot.
    std::optional<uint16_t> &drawn = FDrawnStates.at(static_cast<size_t>(slot));
    const bool known = UnknownValue::Known(*FDevice, address);
    // The unknown form is given again each time: so it also marks a lamp never drawn before.
    if (known && drawn == state)
        return;
    // After a drawn 1, another 1 returns above and a 0 repaints the lamp red. An unknown value
    // empties the slot, so a 1 that follows is painted again although it equals the last known
    // state.
    drawn = known ? std::optional<uint16_t>(state) : std::nullopt;
    // Only the value 1 gives the green picture; 0 and any other word give the red one.
    UnknownValue::Show(picture, *FDevice, {address}, state == 1 ? FGreenPicture : FRedPicture);
}

void TformPlc2Discrete::LoadFromFile(const TDeviceFile &file)
{
    if (!FDevice || !QFileInfo::exists(file.FileName()))
        return;
    // Empty when the name tells no kind; the last branch handles that case together with
    // adjustment files, each with its own text.
    const auto kind = DeviceFileKindOf(file.FileName());
    bool loaded = false;
    if (kind == TDeviceFileKind::Monitoring) {
        loaded = FDevice->LoadMonitoringFile(file);
        // Redrawn and brought forward whether or not the load succeeded; the result is only looked
        // at in the end.
        UpdateMonitoringView();
        pcMainPanel->setCurrentWidget(tsMonitoring);
    } else if (kind == TDeviceFileKind::Configuration) {
        // Checked before loading, so a refused file changes nothing in the model. Monitoring files
        // are not bound to the mode here.
        if (!MayLoadInMode(*kind, *FDevice, file.FileName()))
            return;
        loaded = FDevice->LoadConfigurationFile(file);
        UpdateConfigurationView();
        ShowLoadedPage(pcMainPanel, tsConfig);
    } else {
        RefuseLoad(file.FileName(), kind ? QStringLiteral("у этого модуля нет данных регулировки") : UnknownKindText());
        return;
    }
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(*FDevice, file.FileName());
}

void TformPlc2Discrete::SaveToFile()
{
    if (!FDevice)
        return;
    // IsShowing also needs a visible window, so a hidden one saves nothing.
    const bool configuration = IsShowing(tsConfig);
    if (!configuration && !IsShowing(tsMonitoring))
        return;     // no adjustment file for the discrete modules
    const auto kind = configuration ? TDeviceFileKind::Configuration : TDeviceFileKind::Monitoring;
    // A value never read is named with its registers before any field is checked.
    TConfigurationInput input;
    // The fields are read only for a configuration file; a monitoring file takes its values from
    // the model and leaves input unused.
    if (SaveRefused(kind, *FDevice) || (configuration && !ReadConfigurationInput(input)))
        return;
    // SaveConfigurationXml writes the model's fields, so the checked input has to be stored in the
    // model before the section is made.
    SaveDeviceFile(kind, [this, configuration, input] {
        if (configuration)
            StoreConfigurationFromView(input);
        return true;
    });
}

void TformPlc2Discrete::closeEvent(QCloseEvent *event)
{
    // A refused close leaves Updater as it was, so the window that stays open keeps polling.
    if (AcceptClose(event, IsWriting()))
        Updater->stop();
}
