// Faults on demand (forced results, the VELDOX_SIM_* variables) and the
// call trace, in memory and in a file.
#include "SimTest.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace simtest {
namespace {

// One valid call of each function, to force a result on.
struct ForcedCase {
    // Used three ways: as the key for ForceResult, as the text compared with the trace entry, and
    // as the row's test name, so it must be the exact function name and unique in the table.
    const char* function;
    // Makes the call and returns its result. The helpers below also check the call's side effects
    // against that result, so the same helper serves the forced and the real run.
    uint32_t (*call)();
};

// Clears the first configuration byte, which PanelConfig sets to 1. Reading it back as 0 proves
// the block was stored, and as 1 that a forced call left the old configuration alone. The size
// stays 21 in both cases.
uint32_t CallSetConfig()
{
    auto block = PanelConfig();
    block[0] = 0;
    uint32_t size = 21;
    const uint32_t r = ADC_SetConfig(0, block.data(), &size);
    EXPECT_EQ(veldox_sim::Config(0)[0], r == 0 ? 0 : 1);
    EXPECT_EQ(size, 21u);
    return r;
}
// Counts the calibrations loaded: one after a real call, none after a forced one. This holds
// because the test lets a single call through.
uint32_t CallSetCal()
{
    const uint32_t r = ADC_SetCal(0, ":AUTO:");
    EXPECT_EQ(veldox_sim::CalibrationsLoaded(0).size(), r == 0 ? 1u : 0u);
    return r;
}
// 3000 Hz is chosen because it is no whole division of 10 MHz. A real start writes back 1e7 /
// 3333, about 3000.3, so an unchanged 3000 shows that the forced call wrote nothing.
uint32_t CallStart()
{
    double hz = 3000.0;
    const uint32_t r = ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz);
    EXPECT_EQ(hz, r == 0 ? 1e7 / 3333 : 3000.0);
    EXPECT_EQ(veldox_sim::StreamRunning(0), r == 0);
    return r;
}
// The 5 is a marker that a real call overwrites with 0. No stream is needed here: ending an idle
// board succeeds.
uint32_t CallEnd()
{
    uint32_t status = 5;
    const uint32_t r = ADC_BulkContinuousEnd(0, &status);
    EXPECT_EQ(status, r == 0 ? 0u : 5u);
    return r;
}
// Same rate trick as in CallStart, but observed through the counter, which stays at 0 when the
// result is forced.
uint32_t CallCounter()
{
    double hz = 3000.0;
    const uint32_t r = CTR_StartOutputFreq(0, 0, &hz);
    EXPECT_EQ(veldox_sim::CounterRate(0), r == 0 ? 1e7 / 3333 : 0.0);
    return r;
}
// Register 0x1F reads 0x00 until it is written, so 0x02 shows up there only if the write was
// really carried out.
uint32_t CallVendorWrite()
{
    uint8_t byte = 0x02;
    const uint32_t r = GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte);
    EXPECT_EQ(veldox_sim::Register(0, 0, 0x1F), r == 0 ? 0x02 : 0x00);
    return r;
}
// The buffer starts as 0xFF, which differs from the self-test result 0x01 set just before. A
// forced read must leave 0xFF in place.
uint32_t CallVendorRead()
{
    veldox_sim::SetSelfTestResult(0x01);
    uint32_t length = 1;
    uint8_t result = 0xFF;
    const uint32_t r = GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result);
    EXPECT_EQ(result, r == 0 ? 0x01 : 0xFF);
    return r;
}

// Functions without an output or a state worth checking are called through plain lambdas. These
// capture nothing, so they convert to the function pointer in ForcedCase.
const ForcedCase kForced[] = {
    {"GetDevices", [] { return GetDevices(); }},
    {"VELDOX_CloseDevice", [] { return VELDOX_CloseDevice(0); }},
    {"ADC_SetConfig", CallSetConfig},
    {"ADC_SetCal", CallSetCal},
    {"ADC_BulkMode", [] { return ADC_BulkMode(0, 1); }},
    {"ADC_BulkContinuousCallbackStartClocked", CallStart},
    {"ADC_BulkContinuousEnd", CallEnd},
    {"VELDOX_ClearFIFO", [] { return VELDOX_ClearFIFO(0, 5); }},
    {"CTR_StartOutputFreq", CallCounter},
    {"GenericVendorWrite", CallVendorWrite},
    {"GenericVendorRead", CallVendorRead},
};

