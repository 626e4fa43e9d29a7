#include "modules/controller/frmPlcController.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/controller/DevicePlcM4.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString BadInputCaption = QStringLiteral("Введены неверные данные");
const QString BadFloatText = QStringLiteral("Введено неверное число с плавающей запятой.");
const QString BadNumberText = QStringLiteral("Введено неверное число.");
const QString NumberRuleText = QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n"
                                              "-Может содержать дробные числа   \n");
const QStringList ModeNames = {QStringLiteral("-5 .. 5 В"), QStringLiteral("0 .. 5 В"), QStringLiteral("0 .. 20 мА"),
                               QStringLiteral("4 .. 20 мА")};

constexpr const char *TagProperty = "Tag";

const QString MacMask = QStringLiteral("nn:nn:nn:nn:nn:nn; ");

// A register of the model's map, `offset` words on.
uint16_t Register(const char *name, int offset = 0)
{
    return uint16_t(TDevicePlcController::RegisterMap.at(name) + offset);
}

bool MacHasDigits(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// What a field gives a saved file: the model's own value while the field still shows it (the text
// is rounded), else what the user typed.
std::optional<float> SavedSingle(const QString &text, float model, int decimals)
{
    if (text == UiFixedText(double(model), decimals))
        return model;
    return ParseUiSingle(text);
}

QString Numbered(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(n);
}

QLabel *Label(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

QTableWidgetItem *Cell(QTableWidget *grid, int column, int row)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

void SetCell(QTableWidget *grid, int column, int row, const QString &text)
{
    Cell(grid, column, row)->setText(text);
}

QString CellText(QTableWidget *grid, int column, int row)
{
    return Cell(grid, column, row)->text();
}

} // namespace

QPixmap PlcLampPicture(bool green, int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = green ? QColor(0x22, 0xB1, 0x4C) : QColor(0xE0, 0x30, 0x30);
    QRadialGradient gradient(size * 0.35, size * 0.3, size * 0.65);
    gradient.setColorAt(0, fill.lighter(170));
    gradient.setColorAt(1, fill.darker(110));
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(160), 1.0));
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    return picture;
}

std::optional<float> ParseUiSingle(const QString &text)
{
    const auto value = ParseUiNumber(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*value);
}

QColor TformPlcController::AiCellColor(const QString &text)
{
    if (text.isEmpty())
        return QApplication::palette().color(QPalette::Button);
    const double v = ParseUiNumber(text).value_or(1.0);
    const double distance = std::min(255.0 * std::fabs(v - 1.0), 255.0);
    const int g = std::isnan(distance) ? 0 : int(255.0 - distance);
    return QColor(255, g, g);
}

QColor TformPlcController::AoCellColor(const QString &text)
{
    if (text.isEmpty())
        return QApplication::palette().color(QPalette::Button);
    return QApplication::palette().color(QPalette::Base);
}

TformPlcController::TformPlcController(TWindowServices &services, const TVariant &variant, QWidget *parent)
    : TDeviceForm(services, parent),
      FVariant(variant),
      FCircleGreen(PlcLampPicture(true)),
      FCircleRed(PlcLampPicture(false))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(variant.Caption);

    const TModePages pages =
        CreateModePages(this, services.ilTabImages(), QStringLiteral("PageControl1"),
                        {ModePageCaptions[0], ModePageCaptions[1], variant.CalibrationTabCaption});
    PageControl1 = pages.Panel;
    tsMonitoring = pages.Monitoring;
    tsConfig = pages.Config;
    tsCalibration = pages.Calibration;
    SetBoldTabCaptions(PageControl1);

    BuildMonitoringTab();
    BuildConfigurationTab();
    BuildCalibrationTab();
    InitialiseGrids();

    PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration), false);
    PageControl1->setCurrentWidget(tsMonitoring);

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    connect(Updater, &QTimer::timeout, this, &TformPlcController::UpdaterTimer);

    // The writes go at the click, each step as soon as the one before has ended.
    FWriter = CreateWriteSequence();
    FWriter->SetFirstDelay(0);
    FWriter->SetStepInterval(0);
}

TformPlcController::~TformPlcController()
{
    ClearHooks();
}

// ---- building ----

