// The adjustment tab: the calibration table coloured by deviation, the factory number, the reset to
// defaults, and the manual coefficient calculator.
#include "modules/analog_input/frmPlc2AI8.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "platform/FieldCheck.h"
#include "platform/TextRoom.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The grid is the working copy of the calibration: UpdateCalibrationView fills it from the model,
// the reset and the calculator overwrite single cells or all of them, and TakeCalibrationFromGrid
// checks it and carries it back to the model. FormShow has to create the cell items before any of
// this runs. The calculator works in two stages: StartAccumulation arms it, then
// AccumulateCalculatorSample collects readings as monitoring replies arrive and turns their mean
// into a shift cell or a partial coefficient. Two partial coefficients are then averaged into a
// factor cell by btnRSFinalClick. Row 0 and column 0 hold headings, columns 1 to 3 the factors and
// columns 4 to 6 the shifts, an order that several methods here rely on.
constexpr int GridColumns = 7;
const QColor TableColour(193, 255, 209);

// Paints each cell in the colour of its deviation; the text is drawn as it is, never changed.
class TCalibrationCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Replaces the base painting completely, so a selected cell gets no highlight; the dotted
    // frame of the focused cell is the only mark of the current position.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool fixed = index.row() == 0 || index.column() == 0;
        painter->fillRect(option.rect, CalibrationCellColor(index.column(), index.row(), text));
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect area = option.rect.adjusted(fixed ? 3 : 2, 2, -1, 0);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and
            // height, so the frame is shrunk to stay inside the cell.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }
};

} // namespace

QColor CalibrationCellColor(int column, int row, const QString &text, bool *valid)
{
    // Set before the early return below, so a heading or an empty cell reports true and only a
    // text that fails to parse reports false.
    if (valid)
        *valid = true;
    if (row < 1 || column < 1 || text.isEmpty())
        return QApplication::palette().color(QPalette::Button);
    const auto value = ParseUiNumber(text);
    if (!value) {
        if (valid)
            *valid = false;
        return QColor(255, 0, 0);
    }
    const double reference = column <= 3 ? 1.0 : 0.0;
    // The deviation is scaled so that 1.0 takes away all of the green and blue. A factor of 0.9
    // gives 25.5, and 255 - 25.5 is cut to 229, a pale pink (255, 229, 229); a shift of 0.5 gives
    // (255, 127, 127). The cap at 255 on the next line keeps the component from going negative.
    const double deviation = std::fabs(*value - reference) * 255.0;
    const int green = static_cast<int>(255.0 - std::min(deviation, 255.0));
    return QColor(255, green, green);
}

