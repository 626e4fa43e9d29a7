/*
 * Builds two instrument test pages and runs their buttons. On the calibrator page a connection
 * test opens the instrument on the chosen port and enables its mode button, whose handler then
 * blocks until the instrument is done and shows the value or a message. The service PLC page works
 * by signals: its button activates the link, and the answers fill the labels and squares later.
 * SetInstruments has to supply the instruments before the test and mode buttons have an effect.
 * FormShow prepares the pages for display, and Release disconnects and puts the buttons back to
 * their unconnected state.
 */
#include "instruments/InstrumentTestPages.h"

#include "device/UiNumber.h"
#include "instruments/Instruments.h"
#include "instruments/SerialPorts.h"
#include "platform/FieldCheck.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString FailedConnectText = QStringLiteral("Не удалось подключится!");
const QString FailedCommandText = QStringLiteral("Не удалось выполнить команду!");
// The two mode captions are used when a button is built and again after ShowBusy has replaced its
// text, so both places must take the same constant.
const QString SetModeText = QStringLiteral("Выставить выбранный режим и параметр");
const QString MeasureModeText = QStringLiteral("Выставить выбранный режим");

// Returns the widget under its own type, so that creating, naming and storing it fit in one
// expression.
template <typename T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// QLabel draws its text in the WindowText colour, so changing that palette entry is enough to make
// the value blue.
QLabel *ValueLabel(const QString &text, const char *name, QWidget *parent, bool bold = true)
{
    auto *label = Named(new QLabel(text, parent), name);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    return label;
}

// The colour shows because the squares have autoFillBackground switched on; without it a plain
// frame would not paint its Window colour.
void Fill(QFrame *swatch, const QColor &color)
{
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, color);
    swatch->setPalette(palette);
}

// The port number of a port list: position + 1 (0 when nothing is chosen).
uint8_t PortNumber(const QComboBox *list)
{
    return uint8_t(list->currentIndex() + 1);
}

} // namespace

// Shared by the check on a button click and the check on leaving a field, so both explain a
// refusal in the same words.
QString TInstrumentTestPages::DecimalRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n-Может содержать дробные числа   \n");
}

// The widgets belong to the pages passed in, not to this object. The service PLC page is also
// remembered, because the link's handlers ask whether its window is visible.
TInstrumentTestPages::TInstrumentTestPages(QWidget *calibratorPage, QWidget *servicePLCPage, QObject *parent)
    : QObject(parent), FServicePLCPage(servicePLCPage)
{
    BuildCalibratorPage(calibratorPage);
    BuildServicePLCPage(servicePLCPage);
}

