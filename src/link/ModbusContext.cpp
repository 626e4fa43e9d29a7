/*
 * Releases the link's libmodbus context, clearing the pointer so nothing is freed twice.
 */
#include "link/ModbusContext.h"

#include <modbus/modbus.h>

void ModbusContext::Reset(_modbus *context)
{
    if (Context)
        modbus_free(Context);
    Context = context;
}

void ModbusContext::Close()
{
    if (Context)
        modbus_close(Context);
    Reset();
}
