#include "replay.h"

#include <hdf5.h>

#include <array>

namespace veldox_sim::internal {

namespace {

// Closes an HDF5 identifier when it goes out of scope.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle()
    {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// HDF5 prints its error stack on every failed call; a file that cannot be
// read gets one warning of ours instead. The caller's setting comes back.
class QuietHdf5Errors {
public:
    QuietHdf5Errors()
    {
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5Errors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
    QuietHdf5Errors(const QuietHdf5Errors&) = delete;
    QuietHdf5Errors& operator=(const QuietHdf5Errors&) = delete;

private:
    H5E_auto2_t func_ = nullptr;
    void* data_ = nullptr;
};

struct StreamRow {
    double rateHz;
    std::array<uint8_t, model::kConfigBytes> config;
};

// The rate and configuration of the first row of /streams; nothing when the
// file has no readable row.
void ReadFirstStream(hid_t file, Replay& replay)
{
    if (H5Lexists(file, "/streams", H5P_DEFAULT) <= 0) return;
    Handle set(H5Dopen2(file, "/streams", H5P_DEFAULT), H5Dclose);
    if (!set.ok()) return;
    Handle space(H5Dget_space(set.get()), H5Sclose);
    hsize_t rows = 0;
    if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 1 ||
        H5Sget_simple_extent_dims(space.get(), &rows, nullptr) < 0 || rows == 0)
        return;
    const hsize_t configBytes = model::kConfigBytes;
    Handle configType(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &configBytes), H5Tclose);
    Handle rowType(H5Tcreate(H5T_COMPOUND, sizeof(StreamRow)), H5Tclose);
    H5Tinsert(rowType.get(), "rate_hz", HOFFSET(StreamRow, rateHz), H5T_NATIVE_DOUBLE);
    H5Tinsert(rowType.get(), "config", HOFFSET(StreamRow, config), configType.get());
    const hsize_t first = 0;
    const hsize_t one = 1;
    Handle memory(H5Screate_simple(1, &one, nullptr), H5Sclose);
    StreamRow row{};
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &first, nullptr, &one, nullptr) < 0 ||
        H5Dread(set.get(), rowType.get(), memory.get(), space.get(), H5P_DEFAULT, &row) < 0)
        return;
    if (!(row.rateHz > 0.0)) return;
    replay.rateHz = row.rateHz;
    replay.config = row.config;
}

}  // namespace

std::shared_ptr<const Replay> ReadReplay(const std::string& path, std::string& why)
{
    const QuietHdf5Errors quiet;
    Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
        why = "not a readable HDF5 file";
        return nullptr;
    }
    if (H5Lexists(file.get(), "/samples", H5P_DEFAULT) <= 0) {
        why = "a file without /samples";
        return nullptr;
    }
    Handle set(H5Dopen2(file.get(), "/samples", H5P_DEFAULT), H5Dclose);
    Handle space(set.ok() ? H5Dget_space(set.get()) : -1, H5Sclose);
    hsize_t count = 0;
    if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 1 ||
        H5Sget_simple_extent_dims(space.get(), &count, nullptr) < 0) {
        why = "a file whose /samples is not a list of words";
        return nullptr;
    }
    if (count == 0) {
        why = "a recording without samples";
        return nullptr;
    }
    if (count > kMaxReplayBytes / 2) {
        why = "a recording larger than 1 GiB of samples";
        return nullptr;
    }
    auto replay = std::make_shared<Replay>();
    auto words = std::make_shared<std::vector<uint16_t>>();
    try {
        words->resize(count);
    } catch (const std::bad_alloc&) {
        why = "a recording too large for memory";
        return nullptr;
    }
    if (H5Dread(set.get(), H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, words->data()) < 0) {
        why = "a file whose /samples cannot be read as 16-bit words";
        return nullptr;
    }
    replay->words = std::move(words);
    ReadFirstStream(file.get(), *replay);
    return replay;
}

}  // namespace veldox_sim::internal