void TformPlcController::BuildMonitoringTab()
{
    auto *grid = new QGridLayout(tsMonitoring);

    auto *gbDiscreteInputs = new QGroupBox(QStringLiteral("Дискретные входы"), tsMonitoring);
    gbDiscreteInputs->setObjectName(QStringLiteral("gbDiscreteInputs"));
    auto *diLayout = new QGridLayout(gbDiscreteInputs);
    for (int n = 1; n <= TDevicePlcController::DiCount; ++n) {
        auto *lamp = new QLabel(gbDiscreteInputs);
        lamp->setObjectName(Numbered("imgDi", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        auto *label = new QLabel(QString::number(n), gbDiscreteInputs);
        label->setObjectName(Numbered("lbDi", n));
        const int column = n <= 8 ? 0 : 2;
        diLayout->addWidget(lamp, (n - 1) % 8, column);
        diLayout->addWidget(label, (n - 1) % 8, column + 1);
    }
    grid->addWidget(gbDiscreteInputs, 0, 0, 2, 1);

    auto *gbDiscreteOutputs = new QGroupBox(QStringLiteral("Дискретные выходы"), tsMonitoring);
    gbDiscreteOutputs->setObjectName(QStringLiteral("gbDiscreteOutputs"));
    auto *doLayout = new QGridLayout(gbDiscreteOutputs);
    for (int n = 1; n <= TDevicePlcController::DoCount; ++n) {
        auto *lamp = new QLabel(gbDiscreteOutputs);
        lamp->setObjectName(Numbered("imgDo", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        lamp->setProperty(TagProperty, n - 1);
        lamp->setCursor(Qt::PointingHandCursor);
        lamp->installEventFilter(this);
        auto *label = new QLabel(QString::number(n), gbDiscreteOutputs);
        label->setObjectName(Numbered("lbDo", n));
        doLayout->addWidget(lamp, n - 1, 0);
        doLayout->addWidget(label, n - 1, 1);
    }
    grid->addWidget(gbDiscreteOutputs, 0, 1, 2, 1);

    auto *gbAnalogInputs = new QGroupBox(QStringLiteral("Аналоговые входы"), tsMonitoring);
    gbAnalogInputs->setObjectName(QStringLiteral("gbAnalogInputs"));
    auto *aiLayout = new QGridLayout(gbAnalogInputs);
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const int row = n - 1;
        auto *lamp = new QLabel(gbAnalogInputs);
        lamp->setObjectName(Numbered("imgAiIsBad", n));
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setPixmap(FCircleRed);
        aiLayout->addWidget(lamp, row, 0);
        auto *number = new QLabel(QString::number(n), gbAnalogInputs);
        number->setObjectName(Numbered("ibAi", n));
        aiLayout->addWidget(number, row, 1);
        auto *measured = new QLineEdit(QStringLiteral("0"), gbAnalogInputs);
        measured->setObjectName(Numbered("edAiValueMeasured", n));
        measured->setReadOnly(true);
        aiLayout->addWidget(measured, row, 2);
        auto *units = new QLabel(QStringLiteral("мА"), gbAnalogInputs);
        units->setObjectName(Numbered("lbAiUnits", n));
        aiLayout->addWidget(units, row, 3);
        auto *scaled = new QLineEdit(QStringLiteral("0"), gbAnalogInputs);
        scaled->setObjectName(Numbered("edAiValueScaled", n));
        scaled->setReadOnly(true);
        aiLayout->addWidget(scaled, row, 4);
        auto *customUnits = new QLabel(QStringLiteral("инж. ед."), gbAnalogInputs);
        customUnits->setObjectName(Numbered("lbAiCustomUnits", n));
        aiLayout->addWidget(customUnits, row, 5);
    }
    grid->addWidget(gbAnalogInputs, 0, 2, 2, 1);

    auto *gbAnalogOutputs = new QGroupBox(QStringLiteral("Аналоговые выходы"), tsMonitoring);
    gbAnalogOutputs->setObjectName(QStringLiteral("gbAnalogOutputs"));
    auto *aoLayout = new QGridLayout(gbAnalogOutputs);
    for (int n = 1; n <= TDevicePlcController::AoCount; ++n) {
        aoLayout->addWidget(Label(QString::number(n), gbAnalogOutputs, n == 1 ? "lbAo1" : "lbAo2"), n - 1, 0);
        auto *edit = new QLineEdit(QStringLiteral("0"), gbAnalogOutputs);
        edit->setObjectName(Numbered("edAo", n));
        edit->setProperty(TagProperty, n - 1);
        edit->installEventFilter(this);
        FieldCheck::InstallFocusHighlight(edit);
        aoLayout->addWidget(edit, n - 1, 1);
        aoLayout->addWidget(Label(QStringLiteral("мА"), gbAnalogOutputs, n == 1 ? "lbAoUnits1" : "lbAoUnits2"), n - 1, 2);
        (n == 1 ? edAo1 : edAo2) = edit;
    }
    grid->addWidget(gbAnalogOutputs, 2, 0, 1, 2);

    auto *gbDateTime = new QGroupBox(QStringLiteral("Дата и время"), tsMonitoring);
    gbDateTime->setObjectName(QStringLiteral("gbDateTime"));
    auto *dtLayout = new QGridLayout(gbDateTime);
    pickerDate = new QDateEdit(gbDateTime);
    pickerDate->setObjectName(QStringLiteral("pickerDate"));
    pickerDate->setCalendarPopup(true);
    // Only the dates the module clock can hold.
    pickerDate->setDateRange(PlcTimestampMinimum().date(), PlcTimestampMaximum().date());
    pickerDate->setDate(PlcTimestampMinimum().date());
    pickerDate->installEventFilter(this);
    pickerTime = new QTimeEdit(gbDateTime);
    pickerTime->setObjectName(QStringLiteral("pickerTime"));
    pickerTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    pickerTime->setTime(QTime(0, 0));
    pickerTime->installEventFilter(this);
    FieldCheck::InstallFocusHighlight(pickerTime);
    btnSyncTimestamp = new QPushButton(QStringLiteral("Синхронизировать"), gbDateTime);
    btnSyncTimestamp->setObjectName(QStringLiteral("btnSyncTimestamp"));
    dtLayout->addWidget(pickerDate, 0, 0);
    dtLayout->addWidget(pickerTime, 0, 1);
    dtLayout->addWidget(btnSyncTimestamp, 0, 2);
    auto *hint = Label(QStringLiteral("Для применения даты и времени нажмите клавишу Enter, находясь в поле ввода."),
                       gbDateTime, "Label9");
    hint->setWordWrap(true);
    dtLayout->addWidget(hint, 1, 0, 1, 3);
    grid->addWidget(gbDateTime, 2, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);

    connect(btnSyncTimestamp, &QPushButton::clicked, this, &TformPlcController::btnSyncTimestampClick);
}

void TformPlcController::BuildConfigurationTab()
{
    auto *layout = new QVBoxLayout(tsConfig);
    auto *groups = new QGridLayout;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        auto *group = new QGroupBox(QStringLiteral(" AI%1 ").arg(n), tsConfig);
        group->setObjectName(Numbered("gbConfigAI", n));
        auto *g = new QGridLayout(group);
        g->addWidget(new QLabel(QStringLiteral("Режим измерения:"), group), 0, 0, 1, 2);
        auto *mode = new QComboBox(group);
        mode->setObjectName(Numbered("cbModeAI", n));
        mode->addItems(ModeNames);
        mode->setCurrentIndex(0);
        mode->setEnabled(false);
        g->addWidget(mode, 1, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Масштабирование значения:"), group), 2, 0, 1, 2);
        const auto scale = [&](const char *prefix, const QString &caption, int row) {
            auto *edit = new QLineEdit(QStringLiteral("0"), group);
            edit->setObjectName(Numbered(prefix, n));
            edit->setReadOnly(true);
            edit->installEventFilter(this);
            FieldCheck::InstallFocusHighlight(edit);
            auto *label = new QLabel(caption, group);
            label->setBuddy(edit);
            g->addWidget(label, row, 0);
            g->addWidget(edit, row, 1);
        };
        scale("edScalerMinAI", QStringLiteral("Минимум:"), 3);
        scale("edScalerMaxAI", QStringLiteral("Максимум:"), 4);
        groups->addWidget(group, (n - 1) / 4, (n - 1) % 4);
    }
    layout->addLayout(groups);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsConfig, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(btnUpdate, &QPushButton::clicked, this, &TformPlcController::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlcController::btnWriteConfigClick);
}

void TformPlcController::BuildCalibrationTab()
{
    auto *layout = new QGridLayout(tsCalibration);
    const TImageList &images = Services().ilDeviceFormImages();
    const TImageList &tabs = Services().ilTabImages();

    Label6 = Label(FVariant.CalibrationTableTitle, tsCalibration, "Label6");
    layout->addWidget(Label6, 0, 0);
    const auto makeGrid = [this](const char *name, int rows) {
        auto *grid = new QTableWidget(rows, 3, tsCalibration);
        grid->setObjectName(QString::fromLatin1(name));
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(18);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setTabKeyNavigation(true);
        grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
        connect(grid, &QTableWidget::itemChanged, this,
                [this, grid](QTableWidgetItem *item) { GridItemChanged(grid, item); });
        return grid;
    };
    sgCalibarationTableAi = makeGrid("sgCalibarationTableAi", 9);
    sgCalibarationTableAo = makeGrid("sgCalibarationTableAo", 3);

    const auto sideButtons = [&](const char *defaultName, const char *wizardName) {
        auto *column = new QVBoxLayout;
        auto *reset = new QPushButton(tabs.Icon(TabImage::SetAllLow), QString(), tsCalibration);
        reset->setObjectName(QString::fromLatin1(defaultName));
        reset->setToolTip(QStringLiteral("Сбросить все коэфициенты в исходное значение"));
        auto *wizard = new QPushButton(images.Icon(DeviceFormImage::Update), QString(), tsCalibration);
        wizard->setObjectName(QString::fromLatin1(wizardName));
        wizard->setToolTip(FVariant.WizardHint);
        // The automatic procedure is not part of these windows: the button would do nothing.
        wizard->hide();
        column->addWidget(reset);
        column->addWidget(wizard);
        column->addStretch();
        return std::pair{column, std::pair{reset, wizard}};
    };
    auto [aiButtons, ai] = sideButtons("btnDefaultAi", "btnRUNWizardAi");
    auto [aoButtons, ao] = sideButtons("btnDefaultAo", "btnRUNWizardAo");
    btnDefaultAi = ai.first;
    btnRUNWizardAi = ai.second;
    btnDefaultAo = ao.first;
    btnRUNWizardAo = ao.second;
    layout->addWidget(sgCalibarationTableAi, 1, 0);
    layout->addLayout(aiButtons, 1, 1);
    layout->addWidget(sgCalibarationTableAo, 2, 0);
    layout->addLayout(aoButtons, 2, 1);

    auto *fields = new QGridLayout;
    auto *serialLabel = new QLabel(QStringLiteral("Заводской номер:"), tsCalibration);
    edSerialNumber = new QLineEdit(tsCalibration);
    edSerialNumber->setObjectName(QStringLiteral("edSerialNumber"));
    edSerialNumber->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edSerialNumber));
    edSerialNumber->installEventFilter(this);
    FieldCheck::InstallFocusHighlight(edSerialNumber);
    serialLabel->setBuddy(edSerialNumber);
    fields->addWidget(serialLabel, 0, 0);
    fields->addWidget(edSerialNumber, 0, 1);
    auto *macLabel = Label(QStringLiteral("MAC-адрес:"), tsCalibration, "Label11");
    edMacAddress = new QLineEdit(tsCalibration);
    edMacAddress->setObjectName(QStringLiteral("edMacAddress"));
    edMacAddress->setInputMask(MacMask);
    edMacAddress->setMaxLength(17);
    edMacAddress->setText(QStringLiteral("00:00:00:00:00:00"));
    edMacAddress->setFont(QFont(QStringLiteral("Lucida Console")));
    edMacAddress->installEventFilter(this);
    // The unknown form has no mask (its separators would read as a value); the user's first key
    // brings it back around what was typed.
    connect(edMacAddress, &QLineEdit::textEdited, this, &TformPlcController::MacAddressEdited);
    FieldCheck::InstallFocusHighlight(edMacAddress);
    macLabel->setBuddy(edMacAddress);
    fields->addWidget(macLabel, 1, 0);
    fields->addWidget(edMacAddress, 1, 1);
    layout->addLayout(fields, 3, 0);

    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsCalibration, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    layout->addLayout(buttons, 4, 0);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(2, 1);

    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlcController::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlcController::btnWriteCalibrValsClick);
    connect(btnDefaultAi, &QPushButton::clicked, this, &TformPlcController::btnDefaultAiClick);
    connect(btnDefaultAo, &QPushButton::clicked, this, &TformPlcController::btnDefaultAoClick);
}

