// The overview of a file that has none: built from /samples into a cache
// file of the program's own, named by the recording's identity, by the
// recorder's own code (record::OverviewWriter over record::OverviewBuilder:
// the group, its attributes, the level datasets, their chunks and their rows
// are a recording's /overview, uncompressed), made under a temporary name
// and renamed into place. The recording itself is only read.
#include "platform/Hdf5Support.h"
#include "record/OverviewWriter.h"
#include "review/Recording.h"

#include <fcntl.h>
#include <sys/stat.h>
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

using hdf5::Hdf5Reason;
using hdf5::Id;

// Words of /samples read at once (2 MiB): a piece the writer takes whole.
constexpr uint64_t ReadWords = record::OverviewWriter::MaxPiece;
// The rows are written each time this many words were read, and at the
// end: fewer, larger writes than the writer's backlog asks for.
constexpr uint64_t WriteWords = uint64_t(8) << 20;

// HDF5 1.10 frees a file whose close fails (the close writes what changed
// since the last flush) but keeps its identifier, and the program crashes
// when HDF5 closes it again at the exit (H5F__close_cb from
// H5_term_library); after a flush that failed, no close of that file
// succeeds. No setting makes such a close safe, so the cache file never
// runs out of room: before HDF5 writes into it, the disk's blocks for all of
// it are allocated (fallocate, its size unchanged), and those it did not
// use are given back once it is closed. A disk without that room fails the
// build before HDF5 has written anything.

// At most the bytes of the cache file of `words` words: the rows, a chunk
// begun at each level, and the file's own structures (chunk indexes of
// about 50 bytes a chunk, headers): a sixteenth of the rows and 256 KiB.
uint64_t CacheFileBound(uint64_t words)
{
    const uint64_t rows = record::OverviewWriter::BytesFor(words) + record::OverviewWriter::ChunkBytes();
    return rows + rows / 16 + (uint64_t(256) << 10);
}

// Room held on the cache's disk by a file of no name, for the close of the
// cache file just made should its own room be refused: its superblock and
// root group, under 2 KiB.
class Spare {
public:
    static constexpr off_t Bytes = off_t(64) << 10;
    ~Spare() { Release(); }
    bool Take(const std::string& folder, std::string& reason)
    {
        std::string name = folder + "/.partial-XXXXXX";
        fd_ = mkstemp(name.data());
        if (fd_ < 0) {
            reason = std::strerror(errno);
            return false;
        }
        unlink(name.c_str());  // ours, just made: its room lasts as long as fd_
        if (const int error = posix_fallocate(fd_, 0, Bytes); error != 0) {
            reason = std::strerror(error);
            return false;
        }
        return true;
    }
    void Release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Writes the overview of `part` into the open, empty cache file `file`.
// Returns with every object it opened closed; false with `reason`, or with
// `stopped` set when `advance` (given the words read each time) said stop.
bool WriteLevels(hid_t file, record::RecordingReader& part, std::span<uint16_t> buffer,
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

// Makes the cache file at `path`, an empty file of ours open as `fd`, and
// writes the overview of `part` into it. Whatever happens, the file is
// closed when this returns and nothing HDF5 opened for it stays open; on
// failure `reason` is the first failure's.
bool WriteCache(const std::string& folder, const std::string& path, int fd, record::RecordingReader& part,
                std::span<uint16_t> buffer, const std::function<bool(uint64_t)>& advance, std::string& reason,
                bool& stopped)
{
    hdf5::QuietErrors();
    const off_t bound = off_t(CacheFileBound(part.SampleCount()));
    Spare spare;
    if (!spare.Take(folder, reason))
        return false;
    Id access = hdf5::Plist(H5Pcreate(H5P_FILE_ACCESS));
    // The close closes whatever is still open in the file along with it, as
    // a recording's does (nothing is: the writer closes its own).
    H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG);
    // It truncates the file, which would give its blocks back: the room is
    // taken after it, before anything is written.
    Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
    access.Reset();
    if (!file.ok()) {
        reason = Hdf5Reason();
        return false;
    }
    // A file system that cannot allocate ahead writes as it goes.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bound) != 0 && errno != EOPNOTSUPP) {
        reason = std::strerror(errno);
        spare.Release();
        file.Reset();  // its first few KiB, where the spare was
        return false;
    }
    spare.Release();
    bool ok = WriteLevels(file.get(), part, buffer, advance, reason, stopped);
    if (file.Reset() < 0 && ok) {
        reason = Hdf5Reason();
        ok = false;
    }
    // The blocks past the file's end go back.
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size < bound &&
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, status.st_size, bound - status.st_size) != 0 &&
        ftruncate(fd, status.st_size) != 0) {
        // Kept by a file system that can do neither: the file works as well.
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

std::string OverviewCachePath(const record::FileIdentity& identity)
{
    char name[160];
    std::snprintf(name, sizeof name, "/%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%016" PRIx64 ".h5",
                  identity.device, identity.inode, identity.size, uint64_t(identity.modifiedNs), identity.content);
    return OverviewCacheFolder() + name;
}

bool Recording::BuildOverview(const Progress& progress, std::string& error)
{
    hdf5::QuietErrors();  // on this thread, which may be a worker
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
        record::RecordingReader& part = *parts_[i];
        if (part.HasOverview())
            continue;
        const std::string target = OverviewCachePath(part.Identity());
        std::string temporary = folder + "/.partial-XXXXXX";
        const int fd = mkstemp(temporary.data());
        if (fd < 0) {
            error = "Cannot write into " + folder + ": " + std::strerror(errno);
            return false;
        }
        std::string reason;
        bool stopped = false;
        bool ok = WriteCache(folder, temporary, fd, part, words, advance, reason, stopped);
        close(fd);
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
