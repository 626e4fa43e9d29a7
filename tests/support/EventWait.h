#pragma once

// Waiting for a condition with a deadline while the event loop runs and wakes for every event.
// QTest::qWaitFor and the QTRY_* macros sleep 10 ms between two passes of the event loop; a link's
// reply, a procedure's tick or a bench packet that comes meanwhile waits for the sleep to end, so a
// procedure that needs thousands of them spends most of its time asleep. Use these for waits that
// span a procedure run; they fail exactly where QTRY_* would.
//
//   ZV_TRY_VERIFY_WITH_TIMEOUT(Ended(), 60000);
//   QVERIFY(WaitFor([&] { return !Run()->Running(); }, 60000));

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>

#include <algorithm>

// True as soon as predicate holds; false when it still does not after timeoutMs, or once the test
// has failed meanwhile (as QTRY_* stop). The predicate is looked at every few milliseconds; events
// are served as they come.
template <class Predicate>
[[nodiscard]] bool WaitFor(Predicate predicate, int timeoutMs)
{
    constexpr qint64 LookMs = 10;
    const QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired() || (QTest::runningTest() && QTest::currentTestFailed()))
            return predicate();
        QEventLoop loop;
        QTimer::singleShot(int(std::clamp<qint64>(deadline.remainingTime(), 0, LookMs)), &loop, &QEventLoop::quit);
        loop.exec();
        // As QTest::qWaitFor: objects deleted later from this level go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// True as soon as predicate holds; false once progress() has returned the same text for stallMs
// (and then a warning says where it stood), or once the test has failed meanwhile.
template <class Predicate, class Progress>
[[nodiscard]] bool WaitWhileMoving(Predicate predicate, Progress progress, int stallMs)
{
    QString seen = progress();
    QDeadlineTimer still(stallMs);
    while (!WaitFor(predicate, int(std::min<qint64>(still.remainingTime(), 1000)))) {
        if (QTest::runningTest() && QTest::currentTestFailed())
            return false;
        QString now = progress();
        if (now != seen) {
            seen = std::move(now);
            still.setRemainingTime(stallMs);
        } else if (still.hasExpired()) {
            if (predicate())
                return true;
            qWarning("nothing moved for %d ms; it stands at: %s", stallMs, qPrintable(seen));
            return false;
        }
    }
    return true;
}

#define ZV_TRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                                 \
    do {                                                                                                   \
        (void)WaitFor([&] { return bool(expr); }, timeout);                                                \
        QVERIFY2(expr, message);                                                                           \
    } while (false)

#define ZV_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                           \
    ZV_TRY_VERIFY2_WITH_TIMEOUT(expr, "still false after " #timeout " ms", timeout)

#define ZV_TRY_VERIFY(expr) ZV_TRY_VERIFY_WITH_TIMEOUT(expr, 20000)

// For a whole procedure run, whose length depends on the machine: fails only once `progress`, a text,
// has stood still for stallMs, and says where it stood. The progress is the run's own (its state and
// log lines: MainWindowFixture::RunProgress), never something that moves beside a stuck run, such as
// the requests the simulated module serves to the window's poll.
#define ZV_TRY_VERIFY_WHILE_MOVING(expr, progress, stallMs)                                                  \
    do {                                                                                                   \
        (void)WaitWhileMoving([&] { return bool(expr); }, [&]() -> QString { return (progress); }, stallMs); \
        QVERIFY2(expr, qPrintable(QStringLiteral("still false, and nothing moved for " #stallMs " ms; it stands at: ") \
                                  + (progress)));                                                          \
    } while (false)

#define ZV_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                              \
    do {                                                                                                   \
        (void)WaitFor([&] { return (actual) == (expected); }, timeout);                                    \
        QCOMPARE(actual, expected);                                                                        \
    } while (false)
