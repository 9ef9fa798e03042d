// Boards and device indexes, closing, the GPIF mode and the raw vendor requests.
#include "SimTest.h"

namespace simtest {
namespace {

struct MaskCase {
    const char* name;
    uint32_t boards;
    uint32_t mask;
};

// The mask has the lowest bits set, one for each board: 3 boards give 0x7. The count is capped at
// 16, so 40 boards give the same mask as 16.
const MaskCase kMasks[] = {
    {"NoBoard", 0, 0x0},
    {"OneBoard", 1, 0x1},
    {"ThreeBoards", 3, 0x7},
    {"SixteenBoards", 16, 0xFFFF},
    {"MoreThanSixteenIsSixteen", 40, 0xFFFF},
};

class Mask : public SimTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Mask, GetDevicesSetsOneBitPerBoard)
{
    veldox_sim::SetBoards(GetParam().boards);
    EXPECT_EQ(GetDevices(), GetParam().mask);
}

INSTANTIATE_TEST_SUITE_P(Rows, Mask, ::testing::ValuesIn(kMasks),
                         [](const auto& info) { return std::string(info.param.name); });

// The address/data test read is the panel's call on the only-board index.
struct IndexCase {
    const char* name;
    uint32_t boards;
    uint32_t device;
    uint32_t result;
};

// 0xFFFFFFFD stands for the only board and works with exactly one attached; with none or two it
// fails with 1167. Ordinary indexes start at 0, so index 1 needs two boards and index 16 is out of
// range even with sixteen.
const IndexCase kIndexes[] = {
    {"OnlyBoardWithOneBoard", 1, 0xFFFFFFFD, 0},
    {"OnlyBoardWithNoBoard", 0, 0xFFFFFFFD, 1167},
    {"OnlyBoardWithTwoBoards", 2, 0xFFFFFFFD, 1167},
    {"Board0", 1, 0, 0},
    {"Board1OfOne", 1, 1, 1167},
    {"Board1OfTwo", 2, 1, 0},
    {"Board15OfSixteen", 16, 15, 0},
    {"Index16", 16, 16, 1167},
    {"AllBitsSet", 16, 0xFFFFFFFF, 1167},
    {"IndexFFFFFFFE", 16, 0xFFFFFFFE, 1167},
};

class Index : public SimTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(Index, AddressesAnAttachedBoard)
{
    const IndexCase& c = GetParam();
    veldox_sim::SetBoards(c.boards);
    // 0xFE differs from the 0xFF the buffer starts with, so the check below can tell a stored
    // result from an untouched buffer.
    veldox_sim::SetSelfTestResult(0xFE);
    uint32_t length = 1;
    uint8_t result = 0xFF;
    EXPECT_EQ(GenericVendorRead(c.device, 0x91, 0, 0, &length, &result), c.result);
    EXPECT_EQ(result, c.result == 0 ? 0xFE : 0xFF);
    // A second, unrelated call with the same index shows that both resolve it in the same way.
    EXPECT_EQ(ADC_BulkMode(c.device, 1), c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, Index, ::testing::ValuesIn(kIndexes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, CloseEndsTheStreamAndRestoresThePowerOnConfiguration)
{
    veldox_sim::UseVirtualClock(true);
    auto block = PanelConfig();
    // The configuration, the table, a register and the stream are all moved away from their
    // power-on state first, so that the close has something to undo or to leave alone.
    block[3] = 0;
    block[17] = 0x11;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    uint8_t byte = 0x02;
    ASSERT_EQ(GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte), 0u);
    ASSERT_EQ(StartStream(0, 0), 0u);

    EXPECT_EQ(VELDOX_CloseDevice(0), 0u);
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    const auto config = veldox_sim::Config(0);
    const auto expected = PanelConfig();
    EXPECT_TRUE(std::equal(config.begin(), config.end(), expected.begin()));
    // Loads the identity explicitly to get a reference that doesn't depend on what the close did.
    // The ":AUTO:" load and second close that follow are then measured against it.
    ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
    const auto identity = veldox_sim::SynthesizeBlock(0, 0, 512);
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    ASSERT_EQ(VELDOX_CloseDevice(0), 0u);
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 512), identity) << "closing restores the identity table";
    EXPECT_EQ(veldox_sim::Register(0, 0, 0x1F), 0x02) << "the board's registers are not the library's";

    // Only one board is attached, so closing index 1 fails and board 0 stays listed.
    EXPECT_EQ(VELDOX_CloseDevice(1), 1167u);
    EXPECT_EQ(GetDevices(), 1u);
    EXPECT_EQ(StartStream(0, 0), 0u) << "the next call opens it again";
}

TEST_F(SimTest, BulkModeTakesZeroOrOne)
{
    EXPECT_EQ(veldox_sim::BulkMode(0), 0u);
    EXPECT_EQ(ADC_BulkMode(0, 1), 0u);
    EXPECT_EQ(veldox_sim::BulkMode(0), 1u);
    EXPECT_EQ(ADC_BulkMode(0, 0), 0u);
    EXPECT_EQ(veldox_sim::BulkMode(0), 0u);
    // The mode is 0 at this point, so a refused 2 that was stored anyway would show in the next
    // check.
    EXPECT_EQ(ADC_BulkMode(0, 2), 87u);
    EXPECT_EQ(veldox_sim::BulkMode(0), 0u);
}

struct WriteCase {
    const char* name;
    uint32_t request, value, index, length;
    bool nullData;
    uint8_t byte;
    uint32_t result;
};

