// A 32-bit picture with pixel access by coordinates through cached row
// addresses. A copy of Image() shares its pixels until one side writes: before
// handing out any address the bitmap takes pixels of its own and forgets the
// cached rows, so a copy never receives dots drawn after it was taken and a
// cached row never points into a copy's pixels.
#pragma once

#include "platform/Errors.h"

#include <QImage>

#include <cstdint>
#include <vector>

class TScanBitmap {
public:
    TScanBitmap() = default;
    virtual ~TScanBitmap() = default;
    TScanBitmap(const TScanBitmap&) = delete;
    TScanBitmap& operator=(const TScanBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // New pixel memory, black all over (every row moves; the row cache is
    // cleared). A size without pixels (0 wide or high) holds none. Raises
    // std::bad_alloc when the memory cannot be had; the picture is then empty.
    void SetSize(int width, int height);

    // Address of the first pixel of row y, 0 <= y < Height().
    uint32_t* ScanLine(int y);
    // The pixels, for drawing on the screen. A copy keeps the pixels it was
    // taken with.
    const QImage& Image() const { return image_; }

    // Pixel word AND 0x00FFFFFF; raises the off-bitmap error outside.
    virtual uint32_t GetPixel(int32_t x, int32_t y);
    // Stores all 32 bits of `value`; raises the off-bitmap error outside.
    virtual void SetPixel(int32_t x, int32_t y, uint32_t value);
    // Address of pixel (x, y), or null outside the bitmap.
    virtual uint32_t* PixelAddress(int32_t x, int32_t y);
    // Address of pixel (x, y); raises the off-bitmap error outside.
    virtual uint32_t* CheckedPixelAddress(int32_t x, int32_t y);

    // The cache only notices a change of height; SetSize clears it.
    void ResetRowCache() { rowCache_.clear(); }
    // Rows the cache has room for (0 until a pixel is asked for).
    size_t RowCacheSize() const { return rowCache_.size(); }
    // Row y's address once a pixel of it was asked for, else null.
    uint32_t* CachedRow(int y)
    {
        Unshare();
        return y >= 0 && size_t(y) < rowCache_.size() ? rowCache_[size_t(y)] : nullptr;
    }

private:
    // A copy of the image shares its pixels: take pixels of our own (the
    // copy keeps the old ones) and forget the rows cached in those.
    void Unshare()
    {
        if (!image_.isDetached() && !image_.isNull()) {
            image_.detach();
            rowCache_.clear();
        }
    }

    // Entry y: null, or the address of row y once it has been asked for.
    std::vector<uint32_t*> rowCache_;
    int width_ = 0;
    int height_ = 0;
    QImage image_;
};