void TformPlcController::InitialiseGrids()
{
    const auto fixed = [](QTableWidget *grid, int column, int row, const QString &text) {
        QTableWidgetItem *item = Cell(grid, column, row);
        item->setFlags(Qt::ItemIsEnabled);
        item->setText(text);
    };
    fixed(sgCalibarationTableAi, 0, 0, QStringLiteral("Канал"));
    fixed(sgCalibarationTableAi, 1, 0, QStringLiteral("Коэффициент по току"));
    fixed(sgCalibarationTableAi, 2, 0, QStringLiteral("Коэффициент по напряжению"));
    for (int row = 1; row <= TDevicePlcController::AiCount; ++row)
        fixed(sgCalibarationTableAi, 0, row, QStringLiteral("AI%1").arg(row));
    fixed(sgCalibarationTableAo, 0, 0, QStringLiteral("Канал"));
    fixed(sgCalibarationTableAo, 1, 0, QStringLiteral("Минимум"));
    fixed(sgCalibarationTableAo, 2, 0, QStringLiteral("Максимум"));
    for (int row = 1; row <= TDevicePlcController::AoCount; ++row)
        fixed(sgCalibarationTableAo, 0, row, QStringLiteral("AO%1").arg(row));
    btnDefaultAiClick();
    btnDefaultAoClick();
    ColourGrid(sgCalibarationTableAi);
    ColourGrid(sgCalibarationTableAo);
    // The design's widths, widened where this platform's font needs more room for a heading.
    for (QTableWidget *grid : {sgCalibarationTableAi, sgCalibarationTableAo}) {
        // The grid's own colour, which shows under a cell being edited; each cell paints its own.
        QPalette palette = grid->palette();
        palette.setColor(QPalette::Base, FocusColor());
        grid->setPalette(palette);
        int width = 2 * grid->frameWidth();
        for (int column = 0; column < grid->columnCount(); ++column) {
            const int heading = grid->fontMetrics().horizontalAdvance(CellText(grid, column, 0)) + 12;
            grid->setColumnWidth(column, std::max(column == 0 ? 60 : 167, heading));
            width += grid->columnWidth(column);
        }
        grid->setFixedSize(width, grid->rowCount() * 18 + 2 * grid->frameWidth());
    }
}

