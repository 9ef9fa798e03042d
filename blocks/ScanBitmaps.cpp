/*
 * Reaches single pixels through one path: GetPixel and SetPixel use CheckedPixelAddress, which
 * turns a null from PixelAddress into an exception, and PixelAddress fills the row cache from
 * ScanLine one row at a time.
 */
#include "blocks/ScanBitmaps.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

void TScanBitmap::SetSize(int width, int height)
{
    // Emptied first, so that a failed allocation leaves size 0 by 0 and no stale rows.
    image_ = QImage();
    width_ = height_ = 0;
    rowCache_.clear();
    if (width > 0 && height > 0) {
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            throw std::bad_alloc();
        // Written word by word: QImage::fill would set the colourless byte.
        std::fill_n(reinterpret_cast<uint32_t*>(image.bits()), size_t(image.sizeInBytes() / 4), 0u);
        image_ = std::move(image);
    }
    // A size without pixels keeps its other side: 5 by 0 gives Width() 5 and a null image.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

uint32_t* TScanBitmap::ScanLine(int y)
{
    if (y < 0 || y >= Height())
        throw std::out_of_range("Scan line index out of range");
    Unshare();
    return reinterpret_cast<uint32_t*>(image_.scanLine(y));
}

uint32_t TScanBitmap::GetPixel(int32_t x, int32_t y) { return *CheckedPixelAddress(x, y) & 0x00FFFFFFu; }

void TScanBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) { *CheckedPixelAddress(x, y) = value; }

uint32_t* TScanBitmap::PixelAddress(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return nullptr;
    // Must come before the cache is read, as it may move the pixels and clear the cached rows.
    Unshare();
    const size_t height = size_t(Height());
    if (rowCache_.size() != height)
        rowCache_.assign(height, nullptr);
    uint32_t*& row = rowCache_[size_t(y)];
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
