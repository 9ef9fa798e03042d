// One file of a recording, opened read-only for the review: its /streams
// whole, /blocks and /samples in pieces, the overview rows (the file's own
// or a cache file's), and the series it belongs to. Also finds the parts of
// a split series. HDF5 calls only; one thread at a time.
#pragma once

#include "device/StreamDescription.h"
#include "record/Overview.h"
#include "record/RecordingFile.h"

#include <hdf5.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace review {

struct StreamRow {
    uint64_t firstBlock = 0;
    device::StreamDescription description;  // rate, config, ranges, configKnown
};

// What tells one version of a file from another: a cache built for it is
// named by this.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
};

class PartFile {
public:
    // Null with `error` saying why ("not a recording: ..." or the system's
    // or HDF5's reason).
    static std::unique_ptr<PartFile> Open(const std::string& path, std::string& error);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& SeriesId() const { return seriesId_; }
    uint32_t SeriesPart() const { return seriesPart_; }
    uint32_t Layout() const { return layout_; }
    bool ClosedCleanly() const { return closedCleanly_; }
    const FileIdentity& Identity() const { return identity_; }

    const std::vector<StreamRow>& Streams() const { return streams_; }
    uint64_t BlockCount() const { return blockCount_; }
    uint64_t SampleCount() const { return sampleCount_; }

    bool ReadBlocks(uint64_t first, std::span<record::BlockRow> rows, std::string& error);
    bool ReadSamples(uint64_t first, std::span<uint16_t> words, std::string& error);

    // Takes in what a writer added since (lengths, /streams, closed_cleanly).
    // True when something grew.
    bool Refresh(std::string& error);

    // Rows of `level` at hand: the file's own overview, else the cache's,
    // and never beyond the words /samples holds.
    uint64_t OverviewRows(int level) const;
    bool HasOverview() const;
    bool ReadOverview(int level, uint64_t first, std::span<record::OverviewRow> rows, std::string& error);
    // Uses the cache file at `path` (its datasets named as the file's own).
    bool AttachCache(const std::string& path, std::string& error);

private:
    PartFile() = default;
    bool ReadStreams(std::string& error);
    void ReadLengths();
    void OpenOverview(hid_t file, std::array<hid_t, record::OverviewLevels>& levels,
                      std::array<uint64_t, record::OverviewLevels>& rows);

    std::string path_;
    hid_t file_ = -1, samples_ = -1, blocks_ = -1, streamsDataset_ = -1, blockType_ = -1;
    hid_t cacheFile_ = -1;
    std::array<hid_t, record::OverviewLevels> ownLevels_{}, cacheLevels_{};
    std::array<uint64_t, record::OverviewLevels> ownRows_{}, cacheRows_{};
    std::vector<StreamRow> streams_;
    uint64_t blockCount_ = 0, sampleCount_ = 0;
    uint32_t layout_ = 0, seriesPart_ = 0;
    std::string seriesId_;
    bool closedCleanly_ = false;
    FileIdentity identity_;
};

// `path` and, when it is a part of a split series, every other part of
// that series found in its folder (same series_id), in part order. Empty
// with `error` when `path` cannot be opened; a part that cannot be is left
// out and named in `notes`.
// The path a series' parts are named from (PartPath(base, part) is
// `path`); empty when `path` is not named as part `part`.
std::string SeriesBase(const std::string& path, uint32_t part);

std::vector<std::unique_ptr<PartFile>> OpenSeries(const std::string& path, std::string& error,
                                                  std::vector<std::string>& notes);

}  // namespace review
