#include "platform/DetachedCall.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include <exception>
#include <system_error>
#include <thread>

namespace platform {

namespace {

const QEvent::Type ResultEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Lives on the owner's thread; an event to it says that a result is waiting.
class DetachedCall::Receiver : public QObject {
public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    bool event(QEvent* event) override
    {
        // The lock comes before the event is read: the call's thread made
        // the event under it.
        std::function<void()> done;
        {
            const std::lock_guard guard(shared_->lock);
            if (event->type() == ResultEvent) {
                done = std::move(shared_->done);
                shared_->done = nullptr;
            }
        }
        if (!done)
            return QObject::event(event);
        done();
        return true;
    }

private:
    std::shared_ptr<Shared> shared_;
};

DetachedCall::DetachedCall()
    : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<Receiver>(shared_))
{
    shared_->receiver = receiver_.get();
}

DetachedCall::~DetachedCall()
{
    // The call's thread posts under the lock, so after this it posts
    // nothing; an event posted before goes with the receiver.
    const std::lock_guard guard(shared_->lock);
    shared_->receiver = nullptr;
    shared_->done = nullptr;
}

bool DetachedCall::Start(Work work)
{
    {
        const std::lock_guard guard(shared_->lock);
        if (shared_->running)
            return false;
        shared_->running = true;
    }
    try {
        std::thread([shared = shared_, work = std::move(work)] {
            std::function<void()> done;
            try {
                done = work();
            } catch (const std::exception& error) {
                qWarning().noquote() << "Korvane: a call off the window thread failed:" << error.what();
            }
            const std::lock_guard guard(shared->lock);
            shared->running = false;
            if (done && shared->receiver != nullptr) {
                shared->done = std::move(done);
                QCoreApplication::postEvent(shared->receiver, new QEvent(ResultEvent));
            }
        }).detach();
    } catch (const std::system_error& error) {
        qWarning().noquote() << "Korvane: no thread for a call off the window thread:" << error.what();
        const std::lock_guard guard(shared_->lock);
        shared_->running = false;
        return false;
    }
    return true;
}

}  // namespace platform
