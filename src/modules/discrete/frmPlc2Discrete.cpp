#include "modules/discrete/frmPlc2Discrete.h"

#include "app/OptionsStorage.h"
#include "device/TimedWriteSequence.h"
#include "device/frameIntfOptions.h"
#include "platform/FieldCheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TformPlc2Discrete::SaveFileNameHook gSaveFileNameHook;

const QString WarningCaption = QStringLiteral("Предупреждение");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString LoadFailedText = QStringLiteral("Не удалось загрузить данные");

// The module windows' questions have no owner window.
QMessageBox::StandardButton Ask(TWindowServices &services, const QString &text)
{
    return services.MessageBox(nullptr, QMessageBox::Question, WarningCaption, text, QMessageBox::Ok | QMessageBox::Cancel);
}

} // namespace

QPixmap DiscreteStatePicture(bool on, int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = on ? QColor(0x2E, 0xB8, 0x3C) : QColor(0xD6, 0x2A, 0x2A);
    QRadialGradient gradient(size * 0.38, size * 0.35, size * 0.6);
    gradient.setColorAt(0, fill.lighter(160));
    gradient.setColorAt(1, fill);
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(150), 1.2));
    painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return picture;
}

void TformPlc2Discrete::SetSaveFileNameHook(SaveFileNameHook hook)
{
    gSaveFileNameHook = std::move(hook);
}

TformPlc2Discrete::TformPlc2Discrete(const QString &caption, TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent),
      FGreenPicture(DiscreteStatePicture(true)),
      FRedPicture(DiscreteStatePicture(false))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Tahoma")));

    pcMainPanel = new QTabWidget(this);
    pcMainPanel->setObjectName(QStringLiteral("pcMainPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMainPanel);

    tsMonitoring = new QWidget;
    tsMonitoring->setObjectName(QStringLiteral("tsMonitoring"));
    tsConfig = new QWidget;
    tsConfig->setObjectName(QStringLiteral("tsConfig"));
    tsCalibration = new QWidget;
    tsCalibration->setObjectName(QStringLiteral("tsCalibration"));
    const TImageList &tabImages = services.ilTabImages();
    pcMainPanel->setIconSize(QSize(TabImageSize, TabImageSize));
    pcMainPanel->addTab(tsMonitoring, tabImages.Icon(TabImage::Monitoring), QStringLiteral("Мониторинг "));
    pcMainPanel->addTab(tsConfig, tabImages.Icon(TabImage::Configuration), QStringLiteral("Конфигурация "));
    pcMainPanel->addTab(tsCalibration, tabImages.Icon(TabImage::Adjustment), QStringLiteral("Регулировка"));

    // Configuration tab: [window's own controls], the interface frame, the two buttons.
    auto *configLayout = new QVBoxLayout(tsConfig);
    InterfaceOptions = new TFrameInterfaceOptions(tsConfig);
    InterfaceOptions->setObjectName(QStringLiteral("InterfaceOptions"));
    configLayout->addWidget(InterfaceOptions, 0, Qt::AlignLeft);
    auto *configButtons = new QHBoxLayout;
    const TImageList &buttonImages = services.ilDeviceFormImages();
    btnUpdate = new QPushButton(buttonImages.Icon(DeviceFormImage::Update), QStringLiteral("Обновить"), tsConfig);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnWriteConfig = new QPushButton(buttonImages.Icon(DeviceFormImage::Write), QStringLiteral("Записать"), tsConfig);
    btnWriteConfig->setObjectName(QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);
    configButtons->addWidget(btnUpdate);
    configButtons->addWidget(btnWriteConfig);
    configButtons->addStretch();
    configLayout->addLayout(configButtons);
    configLayout->addStretch();

    // Adjustment tab: the factory number.
    auto *calibrationLayout = new QVBoxLayout(tsCalibration);
    auto *numberRow = new QHBoxLayout;
    auto *icon = new QLabel(tsCalibration);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    numberRow->addWidget(icon);
    auto *numberLabel = new QLabel(QStringLiteral("Заводской номер устройства:"), tsCalibration);
    numberRow->addWidget(numberLabel);
    edDeviceFactoryNumber = new QLineEdit(QStringLiteral("0"), tsCalibration);
    edDeviceFactoryNumber->setObjectName(QStringLiteral("edDeviceFactoryNumber"));
    numberLabel->setBuddy(edDeviceFactoryNumber);
    numberRow->addWidget(edDeviceFactoryNumber);
    numberRow->addStretch();
    calibrationLayout->addLayout(numberRow);
    auto *calibrationButtons = new QHBoxLayout;
    btnUpdateCalibrVals = new QPushButton(buttonImages.Icon(DeviceFormImage::Update), QStringLiteral("Обновить"),
                                          tsCalibration);
    btnUpdateCalibrVals->setObjectName(QStringLiteral("btnUpdateCalibrVals"));
    btnWriteCalibrVals = new QPushButton(buttonImages.Icon(DeviceFormImage::Write), QStringLiteral("Записать"),
                                         tsCalibration);
    btnWriteCalibrVals->setObjectName(QStringLiteral("btnWriteCalibrVals"));
    calibrationButtons->addWidget(btnUpdateCalibrVals);
    calibrationButtons->addWidget(btnWriteCalibrVals);
    calibrationButtons->addStretch();
    calibrationLayout->addLayout(calibrationButtons);
    calibrationLayout->addStretch();
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);

    WatchIntegerField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL);

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    ConfigWriter = new TTimedWriteSequence(this);
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));

    connect(Updater, &QTimer::timeout, this, &TformPlc2Discrete::UpdaterTimer);
    connect(pcMainPanel, &QTabWidget::currentChanged, this, &TformPlc2Discrete::PageChanged);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2Discrete::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2Discrete::btnWriteConfigClick);
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2Discrete::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2Discrete::btnWriteCalibrValsClick);

    pcMainPanel->setCurrentWidget(tsMonitoring);
}

