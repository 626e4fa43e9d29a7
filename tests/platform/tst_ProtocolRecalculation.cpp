// The cached results of filled verification protocols equal a spreadsheet program's own
// recalculation (LibreOffice, skipped where it is not installed). Apart from the quick workbook
// tests: a LibreOffice start with a new profile takes minutes on a busy machine, so both kinds are
// converted in one start, under a time limit of their own.

#include "XlsxProbe.h"

#include "platform/ProtocolWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <map>
#include <optional>

using Kind = ProtocolLayout::TemplateKind;

class tst_ProtocolRecalculation : public QObject
{
    Q_OBJECT

    // A template copy of the kind with the first input of every block filled, each reading off by a
    // share of the allowed error: well within, near the limit, just past it.
    static bool FillProtocol(Kind kind, const QString &path)
    {
        TProtocolWorkbook book;
        if (!book.Prepare(kind, path, false)) {
            qWarning() << book.ErrorString();
            return false;
        }
        if (!book.Open(kind, path))
            return false;
        const bool ai = kind == Kind::AnalogInput;
        std::map<std::pair<int, int>, double> allowed;
        for (const auto &cell : ProtocolLayout::FormulaCells(kind, [](int, int) { return std::nullopt; }))
            if (const double *v = std::get_if<double>(&cell.Value))
                allowed[{cell.Row, cell.Column}] = *v;
        const double shares[] = {0.3, -0.9, 0.999, -1.05, 1.2};
        for (int k = 0; k < (ai ? 6 : 40); ++k)
            for (int p = 0; p < 5; ++p)
                for (int j = 0; j < 4; ++j) {
                    const double share = shares[(k + p + j) % 5] * (j == 0 ? 1 : 0.5);
                    if (ai) {
                        const int row = ProtocolLayout::Ai8::Row(k, 0, p, j);
                        book.SetReading(row, 6, ProtocolLayout::Ai8::Ranges[k].PointValues[p]
                                                    + share * ProtocolLayout::Ai8::Ranges[k].Allowed);
                    } else {
                        const int row = ProtocolLayout::Thermal::Row(k, 0, p, j);
                        const int first = row - j;
                        book.SetReading(row, 7, ProtocolLayout::Thermal::BlockTable[k].PointValues[p]
                                                    + share * allowed[{first, 13}]);
                        if (k < 37)
                            book.SetReading(row, 8, ProtocolLayout::Thermal::Nominal(k, p)
                                                        + shares[(k + p) % 5] * allowed[{first, 14}]);
                    }
                }
        return book.Save();
    }

private slots:
    // Our cached results equal a spreadsheet program's own recalculation.
    void cachedResultsMatchRecalculation()
    {
        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            QSKIP("LibreOffice is not installed");
        if (!HaveOpenpyxl())
            QSKIP("python3-openpyxl is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::pair<Kind, QString> protocols[] = {{Kind::AnalogInput, dir.filePath(QStringLiteral("ai8.xlsx"))},
                                                      {Kind::Thermal, dir.filePath(QStringLiteral("tp.xlsx"))}};
        for (const auto &[kind, path] : protocols)
            QVERIFY2(FillProtocol(kind, path), qPrintable(path));

        const QString out = dir.filePath(QStringLiteral("out"));
        // a profile of its own that recalculates every formula on load, whatever the file caches
        const QString profile = dir.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkpath(profile + QStringLiteral("/user")));
        QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">"
                       "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\">"
                       "<prop oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop>"
                       "</item></oor:items>\n");
        settings.close();
        QProcess p;
        QStringList arguments{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                              QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                              QStringLiteral("--outdir"), out};
        for (const auto &protocol : protocols)
            arguments << protocol.second;
        p.start(office, arguments);
        // Seconds when the machine is idle, minutes beside a loaded one; the test's own limit is longer.
        QVERIFY(p.waitForFinished(1200000));

        for (const auto &[kind, path] : protocols) {
            const QJsonObject ours = Probe(path, QStringLiteral("cached"));
            const QJsonObject theirs = Probe(QDir(out).filePath(QFileInfo(path).fileName()), QStringLiteral("cached"));
            QVERIFY2(!theirs.isEmpty(), qPrintable(path));
            for (const auto &cell : ProtocolLayout::FormulaCells(kind, [](int, int) { return std::nullopt; })) {
                const QString name = QString::fromStdString(ProtocolLayout::CellName(cell.Row, cell.Column));
                const QJsonValue a = ours.value(name), b = theirs.value(name);
                if (a.isDouble() && b.isDouble())
                    QVERIFY2(std::abs(a.toDouble() - b.toDouble()) < 1e-9, qPrintable(name));
                else
                    QVERIFY2(Text(a) == Text(b), qPrintable(name + ": " + Text(a) + " / " + Text(b)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_ProtocolRecalculation)
#include "tst_ProtocolRecalculation.moc"
