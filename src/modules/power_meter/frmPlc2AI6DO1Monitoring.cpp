// The monitoring tab: the output and alarm states, the grid of three-phase values.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/TextRoom.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lays out the monitoring tab and keeps it in step with the values held in DeviceModel.
// BuildMonitoringPage creates the widgets and SetupValuesGrid fills the grid with items; both must
// have run before a value is shown, because the show methods write into those items. A refresh
// enters at UpdateMonitoringView, which feeds the adjustment or redraws the tab and then adds a
// recording line. ValueRows ties each grid row to its values and registers, and UnknownValue
// decides by register whether a value may be shown. Clicks go the other way, from a picture to a
// command of the model.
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
// touches a cell's text. A cell asks for room for its label and a value up to five digits before the
// comma (a larger value widens its column when it comes) and draws nothing outside itself.
class TValuesDelegate : public QStyledItemDelegate
{
public:
    // The delegate reads the form's labels at every paint and keeps no copy, so the form has to
    // outlive it.
    TValuesDelegate(const TformPlc2AI6DO1 &form, QObject *parent) : QStyledItemDelegate(parent), FForm(form) {}

    // Column 0 holds the captions and keeps the standard look. The other cells are drawn by hand
    // as three texts: the value from the right edge, then the bold symbol and its subscript from
    // the left. Each text needs metrics of its own font, so font and metrics are switched together
    // before each one.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() < 1) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect r = option.rect;
        // The view uses one painter for many cells, so the clip, font and pen set here must be
        // undone by the restore at the end.
        painter->save();
        painter->setClipRect(r);
        painter->fillRect(r, option.palette.base());
        QFont font = option.font;
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString text = index.data().toString();
        QFontMetrics metrics(font);
        // drawText takes a baseline, so the ascent is added to the top of the text. With a row
        // from 0 to 29, a font height of 16 and an ascent of 13, the top is 29 - 23 - 1 = 5 and
        // the baseline 18.
        painter->drawText(r.right() - ValueRight - metrics.horizontalAdvance(text),
                          r.bottom() - (r.height() + metrics.height()) / 2 - 1 + metrics.ascent(), text);
        const TformPlc2AI6DO1::TValueLabel &label = FForm.ValueLabels[index.row()][index.column()];
        font.setBold(true);
        painter->setFont(font);
        metrics = QFontMetrics(font);
        const int symbolWidth = metrics.horizontalAdvance(label.Symbol);
        painter->drawText(r.left() + SymbolLeft, r.bottom() - (r.height() + metrics.height()) / 2 - 1 + metrics.ascent(),
                          label.Symbol);
        font = SubscriptFont(font);
        painter->setFont(font);
        metrics = QFontMetrics(font);
        // The symbol starts 5 pixels in and the subscript 7 pixels plus the symbol's width, which
        // leaves 2 pixels between them. The + 5 in place of - 1 drops the subscript below the
        // symbol's line.
        painter->drawText(r.left() + symbolWidth + SubscriptLeft,
                          r.bottom() - (r.height() + metrics.height()) / 2 + 5 + metrics.ascent(), label.Subscript);
        painter->restore();
    }

    // Has to add up the same fonts and offsets that paint uses, or label and value would overlap.
    // With a symbol of 10 pixels, a subscript of 8 and a value of 80, the width is 10 + 7 + 8 + 6
    // + 80 + 9 = 120.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() < 1)
            return QStyledItemDelegate::sizeHint(option, index);
        const TformPlc2AI6DO1::TValueLabel &label = FForm.ValueLabels[index.row()][index.column()];
        QFont bold = option.font;
        bold.setBold(true);
        const int labelWidth = QFontMetrics(bold).horizontalAdvance(label.Symbol) + SubscriptLeft
                               + QFontMetrics(SubscriptFont(bold)).horizontalAdvance(label.Subscript);
        const QFontMetrics metrics(option.font);
        const int valueWidth = std::max(metrics.horizontalAdvance(index.data().toString()),
                                        metrics.horizontalAdvance(QStringLiteral("-99999,99999")));
        return {labelWidth + LabelGap + valueWidth + ValueRight, metrics.height() + 4};
    }