// The layout installs itself on the page, so the page must come without one. The three mode
// buttons start disabled and are enabled by a successful connection test.
void TInstrumentTestPages::BuildCalibratorPage(QWidget *page)
{
    auto *column = new QVBoxLayout(page);

    // Metran-510-PKM.
    auto *metran = new QGroupBox(QStringLiteral(" Калибратор Метран 510 ПКМ  "), page);
    auto *grid = new QGridLayout(metran);
    cbCalibComPort = Named(new QComboBox(metran), "cbCalibComPort");
    btnCalibratorTest = Named(new QPushButton(QStringLiteral("проверить связь"), metran), "btnCalibratorTest");
    rbSetCurrent = Named(new QRadioButton(QStringLiteral("Генерация тока (мА):"), metran), "rbSetCurrent");
    edCurrentTestVal = Named(new QLineEdit(QStringLiteral("4"), metran), "edCurrentTestVal");
    rbSetVoltage = Named(new QRadioButton(QStringLiteral("Генерация напряжения (В):"), metran), "rbSetVoltage");
    edVoltageTestVal = Named(new QLineEdit(QStringLiteral("5"), metran), "edVoltageTestVal");
    rbGetCurrent = Named(new QRadioButton(QStringLiteral("Измерение тока"), metran), "rbGetCurrent");
    lbMeasuredCurrent = ValueLabel(QStringLiteral("0 мА"), "lbMeasuredCurrent", metran);
    rbGetVoltage = Named(new QRadioButton(QStringLiteral("Измерение напряжения"), metran), "rbGetVoltage");
    lbMeasuredVoltage = ValueLabel(QStringLiteral("0 В"), "lbMeasuredVoltage", metran);
    btnMetranTest = Named(new QPushButton(SetModeText, metran), "btnMetranTest");
    lbMetranLibrary = Named(new QLabel(metran), "lbMetranLibrary");
    lbMetranLibrary->setWordWrap(true);
    // The calibrator measures currents only: a current shown as a voltage is not offered.
    rbGetVoltage->setEnabled(false);
    rbSetVoltage->setChecked(true);
    btnMetranTest->setEnabled(false);
    auto *metranGroup = new QButtonGroup(metran);
    for (QRadioButton *rb : {rbSetCurrent, rbSetVoltage, rbGetCurrent, rbGetVoltage})
        metranGroup->addButton(rb);
    grid->addWidget(new QLabel(QStringLiteral("Порт калибратора:"), metran), 0, 0);
    grid->addWidget(cbCalibComPort, 0, 1);
    grid->addWidget(btnCalibratorTest, 0, 2);
    grid->addWidget(rbSetCurrent, 1, 0);
    grid->addWidget(edCurrentTestVal, 1, 1);
    grid->addWidget(rbSetVoltage, 2, 0);
    grid->addWidget(edVoltageTestVal, 2, 1);
    grid->addWidget(rbGetCurrent, 3, 0);
    grid->addWidget(lbMeasuredCurrent, 3, 1);
    grid->addWidget(rbGetVoltage, 4, 0);
    grid->addWidget(lbMeasuredVoltage, 4, 1);
    grid->addWidget(btnMetranTest, 1, 2, 4, 1);
    grid->addWidget(lbMetranLibrary, 5, 0, 1, 3);
    column->addWidget(metran);

    // KM300.
    auto *km = new QGroupBox(QStringLiteral(" Калибратор КМ300P "), page);
    grid = new QGridLayout(km);
    cbCalibKM300Port = Named(new QComboBox(km), "cbCalibKM300Port");
    btnKM300Test = Named(new QPushButton(QStringLiteral("проверить связь"), km), "btnKM300Test");
    lbKM300InfoText = Named(new QLabel(QStringLiteral("Информация по прибору\nПрибор:\nГод выпуска:\nЗаводской номер:"), km),
                            "lbKM300InfoText");
    lbKM300InfoVal = ValueLabel(NoInfoText, "lbKM300InfoVal", km, false);
    rbKM300VGen = Named(new QRadioButton(QStringLiteral("Генерация напряжения (В):"), km), "rbKM300VGen");
    edVoltageKM300TestVal = Named(new QLineEdit(QStringLiteral("5"), km), "edVoltageKM300TestVal");
    // The position in this list is passed to SetOutput as the range number, so the order of the
    // entries matters. The third range is preselected because the default of 5 V does not fit the
    // two smaller ones.
    cbMetranDia = Named(new QComboBox(km), "cbMetranDia");
    cbMetranDia->addItems({QStringLiteral("Диапазон 0..100MV"), QStringLiteral("Диапазон 0..1V  "), QStringLiteral("Диапазон 0..10V")});
    cbMetranDia->setCurrentIndex(2);
    rbKM300VMes = Named(new QRadioButton(QStringLiteral("Измерение напряжения (В)"), km), "rbKM300VMes");
    lbKM300VVal = ValueLabel(QStringLiteral("0 В"), "lbKM300VVal", km);
    btnKM300SetMode = Named(new QPushButton(SetModeText, km), "btnKM300SetMode");
    rbKM300VGen->setChecked(true);
    btnKM300SetMode->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Порт калибратора:"), km), 0, 0);
    grid->addWidget(cbCalibKM300Port, 0, 1);
    grid->addWidget(btnKM300Test, 0, 2);
    grid->addWidget(lbKM300InfoText, 1, 0);
    grid->addWidget(lbKM300InfoVal, 1, 1, 1, 2);
    grid->addWidget(rbKM300VGen, 2, 0);
    grid->addWidget(edVoltageKM300TestVal, 2, 1);
    grid->addWidget(cbMetranDia, 2, 2);
    grid->addWidget(rbKM300VMes, 3, 0);
    grid->addWidget(lbKM300VVal, 3, 1);
    grid->addWidget(btnKM300SetMode, 4, 0, 1, 3);
    column->addWidget(km);

    // Multimeter.
    auto *ag = new QGroupBox(QStringLiteral("Мультиметр AG34401A "), page);
    grid = new QGridLayout(ag);
    cbAG34401APort = Named(new QComboBox(ag), "cbAG34401APort");
    btnAG34401ATest = Named(new QPushButton(QStringLiteral("проверить связь"), ag), "btnAG34401ATest");
    lbAG34401AInfoText = Named(new QLabel(QStringLiteral("Информация по прибору\nИзготовитель:\nМодель:\nВерсия прошивки:"), ag),
                               "lbAG34401AInfoText");
    lbAG34401AInfoVal = ValueLabel(NoInfoText, "lbAG34401AInfoVal", ag, false);
    rbAG34401AMesCurr = Named(new QRadioButton(QStringLiteral("Измерение тока (мА)"), ag), "rbAG34401AMesCurr");
    rbAG34401AMesVolt = Named(new QRadioButton(QStringLiteral("Измерение напряжения (В)"), ag), "rbAG34401AMesVolt");
    rbAG34401ACurDC = Named(new QRadioButton(QStringLiteral("DC"), ag), "rbAG34401ACurDC");
    rbAG34401ACurAC = Named(new QRadioButton(QStringLiteral("AC"), ag), "rbAG34401ACurAC");
    lbAG34401AVal = ValueLabel(QStringLiteral("0 В"), "lbAG34401AVal", ag);
    btnAG34401ASetMode = Named(new QPushButton(MeasureModeText, ag), "btnAG34401ASetMode");
    // The four radio buttons share one parent and would otherwise exclude each other: choosing AC
    // would clear the choice between current and voltage. Two groups keep the two questions
    // independent.
    auto *quantity = new QButtonGroup(ag);
    quantity->addButton(rbAG34401AMesCurr);
    quantity->addButton(rbAG34401AMesVolt);
    auto *kind = new QButtonGroup(ag);
    kind->addButton(rbAG34401ACurDC);
    kind->addButton(rbAG34401ACurAC);
    rbAG34401AMesCurr->setChecked(true);
    rbAG34401ACurDC->setChecked(true);
    btnAG34401ASetMode->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Порт мультиметра:"), ag), 0, 0);
    grid->addWidget(cbAG34401APort, 0, 1);
    grid->addWidget(btnAG34401ATest, 0, 2);
    grid->addWidget(lbAG34401AInfoText, 1, 0);
    grid->addWidget(lbAG34401AInfoVal, 1, 1, 1, 2);
    grid->addWidget(rbAG34401AMesCurr, 2, 0);
    grid->addWidget(rbAG34401AMesVolt, 3, 0);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("Род тока:"), ag));
    kindRow->addWidget(rbAG34401ACurDC);
    kindRow->addWidget(rbAG34401ACurAC);
    grid->addLayout(kindRow, 2, 1);
    grid->addWidget(lbAG34401AVal, 3, 1);
    grid->addWidget(btnAG34401ASetMode, 2, 2, 2, 1);
    column->addWidget(ag);
    column->addStretch(1);

    // The lists are empty until FormShow fills them, so their width is reserved by a character
    // count instead of their contents.
    for (QComboBox *list : {cbCalibComPort, cbCalibKM300Port, cbAG34401APort})
        list->setMinimumContentsLength(14);
    for (QLineEdit *field : {edCurrentTestVal, edVoltageTestVal, edVoltageKM300TestVal}) {
        FieldCheck::InstallFocusHighlight(field);
        // Lets eventFilter check the number when the user leaves the field, before a mode button
        // is pressed.
        field->installEventFilter(this);
    }
    connect(btnCalibratorTest, &QPushButton::clicked, this, &TInstrumentTestPages::btnCalibratorTestClick);
    connect(btnMetranTest, &QPushButton::clicked, this, &TInstrumentTestPages::btnMetranTestClick);
    connect(btnKM300Test, &QPushButton::clicked, this, &TInstrumentTestPages::btnKM300TestClick);
    connect(btnKM300SetMode, &QPushButton::clicked, this, &TInstrumentTestPages::btnKM300SetModeClick);
    connect(btnAG34401ATest, &QPushButton::clicked, this, &TInstrumentTestPages::btnAG34401ATestClick);
    connect(btnAG34401ASetMode, &QPushButton::clicked, this, &TInstrumentTestPages::btnAG34401ASetModeClick);
}

