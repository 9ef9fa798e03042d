// ADC_SetCal by mode (":1TO1:", ":AUTO:") and by file (missing, wrong size,
// good, and the table that byte 16 selects), and the firmware 1:1 request.
#include "SimTest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace simtest {
namespace {

namespace fs = std::filesystem;

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& leaf)
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal. Each object gets its own folder, so two of them in
        // one test can't collide.
        char pattern[] = "/tmp/veldox-sim-test-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = (dir_ / leaf).string();
    }
    // Removes the folder with whatever it holds, which also covers a test that never called Write.
    ~TempFile() { fs::remove_all(dir_); }
    const std::string& Path() const { return path_; }
    // The file exists only once this has run, so an object without a Write stands for a missing
    // file. The stream closes on return, so a load that follows sees every byte.
    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    fs::path dir_;
    std::string path_;
};

// Builds a table of 65536 two-byte entries, low byte first: 0x1234 is stored as 34 12. Every raw
// code maps to the same value, so a channel that reads constant shows which table it went through.
std::vector<uint8_t> ConstantTable(uint16_t value)
{
    std::vector<uint8_t> bytes(131072);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
        bytes[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return bytes;
}

// Takes a copy, so the caller can go on editing its own block between calls. A failed ASSERT here
// leaves only this helper; the calling test continues.
void SendConfig(std::vector<uint8_t> block)
{
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
}

TEST_F(SimTest, PowerOnCalibrationIsTheIdentityAndOneToOneRestoresIt)
{
    const auto before = veldox_sim::SynthesizeBlock(0, 0, 5120);
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    // Without this check the comparison after ":1TO1:" would also pass if ":AUTO:" had changed
    // nothing.
    EXPECT_NE(veldox_sim::SynthesizeBlock(0, 0, 5120), before);
    EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 5120), before);
    EXPECT_EQ(veldox_sim::CalibrationsLoaded(0), (std::vector<std::string>{":AUTO:", ":1TO1:"}));
}

TEST_F(SimTest, AutoCalibrationBringsTheGroundedChannelTo0x8000)
{
    // 16 * 4000 samples are 4000 ticks of the 16-channel scan, so 4000 samples for channel 5.
    // Averaging that many keeps noise out of the mean and allows the 0.5 code tolerance below.
    const auto before = Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 4000), 5);
    EXPECT_GT(std::abs(Mean(before) - 0x8000), 5.0) << "offset error before :AUTO:";
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    const auto after = Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 4000), 5);
    EXPECT_NEAR(Mean(after), 0x8000, 0.5);
    const auto [lo, hi] = std::minmax_element(after.begin(), after.end());
    // Single samples still carry noise, so the extremes get a wider band than the mean.
    EXPECT_GE(*lo, 0x8000 - 6);
    EXPECT_LE(*hi, 0x8000 + 6);
}

TEST_F(SimTest, AutoCalibrationRemovesTheGainErrorToo)
{
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    const auto words = veldox_sim::SynthesizeBlock(0, 0, 16 * 4000);
    // The grounded channel shows only the offset; these levels also show the slope. With 0 V at
    // 0x8000 and 3276.8 codes per volt, +5 V is 32768 + 16384 = 0xC000 and -2.5 V is 32768 - 8192
    // = 0x6000.
    EXPECT_NEAR(Mean(Channel(words, 4)), 0xC000, 1.0);  // +5 V
    EXPECT_NEAR(Mean(Channel(words, 6)), 0x6000, 1.0);  // -2.5 V
}

struct CalFileCase {
    const char* name;
    bool create;
    size_t bytes;
    uint32_t result;
};

// Only 131072 bytes, 65536 entries of two bytes, are accepted. One byte either way fails with 13,
// and so does a file of exactly two tables; a missing file gives 2.
const CalFileCase kCalFiles[] = {
    {"Missing", false, 0, 2},
    {"Empty", true, 0, 13},
    {"OneByteShort", true, 131071, 13},
    {"OneByteLong", true, 131073, 13},
    {"Double", true, 262144, 13},
    {"Exact", true, 131072, 0},
};

