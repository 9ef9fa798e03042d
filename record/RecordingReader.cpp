/*
 * Opens a recording's HDF5 file, finished or still growing, and serves ranges of its blocks, words
 * and overview rows to callers. Open checks shapes, types and declared counts before anything is
 * sized by them, and fills the shared Handles, which the later reads go through. ReadStreams leans
 * on what the attributes and ReadLengths have set, so the order of those calls matters, both in
 * Open and in Refresh, which repeats the last two on a growing file. OpenSeries builds on Open:
 * from one part's name it finds the other parts in the same folder and sorts them by number.
 */
#include "record/RecordingReader.h"

#include "platform/Hdf5Support.h"
#include "record/Layout.h"
#include "record/Series.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace record {

using namespace hdf5;

namespace {

// The most a filter (deflate, the strongest this program or HDF5's built-in
// ones use) can shrink data: a compressed dataset may declare this many
// times the file's bytes, and no more.
constexpr uint64_t MaxCompression = 1100;

// Whether `dataset`'s elements, of `elementBytes` each, fit in a file of
// `fileBytes`; `what` names it in the reason.
bool CountFits(hid_t dataset, uint64_t count, uint64_t elementBytes, uint64_t fileBytes, const char* what,
               std::string& error)
{
    Id create = Plist(H5Dget_create_plist(dataset));
    // Only a filtered dataset may declare more than the file's bytes. In a file of 1,000,000
    // bytes, 2-byte elements may number 500,000 when unfiltered and 550,000,000 when filtered.
    const bool filtered = create.ok() && H5Pget_nfilters(create.get()) > 0;
    const uint64_t room = fileBytes * (filtered ? MaxCompression : 1);
    // The room is divided rather than the count multiplied, since a damaged count times the
    // element size could overflow and seem to fit. A size of 0, HDF5's answer when it cannot tell,
    // would divide by zero, so it passes.
    if (elementBytes == 0 || count <= room / elementBytes)
        return true;
    error = "damaged: /" + std::string(what) + " declares " + std::to_string(count) + " rows, more than the file's " +
            std::to_string(fileBytes) + " bytes can hold";
    return false;
}

// The dataset's rank and its type's size in the file.
int Rank(hid_t dataset)
{
    Id space = Space(H5Dget_space(dataset));
    // -1 when the dataspace cannot be had: a caller that asks for rank 1 then refuses the dataset
    // as it would one of another rank.
    return space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
}

// 64-bit FNV-1a over `size` bytes, continued from `hash`, so several pieces can be chained into
// one value. The caller gives the starting value for the first piece.
uint64_t Fnv(uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

}  // namespace

// HDF5 handles of the recording itself and of an overview cache kept in another file. Levels are
// filled from 0 upwards without holes, and a level that is not open has a row count of 0.
struct RecordingReader::Handles {
    Id file, samples, blocks, streams, blockType;
    Id cacheFile;
    std::array<Id, OverviewLevels> ownLevels, cacheLevels;
    std::array<uint64_t, OverviewLevels> ownRows{}, cacheRows{};
};

RecordingReader::RecordingReader() : h_(std::make_unique<Handles>()) {}

RecordingReader::~RecordingReader()
{
    // Every object before its file: a file closed with objects open stays
    // open inside HDF5 until the library ends.
    if (h_) {
        for (auto* levels : {&h_->ownLevels, &h_->cacheLevels})
            for (Id& level : *levels)
                level.Reset();
        h_->samples.Reset();
        h_->blocks.Reset();
        h_->streams.Reset();
        h_->blockType.Reset();
        h_->cacheFile.Reset();
        h_->file.Reset();
    }
}

namespace {

// Opens the overview's levels of `file` that are there, in order.
void OpenOverview(hid_t file, std::array<Id, OverviewLevels>& levels, std::array<uint64_t, OverviewLevels>& rows)
{
    for (Id& level : levels)
        level.Reset();
    rows.fill(0);
    // The group is looked up before the datasets: HDF5 reports an error, not a plain no, for a
    // path whose middle link is missing.
    if (H5Lexists(file, "overview", H5P_DEFAULT) <= 0)
        return;
    for (int level = 0; level < OverviewLevels; ++level) {
        const std::string name = OverviewDataset(level);
        // A missing level ends the search even if a higher one exists. Callers may therefore take
        // an open level 0 as the sign that there is an overview.
        if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0)
            break;
        Id dataset(H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose);
        if (!dataset.ok())
            break;
        // Rows of another shape are no overview this program can read.
        Id space = Space(H5Dget_space(dataset.get()));
        // ReadOverview copies rows straight into OverviewRow, so the two inner dimensions must
        // match exactly; the first is the number of rows.
        hsize_t dims[3] = {};
        if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 3 ||
            H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0 || dims[1] != 2 ||
            dims[2] != OverviewPositions)
            break;
        rows[size_t(level)] = dims[0];
        levels[size_t(level)] = std::move(dataset);
    }
}

}  // namespace

