// The VELDOX_SIM_* variables as a user types them: what each value does, and
// that every value which does not parse, or is out of range, is reported on
// stderr and leaves the default in place. Reset() applies the variables the
// same way as loading the library does.
#include "SimTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

namespace simtest {
namespace {

// What a variable changes, read back after Reset().
uint64_t Effect(const std::string& variable)
{
    // The result is a mask with one bit per board, so 4 boards read as 0xF and 16 as 0xFFFF.
    if (variable == "VELDOX_SIM_BOARDS") return GetDevices();
    if (variable == "VELDOX_SIM_SELFTEST") {
        uint32_t length = 1;
        // No row expects 0xAA, so a read that leaves the byte untouched fails the comparison.
        uint8_t result = 0xAA;
        EXPECT_EQ(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), 0u);
        return result;
    }
    if (variable == "VELDOX_SIM_FAIL") return ADC_BulkMode(0, 1);
    if (variable == "VELDOX_SIM_SEED") {
        // A fingerprint of the noise and errors, which the seed makes.
        uint64_t hash = 1469598103934665603ull;
        // Each word is mixed in by XOR and a multiplication that wraps at 64 bits, so the order of
        // the words counts as well as their values.
        for (uint16_t word : veldox_sim::SynthesizeBlock(0, 0, 256)) hash = (hash ^ word) * 1099511628211ull;
        return hash;
    }
    // The overflow and unplug knobs: blocks the first stream delivers of 20 asked.
    veldox_sim::UseVirtualClock(true);
    SinkFor(0).keepBlocks = false;
    EXPECT_EQ(StartStream(0, 0), 0u);
    // The virtual stream delivers inside this call and stops early when a knob ends it: a knob of
    // 3 gives 3, no knob gives the full 20.
    const uint64_t delivered = veldox_sim::StepBlocks(0, 20);
    uint32_t status = 0;
    // The result is not checked, because after an unplugging this call itself fails with 1167.
    ADC_BulkContinuousEnd(0, &status);
    return delivered;
}

struct VariableCase {
    const char* name;
    const char* variable;
    const char* value;  // null: not set
    uint64_t effect;    // for the seed: the seed whose noise is expected
    bool warns;
};

// Has to equal the seed the library uses when none is set, or the SeedUnset row and every warned
// seed row fail.
constexpr uint64_t kDefaultSeed = 0x4B6F7276616E65ull;
constexpr bool kWarns = true;
constexpr bool kQuiet = false;

// Each row that warns expects the same effect as its variable's unset row, which shows that a bad
// value is dropped and not clamped: 17 boards give 0x1, not 0xFFFF. Numbers are decimal or 0x hex,
// so "010" is ten. A sign or a blank spoils a number, while VELDOX_SIM_FAIL allows blanks around
// its entries. The limits are tried one past the end: 256 for a byte, 4294967296 for 32 bits,
// 9223372036854775808 for a signed 64-bit count.
const VariableCase kVariables[] = {
    {"BoardsUnset", "VELDOX_SIM_BOARDS", nullptr, 0x1, kQuiet},
    {"BoardsNone", "VELDOX_SIM_BOARDS", "0", 0x0, kQuiet},
    {"BoardsFour", "VELDOX_SIM_BOARDS", "4", 0xF, kQuiet},
    {"BoardsSixteen", "VELDOX_SIM_BOARDS", "16", 0xFFFF, kQuiet},
    {"BoardsHex", "VELDOX_SIM_BOARDS", "0x10", 0xFFFF, kQuiet},
    {"BoardsAboveSixteen", "VELDOX_SIM_BOARDS", "17", 0x1, kWarns},
    {"BoardsWord", "VELDOX_SIM_BOARDS", "two", 0x1, kWarns},
    {"BoardsEmpty", "VELDOX_SIM_BOARDS", "", 0x1, kWarns},
    {"BoardsMinusOne", "VELDOX_SIM_BOARDS", "-1", 0x1, kWarns},
    {"BoardsBlankMinusOne", "VELDOX_SIM_BOARDS", " -1", 0x1, kWarns},
    {"BoardsBlankFour", "VELDOX_SIM_BOARDS", " 4", 0x1, kWarns},
    {"BoardsFourBlank", "VELDOX_SIM_BOARDS", "4 ", 0x1, kWarns},
    {"BoardsPlusFour", "VELDOX_SIM_BOARDS", "+4", 0x1, kWarns},
    {"BoardsHexPrefixOnly", "VELDOX_SIM_BOARDS", "0x", 0x1, kWarns},

    {"SeedUnset", "VELDOX_SIM_SEED", nullptr, kDefaultSeed, kQuiet},
    {"SeedHex", "VELDOX_SIM_SEED", "0x3039", 12345, kQuiet},
    {"SeedLargest", "VELDOX_SIM_SEED", "18446744073709551615", UINT64_MAX, kQuiet},
    {"SeedTooLarge", "VELDOX_SIM_SEED", "18446744073709551616", kDefaultSeed, kWarns},
    {"SeedMinusOne", "VELDOX_SIM_SEED", "-1", kDefaultSeed, kWarns},
    {"SeedBlankMinusOne", "VELDOX_SIM_SEED", " -1", kDefaultSeed, kWarns},
    {"SeedTrailingLetters", "VELDOX_SIM_SEED", "12abc", kDefaultSeed, kWarns},

    {"SelfTestUnset", "VELDOX_SIM_SELFTEST", nullptr, 0x00, kQuiet},
    {"SelfTestOne", "VELDOX_SIM_SELFTEST", "1", 0x01, kQuiet},
    {"SelfTestHex", "VELDOX_SIM_SELFTEST", "0xFE", 0xFE, kQuiet},
    {"SelfTestLeadingZeroIsDecimal", "VELDOX_SIM_SELFTEST", "010", 0x0A, kQuiet},
    {"SelfTestAboveAByte", "VELDOX_SIM_SELFTEST", "256", 0x00, kWarns},
    {"SelfTestWord", "VELDOX_SIM_SELFTEST", "bad", 0x00, kWarns},
    {"SelfTestBlankMinusOne", "VELDOX_SIM_SELFTEST", " -1", 0x00, kWarns},

    {"OverflowUnset", "VELDOX_SIM_OVERFLOW_AFTER", nullptr, 20, kQuiet},
    {"OverflowAfterThree", "VELDOX_SIM_OVERFLOW_AFTER", "3", 3, kQuiet},
    {"OverflowAfterZero", "VELDOX_SIM_OVERFLOW_AFTER", "0", 0, kQuiet},
    {"OverflowMinusOne", "VELDOX_SIM_OVERFLOW_AFTER", "-1", 20, kWarns},
    {"OverflowBlankMinusOne", "VELDOX_SIM_OVERFLOW_AFTER", " -1", 20, kWarns},
    {"OverflowAboveInt64", "VELDOX_SIM_OVERFLOW_AFTER", "9223372036854775808", 20, kWarns},
    {"OverflowWord", "VELDOX_SIM_OVERFLOW_AFTER", "x", 20, kWarns},

    {"UnplugUnset", "VELDOX_SIM_UNPLUG_AFTER", nullptr, 20, kQuiet},
    {"UnplugAfterTwo", "VELDOX_SIM_UNPLUG_AFTER", "2", 2, kQuiet},
    {"UnplugMinusFive", "VELDOX_SIM_UNPLUG_AFTER", "-5", 20, kWarns},
    {"UnplugBlankMinusOne", "VELDOX_SIM_UNPLUG_AFTER", " -1", 20, kWarns},

    {"FailUnset", "VELDOX_SIM_FAIL", nullptr, 0, kQuiet},
    {"FailHexCode", "VELDOX_SIM_FAIL", "ADC_BulkMode=0x1F", 31, kQuiet},
    {"FailBlanksAroundEntries", "VELDOX_SIM_FAIL", " ADC_BulkMode = 31 ,", 31, kQuiet},
    {"FailNegativeCode", "VELDOX_SIM_FAIL", "ADC_BulkMode=-1", 0, kWarns},
    {"FailCodeAbove32Bits", "VELDOX_SIM_FAIL", "ADC_BulkMode=4294967296", 0, kWarns},
    {"FailUnknownFunction", "VELDOX_SIM_FAIL", "ADC_BulkMod=31", 0, kWarns},
};

class Variable : public SimTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(Variable, TakesWhatParsesAndReportsTheRest)
{
    const VariableCase& c = GetParam();
    uint64_t expected = c.effect;
    // A seed row holds a seed, not a fingerprint, so the expected fingerprint is made here by
    // loading that seed in plain decimal. For "0x3039" the library first runs with "12345", and
    // the row passes if both give the same noise. This scope ends before the row's own value is
    // set.
    if (std::string(c.variable) == "VELDOX_SIM_SEED") {
        ScopedEnv seed(c.variable, std::to_string(c.effect));
        veldox_sim::Reset();
        expected = Effect(c.variable);
    }

