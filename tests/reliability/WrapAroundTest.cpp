// BlockCount passing 4294967295 to 0: the label shows the wrapped count and
// the dump keeps coming on every 16th block, across the wrap too.
#include "support/FormFixture.h"

#include "platform/Conversions.h"
#include "platform/PooledEvent.h"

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

    static void SetBlockCount(uint32_t count) { BlockHandOff::Instance().SetCounts(count); }

    // Block number `k` of this test: its first word tells it apart.
    static void DeliverBlock(uint16_t k)
    {
        const uint16_t words[] = {k, 0xA000, 0x0001, 0xFFFF};
        BlockCallback(const_cast<uint16_t*>(words), sizeof words, 0);
    }

    static std::string DumpOf(uint16_t k)
    {
        return "CH 0:" + platform::IntToHex(k, 4) + "\nCH 1:A000\nCH 2:0001\nCH 3:FFFF\n";
    }
};

TEST_F(WrapAroundTest, CountWrapsToZeroAndTheDumpStaysOnEverySixteenthBlock)
{
    const uint32_t start = 4294967295u - 40;
    SetBlockCount(start);
    std::string dump = Form->LogLabel->text().toStdString();
    std::vector<uint32_t> dumpedAt;
    for (uint16_t k = 1; k <= 80; ++k) {
        DeliverBlock(k);
        DeliverMessages();
        const uint32_t count = start + k;  // wraps like the counter
        ASSERT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(count)) << "block " << k;
        if (count % 16 == 0) {
            dump = DumpOf(k);
            dumpedAt.push_back(count);
        }
        ASSERT_EQ(Form->LogLabel->text().toStdString(), dump) << "block " << k;
    }
    EXPECT_EQ(dumpedAt, (std::vector<uint32_t>{4294967264u, 4294967280u, 0u, 16u, 32u}));
}

TEST_F(WrapAroundTest, TwoBlocksAcrossTheWrapBeforeOneMessage)
{
    SetBlockCount(4294967294u);
    DeliverBlock(1);  // count 4294967295
    DeliverBlock(2);  // count 0: a 16th block
    DeliverMessages();  // both messages: the first draws block 2, the second finds nothing new
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "0");
    EXPECT_EQ(Form->LogLabel->text().toStdString(), DumpOf(2));
    const BlockHandOff::State state = BlockHandOff::Instance().Snapshot();
    EXPECT_EQ(state.shownBlockCount, 0u);
    EXPECT_EQ(state.blockCount, 0u);

    // A later message finds nothing new either, with the count at 0.
    Form->LogLabel->setText("");
    Form->BlockLabel->setText("");
    ASSERT_TRUE(platform::PooledEvent::Post(Form->MainPaint));
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), "");
    EXPECT_EQ(Form->LogLabel->text().toStdString(), "");
}

}  // namespace
