#include "record/Compression.h"

#include <hdf5.h>

#include <type_traits>

namespace record {

static_assert(std::is_same_v<hid_t, int64_t>, "SetCompression takes an hid_t as int64_t");

namespace {

// Filter numbers registered with The HDF Group; their code is in plugins.
constexpr H5Z_filter_t Lz4Filter = 32004;
constexpr H5Z_filter_t BloscFilter = 32001;

}  // namespace

void SetCompression(int64_t create, Compression compression)
{
    // Blosc's parameters 0 to 3 are filled in by the filter itself; then the
    // level, the shuffle (1: bytes; bit shuffle did worse on the board's
    // signals) and the codec (1: LZ4, 5: Zstd).
    const unsigned bloscLz4[] = {0, 0, 0, 0, 5, 1, 1};
    const unsigned bloscZstd[] = {0, 0, 0, 0, 3, 1, 5};
    const unsigned lz4[] = {0};  // the filter's default block size
    switch (compression) {
    case Compression::None: break;
    case Compression::ShuffleDeflate:
        H5Pset_shuffle(create);
        H5Pset_deflate(create, 1);
        break;
    case Compression::ShuffleLz4:
        H5Pset_shuffle(create);
        H5Pset_filter(create, Lz4Filter, H5Z_FLAG_MANDATORY, 1, lz4);
        break;
    case Compression::BloscLz4: H5Pset_filter(create, BloscFilter, H5Z_FLAG_MANDATORY, 7, bloscLz4); break;
    case Compression::BloscZstd: H5Pset_filter(create, BloscFilter, H5Z_FLAG_MANDATORY, 7, bloscZstd); break;
    }
}

std::string CompressionProblem(Compression compression)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    auto available = [](H5Z_filter_t filter) { return H5Zfilter_avail(filter) > 0; };
    std::string problem;
    switch (compression) {
    case Compression::None: break;
    case Compression::ShuffleDeflate:
        if (!available(H5Z_FILTER_DEFLATE) || !available(H5Z_FILTER_SHUFFLE))
            problem = "this HDF5 library has no deflate filter";
        break;
    case Compression::ShuffleLz4:
        if (!available(Lz4Filter))
            problem = "HDF5 finds no LZ4 filter plugin (filter 32004; Debian: hdf5-filter-plugin)";
        break;
    case Compression::BloscLz4:
    case Compression::BloscZstd:
        if (!available(BloscFilter))
            problem = "HDF5 finds no Blosc filter plugin (filter 32001; Debian: hdf5-filter-plugin-blosc-serial)";
        break;
    }
    H5Eclear2(H5E_DEFAULT);
    return problem;
}

}  // namespace record
