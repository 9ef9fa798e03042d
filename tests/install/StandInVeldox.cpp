// A device library with nothing but the C interface of device/VELDOX.h, as a
// real board maker's library would have: no board attached, every call a
// success. GetDevices appends a line to $STANDIN_VELDOX_MARKER so a test can
// tell which libveldox.so the program loaded.
#include "device/VELDOX.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

uint32_t GetDevices(void)
{
    if (const char* marker = std::getenv("STANDIN_VELDOX_MARKER")) {
        if (std::FILE* file = std::fopen(marker, "a")) {
            std::fputs("GetDevices\n", file);
            std::fclose(file);
        }
    }
    return 0;
}
uint32_t VELDOX_CloseDevice(uint32_t) { return 0; }
uint32_t ADC_SetConfig(uint32_t, uint8_t*, uint32_t*) { return 0; }
uint32_t ADC_SetCal(uint32_t, const char*) { return 0; }
uint32_t ADC_BulkMode(uint32_t, uint32_t) { return 0; }
uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t, uint32_t, uint32_t, uint32_t, VeldoxBlockCallback, double*)
{
    return 0;
}
uint32_t ADC_BulkContinuousEnd(uint32_t, uint32_t* ioStatus)
{
    if (ioStatus)
        *ioStatus = 0;
    return 0;
}
uint32_t VELDOX_ClearFIFO(uint32_t, uint32_t) { return 0; }
uint32_t CTR_StartOutputFreq(uint32_t, uint32_t, double*) { return 0; }
uint32_t GenericVendorWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*) { return 0; }
uint32_t GenericVendorRead(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*, void*) { return 0; }

}  // extern "C"
