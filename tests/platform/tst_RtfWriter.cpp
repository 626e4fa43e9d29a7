/*
 * Text, colour and weight go out through RtfWriter, come back through ParseRtf as a ReadDocument
 * and are compared with the input, so the comparison does not depend on which escapes the writer
 * picks. ParseRtf keeps the formatting on a stack, one State per open group, and gathers
 * characters in a single current line that reaches the result when \par is met. Ok has to be
 * checked along with the lines, since it alone tells that the outermost group was closed.
 */
#include "platform/RtfWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A minimal RTF reader, independent of the writer: groups, control words, the colour table,
// \cf, \b, \uN with its fallback characters (\ucN), \par, \line, \tab and escaped symbols.
struct ReadLine
{
    QString Text;
    // Position in ReadDocument::ColorTable, not a colour value; a line without text keeps 0.
    int ColorIndex = 0;
    bool Bold = false;
};

struct ReadDocument
{
    QList<QList<int>> ColorTable; // entry: {r, g, b}, or empty for the automatic colour
    QList<ReadLine> Lines;
    bool Ok = false;
};

ReadDocument ParseRtf(const QByteArray &rtf)
{
    ReadDocument doc;
    struct State
    {
        int Color = 0;
        bool Bold = false;
        int Uc = 1;
        QString Destination;
    };
    // The first State lies below the outermost group, so stack.last() is valid before the first
    // brace and after the last matching one.
    QList<State> stack{State{}};
    ReadLine current;
    bool currentStarted = false;
    int skip = 0;
    QList<int> pendingColor{-1, -1, -1};
    int depth = 0;

    // Takes each text character. Fallback characters are counted off before the destination is
    // looked at. In the colour table a semicolon ends an entry: \red0\green128\blue0; gives {0,
    // 128, 0}, while a bare semicolon finds red still at -1 and gives the empty entry.
    auto put = [&](QChar ch) {
        if (skip > 0) {
            --skip;
            return;
        }
        const QString &dest = stack.last().Destination;
        if (dest == "colortbl") {
            if (ch == ';') {
                doc.ColorTable.append(pendingColor[0] < 0 ? QList<int>{} : pendingColor);
                pendingColor = {-1, -1, -1};
            }
            return;
        }
        if (!dest.isEmpty())
            return;
        // The first character fixes the colour and weight of the whole line; a change later in the
        // line is not seen.
        if (!currentStarted) {
            current.ColorIndex = stack.last().Color;
            current.Bold = stack.last().Bold;
            currentStarted = true;
        }
        current.Text += ch;
    };

    for (int i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            // The new group starts as a copy, so groups nested in the font table inherit its
            // Destination and their text is dropped too.
            stack.append(stack.last());
            ++depth;
            ++i;
        } else if (c == '}') {
            stack.removeLast();
            if (--depth == 0)
                doc.Ok = true;
            ++i;
            // A surplus closing brace empties the stack, and the branches below need stack.last().
            if (stack.isEmpty())
                break;
        } else if (c == '\r' || c == '\n') {
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i >= rtf.size())
                break;
            const char n = rtf[i];
            if (!QChar::isLetter(uchar(n))) {
                put(QChar(uchar(n)));
                ++i;
                continue;
            }
            QByteArray word;
            while (i < rtf.size() && QChar::isLetter(uchar(rtf[i])))
                word += rtf[i++];
            QByteArray num;
            bool hasNum = false;
            if (i < rtf.size() && (rtf[i] == '-' || QChar::isDigit(uchar(rtf[i])))) {
                hasNum = true;
                num += rtf[i++];
                while (i < rtf.size() && QChar::isDigit(uchar(rtf[i])))
                    num += rtf[i++];
            }
            // One space after a control word is its delimiter and not text; a second one would be
            // kept.
            if (i < rtf.size() && rtf[i] == ' ')
                ++i;
            const int value = num.toInt();
            State &s = stack.last();
            if (word == "colortbl" || word == "fonttbl")
                s.Destination = QString::fromLatin1(word);
            else if (word == "red")
                pendingColor[0] = value;
            else if (word == "green")
                pendingColor[1] = value;
            else if (word == "blue")
                pendingColor[2] = value;
            else if (word == "cf")
                s.Color = value;
            else if (word == "b")
                s.Bold = !hasNum || value != 0;
            else if (word == "uc")
                s.Uc = value;
            else if (word == "u") {
                put(QChar(char16_t(uint16_t(int16_t(value)))));
                skip = s.Uc;
            } else if (word == "par") {
                // Only \par completes a line, so text after the last \par would not appear in
                // Lines.
                doc.Lines.append(current);
                current = ReadLine{};
                currentStarted = false;
            } else if (word == "line")
                put('\n');
            else if (word == "tab")
                put('\t');
        } else {
            put(QChar(uchar(c)));
            ++i;
        }
    }
    return doc;
}

} // namespace

class tst_RtfWriter : public QObject
{
    Q_OBJECT

private slots:
    void logReadsBackWithColoursBoldAndCyrillic()
    {
        const QList<TRtfLine> lines = {
            {QStringLiteral("[i] 12:00:01> Подключено к 127.0.0.1:502"), 0x008000, false},
            {QStringLiteral("[!] 12:00:02> Ошибка связи {код 5} C:\\путь"), 0x0000FF, true},
            {QStringLiteral("[i] 12:00:03> plain ascii"), 0x000000, false},
            {QStringLiteral("[!] 12:00:04> ещё красная"), 0x0000FF, true},
            {QStringLiteral("[i] 12:00:05> системный цвет"), 0xFF000005, false},
            {QStringLiteral("tab\there, ёЁ №"), 0xB16A39, false},
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("log.rtf");
        QVERIFY(RtfWriter::WriteFile(path, lines));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        QVERIFY(rtf.startsWith("{\\rtf1"));
        // Pure 7-bit file: every non-ASCII character went out as an escape.
        for (const char c : rtf)
            QVERIFY(uchar(c) < 0x80);

        const ReadDocument doc = ParseRtf(rtf);
        QVERIFY(doc.Ok);
        QCOMPARE(doc.Lines.size(), lines.size());
        // The low byte of a colour is red: 0xB16A39 reads back as 0x39, 0x6A, 0xB1, that is {57,
        // 106, 177}. The value 0xFF000005 has to lead to the automatic entry, and plain black to a
        // real {0, 0, 0}.
        const QList<int> expectedRgb[] = {{0, 128, 0}, {255, 0, 0}, {0, 0, 0}, {255, 0, 0}, {}, {57, 106, 177}};
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(doc.Lines[i].Text, lines[i].Text);
            QCOMPARE(doc.Lines[i].Bold, lines[i].Bold);
            const int index = doc.Lines[i].ColorIndex;
            QVERIFY(index >= 0 && index < doc.ColorTable.size());
            QCOMPARE(doc.ColorTable[index], expectedRgb[i]);
        }
    }

    void emptyLogIsAValidDocument()
    {
        const ReadDocument doc = ParseRtf(RtfWriter::Document({}));
        QVERIFY(doc.Ok);
        QVERIFY(doc.Lines.isEmpty());
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        QString error;
        // The folder "missing" was never made, so the file cannot be opened for writing.
        QVERIFY(!RtfWriter::WriteFile(dir.filePath("missing/log.rtf"), {{"x", 0, false}}, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_RtfWriter)
#include "tst_RtfWriter.moc"