// ---- model and work mode ----

bool TformPlcController::OfficeMode() const
{
    const TOptionsStorage *options = Services().Options();
    return options && options->OfficeMode;
}

void TformPlcController::ClearHooks()
{
    if (!FDevice)
        return;
    ClearViewHooks(*FDevice);
}

void TformPlcController::SetDevice(std::shared_ptr<TDevice> device)
{
    // Runs inside the identification reply: no event processing here.
    Updater->stop();
    ClearHooks();
    const std::shared_ptr<TDevice> previous = FDevice;
    FDevice = std::dynamic_pointer_cast<TDevicePlcController>(device);
    if (!FDevice)
        return;
    QPointer<TformPlcController> self(this);
    FDevice->OnMonitoring = [self] { if (self) self->ShowMonitoring(); };
    FDevice->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    FDevice->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };

    ApplyWorkMode();
    // A model on a new link has none of its configuration and adjustment values yet: their fields
    // show that until a read answers.
    if (UnknownValue::NewOnLink(previous.get(), *FDevice)) {
        UpdateConfigurationView();
        UpdateCalibrationView();
    }
    FDevice->RequestConfiguration();
    if (OfficeMode() && FDevice->WorkMode == WorkModeAdjustment)
        FDevice->RequestCalibration();
    Updater->start();
}

void TformPlcController::ApplyWorkMode()
{
    const bool editable = IsConfigurable(FDevice.get());
    btnWriteConfig->setEnabled(editable);
    PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration),
                                OfficeMode() && FDevice->WorkMode == WorkModeAdjustment);
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        for (const char *prefix : {"edScalerMinAI", "edScalerMaxAI"})
            if (auto *edit = findChild<QLineEdit *>(Numbered(prefix, n)))
                edit->setReadOnly(!editable);
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n)))
            mode->setEnabled(editable);
    }
}

void TformPlcController::UpdaterTimer()
{
    if (!FDevice)
        return;
    QWidget *page = PageControl1->currentWidget();
    if (page == tsMonitoring || page == tsCalibration)
        FDevice->RequestMonitoring();
}

// ---- monitoring ----

void TformPlcController::SetLamp(const QString &name, bool &shown, bool green)
{
    if (shown == green)
        return;
    if (auto *lamp = findChild<QLabel *>(name)) {
        lamp->setPixmap(green ? FCircleGreen : FCircleRed);
        shown = green;
    }
}

