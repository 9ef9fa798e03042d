#include "record/RecordingFile.h"

#include "platform/Hdf5Support.h"
#include "record/Layout.h"
#include "record/OverviewWriter.h"

#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace record {

using namespace hdf5;
using namespace layout;

namespace {

constexpr hsize_t SampleChunk = 65536;  // words: 128 KiB
constexpr hsize_t BlockChunk = 1024;    // rows
constexpr hsize_t StreamChunk = 64;     // rows
// Room reserved beyond what an append writes: a chunk of /samples begun and
// one more, and the metadata a flush, the shrink after a failure and the
// close write. A full disk is found while this much is still free.
constexpr uint64_t ReserveMargin = 2 * SampleChunk * 2 + (128 << 10);

// "2026-12-15T04:09:00Z"
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A 1-D dataset of `fileType`, empty, growing without limit, in chunks of
// `chunk` elements, optionally shuffled and deflated.
Id CreateGrowingDataset(hid_t file, const char* name, hid_t fileType, hsize_t chunk, Compression compression)
{
    const hsize_t empty = 0;
    const hsize_t unlimited = H5S_UNLIMITED;
    Id space = Space(H5Screate_simple(1, &empty, &unlimited));
    Id create = Plist(H5Pcreate(H5P_DATASET_CREATE));
    H5Pset_chunk(create.get(), 1, &chunk);
    SetCompression(create.get(), compression);
    return Id(H5Dcreate2(file, name, fileType, space.get(), H5P_DEFAULT, create.get(), H5P_DEFAULT), H5Dclose);
}

}  // namespace

struct RecordingFile::Handles {
    Id file;
    Id samples;
    Id blocks;
    Id streams;
    Id blockRowMemory;
    Id streamRowMemory;
    // Null when the file has no overview; closed before the file.
    std::unique_ptr<OverviewWriter> overview;
};

RecordingFile::RecordingFile() : h_(std::make_unique<Handles>()) {}

RecordingFile::~RecordingFile() { Close(); }

