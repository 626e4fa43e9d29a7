// Recordings in Windows-1251 with CR LF: bytes written, read back through iconv,
// and a failed write reported.
#include "platform/CsvFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>

namespace {

// Windows-1251 bytes back to text through iconv, independently of the writer.
QString FromWindows1251(QByteArray bytes)
{
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    // A Windows-1251 character takes at most three bytes in UTF-8, as № does, so the output always
    // fits. The extra four keep the buffer from being empty for empty input.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char *in = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    // iconv moves both pointers forward as it converts, so the distance from the buffer's start to
    // the output pointer is the length of the text.
    const size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    // The marker makes the caller's comparison fail visibly instead of returning half-converted
    // text.
    if (result == size_t(-1))
        return QStringLiteral("<iconv failed>");
    return QString::fromUtf8(out.constData(), qsizetype(to - out.data()));
}

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void encodes_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QStringList{} << QByteArray();
        // Line ends terminate lines rather than separate them: one empty line gives CR LF, no
        // lines give nothing.
        QTest::newRow("one empty line") << QStringList{""} << QByteArray("\r\n");
        // The literal is split before "1" because a hex escape would otherwise swallow that digit.
        QTest::newRow("cyrillic") << QStringList{"Время;КАН1", "4 .. 20 мА"}
                                  << QByteArray("\xC2\xF0\xE5\xEC\xFF;\xCA\xC0\xCD" "1\r\n4 .. 20 \xEC\xC0\r\n");
        QTest::newRow("yo and no-break sign") << QStringList{"Ёё №"} << QByteArray("\xA8\xB8 \xB9\r\n");
        // One question mark per character, even for the emoji, which takes two UTF-16 units in a
        // QString.
        QTest::newRow("no code in 1251") << QStringList{"a漢b😀c"} << QByteArray("a?b?c\r\n");
    }

    void encodes()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, bytes);
        QCOMPARE(CsvFile::Encode(lines), bytes);
    }

    void quotes()
    {
        QCOMPARE(CsvFile::Quoted("12,5"), QStringLiteral("\"12,5\""));
        QCOMPARE(CsvFile::Quoted("a\"b"), QStringLiteral("\"a\"\"b\""));
    }

    void writtenAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rec.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new recording, so any old content left behind would show in the
        // comparisons below.
        old.write(QByteArray(5000, 'x'));
        old.close();

        const QStringList lines{"Данные замера по модулю ЛОРК2-A1 AI-8", "", "\"09:05:01.250\";\"-0,500000\""};
        QVERIFY(CsvFile::Write(path, lines));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(bytes.count("\r\n"), 3);
        QCOMPARE(FromWindows1251(bytes), lines.join("\r\n") + "\r\n");
    }

    void failedWriteReported()
    {
        QTemporaryDir dir;
        QString error;
        // The directory "missing" is never created, so the file can't be opened.
        QVERIFY(!CsvFile::Write(dir.filePath("missing/rec.csv"), {"a"}, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCsvFile)
#include "tst_CsvFile.moc"
