// The simulated VELDOX library: the eleven C functions of device/VELDOX.h and
// the in-process control of sim/veldox_sim.h, over one Library object.
//
// Threads. One mutex (Library::mu) guards every board, every stream's shared
// fields, the fault knobs and the trace. It is never held while a callback or
// a block-size source runs. A real-time stream has one thread of its own that
// paces blocks from std::chrono::steady_clock and calls the callback; a
// stream on the virtual clock has no thread and delivers on the thread that
// calls StepBlocks. Stopping a stream (End, FIFO clear, close, Reset, ...)
// marks it stopped under the lock and then waits until it can run no further
// callback and joins its thread, unless the caller is that stream's own
// callback, which only marks it: the thread then leaves after the callback
// returns and is joined by the next caller that reaps finished threads.
#include "device/VELDOX.h"
#include "model.h"
#include "veldox_results.h"
#include "veldox_sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "blocks are handed out as the host's 16-bit words: little-endian, as on the board");

namespace veldox_sim {

const char* ResultName(uint32_t code)
{
    switch (code) {
    case kSuccess: return "success";
    case kFileNotFound: return "calibration file not found";
    case kNotEnoughMemory: return "not enough memory";
    case kInvalidData: return "invalid data";
    case kGenFailure: return "request not supported by the firmware";
    case kInvalidParameter: return "invalid parameter";
    case kBusy: return "busy: a stream already runs";
    case kIoDeviceError: return "I/O error: the stream overflowed";
    case kDeviceNotConnected: return "no such board";
    default: return "unknown result code";
    }
}

std::string TraceEntry::Text() const
{
    std::string text = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += args[i];
    }
    return text + ") = " + std::to_string(result);
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using model::CalSet;

constexpr size_t kTraceLimit = 100'000;  // entries kept; older ones are dropped
constexpr size_t kTraceBytesShown = 64;  // bytes of a buffer shown in a trace entry
constexpr uint32_t kMaxBoards = 16;
constexpr uint32_t kRequestRegisterWrite = 0xD4;
constexpr uint32_t kRequestClearFifo = 0x38;
constexpr uint32_t kRequestSelfTest = 0x91;
constexpr uint32_t kFirmwareCalIndex = 0xFC;
constexpr uint32_t kDefaultDivider = 1000;  // 10000 Hz until a stream sets the clock

const char* const kFunctionNames[] = {
    "GetDevices", "VELDOX_CloseDevice", "ADC_SetConfig", "ADC_SetCal",
    "ADC_BulkMode", "ADC_BulkContinuousCallbackStartClocked", "ADC_BulkContinuousEnd",
    "VELDOX_ClearFIFO", "CTR_StartOutputFreq", "GenericVendorWrite", "GenericVendorRead",
};

// ---- Trace argument text (the format is documented in veldox_sim.h) ----

std::string Dec(uint32_t v) { return std::to_string(v); }

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

std::string Bytes(const void* data, uint64_t count)
{
    if (!data) return "[]";
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t shown = static_cast<size_t>(std::min<uint64_t>(count, kTraceBytesShown));
    std::string text = "[";
    for (size_t i = 0; i < shown; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        if (i) text += ' ';
        text += byte;
    }
    return text + "]";
}

std::string RateText(const double* hz)
{
    if (!hz) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", *hz);
    return text;
}

std::string Quoted(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
std::string CountText(const uint32_t* count) { return count ? Dec(*count) : "null"; }
std::string Address(const void* p) { return p ? "&" : "null"; }

// ---- Environment ----

// An unsigned whole number, decimal or 0x hex, and nothing else: no sign,
// no blank, no suffix (strtoull would take " -1" as 2^64 - 1, and "010" as 8).
std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

void Warn(const std::string& message) { std::fprintf(stderr, "libveldox (simulated): %s\n", message.c_str()); }

// The number in variable `name`, when it is set, parses and is at most `max`;
// else `fallback`, with a warning naming the value, what it should be
// (`expected`) and what is used instead (`fallbackText`).
template <class T>
T NumberVariable(const char* name, uint64_t max, T fallback, const char* expected, const char* fallbackText)
{
    const char* text = std::getenv(name);
    if (!text) return fallback;
    const std::optional<uint64_t> n = ParseNumber(text);
    if (n && *n <= max) return static_cast<T>(*n);
    Warn(std::string(name) + "=\"" + text + "\" is not " + expected + "; using " + fallbackText);
    return fallback;
}

// The trace file named by VELDOX_SIM_TRACE, opened for appending, or null.
// Only a regular file or a character device (a terminal, /dev/null) is
// taken: a FIFO would wait for a reader when opened and block every call
// when full. O_NONBLOCK keeps the open itself from waiting, should the path
// become a FIFO between the check and the open.
FILE* OpenTraceFile(const char* path)
{
    const auto refuse = [&](const std::string& why) -> FILE* {
        Warn(std::string("VELDOX_SIM_TRACE=\"") + path + "\" " + why + "; no trace file");
        return nullptr;
    };
    const auto takes = [](const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); };
    struct stat st {};
    if (::stat(path, &st) == 0 && !takes(st)) return refuse("is not a regular file");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return refuse(std::string("cannot be opened: ") + std::strerror(errno));
    FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && takes(st) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        file = ::fdopen(fd, "a");
    }
    if (!file) {
        ::close(fd);
        return refuse("is not a regular file");
    }
    return file;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// ---- State ----

struct Stream {
    // Fixed at the start, read without the lock.
    uint32_t board = 0;
    uint32_t blockBytes = 0;
    uint32_t ringBlocks = 0;
    uint32_t context = 0;
    VeldoxBlockCallback callback = nullptr;
    uint32_t divider = kDefaultDivider;
    uint32_t samplesPerTick = 16;
    bool virtualTime = false;
    int64_t overflowAfter = -1;
    int64_t unplugAfter = -1;
    SteadyClock::time_point start;

