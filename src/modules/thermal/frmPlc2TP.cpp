/*
 * Shows and edits a thermal input module on three tabs over a shared TDevicePlc2TP model.
 * SetDevice swaps the model: it takes the hooks off the old one, puts them on the new one and
 * starts the polling. Replies then reach the Update and Show methods through those hooks, and
 * these fill the controls and mark what was never read. Edits travel the other way, checked and
 * copied out of the controls before a file is saved or StartWriter begins a write cycle, which
 * holds the polling back until it ends. Busy tells which long activity is under way.
 */
#include "modules/thermal/frmPlc2TP.h"

#include "modules/thermal/ThermalAutoVerification.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "device/frameIntfOptions.h"
#include "modules/thermal/SensorCatalogue.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "platform/FieldCheck.h"
#include "platform/ImageLists.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {


// The parent owns the label and deletes it. The object name is what findChild and style sheets go
// by, so it is given here for each label made this way.
QLabel *MakeLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QPushButton *MakeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// A table whose row 0 and column 0 serve as headings in place of Qt's own, which are hidden. The
// scroll bars are off, so the caller has to size the table for its contents.
QTableWidget *MakeGrid(const QString &name, int rows, int columns, QWidget *parent)
{
    auto *grid = new QTableWidget(rows, columns, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setTabKeyNavigation(false);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each cell gets its item now, as ShowMonitoringValues passes the result of item()
            // straight on. Heading cells keep only the enabled flag, so they can be neither
            // selected nor edited.
            auto *item = new QTableWidgetItem;
            if (r == 0 || c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            grid->setItem(r, c, item);
        }
    return grid;
}

// A position outside the table, or one that has no item yet, is passed over silently. A row added
// later with setRowCount therefore needs its items created before this can fill it.
void SetCell(QTableWidget *grid, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = grid->item(row, column))
        item->setText(text);
}

QString CellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

QString Fixed(double value, int decimals)
{
    return UiFixedText(value, decimals);
}

} // namespace

// ---------------------------------------------------------------- construction

TformPlc2TP::TformPlc2TP(TWindowServices &services, QWidget *parent)
    : TformPlc2TP(services, parent, QStringLiteral("ЛОРК2-T1 TC"))
{
}

// The three tabs are built first because the lines after them connect to their buttons and fill
// their lists. No model is held yet, so the window opens with its configuration controls disabled.
TformPlc2TP::TformPlc2TP(TWindowServices &services, QWidget *parent, const QString &caption)
    : TDeviceForm(services, parent), FCaption(caption)
{
    setObjectName(QStringLiteral("formPlc2TP"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Tahoma")));

    // This window writes the configuration caption without the trailing blank.
    const TModePages pages = CreateModePages(
        this, Services().ilTabImages(), QStringLiteral("pcMainPanel"),
        {QStringLiteral("Мониторинг "), QStringLiteral("Конфигурация"), QStringLiteral("Регулировка")});
    pcMainPanel = pages.Panel;
    SetBoldTabCaptions(pcMainPanel);
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;
    // The adjustment tab stays hidden until SetDevice meets a module in adjustment mode.
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);

    BuildMonitoringTab();
    BuildConfigurationTab();
    BuildAdjustmentTab();

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    // Only the interval is set here; SetDevice starts the timer once there is a model to poll.
    Updater->setInterval(PollIntervalMs);
    ConfigWriter = CreateWriteSequence();
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));
    connect(Updater, &QTimer::timeout, this, &TformPlc2TP::UpdaterTimer);
    Adjustment = new TThermalAutoAdjustment(*this);
    connect(pcMainPanel, &TPageControl::currentChanged, this, &TformPlc2TP::PageChanged);
    AutoVerification = new TThermalAutoVerification(*this);
    connect(btnRUNAutoReport, &QPushButton::clicked, AutoVerification, &TThermalAutoVerification::btnRUNAutoReportClick);

    // FormCreate: the sensor lists, each with its scheme visibility.
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        cbSensorTypeCh[size_t(ch)]->addItems(SensorCatalogueNames());
        cbSensorTypeCh[size_t(ch)]->setCurrentIndex(0);
        // Called directly because setCurrentIndex emits nothing when the index is already 0, and
        // the scheme controls have to match the list from the start.
        cbSensorTypeChange(ch);
    }
    pcMainPanel->setCurrentWidget(tsMonitoring);

    // sgThermalSpaiCalEnter / sgThermalSpaiCalExit: a click or Tab in the grid opens a cell editor,
    // which then holds the focus, so the grid counts as focused while the focus is anywhere inside
    // it. The focus leaving for another program changes nothing.
    FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now)
            return;
        const bool focused = now == sgThermalSpaiCal || sgThermalSpaiCal->isAncestorOf(now);
        if (ColdJunctionGridFocused && !focused)
            sgThermalSpaiCal->viewport()->update();
        // UpdaterTimer goes by this flag: the cold junction temperature is requested only while
        // the grid has the focus and the adjustment page is showing.
        ColdJunctionGridFocused = focused;
    });
}

TformPlc2TP::~TformPlc2TP()
{
    // The children are destroyed after this body; their focus changes must not reach this window.
    disconnect(FFocusWatch);
    // The model is shared and may outlive the window. Hooks that stay on it for a running upload
    // hold a QPointer, so once the window is gone they do nothing, and the step hook answers 0.
    ClearHooks();
}

void TformPlc2TP::SetFileNameHook(FileNameHook hook)
{
    // An empty hook is passed on as empty. Wrapped in the lambda below it would look like a set
    // hook and throw std::bad_function_call when used. The wrapper drops the fourth argument,
    // which FileNameHook does not take.
    if (!hook) {
        SetSaveFileNameHook({});
        return;
    }
    SetSaveFileNameHook([hook = std::move(hook)](const QString &title, const QString &filter, const QString &suffix,
                                                 const QString &) { return hook(title, filter, suffix); });
}


// One flag for all windows of this class, kept for the life of the program. It starts false, so
// the first click switches the channels off, which suits boxes that start checked. A click in one
// window also decides what the next click does in another.
bool &TformPlc2TP::AllChannelsToggle() const
{
    static bool toggle = false;
    return toggle;
}

