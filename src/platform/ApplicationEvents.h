#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The application object with an exception event: an exception that escapes an event handler (a slot,
// a timer, a socket event) is handed to OnException with its class name, and the program goes on.
class TApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    // Installed by the main window; without it the class name goes to the debug output.
    static std::function<void(const QString &className)> OnException;

    // The readable class name of an exception object.
    static QString ClassName(const std::type_info &type);
};