    // Guarded by Library::mu.
    bool stop = false;          // no callback starts once this is set
    bool threadDone = false;    // real time: the thread has left its loop
    std::thread::id deliverer;  // the thread that may call the callback now
    uint64_t delivered = 0;     // blocks delivered
    uint64_t position = 0;      // samples delivered
    std::thread thread;         // real time only; moved out by the joiner

    // Used only by the deliverer, outside the lock: the block memory (reused,
    // grows only for a block longer than any before) and the board state
    // copied for the block being made.
    std::vector<uint16_t> buffer;
    model::SynthInput input;
};

struct Board {
    uint32_t index = 0;
    bool unplugged = false;
    model::Config config = model::DefaultConfig();
    CalSet tables{};  // null entries: identity
    model::BoardErrors errors{};
    std::map<uint64_t, uint8_t> registers;  // (value << 32 | index) -> byte
    std::vector<std::string> calsLoaded;
    double counterHz = 0.0;
    uint32_t divider = kDefaultDivider;  // clock of the last stream: the signals' time base
    uint32_t bulkMode = 0;
    std::shared_ptr<Stream> stream;  // the running stream, or null
    uint32_t endStatus = 0;          // status of the last ended stream, for the next End
};

struct TableFile {
    uint32_t code = kSuccess;
    model::CalTablePtr table;
};

TableFile LoadTableFile(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {kFileNotFound, {}};
    if (static_cast<uint64_t>(st.st_size) != model::kTableBytes) return {kInvalidData, {}};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {kFileNotFound, {}};
    std::vector<uint8_t> bytes(model::kTableBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != bytes.size() || more) return {kInvalidData, {}};
    auto table = std::make_shared<model::CalTable>(model::kTableWords);
    for (size_t i = 0; i < model::kTableWords; ++i) {
        (*table)[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return {kSuccess, std::move(table)};
}

class Library {
public:
    Library() { PowerOnLocked(); }
    ~Library();

    std::mutex mu;  // Guards everything below, the boards and the streams' shared fields.
    std::condition_variable cv;  // Signalled when a stream stops, delivers a block or leaves.

    uint32_t boardCount = 1;
    std::array<Board, kMaxBoards> boards;
    uint64_t seed = model::kDefaultSeed;
    uint8_t selfTest = 0;
    uint32_t configSizeWriteBack = 0;
    int64_t overflowAfter = -1;
    int64_t unplugAfter = -1;
    bool virtualClock = false;
    std::shared_ptr<const std::function<uint32_t(uint64_t)>> blockSizeSource;
    std::map<std::string, uint32_t, std::less<>> forced;
    std::deque<TraceEntry> trace;
    FILE* traceFile = nullptr;
    std::vector<std::shared_ptr<Stream>> streams;  // every stream not yet reaped (joined)

    // Every board, knob and the trace as at library load.
    void PowerOnLocked();
    void PowerOnBoard(Board& b);
    void CloseBoard(Board& b);

    Board* Resolve(uint32_t device, uint32_t& error);
    void Record(const char* function, std::vector<std::string> args, uint32_t result);

    void Detach(Board& b, uint32_t status);
    void DetachAll(uint32_t fromBoard);
    void WaitQuiet(std::unique_lock<std::mutex>& lk, uint32_t fromBoard, uint32_t toBoard);
    void Reap(std::unique_lock<std::mutex>& lk);

    uint32_t Start(Board& b, uint32_t blockBytes, uint32_t ringBlocks, uint32_t context,
                   VeldoxBlockCallback callback, double* hz);
    void RunStream(std::shared_ptr<Stream> sp);
    uint32_t BlockBytes(std::unique_lock<std::mutex>& lk, Stream& s);
    bool DeliverBlock(std::unique_lock<std::mutex>& lk, Stream& s, uint32_t bytes);
    void EndItself(Stream& s, uint32_t status);
    model::SynthInput InputOf(const Board& b) const;

private:
    void ApplyEnvironment();
};

Library& Lib()
{
    static Library library;
    return library;
}

// The environment takes effect when the library is loaded, not at its first call.
[[maybe_unused]] const bool kLoadedAtStart = (Lib(), true);

Library::~Library()
{
    std::unique_lock lk(mu);
    DetachAll(0);
    WaitQuiet(lk, 0, kMaxBoards);
    for (const auto& s : streams) {
        if (s->thread.joinable()) s->thread.detach();  // only when the process exits from a callback
    }
    if (traceFile) std::fclose(traceFile);
}

void Library::ApplyEnvironment()
{
    seed = NumberVariable<uint64_t>("VELDOX_SIM_SEED", UINT64_MAX, model::kDefaultSeed,
                                    "a whole number, decimal or 0x hex", "the default seed");
    boardCount = NumberVariable<uint32_t>("VELDOX_SIM_BOARDS", kMaxBoards, 1, "a board count from 0 to 16", "1");
    selfTest = NumberVariable<uint8_t>("VELDOX_SIM_SELFTEST", 0xFF, 0, "a byte value from 0 to 255", "0x00");
    overflowAfter = NumberVariable<int64_t>("VELDOX_SIM_OVERFLOW_AFTER", INT64_MAX, -1,
                                            "a block count (0 or more)", "the default, no overflow");
    unplugAfter = NumberVariable<int64_t>("VELDOX_SIM_UNPLUG_AFTER", INT64_MAX, -1,
                                          "a block count (0 or more)", "the default, never pulled");
    forced.clear();
    if (const char* v = std::getenv("VELDOX_SIM_FAIL")) {
        std::string list = v;
        size_t pos = 0;
        while (pos <= list.size()) {
            const size_t comma = std::min(list.find(',', pos), list.size());
            const std::string item = Trim(list.substr(pos, comma - pos));
            pos = comma + 1;
            if (item.empty()) continue;
            const size_t eq = item.find('=');
            const std::string name = Trim(item.substr(0, eq));
            const std::string codeText = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
            const std::optional<uint64_t> code = ParseNumber(codeText);
            const bool known = std::any_of(std::begin(kFunctionNames), std::end(kFunctionNames),
                                           [&](const char* f) { return name == f; });
            if (!code || *code > 0xFFFFFFFFull || !known) {
                Warn("VELDOX_SIM_FAIL entry '" + item + "' is not FUNCTION=CODE with a function of VELDOX.h; ignored");
                continue;
            }
            forced[name] = static_cast<uint32_t>(*code);
        }
    }
    if (traceFile) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
    if (const char* v = std::getenv("VELDOX_SIM_TRACE"); v && *v) traceFile = OpenTraceFile(v);
}

void Library::PowerOnLocked()
{
    ApplyEnvironment();
    configSizeWriteBack = 0;
    virtualClock = false;
    blockSizeSource.reset();
    trace.clear();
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

void Library::Record(const char* function, std::vector<std::string> args, uint32_t result)
{
    TraceEntry entry{function, std::move(args), result};
    if (traceFile) {
        const std::string line = entry.Text() + "\n";
        std::fputs(line.c_str(), traceFile);
        std::fflush(traceFile);
    }
    trace.push_back(std::move(entry));
    if (trace.size() > kTraceLimit) trace.pop_front();
}

// A stream that can call back no more: its thread has left its loop (real
// time), or it is stopped and no thread is stepping it (virtual time).
bool Finished(const Stream& s)
{
    return s.virtualTime ? s.stop && s.deliverer == std::thread::id() : s.threadDone;
}

// Stops the board's running stream, if any: no callback starts after this.
// `status` is what the next End reports for it.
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

// Waits until no stopped stream of boards [fromBoard, toBoard) is in or can
// enter its callback, then joins the finished threads. A stream whose own
// callback is the caller is not waited for (it ends when the callback
// returns). Streams started meanwhile are not stopped ones: not waited for.
void Library::WaitQuiet(std::unique_lock<std::mutex>& lk, uint32_t fromBoard, uint32_t toBoard)
{
    const auto self = std::this_thread::get_id();
    cv.wait(lk, [&] {
        return std::none_of(streams.begin(), streams.end(), [&](const auto& s) {
            return s->board >= fromBoard && s->board < toBoard && s->stop && !Finished(*s) && s->deliverer != self;
        });
    });
    Reap(lk);
}

void Library::Reap(std::unique_lock<std::mutex>& lk)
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

uint32_t Library::Start(Board& b, uint32_t blockBytes, uint32_t ringBlocks, uint32_t context,
                        VeldoxBlockCallback callback, double* hz)
{
    if (blockBytes == 0 || blockBytes % 2 != 0 || ringBlocks == 0 || !callback || !hz) return kInvalidParameter;
    if (!std::isfinite(*hz) || !(*hz > 0.0)) return kInvalidParameter;
    if (b.stream) return kBusy;
    const model::Clock clock = model::RoundRate(*hz);
    const model::ScanLayout layout = model::Layout(b.config);
    if (!model::WithinAggregateCap(clock.divider, layout.samplesPerTick)) return kInvalidParameter;

    auto s = std::make_shared<Stream>();
    s->board = b.index;
    s->blockBytes = blockBytes;
    s->ringBlocks = ringBlocks;
    s->context = context;
    s->callback = callback;
    s->divider = clock.divider;
    s->samplesPerTick = layout.samplesPerTick;
    s->virtualTime = virtualClock;
    s->buffer.resize(blockBytes / 2);
    // The fault knobs belong to the next stream: this one takes them.
    s->overflowAfter = overflowAfter;
    s->unplugAfter = unplugAfter;
    s->start = SteadyClock::now();
    if (!s->virtualTime) {
        try {
            s->thread = std::thread(&Library::RunStream, this, s);
        } catch (const std::system_error&) {
            return kNotEnoughMemory;
        }
    }
    streams.push_back(s);
    overflowAfter = -1;
    unplugAfter = -1;
    b.stream = s;
    b.endStatus = kSuccess;
    b.divider = clock.divider;
    b.counterHz = clock.hz;  // the clocked start runs counter 0 at the stream's rate
    *hz = clock.hz;
    return kSuccess;
}

void Library::RunStream(std::shared_ptr<Stream> sp)
{
    Stream& s = *sp;
    std::unique_lock lk(mu);
    s.deliverer = std::this_thread::get_id();
    // Overflow: more than ringBlocks finished blocks wait, that is the samples
    // converted but not delivered reach ringBlocks + 1 blocks.
    const uint64_t backlogLimit = (uint64_t{s.ringBlocks} + 1) * (s.blockBytes / 2);
    std::optional<uint32_t> bytes;  // size of the next block, asked once
    while (!s.stop) {
        if (!bytes) {
            bytes = BlockBytes(lk, s);
            continue;  // the lock was released: look at `stop` again
        }
        const auto now = SteadyClock::now();
        const uint64_t elapsedNs =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - s.start).count());
        const uint64_t converted = model::SamplesAfterNanoseconds(elapsedNs, s.divider, s.samplesPerTick);
        if (converted >= s.position + backlogLimit) {
            EndItself(s, kIoDeviceError);
            break;
        }
        const uint64_t dueNs = std::min<uint64_t>(
            model::NanosecondsForSamples(s.position + *bytes / 2, s.divider, s.samplesPerTick), uint64_t{1} << 62);
        if (elapsedNs < dueNs) {
            cv.wait_until(lk, s.start + std::chrono::nanoseconds(dueNs));
            continue;
        }
        if (!DeliverBlock(lk, s, *bytes)) break;
        bytes.reset();
    }
    s.deliverer = std::thread::id();
    s.threadDone = true;
    cv.notify_all();
}

uint32_t Library::BlockBytes(std::unique_lock<std::mutex>& lk, Stream& s)
{
    const auto source = blockSizeSource;
    if (!source) return s.blockBytes;
    const uint64_t block = s.delivered;
    lk.unlock();
    uint32_t bytes = s.blockBytes;
    try {
        bytes = (*source)(block);
    } catch (...) {
    }
    lk.lock();
    return bytes;
}

void Library::EndItself(Stream& s, uint32_t status)
{
    s.stop = true;
    Board& b = boards[s.board];
    if (b.stream.get() == &s) {
        b.stream.reset();
        b.endStatus = status;
        if (status == kDeviceNotConnected) b.unplugged = true;
    }
    cv.notify_all();
}

bool Library::DeliverBlock(std::unique_lock<std::mutex>& lk, Stream& s, uint32_t bytes)
{
    if (s.overflowAfter >= 0 && s.delivered >= static_cast<uint64_t>(s.overflowAfter)) {
        EndItself(s, kIoDeviceError);
        return false;
    }
    if (s.unplugAfter >= 0 && s.delivered >= static_cast<uint64_t>(s.unplugAfter)) {
        EndItself(s, kDeviceNotConnected);
        return false;
    }
    const Board& b = boards[s.board];
    s.input.config = b.config;
    s.input.tables = b.tables;
    s.input.errors = b.errors;
    s.input.divider = s.divider;
    s.input.seed = seed;
    s.input.board = s.board;
    lk.unlock();

    // A trailing odd byte is the low byte of the next sample, as if the
    // board's byte stream had been cut there.
    const size_t words = bytes / 2;
    const size_t made = words + (bytes & 1);
    bool ok = true;
    try {
        if (s.buffer.size() < std::max<size_t>(made, 1)) s.buffer.resize(std::max<size_t>(made, 1));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        model::Synthesize(s.input, s.position, s.buffer.data(), made);
        try {
            s.callback(s.buffer.data(), bytes, s.context);
        } catch (...) {
        }
    }

    lk.lock();
    if (!ok) {
        EndItself(s, kNotEnoughMemory);
        return false;
    }
    ++s.delivered;
    s.position += words;
    cv.notify_all();
    return true;
}

// Runs `body` for one C call: a forced result replaces it; the call is traced.
template <class Body>
uint32_t Api(const char* function, std::vector<std::string> args, Body&& body)
{
    Library& lib = Lib();
    std::unique_lock lk(lib.mu);
    uint32_t result;
    if (auto it = lib.forced.find(function); it != lib.forced.end()) {
        result = it->second;
    } else {
        try {
            result = body(lib, lk);
        } catch (const std::bad_alloc&) {
            result = kNotEnoughMemory;
        } catch (...) {
            result = kGenFailure;
        }
        if (!lk.owns_lock()) lk.lock();
    }
    lib.Record(function, std::move(args), result);
    return result;
}

}  // namespace

// ---- Control interface (veldox_sim.h) ----

void Reset()
{
    Library& lib = Lib();
    std::unique_lock lk(lib.mu);
    lib.DetachAll(0);
    lib.WaitQuiet(lk, 0, kMaxBoards);
    // A stream started while we waited is ended too, then the power-on state.
    lib.DetachAll(0);
    lib.PowerOnLocked();
    lib.WaitQuiet(lk, 0, kMaxBoards);
}

void SetBoards(uint32_t count)
{
    Library& lib = Lib();
    std::unique_lock lk(lib.mu);
    count = std::min(count, kMaxBoards);
    for (uint32_t i = lib.boardCount; i < count; ++i) lib.PowerOnBoard(lib.boards[i]);  // plugged in
    lib.boardCount = count;
    lib.DetachAll(count);
    lib.WaitQuiet(lk, count, kMaxBoards);
}

void ForceResult(const std::string& function, uint32_t code)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.forced[function] = code;
}