void TformPlc2TP::BuildMonitoringTab()
{
    // Kept as a member because ShowMonitoringValues sets the same picture again with each reply.
    FWarningPicture = Services().ilTabImages().Pixmap(TabImage::Warning, 16);
    auto *layout = new QVBoxLayout(tsMonitoring);
    pcMonitor = new QTabWidget(tsMonitoring);
    pcMonitor->setObjectName(QStringLiteral("pcMonitor"));
    layout->addWidget(pcMonitor);
    // Made without a parent: addTab gives the page to the tab widget, which then owns it.
    tsStandardView = new QWidget;
    tsStandardView->setObjectName(QStringLiteral("tsStandardView"));
    tsTableView = new QWidget;
    tsTableView->setObjectName(QStringLiteral("tsTableView"));
    pcMonitor->addTab(tsStandardView, QStringLiteral("Стандартный"));
    pcMonitor->addTab(tsTableView, Services().ilTabImages().Icon(TabImage::Table), QStringLiteral("Табличная сводка"));

    auto *standard = new QVBoxLayout(tsStandardView);
    auto *panels = new QGridLayout;
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        const size_t i = size_t(ch);
        const QString n = QString::number(ch + 1);
        auto *box = new QGroupBox(QStringLiteral(" Канал %1 ").arg(n), tsStandardView);
        // Object names count channels from 1, while the arrays and the ch argument count from 0:
        // gbTempView3 is element 2.
        box->setObjectName("gbTempView" + n);
        gbTempView[i] = box;
        auto *grid = new QGridLayout(box);
        cbChannel[i] = new QCheckBox(QStringLiteral("Вкл."), box);
        cbChannel[i]->setObjectName("cbChannel" + n);
        cbChannel[i]->setChecked(true);
        lbTempCh[i] = MakeLabel("lbTempCh" + n, QStringLiteral("0,0000°C"), box);
        QFont big = lbTempCh[i]->font();
        big.setPointSize(20);
        lbTempCh[i]->setFont(big);
        lbTempCh[i]->setStyleSheet(QStringLiteral("color: blue"));
        lbDetailView[i] = MakeLabel("lbDetailView" + n, QStringLiteral("0 мВ, 0 Ом"), box);
        lbDetailView[i]->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        lbShortCircuitCh[i] = MakeLabel("lbShortCircuitCh" + n, ShortCircuitText, box);
        lbShortCircuitCh[i]->setToolTip(QStringLiteral("Неисправность датчика"));
        lbShortCircuitCh[i]->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        lbShortCircuitCh[i]->hide();
        imgWarnRangeCh[i] = MakeLabel("imgWarnRangeCh" + n, {}, box);
        imgWarnRangeCh[i]->setPixmap(FWarningPicture);
        imgWarnRangeCh[i]->setToolTip(QStringLiteral("Выход за диапазон"));
        imgWarnRangeCh[i]->hide();
        imChOff[i] = MakeLabel(QStringLiteral("imCh%1Off").arg(n), {}, box);
        imChOff[i]->setPixmap(style()->standardIcon(QStyle::SP_MediaPause).pixmap(65, 65));
        imChOff[i]->hide();
        grid->addWidget(cbChannel[i], 0, 0);
        grid->addWidget(lbShortCircuitCh[i], 0, 1);
        grid->addWidget(imgWarnRangeCh[i], 0, 2);
        grid->addWidget(lbTempCh[i], 1, 0, 1, 3);
        // Shares the cell of the temperature label. cbChannelClick shows one and hides the other,
        // so they are not seen together.
        grid->addWidget(imChOff[i], 1, 0, 1, 3, Qt::AlignCenter);
        grid->addWidget(lbDetailView[i], 2, 0, 1, 3);
        // Two channels to a row: ch 2 gives row 1, column 0, the third box under the first.
        panels->addWidget(box, ch / 2, ch % 2);
        // Connected after setChecked above, so building the tab triggers nothing. The toggled
        // signal also comes from setChecked in code, which is how btnOnOffAllClick reaches
        // cbChannelClick.
        connect(cbChannel[i], &QCheckBox::toggled, this, [this, ch] { cbChannelClick(ch); });
    }
    standard->addLayout(panels);

    gbColdJuncTemp = new QGroupBox(QStringLiteral("Температура свободных концов"), tsStandardView);
    gbColdJuncTemp->setObjectName(QStringLiteral("gbColdJuncTemp"));
    auto *cold = new QHBoxLayout(gbColdJuncTemp);
    lbColdJuncTemp = MakeLabel(QStringLiteral("lbColdJuncTemp"), QStringLiteral("0,0000°C"), gbColdJuncTemp);
    cold->addWidget(lbColdJuncTemp);
    gbColdJuncTemp->hide();
    standard->addWidget(gbColdJuncTemp);

    auto *buttons = new QHBoxLayout;
    btnOnOffAll = MakeButton(QStringLiteral("btnOnOffAll"), QStringLiteral("Все вкл/выкл"), tsStandardView);
    btnRecValues = MakeButton(QStringLiteral("btnRecValues"), RecordButtonIdleText, tsStandardView);
    lbRecStatus = MakeLabel(QStringLiteral("lbRecStatus"), QStringLiteral("состояние записи"), tsStandardView);
    lbRecStatus->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    lbRecStatus->setAlignment(Qt::AlignCenter);
    lbRecStatus->hide();
    buttons->addWidget(btnOnOffAll);
    buttons->addWidget(btnRecValues);
    buttons->addWidget(lbRecStatus);
    buttons->addStretch();
    standard->addLayout(buttons);
    standard->addStretch();
    connect(btnOnOffAll, &QPushButton::clicked, this, &TformPlc2TP::btnOnOffAllClick);
    connect(btnRecValues, &QPushButton::clicked, this, &TformPlc2TP::btnRecValuesClick);

    auto *table = new QVBoxLayout(tsTableView);
    // One heading row and four channel rows. The sixth row, for the cold junction, comes and goes
    // in ShowCompensation.
    sgTableMonitor = MakeGrid(QStringLiteral("sgTableMonitor"), 5, 4, tsTableView);
    sgTableMonitor->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The columns take 60 + 210 + 130 + 130 = 530 of the 540 pixels, and six rows of 18 take 108
    // of the 154, so the cold junction row fits too. With the scroll bars off, anything larger
    // would be cut off.
    sgTableMonitor->setFixedSize(540, 154);
    const int widths[4] = {60, 210, 130, 130};
    const char *headers[4] = {" Канал", " НСХ", " Температура", " Параметр"};
    for (int c = 0; c < 4; ++c) {
        sgTableMonitor->setColumnWidth(c, widths[c]);
        SetCell(sgTableMonitor, 0, c, QString::fromUtf8(headers[c]));
    }
    for (int r = 1; r <= 4; ++r)
        SetCell(sgTableMonitor, r, 0, QStringLiteral(" AI %1").arg(r));
    table->addWidget(sgTableMonitor);
    table->addStretch();
    pmTableView = new QMenu(sgTableMonitor);
    pmTableView->setObjectName(QStringLiteral("pmTableView"));
    N1 = pmTableView->addAction(QStringLiteral("Скопировать значение"));
    N1->setObjectName(QStringLiteral("N1"));
    sgTableMonitor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgTableMonitor, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        // pmTableViewPopup: copying is offered for value cells only.
        N1->setEnabled(sgTableMonitor->currentRow() > 0 && sgTableMonitor->currentColumn() > 0);
        pmTableView->popup(sgTableMonitor->viewport()->mapToGlobal(point));
    });
    connect(N1, &QAction::triggered, this, &TformPlc2TP::N1Click);
}

