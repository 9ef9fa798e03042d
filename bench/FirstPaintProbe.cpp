// Loaded into the korvane program with LD_PRELOAD by the start-up benchmark.
// It reports the moment the first paint of a window has finished, as
// CLOCK_MONOTONIC nanoseconds in decimal on the file descriptor named by
// KORVANE_FIRST_PAINT_FD, then ends the program through its event loop.
// The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

void Report()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* fd = std::getenv("KORVANE_FIRST_PAINT_FD");
    if (!fd)
        return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    if (write(std::atoi(fd), line, size_t(length)) != length)
        std::perror("first paint report");
}

class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && target->isWidgetType()) {
            seen_ = true;
            // Runs once the whole window has been painted and flushed, which
            // happens within the event that delivered this paint.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    Report();
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};

void InstallWatcher()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FirstPaintWatcher(application));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWatcher)