TformPlc2Discrete::~TformPlc2Discrete()
{
    ClearHooks();
}

void TformPlc2Discrete::AddConfigurationExtra(QWidget *extra)
{
    static_cast<QVBoxLayout *>(tsConfig->layout())->insertWidget(0, extra, 0, Qt::AlignLeft);
}

void TformPlc2Discrete::WatchIntegerField(QLineEdit *field, qint64 min, qint64 max)
{
    FieldCheck::InstallFocusHighlight(field);
    field->installEventFilter(this);
    FCheckedFields.push_back({field, TRange{min, max}});
}

bool TformPlc2Discrete::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        for (const auto &[field, range] : FCheckedFields) {
            qint64 value = 0;
            if (field != watched || leftWindow || FieldCheck::ParseIntText(field->text(), range.Min, range.Max, value))
                continue;
            // Rejected after the focus change has finished (the rejection takes the focus back).
            QPointer<QLineEdit> guard(field);
            QMetaObject::invokeMethod(this, [guard] {
                if (guard)
                    FieldCheck::RejectField(guard, FieldCheck::IntegerRuleText());
            }, Qt::QueuedConnection);
        }
    }
    return TDeviceForm::eventFilter(watched, event);
}

bool TformPlc2Discrete::IsShowing(QWidget *page) const
{
    return isVisible() && pcMainPanel->currentWidget() == page;
}

bool TformPlc2Discrete::ConfigurationEditable() const
{
    return FDevice && (FDevice->WorkMode == WorkModeConfiguration || FDevice->WorkMode == WorkModeAdjustment);
}

bool TformPlc2Discrete::IsWriting() const
{
    return ConfigWriter->IsRunning();
}

void TformPlc2Discrete::InstallHooks()
{
    QPointer<TformPlc2Discrete> self(this);
    FDevice->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    FDevice->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    FDevice->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };
    FDevice->OnModeChanged = [self](uint16_t mode) { if (self) self->OnModeChanged(mode); };
    FDevice->OnInvalidWorkMode = [self](uint16_t value) {
        if (self)
            self->Services().AddToLog(
                QStringLiteral("Модуль сообщил недопустимый режим работы 0x%1: он показан как мониторинг и не записывается в модуль.")
                    .arg(QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'))),
                LogColor::Red, false);
    };
}