// Builds the widgets only. The table has its rows and columns here but no items; FormShow adds
// those.
void TformPlc2AI8::CreateCalibrationTab()
{
    auto *layout = new QVBoxLayout(tsCalibration);
    layout->addWidget(new QLabel(QStringLiteral("Калибровочная таблица:"), tsCalibration));
    sgCalibarationTable = new QTableWidget(ChannelCount + 1, GridColumns, tsCalibration);
    sgCalibarationTable->setObjectName(QStringLiteral("sgCalibarationTable"));
    sgCalibarationTable->horizontalHeader()->setVisible(false);
    sgCalibarationTable->verticalHeader()->setVisible(false);
    sgCalibarationTable->verticalHeader()->setDefaultSectionSize(18);
    sgCalibarationTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgCalibarationTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgCalibarationTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // A cell also opens for editing when it merely becomes current. The headings stay out of this
    // because FormShow gives their items no editable flag.
    sgCalibarationTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    sgCalibarationTable->setTabKeyNavigation(true);
    // The view does not take ownership of a delegate; the table passed as parent is what deletes
    // it.
    sgCalibarationTable->setItemDelegate(new TCalibrationCellDelegate(sgCalibarationTable));
    sgCalibarationTable->setWordWrap(false);   // the delegate draws each text on one line
    // Nine rows of 18 pixels take 162 of the height, and the column widths set in FormShow add up
    // to 58 + 5 * 145 + 128 = 911 of the width. With both scroll bars off, a change to either has
    // to keep the cells inside this size.
    sgCalibarationTable->setFixedSize(921, 174);
    QPalette palette = sgCalibarationTable->palette();
    // The delegate fills every cell itself, so this colour is left for the area that no cell
    // covers.
    palette.setColor(QPalette::Base, TableColour);
    sgCalibarationTable->setPalette(palette);
    layout->addWidget(sgCalibarationTable);

    auto *numberRow = new QHBoxLayout;
    edDeviceFactoryNumber = AddFactoryNumberField(numberRow, tsCalibration);
    btnDefault = new QPushButton(tsCalibration);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    btnDefault->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    btnDefault->setToolTip(QStringLiteral("Сбросить все коэфициенты в исходное значение"));
    numberRow->addWidget(btnDefault);
    AddUpdateWriteButtons(numberRow, tsCalibration, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    layout->addLayout(numberRow);

    // The order matters for the arithmetic: a factor is the reference divided by the mean reading,
    // so an offset still present in the readings would end up in the factor.
    auto *note = new QLabel(QStringLiteral(
        "Перед началом калибровки необходимо сбросить все коэфициенты в значение по умолчанию, затем обязательно "
        "записать в устройство! Первоначально необходимо рассчитать смещения по всем каналам по току и напряжению, "
        "а уже затем рассчитывать коэфициенты!"), tsCalibration);
    note->setObjectName(QStringLiteral("Label44"));
    note->setWordWrap(true);
    QPalette blue = note->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    note->setPalette(blue);
    layout->addWidget(note);

    layout->addWidget(CreateCalculator());
    auto *progressRow = new QHBoxLayout;
    Label41 = new QLabel(QStringLiteral("Накопление статистики:"), tsCalibration);
    Label41->setObjectName(QStringLiteral("Label41"));
    // The label and the bar stay hidden except during an accumulation. They sit outside gbCalibr,
    // which is disabled for that time, and so are not greyed with it.
    Label41->setVisible(false);
    pbStatProgress = new QProgressBar(tsCalibration);
    pbStatProgress->setObjectName(QStringLiteral("pbStatProgress"));
    pbStatProgress->setVisible(false);
    progressRow->addWidget(Label41);
    progressRow->addWidget(pbStatProgress, 1);
    layout->addLayout(progressRow);

    auto *procedureRow = new QHBoxLayout;
    btnRUNWizard = new QPushButton(QStringLiteral("Запустить автоматическую регулировку"), tsCalibration);
    btnRUNWizard->setObjectName(QStringLiteral("btnRUNWizard"));
    btnRUNAutoReport = new QPushButton(QStringLiteral("Запустить автоматическую поверку"), tsCalibration);
    btnRUNAutoReport->setObjectName(QStringLiteral("btnRUNAutoReport"));
    procedureRow->addWidget(btnRUNWizard);
    procedureRow->addWidget(btnRUNAutoReport);
    procedureRow->addStretch();
    layout->addLayout(procedureRow);
    layout->addStretch();

    connect(btnDefault, &QPushButton::clicked, this, &TformPlc2AI8::btnDefaultClick);
}

QWidget *TformPlc2AI8::CreateCalculator()
{
    gbCalibr = new QGroupBox(QStringLiteral("Авторасчёт коэффициентов "), tsCalibration);
    gbCalibr->setObjectName(QStringLiteral("gbCalibr"));
    auto *grid = new QGridLayout(gbCalibr);

    grid->addWidget(new QLabel(QStringLiteral("Канал AI:"), gbCalibr), 0, 0);
    auto *pnAIChSelect = new QWidget(gbCalibr);
    pnAIChSelect->setObjectName(QStringLiteral("pnAIChSelect"));
    auto *channels = new QHBoxLayout(pnAIChSelect);
    channels->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= ChannelCount; ++n) {
        auto *button = new QRadioButton(QStringLiteral("AI%1").arg(n), pnAIChSelect);
        button->setObjectName(QStringLiteral("rbAICh%1").arg(n));
        button->setChecked(n == 1);
        channels->addWidget(button);
        // The button names count from 1, while the handler and CalcChannel count from 0. The input
        // buttons need no group: they have a parent of their own, which makes them exclude one
        // another.
        connect(button, &QRadioButton::clicked, this, [this, n] { rbAICh1Click(n - 1); });
    }
    grid->addWidget(pnAIChSelect, 0, 1, 1, 4);

    grid->addWidget(new QLabel(QStringLiteral("Режим работы канала:"), gbCalibr), 1, 0);
    rbAIMesModeCurrent = new QRadioButton(QStringLiteral("Измерение тока"), gbCalibr);
    rbAIMesModeCurrent->setObjectName(QStringLiteral("rbAIMesModeCurrent"));
    rbAIMesModeCurrent->setChecked(true);
    rbAIMesModeVoltage = new QRadioButton(QStringLiteral("Измерение напряжения"), gbCalibr);
    rbAIMesModeVoltage->setObjectName(QStringLiteral("rbAIMesModeVoltage"));
    // The mode pair and the reference pair further down share gbCalibr as parent. Without a group
    // for each, all four buttons would exclude one another and choosing a mode would clear the
    // chosen reference.
    auto *modes = new QButtonGroup(gbCalibr);
    modes->addButton(rbAIMesModeCurrent);
    modes->addButton(rbAIMesModeVoltage);
    grid->addWidget(rbAIMesModeCurrent, 1, 1);
    grid->addWidget(rbAIMesModeVoltage, 1, 2);
    // The clicked signal also comes when the button already chosen is pressed again, which puts
    // the default references back and drops the partial coefficients. A setChecked from code does
    // neither.
    connect(rbAIMesModeCurrent, &QRadioButton::clicked, this, [this] { ChooseMeasuringMode(true); });
    connect(rbAIMesModeVoltage, &QRadioButton::clicked, this, [this] { ChooseMeasuringMode(false); });

    const auto edit = [this](const QString &name, bool readOnly) {
        auto *field = new QLineEdit(gbCalibr);
        field->setObjectName(name);
        field->setReadOnly(readOnly);
        if (!readOnly)
            WatchNumberField(field);
        return field;
    };
    auto *references = new QButtonGroup(gbCalibr);
    rbUpControlValue = new QRadioButton(QStringLiteral("→"), gbCalibr);
    rbUpControlValue->setObjectName(QStringLiteral("rbUpControlValue"));
    rbUpControlValue->setChecked(true);
    rbDownControlValue = new QRadioButton(QStringLiteral("→"), gbCalibr);
    rbDownControlValue->setObjectName(QStringLiteral("rbDownControlValue"));
    references->addButton(rbUpControlValue);
    references->addButton(rbDownControlValue);
    edUpControlValue = edit(QStringLiteral("edUpControlValue"), false);
    edDownControlValue = edit(QStringLiteral("edDownControlValue"), false);
    edUpControlRSCoef = edit(QStringLiteral("edUpControlRSCoef"), true);
    edDownControlRSCoef = edit(QStringLiteral("edDownControlRSCoef"), true);
    grid->addWidget(new QLabel(QStringLiteral("Верхнее контрольное значение:"), gbCalibr), 2, 0);
    grid->addWidget(rbUpControlValue, 2, 1);
    grid->addWidget(edUpControlValue, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("→"), gbCalibr), 2, 3);
    grid->addWidget(edUpControlRSCoef, 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("Нижнее контрольное значение:"), gbCalibr), 3, 0);
    grid->addWidget(rbDownControlValue, 3, 1);
    grid->addWidget(edDownControlValue, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("→"), gbCalibr), 3, 3);
    grid->addWidget(edDownControlRSCoef, 3, 4);

    btnRaschet = new QPushButton(QStringLiteral("Рассчитать выбранный вход"), gbCalibr);
    btnRaschet->setObjectName(QStringLiteral("btnRaschet"));
    btnRSFinal = new QPushButton(QStringLiteral("Рассчитать коэфициент"), gbCalibr);
    btnRSFinal->setObjectName(QStringLiteral("btnRSFinal"));
    // Stays off until both partial coefficients hold a value other than zero;
    // AccumulateCalculatorSample decides that.
    btnRSFinal->setEnabled(false);
    grid->addWidget(btnRaschet, 4, 2);
    grid->addWidget(btnRSFinal, 4, 4);

    grid->addWidget(new QLabel(QStringLiteral("Расчёт линейного смещения, опорное значение:"), gbCalibr), 5, 0, 1, 2);
    edShiftRef = edit(QStringLiteral("edShiftRef"), false);
    edShiftRef->setText(QStringLiteral("0"));
    grid->addWidget(edShiftRef, 5, 2);
    btnCalcShift = new QPushButton(QStringLiteral("Рассчитать смещение"), gbCalibr);
    btnCalcShift->setObjectName(QStringLiteral("btnCalcShift"));
    grid->addWidget(btnCalcShift, 5, 4);

    grid->addWidget(new QLabel(QStringLiteral("Текущее значение выбранного канала:"), gbCalibr), 6, 0, 1, 2);
    lbChannelPreview = new QLabel(QStringLiteral("0.0"), gbCalibr);
    lbChannelPreview->setObjectName(QStringLiteral("lbChannelPreview"));
    lbChannelPreview->setAutoFillBackground(true);
    QPalette preview = lbChannelPreview->palette();
    preview.setColor(QPalette::Window, Qt::blue);
    preview.setColor(QPalette::WindowText, Qt::white);
    lbChannelPreview->setPalette(preview);
    QFont bold = lbChannelPreview->font();
    bold.setBold(true);
    lbChannelPreview->setFont(bold);
    grid->addWidget(lbChannelPreview, 6, 2);

    connect(btnRaschet, &QPushButton::clicked, this, [this] { StartAccumulation(0); });
    connect(btnCalcShift, &QPushButton::clicked, this, [this] { StartAccumulation(1); });
    connect(btnRSFinal, &QPushButton::clicked, this, &TformPlc2AI8::btnRSFinalClick);
    return gbCalibr;
}