std::unique_ptr<RecordingReader> RecordingReader::Open(const std::string& path, std::string& error)
{
    QuietErrors();
    // The system's reason first: HDF5's for a missing or unreadable file is long.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular) {
        error = "not a recording: not a regular file";
        return nullptr;
    }
    // HDF5 answers 0 for a file of another kind and a negative number when it cannot tell; both
    // are refused.
    if (H5Fis_hdf5(path.c_str()) <= 0) {
        error = "not a recording: not an HDF5 file";
        return nullptr;
    }
    std::unique_ptr<RecordingReader> reader(new RecordingReader);
    Handles& h = *reader->h_;
    reader->path_ = path;
    reader->fileBytes_ = uint64_t(status.st_size);
    // Device, inode, size and modification time in nanoseconds (2 s and 5 ns give 2,000,000,005),
    // all as of this opening. The last field, the content hash, stays 0 until ReadIdentity fills
    // it; Refresh changes none of them.
    reader->identity_ = {uint64_t(status.st_dev), uint64_t(status.st_ino), uint64_t(status.st_size),
                         int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec, 0};
    // Objects left open close with the file, never outlive it.
    Id access = Plist(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG);
    // SWMR reading opens a file still being recorded as well as a finished one.
    h.file = Id(H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, access.get()), H5Fclose);
    // A file of an older HDF5 format (written by another program) has no
    // SWMR mode; nothing writes it either.
    if (!h.file.ok()) {
        QuietErrors();
        h.file = Id(H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.get()), H5Fclose);
    }
    if (!h.file.ok()) {
        error = Hdf5Reason();
        return nullptr;
    }
    const hid_t file = h.file.get();
    for (auto [name, dataset] : {std::pair{layout::Samples, &h.samples}, {layout::Blocks, &h.blocks},
                                 {layout::Streams, &h.streams}}) {
        // The first call sees the link, the second that it leads to an object: a dangling soft
        // link passes the first alone.
        if (H5Lexists(file, name, H5P_DEFAULT) <= 0 || H5Oexists_by_name(file, name, H5P_DEFAULT) <= 0) {
            error = std::string("not a recording: it has no /") + name;
            return nullptr;
        }
        // /samples is read in whole chunks that the review keeps decoded:
        // HDF5's own chunk cache would only copy each one once more.
        Id datasetAccess = Plist(H5Pcreate(H5P_DATASET_ACCESS));
        // Without that cache, reading a few words of a compressed chunk decodes the whole chunk
        // each time, so small scattered reads are costly.
        if (dataset == &h.samples)
            H5Pset_chunk_cache(datasetAccess.get(), 0, 0, H5D_CHUNK_CACHE_W0_DEFAULT);
        *dataset = Id(H5Dopen2(file, name, datasetAccess.get()), H5Dclose);
        if (!dataset->ok()) {
            error = std::string("not a recording: /") + name + " is not a dataset";
            return nullptr;
        }
        if (Rank(dataset->get()) != 1) {
            error = std::string("not a recording: /") + name + " is not one-dimensional";
            return nullptr;
        }
    }
    {
        Id type = Type(H5Dget_type(h.samples.get()));
        // Signedness and size must match what ReadSamples hands out. The byte order is not looked
        // at, since HDF5 converts it to the machine's own on reading.
        if (!type.ok() || H5Tget_class(type.get()) != H5T_INTEGER || H5Tget_size(type.get()) != 2 ||
            H5Tget_sign(type.get()) != H5T_SGN_NONE) {
            error = "not a recording: /samples is not of 16-bit words";
            return nullptr;
        }
        Id blockFileType = Type(H5Dget_type(h.blocks.get()));
        std::string missing;
        // The memory type is built from the type found in the file and kept for ReadBlocks, so
        // that file layouts that differ can still fill the same BlockRow.
        h.blockType = blockFileType.ok() ? layout::BlockReadType(blockFileType.get(), missing) : Id();
        if (!h.blockType.ok()) {
            error = "not a recording: /blocks " + (missing.empty() ? Hdf5Reason() : missing);
            return nullptr;
        }
    }
    // The attributes come before ReadStreams, which needs two of them: the file's calibration, for
    // rows that have none of their own, and closedCleanly_, for how strictly to check the last
    // row.
    reader->layout_ = NumberAttribute(file, layout::LayoutVersionAttribute);
    reader->seriesPart_ = NumberAttribute(file, layout::SeriesPartAttribute);
    reader->seriesId_ = TextAttribute(file, layout::SeriesIdAttribute);
    reader->info_ = {TextAttribute(file, layout::ProgramVersionAttribute),
                     TextAttribute(file, layout::DeviceLibraryAttribute),
                     NumberAttribute(file, layout::BoardAttribute), TextAttribute(file, layout::CalibrationAttribute)};
    reader->closedCleanly_ = NumberAttribute(file, layout::ClosedCleanlyAttribute) == 1;
    // Lengths first: ReadStreams measures its rows against fileBytes_ and blockCount_, which
    // ReadLengths sets.
    if (!reader->ReadLengths(error) || !reader->ReadStreams(error))
        return nullptr;
    // A recording without an overview still opens; AttachCache can supply one later.
    OpenOverview(file, h.ownLevels, h.ownRows);
    reader->ReadIdentity();
    return reader;
}

