/*
 * Builds the window of a current-output module and runs its two-point calibration. Readings typed
 * in one grid become coefficients and offsets in the other, and a checked store then moves them
 * into the model before they are written to the module. Selecting a reading cell drives its output
 * to 4 or 20 mA through CommandWriter; FDrive records how far that drive has got, and N1Click
 * computes from a reading once it is taken. Both the drive and the write of N1Click use
 * CommandWriter, so a cell selected while it runs waits in FDriveAgain until CommandWriterEnded
 * picks it up.
 */
#include "modules/analog_output/frmPlc2AO4.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "modules/analog_output/DevicePlc2AO4.h"
#include "platform/FieldCheck.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

// Set by the constructor to the newest window; QPointer turns null by itself when that window is
// destroyed.
QPointer<TformPlc2AO4> formPlc2AO4;

namespace {

const QColor FocusedColour(193, 255, 209);
// Row 0 holds the headings, so the output with index i sits in row i + 1 of both grids.
constexpr int GridRows = 1 + TDevicePlc2AnalogOutput::OutputCount;

// Six decimals for a grid cell, without a signed zero: -0.0000001 rounds to "-0,000000" and is
// shown as "0,000000".
QString Fixed6(double value)
{
    const QString text = UiFixedText(value, 6);
    return text == QLatin1String("-0,000000") ? QStringLiteral("0,000000") : text;
}

// Draws the cells of the two calibration grids: fixed and empty cells in the button face, a data
// cell from white (its column's nominal value) to red (a deviation of 1 and more), a cell that is
// no number red, the selected cell light green with bold text. Painting never changes a text.
class TCalibrationGridDelegate : public QStyledItemDelegate
{
public:
    // The array is kept by reference, not copied, so it must outlive the delegate. The two arrays
    // passed in this file are static members of the window class.
    TCalibrationGridDelegate(const double (&nominal)[3], QObject *parent)
        : QStyledItemDelegate(parent), FNominal(nominal)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect rect = option.rect;
        const QString text = index.data().toString();
        painter->save();
        QFont font = option.font;
        // Tested before the selection, so a data cell with no text stays in the button face even
        // while it is selected. This branch returns early and therefore needs its own restore() to
        // match the save() above.
        if (index.row() == 0 || index.column() == 0 || text.isEmpty()) {
            painter->fillRect(rect, option.palette.color(QPalette::Button));
            painter->setPen(option.palette.color(QPalette::ButtonText));
            painter->drawText(rect.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
            painter->restore();
            return;
        }
        QColor fill;
        // The selection wins over the value: the deviation colour of a cell comes back once
        // another cell is selected.
        if (option.state & QStyle::State_Selected) {
            fill = FocusedColour;
            font.setBold(true);
        } else if (const auto value = ParseUiNumber(text.trimmed())) {
            // The deviation is scaled so that a difference of 1 uses up the whole colour range. A
            // reading of 4.5 in the 4 mA column gives 0.5 * 255 = 127.5, so green and blue become
            // 127 and the cell is half red; 5 or 3 gives 0 and full red. The clamp keeps the index
            // inside the three nominal values.
            const double deviation = std::fabs(*value - FNominal[std::clamp(index.column(), 0, 2)]) * 255.0;
            const int g = static_cast<int>(255.0 - std::min(deviation, 255.0));
            fill = QColor(255, g, g);
        } else {
            fill = QColor(255, 0, 0);
        }
        painter->fillRect(rect, fill);
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
        painter->restore();
    }

private:
    const double (&FNominal)[3];
};

// Makes a grid of one heading row and one row per output, with value1 and value2 as the starting
// texts of the two data columns. The headers list must have three entries, as it is indexed by
// column without a check.
QTableWidget *MakeGrid(const QString &name, const QStringList &headers, const QString &value1, const QString &value2,
                       const double (&nominal)[3], QWidget *parent)
{
    auto *grid = new QTableWidget(GridRows, 3, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                          | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setTabKeyNavigation(true);
    grid->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: rgb(193, 255, 209); }"));
    // A view does not take ownership of its delegate; the grid is passed as the parent so that the
    // delegate is deleted with it.
    grid->setItemDelegate(new TCalibrationGridDelegate(nominal, grid));
    grid->setWordWrap(false);   // the delegate draws each text on one line
    const int widths[] = {58, 145, 145};
    for (int c = 0; c < 3; ++c)
        grid->setColumnWidth(c, widths[c]);
    for (int r = 0; r < GridRows; ++r)
        grid->setRowHeight(r, 18);
    for (int r = 0; r < GridRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            QString text;
            if (r == 0)
                text = headers[c];
            else
                text = c == 0 ? QStringLiteral("AO%1").arg(r) : c == 1 ? value1 : value2;
            auto *item = new QTableWidgetItem(text);
            // Without the selectable and editable flags a heading or an output name can be neither
            // selected nor typed over.
            if (r == 0 || c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            // Every cell gets an item here, the fixed ones too. SetCell, ReadCalibration and
            // UpdateCalibrationView rely on this and use the items without a null check.
            grid->setItem(r, c, item);
        }
    }
    // The size is the sum of the column widths and row heights set above, plus the frame on both
    // sides and one pixel. With the scroll bars off, a change of a width or a height must be
    // repeated here or cells are cut off.
    grid->setFixedSize(58 + 145 + 145 + 2 * grid->frameWidth() + 1, GridRows * 18 + 2 * grid->frameWidth() + 1);
    return grid;
}

} // namespace

