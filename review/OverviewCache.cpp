// The overview of a file that has none: built from /samples into a cache
// file of the program's own, named by the recording's identity, by the
// recorder's own code (record::OverviewWriter over record::OverviewBuilder:
// the group, its attributes, the level datasets, their chunks and their rows
// are a recording's /overview, uncompressed), made under a temporary name
// and renamed into place. The recording itself is only read.
#include "record/Hdf5Support.h"
#include "record/OverviewWriter.h"
#include "review/Recording.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace review {

namespace {

using record::hdf5::Hdf5Reason;
using record::hdf5::Id;

// Words of /samples read at once (2 MiB): a piece the writer takes whole.
constexpr uint64_t ReadWords = record::OverviewWriter::MaxPiece;
// The rows are written each time this many words were read, and at the
// end: fewer, larger writes than the writer's backlog asks for.
constexpr uint64_t WriteWords = uint64_t(8) << 20;

// Writes the overview of `part` into the open, empty cache file `file`.
// Returns with every object it opened closed; false with `reason`, or with
// `stopped` set when `advance` (given the words read each time) said stop.
bool WriteLevels(hid_t file, PartFile& part, std::span<uint16_t> buffer,
                 const std::function<bool(uint64_t)>& advance, std::string& reason, bool& stopped)
{
    const std::unique_ptr<record::OverviewWriter> writer =
        record::OverviewWriter::Create(file, record::Compression::None, reason);
    if (!writer)
        return false;
    const uint64_t samples = part.SampleCount();
    uint64_t unwritten = 0;
    for (uint64_t first = 0; first < samples; first += buffer.size()) {
        const std::span<uint16_t> piece = buffer.first(size_t(std::min<uint64_t>(buffer.size(), samples - first)));
        if (!part.ReadSamples(first, piece, reason))
            return false;
        writer->Add(piece);
        unwritten += piece.size();
        const bool last = first + piece.size() == samples;
        if (last)
            writer->Finish();
        if (last || unwritten >= WriteWords) {
            unwritten = 0;
            if (!writer->WriteCompleted(reason))
                return false;
        }
        if (!advance(piece.size())) {
            stopped = true;
            return false;
        }
    }
    writer->Close();
    return true;
}

// Makes the cache file at `path` (an empty file of ours) and writes the
// overview of `part` into it; false with `reason`, or with `stopped`.
bool WriteCache(const std::string& path, PartFile& part, std::span<uint16_t> buffer,
                const std::function<bool(uint64_t)>& advance, std::string& reason, bool& stopped)
{
    record::hdf5::QuietErrors();
    Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
        reason = Hdf5Reason();
        return false;
    }
    bool ok = WriteLevels(file.get(), part, buffer, advance, reason, stopped);
    if (file.Reset() < 0 && ok) {
        reason = Hdf5Reason();
        ok = false;
    }
    return ok;
}

}  // namespace

std::string OverviewCacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "/tmp") + "/.cache";
    }
    return folder + "/korvane/overview";
}

std::string OverviewCachePath(const FileIdentity& identity)
{
    char name[128];
    std::snprintf(name, sizeof name, "/%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64 ".h5", identity.device,
                  identity.inode, identity.size, uint64_t(identity.modifiedNs));
    return OverviewCacheFolder() + name;
}

bool Recording::BuildOverview(const Progress& progress, std::string& error)
{
    uint64_t total = 0, done = 0;
    for (const auto& part : parts_)
        if (!part->HasOverview())
            total += part->SampleCount();
    const std::string folder = OverviewCacheFolder();
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = "Cannot make " + folder + ": " + made.message();
        return false;
    }
    std::vector<uint16_t> words(size_t(std::min<uint64_t>(ReadWords, std::max<uint64_t>(total, 1))));
    const auto advance = [&](uint64_t read) {
        done += read;
        return !progress || progress(done, total);
    };
    for (size_t i = 0; i < parts_.size(); ++i) {
        PartFile& part = *parts_[i];
        if (part.HasOverview())
            continue;
        const std::string target = OverviewCachePath(part.Identity());
        std::string temporary = folder + "/.partial-XXXXXX";
        const int fd = mkstemp(temporary.data());
        if (fd < 0) {
            error = "Cannot write into " + folder + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
        std::string reason;
        bool stopped = false;
        bool ok = WriteCache(temporary, part, words, advance, reason, stopped);
        if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
            ok = false;
            reason = std::strerror(errno);
        }
        if (!ok) {
            std::remove(temporary.c_str());  // ours: made above, never the user's
            error = stopped ? std::string() : "Cannot build the overview of " + part.Path() + ": " + reason;
            return false;
        }
        if (!part.AttachCache(target, error))
            return false;
        cache_.Forget(i);
        merged_.clear();
    }
    if (progress)
        progress(total, total);
    return true;
}

}  // namespace review
