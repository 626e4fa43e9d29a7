// The protocol of a verification run: what is logged, what is saved, and which file is opened after
// a finish, a cancel or a failure.

#include "XlsxProbe.h"

#include "platform/VerificationProtocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Kind = ProtocolLayout::TemplateKind;

namespace {

// One protocol object with its log and the files it asked to open.
struct Run
{
    // Both callbacks hold this, so a Run has to stay where it was built. Each message becomes one
    // string such as "red bold: text", which lets a test compare colour, weight and wording at
    // once; a colour other than the three named ones is logged as black.
    explicit Run(Kind kind)
        : Protocol(kind, [this](const QString &text, uint32_t color, bool bold) {
              QString tone = color == TVerificationProtocol::Red     ? "red"
                             : color == TVerificationProtocol::Green  ? "green"
                             : color == TVerificationProtocol::Purple ? "purple"
                                                                      : "black";
              Log << (bold ? tone + " bold: " : tone + ": ") + text;
          },
          [this](const QString &path) { Opened << path; })
    {
    }
    // The log without the detail of failures, which names paths and system texts.
    QStringList Lines() const
    {
        // Keeps the first two parts between ": " marks, the tone and the message: "red bold:
        // message: path" becomes "red bold: message". A message with ": " inside it would be cut
        // as well, so such lines are compared through Log.
        QStringList lines;
        for (const QString &l : Log)
            lines << l.section(QStringLiteral(": "), 0, 1);
        return lines;
    }

    // Log and Opened are declared before Protocol, so they exist before its callbacks can run and
    // are destroyed after it.
    QStringList Log;
    QStringList Opened;
    TVerificationProtocol Protocol;
};

// A fixed date, since it becomes part of the file name and of the header: 15.12.2026.
const QDate Today(2026, 12, 15);

} // namespace

class tst_VerificationProtocol : public QObject
{
    Q_OBJECT

private slots:
    void finishedRun()
    {
        QTemporaryDir dir;
        Run run(Kind::AnalogInput);
        QVERIFY(run.Protocol.Prepare(dir.path(), QStringLiteral("ЛОРК2-A1 AI-8"), 1234, Today));
        QVERIFY(run.Protocol.WorkbookOpen());
        run.Protocol.WriteHeader(1234, QStringLiteral("1.0.2.3"), Today);
        // Arguments are row, column and value, with columns counted from 1, so (36, 6) is the cell
        // F36 read back below.
        run.Protocol.SetReading(36, 6, 4.0012346);
        QVERIFY(run.Protocol.Finish());
        QVERIFY(!run.Protocol.WorkbookOpen());

        const QString path = dir.filePath(QStringLiteral("Поверки/ЛОРК2-A1 AI-8/Заводской №1234 15.12.2026.xlsx"));
        QCOMPARE(run.Protocol.FileName(), path);
        // Finish itself asks for the file to be opened, under the same path that FileName gives.
        QCOMPARE(run.Opened, QStringList{path});
        QCOMPARE(run.Log, QStringList({"black bold: Подготовка документа...", "black bold: Заполнение шапки...",
                                       "green bold: Сохранение документа..."}));
        run.Protocol.Cleanup();     // a stop after the finish shows the protocol no second time
        QCOMPARE(run.Opened.size(), 1);
        // The checks above need no Python, so they still run where the workbook cannot be read
        // back.
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject cached = Probe(path, QStringLiteral("cached"));
        QCOMPARE(Text(cached.value(QStringLiteral("C8"))), QStringLiteral("1234"));
        QCOMPARE(Text(cached.value(QStringLiteral("C9"))), QStringLiteral("1.0.2.3"));
        QCOMPARE(Text(cached.value(QStringLiteral("H1014"))), QStringLiteral("15.12.2026"));
        // 4.0012346 comes back with six decimals.
        QCOMPARE(Text(cached.value(QStringLiteral("F36"))), QStringLiteral("4.001235"));
        // The test never writes J36: the verdict follows from the reading in F36, and the saved
        // file has to hold its result already worked out.
        QCOMPARE(Text(cached.value(QStringLiteral("J36"))), QStringLiteral("Годен"));
    }

    // A cancel saves what was written and opens the protocol of this run.
    void cancelledRunKeepsItsReadings()
    {
        QTemporaryDir dir;
        Run run(Kind::AnalogInput);
        QVERIFY(run.Protocol.Prepare(dir.path(), QStringLiteral("ЛОРК2-A1 AI-8"), 5, Today));
        run.Protocol.SetReading(36, 6, 4.5);
        // No Finish before this, so Cleanup has to do the saving as well as the opening.
        run.Protocol.Cleanup();
        QVERIFY(!run.Protocol.WorkbookOpen());
        QCOMPARE(run.Opened, QStringList{run.Protocol.FileName()});
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        // 4.5 in the same cell that passed with 4.0012346 turns the verdict to a failure, which
        // shows that the reading reached the file.
        QCOMPARE(Text(Probe(run.Protocol.FileName(), QStringLiteral("cached")).value(QStringLiteral("J36"))),
                 QStringLiteral("Негоден"));
    }

