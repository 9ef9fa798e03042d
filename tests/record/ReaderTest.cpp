// Other programs read a recording: h5dump (hdf5-tools) sees the layout and
// the values, and the Python lines of record/README.md give one column per
// channel.
#include "ChildProcess.h"
#include "RecorderFixture.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Gives the tests a finished recording together with the words the board put into it, and a way to
// get a dataset's numbers out of h5dump's text. The file is read by a separate process, so the
// comparison does not depend on the code that wrote it.
class ReaderTest : public RecorderFixture {
protected:
    // Records `blocks` blocks of `bytes` bytes at the top rate; returns the
    // board's words for them.
    std::vector<uint16_t> Record(const std::string& path, uint32_t blocks, uint32_t bytes)
    {
        // StartStream asks the board for blocks of BlockBytes, but the blocks it delivers have the
        // size set here, so this comes before the first step.
        veldox_sim::SetBlockSizeSource([bytes](uint64_t) { return bytes; });
        MakeRecorder(FastOptions());
        // MakeRecorder has to come first, because StartStream declares the stream to the recorder.
        // The recording starts after the stream but before the first Step, so the file still
        // begins with block 1.
        StartStream(62500, AllBipolar);
        EXPECT_EQ(Recorder->Start(path, Info()), "");
        Step(blocks);
        EndStream();
        EXPECT_EQ(Recorder->Stop().blocks, blocks);
        // Position 0 fits because the recording holds the stream from its first word. Three blocks
        // of 64 bytes give 3 * 32 = 96 words.
        return veldox_sim::SynthesizeBlock(0, 0, blocks * (bytes / 2));
    }

    // The numbers in the DATA section of h5dump's output for one dataset.
    static std::vector<int64_t> DumpedNumbers(const std::string& path, const std::string& dataset)
    {
        // -y leaves out the array indices, which would otherwise be read as values, and -w 0 lifts
        // the limit on the line width.
        const CommandResult dump = RunCommand("h5dump -d " + dataset + " -y -w 0 " + path);
        EXPECT_EQ(dump.status, 0) << dump.output;
        // Without a DATA section find returns npos; the minimum turns that into the end of the
        // text, so the result is an empty list and substr does not throw.
        std::string data = dump.output.substr(std::min(dump.output.find("DATA {"), dump.output.size()));
        // Whatever is not a digit or a minus sign becomes a space, so digits inside strings count
        // as numbers too: ":1TO1:" yields 1 and 1. A fraction would fall apart into two numbers at
        // its point.
        for (char& c : data)
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-')
                c = ' ';
        std::istringstream numbers(data);
        std::vector<int64_t> values;
        for (int64_t value; numbers >> value;)
            values.push_back(value);
        return values;
    }
};

