/*
 * Matches the command text against one pattern and passes the parsed numbers to the link's
 * ReadRegisters or WriteRegisters, whose result it returns.
 */
#include "LinkCommand.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

bool Enqueue(TConnectionInterface &link, const QString &command, uint64_t *replyId)
{
    // "w2@1098=7,8" is captured as "w", "2", "1098" and "7,8"; without "=" the fourth capture is
    // empty, which selects the generated words below.
    static const QRegularExpression form(QStringLiteral("^([rw])(\\d+)@(\\d+)(?:=([\\d,]+))?$"));
    const auto m = form.match(command);
    if (!m.hasMatch())
        qFatal("bad command %s", qPrintable(command));
    const auto count = uint16_t(m.captured(2).toUInt());
    const auto address = uint16_t(m.captured(3).toUInt());
    if (m.captured(1) == QLatin1String("r"))
        return link.ReadRegisters(address, count, replyId);
    std::vector<uint16_t> words;
    if (m.captured(4).isEmpty()) {
        for (uint16_t i = 0; i < count; ++i)
            words.push_back(uint16_t(100 + i));
    } else {
        for (const QString &w : m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
            words.push_back(uint16_t(w.toUInt()));
    }
    // "w3@0=7,8" stops here: the link gets only a pointer and a count, so it could not notice the
    // missing word.
    if (words.size() != count)
        qFatal("word count differs from register count in %s", qPrintable(command));
    return link.WriteRegisters(address, count, words.data(), replyId);
}
