/*
 * Opens the HDF5 files of a recording, reads ranges of their samples, block rows, stream rows and
 * overview rows, and gathers the parts of one series by file name and series id. PartFile::Open
 * hands out an object once its datasets are open and its lengths and streams are read; the
 * destructor closes whatever a failed opening had got to. Refresh then follows a file that still
 * grows. Overview rows come from the part itself or from a cache file given to AttachCache, and
 * OverviewRows tells how far a level can be read from the two.
 */
#include "review/RecordingFiles.h"

#include "record/Series.h"
#include "review/Hdf5Reading.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace review {

namespace {

// /streams as read into memory; config_known only when the file has it
// (layout 1 has not: every stream's configuration is known there).
struct RawStream {
    uint64_t firstBlock;
    double rateHz;
    uint8_t config[device::ConfigBlockLength];
    uint8_t ranges[device::ChannelCount];
    // ReadStreams sets this to 1 before the read, and a file without the member leaves it so.
    uint8_t configKnown;
};

// Device, inode, size and modification time, the time as one count of nanoseconds: 1 s and 5 ns
// give 1000000005. When stat fails, identity is left as it was.
bool IdentityOf(const std::string& path, FileIdentity& identity)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    identity = {uint64_t(status.st_dev), uint64_t(status.st_ino), uint64_t(status.st_size),
                int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
    return true;
}

}  // namespace

// Also runs for a part that Open gave up on midway, so each handle is tested. Levels count as open
// only above 0, which covers both a zero-filled array and the -1 OpenOverview writes. Datasets go
// before their files, as HDF5 keeps a file open while objects in it are.
PartFile::~PartFile()
{
    for (auto* levels : {&ownLevels_, &cacheLevels_})
        for (hid_t level : *levels)
            if (level > 0)
                H5Dclose(level);
    for (hid_t dataset : {samples_, blocks_, streamsDataset_})
        if (dataset >= 0)
            H5Dclose(dataset);
    if (blockType_ >= 0)
        H5Tclose(blockType_);
    if (cacheFile_ >= 0)
        H5Fclose(cacheFile_);
    if (file_ >= 0)
        H5Fclose(file_);
}

std::unique_ptr<PartFile> PartFile::Open(const std::string& path, std::string& error)
{
    // Stops HDF5 from printing its errors by itself; they go into `error` through Hdf5Reason
    // instead.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // The system's reason first: HDF5's for a missing or unreadable file is long.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Opened just to learn the system's reason; HDF5 opens the file by its path itself.
    close(fd);
    // 0 means another format and a negative value a failed check; both end here.
    if (H5Fis_hdf5(path.c_str()) <= 0) {
        error = "not a recording: not an HDF5 file";
        return nullptr;
    }
    // From here on the part owns what is opened, and returning null closes it through the
    // destructor.
    std::unique_ptr<PartFile> part(new PartFile);
    part->path_ = path;
    // A failed stat does not stop the opening; the identity then keeps its initial value.
    IdentityOf(path, part->identity_);
    // SWMR reading opens a file still being recorded as well as a finished one.
    part->file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT);
    // A file of an older HDF5 format (written by another program) has no
    // SWMR mode; nothing writes it either.
    if (part->file_ < 0)
        part->file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (part->file_ < 0) {
        error = Hdf5Reason();
        return nullptr;
    }
    for (auto [name, dataset] : {std::pair{"samples", &part->samples_}, {"blocks", &part->blocks_},
                                 {"streams", &part->streamsDataset_}}) {
        // Also true when the lookup itself fails, not just when the dataset is absent.
        if (H5Lexists(part->file_, name, H5P_DEFAULT) <= 0) {
            error = std::string("not a recording: it has no /") + name;
            return nullptr;
        }
        // /samples is read in whole chunks that ChunkCache keeps decoded:
        // HDF5's own chunk cache would only copy each one once more.
        const hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
        if (dataset == &part->samples_)
            H5Pset_chunk_cache(access, 0, 0, H5D_CHUNK_CACHE_W0_DEFAULT);
        *dataset = H5Dopen2(part->file_, name, access);
        H5Pclose(access);
        if (*dataset < 0) {
            error = Hdf5Reason();
            return nullptr;
        }
    }
    part->layout_ = NumberAttribute(part->file_, "layout_version");
    part->seriesPart_ = NumberAttribute(part->file_, "series_part");
    part->seriesId_ = TextAttribute(part->file_, "series_id");
    NumberAttribute(part->file_, "closed_cleanly", &part->closedCleanly_);

    // Members are matched by name; layout 1's uint32 `number` converts.
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(record::BlockRow));
    // Offsets come from offsetof, so padding in BlockRow does no harm. The names must match the
    // file's members; a member added to BlockRow needs its own line here to be read.
    H5Tinsert(type, "number", offsetof(record::BlockRow, number), H5T_NATIVE_UINT64);
    H5Tinsert(type, "first_sample", offsetof(record::BlockRow, firstSample), H5T_NATIVE_UINT64);
    H5Tinsert(type, "samples", offsetof(record::BlockRow, samples), H5T_NATIVE_UINT32);
    H5Tinsert(type, "lost_before", offsetof(record::BlockRow, lostBefore), H5T_NATIVE_UINT32);
    H5Tinsert(type, "monotonic_ns", offsetof(record::BlockRow, monotonicNs), H5T_NATIVE_INT64);
    H5Tinsert(type, "utc_ns", offsetof(record::BlockRow, utcNs), H5T_NATIVE_INT64);
    // Handed to the part at once, so that the destructor closes it if ReadStreams fails below.
    part->blockType_ = type;
    // Must come before ReadStreams, which checks the streams against blockCount_.
    part->ReadLengths();
    if (!part->ReadStreams(error))
        return nullptr;
    part->OpenOverview(part->file_, part->ownLevels_, part->ownRows_);
    return part;
}

