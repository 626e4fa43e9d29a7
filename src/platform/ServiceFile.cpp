/*
 * Reads two optional 32-bit numbers from an ini file and keeps one shared result for the process.
 * Current loads the default file at its first call and then returns the kept result, until UseFile
 * replaces it.
 */
#include "platform/ServiceFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <mutex>

namespace {

// A blank, malformed or larger than 32-bit value counts as absent. "0x10" gives 16, "10" gives 10.
std::optional<uint32_t> ReadKey(const QSettings &ini, const char *key)
{
    const QString text = ini.value(QStringLiteral("Service/") + QLatin1String(key)).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(value);
}

std::mutex currentMutex;
std::optional<TServiceFile> current;

} // namespace

TServiceFile TServiceFile::Read(const QString &path)
{
    TServiceFile file;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return file;
    const QSettings ini(path, QSettings::IniFormat);
    file.OfficeHash = ReadKey(ini, "OfficeHash");
    file.UnlockConstant = ReadKey(ini, "UnlockConstant");
    return file;
}

QString TServiceFile::DefaultPath()
{
    // applicationDirPath needs the application object; without one the path is empty, and Read
    // then returns empty values.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/service.ini");
}

const TServiceFile &TServiceFile::Current()
{
    std::lock_guard lock(currentMutex);
    if (!current)
        current = Read(DefaultPath());
    return *current;
}

void TServiceFile::UseFile(const QString &path)
{
    std::lock_guard lock(currentMutex);
    current = Read(path);
}
