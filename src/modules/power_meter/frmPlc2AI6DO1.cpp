#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/RecordingCount.h"
#include "device/UiNumber.h"
#include "device/frameIntfOptions.h"
#include "device/TimedWriteSequence.h"
#include "platform/CsvFile.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

QPointer<TformPlc2AI6DO1> formPlc2AI6DO1;

namespace {

TformPlc2AI6DO1::InputQueryHook gInputQueryHook;
std::function<QDateTime()> gClockHook;

const QString WarningCaption = QStringLiteral("Предупреждение");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString LoadFailedText = QStringLiteral("Не удалось загрузить данные");
const QString StartCaption = QStringLiteral("Начать запись показаний");
const QString StopCaption = QStringLiteral("Остановить и сохранить данные...");

constexpr int AlarmParameterCount = 30;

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
const QString IntegerRule = QStringLiteral("- Поле не может быть пустым   \n- Может содержать целые числа   \n");
const QString NumberRule =
    QStringLiteral("- Поле не может быть пустым   \n- Может содержать целые или десятичные числа   \n");
const QString PositiveText = QStringLiteral("Значение должно быть целым числом больше нуля");
const QString NumberText = QStringLiteral("Значение должно быть целым или дробным числом");
const QString NonNegativeText = QStringLiteral("Значение должно быть целым числом больше или равно нулю");
const QString OverlapText = QStringLiteral(
    "Интервалы гистерезиса порогов Level1 и Level2 перекрываются.\nСледует уменьшить величину h1 и/или h2");

QString G(double value)
{
    return UiNumberText(value, -5);
}

QString RangeText(double lo, double hi)
{
    return QStringLiteral("Значение должно быть целым или дробным числом \n в пределах от %1 до %2").arg(G(lo), G(hi));
}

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

QDateTime Now()
{
    return gClockHook ? gClockHook() : QDateTime::currentDateTime();
}

QLabel *Heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(0,128,255);"));
    return label;
}

// The values grid: each value right-aligned, its symbol and subscript at the left; painting never
// touches a cell's text.
class TValuesDelegate : public QStyledItemDelegate
{
public:
    TValuesDelegate(const TformPlc2AI6DO1 &form, QObject *parent) : QStyledItemDelegate(parent), FForm(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() < 1) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, option.palette.base());
        QFont font = option.font;
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString text = index.data().toString();
        QFontMetrics metrics(font);
        painter->drawText(r.right() - 9 - metrics.horizontalAdvance(text), r.bottom() - (r.height() + metrics.height()) / 2 - 1
                              + metrics.ascent(), text);
        const TformPlc2AI6DO1::TValueLabel &label = FForm.ValueLabels[index.row()][index.column()];
        font.setBold(true);
        painter->setFont(font);
        metrics = QFontMetrics(font);
        const int symbolWidth = metrics.horizontalAdvance(label.Symbol);
        painter->drawText(r.left() + 5, r.bottom() - (r.height() + metrics.height()) / 2 - 1 + metrics.ascent(), label.Symbol);
        if (font.pointSizeF() > 0)
            font.setPointSizeF(std::max(1.0, font.pointSizeF() - 2));
        else
            font.setPixelSize(std::max(1, font.pixelSize() - 2));
        painter->setFont(font);
        metrics = QFontMetrics(font);
        painter->drawText(r.left() + symbolWidth + 7, r.bottom() - (r.height() + metrics.height()) / 2 + 5 + metrics.ascent(),
                          label.Subscript);
        painter->restore();
    }

private:
    const TformPlc2AI6DO1 &FForm;
};

} // namespace

void TformPlc2AI6DO1::SetInputQueryHook(InputQueryHook hook) { gInputQueryHook = std::move(hook); }
void TformPlc2AI6DO1::SetClockHook(std::function<QDateTime()> hook) { gClockHook = std::move(hook); }

TformPlc2AI6DO1::TformPlc2AI6DO1(TWindowServices &services, QWidget *parent)
    : TDeviceForm(services, parent),
      GreenCircle(CirclePicture(QColor(0x2E, 0xB8, 0x3C), PictureSize)),
      RedCircle(CirclePicture(QColor(0xD6, 0x2A, 0x2A), PictureSize)),
      GrayCircle(CirclePicture(QColor(0x9A, 0x9A, 0x9A), PictureSize))
{
    formPlc2AI6DO1 = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("formPlc2AI6DO1"));
    setWindowTitle(DeviceModelName(TDevicePlc2AI6DO1::Id));
    setFont(QFont(QStringLiteral("Tahoma")));

    const QString sigma(QChar(0x03A3));
    const char *const phases[3] = {"A", "B", "C"};
    const char *const pairs[3] = {"AB", "BC", "AC"};
    const char *const angles[3] = {"UaUb", "UbUc", "UaUc"};
    const char *const symbols[9] = {"I", "U", "U", "", "P", "Q", "S", "PF", "F"};
    for (int row = 0; row < 9; ++row)
        for (int c = 1; c <= 3; ++c) {
            TValueLabel &label = ValueLabels[row][c];
            if (row == 3) {
                label.Symbol = AngleSign + QString::fromLatin1(angles[c - 1]);
                continue;
            }
            label.Symbol = QString::fromLatin1(symbols[row]);
            label.Subscript = QString::fromLatin1(row == 2 ? pairs[c - 1] : phases[c - 1]);
        }
    ValueLabels[0][4] = {QStringLiteral("I"), sigma};
    ValueLabels[1][4] = {QStringLiteral("U"), sigma};

    pcMainPanel = new QTabWidget(this);
    pcMainPanel->setObjectName(QStringLiteral("pcMainPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMainPanel);
    tsMonitoring = BuildMonitoringPage();
    tsConfig = BuildConfigurationPage();
    tsCalibration = BuildCalibrationPage();
    const TImageList &tabImages = services.ilTabImages();
    pcMainPanel->setIconSize(QSize(TabImageSize, TabImageSize));
    pcMainPanel->addTab(tsMonitoring, tabImages.Icon(TabImage::Monitoring), QStringLiteral("Мониторинг "));
    pcMainPanel->addTab(tsConfig, tabImages.Icon(TabImage::Configuration), QStringLiteral("Конфигурация "));
    pcMainPanel->addTab(tsCalibration, tabImages.Icon(TabImage::Adjustment), QStringLiteral("Регулировка"));
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), false);
    pcMainPanel->setCurrentWidget(tsMonitoring);
    // QTabWidget has no veto on a tab change: the tab bar's input is filtered instead.
    pcMainPanel->tabBar()->installEventFilter(this);

    Updater = new QTimer(this);
    Updater->setObjectName(QStringLiteral("Updater"));
    Updater->setInterval(PollIntervalMs);
    connect(Updater, &QTimer::timeout, this, &TformPlc2AI6DO1::UpdaterTimer);
    connect(pcMainPanel, &QTabWidget::currentChanged, this, &TformPlc2AI6DO1::PageChanged);

    ConfigWriter = new TTimedWriteSequence(this);
    ConfigWriter->setObjectName(QStringLiteral("ConfigWriter"));

    // FormCreate: the grid's captions, the initial output pictures, the alarm units.
    SetupValuesGrid();
    BuildCoefficientDescriptors();
    SetupCoefficientFrames();
    ShowPicture(imgDoState, PictureRed);
    ShowPicture(imgDoSafeState, PictureRed);
    ShowIndicatorValue(imgInitialDoState, 2);
    ShowIndicatorValue(imgInitialDoSafeState, 2);
    UpdateAlarmUnits();
    SetConfigurationEditable(false);
}

TformPlc2AI6DO1::~TformPlc2AI6DO1()
{
    DetachModel();
}

QWidget *TformPlc2AI6DO1::BuildMonitoringPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsMonitoring"));
    auto *columns = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    columns->addLayout(left);
    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);

    const auto stateGroup = [&](const QString &name, const QString &title, const QString &imageName,
                                const QString &labelName, const QString &text, QLabel *&image, QLabel *&label) {
        auto *group = new QGroupBox(title, page);
        group->setObjectName(name);
        auto *row = new QHBoxLayout(group);
        image = new QLabel(group);
        image->setObjectName(imageName);
        image->setFixedSize(PictureSize, PictureSize);
        label = new QLabel(text, group);
        label->setObjectName(labelName);
        row->addWidget(image);
        row->addWidget(label, 1);
        left->addWidget(group);
    };
    auto *panel2 = Heading(QStringLiteral("ДИСКРЕТНЫЙ ВЫХОД"), page);
    panel2->setObjectName(QStringLiteral("Panel2"));
    left->addWidget(panel2);
    stateGroup(QStringLiteral("grbDoutStatus"), QStringLiteral("Состояние блока"), QStringLiteral("imgDoutStatus"),
               QStringLiteral("lblDoutStatus"), QStringLiteral("OK"), imgDoutStatus, lblDoutStatus);
    stateGroup(QStringLiteral("GroupBox3"), QStringLiteral("Состояние выхода"), QStringLiteral("imgDoState"),
               QStringLiteral("lblDoState"), QStringLiteral("Включен"), imgDoState, lblDoState);
    stateGroup(QStringLiteral("GroupBox2"), QStringLiteral("Безопасное состояние выхода"), QStringLiteral("imgDoSafeState"),
               QStringLiteral("lblDoSafeState"), QStringLiteral("Включен"), imgDoSafeState, lblDoSafeState);
    auto *panel1 = Heading(QStringLiteral("АВАРИЯ"), page);
    panel1->setObjectName(QStringLiteral("Panel1"));
    left->addWidget(panel1);
    stateGroup(QStringLiteral("grbAlarmValues"), QStringLiteral("Авария"), QStringLiteral("imgAlarm"),
               QStringLiteral("lblAlarmState"), QStringLiteral("Нет аварии"), imgAlarm, lblAlarmState);
    stateGroup(QStringLiteral("GroupBox1"), QStringLiteral("Фиксация аварии"), QStringLiteral("imgAlarmCaught"),
               QStringLiteral("lblAlarmCaught"), QStringLiteral("Фиксация отключена"), imgAlarmCaught, lblAlarmCaught);
    left->addStretch();
    for (QLabel *clickable : {imgDoState, imgDoSafeState, imgAlarmCaught}) {
        clickable->setCursor(Qt::PointingHandCursor);
        clickable->installEventFilter(this);
    }

    auto *panel3 = Heading(QStringLiteral("АНАЛОГОВЫЕ ВХОДЫ"), page);
    panel3->setObjectName(QStringLiteral("Panel3"));
    right->addWidget(panel3);
    auto *values = new QGroupBox(QStringLiteral("Трёхфазная сеть"), page);
    values->setObjectName(QStringLiteral("grbThreePhaseValues"));
    auto *valuesLayout = new QVBoxLayout(values);
    grdThreePhaseValues = new QTableWidget(9, 5, values);
    grdThreePhaseValues->setObjectName(QStringLiteral("grdThreePhaseValues"));
    grdThreePhaseValues->horizontalHeader()->hide();
    grdThreePhaseValues->verticalHeader()->hide();
    grdThreePhaseValues->horizontalHeader()->setDefaultSectionSize(113);
    grdThreePhaseValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdThreePhaseValues->setSelectionMode(QAbstractItemView::SingleSelection);
    grdThreePhaseValues->setItemDelegate(new TValuesDelegate(*this, grdThreePhaseValues));
    valuesLayout->addWidget(grdThreePhaseValues);
    right->addWidget(values, 1);
    connect(grdThreePhaseValues, &QTableWidget::cellDoubleClicked, this, [this] { grdThreePhaseValuesDblClick(); });

    auto *recording = new QGroupBox(QStringLiteral("Запись"), page);
    recording->setObjectName(QStringLiteral("GroupBox4"));
    auto *recordingLayout = new QVBoxLayout(recording);
    btnRecording = new QPushButton(StartCaption, recording);
    btnRecording->setObjectName(QStringLiteral("btnRecording"));
    lbRecStatus = new QLabel(QStringLiteral("состояние записи"), recording);
    lbRecStatus->setObjectName(QStringLiteral("lbRecStatus"));
    lbRecStatus->setAlignment(Qt::AlignCenter);
    lbRecStatus->setStyleSheet(QStringLiteral("color: blue;"));
    lbRecStatus->hide();
    recordingLayout->addWidget(btnRecording, 0, Qt::AlignHCenter);
    recordingLayout->addWidget(lbRecStatus);
    right->addWidget(recording);
    connect(btnRecording, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnRecordingClick);
    return page;
}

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
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(true);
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
            if (row == 0 || column == 0 || column == 3)
                item->setFlags(Qt::ItemIsEnabled);
            if (row == 0 || column == 0)
                item->setBackground(palette().button());
            if (row == 0)
                item->setTextAlignment(Qt::AlignCenter);
            grid->setItem(row, column, item);
        }
    layout->addWidget(grid);
    box->setFixedSize(grid->width() + 4, grid->height() + 24);
    connect(grid, &QTableWidget::cellClicked, this, [this, grid](int row, int column) {
        // The interval column is shown only; captions and headers are no cells to edit.
        if (column < 1 || column > 2 || row < 1 || !grid->isEnabled())
            return;
        if (speGridInplace->isVisible())
            CommitGridEditor();
        ShowGridEditor(grid, column, row);
    });
    return box;
}