// Takes the lengths HDF5 currently knows, so on a growing file the datasets must be refreshed
// before this is called.
bool RecordingReader::ReadLengths(std::string& error)
{
    // The file may have grown since it was opened, and its new lengths would not fit the old size.
    // The larger size is kept, and a failed stat leaves the earlier one.
    struct stat status {};
    if (stat(path_.c_str(), &status) == 0)
        fileBytes_ = std::max(fileBytes_, uint64_t(status.st_size));
    sampleCount_ = Length(h_->samples.get());
    blockCount_ = Length(h_->blocks.get());
    Id blockFileType = Type(H5Dget_type(h_->blocks.get()));
    // With the type unknown, one byte a row gives the loosest limit instead of a refusal.
    const uint64_t blockBytes = blockFileType.ok() ? H5Tget_size(blockFileType.get()) : 1;
    return CountFits(h_->samples.get(), sampleCount_, 2, fileBytes_, layout::Samples, error) &&
           CountFits(h_->blocks.get(), blockCount_, blockBytes, fileBytes_, layout::Blocks, error);
}

// Reads all rows of /streams into a local list, checks them in order and replaces streams_ at the
// very end. A failure therefore leaves the rows of the last good read in place.
bool RecordingReader::ReadStreams(std::string& error)
{
    Id fileType = Type(H5Dget_type(h_->streams.get()));
    std::string missing;
    bool hasNumber = false;
    Id type = fileType.ok() ? layout::StreamReadType(fileType.get(), missing, hasNumber) : Id();
    if (!type.ok()) {
        error = "not a recording: /streams " + (missing.empty() ? Hdf5Reason() : missing);
        return false;
    }
    const uint64_t count = Length(h_->streams.get());
    // Checked before the vector below is made, since a damaged count would otherwise ask for that
    // much memory.
    if (!CountFits(h_->streams.get(), count, H5Tget_size(fileType.get()), fileBytes_, layout::Streams, error))
        return false;
    // Where the member exists, its text ends at the first zero byte or at the end of the field, so
    // a field filled to the brim is not read past.
    const bool hasCalibration = H5Tget_member_index(fileType.get(), "calibration") >= 0;
    std::vector<layout::StreamMemoryRow> raw(count);
    // These defaults must be set before the read: HDF5 leaves members that the memory type does
    // not name untouched, and they keep the values given here.
    for (auto& row : raw) {
        row.configKnown = 1;  // layout 1 has no config_known: every configuration was known
        row.calibration.fill('\0');
        row.stream = 0;
    }
    std::string reason;
    if (!ReadRange(h_->streams.get(), type.get(), 0, raw.size(), raw.data(), reason)) {
        error = "cannot read /streams: " + reason;
        return false;
    }
    std::vector<StreamRow> streams;
    streams.reserve(raw.size());
    for (const auto& row : raw) {
        const size_t index = streams.size();
        // Equal first blocks are allowed, a step back is not: 0, 40, 40 passes, while 0, 40, 39 is
        // refused at row 2.
        if (index > 0 && row.firstBlock < streams.back().firstBlock) {
            error = "damaged: /streams row " + std::to_string(index) + " begins before the row above it";
            return false;
        }
        // A negative, infinite or absurd rate is no clock; 0 means "not known".
        if (!(row.rateHz >= 0 && row.rateHz <= MaxRateHz)) {
            // The test states what a rate must be, so NaN, for which both comparisons are false,
            // ends up here too.
            error = "damaged: /streams row " + std::to_string(index) + " has an impossible rate (" +
                    std::to_string(row.rateHz) + " Hz)";
            return false;
        }
        StreamRow stream;
        stream.firstBlock = row.firstBlock;
        // Without the member, the number keeps StreamRow's own initial value, not the 0 put in the
        // raw row.
        if (hasNumber)
            stream.number = row.stream;
        stream.description.rateHz = row.rateHz;
        std::copy(row.config.begin(), row.config.end(), stream.description.config.begin());
        std::copy(row.ranges.begin(), row.ranges.end(), stream.description.ranges.begin());
        stream.description.configKnown = row.configKnown != 0;
        // Layout 1 has the calibration of the whole file only.
        stream.description.calibration =
            hasCalibration ? std::string(row.calibration.data(), strnlen(row.calibration.data(), row.calibration.size()))
                           : info_.calibration;
        streams.push_back(std::move(stream));
    }
    // A finished file's rows all name blocks it has; a file still written
    // may show a row before its block.
    if (closedCleanly_ && !streams.empty() && streams.back().firstBlock >= blockCount_ && blockCount_ > 0) {
        // The rows are in order, so checking the last one covers them all. With 100 blocks, 99 is
        // the highest first block that passes.
        error = "damaged: /streams names block " + std::to_string(streams.back().firstBlock) + ", past the " +
                std::to_string(blockCount_) + " of /blocks";
        return false;
    }
    // Blocks before any stream would have no rate or configuration. A file with neither blocks nor
    // streams is accepted as empty.
    if (streams.empty() && blockCount_ > 0) {
        error = "not a recording: its blocks have no row in /streams";
        return false;
    }
    streams_ = std::move(streams);
    return true;
}

