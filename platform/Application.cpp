#include "platform/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>

namespace platform {

namespace {

ErrorDisplay& CurrentErrorDisplay()
{
    static ErrorDisplay display;
    return display;
}

void ShowMessageBox(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Korvane"), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

}  // namespace

std::string ErrorDisplayText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void SetErrorDisplay(ErrorDisplay display) { CurrentErrorDisplay() = std::move(display); }

void ShowException(const std::exception& error) noexcept
{
    // A box's own event loop runs other handlers; an error in one of those
    // must not open a box inside the box, and so on without end.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        const std::string text = ErrorDisplayText(error.what());
        if (CurrentErrorDisplay())
            CurrentErrorDisplay()(text);
        else
            ShowMessageBox(text);
    } catch (...) {
        // Nothing is left to report with.
    }
    showing = false;
}

// ---- Posted messages -----------------------------------------------------------

const QEvent::Type TMessageEvent::EventType = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Slots for queued messages. A slot is taken by the posting thread and given
// back by the window thread once Qt has delivered and deleted the event.
struct MessagePool {
    alignas(TMessageEvent) std::byte storage[TMessageEvent::QueueLimit][sizeof(TMessageEvent)];
    std::array<std::atomic<bool>, TMessageEvent::QueueLimit> used{};
    std::atomic<size_t> next{0};
};

MessagePool& Pool()
{
    static MessagePool pool;
    return pool;
}

}  // namespace

TMessageEvent::~TMessageEvent() = default;

void* TMessageEvent::operator new(size_t size) noexcept
{
    if (size > sizeof(TMessageEvent))
        return nullptr;
    MessagePool& pool = Pool();
    const size_t start = pool.next.load(std::memory_order_relaxed);
    for (size_t step = 0; step < QueueLimit; ++step) {
        const size_t slot = (start + step) % QueueLimit;
        bool expected = false;
        if (pool.used[slot].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            pool.next.store((slot + 1) % QueueLimit, std::memory_order_relaxed);
            return pool.storage[slot];
        }
    }
    return nullptr;
}

void TMessageEvent::operator delete(void* storage) noexcept
{
    if (!storage)
        return;
    MessagePool& pool = Pool();
    const size_t slot = size_t(static_cast<std::byte*>(storage) - &pool.storage[0][0]) / sizeof(TMessageEvent);
    pool.used[slot].store(false, std::memory_order_release);
}

bool PostMessage(QObject* window, uint32_t message) noexcept
{
    if (!window)
        return false;
    auto* event = new TMessageEvent(message);
    if (!event)
        return false;
    QCoreApplication::postEvent(window, event);
    return true;
}

// ---- Operating-system services -----------------------------------------------

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace platform