TformPlc2AO4::TformPlc2AO4(TWindowServices &services, QWidget *parent)
    : TformPlc2AnalogOutput(QStringLiteral("ЛОРК2-A2 AO-4"), TDevicePlc2AO4::DeviceId, 2, services, parent)
{
    formPlc2AO4 = this;

    // Monitoring: a temperature per output, the processor's below.
    for (int i = 0; i < OutputCount; ++i) {
        auto *label = new QLabel(tsMonitoring);
        label->setObjectName(QStringLiteral("LabelT%1").arg(i + 1));
        label->setMinimumWidth(90);
        MonitoringGrid()->addWidget(label, i, 3);
        LabelT[size_t(i)] = label;
    }
    // The processor's temperature goes in the row below the last output and spans the four
    // columns, the fourth being the one that holds the outputs' temperatures.
    LabelT_CPU = new QLabel(tsMonitoring);
    LabelT_CPU->setObjectName(QStringLiteral("LabelT_CPU"));
    MonitoringGrid()->addWidget(LabelT_CPU, OutputCount, 0, 1, 4);
    MonitoringLayout()->addStretch();

    // Configuration: the safe currents above the interface frame.
    ConfigurationLayout()->insertWidget(0, CreateSafeStates(QStringLiteral("мкА"), 0, 0xFFFF), 0, Qt::AlignLeft);

    // Adjustment: instructions, the readings, the computed coefficients.
    auto *page = new QHBoxLayout;
    auto *grids = new QVBoxLayout;
    grids->addWidget(new QLabel(QStringLiteral("Измеренные калибратором значения:"), tsCalibration));
    // The starting readings equal the nominal 4 and 20, and those of the grid below are 1 and 0,
    // so both grids begin as an identity calibration and are drawn white.
    sgCalibarationTable = MakeGrid(QStringLiteral("sgCalibarationTable"),
                                   {QStringLiteral(" Вход"), QStringLiteral(" 4 mA"), QStringLiteral(" 20 mA")},
                                   QStringLiteral("4"), QStringLiteral("20"), CalibrationNominal, tsCalibration);
    grids->addWidget(sgCalibarationTable);
    grids->addWidget(new QLabel(QStringLiteral("Рассчитанные коэффициенты:"), tsCalibration));
    sgCoefs = MakeGrid(QStringLiteral("sgCoefs"),
                       {QStringLiteral(" Вход"), QStringLiteral(" Коэффициент"), QStringLiteral(" Смещение")},
                       QStringLiteral("1"), QStringLiteral("0"), CoefsNominal, tsCalibration);
    grids->addWidget(sgCoefs);
    btnRecalc = new QPushButton(QStringLiteral("Пересчитать все!"), tsCalibration);
    btnRecalc->setObjectName(QStringLiteral("btnRecalc"));
    grids->addWidget(btnRecalc, 0, Qt::AlignLeft);
    grids->addStretch();
    page->addLayout(grids);
    auto *steps = new QVBoxLayout;
    const std::pair<const char *, QString> instructions[] = {
        {"Label6", QStringLiteral("1. В таблице \"Рассчитанные коэффициенты\" ввести в графу \"Коэффициент\" - \"1\", "
                                  "в графу \"Смещение\" - \"0\".")},
        {"Label7", QStringLiteral("2. Нажать \"Записать\".")},
        {"Label2", QStringLiteral("3. Установить 4 мА на нужном канале, щелкнув по ячейке. Ввести наблюдаемое значение.")},
        {"Label4", QStringLiteral("4. Установить 20 мА, щелкнув по ячейке. Ввести наблюдаемое значение.")},
        {"Label5", QStringLiteral("5. Нажать кнопку \"Раасчитать\". В таблице \"Рассчитанные коэффициенты\" появятся "
                                  "новые коэффициенты.")},
        {"Label8", QStringLiteral("6. Нажать кнопку \"Записать\".")},
    };
    for (const auto &[name, text] : instructions) {
        auto *label = new QLabel(text, tsCalibration);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        steps->addWidget(label);
    }
    steps->addStretch();
    page->addLayout(steps, 1);
    CalibrationLayout()->addLayout(page, 1);

    pmCalibr = new QMenu(this);
    pmCalibr->setObjectName(QStringLiteral("pmCalibr"));
    N1 = pmCalibr->addAction(QStringLiteral("Пересчитать смещение >"));
    N1->setObjectName(QStringLiteral("N1"));
    // Hidden until a reading cell has been selected, since the action works on that cell;
    // sgCalibarationTableSelectCell shows it and gives it the text for the cell's column.
    N1->setVisible(false);
    sgCalibarationTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgCalibarationTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (N1->isVisible())
            pmCalibr->popup(sgCalibarationTable->viewport()->mapToGlobal(point));
    });
    // A table without a current cell makes one current when the focus comes to it by a key or by the
    // program (Tab, the button a write disables): in this one that would drive an output the user
    // never chose. Its first reading is current from the start, as nobody's choice; a click on it
    // chooses it.
    sgCalibarationTable->setCurrentCell(1, 1);
    connect(N1, &QAction::triggered, this, &TformPlc2AO4::N1Click);
    connect(btnRecalc, &QPushButton::clicked, this, &TformPlc2AO4::btnRecalcClick);
    // Connected after setCurrentCell, so that making cell (1, 1) current at start does not reach
    // the slot and drive an output. The signal gives row before column, while the slot takes
    // column before row.
    connect(sgCalibarationTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { sgCalibarationTableSelectCell(column, row); });
    // A click on the selected cell drives its output again when the module did not take the drive
    // (a click that selects the cell finds its drive on its way); a click on a cell the table made
    // current by itself selects it.
    connect(sgCalibarationTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // On a click that moves the current cell, currentCellChanged has already stored the new
        // cell, so this comparison does not select it a second time. At first the stored cell is
        // (-1, -1), so a click on the cell that was current from the start is taken as a selection
        // here.
        if (QPoint(column, row) != SelectedCalibrationCell)
            sgCalibarationTableSelectCell(column, row);
        else if (FDrive == TDrive::None || FDrive == TDrive::Failed)
            DriveSelectedCell();
    });

    SetConfigurationEditable(false);
}

