// The overview's part of a recording (Overview.h has the rows, README.md the
// layout): the group "overview" and its nine level datasets, made with the
// file, fed the words of /samples as they are appended and written behind
// them, so that a reader never sees a row whose samples it cannot read yet.
// Used by RecordingFile on the thread that writes the file.
#pragma once

#include "record/Compression.h"
#include "record/Overview.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace record {

class OverviewWriter {
public:
    // Creates the group, its attributes and the empty level datasets in the
    // HDF5 file `file` (an hid_t). Null, with `reason`, when that fails.
    static std::unique_ptr<OverviewWriter> Create(int64_t file, Compression compression, std::string& reason);
    ~OverviewWriter();
    OverviewWriter(const OverviewWriter&) = delete;
    OverviewWriter& operator=(const OverviewWriter&) = delete;

    // The next words of /samples, already written to it. Pieces of at most
    // MaxPiece words, each followed by a look at HasBacklog.
    void Add(std::span<const uint16_t> words) { builder_.Add(words); }
    static constexpr size_t MaxPiece = size_t(1) << 20;
    // Enough rows wait that one more piece could make the builder grow:
    // write them (after the samples they cover are flushed).
    bool HasBacklog() const;

    // Appends the rows completed so far to the level datasets. Call it only
    // once the samples those rows cover are visible to readers. A compressed
    // level takes its rows a whole chunk at a time until Finish: a chunk
    // written part full at a flush would be compressed and written again,
    // elsewhere in the file, at every flush until it fills.
    bool WriteCompleted(std::string& reason);
    // From now on every completed row is written (the file is closing).
    void Finish() { finishing_ = true; }
    // The rows written so far are flushed.
    void Flushed() { flushedRows_ = writtenRows_; }
    // After a failure: the datasets go back to their rows at the last flush,
    // or to none.
    void Rollback(bool toNothing);
    // Closes the datasets and the group.
    void Close();

    // At most the bytes the rows of `words` more words of /samples take.
    static uint64_t BytesFor(uint64_t words) { return (words + 11) / 12; }
    // A chunk of every level: what starting a new one at each may allocate.
    static uint64_t ChunkBytes();

private:
    struct Handles;
    OverviewWriter();

    std::unique_ptr<Handles> h_;
    bool WriteRows(int level, std::span<const OverviewRow> rows, std::string& reason);

    OverviewBuilder builder_;
    bool wholeChunks_ = false;
    bool finishing_ = false;
    // Per level, the rows of a chunk not yet full (compressed files only).
    std::array<std::vector<OverviewRow>, OverviewLevels> pending_;
    std::array<uint64_t, OverviewLevels> writtenRows_{};
    std::array<uint64_t, OverviewLevels> flushedRows_{};
};

}  // namespace record
