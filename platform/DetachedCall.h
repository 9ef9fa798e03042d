// A call that may hang (a file system that stopped answering) run on a
// thread of its own, never waited for: the window thread goes on, and the
// call's result comes back to the owner's thread queued, as a function to
// run there. One call at a time: a start while the last one still runs is
// refused, so a hung call holds one thread, never more. The owner's end
// forgets the call: a result that comes later is dropped, and nothing waits
// for a thread that may never return.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class DetachedCall {
public:
    // Runs on the call's thread; what it returns runs on the owner's.
    using Work = std::function<std::function<void()>()>;

    // Made and ended on the owner's thread.
    DetachedCall();
    ~DetachedCall();
    DetachedCall(const DetachedCall&) = delete;
    DetachedCall& operator=(const DetachedCall&) = delete;

    // False, and `work` dropped, while the last call still runs or when no
    // thread can be made.
    bool Start(Work work);

private:
    class Receiver;

    // Shared with the call's thread, which may outlive this object. The
    // result crosses threads here, under `lock`, not inside the event that
    // wakes the owner's thread: Qt's own locks order that event, and a
    // ThreadSanitizer build cannot see them.
    struct Shared {
        // Guards what follows: the owner's thread and the call's.
        std::mutex lock;
        Receiver* receiver = nullptr;  // none once the owner has gone
        bool running = false;
        std::function<void()> done;    // the result, until the owner's thread takes it
    };
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Receiver> receiver_;
};

}  // namespace platform