void TformPlcController::SetDiLamp(int index, bool on)
{
    if (index >= 0 && index < TDevicePlcController::DiCount)
        SetLamp(Numbered("imgDi", index + 1), FShownDi[size_t(index)], on);
}

void TformPlcController::SetDoLamp(int index, bool on)
{
    if (index >= 0 && index < TDevicePlcController::DoCount)
        SetLamp(Numbered("imgDo", index + 1), FShownDo[size_t(index)], on);
}

void TformPlcController::SetAiBadLamp(int index, bool outOfRange)
{
    // The remembered state is "in range" (green); every lamp starts red.
    if (index >= 0 && index < TDevicePlcController::AiCount)
        SetLamp(Numbered("imgAiIsBad", index + 1), FShownAiBad[size_t(index)], !outOfRange);
}

void TformPlcController::ShowAiMeasured(int index, float value)
{
    if (auto *edit = findChild<QLineEdit *>(Numbered("edAiValueMeasured", index + 1)))
        edit->setText(UiFixedText(double(value), 4));
}

void TformPlcController::ShowAiScaled(int index, float value)
{
    if (auto *edit = findChild<QLineEdit *>(Numbered("edAiValueScaled", index + 1)))
        edit->setText(UiFixedText(double(value), 4));
}

void TformPlcController::ShowAo(int index, float value)
{
    auto *edit = findChild<QLineEdit *>(Numbered("edAo", index + 1));
    if (edit && !edit->hasFocus())
        edit->setText(UiFixedText(double(value), 4));
}

void TformPlcController::ShowMonitoring()
{
    if (!FDevice)
        return;
    for (int i = 0; i < TDevicePlcController::AiCount; ++i) {
        const TPlcAnalogInput &input = FDevice->AnalogInputs[size_t(i)];
        ShowAiMeasured(i, input.ValueMeasured);
        ShowAiScaled(i, input.ValueScaled);
        SetAiBadLamp(i, input.IsOutOfRange != 0);
    }
    for (int k = 0; k < TDevicePlcController::AoCount; ++k)
        ShowAo(k, FDevice->AnalogOutputs[size_t(k)]);
    for (int i = 0; i < TDevicePlcController::DiCount; ++i)
        SetDiLamp(i, FDevice->DigitalInputs[size_t(i)]);
    for (int i = 0; i < TDevicePlcController::DoCount; ++i)
        SetDoLamp(i, FDevice->DigitalOutputs[size_t(i)]);
    const QDateTime clock = PlcDateTimeFromTimestamp(FDevice->DeviceTimestamp);
    if (!pickerDate->hasFocus())
        pickerDate->setDate(clock.date());
    if (!pickerTime->hasFocus())
        pickerTime->setTime(clock.time());
}

void TformPlcController::imgDo1Click(int index)
{
    if (!FDevice || index < 0 || index >= TDevicePlcController::DoCount)
        return;
    FDevice->DigitalOutputs[size_t(index)] = !FDevice->DigitalOutputs[size_t(index)];
    FDevice->WriteOutputs();
}

void TformPlcController::edAo1KeyDown(QLineEdit *edit)
{
    if (!FDevice)
        return;
    const int index = edit->property(TagProperty).toInt();
    const auto value = ParseUiSingle(edit->text());
    if (!value) {
        InvalidInput(BadFloatText);
        return;
    }
    FDevice->AnalogOutputs[size_t(index)] = *value;
    FDevice->WriteOutputs();
}

void TformPlcController::btnSyncTimestampClick()
{
    const QDateTime now = QDateTime::currentDateTime();
    WriteClock(now.date(), now.time());
}

void TformPlcController::pickerTimeKeyDown()
{
    WriteClock(pickerDate->date(), pickerTime->time());
}

void TformPlcController::WriteClock(const QDate &date, const QTime &time)
{
    if (!FDevice)
        return;
    const auto timestamp = PlcTimestampFromDateTime(date, time);
    if (!timestamp) {
        InvalidInput(QStringLiteral("Часы модуля принимают дату и время от %1 до %2.")
                         .arg(PlcTimestampMinimum().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                              PlcTimestampMaximum().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        return;
    }
    // Modification 3's model keeps this mark; its clock write clears it again at once.
    if (auto *modification3 = dynamic_cast<TDevicePlcM4 *>(FDevice.get()))
        modification3->OutputsPending = true;
    FDevice->DeviceTimestamp = *timestamp;
    FDevice->WriteTimestamp();
}

// ---- configuration ----

void TformPlcController::UpdateConfigurationView()
{
    ShowAiConfiguration();
}

void TformPlcController::ShowAiConfiguration()
{
    if (!FDevice)
        return;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const TPlcAnalogInputConfig &config = FDevice->AnalogInputConfigs[size_t(n - 1)];
        const bool modeGiven = UnknownValue::Known(*FDevice, Register("AIModes", n - 1));
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n)))
            UnknownValue::Show(mode, *FDevice, {Register("AIModes", n - 1)},
                               config.Mode < TDevicePlcController::ModeCount ? int(config.Mode) : -1);
        if (auto *edit = findChild<QLineEdit *>(Numbered("edScalerMinAI", n)))
            UnknownValue::Show(edit, *FDevice, {Register("AIScaleToMin", 2 * (n - 1)), 2}, UiFixedText(double(config.ScaleToMin), 4));
        if (auto *edit = findChild<QLineEdit *>(Numbered("edScalerMaxAI", n)))
            UnknownValue::Show(edit, *FDevice, {Register("AIScaleToMax", 2 * (n - 1)), 2}, UiFixedText(double(config.ScaleToMax), 4));
        // The unit follows a mode that is known.
        if (auto *units = findChild<QLabel *>(Numbered("lbAiUnits", n)); units && modeGiven)
            units->setText(config.Mode > 1 ? QStringLiteral("мА") : QStringLiteral("В"));
    }
}

