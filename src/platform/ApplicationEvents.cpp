/*
 * Wraps event delivery in a catch, so an exception from a handler is reported by its class name
 * and the event counts as not handled.
 */
#include "platform/ApplicationEvents.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

std::function<void(const QString &className)> TApplication::OnException;

QString TApplication::ClassName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : type.name());
    // The demangler allocates with malloc, and free accepts the null it gives on failure.
    std::free(name);
    return text;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    QString className;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        className = ClassName(typeid(e));
    } catch (...) {
        // Anything may be thrown, even an int, so the type comes from the C++ runtime.
        const std::type_info *type = abi::__cxa_current_exception_type();
        className = type ? ClassName(*type) : QStringLiteral("unknown");
    }
    if (OnException)
        OnException(className);
    else
        qWarning("Exception in an event handler: %s", qPrintable(className));
    return false;
}
