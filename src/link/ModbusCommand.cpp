/*
 * Turns queue elements into Modbus requests and replies back into register values, with error
 * numbers and log text for failures. Unsendable is the gate: RequestPdu indexes element.Data
 * without checking, so it relies on that test having passed. TakeReply derives the expected
 * function from the same element through Function, so the element's kind and count must not change
 * between request and reply.
 */
#include "link/ModbusCommand.h"

namespace ModbusCommand {

namespace {

uint8_t Function(const TConnectionQueueElement &element)
{
    if (element.IsRead())
        return MODBUS_FC_READ_HOLDING_REGISTERS;
    // The count alone picks the write function: one register goes out as 06, two as 16.
    return element.Count == 1 ? MODBUS_FC_WRITE_SINGLE_REGISTER : MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
}

void AppendWireWord(std::vector<uint8_t> &bytes, uint16_t word)
{
    bytes.push_back(uint8_t(word >> 8));
    bytes.push_back(uint8_t(word));
}

} // namespace

int ResponseTimeoutMs(modbus_t *context)
{
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    modbus_get_response_timeout(context, &seconds, &microseconds);
    // Microseconds below a whole millisecond are cut off: 1 s and 500000 us give 1500.
    return int(seconds * 1000 + microseconds / 1000);
}

bool Unsendable(modbus_t *context, const TConnectionQueueElement &element, int &errorNumber)
{
    // The null context is tested first. For a write, Data holding fewer words than Count is
    // refused too, with the same number as an oversized frame, which keeps later indexing within
    // Data.
    errorNumber = 0;
    if (!context)
        errorNumber = EBADF;
    else if (element.IsRead() && element.Count > MODBUS_MAX_READ_REGISTERS)
        errorNumber = EMBMDATA;
    else if (!element.IsRead() && (element.Count > MODBUS_MAX_WRITE_REGISTERS || element.Data.size() < element.Count))
        errorNumber = EMBMDATA;
    return errorNumber != 0;
}

std::vector<uint8_t> RequestPdu(const TConnectionQueueElement &element)
{
    // Reading 3 registers from address 466 (0x01D2) gives 03 01 D2 00 03; writing the single word
    // 0x1234 there gives 06 01 D2 12 34, with no count field.
    const uint8_t function = Function(element);
    std::vector<uint8_t> pdu{function};
    AppendWireWord(pdu, element.Address);
    if (function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
        AppendWireWord(pdu, element.Data[0]);
        return pdu;
    }
    AppendWireWord(pdu, element.Count);
    if (function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        // The byte count has one byte on the wire; the library's limit of 123 registers for a
        // write makes at most 246, so it fits.
        pdu.push_back(uint8_t(element.Count * 2));
        for (uint16_t i = 0; i < element.Count; ++i)
            AppendWireWord(pdu, element.Data[i]);
    }
    return pdu;
}

int TakeReply(const uint8_t *pdu, size_t length, TConnectionQueueElement &element, int &errorNumber)
{
    const uint8_t function = Function(element);
    const bool read = function == MODBUS_FC_READ_HOLDING_REGISTERS;
    errorNumber = 0;
    // A set high bit marks an exception. To a read (03), the reply 83 02 gives MODBUS_ENOBASE + 2,
    // which is EMBXILADD. An exception for another function, of another length or with a code
    // outside the library's range becomes EMBBADEXC.
    if (length >= 1 && pdu[0] >= 0x80) {
        if (length == 2 && pdu[0] == (function | 0x80))
            errorNumber = pdu[1] < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + pdu[1] : EMBBADEXC;
        else
            errorNumber = EMBBADEXC;
        return -1;
    }
    bool right = length >= 1 && pdu[0] == function;
    if (right && read) {
        // For 3 registers the reply must be 8 bytes long: function, byte count 6 and three words.
        // Checking the length before pdu[1] keeps that access inside the reply.
        right = length == 2 + 2 * size_t(element.Count) && pdu[1] == 2 * element.Count;
    } else if (right) {
        // The echo: only a 16 write's count, as the library looks at it.
        right = length == 5 && (function == MODBUS_FC_WRITE_SINGLE_REGISTER || WireWord(pdu + 3) == element.Count);
    }
    if (!right) {
        errorNumber = EMBBADDATA;
        return -1;
    }
    if (read) {
        // Data is touched only after every check has passed, so a rejected reply leaves the
        // element's words as they were.
        element.Data.resize(element.Count);
        for (uint16_t i = 0; i < element.Count; ++i)
            element.Data[i] = WireWord(pdu + 2 + 2 * i);
    }
    return 0;
}

QString ErrorText(int errorNumber)
{
    // System errno values and the library's numbers can share one switch because the library's
    // start at MODBUS_ENOBASE, well above the system's.
    switch (errorNumber) {
    case EMBXILFUN: return QStringLiteral("Недопустимая функция");
    case EMBXILADD: return QStringLiteral("Недопустимый адрес регистра");
    case EMBXILVAL: return QStringLiteral("Недопустимое значение");
    case EMBXSFAIL: return QStringLiteral("Отказ модуля");
    case EMBXACK: return QStringLiteral("Запрос принят, модуль ещё выполняет его");
    case EMBXSBUSY: return QStringLiteral("Модуль занят");
    case EMBXNACK: return QStringLiteral("Модуль не может выполнить запрос");
    case EMBXMEMPAR: return QStringLiteral("Ошибка чётности памяти модуля");
    case EMBXGPATH: return QStringLiteral("Шлюз: путь к модулю недоступен");
    case EMBXGTAR: return QStringLiteral("Шлюз: модуль не отвечает");
    case EMBBADCRC: return QStringLiteral("Неверная контрольная сумма ответа");
    case EMBBADDATA: return QStringLiteral("Неверные данные в ответе");
    case EMBBADEXC: return QStringLiteral("Неверный код исключения в ответе");
    case EMBUNKEXC: return QStringLiteral("Неизвестный код исключения");
    case EMBMDATA: return QStringLiteral("Слишком много данных");
    case EMBBADSLAVE: return QStringLiteral("Ответ не от опрашиваемого модуля");
    case ETIMEDOUT: return QStringLiteral("Время ожидания ответа истекло");
    case ECONNRESET: return QStringLiteral("Соединение сброшено удалённой стороной");
    case ECONNREFUSED: return QStringLiteral("В соединении отказано");
    case EPIPE: return QStringLiteral("Соединение разорвано");
    case ENOTCONN:
    case EBADF: return QStringLiteral("Нет соединения");
    case EACCES: return QStringLiteral("Отказано в доступе");
    default: return QString::fromLocal8Bit(modbus_strerror(errorNumber));
    }
}

QString FailureText(const TConnectionQueueElement &element, int errorNumber)
{
    // No blank between the write's arrow and its quote: the line as it always was.
    const bool read = element.IsRead();
    return (read ? QStringLiteral("[!] Read -> \"") : QStringLiteral("[!] Write ->\"")) + ErrorText(errorNumber)
           + (read ? QStringLiteral("\" на чтение адреса [") : QStringLiteral("\" на запись адреса ["))
           + QString::number(element.Address) + QStringLiteral("] кол-во регистров: [")
           + QString::number(element.Count) + QStringLiteral("].");
}

} // namespace ModbusCommand
