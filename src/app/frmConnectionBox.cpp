/*
 * Lets the user choose how to reach a module: TCP, a serial port, USB or offline work, one tab
 * page each. The owner fills the fields with LoadFromOptions, shows the dialog, and after it is
 * accepted reads the choice through LinkKind and the getters; StoreToOptions writes the fields
 * back. Fields are checked twice: one by one as the focus leaves them, and for the current page
 * when Connect is pressed. Both checks report through Reject, whose FRejecting flag keeps one
 * rejection from setting off another.
 */
#include "app/frmConnectionBox.h"

#include "instruments/SerialPorts.h"
#include "platform/FieldCheck.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

// Set by TStartUp when the program's windows are made and cleared before the main window, which
// owns the dialog, is deleted.
TformConnectionBox *formConnectionBox = nullptr;

// The row number is what the options keep as OfflineDevice, and FormCreate fills the list in this
// order. Moving or inserting a row changes the device that a saved position selects; a new one
// belongs at the end, with the array size raised.
const TformConnectionBox::OfflineDeviceEntry TformConnectionBox::OfflineDevices[9] = {
    {QStringLiteral("ЛОРК2-D1 DI-16"), 0x0301},
    {QStringLiteral("ЛОРК2-D2 DO-8"), 0x0401},
    {QStringLiteral("ЛОРК2-A1 AI-8"), 0x0501},
    {QStringLiteral("ЛОРК2-A2 AO-4"), 0x0601},
    {QStringLiteral("ЛОРК2-T1 T\u0421"), 0x0701},      // Latin T, Cyrillic С
    {QStringLiteral("ЛОРК2-D3 DO4-DI4"), 0x0801},
    {QStringLiteral("ЛОРК2-A3 AO-4"), 0x1001},
    {QStringLiteral("ЛОРК2-T2 \u0422\u0421"), 0x0901}, // Cyrillic ТС
    {QStringLiteral("ЛОРК2-P1 3-фазный"), 0x1101},
};

namespace {

std::function<QStringList()> &PortListSource()
{
    // A function-local static is built on first use, so a source can be set before any dialog
    // exists. While it is empty, the system's ports are listed.
    static std::function<QStringList()> source;
    return source;
}

QStringList SystemPorts()
{
    // The same numbering as the instruments' port lists.
    return SerialPorts::Names();
}

constexpr int TcpPortMin = 1;
constexpr int TcpPortMax = 65535;

QString Trimmed(const QString &text)
{
    return text.trimmed();
}

} // namespace

const QStringList &TformConnectionBox::Speeds()
{
    // The options keep the position in this list, not the speed: 2 means 9600. Inserting a speed
    // before others shifts what saved positions mean, while BaudRate reads the text itself.
    static const QStringList speeds = {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                                       QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"),
                                       QStringLiteral("57600"), QStringLiteral("115200")};
    return speeds;
}

void TformConnectionBox::SetPortListSource(std::function<QStringList()> source)
{
    // Takes effect at the next FormShow; a list that is already on screen is not refilled.
    PortListSource() = std::move(source);
}

