// BlockCount passing 4294967295 to 0: the label shows the wrapped count and
// the dump keeps coming on every 16th block, across the wrap too.
#include "../FormFixture.h"
#include "platform/Conversions.h"

#include <QApplication>

namespace {

class WrapAroundTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Form->MainPaint->setFixedSize(40, 100);
        QApplication::processEvents();
    }

    static void SetBlockCount(uint32_t count)
    {
        BufferLock->Wait();
        BlockCount = count;
        ShownBlockCount = count;
        BufferLock->Release();
    }

    // Block number `k` of this test: its first word tells it apart.
    static void DeliverBlock(uint16_t k)
    {
        const uint16_t words[] = {k, 0xA000, 0x0001, 0xFFFF};
        BlockCallback(const_cast<uint16_t*>(words), sizeof words, 0);
    }

    static std::string DumpOf(uint16_t k)
    {
        return "CH 0:" + platform::IntToHex(k, 4) + "\r\nCH 1:A000\r\nCH 2:0001\r\nCH 3:FFFF\r\n";
    }
};

TEST_F(WrapAroundTest, CountWrapsToZeroAndTheDumpStaysOnEverySixteenthBlock)
{
    const uint32_t start = 4294967295u - 40;
    SetBlockCount(start);
    std::string dump = Form->LogLabel->Caption();
    std::vector<uint32_t> dumpedAt;
    for (uint16_t k = 1; k <= 80; ++k) {
        DeliverBlock(k);
        DeliverMessages();
        const uint32_t count = start + k;  // wraps like the counter
        ASSERT_EQ(Form->BlockLabel->Caption(), std::to_string(count)) << "block " << k;
        if (count % 16 == 0) {
            dump = DumpOf(k);
            dumpedAt.push_back(count);
        }
        ASSERT_EQ(Form->LogLabel->Caption(), dump) << "block " << k;
    }
    EXPECT_EQ(dumpedAt, (std::vector<uint32_t>{4294967264u, 4294967280u, 0u, 16u, 32u}));
}

TEST_F(WrapAroundTest, TwoBlocksAcrossTheWrapBeforeOneMessage)
{
    SetBlockCount(4294967294u);
    DeliverBlock(1);  // count 4294967295
    DeliverBlock(2);  // count 0: a 16th block
    DeliverMessages();  // both messages: the first draws block 2, the second finds nothing new
    EXPECT_EQ(Form->BlockLabel->Caption(), "0");
    EXPECT_EQ(Form->LogLabel->Caption(), DumpOf(2));
    BufferLock->Wait();
    EXPECT_EQ(ShownBlockCount, 0u);
    EXPECT_EQ(BlockCount, 0u);
    BufferLock->Release();

    // A later message finds nothing new either, with the count at 0.
    Form->LogLabel->SetCaption("");
    Form->BlockLabel->SetCaption("");
    ASSERT_TRUE(platform::PostMessage(Form.get(), WM_BLOCKREADY));
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->Caption(), "");
    EXPECT_EQ(Form->LogLabel->Caption(), "");
}

}  // namespace