private:
    static constexpr int SymbolLeft = 5;
    static constexpr int SubscriptLeft = 7;
    static constexpr int LabelGap = 6;
    static constexpr int ValueRight = 9;

    // A font sized in pixels reports a point size of -1, so the size is reduced in whichever unit
    // the font uses. The floor of 1 keeps a tiny font valid: 9 points become 7, and 2.5 points
    // become 1.
    static QFont SubscriptFont(QFont font)
    {
        if (font.pointSizeF() > 0)
            font.setPointSizeF(std::max(1.0, font.pointSizeF() - 2));
        else
            font.setPixelSize(std::max(1, font.pixelSize() - 2));
        return font;
    }

    const TformPlc2AI6DO1 &FForm;
};

} // namespace

// Creates the widgets and connects them. The texts given to the state groups are only initial
// ones, replaced when ShowMonitoringStates runs. The right column takes the spare width, so the
// grid grows with the window while the states keep their size.
void TformPlc2AI6DO1::BuildMonitoringPage(QWidget *page)
{
    auto *columns = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    columns->addLayout(left);
    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);

    // Builds one framed state and hands its picture and text label back through the two reference
    // parameters, which are the form's own members.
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
    // A QLabel has no clicked signal, so the form watches the events of the three pictures that
    // act as buttons. The module state and alarm pictures are display only.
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
    // Column 0 is the caption, columns 1 to 3 the phases and column 4 the sum.
    grdThreePhaseValues = new QTableWidget(9, 5, values);
    grdThreePhaseValues->setObjectName(QStringLiteral("grdThreePhaseValues"));
    grdThreePhaseValues->horizontalHeader()->hide();
    grdThreePhaseValues->verticalHeader()->hide();
    grdThreePhaseValues->horizontalHeader()->setDefaultSectionSize(113);
    grdThreePhaseValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdThreePhaseValues->setSelectionMode(QAbstractItemView::SingleSelection);
    grdThreePhaseValues->setTabKeyNavigation(false);
    // The view does not take ownership of a delegate; the grid passed as its parent is what
    // deletes it.
    grdThreePhaseValues->setItemDelegate(new TValuesDelegate(*this, grdThreePhaseValues));
    valuesLayout->addWidget(grdThreePhaseValues);
    right->addWidget(values, 1);
    // The clicked row and column are dropped because the handler works from the grid's current
    // cell.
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
}

// Gives every cell an item. ShowMonitoringValues and AppendRecordingLine use the items without a
// null test, so this must come before the first refresh. The captions are matched to ValueRows by
// row number alone, so a row moved here has to move there too.
void TformPlc2AI6DO1::SetupValuesGrid()
{
    grdThreePhaseValues->setColumnWidth(0, 208);
    static const char *const captions[9] = {
        "Ток, А", "Напряжение фазное, В", "Напряжение линейное, В", "Угол между фазными напряжениями, °",
        "Мощность активная, Вт", "Мощность реактивная, вар", "Мощность полная, В·А", "Коэффициент мощности",
        "Частота, Гц"};
    for (int row = 0; row < 9; ++row) {
        auto *caption = new QTableWidgetItem(QString::fromUtf8(captions[row]));
        // Enabled without the selectable flag, so a caption cannot be selected like a value.
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setBackground(palette().button());
        grdThreePhaseValues->setItem(row, 0, caption);
        for (int c = 1; c < 5; ++c)
            grdThreePhaseValues->setItem(row, c, new QTableWidgetItem);
    }
    GrowGridToTexts(grdThreePhaseValues);
}

