/*
 * Small helpers over HDF5's C interface that read dataset lengths, ranges and attributes and fetch
 * the text of an error. Each opens the identifiers it needs and closes them before it returns, on
 * failure too. The readers report failure by a plain value, so a caller who wants the reason asks
 * for it right after the failed call.
 */
#include "review/Hdf5Reading.h"

#include <vector>

namespace review {

hsize_t Length(hid_t dataset)
{
    const hid_t space = H5Dget_space(dataset);
    // The zeros stand when the dataspace cannot be had, so a failure gives length 0. The array has
    // room for three dimensions at most.
    hsize_t dims[3] = {0, 0, 0};
    if (space >= 0) {
        H5Sget_simple_extent_dims(space, dims, nullptr);
        H5Sclose(space);
    }
    return dims[0];
}

bool ReadRange(hid_t dataset, hid_t memoryType, hsize_t first, hsize_t count, void* out)
{
    // An empty range succeeds without touching HDF5 or `out`.
    if (count == 0)
        return true;
    const hid_t fileSpace = H5Dget_space(dataset);
    const hid_t memorySpace = H5Screate_simple(1, &count, nullptr);
    // With first 100 and count 50, elements 100 to 149 land in out[0] to out[49]; `out` needs room
    // for `count` elements of `memoryType`.
    const bool ok = fileSpace >= 0 && memorySpace >= 0 &&
                    H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, &first, nullptr, &count, nullptr) >= 0 &&
                    H5Dread(dataset, memoryType, memorySpace, fileSpace, H5P_DEFAULT, out) >= 0;
    if (memorySpace >= 0)
        H5Sclose(memorySpace);
    if (fileSpace >= 0)
        H5Sclose(fileSpace);
    return ok;
}

uint32_t NumberAttribute(hid_t object, const char* name, bool* present)
{
    uint32_t value = 0;
    const bool exists = H5Aexists(object, name) > 0;
    if (present)
        *present = exists;
    if (exists) {
        const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
        if (attribute >= 0) {
            // After a failed read `present` still says true, with the value 0.
            if (H5Aread(attribute, H5T_NATIVE_UINT32, &value) < 0)
                value = 0;
            H5Aclose(attribute);
        }
    }
    return value;
}

std::string TextAttribute(hid_t object, const char* name)
{
    std::string value;
    if (H5Aexists(object, name) <= 0)
        return value;
    const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
    const hid_t type = attribute >= 0 ? H5Aget_type(attribute) : -1;
    if (type >= 0 && H5Tget_class(type) == H5T_STRING) {
        if (H5Tis_variable_str(type) > 0) {
            char* text = nullptr;
            const hid_t memoryType = H5Tcopy(H5T_C_S1);
            H5Tset_size(memoryType, H5T_VARIABLE);
            H5Tset_cset(memoryType, H5Tget_cset(type));  // HDF5 converts no UTF-8 to ASCII
            if (H5Aread(attribute, memoryType, &text) >= 0 && text) {
                value = text;
                // HDF5 allocated this string during the read, so HDF5's own function must free it.
                H5free_memory(text);
            }
            H5Tclose(memoryType);
        } else {
            // The extra byte ends a string that fills its whole size: 5 stored characters without
            // a terminator are read into 6 bytes.
            std::vector<char> text(H5Tget_size(type) + 1, '\0');
            const hid_t memoryType = H5Tcopy(type);
            if (H5Aread(attribute, memoryType, text.data()) >= 0)
                value = text.data();
            H5Tclose(memoryType);
        }
    }
    if (type >= 0)
        H5Tclose(type);
    if (attribute >= 0)
        H5Aclose(attribute);
    return value;
}

std::string Hdf5Reason()
{
    std::string reason;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
            auto& text = *static_cast<std::string*>(data);
            // The upward walk starts at the innermost error, so the first description found is
            // kept; returning 0 lets the walk go on.
            if (text.empty() && error->desc)
                text = error->desc;
            return 0;
        },
        &reason);
    return reason.empty() ? std::string("HDF5 error") : reason;
}

}  // namespace review
