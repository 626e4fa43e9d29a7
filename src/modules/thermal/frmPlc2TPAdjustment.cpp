// The adjustment tab of the thermal module window: coefficient pages, averaging, the cold-junction
// table, the factory number, collecting and uploading the pages of an adjustment file, and the
// save-all-pages shortcut.
#include "modules/thermal/frmPlc2TP.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "link/CommandSequence.h"
#include "modules/thermal/ThermalAutoAdjustment.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <optional>

const std::array<AdjustmentStep, AdjustmentStepCount> AdjustmentSteps{{
    {0, 0, 76}, {0, 0, 50}, {0, 0, 30}, {0, 0, 13},
    {1, 40, 1900}, {1, 18, 440}, {1, 10, 220}, {1, 10, 100}, {1, 1, 40}, {1, 2, 18}, {1, 40, 800},
}};

const std::array<double, 6> ColdJunctionPointTemperatures{-40.0, -20.0, 0.0, 25.0, 50.0, 70.0};

QColor CoefficientCellColour(int row, const QString &text)
{
    const auto value = ParseUiNumber(text);
    if (!value)
        return Qt::white;
    const double neutral = row % 2 ? 1.0 : 0.0;
    const double deviation = std::abs(*value - neutral) * 255.0;
    const int green = int(255.0 - std::min(deviation, 255.0));
    return QColor(255, green, green);
}

QColor ColdJunctionCellColour(int row, const QString &text)
{
    const auto value = ParseUiNumber(text);
    if (!value || row < 1 || row > 6)
        return Qt::white;
    return std::abs(*value - ColdJunctionPointTemperatures[size_t(row - 1)]) > 1.0 ? QColor(255, 0, 0) : QColor(Qt::white);
}

namespace {

// This window's balloon spells the rule correctly, unlike the other windows'.
const QString FactoryNumberRule = QStringLiteral("-Поле не может быть пустым   \n-Может содержать целые числа   \n");

// Paints a grid's cells from their text; painting never changes a text.
class TColourDelegate : public QStyledItemDelegate
{
public:
    using Colour = std::function<QColor(int row, const QString &text)>;
    TColourDelegate(Colour colour, QObject *parent) : QStyledItemDelegate(parent), FColour(std::move(colour)) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        const bool fixed = index.row() == 0 || index.column() == 0 || text.isEmpty();
        painter->fillRect(option.rect, fixed ? option.palette.button().color() : FColour(index.row(), text));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(fixed ? 3 : 2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }

private:
    Colour FColour;
};

QString CellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

void SetCell(QTableWidget *grid, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = grid->item(row, column))
        item->setText(text);
}

QTableWidget *MakeEditGrid(const QString &name, int rows, int columns, QWidget *parent)
{
    auto *grid = new QTableWidget(rows, columns, parent);
    grid->setObjectName(name);
    grid->setWordWrap(false);   // its delegate draws each text on one line
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->horizontalHeader()->setDefaultSectionSize(100);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->setTabKeyNavigation(true);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            auto *item = new QTableWidgetItem;
            if (r == 0 || c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            grid->setItem(r, c, item);
        }
    grid->setStyleSheet(QStringLiteral("QTableWidget { background-color: rgb(193, 255, 209); }"));
    return grid;
}

} // namespace

