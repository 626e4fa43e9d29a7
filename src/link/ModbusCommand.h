#pragma once

// Shared by the Modbus RTU and TCP links: the register commands on a libmodbus context.

#include "link/thrConnectionInterface.h"

#include <modbus/modbus.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The response time-out in force, in milliseconds: the link's Timeout, or the library's default where
// it refused that.
int ResponseTimeoutMs(modbus_t *context);

// A command that cannot go out: no context (EBADF), or a frame longer than the protocol allows
// (EMBMDATA). True, with the error number, when nothing is to be sent.
bool Unsendable(modbus_t *context, const TConnectionQueueElement &element, int &errorNumber);

// Performs the read (function 03) or the write (06 for one register, 16 for more) through the library,
// for a command that is not Unsendable. Returns 0 or -1, leaving the error number in errorNumber.
inline int Perform(modbus_t *context, TConnectionQueueElement &element, int &errorNumber)
{
    errorNumber = 0;
    int rc;
    if (element.IsRead()) {
        element.Data.resize(element.Count);
        rc = modbus_read_registers(context, element.Address, element.Count, element.Data.data());
    } else {
        rc = element.Count == 1
                 ? modbus_write_register(context, element.Address, element.Data[0])
                 : modbus_write_registers(context, element.Address, element.Count, element.Data.data());
    }
    if (rc == -1) {
        errorNumber = errno;
        return -1;
    }
    return 0;
}

// What is left until `deadline`, in whole milliseconds rounded up (for poll()); 0 once it has passed.
inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A word on the wire: high byte first.
inline uint16_t WireWord(const uint8_t *bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

// For a link that frames its requests itself: the request's PDU (function code and data), and the
// check of a reply's PDU against it as the library checks one (an exception, the function, the
// length, the byte count of a read, the count a 16 write echoes; not the address nor the word a write
// echoes), filling a read's words. TakeReply returns 0 or -1 with the library's error number: the
// exception's, EMBBADEXC or EMBBADDATA.
std::vector<uint8_t> RequestPdu(const TConnectionQueueElement &element);
int TakeReply(const uint8_t *pdu, size_t length, TConnectionQueueElement &element, int &errorNumber);

// The module answered, with a Modbus exception.
inline bool IsException(int errorNumber) { return errorNumber >= EMBXILFUN && errorNumber <= EMBXGTAR; }

// The reason in Russian, as the rest of the log; the library's own text for anything else.
QString ErrorText(int errorNumber);

// The failure line of a command, naming its register and count:
// [!] Read -> "<reason>" на чтение адреса [466] кол-во регистров: [3].
QString FailureText(const TConnectionQueueElement &element, int errorNumber);

} // namespace ModbusCommand
