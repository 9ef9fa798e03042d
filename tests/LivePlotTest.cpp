/*
 * Follows sample blocks from the driver's callback to the screen. BlockCallback stores the newest
 * block in the BlockHandOff singleton, counts it and posts a message; WMBlockReady then draws the
 * latest block into PlotBitmap, updates the count label and, on some counts, the sample dump.
 * Nothing is drawn until that message is delivered or WMBlockReady is called directly. The counts
 * outlive a single test, so tests either compare with a count read beforehand or set one with
 * SetBlockCount. The later tests cover the capture log, which takes its data from a drawn block.
 */
#include "support/FormFixture.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Passes the words to the callback as a byte count, as the driver would. extraBytes raises only
// the count, not the buffer, so it must stay below 2: one odd byte is dropped, but two would make
// a further word to be read past the vector.
uint32_t Deliver(const std::vector<uint16_t>& words, uint32_t extraBytes = 0)
{
    return BlockCallback(const_cast<uint16_t*>(words.data()), uint32_t(words.size() * 2 + extraBytes), 0);
}

// Uses a plot 20 columns wide, so the sixteen channels wrap round within it, and 764 rows high, so
// values scale by 763/65535.
class LivePlotTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        SetPaintArea(20, 764);
    }

    void SetPaintArea(int width, int height)
    {
        // The resize takes effect through events, so they are processed before the size is
        // checked. A failed ASSERT here leaves only this helper, not the calling test.
        Form->MainPaint->setFixedSize(width, height);
        QApplication::processEvents();
        ASSERT_EQ(Form->MainPaint->ClientRect(), QRect(0, 0, width, height));
    }

    // The next delivered block gets count + 1: after SetBlockCount(15) it is block 16.
    static void SetBlockCount(uint32_t count) { BlockHandOff::Instance().SetCounts(count); }
    static BlockHandOff::State HandOff() { return BlockHandOff::Instance().Snapshot(); }

    // What the paint area shows, drawn by its own paint event.
    QImage Screen() const { return Form->MainPaint->grab().toImage(); }
    // Drops the alpha byte, so a black background pixel compares equal to 0.
    static uint32_t Pixel(const QImage& screen, int x, int y) { return screen.pixel(x, y) & 0x00FFFFFFu; }
    // Renders the whole plot again on each call; a scan over many pixels should take one Screen()
    // and read it with Pixel.
    uint32_t ScreenPixel(int x, int y) const { return Pixel(Screen(), x, y); }
};

}  // namespace

TEST_F(LivePlotTest, HandOffCopiesWholeWordsAndCountsEveryBlock)
{
    const uint32_t before = HandOff().blockCount;
    // Capacity is counted in 16-bit words, not bytes.
    const size_t standard = HandOff().capacity;
    EXPECT_GE(standard, 5120u) << "room for a standard block from the start";

    // An empty block: counted, posted, nothing copied.
    EXPECT_NE(BlockCallback(nullptr, 0, 0), 0u);
    EXPECT_TRUE(HandOff().latest.empty());
    EXPECT_EQ(HandOff().blockCount, before + 1);

    // Seven bytes: three words, the odd byte dropped.
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    BlockCallback(const_cast<uint8_t*>(bytes), 7, 0);
    ASSERT_EQ(HandOff().latest.size(), 3u);
    EXPECT_EQ(std::memcmp(HandOff().latest.data(), bytes, 6), 0);

    // Growth to a longer block than any before, then a shorter block.
    std::vector<uint16_t> longBlock(standard * 2), shortBlock(standard);
    for (size_t i = 0; i < longBlock.size(); ++i)
        longBlock[i] = uint16_t(i);
    // Values from 0xF000 up differ from those of the long block at the same places, so words left
    // over from it would show.
    for (size_t i = 0; i < shortBlock.size(); ++i)
        shortBlock[i] = uint16_t(0xF000 + i);
    Deliver(longBlock);
    EXPECT_EQ(HandOff().capacity, standard * 2);
    EXPECT_EQ(HandOff().latest, longBlock);
    Deliver(shortBlock, 1);
    // The buffer keeps its larger capacity, while the size of latest falls back to that of the
    // short block.
    EXPECT_EQ(HandOff().capacity, standard * 2);
    EXPECT_EQ(HandOff().latest, shortBlock);

    // One byte holds no whole word, so the null pointer is never read. This is the fifth block
    // since the start, counted like the others.
    BlockCallback(nullptr, 1, 0);
    EXPECT_TRUE(HandOff().latest.empty());
    EXPECT_EQ(HandOff().blockCount, before + 5);
}