// Creates every item of the grid. The fill, the view update, the check and the calculator use
// item(row, column) without a null test, so this must run before them. Running it again replaces
// the items and brings the default texts back.
void TformPlc2AI8::FormShow()
{
    for (int i = 0; i < ChannelCount; ++i)
        UpdateRangeLabels(i, true, 0.0, 20.0);
    const QStringList headers{QStringLiteral(" Вход"), QStringLiteral(" Коэффициент по I"),
                              QStringLiteral(" Коэффициент по U > 0"), QStringLiteral(" Коэффициент по U < 0"),
                              QStringLiteral(" Смещение по I"), QStringLiteral(" Смещение по U [0;+]"),
                              QStringLiteral(" Смещение по U [-;+]")};
    for (int column = 0; column < GridColumns; ++column) {
        auto *item = new QTableWidgetItem(headers[column]);
        // Enabled alone, without the selectable and editable flags, keeps the headings from being
        // changed by the user.
        item->setFlags(Qt::ItemIsEnabled);
        sgCalibarationTable->setItem(0, column, item);
    }
    for (int row = 1; row <= ChannelCount; ++row) {
        auto *item = new QTableWidgetItem(QStringLiteral("AI%1").arg(row));
        item->setFlags(Qt::ItemIsEnabled);
        sgCalibarationTable->setItem(row, 0, item);
        for (int column = 1; column < GridColumns; ++column)
            sgCalibarationTable->setItem(row, column, new QTableWidgetItem);
    }
    FillDefaultCalibration();
    sgCalibarationTable->setColumnWidth(0, 58);
    for (int column = 1; column < GridColumns - 1; ++column)
        sgCalibarationTable->setColumnWidth(column, 145);
    sgCalibarationTable->setColumnWidth(GridColumns - 1, 128);
    GrowGridToTexts(sgCalibarationTable);
}