class Forced : public SimTest, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(Forced, ResultReplacesTheCallWhichDoesNothingElse)
{
    // Once forcing ends, the start row really opens a stream. On the virtual clock it delivers no
    // blocks unless StepBlocks is called.
    veldox_sim::UseVirtualClock(true);
    veldox_sim::ForceResult(GetParam().function, 31);
    EXPECT_EQ(GetParam().call(), 31u);
    // A second ForceResult for the same name replaces the first without a clear in between, and a
    // value with all 32 bits set comes through unchanged.
    veldox_sim::ForceResult(GetParam().function, 0xFFFFFFFF);
    EXPECT_EQ(GetParam().call(), 0xFFFFFFFFu);
    const auto trace = veldox_sim::Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().function, GetParam().function);
    EXPECT_EQ(trace.back().result, 0xFFFFFFFFu) << "forced calls are traced";

    veldox_sim::ClearForcedResults();
    // Compared with "not 31" rather than 0, because GetDevices returns 1 on success. The helpers'
    // own checks now take their r == 0 side.
    EXPECT_NE(GetParam().call(), 31u);
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Rows, Forced, ::testing::ValuesIn(kForced),
                         [](const auto& info) { return std::string(info.param.function); });

TEST_F(SimTest, ForcedResultsApplyToTheNamedFunctionOnly)
{
    veldox_sim::ForceResult("ADC_SetCal", 2);
    EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), 2u);
    // A neighbouring function still runs normally while ADC_SetCal is forced.
    EXPECT_EQ(ADC_BulkMode(0, 1), 0u);
    veldox_sim::Reset();
    EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), 0u) << "Reset forgets forced results";
}

TEST_F(SimTest, FailVariableForcesResults)
{
    // The list mixes the forms the parser must cope with: spaces around names and values, an
    // unknown name, a value that is no number, and a hexadecimal one (0x10 gives 16).
    ScopedEnv env("VELDOX_SIM_FAIL", " ADC_SetConfig=31, ADC_SetCal = 2 ,Bogus=5,GetDevices=x,VELDOX_ClearFIFO=0x10");
    // The variable takes effect through Reset, so it has to be set first.
    veldox_sim::Reset();
    auto block = PanelConfig();
    uint32_t size = 21;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 31u);
    EXPECT_EQ(ADC_SetCal(0, ":AUTO:"), 2u);
    EXPECT_EQ(VELDOX_ClearFIFO(0, 5), 16u);
    EXPECT_EQ(GetDevices(), 1u) << "entries that do not parse are ignored";
}

TEST_F(SimTest, SeedVariableChangesNoiseAndErrorsOnly)
{
    // Taken before the variable is set, as the reference for both comparisons below.
    const auto defaultSeed = veldox_sim::SynthesizeBlock(0, 0, 5120);
    {
        ScopedEnv env("VELDOX_SIM_SEED", std::string("12345"));
        veldox_sim::Reset();
        const auto other = veldox_sim::SynthesizeBlock(0, 0, 5120);
        EXPECT_NE(other, defaultSeed);
        // The same seed and position give the same words again, so the noise is repeatable and not
        // drawn from running state.
        EXPECT_EQ(other, veldox_sim::SynthesizeBlock(0, 0, 5120));
        // Same signals: after :AUTO: the +5 V channel reads the same either way.
        ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
        // 16 * 2000 words hold 2000 samples of each channel. Averaging them shrinks the noise
        // enough for a tolerance of one count around 0xC000 (49152).
        EXPECT_NEAR(Mean(Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 2000), 4)), 0xC000, 1.0);
    }
    // The variable is out of scope by now, so this brings the default seed back. It also drops the
    // :AUTO: calibration, which would otherwise change the words compared next.
    veldox_sim::Reset();
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 5120), defaultSeed);
}

