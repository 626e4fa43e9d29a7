#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One line of a coloured log for the rich-text export.
struct TRtfLine
{
    QString Text;
    uint32_t Color = 0; // 0x00BBGGRR; a system colour (high byte 0xFF) is written as the automatic colour
    bool Bold = false;
};

// A small RTF writer for the log export: one paragraph per line, a colour table, bold, and every
// character outside ASCII as a \uN escape so that any reader shows Cyrillic text correctly.
namespace RtfWriter {

QByteArray Document(const QList<TRtfLine> &lines);

// Writes the document to `fileName`, replacing an existing file only once the new one is complete.
// On failure returns false and, when `error` is given, the reason.
bool WriteFile(const QString &fileName, const QList<TRtfLine> &lines, QString *error = nullptr);

} // namespace RtfWriter