    std::string warnings;
    {
        // A null value removes the variable, whereas "" leaves it set but empty, which BoardsEmpty
        // expects to be reported.
        ScopedEnv env(c.variable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
        StderrCapture capture;
        veldox_sim::Reset();
        // Read while the capture is alive, since its destructor deletes the file.
        warnings = capture.Text();
    }
    if (c.warns) {
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix.
        EXPECT_EQ(warnings.rfind("libveldox (simulated): VELDOX_SIM_", 0), 0u) << warnings;
        EXPECT_NE(warnings.find(c.variable), std::string::npos) << warnings;
    } else {
        EXPECT_EQ(warnings, "");
    }
    {
        // The variable is gone again when Effect() runs, so the effect seen comes from what
        // Reset() took in, not from a later look at the environment.
        ScopedEnv env(c.variable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
        veldox_sim::Reset();
    }
    EXPECT_EQ(Effect(c.variable), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Variable, ::testing::ValuesIn(kVariables),
                         [](const auto& info) { return std::string(info.param.name); });

// VELDOX_SIM_TRACE naming each kind of file. A FIFO is refused rather than
// opened: opening it for writing would wait for a reader, hanging the
// program while the library loads.
struct TraceFileCase {
    const char* name;
    enum Kind { RegularFile, NewFile, Fifo, Folder, MissingFolder, DevNull, Empty } kind;
    bool traced;  // the calls' lines are in the file
    bool warns;
};

const TraceFileCase kTraceFiles[] = {
    {"RegularFile", TraceFileCase::RegularFile, true, kQuiet},
    {"NewFile", TraceFileCase::NewFile, true, kQuiet},
    {"DevNull", TraceFileCase::DevNull, false, kQuiet},
    {"Empty", TraceFileCase::Empty, false, kQuiet},
    {"Fifo", TraceFileCase::Fifo, false, kWarns},
    {"Folder", TraceFileCase::Folder, false, kWarns},
    {"MissingFolder", TraceFileCase::MissingFolder, false, kWarns},
};

class TraceFile : public SimTest, public ::testing::WithParamInterface<TraceFileCase> {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        char folder[] = "/tmp/veldox-trace-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override
    {
        // The base class resets the library first, so a trace file still open is closed before its
        // folder is removed.
        SimTest::TearDown();
        for (const char* entry : {"/trace", "/fifo", "/folder"}) {
            const std::string path = folder_ + entry;
            // unlink() refuses a folder, so rmdir() takes over for that one. For entries this test
            // never made, both calls fail without effect.
            if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
        }
        ::rmdir(folder_.c_str());
    }
    std::string folder_;
};

TEST_P(TraceFile, IsAppendedToOnlyWhenItIsAFile)
{
    std::string path;
    switch (GetParam().kind) {
    case TraceFileCase::RegularFile:
        path = folder_ + "/trace";
        // The temporary stream closes at the end of the statement, so the old line is in the file
        // before the library opens it.
        std::ofstream(path) << "kept\n";
        break;
    case TraceFileCase::NewFile: path = folder_ + "/trace"; break;
    case TraceFileCase::Fifo:
        path = folder_ + "/fifo";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case TraceFileCase::Folder:
        path = folder_ + "/folder";
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    case TraceFileCase::MissingFolder: path = folder_ + "/missing/trace"; break;
    case TraceFileCase::DevNull: path = "/dev/null"; break;
    // The path stays empty, so the variable is set to an empty string, which must neither trace
    // nor warn.
    case TraceFileCase::Empty: break;
    }

    std::string warnings;
    {
        ScopedEnv env("VELDOX_SIM_TRACE", path);
        StderrCapture capture;
        // Runs on its own thread so that a Reset() that hangs can be noticed after ten seconds
        // instead of hanging the whole test program.
        auto reset = std::async(std::launch::async, [] { veldox_sim::Reset(); });
        if (reset.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Hung opening the FIFO: a reader releases it, so the test can end.
            const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            // The stuck Reset() has to return before another one is called, and the future's
            // destructor would block on it in any case.
            reset.wait();
            ::unsetenv("VELDOX_SIM_TRACE");
            veldox_sim::Reset();
            ::close(reader);
            FAIL() << "loading the library waits on " << path;
        }
        // The one call whose line the trace must hold. It has to come before the reset below,
        // which ends the tracing.
        GetDevices();
        warnings = capture.Text();
    }
    // The scope above has already removed the variable, so this reset does not open the file again
    // and its contents are final when read below.
    veldox_sim::Reset();  // closes the file

    if (GetParam().warns) {
        EXPECT_EQ(warnings.rfind("libveldox (simulated): VELDOX_SIM_TRACE=\"" + path + "\"", 0), 0u) << warnings;
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    } else {
        EXPECT_EQ(warnings, "");
    }
    // The other kinds are not opened here: opening the FIFO for reading would block, as nothing
    // writes to it.
    if (GetParam().traced) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // A regular file must keep its old line in front, which a truncating open would lose. The
        // exact comparison also shows that Reset() adds no line of its own.
        const std::string before = GetParam().kind == TraceFileCase::RegularFile ? "kept\n" : "";
        EXPECT_EQ(text.str(), before + "GetDevices() = 1\n") << "appended";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceFile, ::testing::ValuesIn(kTraceFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