TEST_F(SimTest, OverflowAndUnplugVariablesAffectTheFirstStream)
{
    veldox_sim::UseVirtualClock(true);
    {
        ScopedEnv env("VELDOX_SIM_OVERFLOW_AFTER", std::string("2"));
        veldox_sim::Reset();
        // Reset goes back to real time, so the virtual clock must be chosen again before the
        // stream starts.
        veldox_sim::UseVirtualClock(true);
        ASSERT_EQ(StartStream(0, 0), 0u);
        // Ten blocks are requested but two delivered: the stream stops itself at the limit and
        // StepBlocks returns the number it really delivered.
        EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 2u);
        uint32_t status = 0;
        EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
        // The overflow is reported through the status while End itself returns 0.
        EXPECT_EQ(status, 1117u);
    }
    {
        ScopedEnv env("VELDOX_SIM_UNPLUG_AFTER", std::string("1"));
        veldox_sim::Reset();
        veldox_sim::UseVirtualClock(true);
        ASSERT_EQ(StartStream(0, 0), 0u);
        EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 1u);
        // After the unplug, calls on the board fail with 1167 until GetDevices finds it again; the
        // same call then succeeds.
        EXPECT_EQ(ADC_BulkMode(0, 1), 1167u);
        EXPECT_EQ(GetDevices(), 1u);
        EXPECT_EQ(ADC_BulkMode(0, 1), 0u);
    }
}

TEST_F(SimTest, ResetRestoresEverything)
{
    // Each setting here is moved off its default, so that the checks after Reset can tell a
    // restored value from one that was never touched.
    veldox_sim::SetBoards(3);
    veldox_sim::SetSelfTestResult(0x01);
    veldox_sim::SetConfigSizeWriteBack(99);
    veldox_sim::SetOverflowAfter(1);
    veldox_sim::UseVirtualClock(true);
    uint8_t byte = 2;
    GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte);
    ADC_SetCal(0, ":AUTO:");
    ASSERT_EQ(StartStream(0, 0), 0u);

    veldox_sim::Reset();
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    // Must be read before the next device call, since that call would add an entry of its own.
    EXPECT_TRUE(veldox_sim::Trace().empty());
    EXPECT_EQ(veldox_sim::Register(0, 0, 0x1F), 0);
    EXPECT_TRUE(veldox_sim::CalibrationsLoaded(0).empty());
    EXPECT_EQ(GetDevices(), 1u);
    auto block = PanelConfig();
    uint32_t size = 21;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    // With the write-back setting of 99 still in force, this would not be 21.
    EXPECT_EQ(size, 21u);
    uint32_t length = 1;
    uint8_t result = 0xFF;
    ASSERT_EQ(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), 0u);
    EXPECT_EQ(result, 0x00);
    // Real time again, and no overflow knob.
    SinkFor(0).keepBlocks = false;
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    // StepBlocks drives the virtual clock only, so 0 here shows that the stream runs in real time.
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 0u);
    // Three callbacks are more than the earlier overflow limit of 1 would have allowed.
    ASSERT_TRUE(WaitUntil([] { return SinkFor(0).calls >= 3; }));
    uint32_t status = 0;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
}

// The trace texts of every call the panel makes.
struct TraceCase {
    const char* name;
    uint32_t (*call)();
    // The whole expected line: name, arguments, and the result in decimal after the equals sign.
    const char* text;
};

// Shared by the vendor request rows. Each row that uses them assigns them first, so the rows do
// not depend on the order they run in.
uint8_t g_byte = 0;
uint32_t g_length = 1;

