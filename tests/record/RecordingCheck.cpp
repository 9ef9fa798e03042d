/*
 * Reads a recording back through the HDF5 C library and checks it against what the simulated board
 * must have delivered. Read collects the attributes and the two tables, and ReadSamples fetches a
 * range of words. CompareWithBoard builds on both: it replays each stream's settings on the
 * simulator and compares the file with synthesized words, while OverviewMismatch recomputes the
 * overview from the samples. Problems with the content come back as text, empty when there is
 * none. With `swmr` the file may still be growing, so tables and samples need not be equally far
 * along. CompareWithBoard resets the simulator, so a stream running there must have ended first.
 */
#include "RecordingCheck.h"

#include "device/VELDOX.h"
#include "veldox_sim.h"

#include <hdf5.h>

#include "record/Overview.h"

#include <algorithm>
#include <cstddef>

namespace recording_check {

namespace {

// Closes an HDF5 identifier at the end of the scope.
struct Owned {
    hid_t id;
    herr_t (*close)(hid_t);
    ~Owned()
    {
        // HDF5 reports a failed open or create as a negative id, which must not be closed. An
        // Owned is not to be copied, as each copy would close the same id; locals close in reverse
        // order, so datasets go before their file.
        if (id >= 0)
            close(id);
    }
};

hid_t Open(const std::string& path, bool swmr)
{
    // Turns off HDF5's own printing of errors; the callers look at the returned id instead.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // The SWMR flag lets a reader open a file that a writer still holds open for SWMR writing.
    return H5Fopen(path.c_str(), H5F_ACC_RDONLY | (swmr ? H5F_ACC_SWMR_READ : 0), H5P_DEFAULT);
}

hsize_t Length(hid_t dataset)
{
    // Takes a 1-D dataset only, since HDF5 stores one extent per dimension and there is room for
    // one. If the space cannot be opened, the length stays 0.
    Owned space{H5Dget_space(dataset), H5Sclose};
    hsize_t length = 0;
    H5Sget_simple_extent_dims(space.id, &length, nullptr);
    return length;
}

// Reads elements [first, first + count) of a 1-D dataset as `memoryType`.
bool ReadRange(hid_t dataset, hid_t memoryType, hsize_t first, hsize_t count, void* out)
{
    // An empty table counts as read, and `out` may then be null, as an empty vector's data() can
    // be.
    if (count == 0)
        return true;
    Owned fileSpace{H5Dget_space(dataset), H5Sclose};
    // The memory space has just `count` elements, so the values land at the start of `out`
    // whatever `first` is. A range beyond the dataset's end makes H5Dread fail.
    Owned memorySpace{H5Screate_simple(1, &count, nullptr), H5Sclose};
    H5Sselect_hyperslab(fileSpace.id, H5S_SELECT_SET, &first, nullptr, &count, nullptr);
    return H5Dread(dataset, memoryType, memorySpace.id, fileSpace.id, H5P_DEFAULT, out) >= 0;
}

// The members are matched by name, so this also checks the names.
hid_t BlockRowType()
{
    // Describes the struct in memory with native types; HDF5 converts from the file's types on
    // reading. The caller closes the returned type.
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(record::BlockRow));
    H5Tinsert(type, "number", offsetof(record::BlockRow, number), H5T_NATIVE_UINT64);
    H5Tinsert(type, "first_sample", offsetof(record::BlockRow, firstSample), H5T_NATIVE_UINT64);
    H5Tinsert(type, "samples", offsetof(record::BlockRow, samples), H5T_NATIVE_UINT32);
    H5Tinsert(type, "lost_before", offsetof(record::BlockRow, lostBefore), H5T_NATIVE_UINT32);
    H5Tinsert(type, "monotonic_ns", offsetof(record::BlockRow, monotonicNs), H5T_NATIVE_INT64);
    H5Tinsert(type, "utc_ns", offsetof(record::BlockRow, utcNs), H5T_NATIVE_INT64);
    return type;
}

hid_t StreamRowType()
{
    // Both lengths have to match the arrays in StreamRow, or a read would write over the
    // neighbouring members.
    const hsize_t configBytes = 21;
    const hsize_t rangeBytes = 16;
    // H5Tinsert copies the member type, so these helper types may close on return while the
    // compound stays valid. The caller owns the compound.
    Owned config{H5Tarray_create2(H5T_NATIVE_UINT8, 1, &configBytes), H5Tclose};
    Owned ranges{H5Tarray_create2(H5T_NATIVE_UINT8, 1, &rangeBytes), H5Tclose};
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(StreamRow));
    H5Tinsert(type, "first_block", offsetof(StreamRow, firstBlock), H5T_NATIVE_UINT64);
    H5Tinsert(type, "rate_hz", offsetof(StreamRow, rateHz), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "config", offsetof(StreamRow, config), config.id);
    H5Tinsert(type, "ranges", offsetof(StreamRow, ranges), ranges.id);
    H5Tinsert(type, "config_known", offsetof(StreamRow, configKnown), H5T_NATIVE_UINT8);
    Owned calibration{H5Tcopy(H5T_C_S1), H5Tclose};
    // The calibration is a fixed field of 64 bytes inside the row, unlike the file's text
    // attributes, which are strings of variable length.
    H5Tset_size(calibration.id, 64);
    H5Tset_strpad(calibration.id, H5T_STR_NULLTERM);
    H5Tinsert(type, "calibration", offsetof(StreamRow, calibration), calibration.id);
    H5Tinsert(type, "stream", offsetof(StreamRow, stream), H5T_NATIVE_UINT64);
    return type;
}