QWidget *TformPlc2AI6DO1::BuildConfigurationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsConfig"));
    auto *layout = new QGridLayout(page);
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

    grpTransormation = new QGroupBox(QStringLiteral("Коэффициенты трансформации"), page);
    grpTransormation->setObjectName(QStringLiteral("grpTransormation"));
    auto *ratios = new QGridLayout(grpTransormation);
    edtVoltageTransformation = edit(grpTransormation, QStringLiteral("edtVoltageTransformation"));
    edtCurrentTransformation = edit(grpTransormation, QStringLiteral("edtCurrentTransformation"));
    ratios->addWidget(label(QStringLiteral("Напряжения"), grpTransormation), 0, 0);
    ratios->addWidget(edtVoltageTransformation, 0, 1);
    ratios->addWidget(label(QStringLiteral("Тока"), grpTransormation), 1, 0);
    ratios->addWidget(edtCurrentTransformation, 1, 1);

    grbAlarmConfig = new QGroupBox(QStringLiteral("Авария"), page);
    grbAlarmConfig->setObjectName(QStringLiteral("grbAlarmConfig"));
    auto *alarm = new QGridLayout(grbAlarmConfig);
    chbAlarmCapture = new QCheckBox(QStringLiteral("Фиксация аварии"), grbAlarmConfig);
    chbAlarmCapture->setObjectName(QStringLiteral("chbAlarmCapture"));
    cmbAlarmMode = new QComboBox(grbAlarmConfig);
    cmbAlarmMode->setObjectName(QStringLiteral("cmbAlarmMode"));
    cmbAlarmMode->addItems({QStringLiteral("Less"), QStringLiteral("More"), QStringLiteral("In_range"),
                            QStringLiteral("Out_range"), QStringLiteral("Asymmetric_less"), QStringLiteral("Asymmetric_more")});
    lblAlarmParameter = label(QStringLiteral("Контролируемый параметр"), grbAlarmConfig, QStringLiteral("lblAlarmParameter"));
    cmbAlarmParameter = new QComboBox(grbAlarmConfig);
    cmbAlarmParameter->setObjectName(QStringLiteral("cmbAlarmParameter"));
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
    const std::pair<QWidget *, std::pair<QLineEdit *, QLabel *>> rows[] = {
        {label(QStringLiteral("Level 1"), grbAlarmConfig), {edtLevel1, lblLevel1Units}},
        {label(QStringLiteral("Level 2"), grbAlarmConfig), {edtLevel2, lblLevel2Units}},
        {lblHyst1, {edtHyst1, lblHyst1Units}},
        {lblHyst2, {edtHyst2, lblHyst2Units}},
        {label(QStringLiteral("Задержка включения"), grbAlarmConfig), {edtDelayOn, label(QStringLiteral("мс"), grbAlarmConfig)}},
        {label(QStringLiteral("Задержка выключения"), grbAlarmConfig), {edtDelayOff, label(QStringLiteral("мс"), grbAlarmConfig)}},
    };
    int r = 3;
    for (const auto &[caption, field] : rows) {
        alarm->addWidget(caption, r, 0);
        alarm->addWidget(field.first, r, 1);
        alarm->addWidget(field.second, r, 2);
        ++r;
    }

    grbDiscreteConfig = new QGroupBox(QStringLiteral("Дискретный выход"), page);
    grbDiscreteConfig->setObjectName(QStringLiteral("grbDiscreteConfig"));
    auto *discrete = new QGridLayout(grbDiscreteConfig);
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
    filters->addWidget(BuildFilterGrid(grdCurrentFilter, QStringLiteral("grdCurrentFilter"), QStringLiteral("ТОК"), 5), 0, 0);
    filters->addWidget(BuildFilterGrid(grdVoltageFilter, QStringLiteral("grdVoltageFilter"), QStringLiteral("НАПРЯЖЕНИЕ"), 4), 0, 1);
    filters->addWidget(BuildFilterGrid(grdFreqFilter, QStringLiteral("grdFreqFilter"), QStringLiteral("ЧАСТОТА"), 4), 0, 2);
    filters->addWidget(BuildFilterGrid(grdActivePowerFilter, QStringLiteral("grdActivePowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ АКТИВНАЯ"), 4), 1, 0);
    filters->addWidget(BuildFilterGrid(grdReactivePowerFilter, QStringLiteral("grdReactivePowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ РЕАКТИВНАЯ"), 4), 1, 1);
    filters->addWidget(BuildFilterGrid(grdFullPowerFilter, QStringLiteral("grdFullPowerFilter"),
                                       QStringLiteral("МОЩНОСТЬ ПОЛНАЯ"), 4), 1, 2);
    speGridInplace = new QSpinBox(grpFilters);
    speGridInplace->setObjectName(QStringLiteral("speGridInplace"));
    speGridInplace->setRange(1, 5);
    speGridInplace->hide();
    speGridInplace->installEventFilter(this);

    InterfaceOptions = new TFrameInterfaceOptions(page);
    InterfaceOptions->setObjectName(QStringLiteral("InterfaceOptions"));
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edAddress);
    FieldCheck::InstallFocusHighlight(InterfaceOptions->edRS485Delay);
    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, page, btnUpdate, btnWriteConfig, QStringLiteral("btnUpdate"),
                          QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);

    layout->addWidget(grpTransormation, 0, 0);
    layout->addWidget(grbDiscreteConfig, 1, 0);
    layout->addWidget(grbAlarmConfig, 0, 1, 2, 1);
    layout->addWidget(InterfaceOptions, 0, 2, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(grpFilters, 2, 0, 1, 3, Qt::AlignLeft);
    layout->addLayout(buttons, 3, 0, 1, 3);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(3, 1);

    // A click on the free area of the tab or on a group box ends an in-place edit.
    for (QWidget *area : std::initializer_list<QWidget *>{page, grpTransormation, grbAlarmConfig, grbDiscreteConfig, grpFilters})
        area->installEventFilter(this);
    InterfaceOptions->SetEnabled(false);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateClick);
    connect(btnWriteConfig, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnWriteConfigClick);
    connect(cmbAlarmMode, &QComboBox::activated, this, [this] { cmbAlarmModeChange(); });
    connect(cmbAlarmParameter, &QComboBox::activated, this, [this] { UpdateAlarmUnits(); });
    return page;
}