TformConnectionBox::TformConnectionBox(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("formConnectionBox"));
    setWindowTitle(QStringLiteral("Подключение"));

    pcConnectionOpt = new QTabWidget(this);
    pcConnectionOpt->setObjectName(QStringLiteral("pcConnectionOpt"));

    // Keeps out letters and signs but accepts an empty field and numbers of any length, so the
    // ranges are still checked by ParseIntText.
    const auto digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    // TCP
    auto *tsTCP = new QWidget;
    tsTCP->setObjectName(QStringLiteral("tsTCP"));
    // The page carries its link kind with it, and LinkKind reads this tag, so the kind does not
    // depend on the tab's position.
    tsTCP->setProperty("Tag", int(TagTcp));
    edTCPIP = new QLineEdit(QStringLiteral("127.0.0.1"), tsTCP);
    edTCPIP->setObjectName(QStringLiteral("edTCPIP"));
    edTCPPort = new QLineEdit(QStringLiteral("502"), tsTCP);
    edTCPPort->setObjectName(QStringLiteral("edTCPPort"));
    edTCPPort->setValidator(digitsOnly);
    auto *tcpForm = new QFormLayout(tsTCP);
    tcpForm->addRow(QStringLiteral("IP-адрес:"), edTCPIP);
    tcpForm->addRow(QStringLiteral("Порт:"), edTCPPort);

    // COM: the list offers the ports found; a device path can also be typed (ptys, by-id links).
    auto *tsCOM = new QWidget;
    tsCOM->setObjectName(QStringLiteral("tsCOM"));
    tsCOM->setProperty("Tag", int(TagCom));
    cbComPort = new QComboBox(tsCOM);
    cbComPort->setObjectName(QStringLiteral("cbComPort"));
    // Editable for typed paths, and NoInsert keeps Enter from adding them to the list, where they
    // would shift the positions kept in the options.
    cbComPort->setEditable(true);
    cbComPort->setInsertPolicy(QComboBox::NoInsert);
    cbComPort->setMinimumContentsLength(18);
    cbSpeed = new QComboBox(tsCOM);
    cbSpeed->setObjectName(QStringLiteral("cbSpeed"));
    edRTUSlaveID = new QLineEdit(QStringLiteral("0"), tsCOM);
    edRTUSlaveID->setObjectName(QStringLiteral("edRTUSlaveID"));
    edRTUSlaveID->setValidator(digitsOnly);
    auto *comPicture = new QLabel(tsCOM);
    comPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto *comNote = new QLabel(
        QStringLiteral("Если настройки связи неизвестны, необходимо снять питание и подать его снова с зажатой "
                       "кнопкой RESET. Прибор загрузит настройки по умолчанию (см. руководство по эксплуатации)."),
        tsCOM);
    comNote->setWordWrap(true);
    comNote->setStyleSheet(QStringLiteral("color: grey;"));
    auto *comForm = new QFormLayout;
    comForm->addRow(QStringLiteral("№ порта:"), cbComPort);
    comForm->addRow(QStringLiteral("Скорость, бод:"), cbSpeed);
    comForm->addRow(QStringLiteral("Адрес модуля:"), edRTUSlaveID);
    auto *comNoteRow = new QHBoxLayout;
    comNoteRow->addWidget(comPicture, 0, Qt::AlignTop);
    comNoteRow->addWidget(comNote, 1);
    auto *comLayout = new QVBoxLayout(tsCOM);
    comLayout->addLayout(comForm);
    comLayout->addLayout(comNoteRow);

    // USB
    auto *tsUSB = new QWidget;
    tsUSB->setObjectName(QStringLiteral("tsUSB"));
    tsUSB->setProperty("Tag", int(TagUsb));
    auto *usbNote = new QLabel(
        QStringLiteral("В этом режиме подключение и опознавание оборудования происходит в автоматическом режиме. "
                       "Нажмите кнопку \"Подключится\", затем подключите целевое устройство."),
        tsUSB);
    usbNote->setWordWrap(true);
    auto *usbLayout = new QVBoxLayout(tsUSB);
    usbLayout->addWidget(usbNote);
    usbLayout->addStretch(1);

    // Offline
    auto *TSPOffline = new QWidget;
    TSPOffline->setObjectName(QStringLiteral("TSPOffline"));
    TSPOffline->setProperty("Tag", int(TagOffline));
    cbOfflineDevices = new QComboBox(TSPOffline);
    cbOfflineDevices->setObjectName(QStringLiteral("cbOfflineDevices"));
    auto *offlineNote = new QLabel(QStringLiteral("Автономная работа без подключения к устройству."), TSPOffline);
    QFont bold = offlineNote->font();
    bold.setBold(true);
    offlineNote->setFont(bold);
    auto *offlineLayout = new QVBoxLayout(TSPOffline);
    offlineLayout->addWidget(new QLabel(QStringLiteral("Выберите целевое устройство:"), TSPOffline));
    offlineLayout->addWidget(cbOfflineDevices);
    offlineLayout->addWidget(offlineNote);
    offlineLayout->addStretch(1);

    // The order of the tabs matters in two ways: the options keep the current tab's position as
    // Type, and the tooltips below are set by the fixed positions 0, 1 and 3.
    pcConnectionOpt->addTab(tsTCP, QStringLiteral("TCP"));
    pcConnectionOpt->setTabToolTip(0, QStringLiteral("Modbus TCP"));
    pcConnectionOpt->addTab(tsCOM, QStringLiteral("COM"));
    pcConnectionOpt->setTabToolTip(1, QStringLiteral("Modbus RTU"));
    pcConnectionOpt->addTab(tsUSB, QStringLiteral("USB"));
    pcConnectionOpt->addTab(TSPOffline, QStringLiteral("АВТ."));
    pcConnectionOpt->setTabToolTip(3, QStringLiteral("Работать автономно"));

    btnConnect = new QPushButton(QStringLiteral("Подключиться"), this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnConnect, &QPushButton::clicked, this, &TformConnectionBox::btnConnectClick);
    connect(btnCancel, &QPushButton::clicked, this, &TformConnectionBox::btnCancelClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcConnectionOpt);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The filter watches just these three text fields; the port and speed lists are checked when
    // Connect is pressed.
    for (QLineEdit *edit : {edTCPIP, edTCPPort, edRTUSlaveID}) {
        FieldCheck::InstallFocusHighlight(edit);
        edit->installEventFilter(this);
    }

    // Comes last because it fills lists that must exist by then.
    FormCreate();
}

