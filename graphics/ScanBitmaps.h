// A 32-bit bitmap with pixel access by coordinates through cached row
// addresses.
#pragma once

#include "platform/Bitmap.h"
#include "platform/Errors.h"

#include <cstdint>
#include <vector>

class TScanBitmap : public platform::TBitmap {
public:
    TScanBitmap();

    // Pixel word AND 0x00FFFFFF; raises the off-bitmap error outside.
    virtual uint32_t GetPixel(int32_t x, int32_t y);
    // Stores all 32 bits of `value`; raises the off-bitmap error outside.
    virtual void SetPixel(int32_t x, int32_t y, uint32_t value);
    // Address of pixel (x, y), or null outside the bitmap.
    virtual uint32_t* PixelAddress(int32_t x, int32_t y);
    // Address of pixel (x, y); raises the off-bitmap error outside.
    virtual uint32_t* CheckedPixelAddress(int32_t x, int32_t y);

    // The cache only notices a change of height. After any other change that
    // moves the pixel memory (width, pixel format), call this before the next
    // pixel access.
    void ResetRowCache() { RowCache.clear(); }

    // Entry y: null, or the address of row y once it has been asked for.
    std::vector<uint32_t*> RowCache;
};
