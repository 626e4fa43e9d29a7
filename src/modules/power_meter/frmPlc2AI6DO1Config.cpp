// The configuration tab: alarm, transformation and filter settings, their checks and their writing.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/frameIntfOptions.h"
#include "device/TimedWriteSequence.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/FieldCheck.h"
#include "platform/TextRoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <tuple>
#include <utility>

namespace {

// Builds the configuration tab, shows the model's settings in it and turns the fields back into a
// configuration for the module. UpdateConfigurationView carries values from the model to the
// controls and marks unread ones as unknown. The filter grids share one in-place spin box, and a
// committed value goes to a whole column. A write runs from btnWriteConfigClick through
// CheckConfiguration and a question to StartWriter, whose delayed first step checks the fields
// again, lets ConfigurationFromView collect them and sends the result; its second step reads the
// settings back. BuildConfigurationPage must run first, as the other methods use its controls
// without testing them.
constexpr int AlarmParameterCount = 30;

// The position in the table is the code stored in the alarm source register, and the combo box is
// filled in the same order. Moving an entry would therefore change what is written. A code outside
// the table gives an empty text.
QString AlarmParameterText(int code)
{
    static const char *const texts[AlarmParameterCount] = {
        "Действующее значение тока в фазе A", "Действующее значение тока в фазе B",
        "Действующее значение тока в фазе C", "Действующее значение тока в любой фазе",
        "Действующее значение векторной суммы токов", "Действующее значение напряжения в фазе A",
        "Действующее значение напряжения в фазе B", "Действующее значение напряжения в фазе C",
        "Действующее значение напряжения в любой фазе", "Напряжение нулевой последовательности",
        "Коэффициент мощности в фазе A", "Коэффициент мощности в фазе B", "Коэффициент мощности в фазе C",
        "Коэффициент мощности в любой фазе", "Активная мощность в фазе A", "Активная мощность в фазе B",
        "Активная мощность в фазе C", "Сумма активных мощностей по всем фазам", "Реактивная мощность в фазе A",
        "Реактивная мощность в фазе B", "Реактивная мощность в фазе C", "Сумма реактивных мощностей по всем фазам",
        "Полная мощность в фазе A", "Полная мощность в фазе B", "Полная мощность в фазе C",
        "Сумма полных мощностей по всем фазам", "Частота в фазе А", "Частота в фазе B", "Частота в фазе C",
        "Частота в любой фазе"};
    return code >= 0 && code < AlarmParameterCount ? QString::fromUtf8(texts[code]) : QString();
}

// The bounds are tested upwards, so each test covers the codes above the one before it. Code 12
// passes the limits 4 and 9 and stops at 13, the power factors, which have no unit; codes 26 to 29
// fall through to hertz. The bounds must follow the order of the texts in AlarmParameterText.
QString AlarmParameterUnit(int code)
{
    if (code < 0 || code >= AlarmParameterCount)
        return {};
    if (code <= 4)
        return QStringLiteral("А");
    if (code <= 9)
        return QStringLiteral("В");
    if (code <= 13)
        return {};
    if (code <= 17)
        return QStringLiteral("Вт");
    if (code <= 21)
        return QStringLiteral("ВАР");
    if (code <= 25)
        return QStringLiteral("В-А");
    return QStringLiteral("Гц");
}

// Texts of the configuration checks.
const QString PositiveText = QStringLiteral("Значение должно быть целым числом больше нуля");
const QString NumberText = QStringLiteral("Значение должно быть целым или дробным числом");
const QString NonNegativeText = QStringLiteral("Значение должно быть целым числом больше или равно нулю");
const QString OverlapText = QStringLiteral(
    "Интервалы гистерезиса порогов Level1 и Level2 перекрываются.\nСледует уменьшить величину h1 и/или h2");

QString G(double value)
{
    return UiNumberText(value, -5);
}

// Used for open ranges: CheckConfiguration refuses a level that equals either bound.
QString RangeText(double lo, double hi)
{
    return QStringLiteral("Значение должно быть целым или дробным числом \n в пределах от %1 до %2").arg(G(lo), G(hi));
}

// Used for closed ranges: the callers accept both bounds as values.
QString IntegerRangeText(qint64 lo, qint64 hi)
{
    return QStringLiteral("Значение должно быть целым числом \n в пределах от %1 до %2").arg(lo).arg(hi);
}

QString UpperLimitText(double limit)
{
    return QStringLiteral("Значение должно быть не более %1").arg(G(limit));
}

QString LowerLimitText(double limit)
{
    return QStringLiteral("Значение должно быть больше %1").arg(G(limit));
}

// The filter grids in the order of the model's groups.
constexpr int MaxFilterValue = 5;

// The cells of a filter grid that take input: the decimation and the depth of a channel.
bool TakesFilterInput(int row, int column)
{
    // Row 0 holds the headers, column 0 the channel names and column 3 the computed interval. A
    // grid without a current cell reports -1 for row and column, which also fails this test.
    return row >= 1 && (column == 1 || column == 2);
}

// A filter grid fitted to the texts it shows now (an interval reaches 42948362250 мс), and its box
// around it.
void FitFilterGrid(QTableWidget *grid)
{
    // The grid must have its final size before the box is measured from it. A five-row grid at its
    // initial 290 by 120 gives a box of 294 by 144, or larger if the box's own minimum, such as a
    // long title, asks for more.
    GrowGridToTexts(grid);
    QWidget *box = grid->parentWidget();
    box->setFixedSize(QSize(grid->width() + 4, grid->height() + 24).expandedTo(box->minimumSizeHint()));
}

// The cells of a filter grid: the current one shows as selected only in the grid the keys go to, so
// that of six grids one shows where typing lands (a view draws its selection whether it has the
// focus or not).
class TFilterCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Cells that are not selected, and the selected cell of the focused grid, are drawn the
        // usual way. Once the in-place editor has taken the focus, the grid's cell counts as
        // unfocused and is drawn plain.
        if (!(option.state & QStyle::State_Selected) || (option.widget && option.widget->hasFocus())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The view has filled the selected cell's row panel already: the cell's own ground over it.
        QStyleOptionViewItem plain = option;
        // The option is const and belongs to the view, so the selected state is cleared in a copy.
        plain.state &= ~QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

} // namespace

// Creates one grid inside its titled box and returns the box for the layout, while the grid itself
// goes to the caller's member through the reference. The rows include the header: 5 rows are three
// phases and the neutral, 4 rows the three phases.
QWidget *TformPlc2AI6DO1::BuildFilterGrid(QTableWidget *&grid, const QString &name, const QString &caption, int rows)
{
    auto *box = new QGroupBox(caption, grpFilters);
    box->setFlat(true);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    grid = new QTableWidget(rows, 4, box);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(72);
    grid->verticalHeader()->setDefaultSectionSize(21);
    grid->setRowHeight(0, 34);     // two header lines
    // The view's own cell editing is off; values are typed in the shared spin box, which limits
    // them and passes them on to the other rows.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid instead of walking through its cells, so the keyboard can reach the next
    // control.
    grid->setTabKeyNavigation(false);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(true);
    grid->setItemDelegate(new TFilterCellDelegate(grid));
    // Four columns of 72 and 2 for the frame give 290; five rows give 34 + 4 * 21 + 2 = 120.
    // FitFilterGrid below adjusts this once the texts are in.
    grid->setFixedSize(4 * 72 + 2, 34 + (rows - 1) * 21 + 2);
    static const char *const headers[3] = {"Коэффициент\nдецимации", "Глубина\nбуфера", "Интервал\nусреднения"};
    static const char *const channels[4] = {"Фаза A", "Фаза B", "Фаза C", "Нейтраль"};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem;
            if (row == 0 && column > 0)
                item->setText(QString::fromUtf8(headers[column - 1]));
            else if (row > 0 && column == 0)
                item->setText(QString::fromUtf8(channels[row - 1]));
            // Enabled alone, without the selectable flag, keeps the headers, the channel names and
            // the computed interval from being selected.
            if (row == 0 || column == 0 || column == 3)
                item->setFlags(Qt::ItemIsEnabled);
            if (row == 0 || column == 0)
                item->setBackground(palette().button());
            if (row == 0)
                item->setTextAlignment(Qt::AlignCenter);
            grid->setItem(row, column, item);
        }
    layout->addWidget(grid);
    FitFilterGrid(grid);
    // The pointer is captured by value, after the grid was created: the reference parameter is
    // gone by the time a click arrives.
    connect(grid, &QTableWidget::cellClicked, this, [this, grid](int row, int column) {
        // The interval column is shown only; captions and headers are no cells to edit.
        if (!TakesFilterInput(row, column) || !grid->isEnabled())
            return;
        // An open edit must be committed before the editor moves, because ShowGridEditor
        // overwrites the remembered grid, the current cell and the edited flag that the commit
        // relies on.
        if (speGridInplace->isVisible())
            CommitGridEditor();
        ShowGridEditor(grid, column, row);
    });
    grid->installEventFilter(this);
    return box;
}

