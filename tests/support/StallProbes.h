#pragma once

// Probes for tests of things that must not stall: a TCP listener that makes a connect hang, and a
// meter of the largest gap between the ticks of a GUI timer.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// A TCP listener whose accept queue is full, so that a further connect hangs in SYN_SENT.
struct HangingListener
{
    HangingListener()
    {
        Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (Listen < 0 || bind(Listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(Listen, 0) != 0
            || getsockname(Listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
        // Backlog 0 queues one connection; the fillers take that room and are never accepted.
        for (int i = 0; i < 2; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
            Fillers.push_back(fd);
        }
    }
    ~HangingListener()
    {
        for (int fd : Fillers)
            close(fd);
        if (Listen >= 0)
            close(Listen);
    }
    // True while some socket of this process waits in SYN_SENT for the listener beyond the fillers.
    int SynSentCount() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray remote = QByteArray("0100007F:") + QByteArray::number(Port, 16).toUpper().rightJustified(4, '0');
        int count = 0;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
                ++count;
        }
        return count;
    }

    int Listen = -1;
    int Port = 0;
    std::vector<int> Fillers;
};

// Ticks a GUI timer and keeps the largest gap between two ticks that the thread did not spend
// waiting for a processor: a window blocked in a call sleeps through its gap, while on a busy machine
// a thread that is ready to run can wait long for its turn, which says nothing of the window.
struct GuiGapMeter
{
    GuiGapMeter()
    {
        Clock.start();
        LastRunQueueMs = RunQueueMs();
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 now = Clock.elapsed();
            const qint64 queued = RunQueueMs();
            Worst = std::max(Worst, now - Last - (queued - LastRunQueueMs));
            Last = now;
            LastRunQueueMs = queued;
            ++Ticks;
        });
        Timer.start(5);
    }
    // The time this thread has waited in the scheduler's run queue, from the kernel's statistics
    // (0 where the kernel keeps none, which leaves the plain gap).
    static qint64 RunQueueMs()
    {
        const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char text[96] = {};
        const ssize_t n = read(fd, text, sizeof(text) - 1);
        close(fd);
        unsigned long long running = 0, waiting = 0;
        if (n <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return 0;
        return qint64(waiting / 1000000);
    }
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 LastRunQueueMs = 0;
    qint64 Worst = 0;
    int Ticks = 0;
};