void TformPlc2TP::BuildConfigurationTab()
{
    auto *layout = new QVBoxLayout(tsConfig);
    auto *channels = new QGridLayout;
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        const size_t i = size_t(ch);
        const QString n = QString::number(ch + 1);
        gbCh[i] = new QGroupBox(QStringLiteral(" Выбор модели преобразователя  КАНАЛ %1 ").arg(n), tsConfig);
        gbCh[i]->setObjectName("gbCh" + n);
        auto *grid = new QGridLayout(gbCh[i]);
        cbSensorTypeCh[i] = new QComboBox(gbCh[i]);
        cbSensorTypeCh[i]->setObjectName("cbSensorTypeCh" + n);
        cbSensorTypeCh[i]->setMaxVisibleItems(37);
        lblSensorConnCh[i] = MakeLabel("lblSensorConnCh" + n, QStringLiteral("Схема подключения"), gbCh[i]);
        cbxSensorConnCh[i] = new QComboBox(gbCh[i]);
        cbxSensorConnCh[i]->setObjectName("cbxSensorConnCh" + n);
        // The position in this list is the connection code itself: ConfigurationFromView stores
        // index 0 or 1 as it stands, and UpdateConfigurationView selects by it. Reordering the
        // texts would change what is written.
        cbxSensorConnCh[i]->addItems({QStringLiteral("3-х проводная"), QStringLiteral("4-х проводная (2-х проводная)")});
        cbxSensorConnCh[i]->setCurrentIndex(0);
        grid->addWidget(cbSensorTypeCh[i], 0, 0, 1, 2);
        grid->addWidget(lblSensorConnCh[i], 1, 0);
        grid->addWidget(cbxSensorConnCh[i], 1, 1);
        channels->addWidget(gbCh[i], ch / 2, ch % 2);
        // Keeps the scheme controls in step with the type, whether the user or a configuration
        // reply changes it.
        connect(cbSensorTypeCh[i], &QComboBox::currentIndexChanged, this, [this, ch] { cbSensorTypeChange(ch); });
    }
    layout->addLayout(channels);
    auto *coldBox = new QGroupBox(QStringLiteral(" Температура свободных концов: "), tsConfig);
    coldBox->setObjectName(QStringLiteral("gbColSpai"));
    auto *coldLayout = new QHBoxLayout(coldBox);
    cbColSpaiUse = new QCheckBox(QStringLiteral("Учитывать температуру свободных концов"), coldBox);
    cbColSpaiUse->setObjectName(QStringLiteral("cbColSpaiUse"));
    coldLayout->addWidget(cbColSpaiUse);
    layout->addWidget(coldBox, 0, Qt::AlignLeft);
    InterfaceOptions = new TFrameInterfaceOptions(tsConfig);
    layout->addWidget(InterfaceOptions, 0, Qt::AlignLeft);
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edAddress);
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edRS485Delay);

    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsConfig, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    // Stays off until SetDevice finds a model that IsConfigurable accepts.
    btnWriteConfig->setEnabled(false);
    btnRUNAutoReport = MakeButton(QStringLiteral("btnRUNAutoReport"), QStringLiteral("Запустить автоматическую поверку"),
                                  tsConfig);
    btnRUNAutoReport->setEnabled(false);
    // SetDevice shows the button only with the OfficeMode option on, and enables it only in
    // configuration mode.
    btnRUNAutoReport->hide();
    buttons->addWidget(btnRUNAutoReport);
    layout->addLayout(buttons);
    layout->addStretch();
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2TP::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2TP::btnWriteConfigClick);
    SetConfigurationControlsEnabled(false);
}

// ---------------------------------------------------------------- shell

void TformPlc2TP::InstallHooks()
{
    // Each hook captures this guarded pointer and not the window itself: the model is shared, so a
    // reply may come after the window has been destroyed.
    QPointer<TformPlc2TP> self(this);
    DeviceModel->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    DeviceModel->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    DeviceModel->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };
    // A new work mode reaches this window through the next identification only.
    InstallWorkModeHooks(*DeviceModel, false);
    DeviceModel->OnCalibrationPage = [self] { if (self) self->ShowCalibrationPage(); };
    DeviceModel->OnColdJunctionTemperature = [self] { if (self) self->ShowColdJunctionTemperature(); };
    DeviceModel->OnCompensationWritten = [self] { if (self) self->ShowCompensation(); };
    DeviceModel->CalibrationTabShowing = [self] { return self && self->IsShowing(self->tsCalibration); };
    DeviceModel->CurrentStep = [self] { return self ? self->CurrentStep : 0; };
    // The text is copied into the posted call because the reference may be dead by the time it
    // runs. The window is tested twice for the same reason: it may close between the posting and
    // the call.
    DeviceModel->OnMessage = [self](const QString &text) {
        // Posted: the message may come from inside a link event.
        if (self)
            QMetaObject::invokeMethod(self, [self, text] { if (self) self->Inform(text); }, Qt::QueuedConnection);
    };
    DeviceModel->OnUploadProgress = [self](int page) {
        if (self)
            self->ShowLoadPanel(true, QStringLiteral("Загрузка страницы калибровки %1 в модуль...").arg(page));
    };
    DeviceModel->OnUploadFinished = [self](bool ok) { if (self) self->UploadFinished(ok); };
    DeviceModel->OnPageFailure = [self](const QString &reason) { if (self) self->PageFailed(reason); };
    DeviceModel->CalibrationPageStore = CalibrationPageStore;
}