QWidget *TformPlc2AI6DO1::BuildCalibrationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsCalibration"));
    auto *layout = new QGridLayout(page);

    auto *panel4 = new QGroupBox(QStringLiteral("НАСТРОЙКИ РЕГУЛИРОВКИ"), page);
    panel4->setObjectName(QStringLiteral("Panel4"));
    auto *options = new QVBoxLayout(panel4);
    for (int k = 0; k < 5; ++k) {
        chbUseInterval[k] = new QCheckBox(QStringLiteral("Использовать поддиап. %1").arg(k), panel4);
        chbUseInterval[k]->setObjectName(QStringLiteral("chbUseInterval%1").arg(k));
        options->addWidget(chbUseInterval[k]);
        connect(chbUseInterval[k], &QCheckBox::clicked, this, [this, k] { chbUseIntervalClick(k); });
    }
    chbUseInterval[0]->setChecked(true);
    grdIntervals = new QTableWidget(6, 2, panel4);
    grdIntervals->setObjectName(QStringLiteral("grdIntervals"));
    grdIntervals->horizontalHeader()->hide();
    grdIntervals->verticalHeader()->hide();
    grdIntervals->horizontalHeader()->setDefaultSectionSize(75);
    grdIntervals->verticalHeader()->setDefaultSectionSize(18);
    grdIntervals->setRowHeight(0, 34);
    grdIntervals->setWordWrap(true);
    grdIntervals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdIntervals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdIntervals->setFixedSize(2 * 75 + 2, 34 + 5 * 18 + 2);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 2; ++column) {
            auto *item = new QTableWidgetItem(row == 0 ? QString() : QStringLiteral("--"));
            if (row == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setTextAlignment(Qt::AlignCenter);
            }
            grdIntervals->setItem(row, column, item);
        }
    grdIntervals->item(0, 0)->setText(QStringLiteral("Начало\nинтервала, А"));
    grdIntervals->item(0, 1)->setText(QStringLiteral("Конец\nинтервала, А"));
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    options->addWidget(grdIntervals);
    btnUploadThresholds = new QPushButton(QStringLiteral("Загрузить пороги в модуль"), panel4);
    btnUploadThresholds->setObjectName(QStringLiteral("btnUploadThresholds"));
    options->addWidget(btnUploadThresholds);
    options->addStretch();
    connect(grdIntervals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        grdIntervalsSetEditText(item->row(), item->column());
    });
    connect(btnUploadThresholds, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUploadThresholdsClick);

    auto *grbLog = new QGroupBox(QStringLiteral("ЛОГ РЕГУЛИРОВКИ"), page);
    grbLog->setObjectName(QStringLiteral("grbLog"));
    auto *logLayout = new QVBoxLayout(grbLog);
    RegLog = new QTextEdit(grbLog);
    RegLog->setObjectName(QStringLiteral("RegLog"));
    RegLog->setReadOnly(true);
    RegLog->setLineWrapMode(QTextEdit::NoWrap);
    RegLog->setFont(QFont(QStringLiteral("Lucida Console")));
    logLayout->addWidget(RegLog);

    auto *serial = new QWidget(page);
    serial->setObjectName(QStringLiteral("pnlSerialNumber"));
    auto *serialLayout = new QHBoxLayout(serial);
    auto *serialLabel = new QLabel(QStringLiteral("Заводской номер устройства:"), serial);
    edDeviceFactoryNumber = new QLineEdit(QStringLiteral("0"), serial);
    edDeviceFactoryNumber->setObjectName(QStringLiteral("edDeviceFactoryNumber"));
    serialLabel->setBuddy(edDeviceFactoryNumber);
    FieldCheck::InstallFocusHighlight(edDeviceFactoryNumber);
    edDeviceFactoryNumber->installEventFilter(this);
    Image2 = new QLabel(serial);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    Image2->setFixedSize(32, 32);
    Image2->installEventFilter(this);
    serialLayout->addWidget(Image2);
    serialLayout->addWidget(serialLabel);
    serialLayout->addWidget(edDeviceFactoryNumber);
    AddUpdateWriteButtons(serialLayout, serial, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnWriteCalibrValsClick);

    btnExecReg = new QPushButton(QStringLiteral("Выполнить типовую регулировку"), panel4);
    btnExecReg->setObjectName(QStringLiteral("btnExecReg"));
    btnResetGains = new QPushButton(QStringLiteral("Обнулить выбранные коэффициенты"), panel4);
    btnResetGains->setObjectName(QStringLiteral("btnResetGains"));
    btnResetGains->setEnabled(false);
    options->insertWidget(0, btnExecReg);
    options->insertWidget(1, btnResetGains);
    connect(btnExecReg, &QPushButton::clicked, this, [this] {
        if (ActiveFrame)
            btnExecRegClickToCalcGain();
        else
            btnExecRegClickToStartRegulation();
    });
    connect(btnResetGains, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnResetGainsClick);

    // The thirteen coefficient panels.
    auto *panels = new QWidget;
    auto *panelsLayout = new QVBoxLayout(panels);
    auto *common = new QGroupBox(QStringLiteral("Общие коэффициенты"), panels);
    common->setObjectName(QStringLiteral("grbCommonRatios"));
    auto *commonLayout = new QGridLayout(common);
    auto *current = new QGroupBox(QStringLiteral("Поддиапазоны тока"), panels);
    current->setObjectName(QStringLiteral("grbRegCurrent"));
    auto *currentLayout = new QGridLayout(current);
    static const char *const names[13] = {"frXVGain", "frXIGain", "frXPGain", "frXIGain0", "frXIGain1",
                                          "frXIGain2", "frXIGain3", "frXIGain4", "frXPhCal0", "frXPhCal1",
                                          "frXPhCal2", "frXPhCal3", "frXPhCal4"};
    static const char *const captions[13] = {"VGAIN", "IGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3",
                                             "IGAIN4", "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"};
    for (int i = 0; i < 13; ++i) {
        auto *frame = new TFrameP3Reg(i < 3 ? common : current);
        frame->setObjectName(QString::fromLatin1(names[i]));
        frame->grbMain->setTitle(QString::fromLatin1(captions[i]));
        CoefficientDescriptors[i].Frame = frame;
        if (i < 3)
            commonLayout->addWidget(frame, 0, i);
        else
            currentLayout->addWidget(frame, (i - 3) % 5, (i - 3) / 5);
        frame->OnOptionSelected = [this, frame](int option) { CoefficientFrameOptionSelected(frame, option); };
    }
    frXVGain = Frame(0);
    frXIGain = Frame(1);
    frXPGain = Frame(2);
    frXIGain0 = Frame(3);
    frXPhCal0 = Frame(8);
    chbUseForAllThresholds = new QCheckBox(QStringLiteral("Для всех поддиапазонов"), frXPhCal0->grbMain);
    chbUseForAllThresholds->setObjectName(QStringLiteral("chbUseForAllThresholds"));
    frXPhCal0->grbMain->layout()->addWidget(chbUseForAllThresholds);
    panelsLayout->addWidget(common);
    panelsLayout->addWidget(current);
    auto *scroll = new QScrollArea(page);
    scroll->setWidget(panels);
    scroll->setWidgetResizable(true);

    TimerReg = new QTimer(this);
    TimerReg->setObjectName(QStringLiteral("TimerReg"));
    TimerReg->setInterval(250);
    connect(TimerReg, &QTimer::timeout, this, &TformPlc2AI6DO1::TimerRegTimer);

    layout->addWidget(panel4, 0, 0, 2, 1);
    layout->addWidget(scroll, 0, 1);
    layout->addWidget(grbLog, 1, 1);
    layout->addWidget(serial, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 2);
    return page;
}

void TformPlc2AI6DO1::SetupValuesGrid()
{
    grdThreePhaseValues->setColumnWidth(0, 208);
    static const char *const captions[9] = {
        "Ток, А", "Напряжение фазное, В", "Напряжение линейное, В", "Угол между фазными напряжениями, °",
        "Мощность активная, Вт", "Мощность реактивная, вар", "Мощность полная, В·А", "Коэффициент мощности",
        "Частота, Гц"};
    for (int row = 0; row < 9; ++row) {
        auto *caption = new QTableWidgetItem(QString::fromUtf8(captions[row]));
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setBackground(palette().button());
        grdThreePhaseValues->setItem(row, 0, caption);
        for (int c = 1; c < 5; ++c)
            grdThreePhaseValues->setItem(row, c, new QTableWidgetItem);
    }
}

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

// --- model and polling ---

void TformPlc2AI6DO1::DetachModel()
{
    if (!DeviceModel)
        return;
    if (DeviceModel->View() == this)
        DeviceModel->SetView(nullptr);
    ClearViewHooks(*DeviceModel);
}

void TformPlc2AI6DO1::SetDevice(std::shared_ptr<TDevice> device)
{
    // Runs inside the identification reply: no event processing here.
    Updater->stop();
    auto model = std::dynamic_pointer_cast<TDevicePlc2AI6DO1>(device);
    if (!model)
        return;
    DetachModel();
    DeviceModel = std::move(model);
    DeviceModel->SetView(this);
    QPointer<TformPlc2AI6DO1> self(this);
    DeviceModel->OnMonitoring = [self] { if (self) self->UpdateMonitoringView(); };
    DeviceModel->OnConfiguration = [self] { if (self) self->UpdateConfigurationView(); };
    DeviceModel->OnCalibration = [self] { if (self) self->UpdateCalibrationView(); };

    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), DeviceModel->WorkMode == WorkModeAdjustment);
    SetConfigurationEditable(IsConfigurable(DeviceModel.get()));

    if (IsShowing(tsConfig))
        DeviceModel->RequestConfiguration();
    if (IsShowing(tsCalibration))
        DeviceModel->RequestCalibration();
    if (DeviceModel->IsConnected())
        DeviceModel->RequestConfiguration();
    Updater->start();
    // An upload of the model just replaced ends with it.
    ShowProcedureState();
}

void TformPlc2AI6DO1::SetConfigurationEditable(bool editable)
{
    btnWriteConfig->setEnabled(editable && !IsWriting());
    InterfaceOptions->SetEnabled(editable);
    for (QGroupBox *group : {grbDiscreteConfig, grbAlarmConfig, grpTransormation, grpFilters})
        for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != speGridInplace)
                child->setEnabled(editable);
    for (int g = 0; g < FilterGroupCount; ++g)
        FilterGrid(g)->setEnabled(editable);
    if (!editable)
        speGridInplace->hide();
}

void TformPlc2AI6DO1::SelectPageForMode()
{
    if (DeviceModel)
        SelectPageOfMode({pcMainPanel, tsMonitoring, tsConfig, tsCalibration}, DeviceModel->WorkMode);
}

bool TformPlc2AI6DO1::IsShowing(QWidget *page) const
{
    return isVisible() && pcMainPanel->currentWidget() == page;
}

void TformPlc2AI6DO1::UpdaterTimer()
{
    // No polling while an adjustment file is being uploaded: its commands go first.
    if (DeviceModel && IsShowing(tsMonitoring) && !DeviceModel->IsUploading())
        DeviceModel->RequestMonitoring();
}

void TformPlc2AI6DO1::PageChanged(int index)
{
    if (!DeviceModel || !isVisible() || ShowingLoadedFile())
        return;
    QWidget *page = pcMainPanel->widget(index);
    if (page == tsConfig)
        btnUpdateClick();       // tsConfigShow
    else if (page == tsCalibration)
        tsCalibrationShow();
}

void TformPlc2AI6DO1::btnUpdateClick()
{
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestConfiguration();
}

