#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The serial ports of this computer as the program numbers them: the system's ports sorted by their
// device path, port number 1 being the first. The connection dialog, the settings dialog and the
// instrument drivers share this one list, so a number means the same port everywhere.
namespace SerialPorts {

// The sorted, duplicate-free device paths of the ports found.
QStringList Names();

// Replaces the system's port list (tests); an empty function restores it.
void SetSource(std::function<QStringList()> source);

// The device path of port number (1-based); empty when there is no such port.
QString PathOf(int number);

} // namespace SerialPorts