void TformPlc2AI8::FillDefaultCalibration()
{
    // These are the same references CalibrationCellColor measures from, so a freshly reset table
    // is white throughout. A change of the defaults has to be made in both places.
    for (int row = 1; row <= ChannelCount; ++row)
        for (int column = 1; column < GridColumns; ++column)
            sgCalibarationTable->item(row, column)->setText(column <= 3 ? QStringLiteral("1") : QStringLiteral("0"));
}

// Changes the grid texts only. The model keeps its coefficients until the grid is stored.
void TformPlc2AI8::btnDefaultClick()
{
    FillDefaultCalibration();
}

// Overwrites whatever the grid cells held, including values typed or calculated but not yet
// stored.
void TformPlc2AI8::UpdateCalibrationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI8 &m = *DeviceModel;
    const TAI8RegisterAddresses &r = m.RegisterAddresses;
    // This list and the values below run in parallel, in the order of grid columns 1 to 6.
    // Swapping entries in one of them would show a coefficient under another one's read state.
    const uint16_t blocks[] = {r.CurrentFactor, r.VoltageFactor, r.VoltageFactorMinus,
                               r.CurrentShift,  r.VoltageShift,  r.VoltageShiftMinus};
    for (int i = 0; i < ChannelCount; ++i) {
        const TAI8ChannelCalibration &c = m.ChannelCalibration[size_t(i)];
        const double values[] = {c.CurrentFactor, c.VoltageFactor, c.VoltageFactorMinus,
                                 c.CurrentShift, c.VoltageShift, c.VoltageShiftMinus};
        // Each coefficient takes four registers per input, so input AI3 (i = 2) is found at the
        // base address + 8 to + 11 and shown in grid row 3. The block goes along with the text so
        // that the cell can be shown as unknown when those registers were not read.
        for (int column = 1; column < GridColumns; ++column)
            UnknownValue::Show(sgCalibarationTable->item(i + 1, column), m,
                               {uint16_t(blocks[column - 1] + 4 * i), 4}, UiFixedText(values[column - 1], 6));
    }
    const TRegisterBlock number{TDevice::RegSerialNumber, 2};
    if (!UnknownValue::Known(m, number.Address, number.Count)) {
        // Registers 1-2 never read: the identification's number is not the number to write.
        UnknownValue::Show(edDeviceFactoryNumber, m, number, QString());
        // The identified number still goes to the window services for display, while the field
        // that a write would take its number from is shown as unknown.
        Services().ShowSerialNumber(m.SerialNumber);
        return;
    }
    // A file's number that differs is asked about; the field keeps what it shows until the answer.
    if (m.SerialNumberToWrite == m.SerialNumber)
        UnknownValue::Show(edDeviceFactoryNumber, m, number, QString::number(m.SerialNumberToWrite));
    // Reached whether the two numbers agree or not. When they differ, the field has not been
    // touched above and the matter is left to this call.
    ShowFactoryNumber(edDeviceFactoryNumber, m);
}

