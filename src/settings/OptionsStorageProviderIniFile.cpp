/*
 * Keeps the settings in a QSettings object on the INI file, with each value stored under the path
 * section/key. Open must come first: without the object, reads return the caller's default, writes
 * are dropped and Flush fails. Writes change the QSettings object in memory; Flush puts them on
 * disk and reports whether that worked.
 */
#include "settings/OptionsStorageProviderIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <optional>

namespace {

QString Path(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// The stored text of a number key; none when missing or when an unquoted comma made QSettings
// return a list, which is no number either.
std::optional<QString> NumberText(const QSettings *ini, const QString &section, const QString &key)
{
    if (!ini)
        return std::nullopt;
    const QVariant value = ini->value(Path(section, key));
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return value.toString().trimmed();
}

} // namespace

TOptionsStorageProviderIniFile::TOptionsStorageProviderIniFile(const QString &fileName) : FileName(fileName) {}

// Defined here, where QSettings is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TOptionsStorageProviderIniFile::~TOptionsStorageProviderIniFile() = default;

void TOptionsStorageProviderIniFile::Open()
{
    IniFile = std::make_unique<QSettings>(FileName, QSettings::IniFormat);
}

void TOptionsStorageProviderIniFile::Close()
{
    // Destroying QSettings also writes out changes still pending, but a failure there goes
    // unreported, so Flush must come first when the result matters.
    IniFile.reset();
}

bool TOptionsStorageProviderIniFile::Flush(QString *reason)
{
    const auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (!IniFile)
        return fail(QStringLiteral("файл настроек не открыт"));
    const QString dir = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(dir)));
    // setValue returns no result, so a write error shows only in the status after sync.
    IniFile->sync();
    switch (IniFile->status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        return fail(QStringLiteral("нет доступа на запись"));
    default:
        return fail(QStringLiteral("ошибка формата файла"));
    }
}

int32_t TOptionsStorageProviderIniFile::ReadInteger(const QString &section, const QString &key, int32_t defaultValue)
{
    const std::optional<QString> text = NumberText(IniFile.get(), section, key);
    if (!text)
        return defaultValue;
    bool ok = false;
    // The whole text must be a decimal number within 32 bits: 12abc, 0x10 and 3000000000 fail and
    // give the default.
    const int result = text->toInt(&ok, 10);
    return ok ? int32_t(result) : defaultValue;
}

QString TOptionsStorageProviderIniFile::ReadString(const QString &section, const QString &key,
                                                   const QString &defaultValue)
{
    if (!IniFile)
        return defaultValue;
    const QVariant value = IniFile->value(Path(section, key));
    if (!value.isValid())
        return defaultValue;
    // An unquoted comma makes QSettings split the text, so a,b arrives as two items and is joined
    // back to a,b.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

double TOptionsStorageProviderIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue)
{
    const std::optional<QString> text = NumberText(IniFile.get(), section, key);
    if (!text)
        return defaultValue;
    bool ok = false;
    const double result = text->toDouble(&ok);
    return ok ? result : defaultValue;
}

void TOptionsStorageProviderIniFile::WriteInteger(const QString &section, const QString &key, int32_t value)
{
    if (IniFile)
        IniFile->setValue(Path(section, key), int(value));
}

void TOptionsStorageProviderIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (IniFile)
        IniFile->setValue(Path(section, key), value);
}

void TOptionsStorageProviderIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    if (IniFile)
        IniFile->setValue(Path(section, key), value);
}
