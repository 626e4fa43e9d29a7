#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "app/OptionsStorage.h"
#include "device/UiNumber.h"
#include "device/frameIntfOptions.h"
#include "platform/CsvFile.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

QPointer<TformPlc2AI6DO1> formPlc2AI6DO1;

namespace {

TformPlc2AI6DO1::SaveFileNameHook gSaveFileNameHook;
TformPlc2AI6DO1::InputQueryHook gInputQueryHook;
std::function<QDateTime()> gClockHook;

const QString WarningCaption = QStringLiteral("Предупреждение");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString LoadFailedText = QStringLiteral("Не удалось загрузить данные");
const QString StartCaption = QStringLiteral("Начать запись показаний");
const QString StopCaption = QStringLiteral("Остановить и сохранить данные...");

QDateTime Now()
{
    return gClockHook ? gClockHook() : QDateTime::currentDateTime();
}

QPixmap CirclePicture(const QColor &fill, int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(size * 0.38, size * 0.35, size * 0.6);
    gradient.setColorAt(0, fill.lighter(160));
    gradient.setColorAt(1, fill);
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(150), 1.2));
    painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return picture;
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

void TformPlc2AI6DO1::SetSaveFileNameHook(SaveFileNameHook hook) { gSaveFileNameHook = std::move(hook); }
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
    tsCalibration = new QWidget;
    tsCalibration->setObjectName(QStringLiteral("tsCalibration"));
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

    // FormCreate: the grid's captions and the initial output pictures.
    SetupValuesGrid();
    ShowPicture(imgDoState, PictureRed);
    ShowPicture(imgDoSafeState, PictureRed);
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

QWidget *TformPlc2AI6DO1::BuildConfigurationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsConfig"));
    auto *layout = new QVBoxLayout(page);
    InterfaceOptions = new TFrameInterfaceOptions(page);
    InterfaceOptions->setObjectName(QStringLiteral("InterfaceOptions"));
    layout->addWidget(InterfaceOptions, 0, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    const TImageList &images = Services().ilDeviceFormImages();
    btnUpdate = new QPushButton(images.Icon(DeviceFormImage::Update), QStringLiteral("Обновить"), page);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnWriteConfig = new QPushButton(images.Icon(DeviceFormImage::Write), QStringLiteral("Записать"), page);
    btnWriteConfig->setObjectName(QStringLiteral("btnWriteConfig"));
    btnWriteConfig->setEnabled(false);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnWriteConfig);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    InterfaceOptions->SetEnabled(false);
    connect(btnUpdate, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateClick);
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

// --- model and polling ---

void TformPlc2AI6DO1::DetachModel()
{
    if (!DeviceModel)
        return;
    if (DeviceModel->View() == this)
        DeviceModel->SetView(nullptr);
    DeviceModel->OnMonitoring = nullptr;
    DeviceModel->OnConfiguration = nullptr;
    DeviceModel->OnCalibration = nullptr;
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

    const int mode = DeviceModel->WorkMode;
    pcMainPanel->setTabVisible(pcMainPanel->indexOf(tsCalibration), mode == WorkModeAdjustment);
    SetConfigurationEditable(mode == WorkModeConfiguration || mode == WorkModeAdjustment);

    if (IsShowing(tsConfig))
        DeviceModel->RequestConfiguration();
    if (IsShowing(tsCalibration))
        DeviceModel->RequestCalibration();
    if (DeviceModel->IsConnected())
        DeviceModel->RequestConfiguration();
    Updater->start();
}

void TformPlc2AI6DO1::SetConfigurationEditable(bool editable)
{
    btnWriteConfig->setEnabled(editable);
    InterfaceOptions->SetEnabled(editable);
}

void TformPlc2AI6DO1::SelectPageForMode()
{
    const TOptionsStorage *options = Services().Options();
    if (!DeviceModel || (options && !options->JumpToModePageOnModeChange))
        return;
    switch (DeviceModel->WorkMode) {
    case WorkModeAdjustment: pcMainPanel->setCurrentWidget(tsCalibration); break;
    case WorkModeConfiguration: pcMainPanel->setCurrentWidget(tsConfig); break;
    case WorkModeMonitoring: pcMainPanel->setCurrentWidget(tsMonitoring); break;
    default: break;
    }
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
    if (!DeviceModel || !isVisible())
        return;
    QWidget *page = pcMainPanel->widget(index);
    if (page == tsConfig)
        DeviceModel->RequestConfiguration();
    else if (page == tsCalibration)
        DeviceModel->RequestCalibration();
}

void TformPlc2AI6DO1::btnUpdateClick()
{
    if (DeviceModel && DeviceModel->IsConnected())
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
    if (IsShowing(tsCalibration))
        return;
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
    InterfaceOptions->SetBaudRate(DeviceModel->PortSpeed);
    InterfaceOptions->edAddress->setText(QString::number(DeviceModel->PortAddress));
    InterfaceOptions->edRS485Delay->setText(QString::number(DeviceModel->PortSwDelay));
}

void TformPlc2AI6DO1::UpdateCalibrationView()
{
    if (DeviceModel)
        Services().ShowSerialNumber(DeviceModel->SerialNumber);
}