std::vector<TRegisterBlock> TformPlc2AI8::MissingFactoryNumber() const
{
    const TRegisterBlock number{TDevice::RegSerialNumber, 2};
    // Without a model or a link the answer is an empty list, so nothing is reported as missing.
    if (!DeviceModel || !DeviceModel->Link)
        return {};
    if (UnknownValue::Shown(edDeviceFactoryNumber))
        return {number};
    return UnknownValue::Missing(*DeviceModel, {number}, this).Words;
}

// The alternatives are tried in order and the first refusal ends the check, so the factory number
// is looked at only once the coefficients have passed. Without a model this returns false, meaning
// not refused; TakeCalibrationFromGrid is what turns that case down.
bool TformPlc2AI8::AdjustmentWriteRefused()
{
    return DeviceModel
        && (CalibrationWriteRefused(*DeviceModel)
            || UnreadRefused(TDeviceFileKind::Calibration, MissingFactoryNumber(), TypeOrWriteAgainText));
}

// Goes row by row and stops at the first cell that does not parse, so the user is told of one
// error at a time.
bool TformPlc2AI8::CheckCalibrationGrid(bool withFactoryNumber)
{
    for (int row = 1; row <= ChannelCount; ++row)
        for (int column = 1; column < GridColumns; ++column) {
            QTableWidgetItem *item = sgCalibarationTable->item(row, column);
            if (ParseUiNumber(item->text()))
                continue;
            // Made current before the box opens, so that the box refers to a cell the user can see
            // marked.
            sgCalibarationTable->setCurrentItem(item);
            Services().MessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Ошибка"),
                                  QStringLiteral("Некорректное число!"), QMessageBox::Ok);
            return false;
        }
    qint64 number = 0;
    // The field is not examined at all when the number is left out. Otherwise it must fit the 32
    // bits of its two registers, 0 to 4294967295. The parsed value is dropped here;
    // TakeCalibrationFromGrid reads the field again.
    return !withFactoryNumber || FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number);
}

