#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <vector>

// A scrolling strip graph: each Update advances the graph one step and draws the points given since
// the last step. The history is a ring of HistoryCapacity steps (enough for a wide screen), so the
// cost of a step and of a repaint never grows with the running time. After each step the scale is
// the largest point in the history rounded up to a multiple of Gradient (at least Gradient).
class TPerformanceGraph : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HistoryCapacity = 512;

    explicit TPerformanceGraph(QWidget *parent = nullptr);

    QColor ForeColor{89, 89, 89};   // grid
    int GridSize = 11;              // pixels between grid lines
    int StepSize = 7;               // pixels per step
    int Gradient = 100;

    // A point for the next step, in the colour 0x00BBGGRR.
    void DataPoint(uint32_t color, int value);
    // Advances one step and schedules a repaint.
    void Update();
    void SetScale(int scale);
    int Scale() const { return FScale; }

    // The points of the history, oldest first, and the number of steps taken so far.
    std::vector<int> History() const;
    uint64_t Steps() const { return FSteps; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct TPoint
    {
        int Value = 0;
        QRgb Color = 0;
    };
    std::vector<TPoint> FRing;      // HistoryCapacity entries once full
    size_t FHead = 0;               // index of the oldest entry once the ring is full
    bool FHavePending = false;
    TPoint FPending;
    int FLargest = 0;
    int FScale = 0;
    uint64_t FSteps = 0;
};
