// For the probes preloaded into a program: runs an action once, from the
// event loop, after the first paint event that any widget receives (by then
// the whole window has been painted and flushed, within the same event).
#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace bench {

class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QObject* application, std::function<void()> action)
        : QObject(application), action_(std::move(action))
    {
        application->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (action_ && event->type() == QEvent::Paint && target->isWidgetType())
            QMetaObject::invokeMethod(this, std::exchange(action_, nullptr), Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace bench
