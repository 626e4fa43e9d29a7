// Verification protocol workbooks: the generated templates and filled protocols, read back with an
// independent reader (openpyxl).

#include "XlsxProbe.h"

#include "platform/ProtocolWorkbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cmath>

using Kind = ProtocolLayout::TemplateKind;
// Checks TProtocolWorkbook by its files: a copy of an embedded template is filled through the
// class, saved, and then read back with Probe or directly as a zip archive. A workbook goes
// through Prepare, Open, the setters and Save in that order. Tests that just read a template share
// the cached probes of TemplateProbe, while those that change a workbook use a copy in a temporary
// folder of their own. The table-driven tests carry the template kind as a data column, which is
// what the metatype declaration is for. Checks that need openpyxl are skipped where it is not
// installed.
Q_DECLARE_METATYPE(ProtocolLayout::TemplateKind)

namespace {

// Splits a name such as "H1014" into row 1014 and column 8, both counted from 1. It takes capital
// letters followed by digits and nothing else, so "$H$1" or "h1" is refused, and a refusal leaves
// row and column as they were.
bool ParseCell(const QString &name, int &row, int &column)
{
    static const QRegularExpression form(QStringLiteral("^([A-Z]+)(\\d+)$"));
    const auto m = form.match(name);
    if (!m.hasMatch())
        return false;
    column = 0;
    // The letters are digits of base 26 without a zero: A is 1, Z is 26, and AA is 1 * 26 + 1 =
    // 27.
    for (QChar c : m.captured(1))
        column = column * 26 + (c.unicode() - 'A' + 1);
    row = m.captured(2).toInt();
    return true;
}

// Writes a copy into dir under one fixed name per kind, so a second call with the same folder and
// kind targets the same file. A failed Prepare is only logged and the path is returned all the
// same; noticing it is left to the checks of the caller.
QString TemplateCopy(QTemporaryDir &dir, Kind kind)
{
    const QString path = dir.filePath(kind == Kind::AnalogInput ? QStringLiteral("ai8.xlsx") : QStringLiteral("tp.xlsx"));
    TProtocolWorkbook book;
    if (!book.Prepare(kind, path, false))
        qWarning() << book.ErrorString();
    return path;
}

// The generated template of a kind, probed once for the whole run.
const QJsonObject &TemplateProbe(Kind kind, const QString &mode)
{
    // Static, because the folder has to outlive this call; it is removed when the program ends.
    static QTemporaryDir dir;
    static std::map<std::pair<Kind, QString>, QJsonObject> probes;
    // Kind and mode together form the key, as each mode asks the probe for something else. A
    // std::map does not move its elements on insertion, so references handed out earlier stay
    // valid while later probes are added. An empty result is cached too and not tried again.
    auto it = probes.find({kind, mode});
    if (it == probes.end())
        it = probes.emplace(std::make_pair(kind, mode), Probe(TemplateCopy(dir, kind), mode)).first;
    return it->second;
}

// "F36=4.001 G38=-1" written as readings; returns false on a malformed list.
bool Fill(TProtocolWorkbook &book, const QString &readings)
{
    // An empty string has no items and succeeds with nothing written. Readings ahead of a
    // malformed item have already been set when false is returned.
    for (const QString &item : readings.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('='));
        int row, column;
        if (parts.size() != 2 || !ParseCell(parts[0], row, column))
            return false;
        book.SetReading(row, column, parts[1].toDouble());
    }
    return true;
}

} // namespace

