/*
 * Wraps the HDF5 C calls for attributes and 1-D datasets so that what they open is closed on every
 * return path and a failure leaves a short text behind. QuietErrors installs NoteReason on the
 * calling thread and empties firstReason; the first call to fail after that stores its text there,
 * and Hdf5Reason hands it out. WriteRange and ReadRange fetch that text themselves, while the
 * other functions only show failure in their result. An operation therefore starts with
 * QuietErrors or a QuietScope.
 */
#include "platform/Hdf5Support.h"

#include <cstring>

namespace hdf5 {

namespace {

// The reason for the error on HDF5 error stack `stack`: the system's text
// when a system call failed underneath, else the innermost message.
std::string ReasonOnStack(hid_t stack)
{
    struct Walk {
        std::string innermost;
        std::string system;
    } walk;
    // The walk runs from the innermost record, n = 0, out towards the API call, so the first
    // system text met is the deepest one.
    H5Ewalk2(
        stack, H5E_WALK_UPWARD,
        [](unsigned n, const H5E_error2_t* error, void* data) -> herr_t {
            auto& walk = *static_cast<Walk*>(data);
            const std::string description = error->desc ? error->desc : "";
            if (n == 0)
                walk.innermost = description;
            static constexpr char Marker[] = "error message = '";
            const size_t at = description.find(Marker);
            if (walk.system.empty() && at != std::string::npos) {
                // sizeof counts the terminating NUL, hence the - 1. For "error message = 'No space
                // left on device'" at position 0, from is 17, the closing quote is at 40, and the
                // 23 characters between are kept. Without a closing quote the rest of the
                // description is taken.
                const size_t from = at + sizeof(Marker) - 1;
                walk.system = description.substr(from, description.find('\'', from) - from);
            }
            return 0;
        },
        &walk);
    if (!walk.system.empty())
        return walk.system;
    return walk.innermost;
}

// The first failure's reason since the operation began. HDF5 clears its
// error stack on entry to every call, so a clean-up call (closing a space
// after a failed write) would lose it; the library hands each failing call's
// stack to this handler before it returns.
thread_local std::string firstReason;

herr_t NoteReason(hid_t stack, void*)
{
    // An empty text counts as nothing noted, so a later failure can still supply one.
    if (firstReason.empty())
        firstReason = ReasonOnStack(stack);
    return 0;
}

}  // namespace

// Dropping the old text matters as much as setting the handler: NoteReason never replaces a text,
// so one left from an earlier operation would be reported for the next failure.
void QuietErrors()
{
    H5Eset_auto2(H5E_DEFAULT, NoteReason, nullptr);
    firstReason.clear();
}

// The thread's handler has to be read before QuietErrors replaces it. A scope opened inside
// another also empties firstReason, so the outer operation loses a reason it had not fetched yet.
QuietScope::QuietScope()
{
    H5Eget_auto2(H5E_DEFAULT, &handler_, &data_);
    QuietErrors();
}

QuietScope::~QuietScope()
{
    H5Eclear2(H5E_DEFAULT);
    H5Eset_auto2(H5E_DEFAULT, handler_, data_);
}

// Falls back to walking the current stack when nothing was noted. firstReason is not emptied here,
// so repeated calls give the same text until QuietErrors runs again.
std::string Hdf5Reason()
{
    std::string reason = firstReason.empty() ? ReasonOnStack(H5E_DEFAULT) : firstReason;
    H5Eclear2(H5E_DEFAULT);
    return reason.empty() ? "HDF5 library error" : reason;
}

// The value is stored little-endian on every host; H5Awrite converts it from the native form.
// H5Acreate2 fails when the object already has an attribute of this name, so a second write
// returns false and leaves the first value.
bool WriteAttribute(hid_t object, const char* name, uint32_t value)
{
    Id space = Space(H5Screate(H5S_SCALAR));
    Id attribute(H5Acreate2(object, name, H5T_STD_U32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attribute.ok() && H5Awrite(attribute.get(), H5T_NATIVE_UINT32, &value) >= 0;
}

bool WriteAttribute(hid_t object, const char* name, const std::string& value)
{
    Id type = Type(H5Tcopy(H5T_C_S1));
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    Id space = Space(H5Screate(H5S_SCALAR));
    Id attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    // For a variable-length type HDF5 expects the address of a char pointer, not the characters.
    // The text ends at its first NUL, so anything after one embedded in the value is not stored.
    const char* text = value.c_str();
    return attribute.ok() && H5Awrite(attribute.get(), type.get(), &text) >= 0;
}

// The dataset must have rank 1, because &at and &count serve as one-element arrays of coordinates.
// With at = 100 and count = 50, elements 100 to 149 are selected in the file and matched with 50
// consecutive elements of data. The range must lie within the current extent, so a caller that
// appends calls Grow first.
bool WriteRange(hid_t dataset, hid_t memoryType, hsize_t at, hsize_t count, const void* data, std::string& reason)
{
    if (count == 0)
        return true;
    Id fileSpace = Space(H5Dget_space(dataset));
    Id memorySpace = Space(H5Screate_simple(1, &count, nullptr));
    if (fileSpace.ok() && memorySpace.ok() &&
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &at, nullptr, &count, nullptr) >= 0 &&
        H5Dwrite(dataset, memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, data) >= 0)
        return true;
    reason = Hdf5Reason();
    return false;
}

// HDF5 reads one size per dimension from the pointer, so this too needs rank 1. A size below the
// current one cuts elements off.
bool Grow(hid_t dataset, hsize_t size) { return H5Dset_extent(dataset, &size) >= 0; }

hsize_t Length(hid_t dataset)
{
    Id space = Space(H5Dget_space(dataset));
    // HDF5 fills in one entry per dimension, so the array has room for the highest rank it allows.
    // A scalar dataset has rank 0 and gives length 0.
    hsize_t dims[H5S_MAX_RANK] = {};
    if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) < 1 ||
        H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
        return 0;
    return dims[0];
}

// Mirrors WriteRange: a count of 0 succeeds without touching out or reason, and out must have room
// for count elements of memoryType.
bool ReadRange(hid_t dataset, hid_t memoryType, hsize_t first, hsize_t count, void* out, std::string& reason)
{
    if (count == 0)
        return true;
    Id fileSpace = Space(H5Dget_space(dataset));
    Id memorySpace = Space(H5Screate_simple(1, &count, nullptr));
    if (fileSpace.ok() && memorySpace.ok() &&
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr) >= 0 &&
        H5Dread(dataset, memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, out) >= 0)
        return true;
    reason = Hdf5Reason();
    return false;
}

