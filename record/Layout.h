// The recording's layout in one place: the names of its datasets and
// attributes and the rows of /blocks and /streams as HDF5 compound types,
// for the writer (RecordingFile) and the one reader (RecordingReader) alike.
// README.md here documents it for readers in other languages. Internal to
// record/.
#pragma once

#include "platform/Hdf5Support.h"
#include "record/RecordingFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace record::layout {

inline constexpr const char* Samples = "samples";
inline constexpr const char* Blocks = "blocks";
inline constexpr const char* Streams = "streams";

// Root attributes.
inline constexpr const char* ChannelCountAttribute = "channel_count";
inline constexpr const char* LayoutVersionAttribute = "layout_version";
inline constexpr const char* ProgramVersionAttribute = "program_version";
inline constexpr const char* DeviceLibraryAttribute = "device_library";
inline constexpr const char* BoardAttribute = "board";
inline constexpr const char* CalibrationAttribute = "calibration";
inline constexpr const char* CreatedUtcAttribute = "created_utc";
inline constexpr const char* SeriesIdAttribute = "series_id";
inline constexpr const char* SeriesPartAttribute = "series_part";
inline constexpr const char* ClosedCleanlyAttribute = "closed_cleanly";

// /streams' calibration member: null-terminated, at most 63 bytes.
inline constexpr size_t CalibrationBytes = 64;

// A row of /streams as laid out in memory. Members a file lacks keep the
// values a reader sets before the read (layout 1 has no config_known and no
// calibration, layouts 1 and 2 no stream).
struct StreamMemoryRow {
    uint64_t firstBlock;
    double rateHz;
    std::array<uint8_t, 21> config;
    std::array<uint8_t, 16> ranges;
    uint8_t configKnown;
    std::array<char, CalibrationBytes> calibration;
    uint64_t stream;
};

// The memory type (the struct as the compiler lays it out) and the file type
// (its members packed, little-endian) of a row of /blocks and of /streams.
std::pair<hdf5::Id, hdf5::Id> BlockRowTypes();
std::pair<hdf5::Id, hdf5::Id> StreamRowTypes();

// The memory type of a row for reading a file whose row type is `fileType`:
// HDF5 matches members by name, so it holds only the members that the file
// has. Invalid, with `missing` naming it, when the file lacks a member that
// every layout has.
hdf5::Id BlockReadType(hid_t fileType, std::string& missing);
hdf5::Id StreamReadType(hid_t fileType, std::string& missing, bool& hasStream);

}  // namespace record::layout