    // A run whose document could not be made opens nothing: not an older protocol, not a missing file.
    void failedPreparationOpensNothing()
    {
        QTemporaryDir dir;
        Run run(Kind::AnalogInput);
        // The successful run comes first for two reasons: it makes the folder in which the blocker
        // is put, and it leaves the object with a finished file that the failed run must not open
        // again.
        QVERIFY(run.Protocol.Prepare(dir.path(), QStringLiteral("M"), 1, Today));
        QVERIFY(run.Protocol.Finish());
        QCOMPARE(run.Opened.size(), 1);

        QFile blocker(dir.filePath(QStringLiteral("Поверки/N")));    // a file where the folder goes
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Drops the lines of the first run, so the comparison covers the second preparation alone.
        run.Log.clear();
        QVERIFY(!run.Protocol.Prepare(dir.path(), QStringLiteral("N"), 1, Today));
        QCOMPARE(run.Log, QStringList({"black bold: Подготовка документа...", "red bold: Не удалось создать документ!"}));
        run.Protocol.Cleanup();
        // Still 1, the file of the first run: Cleanup after the failed Prepare added nothing.
        QCOMPARE(run.Opened.size(), 1);

        Run fresh(Kind::Thermal);       // nothing prepared at all
        fresh.Protocol.Cleanup();
        QVERIFY(fresh.Opened.isEmpty());
    }

    void failedSaveIsReported()
    {
        QTemporaryDir dir;
        Run run(Kind::AnalogInput);
        QVERIFY(run.Protocol.Prepare(dir.path(), QStringLiteral("M"), 1, Today));
        run.Protocol.SetReading(36, 6, 4);
        const QString folder = dir.filePath(QStringLiteral("Поверки/M"));
        // The folder is swapped for a plain file of the same name after Prepare, so the document
        // exists in memory but Finish has no place to save it.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QVERIFY(!run.Protocol.Finish());
        // Lines is used here because the logged failure may carry a path and a system text after
        // the message.
        QCOMPARE(run.Lines().last(), QStringLiteral("red bold: Не удалось сохранить документ"));
        QVERIFY(run.Opened.isEmpty());
        QVERIFY(run.Protocol.WorkbookOpen());   // the readings are still there for the clean-up

        // the clean-up tries once more; once the folder is back the readings are saved
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        run.Protocol.Cleanup();
        QVERIFY(QFile::exists(run.Protocol.FileName()));
        QCOMPARE(run.Opened, QStringList{run.Protocol.FileName()});
    }

    void existingThermalProtocol_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("earlierReading");

        // Columns are the answer to the question, the last log line after Prepare, and the text
        // expected in G38, which the first run filled. Continuing adds a purple line and keeps
        // -199; replacing adds no line and leaves the cell empty.
        QTest::newRow("continued") << true << "purple bold: ПРОДОЛЖЕН ДОКУМЕНТ: Заводской №9 15.12.2026.xlsx" << "-199";
        QTest::newRow("replaced") << false << "black bold: Подготовка документа..." << "";
    }

    void existingThermalProtocol()
    {
        QFETCH(bool, answer);
        QFETCH(QString, lastLine);
        QFETCH(QString, earlierReading);

        QTemporaryDir dir;
        Run first(Kind::Thermal);
        QVERIFY(first.Protocol.Prepare(dir.path(), QStringLiteral("ЛОРК2-T1 TC"), 9, Today));
        first.Protocol.SetReading(38, 7, -199);
        QVERIFY(first.Protocol.Finish());

        Run second(Kind::Thermal);
        int asked = 0;
        // Same kind, model, number and date as the first run, so the file name is the same and the
        // existing document is found. The callback decides between continuing and replacing, and
        // must be asked just once.
        QVERIFY(second.Protocol.Prepare(dir.path(), QStringLiteral("ЛОРК2-T1 TC"), 9, Today, [&] {
            ++asked;
            return answer;
        }));
        QCOMPARE(asked, 1);
        QCOMPARE(second.Log.last(), lastLine);
        // Row 204 is untouched by the first run, so G204 shows the second run's own writing under
        // both answers, while G38 shows what became of the older content.
        second.Protocol.SetReading(204, 7, -200);
        QVERIFY(second.Protocol.Finish());
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject cached = Probe(second.Protocol.FileName(), QStringLiteral("cached"));
        QCOMPARE(Text(cached.value(QStringLiteral("G38"))), earlierReading);
        QCOMPARE(Text(cached.value(QStringLiteral("G204"))), QStringLiteral("-200"));
    }

    // The analog input protocol is replaced without a question.
    void analogInputProtocolIsReplaced()
    {
        QTemporaryDir dir;
        Run first(Kind::AnalogInput);
        QVERIFY(first.Protocol.Prepare(dir.path(), QStringLiteral("M"), 1, Today));
        first.Protocol.SetReading(36, 6, 4);
        QVERIFY(first.Protocol.Finish());
        Run second(Kind::AnalogInput);
        bool asked = false;
        // The callback would answer true, which for a thermal protocol means continuing; it notes
        // the call, so any question would be caught by the next check.
        QVERIFY(second.Protocol.Prepare(dir.path(), QStringLiteral("M"), 1, Today, [&] { return asked = true; }));
        QVERIFY(!asked);
        QVERIFY(second.Protocol.Finish());
        // nothing written in the second run: its protocol holds no reading
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        // The first run left 4 in F36; an empty text shows that the second run started from a new
        // document.
        QCOMPARE(Text(Probe(second.Protocol.FileName(), QStringLiteral("cached")).value(QStringLiteral("F36"))),
                 QString());
    }
};

QTEST_GUILESS_MAIN(tst_VerificationProtocol)
#include "tst_VerificationProtocol.moc"