void TformPlc2TP::ClearHooks()
{
    if (!DeviceModel)
        return;
    // A model replaced during its upload keeps its upload hooks until the upload ends; its last
    // select goes to the step the window shows then.
    if (DeviceModel->UploadRunning())
        FUploadingModel = DeviceModel;
    else {
        // Reached only when the model has no upload running. InstallHooks sets these again when a
        // model is put in.
        DeviceModel->OnMessage = nullptr;
        DeviceModel->OnUploadProgress = nullptr;
        DeviceModel->OnUploadFinished = nullptr;
        DeviceModel->OnPageFailure = nullptr;
        DeviceModel->CurrentStep = nullptr;
    }
    ClearViewHooks(*DeviceModel);
    DeviceModel->OnCalibrationPage = nullptr;
    DeviceModel->OnColdJunctionTemperature = nullptr;
    DeviceModel->OnCompensationWritten = nullptr;
    DeviceModel->CalibrationTabShowing = nullptr;
}

// A window that is not visible shows no page, so UpdaterTimer's requests that depend on a page
// stop with it, whichever tab is current.
bool TformPlc2TP::IsShowing(QWidget *page) const
{
    return isVisible() && pcMainPanel->currentWidget() == page;
}

bool TformPlc2TP::IsWriting() const
{
    return ConfigWriter->IsRunning();
}

// Gives a single answer when several things run at once, and the order of the tests decides which.
// With a verification and a recording both under way, the answer is Procedure. A new activity has
// to be placed in this order with that in mind.
TDeviceForm::TBusy TformPlc2TP::Busy() const
{
    if (Adjustment->Running() || AutoVerification->Running())
        return TBusy::Procedure;
    if (ExchangeRunning())
        return TBusy::Exchange;
    if (ConfigWriter->IsRunning())
        return TBusy::Writing;
    return IsRecording() ? TBusy::Recording : TBusy::None;
}

// Covers the work that moves adjustment pages: collecting them, saving them all and uploading
// them. The ordinary polling does not count.
bool TformPlc2TP::ExchangeRunning() const
{
    return FCollecting || FSavingAll || UploadRunning();
}

// A write, a recording and a verification are not asked about here, only the adjustment and the
// page exchange. The result is what RefuseWhile returns, and false when neither is running.
bool TformPlc2TP::PageCommandRefused()
{
    if (Adjustment->Running())
        return RefuseWhile(TBusy::Procedure);
    return ExchangeRunning() && RefuseWhile(TBusy::Exchange);
}

bool TformPlc2TP::UploadRunning() const
{
    // ClearHooks keeps a model replaced during its upload in FUploadingModel. Asking both models
    // keeps the window busy until the old upload ends, even though a new model is already shown.
    return (DeviceModel && DeviceModel->UploadRunning()) || (FUploadingModel && FUploadingModel->UploadRunning());
}

QMessageBox::StandardButton TformPlc2TP::Ask(const QString &text, QMessageBox::StandardButtons buttons)
{
    return Services().MessageBox(nullptr, QMessageBox::Question, WarningCaptionText, text, buttons);
}

void TformPlc2TP::SetConfigurationControlsEnabled(bool enabled)
{
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        cbSensorTypeCh[size_t(ch)]->setEnabled(enabled);
        cbxSensorConnCh[size_t(ch)]->setEnabled(enabled);
        lblSensorConnCh[size_t(ch)]->setEnabled(enabled);
    }
    cbColSpaiUse->setEnabled(enabled);
    InterfaceOptions->SetEnabled(enabled);
}

// Also runs when a module is identified again, so it must cope with a write, an averaging or a
// page collection already under way.
void TformPlc2TP::SetDevice(std::shared_ptr<TDevice> device)
{
    // Runs inside the identification reply: no event processing here.
    Updater->stop();
    // Has to come before the assignment below, because it works on the model the window still
    // holds.
    ClearHooks();
    // Keeps the old model for the comparison in NewOnLink further down.
    const std::shared_ptr<TDevice> previous = DeviceModel;
    // A null device, or one of another class, gives null here. The window is then left without a
    // model, with its hooks off and the polling stopped.
    DeviceModel = std::dynamic_pointer_cast<TDevicePlc2TP>(device);
    if (!DeviceModel)
        return;
    InstallHooks();

    const int mode = DeviceModel->WorkMode;
    // During a write cycle the button stays off; the cycle's end handler switches it on again
    // through SetWriteButtonsEnabled.
    btnWriteConfig->setEnabled(IsConfigurable(DeviceModel.get()) && !ConfigWriter->IsRunning());
    btnRUNAutoReport->setEnabled(mode == WorkModeConfiguration);
    btnRUNAutoReport->setVisible(Services().Options() && Services().Options()->OfficeMode);
    SetConfigurationControlsEnabled(IsConfigurable(DeviceModel.get()));
    const bool adjustment = mode == WorkModeAdjustment;
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), adjustment);
    // A model on a new link has none of its readings, configuration or adjustment data yet: its
    // fields show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *DeviceModel)) {
        // The configuration goes first because it sets the sensor lists, and ShowMonitoringValues
        // takes each channel's unit and signal kind from them.
        UpdateConfigurationView();
        UpdateCalibrationView();
        ShowMonitoringValues();
    }
    // The timer was stopped at the top. A write cycle that is still running needs it to stay
    // stopped, and its end handler starts it again.
    if (!ConfigWriter->IsRunning())
        Updater->start();
    // Skipped while pages are being collected: ShowStep selects a page in the module, and that
    // would move the collection to page 1.
    if (adjustment && !FCollecting) {
        // A manual averaging belongs to the step it began on: its result would land on page 1.
        if (CoefficientAveraging.Active && !Adjustment->Running()) {
            EndCoefficientAveraging();
            Services().AddToLog(QStringLiteral("Расчёт коэффициента прерван: модуль определён заново, показан шаг 1."),
                                LogColor::Red, false);
        }
        CurrentStep = 0;
        ShowStep(0);
    }
}

