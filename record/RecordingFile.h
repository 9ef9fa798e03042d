// A recording on disk: the HDF5 file with /samples, /blocks and /streams
// (layout in README.md here), written by one thread at a time and readable by
// other processes while it grows (single writer, multiple readers).
#pragma once

#include "device/StreamDescription.h"
#include "record/Compression.h"
#include "record/TargetFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace record {

// Root attributes, written before the file is opened to readers.
struct FileInfo {
    std::string programVersion;
    std::string deviceLibrary;  // path of the device library in use
    uint32_t board = 0;
    std::string calibration;    // the calibration last loaded ("unknown" when it cannot be told)
};

// A part of a split recording: the series' identity, shared by its parts,
// and this part's number from 1 (root attributes series_id, series_part);
// part 0 for a file on its own.
struct SeriesPlace {
    std::string id;
    uint32_t part = 0;
};

// What the program set up for a stream; one row of /streams.
using StreamInfo = device::StreamDescription;

// One row of /blocks.
struct BlockRow {
    uint64_t number = 0;
    uint64_t firstSample = 0;
    uint32_t samples = 0;
    uint32_t lostBefore = 0;
    int64_t monotonicNs = 0;
    int64_t utcNs = 0;
};

constexpr uint32_t LayoutVersion = 3;

class RecordingFile {
public:
    // Creates the file under a temporary name in the target's folder (see
    // TargetFile), its datasets and attributes, and opens it to readers. The
    // first flush that holds a block puts it at `path`. Null, with `error`
    // set to "Cannot create <path>: <reason>", when that fails. With
    // `overview`, the file carries the overview of its /samples (compressed
    // as they are), built as they are appended.
    static std::unique_ptr<RecordingFile> Create(const std::string& path, const FileInfo& info,
                                                 Compression compression, Existing existing, std::string& error,
                                                 const SeriesPlace& series = {}, bool overview = true);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Each returns false after a failure and sets Error() to "Cannot write
    // <path>: <reason>"; the file then takes no more writes, and goes back to
    // what the last flush wrote: that much stays readable. A file that never
    // reached its path is removed instead.

    // Appends `rows` to /blocks and their words, given as two pieces, to
    // /samples. Each row's firstSample is set here.
    bool Append(std::span<BlockRow> rows, std::span<const uint16_t> words, std::span<const uint16_t> moreWords);
    // Writes (or rewrites) row `index` of /streams. `number` counts the
    // streams of the whole recording from 0: a part's row that continues the
    // stream running at the end of the part before has that stream's number,
    // so readers know, and never guess, where a stream runs on across a seam.
    bool WriteStream(uint64_t index, uint64_t firstBlock, const StreamInfo& stream, uint64_t number);
    // Makes everything appended visible to readers (the samples first, so
    // that a row of /blocks a reader sees has its samples; the overview's
    // rows are added only then, so that a reader never finds one whose
    // samples it cannot read) and durable
    // (fdatasync), puts the file at its path once it holds a block, and
    // checks that the path still names this file.
    bool Flush();
    // Flushes, closes, marks the file closed_cleanly and syncs it. A file
    // that holds no block is removed, never put at its path. Also what the
    // destructor does, quietly.
    bool Close();

    const std::string& Path() const { return target_.Path(); }
    // The file is at its path (it held a block at a flush).
    bool InPlace() const { return target_.InPlace(); }
    const std::string& Error() const { return error_; }
    uint64_t Samples() const { return written_.samples; }
    uint64_t Blocks() const { return written_.blocks; }
    // Size of the file as of the last flush.
    uint64_t SizeOnDisk() const { return sizeOnDisk_; }
    // At least the size on the disk the file will have once what was
    // appended since the last flush and `moreWords` words in `moreBlocks`
    // blocks more (and a row of /streams) are written, but for its indexes'
    // growth, its close and what a compressor adds to words it cannot
    // compress: its size at the last flush (compressed, for a compressed
    // file; HDF5 holds up to a megabyte of /samples before it compresses and
    // writes it, so the size now tells less), then the rest as if
    // uncompressed, each chunk of a dataset counted whole once begun, and
    // the overview's rows.
    uint64_t SizeBound(uint64_t moreWords, uint64_t moreBlocks) const;

    // Whether each flush waits for the disk (fdatasync); on unless a
    // benchmark measures what that costs.
    void SetDurable(bool durable) { durable_ = durable; }
    // Time spent waiting for the disk at flushes: in all, and the longest.
    int64_t SyncNanoseconds() const { return syncNs_; }
    int64_t LongestSyncNanoseconds() const { return longestSyncNs_; }

private:
    struct Handles;
    RecordingFile();
    // Ends the recording with `reason`, read from HDF5's error stack or
    // errno before any clean-up call could clear it.
    bool Fail(const std::string& reason);
    bool MarkClosedCleanly(std::string& reason);
    bool AddToOverview(std::span<const uint16_t> words);

    // Lengths of /samples, /blocks and /streams.
    struct Lengths {
        uint64_t samples = 0, blocks = 0, streams = 0;
    };
    bool SetLengths(const Lengths& to);

    TargetFile target_;
    std::unique_ptr<Handles> h_;
    std::string error_;
    Lengths written_;
    Lengths flushed_;
    uint64_t sizeOnDisk_ = 0;
    bool durable_ = true;
    bool compressed_ = false;
    int64_t syncNs_ = 0;
    int64_t longestSyncNs_ = 0;
};

// Path of the shared object that holds `symbol` (a function of the device
// library), "" when it cannot be told.
std::string LibraryPathOf(const void* symbol);

}  // namespace record