bool TformPlc2AI6DO1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pcMainPanel->tabBar() && ActiveFrame) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const int tab = pcMainPanel->tabBar()->tabAt(mouse->position().toPoint());
            if (tab >= 0 && tab != pcMainPanel->currentIndex())
                Services().MessageBox(this, QMessageBox::Critical, ErrorCaption,
                                      QStringLiteral("Нельзя выйти из режима регулировки во время измерения"),
                                      QMessageBox::Ok);
            return true;
        }
        if (type == QEvent::KeyPress || type == QEvent::Wheel)
            return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == imgDoState)
            imgDoStateClick();
        else if (watched == imgDoSafeState)
            imgDoSafeStateClick();
        else if (watched == imgAlarmCaught)
            imgAlarmCaughtClick();
        else if (watched == imgInitialDoState || watched == imgInitialDoSafeState)
            DOIndicatorClick(static_cast<QLabel *>(watched));
    }
    if (watched == Image2 && event->type() == QEvent::MouseButtonDblClick) {
        ProductsChecked = true;
        for (int p = 0; p < 3; ++p)
            CheckCoefficientProducts(p);
    }
    if (watched == speGridInplace) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                // The focus moves below must not commit a second time.
                FEditorKeyHandling = true;
                if (key == Qt::Key_Escape) {
                    CancelGridEditor();
                } else {
                    CommitGridEditor();
                    if (FEditedGrid)
                        FEditedGrid->setFocus();
                }
                FEditorKeyHandling = false;
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !FEditorKeyHandling) {
            CommitGridEditor();
        }
    }
    if (event->type() == QEvent::MouseButtonPress
        && (watched == tsConfig || watched == grpTransormation || watched == grbAlarmConfig
            || watched == grbDiscreteConfig || watched == grpFilters))
        speGridInplace->hide();
    // Level and hysteresis fields take '.' and ',' as the decimal separator.
    if (event->type() == QEvent::KeyPress
        && (watched == edtLevel1 || watched == edtLevel2 || watched == edtHyst1 || watched == edtHyst2)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->text() == QStringLiteral(".") || key->text() == QStringLiteral(",")) {
            static_cast<QLineEdit *>(watched)->insert(QStringLiteral(","));
            return true;
        }
    }
    // The checks on leaving a field; the rejection takes the focus back once the change is done.
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *field = qobject_cast<QLineEdit *>(watched);
        const bool leftWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (field && !leftWindow) {
            const bool number = field == edtLevel1 || field == edtLevel2 || field == edtHyst1 || field == edtHyst2;
            const bool integer = field == edtVoltageTransformation || field == edtCurrentTransformation
                              || field == edtDelayOn || field == edtDelayOff;
            qint64 serial = 0;
            const bool bad = (number && !ParseUiNumber(field->text())) || (integer && !ParseUiInteger(field->text()))
                          || (field == edDeviceFactoryNumber
                              && !FieldCheck::ParseIntText(field->text(), 0, 0xFFFFFFFFLL, serial));
            if (bad)
                FieldCheck::RejectFieldLater(field, number ? NumberRule : IntegerRule);
        }
    }
    return TDeviceForm::eventFilter(watched, event);
}

// --- views ---

void TformPlc2AI6DO1::ShowPicture(QLabel *image, TPicture picture)
{
    if (FShownPictures.value(image, PictureNone) == picture)
        return;
    FShownPictures.insert(image, picture);
    image->setPixmap(picture == PictureGreen ? GreenCircle : picture == PictureRed ? RedCircle : GrayCircle);
}

void TformPlc2AI6DO1::UpdateMonitoringView()
{
    if (!DeviceModel)
        return;
    // While the adjustment tab shows, the readings belong to the adjustment.
    if (IsShowing(tsCalibration)) {
        AccumulateAdjustValues();
        return;
    }
    const TDevicePlc2AI6DO1 &m = *DeviceModel;

    static const char *const states[5] = {"OK", "Ошибка или нет питания", "Нет питания", "В безопасном состоянии",
                                          "Не инициализирован"};
    const uint16_t moduleState = m.GetModuleState();
    if (moduleState <= 4) {
        lblDoutStatus->setText(QString::fromUtf8(states[moduleState]));
        ShowPicture(imgDoutStatus, moduleState == 0 ? PictureGreen : PictureRed);
    }
    const auto statePicture = [](uint16_t value) {
        return value == 1 ? PictureGreen : value == 2 ? PictureRed : PictureGray;
    };
    if (moduleState != 0) {
        ShowPicture(imgDoState, PictureRed);
        lblDoState->setText(QStringLiteral("Ошибка"));
    } else {
        ShowPicture(imgDoState, statePicture(m.GetDoState()));
        lblDoState->setText(m.GetDoState() == 1 ? QStringLiteral("Включен") : QStringLiteral("Выключен"));
    }
    ShowPicture(imgDoSafeState, statePicture(m.GetDoSafeState()));
    lblDoSafeState->setText(m.GetDoSafeState() == 1 ? QStringLiteral("Включен") : QStringLiteral("Выключен"));

    ShowPicture(imgAlarm, m.AlarmStatus != 0 ? PictureRed : PictureGreen);
    lblAlarmState->setText(m.AlarmStatus != 0 ? QStringLiteral("Авария") : QStringLiteral("Нет аварии"));
    // Keyed on the picture shown, so every state of capture and latch draws its own picture.
    if (m.alarmCapture == 0) {
        ShowPicture(imgAlarmCaught, PictureGray);
        lblAlarmCaught->setText(QStringLiteral("Фиксация отключена"));
    } else if (m.AlarmCaptured != 0) {
        ShowPicture(imgAlarmCaught, PictureRed);
        lblAlarmCaught->setText(QStringLiteral("Авария зафиксирована"));
    } else {
        ShowPicture(imgAlarmCaught, PictureGreen);
        lblAlarmCaught->setText(QStringLiteral("Авария не зафиксирована"));
    }

    const auto put = [this](int row, int column, double value) {
        grdThreePhaseValues->item(row, column)->setText(UiFixedText(value, 5));
    };
    for (int c = 0; c < 3; ++c) {
        put(0, c + 1, m.Current[size_t(c)]);
        put(1, c + 1, m.VoltLin[size_t(c)]);
        put(2, c + 1, m.VoltPhase[size_t(c)]);
        put(3, c + 1, m.VoltAngle[size_t(c)]);
        put(4, c + 1, m.PowerAct[size_t(c)]);
        put(5, c + 1, m.PowerReact[size_t(c)]);
        put(6, c + 1, m.PowerFull[size_t(c)]);
        put(7, c + 1, m.PowerRatio[size_t(c)]);
        put(8, c + 1, m.Frequency[size_t(c)]);
    }
    put(0, 4, m.CurrentSum);
    put(1, 4, m.VoltLinSum);

    if (FRecording.IsActive())
        AppendRecordingLine();
}

void TformPlc2AI6DO1::UpdateConfigurationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    InterfaceOptions->ShowSettings({m.PortSpeed, m.PortAddress, m.PortSwDelay});
    edtVoltageTransformation->setText(UiNumberText(m.voltageTransformation));
    edtCurrentTransformation->setText(UiNumberText(m.currentTransformation));
    chbAlarmCapture->setChecked(m.alarmCapture != 0);
    edtLevel1->setText(UiNumberText(m.level1));
    edtLevel2->setText(UiNumberText(m.level2));
    edtHyst1->setText(UiNumberText(m.h1));
    edtHyst2->setText(UiNumberText(m.h2));
    edtDelayOn->setText(QString::number(m.GetDelayOn()));
    edtDelayOff->setText(QString::number(m.GetDelayOff()));
    // A code outside a list selects nothing; the write then keeps the model's code.
    cmbAlarmParameter->setCurrentIndex(m.alarmSource < cmbAlarmParameter->count() ? m.alarmSource : -1);
    cmbAlarmMode->setCurrentIndex(m.alarmType < cmbAlarmMode->count() ? m.alarmType : -1);
    cmbAlarmModeChange();
    ShowIndicatorValue(imgInitialDoState, m.GetInitOperationState());
    ShowIndicatorValue(imgInitialDoSafeState, m.GetInitSafeState());
    rbnDoDirectControl->setChecked(m.IsDirectDrive());
    rbnAlarmControl->setChecked(!m.IsDirectDrive());
    // The alarm pictures of the monitoring tab follow the capture setting.
    ShowPicture(imgAlarm, m.AlarmStatus != 0 ? PictureRed : PictureGreen);
    ShowPicture(imgAlarmCaught, m.alarmCapture == 0 ? PictureGray : m.AlarmCaptured != 0 ? PictureRed : PictureGreen);
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        for (int c = 0; c < TDevicePlc2AI6DO1::FilterChannelCount(g); ++c)
            SetFilterGridCell(grid, 1, c + 1, QString::number(m.Filters[size_t(g)][size_t(c)].decFactor));
        for (int c = 0; c < TDevicePlc2AI6DO1::FilterChannelCount(g); ++c)
            SetFilterGridCell(grid, 2, c + 1, QString::number(m.Filters[size_t(g)][size_t(c)].deep));
    }
}

void TformPlc2AI6DO1::ShowIndicatorValue(QLabel *indicator, uint16_t value)
{
    FIndicatorValues.insert(indicator, value);
    ShowPicture(indicator, value == 1 ? PictureGreen : value == 2 ? PictureRed : PictureGray);
}

void TformPlc2AI6DO1::DOIndicatorClick(QLabel *indicator)
{
    if (!indicator->isEnabled())
        return;
    ShowIndicatorValue(indicator, FIndicatorValues.value(indicator) == 1 ? 0 : 1);
}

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
    const int other = column == 1 ? 2 : 1;
    const int first = row <= 0 ? 1 : row;
    const int last = row <= 0 ? grid->rowCount() - 1 : row;
    for (int r = first; r <= last; ++r) {
        const std::optional<int32_t> n = ParseUiInteger(text);
        const std::optional<int32_t> m = ParseUiInteger(grid->item(r, other)->text());
        const qint64 interval = n && m ? qint64(*n) * *m * 10 : 0;
        grid->item(r, column)->setText(text);
        grid->item(r, 3)->setText(QString::number(interval) + QStringLiteral(" мс"));
    }
}

void TformPlc2AI6DO1::ShowGridEditor(QTableWidget *grid, int column, int row)
{
    const QRect cell = grid->visualItemRect(grid->item(row, column));
    const QPoint topLeft = grid->viewport()->mapTo(grpFilters, cell.topLeft());
    speGridInplace->setGeometry(topLeft.x() + 1, topLeft.y() + 1, cell.width() + 1, cell.height() + 1);
    // A cell without a number opens the editor at the lowest value.
    const std::optional<int32_t> value = ParseUiInteger(grid->item(row, column)->text());
    speGridInplace->setValue(value ? std::clamp(*value, 1, MaxFilterValue) : 1);
    FEditedGrid = grid;
    grid->setCurrentCell(row, column);
    speGridInplace->show();
    speGridInplace->raise();
    speGridInplace->setFocus();
    speGridInplace->selectAll();
}

void TformPlc2AI6DO1::CommitGridEditor()
{
    if (!speGridInplace->isVisible())
        return;
    speGridInplace->hide();
    QTableWidget *grid = FEditedGrid;
    if (!grid)
        return;
    const int column = grid->currentColumn();
    if (column < 1 || column > 2)
        return;
    const QString text = QString::number(speGridInplace->value());
    SetFilterGridCell(grid, column, 0, text);
    // The three power groups share their filters.
    QTableWidget *powers[3] = {grdActivePowerFilter, grdReactivePowerFilter, grdFullPowerFilter};
    if (std::find(std::begin(powers), std::end(powers), grid) != std::end(powers))
        for (QTableWidget *other : powers)
            if (other != grid)
                SetFilterGridCell(other, column, 0, text);
}