// Creates the controls of the tab and connects them. The order matters in places: grpFilters must
// exist before BuildFilterGrid makes it the parent of the boxes, and a field before the label that
// takes it as its buddy.
void TformPlc2AI6DO1::BuildConfigurationPage(QWidget *page)
{
    auto *layout = new QGridLayout(page);
    // The text 1 is just a start value; UpdateConfigurationView replaces it with the model's value
    // or marks the field as unknown.
    const auto edit = [this](QWidget *parent, const QString &name) {
        auto *e = new QLineEdit(QStringLiteral("1"), parent);
        e->setObjectName(name);
        FieldCheck::InstallFocusHighlight(e);
        e->installEventFilter(this);
        return e;
    };
    const auto label = [](const QString &text, QWidget *parent, const QString &name = QString()) {
        auto *l = new QLabel(text, parent);
        if (!name.isEmpty())
            l->setObjectName(name);
        return l;
    };
    // A field's label also names it in messages (FieldCaption).
    const auto labelFor = [&label](const QString &text, QWidget *parent, QWidget *field) {
        QLabel *l = label(text, parent);
        l->setBuddy(field);
        return l;
    };

    grpTransormation = new QGroupBox(QStringLiteral("Коэффициенты трансформации"), page);
    grpTransormation->setObjectName(QStringLiteral("grpTransormation"));
    auto *ratios = new QGridLayout(grpTransormation);
    edtVoltageTransformation = edit(grpTransormation, QStringLiteral("edtVoltageTransformation"));
    edtCurrentTransformation = edit(grpTransormation, QStringLiteral("edtCurrentTransformation"));
    ratios->addWidget(labelFor(QStringLiteral("Напряжения"), grpTransormation, edtVoltageTransformation), 0, 0);
    ratios->addWidget(edtVoltageTransformation, 0, 1);
    ratios->addWidget(labelFor(QStringLiteral("Тока"), grpTransormation, edtCurrentTransformation), 1, 0);
    ratios->addWidget(edtCurrentTransformation, 1, 1);

    grbAlarmConfig = new QGroupBox(QStringLiteral("Авария"), page);
    grbAlarmConfig->setObjectName(QStringLiteral("grbAlarmConfig"));
    auto *alarm = new QGridLayout(grbAlarmConfig);
    chbAlarmCapture = new QCheckBox(QStringLiteral("Фиксация аварии"), grbAlarmConfig);
    chbAlarmCapture->setObjectName(QStringLiteral("chbAlarmCapture"));
    cmbAlarmMode = new QComboBox(grbAlarmConfig);
    cmbAlarmMode->setObjectName(QStringLiteral("cmbAlarmMode"));
    // The index of an entry is the mode code in the module, and the code elsewhere tests it by
    // number: 0 and 1 work without hysteresis, 2 and 3 with it, 4 and 5 compare a current and a
    // voltage. Entries must keep their places.
    cmbAlarmMode->addItems({QStringLiteral("Less"), QStringLiteral("More"), QStringLiteral("In_range"),
                            QStringLiteral("Out_range"), QStringLiteral("Asymmetric_less"), QStringLiteral("Asymmetric_more")});
    lblAlarmParameter = label(QStringLiteral("Контролируемый параметр"), grbAlarmConfig, QStringLiteral("lblAlarmParameter"));
    cmbAlarmParameter = new QComboBox(grbAlarmConfig);
    cmbAlarmParameter->setObjectName(QStringLiteral("cmbAlarmParameter"));
    // Adding the texts in code order makes the list index equal to the parameter code, which
    // ConfigurationFromView relies on when it stores the index.
    for (int code = 0; code < AlarmParameterCount; ++code)
        cmbAlarmParameter->addItem(AlarmParameterText(code));
    edtLevel1 = edit(grbAlarmConfig, QStringLiteral("edtLevel1"));
    edtLevel2 = edit(grbAlarmConfig, QStringLiteral("edtLevel2"));
    edtHyst1 = edit(grbAlarmConfig, QStringLiteral("edtHyst1"));
    edtHyst2 = edit(grbAlarmConfig, QStringLiteral("edtHyst2"));
    lblHyst1 = label(QStringLiteral("h1"), grbAlarmConfig, QStringLiteral("lblHyst1"));
    lblHyst2 = label(QStringLiteral("h2"), grbAlarmConfig, QStringLiteral("lblHyst2"));
    lblLevel1Units = label(QString(), grbAlarmConfig, QStringLiteral("lblLevel1Units"));
    lblLevel2Units = label(QString(), grbAlarmConfig, QStringLiteral("lblLevel2Units"));
    lblHyst1Units = label(QString(), grbAlarmConfig, QStringLiteral("lblHyst1Units"));
    lblHyst2Units = label(QString(), grbAlarmConfig, QStringLiteral("lblHyst2Units"));
    edtDelayOn = edit(grbAlarmConfig, QStringLiteral("edtDelayOn"));
    edtDelayOff = edit(grbAlarmConfig, QStringLiteral("edtDelayOff"));
    alarm->addWidget(chbAlarmCapture, 0, 0, 1, 3);
    alarm->addWidget(label(QStringLiteral("Режим контроля"), grbAlarmConfig), 1, 0);
    alarm->addWidget(cmbAlarmMode, 1, 1, 1, 2);
    alarm->addWidget(lblAlarmParameter, 2, 0);
    alarm->addWidget(cmbAlarmParameter, 2, 1, 1, 2);
    // One entry per grid row: the caption, the input field and the label with its unit. The unit
    // labels of the levels and hystereses are filled later by UpdateAlarmUnits, while the delays
    // have a fixed unit.
    const std::pair<QWidget *, std::pair<QLineEdit *, QLabel *>> rows[] = {
        {label(QStringLiteral("Level 1"), grbAlarmConfig), {edtLevel1, lblLevel1Units}},
        {label(QStringLiteral("Level 2"), grbAlarmConfig), {edtLevel2, lblLevel2Units}},
        {lblHyst1, {edtHyst1, lblHyst1Units}},
        {lblHyst2, {edtHyst2, lblHyst2Units}},
        {label(QStringLiteral("Задержка включения"), grbAlarmConfig), {edtDelayOn, label(QStringLiteral("мс"), grbAlarmConfig)}},
        {label(QStringLiteral("Задержка выключения"), grbAlarmConfig), {edtDelayOff, label(QStringLiteral("мс"), grbAlarmConfig)}},
    };
    // Rows 0 to 2 are taken by the capture box, the mode and the parameter.
    int r = 3;
    for (const auto &[caption, field] : rows) {
        // The cast is valid because the captions in the table are labels, held there as plain
        // widgets. The buddy lets FieldCaption name the field in an error message.
        static_cast<QLabel *>(caption)->setBuddy(field.first);
        alarm->addWidget(caption, r, 0);
        alarm->addWidget(field.first, r, 1);
        alarm->addWidget(field.second, r, 2);
        ++r;
    }

    grbDiscreteConfig = new QGroupBox(QStringLiteral("Дискретный выход"), page);
    grbDiscreteConfig->setObjectName(QStringLiteral("grbDiscreteConfig"));
    auto *discrete = new QGridLayout(grbDiscreteConfig);
    // A QLabel has no click signal, so mouse events on the indicator reach the form through the
    // event filter.
    const auto indicator = [this](const QString &name) {
        auto *image = new QLabel(grbDiscreteConfig);
        image->setObjectName(name);
        image->setFixedSize(PictureSize, PictureSize);
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
        return image;
    };
    imgInitialDoState = indicator(QStringLiteral("imgInitialDoState"));
    imgInitialDoSafeState = indicator(QStringLiteral("imgInitialDoSafeState"));
    rbnDoDirectControl = new QRadioButton(QStringLiteral("Прямое управление"), grbDiscreteConfig);
    rbnDoDirectControl->setObjectName(QStringLiteral("rbnDoDirectControl"));
    // The two radio buttons share a parent, so Qt keeps them exclusive: checking one clears the
    // other. ConfigurationFromView therefore needs to read just this one.
    rbnDoDirectControl->setChecked(true);
    rbnAlarmControl = new QRadioButton(QStringLiteral("Авария"), grbDiscreteConfig);
    rbnAlarmControl->setObjectName(QStringLiteral("rbnAlarmControl"));
    discrete->addWidget(imgInitialDoState, 0, 0);
    discrete->addWidget(label(QStringLiteral("Состояние при включении"), grbDiscreteConfig), 0, 1);
    discrete->addWidget(imgInitialDoSafeState, 1, 0);
    discrete->addWidget(label(QStringLiteral("Безопасное состояние при включении"), grbDiscreteConfig), 1, 1);
    discrete->addWidget(rbnDoDirectControl, 2, 0, 1, 2);
    discrete->addWidget(rbnAlarmControl, 3, 0, 1, 2);

    grpFilters = new QGroupBox(QStringLiteral("Фильтры"), page);
    grpFilters->setObjectName(QStringLiteral("grpFilters"));
    auto *filters = new QGridLayout(grpFilters);
    // The row count must be the group's channel count plus the header, because
    // UpdateConfigurationView and ConfigurationFromView use row c + 1 for channel c without
    // testing that it exists. The current has a neutral channel and so one row more than the
    // others.
    filters->addWidget(BuildFilterGrid(grdCurrentFilter, QStringLiteral("grdCurrentFilter"), QStringLiteral("ТОК"), 5), 0, 0);
    filters->addWidget(BuildFilterGrid(grdVoltageFilter, QStringLiteral("grdVoltageFilter"), QStringLiteral("НАПРЯЖЕНИЕ"), 4), 0, 1);
    filters->addWidget(BuildFilterGrid(grdFreqFilter, QStringLiteral("grdFreqFilter"), QStringLiteral("ЧАСТОТА"), 4), 0, 2);
    filters->addWidget(BuildFilterGrid(grdActivePowerFilter, QStringLiteral("grdActivePowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ АКТИВНАЯ"), 4), 1, 0);
    filters->addWidget(BuildFilterGrid(grdReactivePowerFilter, QStringLiteral("grdReactivePowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ РЕАКТИВНАЯ"), 4), 1, 1);
    filters->addWidget(BuildFilterGrid(grdFullPowerFilter, QStringLiteral("grdFullPowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ ПОЛНАЯ"), 4), 1, 2);
    // The editor is a child of grpFilters and not of a grid, so that one spin box can be laid over
    // a cell of whichever grid is edited.
    speGridInplace = new QSpinBox(grpFilters);
    speGridInplace->setObjectName(QStringLiteral("speGridInplace"));
    // The same limits as the check of the filter cells, which uses MaxFilterValue; the two must be
    // changed together.
    speGridInplace->setRange(1, 5);
    speGridInplace->hide();
    speGridInplace->installEventFilter(this);
    // Only what the user types or steps is committed: an editor left as it opened changes no cell.
    connect(speGridInplace, &QSpinBox::valueChanged, this, [this] { FGridEditorEdited = true; });
    // valueChanged is silent when the typed number equals the present one, such as 3 typed over 3.
    // textEdited reports that as well, and it does not fire for a text set by the program, so
    // opening the editor does not count as an edit.
    if (auto *text = speGridInplace->findChild<QLineEdit *>())
        connect(text, &QLineEdit::textEdited, this, [this] { FGridEditorEdited = true; });

    InterfaceOptions = new TFrameInterfaceOptions(page);
    InterfaceOptions->setObjectName(QStringLiteral("InterfaceOptions"));
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edAddress);
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edRS485Delay);
    InterfaceOptions->lblAddress->setBuddy(InterfaceOptions->edAddress);
    InterfaceOptions->lblRS485Delay->setBuddy(InterfaceOptions->edRS485Delay);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, page, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    // The button stays off until SetWriteButtonsEnabled finds a model that can be configured.
    btnWriteConfig->setEnabled(false);

    layout->addWidget(grpTransormation, 0, 0);
    layout->addWidget(grbDiscreteConfig, 1, 0);
    layout->addWidget(grbAlarmConfig, 0, 1, 2, 1);
    layout->addWidget(InterfaceOptions, 0, 2, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(grpFilters, 2, 0, 1, 3, Qt::AlignLeft);
    layout->addLayout(buttons, 3, 0, 1, 3);
    // The empty row 4 and column 3 take the spare space, so the groups stay together at the top
    // left when the window grows.
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(3, 1);

    // A click on the free area of the tab or on a group box ends an in-place edit.
    for (QWidget *area : std::initializer_list<QWidget *>{page, grpTransormation, grbAlarmConfig, grbDiscreteConfig, grpFilters})
        area->installEventFilter(this);
    InterfaceOptions->SetEnabled(false);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnWriteConfigClick);
    // The activated signal reports a choice of the user but not an index set by the program, so
    // UpdateConfigurationView has to call cmbAlarmModeChange itself after it fills the lists.
    connect(cmbAlarmMode, &QComboBox::activated, this, [this] { cmbAlarmModeChange(); });
    connect(cmbAlarmParameter, &QComboBox::activated, this, [this] { UpdateAlarmUnits(); });
}