const TraceCase kTraces[] = {
    {"GetDevices", [] { return GetDevices(); }, "GetDevices() = 1"},
    {"Close0", [] { return VELDOX_CloseDevice(0); }, "VELDOX_CloseDevice(0) = 0"},
    {"Close15", [] { return VELDOX_CloseDevice(15); }, "VELDOX_CloseDevice(15) = 1167"},
    {"SetConfig",
     [] {
         auto block = PanelConfig();
         uint32_t size = 21;
         return ADC_SetConfig(0, block.data(), &size);
     },
     "ADC_SetConfig(0, [01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00 15 F0 00 00], 21) = 0"},
    {"SetConfigSmallSize",
     [] {
         auto block = PanelConfig();
         // The buffer is printed up to the size passed in, here three bytes, even though the call
         // is rejected for not getting 21.
         uint32_t size = 3;
         return ADC_SetConfig(0, block.data(), &size);
     },
     "ADC_SetConfig(0, [01 01 01], 3) = 87"},
    {"SetConfigNull", [] { return ADC_SetConfig(0, nullptr, nullptr); }, "ADC_SetConfig(0, [], null) = 87"},
    {"SetCal1To1", [] { return ADC_SetCal(0, ":1TO1:"); }, "ADC_SetCal(0, \":1TO1:\") = 0"},
    {"SetCalAuto", [] { return ADC_SetCal(0, ":AUTO:"); }, "ADC_SetCal(0, \":AUTO:\") = 0"},
    {"SetCalLowFile", [] { return ADC_SetCal(0, "T:\\LowCal.bin"); }, "ADC_SetCal(0, \"T:\\LowCal.bin\") = 2"},
    {"SetCalNull", [] { return ADC_SetCal(0, nullptr); }, "ADC_SetCal(0, null) = 87"},
    {"BulkMode1", [] { return ADC_BulkMode(0, 1); }, "ADC_BulkMode(0, 1) = 0"},
    {"Start",
     [] {
         double hz = 10000.0;
         return ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz);
     },
     "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, callback, 10000) = 0"},
    {"StartRate3000",
     [] {
         // The trace shows the rate as passed in. The call writes back 1e7 / 3333, yet the text
         // must say 3000, so the arguments have to be recorded before the write-back.
         double hz = 3000.0;
         return ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz);
     },
     "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, callback, 3000) = 0"},
    {"StartFraction",
     [] {
         // 0.1 has no exact binary form, and 17 significant digits make that visible. The 87 comes
         // from the null callback, not from the low rate.
         double hz = 0.1;
         return ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, nullptr, &hz);
     },
     "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, null, 0.10000000000000001) = 87"},
    {"StartNullRate",
     [] { return ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, nullptr); },
     "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, callback, null) = 87"},
    {"End",
     [] {
         // An output pointer is printed as "&" and not as its contents, while a null one is
         // printed as "null".
         uint32_t status = 0;
         return ADC_BulkContinuousEnd(0, &status);
     },
     "ADC_BulkContinuousEnd(0, &) = 0"},
    {"EndNull", [] { return ADC_BulkContinuousEnd(0, nullptr); }, "ADC_BulkContinuousEnd(0, null) = 87"},
    {"ClearFifo", [] { return VELDOX_ClearFIFO(0, 5); }, "VELDOX_ClearFIFO(0, 5) = 0"},
    {"StartClock",
     [] {
         double hz = 2500.5;
         return CTR_StartOutputFreq(0, 0, &hz);
     },
     "CTR_StartOutputFreq(0, 0, 2500.5) = 0"},
    {"StopClock",
     [] {
         double hz = 0.0;
         return CTR_StartOutputFreq(0, 0, &hz);
     },
     "CTR_StartOutputFreq(0, 0, 0) = 0"},
    {"Gvw38", [] { return GenericVendorWrite(0, 0x38, 0, 0, 0, nullptr); },
     "GenericVendorWrite(0, 0x38, 0x0, 0x0, 0, []) = 0"},
    {"Drop1F",
     [] {
         // Request, value and index are printed in hexadecimal, the length in decimal, and the
         // data as two-digit bytes in brackets.
         g_byte = 0x00;
         return GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &g_byte);
     },
     "GenericVendorWrite(0, 0xD4, 0x0, 0x1F, 1, [00]) = 0"},
    {"Raise1F",
     [] {
         g_byte = 0x02;
         return GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &g_byte);
     },
     "GenericVendorWrite(0, 0xD4, 0x0, 0x1F, 1, [02]) = 0"},
    {"WriteFF",
     [] {
         g_byte = 0x00;
         return GenericVendorWrite(0, 0xD4, 0, 0xFF, 1, &g_byte);
     },
     "GenericVendorWrite(0, 0xD4, 0x0, 0xFF, 1, [00]) = 0"},
    {"FirmwareCal",
     [] {
         g_byte = 0x00;
         return GenericVendorWrite(0, 0xD4, 0, 0xFC, 1, &g_byte);
     },
     "GenericVendorWrite(0, 0xD4, 0x0, 0xFC, 1, [00]) = 0"},
    {"StartStopChannels",
     [] {
         g_byte = 0xF0;
         return GenericVendorWrite(0, 0xD4, 0x1212, 0x1212, 1, &g_byte);
     },
     "GenericVendorWrite(0, 0xD4, 0x1212, 0x1212, 1, [F0]) = 0"},
    {"SelfTestRead",
     [] {
         // The length is an input as well as an output, so its value is printed; the result buffer
         // is output only and appears as "&". The board constant prints as an unsigned decimal.
         g_length = 1;
         g_byte = 0xFF;
         return GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &g_length, &g_byte);
     },
     "GenericVendorRead(4294967293, 0x91, 0x0, 0x0, 1, &) = 0"},
    {"ReadNulls", [] { return GenericVendorRead(0, 0x91, 0, 0, nullptr, nullptr); },
     "GenericVendorRead(0, 0x91, 0x0, 0x0, null, null) = 87"},
};