// Like the calibrator page, this page must come without a layout. The eight output squares are
// made in a loop, and their object names and array positions tie them to the bits of the output
// code.
void TInstrumentTestPages::BuildServicePLCPage(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral(" Сервисный ПЛК ЛОРК-M1 "), page);
    auto *grid = new QGridLayout(group);
    edPLCIP = Named(new QLineEdit(group), "edPLCIP");
    edPLCIP->setMaximumWidth(140);
    btnPLCTest = Named(new QPushButton(QStringLiteral("Опросить"), group), "btnPLCTest");
    lbFirmwareVersion = ValueLabel(NotAskedText, "lbFirmwareVersion", group, false);
    lbConnectionOK = ValueLabel(NotAskedText, "lbConnectionOK", group, false);
    lbStendID = ValueLabel(NotAskedText, "lbStendID", group, false);
    grid->addWidget(new QLabel(QStringLiteral("IP адрес сервисного ПЛК:"), group), 0, 0);
    grid->addWidget(edPLCIP, 0, 1);
    grid->addWidget(btnPLCTest, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Версия прошивки:"), group), 1, 0);
    grid->addWidget(lbFirmwareVersion, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Адекватность обмена:"), group), 2, 0);
    grid->addWidget(lbConnectionOK, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("ID стенда:"), group), 3, 0);
    grid->addWidget(lbStendID, 3, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Управляющие выходы (тест):"), group), 4, 0);
    auto *outputs = new QHBoxLayout;
    for (int i = 0; i < 8; ++i) {
        auto *swatch = new QFrame(group);
        // ToggleOutput takes the output number from the ninth character of this name: "shPLC_DO3"
        // is output 3. The label's prefix below has the same eight characters, and changing the
        // length of either breaks the lookup.
        swatch->setObjectName(QStringLiteral("shPLC_DO%1").arg(i + 1));
        swatch->setFixedSize(30, 30);
        swatch->setFrameShape(QFrame::Box);
        swatch->setAutoFillBackground(true);
        swatch->setCursor(Qt::PointingHandCursor);
        Fill(swatch, Qt::white);
        auto *label = new QLabel(QString::number(i + 1), swatch);
        label->setObjectName(QStringLiteral("lbPLC_DO%1").arg(i + 1));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        // The label covers the middle of the 30 by 30 square, from 9 to 21 across and 7 to 23
        // down, so a click there reaches the label first. That is why both widgets get the event
        // filter.
        label->setGeometry(9, 7, 12, 16);
        label->setCursor(Qt::PointingHandCursor);
        swatch->installEventFilter(this);
        label->installEventFilter(this);
        // Index i stands for bit i of the code, and for the output numbered i + 1.
        shPLC_DO[size_t(i)] = swatch;
        lbPLC_DO[size_t(i)] = label;
        outputs->addWidget(swatch);
    }
    outputs->addStretch(1);
    grid->addLayout(outputs, 4, 1, 1, 2);
    lbCode = ValueLabel(QStringLiteral("0"), "lbCode", group);
    lbCodeHEX = ValueLabel(QStringLiteral("0x00"), "lbCodeHEX", group);
    grid->addWidget(new QLabel(QStringLiteral("Код десятичный:"), group), 5, 0);
    grid->addWidget(lbCode, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Код в HEX:"), group), 6, 0);
    grid->addWidget(lbCodeHEX, 6, 1);
    grid->setColumnStretch(3, 1);
    column->addWidget(group);
    column->addStretch(1);

    connect(btnPLCTest, &QPushButton::clicked, this, &TInstrumentTestPages::btnPLCTestClick);
}

// Null is allowed: the old connections go and the handlers then find no instruments. Connections
// to the previous link are dropped first, as otherwise it could still write into these pages, and
// setting the same instruments twice would run each handler twice.
void TInstrumentTestPages::SetInstruments(TInstruments *instruments)
{
    for (const auto &c : std::as_const(FLinkConnections))
        disconnect(c);
    FLinkConnections.clear();
    FInstruments = instruments;
    if (!instruments)
        return;
    TServicePLCLink *link = &instruments->ServicePLC();
    // The third connection gives the poll button back when the link closes, since ShowConfirmed
    // disables it.
    FLinkConnections << connect(link, &TServicePLCLink::Confirmed, this, &TInstrumentTestPages::ShowConfirmed)
                     << connect(link, &TServicePLCLink::CircuitReported, this, &TInstrumentTestPages::ShowCircuit)
                     << connect(link, &TServicePLCLink::Closed, this, [this] { btnPLCTest->setEnabled(true); });
}

// The selection is kept by position, not by port name. With the third entry chosen, a new list of
// three or more keeps position 2, and a shorter one ends with nothing chosen. An empty choice
// stays empty, as -1 is below any count.
void TInstrumentTestPages::FillPortList(QComboBox *list)
{
    const int index = list->currentIndex();
    list->clear();
    list->addItems(SerialPorts::Names());
    list->setCurrentIndex(index < list->count() ? index : -1);
}

void TInstrumentTestPages::FormShow()
{
    for (QComboBox *list : {cbCalibComPort, cbCalibKM300Port, cbAG34401APort})
        FillPortList(list);
    // The output pattern starts from zero again, in step with the zero that Release writes into
    // the code labels.
    FMask = 0;
    const bool library = FInstruments && FInstruments->Metran().LibraryAvailable();
    // The text stays empty when the library is available or there are no instruments, and the next
    // line then hides the label so that it takes no room.
    lbMetranLibrary->setText(library || !FInstruments ? QString() : FInstruments->Metran().LibraryProblem());
    lbMetranLibrary->setVisible(!lbMetranLibrary->text().isEmpty());
}

// Can be called in any state: an instrument is disconnected only if it is connected, and without
// instruments the controls are still reset. The bench ID stays on display, since it is not among
// the labels cleared here.
void TInstrumentTestPages::Release()
{
    if (FInstruments) {
        if (FInstruments->Metran().IsConnected())
            FInstruments->Metran().Disconnect();
        if (FInstruments->KM300().IsConnected())
            FInstruments->KM300().Disconnect();
        if (FInstruments->AG34401A().IsConnected())
            FInstruments->AG34401A().Disconnect();
    }
    btnKM300SetMode->setEnabled(false);
    btnMetranTest->setEnabled(false);
    btnAG34401ASetMode->setEnabled(false);
    btnKM300Test->setEnabled(true);
    btnAG34401ATest->setEnabled(true);
    btnCalibratorTest->setEnabled(true);
    lbKM300InfoVal->setText(NoInfoText);
    lbAG34401AInfoVal->setText(NoInfoText);
    lbKM300VVal->setText(QStringLiteral("0 В"));
    lbAG34401AVal->setText(QStringLiteral("0 В"));
    lbMeasuredCurrent->setText(QStringLiteral("0 мА"));
    lbMeasuredVoltage->setText(QStringLiteral("0 В"));
    if (FInstruments && FInstruments->ServicePLC().Active())
        FInstruments->ServicePLC().SetActive(false);
    lbFirmwareVersion->setText(NotAskedText);
    lbConnectionOK->setText(NotAskedText);
    // The button may still be disabled from the last ShowConfirmed, so it is enabled here whatever
    // the link reports.
    btnPLCTest->setEnabled(true);
    lbCode->setText(QStringLiteral("0"));
    lbCodeHEX->setText(QStringLiteral("0x00"));
}

// Without a MessageBox handler the text is dropped. The parent is the window of the service PLC
// page's button, also for messages about the calibrators and the multimeter.
void TInstrumentTestPages::Message(const QString &text)
{
    if (MessageBox)
        MessageBox(btnPLCTest->window(), QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
}

// The caller has to restore both caption and enabled state. The mode handlers do it at their end
// and must not return early after this call, or the button would stay on dots.
void TInstrumentTestPages::ShowBusy(QPushButton *button)
{
    button->setText(QStringLiteral("..."));
    button->setEnabled(false);
    // Once, so that the busy caption is painted before the call blocks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// On a refusal `value` is left alone and the field shows the rule. Surrounding spaces are
// accepted.
bool TInstrumentTestPages::ReadValue(QLineEdit *field, double &value)
{
    const auto number = ParseUiNumber(field->text().trimmed());
    if (!number) {
        FieldCheck::RejectField(field, DecimalRuleText());
        return false;
    }
    value = *number;
    return true;
}

void TInstrumentTestPages::btnCalibratorTestClick()
{
    if (!FInstruments)
        return;
    TMetran510 &metran = FInstruments->Metran();
    // Checked before the port is set, so that a missing library is reported with its own reason
    // and not as a connection error.
    if (!metran.LibraryAvailable()) {
        Message(metran.LibraryProblem());
        return;
    }
    // With no port chosen this passes 0, and Connect decides what comes of it.
    metran.SetPort(PortNumber(cbCalibComPort));
    switch (metran.Connect()) {
    case TMetran510::Connected:
        // The two buttons change places: testing is closed and setting a mode is open until
        // Release turns them back.
        btnCalibratorTest->setEnabled(false);
        btnMetranTest->setEnabled(true);
        break;
    case TMetran510::PortNotOpened: Message(QStringLiteral("Неправильный порт!")); break;
    default: Message(QStringLiteral("Неопознанная ошибка!")); break;
    }
}

void TInstrumentTestPages::btnMetranTestClick()
{
    if (!FInstruments)
        return;
    TMetran510 &metran = FInstruments->Metran();
    double value = 0;
    // A value that is no number is refused before the button turns busy.
    if (rbSetCurrent->isChecked() && !ReadValue(edCurrentTestVal, value))
        return;
    // The radio buttons exclude each other, so at most one field is read and `value` belongs to
    // the chosen mode. When measuring, bad text in either field does not stop the command.
    if (rbSetVoltage->isChecked() && !ReadValue(edVoltageTestVal, value))
        return;
    ShowBusy(btnMetranTest);
    if (rbSetCurrent->isChecked() || rbSetVoltage->isChecked()) {
        // The number goes out as typed, in the unit named beside its field: milliamperes for
        // current, volts for voltage.
        const bool ok = rbSetCurrent->isChecked() ? metran.GenerateCurrent(value) : metran.GenerateVoltage(value);
        if (!ok)
            Message(QStringLiteral("Неудалось выставить требуемый режим работы!"));
    } else if (rbGetCurrent->isChecked()) {
        if (metran.MeasureCurrent(value))
            lbMeasuredCurrent->setText(UiFixedText(value, 5));
        else
            Message(QStringLiteral("Неудалось произвести измерения!"));
    }
    btnMetranTest->setText(SetModeText);
    btnMetranTest->setEnabled(true);
}

void TInstrumentTestPages::btnKM300TestClick()
{
    if (!FInstruments)
        return;
    TKM300 &km = FInstruments->KM300();
    km.SetPort(PortNumber(cbCalibKM300Port));
    if (!km.Connect()) {
        Message(FailedConnectText);
        return;
    }
    const TKM300DeviceInfo &info = km.DeviceInfo();
    // The empty first line stands beside the caption's heading, so the three values line up with
    // their three captions. The instrument gives the year without its century: 21 is shown as
    // 2021.
    lbKM300InfoVal->setText(QStringLiteral("\n%1\n%2\n%3").arg(info.Model).arg(info.Year + 2000).arg(info.SerialNumber));
    btnKM300SetMode->setEnabled(true);
    btnKM300Test->setEnabled(false);
}

void TInstrumentTestPages::btnKM300SetModeClick()
{
    if (!FInstruments)
        return;
    TKM300 &km = FInstruments->KM300();
    double value = 0;
    // The field matters when generating; a measurement overwrites `value` and ignores the text.
    if (rbKM300VGen->isChecked() && !ReadValue(edVoltageKM300TestVal, value))
        return;
    ShowBusy(btnKM300SetMode);
    if (rbKM300VGen->isChecked()) {
        // Without the lower bound, an empty selection of -1 would become range 255 in the cast.
        if (!km.SetOutput(value, uint8_t(std::max(0, cbMetranDia->currentIndex()))))
            Message(FailedCommandText);
    } else if (rbKM300VMes->isChecked()) {
        if (km.Measure(value))
            lbKM300VVal->setText(UiFixedText(value, 6) + QStringLiteral(" В"));
        else
            Message(FailedCommandText);
    }
    btnKM300SetMode->setText(SetModeText);
    btnKM300SetMode->setEnabled(true);
}

// Unlike the calibrators' buttons, this one stays enabled after a success. Pressing it again is
// allowed because Connect closes an open port and starts afresh.
void TInstrumentTestPages::btnAG34401ATestClick()
{
    if (!FInstruments)
        return;
    TAG34401A &meter = FInstruments->AG34401A();
    meter.SetPort(PortNumber(cbAG34401APort));
    if (!meter.Connect()) {
        Message(FailedConnectText);
        return;
    }
    const TAG34401ADeviceInfo &info = meter.DeviceInfo();
    lbAG34401AInfoVal->setText(QStringLiteral("\n%1\n%2\n%3").arg(info.Manufacturer, info.Model, info.Version));
    btnAG34401ASetMode->setEnabled(true);
}

void TInstrumentTestPages::btnAG34401ASetModeClick()
{
    if (!FInstruments)
        return;
    TAG34401A &meter = FInstruments->AG34401A();
    ShowBusy(btnAG34401ASetMode);
    // The AC or DC choice applies to current and voltage alike.
    const bool ac = rbAG34401ACurAC->isChecked();
    double value = 0;
    const bool current = rbAG34401AMesCurr->isChecked();
    if (current ? meter.MeasureCurrent(value, ac) : meter.MeasureVoltage(value, ac))
        lbAG34401AVal->setText(UiFixedText(value, 6) + (current ? QStringLiteral(" мА") : QStringLiteral(" В")));
    else
        Message(FailedCommandText);
    btnAG34401ASetMode->setText(MeasureModeText);
    btnAG34401ASetMode->setEnabled(true);
}

// This only starts the link. The version and the OK mark arrive later through ShowConfirmed, which
// also disables the button.
void TInstrumentTestPages::btnPLCTestClick()
{
    if (!FInstruments)
        return;
    FInstruments->ServicePLC().SetHost(edPLCIP->text().trimmed());
    FInstruments->ServicePLC().SetActive(true);
}

// Flips one bit of the remembered pattern and sends the whole pattern. Clicking output 3 on an
// empty pattern flips bit 2, giving 4 and "0x04"; a second click brings it back to 0. A name
// without a digit from 1 to 8 in the ninth place changes nothing, and the current pattern is sent
// again.
void TInstrumentTestPages::ToggleOutput(QObject *sender)
{
    const QString name = sender->objectName();
    const int n = name.size() >= 9 ? name.at(8).digitValue() : -1;
    if (n >= 1 && n <= 8)
        FMask ^= uint8_t(1u << (n - 1));
    // The square is not recoloured here: its colour follows what the link reports to ShowCircuit.
    if (FInstruments)
        FInstruments->ServicePLC().SendServicePLCCommand(FMask);
    lbCode->setText(QString::number(FMask));
    // Upper case is applied to the digits alone, so 171 reads "0xAB" with a small x.
    lbCodeHEX->setText(QStringLiteral("0x") + QStringLiteral("%1").arg(FMask, 2, 16, QLatin1Char('0')).toUpper());
}

void TInstrumentTestPages::lbPLC_DO1Click(QObject *sender)
{
    ToggleOutput(sender);
}

void TInstrumentTestPages::shPLC_DO1MouseUp(QObject *sender)
{
    ToggleOutput(sender);
}

// Bit 0 belongs to the first square, so code 5 colours squares 1 and 3 and whitens the others. The
// report does not touch FMask; the next click still starts from the pattern last built here.
void TInstrumentTestPages::ShowCircuit(uint8_t code)
{
    if (!FServicePLCPage->window()->isVisible())
        return;
    for (int i = 0; i < 8; ++i)
        Fill(shPLC_DO[size_t(i)], (code >> i) & 1 ? QColor(255, 0, 255) : QColor(Qt::white));
}

// The bench ID is stored in its label even while the window is hidden. The version, the OK mark
// and the disabled button are set only while it is visible, and the button comes back when the
// link closes or Release runs.
void TInstrumentTestPages::ShowConfirmed(const QString &version, int benchId)
{
    if (FServicePLCPage->window()->isVisible()) {
        lbFirmwareVersion->setText(version);
        lbConnectionOK->setText(QStringLiteral("OK"));
        btnPLCTest->setEnabled(false);
    }
    lbStendID->setText(QString::number(benchId));
}

// Serves two kinds of widget: a released mouse button on an output square or its label toggles
// that output, and a number field that loses the focus gets its text checked.
bool TInstrumentTestPages::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        for (size_t i = 0; i < 8; ++i) {
            if (watched == lbPLC_DO[i]) {
                // The label answers to the left button alone, while the square below answers to
                // any button.
                if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                    lbPLC_DO1Click(watched);
                // Ends the event here. Passed on, a release the label does not accept would travel
                // to the square around it and toggle the same output a second time.
                return true;
            }
            if (watched == shPLC_DO[i]) {
                shPLC_DO1MouseUp(watched);
                return true;
            }
        }
    }
    if (event->type() == QEvent::FocusOut) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup, such as the field's context menu, does
        // not count as leaving the field, so an unfinished entry is not rejected then.
        if (field && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The check runs after this event has returned, and the field may be deleted by then;
            // the guard turns null in that case. A field hidden in the meantime is not checked
            // either.
            QPointer<QLineEdit> guard(field);
            // The check blinks with the event loop running: not inside the focus change itself.
            QTimer::singleShot(0, this, [guard] {
                if (guard && guard->isVisible() && !ParseUiNumber(guard->text().trimmed()))
                    FieldCheck::RejectField(guard, DecimalRuleText());
            });
        }
    }
    // Focus events go on to the field, which still has to do its own handling of the loss.
    return QObject::eventFilter(watched, event);
}