void TformPlc2AI6DO1::CancelGridEditor()
{
    // The cell keeps its own text.
    speGridInplace->hide();
    if (FEditedGrid)
        FEditedGrid->setFocus();
}

// --- configuration checks and writing ---

std::optional<TformPlc2AI6DO1::TConfigurationFault> TformPlc2AI6DO1::CheckConfiguration() const
{
    using Fault = std::optional<TConfigurationFault>;
    const auto fault = [](QWidget *field, const QString &text) { return Fault(TConfigurationFault{field, text}); };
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
    const int mode = cmbAlarmMode->currentIndex();
    std::optional<double> h1, h2;
    if (mode >= 2) {
        if (!(h1 = ParseUiNumber(edtHyst1->text())))
            return fault(edtHyst1, NumberText);
        if (!(h2 = ParseUiNumber(edtHyst2->text())))
            return fault(edtHyst2, NumberText);
    }
    const double V = *v, C = *c, L1 = *l1, L2 = *l2;
    if (mode >= 4) {
        if (!(0 < L1 && L1 < 18 * C))
            return fault(edtLevel1, RangeText(0, 18 * C));
        if (!(0 < L2 && L2 < 828 * V))
            return fault(edtLevel2, RangeText(0, 828 * V));
        if (!(L1 - *h1 > 0 && L1 + *h1 < 18 * C))
            return fault(edtHyst1, UpperLimitText(std::min(18 * C - L1, L1)));
        if (!(L2 - *h2 > 0 && L2 + *h2 < 828 * V))
            return fault(edtHyst2, UpperLimitText(std::min(828 * V - L2, L2)));
    } else {
        const int parameter = cmbAlarmParameter->currentIndex();
        double lo = -1, hi = 1;
        if (parameter >= 0 && parameter <= 4) {
            lo = 0, hi = 6 * C;
        } else if (parameter >= 5 && parameter <= 9) {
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
        if (mode < 2 && !(L2 >= L1))
            return fault(edtLevel2, LowerLimitText(L1));
        if (mode == 2 || mode == 3) {
            if (!(L2 > L1))
                return fault(edtLevel2, LowerLimitText(L1));
            if (!(L1 - *h1 > lo))
                return fault(edtHyst1, UpperLimitText(L1 - lo));
            if (!(L2 + *h2 < hi))
                return fault(edtHyst2, UpperLimitText(hi - L2));
            if (!(L1 + *h1 <= L2 - *h2))
                return fault(edtHyst2, OverlapText);
        }
    }
    // Delays: whole milliseconds that the module's 16-bit word of 10-ms units can hold.
    for (QLineEdit *delay : {edtDelayOn, edtDelayOff}) {
        const std::optional<int32_t> ms = ParseUiInteger(delay->text());
        if (!ms || *ms < 0)
            return fault(delay, NonNegativeText);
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
        for (int row = 1; row < grid->rowCount(); ++row)
            for (int column = 1; column <= 2; ++column) {
                const std::optional<int32_t> word = ParseUiInteger(grid->item(row, column)->text());
                if (!word || *word < 1 || *word > MaxFilterValue)
                    return fault(grid, IntegerRangeText(1, MaxFilterValue));
            }
    }
    return std::nullopt;
}

bool TformPlc2AI6DO1::ValidateConfiguration()
{
    const std::optional<TConfigurationFault> fault = CheckConfiguration();
    if (!fault)
        return true;
    FieldCheck::RejectField(fault->Field, fault->Text + u'\n');
    return false;
}

bool TformPlc2AI6DO1::StoreConfigurationFromView()
{
    if (!DeviceModel || CheckConfiguration())
        return false;
    // Everything converts (checked above): the model takes it all at once.
    TDevicePlc2AI6DO1 &m = *DeviceModel;
    TPowerMeterConfiguration c = m;
    c.PortAddress = uint16_t(*ParseUiInteger(InterfaceOptions->edAddress->text()));
    c.PortSpeed = uint16_t(InterfaceOptions->GetBaudRate());
    c.PortSwDelay = uint16_t(*ParseUiInteger(InterfaceOptions->edRS485Delay->text()));
    c.voltageTransformation = *ParseUiNumber(edtVoltageTransformation->text());
    c.currentTransformation = *ParseUiNumber(edtCurrentTransformation->text());
    c.alarmCapture = chbAlarmCapture->isChecked() ? 1 : 0;
    c.level1 = *ParseUiNumber(edtLevel1->text());
    c.level2 = *ParseUiNumber(edtLevel2->text());
    // The hysteresis is not read in "Less" and "More": a field left empty there keeps the model's value.
    if (const auto h = ParseUiNumber(edtHyst1->text()))
        c.h1 = *h;
    if (const auto h = ParseUiNumber(edtHyst2->text()))
        c.h2 = *h;
    c.delayOn = TDevicePlc2AI6DO1::DelayUnits(uint32_t(*ParseUiInteger(edtDelayOn->text())));
    c.delayOff = TDevicePlc2AI6DO1::DelayUnits(uint32_t(*ParseUiInteger(edtDelayOff->text())));
    // An empty selection (a code outside the list) keeps the model's code.
    if (cmbAlarmParameter->currentIndex() >= 0)
        c.alarmSource = uint16_t(cmbAlarmParameter->currentIndex());
    if (cmbAlarmMode->currentIndex() >= 0)
        c.alarmType = uint16_t(cmbAlarmMode->currentIndex());
    c.initOperationState = FIndicatorValues.value(imgInitialDoState);
    c.initSafeState = FIndicatorValues.value(imgInitialDoSafeState);
    c.directDrive = rbnDoDirectControl->isChecked() ? 1 : 0;
    for (int g = 0; g < FilterGroupCount; ++g) {
        QTableWidget *grid = FilterGrid(g);
        for (int ch = 0; ch < TDevicePlc2AI6DO1::FilterChannelCount(g); ++ch) {
            c.Filters[size_t(g)][size_t(ch)].decFactor = uint16_t(*ParseUiInteger(grid->item(ch + 1, 1)->text()));
            c.Filters[size_t(g)][size_t(ch)].deep = uint16_t(*ParseUiInteger(grid->item(ch + 1, 2)->text()));
        }
    }
    static_cast<TPowerMeterConfiguration &>(m) = c;
    return true;
}

bool TformPlc2AI6DO1::IsWriting() const
{
    return ConfigWriter && ConfigWriter->IsRunning();
}

void TformPlc2AI6DO1::SetWriteButtonsEnabled(bool enabled)
{
    btnWriteCalibrVals->setEnabled(enabled);
    btnUpdateCalibrVals->setEnabled(enabled);
    btnUpdate->setEnabled(enabled);
    btnWriteConfig->setEnabled(enabled && IsConfigurable(DeviceModel.get()));
}

void TformPlc2AI6DO1::btnWriteConfigClick()
{
    if (!DeviceModel || IsWriting())
        return;
    CommitGridEditor();
    if (!ValidateConfiguration())
        return;
    if (Ask(QStringLiteral("Записать конфигурацию?")) != QMessageBox::Ok)
        return;
    StartWriter(false, 0);
}

void TformPlc2AI6DO1::StartWriter(bool factoryNumber, uint32_t number)
{
    ConfigWriter->SetFirstDelay(1);
    ConfigWriter->SetStepInterval(1000);
    std::vector<TTimedWriteSequence::Step> steps{
        [this, factoryNumber, number] {
            SetWriteButtonsEnabled(false);
            Updater->stop();
            if (!DeviceModel)
                return false;
            if (factoryNumber) {
                DeviceModel->SerialNumberToWrite = number;
                return DeviceModel->WriteCalibration();
            }
            if (!StoreConfigurationFromView()) {
                // The fields changed after the check: say which, store nothing.
                const auto fault = CheckConfiguration();
                ShowError(fault ? fault->Field->objectName() + ": " + fault->Text : LoadFailedText);
                return false;
            }
            return DeviceModel->WriteConfiguration();
        },
        [this] {
            if (!DeviceModel)
                return false;
            if (IsShowing(tsCalibration))
                DeviceModel->RequestCalibration();
            else
                DeviceModel->RequestConfiguration();
            return true;
        },
    };
    ConfigWriter->Start(std::move(steps), [this](bool) {
        SetWriteButtonsEnabled(true);
        if (DeviceModel)
            Updater->start();
    });
}

void TformPlc2AI6DO1::UpdateCalibrationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    ShowFactoryNumber(edDeviceFactoryNumber, m);
    const int n = m.GetIntervalCount();
    ShowIntervalCount(n);
    FIntervalClickRunning = true;
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    for (int row = 1; row <= 5; ++row)
        grdIntervals->item(row, 1)->setText(QStringLiteral("--"));
    for (int k = 0; k < n; ++k) {
        grdIntervals->item(k + 1, 1)->setText(UiNumberText(m.GetThreshold(2 * k + 2)));
        grdIntervals->item(k + 2, 0)->setText(UiNumberText(m.GetThreshold(2 * k + 1)));
    }
    FIntervalClickRunning = false;
    static const int kinds[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 13; ++i) {
        const int32_t codes[3] = {m.GetCoefficient(0, kinds[i]), m.GetCoefficient(1, kinds[i]), m.GetCoefficient(2, kinds[i])};
        Frame(i)->SetChannelResults(codes);
    }
}

void TformPlc2AI6DO1::CalibrationUploadFinished(bool completed)
{
    ShowProcedureState();
    if (!completed)
        ShowLoadFailure();
}

// --- commands of the monitoring tab ---

void TformPlc2AI6DO1::imgDoStateClick()
{
    if (DeviceModel)
        DeviceModel->ToggleDoState();
}

void TformPlc2AI6DO1::imgDoSafeStateClick()
{
    if (DeviceModel)
        DeviceModel->ToggleDoSafeState();
}

void TformPlc2AI6DO1::imgAlarmCaughtClick()
{
    if (DeviceModel)
        DeviceModel->ResetAlarmCapture();
}

void TformPlc2AI6DO1::grdThreePhaseValuesDblClick()
{
    const QTableWidgetItem *item = grdThreePhaseValues->currentItem();
    if (item && grdThreePhaseValues->currentColumn() > 0)
        QGuiApplication::clipboard()->setText(item->text());
}

// --- recording ---

void TformPlc2AI6DO1::btnRecordingClick()
{
    if (FRecording.IsActive()) {
        StopRecording();
        return;
    }
    if (FSaving)
        return;
    uint32_t limit = 0;
    const auto answer = RecordingCount::Ask(Services(), QApplication::applicationDisplayName(), this, gInputQueryHook, limit);
    if (answer == RecordingCount::TAnswer::Refused)
        return;
    if (answer == RecordingCount::TAnswer::Fixed)
        btnRecording->setEnabled(false);
    else
        btnRecording->setText(StopCaption);
    FRecording.Start(limit, windowTitle(), DeviceModel ? DeviceModel->SerialNumber : 0, Now());
    lbRecStatus->setText(QStringLiteral("Записано замеров 0"));
    lbRecStatus->show();
}