TEST_F(LivePlotTest, DrawsOneDotPerColumnByValueAndChannelOnBlack)
{
    const std::vector<uint16_t> block = {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0x8000, 0x8000, 0x8000,
                                         0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
                                         0x8000, 0x0000};
    Deliver(block);
    DeliverMessages();

    const QImage screen = Screen();
    // Rows count down from the top, so value 0 lies at 763. 0x7FFF scales to 381.49, rounds to 381
    // and lands on row 382; 0x8000 scales to 381.51, rounds to 382 and lands on row 381.
    const int expectedRows[4] = {763, 382, 381, 0};
    for (int x = 0; x < 20; ++x) {
        int dotRow = -1;
        for (int y = 0; y < 764; ++y) {
            const uint32_t pixel = Pixel(screen, x, y);
            if (pixel == 0)
                continue;
            EXPECT_EQ(dotRow, -1) << "second dot in column " << x;
            dotRow = y;
            // The colour table runs backwards: channel 0 uses entry 15, and column 17, which is
            // channel 1 again, uses entry 14.
            EXPECT_EQ(pixel, LivePlot::ChannelColors[size_t(15 - (x & 15))]) << "column " << x;
        }
        if (x < 4) {
            EXPECT_EQ(dotRow, expectedRows[x]) << "column " << x;
        }
        if (x >= int(block.size())) {
            EXPECT_EQ(dotRow, -1) << "column " << x << " lies beyond the block";
        } else {
            EXPECT_NE(dotRow, -1) << "column " << x;
        }
    }
    EXPECT_EQ(Pixel(screen, 0, 763), 0x00FFFFFFu) << "channel 0 is white";
    EXPECT_EQ(Pixel(screen, 17, 763), 0x00FFFF00u) << "channel 1 is yellow";
}

TEST_F(LivePlotTest, RowsAtTinyHeightsAndTheNextBlockReplacesThePicture)
{
    SetPaintArea(4, 2);
    // With two rows the scale is 1/65535, so the values split at the middle: 0x7FFF rounds to 0
    // (row 1) and 0x8000 rounds to 1 (row 0).
    Deliver({0x0000, 0x7FFF, 0x8000, 0xFFFF});
    DeliverMessages();
    EXPECT_NE(ScreenPixel(0, 1), 0u);
    EXPECT_NE(ScreenPixel(1, 1), 0u);
    EXPECT_NE(ScreenPixel(2, 0), 0u);
    EXPECT_NE(ScreenPixel(3, 0), 0u);

    // One word after four: the dot in column 0 must move, and the old dots in the columns this
    // block does not reach must be cleared too.
    Deliver({0xFFFF});
    DeliverMessages();
    EXPECT_NE(ScreenPixel(0, 0), 0u);
    for (const QPoint& p : {QPoint(0, 1), QPoint(1, 1), QPoint(2, 0), QPoint(3, 0)})
        EXPECT_EQ(ScreenPixel(p.x(), p.y()), 0u) << p.x() << "," << p.y();
}