uint32_t NumberAttribute(hid_t object, const char* name, bool* present)
{
    uint32_t value = 0;
    const bool exists = H5Aexists(object, name) > 0;
    // Set before the type is checked, so a text attribute gives 0 with *present true; that is how
    // a caller tells it from an absent one.
    if (present)
        *present = exists;
    if (!exists)
        return 0;
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    // If the attribute did not open, the invalid identifier makes ok() false and Id closes
    // nothing.
    Id type = Type(attribute.ok() ? H5Aget_type(attribute.get()) : H5I_INVALID_HID);
    if (!type.ok() || H5Tget_class(type.get()) != H5T_INTEGER ||
        H5Aread(attribute.get(), H5T_NATIVE_UINT32, &value) < 0)
        return 0;
    return value;
}

std::string TextAttribute(hid_t object, const char* name)
{
    // The 65536-byte limit acts differently on the two kinds of string: a longer variable-length
    // text is cut there, while a longer fixed-length type gives "".
    constexpr size_t Longest = 64 << 10;
    if (H5Aexists(object, name) <= 0)
        return {};
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    Id type = Type(attribute.ok() ? H5Aget_type(attribute.get()) : H5I_INVALID_HID);
    Id space = Space(attribute.ok() ? H5Aget_space(attribute.get()) : H5I_INVALID_HID);
    if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING ||
        H5Sget_simple_extent_type(space.get()) != H5S_SCALAR)
        return {};
    std::string value;
    if (H5Tis_variable_str(type.get()) > 0) {
        // HDF5 allocates the variable-length text during the read, so it must go back through
        // H5free_memory once copied.
        char* text = nullptr;
        Id memoryType = Type(H5Tcopy(H5T_C_S1));
        H5Tset_size(memoryType.get(), H5T_VARIABLE);
        H5Tset_cset(memoryType.get(), H5Tget_cset(type.get()));  // HDF5 converts no UTF-8 to ASCII
        if (H5Aread(attribute.get(), memoryType.get(), &text) >= 0 && text) {
            value.assign(text, strnlen(text, Longest));
            H5free_memory(text);
        }
    } else if (const size_t size = H5Tget_size(type.get()); size > 0 && size <= Longest) {
        // A fixed-length text may fill its whole size without a NUL; the string's own terminator
        // then ends it. Assigning from c_str() drops NUL padding.
        std::string text(size, '\0');
        Id memoryType = Type(H5Tcopy(type.get()));
        if (H5Aread(attribute.get(), memoryType.get(), text.data()) >= 0)
            value.assign(text.c_str());
    }
    return value;
}

}  // namespace hdf5