void TformPlc2AI6DO1::AppendRecordingLine()
{
    QStringList values;
    const auto take = [&](int row, int lastColumn) {
        for (int c = 1; c <= lastColumn; ++c)
            values << grdThreePhaseValues->item(row, c)->text();
    };
    take(0, 4);
    take(1, 4);
    for (int row = 2; row < 9; ++row)
        take(row, 3);
    const bool completed = FRecording.Append(Now().time(), DeviceModel->GetDoState(), DeviceModel->AlarmStatus,
                                             DeviceModel->AlarmCaptured, values);
    lbRecStatus->setText(QStringLiteral("Записано замеров %1").arg(FRecording.Count()));
    if (completed) {
        // The refresh may run inside a link event: the save dialog comes once it has returned.
        StopRecording();
    }
}

void TformPlc2AI6DO1::StopRecording()
{
    FRecording.Stop();
    btnRecording->setText(StartCaption);
    btnRecording->setEnabled(false);
    QPointer<TformPlc2AI6DO1> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->SaveRecording();
    }, Qt::QueuedConnection);
}

void TformPlc2AI6DO1::SaveRecording()
{
    if (FSaving || !FRecording.IsPending())
        return;
    FSaving = true;
    while (FRecording.IsPending()) {
        const QString title = QStringLiteral("Сохранить запись показаний");
        QString noProposal;
        const QString fileName = AskSaveFileName(title, QString(), QStringLiteral("csv"), noProposal);
        if (fileName.isEmpty()) {
            if (Services().MessageBox(nullptr, QMessageBox::Question, WarningCaption,
                                      QStringLiteral("Записанные показания не сохранены. Удалить их?"),
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                FRecording.Clear();
            continue;
        }
        if (CsvFile::Write(fileName, FRecording.Lines()))
            FRecording.Clear();
        else
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Данные не сохранены, файл занят другим приложением или нет прав! "
                                                 "Выберите другой файл для сохранения"),
                                  QMessageBox::Ok);
    }
    FSaving = false;
    lbRecStatus->hide();
    btnRecording->setEnabled(true);
}

// --- adjustment tab ---

void TformPlc2AI6DO1::AddToRegLog(const QString &text, bool withTime, int kind)
{
    static const QColor colors[4] = {Qt::black, QColor(0, 128, 255), QColor(255, 0, 0), QColor(210, 105, 30)};
    if (kind >= 0 && kind < 4)
        RegLog->setTextColor(colors[kind]);
    RegLog->append(withTime ? "[" + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + "] " + text : text);
    RegLog->ensureCursorVisible();
}

int TformPlc2AI6DO1::HighestIntervalInUse() const
{
    for (int k = 4; k >= 1; --k)
        if (chbUseInterval[k]->isChecked())
            return k;
    return 0;
}