TEST_F(LivePlotTest, TwoBlocksBeforeOneMessageShowOnlyTheSecond)
{
    const uint32_t before = HandOff().blockCount;
    Deliver({0xFFFF});
    Deliver({0x0000});
    // Stands in for the first of the two posted messages. It takes the newest block and marks both
    // counts as shown, which is why the second call below has nothing to do.
    Form->MainPaint->WMBlockReady();
    EXPECT_EQ(HandOff().shownBlockCount, before + 2);
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(before + 2));
    EXPECT_EQ(ScreenPixel(0, 763), 0x00FFFFFFu);
    EXPECT_EQ(ScreenPixel(0, 0), 0u);

    // The second message finds nothing new: the screen keeps its picture.
    Form->BlockLabel->setText("unchanged");
    Form->MainPaint->WMBlockReady();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "unchanged");
    EXPECT_EQ(ScreenPixel(0, 763), 0x00FFFFFFu);
}

TEST_F(LivePlotTest, AnEmptyBlockCountsButKeepsThePicture)
{
    Deliver({0x0000});
    DeliverMessages();
    BlockCallback(nullptr, 0, 0);
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(HandOff().blockCount));
    EXPECT_EQ(ScreenPixel(0, 763), 0x00FFFFFFu);
}

TEST_F(LivePlotTest, DumpsTheFirstSamplesOnEverySixteenthBlock)
{
    // The dump comes when the count is a multiple of 16, so block 15 leaves the label empty and
    // block 16 fills it.
    SetBlockCount(14);
    Deliver({1, 2, 3});
    DeliverMessages();
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "") << "block 15";
    Deliver({0xABCD, 0x0001, 0x8000});
    DeliverMessages();
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "CH 0:ABCD\nCH 1:0001\nCH 2:8000\n");

    std::vector<uint16_t> longBlock(5120, 0x1111);
    // Index 10 checks that channels are named by a hex digit (A). Only the first sixteen of the
    // 5120 words are dumped, ending with channel F.
    longBlock[10] = 0x8000;
    SetBlockCount(31);
    Deliver(longBlock);
    DeliverMessages();
    const std::string dump = Form->LogLabel->text().toStdString();
    EXPECT_NE(dump.find("CH A:8000\n"), std::string::npos);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 16);
    EXPECT_EQ(dump.substr(dump.size() - 10), "CH F:1111\n");
}

TEST_F(LivePlotTest, BlocksSixteenAndSeventeenTogetherMakeNoDump)
{
    SetBlockCount(15);
    Deliver({0x1111});
    Deliver({0x2222});
    // The first message already sees count 17, so the multiple of 16 is never met and its dump is
    // skipped, not made up later.
    DeliverMessages();
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "");
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "17");
}

TEST_F(LivePlotTest, ZeroHeightDrawsNothingButStillCounts)
{
    SetPaintArea(20, 0);
    SetBlockCount(15);
    Deliver({0x8000, 0x8000});
    DeliverMessages();
    // The count label is written before the dots are drawn, so it shows 16 even though the drawing
    // fails.
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "16");
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "") << "the off-bitmap error skips the dump";
    EXPECT_TRUE(Shown().empty());
}

// Without columns no dot is attempted, so there is no off-bitmap error, unlike at zero height, and
// block 16 goes on to its dump.
TEST_F(LivePlotTest, ZeroWidthStillDumps)
{
    SetPaintArea(0, 100);
    SetBlockCount(15);
    Deliver({0x8000});
    DeliverMessages();
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "CH 0:8000\n");
}

TEST_F(LivePlotTest, BlockCountWrapsToZeroAndKeepsTheDumpCadence)
{
    SetBlockCount(4294967294u);
    Deliver({0x0001});
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "4294967295");
    // The 32-bit count wraps from 4294967295 to 0. Since 2^32 is a multiple of 16, 0 is itself a
    // dump count and the spacing of sixteen blocks is unbroken. The wrapped count must still pass
    // as new although it is smaller than the last one.
    Deliver({0x0002});
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "0");
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "CH 0:0002\n");
}

