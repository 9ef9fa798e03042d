// The live plot: the paint area that draws the latest block as dots, one
// column per sample, coloured by channel.
#pragma once

#include "blocks/ScanBitmaps.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class BlockHandOff;
class CaptureLog;

class LivePlot : public QWidget {
    Q_OBJECT
    // Paints that wrote only the changed pixels into the window's store.
    Q_PROPERTY(quint64 changedPixelPaints READ ChangedPixelPaints)
public:
    LivePlot(BlockHandOff& handOff, CaptureLog& capture, QWidget* parent = nullptr);

    // Pixel words; sample i is drawn with entry 15 - (i AND 15).
    static const std::array<uint32_t, 16> ChannelColors;

    // The handler of each block-ready event: when a block arrived since the
    // last one shown, replaces the last block's dots with its own (on a new
    // black picture after a re-size) and reports it.
    void WMBlockReady();

    // The paint area in device pixels: one bitmap pixel per screen pixel.
    QRect ClientRect() const;
    quint64 ChangedPixelPaints() const { return changedPixelPaints_; }

    // The picture drawn on the screen (device pixels).
    TScanBitmap PlotBitmap;
    // Rows per unit of sample value.
    float PlotScale = 0;
    // Set by every re-size: the next block starts a new picture first.
    bool ResizePending() const { return resizePending_; }
    void SetResizePending(bool pending) { resizePending_ = pending; }

signals:
    // A block arrived since the last one shown; `blockCount` counts all.
    void BlockShown(uint32_t blockCount);
    // Every 16th block: its first words, one "CH n:hhhh" line each.
    void ChannelDump(const QString& text);
    // The armed capture log took the block just drawn.
    void CaptureTaken();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartPicture();
    void ClearDrawnDots();
    void DrawBlock(std::span<const uint16_t> words);
    void MarkChangedRows(int32_t columns);
    void UpdateChangedRows();
    bool PaintChangedPixels(const QImage& screen, QPoint offset, const QRegion& region);
    // The part of the plot the store holds, in the plot's coordinates.
    QRect PlotInStore(const QImage& screen, QPoint offset) const;
    void MakeOpaque(const QImage& screen, QPoint offset, const QRegion& region) const;
    void CopyPicture(QPainter& painter, const QRegion& region);
    static QString DumpText(std::span<const uint16_t> words);

    BlockHandOff& handOff_;
    CaptureLog& capture_;
    bool resizePending_ = true;
    // Rows of the dots that the last drawn block left in PlotBitmap, one per
    // column from 0 to drawnColumns_-1. Only the live plot draws on the
    // bitmap and every re-size starts it black, so blacking these out again
    // clears it.
    std::vector<int32_t> drawnRows_;
    int32_t drawnColumns_ = 0;
    // Rows where a dot was cleared or drawn since the last update request,
    // one flag per bitmap row; the update asks for only those rows.
    std::vector<uint8_t> changedRows_;
    // Columns 0 to changedColumns_-1 hold every changed pixel.
    int32_t changedColumns_ = 0;
    // The bands of changed rows handed to update(), kept to reuse their room.
    std::vector<QRect> changedBands_;
    // The whole picture changed (new picture, failed draw): update it all.
    bool wholePictureChanged_ = true;

    // The window's backing store that the last paint left holding the plot
    // in view, so that a paint can write just the pixels that changed
    // instead of copying their rows; null after a whole update is asked for.
    // Any doubt (another buffer, a paint of any region but the bands asked
    // for, more changed pixels than there is room for) falls back to
    // copying the rows.
    const uchar* screenBits_ = nullptr;
    QSize screenSize_;
    // The bands asked for since the last paint, and every pixel in them that
    // changed (each cleared and drawn dot), within the room reserved.
    QRegion requestedBands_;
    std::vector<QPoint> changedPixels_;
    bool changedPixelsLost_ = false;
    quint64 changedPixelPaints_ = 0;
};
