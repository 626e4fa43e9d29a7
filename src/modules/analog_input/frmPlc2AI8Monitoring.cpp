// The monitoring tab: eight input panels with their trends, the table of the inputs and its copy
// command; the refresh after every monitoring poll.
#include "modules/analog_input/frmPlc2AI8.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "modules/analog_input/AI8AutoAdjustment.h"
#include "modules/analog_input/AI8AutoVerification.h"
#include "platform/PerformanceGraph.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The text begins with a space so that callers can append it directly to a number.
QString UnitText(bool isCurrent)
{
    return isCurrent ? QStringLiteral(" мА") : QStringLiteral(" В");
}

QLabel *NamedLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// A label whose text changes with every reading has a fixed size (room for `widest`): a new text
// then repaints the label alone. A label that may change size asks for a new layout, which reaches
// the tab widgets and repaints the whole window on every reading.
QLabel *ValueLabel(const QString &name, QWidget *parent, const QString &widest, bool bold = false)
{
    QLabel *label = NamedLabel(name, parent);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // Measured after the bold font is set, because bold text is wider and would be cut off in a
    // size taken from the normal font.
    const QFontMetrics metrics(label->font());
    label->setFixedSize(metrics.horizontalAdvance(widest) + 8, metrics.height() + 2);
    return label;
}

void SetColour(QLabel *label, const QColor &colour)
{
    // Works on a copy of the label's own palette and replaces one role, so its other colours stay
    // as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Makes a heading cell. The table's real headers are hidden, so row 0 and column 0 take their
// place, in the colour of a button. With ItemIsEnabled as the only flag the cell can be neither
// selected nor edited. The table takes ownership of the item and deletes one it replaces.
void SetFixedCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(QApplication::palette().color(QPalette::Button));
    table->setItem(row, column, item);
}

} // namespace

// Builds the widgets and their connections only. FormCreate must follow before the first
// UpdateMonitoringView, since it puts in the table the items that the refresh writes to.
void TformPlc2AI8::CreateMonitoringTab()
{
    auto *layout = new QVBoxLayout(tsMonitoring);
    pcMonitor = new QTabWidget(tsMonitoring);
    pcMonitor->setObjectName(QStringLiteral("pcMonitor"));
    layout->addWidget(pcMonitor);

    // Must exist before the panels are made, because CreateChannelPanel uses it as the parent of
    // each group box.
    tsAsciloscope = new QWidget;
    tsAsciloscope->setObjectName(QStringLiteral("tsAsciloscope"));
    auto *trends = new QVBoxLayout(tsAsciloscope);
    auto *panels = new QGridLayout;
    for (int n = 1; n <= ChannelCount; ++n)
        panels->addWidget(CreateChannelPanel(n), (n - 1) / 4, (n - 1) % 4);
    trends->addLayout(panels);
    auto *recordRow = new QHBoxLayout;
    btnRecValues = new QPushButton(QStringLiteral("Начать запись показаний"), tsAsciloscope);
    btnRecValues->setObjectName(QStringLiteral("btnRecValues"));
    lbRecStatus = NamedLabel(QStringLiteral("lbRecStatus"), tsAsciloscope);
    lbRecStatus->setText(QStringLiteral("состояние записи"));
    lbRecStatus->setAlignment(Qt::AlignCenter);
    SetColour(lbRecStatus, Qt::blue);
    lbRecStatus->setVisible(false);
    recordRow->addWidget(btnRecValues);
    recordRow->addWidget(lbRecStatus);
    recordRow->addStretch();
    trends->addLayout(recordRow);
    trends->addStretch();
    pcMonitor->addTab(tsAsciloscope, QStringLiteral("Тренды"));

    tsTableView = new QWidget;
    tsTableView->setObjectName(QStringLiteral("tsTableView"));
    auto *tableLayout = new QVBoxLayout(tsTableView);
    // One row more than there are inputs: row 0 holds the headings, so the input with index i is
    // found in row i + 1.
    sgTableMonitor = new QTableWidget(ChannelCount + 1, 5, tsTableView);
    sgTableMonitor->setObjectName(QStringLiteral("sgTableMonitor"));
    sgTableMonitor->horizontalHeader()->setVisible(false);
    sgTableMonitor->verticalHeader()->setVisible(false);
    sgTableMonitor->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgTableMonitor->setSelectionMode(QAbstractItemView::SingleSelection);
    sgTableMonitor->setTabKeyNavigation(false);
    // With this policy the table emits customContextMenuRequested instead of handling the menu
    // itself; without it the handler connected below would not run.
    sgTableMonitor->setContextMenuPolicy(Qt::CustomContextMenu);
    tableLayout->addWidget(sgTableMonitor);
    pcMonitor->addTab(tsTableView, QStringLiteral("Табличная сводка"));

    pmTableView = new QMenu(this);
    pmTableView->setObjectName(QStringLiteral("pmTableView"));
    N1 = pmTableView->addAction(QStringLiteral("Скопировать значение"));
    N1->setObjectName(QStringLiteral("N1"));
    // Runs just before the menu appears, so the copy command is enabled or disabled for the cell
    // that is current at that moment.
    connect(pmTableView, &QMenu::aboutToShow, this, &TformPlc2AI8::pmTableViewPopup);
    connect(N1, &QAction::triggered, this, &TformPlc2AI8::N1Click);
    // A scrolling widget reports the position in the coordinates of its viewport, so the viewport
    // and not the table has to translate it to the screen.
    connect(sgTableMonitor, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pmTableView->popup(sgTableMonitor->viewport()->mapToGlobal(at));
    });
    // Connected after both pages are added: adding the first page already emits currentChanged,
    // which would call the handler while the tab is still being built.
    connect(pcMonitor, &QTabWidget::currentChanged, this, &TformPlc2AI8::MonitorPageChanged);
    connect(btnRecValues, &QPushButton::clicked, this, &TformPlc2AI8::btnRecValuesClick);
}