// Hashes the series id, then the last block's number and times and the block count, so the cost
// does not grow with the recording. A copy of the file gets the same hash though its inode and
// time differ. With no blocks, or when the last cannot be read, the series id alone counts.
void RecordingReader::ReadIdentity()
{
    uint64_t hash = Fnv(14695981039346656037ull, seriesId_.data(), seriesId_.size());
    BlockRow last{};
    std::string ignored;
    if (blockCount_ > 0 && ReadBlocks(blockCount_ - 1, {&last, 1}, ignored))
        for (const uint64_t value : {last.number, uint64_t(last.monotonicNs), uint64_t(last.utcNs), blockCount_})
            hash = Fnv(hash, &value, sizeof value);
    identity_.content = hash;
}

// The size of `rows` decides how many are read, from row `first` of this file.
bool RecordingReader::ReadBlocks(uint64_t first, std::span<BlockRow> rows, std::string& error)
{
    QuietErrors();
    std::string reason;
    if (ReadRange(h_->blocks.get(), h_->blockType.get(), first, rows.size(), rows.data(), reason))
        return true;
    error = "cannot read /blocks of " + path_ + ": " + reason;
    return false;
}

// `first` counts words within this file. In a split recording the writer starts firstSample again
// from 0 in each part, so a block's firstSample can be passed here as it is, to the reader of the
// same part.
bool RecordingReader::ReadSamples(uint64_t first, std::span<uint16_t> words, std::string& error)
{
    QuietErrors();
    std::string reason;
    if (ReadRange(h_->samples.get(), H5T_NATIVE_UINT16, first, words.size(), words.data(), reason))
        return true;
    error = "cannot read /samples of " + path_ + ": " + reason;
    return false;
}

