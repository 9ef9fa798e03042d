// The hand-off's list of consumers: every accepted block reaches each one,
// in the order added, with its bytes and number; a consumer removed gets no
// more; the list refuses a second entry of one consumer and a ninth.
#include "blocks/BlockHandOff.h"
#include "device/BlockConsumer.h"

#include <QObject>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct Offer {
    std::string consumer;
    uint32_t bytes;
    uint64_t number;
    uint16_t firstWord;
    bool operator==(const Offer&) const = default;
};

class Noting final : public device::BlockConsumer {
public:
    Noting(std::string name, std::vector<Offer>& offers) : name_(std::move(name)), offers_(offers) {}
    void OfferBlock(const void* block, uint32_t bytes, uint64_t number) noexcept override
    {
        offers_.push_back({name_, bytes, number, bytes >= 2 ? *static_cast<const uint16_t*>(block) : uint16_t(0)});
    }

private:
    std::string name_;
    std::vector<Offer>& offers_;
};

TEST(BlockHandOffTest, EveryBlockReachesEachConsumerInTheListInOrder)
{
    BlockHandOff& handOff = BlockHandOff::Instance();
    QObject receiver;
    handOff.Open(&receiver);
    const uint32_t before = handOff.CurrentCounts().blockCount;
    std::vector<Offer> offers;
    Noting recorder("recorder", offers), feed("feed", offers);
    ASSERT_TRUE(handOff.AddConsumer(&recorder));
    ASSERT_TRUE(handOff.AddConsumer(&feed));
    EXPECT_FALSE(handOff.AddConsumer(&feed)) << "a consumer is in the list once";
    const std::array<uint16_t, 3> block = {0x1234, 2, 3};
    handOff.Accept(block.data(), 6);
    handOff.RemoveConsumer(&recorder);
    handOff.Accept(block.data(), 5);  // an odd byte count reaches them as it came
    handOff.RemoveConsumer(&feed);
    handOff.Accept(block.data(), 6);
    EXPECT_EQ(offers, (std::vector<Offer>{{"recorder", 6, before + 1, 0x1234},
                                          {"feed", 6, before + 1, 0x1234},
                                          {"feed", 5, before + 2, 0x1234}}));

    std::vector<Offer> ignored;
    std::vector<std::unique_ptr<Noting>> many;
    for (size_t i = 0; i <= BlockHandOff::MaxConsumers; ++i) {
        many.push_back(std::make_unique<Noting>("c", ignored));
        EXPECT_EQ(handOff.AddConsumer(many.back().get()), i < BlockHandOff::MaxConsumers) << i;
    }
    for (const auto& consumer : many)
        handOff.RemoveConsumer(consumer.get());
    handOff.Close();
}

}  // namespace