void TformPlc2TP::BuildAdjustmentTab()
{
    auto *stack = new QGridLayout(tsCalibration);
    auto *content = new QWidget(tsCalibration);
    stack->addWidget(content, 0, 0);
    auto *layout = new QHBoxLayout(content);

    // Left: the coefficient pages.
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Коэффициенты данного шага:"), content));
    lbShagView = new QLabel(QStringLiteral("ШАГ 1 из 11"), content);
    lbShagView->setObjectName(QStringLiteral("lbShagView"));
    lbShagView->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    lbShagView->setAlignment(Qt::AlignCenter);
    left->addWidget(lbShagView);
    auto *gridRow = new QHBoxLayout;
    sgCoefs = MakeEditGrid(QStringLiteral("sgCoefs"), 9, 2, content);
    sgCoefs->setFixedSize(205, 9 * 18 + 12);
    sgCoefs->setItemDelegate(new TColourDelegate(CoefficientCellColour, sgCoefs));
    SetCell(sgCoefs, 0, 0, QStringLiteral(" Вход"));
    SetCell(sgCoefs, 0, 1, QStringLiteral(" Параметр"));
    sgCoefs->installEventFilter(this);
    gridRow->addWidget(sgCoefs, 0, Qt::AlignTop);
    auto *calcButtons = new QVBoxLayout;
    calcButtons->setSpacing(0);
    calcButtons->addSpacing(19);
    for (int r = 1; r <= 8; ++r) {
        const bool k = r % 2;
        const QString name = QStringLiteral("btnCalc%1%2").arg(QChar(k ? u'K' : u'B')).arg((r + 1) / 2);
        auto *button = new QPushButton(k ? QStringLiteral("Рассчитать K") : QStringLiteral("Рассчитать B"), content);
        button->setObjectName(name);
        button->setFixedSize(110, 18);
        btnCalc[size_t(r - 1)] = button;
        calcButtons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, r] { btnCalcClick(r); });
    }
    calcButtons->addStretch();
    gridRow->addLayout(calcButtons);
    auto *liveLabels = new QGridLayout;
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        auto *title = new QLabel(QStringLiteral("КАН%1").arg(ch + 1), content);
        title->setStyleSheet(QStringLiteral("color: grey; font-size: 16pt; font-weight: bold"));
        auto *live = new QLabel(QStringLiteral("0 мВ, 0 Ом"), content);
        live->setObjectName(QStringLiteral("lbWCH%1").arg(ch + 1));
        live->setStyleSheet(QStringLiteral("color: white; background-color: blue; font-weight: bold"));
        live->setAlignment(Qt::AlignCenter);
        live->setMinimumWidth(160);
        live->installEventFilter(this);
        lbWCH[size_t(ch)] = live;
        liveLabels->addWidget(title, ch, 0);
        liveLabels->addWidget(live, ch, 1);
    }
    gridRow->addLayout(liveLabels);
    left->addLayout(gridRow);
    lbShagInfo = new QLabel(QStringLiteral("Описание шага"), content);
    lbShagInfo->setObjectName(QStringLiteral("lbShagInfo"));
    lbShagInfo->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    lbShagInfo->setWordWrap(true);
    left->addWidget(lbShagInfo);
    auto *stepButtons = new QHBoxLayout;
    btnApplyCoefOnCurrShag = new QPushButton(QStringLiteral("Применить показатели!"), content);
    btnApplyCoefOnCurrShag->setObjectName(QStringLiteral("btnApplyCoefOnCurrShag"));
    btnPreviosStep = new QPushButton(QStringLiteral("Предыдущий"), content);
    btnPreviosStep->setObjectName(QStringLiteral("btnPreviosStep"));
    btnNextStep = new QPushButton(QStringLiteral("Следующий"), content);
    btnNextStep->setObjectName(QStringLiteral("btnNextStep"));
    stepButtons->addWidget(btnApplyCoefOnCurrShag);
    stepButtons->addWidget(btnPreviosStep);
    stepButtons->addWidget(btnNextStep);
    stepButtons->addStretch();
    left->addLayout(stepButtons);
    auto *progress = new QHBoxLayout;
    lbProgress = new QLabel(QStringLiteral("Накопление статистики:"), content);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    lbProgress->hide();
    pbStatProgress = new QProgressBar(content);
    pbStatProgress->setObjectName(QStringLiteral("pbStatProgress"));
    pbStatProgress->hide();
    progress->addWidget(lbProgress);
    progress->addWidget(pbStatProgress);
    left->addLayout(progress);

    auto *numberRow = new QHBoxLayout;
    edDeviceFactoryNumber = AddFactoryNumberField(numberRow, content, FactoryNumberRule);
    numberRow->addStretch();
    left->addLayout(numberRow);
    auto *calibrationButtons = new QHBoxLayout;
    AddUpdateWriteButtons(calibrationButtons, content, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    btnRUNWizard = new QPushButton(QStringLiteral("Запустить автоматическую регулировку"), content);
    btnRUNWizard->setObjectName(QStringLiteral("btnRUNWizard"));
    calibrationButtons->insertWidget(2, btnRUNWizard);  // before the stretch
    left->addLayout(calibrationButtons);
    left->addStretch();
    layout->addLayout(left);

    // Right: the cold-junction table.
    auto *right = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Регулировка температуры свободных концов: "), content);
    title->setObjectName(QStringLiteral("Label7"));
    right->addWidget(title);
    sgThermalSpaiCal = MakeEditGrid(QStringLiteral("sgThermalSpaiCal"), 7, 3, content);
    sgThermalSpaiCal->setFixedSize(306, 7 * 18 + 10);
    sgThermalSpaiCal->setItemDelegate(new TColourDelegate(ColdJunctionCellColour, sgThermalSpaiCal));
    SetCell(sgThermalSpaiCal, 0, 0, QStringLiteral(" Точка замера"));
    SetCell(sgThermalSpaiCal, 0, 1, QStringLiteral(" Эталон °С"));
    SetCell(sgThermalSpaiCal, 0, 2, QStringLiteral(" Модуль °С"));
    right->addWidget(sgThermalSpaiCal);
    auto *instruction = new QLabel(
        QStringLiteral("Необходимо на каждой точке замера: выставить температуру в климатической камере, дождаться выхода "
                       "на температурный режим, записать показания эталона измерения температуры и температуры свободных "
                       "концов модуля."),
        content);
    instruction->setObjectName(QStringLiteral("Label9"));
    instruction->setWordWrap(true);
    right->addWidget(instruction);
    lbColdSpaiValCal = new QLabel(QStringLiteral("Темп. своб. кон.: <выделите ячейку таблицы>"), content);
    lbColdSpaiValCal->setObjectName(QStringLiteral("lbColdSpaiValCal"));
    lbColdSpaiValCal->setStyleSheet(QStringLiteral("color: white; background-color: blue; font-weight: bold"));
    lbColdSpaiValCal->setAlignment(Qt::AlignCenter);
    right->addWidget(lbColdSpaiValCal);
    btnApplyColdSpaiRegs = new QPushButton(QStringLiteral("Применить регулировку"), content);
    btnApplyColdSpaiRegs->setObjectName(QStringLiteral("btnApplyColdSpaiRegs"));
    right->addWidget(btnApplyColdSpaiRegs, 0, Qt::AlignLeft);
    right->addStretch();
    layout->addLayout(right);

    // The loading panel lies over the whole tab.
    pnLoadProc = new QWidget(tsCalibration);
    pnLoadProc->setObjectName(QStringLiteral("pnLoadProc"));
    pnLoadProc->setAutoFillBackground(true);
    pnLoadProc->setStyleSheet(QStringLiteral("#pnLoadProc { background-color: silver; }"));
    auto *panel = new QGridLayout(pnLoadProc);
    imSplash = new QLabel(pnLoadProc);
    imSplash->setObjectName(QStringLiteral("imSplash"));
    imSplash->setPixmap(Services().ilTabImages().Pixmap(TabImage::Adjustment, 128));
    imSplash->setAlignment(Qt::AlignCenter);
    lbProcStatus = new QLabel(QStringLiteral("..."), pnLoadProc);
    lbProcStatus->setObjectName(QStringLiteral("lbProcStatus"));
    lbProcStatus->setAlignment(Qt::AlignCenter);
    lbProcStatus->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 26pt"));
    panel->addWidget(imSplash, 0, 0);
    panel->addWidget(lbProcStatus, 0, 0);
    stack->addWidget(pnLoadProc, 0, 0);
    pnLoadProc->hide();

    connect(btnPreviosStep, &QPushButton::clicked, this, &TformPlc2TP::btnPreviosStepClick);
    connect(btnNextStep, &QPushButton::clicked, this, &TformPlc2TP::btnNextStepClick);
    connect(btnApplyCoefOnCurrShag, &QPushButton::clicked, this, &TformPlc2TP::btnApplyCoefOnCurrShagClick);
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2TP::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2TP::btnWriteCalibrValsClick);
    connect(btnApplyColdSpaiRegs, &QPushButton::clicked, this, &TformPlc2TP::btnApplyColdSpaiRegsClick);
}