// The hooks are cleared here, while the object is still a TformPlc2AO4: a virtual call made from
// the base destructor would no longer reach this class's ClearModelHooks. The test of Model() is
// needed because ClearModelHooks uses the model unchecked.
TformPlc2AO4::~TformPlc2AO4()
{
    if (Model())
        ClearModelHooks();
}

// The cast is not checked at run time, so the model held by this window must be a TDevicePlc2AO4.
// Without a model the result is null, which callers have to test before they use it.
std::shared_ptr<TDevicePlc2AO4> TformPlc2AO4::AO4() const
{
    return std::static_pointer_cast<TDevicePlc2AO4>(Model());
}

void TformPlc2AO4::InstallModelHooks()
{
    // The hooks are stored in the model, which may outlive the window. They hold a QPointer rather
    // than this, so a call after the window's end does nothing.
    QPointer<TformPlc2AO4> self(this);
    AO4()->OnReadingsLoaded = [self] { if (self) self->ShowReadings(); };
    AO4()->OnSetOutput = [self](int channel) { if (self) self->SetPointWritten(channel); };
}

void TformPlc2AO4::ClearModelHooks()
{
    AO4()->OnReadingsLoaded = nullptr;
    AO4()->OnSetOutput = nullptr;
}

void TformPlc2AO4::SetPointWritten(int channel)
{
    // Channels count from 0 and table rows from 1: row 2 belongs to channel 1. Before a cell is
    // selected y is -1, which gives -2 and matches no channel. FDriving is set while
    // DriveSelectedCell sends its own set point, which must not cancel the drive it belongs to.
    if (FDriving || channel != SelectedCalibrationCell.y() - 1)
        return;
    // Set elsewhere (the monitoring tab, a values file): the output no longer has the cell's current,
    // and the cell is driven again before a reading is taken from it.
    ++FOtherSetPoints;
    // While the drive is still Pending the state is left alone; the count raised above lets the
    // end of the drive notice that another set point came after it.
    if (FDrive == TDrive::Taken)
        FDrive = TDrive::None;
}

