// Read commands per second through the link (UpdateRate 0) against the simulated module, next to a
// plain libmodbus client loop against the same server in the same run.
//
// Usage: zv-bench-link [rounds, default 20]  (each round: 200 ms plain, then 200 ms through the link;
// the medians are compared, so that a busy machine disturbs both alike; ZV_BENCH_VERBOSE=1 prints every
// round)

#include "SimulatedModule.h"

#include "link/AutonomousConnection.h"
#include "link/ModbusTcpConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <modbus/modbus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Registers = 8;

double PlainLoop(int port, int milliseconds)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "plain client could not connect\n");
        if (ctx)
            modbus_free(ctx);
        return 0;
    }
    uint16_t words[Registers];
    long done = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (modbus_read_registers(ctx, 0, Registers, words) == Registers)
            ++done;
    }
    const double rate = done * 1000.0 / double(clock.elapsed());
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

// One read in flight, as in the plain loop: every read event enqueues the next read.
double ThroughLink(std::shared_ptr<TConnectionInterface> link, int milliseconds)
{
    link->UpdateRate = 0;
    TConnectionInterface *raw = link.get();
    long done = 0;
    bool measuring = false;
    QElapsedTimer clock;
    QEventLoop loop;
    link->SetOnConnect([&] {
        measuring = true;
        clock.start();
        raw->ReadRegisters(0, Registers);
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    });
    link->SetOnReadDone([&](const TConnectionQueueElement &) {
        if (!measuring)
            return;
        ++done;
        raw->ReadRegisters(0, Registers);
    });
    link->SetOnError([&](int code, const TConnectionQueueElement &) {
        std::fprintf(stderr, "link error %d\n", code);
        loop.quit();
    });
    link->RequestConnect();
    loop.exec();
    measuring = false;
    const double rate = clock.isValid() ? done * 1000.0 / double(clock.elapsed()) : 0;
    link.reset();
    return rate;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int roundMs = 200;

    SimulatedModule module;
    if (!module.IsRunning()) {
        std::fprintf(stderr, "the simulated module did not start\n");
        return 1;
    }

    std::vector<double> plain, linked, offline;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(PlainLoop(module.Port(), roundMs));
        linked.push_back(ThroughLink(CreateLink<TModbusTcpConnection>("127.0.0.1", module.Port()), roundMs));
        offline.push_back(ThroughLink(CreateLink<TAutonomousConnection>(uint16_t(0x0301)), roundMs / 5));
    }
    if (getenv("ZV_BENCH_VERBOSE"))
        for (size_t i = 0; i < plain.size(); ++i)
            std::printf("round %zu: plain %.0f, link %.0f, offline %.0f\n", i, plain[i], linked[i], offline[i]);
    const double p = Median(plain);
    const double l = Median(linked);
    std::printf("plain libmodbus loop:   %9.0f reads/s\n", p);
    std::printf("TConnectionInterface:   %9.0f reads/s\n", l);
    std::printf("ratio link/plain:       %9.1f %%\n", p > 0 ? 100.0 * l / p : 0.0);
    // the link's own cost per command, with no transport behind it
    std::printf("offline link:           %9.0f reads/s\n", Median(offline));
    return 0;
}
