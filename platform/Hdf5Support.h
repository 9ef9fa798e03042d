// What HDF5's C interface lacks and all our HDF5 code shares (the recorder,
// the reader of recordings, the simulated board's replay): identifiers that
// close themselves, quiet errors whose first reason is kept across clean-up
// calls, attributes and 1-D ranges. A library of its own, without Qt, that the
// simulated board links too.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <utility>

namespace hdf5 {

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
    // Hands the identifier over: this one no longer closes it.
    hid_t release()
    {
        const hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }

private:
    hid_t id_ = H5I_INVALID_HID;
    herr_t (*close_)(hid_t) = nullptr;
};

inline Id Type(hid_t id) { return Id(id, H5Tclose); }
inline Id Space(hid_t id) { return Id(id, H5Sclose); }
inline Id Plist(hid_t id) { return Id(id, H5Pclose); }

// Errors are noted, never printed, on the calling thread; called as an
// operation begins.
void QuietErrors();

// QuietErrors for a scope, for code that runs on threads it does not own (a
// library inside another program): the thread's own error handler comes
// back at the end, and none of our errors stays on its stack.
class QuietScope {
public:
    QuietScope();
    ~QuietScope();
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    H5E_auto2_t handler_ = nullptr;
    void* data_ = nullptr;
};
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

// The first dimension of `dataset` (0 when it cannot be told).
hsize_t Length(hid_t dataset);

// Reads elements [first, first + count) of a 1-D dataset into `out`; on
// failure, `reason` is read before the spaces are closed.
bool ReadRange(hid_t dataset, hid_t memoryType, hsize_t first, hsize_t count, void* out, std::string& reason);

// A uint32 attribute, 0 when it is absent or not a number (`present` says
// whether it is there).
uint32_t NumberAttribute(hid_t object, const char* name, bool* present = nullptr);
// A string attribute, fixed or variable in length; "" when it is absent, not
// a string, or longer than any this program writes could be (64 KiB).
std::string TextAttribute(hid_t object, const char* name);

}  // namespace hdf5