class CalFile : public SimTest, public ::testing::WithParamInterface<CalFileCase> {};

TEST_P(CalFile, IsCheckedBeforeItIsLoaded)
{
    const CalFileCase& c = GetParam();
    TempFile file("Cal.bin");
    if (c.create) {
        auto bytes = ConstantTable(0x1234);
        // Cuts or extends the valid table to the size of the row, so the rows differ in length and
        // not in their leading content.
        bytes.resize(c.bytes, 0x34);
        file.Write(bytes);
    }
    const auto before = veldox_sim::SynthesizeBlock(0, 0, 512);
    EXPECT_EQ(ADC_SetCal(0, file.Path().c_str()), c.result);
    const auto after = veldox_sim::SynthesizeBlock(0, 0, 512);
    if (c.result == 0) {
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint16_t s) { return s == 0x1234; }));
        EXPECT_EQ(veldox_sim::CalibrationsLoaded(0), std::vector<std::string>{file.Path()});
    } else {
        EXPECT_EQ(after, before) << "a failed load keeps the table";
        EXPECT_TRUE(veldox_sim::CalibrationsLoaded(0).empty());
    }
}

// The row name becomes part of the test name, so it has to be unique in its table and use only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, CalFile, ::testing::ValuesIn(kCalFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, ThePanelsCalibrationFilesDoNotExistHere)
{
    EXPECT_EQ(ADC_SetCal(0, "T:\\LowCal.bin"), 2u);
    EXPECT_EQ(ADC_SetCal(0, "T:\\HighCal.bin"), 2u);
    // An empty path is treated as a file that isn't there, while a null pointer is refused as a
    // parameter with 87.
    EXPECT_EQ(ADC_SetCal(0, ""), 2u);
    EXPECT_EQ(ADC_SetCal(0, "/tmp"), 2u) << "a folder is not a calibration file";
    EXPECT_EQ(ADC_SetCal(0, nullptr), 87u);
}

TEST_F(SimTest, TheFileTableMapsEveryRawCode)
{
    // Table: code -> 65535 - code. The delivered samples are the inverted raw samples.
    std::vector<uint8_t> bytes(131072);
    // The counter is 32 bits wide because a uint16_t would wrap before reaching 65536 and the loop
    // would not end. Code 1 gives 0xFFFE, stored as FE FF in bytes 2 and 3.
    for (uint32_t code = 0; code < 65536; ++code) {
        const uint16_t v = static_cast<uint16_t>(65535 - code);
        bytes[2 * code] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * code + 1] = static_cast<uint8_t>(v >> 8);
    }
    TempFile file("Invert.bin");
    file.Write(bytes);
    // Read before the load, while the identity table is in place, so these samples are the raw
    // codes that index the new table.
    const auto raw = veldox_sim::SynthesizeBlock(0, 0, 5120);
    ASSERT_EQ(ADC_SetCal(0, file.Path().c_str()), 0u);
    const auto inverted = veldox_sim::SynthesizeBlock(0, 0, 5120);
    for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(inverted[i], 65535 - raw[i]) << "sample " << i;
}

// Byte 16 of the configuration decides which range's table a file fills:
// 0 both, bit 2 clear the unipolar table, bit 2 set the bipolar table.
struct SelectorCase {
    const char* name;
    uint8_t selector;
    bool fillsUnipolar;
    bool fillsBipolar;
};

// Bit 2 has the value 4. Selectors 1 and 2 have it clear and fill the unipolar table, 4 and 5 have
// it set and fill the bipolar one; the other bits make no difference unless the whole byte is 0.
const SelectorCase kSelectors[] = {
    {"ZeroFillsBoth", 0, true, true},
    {"PanelUnipolar1", 1, true, false},
    {"PanelBipolar5", 5, false, true},
    {"Bit2SetIsBipolar", 4, false, true},
    {"Bit2ClearIsUnipolar", 2, true, false},
};