void ClearForcedResults()
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.forced.clear();
}

std::vector<TraceEntry> Trace()
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return {lib.trace.begin(), lib.trace.end()};
}

void ClearTrace()
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.trace.clear();
}

uint8_t Register(uint32_t board, uint32_t value, uint32_t index)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    if (board >= kMaxBoards) return 0;
    const auto& regs = lib.boards[board].registers;
    const auto it = regs.find(uint64_t{value} << 32 | index);
    return it == regs.end() ? 0 : it->second;
}

std::array<uint8_t, 21> Config(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards ? lib.boards[board].config : model::Config{};
}

std::vector<std::string> CalibrationsLoaded(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards ? lib.boards[board].calsLoaded : std::vector<std::string>{};
}

void SetConfigSizeWriteBack(uint32_t value)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.configSizeWriteBack = value;
}

void SetSelfTestResult(uint8_t value)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.selfTest = value;
}

bool StreamRunning(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards && lib.boards[board].stream != nullptr;
}

double CounterRate(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards ? lib.boards[board].counterHz : 0.0;
}

uint32_t BulkMode(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards ? lib.boards[board].bulkMode : 0;
}

bool Unplugged(uint32_t board)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return board < kMaxBoards && lib.boards[board].unplugged;
}

void UseVirtualClock(bool on)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.virtualClock = on;
}

