#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Recordings of readings as semicolon-separated text the way Russian Excel opens them: Windows-1251,
// every line (the last included) ended by CR LF, no byte-order mark.
namespace CsvFile {

// One field in double quotes (a quote inside is doubled).
QString Quoted(const QString &field);

// The lines in Windows-1251 (through iconv), each followed by CR LF. A character Windows-1251 lacks
// becomes '?', so a recording is never refused for its texts.
QByteArray Encode(const QStringList &lines);

// Writes the encoded lines through a temporary file: an existing file is replaced only when the
// whole text was written. False with errorText otherwise.
bool Write(const QString &fileName, const QStringList &lines, QString *errorText = nullptr);

} // namespace CsvFile
