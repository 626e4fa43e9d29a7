// Filling and saving whole verification protocols: a fresh template copy, the header, every reading,
// one save. Prints the median of the rounds in milliseconds.
//
// Usage: zv-bench-protocol [rounds, default 5]

#include "platform/ProtocolWorkbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Kind = ProtocolLayout::TemplateKind;

// Milliseconds for one protocol, or -1 on a failure.
qint64 FillOnce(Kind kind, const QString &path, int &readings)
{
    // The clock starts before the workbook object exists and is read after Close, so the figure
    // covers preparing, opening, filling, saving and closing the file.
    QElapsedTimer clock;
    clock.start();
    TProtocolWorkbook book;
    if (!book.Prepare(kind, path, false) || !book.Open(kind, path))
        return -1;
    // Reset on each call because the caller passes the same variable for every round; the count it
    // prints is that of the last round.
    readings = 0;
    if (kind == Kind::AnalogInput) {
        using namespace ProtocolLayout::Ai8;
        book.SetNumber(SerialRow, SerialColumn, 1234);
        book.SetText(VersionRow, VersionColumn, QStringLiteral("1.2.3.4"));
        book.SetText(DateRow, DateColumn, QStringLiteral("15.12.2026"));
        // The count goes up in the innermost loop header, so it ends as Blocks * Inputs * Points *
        // Readings. The 0.001 * j term keeps the readings of one point apart: j = 2 adds 0.002.
        for (int k = 0; k < Blocks; ++k)
            for (int c = 0; c < Inputs; ++c)
                for (int p = 0; p < Points; ++p)
                    for (int j = 0; j < Readings; ++j, ++readings)
                        book.SetReading(Row(k, c, p, j), ReadingColumn, Ranges[k].PointValues[p] + 0.001 * j);
    } else {
        using namespace ProtocolLayout::Thermal;
        book.SetNumber(SerialRow, SerialColumn, 1234);
        book.SetText(VersionRow, VersionColumn, QStringLiteral("1.2.3.4"));
        book.SetText(DateRow, DateColumn, QStringLiteral("15.12.2026"));
        for (int k = 0; k < Blocks; ++k)
            for (int c = 0; c < Inputs; ++c)
                for (int p = 0; p < Points; ++p)
                    for (int j = 0; j < Readings; ++j, ++readings) {
                        // Worked out once because the temperature and the value of a reading share
                        // a row; the pair counts as one reading although two cells are written.
                        const int row = Row(k, c, p, j);
                        book.SetReading(row, TemperatureColumn, BlockTable[k].PointValues[p] + 0.01 * j);
                        book.SetReading(row, ValueColumn, Nominal(k, p) + 0.001 * j);
                    }
    }
    if (!book.Save()) {
        std::fprintf(stderr, "%s\n", qPrintable(book.ErrorString()));
        return -1;
    }
    book.Close();
    return clock.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max lifts that to one round, so there is a
    // time to take the median of.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    for (Kind kind : {Kind::AnalogInput, Kind::Thermal}) {
        std::vector<qint64> times;
        int readings = 0;
        for (int i = 0; i < rounds; ++i) {
            const qint64 t = FillOnce(kind, dir.filePath(QStringLiteral("p.xlsx")), readings);
            if (t < 0)
                return 1;
            times.push_back(t);
        }
        // The median is read by position: 5 rounds give index 2, the middle one; 4 rounds also
        // give index 2, the upper of the two middle times.
        std::sort(times.begin(), times.end());
        std::printf("%s: %d readings, fill and save %lld ms (median of %d)\n",
                    kind == Kind::AnalogInput ? "analog input" : "thermal", readings,
                    static_cast<long long>(times[times.size() / 2]), rounds);
    }
    return 0;
}
