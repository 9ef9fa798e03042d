/*
 * Turns a recording's rate and the free bytes of its file system into a time left, and that time
 * into a warning. RecordingBytesPerSecond gives the rate before compression, RoomFor divides the
 * free bytes by it, and RoomWarning words the outcome. Nothing is kept here between checks: the
 * caller holds `reason` and `warned`.
 */
#include "record/FreeSpace.h"

#include "record/OverviewWriter.h"
#include "record/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

namespace record {

std::optional<Room> RoomFor(const std::string& path, double bytesPerSecond, std::string& reason)
{
    // The file need not exist yet, so its folder is asked: "a.h5" gives ".", "/a.h5" gives "/",
    // "/data/a.h5" gives "/data".
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs system {};
    if (statvfs(folder.c_str(), &system) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    Room room;
    room.freeBytes = uint64_t(system.f_bavail) * system.f_frsize;
    // Without a rate the room is endless, which keeps RoomWarning silent.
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
    // Rounded before the units are chosen: 59.6 becomes "1 min 0 s", not "60 s".
    const long long whole = std::llround(std::max(0.0, seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string RoomWarning(const std::string& path, double bytesPerSecond, const std::optional<Room>& room,
                        const std::string& reason, bool& warned)
{
    if (!room) {
        // Both warnings share `warned`: either one silences the other until a check finds enough
        // room.
        const bool first = !warned;
        warned = true;
        return first ? "cannot tell the free space for " + path + ": " + reason : std::string();
    }
    if (room->seconds >= WarnBelowSeconds) {
        warned = false;
        return {};
    }
    if (warned)
        return {};
    warned = true;
    char figures[96];
    std::snprintf(figures, sizeof figures, " (%.1f MB free, %.2f MB a second uncompressed)",
                  double(room->freeBytes) / 1e6, bytesPerSecond / 1e6);
    return "the disk of " + path + " has room for " + DurationText(room->seconds) + " more of recording" + figures;
}

}  // namespace record