// The whole layout as h5dump shows it (the creation time and the library's
// path masked), then every value of the three tables.
TEST_F(ReaderTest, H5dumpShowsTheLayoutAndTheValues)
{
    // A missing h5dump fails the test, while missing Python modules only skip the other one.
    if (RunCommand("h5dump --version").status != 0)
        FAIL() << "h5dump is missing: install hdf5-tools (make test does)";
    const std::string path = Path("dump.h5");
    const std::vector<uint16_t> words = Record(path, 3, 64);

    std::string header = RunCommand("h5dump -A " + path).output;
    // The two values differ between runs and machines. The search for the value starts at the
    // attribute's name, so it finds that attribute's own data; the 6 skips the characters (0): "
    // and the replacement ends before the closing quote.
    for (const char* masked : {"created_utc", "device_library"}) {
        const size_t data = header.find("(0): \"", header.find(std::string("ATTRIBUTE \"") + masked));
        ASSERT_NE(data, std::string::npos) << masked;
        header.replace(data + 6, header.find('"', data + 6) - (data + 6), "...");
    }
    // The texts are compared character by character, so the indentation and the final newline
    // count. This piece is indented for an attribute of the root group.
    const std::string variableString = R"(      DATATYPE  H5T_STRING {
         STRSIZE H5T_VARIABLE;
         STRPAD H5T_STR_NULLTERM;
         CSET H5T_CSET_UTF8;
         CTYPE H5T_C_S1;
      }
)";
    auto number = [](const char* name, int value) {
        return std::string("   ATTRIBUTE \"") + name + "\" {\n      DATATYPE  H5T_STD_U32LE\n      DATASPACE  SCALAR\n" +
               "      DATA {\n      (0): " + std::to_string(value) + "\n      }\n   }\n";
    };
    auto text = [&](const char* name, const char* value) {
        return std::string("   ATTRIBUTE \"") + name + "\" {\n" + variableString + "      DATASPACE  SCALAR\n" +
               "      DATA {\n      (0): \"" + value + "\"\n      }\n   }\n";
    };
    // 96 words make no row of the overview: its levels are empty.
    auto overviewAttribute = [](const char* name, int value) {
        // The same as `number`, but indented one level deeper, for attributes of the overview
        // group.
        return std::string("      ATTRIBUTE \"") + name + "\" {\n         DATATYPE  H5T_STD_U32LE\n" +
               "         DATASPACE  SCALAR\n         DATA {\n         (0): " + std::to_string(value) +
               "\n         }\n      }\n";
    };
    // h5dump lists the members by name, and with one digit per level that order is also the
    // numeric one.
    std::string overviewLevels;
    for (int level = 0; level < 9; ++level)
        overviewLevels += "      DATASET \"level_" + std::to_string(level) + "\" {\n         DATATYPE  H5T_STD_U16LE\n" +
                          "         DATASPACE  SIMPLE { ( 0, 2, 16 ) / ( H5S_UNLIMITED, 2, 16 ) }\n      }\n";
    // The attributes stand in alphabetical order, as h5dump prints them. closed_cleanly is 1
    // because Record has stopped the recorder by now; the extents 3, 96 and 1 are the three
    // blocks, their 3 * 32 words and the one stream.
    const std::string expected = "HDF5 \"" + path + "\" {\nGROUP \"/\" {\n" + number("board", 0) +
                                 text("calibration", ":1TO1:") + number("channel_count", 16) +
                                 number("closed_cleanly", 1) + text("created_utc", "...") +
                                 text("device_library", "...") + number("layout_version", 3) + text("program_version", "1.0.0-test") +
                                 R"(   DATASET "blocks" {
      DATATYPE  H5T_COMPOUND {
         H5T_STD_U64LE "number";
         H5T_STD_U64LE "first_sample";
         H5T_STD_U32LE "samples";
         H5T_STD_U32LE "lost_before";
         H5T_STD_I64LE "monotonic_ns";
         H5T_STD_I64LE "utc_ns";
      }
      DATASPACE  SIMPLE { ( 3 ) / ( H5S_UNLIMITED ) }
   }
   GROUP "overview" {
)" + overviewAttribute("base_words", 64) + overviewAttribute("factor", 4) + overviewAttribute("levels", 9) +
                                 overviewAttribute("positions", 16) + overviewLevels + R"(   }
   DATASET "samples" {
      DATATYPE  H5T_STD_U16LE
      DATASPACE  SIMPLE { ( 96 ) / ( H5S_UNLIMITED ) }
   }
   DATASET "streams" {
      DATATYPE  H5T_COMPOUND {
         H5T_STD_U64LE "first_block";
         H5T_IEEE_F64LE "rate_hz";
         H5T_ARRAY { [21] H5T_STD_U8LE } "config";
         H5T_ARRAY { [16] H5T_STD_U8LE } "ranges";
         H5T_STD_U8LE "config_known";
         H5T_STRING {
            STRSIZE 64;
            STRPAD H5T_STR_NULLTERM;
            CSET H5T_CSET_ASCII;
            CTYPE H5T_C_S1;
         } "calibration";
         H5T_STD_U64LE "stream";
      }
      DATASPACE  SIMPLE { ( 1 ) / ( H5S_UNLIMITED ) }
   }
}
}
)";
    EXPECT_EQ(header, expected);

    EXPECT_EQ(DumpedNumbers(path, "/samples"), std::vector<int64_t>(words.begin(), words.end()));
    const std::vector<int64_t> blocks = DumpedNumbers(path, "/blocks");
    // Six numbers per row. The size has to be right before the loop takes iterators into the list.
    ASSERT_EQ(blocks.size(), 3u * 6);
    for (int64_t k = 0; k < 3; ++k) {
        // number, first_sample, samples, lost_before; the two times follow.
        const std::vector<int64_t> row(blocks.begin() + 6 * k, blocks.begin() + 6 * k + 4);
        // For k = 2 the row is 3, 64, 32, 0: numbers count from 1, first_sample from 0, and
        // nothing was lost.
        EXPECT_EQ(row, (std::vector<int64_t>{k + 1, 32 * k, 32, 0})) << "row " << k;
    }
    // The numbers follow the order of the compound's members: first_block and rate_hz, the 21
    // bytes of config, then the 16 ranges, which StartStream copies from the start of config.
    std::vector<int64_t> stream = {0, 62500};
    stream.insert(stream.end(), AllBipolar.begin(), AllBipolar.end());
    stream.insert(stream.end(), AllBipolar.begin(), AllBipolar.begin() + 16);
    stream.insert(stream.end(), {1, 1, 1, 0});  // config_known; the "1"s of the calibration ":1TO1:"; stream 0
    EXPECT_EQ(DumpedNumbers(path, "/streams"), stream);
}