void TformConnectionBox::FormCreate()
{
    // The module id travels as item data, so OfflineModuleId needs no lookup in the table: the
    // first entry gives 0x0301, which is 769.
    for (const OfflineDeviceEntry &entry : OfflineDevices)
        cbOfflineDevices->addItem(entry.Text, int(entry.ModuleId));
    cbOfflineDevices->setCurrentIndex(0);
    cbSpeed->clear();
    cbSpeed->addItems(Speeds());
    cbSpeed->setCurrentIndex(0);
}

void TformConnectionBox::showEvent(QShowEvent *event)
{
    // Runs at each showing, so ports that appeared since the last one are offered.
    FormShow();
    QDialog::showEvent(event);
}

void TformConnectionBox::FormShow()
{
    // A path the user typed that is not among the ports found stays in the field.
    const QString previous = Trimmed(cbComPort->currentText());
    // Compared with the list of the previous showing, so this must come before clear(), which also
    // empties the text. At the first showing the field is empty and nothing counts as typed.
    const bool typed = !previous.isEmpty() && cbComPort->findText(previous) < 0;

    QStringList ports = PortListSource() ? PortListSource()() : SystemPorts();
    // A saved port is a position in this list after duplicates are removed and names sorted. The
    // sort compares text, so a name ending in 10 comes before the same name ending in 2.
    ports.removeDuplicates();
    ports.sort();
    cbComPort->clear();
    cbComPort->addItems(ports);
    cbComPort->setCurrentIndex(ports.isEmpty() ? -1 : 0);
    // A port picked from the list is restored by position and not by name, which is why
    // btnConnectClick records the position. A saved position beyond the ports present now leaves
    // the first one selected.
    if (FOptions && FOptions->ComPort >= 0 && FOptions->ComPort < ports.size())
        cbComPort->setCurrentIndex(FOptions->ComPort);
    // Done after the selection, because setCurrentIndex replaces the text in the field.
    if (typed)
        cbComPort->setEditText(previous);
    // The COM page stays available without listed ports: a device path can be typed.

    btnConnect->setFocus(Qt::OtherFocusReason);
}

void TformConnectionBox::LoadFromOptions(const TOptionsStorage &options)
{
    // The serial port is not loaded here: its list is filled at showing, and FormShow applies the
    // saved position then. A saved position outside its list leaves the current selection alone.
    edTCPIP->setText(options.TcpIpAddress);
    edTCPPort->setText(QString::number(options.TcpIpPort));
    if (options.ComSpeed >= 0 && options.ComSpeed < cbSpeed->count())
        cbSpeed->setCurrentIndex(options.ComSpeed);
    edRTUSlaveID->setText(QString::number(options.ComSlaveId));
    if (options.OfflineDevice >= 0 && options.OfflineDevice < cbOfflineDevices->count())
        cbOfflineDevices->setCurrentIndex(options.OfflineDevice);
    if (options.Type >= 0 && options.Type < pcConnectionOpt->count())
        pcConnectionOpt->setCurrentIndex(options.Type);
}

