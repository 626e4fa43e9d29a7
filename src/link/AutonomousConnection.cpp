#include "link/AutonomousConnection.h"

#include <algorithm>

TAutonomousConnection::TAutonomousConnection(uint16_t moduleId)
{
    Image[0] = moduleId;
}

TAutonomousConnection::~TAutonomousConnection()
{
    Shutdown();
}

// A write reaching past the image fails like such a read, rather than being dropped and reported
// as done.
int TAutonomousConnection::InterfaceWriteRegisters(TConnectionQueueElement &element)
{
    if (uint32_t(element.Address) + element.Count > RegisterCount || element.Data.size() < element.Count)
        return 1;
    std::copy_n(element.Data.begin(), element.Count, Image.begin() + element.Address);
    return 0;
}

int TAutonomousConnection::InterfaceReadRegisters(TConnectionQueueElement &element)
{
    if (uint32_t(element.Address) + element.Count > RegisterCount)
        return 1;
    element.Data.assign(Image.begin() + element.Address, Image.begin() + element.Address + element.Count);
    return 0;
}