// ---------------------------------------------------------------- steps and pages

void TformPlc2TP::ShowStep(int step)
{
    if (step < 0 || step >= AdjustmentStepCount)
        return;
    ShowStepTexts(step);
    if (!DeviceModel)
        return;
    // Until its own read answers, the step shows none of another page's values as its own.
    if (DeviceModel->Link && !PageRepliesIgnored)
        ShowPageUnread();
    DeviceModel->SelectCalibrationPage(step);
}

namespace {

// The words of the selected page that grid row r (1..8) shows.
TRegisterBlock PageRowWords(int row)
{
    return {uint16_t(TDevicePlc2TP::PageBlock().Address + 4 * (row - 1)), 4};
}

} // namespace

// Register 65 decides which page the words 66-97 hold, so the model's record of the words it was
// given cannot tell one page from another. The grid knows whether it shows the selected page as read:
// its cells are shown against a model that stands for that page, read (no link: every word known) or
// not (on the module's link, given nothing).
void TformPlc2TP::ShowPageCell(int row, const QString &text, bool read)
{
    QTableWidgetItem *cell = sgCoefs->item(row, 1);
    if (!cell)
        return;
    const TDevice page(read || !DeviceModel ? nullptr : DeviceModel->Link);
    UnknownValue::Show(cell, page, PageRowWords(row), text);
}