// Brings the view of a growing file up to date and tells whether samples, blocks or streams
// changed in number. False means no change or a failure, and `error` is written on failure alone,
// so clear it before the call to tell them apart. New overview rows or a clean close do not count
// as a change.
bool RecordingReader::Refresh(std::string& error)
{
    QuietErrors();
    const uint64_t samples = sampleCount_, blocks = blockCount_;
    const size_t streams = streams_.size();
    for (const Id* dataset : {&h_->samples, &h_->blocks, &h_->streams}) {
        if (H5Drefresh(dataset->get()) < 0) {
            error = "cannot refresh " + path_ + ": " + Hdf5Reason();
            return false;
        }
    }
    // A level that fails to refresh keeps its old count, which is still readable. Levels not open
    // since Open are not looked for again.
    for (size_t level = 0; level < h_->ownLevels.size(); ++level) {
        if (h_->ownLevels[level].ok() && H5Drefresh(h_->ownLevels[level].get()) >= 0)
            h_->ownRows[level] = Length(h_->ownLevels[level].get());
    }
    // closed_cleanly comes with the writer's last open of the file: the
    // root group's header, refreshed, shows it.
    if (!closedCleanly_) {
        Id root(H5Gopen2(h_->file.get(), "/", H5P_DEFAULT), H5Gclose);
        if (root.ok() && H5Orefresh(root.get()) >= 0)
            closedCleanly_ = NumberAttribute(root.get(), layout::ClosedCleanlyAttribute) == 1;
    }
    if (!ReadLengths(error) || !ReadStreams(error))
        return false;
    return samples != sampleCount_ || blocks != blockCount_ || streams != streams_.size();
}

// Rows that can be used at `level`, which indexes the arrays directly and so must be from 0 to
// OverviewLevels - 1. Rows reaching past the samples known here are held back: if a row covered
// 1,000 words, then 5,500 words, 3 rows of its own and 7 cached would give 5.
uint64_t RecordingReader::OverviewRows(int level) const
{
    const size_t k = size_t(level);
    const uint64_t complete = sampleCount_ / OverviewRowWords(level);
    const uint64_t own = h_->ownLevels[k].ok() ? h_->ownRows[k] : 0;
    const uint64_t cached = h_->cacheLevels[k].ok() ? h_->cacheRows[k] : 0;
    return std::min(complete, std::max(own, cached));
}

