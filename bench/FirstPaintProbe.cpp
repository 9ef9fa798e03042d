// Loaded into the korvane program with LD_PRELOAD by the start-up benchmark.
// It reports the moment the first paint of a window has finished, as
// CLOCK_MONOTONIC nanoseconds in decimal on the file descriptor named by
// KORVANE_FIRST_PAINT_FD, then ends the program through its event loop.
// The program itself is not changed.
#include "bench/Clocks.h"
#include "bench/FirstPaintHook.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Report()
{
    const int64_t now = bench::ClockNanoseconds();
    const char* fd = std::getenv("KORVANE_FIRST_PAINT_FD");
    if (!fd)
        return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", (long long)now);
    if (write(std::atoi(fd), line, size_t(length)) != length)
        std::perror("first paint report");
}

void InstallWatcher()
{
    new bench::FirstPaintHook(QCoreApplication::instance(), [] {
        Report();
        QCoreApplication::exit(0);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWatcher)