void TformPlc2TP::ShowPageUnread()
{
    for (int r = 1; r <= 8; ++r)
        ShowPageCell(r, QString(), false);
}

bool TformPlc2TP::PageWordsRefused()
{
    if (!DeviceModel)
        return false;
    const TDevice page(DeviceModel->Link);
    return WriteRefused(TDeviceFileKind::Calibration, page, {TDevicePlc2TP::PageBlock()});
}

void TformPlc2TP::ShowStepTexts(int step)
{
    lbShagView->setText(QStringLiteral("ШАГ %1 из %2").arg(step + 1).arg(AdjustmentStepCount));
    lbShagInfo->setText(TDevicePlc2TP::AdjustmentStepTexts().at(step));
}

void TformPlc2TP::PageFailed(const QString &reason)
{
    Services().AddToLog(reason, LogColor::Red, false);
    // The values shown are another page's: this step has none.
    if (DeviceModel && DeviceModel->PageSelectFailed() && !PageRepliesIgnored)
        ShowPageUnread();
}

void TformPlc2TP::ShowCalibrationPage()
{
    if (!DeviceModel || PageRepliesIgnored)
        return;
    for (int r = 1; r <= 8; ++r) {
        const double value = DeviceModel->PageValues[size_t(r - 1)];
        if (std::isfinite(value)) {
            ShowPageCell(r, UiFixedText(value, 6), true);
        } else {
            ShowPageCell(r, r % 2 ? QStringLiteral("1") : QStringLiteral("0"), true);
            Services().AddToLog(QStringLiteral("Исправлено неадекватное полученное значение, шаг %1, строка %2.")
                                    .arg(CurrentStep)
                                    .arg(r),
                                LogColor::Fuchsia, true);
        }
    }
}

// Pauses the button after a step change or an apply, the event loop running meanwhile.
void TformPlc2TP::LockButton(QPushButton *button)
{
    QPointer<QPushButton> guard(button);
    button->setEnabled(false);
    Services().Delay(StepLockMs);
    // The step buttons stay off while an averaging, an automatic adjustment or a page collection
    // holds the page; nothing else gives "Применить показатели!" back.
    const bool stepButton = button == btnPreviosStep || button == btnNextStep;
    if (guard && !(stepButton && (StepLocked() || FCollecting)))
        guard->setEnabled(true);
}

// A running averaging would put its result on another page; an automatic adjustment owns the step
// (and the page selected in the module) from its start to its end.
bool TformPlc2TP::StepLocked() const
{
    return CoefficientAveraging.Active || Adjustment->Running();
}

void TformPlc2TP::SetStepButtonsEnabled(bool enabled)
{
    btnPreviosStep->setEnabled(enabled);
    btnNextStep->setEnabled(enabled);
}

void TformPlc2TP::btnPreviosStepClick()
{
    if (CurrentStep <= 0 || StepLocked() || PageCommandRefused())
        return;
    ShowStep(--CurrentStep);
    LockButton(btnPreviosStep);
}

void TformPlc2TP::btnNextStepClick()
{
    if (CurrentStep >= AdjustmentStepCount - 1 || StepLocked() || PageCommandRefused())
        return;
    ShowStep(++CurrentStep);
    LockButton(btnNextStep);
}

namespace {

// The eight values of the grid, or the first bad row.
std::optional<std::array<double, 8>> GridPage(const QTableWidget *grid, int &badRow)
{
    std::array<double, 8> values{};
    for (int r = 1; r <= 8; ++r) {
        const auto value = ParseUiNumber(CellText(grid, r, 1));
        if (!value) {
            badRow = r;
            return std::nullopt;
        }
        values[size_t(r - 1)] = *value;
    }
    return values;
}

} // namespace

