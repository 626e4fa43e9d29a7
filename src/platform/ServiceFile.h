#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The read-only service file beside the program (service.ini, section [Service]): the office flag's
// expected hash and the module family's unlock constant. Keys stay out of the source so that a
// deployment can change them; they are never written or logged.
struct TServiceFile
{
    std::optional<uint32_t> OfficeHash;
    std::optional<uint32_t> UnlockConstant;

    // Reads a file; a missing file or key gives an empty value. Numbers are decimal or 0x-hex.
    static TServiceFile Read(const QString &path);

    // The file in use: service.ini in the program's folder unless UseFile chose another.
    static const TServiceFile &Current();
    static void UseFile(const QString &path);
    static QString DefaultPath();
};
