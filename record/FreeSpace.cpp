#include "record/FreeSpace.h"

#include "record/OverviewWriter.h"
#include "record/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/statvfs.h>

namespace record {

std::optional<Room> RoomFor(const std::string& path, double bytesPerSecond, std::string& reason)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs system {};
    if (statvfs(folder.c_str(), &system) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    Room room;
    room.freeBytes = uint64_t(system.f_bavail) * system.f_frsize;
    room.seconds = bytesPerSecond > 0 ? double(room.freeBytes) / bytesPerSecond : INFINITY;
    return room;
}

double RecordingBytesPerSecond(double samplesPerSecond, uint32_t blockBytes)
{
    const double blocksPerSecond = blockBytes > 0 ? samplesPerSecond * 2 / blockBytes : 0;
    return samplesPerSecond * 2 + blocksPerSecond * sizeof(BlockRow) +
           double(OverviewWriter::BytesFor(uint64_t(samplesPerSecond)));
}

std::string DurationText(double seconds)
{
    const long long whole = std::llround(std::max(0.0, seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace record