bool TformPlc2TP::ApplyStepCoefficients()
{
    if (!DeviceModel)
        return false;
    // The grid is written only into the page it shows, once the module has switched to it; and only
    // with values read from that page or typed.
    if (DeviceModel->Link && DeviceModel->SwitchedPage() != CurrentStep + 1) {
        ShowError(QStringLiteral("Страница калибровки %1 не получена из модуля: показатели не записаны!").arg(CurrentStep + 1));
        return false;
    }
    if (PageWordsRefused())
        return false;
    int bad = 0;
    const auto page = GridPage(sgCoefs, bad);
    if (!page) {
        sgCoefs->setCurrentCell(bad, 1);
        Inform(QStringLiteral("Некорректное число!"));
        return false;
    }
    std::copy(page->begin(), page->end(), DeviceModel->PageValues.begin());
    return DeviceModel->WriteCalibrationPage();
}

void TformPlc2TP::btnApplyCoefOnCurrShagClick()
{
    if (!PageCommandRefused() && ApplyStepCoefficients())
        LockButton(btnApplyCoefOnCurrShag);
}

void TformPlc2TP::btnCalcClick(int row)
{
    const int channel = (row + 1) / 2;
    if (row % 2) {
        StartCoefficientAveraging(1, uint8_t(channel - 1), row);
        return;
    }
    const auto k = ParseUiNumber(CellText(sgCoefs, row - 1, 1));
    const auto b = ParseUiNumber(CellText(sgCoefs, row, 1));
    if (!k || !b || *k != 1.0 || *b != 0.0) {
        Inform(QStringLiteral("Должно быть k = 1.0, b = 0. Укажите первоналачальные параметры верно! Затем нажмите "
                              "применить показания! и только потом опять расчет!"));
        return;
    }
    StartCoefficientAveraging(0, uint8_t(channel - 1), row);
}

void TformPlc2TP::StartCoefficientAveraging(uint8_t kind, uint8_t channel, int resultRow)
{
    if (channel >= ThermalChannelCount || resultRow < 1 || resultRow > 8 || CurrentStep < 0
        || CurrentStep >= AdjustmentStepCount)
        return;
    auto &a = CoefficientAveraging;
    a.Kind = kind;
    a.Channel = channel;
    a.ResultRow = resultRow;
    a.Count = 0;
    const AdjustmentStep &step = AdjustmentSteps[size_t(CurrentStep)];
    a.StepKind = step.Kind;
    a.OffsetReference = step.OffsetReference;
    a.PointReference = step.PointReference;
    a.Active = true;
    SetStepButtonsEnabled(false);
    lbProgress->show();
    pbStatProgress->setMaximum(AveragingSamples - 1);
    pbStatProgress->setValue(0);
    pbStatProgress->show();
}

void TformPlc2TP::AdvanceCoefficientAveraging()
{
    auto &a = CoefficientAveraging;
    if (!a.Active || !DeviceModel)
        return;
    if (a.Count < AveragingSamples) {
        // A refresh whose read of the signal the module refused holds an earlier poll's value (or
        // none at all): it is no sample, and the procedure's wait for one goes on.
        if (!DeviceModel->ReadForRefresh(a.StepKind == 1 ? TDevicePlc2TP::BlockResistance : TDevicePlc2TP::BlockVoltage))
            return;
        a.Samples[size_t(a.Count)] = a.StepKind == 1 ? DeviceModel->Resistance[a.Channel] : DeviceModel->Voltage[a.Channel];
        ++a.Count;
        pbStatProgress->setValue(std::min(pbStatProgress->value() + 1, pbStatProgress->maximum()));
        if (AveragingObserver)
            AveragingObserver(false);
        return;
    }
    EndCoefficientAveraging();
    double sum = 0;
    for (double sample : a.Samples)
        sum += sample;
    const double mean = sum / AveragingSamples;
    if (a.Kind == 1 && mean == 0.0) {
        // Posted: the refresh runs inside a link event.
        QMetaObject::invokeMethod(this, [this] {
            Inform(QStringLiteral("Среднее значение равно нулю. Нельзя расчитать коэфициент для НУЛЯ!"));
        }, Qt::QueuedConnection);
        return;
    }
    const double result = a.Kind == 1 ? a.PointReference / mean : a.OffsetReference - mean;
    SetCell(sgCoefs, a.ResultRow, 1, UiFixedText(result, 6));
    if (AveragingObserver)
        AveragingObserver(true);
}

