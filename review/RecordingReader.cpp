/*
 * Opens one HDF5 recording, checks that it holds the three datasets needed, and then hands out
 * stretches of it on request. Open sets everything up in a fixed order: handles, root attributes,
 * lengths, the memory type of a block row and last the stream table, which relies on the values
 * read before it. The read methods use the handles and types left in the object, so they need an
 * Open that returned true. The lengths are those found at Open and do not follow a writer
 * afterwards.
 */
#include "review/RecordingReader.h"

#include "review/Hdf5Reading.h"

#include <hdf5.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <unistd.h>

namespace review {

// The int64_t members are passed to HDF5 as they are, and Open fills some through pointers, so an
// HDF5 with another handle type has to stop the build here.
static_assert(std::is_same_v<hid_t, int64_t>, "the reader keeps HDF5's handles as int64_t");

namespace {

constexpr size_t CalibrationBytes = 64;  // /streams' calibration member

// /streams as read into memory; config_known only when the file has it
// (layout 1 has not: every stream's configuration is known there).
struct RawStream {
    // Order and padding need not match the file: HDF5 pairs compound members by name, and offsetof
    // gives their place here.
    uint64_t firstBlock;
    double rateHz;
    uint8_t config[device::ConfigBlockLength];
    uint8_t ranges[device::ChannelCount];
    uint8_t configKnown;
    char calibration[CalibrationBytes];
};

}  // namespace

// Handles start at -1, so this also cleans up after an Open that failed halfway. The file goes
// last, since HDF5 by default keeps it open while objects in it are.
RecordingReader::~RecordingReader()
{
    for (hid_t dataset : {samples_, blocks_, streams_dataset_})
        if (dataset >= 0)
            H5Dclose(dataset);
    if (blockType_ >= 0)
        H5Tclose(blockType_);
    if (file_ >= 0)
        H5Fclose(file_);
}

// Returns false so that a caller can write `return Fail(...)`. A later success does not clear the
// message.
bool RecordingReader::Fail(const std::string& what)
{
    error_ = what;
    return false;
}

bool RecordingReader::Open(const std::string& path)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    path_ = path;
    // The system's reason first: HDF5's for a missing or unreadable file is long.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(std::strerror(errno));
    close(fd);
    // Zero means another format and a negative value a failed check; both end here.
    if (H5Fis_hdf5(path.c_str()) <= 0)
        return Fail("not a recording: not an HDF5 file");
    // SWMR reading opens a file still being recorded as well as a finished one.
    file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT);
    // A file that HDF5 will not open for SWMR reading gets a plain read-only try; if that fails
    // too, its reason is the one reported.
    if (file_ < 0)
        file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file_ < 0)
        return Fail(Hdf5Reason());
    for (auto [name, dataset] : {std::pair{"samples", &samples_}, {"blocks", &blocks_}, {"streams", &streams_dataset_}}) {
        if (H5Lexists(file_, name, H5P_DEFAULT) <= 0)
            return Fail(std::string("not a recording: it has no /") + name);
        *dataset = H5Dopen2(file_, name, H5P_DEFAULT);
        if (*dataset < 0)
            return Fail(Hdf5Reason());
    }
    layout_ = NumberAttribute(file_, "layout_version");
    seriesPart_ = NumberAttribute(file_, "series_part");
    seriesId_ = TextAttribute(file_, "series_id");
    // Filled by position, so the order must follow FileInfo's members. ReadStreams falls back on
    // this calibration, so it has to be read first.
    info_ = {TextAttribute(file_, "program_version"), TextAttribute(file_, "device_library"),
             NumberAttribute(file_, "board"), TextAttribute(file_, "calibration")};
    sampleCount_ = Length(samples_);
    blockCount_ = Length(blocks_);

    // Members are matched by name; layout 1's uint32 `number` converts.
    blockType_ = H5Tcreate(H5T_COMPOUND, sizeof(record::BlockRow));
    H5Tinsert(blockType_, "number", offsetof(record::BlockRow, number), H5T_NATIVE_UINT64);
    H5Tinsert(blockType_, "first_sample", offsetof(record::BlockRow, firstSample), H5T_NATIVE_UINT64);
    H5Tinsert(blockType_, "samples", offsetof(record::BlockRow, samples), H5T_NATIVE_UINT32);
    H5Tinsert(blockType_, "lost_before", offsetof(record::BlockRow, lostBefore), H5T_NATIVE_UINT32);
    H5Tinsert(blockType_, "monotonic_ns", offsetof(record::BlockRow, monotonicNs), H5T_NATIVE_INT64);
    H5Tinsert(blockType_, "utc_ns", offsetof(record::BlockRow, utcNs), H5T_NATIVE_INT64);
    return ReadStreams();
}