void TformPlc2TP::SelectPageForMode()
{
    if (DeviceModel)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, DeviceModel->WorkMode);
}

// One polling tick. Requests depend on what is being looked at, so that a hidden page costs no
// traffic, and the replies come back through the hooks set in InstallHooks.
void TformPlc2TP::UpdaterTimer()
{
    // While VerificationRunning is set a tick sends nothing at all, not even the work mode
    // request.
    if (!DeviceModel || VerificationRunning)
        return;
    // Readings are also needed with the monitoring page hidden: an averaging advances only when
    // UpdateMonitoringView runs, and a channel label under the mouse shows the live signal.
    if (IsShowing(tsMonitoring) || CoefficientAveraging.Active || ChannelLabelHovered) {
        DeviceModel->RequestMonitoring();
        DeviceModel->RequestConfiguration();
    }
    // Held back during a write cycle, so that this read does not fall between its commands.
    if (IsShowing(tsCalibration) && ColdJunctionGridFocused && !ConfigWriter->IsRunning())
        DeviceModel->RequestColdJunctionTemperature();
    // Sent on each tick that gets this far, whichever page is showing.
    DeviceModel->RequestWorkMode();
}

void TformPlc2TP::PageChanged(int index)
{
    // Coming to the monitoring page empties its labels, so that readings from the last visit do
    // not pass for current ones before the first reply.
    if (RequestPageReads(DeviceModel.get(), {pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, index) == tsMonitoring)
        ClearMonitoringView();
}

void TformPlc2TP::showEvent(QShowEvent *event)
{
    TDeviceForm::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They must not put the step back to 0 or overwrite the grids.
    if (event->spontaneous())
        return;
    // FormShow: the adjustment grids get their fixed texts and neutral values.
    lbColdSpaiValCal->setText(QStringLiteral("Темп. своб. кон.: <выделите ячейку таблицы>"));
    CurrentStep = 0;
    for (int r = 1; r <= 8; ++r) {
        // Rows go in pairs, K then B, for each channel: rows 1 and 2 give channel 1, rows 7 and 8
        // give channel 4. Odd rows start at 1 and even rows at 0, a gain and an offset that change
        // nothing.
        SetCell(sgCoefs, r, 0, QStringLiteral("КАН %1 %2").arg((r + 1) / 2).arg(QChar(r % 2 ? u'K' : u'B')));
        SetCell(sgCoefs, r, 1, Fixed(r % 2 ? 1.0 : 0.0, 6));
    }
    static const char *const nominal[6][2] = {{"-40 °С", "-40,000"}, {"-20 °С", "-20,000"}, {"0 °С", "0,000"},
                                              {"25 °С", "25,00"},   {"50 °С", "50,00"},    {"70 °С", "70,00"}};
    for (int r = 1; r <= 6; ++r) {
        SetCell(sgThermalSpaiCal, r, 0, QString::fromUtf8(nominal[r - 1][0]));
        // Both value columns start with the same nominal figure, so the table begins without a
        // correction.
        SetCell(sgThermalSpaiCal, r, 1, QString::fromUtf8(nominal[r - 1][1]));
        SetCell(sgThermalSpaiCal, r, 2, QString::fromUtf8(nominal[r - 1][1]));
    }
    // On a module the nominal values would pass for what the user gave: the grids show what was read,
    // the unknown form elsewhere. The step is 0 again, and its page was not read.
    if (DeviceModel && DeviceModel->Link) {
        ShowColdJunctionTable();
        if (!PageRepliesIgnored)
            ShowPageUnread();
    }
}

void TformPlc2TP::closeEvent(QCloseEvent *event)
{
    // A write, an upload, a page collection or an automatic procedure would be cut off; a recording
    // ends with the window and is offered for saving.
    if (AcceptClose(event))
        Updater->stop();
}

// Only watches: the events go on to the base class whatever is found here. The hover flag makes
// UpdaterTimer request readings while the mouse is over a channel label.
bool TformPlc2TP::eventFilter(QObject *watched, QEvent *event)
{
    for (size_t i = 0; i < lbWCH.size(); ++i) {
        if (watched != lbWCH[i])
            continue;
        if (event->type() == QEvent::Enter)
            ChannelLabelHovered = true;         // lbWCH1MouseEnter
        else if (event->type() == QEvent::Leave)
            ChannelLabelHovered = false;        // lbWCH1MouseLeave
    }
    if (watched == sgCoefs && event->type() == QEvent::FocusOut)
        sgCoefs->viewport()->update();          // sgCoefsExit
    return TDeviceForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- files

void TformPlc2TP::LoadFromFile(const TDeviceFile &file)
{
    const QString &fileName = file.FileName();
    if (!DeviceModel || !QFileInfo::exists(fileName))
        return;
    // A recording goes on and records what the load shows.
    if (LoadRefusedWhileBusy(fileName, TBusy::Writing))
        return;
    // A file of another module is not taken into this window.
    QString headerError;
    const auto header = ReadDeviceFileHeader(file, &headerError);
    const auto kind = DeviceFileKindOf(fileName);
    if (!header || header->ModuleId != DeviceModel->ModuleId || !kind) {
        // The order of the reasons matters. A missing header is tested first because the next test
        // reads its module id, and an unknown kind is what remains when the header is readable and
        // the module matches.
        RefuseLoad(fileName, !header                                      ? headerError
                             : header->ModuleId != DeviceModel->ModuleId ? OtherModuleFileText(header->ModuleId, DeviceModel->ModuleId)
                                                                         : UnknownKindText());
        return;
    }
    if (!MayLoadInMode(*kind, *DeviceModel, fileName))
        return;
    bool loaded = false;
    switch (*kind) {
    case TDeviceFileKind::Monitoring:
        loaded = DeviceModel->LoadFile(*kind, file);
        UpdateMonitoringView();
        pcMainPanel->setCurrentWidget(tsMonitoring);
        break;
    case TDeviceFileKind::Configuration:
        loaded = DeviceModel->LoadFile(*kind, file);
        UpdateConfigurationView();
        ShowLoadedPage(pcMainPanel, tsConfig);
        break;
    case TDeviceFileKind::Calibration:
        ShowLoadedPage(pcMainPanel, tsCalibration);
        // This case reports its own failure and returns, so the common report at the end serves
        // only the other two kinds. The page is shown before the load, so the tab is already in
        // view when a failure is reported.
        if (!DeviceModel->LoadFile(*kind, file)) {
            LogLoadFailure(*DeviceModel, fileName);
            // Posted after the reader's own "Ошибка загрузок!"; a file the reader cannot take at all
            // says nothing before it.
            QMetaObject::invokeMethod(this, [this] { ShowLoadFailure(); }, Qt::QueuedConnection);
            return;
        }
        ReportBusy();
        // The module's pages are being replaced: the grid shows the page again once it is read.
        if (DeviceModel->Link)
            ShowPageUnread();
        loaded = true;
        break;
    }
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(*DeviceModel, fileName);
}

void TformPlc2TP::SaveToFile()
{
    if (!DeviceModel || RefusedWhileBusy(TBusy::Recording))
        return;
    // The controls are checked before the dialog and go into the model once a name is chosen.
    // A file that would carry a word never read is refused first, naming it; the adjustment file
    // before its pages are collected.
    if (IsShowing(tsConfig)) {
        if (SaveRefused(TDeviceFileKind::Configuration, *DeviceModel))
            return;
        // An empty function means a field was refused, and then no dialog opens.
        if (const auto store = ReadConfigurationFromView())
            SaveDeviceFile(TDeviceFileKind::Configuration, [store] {
                store();
                return true;
            });
    } else if (IsShowing(tsCalibration)) {
        if (!SaveRefused(TDeviceFileKind::Calibration, *DeviceModel) && CollectPages())
            SaveCollectedPages();
    } else if (IsShowing(tsMonitoring)) {
        SaveDeviceFile(TDeviceFileKind::Monitoring);
    }
}

// ---------------------------------------------------------------- monitoring view

void TformPlc2TP::UpdateMonitoringView()
{
    // Runs for each monitoring reply and for a loaded monitoring file.
    if (!DeviceModel)
        return;
    if (RecordingActive)
        AppendRecordLine();
    ShowMonitoringValues();
    if (CoefficientAveraging.Active)
        AdvanceCoefficientAveraging();
    // Comes last, when the controls already show the new reading and the averaging has taken it.
    AutoVerification->MonitoringViewUpdated();
}

void TformPlc2TP::ShowMonitoringValues()
{
    if (!DeviceModel)
        return;
    using M = TDevicePlc2TP;
    const M &m = *DeviceModel;
    const auto &reg = M::RegisterAddresses;
    // A channel's readings take their unit from its sensor type: while its list has no choice there is
    // none, and on a module they show the unknown form, as against a model given nothing on its link.
    const TDevice typeless(m.Link);
    // The table is filled only while it is on screen; after a switch to it the next reply brings
    // it up to date.
    const bool table = IsShowing(tsMonitoring) && pcMonitor->currentWidget() == tsTableView;
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        const size_t i = size_t(ch);
        const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(cbSensorTypeCh[i]->currentIndex());
        const TDevice &source = entry ? static_cast<const TDevice &>(m) : typeless;
        const bool on = cbChannel[i]->isChecked();
        lbDetailView[i]->setVisible(on && entry && entry->IsTemperature);
        // A temperature takes two registers, so the third channel (ch 2) starts 4 after the
        // block's first address.
        const TRegisterBlock temperature{uint16_t(reg[M::BlockTemperature] + 2 * ch), 2};
        UnknownValue::Show(lbTempCh[i], source, temperature,
                           Fixed(m.Temperature[i], 4) + " " + (entry ? entry->Unit : QString()));
        // The indicators are shown only for a flag read as 1; a flag never read shows neither.
        const TRegisterBlock overrange{uint16_t(reg[M::BlockOverrange] + ch), 1};
        UnknownValue::Show(imgWarnRangeCh[i], m, overrange, FWarningPicture);
        imgWarnRangeCh[i]->setVisible(UnknownValue::Known(m, overrange.Address) && m.Overrange[i] == 1);
        const TRegisterBlock fault{uint16_t(reg[M::BlockShortCircuit] + ch), 1};
        UnknownValue::Show(lbShortCircuitCh[i], m, fault, ShortCircuitText);
        lbShortCircuitCh[i]->setVisible(UnknownValue::Known(m, fault.Address) && m.ShortCircuit[i] == 1);
        const bool resistance = entry && entry->InputKind == SensorInputResistance;
        // A signal takes four registers, so the third channel starts 8 after the start of its
        // block. The sensor type chooses the block: resistance has one and voltage the other,
        // which also serves when no type is chosen.
        const TRegisterBlock signal{uint16_t(reg[resistance ? M::BlockResistance : M::BlockVoltage] + 4 * ch), 4};
        const QString detail = resistance ? Fixed(m.Resistance[i], 6) + QStringLiteral(" Ом")
                                          : Fixed(m.Voltage[i], 6) + QStringLiteral(" мВ");
        UnknownValue::Show(lbDetailView[i], source, signal, detail);
        UnknownValue::Show(lbWCH[i], source, signal, detail);
        if (table) {
            // The table copies the texts of the labels, so the labels have to be set first. A
            // linear range has no temperature and gets dashes here; its value stands in the signal
            // column.
            UnknownValue::Show(sgTableMonitor->item(ch + 1, 2), source, temperature,
                               entry && !entry->IsTemperature ? QStringLiteral("--") : lbTempCh[i]->text());
            UnknownValue::Show(sgTableMonitor->item(ch + 1, 3), source, signal, lbDetailView[i]->text());
        }
    }
    ShowColdSpaiValue();
    // With the table tab in front the cold junction box is hidden along with its own tab, so
    // isVisible would be false here. isVisibleTo asks whether the box would show if its tab did,
    // which tells whether compensation is on. The cell is missing until ShowCompensation has added
    // the sixth row.
    if (QTableWidgetItem *cold = sgTableMonitor->item(5, 2); table && cold && gbColdJuncTemp->isVisibleTo(tsStandardView))
        UnknownValue::Show(cold, m, {reg[M::BlockColdSpaiValue], 2}, lbColdJuncTemp->text());
}

void TformPlc2TP::ShowColdSpaiValue()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2TP &m = *DeviceModel;
    const TRegisterBlock words{TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdSpaiValue], 2};
    // Both registers must have been read; with only one known the value counts as unknown and the
    // label is left empty.
    const bool known = UnknownValue::Known(m, words.Address, words.Count);
    // A configuration file carries it: shown as read, it is the module's value that file saves.
    UnknownValue::SetShown(lbColdJuncTemp, words, !known);
    lbColdJuncTemp->setText(known ? Fixed(m.ColdSpaiValue, 3) + QStringLiteral(" °C") : QString());
}

