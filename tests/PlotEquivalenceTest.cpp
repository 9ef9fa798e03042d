// The live plot only clears the dots the previous block left instead of
// filling the whole bitmap. These tests hold it to the picture that a plain
// redraw gives: a black bitmap with one dot per column, drawn from scratch,
// over many blocks of random length, empty blocks, messages that find no new
// block, window resizes and splitter drags.
#include "support/FormFixture.h"

#include "platform/PooledEvent.h"

#include <QSplitter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A picture as pixel words without the unused fourth byte, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The plain way: fill black, then for each column i below the width one dot
// of sample i, largest value at the top, coloured by channel.
Picture PlainRedraw(const std::vector<uint16_t>& block, int width, int height)
{
    Picture picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
    if (height == 0)
        return picture;
    const double scale = float((height - 1) / 65535.0);
    const int columns = std::min(int(block.size()), width);
    for (int i = 0; i < columns; ++i) {
        const int y = int(std::nearbyint(double(uint16_t(~block[size_t(i)])) * scale));
        picture.pixels[size_t(y) * size_t(width) + size_t(i)] = LivePlot::ChannelColors[size_t(15 - (i & 15))];
    }
    return picture;
}

Picture FromImage(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    Picture picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    uint32_t* pixel = picture.pixels.data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            *pixel++ = row[x] & 0x00FFFFFFu;
    }
    return picture;
}

// Where two pictures first differ, or nothing when they are the same.
std::optional<std::string> FirstDifference(const Picture& actual, const Picture& expected)
{
    std::ostringstream text;
    // A bitmap or surface without pixels has no size to compare.
    if (actual.pixels.empty() && expected.pixels.empty())
        return std::nullopt;
    if (actual.width != expected.width || actual.height != expected.height) {
        text << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
             << expected.height;
        return text.str();
    }
    for (size_t p = 0; p < actual.pixels.size(); ++p) {
        if (actual.pixels[p] != expected.pixels[p]) {
            text << "pixel (" << p % size_t(actual.width) << "," << p / size_t(actual.width) << ") is " << std::hex
                 << actual.pixels[p] << ", expected " << expected.pixels[p];
            return text.str();
        }
    }
    return std::nullopt;
}

class PlotEquivalenceTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Settle();
    }

    // Lets queued layout and resize work finish.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Hands `block` over as the device library would (an odd byte count
    // carries a trailing half word that is not part of the block).
    void Deliver(const std::vector<uint16_t>& block, bool oddByte = false)
    {
        std::vector<uint16_t> words = block;
        words.push_back(0xA5A5);
        BlockCallback(words.data(), uint32_t(block.size() * 2 + (oddByte ? 1 : 0)), 0);
    }

    Picture Bitmap() const { return FromImage(Form->MainPaint->PlotBitmap.Image()); }
    Picture Screen() const { return FromImage(Form->MainPaint->grab().toImage()); }
    QSize Area() const { return Form->MainPaint->ClientRect().size(); }
};

// One random block: mostly full-range noise, with the extreme values and the
// values around the middle row mixed in.
std::vector<uint16_t> RandomBlock(std::mt19937& random, size_t length)
{
    static const uint16_t special[] = {0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x0001, 0xFFFE};
    std::vector<uint16_t> block(length);
    for (uint16_t& word : block)
        word = random() % 8 == 0 ? special[random() % 6] : uint16_t(random());
    return block;
}

}  // namespace

TEST_F(PlotEquivalenceTest, ScreenAndBitmapMatchAPlainRedrawAfterEveryMessage)
{
    std::mt19937 random(20240611);
    for (int step = 0; step < 700; ++step) {
        const int action = int(random() % 100);
        std::string what;
        if (action < 6) {
            const int width = 320 + int(random() % 700);
            const int height = 60 + int(random() % 800);
            Form->resize(width, height);
            Settle();
            what = "after a resize of the window to " + std::to_string(width) + "x" + std::to_string(height);
        } else if (action < 10) {
            const QList<int> sizes = Form->Splitter1->sizes();
            const int total = sizes[0] + sizes[1];
            const int panel = 40 + int(random() % std::max(1, total - 120));
            Form->Splitter1->setSizes({panel, total - panel});
            Settle();
            what = "after a splitter drag to " + std::to_string(panel);
        }
        if (!Area().isEmpty()) {
            ASSERT_EQ(Area(), Form->MainPaint->ClientRect().size()) << "step " << step;
        }

        // The block: empty, one word, shorter than, as wide as, or longer
        // than the paint area; now and then two blocks before the messages
        // run, so that the second message finds nothing new.
        const int width = Area().width();
        size_t length;
        switch (random() % 8) {
        case 0: length = 0; break;
        case 1: length = 1; break;
        case 2: length = size_t(width); break;
        case 3: length = size_t(width) + 1 + random() % 5000; break;
        default: length = random() % size_t(std::max(1, width)); break;
        }
        const std::vector<uint16_t> block = RandomBlock(random, length);
        // Only an empty block is held to the picture before it.
        const Picture screenBefore = length == 0 ? Screen() : Picture{};
        const bool twoBlocks = random() % 10 == 0;
        if (twoBlocks)
            Deliver(RandomBlock(random, random() % 600));
        Deliver(block, random() % 7 == 0);
        DeliverMessages();
        what += ", a block of " + std::to_string(length) + " words" + (twoBlocks ? " after another" : "");

        // The first message draws the latest block; a second one finds
        // nothing new and leaves the picture. An empty block is counted but
        // not drawn, so the picture stays as it was.
        const Picture drawn = PlainRedraw(block, width, Area().height());
        if (length != 0) {
            const auto bitmap = FirstDifference(Bitmap(), drawn);
            ASSERT_FALSE(bitmap) << "bitmap at step " << step << " " << what << ": " << *bitmap;
        }
        const auto screen = FirstDifference(Screen(), length == 0 ? screenBefore : drawn);
        ASSERT_FALSE(screen) << "screen at step " << step << " " << what << ": " << *screen;
    }
}

TEST_F(PlotEquivalenceTest, AMessageWithoutANewBlockLeavesThePicture)
{
    std::mt19937 random(7);
    const std::vector<uint16_t> block = RandomBlock(random, 5120);
    Deliver(block);
    DeliverMessages();
    const Picture drawn = PlainRedraw(block, Area().width(), Area().height());
    ASSERT_FALSE(FirstDifference(Screen(), drawn));

    for (int repeat = 0; repeat < 2; ++repeat) {
        ASSERT_TRUE(platform::PooledEvent::Post(Form->MainPaint));
        DeliverMessages();
        const auto bitmap = FirstDifference(Bitmap(), drawn);
        EXPECT_FALSE(bitmap) << *bitmap;
        const auto screen = FirstDifference(Screen(), drawn);
        EXPECT_FALSE(screen) << *screen;
    }

    // The next block after those messages is drawn on a clean bitmap.
    const std::vector<uint16_t> next = RandomBlock(random, 300);
    Deliver(next);
    DeliverMessages();
    const auto screen = FirstDifference(Screen(), PlainRedraw(next, Area().width(), Area().height()));
    EXPECT_FALSE(screen) << *screen;
}