bool TformPlcController::ApplyAiConfiguration()
{
    if (!FDevice)
        return false;
    const auto configs = ConfigurationFromView(false);
    if (configs)
        FDevice->AnalogInputConfigs = *configs;
    return configs.has_value();
}

std::optional<std::array<TPlcAnalogInputConfig, TDevicePlcController::AiCount>>
TformPlcController::ConfigurationFromView(bool keepShownModelValues)
{
    // Everything is read first: a bad field leaves the model as it was.
    auto configs = FDevice->AnalogInputConfigs;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        TPlcAnalogInputConfig &config = configs[size_t(n - 1)];
        if (auto *mode = findChild<QComboBox *>(Numbered("cbModeAI", n))) {
            if (mode->currentIndex() < 0) {
                InvalidInput(QStringLiteral("Не выбран режим измерения входа AI%1.").arg(n));
                return std::nullopt;
            }
            config.Mode = uint32_t(mode->currentIndex());
        }
        for (auto [prefix, field] : {std::pair{"edScalerMinAI", &config.ScaleToMin}, {"edScalerMaxAI", &config.ScaleToMax}}) {
            auto *edit = findChild<QLineEdit *>(Numbered(prefix, n));
            if (!edit)
                continue;
            const auto value = keepShownModelValues ? SavedSingle(edit->text(), *field, 4) : ParseUiSingle(edit->text());
            if (!value) {
                InvalidInput(BadFloatText);
                return std::nullopt;
            }
            *field = *value;
        }
    }
    return configs;
}

void TformPlcController::btnUpdateClick()
{
    if (FDevice)
        FDevice->RequestConfiguration();
}

void TformPlcController::btnWriteConfigClick()
{
    if (!FDevice || FWriter->IsRunning() || ConfigurationWriteRefused(*FDevice) || !ApplyAiConfiguration())
        return;
    StartBlockWrite([this, configs = FDevice->AnalogInputConfigs] { FDevice->AnalogInputConfigs = configs; },
                    [this] { return FDevice->WriteConfiguration(); }, [this] { FDevice->RequestConfiguration(); });
}

void TformPlcController::StartBlockWrite(std::function<void()> store, std::function<bool()> write,
                                         std::function<void()> reread)
{
    std::vector<TTimedWriteSequence::Step> steps{
        [this, store, write] {
            store();
            return FWriter->Writes(write);
        },
        [reread] {
            reread();
            return true;
        },
    };
    FWriter->Start(std::move(steps), {}, [this] { return GetDevice(); });
}

// ---- adjustment ----

void TformPlcController::UpdateCalibrationView()
{
    if (!FDevice)
        return;
    const TDevicePlcController &model = *FDevice;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const TPlcAnalogInputCalibration &c = model.AnalogInputCalibrations[size_t(n - 1)];
        UnknownValue::Show(Cell(sgCalibarationTableAi, 1, n), model, {Register("CalibrationAiCurrent", 2 * (n - 1)), 2},
                           UiFixedText(double(c.ValueCurrent), 5));
        UnknownValue::Show(Cell(sgCalibarationTableAi, 2, n), model, {Register("CalibrationAiVoltage", 2 * (n - 1)), 2},
                           UiFixedText(double(c.ValueVoltage), 5));
    }
    for (int k = 1; k <= TDevicePlcController::AoCount; ++k) {
        const TPlcAnalogOutputCalibration &c = model.AnalogOutputCalibrations[size_t(k - 1)];
        UnknownValue::Show(Cell(sgCalibarationTableAo, 1, k), model, {Register("CalibrationAoMin", k - 1)},
                           QString::number(c.ValueMin));
        UnknownValue::Show(Cell(sgCalibarationTableAo, 2, k), model, {Register("CalibrationAoMax", k - 1)},
                           QString::number(c.ValueMax));
    }
    UnknownValue::Show(edSerialNumber, model, {Register("CalibrationSerialNumber"), 2},
                       QString::number(model.CalibrationSerialNumber));
    ShowMacAddress();
}

void TformPlcController::ShowMacAddress()
{
    const TRegisterBlock words{Register("CalibrationMacAddress"), 3};
    edMacAddress->setInputMask(UnknownValue::Known(*FDevice, words.Address, words.Count) ? MacMask : QString());
    UnknownValue::Show(edMacAddress, *FDevice, words, PlcMacText(FDevice->MacAddress));
}

void TformPlcController::MacAddressEdited()
{
    if (!edMacAddress->inputMask().isEmpty())
        return;
    const QString typed = edMacAddress->text();
    const int at = edMacAddress->cursorPosition();
    edMacAddress->setInputMask(MacMask);
    edMacAddress->setText(typed);
    edMacAddress->setCursorPosition(at);
    // Nothing the mask took: the field is as unknown as before, once this edit has been heard
    // everywhere.
    if (!MacHasDigits(edMacAddress->text())) {
        QPointer<TformPlcController> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->FDevice && !MacHasDigits(self->edMacAddress->text()))
                self->ShowMacAddress();
        }, Qt::QueuedConnection);
    }
}