class TraceText : public SimTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceText, OneEntryPerCall)
{
    veldox_sim::UseVirtualClock(true);
    // Drops whatever was traced earlier, so that the count of one below belongs to this call
    // alone.
    veldox_sim::ClearTrace();
    GetParam().call();
    const auto trace = veldox_sim::Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].Text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceText, ::testing::ValuesIn(kTraces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, TraceEntriesKeepFunctionArgumentsAndResult)
{
    uint8_t byte = 0x02;
    GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte);
    // Mode 7 is rejected with 87, which shows that failed calls are traced too.
    ADC_BulkMode(0, 7);
    const auto trace = veldox_sim::Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].function, "GenericVendorWrite");
    EXPECT_EQ(trace[0].args, (std::vector<std::string>{"0", "0xD4", "0x0", "0x1F", "1", "[02]"}));
    EXPECT_EQ(trace[0].result, 0u);
    EXPECT_EQ(trace[1].function, "ADC_BulkMode");
    EXPECT_EQ(trace[1].result, 87u);
    veldox_sim::ClearTrace();
    EXPECT_TRUE(veldox_sim::Trace().empty());
}

TEST_F(SimTest, TraceKeepsTheLast100000Entries)
{
    // The argument alternates 0, 1, 0, 1. With 100,010 calls the first ten (i = 0 to 9) fall out,
    // leaving i = 10 (even, "0") at the front and i = 100,009 (odd, "1") at the back.
    for (uint32_t i = 0; i < 100'010; ++i) ADC_BulkMode(0, i % 2);
    const auto trace = veldox_sim::Trace();
    ASSERT_EQ(trace.size(), 100'000u);
    EXPECT_EQ(trace.front().args[1], "0") << "call 10, the oldest kept";
    EXPECT_EQ(trace.back().args[1], "1");
}

TEST_F(SimTest, TraceBuffersShowAtMost64Bytes)
{
    std::vector<uint8_t> data(100, 0xAB);
    GenericVendorWrite(0, 0x99, 0, 0, 100, data.data());
    const auto args = veldox_sim::Trace().back().args;
    // Two brackets plus 64 bytes of two digits and a space, less the space after the last byte: 2
    // + 192 - 1 = 193 characters. The other 36 bytes leave no mark in the text.
    EXPECT_EQ(args[5].size(), 2 + 64 * 3 - 1);
}

TEST_F(SimTest, TraceVariableAppendsOneLinePerCallToAFile)
{
    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/veldox-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        ScopedEnv env("VELDOX_SIM_TRACE", std::string(path));
        veldox_sim::Reset();
        GetDevices();
        uint8_t byte = 0xF0;
        GenericVendorWrite(0, 0xD4, 0x1212, 0x1212, 1, &byte);
        ADC_SetCal(0, "T:\\HighCal.bin");
    }
    // Placed after the scope so that the variable is already gone, and before the read so that the
    // lines are complete in the file.
    veldox_sim::Reset();  // closes the file
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(path);
    // The path has a single backslash; the trace does not escape it. The failed calibration call
    // is logged like the others.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GetDevices() = 1",
                         "GenericVendorWrite(0, 0xD4, 0x1212, 0x1212, 1, [F0]) = 0",
                         "ADC_SetCal(0, \"T:\\HighCal.bin\") = 2",
                     }));
}

}  // namespace
}  // namespace simtest