bool RecordingReader::HasOverview() const { return h_->ownLevels[0].ok() || h_->cacheLevels[0].ok(); }

// Reads from one source, never a mix: the recording's own level if it holds the whole range, else
// the cache. With 100 rows of its own, 20 rows from 90 on end at 110 and come from the cache. A
// range within OverviewRows is always held whole by one of the two.
bool RecordingReader::ReadOverview(int level, uint64_t first, std::span<OverviewRow> rows, std::string& error)
{
    QuietErrors();
    const size_t k = size_t(level);
    const bool own = h_->ownLevels[k].ok() && first + rows.size() <= h_->ownRows[k];
    const hid_t dataset = own ? h_->ownLevels[k].get() : h_->cacheLevels[k].get();
    // No rows is a success even when neither source is open.
    if (rows.empty())
        return true;
    Id fileSpace = Space(H5Dget_space(dataset));
    const hsize_t start[3] = {first, 0, 0};
    // The same shape serves the file's selection and the memory, so OverviewRow must be exactly 2
    // by OverviewPositions 16-bit words with no padding.
    const hsize_t count[3] = {rows.size(), 2, OverviewPositions};
    Id memorySpace = Space(H5Screate_simple(3, count, nullptr));
    const bool ok = fileSpace.ok() && memorySpace.ok() &&
                    H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
                    H5Dread(dataset, H5T_NATIVE_UINT16, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                            rows.data()) >= 0;
    if (!ok)
        error = "cannot read the overview of " + path_ + ": " + Hdf5Reason();
    return ok;
}

// Adds an overview kept in a file of its own, for levels or rows the recording lacks. The cache
// must be of this same recording, as only its shape is checked here, and its row counts stay as
// they are at this call. On failure a cache attached earlier stays in use.
bool RecordingReader::AttachCache(const std::string& path, std::string& error)
{
    QuietErrors();
    Id access = Plist(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG);
    Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.get()), H5Fclose);
    if (!file.ok()) {
        error = "cannot open the overview cache " + path + ": " + Hdf5Reason();
        return false;
    }
    // Declared after `file`, so that on the early return the levels are closed before it.
    std::array<Id, OverviewLevels> levels;
    std::array<uint64_t, OverviewLevels> rows{};
    OpenOverview(file.get(), levels, rows);
    if (!levels[0].ok()) {
        error = "the overview cache " + path + " has no rows";
        return false;
    }
    // The old levels go before their file: its strong close would close them as well and leave
    // these handles stale.
    for (Id& level : h_->cacheLevels)
        level.Reset();
    h_->cacheFile = std::move(file);
    h_->cacheLevels = std::move(levels);
    h_->cacheRows = rows;
    return true;
}

// Undoes PartPath: gives the path the series was named by, or "" when `path` is not what PartPath
// makes for `part`. If part 2 of run.h5 is called run_002.h5, that name gives run.h5 back.
std::string SeriesBase(const std::string& path, uint32_t part)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A name that is nothing but ".h5" has no extension to take off.
    const bool hasExtension = path.size() > nameStart + 3 && path.ends_with(".h5");
    const size_t underscore = path.rfind('_');
    // An underscore in a folder's name, as in /my_dir/run.h5, is no part separator, and one that
    // begins the file's name would leave an empty base.
    if (underscore == std::string::npos || underscore <= nameStart)
        return {};
    const std::string base = path.substr(0, underscore) + (hasExtension ? ".h5" : "");
    // Building the name again catches renamed files: run_copy.h5 also yields run.h5, but no part
    // number leads back to it.
    return PartPath(base, part) == path ? base : std::string();
}