TEST_F(LivePlotTest, ResizingThePaintAreaResizesThePlot)
{
    Deliver({0x0000});
    DeliverMessages();
    const LivePlot& plot = *Form->MainPaint;
    EXPECT_EQ(plot.PlotBitmap.Width(), 20);
    EXPECT_FALSE(plot.ResizePending());
    SetPaintArea(30, 100);
    // A resize only sets a flag; the bitmap and its scale are rebuilt when the next block is
    // drawn.
    EXPECT_TRUE(plot.ResizePending());
    Deliver({0x0000});
    DeliverMessages();
    EXPECT_EQ(plot.PlotBitmap.Width(), 30);
    EXPECT_EQ(plot.PlotBitmap.Height(), 100);
    // The scale maps 65535 to height - 1, here 99, so that both end values fall on real rows.
    EXPECT_EQ(plot.PlotScale, float(99 / 65535.0));
    EXPECT_EQ(ScreenPixel(0, 99), 0x00FFFFFFu);
}

// Each block asks Qt to repaint only the bands of rows it changed; what the
// window holds must still be the whole picture, block after block.
TEST_F(LivePlotTest, TheWindowShowsEveryBlockWhenOnlyChangedRowsArePainted)
{
    SetPaintArea(64, 300);
    // What the window system was last handed for the window, not a fresh
    // render of the widget.
    const auto windowPicture = [&] {
        // Lets the window paint its pending updates first; otherwise the grab would return the
        // picture from before the block. The plot's offset is needed because the grab works in
        // window coordinates.
        QApplication::processEvents();
        const QPoint at = Form->MainPaint->mapTo(Form.get(), QPoint(0, 0));
        return Form->screen()
            ->grabWindow(Form->winId(), at.x(), at.y(), Form->MainPaint->width(), Form->MainPaint->height())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    ASSERT_FALSE(windowPicture().isNull()) << "the platform keeps no picture of the window";

    // Blocks that move a few dots (few bands), spread them over the height
    // (many bands), then shrink to fewer columns than the last; between some,
    // a paint that is not the window's update: a grab of the plot (a paint
    // into a pixmap), an immediate repaint of a corner, a second block
    // before the window paints, or one on a new picture (whole update) whose
    // successor's bands cover the whole plot.
    enum class Between { Nothing, Grab, CornerRepaint, AnotherBlock, NewPicture };
    const auto spread = [](uint16_t start, int step) {
        // Column i gets start + i * step. Step 1031 from 0 ends at 63 * 1031 = 64953; the starts
        // and steps used below all stay within 16 bits.
        std::vector<uint16_t> b(64);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint16_t(start + int(i) * step);
        return b;
    };
    // The first two blocks differ by one row: at height 300, 0x8000 lands on row 149 and 0x8100 on
    // row 148.
    const std::vector<std::pair<std::vector<uint16_t>, Between>> blocks = {
        {std::vector<uint16_t>(64, 0x8000), Between::Nothing},
        {std::vector<uint16_t>(64, 0x8100), Between::Nothing},
        {spread(0, 1031), Between::Nothing},
        {spread(0xFFFF, -977), Between::Grab},
        {spread(0x1234, 733), Between::Nothing},
        {{0x0000, 0xFFFF, 0x4000}, Between::CornerRepaint},
        {spread(0x0800, 991), Between::Nothing},
        {spread(0x0400, 613), Between::AnotherBlock},
        {spread(0x9000, -457), Between::Nothing},
        {std::vector<uint16_t>(64, 0x0100), Between::Nothing},
        {spread(0, 1040), Between::NewPicture},
        {spread(0x8000, 7), Between::Nothing},
    };
    const LivePlot& plot = *Form->MainPaint;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const auto& [block, between] = blocks[k];
        const quint64 pixelPaintsBefore = plot.ChangedPixelPaints();
        if (between == Between::AnotherBlock || between == Between::NewPicture) {
            // Forces a new bitmap for NewPicture only. The extra block is drawn at once but not
            // yet painted in the window, so the window owes the changes of two blocks when the
            // next one arrives.
            Form->MainPaint->SetResizePending(between == Between::NewPicture);
            Deliver(spread(0x4400, 97));
            Form->MainPaint->WMBlockReady();
        }
        Deliver(block);
        Form->MainPaint->WMBlockReady();
        // The grab comes after drawing and before the window's paint. It must not use up the
        // record of changed pixels, or the window would keep old dots.
        if (between == Between::Grab)
            Form->MainPaint->grab();
        if (between == Between::CornerRepaint)
            Form->MainPaint->repaint(QRect(0, 0, 8, 8));
        // Clears the queued messages; the block was already drawn by the direct call, so they find
        // nothing new.
        DeliverMessages();
        // Opaque, pixel for pixel: an RGB32 image is 0xFFrrggbb as ARGB32.
        const QImage expected = Form->MainPaint->PlotBitmap.Image().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(windowPicture(), expected) << "block " << k;
        // The window's own paint wrote just the changed pixels, unless the
        // picture is new or another paint came between.
        const bool onlyChangedPixels =
            k > 0 && (between == Between::Nothing || between == Between::Grab || between == Between::AnotherBlock);
        // The first block counts 0 because the new size gives it a new picture, which is painted
        // whole.
        EXPECT_EQ(plot.ChangedPixelPaints() - pixelPaintsBefore, onlyChangedPixels ? 1u : 0u) << "block " << k;
    }
}

