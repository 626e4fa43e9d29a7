// The recording of power meter readings: exactly the requested number of data lines, the closing
// count, and the file's bytes (Windows-1251, CR LF, no BOM) compared with a fixture and read back
// through iconv.
#include "modules/power_meter/PowerMeterRecording.h"
#include "platform/CsvFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>

namespace {

// Decodes with iconv rather than with the project's own code, so an encoding mistake in the writer
// cannot cancel itself out. The bytes are taken by value because iconv wants a writable input
// pointer.
QString FromWindows1251(QByteArray bytes)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    // A Windows-1251 character takes at most three bytes in UTF-8, so the output cannot run out of
    // room.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char *in = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    const size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (result == size_t(-1))
        return QStringLiteral("<iconv failed>");
    // iconv has moved `to` past the last byte written; the rest of the buffer is padding.
    return QString::fromUtf8(out.constData(), qsizetype(to - out.data()));
}

// 29 values with decimal commas, which is why the semicolon separates them.
const QStringList Values = QStringLiteral(
    "230,50000;-2,50000;0,00000;1000,00000;220,00000;221,00000;222,00000;663,00000;380,00000;381,00000;"
    "382,00000;120,00000;240,00000;-120,00000;1,00000;2,00000;3,00000;4,00000;5,00000;6,00000;7,00000;8,00000;"
    "9,00000;0,50000;0,25000;0,12500;50,00000;49,99000;50,01000").split(u';');

// Fixed, so that the fixture's bytes stay valid; the one-digit hour, minute and second show
// whether zeros are padded.
const QDateTime Start(QDate(2026, 12, 16), QTime(9, 5, 7));

} // namespace

class TestPowerMeterRecording : public QObject
{
    Q_OBJECT

private slots:
    void countsExactly_data()
    {
        // A limit of 0 means no fixed count: the recording then goes on until Stop.
        QTest::addColumn<uint>("limit");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("lines");
        QTest::newRow("fixed 20") << 20u << 30 << 20;
        QTest::newRow("fixed 1") << 1u << 5 << 1;
        QTest::newRow("no fixed count, 7 refreshes") << 0u << 7 << 7;
        QTest::newRow("no fixed count, stopped at once") << 0u << 0 << 0;
    }

    void countsExactly()
    {
        QFETCH(uint, limit);
        QFETCH(int, refreshes);
        QFETCH(int, lines);
        TPowerMeterRecording recording;
        recording.Start(limit, "ЛОРК2-P1 3-фазный", 1, Start);
        // A later true from Append would overwrite this index, so the check below also catches a
        // count reported complete twice.
        int completedAt = -1;
        for (int i = 0; i < refreshes; ++i)
            if (recording.Append(QTime(9, 5, 8), 0, 0, 0, Values))
                completedAt = i;
        QCOMPARE(completedAt, limit ? int(limit) - 1 : -1);
        // With a fixed count the recording has already stopped itself; this second stop must not
        // add another closing block.
        recording.Stop();
        QVERIFY(recording.IsPending());
        const QStringList &all = recording.Lines();
        // Four heading lines and four closing lines surround the data: 28 in all for a count of
        // 20, 8 for none.
        QCOMPARE(all.size(), 4 + lines + 4);
        QCOMPARE(all[all.size() - 3], QStringLiteral("Итого произведено замеров: %1").arg(lines));
        // Only data lines start with a quotation mark.
        QCOMPARE(all.filter(QRegularExpression("^\"")).size(), lines);
        recording.Clear();
        QVERIFY(!recording.IsPending());
    }

    void fileMatchesTheFixture()
    {
        TPowerMeterRecording recording;
        // 4000000000 is above the int32 maximum of 2147483647, so a signed conversion would show
        // up as a negative number in the file.
        recording.Start(2, "ЛОРК2-P1 3-фазный", 4000000000u, Start);
        QVERIFY(!recording.Append(QTime(9, 5, 7, 250), 1, 0, 2, Values));
        QVERIFY(recording.Append(QTime(9, 5, 7, 500), 1, 0, 2, Values));
        QVERIFY(!recording.IsActive());
        QVERIFY(!recording.Append(QTime(9, 5, 7, 750), 1, 0, 2, Values));   // stopped: nothing more

        QTemporaryDir dir;
        const QString path = dir.filePath("recording.csv");
        QVERIFY(CsvFile::Write(path, recording.Lines()));
        QFile written(path), fixture(ZV_TESTS_DIR "/modules/power_meter/data/recording.csv");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(bytes, fixture.readAll());
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList back = FromWindows1251(bytes).split("\r\n");
        // The last line ends in CR LF too, so the split leaves an empty piece at the end, dropped
        // here.
        QCOMPARE(back.mid(0, back.size() - 1), recording.Lines());
        QVERIFY(back[3].startsWith("Время;DO;Авария;Захват;ТокA;"));
    }
};

QTEST_GUILESS_MAIN(TestPowerMeterRecording)
#include "tst_PowerMeterRecording.moc"
