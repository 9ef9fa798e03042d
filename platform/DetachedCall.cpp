#include "platform/DetachedCall.h"

#include <QDebug>

#include <exception>
#include <system_error>
#include <thread>

namespace platform {

DetachedCall::DetachedCall(QObject& owner) : shared_(std::make_shared<Shared>())
{
    shared_->owner = &owner;
}

DetachedCall::~DetachedCall()
{
    // The owner's thread posts nothing to an owner that is going: the call's
    // thread posts under the lock, and an event posted before this is
    // deleted with the owner.
    const std::lock_guard guard(shared_->lock);
    shared_->owner = nullptr;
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
            if (done && shared->owner != nullptr)
                QMetaObject::invokeMethod(shared->owner, std::move(done), Qt::QueuedConnection);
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
