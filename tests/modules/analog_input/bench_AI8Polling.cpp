// How smooth the GUI thread stays while the analog input window polls the simulated module with
// its eight trends: a 1 ms timer on the GUI thread, the gaps between its ticks measured over the run.
//
// Usage: zv-bench-ai8-polling [seconds, default 8] [poll interval ms, default 250]
// (ZV_BENCH_HIDDEN=1 runs it with the window hidden: the same work without painting)
// Prints the largest gap, the 99th percentile and the number of monitoring refreshes. The trends
// are filled to well past their history first, so a growing history would show as a slower run.

#include "RecordingWindowServices.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/analog_input/frmPlc2AI8.h"
#include "platform/PerformanceGraph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    const int pollMs = argc > 2 ? std::max(1, atoi(argv[2])) : 250;

    SimulatedModule module;
    module.SetIdentification(0x0501, 1, 0x01000203, 0);
    module.SetRegisters(203, {1, 0, 2, 3, 4, 5, 1, 1});
    auto link = CreateLink<TModbusTcpConnection>(QByteArray("127.0.0.1"), module.Port());
    TRecordingWindowServices services;
    TformPlc2AI8 form(services);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    link->SetOnReadDone([&form](const TConnectionQueueElement &e) {
        if (form.GetDevice())
            form.GetDevice()->HandleReply(e);
    });
    link->RequestConnect();
    QElapsedTimer wait;
    wait.start();
    while (!link->IsConnected() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!link->IsConnected()) {
        std::fprintf(stderr, "no connection to the simulated module\n");
        return 1;
    }

    auto model = std::make_shared<TDevicePlc2AI8>(link, nullptr);
    form.resize(1360, 820);
    // ZV_BENCH_HIDDEN=1: the window is not shown, so the difference to a normal run is the painting.
    if (qgetenv("ZV_BENCH_HIDDEN") != "1")
        form.show();
    form.SetDevice(model);
    form.Updater->setInterval(pollMs);

    // History well past its capacity before the measurement.
    for (int k = 0; k < 3 * TPerformanceGraph::HistoryCapacity; ++k)
        model->OnMonitoring();

    // The readings move, so every refresh changes every label and trend.
    int step = 0;
    QTimer values;
    QObject::connect(&values, &QTimer::timeout, [&] {
        std::vector<uint16_t> words;
        for (int k = 0; k < 8; ++k) {
            const uint32_t bits = std::bit_cast<uint32_t>(float(10.0 + 8.0 * std::sin(step / 5.0 + k)));
            words.push_back(uint16_t(bits));
            words.push_back(uint16_t(bits >> 16));
        }
        module.SetRegisters(11, words);
        module.SetRegisters(43, words);
        ++step;
    });
    values.start(50);

    int refreshes = 0;
    double longestRefresh = 0;
    model->OnMonitoring = [&form, &refreshes, &longestRefresh] {
        ++refreshes;
        QElapsedTimer spent;
        spent.start();
        form.UpdateMonitoringView();
        longestRefresh = std::max(longestRefresh, double(spent.nsecsElapsed()) / 1e6);
    };

    std::vector<double> gaps;
    gaps.reserve(size_t(seconds) * 1200);
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    qint64 last = -1;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back(double(now - last) / 1e6);
        last = now;
        if (now >= qint64(seconds) * 1000000000LL)
            app.quit();
    });
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    clock.start();
    const double cpuBefore = threadCpuMs();
    tick.start(1);
    app.exec();
    const double cpuSpent = threadCpuMs() - cpuBefore;

    std::sort(gaps.begin(), gaps.end());
    const double largest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[size_t(double(gaps.size() - 1) * 0.99)];
    std::printf("GUI-thread 1 ms timer over %d s of polling every %d ms: %zu ticks, %d refreshes\n", seconds, pollMs,
                gaps.size(), refreshes);
    std::printf("largest gap %.2f ms, 99th percentile %.2f ms; longest refresh (without painting) %.2f ms\n", largest,
                p99, longestRefresh);
    // Load on a shared machine stretches the gaps; the GUI thread's own CPU time does not depend on it.
    std::printf("GUI-thread CPU time %.0f ms in all, %.2f ms per refresh cycle (timer ticks included)\n", cpuSpent,
                refreshes ? cpuSpent / refreshes : 0.0);
    form.Updater->stop();
    return 0;
}