void TformPlc2TP::ClearMonitoringView()
{
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        imgWarnRangeCh[size_t(ch)]->hide();
        lbShortCircuitCh[size_t(ch)]->hide();
        lbTempCh[size_t(ch)]->clear();
        lbDetailView[size_t(ch)]->clear();
    }
    lbColdJuncTemp->clear();
}

// Changes the display only: nothing is sent to the module, and the channel goes on being read.
void TformPlc2TP::cbChannelClick(int channel)
{
    const size_t i = size_t(channel);
    const bool on = cbChannel[i]->isChecked();
    lbTempCh[i]->setVisible(on);
    lbDetailView[i]->setVisible(on);
    imChOff[i]->setVisible(!on);
}

void TformPlc2TP::btnOnOffAllClick()
{
    // A reference to the flag shared by the windows, so the inversion below is kept for the next
    // click. Boxes that already have the wanted state emit nothing and stay as they are.
    bool &toggle = AllChannelsToggle();
    for (QCheckBox *box : cbChannel)
        box->setChecked(toggle);
    toggle = !toggle;
}

void TformPlc2TP::N1Click()
{
    const int row = sgTableMonitor->currentRow();
    const int column = sgTableMonitor->currentColumn();
    if (row > 0 && column > 0)
        QApplication::clipboard()->setText(CellText(sgTableMonitor, row, column));
}

