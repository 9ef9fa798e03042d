// What the recording's HDF5 code shares: identifiers that close themselves,
// the reason of a failure kept across clean-up calls, attributes and 1-D
// ranges. Internal to record/, and to the review's overview cache
// (review/OverviewCache.cpp), which writes its file with OverviewWriter.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <utility>

namespace record::hdf5 {

// An HDF5 identifier closed by its own close function.
class Id {
public:
    Id() = default;
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    Id(Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = H5I_INVALID_HID; }
    Id& operator=(Id&& other) noexcept
    {
        std::swap(id_, other.id_);
        std::swap(close_, other.close_);
        return *this;
    }
    ~Id() { Reset(); }
    // The close function's result: negative when it failed.
    herr_t Reset()
    {
        herr_t result = 0;
        if (id_ >= 0 && close_)
            result = close_(id_);
        id_ = H5I_INVALID_HID;
        return result;
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_ = H5I_INVALID_HID;
    herr_t (*close_)(hid_t) = nullptr;
};

inline Id Type(hid_t id) { return Id(id, H5Tclose); }
inline Id Space(hid_t id) { return Id(id, H5Sclose); }
inline Id Plist(hid_t id) { return Id(id, H5Pclose); }

// Errors are noted, never printed, on whichever thread writes; called as an
// operation begins.
void QuietErrors();
// The reason of the operation's first failure: the system's text when a
// system call failed underneath, else HDF5's innermost message.
std::string Hdf5Reason();

bool WriteAttribute(hid_t object, const char* name, uint32_t value);
bool WriteAttribute(hid_t object, const char* name, const std::string& value);

// Writes `count` elements from `data` at [at, at + count) of a 1-D dataset
// that already holds them. On failure, `reason` is read before the spaces
// are closed: any HDF5 call clears the error stack.
bool WriteRange(hid_t dataset, hid_t memoryType, hsize_t at, hsize_t count, const void* data, std::string& reason);

// Sets the first dimension of `dataset` to `size`.
bool Grow(hid_t dataset, hsize_t size);

}  // namespace record::hdf5