// ---- Capture log ------------------------------------------------------------------------

TEST(CaptureLogText, ThreeEntriesALineInSixteenBinaryDigits)
{
    // The second argument is a minimum number of digits: zero still gives one digit, and 0x1FFFF
    // keeps its seventeen.
    EXPECT_EQ(ToBinaryText(0, 0), "0");
    EXPECT_EQ(ToBinaryText(5, 0), "101");
    EXPECT_EQ(ToBinaryText(5, 8), "00000101");
    EXPECT_EQ(ToBinaryText(0xFFFF, 16), "1111111111111111");
    EXPECT_EQ(ToBinaryText(0x1FFFF, 16), "11111111111111111");
    EXPECT_EQ(ToBinaryText(0xFFFFFFFF, 0), std::string(32, '1'));

    CaptureLog capture;
    capture.Entries[0] = 0x8001;
    capture.Entries[65535] = 3;
    const std::string text = capture.CaptureLogText();
    // 65536 entries of 16 digits make 1048576. They fill 21845 lines of three, each with two tabs
    // and a CR LF (87380 characters), and leave one entry followed by a tab: 1135957 in all.
    EXPECT_EQ(text.size(), 1135957u);
    EXPECT_EQ(text.substr(0, 52), "1000000000000001\t0000000000000000\t0000000000000000\r\n");
    EXPECT_EQ(text.substr(text.size() - 17), "0000000000000011\t");
}

