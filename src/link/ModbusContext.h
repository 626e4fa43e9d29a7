#pragma once

struct _modbus;

// Owns the libmodbus context of a Modbus link. Used on the link thread only, and at destruction
// after that thread stopped.
class ModbusContext
{
public:
    ModbusContext() = default;
    ~ModbusContext() { Reset(); }
    ModbusContext(const ModbusContext &) = delete;
    ModbusContext &operator=(const ModbusContext &) = delete;

    // Frees the held context (without closing it) and takes `context`, which may be null.
    void Reset(_modbus *context = nullptr);
    // Closes the connection and frees the context.
    void Close();

    _modbus *Get() const { return Context; }

private:
    _modbus *Context = nullptr;
};