// Builds the panel of input n, counted from 1, and stores its controls in FChannels[n - 1], the
// entry that also holds the input's configuration fields. Grid rows 0 to 2 hold the upper bound,
// the trend and the lower bound; rows 3 to 6 hold the mode, range, measured value and scaled
// value.
QWidget *TformPlc2AI8::CreateChannelPanel(int n)
{
    const QString number = QString::number(n);
    auto *box = new QGroupBox(QStringLiteral(" AI%1 ").arg(n), tsAsciloscope);
    box->setObjectName("gbAI" + number);
    auto *grid = new QGridLayout(box);
    TChannelControls &c = FChannels[size_t(n - 1)];

    // The sample text sets the label's fixed width, so it must be at least as wide as what
    // UpdateRangeLabels writes there: a bound with three decimals and its unit.
    const auto bound = [&](const QString &caption, const QString &name, int row) {
        grid->addWidget(new QLabel(caption, box), row, 0);
        QLabel *label = ValueLabel(name + number, box, QStringLiteral("-10,000 мА"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetColour(label, Qt::red);
        grid->addWidget(label, row, 1, 1, 2, Qt::AlignRight);
        return label;
    };
    c.Top = bound(QStringLiteral("Верхняя граница:"), QStringLiteral("lbTopRAWAI"), 0);
    c.Graph = new TPerformanceGraph(box);
    c.Graph->setObjectName("pgAI" + number);
    c.Graph->setFixedHeight(76);
    c.Graph->setMinimumWidth(200);
    c.Graph->ForeColor = QColor(89, 89, 89);
    c.Graph->GridSize = 11;
    c.Graph->StepSize = 7;
    c.Graph->Gradient = 100;
    grid->addWidget(c.Graph, 1, 0, 1, 3);
    c.Bottom = bound(QStringLiteral("Нижняя граница:"), QStringLiteral("lbMinRAWAI"), 2);

    const auto row = [&](const QString &caption, QLabel *label, int at) {
        grid->addWidget(new QLabel(caption, box), at, 0);
        grid->addWidget(label, at, 1, Qt::AlignLeft);
    };
    c.Mode = ValueLabel("lbModeAI" + number, box, QStringLiteral("измерение напряжения"));
    row(QStringLiteral("Текущий режим:"), c.Mode, 3);
    c.DiaSize = ValueLabel("lbDiaSizeAI" + number, box, QStringLiteral("-10 .. 10 мА"), true);
    row(QStringLiteral("Установленный диапазон:"), c.DiaSize, 4);
    // The sample leaves room for six decimals and the unit, as UpdateChannelPanel writes them.
    // Raising the number of decimals there calls for a longer sample here, or the text is cut off.
    c.Value = ValueLabel("lbAI" + number + "Value", box, QStringLiteral("-100,000000 мА"), true);
    SetColour(c.Value, Qt::red);
    row(QStringLiteral("Текущее значение:"), c.Value, 5);
    c.Warning = NamedLabel("imgWarnRangeAI" + number, box);
    c.Warning->setPixmap(WarningPicture());
    c.Warning->setFixedSize(16, 16);
    // Hidden at first; UpdateChannelPanel shows it while the input is flagged out of range.
    c.Warning->setVisible(false);
    grid->addWidget(c.Warning, 5, 2);
    c.ScalValue = ValueLabel("lbAI" + number + "ScalValue", box, QStringLiteral("-10000,000000"), true);
    SetColour(c.ScalValue, Qt::blue);
    row(QStringLiteral("Масштабир. значение:"), c.ScalValue, 6);
    grid->setColumnStretch(1, 1);
    return box;
}

QPixmap TformPlc2AI8::WarningPicture() const
{
    return Services().ilTabImages().Pixmap(TabImage::Warning, 16);
}

// Sets the starting values once the widgets exist. It uses the calculator's edits, the table and
// the trends, so it has to run after the tabs that own them are built.
void TformPlc2AI8::FormCreate()
{
    CalcChannel = 0;
    CalcAccumulating = false;
    CalcKind = 0;
    edUpControlValue->setText(UiFixedText(20.0, 6));
    edDownControlValue->setText(UiFixedText(4.0, 6));
    edUpControlRSCoef->setText(UiFixedText(0.0, 6));
    edDownControlRSCoef->setText(UiFixedText(0.0, 6));

    sgTableMonitor->setColumnWidth(0, 60);
    for (int column = 1; column < 5; ++column)
        sgTableMonitor->setColumnWidth(column, 130);
    const QStringList headers{QStringLiteral(" Канал"), QStringLiteral(" Режим"), QStringLiteral(" Диапазон"),
                              QStringLiteral(" Тек. значение"), QStringLiteral(" Масшт. значение")};
    for (int column = 0; column < 5; ++column)
        SetFixedCell(sgTableMonitor, 0, column, headers[column]);
    for (int row = 1; row <= ChannelCount; ++row) {
        SetFixedCell(sgTableMonitor, row, 0, QStringLiteral(" AI %1").arg(row));
        // QTableWidget::item returns null for a cell that was never given an item.
        // UpdateChannelPanel and ShowChannelUnknown set the text without testing for that, so each
        // value cell gets an empty item here.
        for (int column = 1; column < 5; ++column)
            sgTableMonitor->setItem(row, column, new QTableWidgetItem);
    }
    btnRUNAutoReport->setVisible(Services().ExcelAvailable());
    pcMainPanel->setCurrentWidget(tsMonitoring);
    tsAsciloscopeShow();    // the trends page is the one showing at first
}

// Refreshes the tab after a poll. Every panel is updated whether or not the reading is new, but
// the record line, the trend point and the calculator sample are held back for an old one, so that
// the same reading is not counted twice.
void TformPlc2AI8::UpdateMonitoringView()
{
    if (!DeviceModel)
        return;
    // A line, a trend point and a calculator sample come from a reading the module gave at this poll:
    // after a refused read the model holds an earlier poll's reading, or its initial 0.
    const bool fresh = !DeviceModel->Link || DeviceModel->MeasuredFrom() > FMeasuredTaken;
    // Has to come after the comparison above. Stored earlier, the mark would equal MeasuredFrom,
    // and with a link no reading would ever count as fresh.
    FMeasuredTaken = DeviceModel->MeasuredFrom();
    if (RecActive && fresh)
        AppendRecordLine();
    for (int i = 0; i < ChannelCount; ++i) {
        const TAI8ChannelValues &v = DeviceModel->ChannelValues[size_t(i)];
        UpdateChannelPanel(i, v.IsOutOfRange == 1, double(v.ValueMeasured), double(v.ValueScaled), fresh);
    }
    Adjustment->MonitoringViewUpdated();
    Verification->MonitoringViewUpdated();
    if (fresh)
        AccumulateCalculatorSample();
}

// Shows one input's reading, using the range that UpdateRangeLabels stored for it. For the lamp,
// Shown tells that it is displayed as unknown and Known that the status has been read; the two are
// equal exactly when the display no longer matches the model, and only then is the picture set
// again.
void TformPlc2AI8::UpdateChannelPanel(int index, bool outOfRange, double measured, double scaled, bool trendPoint)
{
    const ChannelRange &range = ChannelRanges[size_t(index)];
    // An input without a usable range is left as it stands. The second test also keeps the divisor
    // of the trend point above zero, and because it is written as a negated comparison it turns
    // away a bound that is not a number.
    if (!DeviceModel || range.RangeMax == 0.0 || !(range.RangeMin < range.RangeMax))
        return;
    const TDevicePlc2AI8 &m = *DeviceModel;
    const TAI8RegisterAddresses &r = m.RegisterAddresses;
    // A measured value takes two registers and a status one: for index 3 the value starts at
    // r.ValueMeasured + 6 and the status is at r.Status + 3.
    const TRegisterBlock measuredWords{uint16_t(r.ValueMeasured + 2 * index), 2};
    const TRegisterBlock status{uint16_t(r.Status + index)};
    TChannelControls &c = FChannels[size_t(index)];
    // Only a change of the flag touches the font: a font change lays the panel out again.
    if (c.Value->font().strikeOut() != outOfRange) {
        QFont font = c.Value->font();
        font.setStrikeOut(outOfRange);
        c.Value->setFont(font);
    }
    // The lamp holds its picture while the status is known; likewise changed only when that changes.
    if (UnknownValue::Shown(c.Warning) == UnknownValue::Known(m, status.Address))
        UnknownValue::Show(c.Warning, m, status, WarningPicture());
    c.Warning->setVisible(outOfRange);

    const QString unit = UnitText(range.IsCurrent);
    const QString valueText = UiFixedText(measured, 6) + unit;
    // The calculator's preview repeats the reading of its chosen input, with the same registers
    // behind it, so it turns unknown together with the panel.
    if (index == CalcChannel)
        UnknownValue::Show(lbChannelPreview, m, measuredWords, valueText);
    UnknownValue::Show(c.Value, m, measuredWords, valueText);
    UnknownValue::Show(c.ScalValue, m, {uint16_t(r.ValueScaled + 2 * index), 2}, UiFixedText(scaled, 6));

    // A value that is not finite has no place on the trend (and no integer to become).
    if (trendPoint && std::isfinite(measured)) {
        // A reading outside the range is drawn on the nearest edge; the labels above still show it
        // as measured.
        const double v = std::max(std::min(measured, range.RangeMax), range.RangeMin);
        // Turns the reading into a whole percentage of the range, dropping the fraction. In a
        // range of 4 .. 20 a reading of 12 gives 100 * 8 / 16 = 50, and one of 25, limited to 20
        // before, gives 100. In -10 .. 10 a reading of 2.5 gives 62.
        const int point = static_cast<int>(100.0 * (v - range.RangeMin) / (range.RangeMax - range.RangeMin));
        c.Graph->DataPoint(255, point);
        c.Graph->Update();
    }

    // The cells are written only while the table page is in view. They copy the texts of the
    // panel's labels, so this step has to stay after the labels are updated.
    if (IsShowing(tsMonitoring) && pcMonitor->currentWidget() == tsTableView) {
        const int row = index + 1;
        sgTableMonitor->item(row, 1)->setText(c.Mode->text());
        sgTableMonitor->item(row, 2)->setText(c.DiaSize->text());
        sgTableMonitor->item(row, 3)->setText(c.Value->text());
        sgTableMonitor->item(row, 4)->setText(c.ScalValue->text());
    }
}

// Empties the panel of an input whose mode has not been read. It uses DeviceModel without a test;
// UpdateConfigurationView, which calls it, has already returned if there is none.
void TformPlc2AI8::ShowChannelUnknown(int index)
{
    // With the range reset, UpdateChannelPanel returns early for this input and does not fill the
    // emptied labels again, until UpdateRangeLabels stores a range.
    ChannelRanges[size_t(index)] = {};
    TChannelControls &c = FChannels[size_t(index)];
    // The range labels name no word: the mode's control is the list of the configuration page, where a
    // mode the user chooses counts (UnknownValue::Missing), which an unknown label would deny.
    for (QLabel *label : {c.Top, c.Bottom, c.Mode, c.DiaSize})
        label->clear();
    const TAI8RegisterAddresses &r = DeviceModel->RegisterAddresses;
    const TRegisterBlock measuredWords{uint16_t(r.ValueMeasured + 2 * index), 2};
    // Marks the label as unknown for the given registers as well as clearing it.
    // UpdateChannelPanel reads that mark on the lamp to decide whether its picture must be put
    // back.
    const auto unknown = [](QLabel *label, TRegisterBlock words) {
        UnknownValue::SetShown(label, words, true);
        label->clear();
    };
    unknown(c.Value, measuredWords);
    unknown(c.ScalValue, {uint16_t(r.ValueScaled + 2 * index), 2});
    unknown(c.Warning, {uint16_t(r.Status + index)});
    c.Warning->setVisible(false);
    if (index == CalcChannel)
        unknown(lbChannelPreview, measuredWords);
    // Cleared here directly, whichever page is in view, because UpdateChannelPanel no longer
    // reaches its copying step for this input. Column 0 keeps the input's name.
    for (int column = 1; column < sgTableMonitor->columnCount(); ++column)
        sgTableMonitor->item(index + 1, column)->setText(QString());
}

// Besides writing the labels, this stores the range that UpdateChannelPanel needs for the unit,
// the limits of the trend and its scale. Until it has run for an input, that input's readings are
// not drawn.
void TformPlc2AI8::UpdateRangeLabels(int index, bool isCurrent, double rangeMin, double rangeMax)
{
    ChannelRanges[size_t(index)] = {isCurrent, rangeMin, rangeMax};
    const QString unit = UnitText(isCurrent);
    TChannelControls &c = FChannels[size_t(index)];
    c.Bottom->setText(UiFixedText(rangeMin, 3) + unit);
    c.Top->setText(UiFixedText(rangeMax, 3) + unit);
    c.Mode->setText(isCurrent ? QStringLiteral("измерение тока") : QStringLiteral("измерение напряжения"));
    // Written without decimals, so 4 to 20 appears as "4 .. 20" with the unit; a bound with a
    // fraction shows in full only in the two bound labels, which have three decimals.
    c.DiaSize->setText(UiFixedText(rangeMin, 0) + " .. " + UiFixedText(rangeMax, 0) + unit);
}

// Compares the page itself instead of using the index passed in, so the order of the tabs can
// change without touching this.
void TformPlc2AI8::MonitorPageChanged(int)
{
    if (pcMonitor->currentWidget() == tsAsciloscope)
        tsAsciloscopeShow();
}

void TformPlc2AI8::tsAsciloscopeShow()
{
    // The scale matches the points UpdateChannelPanel sends, which run from 0 to 100 whatever the
    // input's range is.
    for (TChannelControls &c : FChannels)
        c.Graph->SetScale(100);
}

void TformPlc2AI8::pmTableViewPopup()
{
    // Row 0 and column 0 are headings and have no value to copy. With no current cell both numbers
    // are -1, so the command is disabled then too.
    N1->setEnabled(sgTableMonitor->currentRow() > 0 && sgTableMonitor->currentColumn() > 0);
}

void TformPlc2AI8::N1Click()
{
    // Without a current cell, item is asked for row -1 and column -1 and returns null, which the
    // test below catches. That test also repeats the enabled state, so a direct call does not copy
    // a heading once the menu has disabled the command.
    const QTableWidgetItem *item = sgTableMonitor->item(sgTableMonitor->currentRow(), sgTableMonitor->currentColumn());
    if (item && N1->isEnabled())
        QApplication::clipboard()->setText(item->text());
}