// Links the model's group numbers to the grids, whose places on the page follow another order. The
// loops over FilterGroupCount use the result without a test, so a new group needs a case here.
QTableWidget *TformPlc2AI6DO1::FilterGrid(int group) const
{
    switch (group) {
    case FilterCurrent: return grdCurrentFilter;
    case FilterVoltage: return grdVoltageFilter;
    case FilterActivePower: return grdActivePowerFilter;
    case FilterReactivePower: return grdReactivePowerFilter;
    case FilterFullPower: return grdFullPowerFilter;
    case FilterFrequency: return grdFreqFilter;
    }
    return nullptr;
}

// Shows the model's configuration and replaces whatever the fields held, unsaved input included.
// Without a model the fields stay as they are. Controls whose registers have not been read are
// shown as unknown instead of with the model's initial value.
void TformPlc2AI6DO1::UpdateConfigurationView()
{
    if (!DeviceModel)
        return;
    using M = TDevicePlc2AI6DO1;
    const M &m = *DeviceModel;
    // Each control by the registers the model takes its value from.
    const auto known = [&m](uint16_t address, uint16_t count = 1) { return UnknownValue::Known(m, address, count); };
    InterfaceOptions->ShowSettings(m, {m.PortSpeed, m.PortAddress, m.PortSwDelay}, M::RegPortSwDelay);
    // The count 4 is the number of 16-bit registers behind one 64-bit floating-point value; the
    // field shows a number when the whole group is known.
    UnknownValue::Show(edtVoltageTransformation, m, {M::RegVoltageTransformation, 4}, UiNumberText(m.voltageTransformation));
    UnknownValue::Show(edtCurrentTransformation, m, {M::RegCurrentTransformation, 4}, UiNumberText(m.currentTransformation));
    UnknownValue::Show(chbAlarmCapture, m, {M::RegAlarmCapture}, m.alarmCapture != 0);
    UnknownValue::Show(edtLevel1, m, {M::RegLevel1, 4}, UiNumberText(m.level1));
    UnknownValue::Show(edtLevel2, m, {M::RegLevel2, 4}, UiNumberText(m.level2));
    UnknownValue::Show(edtHyst1, m, {M::RegH1, 4}, UiNumberText(m.h1));
    UnknownValue::Show(edtHyst2, m, {M::RegH2, 4}, UiNumberText(m.h2));
    UnknownValue::Show(edtDelayOn, m, {M::RegDelayOn}, QString::number(m.GetDelayOn()));
    UnknownValue::Show(edtDelayOff, m, {M::RegDelayOff}, QString::number(m.GetDelayOff()));
    // A code outside a list selects nothing; the write then keeps the model's code.
    UnknownValue::Show(cmbAlarmParameter, m, {M::RegAlarmSource}, m.alarmSource < cmbAlarmParameter->count() ? m.alarmSource : -1);
    UnknownValue::Show(cmbAlarmMode, m, {M::RegAlarmType}, m.alarmType < cmbAlarmMode->count() ? m.alarmType : -1);
    // Must come after both lists are set, because the units and the enabled fields depend on the
    // selected mode and parameter.
    cmbAlarmModeChange();
    for (const auto &[indicator, value] : {std::pair{imgInitialDoState, m.GetInitOperationState()},
                                           std::pair{imgInitialDoSafeState, m.GetInitSafeState()}}) {
        if (known(IndicatorRegister(indicator))) {
            ShowIndicatorValue(indicator, value);
        } else {
            // Dropping the stored value keeps an old state from being taken for the module's. A
            // click on the unknown indicator then starts from the default 0 and sets 1, which also
            // makes it known.
            FIndicatorValues.remove(indicator);
            ShowPicture(indicator, PictureNone);
            UnknownValue::SetShown(indicator, {IndicatorRegister(indicator)}, true);
        }
    }
    // Both buttons come from one register and show opposite values, so they become known or
    // unknown together.
    UnknownValue::Show(rbnDoDirectControl, m, {M::RegDirectDrive}, m.IsDirectDrive());
    UnknownValue::Show(rbnAlarmControl, m, {M::RegDirectDrive}, !m.IsDirectDrive());
    // The capture indicator of the monitoring tab follows the capture setting.
    ShowMonitoringStates();
    // Every channel's decimation factor and depth, one word each, then the rows' intervals.
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        for (int c = 0; c < M::FilterChannelCount(g); ++c) {
            // Row 0 is the header, so channel c sits in row c + 1, and its register is the group's
            // first one plus c: channel 2 goes to row 3 and is read from the base address + 2.
            const TPowerMeterFilter &filter = m.Filters[size_t(g)][size_t(c)];
            UnknownValue::Show(grid->item(c + 1, 1), m, {uint16_t(M::FilterDecFactorRegister(g) + c)},
                               QString::number(filter.decFactor));
            UnknownValue::Show(grid->item(c + 1, 2), m, {uint16_t(M::FilterDeepRegister(g) + c)},
                               QString::number(filter.deep));
            // The interval is worked out from the texts of the two cells, so both must be set
            // before it.
            ShowFilterInterval(grid, c + 1);
        }
        FitFilterGrid(grid);
    }
}

