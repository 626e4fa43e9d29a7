/*
 * Builds the serial-interface panel and carries its three settings between the controls and
 * TInterfaceSettings. Speed travels as a code, and a position in the speed list is also the index
 * into InterfaceSpeeds, so conversions both ways rest on that shared order. Values are shown
 * through UnknownValue, which ReadSettings asks again before it accepts the speed. The structure
 * is written once every check has passed.
 */
#include "device/frameIntfOptions.h"

#include "device/Device.h"
#include "device/UnknownValue.h"
#include "platform/FieldCheck.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The position checks compare with SpeedCount and then index the table, so a table of another size
// has to stop the build.
static_assert(InterfaceSpeeds.size() == TFrameInterfaceOptions::SpeedCount);

TFrameInterfaceOptions::TFrameInterfaceOptions(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("InterfaceOptions"));

    gbConfig = new QGroupBox(QStringLiteral(" Интерфейс: "), this);
    gbConfig->setObjectName(QStringLiteral("gbConfig"));
    lblBaudrate = new QLabel(QStringLiteral("Скорость, бод:"), gbConfig);
    lblBaudrate->setObjectName(QStringLiteral("lblBaudrate"));
    cbSpeed = new QComboBox(gbConfig);
    cbSpeed->setObjectName(QStringLiteral("cbSpeed"));
    lblRS485Delay = new QLabel(QStringLiteral("Задержка ответа \nпо Modbus, мс:"), gbConfig);
    lblRS485Delay->setObjectName(QStringLiteral("lblRS485Delay"));
    lblAddress = new QLabel(QStringLiteral("Адрес модуля:"), gbConfig);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    edAddress = new QLineEdit(gbConfig);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    edRS485Delay = new QLineEdit(gbConfig);
    lblAddress->setBuddy(edAddress);
    lblRS485Delay->setBuddy(edRS485Delay);
    edRS485Delay->setObjectName(QStringLiteral("edRS485Delay"));

    // Adding the entries in table order is what makes a list position usable as a table index.
    // Sorting or filtering the list would break GetBaudRate and Position.
    for (const TInterfaceSpeed &speed : InterfaceSpeeds)
        cbSpeed->addItem(QString::fromLatin1(speed.BaudRate), speed.Code);
    cbSpeed->setCurrentIndex(0);
    cbSpeed->setEnabled(false);

    auto *grid = new QGridLayout(gbConfig);
    grid->addWidget(lblBaudrate, 0, 0);
    grid->addWidget(cbSpeed, 0, 1);
    grid->addWidget(lblAddress, 1, 0);
    grid->addWidget(edAddress, 1, 1);
    grid->addWidget(lblRS485Delay, 2, 0);
    grid->addWidget(edRS485Delay, 2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbConfig);
}

void TFrameInterfaceOptions::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    // The casts give labels, list and edits one pointer type, which the braced list needs.
    for (QWidget *control : {static_cast<QWidget *>(lblBaudrate), static_cast<QWidget *>(cbSpeed),
                             static_cast<QWidget *>(edAddress), static_cast<QWidget *>(edRS485Delay),
                             static_cast<QWidget *>(lblAddress), static_cast<QWidget *>(lblRS485Delay)})
        control->setEnabled(enabled);
}

int32_t TFrameInterfaceOptions::GetBaudRate() const
{
    const int position = cbSpeed->currentIndex();
    // With nothing selected the index is -1, and the code of the first entry is given.
    return SpeedCode(position < 0 ? 0 : position);
}

int TFrameInterfaceOptions::Position(int32_t code) const
{
    for (int position = 0; position < SpeedCount; ++position)
        if (InterfaceSpeeds[size_t(position)].Code == code)
            return position;
    // May be -1 when nothing is selected, which then leaves the list without a selection.
    return cbSpeed->currentIndex();
}

void TFrameInterfaceOptions::SetBaudRate(int32_t code)
{
    cbSpeed->setCurrentIndex(Position(code));
}

void TFrameInterfaceOptions::ShowSettings(const TInterfaceSettings &settings)
{
    // A model without a link shows every value it holds.
    ShowSettings(TDevice(), settings, 124);
}

void TFrameInterfaceOptions::ShowSettings(const TDevice &model, const TInterfaceSettings &settings,
                                          uint16_t delayRegister)
{
    // Registers 8-9 (speed code, address) in every module.
    UnknownValue::Show(cbSpeed, model, {8}, Position(settings.PortSpeed));
    UnknownValue::Show(edAddress, model, {9}, QString::number(settings.PortAddress));
    UnknownValue::Show(edRS485Delay, model, {delayRegister}, QString::number(settings.PortSwDelay));
}

bool TFrameInterfaceOptions::ReadSettings(TInterfaceSettings &settings)
{
    qint64 address = 0, delay = 0;
    // The checks stop at the first bad field, so the user is shown one complaint at a time, the
    // address first.
    if (!FieldCheck::CheckIntField(edAddress, 1, 247, address) || !FieldCheck::CheckIntField(edRS485Delay, 0, 0xFFFF, delay))
        return false;
    if (UnknownValue::Refused(cbSpeed))
        return false;
    // The checked ranges end at 247 and 65535, so narrowing to 16 bits loses nothing.
    settings.PortAddress = static_cast<uint16_t>(address);
    settings.PortSwDelay = static_cast<uint16_t>(delay);
    settings.PortSpeed = static_cast<uint16_t>(GetBaudRate());
    return true;
}

// A position outside the list gives 0, which is also a real speed code, so callers that must tell
// the two apart check the position themselves.
int32_t TFrameInterfaceOptions::SpeedCode(int position)
{
    return position >= 0 && position < SpeedCount ? InterfaceSpeeds[size_t(position)].Code : 0;
}

QString TFrameInterfaceOptions::SpeedText(int position)
{
    return position >= 0 && position < SpeedCount ? QString::fromLatin1(InterfaceSpeeds[size_t(position)].BaudRate) : QString();
}
