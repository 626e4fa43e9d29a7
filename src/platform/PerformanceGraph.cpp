/*
 * Draws a history of values as a coloured line over a grid. DataPoint only stores a pending point;
 * Update moves it into a fixed-size ring, refits the scale and requests a repaint, so DataPoint
 * must come before the Update that should show it. Painting and History read the ring from its
 * oldest entry, at FHead.
 */
#include "platform/PerformanceGraph.h"

#include <QPainter>

#include <algorithm>

TPerformanceGraph::TPerformanceGraph(QWidget *parent)
    : QWidget(parent)
{
    FRing.reserve(HistoryCapacity);
    // Qt skips clearing the background with this attribute, so paintEvent must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(80, 40);
}

// A second call before Update replaces the first.
void TPerformanceGraph::DataPoint(uint32_t color, int value)
{
    // 0x00BBGGRR
    FPending = {value, qRgb(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF))};
    FHavePending = true;
}

void TPerformanceGraph::Update()
{
    // A step without a point repeats the last one (a gap would read as a drop to zero).
    TPoint point = FPending;
    if (!FHavePending && !FRing.empty())
        point = FRing[(FHead + FRing.size() - 1) % FRing.size()];
    FHavePending = false;
    bool evictedLargest = false;
    if (FRing.size() < HistoryCapacity) {
        FRing.push_back(point);
    } else {
        // Read before the overwrite: in a full ring, FHead is the oldest point, the one being
        // dropped.
        evictedLargest = FRing[FHead].Value == FLargest;
        FRing[FHead] = point;
        FHead = (FHead + 1) % FRing.size();
    }
    ++FSteps;

    // The largest point is kept as the history moves; only losing it costs a scan of the ring.
    if (FRing.size() == 1 || point.Value >= FLargest) {
        FLargest = point.Value;
    } else if (evictedLargest) {
        FLargest = FRing.front().Value;
        for (const TPoint &p : FRing)
            FLargest = std::max(FLargest, p.Value);
    }
    const int largest = std::max(0, FLargest);
    const int gradient = std::max(1, Gradient);
    // Rounded up to a multiple of the gradient: with 50, a largest value of 101 gives (101 + 49) /
    // 50 * 50 = 150, and 0 gives 50.
    FScale = std::max(gradient, (largest + gradient - 1) / gradient * gradient);
    update();
}

// Lasts until the next Update, which recomputes the scale.
void TPerformanceGraph::SetScale(int scale)
{
    FScale = scale;
    update();
}

std::vector<int> TPerformanceGraph::History() const
{
    std::vector<int> values;
    values.reserve(FRing.size());
    for (size_t k = 0; k < FRing.size(); ++k)
        values.push_back(FRing[(FHead + k) % FRing.size()].Value);
    return values;
}

void TPerformanceGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const int w = width();
    const int h = height();
    const int step = std::max(1, StepSize);
    const int grid = std::max(2, GridSize);

    // The grid scrolls with the steps.
    painter.setPen(ForeColor);
    const int shift = static_cast<int>((FSteps * static_cast<uint64_t>(step)) % static_cast<uint64_t>(grid));
    for (int x = w - 1 - (grid - shift) % grid; x >= 0; x -= grid)
        painter.drawLine(x, 0, x, h - 1);
    for (int y = h - 1; y >= 0; y -= grid)
        painter.drawLine(0, y, w - 1, y);

    if (FRing.empty() || FScale <= 0)
        return;
    // Only the steps that fit the width are drawn: newest at the right edge.
    const size_t visible = std::min(FRing.size(), static_cast<size_t>(w / step + 2));
    // The two extra points carry the line past the left edge: width 100 and step 3 allow 35
    // points, the oldest at x = 99 - 34 * 3 = -3.
    const size_t first = FRing.size() - visible;
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPointF previous;
    for (size_t k = 0; k < visible; ++k) {
        const TPoint &p = FRing[(FHead + first + k) % FRing.size()];
        const double x = w - 1 - static_cast<double>(visible - 1 - k) * step;
        // Values outside 0..FScale are drawn on the nearest edge.
        const double y = (h - 1) - static_cast<double>(std::clamp(p.Value, 0, FScale)) * (h - 1) / FScale;
        const QPointF here(x, y);
        if (k > 0) {
            painter.setPen(QPen(QColor(p.Color), 1));
            painter.drawLine(previous, here);
        }
        previous = here;
    }
}