// ---------------------------------------------------------------- configuration

void TformPlc2TP::UpdateConfigurationView()
{
    // Runs after each configuration reply, after a loaded file and for a model new on its link,
    // and replaces what stands in the controls.
    if (!DeviceModel)
        return;
    const TDevicePlc2TP &m = *DeviceModel;
    const auto &reg = TDevicePlc2TP::RegisterAddresses;
    InterfaceOptions->ShowSettings(m, {m.PortSpeed, m.PortAddress, m.PortSwDelay}, reg[TDevicePlc2TP::BlockPortSwDelay]);
    // The speed can be changed only while the configuration can be written.
    InterfaceOptions->cbSpeed->setEnabled(btnWriteConfig->isEnabled());
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        const size_t i = size_t(ch);
        // A type the catalogue does not know leaves the list without a selection, as one never read.
        UnknownValue::Show(cbSensorTypeCh[i], m, {uint16_t(reg[TDevicePlc2TP::BlockSensorType] + ch)},
                           m.SensorType[i] < SensorCatalogueSize ? int(m.SensorType[i]) : -1);
        // Called directly because a list whose index did not change emits no signal.
        cbSensorTypeChange(ch);
        SetCell(sgTableMonitor, ch + 1, 1, cbSensorTypeCh[i]->currentText());
        // Only codes 0 and 1 have an entry in the list; a larger one leaves it without a
        // selection, and ConfigurationFromView then refuses to go on.
        UnknownValue::Show(cbxSensorConnCh[i], m, {uint16_t(reg[TDevicePlc2TP::BlockSensorConnection] + ch)},
                           m.SensorConnection[i] <= 1 ? int(m.SensorConnection[i]) : -1);
    }
    UnknownValue::Show(cbColSpaiUse, m, {reg[TDevicePlc2TP::BlockColdSpaiUse]}, m.ColdSpaiUse);
    // A partly checked box (never read) counts as checked: the box shows only for compensation on.
    gbColdJuncTemp->setVisible(cbColSpaiUse->checkState() == Qt::Checked);
}

// Without a selection there is no entry and the scheme is hidden, as for a voltage sensor. A
// hidden scheme list still counts: ConfigurationFromView takes its index whatever the sensor type.
void TformPlc2TP::cbSensorTypeChange(int channel)
{
    const size_t i = size_t(channel);
    const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(cbSensorTypeCh[i]->currentIndex());
    const bool resistance = entry && entry->InputKind == SensorInputResistance;
    cbxSensorConnCh[i]->setVisible(resistance);
    lblSensorConnCh[i]->setVisible(resistance);
}

// Checks and stores in one go. False means that a field was refused or there is no model, and
// nothing was stored.
bool TformPlc2TP::StoreConfigurationFromView()
{
    const auto store = ReadConfigurationFromView();
    if (store)
        store();
    return bool(store);
}

// Splits the check from the storing: the fields are read and checked now, and the returned
// function puts the copied values into the model later. SaveToFile uses the time between for its
// file dialog. An empty function means there is nothing to store.
std::function<void()> TformPlc2TP::ReadConfigurationFromView()
{
    const std::optional<TThermalConfiguration> config = ConfigurationFromView();
    if (!config)
        return {};
    // Given to the model the window holds when the store runs.
    return [this, config = *config] {
        if (DeviceModel)
            StoreConfiguration(config);
    };
}

