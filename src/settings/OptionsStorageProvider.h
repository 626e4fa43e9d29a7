#pragma once

#include <QString>

#include <cstdint>

// Abstract key/value store under the settings object. Values are addressed by section and key.
class TOptionsStorageProvider
{
public:
    virtual ~TOptionsStorageProvider() = default;

    // A missing section or key, or a value that is not decimal integer text, yields the default.
    virtual int32_t ReadInteger(const QString &section, const QString &key, int32_t defaultValue) = 0;
    virtual QString ReadString(const QString &section, const QString &key, const QString &defaultValue) = 0;
    virtual double ReadFloat(const QString &section, const QString &key, double defaultValue) = 0;
    virtual void WriteInteger(const QString &section, const QString &key, int32_t value) = 0;
    virtual void WriteString(const QString &section, const QString &key, const QString &value) = 0;
    virtual void WriteFloat(const QString &section, const QString &key, double value) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // Puts every write into the file; false with the reason when the file could not be written.
    virtual bool Flush(QString *reason = nullptr) = 0;

    // The default when the stored value is below minimum (signed comparison).
    int32_t ReadIntegerMin(const QString &section, const QString &key, int32_t defaultValue, int32_t minimum);
    // The default when the stored value is outside minimum..maximum (signed comparison).
    int32_t ReadIntegerRange(const QString &section, const QString &key, int32_t defaultValue, int32_t minimum,
                             int32_t maximum);
};
