// The overview of a file that has none: built from /samples (OverviewRows,
// the rows of record::OverviewBuilder) into a cache file of the program's own, named by
// the recording's identity, made under a temporary name and renamed into
// place. The recording itself is only read.
#include "platform/Hdf5Support.h"
#include "review/OverviewRows.h"
#include "review/Recording.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace review {

using hdf5::Hdf5Reason;

namespace {

constexpr uint64_t ReadWords = uint64_t(1) << 20;  // words of /samples read at once (2 MiB)

// Writes the rows a builder completed, level by level, to `file`'s datasets.
class CacheWriter {
public:
    static constexpr hsize_t ChunkRows = 4096;

    explicit CacheWriter(hid_t file) : file_(file) { datasets_.fill(-1); }
    ~CacheWriter()
    {
        for (hid_t dataset : datasets_)
            if (dataset >= 0)
                H5Dclose(dataset);
    }

    bool Create(std::string& error)
    {
        const hid_t group = H5Gcreate2(file_, "overview", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        if (group < 0)
            return Fail(error);
        H5Gclose(group);
        for (int level = 0; level < record::OverviewLevels; ++level) {
            const hsize_t dims[3] = {0, 2, record::OverviewPositions};
            const hsize_t max[3] = {H5S_UNLIMITED, 2, record::OverviewPositions};
            const hsize_t chunk[3] = {ChunkRows, 2, record::OverviewPositions};
            const hid_t space = H5Screate_simple(3, dims, max);
            const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_chunk(properties, 3, chunk);
            H5Pset_fill_time(properties, H5D_FILL_TIME_NEVER);  // every row is written
            datasets_[size_t(level)] = H5Dcreate2(file_, record::OverviewDataset(level).c_str(), H5T_STD_U16LE, space,
                                                  H5P_DEFAULT, properties, H5P_DEFAULT);
            H5Pclose(properties);
            H5Sclose(space);
            if (datasets_[size_t(level)] < 0)
                return Fail(error);
        }
        return true;
    }

    // Writes the levels with a chunk's worth of rows waiting, or every
    // level's rows at the `end`: a write per level and piece cost more than
    // reducing the words.
    bool Write(OverviewRows& builder, bool end, std::string& error)
    {
        for (int level = 0; level < record::OverviewLevels; ++level) {
            const auto rows = builder.Completed(level);
            if (rows.empty() || (!end && rows.size() < ChunkRows))
                continue;
            const hsize_t first = builder.Rows(level) - rows.size();
            const hsize_t size[3] = {first + rows.size(), 2, record::OverviewPositions};
            const hid_t dataset = datasets_[size_t(level)];
            if (H5Dset_extent(dataset, size) < 0)
                return Fail(error);
            const hid_t fileSpace = H5Dget_space(dataset);
            const hsize_t start[3] = {first, 0, 0};
            const hsize_t count[3] = {rows.size(), 2, record::OverviewPositions};
            const hid_t memorySpace = H5Screate_simple(3, count, nullptr);
            const bool ok = H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
                            H5Dwrite(dataset, H5T_NATIVE_UINT16, memorySpace, fileSpace, H5P_DEFAULT, rows.data()) >= 0;
            const std::string reason = ok ? std::string() : Hdf5Reason();
            H5Sclose(memorySpace);
            H5Sclose(fileSpace);
            if (!ok) {
                error = reason;
                return false;
            }
            builder.Taken(level);
        }
        return true;
    }

private:
    static bool Fail(std::string& error)
    {
        error = Hdf5Reason();
        return false;
    }
    hid_t file_;
    std::array<hid_t, record::OverviewLevels> datasets_{};
};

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
        close(fd);
        const hid_t file = H5Fcreate(temporary.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        bool ok = file >= 0;
        std::string reason = ok ? std::string() : Hdf5Reason();
        bool stopped = false;
        {
            CacheWriter writer(file);
            OverviewRows builder;
            ok = ok && writer.Create(reason);
            const uint64_t samples = part.SampleCount();
            for (uint64_t first = 0; ok && first < samples; first += words.size()) {
                const std::span<uint16_t> piece(words.data(), size_t(std::min<uint64_t>(words.size(), samples - first)));
                ok = part.ReadSamples(first, piece, reason);
                if (!ok)
                    break;
                builder.Add(piece);
                done += piece.size();
                ok = writer.Write(builder, first + piece.size() == samples, reason);
                if (ok && progress && !progress(done, total)) {
                    stopped = true;
                    ok = false;
                }
            }
        }
        if (file >= 0 && H5Fclose(file) < 0 && ok) {
            ok = false;
            reason = Hdf5Reason();
        }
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