void TformPlc2AI6DO1::chbUseIntervalClick(int box)
{
    if (FIntervalClickRunning)
        return;
    FIntervalClickRunning = true;
    for (int k = 0; k < 5; ++k)
        if (k != box)
            chbUseInterval[k]->setChecked(k < box);
    if (box == 0)
        chbUseInterval[0]->setChecked(true);
    const int n = HighestIntervalInUse();
    for (int row = 1; row <= n + 1; ++row)
        for (int column = 0; column < 2; ++column)
            if (grdIntervals->item(row, column)->text() == QLatin1String("--"))
                grdIntervals->item(row, column)->setText(QStringLiteral("0"));
    grdIntervals->item(n + 1, 1)->setText(QStringLiteral("--"));
    for (int row = n + 2; row < 6; ++row)
        for (int column = 0; column < 2; ++column)
            grdIntervals->item(row, column)->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

void TformPlc2AI6DO1::ShowIntervalCount(int n)
{
    const int box = n >= 1 && n <= 4 ? n : 0;
    chbUseInterval[box]->setChecked(true);
    chbUseIntervalClick(box);
}

void TformPlc2AI6DO1::grdIntervalsSetEditText(int row, int column)
{
    if (FIntervalClickRunning || row < 1)
        return;
    FIntervalClickRunning = true;
    QTableWidgetItem *item = grdIntervals->item(row, column);
    const int highestRow = HighestIntervalInUse() + 1;
    if (column == 0 && row == 1)
        item->setText(QStringLiteral("0"));
    else if (row > highestRow || (row == highestRow && column == 1))
        item->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

double TformPlc2AI6DO1::IntervalCell(int column, int row) const
{
    return ParseUiNumber(grdIntervals->item(row, column)->text()).value_or(0.0);
}

namespace {

// Cell (column, row) of grdIntervals holding threshold index i.
const std::pair<int, int> ThresholdCells[10] = {{0, 1}, {0, 2}, {1, 1}, {0, 3}, {1, 2},
                                                {0, 4}, {1, 3}, {0, 5}, {1, 4}, {1, 5}};

} // namespace

bool TformPlc2AI6DO1::ThresholdsValid() const
{
    const int count = 2 * HighestIntervalInUse();
    double previous = 0;
    for (int i = 1; i <= count; ++i) {
        const auto [column, row] = ThresholdCells[i];
        const std::optional<double> value = ParseUiNumber(grdIntervals->item(row, column)->text());
        if (!value || !(*value > previous))
            return false;
        previous = *value;
    }
    return true;
}

void TformPlc2AI6DO1::UploadThresholds()
{
    if (!DeviceModel)
        return;
    for (int i = 0; i < 10; ++i)
        DeviceModel->SetThreshold(i, IntervalCell(ThresholdCells[i].first, ThresholdCells[i].second));
}

void TformPlc2AI6DO1::LogThresholdUpload()
{
    if (!DeviceModel)
        return;
    const int n = HighestIntervalInUse();
    const auto F = [this](int i) { return UiFixedText(DeviceModel->GetThreshold(i), 3); };
    QString U = F(0), V = QStringLiteral("  |-----------");
    if (n >= 1) { U += "       " + F(2); V += "|"; }
    if (n >= 2) { U += "   " + F(3); V += "       |-----------"; }
    if (n >= 3) { U += "       " + F(6); V += "|"; }
    if (n == 4) { U += "   " + F(7); V += "       |-----------"; }
    QString entry = QStringLiteral("Загрузка порогов в модуль:\n\n") + "   " + U + "\n" + "   " + V + "\n" + "   ";
    for (int i = 0; i <= n; ++i)
        entry += QStringLiteral("       -%1-").arg(i);
    entry += QStringLiteral("     <- Поддиапазоны\n");
    QString L = QStringLiteral("   "), M = QStringLiteral("   ");
    if (n >= 1) { L += "          " + F(1); M += "            |-----------"; }
    if (n >= 2) { L += "       " + F(4); M += "|"; }
    if (n >= 3) { L += "   " + F(5); M += "       |-----------"; }
    if (n == 4) { L += "       " + F(8); M += "|"; }
    entry += M + "\n" + L + "\n";
    AddToRegLog(entry, true, 0);
}

void TformPlc2AI6DO1::btnUploadThresholdsClick()
{
    if (!DeviceModel)
        return;
    if (!ThresholdsValid()) {
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, QStringLiteral("Пороги установлены некорректно"),
                              QMessageBox::Ok);
        return;
    }
    UploadThresholds();
    LogThresholdUpload();
    if (!DeviceModel->WriteThresholds())
        AddToRegLog(QStringLiteral("Пороги не записаны: очередь команд переполнена"), true, 2);
}

void TformPlc2AI6DO1::tsCalibrationShow()
{
    SetActiveFrame(nullptr);
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

void TformPlc2AI6DO1::btnUpdateCalibrValsClick()
{
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

void TformPlc2AI6DO1::btnWriteCalibrValsClick()
{
    qint64 number = 0;
    if (!DeviceModel || IsWriting() || !FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return;
    if (ProductsChecked) {
        if (Ask(QStringLiteral("Записать калибровки?")) != QMessageBox::Ok)
            return;
    } else if (Services().MessageBox(nullptr, QMessageBox::Warning, WarningCaption,
                                     QStringLiteral("Произведение регулировочных коэффициентов\nвне допустимых пределов!\n\n"
                                                    "Записать калибровки?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
        return;
    }
    StartWriter(true, uint32_t(number));
}

void TformPlc2AI6DO1::WriteCalibrationSection(QDomElement section) const
{
    // Element names with the index of their panel's descriptor; the codes are what the panels hold.
    static const std::pair<const char *, int> elements[13] = {
        {"IGAIN", 1}, {"VGAIN", 0}, {"PGAIN", 2}, {"IGAIN0", 3}, {"IGAIN1", 4}, {"IGAIN2", 5}, {"IGAIN3", 6},
        {"IGAIN4", 7}, {"PHCAL0", 8}, {"PHCAL1", 9}, {"PHCAL2", 10}, {"PHCAL3", 11}, {"PHCAL4", 12}};
    static const char *const phases[3] = {"A", "B", "C"};
    QDomDocument document = section.ownerDocument();
    for (const auto &[name, kind] : elements) {
        QDomElement element = document.createElement(QString::fromLatin1(name));
        section.appendChild(element);
        for (int p = 0; p < 3; ++p)
            element.setAttribute(QString::fromLatin1(phases[p]), QString::number(Frame(kind)->GetChannelValues(p).Code));
    }
    QDomElement thresholds = document.createElement(QStringLiteral("Thresholds"));
    section.appendChild(thresholds);
    thresholds.setAttribute(QStringLiteral("Level"), QString::number(HighestIntervalInUse()));
    const TNumberTextFormat format = FileNumberFormatFrom1E5();
    for (int k = 0; k < 5; ++k) {
        QDomElement interval = document.createElement(QStringLiteral("Interval%1").arg(k));
        thresholds.appendChild(interval);
        interval.setAttribute(QStringLiteral("L"), FileNumberText(IntervalCell(0, k + 1), format));
        interval.setAttribute(QStringLiteral("H"), FileNumberText(IntervalCell(1, k + 1), format));
    }
}

bool TformPlc2AI6DO1::SaveCalibrationFile(const QString &fileName, QString *errorText)
{
    if (!DeviceModel)
        return false;
    // Bounds that do not read back as the module would take them are not saved.
    if (!ThresholdsValid()) {
        if (errorText)
            *errorText = QStringLiteral("Пороги установлены некорректно");
        return false;
    }
    QDomDocument document = CreateDeviceDocument();
    QDomElement device = WriteDeviceIdentification(*DeviceModel, document);
    QDomElement section = document.createElement(QStringLiteral("Calibration"));
    device.appendChild(section);
    WriteCalibrationSection(section);
    return SaveDeviceDocument(document, fileName, errorText);
}

// --- coefficient adjustment ---

void TformPlc2AI6DO1::BuildCoefficientDescriptors()
{
    QString pattern = QStringLiteral("Задайте необходимые параметры:\nUa, Ub, Uc = 230 В\nIa, Ib, Ic = %s А\n"
                                     "%0 Ua_Ub, %0 Ub_Uc, %0 Uc_Ua = 120°\n%0 Ua_Ia, %0 Ub_Ib, %0 Uc_Ic = 0°");
    pattern.replace(QStringLiteral("%0"), AngleSign);
    const auto instruction = [&pattern](const QString &current) {
        QString text = pattern;
        return text.replace(QStringLiteral("%s"), current);
    };
    const QString none = QStringLiteral("не регулируется");
    struct TRow
    {
        const char *Caption, *Name, *Unit;
        double Reference, MaxError;
        uint16_t Block;
        int Kind;
        uint16_t Registers[3], Codes[3];
        QString Current;
        uint32_t Limit;
        int SubRange;
    };
    const TRow rows[13] = {
        {"Коэффициент усиления напряжения", "VGAIN", "В", 230.0, 0.5, 836, 0, {301, 303, 305}, {46, 47, 48}, "0", 15, -1},
        {"Коэффициент усиления тока", "IGAIN", "А", 5.0, 0.5, 816, 0, {165, 167, 169}, {2, 3, 4}, "3", 120, -1},
        {"Коэффициент усиления мощности", "PGAIN", "Вт", 1150.0, 1.0, 864, 0, {313, 315, 317}, {50, 51, 52}, "5", 120, -1},
        {"Коэффициент усиления тока", "IGAIN0", "А", 5.0, 0.5, 816, 0, {181, 331, 199}, {10, 15, 20}, none, 120, 0},
        {"Коэффициент усиления тока", "IGAIN1", "А", 5.0, 0.5, 816, 0, {183, 191, 201}, {11, 16, 21}, "5,5", 120, 1},
        {"Коэффициент усиления тока", "IGAIN2", "А", 5.0, 0.5, 816, 0, {185, 193, 203}, {12, 17, 22}, none, 120, 2},
        {"Коэффициент усиления тока", "IGAIN3", "А", 5.0, 0.5, 816, 0, {187, 195, 205}, {13, 18, 23}, none, 120, 3},
        {"Коэффициент усиления тока", "IGAIN4", "А", 5.0, 0.5, 816, 0, {189, 197, 207}, {14, 19, 24}, none, 120, 4},
        {"Компенсация фазы", "PHCAL0", "°", 5.0, 0.2, 1076, 1, {209, 219, 229}, {30, 35, 40}, "3", 15, 0},
        {"Компенсация фазы", "PHCAL1", "°", 5.0, 0.2, 1076, 1, {211, 221, 231}, {31, 36, 41}, none, 15, 1},
        {"Компенсация фазы", "PHCAL2", "°", 5.0, 0.2, 1076, 1, {213, 223, 233}, {32, 37, 42}, none, 15, 2},
        {"Компенсация фазы", "PHCAL3", "°", 5.0, 0.2, 1076, 1, {215, 225, 235}, {33, 38, 43}, none, 15, 3},
        {"Компенсация фазы", "PHCAL4", "°", 5.0, 0.2, 1076, 1, {217, 227, 237}, {34, 39, 44}, none, 15, 4},
    };
    for (int i = 0; i < 13; ++i) {
        CoefficientDescriptor &d = CoefficientDescriptors[i];
        const TRow &r = rows[i];
        d.Caption = QString::fromUtf8(r.Caption);
        d.RegisterName = QString::fromLatin1(r.Name);
        d.Unit = QString::fromUtf8(r.Unit);
        d.ReferenceValue = r.Reference;
        d.MaxError = r.MaxError;
        d.MeasuredBlock = r.Block;
        d.ErrorKind = r.Kind;
        for (int p = 0; p < 3; ++p) {
            d.PhaseRegisters[p] = r.Registers[p];
            d.StoreCodes[p] = r.Codes[p];
        }
        d.Instruction = instruction(r.Current);
        d.TimeLimit = r.Limit;
        d.SubRange = r.SubRange;
    }
}

void TformPlc2AI6DO1::SetupCoefficientFrames()
{
    for (int i = 0; i < 13; ++i) {
        TFrameP3Reg *frame = Frame(i);
        frame->CoefficientIndex = i;
        frame->Setup(CoefficientDescriptors[i]);
        frame->OnResultsReady = [this] { CalculateCoefficients(); };
        frame->OnMeasured = [this, frame](int option) { CoefficientFrameMeasured(frame, option); };
        frame->OnLog = [this](const QString &text, int kind, bool withTime) { AddToRegLog(text, withTime, kind); };
        frame->SetEnabled(true);
    }
}

const CoefficientDescriptor *TformPlc2AI6DO1::ActiveDescriptor() const
{
    return ActiveFrame && ActiveFrame->CoefficientIndex >= 0 ? &CoefficientDescriptors[ActiveFrame->CoefficientIndex]
                                                              : nullptr;
}

void TformPlc2AI6DO1::SetActiveFrame(TFrameP3Reg *frame)
{
    ActiveFrame = frame;
    ShowProcedureState();
}

void TformPlc2AI6DO1::ShowProcedureState()
{
    const bool running = ActiveFrame || (DeviceModel && DeviceModel->IsUploading());
    if (running == FProcedureShown)
        return;
    FProcedureShown = running;
    Services().ProcedureRunning(running);
}

void TformPlc2AI6DO1::StopAdjustmentRun()
{
    TimerReg->stop();
    PhaseAverages.reset();
    // A step of the typical sequence that does not come to its end ends the sequence: it is begun
    // again from its first step, never resumed half-way.
    if (TypicalStep > 0 && ActiveFrame && ActiveFrame->State() != 4) {
        if (ActiveFrame->State() >= 1)
            AddToRegLog(QStringLiteral("Типовая регулировка прервана"), true, 0);
        TypicalStep = -1;
    }
    // A run stopped between the zeroing and the writing of its results gives the module its codes back.
    if (ActiveFrame && FCodesBeforeZeroing && !FResultsWritten && DeviceModel) {
        const CoefficientDescriptor &d = CoefficientDescriptors[ActiveFrame->CoefficientIndex];
        const int option = FRunOption;
        for (int p = 0; p < 3; ++p)
            if (option == 1 || option == p + 2)
                DeviceModel->WriteCoefficient(MakeCoefficientLocation(d.PhaseRegisters[p], d.StoreCodes[p]),
                                              (*FCodesBeforeZeroing)[size_t(p)]);
        AddToRegLog(QStringLiteral("Регулировочные коэффициенты восстановлены"), true, 0);
    }
    FCodesBeforeZeroing.reset();
    FResultsWritten = false;
    SetActiveFrame(nullptr);
    btnResetGains->setEnabled(false);
    btnExecReg->setEnabled(true);
    btnExecReg->setText(QStringLiteral("Выполнить типовую регулировку"));
}

void TformPlc2AI6DO1::CoefficientFrameOptionSelected(TFrameP3Reg *panel, int option)
{
    // The option the run had before the click decides which phases get their codes back.
    for (int i = 0; i < 13; ++i)
        if (Frame(i) != panel) {
            Frame(i)->SelectNoChange();
            Frame(i)->SetEnabled(option == 0);
        }
    chbUseForAllThresholds->setEnabled(frXPhCal0->PanelEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{btnUploadThresholds, btnUpdateCalibrVals, btnWriteCalibrVals,
                                                       grdIntervals})
        w->setEnabled(option == 0);
    for (QCheckBox *box : chbUseInterval)
        box->setEnabled(option == 0);
    if (ActiveFrame)
        StopAdjustmentRun();
    if (option == 0)
        return;

    // A run started by hand ends a typical sequence that is waiting for its next step.
    if (!FStartingTypicalStep)
        TypicalStep = -1;
    SetActiveFrame(panel);
    FRunOption = option;
    const CoefficientDescriptor &d = CoefficientDescriptors[panel->CoefficientIndex];
    QStringList names;
    static const char *const letters[3] = {"A", "B", "C"};
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            names << QString::fromLatin1(letters[p]) + d.RegisterName;
    AddToRegLog(QStringLiteral("Старт регулировки: %1 (%2)").arg(d.Caption, names.join(QStringLiteral(", "))), true, 1);
    if (d.SubRange < 0) {
        StartAdjustmentRun();
        return;
    }
    const auto refuse = [this, panel](const QString &text) {
        AddToRegLog(text, true, 2);
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, text, QMessageBox::Ok);
        panel->rbNoChange->setChecked(true);
    };
    if (d.SubRange > HighestIntervalInUse()) {
        refuse(QStringLiteral("Поддиапазон не используется"));
        return;
    }
    if (!ThresholdsValid()) {
        refuse(QStringLiteral("Пороги установлены некорректно"));
        return;
    }
    UploadThresholds();
    LogThresholdUpload();
    DeviceModel->WriteThresholds();
    StartAdjustmentRun();
}

void TformPlc2AI6DO1::StartAdjustmentRun()
{
    TimerReg->stop();
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d)
        return;
    QPointer<TFrameP3Reg> frame = ActiveFrame;
    Services().MessageBox(this, QMessageBox::Question, QApplication::applicationDisplayName(), d->Instruction,
                          QMessageBox::Ok);
    if (!frame || ActiveFrame != frame)
        return;     // stopped while the instruction was shown
    frame->SetState(1);
    PhaseAverages.emplace();
    for (MovingAverageBuffer &buffer : *PhaseAverages)
        ResetMovingAverage(buffer);
    TimerReg->start();
    const bool all = frame->Option() == 1;
    btnExecReg->setText(all ? QStringLiteral("Рассчитать коэффициенты") : QStringLiteral("Рассчитать коэффициент"));
    btnResetGains->setText(all ? QStringLiteral("Обнулить выбранные коэффициенты")
                               : QStringLiteral("Обнулить выбранный коэффициент"));
    btnExecReg->setEnabled(false);
    btnResetGains->setEnabled(true);
}

void TformPlc2AI6DO1::TimerRegTimer()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel || !IsShowing(tsCalibration) || ActiveFrame->State() == 0)
        return;
    DeviceModel->RequestAdjustValues(d->MeasuredBlock);
    ActiveFrame->Tick();
}

void TformPlc2AI6DO1::AccumulateAdjustValues()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !PhaseAverages || !DeviceModel || ActiveFrame->State() == 0)
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    const std::array<double, 3> *values = nullptr;
    switch (d->MeasuredBlock) {
    case 816: values = &m.Current; break;
    case 836: values = &m.VoltLin; break;
    case 864: values = &m.PowerAct; break;
    case 1076: values = &m.PhaseShift; break;
    default: return;
    }
    double sample[3];
    for (size_t p = 0; p < 3; ++p)
        sample[p] = MovingAverage((*PhaseAverages)[p], (*values)[p]);
    const int state = ActiveFrame->State();
    ActiveFrame->ProcessMeasurement(sample);
    if (ActiveFrame)
        btnExecReg->setEnabled(state == 1 && ActiveFrame->AllChannelsEvaluated());
}

