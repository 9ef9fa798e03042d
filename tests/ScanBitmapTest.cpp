/*
 * Pins down how a bitmap of 32-bit pixel words treats its edges, its stored words and the row
 * addresses it caches. Each test has a bitmap of its own, so no state passes between them. Words
 * go in through SetPixel or a ScanLine address and come back through GetPixel, the raw word or a
 * QImage, which checks the ways of access against one another. A size has to be set before
 * drawing, since a bitmap without one has no pixel to address.
 */
#include "blocks/ScanBitmaps.h"

#include <gtest/gtest.h>

TEST(ScanBitmap, FreshBitmapHasNoPixels)
{
    TScanBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.PixelAddress(0, 0), nullptr);
    EXPECT_THROW(bitmap.SetPixel(0, 0, 1), platform::Exception);
}

TEST(ScanBitmap, BoundsOfATenByFiveBitmap)
{
    TScanBitmap bitmap;
    bitmap.SetSize(10, 5);
    // Width 10 and height 5 are themselves the first values outside. The INT32 extremes would
    // overflow an offset computed before the range check.
    const struct {
        int x, y;
    } outside[] = {{-1, 0}, {0, -1}, {10, 0}, {0, 5}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const auto& p : outside)
        EXPECT_EQ(bitmap.PixelAddress(p.x, p.y), nullptr) << p.x << "," << p.y;
    EXPECT_EQ(bitmap.PixelAddress(9, 4), bitmap.ScanLine(4) + 9);
    EXPECT_EQ(bitmap.PixelAddress(0, 0), bitmap.ScanLine(0));
}

TEST(ScanBitmap, OffBitmapErrorIsOfTheGeneralKindAndWritesNothing)
{
    TScanBitmap bitmap;
    bitmap.SetSize(10, 5);
    try {
        bitmap.SetPixel(5, -1, 0x00FFFFFF);
        FAIL() << "no error";
    } catch (const platform::Exception& error) {
        // The catch clause would also accept a derived class; typeid compares the error's actual
        // type.
        EXPECT_EQ(typeid(error), typeid(platform::Exception));
        EXPECT_STREQ(error.what(), "Pixel (5,-1) is off the bitmap.");
    }
    EXPECT_THROW(bitmap.GetPixel(10, 0), platform::Exception);
    // Reads all 50 pixels back, so a write clamped or wrapped into the picture would show.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(bitmap.GetPixel(x, y), 0u);
}