void TformPlc2AO4::ModelReplaced()
{
    // The module may have started afresh: the selected cell's output is driven again before a
    // reading is taken from it.
    FDrive = TDrive::None;
    FDriveAgain = false;
}

void TformPlc2AO4::UpdateMonitoringView()
{
    TformPlc2AnalogOutput::UpdateMonitoringView();
    const auto model = AO4();
    if (!model)
        return;
    // The outputs' temperatures are in consecutive registers and the processor's follows them,
    // which is why OutputCount serves below both as its register offset and as its index in
    // TemperatureText.
    const uint16_t first = TDevicePlc2AO4::RegTemperatures;
    for (int i = 0; i < OutputCount; ++i)
        UnknownValue::Show(LabelT[size_t(i)], *model, {uint16_t(first + i)},
                           model->TemperatureText(i) + QStringLiteral(" °C"));
    UnknownValue::Show(LabelT_CPU, *model, {uint16_t(first + OutputCount)},
                       QStringLiteral("T CPU: ") + model->TemperatureText(OutputCount) + QStringLiteral(" °C"));
}

void TformPlc2AO4::UpdateConfigurationView()
{
    TformPlc2AnalogOutput::UpdateConfigurationView();
    const auto model = AO4();
    if (!model)
        return;
    // The safe-state block: the four safe currents, the timer switch, the time-out.
    const uint16_t safe = TDevicePlc2AO4::RegisterAddresses.SafeState;
    UnknownValue::Show(edDOTimeOut, *model, {uint16_t(safe + OutputCount + 1)}, QString::number(model->SafeTimeout));
    for (int i = 0; i < OutputCount; ++i)
        UnknownValue::Show(edSafeAO[size_t(i)], *model, {uint16_t(safe + i)}, QString::number(model->SafeCurrent[size_t(i)]));
    UnknownValue::Show(cbUseSafeDOTimer, *model, {uint16_t(safe + OutputCount)}, model->SafeTimerEnabled != 0);
}

// Works in two steps: the fields are checked and copied now, and the returned function puts the
// copies in the model later. An empty function means that a field was refused, and in that case
// nothing in the model has changed.
std::function<void()> TformPlc2AO4::ReadConfiguration(TReadFor use)
{
    TInterfaceSettings interface;
    if (!InterfaceOptions->ReadSettings(interface))
        return {};
    // A configuration file holds the interface alone.
    if (use == TReadFor::File)
        return [this, interface] {
            // The model is looked up again when the store runs, as it may have gone since the
            // fields were read.
            if (AO4())
                StoreInterface(interface);
        };
    std::array<uint16_t, OutputCount> safe{};
    for (int i = 0; i < OutputCount; ++i) {
        qint64 value = 0;
        // The range matches the register's 16 bits, so the cast below loses nothing.
        if (!FieldCheck::CheckIntField(edSafeAO[size_t(i)], 0, 0xFFFF, value))
            return {};
        safe[size_t(i)] = static_cast<uint16_t>(value);
    }
    qint64 timeOut = 0;
    if (!ReadTimeout(timeOut) || UnknownValue::Refused(cbUseSafeDOTimer))
        return {};
    const uint16_t timerEnabled = cbUseSafeDOTimer->isChecked() ? 1 : 0;
    return [this, interface, safe, timerEnabled, timeOut] {
        const auto model = AO4();
        if (!model)
            return;
        StoreInterface(interface);
        model->SafeCurrent = safe;
        model->SafeTimerEnabled = timerEnabled;
        model->SafeTimeout = SafeTimeoutFromText(timeOut);
    };
}

