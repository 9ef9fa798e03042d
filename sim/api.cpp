// The eleven C functions of device/VELDOX.h. Each one is traced and can be
// forced to a result (Api); the work on the boards and streams is the
// Library's (library.h).
#include "device/VELDOX.h"
#include "library.h"
#include "veldox_results.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

static_assert(std::endian::native == std::endian::little,
              "blocks are handed out as the host's 16-bit words: little-endian, as on the board");

namespace veldox_sim::internal {
namespace {

constexpr uint32_t kRequestRegisterWrite = 0xD4;
constexpr uint32_t kRequestClearFifo = 0x38;
constexpr uint32_t kRequestSelfTest = 0x91;
constexpr uint32_t kFirmwareCalIndex = 0xFC;

// The table is set only when the code is kSuccess, so callers check the code first.
struct TableFile {
    uint32_t code = kSuccess;
    model::CalTablePtr table;
};

TableFile LoadTableFile(const std::string& path)
{
    struct stat st {};
    // An empty path, a failing stat and anything but a regular file, such as a directory, all
    // count as a file not found.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {kFileNotFound, {}};
    // The size is checked before the file is opened: the buffer below has exactly kTableBytes, and
    // a file of any other size is refused as invalid data.
    if (static_cast<uint64_t>(st.st_size) != model::kTableBytes) return {kInvalidData, {}};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {kFileNotFound, {}};
    std::vector<uint8_t> bytes(model::kTableBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    // One read past the expected end catches a file that grew after stat; one that shrank shows as
    // a short count in `got`.
    const bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != bytes.size() || more) return {kInvalidData, {}};
    auto table = std::make_shared<model::CalTable>(model::kTableWords);
    // The words are stored low byte first: bytes 0x34, 0x12 become 0x1234.
    for (size_t i = 0; i < model::kTableWords; ++i) {
        (*table)[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return {kSuccess, std::move(table)};
}

// Runs `body` for one C call: a forced result replaces it; the call is traced.
template <class Body>
uint32_t Api(const char* function, std::vector<std::string> args, Body&& body)
{
    Library& lib = Lib();
    std::unique_lock lk(lib.mu);
    uint32_t result;
    // A forced result skips the body altogether. No board is looked up, no state changes and the
    // caller's output parameters stay as they were, but the call is still traced.
    if (auto it = lib.forced.find(function); it != lib.forced.end()) {
        result = it->second;
    } else {
        // An exception from the body becomes a result code here, so that it does not pass out
        // through the C function to the caller.
        try {
            result = body(lib, lk);
        } catch (const std::bad_alloc&) {
            result = kNotEnoughMemory;
        } catch (...) {
            result = kGenFailure;
        }
        // A body may throw while it has released the lock, as ADC_SetCal does around its table
        // work. The trace is shared, so the lock must be held again before recording.
        if (!lk.owns_lock()) lk.lock();
    }
    // The arguments were turned into text before the body ran, so the trace shows the values
    // passed in, not those written back. Entries stand in the order in which calls finish.
    lib.trace.Record({function, std::move(args), result});
    return result;
}

// Api for a call on one board: `body(lib, lk, board)` runs only when
// `device` addresses an attached board that is plugged in (else 1167).
template <class Body>
uint32_t BoardApi(const char* function, std::vector<std::string> args, uint32_t device, Body&& body)
{
    // The lookup is part of the body, so a result forced for the function wins even when the
    // device addresses no board.
    return Api(function, std::move(args), [&](Library& lib, Lock& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        return b ? body(lib, lk, *b) : error;
    });
}

// Stops the board's stream, if any, and waits until it can call back no more.
void StopStream(Library& lib, Lock& lk, Board& b)
{
    // Detach must come first: WaitQuiet waits only for streams already marked to stop.
    lib.Detach(b, kSuccess);
    // The range is half open, so this waits for one board's streams. A stream that this very
    // thread is delivering is not waited for, which lets a callback stop its own stream without a
    // deadlock.
    lib.WaitQuiet(lk, b.index, b.index + 1);
}

}  // namespace
}  // namespace veldox_sim::internal

using namespace veldox_sim;
using namespace veldox_sim::internal;

extern "C" {

uint32_t GetDevices(void)
{
    return Api("GetDevices", {}, [](Library& lib, Lock&) -> uint32_t {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < lib.boardCount; ++i) {
            Board& b = lib.boards[i];
            if (b.unplugged) lib.PowerOnBoard(b);  // plugged back in: found again
            // Bit i stands for board i: three boards give binary 111.
            mask |= 1u << i;
        }
        return mask;
    });
}

uint32_t VELDOX_CloseDevice(uint32_t device)
{
    return BoardApi("VELDOX_CloseDevice", {Dec(device)}, device, [](Library& lib, Lock& lk, Board& b) -> uint32_t {
        lib.Detach(b, kSuccess);
        // The board is reset before the wait because WaitQuiet releases the lock. Reset
        // afterwards, it would wipe a configuration that another thread set meanwhile. Registers,
        // counter rate and bulk mode are left alone.
        lib.CloseBoard(b);
        lib.WaitQuiet(lk, b.index, b.index + 1);
        return kSuccess;
    });
}

uint32_t ADC_SetConfig(uint32_t device, uint8_t* config, uint32_t* configSize)
{
    // The block is shown as far as *configSize says, but never past the 21
    // bytes that a configuration block has.
    const uint32_t shown = configSize ? std::min<uint32_t>(*configSize, model::kConfigBytes) : 0;
    std::vector<std::string> args{Dec(device), Bytes(config, shown), CountText(configSize)};
    return BoardApi("ADC_SetConfig", std::move(args), device, [&](Library& lib, Lock&, Board& b) -> uint32_t {
        if (!configSize) return kInvalidParameter;
        // Too small a size is answered with the size needed: 20 comes back as 21, with
        // kInvalidParameter and the board's configuration unchanged.
        if (*configSize < model::kConfigBytes) {
            *configSize = model::kConfigBytes;
            return kInvalidParameter;
        }
        if (!config) return kInvalidParameter;
        // The whole block is checked before any of it is copied, so a refused block leaves the old
        // configuration in force.
        if (!model::ValidConfig(config)) return kInvalidData;
        std::copy_n(config, model::kConfigBytes, b.config.begin());
        // A value set by SetConfigSizeWriteBack replaces the caller's size on success; 0 leaves
        // the caller's size as it is.
        if (lib.configSizeWriteBack) *configSize = lib.configSizeWriteBack;
        return kSuccess;
    });
}

uint32_t ADC_SetCal(uint32_t device, const char* calName)
{
    return BoardApi("ADC_SetCal", {Dec(device), Quoted(calName)}, device,
                    [&](Library& lib, Lock& lk, Board& board) -> uint32_t {
        if (!calName) return kInvalidParameter;
        const std::string name = calName;
        // The tables are built or read without the lock, so a running stream
        // goes on meanwhile; the board is looked up again afterwards.
        model::CalSet tables{};  // identity, for ":1TO1:"
        if (name == ":AUTO:") {
            // Measure the board's offset and gain errors (from its grounded and
            // reference inputs) and build the tables that remove them.
            const model::BoardErrors errors = board.errors;
            // The errors were copied above, since the board may change while the lock is free. The
            // tables are built in a local set, so nothing half built is seen on the board.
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
            const uint8_t selector = board.config[model::kCalSelectorByte];
            lk.unlock();
            TableFile file = LoadTableFile(name);
            lk.lock();
            // A file that cannot be used ends the call here, with the board's tables and its list
            // of loaded calibrations untouched.
            if (file.code != kSuccess) return file.code;
            uint32_t error = 0;
            Board* b = lib.Resolve(device, error);
            if (!b) return error;
            // Starting from the board's present tables keeps those of the range not selected. They
            // are taken after relocking, so a calibration loaded during the file read is not lost.
            tables = b->tables;
            // Selector 0 fills both ranges. Otherwise bit 0x04 decides: 0x04 fills only the
            // bipolar tables, 0x01 only the unipolar ones.
            const bool unipolar = selector == 0 || !(selector & 0x04);
            const bool bipolar = selector == 0 || (selector & 0x04);
            // Every channel of a selected range gets the same table, as the file holds just one.
            for (uint32_t ch = 0; ch < model::kChannels; ++ch) {
                if (unipolar) tables[model::CalIndex(model::Unipolar, ch)] = file.table;
                if (bipolar) tables[model::CalIndex(model::Bipolar, ch)] = file.table;
            }
        }
        // The board may have been unplugged or removed while the lock was free, so the lookup is
        // repeated before anything is stored.
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        b->tables = std::move(tables);
        // Only calibrations that took effect are listed, in order and with repeats, for
        // CalibrationsLoaded.
        b->calsLoaded.push_back(name);
        return kSuccess;
    });
}

uint32_t ADC_BulkMode(uint32_t device, uint32_t mode)
{
    return BoardApi("ADC_BulkMode", {Dec(device), Dec(mode)}, device, [&](Library&, Lock&, Board& b) -> uint32_t {
        if (mode > 1) return kInvalidParameter;
        b.bulkMode = mode;
        return kSuccess;
    });
}

uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t device, uint32_t blockBytes, uint32_t ringBlocks,
                                                uint32_t context, VeldoxBlockCallback callback, double* hz)
{
    std::vector<std::string> args{Dec(device), Dec(blockBytes), Dec(ringBlocks), Dec(context),
                                  callback ? "callback" : "null", RateText(hz)};
    // Api is used rather than BoardApi because Reap may release the lock to join threads; the
    // board must be looked up after that, not before.
    return Api("ADC_BulkContinuousCallbackStartClocked", std::move(args), [&](Library& lib, Lock& lk) -> uint32_t {
        lib.Reap(lk);  // threads of streams that ended by themselves
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) return error;
        return lib.Start(*b, blockBytes, ringBlocks, context, callback, hz);
    });
}