void TformPlc2TP::EndCoefficientAveraging()
{
    CoefficientAveraging.Active = false;
    tsCalibration->setEnabled(true);
    lbProgress->hide();
    pbStatProgress->hide();
    SetStepButtonsEnabled(!StepLocked());
}

// ---------------------------------------------------------------- factory number, cold junction

void TformPlc2TP::UpdateCalibrationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2TP &m = *DeviceModel;
    // The number "Записать" sends back: unknown until the module's reply or a file gives it.
    const TRegisterBlock number{TDevice::RegSerialNumber, 2};
    if (UnknownValue::Known(m, number.Address, number.Count)) {
        UnknownValue::Show(edDeviceFactoryNumber, m, number, edDeviceFactoryNumber->text());
        ShowFactoryNumber(edDeviceFactoryNumber, m);
    } else {
        UnknownValue::Show(edDeviceFactoryNumber, m, number, QString());
        Services().ShowSerialNumber(m.SerialNumber);
    }
    ShowColdJunctionTable();
}

void TformPlc2TP::ShowColdJunctionTable()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2TP &m = *DeviceModel;
    const uint16_t table = TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdJunctionTable];
    // Element i (0..11) in registers table + 4i: the reference column, then the module's.
    for (int r = 1; r <= 6; ++r)
        for (int column = 1; column <= 2; ++column) {
            const size_t i = size_t((column - 1) * 6 + r - 1);
            if (QTableWidgetItem *cell = sgThermalSpaiCal->item(r, column))
                UnknownValue::Show(cell, m, {uint16_t(table + 4 * i), 4}, UiFixedText(m.ColdJunctionTable[i], 3));
        }
}

void TformPlc2TP::ShowColdJunctionTemperature()
{
    // The compensation temperature's reply calls this too, also before the cold-junction temperature
    // itself was read: the label keeps what it shows until a read gives that.
    const uint16_t temperature = TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdJunctionTemperature];
    if (!DeviceModel || ChannelLabelHovered || !UnknownValue::Known(*DeviceModel, temperature, 2))
        return;
    lbColdSpaiValCal->setText(QStringLiteral("Температура C.Х.С.: ") + UiFixedText(DeviceModel->ColdJunctionTemperature, 3));
}

std::optional<std::array<double, ColdJunctionTableSize>> TformPlc2TP::ColdJunctionTableFromGrid()
{
    std::array<double, ColdJunctionTableSize> table{};
    for (int column = 1; column <= 2; ++column)
        for (int r = 1; r <= 6; ++r) {
            const auto value = ParseUiNumber(CellText(sgThermalSpaiCal, r, column));
            if (!value) {
                sgThermalSpaiCal->setCurrentCell(r, column);
                Inform(QStringLiteral("Некорректное число!"));
                return std::nullopt;
            }
            table[size_t((column - 1) * 6 + r - 1)] = *value;
        }
    return table;
}

std::function<void()> TformPlc2TP::ReadSerialFromView()
{
    const std::optional<TThermalCalibration> values = CalibrationFromView();
    if (!values)
        return {};
    // Given to the model the window holds when the store runs.
    return [this, values = *values] {
        if (!DeviceModel)
            return;
        DeviceModel->ColdJunctionTable = values.ColdJunctionTable;
        DeviceModel->SerialNumberToWrite = values.SerialNumber;
    };
}

std::optional<TThermalCalibration> TformPlc2TP::CalibrationFromView()
{
    if (!DeviceModel)
        return std::nullopt;
    qint64 number = 0;
    if (!FieldCheck::ParseIntText(edDeviceFactoryNumber->text(), 0, 0xFFFFFFFFLL, number)) {
        FieldCheck::RejectField(edDeviceFactoryNumber, FactoryNumberRule);
        return std::nullopt;
    }
    const auto table = ColdJunctionTableFromGrid();
    if (!table)
        return std::nullopt;
    return TThermalCalibration{uint32_t(number), *table};
}

bool TformPlc2TP::StoreSerialFromView()
{
    const auto store = ReadSerialFromView();
    if (store)
        store();
    return bool(store);
}

void TformPlc2TP::SaveCollectedPages()
{
    if (!DeviceModel || SaveRefused(TDeviceFileKind::Calibration, *DeviceModel))
        return;
    if (const auto store = ReadSerialFromView())
        SaveDeviceFile(TDeviceFileKind::Calibration, [store] {
            store();
            return true;
        });
}

