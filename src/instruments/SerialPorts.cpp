/*
 * Numbers the serial ports by building a sorted list on each call and indexing it from 1. Nothing
 * is cached, so a number follows the ports present at that moment.
 */
#include "instruments/SerialPorts.h"

#include <QSerialPortInfo>

namespace SerialPorts {

namespace {
std::function<QStringList()> &Source()
{
    static std::function<QStringList()> source;
    return source;
}
} // namespace

QStringList Names()
{
    QStringList ports;
    if (Source()) {
        ports = Source()();
    } else {
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : infos)
            ports << info.systemLocation();
    }
    ports.removeDuplicates();
    // The order is plain text order: ttyUSB10 comes before ttyUSB2.
    ports.sort();
    return ports;
}

void SetSource(std::function<QStringList()> source)
{
    Source() = std::move(source);
}

QString PathOf(int number)
{
    const QStringList ports = Names();
    // With three ports, 1 to 3 give indexes 0 to 2; 0 and 4 give an empty path.
    if (number < 1 || number > ports.size())
        return {};
    return ports.at(number - 1);
}

} // namespace SerialPorts
