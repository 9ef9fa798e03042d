#include "blocks/LivePlot.h"

#include "blocks/BlockHandOff.h"
#include "blocks/CaptureLog.h"
#include "platform/PooledEvent.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The nearest integer, halves to even, for |value| < 2^51: past 1.5 * 2^52
// a double has no fraction bits, so the addition rounds (in the default
// rounding mode, as nearbyint would) without a library call per dot.
inline int32_t RoundHalfEven(double value)
{
    constexpr double Shift = 0x1.8p52;
    return int32_t((value + Shift) - Shift);
}

constexpr uint32_t Black = 0;

// The window's backing store when this paint writes into it as an image
// (the raster engine's); null for any other device, a grab's pixmap or a
// render() among them.
const QImage* PaintedScreen(QPainter& painter, const QWidget& widget)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    QBackingStore* store = widget.backingStore();
    if (!device || device->devType() != QInternal::Image || !store || device != store->paintDevice())
        return nullptr;
    return static_cast<const QImage*>(device);
}

// Where this widget's origin lies in the store, when the plot's pixels can be
// written there one to one: 32 bits a pixel, a device pixel ratio of 1 and a
// whole-pixel offset.
std::optional<QPoint> WritableOffset(const QPainter& painter, const QImage& screen)
{
    const QImage::Format format = screen.format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        screen.devicePixelRatio() != 1.0)
        return std::nullopt;
    const QTransform toScreen = painter.deviceTransform();
    const int dx = int(toScreen.dx()), dy = int(toScreen.dy());
    if (toScreen.type() > QTransform::TxTranslate || dx != toScreen.dx() || dy != toScreen.dy())
        return std::nullopt;
    return QPoint(dx, dy);
}

// Pixel `at` of the store (store coordinates), written as the raster engine
// writes: into the buffer the window system is handed, without a detach.
uint32_t& StorePixel(const QImage& screen, QPoint at)
{
    return reinterpret_cast<uint32_t*>(const_cast<uchar*>(screen.constScanLine(at.y())))[at.x()];
}

// Bands of changed rows closer than this many rows are painted as one: each
// band costs a copy call here and a request to the window system, a few
// unchanged rows between two cost less.
constexpr int32_t RowsMergedAcross = 8;

}  // namespace

