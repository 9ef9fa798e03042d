// The library object: power-on state of the boards, device indexes, and
// stopping streams (marking them, waiting until they can call back no more,
// joining their threads).
#include "library.h"

#include "veldox_results.h"

#include <algorithm>

namespace veldox_sim::internal {

Library& Lib()
{
    static Library library;
    return library;
}

namespace {
// The environment takes effect when the library is loaded, not at its first call.
[[maybe_unused]] const bool kLoadedAtStart = (Lib(), true);

// A stream that can call back no more: its thread has left its loop (real
// time), or it is stopped and no thread is stepping it (virtual time).
bool Finished(const Stream& s)
{
    return s.virtualTime ? s.stop && s.deliverer == std::thread::id() : s.threadDone;
}
}  // namespace

Library::~Library()
{
    Lock lk(mu);
    DetachAll(0);
    WaitQuiet(lk, 0, kMaxBoards);
    for (const auto& s : streams) {
        if (s->thread.joinable()) s->thread.detach();  // only when the process exits from a callback
    }
}

void Library::PowerOnLocked()
{
    Settings settings = ReadSettings();
    seed = settings.seed;
    boardCount = settings.boardCount;
    selfTest = settings.selfTest;
    overflowAfter = settings.overflowAfter;
    unplugAfter = settings.unplugAfter;
    forced = std::move(settings.forced);
    trace.UseFile(settings.tracePath);
    replay = std::move(settings.replay);
    trace.Clear();
    configSizeWriteBack = 0;
    virtualClock = false;
    blockSizeSource.reset();
    for (uint32_t i = 0; i < kMaxBoards; ++i) {
        boards[i].index = i;
        PowerOnBoard(boards[i]);
        boards[i].calsLoaded.clear();
    }
}

void Library::PowerOnBoard(Board& b)
{
    b.unplugged = false;
    b.config = model::DefaultConfig();
    b.tables = {};
    b.errors = model::MakeErrors(seed, b.index);
    b.registers.clear();
    b.counterHz = 0.0;
    b.divider = kDefaultDivider;
    b.bulkMode = 0;
    b.endStatus = 0;
}

void Library::CloseBoard(Board& b)
{
    b.config = model::DefaultConfig();
    b.tables = {};
    b.endStatus = 0;
}

Board* Library::Resolve(uint32_t device, uint32_t& error)
{
    uint32_t index;
    if (device == VeldoxOnlyBoard && boardCount == 1) index = 0;
    else if (device < boardCount) index = device;
    else {
        error = kDeviceNotConnected;
        return nullptr;
    }
    if (boards[index].unplugged) {
        error = kDeviceNotConnected;
        return nullptr;
    }
    return &boards[index];
}

model::SynthInput Library::InputOf(const Board& b) const
{
    model::SynthInput in;
    in.config = b.config;
    in.tables = b.tables;
    in.errors = b.errors;
    in.divider = b.divider;
    in.seed = seed;
    in.board = b.index;
    return in;
}

void Library::Detach(Board& b, uint32_t status)
{
    if (!b.stream) return;
    b.stream->stop = true;
    b.stream.reset();
    b.endStatus = status;
    cv.notify_all();
}

void Library::DetachAll(uint32_t fromBoard)
{
    for (uint32_t i = fromBoard; i < kMaxBoards; ++i) Detach(boards[i], kSuccess);
}

// Streams started meanwhile are not stopped ones: not waited for.
void Library::WaitQuiet(Lock& lk, uint32_t fromBoard, uint32_t toBoard)
{
    const auto self = std::this_thread::get_id();
    cv.wait(lk, [&] {
        return std::none_of(streams.begin(), streams.end(), [&](const auto& s) {
            return s->board >= fromBoard && s->board < toBoard && s->stop && !Finished(*s) && s->deliverer != self;
        });
    });
    Reap(lk);
}

void Library::Reap(Lock& lk)
{
    std::vector<std::thread> done;
    for (auto it = streams.begin(); it != streams.end();) {
        if (Finished(**it)) {
            if ((*it)->thread.joinable()) done.push_back(std::move((*it)->thread));
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty()) return;
    lk.unlock();
    for (auto& t : done) t.join();
    lk.lock();
}

}  // namespace veldox_sim::internal
