// The one reader of a recording file (README.md here has the layout; layouts
// 1, 2 and 3 are read, compound members by name): its root attributes,
// /streams whole, /blocks and /samples in pieces, and the overview's rows (the
// file's own or a cache file's). Opened read-only, also while another
// process writes it. Every count the file declares is checked against what
// the file can hold before anything is allocated or read: a hostile file is
// refused with its reason. One thread at a time; HDF5 calls only.
//
// Also the one rule that finds a split series' parts (OpenSeries).
#pragma once

#include "device/StreamDescription.h"
#include "record/Overview.h"
#include "record/RecordingFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace record {

// The fastest clock a stream may claim: far above any board's, so that a
// real rate always passes and an absurd one (1e300) is refused, whether
// recorded or estimated from arrival times.
constexpr double MaxRateHz = 1e9;

// A row of /streams as read.
struct StreamRow {
    uint64_t firstBlock = 0;
    // The recording's stream number (layout 3): a later part's row with the
    // number of the stream running at the end of the part before runs it on.
    // None in layouts 1 and 2, where a reader has to guess.
    std::optional<uint64_t> number;
    device::StreamDescription description;  // rate, config, ranges, configKnown, calibration
};

// What tells one version of a file from another: the overview cache built
// for it is named by this. The content part (series, last block) catches a
// file rewritten in place with its size and time restored.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t content = 0;  // a hash of series_id and the last block's number and times
};

class RecordingReader {
public:
    // Null with `error` saying why ("not a recording: ...", "damaged: ..."
    // or the system's or HDF5's reason).
    static std::unique_ptr<RecordingReader> Open(const std::string& path, std::string& error);
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& SeriesId() const { return seriesId_; }
    uint32_t SeriesPart() const { return seriesPart_; }  // 0: a file on its own
    uint32_t Layout() const { return layout_; }
    bool ClosedCleanly() const { return closedCleanly_; }
    const FileIdentity& Identity() const { return identity_; }
    // The root attributes a copy of the recording carries over.
    const FileInfo& Info() const { return info_; }

    const std::vector<StreamRow>& Streams() const { return streams_; }
    uint64_t BlockCount() const { return blockCount_; }
    uint64_t SampleCount() const { return sampleCount_; }

    // Rows [first, first + rows.size()) of /blocks, words of /samples. False
    // with `error` ("cannot read /blocks of <path>: <reason>").
    bool ReadBlocks(uint64_t first, std::span<BlockRow> rows, std::string& error);
    bool ReadSamples(uint64_t first, std::span<uint16_t> words, std::string& error);

    // Takes in what a writer added since (lengths, /streams, closed_cleanly).
    // True when something grew; false with `error` set when it failed.
    bool Refresh(std::string& error);

    // Rows of `level` at hand: the file's own overview, else the cache's,
    // and never beyond the words /samples holds.
    uint64_t OverviewRows(int level) const;
    bool HasOverview() const;
    bool ReadOverview(int level, uint64_t first, std::span<OverviewRow> rows, std::string& error);
    // Uses the cache file at `path` (its datasets named as the file's own).
    bool AttachCache(const std::string& path, std::string& error);

private:
    struct Handles;
    RecordingReader();
    bool ReadStreams(std::string& error);
    bool ReadLengths(std::string& error);
    void ReadIdentity();

    std::string path_;
    std::unique_ptr<Handles> h_;
    std::vector<StreamRow> streams_;
    uint64_t blockCount_ = 0, sampleCount_ = 0;
    uint64_t fileBytes_ = 0;
    uint32_t layout_ = 0, seriesPart_ = 0;
    std::string seriesId_;
    FileInfo info_;
    bool closedCleanly_ = false;
    FileIdentity identity_;
};

// The path a series' parts are named from (PartPath(base, part) is `path`);
// empty when `path` is not named as part `part`.
std::string SeriesBase(const std::string& path, uint32_t part);

// A recording as its files: `path` alone, or when it is a part of a split
// series, every part of that series in its folder (named as its parts, with
// its series_id and that part's number), in part order. Parts missing
// before the last found are named in `notes`; a reader tells them from the
// jumps in SeriesPart and shows a gap where they were. Empty with `error`
// when `path` cannot be opened; a part that cannot be is named in `notes`
// and counts as missing.
struct Series {
    std::vector<std::unique_ptr<RecordingReader>> parts;
};
Series OpenSeries(const std::string& path, std::string& error, std::vector<std::string>& notes);

}  // namespace record
