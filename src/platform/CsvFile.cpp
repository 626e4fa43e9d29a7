#include "platform/CsvFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace CsvFile {

QString Quoted(const QString &field)
{
    QString text = field;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace {

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
int SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

QByteArray Encode(const QStringList &lines)
{
    QByteArray utf8;
    for (const QString &line : lines)
        utf8 += line.toUtf8() + "\r\n";

    QByteArray out;
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    out.resize(utf8.size() + 16);   // Windows-1251 never needs more bytes than UTF-8
    char *in = utf8.data();
    size_t inLeft = static_cast<size_t>(utf8.size());
    char *to = out.data();
    size_t toLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A character without a Windows-1251 code (or a broken sequence): '?' in its place.
        const size_t skip = std::min(inLeft, static_cast<size_t>(SequenceLength(static_cast<unsigned char>(*in))));
        in += skip;
        inLeft -= skip;
        *to++ = '?';
        --toLeft;
    }
    iconv(cd, nullptr, nullptr, &to, &toLeft);
    iconv_close(cd);
    out.truncate(static_cast<qsizetype>(to - out.data()));
    return out;
}

bool Write(const QString &fileName, const QStringList &lines, QString *errorText)
{
    const QByteArray text = Encode(lines);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    // QSaveFile commits a short file when a flush fails half-way, so flush and size are checked first.
    if (file.write(text) != text.size() || !file.flush() || file.size() != text.size() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace CsvFile