// Serves the two indicators of the discrete output: a label other than imgInitialDoState is taken
// for the safe state.
uint16_t TformPlc2AI6DO1::IndicatorRegister(const QLabel *indicator) const
{
    return indicator == imgInitialDoState ? TDevicePlc2AI6DO1::RegInitOperationState : TDevicePlc2AI6DO1::RegInitSafeState;
}

// Keeps the value, the unknown mark and the picture in step. The stored value is what
// ConfigurationFromView writes; the picture just shows it: 1 is green, 2 is red and other values
// are gray.
void TformPlc2AI6DO1::ShowIndicatorValue(QLabel *indicator, uint16_t value)
{
    FIndicatorValues.insert(indicator, value);
    UnknownValue::SetShown(indicator, {IndicatorRegister(indicator)}, false);
    ShowPicture(indicator, value == 1 ? PictureGreen : value == 2 ? PictureRed : PictureGray);
}

// Switches between 0 and 1: a state of 1 becomes 0, while 0, 2 or an unknown state becomes 1. A
// click can thus replace the value 2 but not bring it back.
void TformPlc2AI6DO1::DOIndicatorClick(QLabel *indicator)
{
    if (!indicator->isEnabled())
        return;
    ShowIndicatorValue(indicator, FIndicatorValues.value(indicator) == 1 ? 0 : 1);
}

