#include "trace.h"

#include "environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veldox_sim {

std::string TraceEntry::Text() const
{
    std::string text = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += args[i];
    }
    return text + ") = " + std::to_string(result);
}

namespace internal {

namespace {

constexpr size_t kTraceLimit = 100'000;  // entries kept; older ones are dropped
constexpr size_t kTraceBytesShown = 64;  // bytes of a buffer shown in an entry

// The file named by VELDOX_SIM_TRACE, opened for appending, or null. Only a
// regular file or a character device (a terminal, /dev/null) is taken: a
// FIFO would wait for a reader when opened and block every call when full.
// O_NONBLOCK keeps the open itself from waiting, should the path become a
// FIFO between the check and the open.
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

}  // namespace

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

TraceLog::~TraceLog()
{
    if (file_) std::fclose(file_);
}

void TraceLog::Record(TraceEntry entry)
{
    if (file_) {
        const std::string line = entry.Text() + "\n";
        std::fputs(line.c_str(), file_);
        std::fflush(file_);
    }
    entries_.push_back(std::move(entry));
    if (entries_.size() > kTraceLimit) entries_.pop_front();
}

void TraceLog::UseFile(const std::string& path)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path.empty()) file_ = OpenTraceFile(path.c_str());
}

}  // namespace internal
}  // namespace veldox_sim
