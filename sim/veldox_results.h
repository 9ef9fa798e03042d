// Result codes of the simulated VELDOX library: Win32 error numbers, as the
// board maker's library returns them. One table; ResultName() maps a code to
// its text. sim/README.md lists when each one is returned.
#pragma once

#include <cstdint>

namespace veldox_sim {

enum Result : uint32_t {
    kSuccess = 0,                // ERROR_SUCCESS
    kFileNotFound = 2,           // ERROR_FILE_NOT_FOUND: calibration file missing
    kNotEnoughMemory = 8,        // ERROR_NOT_ENOUGH_MEMORY: block buffer or thread not available
    kInvalidData = 13,           // ERROR_INVALID_DATA: bad configuration byte, bad calibration file
    kGenFailure = 31,            // ERROR_GEN_FAILURE: the firmware stalls an unknown vendor request
    kInvalidParameter = 87,      // ERROR_INVALID_PARAMETER: null address, bad size, bad rate
    kBusy = 170,                 // ERROR_BUSY: a stream already runs on the board
    kIoDeviceError = 1117,       // ERROR_IO_DEVICE: the stream overflowed
    kDeviceNotConnected = 1167,  // ERROR_DEVICE_NOT_CONNECTED: no such board, or unplugged
};

// "invalid parameter" for 87; "unknown result code" for codes not in the table.
const char* ResultName(uint32_t code);

}  // namespace veldox_sim