// Returns the text between the first python fence and the next fence, or an empty string if there
// is no such fence; the caller's search for the file name then fails. The 10 added to the start is
// the length of the opening fence with its newline.
std::string PythonLinesOfTheReadme()
{
    std::ifstream readme(KORVANE_SOURCE_DIR "/record/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("```python\n");
    if (start == std::string::npos)
        return {};
    const size_t from = start + 10;
    return all.substr(from, all.find("```", from) - from);
}

// Runs the lines just as the README gives them, with only the file name changed, and appends
// checks that use the names np, channels and blocks which those lines have to define.
TEST_F(ReaderTest, ThePythonLinesOfTheReadme)
{
    // Debian's python3-h5py serves the system's interpreter, whatever else
    // comes first on PATH.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (RunCommand(python + " -c 'import h5py, numpy' 2>&1").status != 0)
        GTEST_SKIP() << "python3 with h5py and numpy is not installed (make test installs them)";
    std::string lines = PythonLinesOfTheReadme();
    // Has to be an ASSERT: replace would throw if the name were not found. The 8 characters
    // replaced include both quotes.
    ASSERT_NE(lines.find("\"run.h5\""), std::string::npos) << lines;
    const std::string path = Path("python.h5");
    lines.replace(lines.find("\"run.h5\""), 8, "\"" + path + "\"");

    // 20 blocks of 5,120 words, each block holding 320 ticks of 16 channels.
    const std::vector<uint16_t> words = Record(path, 20, BlockBytes);
    const std::string expectedPath = Path("expected.bin");
    // The temporary stream closes at the end of the statement, so the words are on disk before
    // Python reads them. The same holds for the script below.
    std::ofstream(expectedPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 2));
    const std::string script = Path("read.py");
    std::ofstream(script) << lines << "expected = np.fromfile(\"" << expectedPath << "\", dtype=\"<u2\")\n"
                          << "assert channels.shape == (20 * 320, 16), channels.shape\n"
                          << "assert np.array_equal(channels, expected.reshape(-1, 16))\n"
                          << "assert list(blocks[\"number\"]) == list(range(1, 21))\n"
                          << "assert list(blocks[\"first_sample\"]) == list(range(0, 20 * 5120, 5120))\n"
                          << "print(\"read\", channels.shape[0], \"ticks\")\n";
    // With stderr joined to the output, a failed assertion's traceback appears in the test's
    // message, and a stray warning breaks the exact comparison below. The 6400 ticks are 20 * 320.
    const CommandResult run = RunCommand(python + " " + script + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "read 6400 ticks\n");
}

}  // namespace