void TformPlc2TP::btnApplyColdSpaiRegsClick()
{
    const TRegisterBlock table{TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdJunctionTable],
                               TDevicePlc2TP::ColdJunctionTableRegisterCount};
    if (!DeviceModel || WriteRefused(TDeviceFileKind::Calibration, *DeviceModel, {table}))
        return;
    // The model takes the table once the module has acknowledged it.
    if (const auto grid = ColdJunctionTableFromGrid())
        DeviceModel->WriteColdJunctionTable(*grid);
}

void TformPlc2TP::btnUpdateCalibrValsClick()
{
    if (!DeviceModel || !DeviceModel->IsConnected())
        return;
    DeviceModel->RequestCalibration();
    // The step's page too when its values did not come: a page write needs them.
    if (DeviceModel->SelectedPage() != CurrentStep + 1 && !DeviceModel->PageReadsPending() && !PageRepliesIgnored
        && !StepLocked() && !ExchangeRunning())
        ShowStep(CurrentStep);
}

bool TformPlc2TP::AdjustmentStartRefused()
{
    if (!DeviceModel)
        return false;
    const UnknownValue::TMissing missing = UnknownValue::Missing(*DeviceModel, DeviceModel->CalibrationBlocks(), this);
    return UnreadRefused(TDeviceFileKind::Calibration, missing.Words,
                         missing.Typeable ? AdjustmentStartAgainText : AdjustmentStartReadAgainText);
}

void TformPlc2TP::btnWriteCalibrValsClick()
{
    if (!DeviceModel || RefusedWhileBusy(TBusy::Exchange) || ConfigWriter->IsRunning()
        || CalibrationWriteRefused(*DeviceModel))
        return;
    if (Ask(QStringLiteral("Записать калибровки?")) == QMessageBox::Ok)
        StartWriter(true);
}

// ---------------------------------------------------------------- collecting and uploading pages

// The panel covers the tab, which is off meanwhile: neither the mouse nor the keyboard reaches the
// buttons under it.
void TformPlc2TP::ShowLoadPanel(bool shown, const QString &text)
{
    if (!text.isEmpty())
        lbProcStatus->setText(text);
    pnLoadProc->setVisible(shown);
    tsCalibration->setEnabled(!shown);
    if (shown)
        pnLoadProc->raise();
}

void TformPlc2TP::UploadFinished(bool ok)
{
    ShowLoadPanel(false);
    ReportBusy();
    // After the model's message of the page that failed.
    if (!ok)
        QMetaObject::invokeMethod(this, [this] { ShowLoadFailure(); }, Qt::QueuedConnection);
    // Released after the model's own callback has returned.
    QMetaObject::invokeMethod(this, [this] {
        if (FUploadingModel && !FUploadingModel->UploadRunning())
            FUploadingModel.reset();
    }, Qt::QueuedConnection);
}

namespace {

// Starts what `start` starts, handing it the handler of its end, and waits for that end with the
// event loop running. No time-out of its own: every command ends within the link's own Timeout.
bool WaitForEnd(const std::function<bool(std::function<void(bool ok)>)> &start)
{
    struct TWait
    {
        std::optional<bool> Ended;
        QEventLoop *Loop = nullptr;
    };
    const auto wait = std::make_shared<TWait>();
    if (!start([wait](bool ok) {
            wait->Ended = ok;
            if (wait->Loop)
                wait->Loop->quit();
        }))
        return false;
    if (!wait->Ended) {
        QEventLoop loop;
        wait->Loop = &loop;
        loop.exec();
        wait->Loop = nullptr;
    }
    return wait->Ended.value_or(false);
}

} // namespace

