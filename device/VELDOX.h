// Binding of the board maker's device library. The program imports these
// eleven functions and nothing else; any library exporting them with the C
// calling convention can stand behind it (the loader picks libveldox.so).
#pragma once

#include <cstdint>

extern "C" {

// Called by the library on its own acquisition thread once per finished
// block. The program reads only the first two arguments.
using VeldoxBlockCallback = uint32_t (*)(void* block, uint32_t bytes, uint32_t context);

// Bit n set: board n is attached. 0: no board.
uint32_t GetDevices(void);
uint32_t VELDOX_CloseDevice(uint32_t device);
uint32_t ADC_SetConfig(uint32_t device, uint8_t* config, uint32_t* configSize);
uint32_t ADC_SetCal(uint32_t device, const char* calName);
uint32_t ADC_BulkMode(uint32_t device, uint32_t mode);
uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t device, uint32_t blockBytes,
                                                uint32_t ringBlocks, uint32_t context,
                                                VeldoxBlockCallback callback, double* hz);
uint32_t ADC_BulkContinuousEnd(uint32_t device, uint32_t* ioStatus);
uint32_t VELDOX_ClearFIFO(uint32_t device, uint32_t method);
uint32_t CTR_StartOutputFreq(uint32_t device, uint32_t counter, double* hz);
uint32_t GenericVendorWrite(uint32_t device, uint32_t request, uint32_t value, uint32_t index,
                            uint32_t dataBytes, void* data);
uint32_t GenericVendorRead(uint32_t device, uint32_t request, uint32_t value, uint32_t index,
                           uint32_t* dataBytes, void* data);

}  // extern "C"

// Device index that addresses the only attached board.
constexpr uint32_t VeldoxOnlyBoard = 0xFFFFFFFDu;
