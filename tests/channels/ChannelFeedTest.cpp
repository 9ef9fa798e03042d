#include "channels/ChannelFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using channels::ChannelFeed;
using channels::FedBlock;

std::vector<uint16_t> Collect(const FedBlock& block)
{
    std::vector<uint16_t> words(block.first.begin(), block.first.end());
    words.insert(words.end(), block.second.begin(), block.second.end());
    return words;
}

TEST(ChannelFeed, EverySampleArrivesInOrderAcrossTheRingsEnd)
{
    // 64 words: blocks of 24 wrap past the end on the third pass.
    ChannelFeed feed(64, 4);
    std::vector<uint16_t> sent;
    std::vector<uint16_t> received;
    uint64_t expectedNumber = 0;
    uint16_t next = 0;
    for (int round = 0; round < 20; ++round) {
        for (int block = 0; block < 2; ++block) {
            std::vector<uint16_t> words(24);
            std::iota(words.begin(), words.end(), next);
            next = uint16_t(next + 24);
            sent.insert(sent.end(), words.begin(), words.end());
            feed.Offer(words.data(), uint32_t(words.size()), uint64_t(round * 2 + block));
        }
        feed.Drain([&](const FedBlock& block) {
            EXPECT_EQ(block.number, expectedNumber++);
            EXPECT_EQ(block.skippedWordsBefore, 0u);
            const auto words = Collect(block);
            received.insert(received.end(), words.begin(), words.end());
        });
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(feed.SkippedSamples(), 0u);
}

TEST(ChannelFeed, CountsEverySkippedSampleAndWhereTheGapIs)
{
    // Room for 3 blocks of 16 words (64 words, 4 headers).
    ChannelFeed feed(64, 4);
    std::vector<uint16_t> words(20, 7);
    // 20 + 20 + 20 fit (60 words); 20, 20 and 5 do not, 4 does.
    const uint32_t counts[] = {20, 20, 20, 20, 20, 5, 4};
    for (uint32_t k = 0; k < 7; ++k)
        feed.Offer(words.data(), counts[k], k);
    EXPECT_EQ(feed.SkippedSamples(), 45u);
    EXPECT_EQ(feed.SkippedBlocks(), 3u);

    std::vector<FedBlock> blocks;
    EXPECT_EQ(feed.Drain([&](const FedBlock& block) { blocks.push_back(block); }), 4u);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[3].number, 6u);
    EXPECT_EQ(blocks[3].skippedWordsBefore, 45u);
    EXPECT_EQ(blocks[3].skippedBlocksBefore, 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(blocks[size_t(k)].skippedWordsBefore, 0u);

    // Drained, it takes blocks again; the next one carries no old gap.
    feed.Offer(words.data(), 20, 7);
    feed.Drain([&](const FedBlock& block) {
        EXPECT_EQ(block.number, 7u);
        EXPECT_EQ(block.skippedWordsBefore, 0u);
    });
    EXPECT_EQ(feed.SkippedSamples(), 45u);
}

TEST(ChannelFeed, AGapLongerThan32BitsOfWordsIsCarriedWhole)
{
    // A ring too small for any block: every offer is skipped until one fits.
    ChannelFeed feed(16, 2);
    std::vector<uint16_t> big(1 << 20);
    constexpr int Offers = 4200;  // 4,404,019,200 words: more than 2^32
    for (int k = 0; k < Offers; ++k)
        feed.Offer(big.data(), uint32_t(big.size()), uint64_t(k));
    feed.Offer(big.data(), 8, Offers);
    uint64_t skipped = 0;
    feed.Drain([&](const FedBlock& block) { skipped = block.skippedWordsBefore; });
    EXPECT_EQ(skipped, uint64_t(Offers) << 20);
    EXPECT_EQ(feed.SkippedSamples(), uint64_t(Offers) << 20);
}

}  // namespace

namespace {

// The device thread and the consumer at once (the ThreadSanitizer build
// checks the hand-over): every block arrives whole and in order, and what
// did not arrive is exactly what was counted as skipped.
TEST(ChannelFeed, AProducerAndAConsumerAtOnceLoseNothingUncounted)
{
    constexpr uint64_t Blocks = 20000;
    constexpr uint32_t Words = 100;
    ChannelFeed feed(512, 8);
    std::thread producer([&] {
        std::vector<uint16_t> words(Words);
        for (uint64_t number = 0; number < Blocks; ++number) {
            std::fill(words.begin(), words.end(), uint16_t(number));
            feed.Offer(words.data(), Words, number);
        }
    });
    uint64_t expected = 0;
    uint64_t received = 0;
    uint64_t skippedSeen = 0;
    bool intact = true;
    while (expected < Blocks) {
        feed.Drain([&](const FedBlock& block) {
            skippedSeen += block.skippedWordsBefore;
            expected += block.skippedBlocksBefore;
            intact = intact && block.number == expected && block.words == Words;
            for (uint16_t word : Collect(block))
                intact = intact && word == uint16_t(block.number);
            ++expected;
            ++received;
        });
        if (expected < Blocks && feed.SkippedBlocks() + received == Blocks)
            break;  // the last blocks were skipped: no block follows to carry them
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received + feed.SkippedBlocks(), Blocks);
    EXPECT_EQ(feed.SkippedSamples(), feed.SkippedBlocks() * Words);
    EXPECT_LE(skippedSeen, feed.SkippedSamples());
}

}  // namespace