// Called by H5Aiterate2 once per attribute, with the Recording as `data`. An attribute that cannot
// be read gets no entry in the maps, and the iteration goes on because the return value is 0.
herr_t ReadAttribute(hid_t object, const char* name, const H5A_info_t*, void* data)
{
    auto& recording = *static_cast<Recording*>(data);
    Owned attribute{H5Aopen(object, name, H5P_DEFAULT), H5Aclose};
    Owned type{H5Aget_type(attribute.id), H5Tclose};
    if (H5Tget_class(type.id) == H5T_STRING) {
        // For a string of variable length HDF5 allocates the text itself, so it is copied into the
        // map and then released with H5free_memory.
        char* text = nullptr;
        Owned memoryType{H5Tcopy(H5T_C_S1), H5Tclose};
        H5Tset_size(memoryType.id, H5T_VARIABLE);
        H5Tset_cset(memoryType.id, H5T_CSET_UTF8);
        if (H5Aread(attribute.id, memoryType.id, &text) >= 0 && text) {
            recording.textAttributes[name] = text;
            H5free_memory(text);
        }
    } else {
        // Attributes that are not strings are read as 32-bit unsigned numbers, whatever integer
        // width the file uses.
        uint32_t value = 0;
        if (H5Aread(attribute.id, H5T_NATIVE_UINT32, &value) >= 0)
            recording.numberAttributes[name] = value;
    }
    return 0;
}

// A dataset's HDF5 filters in order (H5Z_FILTER_SHUFFLE, ...).
std::vector<int> Filters(hid_t dataset)
{
    std::vector<int> filters;
    Owned creation{H5Dget_create_plist(dataset), H5Pclose};
    // For an invalid dataset the filter count is negative, so the list stays empty. Only the
    // filter's id is wanted, hence no room for its name or parameters.
    for (int i = 0; i < H5Pget_nfilters(creation.id); ++i) {
        unsigned flags = 0, configuration = 0;
        size_t values = 0;
        filters.push_back(
            int(H5Pget_filter2(creation.id, unsigned(i), &flags, &values, nullptr, 0, nullptr, &configuration)));
    }
    return filters;
}

}  // namespace