void TformConnectionBox::StoreToOptions(TOptionsStorage &options) const
{
    // The address is stored as typed, without a check. The two numbers are stored only when they
    // parse within range: a port of 70000 leaves the earlier TcpIpPort in place.
    options.TcpIpAddress = edTCPIP->text();
    qint64 value = 0;
    if (FieldCheck::ParseIntText(edTCPPort->text(), TcpPortMin, TcpPortMax, value))
        options.TcpIpPort = int32_t(value);
    // A typed path that is not in the list gives -1, so the options keep the last listed port's
    // position and the path itself is not saved.
    const int port = cbComPort->findText(Trimmed(cbComPort->currentText()));
    if (port >= 0)
        options.ComPort = port;
    if (cbSpeed->currentIndex() >= 0)
        options.ComSpeed = cbSpeed->currentIndex();
    if (FieldCheck::ParseIntText(edRTUSlaveID->text(), TOptionsStorage::ComSlaveIdMin, TOptionsStorage::ComSlaveIdMax,
                                 value))
        options.ComSlaveId = int32_t(value);
    if (cbOfflineDevices->currentIndex() >= 0)
        options.OfflineDevice = cbOfflineDevices->currentIndex();
    options.Type = pcConnectionOpt->currentIndex();
}

void TformConnectionBox::btnConnectClick()
{
    // The port position is kept at once, even when the check below fails.
    if (FOptions) {
        const int port = cbComPort->findText(Trimmed(cbComPort->currentText()));
        if (port >= 0)
            FOptions->ComPort = port;
    }
    if (!ValidateInput())
        return;
    // The dialog closes as accepted only past the check, so a caller that reads the getters after
    // acceptance gets values that passed it.
    accept();
}

void TformConnectionBox::btnCancelClick()
{
    reject();
}

bool TformConnectionBox::ValidateInput()
{
    QWidget *bad = nullptr;
    QString rule;
    qint64 value = 0;
    // Looks at the current page alone, so a bad module address on the COM page does not stop a TCP
    // connection. The tests run in field order and the first failure is the one reported. USB has
    // no fields and passes through default.
    switch (LinkKind()) {
    case TagTcp:
        if (!FieldCheck::IsValidIPv4(edTCPIP->text())) {
            bad = edTCPIP;
            rule = AddressRuleText();
        } else if (!FieldCheck::ParseIntText(edTCPPort->text(), TcpPortMin, TcpPortMax, value)) {
            bad = edTCPPort;
            rule = FieldCheck::IntegerRuleText();
        }
        break;
    case TagCom:
        if (Trimmed(cbComPort->currentText()).isEmpty()) {
            bad = cbComPort;
            rule = QStringLiteral("-Поле не может быть пустым   \n");
        } else if (cbSpeed->currentIndex() < 0) {
            bad = cbSpeed;
            rule = QStringLiteral("-Поле не может быть пустым   \n");
        } else if (!FieldCheck::ParseIntText(edRTUSlaveID->text(), TOptionsStorage::ComSlaveIdMin,
                                             TOptionsStorage::ComSlaveIdMax, value)) {
            bad = edRTUSlaveID;
            rule = FieldCheck::IntegerRuleText();
        }
        break;
    case TagOffline:
        if (cbOfflineDevices->currentIndex() < 0) {
            bad = cbOfflineDevices;
            rule = QStringLiteral("-Выберите целевое устройство   \n");
        }
        break;
    default:
        break;
    }
    if (!bad)
        return true;
    // The general message comes first and waits for its answer; Reject then goes back to the field
    // with the particular rule, which it could not do while the modal box held the focus.
    QMessageBox::warning(this, QApplication::applicationName(), InvalidInputText(), QMessageBox::Ok);
    Reject(bad, rule);
    return false;
}