uint32_t StepBlocks(uint32_t board, uint32_t blocks)
{
    Library& lib = Lib();
    std::unique_lock lk(lib.mu);
    if (board >= kMaxBoards) return 0;
    const std::shared_ptr<Stream> s = lib.boards[board].stream;
    if (!s || !s->virtualTime || s->deliverer == std::this_thread::get_id()) return 0;
    // One stepping thread at a time: the stream's callbacks stay in order.
    lib.cv.wait(lk, [&] { return s->stop || s->deliverer == std::thread::id(); });
    if (s->stop) return 0;
    s->deliverer = std::this_thread::get_id();
    uint32_t delivered = 0;
    while (delivered < blocks && !s->stop) {
        const uint32_t bytes = lib.BlockBytes(lk, *s);
        if (s->stop || !lib.DeliverBlock(lk, *s, bytes)) break;
        ++delivered;
    }
    s->deliverer = std::thread::id();
    lib.cv.notify_all();
    return delivered;
}

void SetBlockSizeSource(std::function<uint32_t(uint64_t block)> source)
{
    Library& lib = Lib();
    auto shared = source ? std::make_shared<const std::function<uint32_t(uint64_t)>>(std::move(source)) : nullptr;
    std::lock_guard lk(lib.mu);
    lib.blockSizeSource = std::move(shared);
}