// Checking and storing are separate steps: an empty function means that something was rejected,
// and the model is then left untouched.
bool TformPlc2AI8::StoreCalibrationFromGrid()
{
    const std::function<void()> store = TakeCalibrationFromGrid();
    if (store)
        store();
    return bool(store);
}

// Takes a checked snapshot of the controls and returns a function that stores it, so the store can
// run later than the check. Edits made to the grid in between do not reach the model through that
// function.
std::function<void()> TformPlc2AI8::TakeCalibrationFromGrid()
{
    // Nothing is taken while a cell or the factory number does not hold a number. A factory number
    // never read is left out (only a save gets here with it).
    const bool withNumber = !UnknownValue::Shown(edDeviceFactoryNumber);
    if (!DeviceModel || !CheckCalibrationGrid(withNumber))
        return {};
    std::array<TAI8ChannelCalibration, ChannelCount> calibration{};
    for (int i = 0; i < ChannelCount; ++i) {
        // The parse result is dereferenced without a test because CheckCalibrationGrid has just
        // accepted every one of these cells.
        const auto cell = [this, i](int column) { return *ParseUiNumber(sgCalibarationTable->item(i + 1, column)->text()); };
        // Filled by position: columns 1 to 6 must match the member order of
        // TAI8ChannelCalibration, the same order of coefficients that UpdateCalibrationView shows.
        calibration[size_t(i)] = {cell(1), cell(2), cell(3), cell(4), cell(5), cell(6)};
    }
    // The conversion gives 0 for a text that is no number. That does not reach the model, since
    // the value is used only with withNumber, when the field has passed the range check.
    const uint32_t number = edDeviceFactoryNumber->text().trimmed().toUInt();
    // The values are captured by copy, but the window by plain pointer, so it has to outlive the
    // returned function. The model is tested again because it may have been taken away since the
    // check.
    return [this, calibration, withNumber, number] {
        if (!DeviceModel)
            return;
        DeviceModel->ChannelCalibration = calibration;
        if (withNumber)
            DeviceModel->SerialNumberToWrite = number;
    };
}

// ---- calculator ----

void TformPlc2AI8::ResetPartialCoefficients()
{
    // Zero stands for "not calculated yet": the final button is enabled only when both fields
    // differ from it.
    edUpControlRSCoef->setText(UiFixedText(0.0, 6));
    edDownControlRSCoef->setText(UiFixedText(0.0, 6));
    btnRSFinal->setEnabled(false);
}

// Serves all eight input buttons. Partial coefficients belong to the input they were measured on,
// so they are dropped before the channel changes; otherwise one input's values could be averaged
// into another's row.
void TformPlc2AI8::rbAICh1Click(int channel)
{
    ResetPartialCoefficients();
    CalcChannel = static_cast<uint8_t>(channel);
}

