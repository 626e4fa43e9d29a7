/*
 * Turns coloured log lines into one RTF document in memory and writes it to a file. Document goes
 * over the lines twice: first to collect their colours, then to write one paragraph per line that
 * refers to its colour by table position. Line text passes through AppendEscaped, so the result is
 * plain ASCII.
 */
#include "platform/RtfWriter.h"

#include <QSaveFile>

namespace RtfWriter {

namespace {

bool IsSystemColor(uint32_t color)
{
    return (color & 0xFF000000u) != 0;
}

void AppendEscaped(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == '\\' || unit == '{' || unit == '}') {
            out += '\\';
            out += char(unit);
        } else if (unit == '\t') {
            out += "\\tab ";
        } else if (unit == '\n') {
            out += "\\line ";
        } else if (unit == '\r') {
            // Dropped: a line break is written as \line from the '\n'.
        } else if (unit < 0x20) {
            out += '?';
        } else if (unit < 0x80) {
            out += char(unit);
        } else {
            // \uN takes a signed 16-bit number; '?' is the fallback for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(unit))) + '?';
        }
    }
}

} // namespace

QByteArray Document(const QList<TRtfLine> &lines)
{
    // Colour table: entry 0 is the automatic colour; each distinct colour once, in order of use.
    QList<uint32_t> colors;
    for (const TRtfLine &line : lines)
        if (!IsSystemColor(line.Color) && !colors.contains(line.Color))
            colors.append(line.Color);

    QByteArray out;
    out += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n";
    out += "{\\fonttbl{\\f0\\fswiss\\fcharset204 Tahoma;}}\n";
    out += "{\\colortbl ;";
    for (const uint32_t color : colors)
        out += "\\red" + QByteArray::number(color & 0xFF) + "\\green" + QByteArray::number((color >> 8) & 0xFF)
               + "\\blue" + QByteArray::number((color >> 16) & 0xFF) + ';';
    out += "}\n";
    out += "\\viewkind4\\pard\\f0\\fs16\n";
    for (const TRtfLine &line : lines) {
        // The first pass added this colour, so indexOf finds it; the 1 added steps over the
        // automatic entry.
        const int index = IsSystemColor(line.Color) ? 0 : int(colors.indexOf(line.Color)) + 1;
        // \par does not reset bold or colour, so both are set again for each line.
        out += "\\cf" + QByteArray::number(index) + (line.Bold ? "\\b " : "\\b0 ");
        AppendEscaped(out, line.Text);
        out += "\\par\n";
    }
    out += "}\n";
    return out;
}

bool WriteFile(const QString &fileName, const QList<TRtfLine> &lines, QString *error)
{
    QSaveFile file(fileName);
    const QByteArray document = Document(lines);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace RtfWriter
