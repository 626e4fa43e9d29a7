/*
 * Talks to the multimeter in text lines over a serial port. Connect opens the port, reads the
 * identity and then sends the lock line, closing the port again if either exchange fails. Each
 * measurement is one Query followed by ParseReading. A failed write closes the port, while a
 * failed read during a measurement leaves it open.
 */
#include "instruments/AG34401A.h"

#include "instruments/BlockingSerial.h"

#include <QLocale>
#include <QSerialPort>

#include <cmath>

namespace {
// Query compares whole lines with this text to know that no answer follows.
const QString LockLine = QStringLiteral(":SYSTem:RWLock\n");

// "VOLTage" with ac set gives ":MEASure:VOLTage:AC? DEF,DEF" and a line feed.
QString MeasureLine(const char *quantity, bool ac)
{
    return QStringLiteral(":MEASure:%1:%2? DEF,DEF\n").arg(QLatin1String(quantity), ac ? QStringLiteral("AC") : QStringLiteral("DC"));
}
} // namespace

TAG34401A::TAG34401A(TSerialTimings timings) : FTimings(timings) {}

TAG34401A::~TAG34401A() = default;

void TAG34401A::ClosePort()
{
    if (!FSerial)
        return;
    FSerial->close();
    FSerial.reset();
    // The identity is reset with the port, so DeviceInfo does not describe a meter that is no
    // longer connected.
    FInfo = {DisconnectedText, DisconnectedText, DisconnectedText};
}

bool TAG34401A::OpenPort()
{
    return OpenSerial(9600);
}

bool TAG34401A::Query(const QString &line, QString &answer)
{
    if (line.size() > MaxLineLength || !IsConnected())
        return false;
    // Late bytes of an earlier answer would otherwise be read as the start of this one.
    BlockingSerial::PurgeInput(*FSerial);
    if (!BlockingSerial::Write(*FSerial, line.toLatin1(), FTimings.WriteMs)) {
        ClosePort();
        return false;
    }
    // Waiting here would run into the read timeout and turn a successful lock into a failure.
    if (line == LockLine)
        return true;

    BlockingSerial::SetDtr(*FSerial, true);
    QByteArray bytes;
    for (;;) {
        QByteArray one;
        // Reading single bytes restarts the time limit for each, so a long answer may take longer
        // than ReadTotalMs in total.
        const auto result = BlockingSerial::Read(*FSerial, 1, FTimings.ReadTotalMs, 0, one);
        if (result != BlockingSerial::TRead::Complete) {
            answer = ErrorAnswer;
            return false;
        }
        if (one[0] == '\n')
            break;
        // An answer never ends is refused instead of being read for ever.
        if (bytes.size() >= MaxAnswerLength) {
            BlockingSerial::PurgeInput(*FSerial);
            answer = ErrorAnswer;
            return false;
        }
        bytes += one;
    }
    BlockingSerial::SetDtr(*FSerial, false);
    answer = QString::fromLatin1(bytes);
    return true;
}

bool TAG34401A::ParseReading(const QString &answer, double &value)
{
    bool ok = false;
    const double number = QLocale::c().toDouble(answer.trimmed(), &ok);
    // Text for infinity or not-a-number can convert successfully, so finiteness is tested
    // separately.
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

bool TAG34401A::ParseIdentity(const QString &answer, TAG34401ADeviceInfo &info)
{
    const QStringList fields = answer.split(QLatin1Char(','));
    if (fields.size() < 4)
        return false;
    // The third field must be present but is not kept.
    info = {fields[0].trimmed(), fields[1].trimmed(), fields[3].trimmed()};
    return true;
}

bool TAG34401A::ReadIdentity()
{
    QString answer;
    return Query(QStringLiteral("*IDN?\n"), answer) && ParseIdentity(answer, FInfo);
}

bool TAG34401A::Connect()
{
    if (!PortChosen())
        return false;
    if (IsConnected()) // a second test on an open port starts afresh
        ClosePort();
    if (!OpenPort())
        return false;
    QString answer;
    if (!ReadIdentity() || !Query(LockLine, answer)) {
        ClosePort();
        return false;
    }
    return true;
}

bool TAG34401A::MeasureVoltage(double &value, bool ac)
{
    QString answer;
    return Query(MeasureLine("VOLTage", ac), answer) && ParseReading(answer, value);
}

bool TAG34401A::MeasureCurrent(double &value, bool ac)
{
    QString answer;
    return Query(MeasureLine("CURRent", ac), answer) && ParseReading(answer, value);
}