TEST(ScanBitmap, PixelWordsAreStoredUnchangedAndReadWithoutTheFourthByte)
{
    TScanBitmap bitmap;
    bitmap.SetSize(3, 2);
    EXPECT_EQ(*bitmap.PixelAddress(2, 1), 0u) << "new pixels are black";
    bitmap.SetPixel(1, 1, 0xFFFFFFFF);
    EXPECT_EQ(*bitmap.PixelAddress(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0x00FFFFFFu);
    // Pixel words read 0x00RRGGBB: yellow and blue on screen.
    bitmap.SetPixel(0, 0, 0x00FFFF00);
    bitmap.SetPixel(1, 0, 0x000000FF);
    EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(bitmap.Image().pixelColor(1, 0), QColor(Qt::blue));
}

TEST(ScanBitmap, RowCacheFillsRowsOnDemandAndANewSizeClearsIt)
{
    TScanBitmap bitmap;
    bitmap.SetSize(4, 5);
    bitmap.SetPixel(0, 2, 1);
    // One pixel drawn gives the cache a slot for all five rows, of which only row 2 is filled.
    ASSERT_EQ(bitmap.RowCacheSize(), 5u);
    for (size_t y = 0; y < 5; ++y)
        EXPECT_EQ(bitmap.CachedRow(int(y)) != nullptr, y == 2) << y;

    bitmap.SetSize(6, 8);  // new pixel memory: every row moves
    EXPECT_EQ(bitmap.RowCacheSize(), 0u);
    bitmap.SetPixel(5, 7, 0x123456);
    // Row 7 and column 5 exist only in the new size, so a row address kept from the 4 by 5 picture
    // could not serve here.
    EXPECT_EQ(bitmap.ScanLine(7)[5], 0x123456u);
    EXPECT_EQ(bitmap.GetPixel(0, 2), 0u) << "a new size starts black";
    bitmap.ResetRowCache();
    EXPECT_EQ(bitmap.RowCacheSize(), 0u);
    EXPECT_EQ(bitmap.GetPixel(5, 7), 0x123456u);
}

// Drawing goes through cached row addresses; a copy of the image must not
// share the memory they point into.
TEST(ScanBitmap, ACopyOfTheImageTakesNoNewDotsAndTheBitmapKeepsItsOwn)
{
    TScanBitmap bitmap;
    bitmap.SetSize(4, 3);
    bitmap.SetPixel(1, 1, 0x00FF0000);  // row 1 is cached from here on
    // QImage copies share pixel memory until one is changed through QImage; a write through a raw
    // row address is not noticed by that mechanism.
    const QImage before = bitmap.Image();
    bitmap.SetPixel(2, 1, 0x0000FF00);
    EXPECT_EQ(before.pixel(2, 1) & 0x00FFFFFFu, 0u) << "the copy took a dot drawn after it";
    EXPECT_EQ(bitmap.Image().pixel(1, 1) & 0x00FFFFFFu, 0x00FF0000u);
    EXPECT_EQ(bitmap.Image().pixel(2, 1) & 0x00FFFFFFu, 0x0000FF00u);

    // A write by row address detaches the image from a copy: every cached
    // row must follow it, not stay in the copy's memory.
    const QImage copy = bitmap.Image();
    bitmap.ScanLine(0)[0] = 0x000000FF;
    // Row 1 was last drawn on before the copy was taken, and row 0 has just been written by
    // address: the order that would expose an old address.
    bitmap.SetPixel(3, 1, 0x00FFFFFF);
    EXPECT_EQ(bitmap.GetPixel(3, 1), 0x00FFFFFFu);
    EXPECT_EQ(bitmap.Image().pixel(3, 1) & 0x00FFFFFFu, 0x00FFFFFFu) << "the dot went into another image";
    EXPECT_EQ(copy.pixel(3, 1) & 0x00FFFFFFu, 0u);
    EXPECT_EQ(copy.pixel(0, 0) & 0x00FFFFFFu, 0u);
    EXPECT_EQ(bitmap.Image().pixel(0, 0) & 0x00FFFFFFu, 0x000000FFu);
}

// A derived class redirects all four pixel operations by replacing one.
TEST(ScanBitmap, PixelOperationsGoThroughTheVirtualAddress)
{
    // With width 4, x = 0 becomes 4 - 1 - 0 = 3. ScanLine is not mirrored, so it shows the column
    // really written.
    struct Mirrored : TScanBitmap {
        uint32_t* PixelAddress(int32_t x, int32_t y) override { return TScanBitmap::PixelAddress(Width() - 1 - x, y); }
    } bitmap;
    bitmap.SetSize(4, 1);
    bitmap.SetPixel(0, 0, 0x00ABCDEF);
    EXPECT_EQ(bitmap.ScanLine(0)[3], 0x00ABCDEFu);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0x00ABCDEFu);
}

TEST(ScanBitmap, ASizeTooLargeForMemoryLeavesNoPicture)
{
    TScanBitmap bitmap;
    bitmap.SetSize(2, 2);
    // Four bytes for each of 10^12 pixels is about 4 TB. The earlier 2 by 2 picture goes too,
    // leaving the state of a fresh bitmap.
    EXPECT_THROW(bitmap.SetSize(1000000, 1000000), std::bad_alloc);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.PixelAddress(0, 0), nullptr);
}
