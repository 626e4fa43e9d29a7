#pragma once

// Shared by the Modbus RTU and TCP links: the register commands on a libmodbus context.

#include "link/thrConnectionInterface.h"

#include <modbus/modbus.h>

#include <QString>

#include <cerrno>

namespace ModbusCommand {

// Integer split of a millisecond time-out; the library refuses 0 s 0 us (and negative values) and
// keeps its own default then.
//
// The byte time-out is switched off: the library then holds the whole reply, however it is spread
// over time, to the one response time-out (it waits in select(), which on Linux counts the time left
// down across the reads of one reply). With the default byte time-out every further byte would get
// a fresh half second, and a peer trickling its reply could hold a command for minutes.
inline void SetResponseTimeout(modbus_t *context, int milliseconds)
{
    modbus_set_response_timeout(context, uint32_t(milliseconds / 1000), uint32_t(milliseconds % 1000) * 1000);
    modbus_set_byte_timeout(context, 0, 0);
}

// Performs the read (function 03) or the write (06 for one register, 16 for more). Returns 0 or -1,
// leaving the error number in errorNumber. Longer frames than the protocol allows are not sent.
inline int Perform(modbus_t *context, TConnectionQueueElement &element, int &errorNumber)
{
    errorNumber = 0;
    if (!context) {
        errorNumber = EBADF;
        return -1;
    }
    int rc;
    if (element.IsRead()) {
        if (element.Count > MODBUS_MAX_READ_REGISTERS) {
            errorNumber = EMBMDATA;
            return -1;
        }
        element.Data.resize(element.Count);
        rc = modbus_read_registers(context, element.Address, element.Count, element.Data.data());
    } else {
        if (element.Count > MODBUS_MAX_WRITE_REGISTERS || element.Data.size() < element.Count) {
            errorNumber = EMBMDATA;
            return -1;
        }
        rc = element.Count == 1
                 ? modbus_write_register(context, element.Address, element.Data[0])
                 : modbus_write_registers(context, element.Address, element.Count, element.Data.data());
    }
    if (rc == -1) {
        errorNumber = errno;
        // What is left of a late or cut reply must not be taken for the next command's reply.
        modbus_flush(context);
        return -1;
    }
    return 0;
}

// The module answered, with a Modbus exception.
inline bool IsException(int errorNumber) { return errorNumber >= EMBXILFUN && errorNumber <= EMBXGTAR; }

// The reason in Russian, as the rest of the log; the library's own text for anything else.
QString ErrorText(int errorNumber);

} // namespace ModbusCommand
