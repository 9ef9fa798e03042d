/*
 * Brings up the main form under test and drives its events by hand, so that a test decides when
 * queued work reaches the window thread.
 */
#include "support/FormFixture.h"

#include "platform/PooledEvent.h"

#include <QCoreApplication>
#include <QListWidget>

#include <atomic>
#include <thread>

void FormFixture::CreateForm()
{
    Form = std::make_unique<TMainForm>();
    Form->show();
    QCoreApplication::processEvents();
    veldox_sim::ClearTrace();
}

std::vector<std::string> FormFixture::Log(int from) const { return LogLines(*Form->LogList, from); }

void FormFixture::DeliverMessages()
{
    QCoreApplication::sendPostedEvents(Form->MainPaint, platform::PooledEvent::EventType);
}

uint32_t FormFixture::StepBlocksWhileDrawing(uint32_t blocks, const std::function<void()>& eachTurn)
{
    // The release store pairs with the acquire load below; `delivered` is read only after the
    // join, so it needs no atomic of its own.
    std::atomic<bool> done{false};
    uint32_t delivered = 0;
    std::thread acquisition([&] {
        delivered = veldox_sim::StepBlocks(0, blocks);
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents();
        if (eachTurn)
            eachTurn();
    }
    acquisition.join();
    return delivered;
}