void PartFile::ReadLengths()
{
    sampleCount_ = Length(samples_);
    blockCount_ = Length(blocks_);
}

// Reads the whole table anew, on opening and on each refresh. streams_ is replaced only after the
// read has worked, so a failed read leaves the old rows in place.
bool PartFile::ReadStreams(std::string& error)
{
    const hid_t fileType = H5Dget_type(streamsDataset_);
    if (fileType < 0) {
        error = Hdf5Reason();
        return false;
    }
    // Decides whether config_known is asked for in the memory type below.
    const bool hasConfigKnown = H5Tget_member_index(fileType, "config_known") >= 0;
    H5Tclose(fileType);

    const hsize_t configBytes = device::ConfigBlockLength, rangeBytes = device::ChannelCount;
    const hid_t config = H5Tarray_create2(H5T_NATIVE_UINT8, 1, &configBytes);
    const hid_t ranges = H5Tarray_create2(H5T_NATIVE_UINT8, 1, &rangeBytes);
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(RawStream));
    H5Tinsert(type, "first_block", offsetof(RawStream, firstBlock), H5T_NATIVE_UINT64);
    H5Tinsert(type, "rate_hz", offsetof(RawStream, rateHz), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "config", offsetof(RawStream, config), config);
    H5Tinsert(type, "ranges", offsetof(RawStream, ranges), ranges);
    if (hasConfigKnown)
        H5Tinsert(type, "config_known", offsetof(RawStream, configKnown), H5T_NATIVE_UINT8);
    std::vector<RawStream> raw(Length(streamsDataset_));
    // HDF5 writes just the members named in the memory type, so this value stays where
    // config_known was not inserted.
    for (RawStream& row : raw)
        row.configKnown = 1;
    const bool ok = ReadRange(streamsDataset_, type, 0, raw.size(), raw.data());
    // Fetched before the closes below, since further HDF5 calls can clear the error that is to be
    // reported.
    const std::string reason = ok ? std::string() : Hdf5Reason();
    H5Tclose(type);
    H5Tclose(ranges);
    H5Tclose(config);
    if (!ok) {
        error = "cannot read /streams: " + reason;
        return false;
    }
    streams_.clear();
    for (const RawStream& row : raw) {
        StreamRow stream;
        stream.firstBlock = row.firstBlock;
        stream.description.rateHz = row.rateHz;
        std::copy(std::begin(row.config), std::end(row.config), stream.description.config.begin());
        std::copy(std::begin(row.ranges), std::end(row.ranges), stream.description.ranges.begin());
        stream.description.configKnown = row.configKnown != 0;
        streams_.push_back(stream);
    }
    // A file with neither blocks nor streams passes: a recording may just have begun.
    if (streams_.empty() && blockCount_ > 0) {
        error = "not a recording: its blocks have no row in /streams";
        return false;
    }
    return true;
}

// The span's size sets how many rows are read from `first` on; blockType_ turns the file's rows
// into BlockRow.
bool PartFile::ReadBlocks(uint64_t first, std::span<record::BlockRow> rows, std::string& error)
{
    if (ReadRange(blocks_, blockType_, first, rows.size(), rows.data()))
        return true;
    error = "cannot read /blocks of " + path_ + ": " + Hdf5Reason();
    return false;
}

bool PartFile::ReadSamples(uint64_t first, std::span<uint16_t> words, std::string& error)
{
    if (ReadRange(samples_, H5T_NATIVE_UINT16, first, words.size(), words.data()))
        return true;
    error = "cannot read /samples of " + path_ + ": " + Hdf5Reason();
    return false;
}

