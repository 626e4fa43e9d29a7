#include "link/ModbusCommand.h"

namespace ModbusCommand {

QString ErrorText(int errorNumber)
{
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

} // namespace ModbusCommand