bool TformConnectionBox::eventFilter(QObject *watched, QEvent *event)
{
    // A FocusOut caused by a rejection in progress is ignored; otherwise two invalid fields could
    // send the focus back and forth.
    if (event->type() == QEvent::FocusOut && !FRejecting) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Qt has already switched the focus widget when FocusOut is delivered, so this is the
        // widget that gains the focus, which is how a move to Cancel is recognised.
        QWidget *next = QApplication::focusWidget();
        // Leaving the field by Cancel, by closing or by switching windows is not a check.
        const bool leaving = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || next == btnCancel || !isVisible();
        if (!leaving) {
            QPointer<QLineEdit> field = qobject_cast<QLineEdit *>(watched);
            // Checked after the focus change has finished, never inside it.
            QTimer::singleShot(0, this, [this, field] {
                // Things may have changed before the timer fires: the field may be gone, the
                // dialog closed, or another rejection under way. The QPointer turns null if the
                // field was deleted.
                if (!field || !isVisible() || FRejecting)
                    return;
                // The other two watched fields, the TCP port and the module address, are both
                // whole numbers and share edTCPPortExit.
                if (field == edTCPIP)
                    edTCPIPExit();
                else
                    edTCPPortExit(field);
            });
        }
    }
    // The event is passed on, not swallowed, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void TformConnectionBox::edTCPIPExit()
{
    if (!FieldCheck::IsValidIPv4(edTCPIP->text()))
        Reject(edTCPIP, AddressRuleText());
}

void TformConnectionBox::edTCPPortExit(QLineEdit *field)
{
    qint64 value = 0;
    // One check serves two fields: the TCP port takes 1 to 65535, the module address the limits
    // from TOptionsStorage.
    const bool port = field == edTCPPort;
    if (!FieldCheck::ParseIntText(field->text(), port ? TcpPortMin : TOptionsStorage::ComSlaveIdMin,
                                  port ? TcpPortMax : TOptionsStorage::ComSlaveIdMax, value))
        Reject(field, FieldCheck::IntegerRuleText());
}

void TformConnectionBox::Reject(QWidget *field, const QString &ruleText)
{
    // The rejection moves the focus back, which must not start another field's check.
    QPointer<TformConnectionBox> self(this);
    FRejecting = true;
    FieldCheck::RejectField(field, ruleText);
    // If the dialog was destroyed while RejectField ran, writing the flag would touch freed
    // memory, so the guard is tested first.
    if (self)
        FRejecting = false;
}

int TformConnectionBox::LinkKind() const
{
    QWidget *page = pcConnectionOpt->currentWidget();
    // Without a current page the answer is TagTcp, so callers get a defined kind.
    return page ? page->property("Tag").toInt() : TagTcp;
}

QString TformConnectionBox::TcpAddress() const
{
    // The link's resolver refuses what the check allows (leading zeros, inner blanks).
    const QString canonical = FieldCheck::CanonicalIPv4(edTCPIP->text());
    // If no canonical form comes back, the typed text is returned without outer blanks, so the
    // caller still has something to show or try.
    return canonical.isEmpty() ? edTCPIP->text().trimmed() : canonical;
}

int TformConnectionBox::TcpPort() const
{
    // toInt gives 0 for text that is not a number. After an accepted dialog on the TCP page the
    // value lies in 1 to 65535; before that 0 can appear.
    return edTCPPort->text().trimmed().toInt();
}

QString TformConnectionBox::ComPortName() const
{
    // Returns the text, not a list position, so a typed device path works just like a listed port.
    return Trimmed(cbComPort->currentText());
}

int TformConnectionBox::BaudRate() const
{
    // Read from the entry's text: "9600" gives 9600, and with nothing selected the empty text
    // gives 0.
    return cbSpeed->currentText().toInt();
}

int TformConnectionBox::SlaveId() const
{
    // As in TcpPort, unreadable text gives 0, but here 0 is also what the field starts with, so it
    // does not by itself show a failure.
    return edRTUSlaveID->text().trimmed().toInt();
}

QString TformConnectionBox::OfflineDeviceText() const
{
    return cbOfflineDevices->currentText();
}

int TformConnectionBox::OfflineModuleId() const
{
    // -1 means no device is selected; without this test the missing item data would read as 0.
    return cbOfflineDevices->currentIndex() < 0 ? -1 : cbOfflineDevices->currentData().toInt();
}

QString TformConnectionBox::AddressRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Формат адреса: XXX.XXX.XXX.XXX   \n");
}

QString TformConnectionBox::InvalidInputText()
{
    return QStringLiteral("Введены неверные данные.");
}
