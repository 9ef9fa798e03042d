/*
 * Pixel reads and writes both go through CheckedPixelAddress, which turns PixelAddress's null into
 * an exception. PixelAddress asks ScanLine for a row address on first use and then takes it from
 * RowCache.
 */
#include "graphics/ScanBitmaps.h"

#include <string>

TScanBitmap::TScanBitmap() { SetPixelFormat(platform::TPixelFormat::pf32bit); }

uint32_t TScanBitmap::GetPixel(int32_t x, int32_t y) { return *CheckedPixelAddress(x, y) & 0x00FFFFFFu; }

void TScanBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) { *CheckedPixelAddress(x, y) = value; }

uint32_t* TScanBitmap::PixelAddress(int32_t x, int32_t y)
{
    // Also covers a bitmap without pixels: if either side is 0, every coordinate fails here and
    // ScanLine is not called.
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return nullptr;
    const size_t height = size_t(Height());
    if (RowCache.size() != height)
        RowCache.assign(height, nullptr);
    uint32_t*& row = RowCache[size_t(y)];
    if (!row)
        row = ScanLine(y);
    return row + x;
}

uint32_t* TScanBitmap::CheckedPixelAddress(int32_t x, int32_t y)
{
    uint32_t* address = PixelAddress(x, y);
    if (!address)
        throw platform::Exception("Pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is off the bitmap.");
    return address;
}
