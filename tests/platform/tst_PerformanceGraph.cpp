// The strip graph: its scale after each step, its bounded history, and that it paints.
#include "platform/PerformanceGraph.h"

#include <QImage>
#include <QTest>

// Feeds a TPerformanceGraph with DataPoint, closes each step with Update, then checks Scale,
// History and Steps, or the pixels the widget renders. Each test builds its own graph, so no state
// passes between them. The scale is expected in whole multiples of 100, at least 100 and just
// large enough for the highest point still in the history.
class TestPerformanceGraph : public QObject
{
    Q_OBJECT

private slots:
    void scaleFollowsHistory_data()
    {
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<int>("scale");
        QTest::newRow("zeros") << QList<int>{0, 0} << 100;
        QTest::newRow("one point above 0") << QList<int>{0, 1, 0} << 100;
        QTest::newRow("full") << QList<int>{100} << 100;
        // One above 100 needs a second hundred, hence 200, while exactly 100 still fits the first.
        QTest::newRow("beyond") << QList<int>{101} << 200;
    }

    void scaleFollowsHistory()
    {
        QFETCH(QList<int>, points);
        QFETCH(int, scale);
        TPerformanceGraph graph;
        graph.Gradient = 100;
        for (int p : points) {
            graph.DataPoint(255, p);
            graph.Update();
        }
        QCOMPARE(graph.Scale(), scale);
        QCOMPARE(graph.History(), std::vector<int>(points.begin(), points.end()));
    }

    void historyIsBounded()
    {
        TPerformanceGraph graph;
        graph.resize(270, 76);
        for (int k = 0; k < 3 * TPerformanceGraph::HistoryCapacity + 5; ++k) {
            graph.DataPoint(255, k % 101);
            graph.Update();
        }
        const std::vector<int> history = graph.History();
        QCOMPARE(int(history.size()), TPerformanceGraph::HistoryCapacity);
        // The last step has k = 3 * HistoryCapacity + 4; the oldest one kept is HistoryCapacity -
        // 1 steps earlier, k = 2 * HistoryCapacity + 5.
        QCOMPARE(history.back(), (3 * TPerformanceGraph::HistoryCapacity + 4) % 101);
        QCOMPARE(history.front(), (2 * TPerformanceGraph::HistoryCapacity + 5) % 101);
        // Steps counts the updates whose points have left the history as well.
        QCOMPARE(graph.Steps(), uint64_t(3 * TPerformanceGraph::HistoryCapacity + 5));
    }

    // The scale follows the history only: once a peak has left it, the scale comes down again.
    void scaleForgetsAPeakThatLeft()
    {
        TPerformanceGraph graph;
        graph.DataPoint(255, 150);
        graph.Update();
        for (int k = 0; k < TPerformanceGraph::HistoryCapacity - 1; ++k) {
            graph.DataPoint(255, 50);
            graph.Update();
        }
        // The peak is now the oldest point of a full history, so 150 still asks for 200; the next
        // step pushes it out.
        QCOMPARE(graph.Scale(), 200);
        graph.DataPoint(255, 50);
        graph.Update();
        QCOMPARE(graph.Scale(), 100);
    }

    void stepWithoutPointRepeatsTheLast()
    {
        TPerformanceGraph graph;
        graph.DataPoint(255, 40);
        graph.Update();
        graph.Update();
        QCOMPARE(graph.History(), (std::vector<int>{40, 40}));
    }

    void paintsTheLineInItsColour()
    {
        TPerformanceGraph graph;
        graph.resize(100, 50);
        for (int k = 0; k < 30; ++k) {
            graph.DataPoint(0x0000FF, 50);   // 0x00BBGGRR: red
            graph.Update();
        }
        QImage image(graph.size(), QImage::Format_RGB32);
        graph.render(&image);
        const QRgb red = qRgb(255, 0, 0);
        int redPixels = 0;
        // With 50 on a scale of 100 the line runs at half of the 50-pixel height, so the rows 20
        // to 29 around the middle catch it.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 20; y < 30; ++y)
                redPixels += image.pixel(x, y) == red;
        QVERIFY(redPixels > 50);
    }
};

QTEST_MAIN(TestPerformanceGraph)
#include "tst_PerformanceGraph.moc"
