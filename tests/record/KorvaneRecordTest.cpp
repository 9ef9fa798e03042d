// korvane-record as scripts run it, on the simulated board in real time: the
// start sequence and the file for each choice of options, bad usage, device
// and file errors with their exit codes, SIGINT and SIGTERM, a reader while
// it records, and kill -9 then h5clear.
#include "KorvaneRecordFixture.h"

#include <csignal>
#include <sstream>

namespace {

using KorvaneRecordTest = KorvaneRecordFixture;

// The calls the panel's start sequence makes for the same choices, the
// stream ended and the clock stopped; the file holds exactly the blocks
// asked for, each word as the board made it.
TEST_F(KorvaneRecordTest, StartSequenceAndFileForEachChoice)
{
    // Each row gives the options and the exact traces they must leave. The config text lists 18
    // bytes, and the three appended in the expected call bring it to the 21 that the call passes
    // as length. The requested text is the rate handed to the start call, while rate is what the
    // file must state: for --rate 3000 these are 3000 and 1e7 / 3333, about 3000.3. A row that
    // leaves out the last two fields gets 10240-byte blocks and a ring of 128.
    const struct {
        const char* name;
        std::vector<std::string> options;
        uint32_t boards;
        uint32_t board;
        std::string calibration;  // given to ADC_SetCal; "" for none
        std::string config;
        std::string requested;
        double rate;  // as the board made it
        uint32_t blockBytes = 10240;
        uint32_t ringBlocks = 128;  // the same 1,310,720 bytes of buffer in any block size
    } cases[] = {
        {"defaults", {}, 1, 0, ":1TO1:", "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00 15", "10000", 10000},
        {"even bipolar, no scan, auto, board 2",
         {"--ranges", "even-bi-odd-uni", "--no-scan", "--calibrate", "auto", "--board", "2", "--rate", "62500"}, 3, 2,
         ":AUTO:", "01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 00 11", "62500", 62500},
        {"low bipolar, no calibration, a rate the board rounds",
         {"--ranges", "lo-bi-hi-uni", "--calibrate", "none", "--rate", "3000"}, 1, 0, "",
         "01 01 01 01 01 01 01 01 00 00 00 00 00 00 00 00 00 15", "3000", 1e7 / 3333},
        {"all unipolar", {"--ranges", "all-uni", "--calibrate", "1to1"}, 1, 0, ":1TO1:",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 15", "10000", 10000},
        {"small blocks", {"--block-bytes", "1024"}, 1, 0, ":1TO1:",
         "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00 15", "10000", 10000, 1024, 1280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one trace path, so the old trace goes first and the list compared below
        // can hold nothing but this child's calls.
        std::filesystem::remove(TracePath());
        const std::string path = Path(std::string(c.name) + ".h5");
        std::vector<std::string> arguments = c.options;
        // Four blocks give the run a fixed end. A sample takes two bytes, so the summary must say
        // 4 * 10240 / 2 = 20480 samples, or 2048 with blocks of 1024 bytes.
        arguments.insert(arguments.end(), {"--blocks", "4", path});
        auto child = Launch(arguments, {"VELDOX_SIM_BOARDS=" + std::to_string(c.boards)});
        // Waiting comes before the output, trace and file are looked at, because they are complete
        // once the child has exited. A failed run stops the test here, with the child's stderr as
        // the message.
        ASSERT_EQ(child->Wait(), 0) << child->Stderr();
        EXPECT_EQ(child->Stderr(), "");
        EXPECT_EQ(child->Stdout(), "Recorded 4 blocks (" + std::to_string(4 * c.blockBytes / 2) + " samples) to " +
                                       path + ".\n");

        const std::string board = std::to_string(c.board);
        // For three boards this expects closes of 0 to 2 returning 0, closes of 3 to 15 returning
        // 1167, then GetDevices returning 7, one bit for each board.
        std::vector<std::string> expected = BringUpCalls(c.boards);
        // With --calibrate none the list has no ADC_SetCal entry, and since the whole trace is
        // compared, a stray calibration call would fail the case.
        if (!c.calibration.empty())
            expected.push_back("ADC_SetCal(" + board + ", \"" + c.calibration + "\") = 0");
        // The order is part of the check: configuration before the start, and at the end the
        // stream is ended before the output frequency is set to 0.
        expected.insert(expected.end(),
                        {"ADC_SetConfig(" + board + ", [" + c.config + " F0 00 00], 21) = 0",
                         "ADC_BulkContinuousCallbackStartClocked(" + board + ", " + std::to_string(c.blockBytes) +
                             ", " + std::to_string(c.ringBlocks) + ", 0, callback, " +
                             c.requested + ") = 0",
                         "ADC_BulkContinuousEnd(" + board + ", &) = 0", "CTR_StartOutputFreq(" + board + ", 0, 0) = 0"});
        EXPECT_EQ(TraceLines(), expected);

        const recording_check::Recording recording = recording_check::Read(path);
        ASSERT_EQ(recording.error, "");
        ASSERT_EQ(recording.streams.size(), 1u);
        // The file must carry the rate the board really made, not the one asked for, or times
        // worked out from it would drift.
        EXPECT_DOUBLE_EQ(recording.streams[0].rateHz, c.rate);
        EXPECT_EQ(recording.numberAttributes.at("board"), c.board);
        // A recording made without a calibration call must say "unknown" both on the file and on
        // its stream, so that a reader is not led to assume one.
        EXPECT_EQ(recording.textAttributes.at("calibration"), c.calibration.empty() ? "unknown" : c.calibration);
        EXPECT_EQ(recording.streams[0].Calibration(), c.calibration.empty() ? "unknown" : c.calibration);
        EXPECT_EQ(recording.streams[0].configKnown, 1);
        EXPECT_EQ(recording.textAttributes.at("program_version"), KORVANE_VERSION);
        // The size is asserted before the loop indexes the blocks. Their numbers start at 1, so
        // blocks[0] is number 1 and blocks[3] is number 4.
        ASSERT_EQ(recording.blocks.size(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(recording.blocks[k].number, k + 1);
        // The test's own simulated board makes the same stream again.
        const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
        EXPECT_EQ(verdict.mismatch, "");
        // The count shows that the comparison covered all four blocks, which an empty mismatch
        // does not say by itself.
        EXPECT_EQ(verdict.blocks, 4u);
    }
}

TEST_F(KorvaneRecordTest, BadUsageDoesNothing)
{
    const std::string out = Path("never.h5");
    // The reason is the middle of the message; the program name and the --help hint are added in
    // the loop. Several values sit just past a limit: 1000 is 31 * 32 + 8, 2097152 is a multiple
    // of 32 but above the maximum, 4294967296 is one more than 32 bits hold, and board 16 follows
    // the last one, 15. "nan" is there because it can parse as a number yet is not above 0.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{}, "no output file given"},
        {{out, Path("other.h5")}, "one output file only"},
        {{"--seconds", "1", "--blocks", "2", out}, "--seconds and --blocks cannot go together"},
        {{"--rate", "fast", out}, "--rate must be a number of hertz above 0, not 'fast'"},
        {{"--rate", "0", out}, "--rate must be a number of hertz above 0, not '0'"},
        {{"--rate", "nan", out}, "--rate must be a number of hertz above 0, not 'nan'"},
        {{"--seconds", "-1", out}, "--seconds must be a number above 0, not '-1'"},
        {{"--block-bytes", "1000", out}, "--block-bytes must be a multiple of 32 from 32 to 1048576, not '1000'"},
        {{"--block-bytes", "2097152", out},
         "--block-bytes must be a multiple of 32 from 32 to 1048576, not '2097152'"},
        {{"--blocks", "0", out}, "--blocks must be a whole number from 1 to 4294967295, not '0'"},
        {{"--blocks", "4294967296", out}, "--blocks must be a whole number from 1 to 4294967295, not '4294967296'"},
        {{"--ranges", "sideways", out},
         "--ranges must be all-uni, all-bi, even-bi-odd-uni or lo-bi-hi-uni, not 'sideways'"},
        {{"--calibrate", "file", out}, "--calibrate must be 1to1, auto or none, not 'file'"},
        {{"--board", "16", out}, "--board must be a board number from 0 to 15, not '16'"},
        {{"--frobnicate", out}, "Unknown option 'frobnicate'."},
        {{"--rate"}, "Missing value after '--rate'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto child = Launch(c.arguments);
        // Exit status 2 stands for bad usage, apart from 3 for device errors and 4 for a file that
        // cannot be created, so a script can tell them apart.
        EXPECT_EQ(child->Wait(), 2);
        EXPECT_EQ(child->Stderr(), "korvane-record: " + c.reason + " (see korvane-record --help)\n");
        EXPECT_EQ(child->Stdout(), "");
        EXPECT_FALSE(std::filesystem::exists(out));
        // TraceLines gives an empty list for a missing trace file as well as for an empty one, so
        // this holds whether or not the child created it. No case makes a board call, so the trace
        // needs no removal between cases.
        EXPECT_EQ(TraceLines(), std::vector<std::string>{});
    }
    // Help and version are successes: status 0 and text on stdout. Help is searched for its usage
    // line alone, so its other wording may change, while the version line must match in full.
    auto help = Launch({"--help"});
    EXPECT_EQ(help->Wait(), 0);
    EXPECT_NE(help->Stdout().find("Usage: " KORVANE_RECORD_PROGRAM " [options] OUTPUT.h5"), std::string::npos)
        << help->Stdout();
    auto version = Launch({"--version"});
    EXPECT_EQ(version->Wait(), 0);
    EXPECT_EQ(version->Stdout(), "korvane-record " KORVANE_VERSION "\n");
}

// Each failing call is named with its code on one line of stderr; the exit
// status says a device error; a file with no block in it is not left
// behind, one with blocks keeps them.
TEST_F(KorvaneRecordTest, DeviceErrors)
{
    // The stderr text is written without the program name, which the loop adds to each line. A
    // close that fails with 5 ends the run, although the 1167 returned for absent boards is
    // accepted in a normal start. Code 87 from the start call gets a longer message than 170, with
    // the sample rate worked out as 10000 * 16 = 160000. When the clock does not stop, all 6
    // blocks are already recorded and stay in the file.
    const struct {
        const char* name;
        std::vector<std::string> environment;
        std::string stderrText;
        size_t blocksInFile;  // 0: no file
    } cases[] = {
        {"close fails", {"VELDOX_SIM_FAIL=VELDOX_CloseDevice=5"}, "Error 5 from VELDOX_CloseDevice(0).\n", 0},
        {"no board", {"VELDOX_SIM_BOARDS=0"}, "Board 0 not found (GetDevices returned 0x0).\n", 0},
        {"calibration fails", {"VELDOX_SIM_FAIL=ADC_SetCal=2"}, "Error 2 from ADC_SetCal(\":1TO1:\").\n", 0},
        {"configuration refused", {"VELDOX_SIM_FAIL=ADC_SetConfig=31"}, "Error 31 from ADC_SetConfig.\n", 0},
        {"start refused",
         {"VELDOX_SIM_FAIL=ADC_BulkContinuousCallbackStartClocked=170"},
         "Error 170 from ADC_BulkContinuousCallbackStartClocked.\n", 0},
        {"FIFO overflow", {"VELDOX_SIM_OVERFLOW_AFTER=3"}, "The stream ended with status 1117.\n", 3},
        {"board pulled out",
         {"VELDOX_SIM_UNPLUG_AFTER=3"},
         "Board 0 was disconnected (error 1167 from ADC_BulkContinuousEnd).\n",
         3},
        {"a rate the library refuses",
         {"VELDOX_SIM_FAIL=ADC_BulkContinuousCallbackStartClocked=87"},
         "Error 87 from ADC_BulkContinuousCallbackStartClocked: the library refused a parameter (--rate 10000 over 16 "
         "channels is 160000 samples a second, --block-bytes 10240).\n",
         0},
        {"clock does not stop", {"VELDOX_SIM_FAIL=CTR_StartOutputFreq=87"}, "Error 87 from CTR_StartOutputFreq.\n", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string(c.name) + ".h5");
        // Six blocks are asked for, so the faults set after 3 strike in mid-recording and the 3
        // blocks kept show that the run was cut short.
        auto child = Launch({"--blocks", "6", path}, c.environment);
        // The status is 3 even when blocks were saved, so a script must not take a usable file as
        // proof of a complete run.
        EXPECT_EQ(child->Wait(), 3);
        std::string expected;
        std::istringstream lines(c.stderrText);
        for (std::string line; std::getline(lines, line);)
            expected += "korvane-record: " + line + "\n";
        EXPECT_EQ(child->Stderr(), expected);
        if (c.blocksInFile == 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(child->Stdout(), "");
        } else {
            EXPECT_EQ(recording_check::Read(path).blocks.size(), c.blocksInFile);
            // Searching backwards from position 0 can match at the very start alone, which makes
            // this a test of the prefix, such as "Recorded 3 blocks".
            EXPECT_EQ(child->Stdout().rfind("Recorded " + std::to_string(c.blocksInFile) + " blocks", 0), 0u);
        }
    }
}

TEST_F(KorvaneRecordTest, FileThatCannotBeCreatedTouchesNoBoard)
{
    const std::string path = Path("missing/run.h5");
    auto child = Launch({"--blocks", "2", path});
    EXPECT_EQ(child->Wait(), 4);
    EXPECT_EQ(child->Stderr(), "korvane-record: Cannot create " + path + ": No such file or directory\n");
    // An empty trace proves that the file is created before the first board call, so a bad path
    // cannot disturb a board.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{});
}

// A signal ends the stream and the file as the end of a timed recording
// does: every block delivered is in the file, which opens without h5clear
// and says it was closed cleanly.
TEST_F(KorvaneRecordTest, SignalsFinishTheFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(TracePath());
        const std::string path = Path("signal" + std::to_string(signal) + ".h5");
        // Neither --blocks nor --seconds is given, so the recording has no end of its own and the
        // signal has to finish it.
        auto child = Launch({path});
        // Rows in the file prove that recording is under way; a signal sent sooner could arrive
        // during start-up and test something else.
        ASSERT_TRUE(WaitForRows(path, 3)) << child->Stderr();
        child->Signal(signal);
        // Status 0 means the program handled the signal and exited by itself; a child killed by
        // one reports 128 plus its number, as the SIGKILL test expects.
        ASSERT_EQ(child->Wait(), 0) << child->Stderr();
        const recording_check::Recording recording = recording_check::Read(path);
        ASSERT_EQ(recording.error, "");
        EXPECT_EQ(recording.numberAttributes.count("closed_cleanly"), 1u);
        // More blocks may arrive between the wait and the signal, so three is a lower bound, and
        // the summary is checked against the count found in the file.
        EXPECT_GE(recording.blocks.size(), 3u);
        EXPECT_EQ(child->Stdout(), "Recorded " + std::to_string(recording.blocks.size()) + " blocks (" +
                                       std::to_string(recording.sampleCount) + " samples) to " + path + ".\n");
        const std::vector<std::string> trace = TraceLines();
        // This guards the index below: with fewer than two lines, the unsigned size() - 2 would
        // wrap around to a huge value.
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2], "ADC_BulkContinuousEnd(0, &) = 0");
        EXPECT_EQ(trace.back(), "CTR_StartOutputFreq(0, 0, 0) = 0");
        EXPECT_EQ(recording_check::CompareWithBoard(path).mismatch, "");
    }
}

// Another process opens the recording while it is written and sees it grow,
// each block it sees intact.
TEST_F(KorvaneRecordTest, AReaderSeesTheRecordingGrow)
{
    const std::string path = Path("growing.h5");
    // At 16 channels, 10000 Hz and two bytes a sample, a 10240-byte block fills every 32 ms, so
    // four seconds make about 125 blocks, room enough for several looks.
    auto child = Launch({"--seconds", "4", path});
    ASSERT_TRUE(WaitForRows(path, 1)) << child->Stderr();
    std::vector<size_t> seen;
    while (seen.size() < 3) {
        const size_t rows = recording_check::Read(path, true).blocks.size();
        // The first count is stored as it is and later ones only when larger, so three entries
        // mean that the file grew twice after the first look.
        if (seen.empty() || rows > seen.back())
            seen.push_back(rows);
        // Checked on every pass, this also keeps the loop from running forever if the file stops
        // growing, since the timed child ends.
        ASSERT_TRUE(child->Running()) << "it ended before a reader saw it grow three times";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path, 0, true);
    EXPECT_EQ(verdict.mismatch, "");
    // The writer may add rows between the last look and the comparison, so the count may exceed
    // what was seen but not fall below it.
    EXPECT_GE(verdict.blocks, seen.back());
    EXPECT_EQ(child->Wait(), 0) << child->Stderr();
}

// The writer killed mid-recording: after h5clear -s the file opens, with
// every block flushed before the kill, each intact.
TEST_F(KorvaneRecordTest, KillNineThenH5clear)
{
    const std::string path = Path("killed.h5");
    auto child = Launch({path});
    ASSERT_TRUE(WaitForRows(path, 40)) << child->Stderr();
    // Counted before the kill, this is the number a reader could already see and so the least that
    // must survive; later blocks may or may not be there.
    const size_t flushed = recording_check::Read(path, true).blocks.size();
    child->Signal(SIGKILL);
    // SIGKILL cannot be caught, so no code of the writer runs to close the file. The status is 128
    // + 9 = 137.
    EXPECT_EQ(child->Wait(), 128 + SIGKILL);
    // The -s option clears the status flags that a writer leaves set in the file when it dies,
    // which would otherwise block a normal open. Stderr is merged into the output so that a
    // failure shows its cause.
    const CommandResult clear = RunCommand("h5clear -s " + path + " 2>&1");
    ASSERT_EQ(clear.status, 0) << clear.output;
    const recording_check::Recording recording = recording_check::Read(path);
    ASSERT_EQ(recording.error, "");
    EXPECT_EQ(recording.numberAttributes.count("closed_cleanly"), 0u) << "a killed writer never finished the file";
    EXPECT_GE(recording.blocks.size(), flushed);
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_GE(verdict.blocks, flushed);
}

}  // namespace