// Fits the alarm fields to the selected mode. The parameter list is shown first and hidden again
// for modes 4 and 5, so a change back from them needs no extra step. With nothing selected (-1)
// the hysteresis fields keep their state. Without a configurable model nothing changes.
void TformPlc2AI6DO1::cmbAlarmModeChange()
{
    if (!IsConfigurable(DeviceModel.get()))
        return;
    cmbAlarmParameter->show();
    lblAlarmParameter->show();
    const int code = cmbAlarmMode->currentIndex();
    const auto hysteresis = [this](bool enabled) {
        for (QWidget *w : std::initializer_list<QWidget *>{lblHyst1, lblHyst2, edtHyst1, edtHyst2})
            w->setEnabled(enabled);
    };
    if (code == 0 || code == 1) {
        hysteresis(false);
    } else if (code == 2 || code == 3) {
        hysteresis(true);
    } else if (code == 4 || code == 5) {
        cmbAlarmParameter->hide();
        lblAlarmParameter->hide();
        hysteresis(true);
    }
    UpdateAlarmUnits();
}

void TformPlc2AI6DO1::UpdateAlarmUnits()
{
    // Modes 4 and 5 compare a current with a voltage, so level 1 is in amperes and level 2 in
    // volts, as CheckConfiguration limits them. In the other modes both levels belong to the
    // selected parameter and share its unit; an empty selection gives an empty unit.
    if (cmbAlarmMode->currentIndex() >= 4) {
        lblLevel1Units->setText(QStringLiteral("А"));
        lblLevel2Units->setText(QStringLiteral("В"));
    } else {
        lblLevel1Units->setText(AlarmParameterUnit(cmbAlarmParameter->currentIndex()));
        lblLevel2Units->setText(lblLevel1Units->text());
    }
    lblHyst1Units->setText(lblLevel1Units->text());
    lblHyst2Units->setText(lblLevel2Units->text());
}

// --- filter grids ---

void TformPlc2AI6DO1::SetFilterGridCell(QTableWidget *grid, int column, int row, const QString &text)
{
    // A row of 0 or less stands for the whole column: in a five-row grid rows 1 to 4 are set. A
    // positive row sets that one alone.
    const int first = row <= 0 ? 1 : row;
    const int last = row <= 0 ? grid->rowCount() - 1 : row;
    for (int r = first; r <= last; ++r) {
        grid->item(r, column)->setText(text);
        ShowFilterInterval(grid, r);
    }
    // Fitted once after the loop, since a new interval text may need a wider column.
    FitFilterGrid(grid);
}

// The interval is the decimation factor times the depth times 10 ms: 4 and 5 give 200 мс. The
// product is taken in 64 bits because two full 16-bit words reach 42948362250, which does not fit
// in 32.
void TformPlc2AI6DO1::ShowFilterInterval(QTableWidget *grid, int row)
{
    const std::optional<int32_t> decFactor = ParseUiInteger(grid->item(row, 1)->text());
    const std::optional<int32_t> deep = ParseUiInteger(grid->item(row, 2)->text());
    // No interval while either of its numbers is unknown.
    grid->item(row, 3)->setText(decFactor && deep ? QString::number(qint64(*decFactor) * *deep * 10) + QStringLiteral(" мс")
                                                  : QString());
}

void TformPlc2AI6DO1::ShowGridEditor(QTableWidget *grid, int column, int row)
{
    // The cell's rectangle is in the coordinates of the grid's viewport, while the editor is
    // placed in those of its parent grpFilters, so the corner has to be mapped.
    const QRect cell = grid->visualItemRect(grid->item(row, column));
    const QPoint topLeft = grid->viewport()->mapTo(grpFilters, cell.topLeft());
    speGridInplace->setGeometry(topLeft.x() + 1, topLeft.y() + 1, cell.width() + 1, cell.height() + 1);
    // A cell without a number opens the editor at the lowest value.
    const std::optional<int32_t> value = ParseUiInteger(grid->item(row, column)->text());
    // A number outside the editor's range is moved to the nearest bound: a cell with 9 opens at 5,
    // and one with 0 at 1.
    speGridInplace->setValue(value ? std::clamp(*value, 1, MaxFilterValue) : 1);
    // Must follow setValue, which emits valueChanged and so sets the flag; cleared any earlier, an
    // untouched editor would be committed as edited.
    FGridEditorEdited = false;
    FEditedGrid = grid;
    // CommitGridEditor takes the column from the grid's current cell, so the cell under the editor
    // has to be the current one.
    grid->setCurrentCell(row, column);
    speGridInplace->show();
    speGridInplace->raise();
    speGridInplace->setFocus();
    speGridInplace->selectAll();
}

// Hides the editor and, if the user changed it, writes its value to the column. Does nothing when
// the editor is closed, so it can be called before a check or a new edit without asking first.
void TformPlc2AI6DO1::CommitGridEditor()
{
    if (!speGridInplace->isVisible())
        return;
    // Hidden before the cells change: hiding can move the focus, and a nested call made from there
    // then returns at the visibility test above.
    speGridInplace->hide();
    QTableWidget *grid = FEditedGrid;
    if (!grid || !FGridEditorEdited)
        return;
    const int column = grid->currentColumn();
    if (column < 1 || column > 2)
        return;
    const QString text = QString::number(speGridInplace->value());
    // Row 0 means the whole column, so one entry applies to all channels of the group.
    SetFilterGridCell(grid, column, 0, text);
    // The three power groups share their filters.
    QTableWidget *powers[3] = {grdActivePowerFilter, grdReactivePowerFilter, grdFullPowerFilter};
    // A depth of 3 typed for phase B of the active power ends up in the three phases of the
    // active, reactive and full power grids, nine cells in all.
    if (std::find(std::begin(powers), std::end(powers), grid) != std::end(powers))
        for (QTableWidget *other : powers)
            if (other != grid)
                SetFilterGridCell(other, column, 0, text);
}

