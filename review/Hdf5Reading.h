// What the review's two readers of a recording (the view's parts and the
// export's reader) share of HDF5: the reason of a failure, a dataset's
// length, a 1-D range, and the root attributes. Any thread (Debian's HDF5 is
// thread-safe).
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>

namespace review {

// The description of the innermost HDF5 error, read before any clean-up call
// could clear the stack.
std::string Hdf5Reason();

// The first dimension of `dataset`.
hsize_t Length(hid_t dataset);

// Elements [first, first + count) of a 1-D dataset into `out`.
bool ReadRange(hid_t dataset, hid_t memoryType, hsize_t first, hsize_t count, void* out);

// A uint32 attribute, 0 when it is absent (`present` says which).
uint32_t NumberAttribute(hid_t object, const char* name, bool* present = nullptr);
// A string attribute, fixed or variable in length; "" when it is absent.
std::string TextAttribute(hid_t object, const char* name);

}  // namespace review
