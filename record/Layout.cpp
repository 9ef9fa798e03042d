#include "record/Layout.h"

#include <cstddef>
#include <vector>

namespace record::layout {

using namespace hdf5;

namespace {

// A member of a compound type: its name, its offset in the memory struct,
// its type in memory and in the file; `always` when every layout has it.
struct Member {
    const char* name;
    size_t offset;
    hid_t memoryType;
    hid_t fileType;
    bool always = true;
};

std::pair<Id, Id> CompoundTypes(size_t structSize, const std::vector<Member>& members)
{
    size_t packedSize = 0;
    for (const Member& member : members)
        packedSize += H5Tget_size(member.fileType);
    Id memory = Type(H5Tcreate(H5T_COMPOUND, structSize));
    Id file = Type(H5Tcreate(H5T_COMPOUND, packedSize));
    size_t fileOffset = 0;
    for (const Member& member : members) {
        H5Tinsert(memory.get(), member.name, member.offset, member.memoryType);
        H5Tinsert(file.get(), member.name, fileOffset, member.fileType);
        fileOffset += H5Tget_size(member.fileType);
    }
    return {std::move(memory), std::move(file)};
}

// The members of `members` that the compound `fileType` has, as a memory
// type of `structSize` bytes.
Id ReadType(hid_t fileType, size_t structSize, const std::vector<Member>& members, std::string& missing)
{
    if (H5Tget_class(fileType) != H5T_COMPOUND) {
        missing = "its rows are not compound";
        return {};
    }
    Id memory = Type(H5Tcreate(H5T_COMPOUND, structSize));
    for (const Member& member : members) {
        const int index = H5Tget_member_index(fileType, member.name);
        if (index < 0) {
            if (member.always) {
                missing = std::string("it has no member ") + member.name;
                return {};
            }
            continue;
        }
        // A member of another class (a string where a number belongs) would
        // fail the read with HDF5's terse reason; this one names it.
        const H5T_class_t fileClass = H5Tget_member_class(fileType, unsigned(index));
        if (fileClass != H5Tget_class(member.memoryType)) {
            missing = std::string("its member ") + member.name + " has the wrong type";
            return {};
        }
        H5Tinsert(memory.get(), member.name, member.offset, member.memoryType);
    }
    return memory;
}

// The types of /streams' array and string members.
struct StreamMemberTypes {
    Id config, ranges, calibration;
    StreamMemberTypes()
    {
        const hsize_t configBytes = 21;
        const hsize_t rangeBytes = 16;
        config = Type(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &configBytes));
        ranges = Type(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &rangeBytes));
        calibration = Type(H5Tcopy(H5T_C_S1));
        H5Tset_size(calibration.get(), CalibrationBytes);
        H5Tset_strpad(calibration.get(), H5T_STR_NULLTERM);
    }
};

// The members of a row of /blocks and of /streams, in file order: what the
// writer writes and the reader looks for. Layout 1's uint32 `number`
// converts to the memory's uint64; layout 1 has no config_known and no
// calibration, layouts 1 and 2 no stream.
std::vector<Member> BlockMembers()
{
    return {
        {"number", offsetof(BlockRow, number), H5T_NATIVE_UINT64, H5T_STD_U64LE},
        {"first_sample", offsetof(BlockRow, firstSample), H5T_NATIVE_UINT64, H5T_STD_U64LE},
        {"samples", offsetof(BlockRow, samples), H5T_NATIVE_UINT32, H5T_STD_U32LE},
        {"lost_before", offsetof(BlockRow, lostBefore), H5T_NATIVE_UINT32, H5T_STD_U32LE},
        {"monotonic_ns", offsetof(BlockRow, monotonicNs), H5T_NATIVE_INT64, H5T_STD_I64LE},
        {"utc_ns", offsetof(BlockRow, utcNs), H5T_NATIVE_INT64, H5T_STD_I64LE},
    };
}

std::vector<Member> StreamMembers(const StreamMemberTypes& types)
{
    return {
        {"first_block", offsetof(StreamMemoryRow, firstBlock), H5T_NATIVE_UINT64, H5T_STD_U64LE},
        {"rate_hz", offsetof(StreamMemoryRow, rateHz), H5T_NATIVE_DOUBLE, H5T_IEEE_F64LE},
        {"config", offsetof(StreamMemoryRow, config), types.config.get(), types.config.get()},
        {"ranges", offsetof(StreamMemoryRow, ranges), types.ranges.get(), types.ranges.get()},
        {"config_known", offsetof(StreamMemoryRow, configKnown), H5T_NATIVE_UINT8, H5T_STD_U8LE, false},
        {"calibration", offsetof(StreamMemoryRow, calibration), types.calibration.get(), types.calibration.get(),
         false},
        {"stream", offsetof(StreamMemoryRow, stream), H5T_NATIVE_UINT64, H5T_STD_U64LE, false},
    };
}

}  // namespace

std::pair<Id, Id> BlockRowTypes() { return CompoundTypes(sizeof(BlockRow), BlockMembers()); }

std::pair<Id, Id> StreamRowTypes()
{
    const StreamMemberTypes types;
    return CompoundTypes(sizeof(StreamMemoryRow), StreamMembers(types));
}

Id BlockReadType(hid_t fileType, std::string& missing)
{
    return ReadType(fileType, sizeof(BlockRow), BlockMembers(), missing);
}

Id StreamReadType(hid_t fileType, std::string& missing, bool& hasStream)
{
    const StreamMemberTypes types;
    hasStream = H5Tget_class(fileType) == H5T_COMPOUND && H5Tget_member_index(fileType, "stream") >= 0;
    return ReadType(fileType, sizeof(StreamMemoryRow), StreamMembers(types), missing);
}

}  // namespace record::layout