// Tells the caller whether the key was used. False leaves the key to the grid, for instance the
// arrows that move between cells, or when the cell takes no input or the editor is already open.
bool TformPlc2AI6DO1::OpenGridEditorByKey(QTableWidget *grid, const QKeyEvent &key)
{
    const int row = grid->currentRow();
    const int column = grid->currentColumn();
    if (!TakesFilterInput(row, column) || !grid->isEnabled() || speGridInplace->isVisible())
        return false;
    // Space is a printable character too; listing it here makes it open the editor without being
    // typed into it.
    const bool editKey = key.key() == Qt::Key_F2 || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter
                      || key.key() == Qt::Key_Space;
    // A character typed on the cell opens the editor and is its first key, as in the other grids.
    const bool typed = !editKey && !key.text().isEmpty() && key.text().at(0).isPrint()
                    && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!editKey && !typed)
        return false;
    ShowGridEditor(grid, column, row);
    if (typed) {
        // ShowGridEditor has selected the editor's whole text, so the repeated key replaces it: 4
        // pressed on a cell with 2 leaves 4 and not 24. sendEvent delivers at once, which is why
        // the event may live on the stack.
        QKeyEvent first(QEvent::KeyPress, key.key(), key.modifiers(), key.text());
        QCoreApplication::sendEvent(speGridInplace, &first);
    }
    return true;
}

void TformPlc2AI6DO1::EnterFilterGrid(QTableWidget *grid, Qt::FocusReason reason)
{
    // Qt would make the empty corner cell current, where no key opens the editor.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        && !TakesFilterInput(grid->currentRow(), grid->currentColumn()))
        grid->setCurrentCell(1, 1);
}

// Ends the edit from the keyboard, with or without taking the value. In a column reading 2, 3, 2,
// Return on the untouched 3 sets the column to 3. A cell holding 9 opens at 5; the two differ, so
// an untouched Return leaves the 9.
void TformPlc2AI6DO1::CloseGridEditor(bool commit)
{
    if (!speGridInplace->isVisible())
        return;
    QTableWidget *grid = FEditedGrid;
    // Return takes what the editor shows, the cell's own value too: it evens out a column whose rows
    // differ. A cell the editor cannot show (no number, 0, above 5) opened it at another value,
    // which is no choice of the user's.
    if (commit && grid && !FGridEditorEdited)
        FGridEditorEdited = ParseUiInteger(grid->item(grid->currentRow(), grid->currentColumn())->text())
                            == speGridInplace->value();
    // The grid takes the focus before the editor goes: an editor hidden with the focus hands it on
    // to the next control of the page, which the page scrolls to.
    FClosingGridEditor = true;
    if (grid)
        grid->setFocus();
    // CommitGridEditor gives up on a hidden editor, so it has to do the hiding itself; hiding the
    // editor before this call would lose the value.
    if (commit)
        CommitGridEditor();
    else
        speGridInplace->hide();     // the cell keeps its own text
    FClosingGridEditor = false;
}

// --- configuration checks and writing ---

std::optional<TformPlc2AI6DO1::TConfigurationFault> TformPlc2AI6DO1::CheckConfiguration() const
{
    using Fault = std::optional<TConfigurationFault>;
    // The checks run in a fixed order and the first fault ends them, together with the field to
    // point at. Nothing is changed, so the check can be repeated, as the writer does just before
    // it sends.
    const auto fault = [](QWidget *field, const QString &text) { return Fault(TConfigurationFault{field, text}); };
    // The ratios are checked first because the limits of the levels below are multiplied by them.
    const std::optional<int32_t> v = ParseUiInteger(edtVoltageTransformation->text());
    if (!v || *v <= 0)
        return fault(edtVoltageTransformation, PositiveText);
    const std::optional<int32_t> c = ParseUiInteger(edtCurrentTransformation->text());
    if (!c || *c <= 0)
        return fault(edtCurrentTransformation, PositiveText);
    const std::optional<double> l1 = ParseUiNumber(edtLevel1->text());
    if (!l1)
        return fault(edtLevel1, NumberText);
    const std::optional<double> l2 = ParseUiNumber(edtLevel2->text());
    if (!l2)
        return fault(edtLevel2, NumberText);
    // An empty selection is -1. It then passes through the branch for modes below 4 and needs no
    // hysteresis.
    const int mode = cmbAlarmMode->currentIndex();
    std::optional<double> h1, h2;
    // The hystereses are parsed from mode 2 on; below that they stay empty and must not be
    // dereferenced. The later uses are all under modes 2 and up.
    if (mode >= 2) {
        if (!(h1 = ParseUiNumber(edtHyst1->text())))
            return fault(edtHyst1, NumberText);
        if (!(h2 = ParseUiNumber(edtHyst2->text())))
            return fault(edtHyst2, NumberText);
    }
    const double V = *v, C = *c, L1 = *l1, L2 = *l2;
    // Level 1 is a current and level 2 a voltage here, each with its own limit: with a current
    // ratio of 10, level 1 must lie between 0 and 180.
    if (mode >= 4) {
        if (!(0 < L1 && L1 < 18 * C))
            return fault(edtLevel1, RangeText(0, 18 * C));
        if (!(0 < L2 && L2 < 828 * V))
            return fault(edtLevel2, RangeText(0, 828 * V));
        // The band around the level must stay inside the range on both sides, so the nearer bound
        // sets the limit. With C = 1 and a level of 15, a hysteresis of 2 passes (13 and 17),
        // while 4 would reach 19 and the message names min(3, 15) = 3.
        if (!(L1 - *h1 > 0 && L1 + *h1 < 18 * C))
            return fault(edtHyst1, UpperLimitText(std::min(18 * C - L1, L1)));
        if (!(L2 - *h2 > 0 && L2 + *h2 < 828 * V))
            return fault(edtHyst2, UpperLimitText(std::min(828 * V - L2, L2)));
    } else {
        // The parameter code picks the open range for both levels. The start values -1 and 1
        // remain for codes 10 to 13, the power factors, and for an empty selection.
        const int parameter = cmbAlarmParameter->currentIndex();
        double lo = -1, hi = 1;
        if (parameter >= 0 && parameter <= 4) {
            lo = 0, hi = 6 * C;
        } else if (parameter >= 5 && parameter <= 9) {
            // The sums over the phases have to be tested before the single phases, because 17 and
            // 21 also lie within 14 to 24. Their limit is three times that of one phase: with V =
            // 1 and C = 2 it is 9936 against 3312.
            lo = 0, hi = 276 * V;
        } else if (parameter == 17 || parameter == 21 || parameter == 25) {
            lo = 0, hi = 4968 * V * C;
        } else if (parameter >= 14 && parameter <= 24) {
            lo = 0, hi = 1656 * V * C;
        } else if (parameter >= 26 && parameter <= 29) {
            lo = 47, hi = 63;
        }
        if (!(lo < L1 && L1 < hi))
            return fault(edtLevel1, RangeText(lo, hi));
        if (!(lo < L2 && L2 < hi))
            return fault(edtLevel2, RangeText(lo, hi));
        // Without hysteresis the two levels may be equal; the range modes below need level 2
        // strictly above level 1.
        if (mode < 2 && !(L2 >= L1))
            return fault(edtLevel2, LowerLimitText(L1));
        if (mode == 2 || mode == 3) {
            if (!(L2 > L1))
                return fault(edtLevel2, LowerLimitText(L1));
            // The lower band must stay above the range's lower bound and the upper band below its
            // upper bound; the inner sides of the two bands are compared with each other
            // afterwards.
            if (!(L1 - *h1 > lo))
                return fault(edtHyst1, UpperLimitText(L1 - lo));
            if (!(L2 + *h2 < hi))
                return fault(edtHyst2, UpperLimitText(hi - L2));
            // The bands may touch but not cross. With levels 10 and 20 and h1 = 4, h2 = 6 passes
            // because both bands meet at 14, while h2 = 7 reaches down to 13 and fails.
            if (!(L1 + *h1 <= L2 - *h2))
                return fault(edtHyst2, OverlapText);
        }
    }
    // Delays: whole milliseconds that the module's 16-bit word of 10-ms units can hold.
    for (QLineEdit *delay : {edtDelayOn, edtDelayOff}) {
        const std::optional<int32_t> ms = ParseUiInteger(delay->text());
        if (!ms || *ms < 0)
            return fault(delay, NonNegativeText);
        // 655350 ms are 65535 units of 10 ms, the largest value of the 16-bit word.
        if (*ms > 655350)
            return fault(delay, UpperLimitText(655350));
    }
    // The interface settings and the filter words are checked too: nothing is cut to 16 bits.
    const std::optional<int32_t> address = ParseUiInteger(InterfaceOptions->edAddress->text());
    if (!address || *address < 1 || *address > 247)
        return fault(InterfaceOptions->edAddress, IntegerRangeText(1, 247));
    const std::optional<int32_t> swDelay = ParseUiInteger(InterfaceOptions->edRS485Delay->text());
    if (!swDelay || *swDelay < 0 || *swDelay > 65535)
        return fault(InterfaceOptions->edRS485Delay, IntegerRangeText(0, 65535));
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        // Goes by the grid's own rows, so the neutral row of the current grid is included. The
        // fault points at the whole grid and not at the cell.
        for (int row = 1; row < grid->rowCount(); ++row)
            for (int column = 1; column <= 2; ++column) {
                const std::optional<int32_t> word = ParseUiInteger(grid->item(row, column)->text());
                if (!word || *word < 1 || *word > MaxFilterValue)
                    return fault(grid, IntegerRangeText(1, MaxFilterValue));
            }
    }
    return std::nullopt;
}