bool RecordingReader::ReadStreams()
{
    const hid_t fileType = H5Dget_type(streams_dataset_);
    if (fileType < 0)
        return Fail(Hdf5Reason());
    const bool hasConfigKnown = H5Tget_member_index(fileType, "config_known") >= 0;
    const bool hasCalibration = H5Tget_member_index(fileType, "calibration") >= 0;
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
    const hid_t calibration = H5Tcopy(H5T_C_S1);
    H5Tset_size(calibration, CalibrationBytes);
    H5Tset_strpad(calibration, H5T_STR_NULLTERM);
    if (hasCalibration)
        H5Tinsert(type, "calibration", offsetof(RawStream, calibration), calibration);
    std::vector<RawStream> raw(Length(streams_dataset_));
    // Set before the read, because HDF5 leaves alone the members that `type` does not name: a file
    // without config_known keeps the 1.
    for (RawStream& row : raw) {
        row.configKnown = 1;
        row.calibration[0] = '\0';
    }
    const bool ok = ReadRange(streams_dataset_, type, 0, raw.size(), raw.data());
    // Taken before the types are closed, since further HDF5 calls clear the error stack.
    const std::string reason = ok ? std::string() : Hdf5Reason();
    H5Tclose(type);
    H5Tclose(calibration);
    H5Tclose(ranges);
    H5Tclose(config);
    if (!ok)
        return Fail("cannot read /streams: " + reason);
    for (const RawStream& row : raw) {
        RecordedStream stream;
        stream.firstBlock = row.firstBlock;
        stream.description.rateHz = row.rateHz;
        std::copy(std::begin(row.config), std::end(row.config), stream.description.config.begin());
        std::copy(std::begin(row.ranges), std::end(row.ranges), stream.description.ranges.begin());
        stream.description.configKnown = row.configKnown != 0;
        // Layout 1 has the calibration of the whole file only.
        stream.description.calibration =
            hasCalibration ? std::string(row.calibration, strnlen(row.calibration, CalibrationBytes)) : info_.calibration;
        streams_.push_back(stream);
    }
    // No streams and no blocks is a valid empty recording; no streams but 5 blocks is refused, as
    // nothing would say how to read them.
    if (streams_.empty() && blockCount_ > 0)
        return Fail("not a recording: its blocks have no row in /streams");
    return true;
}

bool RecordingReader::ReadBlocks(uint64_t first, std::vector<record::BlockRow>& rows)
{
    if (!ReadRange(blocks_, blockType_, first, rows.size(), rows.data()))
        return Fail("cannot read /blocks: " + Hdf5Reason());
    return true;
}

bool RecordingReader::ReadSamples(uint64_t first, std::vector<uint16_t>& words)
{
    return ReadSamples(first, words.data(), words.size());
}

// `out` must have room for `count` words; HDF5 converts them to the machine's own byte order.
bool RecordingReader::ReadSamples(uint64_t first, uint16_t* out, size_t count)
{
    if (!ReadRange(samples_, H5T_NATIVE_UINT16, first, count, out))
        return Fail("cannot read /samples: " + Hdf5Reason());
    return true;
}

}  // namespace review