uint32_t ADC_BulkContinuousEnd(uint32_t device, uint32_t* ioStatus)
{
    // BoardApi would return before the body when the board is gone, but here the error must also
    // reach *ioStatus.
    return Api("ADC_BulkContinuousEnd", {Dec(device), Address(ioStatus)}, [&](Library& lib, Lock& lk) -> uint32_t {
        uint32_t error = 0;
        Board* b = lib.Resolve(device, error);
        if (!b) {
            if (ioStatus) *ioStatus = error;  // an unplugged board's stream ended with this
            return error;
        }
        if (!ioStatus) return kInvalidParameter;
        // This does nothing when the stream has already ended by itself, so the status it ended
        // with is still in endStatus. A stream still running is stopped with kSuccess.
        lib.Detach(*b, kSuccess);
        // Taking the status also clears it, so a second call reports success. It is taken before
        // the wait, during which the lock is free and other calls may change the board.
        const uint32_t status = std::exchange(b->endStatus, kSuccess);
        lib.WaitQuiet(lk, b->index, b->index + 1);
        *ioStatus = status;
        // The call itself succeeds even when the stream had failed; the failure is told through
        // *ioStatus alone.
        return kSuccess;
    });
}

uint32_t VELDOX_ClearFIFO(uint32_t device, uint32_t method)
{
    return BoardApi("VELDOX_ClearFIFO", {Dec(device), Dec(method)}, device,
                    [](Library& lib, Lock& lk, Board& b) -> uint32_t {
        // The method has no effect beyond its place in the trace.
        StopStream(lib, lk, b);
        return kSuccess;
    });
}