class Selector : public SimTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(Selector, PicksTheTableAFileFills)
{
    const SelectorCase& c = GetParam();
    TempFile file("Cal.bin");
    file.Write(ConstantTable(0x0ABC));
    auto block = PanelConfig();  // "Even Bi/Odd Uni"
    // Mixing both ranges in one scan lets a single block show the state of both tables.
    for (int ch = 0; ch < 16; ++ch) block[ch] = ch % 2 == 0 ? 1 : 0;
    block[16] = c.selector;
    // The selector has to reach the board before the load, because the load uses the configuration
    // in force at that moment.
    SendConfig(block);
    ASSERT_EQ(ADC_SetCal(0, file.Path().c_str()), 0u);

    const auto words = veldox_sim::SynthesizeBlock(0, 0, 16 * 50);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        const bool bipolar = ch % 2 == 0;
        const bool filled = bipolar ? c.fillsBipolar : c.fillsUnipolar;
        const auto samples = Channel(words, ch);
        const bool allConstant =
            std::all_of(samples.begin(), samples.end(), [](uint16_t s) { return s == 0x0ABC; });
        EXPECT_EQ(allConstant, filled) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Selector, ::testing::ValuesIn(kSelectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, ThePanelsUnipolarThenBipolarSequence)
{
    TempFile low("LowCal.bin"), high("HighCal.bin");
    low.Write(ConstantTable(0x1111));
    high.Write(ConstantTable(0x2222));
    auto block = PanelConfig();
    for (int ch = 8; ch < 16; ++ch) block[ch] = 0;  // "0-7 Bi/8-F Uni"
    block[16] = 1;
    SendConfig(block);
    ASSERT_EQ(ADC_SetCal(0, low.Path().c_str()), 0u);
    block[16] = 5;
    SendConfig(block);
    ASSERT_EQ(ADC_SetCal(0, high.Path().c_str()), 0u);
    // Resetting the selector after the loads must not disturb the tables, and the second load must
    // have left the first one's table alone: channels 0-7 then read 0x2222 and 8-15 read 0x1111.
    block[16] = 0;
    SendConfig(block);

    const auto words = veldox_sim::SynthesizeBlock(0, 0, 16 * 10);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        const auto samples = Channel(words, ch);
        const uint16_t expected = ch < 8 ? 0x2222 : 0x1111;
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](uint16_t s) { return s == expected; }))
            << "channel " << ch;
    }
}

TEST_F(SimTest, FirmwareCalibrationRequestLoadsTheIdentity)
{
    const auto identity = veldox_sim::SynthesizeBlock(0, 0, 5120);
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    // Address 0xFC acts as a calibration request only when the data byte is 0, so the same write
    // is tried with 1 first.
    uint8_t one = 0x01;
    EXPECT_EQ(GenericVendorWrite(0, 0xD4, 0, 0xFC, 1, &one), 0u);
    EXPECT_NE(veldox_sim::SynthesizeBlock(0, 0, 5120), identity) << "data 0x01 is only a register write";
    uint8_t zero = 0x00;
    EXPECT_EQ(GenericVendorWrite(0, 0xD4, 0, 0xFC, 1, &zero), 0u);
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 5120), identity);
    EXPECT_EQ(veldox_sim::Register(0, 0, 0xFC), 0x00);
}

TEST_F(SimTest, CalibrationAppliesToARunningStreamFromItsNextBlock)
{
    veldox_sim::UseVirtualClock(true);
    ASSERT_EQ(StartStream(0, 0), 0u);
    // On the virtual clock blocks come only when stepped, so the load below falls exactly between
    // the first and the second block.
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    // The second block starts at stream sample 5120. Synthesizing that position now uses the new
    // table, so equality shows the whole block was converted with it.
    EXPECT_EQ(Words(blocks[1]), veldox_sim::SynthesizeBlock(0, 5120, 5120));
    EXPECT_NEAR(Mean(Channel(Words(blocks[1]), 5)), 0x8000, 1.0);
}

}  // namespace
}  // namespace simtest
