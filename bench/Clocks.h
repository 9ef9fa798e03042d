// Clocks in nanoseconds, for the benchmarks and the probes they preload.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <ctime>

namespace bench {

inline int64_t ClockNanoseconds(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of every thread of this process, those that have ended included.
inline int64_t ProcessCpuNanoseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

}  // namespace bench