uint32_t CTR_StartOutputFreq(uint32_t device, uint32_t counter, double* hz)
{
    return BoardApi("CTR_StartOutputFreq", {Dec(device), Dec(counter), RateText(hz)}, device,
                    [&](Library&, Lock&, Board& b) -> uint32_t {
        // Only counter 0 is accepted. The finite check also turns away NaN, which would pass the
        // comparison with zero.
        if (counter != 0 || !hz || !std::isfinite(*hz) || *hz < 0.0) return kInvalidParameter;
        // A rate of zero turns the counter off and skips the rounding.
        if (*hz == 0.0) {
            b.counterHz = 0.0;
            return kSuccess;
        }
        // The board and the caller both get the rounded rate, so the caller can see what was
        // really set.
        const model::Clock clock = model::RoundRate(*hz);
        b.counterHz = clock.hz;
        *hz = clock.hz;
        return kSuccess;
    });
}

uint32_t GenericVendorWrite(uint32_t device, uint32_t request, uint32_t value, uint32_t index, uint32_t dataBytes,
                            void* data)
{
    std::vector<std::string> args{Dec(device), Hex(request), Hex(value), Hex(index), Dec(dataBytes),
                                  Bytes(data, dataBytes)};
    return BoardApi("GenericVendorWrite", std::move(args), device, [&](Library& lib, Lock& lk, Board& b) -> uint32_t {
        // A null pointer is accepted when no data bytes are announced, as a request without data
        // needs none.
        if (dataBytes > 0 && !data) return kInvalidParameter;
        switch (request) {
        case kRequestRegisterWrite: {
            if (dataBytes != 1) return kInvalidParameter;
            const uint8_t byte = *static_cast<const uint8_t*>(data);
            // The key holds value in its upper 32 bits and index in its lower: value 1 with index
            // 0xFC gives 0x1000000FC. Register builds the same key, so the two must change
            // together.
            b.registers[uint64_t{value} << 32 | index] = byte;
            if (index == kFirmwareCalIndex && byte == 0x00) b.tables = {};  // firmware 1:1 calibration
            return kSuccess;
        }
        case kRequestClearFifo:
            // This has the same effect as VELDOX_ClearFIFO; value, index and data play no part.
            StopStream(lib, lk, b);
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
    return BoardApi("GenericVendorRead", std::move(args), device, [&](Library& lib, Lock&, Board&) -> uint32_t {
        // The buffer is checked before the request, so a missing buffer gives kInvalidParameter
        // even for an unknown request.
        if (!dataBytes || !data || *dataBytes < 1) return kInvalidParameter;
        // The self-test is the one request answered. Its result belongs to the library, so each
        // board gives the same byte.
        if (request != kRequestSelfTest) return kGenFailure;
        *static_cast<uint8_t*>(data) = lib.selfTest;
        *dataBytes = 1;
        return kSuccess;
    });
}

}  // extern "C"
