/*
 * Hands a protocol's path to the installed opener function, or to the desktop's default program
 * while none is installed.
 */
#include "platform/ProtocolOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
ProtocolOpenerFn &Opener()
{
    static ProtocolOpenerFn opener;
    return opener;
}
} // namespace

void SetProtocolOpener(ProtocolOpenerFn opener)
{
    Opener() = std::move(opener);
}

void OpenProtocol(const QString &path)
{
    if (Opener())
        Opener()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