// Fills in starting references, 20 and 4 for current or 5 and 1 for voltage, which the user may
// overwrite. Earlier partial coefficients were found in the other mode and are cleared.
void TformPlc2AI8::ChooseMeasuringMode(bool current)
{
    edUpControlValue->setText(UiFixedText(current ? 20.0 : 5.0, 6));
    edDownControlValue->setText(UiFixedText(current ? 4.0 : 1.0, 6));
    ResetPartialCoefficients();
}

// Only arms the calculator; the samples arrive later through AccumulateCalculatorSample. A start
// during a running accumulation is ignored. A coefficient needs no input mode here, as
// btnRSFinalClick picks its column from the mode button and the lower reference.
void TformPlc2AI8::StartAccumulation(uint8_t kind)
{
    if (CalcAccumulating)
        return;
    // A voltage shift goes into the column of the input's mode: a mode never read would choose it blindly.
    if (kind == 1 && !rbAIMesModeCurrent->isChecked() && DeviceModel && DeviceModel->Link
        && UnreadRefused(TDeviceFileKind::Configuration,
                        DeviceModel->Unread({TRegisterBlock{uint16_t(DeviceModel->RegisterAddresses.Mode + CalcChannel)}}),
                        QStringLiteral("Столбец смещения по напряжению выбирается по режиму входа: нажмите «Обновить» "
                                       "на странице «Конфигурация» и повторите расчёт.")))
        return;
    // Keeps the user from changing the input, the mode or the references while samples gathered
    // under the earlier choice are being collected.
    gbCalibr->setEnabled(false);
    Label41->setVisible(true);
    // The bar starts at 0 and moves by one per sample, so it is full at 39 after the 39th. The
    // 40th step lies outside the range, and QProgressBar ignores it.
    pbStatProgress->setRange(0, CalcSampleTotal - 1);
    pbStatProgress->setValue(0);
    pbStatProgress->setVisible(true);
    CalcSampleCount = 0;
    CalcKind = kind;
    CalcAccumulating = true;
}

// Ends a run, finished or broken off. CalcSamples and CalcKind are left as they are, because
// AccumulateCalculatorSample still works with them after this call.
void TformPlc2AI8::EndAccumulation()
{
    CalcSampleCount = 0;
    CalcAccumulating = false;
    Label41->setVisible(false);
    pbStatProgress->setVisible(false);
    // While a write cycle runs, the calculator stays disabled even though the accumulation is
    // over.
    gbCalibr->setEnabled(!IsWriting());
}