// True when samples, blocks or streams changed in number; more overview rows alone do not count.
// False stands for nothing new as well as for a failure, and `error` is written only on failure,
// so a caller that tells them apart must pass it in empty.
bool PartFile::Refresh(std::string& error)
{
    const uint64_t samples = sampleCount_, blocks = blockCount_;
    const size_t streams = streams_.size();
    for (hid_t dataset : {samples_, blocks_, streamsDataset_}) {
        // Without this, HDF5 would go on giving the lengths it knew from before the writer's last
        // additions.
        if (H5Drefresh(dataset) < 0) {
            error = "cannot refresh " + path_ + ": " + Hdf5Reason();
            return false;
        }
    }
    for (size_t level = 0; level < ownLevels_.size(); ++level) {
        // A level that cannot be refreshed keeps its former row count and does not fail the whole
        // refresh.
        if (ownLevels_[level] > 0 && H5Drefresh(ownLevels_[level]) >= 0)
            ownRows_[level] = Length(ownLevels_[level]);
    }
    // All three datasets are refreshed by now, and ReadStreams needs the new block count.
    ReadLengths();
    if (!ReadStreams(error))
        return false;
    // closed_cleanly comes with the writer's last open of the file: the
    // root group's header, refreshed, shows it.
    if (!closedCleanly_) {
        const hid_t root = H5Gopen2(file_, "/", H5P_DEFAULT);
        if (root >= 0) {
            if (H5Orefresh(root) >= 0)
                NumberAttribute(root, "closed_cleanly", &closedCleanly_);
            H5Gclose(root);
        }
    }
    return samples != sampleCount_ || blocks != blockCount_ || streams != streams_.size();
}

// Opens levels from 0 up and stops at the first that is absent or fails, so the open ones have no
// hole between them and testing level 0 tells whether there is an overview. The rest keep -1 and 0
// rows. The caller owns the handles.
void PartFile::OpenOverview(hid_t file, std::array<hid_t, record::OverviewLevels>& levels,
                            std::array<uint64_t, record::OverviewLevels>& rows)
{
    levels.fill(-1);
    rows.fill(0);
    if (H5Lexists(file, "overview", H5P_DEFAULT) <= 0)
        return;
    for (int level = 0; level < record::OverviewLevels; ++level) {
        const std::string name = record::OverviewDataset(level);
        if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0)
            break;
        levels[size_t(level)] = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
        if (levels[size_t(level)] < 0)
            break;
        rows[size_t(level)] = Length(levels[size_t(level)]);
    }
}

// The longer of the two sources, capped at the rows the samples fill completely. If a row covered
// 1000 words, 10500 samples with 8 own and 12 cached rows would give 10.
uint64_t PartFile::OverviewRows(int level) const
{
    const size_t k = size_t(level);
    const uint64_t complete = sampleCount_ / record::OverviewRowWords(level);
    const uint64_t own = ownLevels_[k] > 0 ? ownRows_[k] : 0;
    const uint64_t cached = cacheLevels_[k] > 0 ? cacheRows_[k] : 0;
    return std::min(complete, std::max(own, cached));
}

bool PartFile::HasOverview() const
{
    return ownLevels_[0] > 0 || cacheLevels_[0] > 0;
}

// A range comes from one source as a whole: the part's own rows if they reach its end, otherwise
// the cache. With 8 own and 12 cached rows, 4 rows from row 6 on end at 10 and are read from the
// cache. Callers keep within OverviewRows, as the cache's length is not tested here.
bool PartFile::ReadOverview(int level, uint64_t first, std::span<record::OverviewRow> rows, std::string& error)
{
    const size_t k = size_t(level);
    const bool own = ownLevels_[k] > 0 && first + rows.size() <= ownRows_[k];
    const hid_t dataset = own ? ownLevels_[k] : cacheLevels_[k];
    // Returns before the dataset is touched, which may not be open when there is nothing to read.
    if (rows.empty())
        return true;
    const hid_t fileSpace = H5Dget_space(dataset);
    const hsize_t start[3] = {first, 0, 0};
    // Rows by 2 by positions, read straight into the span: OverviewRow must be plain 16-bit words
    // in that order without padding.
    const hsize_t count[3] = {rows.size(), 2, record::OverviewPositions};
    const hid_t memorySpace = H5Screate_simple(3, count, nullptr);
    const bool ok = fileSpace >= 0 && memorySpace >= 0 &&
                    H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
                    H5Dread(dataset, H5T_NATIVE_UINT16, memorySpace, fileSpace, H5P_DEFAULT, rows.data()) >= 0;
    const std::string reason = ok ? std::string() : Hdf5Reason();
    if (memorySpace >= 0)
        H5Sclose(memorySpace);
    if (fileSpace >= 0)
        H5Sclose(fileSpace);
    if (!ok)
        error = "cannot read the overview of " + path_ + ": " + reason;
    return ok;
}