void TformPlc2Discrete::ClearHooks()
{
    if (!FDevice)
        return;
    FDevice->OnMonitoring = nullptr;
    FDevice->OnConfiguration = nullptr;
    FDevice->OnCalibration = nullptr;
    FDevice->OnModeChanged = nullptr;
    FDevice->OnInvalidWorkMode = nullptr;
}

void TformPlc2Discrete::SetDevice(std::shared_ptr<TDevice> device)
{
    // Called from the identification reply: no event processing here (link-event rule).
    Updater->stop();
    ClearHooks();
    FDevice = std::dynamic_pointer_cast<TDevicePlc2Discrete>(device);
    if (!FDevice)
        return;
    InstallHooks();

    SetConfigurationEditable(ConfigurationEditable());
    if (IsWriting())
        SetWriteButtonsEnabled(false);
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), FDevice->WorkMode == WorkModeAdjustment);

    if (IsShowing(tsConfig))
        FDevice->RequestConfiguration();
    if (IsShowing(tsCalibration))
        FDevice->RequestCalibration();
    UpdateMonitoringView();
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
    const TOptionsStorage *options = Services().Options();
    if (!FDevice || (options && !options->JumpToModePageOnModeChange))
        return;
    switch (FDevice->WorkMode) {
    case WorkModeAdjustment: pcMainPanel->setCurrentWidget(tsCalibration); break;
    case WorkModeConfiguration: pcMainPanel->setCurrentWidget(tsConfig); break;
    case WorkModeMonitoring: pcMainPanel->setCurrentWidget(tsMonitoring); break;
    default: break;
    }
}

void TformPlc2Discrete::UpdaterTimer()
{
    if (!FDevice)
        return;
    if (IsShowing(tsMonitoring))
        FDevice->RequestMonitoring();
    FDevice->RequestWorkMode();
}

void TformPlc2Discrete::PageChanged(int index)
{
    if (!FDevice || !isVisible() || FShowingLoadedFile)
        return;
    QWidget *page = pcMainPanel->widget(index);
    if (page == tsConfig)
        FDevice->RequestConfiguration();           // tsConfigShow
    else if (page == tsCalibration)
        FDevice->RequestCalibration();             // tsCalibrationShow
    else if (page == tsMonitoring)
        tsMonitoringShow();
}

void TformPlc2Discrete::UpdateConfigurationView()
{
    if (!FDevice)
        return;
    InterfaceOptions->SetBaudRate(FDevice->PortSpeed);
    InterfaceOptions->edAddress->setText(QString::number(FDevice->PortAddress));
    InterfaceOptions->edRS485Delay->setText(QString::number(FDevice->PortSwDelay));
}

void TformPlc2Discrete::UpdateCalibrationView()
{
    if (!FDevice)
        return;
    const uint32_t toWrite = FDevice->SerialNumberToWrite;
    if (toWrite == FDevice->SerialNumber) {
        edDeviceFactoryNumber->setText(QString::number(toWrite));
    } else {
        // May run inside a link event: the question is asked once that has returned.
        QPointer<TformPlc2Discrete> self(this);
        QMetaObject::invokeMethod(this, [self, toWrite] {
            if (!self)
                return;
            const auto answer = self->Services().MessageBox(
                nullptr, QMessageBox::Question, QApplication::applicationDisplayName(),
                QStringLiteral("Серийный номер модуля в файле не совпадает с номером подключенного модуля. "
                               "Загрузить серийный номер из файла?"),
                QMessageBox::Yes | QMessageBox::No);
            if (self && answer == QMessageBox::Yes)
                self->edDeviceFactoryNumber->setText(QString::number(toWrite));
        }, Qt::QueuedConnection);
    }
    Services().ShowSerialNumber(FDevice->SerialNumber);
}

