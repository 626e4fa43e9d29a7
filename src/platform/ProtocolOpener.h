#pragma once

#include <QString>

#include <functional>

// Opens a finished protocol with the desktop's default program for it. Tests install their own
// opener so that nothing is started.
using ProtocolOpenerFn = std::function<void(const QString &path)>;
void SetProtocolOpener(ProtocolOpenerFn opener);    // an empty one restores the desktop's
void OpenProtocol(const QString &path);