void TformPlc2AI6DO1::CalibrationUploadFinished(bool completed)
{
    if (!completed)
        Services().MessageBox(nullptr, QMessageBox::Warning, ErrorCaption, LoadFailedText, QMessageBox::Ok);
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
    const auto answer = Services().MessageBox(nullptr, QMessageBox::Question, QApplication::applicationDisplayName(),
                                              QStringLiteral("Кол-во записей будет фиксировано?"),
                                              QMessageBox::Yes | QMessageBox::No);
    uint32_t limit = 0;
    if (answer == QMessageBox::Yes) {
        const QString caption = QStringLiteral("Запись показаний");
        const QString prompt = QStringLiteral("Сколько следует произвести замеров показаний каналов:");
        std::optional<QString> text;
        if (gInputQueryHook) {
            text = gInputQueryHook(caption, prompt, QStringLiteral("20"));
        } else {
            bool ok = false;
            const QString typed = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, QStringLiteral("20"), &ok);
            if (ok)
                text = typed;
        }
        if (!text)
            return;
        const std::optional<int32_t> count = ParseUiInteger(text->trimmed());
        if (!count || *count < 1) {
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Некорректное число!"), QMessageBox::Ok);
            return;
        }
        limit = uint32_t(*count);
        btnRecording->setEnabled(false);
    } else {
        btnRecording->setText(StopCaption);
    }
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
        QString fileName;
        if (gSaveFileNameHook) {
            fileName = gSaveFileNameHook(title, QString(), QStringLiteral("csv"));
        } else {
            QFileDialog dialog(nullptr, title);
            dialog.setObjectName(QStringLiteral("sdSave"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                fileName = dialog.selectedFiles().constFirst();
        }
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

// --- files ---

void TformPlc2AI6DO1::LoadFromFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!DeviceModel || !info.exists())
        return;
    const QString extension = "." + info.suffix().toUpper();
    const auto fail = [this] {
        Services().MessageBox(nullptr, QMessageBox::Warning, ErrorCaption, LoadFailedText, QMessageBox::Ok);
    };
    const int mode = DeviceModel->WorkMode;
    if (extension == QLatin1String(".ZVVAL")) {
        const bool loaded = DeviceModel->LoadMonitoringFile(fileName);
        UpdateMonitoringView();
        pcMainPanel->setCurrentWidget(tsMonitoring);
        if (!loaded)
            fail();
    } else if (extension == QLatin1String(".ZVCONF")) {
        if (mode != WorkModeConfiguration && mode != WorkModeAdjustment) {
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Следует перейти в режим конфигурации!"), QMessageBox::Ok);
            fail();
            return;
        }
        if (!DeviceModel->LoadConfigurationFile(fileName))
            fail();
    } else if (extension == QLatin1String(".ZVCAL")) {
        if (mode != WorkModeAdjustment || DeviceModel->IsUploading()) {
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Данный функционал недоступен!"), QMessageBox::Ok);
            fail();
            return;
        }
        if (!DeviceModel->LoadCalibrationFile(fileName))
            fail();
    } else {
        fail();
    }
}

void TformPlc2AI6DO1::SaveToFile()
{
    if (!DeviceModel)
        return;
    QString title, filter, suffix;
    const bool configuration = IsShowing(tsConfig);
    if (configuration) {
        suffix = QStringLiteral("zvconf");
        title = QStringLiteral("Сохранить конфигурацию");
        filter = QStringLiteral("Файлы конфигурации устройств Zelvik *.zvconf (*.zvconf)");
    } else if (IsShowing(tsMonitoring)) {
        suffix = QStringLiteral("zvval");
        title = QStringLiteral("Сохранить данные монитора");
        filter = QStringLiteral("Файлы монитора устройств Zelvik *.zvval (*.zvval)");
    } else {
        return;
    }
    QString fileName;
    if (gSaveFileNameHook) {
        fileName = gSaveFileNameHook(title, filter, suffix);
    } else {
        QFileDialog dialog(nullptr, title, QString(), filter);
        dialog.setObjectName(QStringLiteral("sdSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (fileName.isEmpty())
        return;
    QString error;
    const bool saved = configuration ? DeviceModel->SaveConfigurationFile(fileName, &error)
                                     : DeviceModel->SaveMonitoringFile(fileName, &error);
    if (!saved)
        Services().MessageBox(nullptr, QMessageBox::Warning, ErrorCaption, error, QMessageBox::Ok);
}

// --- closing ---

void TformPlc2AI6DO1::closeEvent(QCloseEvent *event)
{
    // An upload cut off half-way leaves the module half re-calibrated; a save in progress still
    // needs the window.
    if ((DeviceModel && DeviceModel->IsUploading()) || FSaving) {
        event->ignore();
        return;
    }
    const TOptionsStorage *options = Services().Options();
    if ((!options || options->ShowDeviceCloseConfirmation)
        && Services().MessageBox(nullptr, QMessageBox::Question, WarningCaption,
                                 QStringLiteral("Завершить работу с модулем?"),
                                 QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        event->ignore();
        return;
    }
    // The recording belongs to the window: it ends with it and is offered for saving.
    if (FRecording.IsActive())
        FRecording.Stop();
    SaveRecording();
    Updater->stop();
    event->accept();
}