void TformPlcController::btnUpdateCalibrValsClick()
{
    if (FDevice)
        FDevice->RequestCalibration();
}

void TformPlcController::btnDefaultAiClick()
{
    for (int row = 1; row <= TDevicePlcController::AiCount; ++row)
        for (int column = 1; column <= 2; ++column)
            SetCell(sgCalibarationTableAi, column, row, QStringLiteral("1"));
}

void TformPlcController::btnDefaultAoClick()
{
    for (int row = 1; row <= TDevicePlcController::AoCount; ++row) {
        SetCell(sgCalibarationTableAo, 1, row, QStringLiteral("3000"));
        SetCell(sgCalibarationTableAo, 2, row, QStringLiteral("17000"));
    }
}

std::optional<TformPlcController::TCalibrationValues> TformPlcController::CalibrationFromView(bool keepShownModelValues)
{
    // Everything is read and range-checked first; nothing reaches the model before all of it read.
    const TDevicePlcController &model = *FDevice;
    TCalibrationValues values{model.AnalogInputCalibrations, model.AnalogOutputCalibrations,
                              model.CalibrationSerialNumber, model.MacAddress};
    const auto single = [keepShownModelValues](const QString &text, float shown) {
        return keepShownModelValues ? SavedSingle(text, shown, 5) : ParseUiSingle(text);
    };
    const auto integer = [keepShownModelValues](const QString &text, qint64 shown, qint64 max, qint64 &value) {
        if (keepShownModelValues && text == QString::number(shown)) {
            value = shown;
            return true;
        }
        return FieldCheck::ParseIntText(text, 0, max, value);
    };
    bool ok = true;
    for (int n = 1; ok && n <= TDevicePlcController::AiCount; ++n) {
        TPlcAnalogInputCalibration &input = values.Inputs[size_t(n - 1)];
        const auto current = single(CellText(sgCalibarationTableAi, 1, n), input.ValueCurrent);
        const auto voltage = single(CellText(sgCalibarationTableAi, 2, n), input.ValueVoltage);
        ok = current && voltage;
        if (ok)
            input = {*current, *voltage};
    }
    for (int k = 1; ok && k <= TDevicePlcController::AoCount; ++k) {
        TPlcAnalogOutputCalibration &output = values.Outputs[size_t(k - 1)];
        qint64 min = 0, max = 0;
        ok = integer(CellText(sgCalibarationTableAo, 1, k), output.ValueMin, 0xFFFF, min)
            && integer(CellText(sgCalibarationTableAo, 2, k), output.ValueMax, 0xFFFF, max);
        if (ok)
            output = {uint16_t(min), uint16_t(max)};
    }
    qint64 serial = 0;
    ok = ok && integer(edSerialNumber->text(), values.SerialNumber, 0xFFFFFFFFLL, serial);
    ok = ok && ParsePlcMacText(edMacAddress->text(), values.MacAddress);
    if (!ok) {
        InvalidInput(BadNumberText);
        return std::nullopt;
    }
    values.SerialNumber = uint32_t(serial);
    return values;
}

void TformPlcController::StoreCalibration(const TCalibrationValues &values)
{
    FDevice->AnalogInputCalibrations = values.Inputs;
    FDevice->AnalogOutputCalibrations = values.Outputs;
    FDevice->CalibrationSerialNumber = values.SerialNumber;
    FDevice->MacAddress = values.MacAddress;
}

bool TformPlcController::CalibrationWriteOutOfMode()
{
    // A loaded adjustment file shows its tab in any work mode; the module takes it in one only.
    if (!FDevice->Link || FDevice->WorkMode == WorkModeAdjustment)
        return false;
    const QString text = QStringLiteral("Данные регулировки записываются в модуль только в режиме регулировки (F11). "
                                        "Ничего не записано.");
    Services().AddToLog(text, LogColor::Red, false);
    ShowError(text);
    return true;
}

void TformPlcController::btnWriteCalibrValsClick()
{
    if (!FDevice || FWriter->IsRunning() || CalibrationWriteOutOfMode() || CalibrationWriteRefused(*FDevice))
        return;
    const auto values = CalibrationFromView(false);
    if (!values)
        return;
    const auto store = [this, values = *values] { StoreCalibration(values); };
    store();
    StartBlockWrite(store, [this] { return FDevice->WriteCalibration(); }, [this] { FDevice->RequestCalibration(); });
}

void TformPlcController::GridItemChanged(QTableWidget *grid, QTableWidgetItem *item)
{
    if (FColouring || !item || item->row() == 0 || item->column() == 0)
        return;
    FColouring = true;
    // A committed text that is no number becomes the channel's neutral value.
    const QString text = item->text();
    if (!text.isEmpty() && !ParseUiNumber(text))
        item->setText(grid == sgCalibarationTableAi ? QStringLiteral("1") : QStringLiteral("0"));
    item->setBackground(grid == sgCalibarationTableAi ? AiCellColor(item->text()) : AoCellColor(item->text()));
    FColouring = false;
}

void TformPlcController::ColourGrid(QTableWidget *grid)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            QTableWidgetItem *item = Cell(grid, column, row);
            if (row == 0 || column == 0) {
                item->setBackground(face);
                continue;
            }
            GridItemChanged(grid, item);
        }
}

// ---- field checks and keys ----