// Takes column before row, the reverse of QTableWidget::item. Blanks around the text are ignored;
// a missing item or a text that is no number gives an empty result.
std::optional<double> TformPlc2AO4::CellNumber(const QTableWidget *grid, int column, int row)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? ParseUiNumber(item->text().trimmed()) : std::nullopt;
}

// Looks at the data cells alone, skipping the heading row and the column of output names. One bad
// cell makes the whole grid fail, which lets callers dereference CellNumber afterwards.
bool TformPlc2AO4::AllNumbers(const QTableWidget *grid)
{
    for (int r = 1; r < GridRows; ++r)
        for (int c = 1; c < 3; ++c)
            if (!CellNumber(grid, c, r))
                return false;
    return true;
}

void TformPlc2AO4::SetCell(QTableWidget *grid, int column, int row, const QString &text)
{
    grid->item(row, column)->setText(text);
}

// Extends the base store with both grids, in the same two steps as ReadConfiguration. Every cell
// has to be a number, the readings included, although they are stored as text and not converted.
std::function<void()> TformPlc2AO4::ReadCalibration(TReadFor use)
{
    auto number = TformPlc2AnalogOutput::ReadCalibration(use);
    if (!number)
        return {};
    if (!AllNumbers(sgCoefs) || !AllNumbers(sgCalibarationTable)) {
        ShowBadNumber();
        return {};
    }
    std::array<float, OutputCount> coef{}, shift{};
    std::array<QString, OutputCount> view4, view20;
    for (int r = 1; r < GridRows; ++r) {
        const auto i = size_t(r - 1);
        // The dereference relies on the AllNumbers check above; an empty cell would have ended the
        // method there.
        coef[i] = static_cast<float>(*CellNumber(sgCoefs, 1, r));
        shift[i] = static_cast<float>(*CellNumber(sgCoefs, 2, r));
        view4[i] = sgCalibarationTable->item(r, 1)->text();
        view20[i] = sgCalibarationTable->item(r, 2)->text();
    }
    return [this, number, coef, shift, view4, view20] {
        const auto model = AO4();
        if (!model)
            return;
        // The base class's part is stored together with the grids and after the model check, so a
        // store without a model changes nothing at all.
        number();
        model->Coef = coef;
        model->Shift = shift;
        model->View4mAValue = view4;
        model->View20mAValue = view20;
    };
}

bool TformPlc2AO4::WriteConfiguration()
{
    return AO4()->WriteConfiguration();
}

bool TformPlc2AO4::WriteCalibration()
{
    return AO4()->WriteCalibration();
}

void TformPlc2AO4::UpdateCalibrationView()
{
    TformPlc2AnalogOutput::UpdateCalibrationView();
    const auto model = AO4();
    if (!model)
        return;
    const auto &r = TDevicePlc2AO4::RegisterAddresses;
    for (int i = 0; i < OutputCount; ++i) {
        // Each coefficient and each offset takes two registers, hence the step of 2: the values of
        // the second output (i = 1) start at Coef + 2 and Shift + 2.
        UnknownValue::Show(sgCoefs->item(i + 1, 1), *model, {uint16_t(r.Coef + 2 * i), 2}, Fixed6(model->Coef[size_t(i)]));
        UnknownValue::Show(sgCoefs->item(i + 1, 2), *model, {uint16_t(r.Shift + 2 * i), 2}, Fixed6(model->Shift[size_t(i)]));
    }
}

// Puts the model's reading texts into the grid as they are. Setting a text does not change the
// current cell, so no output is driven by loading readings.
void TformPlc2AO4::ShowReadings()
{
    const auto model = AO4();
    for (int i = 0; i < OutputCount; ++i) {
        SetCell(sgCalibarationTable, 1, i + 1, model->View4mAValue[size_t(i)]);
        SetCell(sgCalibarationTable, 2, i + 1, model->View20mAValue[size_t(i)]);
    }
}

void TformPlc2AO4::sgCalibarationTableSelectCell(int column, int row)
{
    // Headings, output names and the -1 of a table without a current cell are ignored, and the
    // cell selected before stays the selected one.
    if (column < 1 || row < 1)
        return;
    N1->setVisible(true);
    N1->setText(column == 1 ? QStringLiteral("Рассчитать смещение >") : QStringLiteral("Рассчитать коэфицеиент >"));
    SelectedCalibrationCell = QPoint(column, row);
    DriveSelectedCell();
}