TEST_F(LivePlotTest, ArmedCaptureTakesTheNextDrawnBlockAndEndSequenceDumpsIt)
{
    QTemporaryDir folder;
    const WorkingFolderScope inFolder(folder.path());
    ASSERT_TRUE(inFolder.Entered());

    Form->Capture.ArmCaptureLogClick();
    EXPECT_EQ(Form->Capture.CaptureState, 1);
    BlockCallback(nullptr, 0, 0);
    DeliverMessages();
    EXPECT_EQ(Form->Capture.CaptureState, 1) << "an empty block is not drawn";
    Deliver({0x0001, 0x0002, 0x0003, 0x0004});
    DeliverMessages();
    EXPECT_EQ(Form->Capture.CaptureState, 2);
    EXPECT_EQ(Log().back(), "Log Ready");
    EXPECT_EQ(Form->Capture.Entries[3], 4);

    Form->EndButton->click();
    EXPECT_EQ(Log(), (std::vector<std::string>{"Log Ready", "Ending...", "Ended.", "Log Dumped (Your Fault)",
                                               "Clock 0...", "Clock set."}));
    QFile file(folder.filePath("Log.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The file has its full length although the block held four words, since the whole entry array
    // is written.
    EXPECT_EQ(content.size(), 1135957);
    EXPECT_TRUE(content.startsWith("0000000000000001\t0000000000000010\t0000000000000011\r\n0000000000000100\t"));
    EXPECT_EQ(Form->Capture.CaptureState, 2) << "each later End Sequence dumps again";

    // A name the file cannot take: the clock is still stopped, then the
    // error names the folder and the reason.
    QFile::remove(folder.filePath("Log.txt"));
    // A folder of the same name makes opening the file for writing fail.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Log.txt"));
    EXPECT_THROW(Form->Streaming->EndButtonClick(), platform::FileCreateError);
    EXPECT_EQ(Log().back(), "Clock set.");
    // A press from code lets the error through; the user's click shows it.
    Form->show();
    Form->EndButton->click();
    EXPECT_EQ(Shown().back(), "Cannot create file Log.txt in " + QDir(folder.path()).absolutePath().toStdString() +
                                ": Is a directory.");
    EXPECT_EQ(Log().back(), "Clock set.");
}

// A paint area too large for memory: no error box (a box's own event loop
// would take the next block and fail again), the blocks are still counted,
// and the plot comes back once the area has a size that fits.
TEST_F(LivePlotTest, APictureTooLargeForMemoryIsSkippedWithoutABox)
{
    // 10^12 pixels at four bytes each would need about 4 TB.
    Form->MainPaint->setFixedSize(1000000, 1000000);
    QApplication::processEvents();
    const uint32_t before = HandOff().blockCount;
    // Repeated so that each block meets the failure again, and a single failure cannot stop the
    // counting.
    for (int block = 0; block < 3; ++block) {
        Deliver({0x0000, 0xFFFF, 0x8000});
        DeliverMessages();
    }
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(before + 3));

    SetPaintArea(20, 100);
    Deliver({0x0000, 0xFFFF, 0x8000});
    DeliverMessages();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Form->MainPaint->PlotBitmap.Width(), 20);
    EXPECT_EQ(ScreenPixel(0, 99), LivePlot::ChannelColors[15] & 0x00FFFFFFu);
}

TEST_F(LivePlotTest, AnImageTakenFromThePlotKeepsItsDotsAndThePlotDrawsOnInItsOwn)
{
    Deliver(std::vector<uint16_t>(20, 0x0000));
    Form->MainPaint->WMBlockReady();
    // QImage copies share their pixels until one is written through Qt's interface, so the plot
    // must stop sharing before it draws the next block.
    const QImage taken = Form->MainPaint->PlotBitmap.Image();
    // The next block clears the last dots (bottom row) and draws at the top.
    Deliver(std::vector<uint16_t>(20, 0xFFFF));
    Form->MainPaint->WMBlockReady();
    DeliverMessages();
    // Fetched after the second block, because the plot may by then draw into a different buffer
    // from the one taken holds.
    const QImage& own = Form->MainPaint->PlotBitmap.Image();
    for (int x = 0; x < 20; ++x) {
        EXPECT_NE(Pixel(taken, x, 763), 0u) << "column " << x << ": the taken image lost its dot";
        EXPECT_EQ(Pixel(taken, x, 0), 0u) << "column " << x << ": the taken image got a new dot";
        EXPECT_EQ(Pixel(own, x, 763), 0u) << "column " << x;
        EXPECT_NE(Pixel(own, x, 0), 0u) << "column " << x;
        // Checks that painting follows the plot to its current image.
        EXPECT_EQ(ScreenPixel(x, 0), Pixel(own, x, 0)) << "column " << x;
    }
}
