#pragma once

// An instrument on the far end of a socat pty pair: a thread that reads what the driver sends, cuts
// it into requests and answers each one as the test scripted.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TSerialPeer
{
public:
    // Takes one complete request off the front of pending (or nullopt while it is incomplete).
    using Splitter = std::function<std::optional<QByteArray>(QByteArray &pending)>;
    // The bytes to answer a request with; empty: stay silent.
    using Responder = std::function<QByteArray(const QByteArray &request)>;

    TSerialPeer(const QString &path, Splitter split, Responder respond)
        : FSplit(std::move(split)), FRespond(std::move(respond))
    {
        FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd >= 0)
            FThread = std::thread([this] { Run(); });
    }
    ~TSerialPeer()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    bool IsValid() const { return FFd >= 0; }

    void SetResponder(Responder respond)
    {
        std::lock_guard lock(FMutex);
        FRespond = std::move(respond);
    }
    std::vector<QByteArray> Requests() const
    {
        std::lock_guard lock(FMutex);
        return FRequests;
    }
    void ClearRequests()
    {
        std::lock_guard lock(FMutex);
        FRequests.clear();
    }

private:
    void Run()
    {
        QByteArray pending;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, n);
            while (auto request = FSplit(pending)) {
                QByteArray reply;
                {
                    std::lock_guard lock(FMutex);
                    FRequests.push_back(*request);
                    reply = FRespond ? FRespond(*request) : QByteArray();
                }
                if (!reply.isEmpty())
                    [[maybe_unused]] auto written = ::write(FFd, reply.constData(), size_t(reply.size()));
            }
        }
    }

    int FFd = -1;
    Splitter FSplit;
    Responder FRespond;
    mutable std::mutex FMutex;
    std::vector<QByteArray> FRequests;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
