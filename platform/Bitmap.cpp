/*
 * Holds the pixels in a QImage that is replaced whole when the width or height changes, which
 * makes row addresses taken earlier stale. Canvas fills write through ScanLine.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform {

void TCanvas::FillRect(const QRect& rect)
{
    const QRect area = rect.intersected(QRect(0, 0, bitmap_.Width(), bitmap_.Height()));
    if (area.isEmpty())
        return;
    const uint32_t pixel = ColorToPixel(Brush.Color);
    // QRect::bottom() is the last row inside, hence <=: top 2 with height 3 fills rows 2 to 4.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uint32_t* row = bitmap_.ScanLine(y) + area.left();
        if (pixel == 0)
            std::memset(row, 0, size_t(area.width()) * 4);
        else
            std::fill_n(row, area.width(), pixel);
    }
}

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int width)
{
    if (width != width_)
        Recreate(std::max(width, 0), height_);
}

void TBitmap::SetHeight(int height)
{
    if (height != height_)
        Recreate(width_, std::max(height, 0));
}

uint32_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= height_)
        throw std::out_of_range("Scan line index out of range");
    return reinterpret_cast<uint32_t*>(image_.scanLine(y));
}

void TBitmap::Recreate(int width, int height)
{
    // Stays null when a side is 0, so the old pixels are lost even if that side grows back.
    QImage image;
    if (width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_RGB32);
        // Thrown before any member changes, so the old bitmap survives.
        if (image.isNull())
            throw std::bad_alloc();
        // Written word by word: QImage::fill would set the colourless byte.
        std::fill_n(reinterpret_cast<uint32_t*>(image.bits()), size_t(image.sizeInBytes() / 4),
                    ColorToPixel(canvas_.Brush.Color));
        const int rows = std::min(height, height_);
        const int columns = std::min(width, width_);
        // An old bitmap without pixels has 0 rows or 0 columns to copy, so its null image is not
        // read.
        for (int y = 0; y < rows && columns > 0; ++y)
            std::memcpy(image.scanLine(y), image_.constScanLine(y), size_t(columns) * 4);
    }
    image_ = std::move(image);
    width_ = width;
    height_ = height;
}

}  // namespace platform