namespace {

// The rows of the values grid: the phases' doubles and their first register, and the sum beside them.
struct TValueRow
{
    std::array<double, 3> TPowerMeterValues::*Phases;
    // Each double takes four 16-bit registers, so the phases of a row starting at 816 are at 816,
    // 820 and 824. The sum's address is stored separately since it need not follow directly: here
    // it is 832, not 828.
    uint16_t Address;
    double TPowerMeterValues::*Sum = nullptr;
    uint16_t SumAddress = 0;
};

// In grid row order. AppendRecordingLine counts on the first two rows being the ones with a sum.
const TValueRow ValueRows[9] = {
    {&TPowerMeterValues::Current, 816, &TPowerMeterValues::CurrentSum, 832},
    {&TPowerMeterValues::VoltLin, 836, &TPowerMeterValues::VoltLinSum, 848},
    {&TPowerMeterValues::VoltPhase, 852},
    {&TPowerMeterValues::VoltAngle, 1064},
    {&TPowerMeterValues::PowerAct, 864},
    {&TPowerMeterValues::PowerReact, 876},
    {&TPowerMeterValues::PowerFull, 888},
    {&TPowerMeterValues::PowerRatio, 580},
    {&TPowerMeterValues::Frequency, 1048},
};

} // namespace

// Entry point of a refresh. With the adjustment tab in front the readings are accumulated there,
// so the grid is not redrawn and an active recording gets no line. Otherwise the grid must be
// filled first, because the recording line is read back from its cells.
void TformPlc2AI6DO1::UpdateMonitoringView()
{
    if (!DeviceModel)
        return;
    // While the adjustment tab shows, the readings belong to the adjustment.
    if (IsShowing(tsCalibration)) {
        AccumulateAdjustValues();
        return;
    }
    ShowMonitoring();
    if (FRecording.IsActive())
        AppendRecordingLine();
}

// LoadFromFile calls this directly, so a loaded file redraws the tab without adding a recording
// line. The test for a model here also covers the two methods below, which dereference it
// unchecked.
void TformPlc2AI6DO1::ShowMonitoring()
{
    if (!DeviceModel)
        return;
    ShowMonitoringStates();
    ShowMonitoringValues();
}

// Shows one state, or clears it when its registers are unknown: no picture, no text, and both
// widgets marked. Callers may therefore pass a picture and text computed from an unread value, as
// these are dropped.
void TformPlc2AI6DO1::ShowState(QLabel *image, QLabel *label, TRegisterBlock words, bool known, TPicture picture,
                                const QString &text)
{
    ShowPicture(image, known ? picture : PictureNone);
    UnknownValue::SetShown(image, words, !known);
    UnknownValue::SetShown(label, words, !known);
    label->setText(known ? text : QString());
}

// Turns the state words into pictures and texts. Words are read even when unknown, and ShowState
// then discards the result.
void TformPlc2AI6DO1::ShowMonitoringStates()
{
    using M = TDevicePlc2AI6DO1;
    const M &m = *DeviceModel;
    const auto known = [&m](uint16_t address, uint16_t count = 1) { return UnknownValue::Known(m, address, count); };
    static const char *const states[5] = {"OK", "Ошибка или нет питания", "Нет питания", "В безопасном состоянии",
                                          "Не инициализирован"};
    // Known values 0 to 4 index the list. A known 5 skips the update, whereas an unknown word
    // still clears the indicator; since it may hold any number, the text is bounded once more
    // before indexing.
    const uint16_t moduleState = m.GetModuleState();
    // A state outside the list leaves the indicator as it is.
    if (!known(M::RegModuleState) || moduleState <= 4)
        ShowState(imgDoutStatus, lblDoutStatus, {M::RegModuleState}, known(M::RegModuleState),
                  moduleState == 0 ? PictureGreen : PictureRed, moduleState <= 4 ? QString::fromUtf8(states[moduleState]) : QString());
    // A 2 gives red and a 0 gray, yet onOff words both as switched off, so only the colour tells
    // them apart.
    const auto statePicture = [](uint16_t value) {
        return value == 1 ? PictureGreen : value == 2 ? PictureRed : PictureGray;
    };
    const auto onOff = [](uint16_t value) { return value == 1 ? QStringLiteral("Включен") : QStringLiteral("Выключен"); };
    // The output's state is told by the module's state besides its own.
    const bool doKnown = known(M::RegDoState, 2);
    // Any module state but 0 overrides the output's own word: with module state 3 and an output of
    // 1, the picture is red with the error text, not green.
    if (moduleState != 0)
        ShowState(imgDoState, lblDoState, {M::RegDoState}, doKnown, PictureRed, QStringLiteral("Ошибка"));
    else
        ShowState(imgDoState, lblDoState, {M::RegDoState}, doKnown, statePicture(m.GetDoState()), onOff(m.GetDoState()));
    // The safe state is a setting of its own and is shown whatever the module state is.
    ShowState(imgDoSafeState, lblDoSafeState, {M::RegDoSafeState}, known(M::RegDoSafeState), statePicture(m.GetDoSafeState()),
              onOff(m.GetDoSafeState()));
    ShowState(imgAlarm, lblAlarmState, {M::RegAlarmStatus}, known(M::RegAlarmStatus),
              m.AlarmStatus != 0 ? PictureRed : PictureGreen,
              m.AlarmStatus != 0 ? QStringLiteral("Авария") : QStringLiteral("Нет аварии"));
    // The latch (401) as the capture setting (402, a configuration word) shows it. Keyed on the picture
    // shown, so every state of capture and latch draws its own picture.
    const bool captureKnown = known(M::RegAlarmCaptured, 2);
    // Both words must be known, as neither tells the state alone. Capture is tested first: capture
    // 0 with latch 1 shows gray, capture 1 with latch 1 red, capture 1 with latch 0 green.
    const TRegisterBlock latch{M::RegAlarmCaptured};
    if (m.alarmCapture == 0)
        ShowState(imgAlarmCaught, lblAlarmCaught, latch, captureKnown, PictureGray, QStringLiteral("Фиксация отключена"));
    else if (m.AlarmCaptured != 0)
        ShowState(imgAlarmCaught, lblAlarmCaught, latch, captureKnown, PictureRed, QStringLiteral("Авария зафиксирована"));
    else
        ShowState(imgAlarmCaught, lblAlarmCaught, latch, captureKnown, PictureGreen, QStringLiteral("Авария не зафиксирована"));
}