// Takes one reading of the chosen input per call and does the calculation on the last one. At one
// sample per 250 ms poll, the 40 samples take about 10 seconds.
void TformPlc2AI8::AccumulateCalculatorSample()
{
    if (!CalcAccumulating || !DeviceModel)
        return;
    const double sample = double(DeviceModel->ChannelValues[CalcChannel].ValueMeasured);
    // Runs inside the monitoring reply: every message below is posted until that has returned.
    QPointer<TformPlc2AI8> self(this);
    // The window may be gone by the time the posted call runs, so the lambda holds a QPointer and
    // tests it first. The code after each use goes on at once, without waiting for the user.
    const auto tell = [self](const QString &text) {
        QMetaObject::invokeMethod(self, [self, text] {
            if (self)
                self->Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                            text, QMessageBox::Ok);
        }, Qt::QueuedConnection);
    };
    // One infinite or not-a-number reading would spoil the whole mean, so it ends the run and the
    // samples gathered so far are not used.
    if (!std::isfinite(sample)) {
        EndAccumulation();
        tell(QStringLiteral("Получено нечисловое значение. Расчет невозможен!"));
        return;
    }
    CalcSamples[CalcSampleCount++] = sample;
    pbStatProgress->setValue(pbStatProgress->value() + 1);
    if (CalcSampleCount < CalcSampleTotal)
        return;
    // Done before the checks below, so that each of their early returns leaves the accumulation
    // closed and the progress bar hidden.
    EndAccumulation();

    // A shift has a reference field of its own; a coefficient uses the field whose arrow button is
    // chosen.
    QLineEdit *referenceField = CalcKind == 1 ? edShiftRef : rbUpControlValue->isChecked() ? edUpControlValue
                                                                                            : edDownControlValue;
    const auto reference = ParseUiNumber(referenceField->text());
    if (!reference) {
        tell(QStringLiteral("Некорректное число!"));
        return;
    }
    long double sum = 0;
    for (double s : CalcSamples)
        sum += s;
    const double mean = static_cast<double>(sum / CalcSampleTotal);

    // A partial coefficient is the reference divided by the mean: 20 against a mean of 19.8 gives
    // 1.010101. It goes into the field beside the reference it was measured at, so the user runs
    // this once for each of the two.
    if (CalcKind == 0) {
        if (mean == 0.0) {
            tell(QStringLiteral("Среднее накопленное равно нулю. Расчет невозможен!"));
            return;
        }
        (rbUpControlValue->isChecked() ? edUpControlRSCoef : edDownControlRSCoef)
            ->setText(UiFixedText(*reference / mean, 6));
    } else {
        int column = 4;
        if (!rbAIMesModeCurrent->isChecked()) {
            // The button tells current from voltage, but the choice between the two voltage shift
            // columns comes from the input's mode in the model: modes 2 and 3 use column 6, headed
            // [-;+], the others column 5, headed [0;+].
            const int mode = DeviceModel->ChannelConfig[CalcChannel].Mode;
            column = mode == 2 || mode == 3 ? 6 : 5;
        }
        // The shift is the reference minus the mean: 0 against a mean of 0.012 gives -0.012000. It
        // replaces the cell's text and is not added to the value that stood there.
        sgCalibarationTable->item(CalcChannel + 1, column)->setText(UiFixedText(*reference - mean, 6));
    }
    const auto up = ParseUiNumber(edUpControlRSCoef->text());
    const auto down = ParseUiNumber(edDownControlRSCoef->text());
    // The fields are read back as text with six decimals, so a ratio that rounds to 0.000000, such
    // as one from a reference of 0, counts as not calculated.
    btnRSFinal->setEnabled(up && down && *up != 0.0 && *down != 0.0);
}

// Joins the two partial coefficients into the factor of the chosen input. Like the shift, it lands
// in the grid only and still has to be stored or written.
void TformPlc2AI8::btnRSFinalClick()
{
    const auto up = ParseUiNumber(edUpControlRSCoef->text());
    const auto down = ParseUiNumber(edDownControlRSCoef->text());
    const auto lower = ParseUiNumber(edDownControlValue->text());
    if (!up || !down) {
        Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                              QStringLiteral("Некорректное число!"), QMessageBox::Ok);
        return;
    }
    // The lower reference is needed just for its sign, which selects the column below.
    if (!lower) {
        FieldCheck::RejectField(edDownControlValue, QStringLiteral("-Поле не может быть пустым   \n"
                                                                   "-Может содеражть целые числа   \n"
                                                                   "-Может содержать дробные числа   \n"));
        return;
    }
    // The plain mean of both points: 1.010000 and 1.006000 give 1.008000.
    const double k = (*up + *down) * 0.5;
    // In voltage mode a lower reference of 1 selects column 2, the factor for U > 0, and one of -5
    // selects column 3, the factor for U < 0.
    const int column = *lower >= 0.0 ? (rbAIMesModeCurrent->isChecked() ? 1 : 2) : 3;
    sgCalibarationTable->item(CalcChannel + 1, column)->setText(UiFixedText(k, 6));
    // The partial coefficients stay visible in their fields, but the button comes back only after
    // another accumulation has finished.
    btnRSFinal->setEnabled(false);
}
