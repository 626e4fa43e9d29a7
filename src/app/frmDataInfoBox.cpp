/*
 * Lays out a small dialog with seven read-only values about a device file and two buttons, and
 * fills the values from an already parsed header. The constructor creates the labels with
 * placeholder texts; SetFileHeader replaces all seven, so it has to run before the dialog is shown
 * or the placeholders appear. The user's choice comes back only as the dialog result.
 */
#include "app/frmDataInfoBox.h"

#include "device/Device.h"
#include "device/UiNumber.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TformDataInfoBox *formDataInfoBox = nullptr;

TformDataInfoBox::TformDataInfoBox(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("formDataInfoBox"));
    setWindowTitle(QStringLiteral("Информация о файле"));

    // The object name lets findChild locate a label, and mouse selection lets the user copy a
    // value such as the serial number.
    auto value = [this](const char *name, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setStyleSheet(QStringLiteral("color: blue;"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lbDeviceCaption = value("lbDeviceCaption", QStringLiteral("ЛОРКххх"));
    // font() gives a read-only reference, so a copy is made bold and set back.
    QFont bold = lbDeviceCaption->font();
    bold.setBold(true);
    lbDeviceCaption->setFont(bold);
    lbDeviceVersionCaption = value("lbDeviceVersionCaption", QStringLiteral("0.0.0.0"));
    lbDeviceSerial = value("lbDeviceSerial", QStringLiteral("0000"));
    lbDataDate = value("lbDataDate", QStringLiteral("01.01.2017"));
    lbDataTime = value("lbDataTime", QStringLiteral("00:00:00"));
    lbUser = value("lbUser", QStringLiteral("XXX"));
    lbComputer = value("lbComputer", QStringLiteral("XXX"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Устройство:"), lbDeviceCaption);
    form->addRow(QStringLiteral("Версия:"), lbDeviceVersionCaption);
    form->addRow(QStringLiteral("Заводской номер:"), lbDeviceSerial);
    form->addRow(QStringLiteral("Дата генерации:"), lbDataDate);
    form->addRow(QStringLiteral("Время генерации:"), lbDataTime);
    form->addRow(QStringLiteral("Пользователь:"), lbUser);
    form->addRow(QStringLiteral("Компьютер:"), lbComputer);

    auto *btnContinue = new QPushButton(QStringLiteral("Продолжить"), this);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    // Enter presses this button, so it goes on with loading.
    btnContinue->setDefault(true);
    auto *btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnContinue, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnContinue);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint: it grows when SetFileHeader puts in a longer text, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TformDataInfoBox::SetFileHeader(const TDevice &header)
{
    // The model name is looked up from the module id.
    lbDeviceCaption->setText(DeviceModelName(header.ModuleId));
    // File order: register 3's bytes first (the status bar prints register 4's first).
    lbDeviceVersionCaption->setText(QStringLiteral("Версия ") + header.VersionText());
    // Printed without padding: 42 appears as "42", although the placeholder has four digits.
    lbDeviceSerial->setText(QString::number(header.SerialNumberToWrite));
    lbDataDate->setText(UiDateText(header.Timestamp.date()));
    lbDataTime->setText(UiTimeText(header.Timestamp.time()));
    lbUser->setText(header.User);
    lbComputer->setText(header.Computer);
}
