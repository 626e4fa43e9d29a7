#pragma once

// The processor time the calling thread has used, in milliseconds. A bound on how much work a step
// takes (a hostile file refused quickly, not parsed for minutes) holds on this clock however busy the
// machine is; a wall-clock bound beside it, far longer, still catches a step that waits.

#include <QtGlobal>

#include <ctime>

inline qint64 ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
