// How a recording's /samples is compressed, and whether the HDF5 library in
// use can: deflate is built into every HDF5 library, the others are filter
// plugins that the writer and every reader must find.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// Debian has the plugins in hdf5-filter-plugin (LZ4) and
// hdf5-filter-plugin-blosc-serial (Blosc).
enum class Compression {
    None,
    ShuffleDeflate,  // byte shuffle, then deflate at level 1
    ShuffleLz4,      // byte shuffle, then LZ4 (filter 32004)
    BloscLz4,        // Blosc: byte shuffle, then LZ4 at level 5 (filter 32001)
    BloscZstd,       // Blosc: byte shuffle, then Zstd at level 3 (filter 32001)
};

// What a recording asked to compress (the panel's choice, korvane-record
// --compress) uses: bench/README.md has the measurements behind it.
constexpr Compression FileCompression = Compression::ShuffleDeflate;

// "" when the HDF5 library in use can write `compression`, else why not
// (its plugin is missing).
std::string CompressionProblem(Compression compression);

// Adds `compression`'s filters to an HDF5 dataset creation property list
// (an hid_t).
void SetCompression(int64_t datasetCreation, Compression compression);

}  // namespace record