// On failure `error` is set and the rest may be only partly filled, so callers look at `error`
// first.
Recording Read(const std::string& path, bool swmr)
{
    Recording recording;
    Owned file{Open(path, swmr), H5Fclose};
    if (file.id < 0) {
        recording.error = "cannot open " + path;
        return recording;
    }
    H5Aiterate2(file.id, H5_INDEX_NAME, H5_ITER_INC, nullptr, ReadAttribute, &recording);
    Owned samples{H5Dopen2(file.id, "samples", H5P_DEFAULT), H5Dclose};
    Owned blocks{H5Dopen2(file.id, "blocks", H5P_DEFAULT), H5Dclose};
    Owned streams{H5Dopen2(file.id, "streams", H5P_DEFAULT), H5Dclose};
    if (samples.id < 0 || blocks.id < 0 || streams.id < 0) {
        recording.error = "a dataset is missing from " + path;
        return recording;
    }
    // In a file still being written the block table may already list rows whose samples are not
    // visible yet; CompareWithBoard leaves those out with the help of this count.
    recording.sampleCount = Length(samples.id);
    recording.sampleFilters = Filters(samples.id);
    recording.blocks.resize(Length(blocks.id));
    recording.streams.resize(Length(streams.id));
    Owned blockType{BlockRowType(), H5Tclose};
    Owned streamType{StreamRowType(), H5Tclose};
    if (!ReadRange(blocks.id, blockType.id, 0, recording.blocks.size(), recording.blocks.data()) ||
        !ReadRange(streams.id, streamType.id, 0, recording.streams.size(), recording.streams.data()))
        recording.error = "cannot read the tables of " + path;
    return recording;
}

// Opens the file afresh on each call. An empty result for a count above 0 means that the range
// could not be read.
std::vector<uint16_t> ReadSamples(const std::string& path, uint64_t first, uint64_t count, bool swmr)
{
    std::vector<uint16_t> words(count);
    Owned file{Open(path, swmr), H5Fclose};
    Owned samples{H5Dopen2(file.id, "samples", H5P_DEFAULT), H5Dclose};
    if (!ReadRange(samples.id, H5T_NATIVE_UINT16, first, count, words.data()))
        words.clear();
    return words;
}