void SetOverflowAfter(int64_t blocks)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.overflowAfter = blocks < 0 ? -1 : blocks;
}

void SetUnplugAfter(int64_t blocks)
{
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    lib.unplugAfter = blocks < 0 ? -1 : blocks;
}

std::vector<uint16_t> SynthesizeBlock(uint32_t board, uint64_t firstSample, uint32_t words)
{
    Library& lib = Lib();
    model::SynthInput in;
    {
        std::lock_guard lk(lib.mu);
        if (board < kMaxBoards) in = lib.InputOf(lib.boards[board]);
    }
    std::vector<uint16_t> out(words);
    model::Synthesize(in, firstSample, out.data(), out.size());
    return out;
}

}  // namespace veldox_sim

// ---- The C interface (device/VELDOX.h) ----

using namespace veldox_sim;

extern "C" {

uint32_t GetDevices(void)
{
    return Api("GetDevices", {}, [](Library& lib, std::unique_lock<std::mutex>&) -> uint32_t {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < lib.boardCount; ++i) {
            Board& b = lib.boards[i];
            if (b.unplugged) lib.PowerOnBoard(b);  // plugged back in: found again
            mask |= 1u << i;
        }
        return mask;
    });
}

uint32_t VELDOX_CloseDevice(uint32_t device)
{
    return Api("VELDOX_CloseDevice", {Dec(device)}, [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        lib.Detach(*b, kSuccess);
        lib.CloseBoard(*b);
        lib.WaitQuiet(lk, b->index, b->index + 1);
        return kSuccess;
    });
}