void TformPlc2AI6DO1::ZeroCoefficients()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    static const int kinds[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const int option = ActiveFrame->Option();
    std::array<int32_t, 3> before{};
    for (int p = 0; p < 3; ++p) {
        before[size_t(p)] = DeviceModel->GetCoefficient(p, kinds[ActiveFrame->CoefficientIndex]);
        if (option != 1 && option != p + 2)
            continue;
        DeviceModel->WriteCoefficient(MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]), 0);
        AddToRegLog(QStringLiteral("Регулировочный коэффициент %1%2 обнулён")
                        .arg(QLatin1String(p == 0 ? "A" : p == 1 ? "B" : "C"), d->RegisterName),
                    true, 0);
    }
    if (!FCodesBeforeZeroing)
        FCodesBeforeZeroing = before;
}

void TformPlc2AI6DO1::btnExecRegClickToCalcGain()
{
    if (!ActiveFrame || ActiveFrame->State() != 1)
        return;
    ZeroCoefficients();
    AddToRegLog(QStringLiteral("Запуск измерений"), true, 0);
    btnExecReg->setEnabled(false);
    ActiveFrame->SetState(2);
}

void TformPlc2AI6DO1::CalculateCoefficients()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    const int option = ActiveFrame->Option();
    QString text = QStringLiteral("Расчёт регулировочных коэффициентов:");
    const bool allRanges = chbUseForAllThresholds->isChecked() && ActiveFrame == frXPhCal0;
    for (int p = 0; p < 3; ++p) {
        if (option != 1 && option != p + 2)
            continue;
        const int32_t code = ActiveFrame->GetChannelValues(p).Code;
        text += QStringLiteral("\n    %1%2 = %3 (K = %4)")
                    .arg(QLatin1String(p == 0 ? "A" : p == 1 ? "B" : "C"), d->RegisterName)
                    .arg(code)
                    .arg(QString::asprintf("%.5g", 1 + code * 7.450580596923828e-9));
        DeviceModel->WriteCoefficient(MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]), code);
        if (allRanges)
            for (int k = 9; k <= 12; ++k) {
                const CoefficientDescriptor &other = CoefficientDescriptors[k];
                DeviceModel->WriteCoefficient(MakeCoefficientLocation(other.PhaseRegisters[p], other.StoreCodes[p]), code);
            }
    }
    FResultsWritten = true;
    AddToRegLog(text, true, 0);
}

void TformPlc2AI6DO1::btnExecRegClickToStartRegulation()
{
    if (ActiveFrame || !DeviceModel)
        return;
    chbUseForAllThresholds->setChecked(true);
    chbUseInterval[1]->setChecked(true);
    chbUseIntervalClick(1);
    grdIntervals->item(2, 0)->setText(UiNumberText(3.95));
    grdIntervals->item(1, 1)->setText(UiNumberText(4.05));
    TypicalStep = 1;
    AddToRegLog(QStringLiteral("Старт типовой регулировки"), true, 0);
    BeginTypicalStep();
}

void TformPlc2AI6DO1::BeginTypicalStep()
{
    static const int panels[6] = {-1, 0, 8, 1, 4, 2};   // VGAIN, PHCAL0, IGAIN, IGAIN1, PGAIN
    if (TypicalStep < 1 || TypicalStep > 5)
        return;
    TFrameP3Reg *panel = Frame(panels[TypicalStep]);
    FStartingTypicalStep = true;
    if (panel->rbAllChanels->isChecked())
        CoefficientFrameOptionSelected(panel, 1);
    else
        panel->rbAllChanels->setChecked(true);
    FStartingTypicalStep = false;
}

void TformPlc2AI6DO1::CoefficientFrameMeasured(TFrameP3Reg *, int option)
{
    ProductsChecked = true;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            CheckCoefficientProducts(p);
    if (TypicalStep < 1)
        return;
    ++TypicalStep;
    if (TypicalStep == 6) {
        AddToRegLog(QStringLiteral("Типовая регулировка завершена"), true, 0);
        TypicalStep = -1;
        return;
    }
    // The next step's instruction must not open inside the link event that brought this sample.
    QPointer<TformPlc2AI6DO1> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->ActiveFrame)
            self->BeginTypicalStep();
    }, Qt::QueuedConnection);
}

void TformPlc2AI6DO1::CheckCoefficientProducts(int phase)
{
    const int u = HighestIntervalInUse();
    const auto code = [this, phase](int index) { return Frame(index)->GetChannelValues(phase).Code; };
    const auto k = [](int32_t c) { return 1 + c * 7.450580596923828e-9; };
    const QString letter = QLatin1String(phase == 0 ? "A" : phase == 1 ? "B" : "C");
    const double base = k(code(1)) * k(code(0)) * k(code(2));
    for (int n = 0; n <= u; ++n) {
        const double product = k(code(3 + n)) * base;
        if (product < 3.75)
            continue;
        ProductsChecked = false;
        const auto line = [&](const QString &name, int index) {
            return QStringLiteral("\n    %1%2 = %3 (K = %4)")
                .arg(letter, name)
                .arg(code(index))
                .arg(QString::asprintf("%.5g", k(code(index))));
        };
        AddToRegLog(QStringLiteral("Произведение регулировочных коэффициентов фазы %1 для интервала %2 (%3) не проходит "
                                   "по критерию\n    |IGAIN · VGAIN · PGAIN · IGAIN%2| < 3,75")
                            .arg(letter)
                            .arg(n)
                            .arg(QString::asprintf("%.5g", product))
                        + line(QStringLiteral("IGAIN"), 1) + line(QStringLiteral("VGAIN"), 0)
                        + line(QStringLiteral("PGAIN"), 2) + line(QStringLiteral("IGAIN%1").arg(n), 3 + n),
                    true, 2);
    }
}

void TformPlc2AI6DO1::btnResetGainsClick()
{
    if (!ActiveFrame)
        return;
    ZeroCoefficients();
    // Zeroing is what the user asked for here: nothing to give back.
    FResultsWritten = true;
    ActiveFrame->rbNoChange->setChecked(true);
}

// --- files ---

void TformPlc2AI6DO1::LoadFromFile(const QString &fileName)
{
    if (!DeviceModel || !QFileInfo::exists(fileName))
        return;
    // Nothing else goes to the module while an adjustment file is being uploaded.
    if (DeviceModel->IsUploading()) {
        Inform(QStringLiteral("Данный функционал недоступен!"));
        ShowLoadFailure();
        return;
    }
    const auto kind = DeviceFileKindOf(fileName);
    if (!kind) {
        ShowLoadFailure();
        return;
    }
    if (!MayLoadInMode(*kind, *DeviceModel))
        return;
    bool loaded = false;
    switch (*kind) {
    case TDeviceFileKind::Monitoring:
        loaded = DeviceModel->LoadMonitoringFile(fileName);
        UpdateMonitoringView();
        ShowLoadedPage(pcMainPanel, tsMonitoring);
        break;
    case TDeviceFileKind::Configuration:
        loaded = DeviceModel->LoadConfigurationFile(fileName);
        UpdateConfigurationView();
        ShowLoadedPage(pcMainPanel, tsConfig);
        break;
    case TDeviceFileKind::Calibration:
        loaded = DeviceModel->LoadCalibrationFile(fileName);
        ShowProcedureState();
        if (loaded)
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 загружены в память модуля").arg(fileName),
                        true, 0);
        else
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 не загружены").arg(fileName), true, 2);
        ShowLoadedPage(pcMainPanel, tsCalibration);
        break;
    }
    if (loaded)
        ShowMonitoring();
    else
        ShowLoadFailure();
}

void TformPlc2AI6DO1::SaveToFile()
{
    if (!DeviceModel)
        return;
    enum class Kind { Configuration, Calibration, Monitoring } kind;
    QString title, filter, suffix;
    if (IsShowing(tsConfig)) {
        kind = Kind::Configuration;
        suffix = QStringLiteral("zvconf");
        title = QStringLiteral("Сохранить конфигурацию");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else if (IsShowing(tsCalibration)) {
        kind = Kind::Calibration;
        suffix = QStringLiteral("zvcal");
        title = QStringLiteral("Сохранить калибровки");
        filter = QStringLiteral("Файлы регулировки устройств Zelvik *.zvcal (*.zvcal)");
    } else if (IsShowing(tsMonitoring)) {
        kind = Kind::Monitoring;
        suffix = QStringLiteral("zvval");
        title = QStringLiteral("Сохранить данные монитора");
        filter = QStringLiteral("Файлы монитора устройств Zelvik *.zvval (*.zvval)");
    } else {
        return;
    }
    QString noProposal;
    const QString fileName = AskSaveFileName(title, filter, suffix, noProposal);
    if (fileName.isEmpty())
        return;
    QString error;
    bool saved = false;
    switch (kind) {
    case Kind::Configuration:
        // The file holds what the tab shows; a field that does not convert is named, nothing saved.
        if (!StoreConfigurationFromView()) {
            if (!ValidateConfiguration())
                return;
        }
        saved = DeviceModel->SaveConfigurationFile(fileName, &error);
        break;
    case Kind::Calibration:
        saved = SaveCalibrationFile(fileName, &error);
        if (saved)
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты сохранены в файл %1").arg(fileName), true, 0);
        break;
    case Kind::Monitoring:
        saved = DeviceModel->SaveMonitoringFile(fileName, &error);
        break;
    }
    if (!saved)
        ShowError(error);
}

// --- closing ---

void TformPlc2AI6DO1::closeEvent(QCloseEvent *event)
{
    // An upload or a configuration write cut off half-way leaves the module half written; a save in
    // progress still needs the window.
    if ((DeviceModel && DeviceModel->IsUploading()) || FSaving || IsWriting()) {
        event->ignore();
        return;
    }
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    // A running adjustment is stopped (and a zeroed coefficient given back) only when the user agrees.
    if (ActiveFrame) {
        if (Ask(QStringLiteral("Идёт регулировка. Прервать её и закрыть окно?")) != QMessageBox::Ok) {
            event->ignore();
            return;
        }
        ActiveFrame->rbNoChange->setChecked(true);
    }
    // The recording belongs to the window: it ends with it and is offered for saving.
    if (FRecording.IsActive())
        FRecording.Stop();
    SaveRecording();
    Updater->stop();
    event->accept();
}