// The new cache is opened and tested before the old one is closed, so a failure leaves the part
// with the cache it had. On success the part owns the file and its levels.
bool PartFile::AttachCache(const std::string& path, std::string& error)
{
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) {
        error = "cannot open the overview cache " + path + ": " + Hdf5Reason();
        return false;
    }
    std::array<hid_t, record::OverviewLevels> levels{};
    std::array<uint64_t, record::OverviewLevels> rows{};
    OpenOverview(file, levels, rows);
    // Without level 0 no other level was opened either.
    if (levels[0] < 0) {
        for (hid_t level : levels)
            if (level > 0)
                H5Dclose(level);
        H5Fclose(file);
        error = "the overview cache " + path + " has no rows";
        return false;
    }
    for (hid_t level : cacheLevels_)
        if (level > 0)
            H5Dclose(level);
    if (cacheFile_ >= 0)
        H5Fclose(cacheFile_);
    cacheFile_ = file;
    cacheLevels_ = levels;
    cacheRows_ = rows;
    return true;
}

// Undoes record::PartPath: cuts from the last underscore on, puts the extension back and accepts
// the result only if PartPath makes the same path of it. "/data/run_2.h5" as part 2 is tried with
// "/data/run.h5". Empty means that the name does not follow the pattern, as after a rename.
std::string SeriesBase(const std::string& path, uint32_t part)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const bool hasExtension = path.size() > nameStart + 3 && path.ends_with(".h5");
    const size_t underscore = path.rfind('_');
    // An underscore in a folder's name, or as the file name's first character, does not part a
    // base from a number: "/my_dir/run.h5" has its last one at 3, while the name starts at 8.
    if (underscore == std::string::npos || underscore <= nameStart)
        return {};
    const std::string base = path.substr(0, underscore) + (hasExtension ? ".h5" : "");
    return record::PartPath(base, part) == path ? base : std::string();
}

// Fails, with no parts and `error` set, only if the given file cannot be opened. Trouble with a
// sibling goes into notes and the rest is still returned, so part numbers in the result may have
// holes.
std::vector<std::unique_ptr<PartFile>> OpenSeries(const std::string& path, std::string& error,
                                                  std::vector<std::string>& notes)
{
    std::vector<std::unique_ptr<PartFile>> parts;
    auto first = PartFile::Open(path, error);
    if (!first)
        return parts;
    // A file outside a series stands alone; the folder is not searched.
    if (first->SeriesId().empty() || first->SeriesPart() == 0) {
        parts.push_back(std::move(first));
        return parts;
    }
    const size_t slash = path.rfind('/');
    // For a file right below the root the slash itself is the folder. The prefix keeps the path's
    // own form, so that candidates can be compared with it as text.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = SeriesBase(path, first->SeriesPart());
    if (base.empty()) {
        parts.push_back(std::move(first));
        return parts;
    }
    // Copied out before the move below, which leaves `first` null.
    const std::string seriesId = first->SeriesId();
    const uint32_t ownPart = first->SeriesPart();
    parts.push_back(std::move(first));
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be listed still gives the part that was asked for.
    if (!dir)
        return parts;
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(dir))
        candidates.push_back(prefix + entry->d_name);
    closedir(dir);
    for (const std::string& candidate : candidates) {
        // Only names of this series' pattern are opened.
        const std::string stem = base.ends_with(".h5") ? base.substr(0, base.size() - 3) : base;
        if (candidate == path || !candidate.starts_with(stem + "_"))
            continue;
        // The text between the stem's underscore and the extension: "run_12.h5" with the stem
        // "run" gives 2 characters from position 4, "12". For a name too short the count wraps
        // round and substr stops at the name's end; the tests below turn such names away.
        const std::string digits =
            candidate.substr(stem.size() + 1, candidate.size() - stem.size() - 1 - (base.ends_with(".h5") ? 3 : 0));
        // At most nine digits, so that stoull cannot throw and the number fits in 32 bits.
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            continue;
        const uint64_t number = std::stoull(digits);
        // Building the name again rejects other zero padding or a missing extension.
        if (record::PartPath(base, number) != candidate || number == ownPart)
            continue;
        // A reason of its own, so that a failed sibling does not set the caller's `error`.
        std::string reason;
        auto part = PartFile::Open(candidate, reason);
        if (!part) {
            notes.push_back("cannot open " + candidate + ": " + reason);
            continue;
        }
        // The name alone is not enough: a file of another series may bear it, and is left out
        // without a note.
        if (part->SeriesId() == seriesId && part->SeriesPart() == number)
            parts.push_back(std::move(part));
    }
    // readdir gives names in no set order.
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a->SeriesPart() < b->SeriesPart(); });
    return parts;
}

}  // namespace review