uint32_t ADC_SetConfig(uint32_t device, uint8_t* config, uint32_t* configSize)
{
    // The block is shown as far as *configSize says, but never past the 21
    // bytes that a configuration block has.
    const uint32_t shown = configSize ? std::min<uint32_t>(*configSize, model::kConfigBytes) : 0;
    std::vector<std::string> args{Dec(device), Bytes(config, shown), CountText(configSize)};
    return Api("ADC_SetConfig", std::move(args), [&](Library& lib, std::unique_lock<std::mutex>&) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (!configSize) return kInvalidParameter;
        if (*configSize < model::kConfigBytes) {
            *configSize = model::kConfigBytes;
            return kInvalidParameter;
        }
        if (!config) return kInvalidParameter;
        if (!model::ValidConfig(config)) return kInvalidData;
        std::copy_n(config, model::kConfigBytes, b->config.begin());
        if (lib.configSizeWriteBack) *configSize = lib.configSizeWriteBack;
        return kSuccess;
    });
}

uint32_t ADC_SetCal(uint32_t device, const char* calName)
{
    return Api("ADC_SetCal", {Dec(device), Quoted(calName)},
               [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (!calName) return kInvalidParameter;
        const std::string name = calName;
        CalSet tables{};  // identity, for ":1TO1:"
        if (name == ":AUTO:") {
            // Measure the board's offset and gain errors (from its grounded and
            // reference inputs) and build the tables that remove them. The work
            // is done without the lock, so a running stream goes on meanwhile.
            const model::BoardErrors errors = b->errors;
            lk.unlock();
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t ch = 0; ch < model::kChannels; ++ch) {
                    const auto range = static_cast<model::Range>(r);
                    tables[model::CalIndex(range, ch)] = model::CorrectionTable(range, errors[r][ch]);
                }
            }
            lk.lock();
        } else if (name != ":1TO1:") {
            // A table file fills the table of the range that byte 16 selects.
            const uint8_t selector = b->config[model::kCalSelectorByte];
            lk.unlock();
            TableFile file = LoadTableFile(name);
            lk.lock();
            if (file.code != kSuccess) return file.code;
            b = lib.Resolve(device, error);
            if (!b) return error;
            tables = b->tables;
            const bool unipolar = selector == 0 || !(selector & 0x04);
            const bool bipolar = selector == 0 || (selector & 0x04);
            for (uint32_t ch = 0; ch < model::kChannels; ++ch) {
                if (unipolar) tables[model::CalIndex(model::Unipolar, ch)] = file.table;
                if (bipolar) tables[model::CalIndex(model::Bipolar, ch)] = file.table;
            }
        }
        b = lib.Resolve(device, error);
        if (!b) return error;
        b->tables = std::move(tables);
        b->calsLoaded.push_back(name);
        return kSuccess;
    });
}