// Returns the first difference found, or an empty string. `baseRows`, if given, receives the
// number of level 0 rows once the levels are read, even if a later check fails.
std::string OverviewMismatch(const std::string& path, bool swmr, uint64_t* baseRows)
{
    Owned file{Open(path, swmr), H5Fclose};
    Owned group{H5Gopen2(file.id, "overview", H5P_DEFAULT), H5Gclose};
    if (group.id < 0)
        return "no overview in " + path;
    const std::pair<const char*, uint32_t> attributes[] = {
        {"positions", 16}, {"base_words", 64}, {"factor", 4}, {"levels", 9}};
    for (const auto& [name, expected] : attributes) {
        Owned attribute{H5Aopen(group.id, name, H5P_DEFAULT), H5Aclose};
        uint32_t value = 0;
        if (attribute.id < 0 || H5Aread(attribute.id, H5T_NATIVE_UINT32, &value) < 0 || value != expected)
            return std::string("overview attribute ") + name + " is not " + std::to_string(expected);
    }
    Owned samples{H5Dopen2(file.id, "samples", H5P_DEFAULT), H5Dclose};
    const std::vector<int> sampleFilters = Filters(samples.id);
    // The levels before the samples' length: a row seen must find its words.
    std::vector<std::vector<record::OverviewRow>> levels(record::OverviewLevels);
    for (int level = 0; level < record::OverviewLevels; ++level) {
        Owned dataset{H5Dopen2(file.id, record::OverviewDataset(level).c_str(), H5P_DEFAULT), H5Dclose};
        // The lists are compared in order, so the same filters applied in another sequence count
        // as a difference.
        if (Filters(dataset.id) != sampleFilters)
            return "overview level " + std::to_string(level) + " is not compressed as /samples is";
        Owned space{H5Dget_space(dataset.id), H5Sclose};
        hsize_t shape[3] = {};
        // The rank is checked before the extents are fetched, because `shape` has room for three
        // of them.
        if (dataset.id < 0 || H5Sget_simple_extent_ndims(space.id) != 3 ||
            H5Sget_simple_extent_dims(space.id, shape, nullptr) != 3 || shape[1] != 2 || shape[2] != 16)
            return "overview level " + std::to_string(level) + " is not of shape (n, 2, 16)";
        auto& rows = levels[size_t(level)];
        rows.resize(shape[0]);
        // Reads straight into the vector of rows, so OverviewRow has to be laid out as the
        // dataset's 2 by 16 words, the minima before the maxima.
        if (!rows.empty() && H5Dread(dataset.id, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0)
            return "cannot read overview level " + std::to_string(level);
    }
    if (baseRows)
        *baseRows = levels[0].size();
    // The samples were opened before the levels were read, so their known length may be older than
    // the rows. The refresh fetches the current one; without it a correct row could seem to have
    // no words.
    if (swmr && H5Drefresh(samples.id) < 0)
        return "cannot refresh the samples of " + path;
    std::vector<uint16_t> words(Length(samples.id));
    if (!ReadRange(samples.id, H5T_NATIVE_UINT16, 0, words.size(), words.data()))
        return "cannot read the samples of " + path;

    // Level 0 from the words, each level above from four rows of the one
    // below it.
    std::vector<record::OverviewRow> expected(words.size() / record::OverviewRowWords(0), record::OverviewRow::Empty());
    // Words after the last full row are left out, since a row exists only once its words are
    // complete. The remainder p is the word's position in the scan, so each position keeps its own
    // minimum and maximum.
    for (size_t w = 0; w < expected.size() * record::OverviewRowWords(0); ++w) {
        record::OverviewRow& row = expected[w / record::OverviewRowWords(0)];
        const size_t p = w % record::OverviewPositions;
        row.low[p] = std::min(row.low[p], words[w]);
        row.high[p] = std::max(row.high[p], words[w]);
    }
    for (int level = 0; level < record::OverviewLevels; ++level) {
        const auto& rows = levels[size_t(level)];
        const std::string where = "overview level " + std::to_string(level);
        // More rows than the samples can make is an error in either mode. Fewer are accepted only
        // while the file is being written, when the overview may lag behind.
        if (rows.size() > expected.size())
            return where + " has " + std::to_string(rows.size()) + " rows, its samples make " +
                   std::to_string(expected.size());
        if (!swmr && rows.size() != expected.size())
            return where + " has " + std::to_string(rows.size()) + " rows of a finished file's " +
                   std::to_string(expected.size());
        for (size_t j = 0; j < rows.size(); ++j)
            if (!(rows[j] == expected[j]))
                return where + ", row " + std::to_string(j) + " is not the minimum and maximum of its words";
        // An incomplete group of four makes no row: 10 rows give 2 above, and rows 8 and 9 wait.
        // The next level is built from the computed rows, not from those in the file, so a level
        // that lags does not shorten what is expected above it.
        std::vector<record::OverviewRow> above(expected.size() / 4, record::OverviewRow::Empty());
        for (size_t j = 0; j < above.size() * 4; ++j)
            above[j / 4].Merge(expected[j]);
        expected = std::move(above);
    }
    return {};
}

namespace {

// The start call in SetUpStream is given a callback, but the comparison takes its words from
// SynthesizeBlock, so there is nothing to do with a block.
uint32_t IgnoreBlock(void*, uint32_t, uint32_t) { return 0; }

// Puts the simulated board into the state the stream was recorded in.
std::string SetUpStream(uint32_t board, const std::string& calibration, const StreamRow& stream)
{
    // The reset comes first so that nothing of the previous stream's settings remains. Boards are
    // numbered from 0, so board 2 needs three of them.
    veldox_sim::Reset();
    veldox_sim::SetBoards(board + 1);
    veldox_sim::UseVirtualClock(true);
    // Only these two calibrations are replayed; with another text the board keeps the calibration
    // it has after the reset.
    if ((calibration == ":1TO1:" || calibration == ":AUTO:") && ADC_SetCal(board, calibration.c_str()) != 0)
        return "calibration " + calibration + " failed";
    // The library takes the configuration, its size and the rate through pointers it may write to,
    // so it gets copies and the recorded row stays as it was.
    std::array<uint8_t, 21> config = stream.config;
    uint32_t size = uint32_t(config.size());
    double rate = stream.rateHz;
    uint32_t status = 0;
    // Starting and at once ending a stream makes the board take on the recorded rate; the || stops
    // at the first call that fails.
    if (ADC_SetConfig(board, config.data(), &size) != 0 ||
        ADC_BulkContinuousCallbackStartClocked(board, 10240, 1, 0, IgnoreBlock, &rate) != 0 ||
        ADC_BulkContinuousEnd(board, &status) != 0)
        return "the board refused the stream's configuration or rate";
    return {};
}

}  // namespace

// `firstStreamPosition` is the number of words the first stream had delivered before the recording
// began: 10 blocks of 5,120 words make 51,200. Later streams are taken to be in the file from
// their first word.
Verdict CompareWithBoard(const std::string& path, uint64_t firstStreamPosition, bool swmr)
{
    Verdict verdict;
    const Recording recording = Read(path, swmr);
    if (!recording.error.empty()) {
        verdict.mismatch = recording.error;
        return verdict;
    }
    const auto boardAttribute = recording.numberAttributes.find("board");
    const uint32_t board = boardAttribute == recording.numberAttributes.end() ? 0 : boardAttribute->second;
    const auto calibration = recording.textAttributes.find("calibration");
    // Rows whose samples a reader can see.
    size_t rows = 0;
    // Stops at the first row that reaches past the visible samples. With 96 samples and rows of
    // 32, the row starting at 64 still counts and one starting at 96 does not.
    while (rows < recording.blocks.size() &&
           recording.blocks[rows].firstSample + recording.blocks[rows].samples <= recording.sampleCount)
        ++rows;
    constexpr uint64_t WordsAtOnce = 1 << 22;
    for (size_t s = 0; s < recording.streams.size() && verdict.mismatch.empty(); ++s) {
        const StreamRow& stream = recording.streams[s];
        // A stream's rows end where the next stream's begin; the last stream runs to the last
        // visible row.
        const size_t end = s + 1 < recording.streams.size() ? recording.streams[s + 1].firstBlock : rows;
        // Skips a stream with no visible rows, which also keeps the index into `blocks` below
        // within the table.
        if (stream.firstBlock >= std::min(end, rows))
            continue;
        // An error text from here keeps the row loop from running and ends the outer loop as well.
        verdict.mismatch = SetUpStream(
            board, calibration == recording.textAttributes.end() ? "" : calibration->second, stream);
        const uint64_t streamStart = recording.blocks[stream.firstBlock].firstSample;
        // The board counts words from 0 in each stream, so the offset starts afresh here, and only
        // the first stream can have begun before the file.
        uint64_t lostWords = s == 0 ? firstStreamPosition : 0;
        std::vector<uint16_t> words;
        uint64_t wordsFrom = 0;
        for (size_t row = stream.firstBlock; row < std::min(end, rows) && verdict.mismatch.empty(); ++row) {
            const record::BlockRow& block = recording.blocks[row];
            // Reads about 4 million words at a time instead of opening the file for each block.
            // With blocks of 5,120 words, 819 fit into 4,194,304; the next would end at 4,198,400,
            // so a new window starts at that block's first word. A block larger than the window is
            // read whole.
            if (block.firstSample + block.samples > wordsFrom + words.size()) {
                wordsFrom = block.firstSample;
                words = ReadSamples(path, wordsFrom, std::min(std::max<uint64_t>(WordsAtOnce, block.samples),
                                                              recording.sampleCount - wordsFrom), swmr);
            }
            // Lost blocks are taken to have had the size of the block that follows them. They are
            // added before the words are synthesized, because the gap lies in front of this block:
            // 2 lost blocks of 5,120 words move it on by 10,240.
            lostWords += uint64_t(block.lostBefore) * block.samples;
            const auto expected =
                veldox_sim::SynthesizeBlock(board, block.firstSample - streamStart + lostWords, block.samples);
            const uint16_t* actual = words.data() + (block.firstSample - wordsFrom);
            for (uint32_t i = 0; i < block.samples; ++i) {
                // The first differing word is enough: the text set here ends both outer loops, and
                // the block still counts in the verdict.
                if (actual[i] != expected[i]) {
                    verdict.mismatch = "block " + std::to_string(row) + " (number " + std::to_string(block.number) +
                                       ") word " + std::to_string(i) + ": " + std::to_string(actual[i]) +
                                       " in the file, " + std::to_string(expected[i]) + " from the board";
                    break;
                }
            }
            ++verdict.blocks;
            verdict.words += block.samples;
        }
    }
    // Leaves the simulator as after a reset, so the last replayed stream's settings do not reach
    // the caller's next use of it.
    veldox_sim::Reset();
    return verdict;
}

}  // namespace recording_check
