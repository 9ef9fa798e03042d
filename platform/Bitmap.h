// A 32-bit device-independent bitmap with row addresses and a canvas.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

namespace platform {

// A colour as the GUI library numbers it: 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;

// The pixel word (0x00RRGGBB) that shows `color`.
constexpr uint32_t ColorToPixel(TColor color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

enum class TPixelFormat { pf32bit };

class TBitmap;

struct TBrush {
    TColor Color = 0x00FFFFFF;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    TBrush Brush;
    // Fills `rect` (right and bottom exclusive), clipped to the bitmap.
    void FillRect(const QRect& rect);

private:
    TBitmap& bitmap_;
};

class TBitmap {
public:
    TBitmap();
    virtual ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Equal values change nothing; any other gives the bitmap new pixel
    // memory (every row moves). While either is 0 there are no pixels; new
    // pixels start in the brush colour, overlapping old ones are kept.
    void SetWidth(int width);
    void SetHeight(int height);
    TPixelFormat PixelFormat() const { return TPixelFormat::pf32bit; }
    void SetPixelFormat(TPixelFormat) {}

    // Address of the first pixel of row y, 0 <= y < Height().
    uint32_t* ScanLine(int y);

    TCanvas& Canvas() { return canvas_; }
    // The pixels as an image, for copies to the screen.
    const QImage& Image() const { return image_; }

private:
    void Recreate(int width, int height);

    int width_ = 0;
    int height_ = 0;
    QImage image_;
    TCanvas canvas_;
};

}  // namespace platform