// A register write, request 0xD4, takes exactly one data byte: none or two give 87. Request 0x38
// is accepted without data. A length with a null pointer is refused for both, and an unknown
// request gives 31.
const WriteCase kWrites[] = {
    {"Drop1F", 0xD4, 0, 0x1F, 1, false, 0x00, 0},
    {"Raise1F", 0xD4, 0, 0x1F, 1, false, 0x02, 0},
    {"WriteFF", 0xD4, 0, 0xFF, 1, false, 0x00, 0},
    {"StartStopChannels", 0xD4, 0x1212, 0x1212, 1, false, 0xF0, 0},
    {"FirmwareCal", 0xD4, 0, 0xFC, 1, false, 0x00, 0},
    {"RegisterWriteWithoutData", 0xD4, 0, 0x1F, 0, true, 0, 87},
    {"RegisterWriteOfTwoBytes", 0xD4, 0, 0x1F, 2, false, 0x07, 87},
    {"LengthWithNullData", 0xD4, 0, 0x1F, 1, true, 0, 87},
    {"ClearFifo", 0x38, 0, 0, 0, true, 0, 0},
    {"ClearFifoLengthWithNullData", 0x38, 0, 0, 4, true, 0, 87},
    {"UnknownRequest", 0x99, 0, 0, 0, true, 0, 31},
};

class VendorWrite : public SimTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(VendorWrite, WritesTheRegisterFile)
{
    const WriteCase& c = GetParam();
    // The second byte is there for the row that passes length 2, so the call has two real bytes to
    // look at when it refuses them.
    uint8_t data[2] = {c.byte, 0x55};
    EXPECT_EQ(GenericVendorWrite(0, c.request, c.value, c.index, c.length, c.nullData ? nullptr : data), c.result);
    const bool wrote = c.result == 0 && c.request == 0xD4;
    // A register that was never written reads 0, so that is the expected value after a refused
    // write and after a request that isn't a register write.
    EXPECT_EQ(veldox_sim::Register(0, c.value, c.index), wrote ? c.byte : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, VendorWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, RegistersAreKeptPerBoardAndAddress)
{
    veldox_sim::SetBoards(2);
    uint8_t a = 0x11, b = 0x22;
    ASSERT_EQ(GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &a), 0u);
    ASSERT_EQ(GenericVendorWrite(1, 0xD4, 0, 0x1F, 1, &b), 0u);
    // Same index as before but value 1. The address is the pair of both, so this write must leave
    // the register at value 0 with 0x11.
    ASSERT_EQ(GenericVendorWrite(0, 0xD4, 1, 0x1F, 1, &b), 0u);
    EXPECT_EQ(veldox_sim::Register(0, 0, 0x1F), 0x11);
    EXPECT_EQ(veldox_sim::Register(1, 0, 0x1F), 0x22);
    EXPECT_EQ(veldox_sim::Register(0, 1, 0x1F), 0x22);
    EXPECT_EQ(veldox_sim::Register(0, 0, 0xFF), 0x00) << "never written";
    // Asking for the register of a board that isn't attached yields 0 and not an error.
    EXPECT_EQ(veldox_sim::Register(99, 0, 0x1F), 0x00);
}

struct ReadCase {
    const char* name;
    uint32_t request;
    bool nullLength;
    uint32_t length;
    bool nullData;
    uint32_t result;
};

// The length has to be at least 1, and a larger one is accepted. A missing length or data pointer
// gives 87, and an unknown request gives 31.
const ReadCase kReads[] = {
    {"SelfTest", 0x91, false, 1, false, 0},
    {"SelfTestLongerBuffer", 0x91, false, 8, false, 0},
    {"ZeroLength", 0x91, false, 0, false, 87},
    {"NullLength", 0x91, true, 1, false, 87},
    {"NullData", 0x91, false, 1, true, 87},
    {"UnknownRequest", 0x92, false, 1, false, 31},
};

class VendorRead : public SimTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(VendorRead, ReturnsTheStoredSelfTestResult)
{
    const ReadCase& c = GetParam();
    veldox_sim::SetSelfTestResult(0x0A);
    uint32_t length = c.length;
    // 0xFF differs from the stored 0x0A, so every byte the call writes can be seen.
    uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GenericVendorRead(VeldoxOnlyBoard, c.request, 0, 0, c.nullLength ? nullptr : &length,
                                c.nullData ? nullptr : data),
              c.result);
    EXPECT_EQ(data[0], c.result == 0 ? 0x0A : 0xFF);
    // The answer is a single byte, so the second must stay untouched even when the caller offers
    // room for eight.
    EXPECT_EQ(data[1], 0xFF);
    if (!c.nullLength) {
        // The length goes in as the room available and comes back as the bytes delivered: 8
        // becomes 1. On failure it keeps the caller's value, so the zero-length row still holds 0.
        EXPECT_EQ(length, c.result == 0 ? 1u : c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VendorRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, SelfTestResultIsPassByDefault)
{
    uint32_t length = 1;
    // Starts away from 0, so reading 0x00 afterwards shows that the call wrote the result.
    uint8_t result = 0xFF;
    EXPECT_EQ(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), 0u);
    EXPECT_EQ(result, 0x00);
}

TEST_F(SimTest, ResultCodesHaveNames)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on these pointers would compare addresses.
    EXPECT_STREQ(veldox_sim::ResultName(0), "success");
    EXPECT_STREQ(veldox_sim::ResultName(87), "invalid parameter");
    EXPECT_STREQ(veldox_sim::ResultName(1117), "I/O error: the stream overflowed");
    EXPECT_STREQ(veldox_sim::ResultName(1167), "no such board");
    // A code without a name still gets a usable string, so callers can print the result without
    // checking for null.
    EXPECT_STREQ(veldox_sim::ResultName(12345), "unknown result code");
}

}  // namespace
}  // namespace simtest