// Writes each value as text with five decimals, or marks its cell when any of the value's four
// registers is unknown.
void TformPlc2AI6DO1::ShowMonitoringValues()
{
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    const auto put = [&](int row, int column, uint16_t address, double value) {
        UnknownValue::Show(grdThreePhaseValues->item(row, column), m, {address, 4}, UiFixedText(value, 5));
    };
    for (int row = 0; row < 9; ++row) {
        const TValueRow &r = ValueRows[row];
        // For row 0 and c = 2 this puts the third phase into column 3 and checks registers 824 to
        // 827.
        for (int c = 0; c < 3; ++c)
            put(row, c + 1, uint16_t(r.Address + 4 * c), (m.*r.Phases)[size_t(c)]);
        if (r.Sum)
            put(row, 4, r.SumAddress, m.*r.Sum);
    }
    // A value wider than its column (a very large one) widens the column rather than overflow it.
    GrowGridToTexts(grdThreePhaseValues);
}

// --- commands of the monitoring tab ---

// Each toggle writes the opposite of the state the module reported: not while it is unknown.
void TformPlc2AI6DO1::imgDoStateClick()
{
    if (DeviceModel && !UnknownValue::Refused(imgDoState, UnknownValue::UnreadReadingText()))
        DeviceModel->ToggleDoState();
}

void TformPlc2AI6DO1::imgDoSafeStateClick()
{
    if (DeviceModel && !UnknownValue::Refused(imgDoSafeState, UnknownValue::UnreadReadingText()))
        DeviceModel->ToggleDoSafeState();
}

// Unlike the toggles, a reset does not depend on the state shown, so it is sent even while the
// latch is unknown.
void TformPlc2AI6DO1::imgAlarmCaughtClick()
{
    if (DeviceModel)
        DeviceModel->ResetAlarmCapture();
}

// Copies the value as displayed. The symbol and subscript are only painted, so they do not reach
// the clipboard, and captions are left out by the column test.
void TformPlc2AI6DO1::grdThreePhaseValuesDblClick()
{
    const QTableWidgetItem *item = grdThreePhaseValues->currentItem();
    if (item && grdThreePhaseValues->currentColumn() > 0)
        QGuiApplication::clipboard()->setText(item->text());
}