void TformPlc2Discrete::OnModeChanged(uint16_t workMode)
{
    if (!FDevice || !FDevice->Link)
        return;
    if (workMode == WorkModeAdjustment && !FDevice->UnlockAdjustment()) {
        Services().AddToLog(TWindowServices::AdjustmentLockedText(), LogColor::Red, false);
        return;
    }
    FDevice->Link->WriteRegister(TDevicePlc2Discrete::RegWorkMode, workMode);
    FDevice->RequestIdentification();
}

void TformPlc2Discrete::btnUpdateClick()
{
    if (FDevice && FDevice->IsConnected())
        FDevice->RequestConfiguration();
}

void TformPlc2Discrete::btnUpdateCalibrValsClick()
{
    if (FDevice && FDevice->IsConnected())
        FDevice->RequestCalibration();
}

bool TformPlc2Discrete::ReadConfigurationInput(TConfigurationInput &input)
{
    qint64 address = 0, delay = 0;
    if (!FieldCheck::CheckIntField(InterfaceOptions->edAddress, 1, 247, address)
        || !FieldCheck::CheckIntField(InterfaceOptions->edRS485Delay, 0, 0xFFFF, delay))
        return false;
    input.PortAddress = static_cast<uint16_t>(address);
    input.PortSwDelay = static_cast<uint16_t>(delay);
    input.PortSpeed = static_cast<uint16_t>(InterfaceOptions->GetBaudRate());
    return true;
}

void TformPlc2Discrete::StoreConfigurationFromView(const TConfigurationInput &input)
{
    FDevice->PortAddress = input.PortAddress;
    FDevice->PortSpeed = input.PortSpeed;
    FDevice->PortSwDelay = input.PortSwDelay;
}