// Sends the selected cell's current to its output and follows the result in FDrive: Pending at
// once, then Taken, Failed or None when the writer ends. The cell is read from
// SelectedCalibrationCell on each call, so after several quick selections the deferred drive goes
// to the latest one.
void TformPlc2AO4::DriveSelectedCell()
{
    const auto model = AO4();
    const QPoint cell = SelectedCalibrationCell;
    if (!model || cell.x() < 1 || cell.y() < 1) {
        FDrive = TDrive::None;
        return;
    }
    // Set before the writer is tested, so that a drive still waiting for its turn also keeps
    // N1Click from using the reading.
    FDrive = TDrive::Pending;
    if (CommandWriter->IsRunning()) {
        FDriveAgain = true;
        return;
    }
    FDriveAgain = false;
    const float current = cell.x() == 1 ? 4.0f : 20.0f;
    const QPointer<TformPlc2AO4> self(this);
    const std::weak_ptr<TDevice> drivenFor = model;
    // Shared by the write step and the end handler below. It holds the count of foreign set points
    // as it stood when the drive's own one was queued.
    const auto others = std::make_shared<unsigned>(FOtherSetPoints);
    const bool started = CommandWriter->Start(
        {[this, cell, current, others] {
            return CommandWriter->Writes([this, cell, current, others] {
                const auto now = AO4();
                // Raised around SetOutput so that SetPointWritten, reached through the model's
                // OnSetOutput hook, skips the drive's own set point.
                FDriving = true;
                const bool queued = now && now->SetOutput(cell.y() - 1, current);
                FDriving = false;
                *others = FOtherSetPoints;
                return queued;
            });
        }},
        [self, drivenFor, others](bool completed) {
            if (!self)
                return;
            // If another cell was selected meanwhile, this result belongs to the earlier cell:
            // FDrive stays Pending and CommandWriterEnded starts the new drive.
            if (!self->FDriveAgain) {
                // An answer counts only for the model the drive was sent to. The weak pointer
                // allows this comparison without keeping a replaced model alive.
                const bool driven = completed && drivenFor.lock() == self->GetDevice();
                // A set point written after the drive's own has taken the output elsewhere.
                const bool setSince = *others != self->FOtherSetPoints;
                self->FDrive = !driven ? TDrive::Failed : setSince ? TDrive::None : TDrive::Taken;
            }
            self->CommandWriterEnded();
        },
        [this] { return GetDevice(); });
    // A writer that did not start may give no end result, so the failure is recorded here; a click
    // on the same cell then tries again.
    if (!started)
        FDrive = TDrive::Failed;
}

// Called at the end of both sequences this window starts, the drive and the write in N1Click.
// Without the call after the write, a cell selected during it would stay Pending and its output
// would not be driven.
void TformPlc2AO4::CommandWriterEnded()
{
    if (FDriveAgain)
        DriveSelectedCell();
}

void TformPlc2AO4::ShowNotDriven()
{
    const bool low = SelectedCalibrationCell.x() == 1;
    const QString output = QStringLiteral("Выход AO%1").arg(SelectedCalibrationCell.y());
    const QString current = low ? QStringLiteral("4 мА") : QStringLiteral("20 мА");
    const QString result = low ? QStringLiteral("смещение не рассчитано и не записано")
                               : QStringLiteral("коэффициент не рассчитан и не записан");
    const QString text = FDrive == TDrive::Pending
                             ? QStringLiteral("%1 ещё не установлен на %2 (ответ модуля не пришёл): %3.")
                             : QStringLiteral("%1 не установлен на %2 в модуле: %3. Выберите ячейку ещё раз.");
    // The three texts are passed to a single arg() call, which replaces the markers in one pass,
    // so that a text put in earlier is not searched for markers again.
    Services().AddToLog(text.arg(output, current, result), LogColor::Red, false);
}

void TformPlc2AO4::ShowZeroDivision()
{
    Services().MessageBox(this, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                          QStringLiteral("Математика: на ноль делить нельзя!"), QMessageBox::Ok);
}

