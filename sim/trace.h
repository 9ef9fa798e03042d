// The call trace: one TraceEntry per call of the C interface (the text
// format is documented with TraceEntry in veldox_sim.h), kept in memory and
// appended to the VELDOX_SIM_TRACE file.
#pragma once

#include "veldox_sim.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace veldox_sim::internal {

// Arguments as the trace shows them.
std::string Dec(uint32_t v);
std::string Hex(uint32_t v);                           // "0xD4"
std::string Bytes(const void* data, uint64_t count);   // "[01 F0]", at most 64 bytes; "[]" when null
std::string RateText(const double* hz);                // %.17g of *hz, or "null"
std::string Quoted(const char* s);                     // "\"name\"", or "null"
std::string CountText(const uint32_t* count);          // *count in decimal, or "null"
std::string Address(const void* p);                    // "&", or "null"

// Not thread-safe: the library's mutex guards it.
class TraceLog {
public:
    TraceLog() = default;
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Keeps the entry (the last 100,000) and writes its line to the file, flushed.
    void Record(TraceEntry entry);
    std::vector<TraceEntry> Entries() const { return {entries_.begin(), entries_.end()}; }
    void Clear() { entries_.clear(); }
    // Closes the file, then appends to `path` from now on (empty: to no file).
    void UseFile(const std::string& path);

private:
    std::deque<TraceEntry> entries_;
    FILE* file_ = nullptr;
};

}  // namespace veldox_sim::internal