// Runs the check for a user action: a fault is shown at its field and gives false. The writer
// calls CheckConfiguration directly, as it reports a fault in its own way.
bool TformPlc2AI6DO1::ValidateConfiguration()
{
    const std::optional<TConfigurationFault> fault = CheckConfiguration();
    if (fault)
        ShowInvalidEditHint(*fault);
    return !fault;
}

void TformPlc2AI6DO1::ShowInvalidEditHint(const TConfigurationFault &fault)
{
    FieldCheck::RejectField(fault.Field, fault.Text + u'\n', FieldCheck::TBalloonAnchor::Centre, ErrorCaption);
}

// Looks for the label that has the field as its buddy, then for the title of the box around it,
// and falls back on the object name. The outer group is put in front, so the current grid becomes
// "Фильтры, ТОК".
QString TformPlc2AI6DO1::FieldCaption(const QWidget *field) const
{
    QString caption;
    for (const QLabel *label : findChildren<QLabel *>())
        if (label->buddy() == field) {
            caption = label->text();
            break;
        }
    // A filter grid is named by its box.
    if (caption.isEmpty())
        if (const auto *box = qobject_cast<const QGroupBox *>(field->parentWidget()))
            caption = box->title();
    caption = caption.simplified();
    // The caller adds its own colon after the caption.
    if (caption.endsWith(u':'))
        caption.chop(1);
    // The group's title is not repeated when the caption was already taken from that same group.
    for (const QGroupBox *group : {grpTransormation, grpFilters})
        if (group->isAncestorOf(field) && caption != group->title())
            caption = group->title() + QStringLiteral(", ") + caption;
    return caption.isEmpty() ? field->objectName() : caption;
}

