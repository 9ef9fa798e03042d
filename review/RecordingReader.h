// Reads a recording (record/README.md has its layout) piece by piece: the
// /streams table whole (a row per stream), /blocks and /samples in chunks,
// so a file of any size is read in bounded memory.
#pragma once

#include "device/StreamDescription.h"
#include "record/RecordingFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace review {

struct RecordedStream {
    uint64_t firstBlock = 0;
    device::StreamDescription description;  // rate, config, ranges, configKnown
};

class RecordingReader {
public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Opens `path` read-only (also while another program still writes it) and
    // reads its /streams. False with Error() saying why ("not a recording:
    // ..." or HDF5's reason).
    bool Open(const std::string& path);

    const std::string& Path() const { return path_; }
    const std::vector<RecordedStream>& Streams() const { return streams_; }
    uint64_t BlockCount() const { return blockCount_; }
    uint64_t SampleCount() const { return sampleCount_; }
    uint32_t Layout() const { return layout_; }
    // The series_part attribute of a part of a split recording; 0 otherwise.
    uint32_t SeriesPart() const { return seriesPart_; }
    // Its series_id; "" for a file on its own.
    const std::string& SeriesId() const { return seriesId_; }
    // The root attributes a copy of the recording carries over.
    const record::FileInfo& Info() const { return info_; }

    // Rows [first, first + rows.size()) of /blocks.
    bool ReadBlocks(uint64_t first, std::vector<record::BlockRow>& rows);
    // Words [first, first + words.size()) of /samples.
    bool ReadSamples(uint64_t first, std::vector<uint16_t>& words);
    // Words [first, first + count) of /samples into `out`.
    bool ReadSamples(uint64_t first, uint16_t* out, size_t count);

    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what);
    bool ReadStreams();

    // HDF5's handles (hid_t), kept out of this header so that its includers
    // need no HDF5 headers.
    int64_t file_ = -1, samples_ = -1, blocks_ = -1, streams_dataset_ = -1;
    int64_t blockType_ = -1;
    std::vector<RecordedStream> streams_;
    uint64_t blockCount_ = 0, sampleCount_ = 0;
    uint32_t layout_ = 0, seriesPart_ = 0;
    std::string seriesId_;
    std::string path_;
    record::FileInfo info_;
    std::string error_;
};

}  // namespace review