// The row numbers in the tables follow from a fixed layout: four readings to a point and five
// points to an input make 20 rows per input. An analog input block has 8 inputs, and blocks start
// 163 rows apart (160 plus 3 between them): 36, 199, 362 and so on. A thermal block has 4 inputs,
// and blocks start 83 rows apart: 38, 121, 204 and so on.
class tst_ProtocolWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first and, if it fails, runs none of the test functions, so absent
    // templates show up as one plain failure.
    void initTestCase()
    {
        QVERIFY(TProtocolWorkbook::TemplateAvailable(Kind::AnalogInput));
        QVERIFY(TProtocolWorkbook::TemplateAvailable(Kind::Thermal));
    }

    // The column "what" is a small query that templateStructure takes apart: a probe key alone, or
    // "merged" or "conditional" followed by a cell range.
    void templateStructure_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");

        const Kind ai = Kind::AnalogInput, tp = Kind::Thermal;
        QTest::newRow("AI-8 sheet") << ai << "sheets" << "Протокол поверки";
        QTest::newRow("AI-8 print area") << ai << "print_area" << "$A$1:$J$1015";
        QTest::newRow("AI-8 footer") << ai << "footer_right" << "Страница &P";
        QTest::newRow("AI-8 no filter") << ai << "autofilter" << "";
        QTest::newRow("AI-8 verdicts red") << ai << "conditional J36:J1010" << "cellIs equal \"Негоден\"";
        QTest::newRow("AI-8 overall red") << ai << "conditional B1012" << "cellIs equal \"Негоден\"";
        QTest::newRow("AI-8 input merged") << ai << "merged A36:A55" << "yes";
        // The last block ends at row 1010, so a merge down to 1023 would swallow the overall
        // verdict in B1012.
        QTest::newRow("AI-8 range merged") << ai << "merged B1004:B1023" << "no";
        QTest::newRow("AI-8 last input") << ai << "merged B991:B1010" << "yes";
        QTest::newRow("AI-8 point merged") << ai << "merged J1007:J1010" << "yes";
        // Rows 197 and 198 are the header of the second block, whose readings begin at row 199.
        QTest::newRow("AI-8 header over C-D") << ai << "merged C197:D197" << "yes";
        QTest::newRow("AI-8 verdict header") << ai << "merged J197:J198" << "yes";
        QTest::newRow("AI-8 serial cell") << ai << "merged C8:I8" << "yes";
        QTest::newRow("TP sheet") << tp << "sheets" << "Протокол поверки";
        QTest::newRow("TP print area") << tp << "print_area" << "$A$1:$O$3358";
        QTest::newRow("TP footer") << tp << "footer_right" << "Страница &P";
        // The filter range begins one row above the first verdict in O38, because a filter takes
        // its first row as the header.
        QTest::newRow("TP filter on O") << tp << "autofilter" << "O37:O3354";
        QTest::newRow("TP verdicts red") << tp << "conditional O38:O3354" << "containsText containsText Негоден";
        QTest::newRow("TP overall red") << tp << "conditional B3355" << "containsText containsText Негоден";
        // Points of a linear block have one nominal and one measured quantity, so the column pairs
        // D-E and G-H, used separately in other blocks, are merged here.
        QTest::newRow("TP linear point") << tp << "merged D3335:E3338" << "yes";
        QTest::newRow("TP linear reading") << tp << "merged G3335:H3335" << "yes";
        QTest::newRow("TP largest merged") << tp << "merged L38:L41" << "yes";
        QTest::newRow("TP sensor merged") << tp << "merged B3335:B3354" << "yes";
    }

    void templateStructure()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject &probe = TemplateProbe(kind, QStringLiteral("structure"));
        // Without this check a failed probe would satisfy the rows that expect "no" or an empty
        // text.
        QVERIFY(!probe.isEmpty());
        QString seen;
        if (what.startsWith(QLatin1String("merged "))) {
            // The prefix is 7 characters long, so mid(7) leaves the range. It has to equal a
            // merged range exactly; a larger merge that covers it does not count.
            seen = probe.value(QStringLiteral("merged")).toArray().contains(what.mid(7)) ? "yes" : "no";
        } else if (what.startsWith(QLatin1String("conditional "))) {
            // A rule is written as "type operator argument". The argument is the rule's bare text
            // if it has one, otherwise its first formula, where a string constant keeps its
            // quotes; hence the two forms in the table. If no rule has the range, seen stays empty
            // and the comparison fails.
            for (const QJsonValue &cf : probe.value(QStringLiteral("conditional")).toArray()) {
                const QJsonObject o = cf.toObject();
                if (o.value(QStringLiteral("range")).toString() != what.mid(12))
                    continue;
                seen = o.value(QStringLiteral("type")).toString() + ' ' + o.value(QStringLiteral("operator")).toString()
                       + ' '
                       + (o.value(QStringLiteral("text")).isString()
                              ? o.value(QStringLiteral("text")).toString()
                              : o.value(QStringLiteral("formula")).toArray().first().toString());
            }
        } else if (what == QLatin1String("sheets")) {
            QStringList sheets;
            for (const QJsonValue &s : probe.value(what).toArray())
                sheets << s.toString();
            // Joining the names makes an additional sheet fail the comparison too.
            seen = sheets.join(QLatin1Char(','));
        } else {
            seen = probe.value(what).toString();
        }
        QCOMPARE(seen, expected);
    }

    // Formulas are compared here as their text; what they evaluate to is the subject of
    // cachedResults.
    void templateCells_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("expected");

        const Kind ai = Kind::AnalogInput, tp = Kind::Thermal;
        QTest::newRow("AI-8 module") << ai << "C7" << "Модуль аналогового ввода ЛОРК2-A1";
        QTest::newRow("AI-8 version label") << ai << "A9" << "Версия ПО:";
        QTest::newRow("AI-8 inspection") << ai << "A30" << "1 Внешний осмотр: ";
        QTest::newRow("AI-8 range text") << ai << "B525" << "±5";
        QTest::newRow("AI-8 unit header") << ai << "B360" << "Диапазон измерения, В";
        // The second point of the ±5 block, which starts at row 525: 525 + 4 = 529.
        QTest::newRow("AI-8 point value") << ai << "D529" << "-2.5";
        // The second reading still refers to D36, because the nominal value of a point stands in
        // the first of its four rows.
        QTest::newRow("AI-8 deviation") << ai << "G37" << "=IF(ISNUMBER(F37),F37-D36,\"\")";
        // The largest deviation by magnitude is the greater of the maximum and the negated
        // minimum. Without any reading the result is empty; a 0 would pass as a good point.
        QTest::newRow("AI-8 largest") << ai << "H36"
                                      << "=IF(COUNT(G36:G39)=0,\"\",MAX(MAX(G36:G39),-MIN(G36:G39)))";
        // The limit is a percentage of the span, here 0.075 / 100 * 16 = 0.012.
        QTest::newRow("AI-8 allowed 4-20") << ai << "I36" << "=0.075/100*(20-4)";
        QTest::newRow("AI-8 allowed ±5") << ai << "I525" << "=0.03/100*10";
        QTest::newRow("AI-8 verdict") << ai << "J36" << "=IF(ISNUMBER(H36),IF(H36<=I36,\"Годен\",\"Негоден\"),\"\")";
        // Failures are looked for first, so one of them outweighs any number of good points, and a
        // sheet without verdicts stays empty.
        QTest::newRow("AI-8 overall")
            << ai << "B1012"
            << "=IF(COUNTIF(J36:J1010,\"Негоден\")>0,\"НЕГОДЕН\",IF(COUNTIF(J36:J1010,\"Годен\")>0,\"ГОДЕН\",\"\"))";
        QTest::newRow("AI-8 date label") << ai << "F1014" << "Дата калибровки:";
        QTest::newRow("TP module") << tp << "C8" << "модуль аналогового ввода ЛОРК2-T1";
        // Some blocks take their nominal values from another one. Row 204 opens block 2 and row 38
        // block 0, counted from 0, so block 0 starts with a tenth of the value there.
        QTest::newRow("TP derived nominal") << tp << "E38" << "=E204/10";
        QTest::newRow("TP derived 46П") << tp << "E619" << "=E785*46/100";
        QTest::newRow("TP derived Ni 120") << tp << "E1698" << "=E1615*1.2";
        QTest::newRow("TP base nominal") << tp << "E204" << "18.52";
        // The limits in M and N belong to the deviations in K and L, as the verdict formula of O38
        // shows; for this block they come from a side table in columns R and S.
        QTest::newRow("TP RTD allowed") << tp << "M38" << "=R36";
        QTest::newRow("TP RTD allowed value") << tp << "N38" << "=S36";
        // These limits vary with the temperature in D. At -50 the formula gives -0.007 * -50 + 1.8
        // = 2.15, the value cachedResults expects in M2030.
        QTest::newRow("TP R first point") << tp << "M2030" << "=-0.007*D2030+1.8";
        QTest::newRow("TP R later point") << tp << "M2034" << "=3.5E-07*(D2034-1300)^2+0.6";
        QTest::newRow("TP K first point") << tp << "M2445" << "=1.2E-05*(D2445+10)^2+0.3";
        QTest::newRow("TP A-1 last point") << tp << "M2876" << "=0.015*D2876-35.4";
        QTest::newRow("TP thermocouple value") << tp << "N2030" << "=S61";
        // A linear block has a single limit, taken from the last line of the side table, where S76
        // holds 0.37.
        QTest::newRow("TP linear allowed") << tp << "M3335" << "=S76";
        QTest::newRow("TP linear verdict") << tp << "O3335" << "=IF(ISNUMBER(K3335),IF(K3335<=M3335,\"Годен\",\"Негоден\"),\"\")";
        // Both deviations must be present before there is a verdict, and both must be within their
        // limits for a good one.
        QTest::newRow("TP verdict")
            << tp << "O38"
            << "=IF(AND(ISNUMBER(K38),ISNUMBER(L38)),IF(AND(K38<=M38,L38<=N38),\"Годен\",\"Негоден\"),\"\")";
        QTest::newRow("TP side A-3") << tp << "Q73" << "А-3";
        QTest::newRow("TP side last") << tp << "S76" << "0.37";
        QTest::newRow("TP overall")
            << tp << "B3355"
            << "=IF(COUNTIF(O36:O3354,\"Негоден\")>0,\"НЕГОДЕН\",IF(COUNTIF(O36:O3354,\"Годен\")>0,\"ГОДЕН\",\"\"))";
        QTest::newRow("TP unit") << tp << "E2029" << "мВ";
        QTest::newRow("TP unit RTD") << tp << "J37" << "Yij(Xi) - Xi, Ом ";
    }

    void templateCells()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, cell);
        QFETCH(QString, expected);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject &cells = TemplateProbe(kind, QStringLiteral("cells"));
        QCOMPARE(Text(cells.value(cell)), expected);
    }

    // The rows the procedures compute land on the template's own point and reading numbers.
    void rowArithmetic_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("point");
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("type");

        QTest::newRow("AI-8 first") << Kind::AnalogInput << 0 << 0 << 0 << 0 << 36 << "от 4 до 20";
        QTest::newRow("AI-8 second range") << Kind::AnalogInput << 1 << 0 << 0 << 0 << 199 << "от 0 до 20";
        // Block 3 starts at 36 + 3 * 163 = 525; input 5 adds 100, point 2 adds 8 and reading 1
        // adds 1, which makes 634. All four numbers count from 0.
        QTest::newRow("AI-8 middle") << Kind::AnalogInput << 3 << 5 << 2 << 1 << 634 << "±5";
        QTest::newRow("AI-8 last") << Kind::AnalogInput << 5 << 7 << 4 << 3 << 1010 << "от 0 до 5";
        QTest::newRow("TP first") << Kind::Thermal << 0 << 0 << 0 << 0 << 38 << "Pt 10";
        // The block starts at 38 + 5 * 83 = 453, and 2 * 20 + 3 * 4 + 1 = 53 more rows lead to
        // 506.
        QTest::newRow("TP stage 5") << Kind::Thermal << 5 << 2 << 3 << 1 << 506 << "Pt 1000";
        QTest::newRow("TP last") << Kind::Thermal << 39 << 3 << 4 << 3 << 3354 << "0-2100 Ом";
    }

    void rowArithmetic()
    {
        QFETCH(Kind, kind);
        QFETCH(int, block);
        QFETCH(int, input);
        QFETCH(int, point);
        QFETCH(int, reading);
        QFETCH(int, row);
        QFETCH(QString, type);

        const bool ai = kind == Kind::AnalogInput;
        // This part needs no reader, so the arithmetic is checked even where the comparison with
        // the template is skipped.
        QCOMPARE(ai ? ProtocolLayout::Ai8::Row(block, input, point, reading)
                    : ProtocolLayout::Thermal::Row(block, input, point, reading),
                 row);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        const QJsonObject &cells = TemplateProbe(kind, QStringLiteral("cells"));
        // Goes back from the reading to the first row of its input and of its point, where the
        // merged cells hold their values. Row 634 gives 625 and 633, so A625 must read "AI 6",
        // C633 "3" and E634 "2": the sheet counts from 1, the code from 0.
        const int inputRow = row - reading - 4 * point;
        const int pointRow = row - reading;
        QCOMPARE(Text(cells.value(QStringLiteral("A%1").arg(inputRow))), QStringLiteral("AI %1").arg(input + 1));
        QCOMPARE(Text(cells.value(QStringLiteral("B%1").arg(inputRow))), type);
        QCOMPARE(Text(cells.value(QStringLiteral("C%1").arg(pointRow))), QString::number(point + 1));
        QCOMPARE(Text(cells.value(QStringLiteral("%1%2").arg(ai ? 'E' : 'F').arg(row))), QString::number(reading + 1));
    }

    // Cached results of a filled protocol, as a viewer that does not recalculate shows them.
    void cachedResults_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QString>("expected");     // cell=value; "cell=" for an empty result

        const Kind ai = Kind::AnalogInput, tp = Kind::Thermal;
        // With nothing measured even the overall verdict has to be empty.
        QTest::newRow("AI-8 nothing measured") << ai << "" << "G36= H36= J36= B1012=";
        // The nominal value is 4, so the deviations are 0.001, 0.002, -0.001 and 0, and the
        // largest is within 0.012. Row 40 belongs to the next point, which has no reading; the
        // overall verdict does not wait for it.
        QTest::newRow("AI-8 good point")
            << ai << "F36=4.001 F37=4.002 F38=3.999 F39=4"
            << "G36=0.001 G38=-0.001 H36=0.002 I36=0.012 J36=Годен J40= B1012=ГОДЕН";
        QTest::newRow("AI-8 one reading is enough") << ai << "F38=4.0111" << "G38=0.0111 H36=0.0111 J36=Годен B1012=ГОДЕН";
        // The second point is 8, so 8.02 is off by 0.02, more than the allowed 0.012, and the
        // whole protocol fails despite the good first point.
        QTest::newRow("AI-8 bad point")
            << ai << "F36=4 F40=8.02" << "J36=Годен H40=0.02 J40=Негоден B1012=НЕГОДЕН";
        // MAX alone would give -0.016 here, which is below any positive limit, so this row guards
        // the -MIN half of the formula.
        QTest::newRow("AI-8 negative deviation counts") << ai << "F362=-10.016" << "H362=0.016 J362=Негоден";
        // The reading is stored rounded to six decimals, and the deviation is computed from the
        // rounded 4, so the two cells agree.
        QTest::newRow("AI-8 six decimals kept") << ai << "F36=4.0000004" << "F36=4 G36=0 J36=Годен";
        // The nominal pair is -200 and 18.52. The largest deviations, 0.5 and 0.08, are each held
        // against their own limit, 1.372 and 0.402.
        QTest::newRow("TP resistance thermometer")
            << tp << "G204=-199.5 H204=18.6 G205=-200.2 H205=18.5 G206=-200 H206=18.52"
            << "I204=0.5 J205=-0.02 K204=0.5 L204=0.08 M204=1.372 N204=0.402 O204=Годен B3355=ГОДЕН";
        // Without a second quantity L204 is empty, so the point gets no verdict and the overall
        // result has nothing to count.
        QTest::newRow("TP temperature without value") << tp << "G204=-200" << "I204=0 K204=0 L204= O204= B3355=";
        // The nominal temperature is -50, so the deviation is 3 against a limit of 2.15; the point
        // fails although its second deviation is 0.
        QTest::newRow("TP thermocouple by formula")
            << tp << "G2030=-47 H2030=-0.226" << "M2030=2.15 K2030=3 L2030=0 O2030=Негоден B3355=НЕГОДЕН";
        // The single reading column is enough for a verdict, since the formula of a linear block
        // does not look at L.
        QTest::newRow("TP linear block") << tp << "G3117=0.01" << "I3117=0.01 K3117=0.01 M3117=0.0228 O3117=Годен";
    }

    void cachedResults()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, readings);
        QFETCH(QString, expected);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");

        QTemporaryDir dir;
        // A separate copy, because the file is about to change and the one behind TemplateProbe
        // has to stay as generated.
        const QString path = TemplateCopy(dir, kind);
        TProtocolWorkbook book;
        QVERIFY2(book.Open(kind, path), qPrintable(book.ErrorString()));
        QVERIFY(Fill(book, readings));
        QVERIFY2(book.Save(), qPrintable(book.ErrorString()));
        book.Close();

        const QJsonObject cached = Probe(path, QStringLiteral("cached"));
        for (const QString &item : expected.split(QLatin1Char(' '))) {
            const QString cell = item.section(QLatin1Char('='), 0, 0);
            const QString want = item.section(QLatin1Char('='), 1);
            const QJsonValue v = cached.value(cell);
            bool number = false;
            const double wanted = want.toDouble(&number);
            // Differences such as 4.001 - 4 are not exact in binary, so numbers are compared with
            // a tolerance.
            if (number && v.isDouble())
                QVERIFY2(std::abs(v.toDouble() - wanted) < 1e-9, qPrintable(cell + " = " + Text(v)));
            else
                QVERIFY2(Text(v) == want, qPrintable(cell + " = " + Text(v) + ", expected " + want));
        }
    }

    void headerCells_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("serialCell");
        QTest::addColumn<QString>("versionCell");
        QTest::addColumn<QString>("dateCell");

        QTest::newRow("AI-8") << Kind::AnalogInput << "C8" << "C9" << "H1014";
        QTest::newRow("thermal") << Kind::Thermal << "C9" << "C10" << "I3357";
    }

    // Texts keep their spaces: a sheet edited through a DOM would lose a whitespace-only text.
    void headerCells()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, serialCell);
        QFETCH(QString, versionCell);
        QFETCH(QString, dateCell);
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");

        QTemporaryDir dir;
        const QString path = TemplateCopy(dir, kind);
        TProtocolWorkbook book;
        QVERIFY(book.Open(kind, path));
        int row, column;
        QVERIFY(ParseCell(serialCell, row, column));
        // The number is beyond the signed 32-bit range, which ends at 2147483647, and has to come
        // back with all its digits and no exponent.
        book.SetNumber(row, column, 4000000001.0);
        QVERIFY(ParseCell(versionCell, row, column));
        book.SetText(row, column, QStringLiteral("1.2.3.4"));
        QVERIFY(ParseCell(dateCell, row, column));
        book.SetText(row, column, QStringLiteral("15.12.2026"));
        book.SetText(5, 2, QStringLiteral("   "));          // a row the template does not hold
        // The ampersand and the angle brackets have to be escaped in the sheet's XML, and the
        // outer spaces have to survive.
        book.SetText(5000, 1, QStringLiteral(" x & <y> "));  // past the sheet's last row
        const bool ai = kind == Kind::AnalogInput;
        // The first reading of the first block: F36 for analog input, G38 for thermal.
        book.SetReading(ai ? 36 : 38, ai ? 6 : 7, 1.5);
        QVERIFY(book.Save());

        // the sheet keeps its declaration whole, and no calculation chain outlives the edit
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        // setCurrentFile returns false when the archive has no such entry.
        QVERIFY(!zip.setCurrentFile(QStringLiteral("xl/calcChain.xml")));
        QVERIFY(zip.setCurrentFile(QStringLiteral("xl/worksheets/sheet1.xml")));
        QuaZipFile sheet(&zip);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        // The declaration is 55 characters long; whatever follows it on the first line is left out
        // of the comparison.
        QCOMPARE(sheet.readLine().left(55),
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        sheet.close();
        zip.close();

        const QJsonObject cells = Probe(path, QStringLiteral("cells"));
        QCOMPARE(Text(cells.value(serialCell)), QStringLiteral("4000000001"));
        QCOMPARE(Text(cells.value(versionCell)), QStringLiteral("1.2.3.4"));
        QCOMPARE(Text(cells.value(dateCell)), QStringLiteral("15.12.2026"));
        QCOMPARE(Text(cells.value(QStringLiteral("B5"))), QStringLiteral("   "));
        QCOMPARE(Text(cells.value(QStringLiteral("A5000"))), QStringLiteral(" x & <y> "));
        // A cell that was not written must still hold the template's text.
        QCOMPARE(Text(cells.value(QStringLiteral("A1"))), ai ? QStringLiteral("000000, г. Город, ул. Улица, д. 1")
                                                             : QStringLiteral("ООО «Предприятие»"));
        // the formulas stay beside their cached results
        QVERIFY(Text(cells.value(ai ? QStringLiteral("J36") : QStringLiteral("O38"))).startsWith(u'='));
        if (ai) {   // readings keep the template's six-decimal format
            const QJsonObject formats = Probe(path, QStringLiteral("structure"), {QStringLiteral("F36")})
                                            .value(QStringLiteral("formats")).toObject();
            QCOMPARE(formats.value(QStringLiteral("F36")).toString(), QStringLiteral("0.000000"));
        }
    }

    // A protocol continued later keeps its earlier readings, and they count in the verdicts.
    void continuedProtocol()
    {
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.xlsx"));
        TProtocolWorkbook book;
        QVERIFY(book.Prepare(Kind::Thermal, path, false));
        QVERIFY(book.Open(Kind::Thermal, path));
        QVERIFY(Fill(book, QStringLiteral("G2030=-47 H2030=-0.226")));     // a failing point of stage 24
        QVERIFY(book.Save());
        book.Close();

        QVERIFY(book.Prepare(Kind::Thermal, path, true));                    // kept
        QVERIFY(book.Open(Kind::Thermal, path));
        QVERIFY(Fill(book, QStringLiteral("G204=-200 H204=18.52")));        // a good point of stage 2
        QVERIFY(book.Save());
        book.Close();
        QJsonObject cached = Probe(path, QStringLiteral("cached"));
        QCOMPARE(Text(cached.value(QStringLiteral("O204"))), QStringLiteral("Годен"));
        QCOMPARE(Text(cached.value(QStringLiteral("G2030"))), QStringLiteral("-47"));
        QCOMPARE(Text(cached.value(QStringLiteral("O2030"))), QStringLiteral("Негоден"));
        // The failure from the first session still decides the overall verdict, although the point
        // added since is good.
        QCOMPARE(Text(cached.value(QStringLiteral("B3355"))), QStringLiteral("НЕГОДЕН"));

        QVERIFY(book.Prepare(Kind::Thermal, path, false));                   // a fresh copy
        cached = Probe(path, QStringLiteral("cached"));
        // The earlier reading is gone with the replaced file, and so is the verdict that rested on
        // it.
        QCOMPARE(Text(cached.value(QStringLiteral("G2030"))), QString());
        QCOMPARE(Text(cached.value(QStringLiteral("B3355"))), QString());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<uint>("serial");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");

        QTest::newRow("analog input") << "ЛОРК2-A1 AI-8" << 1234u << QDate(2026, 12, 15)
                                      << "/docs/Поверки/ЛОРК2-A1 AI-8/Заводской №1234 15.12.2026.xlsx";
        // The serial is 2^32 - 1, the top of the unsigned 32-bit range. The date shows that day
        // and month are padded to two digits.
        QTest::newRow("largest serial") << "ЛОРК2-T2 ТС" << 4294967295u << QDate(2027, 1, 2)
                                        << "/docs/Поверки/ЛОРК2-T2 ТС/Заводской №4294967295 02.01.2027.xlsx";
        // The caption has to stay one folder name; left alone, "A/B" would make two levels.
        QTest::newRow("separators in the caption") << "A/B\\C:D" << 1u << QDate(2026, 1, 1)
                                                   << "/docs/Поверки/A_B_C_D/Заводской №1 01.01.2026.xlsx";
        // A folder named ".." would lead back to the parent, and an empty name would drop a level,
        // so both become a single underscore.
        QTest::newRow("caption climbing up") << ".." << 1u << QDate(2026, 1, 1)
                                             << "/docs/Поверки/_/Заводской №1 01.01.2026.xlsx";
        QTest::newRow("empty caption") << "" << 1u << QDate(2026, 1, 1) << "/docs/Поверки/_/Заводской №1 01.01.2026.xlsx";
    }

    void fileNames()
    {
        QFETCH(QString, caption);
        QFETCH(uint, serial);
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        QCOMPARE(TProtocolWorkbook::ProtocolFileName(QStringLiteral("/docs"), caption, serial, date), expected);
    }

    // Preparing creates the folders; a run the same day replaces the file with a fresh copy.
    void preparedFile()
    {
        QTemporaryDir dir;
        const QString path = TProtocolWorkbook::ProtocolFileName(dir.path(), QStringLiteral("ЛОРК2-A1 AI-8"), 7,
                                                                 QDate(2026, 12, 15));
        TProtocolWorkbook book;
        QVERIFY(book.Prepare(Kind::AnalogInput, path, false));
        QVERIFY(book.Open(Kind::AnalogInput, path));
        book.SetReading(36, 6, 4.5);
        QVERIFY(book.Save());
        // Taken before the file is replaced. The last check uses it to show that the saved
        // protocol differed from the template, so the equality above it means something.
        const qint64 filled = QFileInfo(path).size();
        // There is no Close in between: replacing the file has to work right after a save.
        QVERIFY(book.Prepare(Kind::AnalogInput, path, false));
        QFile resource(TProtocolWorkbook::TemplateResource(Kind::AnalogInput));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), resource.readAll());
        QVERIFY(filled != resource.size());
    }

    void failuresAreReported()
    {
        QTemporaryDir dir;
        TProtocolWorkbook book;

        // the folder cannot be made: a file stands in its place
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder part of this path is a regular file, so no folder can be made there.
        QVERIFY(!book.Prepare(Kind::AnalogInput, dir.filePath(QStringLiteral("blocker/p.xlsx")), false));
        QVERIFY(!book.ErrorString().isEmpty());

        // not a workbook
        const QString junk = dir.filePath(QStringLiteral("junk.xlsx"));
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write("not a zip");
        j.close();
        QVERIFY(!book.Open(Kind::AnalogInput, junk));
        QVERIFY(!book.ErrorString().isEmpty());
        // A failed Open must leave the book closed, and Save on a closed book must report failure.
        QVERIFY(!book.IsOpen());
        QVERIFY(!book.Save());

        // the folder disappears before the save: the save fails and says so
        QDir().mkpath(dir.filePath(QStringLiteral("gone")));
        const QString path = dir.filePath(QStringLiteral("gone/p.xlsx"));
        QVERIFY(book.Prepare(Kind::AnalogInput, path, false));
        QVERIFY(book.Open(Kind::AnalogInput, path));
        QVERIFY(QDir(dir.filePath(QStringLiteral("gone"))).removeRecursively());
        // With the folder merely removed, a save could succeed by creating it again; a file of the
        // same name rules that out.
        QFile replaced(dir.filePath(QStringLiteral("gone")));
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.close();
        book.SetReading(36, 6, 4);
        QVERIFY(!book.Save());
        // The message has to name the file that could not be written.
        QVERIFY(book.ErrorString().contains(path));

        // a protocol that cannot be replaced stays as it was
        const QString held = dir.filePath(QStringLiteral("held.xlsx"));
        // A folder already has the protocol's name, so the copy cannot take its place. Prepare
        // must fail and leave the folder there.
        QVERIFY(QDir().mkpath(held));
        QVERIFY(!book.Prepare(Kind::AnalogInput, held, false));
        QVERIFY(QFileInfo(held).isDir());
    }

    // A workbook last saved by a spreadsheet program carries a calculation chain that our edits would
    // make stale: it goes, and a full calculation on load is asked for instead.
    void calculationChainRemoved()
    {
        QTemporaryDir dir;
        const QString path = TemplateCopy(dir, Kind::AnalogInput);
        // The whole archive is held in memory, since it is written anew at the same path below.
        // The inner blocks end the life of each QuaZip object, and so close the archive, before
        // the next one opens it.
        std::vector<std::pair<QString, QByteArray>> entries;
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdUnzip));
            for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
                QuaZipFile f(&zip);
                QVERIFY(f.open(QIODevice::ReadOnly));
                entries.emplace_back(zip.getCurrentFileName(), f.readAll());
            }
        }
        // A chain belongs to the package through its content type and its relationship, so both
        // are added here, and the part itself follows after the loop. The flag for a full
        // calculation is taken out, so that finding it after Save shows that Save set it.
        for (auto &[name, data] : entries) {
            if (name == u"[Content_Types].xml")
                data.replace("</Types>", "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
                                         "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>");
            else if (name == u"xl/_rels/workbook.xml.rels")
                data.replace("</Relationships>", "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/"
                                                 "officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>"
                                                 "</Relationships>");
            else if (name == u"xl/workbook.xml")
                data.replace("fullCalcOnLoad=\"1\"", "");
        }
        entries.emplace_back(QStringLiteral("xl/calcChain.xml"),
                             "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<c r=\"G36\" i=\"1\"/></calcChain>");
        {
            QuaZip zip(path);
            // mdCreate starts an empty archive, so each entry has to be written again, in the
            // order it was read, with the chain last.
            QVERIFY(zip.open(QuaZip::mdCreate));
            for (const auto &[name, data] : entries) {
                QuaZipFile f(&zip);
                QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
                f.write(data);
            }
        }

        TProtocolWorkbook book;
        QVERIFY(book.Open(Kind::AnalogInput, path));
        book.SetReading(36, 6, 4);
        QVERIFY(book.Save());

        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(!zip.setCurrentFile(QStringLiteral("xl/calcChain.xml")));
        // Selects an entry of the archive above and returns its bytes, or an empty array if it
        // cannot be opened.
        auto read = [&zip](const QString &name) {
            zip.setCurrentFile(name);
            QuaZipFile f(&zip);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(!read(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
        QVERIFY(!read(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
        const QByteArray workbook = read(QStringLiteral("xl/workbook.xml"));
        // Exactly one: an attribute given twice would make the XML malformed.
        QCOMPARE(workbook.count("fullCalcOnLoad=\"1\""), 1);
        QVERIFY(workbook.contains("calcId=\"124519\""));
    }
};

// No widgets are used here, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(tst_ProtocolWorkbook)
#include "tst_ProtocolWorkbook.moc"