// Fills c from the fields, starting from the model's configuration so that values without a
// control keep what the model holds. On a fault c has been filled only in part, so the caller must
// not send it.
std::optional<TformPlc2AI6DO1::TConfigurationFault>
TformPlc2AI6DO1::ConfigurationFromView(TPowerMeterConfiguration &c) const
{
    using Fault = std::optional<TConfigurationFault>;
    const auto fault = [](QWidget *field, const QString &text) { return Fault(TConfigurationFault{field, text}); };
    // Without a model there is nothing to take the other values from (the callers have one).
    if (!DeviceModel)
        return fault(edtLevel1, QString());
    c = *DeviceModel;
    // A whole number that its register word can hold.
    const auto word = [](const QString &text) -> std::optional<uint16_t> {
        // The range is tested before the cast: 65536 would otherwise turn into 0 without notice.
        const std::optional<int32_t> value = ParseUiInteger(text);
        if (!value || *value < 0 || *value > 0xFFFF)
            return std::nullopt;
        return uint16_t(*value);
    };
    // This tests just that the number fits the register; the narrower range of 1 to 247 is left to
    // CheckConfiguration, which the writer runs first.
    const auto address = word(InterfaceOptions->edAddress->text());
    if (!address)
        return fault(InterfaceOptions->edAddress, IntegerRangeText(0, 0xFFFF));
    c.PortAddress = *address;
    // A list, box, choice or indicator that shows its value unknown gives none.
    for (QWidget *control : std::initializer_list<QWidget *>{InterfaceOptions->cbSpeed, chbAlarmCapture, cmbAlarmParameter,
                                                             cmbAlarmMode, rbnDoDirectControl, imgInitialDoState,
                                                             imgInitialDoSafeState})
        if (UnknownValue::Shown(control))
            return fault(control, UnknownValue::UnreadText());
    c.PortSpeed = uint16_t(InterfaceOptions->GetBaudRate());
    const auto swDelay = word(InterfaceOptions->edRS485Delay->text());
    if (!swDelay)
        return fault(InterfaceOptions->edRS485Delay, IntegerRangeText(0, 0xFFFF));
    c.PortSwDelay = *swDelay;
    // The ratios are read as floating-point numbers like the levels; that they are whole and
    // positive is tested in CheckConfiguration.
    const std::pair<QLineEdit *, double *> numbers[] = {{edtVoltageTransformation, &c.voltageTransformation},
                                                        {edtCurrentTransformation, &c.currentTransformation},
                                                        {edtLevel1, &c.level1},
                                                        {edtLevel2, &c.level2}};
    for (const auto &[edit, field] : numbers) {
        const std::optional<double> value = ParseUiNumber(edit->text());
        if (!value)
            return fault(edit, NumberText);
        *field = *value;
    }
    c.alarmCapture = chbAlarmCapture->isChecked() ? 1 : 0;
    // The hysteresis counts from "In_range" on; below, a field that does not read keeps the model's
    // value, only when that is the module's (or a file's): an initial value never passes for it.
    const bool hysteresis = cmbAlarmMode->currentIndex() >= 2;
    for (const auto &[edit, field, address] : {std::tuple{edtHyst1, &c.h1, TDevicePlc2AI6DO1::RegH1},
                                               std::tuple{edtHyst2, &c.h2, TDevicePlc2AI6DO1::RegH2}}) {
        const std::optional<double> value = ParseUiNumber(edit->text());
        if (value)
            *field = *value;
        else if (hysteresis)
            return fault(edit, NumberText);
        else if (!UnknownValue::Known(*DeviceModel, address, 4))
            return fault(edit, UnknownValue::UnreadText());
    }
    for (const auto &[edit, field] : {std::pair{edtDelayOn, &c.delayOn}, std::pair{edtDelayOff, &c.delayOff}}) {
        const std::optional<int32_t> ms = ParseUiInteger(edit->text());
        if (!ms || *ms < 0)
            return fault(edit, NonNegativeText);
        if (*ms > 655350)
            return fault(edit, UpperLimitText(655350));
        *field = TDevicePlc2AI6DO1::DelayUnits(uint32_t(*ms));
    }
    // An empty selection (a code outside the list) keeps the model's code.
    if (cmbAlarmParameter->currentIndex() >= 0)
        c.alarmSource = uint16_t(cmbAlarmParameter->currentIndex());
    if (cmbAlarmMode->currentIndex() >= 0)
        c.alarmType = uint16_t(cmbAlarmMode->currentIndex());
    // A missing entry would read as 0, but an indicator without a known value has already ended
    // the function above, so 0 here is a real state.
    c.initOperationState = FIndicatorValues.value(imgInitialDoState);
    c.initSafeState = FIndicatorValues.value(imgInitialDoSafeState);
    c.directDrive = rbnDoDirectControl->isChecked() ? 1 : 0;
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        for (int ch = 0; ch < TDevicePlc2AI6DO1::FilterChannelCount(g); ++ch) {
            // Column 1 is the decimation factor and column 2 the depth; the braces below fill the
            // filter in that same order.
            const auto decFactor = word(grid->item(ch + 1, 1)->text());
            const auto deep = word(grid->item(ch + 1, 2)->text());
            if (!decFactor || !deep)
                return fault(grid, IntegerRangeText(0, 0xFFFF));
            c.Filters[size_t(g)][size_t(ch)] = {*decFactor, *deep};
        }
    }
    return std::nullopt;
}

bool TformPlc2AI6DO1::IsWriting() const
{
    return ConfigWriter && ConfigWriter->IsRunning();
}

// The configuration button has a further condition of its own: even when the others are switched
// back on, it stays off without a configurable model.
void TformPlc2AI6DO1::SetWriteButtonsEnabled(bool enabled)
{
    btnWriteCalibrVals->setEnabled(enabled);
    btnUpdateCalibrVals->setEnabled(enabled);
    btnUpdate->setEnabled(enabled);
    btnWriteConfig->setEnabled(enabled && IsConfigurable(DeviceModel.get()));
}

// Refuses without a model, during a running write, or when ConfigurationWriteRefused objects. The
// fields are checked before the question, so the user is not asked about input that cannot be
// written.
void TformPlc2AI6DO1::btnWriteConfigClick()
{
    if (!DeviceModel || IsWriting() || ConfigurationWriteRefused(*DeviceModel))
        return;
    // Takes over a value still open in the grid editor, so that the check and the write see it.
    CommitGridEditor();
    if (!ValidateConfiguration())
        return;
    if (Ask(QStringLiteral("Записать конфигурацию?")) != QMessageBox::Ok)
        return;
    StartWriter(false, 0);
}

// Runs either of two writes with the same frame around it: the calibration write with the given
// number, or the configuration, for which number is not used. The first step writes and the second
// reads the settings back.
void TformPlc2AI6DO1::StartWriter(bool factoryNumber, uint32_t number)
{
    ConfigWriter->SetFirstDelay(1);
    ConfigWriter->SetStepInterval(1000);
    std::vector<TTimedWriteSequence::Step> steps{
        [this, factoryNumber, number] {
            // The buttons go off and the periodic update stops before anything is sent, so that
            // neither a second write nor a refresh gets in between; the end callback switches both
            // back on.
            SetWriteButtonsEnabled(false);
            Updater->stop();
            if (!DeviceModel)
                return false;
            if (factoryNumber)
                return ConfigWriter->Writes([this, number] { return DeviceModel->WriteCalibration(number); });
            // The fields may have changed after the check (a reply refreshed them): say which, write nothing.
            TPowerMeterConfiguration configuration;
            auto fault = CheckConfiguration();
            // The second function is tried only when the first finds no fault. It can still find
            // one of its own, such as a list whose value is unknown.
            if (!fault)
                fault = ConfigurationFromView(configuration);
            if (fault) {
                ShowError(FieldCaption(fault->Field) + QStringLiteral(": ") + fault->Text);
                return false;
            }
            // The configuration is captured by value because the write may run after this step has
            // returned and its local variable is gone.
            return ConfigWriter->Writes([this, configuration] { return DeviceModel->WriteConfiguration(configuration); });
        },
        [this] {
            if (!DeviceModel)
                return false;
            // Reads back what the visible tab shows: the calibration when its tab is open,
            // otherwise the configuration.
            if (IsShowing(tsCalibration))
                DeviceModel->RequestCalibration();
            else
                DeviceModel->RequestConfiguration();
            return true;
        },
    };
    // Bound to the model of the click: a re-identification within the first millisecond writes nothing.
    ConfigWriter->Start(
        std::move(steps),
        [this](bool) {
            // The outcome is ignored: the buttons come back after a failed write as after a good
            // one, but the periodic update restarts only if there still is a model.
            SetWriteButtonsEnabled(true);
            if (DeviceModel)
                Updater->start();
        },
        [this] { return GetDevice(); });
}
