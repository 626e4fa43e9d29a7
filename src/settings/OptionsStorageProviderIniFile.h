#pragma once

#include "settings/OptionsStorageProvider.h"

#include <memory>

class QSettings;

// The settings provider over an INI file (QSettings, IniFormat). Keys and sections it does not know
// are kept when the file is rewritten.
class TOptionsStorageProviderIniFile : public TOptionsStorageProvider
{
public:
    explicit TOptionsStorageProviderIniFile(const QString &fileName);
    ~TOptionsStorageProviderIniFile() override;

    int32_t ReadInteger(const QString &section, const QString &key, int32_t defaultValue) override;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) override;
    double ReadFloat(const QString &section, const QString &key, double defaultValue) override;
    void WriteInteger(const QString &section, const QString &key, int32_t value) override;
    void WriteString(const QString &section, const QString &key, const QString &value) override;
    void WriteFloat(const QString &section, const QString &key, double value) override;
    // Opening does not touch the file; a missing file is not an error.
    void Open() override;
    void Close() override;
    // Creates the missing folders and writes the file; false when that failed.
    bool Flush(QString *reason = nullptr) override;

    const QString FileName;

private:
    std::unique_ptr<QSettings> IniFile;
};