const std::array<uint32_t, 16> LivePlot::ChannelColors = {
    0x00404040, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

LivePlot::LivePlot(BlockHandOff& handOff, CaptureLog& capture, QWidget* parent)
    : QWidget(parent), handOff_(handOff), capture_(capture)
{
    // The paint event covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect LivePlot::ClientRect() const
{
    const qreal ratio = devicePixelRatioF();
    return QRect(0, 0, int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool LivePlot::event(QEvent* event)
{
    if (event->type() != platform::PooledEvent::EventType)
        return QWidget::event(event);
    // Never an error box from here: the next block would reach the box's own
    // event loop and fail again. A picture that fails is dropped.
    try {
        WMBlockReady();
    } catch (...) {
    }
    return true;
}

void LivePlot::WMBlockReady()
{
    bool drawn = false;
    bool captured = false;
    // Every 16th block, its first words for the dump: the text is made and
    // shown after BufferLock is let go, so the device thread never waits on it.
    std::array<uint16_t, 16> dumpWords;
    size_t dumpCount = 0;
    uint32_t count = 0;
    const bool changed = handOff_.TakeLatest(count, [&](std::span<const uint16_t> words, uint32_t blockCount) {
        // An empty block is counted; the picture stays as it is.
        if (words.empty())
            return;
        drawn = true;
        if (resizePending_)
            StartPicture();
        else
            ClearDrawnDots();
        captured = capture_.TakeDrawnBlock(words);
        try {
            DrawBlock(words);
        } catch (...) {
            // The rest of this block's dots and its dump are skipped.
            wholePictureChanged_ = true;
            return;
        }
        if ((blockCount & 15) == 0) {
            dumpCount = std::min(words.size(), dumpWords.size());
            std::copy_n(words.begin(), dumpCount, dumpWords.begin());
        }
    });
    if (changed)
        emit BlockShown(count);
    if (drawn) {
        UpdateChangedRows();
        if (captured)
            emit CaptureTaken();
        if (dumpCount != 0)
            emit ChannelDump(DumpText(std::span<const uint16_t>(dumpWords.data(), dumpCount)));
    }
}

QString LivePlot::DumpText(std::span<const uint16_t> words)
{
    QString dump;
    const size_t m = std::min<size_t>(words.size(), 16);
    for (size_t j = 0; j < m; ++j)
        dump += QStringLiteral("CH %1:%2\n").arg(j, 1, 16).arg(words[j], 4, 16, QLatin1Char('0')).toUpper();
    return dump;
}

void LivePlot::StartPicture()
{
    const QRect area = ClientRect();
    try {
        PlotBitmap.SetSize(area.width(), area.height());
        drawnRows_.assign(size_t(PlotBitmap.Width()), 0);
        resizePending_ = false;
    } catch (...) {
        // No memory for a picture this size: plot nothing until a later
        // block (or re-size) finds the memory. Blocks are still counted.
        PlotBitmap.SetSize(0, 0);
    }
    PlotScale = float((PlotBitmap.Height() - 1) / 65535.0);
    drawnColumns_ = 0;
    wholePictureChanged_ = true;
    try {
        changedRows_.assign(size_t(PlotBitmap.Height()), 0);
        changedBands_.clear();
        changedBands_.reserve(changedRows_.size() / 2 + 1);
    } catch (...) {
        // Without the row flags every block updates the whole picture.
        changedRows_.clear();
    }
    // A block clears one dot and draws one per column; room for two blocks
    // before one paint. The pixels are noted only within the room reserved,
    // so noting them never allocates.
    changedPixels_.clear();
    try {
        changedPixels_.reserve(4 * size_t(PlotBitmap.Width()));
    } catch (...) {
        // With less room more paints copy the changed rows.
    }
}

void LivePlot::ClearDrawnDots()
{
    // Drawing the dots filled their rows' cache entries; straight through
    // those while the cache still stands.
    for (int32_t x = 0; x < drawnColumns_; ++x) {
        const int32_t y = drawnRows_[size_t(x)];
        if (uint32_t* row = PlotBitmap.CachedRow(y))
            row[x] = Black;
        else
            *PlotBitmap.PixelAddress(x, y) = Black;
    }
    MarkChangedRows(drawnColumns_);
    drawnColumns_ = 0;
}

void LivePlot::MarkChangedRows(int32_t columns)
{
    if (changedRows_.size() != size_t(PlotBitmap.Height())) {
        wholePictureChanged_ = true;
        return;
    }
    const bool room = changedPixels_.size() + size_t(columns) <= changedPixels_.capacity();
    changedPixelsLost_ = changedPixelsLost_ || !room;
    for (int32_t x = 0; x < columns; ++x) {
        const int32_t y = drawnRows_[size_t(x)];
        changedRows_[size_t(y)] = 1;
        if (room)
            changedPixels_.emplace_back(x, y);
    }
    changedColumns_ = std::max(changedColumns_, columns);
}

void LivePlot::DrawBlock(std::span<const uint16_t> words)
{
    const int32_t n = std::min(int32_t(words.size()), PlotBitmap.Width());
    const double scale = PlotScale;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t v = uint16_t(~words[size_t(i)]);
        const int32_t y = RoundHalfEven(v * scale);
        PlotBitmap.SetPixel(i, y, ChannelColors[size_t(15 - (i & 15))]);
        drawnRows_[size_t(i)] = y;
        drawnColumns_ = i + 1;
    }
    MarkChangedRows(drawnColumns_);
}

void LivePlot::UpdateChangedRows()
{
    // The bands are in bitmap pixels; at another device pixel ratio the
    // whole picture is updated rather than rounding bands into widget units.
    if (wholePictureChanged_ || changedRows_.empty() || devicePixelRatioF() != 1.0) {
        update();
        std::fill(changedRows_.begin(), changedRows_.end(), uint8_t(0));
        wholePictureChanged_ = false;
        changedColumns_ = 0;
        screenBits_ = nullptr;
        requestedBands_ = QRegion();
        return;
    }
    changedBands_.clear();
    const int32_t height = int32_t(changedRows_.size());
    for (int32_t y = 0; y < height; ++y) {
        if (!changedRows_[size_t(y)])
            continue;
        changedRows_[size_t(y)] = 0;
        if (!changedBands_.empty() && y - changedBands_.back().bottom() <= RowsMergedAcross)
            changedBands_.back().setBottom(y);
        else
            changedBands_.emplace_back(0, y, changedColumns_, 1);
    }
    changedColumns_ = 0;
    if (changedBands_.empty())
        return;
    // Sorted, disjoint, full-width bands: already the banded form QRegion keeps.
    QRegion changed;
    changed.setRects(changedBands_.data(), int(changedBands_.size()));
    update(changed);
    // Several blocks before one paint (rare): the paint covers them all.
    requestedBands_ = requestedBands_.isEmpty() ? changed : requestedBands_ + changed;
}

bool LivePlot::PaintChangedPixels(const QImage& screen, QPoint offset, const QRegion& region)
{
    // Qt paints every dirty part of a widget at once, so a paint of exactly
    // the bands asked for means nothing else changed or came into view.
    if (changedPixelsLost_ || region != requestedBands_ || screen.constBits() != screenBits_ ||
        screen.size() != screenSize_)
        return false;
    // A store with an alpha channel may clear the bands to transparent
    // before a paint (a translucent window's does); every pixel the plot
    // left in the store is opaque, so a band whose corner is not was
    // cleared and must be painted whole.
    if (screen.hasAlphaChannel()) {
        for (const QRect& band : region) {
            const QPoint corner = band.topLeft() + offset;
            if (!screen.rect().contains(corner) || qAlpha(StorePixel(screen, corner)) != 0xFF)
                return false;
        }
    }
    // Every pixel lies in a requested band.
    const QRect inside = PlotInStore(screen, offset);
    for (const QPoint& pixel : changedPixels_) {
        if (!inside.contains(pixel))
            return false;
        StorePixel(screen, pixel + offset) =
            0xFF000000u | reinterpret_cast<const uint32_t*>(PlotBitmap.Image().constScanLine(pixel.y()))[pixel.x()];
    }
    return true;
}

QRect LivePlot::PlotInStore(const QImage& screen, QPoint offset) const
{
    return screen.rect().translated(-offset).intersected(PlotBitmap.Image().rect());
}

void LivePlot::MakeOpaque(const QImage& screen, QPoint offset, const QRegion& region) const
{
    const QRect inside = PlotInStore(screen, offset);
    for (const QRect& rect : region) {
        const QRect part = rect.intersected(inside);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            uint32_t* row = &StorePixel(screen, QPoint(part.left(), y) + offset);
            for (int x = 0; x < part.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
}

void LivePlot::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion& region = event->region();
    // A grab or render() paints a copy elsewhere and leaves the window's
    // pending changes to the window's own paint.
    const QImage* screen = PaintedScreen(painter, *this);
    if (!screen) {
        CopyPicture(painter, region);
        return;
    }
    const std::optional<QPoint> offset = WritableOffset(painter, *screen);
    if (offset && PaintChangedPixels(*screen, *offset, region)) {
        ++changedPixelPaints_;
    } else {
        CopyPicture(painter, region);
        // The bitmap's pixels keep the zero top byte they are drawn with;
        // copied as they are into a store with an alpha channel they would
        // be transparent there, and a cleared band could not be told apart.
        if (offset && screen->hasAlphaChannel())
            MakeOpaque(*screen, *offset, region);
        // Every part of the plot in view now holds the picture.
        screenBits_ = screen->constBits();
        screenSize_ = screen->size();
    }
    changedPixels_.clear();
    changedPixelsLost_ = false;
    requestedBands_ = QRegion();
}

void LivePlot::CopyPicture(QPainter& painter, const QRegion& region)
{
    // The bitmap is in device pixels: drawn 1:1, black where it does not
    // reach (before the first block, or until the next after a re-size).
    const QImage& image = PlotBitmap.Image();
    const qreal ratio = devicePixelRatioF();
    const QRectF picture(0, 0, image.width() / ratio, image.height() / ratio);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A block asks only for the bands of rows it changed: copy just those,
    // each clipped to its own rectangle so the copy stays a plain blit (under
    // the region's many-rectangle clip it would blend span by span).
    for (const QRect& rect : region) {
        const QRectF exposed = QRectF(rect).intersected(picture);
        if (exposed.isEmpty())
            continue;
        if (region.rectCount() > 1)
            painter.setClipRect(rect);
        painter.drawImage(exposed, image, QRectF(exposed.topLeft() * ratio, exposed.size() * ratio));
    }
    painter.setClipping(false);
    if (picture.toAlignedRect().contains(region.boundingRect()))
        return;
    const QRegion uncovered = region - QRegion(picture.toAlignedRect());
    for (const QRect& rect : uncovered)
        painter.fillRect(rect, Qt::black);
}

void LivePlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizePending_ = true;
}