// All or nothing: the first field that cannot be taken ends it with no result, so a partly read
// configuration does not reach the model or the module. It changes neither of them itself.
std::optional<TThermalConfiguration> TformPlc2TP::ConfigurationFromView()
{
    if (!DeviceModel)
        return std::nullopt;
    TInterfaceSettings interface;
    if (!InterfaceOptions->ReadSettings(interface) || UnknownValue::Refused(cbColSpaiUse))
        return std::nullopt;
    TThermalConfiguration config{interface.PortSpeed, interface.PortAddress, interface.PortSwDelay, {}, {},
                                 cbColSpaiUse->isChecked()};
    for (size_t ch = 0; ch < size_t(ThermalChannelCount); ++ch) {
        if (cbSensorTypeCh[ch]->currentIndex() < 0 || cbxSensorConnCh[ch]->currentIndex() < 0) {
            ShowError(QStringLiteral("Некорректное число!"));
            return std::nullopt;
        }
        // The list position is the type code, so the list has to stay in catalogue order: Pt 100,
        // with catalogue index 15, is stored as 15.
        config.SensorType[ch] = uint16_t(cbSensorTypeCh[ch]->currentIndex());
        config.SensorConnection[ch] = uint16_t(cbxSensorConnCh[ch]->currentIndex());
    }
    return config;
}

// Expects a model to be held; the function returned by ReadConfigurationFromView tests that first.
// The compensation display is refreshed here because the values came from the controls and not
// from a reply.
void TformPlc2TP::StoreConfiguration(const TThermalConfiguration &config)
{
    DeviceModel->SetConfiguration(config);
    ShowCompensation();
}

void TformPlc2TP::ShowCompensation()
{
    if (!DeviceModel)
        return;
    const bool on = DeviceModel->ColdSpaiUse;
    gbColdJuncTemp->setVisible(on);
    // Going back to five rows deletes the items of the sixth, so switching compensation on again
    // finds empty cells and the loop below makes new ones. While it stays on, the existing items
    // are kept.
    sgTableMonitor->setRowCount(on ? 6 : 5);
    if (on) {
        for (int c = 0; c < 4; ++c)
            if (!sgTableMonitor->item(5, c)) {
                auto *item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled);
                sgTableMonitor->setItem(5, c, item);
            }
        SetCell(sgTableMonitor, 5, 0, QStringLiteral(" С.К."));
        // Emptied until ShowMonitoringValues puts the next reading in.
        SetCell(sgTableMonitor, 5, 2, QString());
    }
}

void TformPlc2TP::btnUpdateClick()
{
    if (DeviceModel && DeviceModel->IsConnected())
        DeviceModel->RequestConfiguration();
}

void TformPlc2TP::btnWriteConfigClick()
{
    // Also during a verification: the run writes each stage's sensor type into these controls and the
    // module, and a write taken from the controls would put a stage's types under the next one.
    if (!DeviceModel || RefusedWhileBusy(TBusy::Exchange) || ConfigWriter->IsRunning()
        || (IsShowing(tsCalibration) ? CalibrationWriteRefused(*DeviceModel) : ConfigurationWriteRefused(*DeviceModel)))
        return;
    // The page is looked at again after the question, so what gets written follows the tab showing
    // when the answer comes: the adjustment values on the adjustment tab, otherwise the
    // configuration.
    if (Ask(QStringLiteral("Записать конфигурацию?")) == QMessageBox::Ok)
        StartWriter(IsShowing(tsCalibration));
}

void TformPlc2TP::SetWriteButtonsEnabled(bool enabled)
{
    btnWriteCalibrVals->setEnabled(enabled);
    btnUpdateCalibrVals->setEnabled(enabled);
    btnUpdate->setEnabled(enabled);
    // Switching the buttons on is not enough for this one: the model must also be configurable.
    btnWriteConfig->setEnabled(enabled && IsConfigurable(DeviceModel.get()));
}

// Four steps one second apart: the start, the writes with the store command, the read-back, then the
// buttons, the polling and the shown adjustment step come back. The controls are checked and taken at
// the call: a bad field starts nothing.
bool TformPlc2TP::StartWriter(bool adjustment, std::function<void(bool completed)> ended,
                              std::function<void()> stored)
{
    // On this return and on the one for a refused field neither ended nor stored is called; the
    // caller learns it from the false alone.
    if (!DeviceModel || ConfigWriter->IsRunning() || (adjustment && CalibrationWriteRefused(*DeviceModel)))
        return false;
    // What the controls give now is what goes out, whatever a read reply puts into the model
    // meanwhile; the model takes it only as the module acknowledges it.
    std::function<bool()> write;
    if (adjustment) {
        // The values are copied into the function, so typing in the fields after the start does
        // not change what is sent.
        if (const std::optional<TThermalCalibration> values = CalibrationFromView())
            write = [this, values = *values] { return DeviceModel->WriteCalibration(values); };
    } else if (const std::optional<TThermalConfiguration> config = ConfigurationFromView()) {
        write = [this, config = *config] { return DeviceModel->WriteConfiguration(config); };
    }
    if (!write)
        return false;
    TTimedWriteSequence::TWriteCycle cycle{
        [this] { return GetDevice(); },
        [this] {
            // The buttons go off and the polling stops before the first write, so that no routine
            // request falls between the commands of the cycle.
            SetWriteButtonsEnabled(false);
            Updater->stop();
        },
        [] {},
        std::move(write),
        [this, adjustment] {
            // The read-back asks for the same kind of data that was written. The reply arrives
            // through the ordinary hooks and puts the module's own values into the controls.
            if (adjustment)
                DeviceModel->RequestCalibration();
            else
                DeviceModel->RequestConfiguration();
        },
    };
    // This handler also runs for a cycle that was refused, so the buttons and the polling come
    // back either way.
    return ConfigWriter->StartWriteCycle(std::move(cycle), [this, ended = std::move(ended)](bool completed) {
        SetWriteButtonsEnabled(true);
        if (DeviceModel) {
            Updater->start();
            // A run that went through ends, in every work mode, by showing the adjustment step again
            // (its page select and read); a refused one leaves the grid as the user left it.
            if (completed)
                ShowStep(CurrentStep);
        }
        // Called last, when the window has its buttons and polling back, so the caller's follow-up
        // finds it in its normal state.
        if (ended)
            ended(completed);
    }, std::move(stored));
}