void TformPlcController::CheckFieldOnExit(QLineEdit *field)
{
    const bool integer = field == edSerialNumber && FVariant.SerialIntegerCheck;
    qint64 unused = 0;
    const bool good = integer ? FieldCheck::ParseIntText(field->text(), 0, 0xFFFFFFFFLL, unused)
                              : ParseUiNumber(field->text()).has_value();
    if (good)
        return;
    const QString rule = integer ? FieldCheck::IntegerRuleText() : NumberRuleText;
    // After the focus change has finished: the warning takes the focus back.
    QPointer<QLineEdit> guard(field);
    QMetaObject::invokeMethod(
        this, [guard, rule] { if (guard) FieldCheck::RejectField(guard, rule); }, Qt::QueuedConnection);
}

bool TformPlcController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (auto *lamp = qobject_cast<QLabel *>(watched); lamp && lamp->property(TagProperty).isValid()
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            imgDo1Click(lamp->property(TagProperty).toInt());
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (watched == edAo1 || watched == edAo2)) {
            edAo1KeyDown(static_cast<QLineEdit *>(watched));
            return true;
        }
        if (enter && (watched == pickerDate || watched == pickerTime)) {
            pickerTimeKeyDown();
            return true;
        }
        if (watched == edMacAddress && key->text().size() == 1) {
            const QChar c = key->text().at(0).toUpper();
            if (c >= u'G' && c <= u'Z')
                return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && !UnknownValue::Shown(edit) && (edit == edSerialNumber || edit->objectName().startsWith(u"edScaler")))
            CheckFieldOnExit(edit);
        break;
    }
    default:
        break;
    }
    return TDeviceForm::eventFilter(watched, event);
}

// ---- files and closing ----

void TformPlcController::InvalidInput(const QString &text)
{
    Services().MessageBox(this, QMessageBox::Warning, BadInputCaption, text, QMessageBox::Ok);
}

void TformPlcController::LoadFromFile(const TDeviceFile &file)
{
    if (!FDevice)
        return;
    const auto kind = DeviceFileKindOf(file.FileName());
    bool loaded = false;
    if (kind == TDeviceFileKind::Monitoring) {
        loaded = FDevice->LoadMonitoringFile(file);
        PageControl1->setCurrentWidget(tsMonitoring);
    } else if (kind == TDeviceFileKind::Configuration) {
        loaded = FDevice->LoadConfigurationFile(file);
        PageControl1->setCurrentWidget(tsConfig);
    } else if (kind == TDeviceFileKind::Calibration && OfficeMode()) {
        // Shown in any work mode; its "Записать" writes to a module in the adjustment mode only.
        PageControl1->setTabVisible(PageControl1->indexOf(tsCalibration), true);
        PageControl1->setCurrentWidget(tsCalibration);
        loaded = FDevice->LoadCalibrationFile(file);
    } else {
        RefuseLoad(file.FileName(), kind ? QStringLiteral("данные регулировки загружаются только в служебном режиме программы")
                                         : UnknownKindText());
        return;
    }
    if (loaded)
        ShowMonitoring();
    else
        ReportLoadFailure(*FDevice, file.FileName());
}

void TformPlcController::SaveToFile()
{
    if (!FDevice)
        return;
    QWidget *page = PageControl1->currentWidget();
    QString filter, suffix;
    TDeviceFileKind kind;
    if (page == tsMonitoring) {
        kind = TDeviceFileKind::Monitoring;
        suffix = QStringLiteral("zvval");
        filter = QStringLiteral("Файлы мониторинга устройств Zelvik *.zvval (*.zvval)");
    } else if (page == tsConfig) {
        kind = TDeviceFileKind::Configuration;
        suffix = QStringLiteral("zvconf");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else {
        kind = TDeviceFileKind::Calibration;
        suffix = QStringLiteral("zvcal");
        filter = QStringLiteral("Файлы калибровки устройств Zelvik *.zvcal (*.zvcal)");
    }
    // A file carries what the page shows and the user typed, and nothing the module never gave: that
    // is checked, and the fields read, before a name is asked.
    if (SaveRefused(kind, *FDevice) || !StoreView(kind, false))
        return;
    // No title of their own: the dialog keeps the platform's.
    const QString fileName = AskSaveFileName(QString(), filter, suffix, FLastSaveName, QStringLiteral("SaveDialog1"));
    // The model held once the dialog has closed: an identification may have replaced it meanwhile.
    if (fileName.isEmpty() || !FDevice || SaveRefused(kind, *FDevice) || !StoreView(kind, true))
        return;
    QString error;
    if (!FDevice->SaveFile(kind, fileName, &error))
        ShowSaveFailure(fileName, error);
}

bool TformPlcController::StoreView(TDeviceFileKind kind, bool store)
{
    switch (kind) {
    case TDeviceFileKind::Monitoring:
        // The readings as the model holds them; the page shows them rounded.
        return true;
    case TDeviceFileKind::Configuration:
        if (const auto configs = ConfigurationFromView(true)) {
            if (store)
                FDevice->AnalogInputConfigs = *configs;
            return true;
        }
        return false;
    case TDeviceFileKind::Calibration:
        if (const auto values = CalibrationFromView(true)) {
            if (store)
                StoreCalibration(*values);
            return true;
        }
        return false;
    }
    return false;
}

void TformPlcController::closeEvent(QCloseEvent *event)
{
    if (!ConfirmClose(QStringLiteral("Завершить работу с устройством?"), this)) {
        event->ignore();
        return;
    }
    Updater->stop();
    event->accept();
}