bool TformPlc2TP::CollectPages()
{
    // Held: the reading is this model's, also if an identification replaces it meanwhile.
    const std::shared_ptr<TDevicePlc2TP> model = DeviceModel;
    if (!model || !model->Link) {
        ShowError(QStringLiteral("Нет связи с модулем!"));
        return false;
    }
    FCollecting = true;
    ReportBusy();
    ShowLoadPanel(true, QStringLiteral("Сохранение страницы 1 калибровок..."));
    const int saved = CurrentStep;
    struct TCollection
    {
        TCalibrationPageStore Pages;
        int Page = 1;
    };
    const auto collection = std::make_shared<TCollection>(TCollection{*CalibrationPageStore});
    const QPointer<TformPlc2TP> self(this);
    const bool ok = WaitForEnd([&](std::function<void(bool)> ended) {
        return model->ReadAllPages(
            [self, collection](int index) {
                collection->Page = index + 1;
                if (!self)
                    return;
                self->ShowLoadPanel(true, QStringLiteral("Сохранение страницы %1 калибровок...").arg(index + 1));
                self->CurrentStep = index;
                self->ShowStepTexts(index);
            },
            [collection, reader = model.get()](int index) {
                for (int k = 0; k < AdjustmentPageValueCount; ++k)
                    collection->Pages[size_t(index)][size_t(k)] = float(reader->PageValues[size_t(k)]);
            },
            std::move(ended));
    });
    if (!self)
        return false;
    CurrentStep = saved;
    ShowStep(saved);
    ShowLoadPanel(false);
    FCollecting = false;
    ReportBusy();
    if (!ok) {
        ShowError(QStringLiteral("Не удалось прочитать страницу калибровки %1 из модуля! Файл не сохранён.").arg(collection->Page));
        return false;
    }
    *CalibrationPageStore = collection->Pages;
    return true;
}

void TformPlc2TP::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F12 && Services().Options() && Services().Options()->OfficeMode) {
        const QRect main = window()->frameGeometry();
        const QPoint pointer = QCursor::pos();
        if (pointer.x() >= main.x() + main.width() - 100 && pointer.x() < main.x() + main.width()
            && pointer.y() >= main.y() && pointer.y() < main.y() + main.height() / 2)
            SaveAllPages();
    }
    TDeviceForm::keyPressEvent(event);
}

// Switches the module into the adjustment mode, collects the eleven pages, saves them and puts the
// step and the work mode back, whatever happened in between.
void TformPlc2TP::SaveAllPages()
{
    if (!DeviceModel || RefusedWhileBusy(TBusy::Recording) || !DeviceModel->Link)
        return;
    const int mode = DeviceModel->WorkMode;
    const int step = CurrentStep;
    const QPointer<TformPlc2TP> self(this);
    FSavingAll = true;
    ReportBusy();
    const std::shared_ptr<TDevicePlc2TP> before = DeviceModel;   // held: its address is not reused meanwhile
    // The pages are read only once the switch's identification has been answered; a switch the
    // module did not answer is logged and collects nothing.
    bool started = false;
    const bool switched = WaitForEnd([&](std::function<void(bool)> ended) {
        started = Services().WorkModeSwitch().Switch(
            *DeviceModel, WorkModeAdjustment, [ended](const TCommandSequence::TResult &result) { ended(result.Ok); });
        return started;
    });
    if (!self)
        return;
    if (started) {
        if (switched && AwaitAdjustmentModel(before)) {
            // The new model has put the window on step 0; the collection returns to the step of the start.
            CurrentStep = step;
            if (CollectPages())
                SaveCollectedPages();
        }
        if (!self)
            return;
        if (DeviceModel)
            Services().WorkModeSwitch().Switch(*DeviceModel, uint16_t(mode));
    }
    FSavingAll = false;
    ReportBusy();
}

bool TformPlc2TP::AwaitAdjustmentModel(const std::shared_ptr<TDevicePlc2TP> &before)
{
    // The switch's identification has brought a fresh model in the adjustment mode; the cold-junction
    // table and the factory number are read behind it.
    TCommandSequence reads;
    reads.Read(TDevicePlc2TP::RegisterAddresses[TDevicePlc2TP::BlockColdJunctionTable],
               TDevicePlc2TP::ColdJunctionTableRegisterCount)
        .Read(TDevicePlc2TP::RegSerialNumber, 2);
    const QPointer<TformPlc2TP> self(this);
    const bool read = WaitForEnd([&](std::function<void(bool)> ended) {
        return reads.Start(before->Link, [ended](const TCommandSequence::TResult &result) { ended(result.Ok); });
    });
    if (!self)
        return false;
    if (!DeviceModel || DeviceModel == before || DeviceModel->WorkMode != WorkModeAdjustment) {
        ShowError(QStringLiteral("Модуль не перешёл в режим регулировки!"));
        return false;
    }
    if (!read) {
        ShowError(QStringLiteral("Не удалось прочитать данные регулировки из модуля! Файл не сохранён."));
        return false;
    }
    return true;
}