void TformPlc2Discrete::btnWriteConfigClick()
{
    TConfigurationInput input;
    if (!FDevice || IsWriting() || !ReadConfigurationInput(input))
        return;
    if (Ask(Services(), QStringLiteral("Записать конфигурацию?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Configuration, input, 0);
}

void TformPlc2Discrete::btnWriteCalibrValsClick()
{
    qint64 number = 0;
    if (!FDevice || IsWriting() || !FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return;
    if (Ask(Services(), QStringLiteral("Записать калибровки?")) == QMessageBox::Ok)
        StartWriter(TWriteKind::Calibration, {}, static_cast<uint32_t>(number));
}

// What is written is fixed at the click; the values are given again to whichever model the window
// holds when the write goes out (a re-identification may have replaced it in between).
void TformPlc2Discrete::StartWriter(TWriteKind kind, const TConfigurationInput &input, uint32_t factoryNumber)
{
    const auto store = [this, kind, input, factoryNumber] {
        if (kind == TWriteKind::Configuration)
            StoreConfigurationFromView(input);
        else
            FDevice->SerialNumberToWrite = factoryNumber;
    };
    std::vector<TTimedWriteSequence::Step> steps{
        [this, store] {
            SetWriteButtonsEnabled(false);
            Updater->stop();
            if (!FDevice)
                return false;
            store();
            return true;
        },
        [this, kind, store] {
            if (!FDevice)
                return false;
            store();
            return kind == TWriteKind::Configuration ? FDevice->WriteConfiguration() : FDevice->WriteCalibration();
        },
        [this, kind] {
            if (!FDevice)
                return false;
            if (kind == TWriteKind::Configuration)
                FDevice->RequestConfiguration();
            else
                FDevice->RequestCalibration();
            return true;
        },
    };
    ConfigWriter->Start(std::move(steps), [this](bool) {
        // Also after a failed step: the buttons and the polling come back.
        SetWriteButtonsEnabled(true);
        if (FDevice)
            Updater->start();
    });
}

void TformPlc2Discrete::SetWriteButtonsEnabled(bool enabled)
{
    btnWriteCalibrVals->setEnabled(enabled);
    btnUpdateCalibrVals->setEnabled(enabled);
    btnUpdate->setEnabled(enabled);
    btnWriteConfig->setEnabled(enabled && ConfigurationEditable());
}

void TformPlc2Discrete::DrawState(int slot, const QString &pictureName, uint16_t state)
{
    uint16_t &drawn = FDrawnStates.at(static_cast<size_t>(slot));
    if (state == drawn)
        return;
    if (auto *picture = findChild<QLabel *>(pictureName)) {
        drawn = state;
        picture->setPixmap(state == 1 ? FGreenPicture : FRedPicture);
    }
}

void TformPlc2Discrete::LoadFromFile(const QString &fileName)
{
    if (FDevice && QFileInfo::exists(fileName))
        LoadFromFile(TDeviceFile(fileName));
}

void TformPlc2Discrete::LoadFromFile(const TDeviceFile &file)
{
    const QFileInfo info(file.FileName());
    if (!FDevice || !info.exists())
        return;
    const QString extension = "." + info.suffix().toUpper();
    const auto fail = [this, &file] {
        if (!FDevice->LoadError.isEmpty())
            Services().AddToLog(QStringLiteral("Файл %1 не загружен: %2")
                                    .arg(QDir::toNativeSeparators(file.FileName()), FDevice->LoadError),
                                LogColor::Red, false);
        Services().MessageBox(nullptr, QMessageBox::Warning, ErrorCaption, LoadFailedText, QMessageBox::Ok);
    };
    bool loaded = false;
    if (extension == QLatin1String(".ZVVAL")) {
        loaded = FDevice->LoadMonitoringFile(file);
        UpdateMonitoringView();
        pcMainPanel->setCurrentWidget(tsMonitoring);
    } else if (extension == QLatin1String(".ZVCONF")) {
        if (!ConfigurationEditable()) {
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Следует перейти в режим конфигурации!"), QMessageBox::Ok);
            fail();
            return;
        }
        loaded = FDevice->LoadConfigurationFile(file);
        UpdateConfigurationView();
        // Showing the tab must not read the module: its reply would replace what was just loaded.
        FShowingLoadedFile = true;
        pcMainPanel->setCurrentWidget(tsConfig);
        FShowingLoadedFile = false;
    } else {
        fail();
        return;
    }
    if (loaded)
        ShowMonitoring();
    else
        fail();
}

void TformPlc2Discrete::SaveToFile()
{
    if (!FDevice)
        return;
    QString title, filter, suffix;
    TConfigurationInput input;
    const bool configuration = IsShowing(tsConfig);
    if (configuration) {
        if (!ReadConfigurationInput(input))
            return;
        suffix = QStringLiteral("zvconf");
        title = QStringLiteral("Сохранить конфигурацию");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else if (IsShowing(tsMonitoring)) {
        suffix = QStringLiteral("zvval");
        title = QStringLiteral("Сохранить данные монитора");
        filter = QStringLiteral("Файлы монитора устройств Zelvik *.zvval (*.zvval)");
    } else {
        return;     // no adjustment file for the discrete modules
    }

    QString fileName;
    if (gSaveFileNameHook) {
        fileName = gSaveFileNameHook(title, filter, suffix, FLastSaveName);
    } else {
        QFileDialog dialog(nullptr, title, FLastSaveName, filter);
        dialog.setObjectName(QStringLiteral("sdSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (fileName.isEmpty())
        return;
    FLastSaveName = fileName;

    QString error;
    bool saved;
    if (configuration) {
        StoreConfigurationFromView(input);
        saved = FDevice->SaveConfigurationFile(fileName, &error);
    } else {
        saved = FDevice->SaveMonitoringFile(fileName, &error);
    }
    if (!saved)
        Services().MessageBox(nullptr, QMessageBox::Warning, ErrorCaption, error, QMessageBox::Ok);
}

void TformPlc2Discrete::closeEvent(QCloseEvent *event)
{
    // A write in progress would be cut off between its write and its store command.
    if (IsWriting()) {
        event->ignore();
        return;
    }
    const TOptionsStorage *options = Services().Options();
    if ((!options || options->ShowDeviceCloseConfirmation)
        && Ask(Services(), QStringLiteral("Завершить работу с модулем?")) != QMessageBox::Ok) {
        event->ignore();
        return;
    }
    Updater->stop();
    event->accept();
}