std::unique_ptr<RecordingFile> RecordingFile::Create(const std::string& path, const FileInfo& info,
                                                     Compression compression, Existing existing, std::string& error,
                                                     const SeriesPlace& series, bool overview)
{
    QuietErrors();
    std::unique_ptr<RecordingFile> recording(new RecordingFile);
    recording->compressed_ = compression != Compression::None;
    std::string reason;
    // Made under a name of its own and put in place once it holds a block:
    // until then nothing at `path` changes, and a reader waiting for `path`
    // never finds it half made.
    if (!recording->target_.Create(path, existing, reason)) {
        error = "Cannot create " + path + ": " + reason;
        return nullptr;
    }
    Handles& h = *recording->h_;
    auto failed = [&](const std::string& reason) {
        error = "Cannot create " + path + ": " + reason;
        recording->h_ = std::make_unique<Handles>();
        recording->target_.Discard();
        return nullptr;
    };

    // Readers while it is written need the newest file format.
    Id access = Plist(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG);
    const std::string partial = recording->target_.CurrentName();
    h.file = Id(H5Fcreate(partial.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
    if (!h.file.ok())
        return failed(Hdf5Reason());

    const hid_t root = h.file.get();
    if (!WriteAttribute(root, ChannelCountAttribute, uint32_t(device::ChannelCount)) ||
        !WriteAttribute(root, LayoutVersionAttribute, LayoutVersion) ||
        !WriteAttribute(root, ProgramVersionAttribute, info.programVersion) ||
        !WriteAttribute(root, DeviceLibraryAttribute, info.deviceLibrary) ||
        !WriteAttribute(root, BoardAttribute, info.board) ||
        !WriteAttribute(root, CalibrationAttribute, info.calibration) ||
        !WriteAttribute(root, CreatedUtcAttribute, UtcNow()))
        return failed(Hdf5Reason());
    if (series.part > 0 && (!WriteAttribute(root, SeriesIdAttribute, series.id) ||
                            !WriteAttribute(root, SeriesPartAttribute, series.part)))
        return failed(Hdf5Reason());

    auto [blockMemory, blockFile] = BlockRowTypes();
    auto [streamMemory, streamFile] = StreamRowTypes();
    h.samples = CreateGrowingDataset(root, layout::Samples, H5T_STD_U16LE, SampleChunk, compression);
    h.blocks = CreateGrowingDataset(root, layout::Blocks, blockFile.get(), BlockChunk, Compression::None);
    h.streams = CreateGrowingDataset(root, layout::Streams, streamFile.get(), StreamChunk, Compression::None);
    h.blockRowMemory = std::move(blockMemory);
    h.streamRowMemory = std::move(streamMemory);
    if (!h.samples.ok() || !h.blocks.ok() || !h.streams.ok())
        return failed(Hdf5Reason());
    if (overview) {
        h.overview = OverviewWriter::Create(root, compression, reason);
        if (!h.overview)
            return failed(reason);
    }

    // From here on no object or attribute can be added.
    if (H5Fstart_swmr_write(root) < 0)
        return failed(Hdf5Reason());
    hsize_t size = 0;
    if (H5Fget_filesize(root, &size) >= 0)
        recording->sizeOnDisk_ = size;
    return recording;
}

bool RecordingFile::Fail(const std::string& reason)
{
    if (!error_.empty())
        return false;
    error_ = "Cannot write " + Path() + ": " + reason;
    H5Eclear2(H5E_DEFAULT);
    // A file that never reached its path keeps nothing: it is removed.
    if (!target_.InPlace())
        flushed_ = {};
    // What was written since the last flush may be on disk in part only, and
    // the datasets may already have grown there: they go back to what that
    // flush left, on disk too, so that no row is left without its data.
    auto shrink = [](const Id& dataset, uint64_t length) { Grow(dataset.get(), length); };
    shrink(h_->samples, flushed_.samples);
    shrink(h_->blocks, flushed_.blocks);
    shrink(h_->streams, flushed_.streams);
    if (h_->overview)
        h_->overview->Rollback(!target_.InPlace());
    if (target_.InPlace() && H5Fflush(h_->file.get(), H5F_SCOPE_LOCAL) >= 0) {
        std::string ignored;
        target_.SyncData(ignored);
    }
    H5Eclear2(H5E_DEFAULT);
    written_ = flushed_;
    return false;
}

// Sets the datasets' lengths from written_ to `to`.
bool RecordingFile::SetLengths(const Lengths& to)
{
    auto set = [](const Id& dataset, uint64_t from, uint64_t to) { return from == to || Grow(dataset.get(), to); };
    return set(h_->samples, written_.samples, to.samples) && set(h_->blocks, written_.blocks, to.blocks) &&
           set(h_->streams, written_.streams, to.streams);
}

bool RecordingFile::Append(std::span<BlockRow> rows, std::span<const uint16_t> words,
                           std::span<const uint16_t> moreWords)
{
    QuietErrors();
    if (!error_.empty() || !h_->file.ok())
        return false;
    Lengths grown = written_;
    for (BlockRow& row : rows) {
        row.firstSample = grown.samples;
        grown.samples += row.samples;
    }
    grown.blocks += rows.size();
    const uint64_t at = written_.samples;
    std::string reason;
    haddr_t end = 0;
    uint64_t bytes = (grown.samples - written_.samples) * 2 + rows.size() * sizeof(BlockRow);
    if (h_->overview)
        bytes += OverviewWriter::BytesFor(grown.samples - written_.samples) + OverviewWriter::ChunkBytes();
    if (H5Fget_eoa(h_->file.get(), &end) < 0)
        return Fail(Hdf5Reason());
    if (!target_.Reserve(uint64_t(end) + bytes + ReserveMargin, reason))
        return Fail(reason);
    if (!SetLengths(grown))
        return Fail(Hdf5Reason());
    if (!WriteRange(h_->samples.get(), H5T_NATIVE_UINT16, at, words.size(), words.data(), reason) ||
        !WriteRange(h_->samples.get(), H5T_NATIVE_UINT16, at + words.size(), moreWords.size(), moreWords.data(),
                    reason) ||
        !WriteRange(h_->blocks.get(), h_->blockRowMemory.get(), written_.blocks, rows.size(), rows.data(), reason))
        return Fail(reason);
    written_ = grown;
    return !h_->overview || (AddToOverview(words) && AddToOverview(moreWords));
}

// Feeds the overview in pieces; rows that pile up (a backlog drained after
// the disk stalled) are written at once, behind the samples they cover,
// before the overview's buffers would have to grow.
bool RecordingFile::AddToOverview(std::span<const uint16_t> words)
{
    OverviewWriter& overview = *h_->overview;
    for (size_t at = 0; at < words.size(); at += OverviewWriter::MaxPiece) {
        overview.Add(words.subspan(at, std::min(OverviewWriter::MaxPiece, words.size() - at)));
        if (!overview.HasBacklog())
            continue;
        std::string reason;
        if (H5Dflush(h_->samples.get()) < 0)
            return Fail(Hdf5Reason());
        if (!overview.WriteCompleted(reason))
            return Fail(reason);
    }
    return true;
}

bool RecordingFile::WriteStream(uint64_t index, uint64_t firstBlock, const StreamInfo& stream, uint64_t number)
{
    QuietErrors();
    if (!error_.empty() || !h_->file.ok())
        return false;
    StreamMemoryRow row{firstBlock, stream.rateHz, stream.config, stream.ranges, uint8_t(stream.configKnown ? 1 : 0),
                        {}, number};
    stream.calibration.copy(row.calibration.data(), std::min(stream.calibration.size(), CalibrationBytes - 1));
    Lengths grown = written_;
    grown.streams = std::max(grown.streams, index + 1);
    if (!SetLengths(grown))
        return Fail(Hdf5Reason());
    std::string reason;
    if (!WriteRange(h_->streams.get(), h_->streamRowMemory.get(), index, 1, &row, reason))
        return Fail(reason);
    written_ = grown;
    return true;
}

bool RecordingFile::Flush()
{
    QuietErrors();
    if (!error_.empty() || !h_->file.ok())
        return false;
    // The whole file, not the datasets alone, so that the superblock's end
    // of the file's space keeps up: after a crash, `h5clear -s` cuts the file
    // there.
    if (H5Dflush(h_->samples.get()) < 0)
        return Fail(Hdf5Reason());
    std::string reason;
    // Rows only for samples flushed: a reader may see a row and then read
    // the words it covers.
    if (h_->overview && !h_->overview->WriteCompleted(reason))
        return Fail(reason);
    if (H5Fflush(h_->file.get(), H5F_SCOPE_LOCAL) < 0)
        return Fail(Hdf5Reason());
    // What a reader can see is on the disk, not only in the page cache: a
    // power cut or a pulled disk loses at most what came after this.
    if (durable_) {
        const auto start = std::chrono::steady_clock::now();
        if (!target_.SyncData(reason))
            return Fail(reason);
        const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start).count();
        syncNs_ += took;
        longestSyncNs_ = std::max(longestSyncNs_, took);
    }
    if (written_.blocks > 0 && !target_.PutInPlace(reason))
        return Fail(reason);
    flushed_ = written_;
    if (h_->overview)
        h_->overview->Flushed();
    hsize_t size = 0;
    if (H5Fget_filesize(h_->file.get(), &size) >= 0)
        sizeOnDisk_ = size;
    // Removing the file or its folder does not stop the writes, which would
    // go on into a file nobody can open again.
    if (!target_.StillThere(reason))
        return Fail(reason);
    return true;
}

uint64_t RecordingFile::SizeBound(uint64_t moreWords, uint64_t moreBlocks) const
{
    const uint64_t words = written_.samples + moreWords - flushed_.samples;
    // The bytes of the chunks begun between `from` and `to` elements: an
    // uncompressed chunk takes its whole size in the file when it is begun.
    auto begun = [](uint64_t from, uint64_t to, uint64_t chunk, uint64_t bytes) {
        return ((to + chunk - 1) / chunk - (from + chunk - 1) / chunk) * chunk * bytes;
    };
    // A compressed chunk takes at most its words uncompressed, and the one
    // left part full at the last flush is written again, elsewhere in the
    // file, once it grows.
    const uint64_t samples = !compressed_ ? begun(flushed_.samples, flushed_.samples + words, SampleChunk, 2)
                             : words > 0  ? (words + flushed_.samples % SampleChunk) * 2
                                          : 0;
    uint64_t bound = sizeOnDisk_ + samples +
                     begun(flushed_.blocks, written_.blocks + moreBlocks, BlockChunk, sizeof(BlockRow)) +
                     begun(flushed_.streams, written_.streams + 1, StreamChunk, sizeof(StreamMemoryRow));
    // The overview's rows of those words, and the rows of a chunk of each
    // level that a compressed file holds back until the close.
    if (h_->overview)
        bound += OverviewWriter::BytesFor(words) + OverviewWriter::ChunkBytes();
    return bound;
}

bool RecordingFile::Close()
{
    QuietErrors();
    if (!h_->file.ok()) {
        target_.Discard();
        return error_.empty();
    }
    if (h_->overview)
        h_->overview->Finish();
    const bool flushed = error_.empty() && Flush();
    h_->overview.reset();
    h_->samples.Reset();
    h_->blocks.Reset();
    h_->streams.Reset();
    const bool closed = h_->file.Reset() >= 0;
    if (!closed)
        Fail(Hdf5Reason());
    std::string reason;
    if (flushed && closed && target_.InPlace()) {
        if (!MarkClosedCleanly(reason))
            Fail(reason);
        sizeOnDisk_ = target_.Size();
    }
    target_.Discard();
    return flushed && closed && error_.empty();
}

// Adds the root attribute closed_cleanly (1): readers tell a finished file
// from one whose writer was killed. Attributes cannot be added in
// single-writer/multiple-reader mode, so the file is opened again for it.
bool RecordingFile::MarkClosedCleanly(std::string& reason)
{
    Id access = Plist(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    // Our own lock keeps other writers out; HDF5's would refuse while a
    // reader still has the file open.
    H5Pset_file_locking(access.get(), false, true);
    Id file(H5Fopen(Path().c_str(), H5F_ACC_RDWR, access.get()), H5Fclose);
    if (!file.ok() || !WriteAttribute(file.get(), ClosedCleanlyAttribute, uint32_t{1})) {
        reason = Hdf5Reason();
        return false;
    }
    if (file.Reset() < 0) {
        reason = Hdf5Reason();
        return false;
    }
    return target_.Sync(reason);
}

std::string LibraryPathOf(const void* symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

}  // namespace record