uint32_t ADC_BulkMode(uint32_t device, uint32_t mode)
{
    return Api("ADC_BulkMode", {Dec(device), Dec(mode)}, [&](Library& lib, std::unique_lock<std::mutex>&) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (mode > 1) return kInvalidParameter;
        b->bulkMode = mode;
        return kSuccess;
    });
}

uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t device, uint32_t blockBytes, uint32_t ringBlocks,
                                                uint32_t context, VeldoxBlockCallback callback, double* hz)
{
    std::vector<std::string> args{Dec(device), Dec(blockBytes), Dec(ringBlocks), Dec(context),
                                  callback ? "callback" : "null", RateText(hz)};
    return Api("ADC_BulkContinuousCallbackStartClocked", std::move(args),
               [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        lib.Reap(lk);
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        return lib.Start(*b, blockBytes, ringBlocks, context, callback, hz);
    });
}

uint32_t ADC_BulkContinuousEnd(uint32_t device, uint32_t* ioStatus)
{
    return Api("ADC_BulkContinuousEnd", {Dec(device), Address(ioStatus)},
               [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) {
            if (ioStatus) *ioStatus = error;  // an unplugged board's stream ended with this
            return error;
        }
        if (!ioStatus) return kInvalidParameter;
        lib.Detach(*b, kSuccess);
        const uint32_t status = std::exchange(b->endStatus, kSuccess);
        lib.WaitQuiet(lk, b->index, b->index + 1);
        *ioStatus = status;
        return kSuccess;
    });
}