// The straight line through the two readings: K = 16 / (h - l), S = 4 - K l, so that K r + S
// maps the readings l and h onto 4 and 20 mA.
void TformPlc2AO4::btnRecalcClick()
{
    // Checked for the whole grid before the first row is computed, so a bad cell leaves all
    // coefficients as they were.
    if (!AllNumbers(sgCalibarationTable)) {
        ShowBadNumber();
        return;
    }
    for (int r = 1; r < GridRows; ++r) {
        const double high = *CellNumber(sgCalibarationTable, 2, r);
        const double low = *CellNumber(sgCalibarationTable, 1, r);
        // Equal readings define no line. The loop stops at this row, and the rows above it keep
        // the coefficients already put in the grid.
        if (high == low) {
            ShowZeroDivision();
            return;
        }
        // With readings 4 and 12 the coefficient is 16 / 8 = 2 and the offset 4 - 2 * 4 = -4; then
        // 2 * 4 - 4 = 4 and 2 * 12 - 4 = 20. The results go to the grid and are not sent to the
        // module from here.
        const double coefficient = 16.0 / (high - low);
        const double offset = 4.0 - coefficient * low;
        SetCell(sgCoefs, 2, r, Fixed6(offset));
        SetCell(sgCoefs, 1, r, Fixed6(coefficient));
    }
}

// Computes one value from the selected reading, the offset for column 1 or the coefficient for
// column 2, and then writes the whole calibration to the module if nothing stands in the way.
void TformPlc2AO4::N1Click()
{
    const int column = SelectedCalibrationCell.x();
    const int row = SelectedCalibrationCell.y();
    if (column < 1 || row < 1)
        return;     // no cell has been selected yet
    // The cell's reading was measured at the current the cell drives: nothing is computed from it
    // while the module has not taken that drive.
    if (FDrive != TDrive::Taken) {
        ShowNotDriven();
        return;
    }
    if (column == 1) {
        const auto low = CellNumber(sgCalibarationTable, 1, row);
        if (!low) {
            ShowBadNumber();
            return;
        }
        // This offset brings the reading to 4 mA with a coefficient of 1: a reading of 4.25 gives
        // -0.25, and 4.25 - 0.25 = 4.
        SetCell(sgCoefs, 2, row, Fixed6(4.0 - *low));
    } else {
        const auto high = CellNumber(sgCalibarationTable, 2, row);
        if (!high) {
            ShowBadNumber();
            return;
        }
        if (*high == 0) {
            ShowZeroDivision();
            return;
        }
        // This coefficient brings the reading to 20 mA with an offset of 0: a reading of 16 gives
        // 20 / 16 = 1.25, and 16 * 1.25 = 20.
        SetCell(sgCoefs, 1, row, Fixed6(20.0 / *high));
    }
    // From here on a return leaves the new value in the grid without writing it. CommandWriter
    // runs one sequence at a time, so a write is not begun while it is busy.
    if (pcMainPanel->currentWidget() != tsCalibration || IsWriting() || CommandWriter->IsRunning())
        return;
    // The write sends every coefficient and offset and the factory number: not while one of them is
    // neither read nor typed.
    if (const auto model = AO4(); !model || CalibrationWriteRefused(*model))
        return;
    // The factory number, the coefficients and the offsets, then the store command, each only once
    // the module has taken the one before.
    if (auto store = ReadCalibration(TReadFor::Write)) {
        const QPointer<TformPlc2AO4> self(this);
        // Remembers the model without owning it, so that the end handler can tell whether the
        // window still shows the one that was written.
        const std::weak_ptr<TDevice> writtenTo = GetDevice();
        CommandWriter->Start({[this, store = std::move(store)] {
                                 // The store runs as part of the sequence, right before
                                 // WriteCalibration, which sends what the model holds and not what
                                 // the grid shows.
                                 store();
                                 return CommandWriter->Writes([this] { return WriteCalibration(); });
                             }},
                             [self, writtenTo](bool completed) {
                                 if (!self)
                                     return;
                                 if (completed)
                                     self->Services().AddToLog(WrittenText(TDeviceFileKind::Calibration),
                                                               LogColor::Green, false);
                                 // What the module did not take leaves the tab, and a file saved from it,
                                 // with what the module holds.
                                 const auto model = self->AO4();
                                 // Skipped after a change of model, because the values that failed
                                 // to arrive were meant for the earlier one.
                                 if (!completed && model && writtenTo.lock() == model)
                                     model->RequestCalibration();
                                 self->CommandWriterEnded();
                             },
                             [this] { return GetDevice(); });
    }
}