// Opens the recording at `path` with the other parts of its series. `parts` is empty, with `error`
// set, only when that file itself cannot be opened; trouble with the others goes to `notes` and
// the rest is still returned.
Series OpenSeries(const std::string& path, std::string& error, std::vector<std::string>& notes)
{
    Series series;
    auto first = RecordingReader::Open(path, error);
    if (!first)
        return series;
    const std::string base = first->SeriesId().empty() || first->SeriesPart() == 0
                                 ? std::string()
                                 : SeriesBase(path, first->SeriesPart());
    if (base.empty()) {
        // A file on its own, or a part renamed: its neighbours cannot be told by name.
        series.parts.push_back(std::move(first));
        return series;
    }
    const std::string seriesId = first->SeriesId();
    const uint32_t ownPart = first->SeriesPart();
    series.parts.push_back(std::move(first));

    const size_t slash = path.rfind('/');
    // For a file directly under the root, the slash is the whole folder and must stay.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    // Names found are put together with the same prefix as `path`, relative or not, so that they
    // compare equal to it and to what PartPath makes.
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const bool hasExtension = base.ends_with(".h5");
    const std::string stem = hasExtension ? base.substr(0, base.size() - 3) : base;
    std::vector<std::pair<uint32_t, std::string>> candidates;
    // If the folder cannot be listed, the part already open is returned alone.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string candidate = prefix + entry->d_name;
            // Only names of this series' pattern are opened.
            if (candidate == path || !candidate.starts_with(stem + "_") ||
                candidate.size() <= stem.size() + 1 + (hasExtension ? 3 : 0))
                continue;
            // What stands between the underscore and the extension: with the stem /d/run,
            // /d/run_014.h5 gives 13 - 6 - 1 - 3 = 3 characters, "014".
            const std::string digits =
                candidate.substr(stem.size() + 1, candidate.size() - stem.size() - 1 - (hasExtension ? 3 : 0));
            // Nine digits at most keep the number within 32 bits and stoull from throwing.
            if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
                continue;
            const uint64_t number = std::stoull(digits);
            // The name must be exactly the one PartPath gives, so another spelling of a number, or
            // a different ending of the same length, is passed over and no number comes up twice.
            if (number == 0 || number == ownPart || PartPath(base, number) != candidate)
                continue;
            candidates.emplace_back(uint32_t(number), candidate);
        }
        closedir(dir);
    }
    for (const auto& [number, candidate] : candidates) {
        std::string reason;
        auto part = RecordingReader::Open(candidate, reason);
        if (!part) {
            notes.push_back("cannot open " + candidate + ": " + reason);
            continue;
        }
        // The name only suggests a part; its attributes decide. A file of another series under a
        // fitting name is dropped here, and its number may then be noted as missing below.
        if (part->SeriesId() == seriesId && part->SeriesPart() == number)
            series.parts.push_back(std::move(part));
    }
    // The folder is listed in no particular order, and the search for gaps below needs rising
    // numbers.
    std::sort(series.parts.begin(), series.parts.end(),
              [](const auto& a, const auto& b) { return a->SeriesPart() < b->SeriesPart(); });
    // Ranges, not one note a part: a stray name can make the numbers jump.
    uint32_t expected = 1;
    for (const auto& part : series.parts) {
        const uint32_t number = part->SeriesPart();
        // With parts 1, 2 and 5, `expected` is 3 when 5 comes up, and one note names parts 3 to 4.
        // Parts missing after the last one found leave no trace here.
        if (number > expected) {
            const std::string which = number - expected == 1
                                          ? PartPath(base, expected) + " is missing"
                                          : "parts " + PartPath(base, expected) + " to " + PartPath(base, number - 1) +
                                                " are missing";
            notes.push_back(which + (expected == 1                ? ": the recording is read from the first part there is"
                                     : number - expected == 1 ? ": its time is a gap"
                                                              : ": their time is a gap"));
        }
        expected = number + 1;
    }
    return series;
}

}  // namespace record