uint32_t VELDOX_ClearFIFO(uint32_t device, uint32_t method)
{
    return Api("VELDOX_ClearFIFO", {Dec(device), Dec(method)},
               [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        lib.Detach(*b, kSuccess);
        lib.WaitQuiet(lk, b->index, b->index + 1);
        return kSuccess;
    });
}

uint32_t CTR_StartOutputFreq(uint32_t device, uint32_t counter, double* hz)
{
    return Api("CTR_StartOutputFreq", {Dec(device), Dec(counter), RateText(hz)},
               [&](Library& lib, std::unique_lock<std::mutex>&) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (counter != 0 || !hz || !std::isfinite(*hz) || *hz < 0.0) return kInvalidParameter;
        if (*hz == 0.0) {
            b->counterHz = 0.0;
            return kSuccess;
        }
        const model::Clock clock = model::RoundRate(*hz);
        b->counterHz = clock.hz;
        *hz = clock.hz;
        return kSuccess;
    });
}

uint32_t GenericVendorWrite(uint32_t device, uint32_t request, uint32_t value, uint32_t index, uint32_t dataBytes,
                            void* data)
{
    std::vector<std::string> args{Dec(device), Hex(request), Hex(value), Hex(index), Dec(dataBytes),
                                  Bytes(data, dataBytes)};
    return Api("GenericVendorWrite", std::move(args), [&](Library& lib, std::unique_lock<std::mutex>& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (dataBytes > 0 && !data) return kInvalidParameter;
        switch (request) {
        case kRequestRegisterWrite: {
            if (dataBytes != 1) return kInvalidParameter;
            const uint8_t byte = *static_cast<const uint8_t*>(data);
            b->registers[uint64_t{value} << 32 | index] = byte;
            if (index == kFirmwareCalIndex && byte == 0x00) b->tables = {};  // firmware 1:1 calibration
            return kSuccess;
        }
        case kRequestClearFifo:
            lib.Detach(*b, kSuccess);
            lib.WaitQuiet(lk, b->index, b->index + 1);
            return kSuccess;
        default:
            return kGenFailure;
        }
    });
}

uint32_t GenericVendorRead(uint32_t device, uint32_t request, uint32_t value, uint32_t index, uint32_t* dataBytes,
                           void* data)
{
    std::vector<std::string> args{Dec(device), Hex(request), Hex(value), Hex(index), CountText(dataBytes),
                                  Address(data)};
    return Api("GenericVendorRead", std::move(args), [&](Library& lib, std::unique_lock<std::mutex>&) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        if (!dataBytes || !data || *dataBytes < 1) return kInvalidParameter;
        if (request != kRequestSelfTest) return kGenFailure;
        *static_cast<uint8_t*>(data) = lib.selfTest;
        *dataBytes = 1;
        return kSuccess;
    });
}

}  // extern "C"
