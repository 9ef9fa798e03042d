// The overview a recording carries: its rows read back equal the minimum and
// maximum of the file's own samples at every level, across End and Go, in
// each part of a split series, and for a reader while the file grows, never
// ahead of the samples.
#include "KorvaneRecordFixture.h"

#include "record/Overview.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class OverviewFileTest : public KorvaneRecordFixture {
protected:
    // Steps `blocks` blocks of the stream being recorded, a hundred at a
    // time, each hundred written before the next (the test's ring holds
    // 204).
    void StepWritten(uint32_t blocks)
    {
        for (uint32_t done = 0; done < blocks; done += 100) {
            const uint32_t step = std::min(100u, blocks - done);
            const uint64_t before = Recorder->Status().blocks;
            Step(step);
            WaitUntilWritten(before + step);
        }
    }
};

// Stream 1 scans all channels; stream 2 scans channel 0 alone in blocks of
// 5,121 words, so that rows straddle the seam and blocks start at every word
// position. Without the overview the file has none.
TEST_F(OverviewFileTest, RowsOfAFinishedRecordingAcrossEndAndGo)
{
    std::array<uint8_t, 21> channelZero = AllBipolar;
    channelZero[17] = 0x11;
    for (const bool overview : {true, false}) {
        SCOPED_TRACE(overview);
        ResetBoard();
        veldox_sim::SetBlockSizeSource({});
        record::RecorderOptions options = FastOptions();
        options.overview = overview;
        MakeRecorder(options);
        const std::string path = Path(overview ? "with.h5" : "without.h5");
        StartStream(62500, AllBipolar);
        ASSERT_EQ(Recorder->Start(path, Info()), "");
        StepWritten(110);
        EndStream();
        veldox_sim::SetBlockSizeSource([](uint64_t) { return 10242u; });
        StartStream(100000, channelZero);
        StepWritten(100);
        EndStream();
        const record::RecorderStatus summary = Recorder->Stop();
        ASSERT_EQ(summary.blocks, 210u);
        // 1,076,300 words: one row at level 5, none above.
        ASSERT_GE(summary.samples, record::OverviewRowWords(5));
        ASSERT_LT(summary.samples, record::OverviewRowWords(6));
        if (overview) {
            EXPECT_EQ(recording_check::OverviewMismatch(path), "");
        } else {
            EXPECT_EQ(recording_check::OverviewMismatch(path), "no overview in " + path);
        }
        EXPECT_EQ(recording_check::CompareWithBoard(path).mismatch, "");
    }
    veldox_sim::SetBlockSizeSource({});
}

// Parts of 1 MiB, compressed: each part's overview covers its own samples,
// from its own first word, and is compressed as they are.
TEST_F(OverviewFileTest, EachPartOfASplitSeriesHasItsOwnOverview)
{
    MakeRecorder(FastOptions());
    const std::string path = Path("split.h5");
    StartStream(62500, AllBipolar);
    ASSERT_EQ(Recorder->Start(path, Info(), record::Existing::Refuse, {0, uint64_t(1) << 20},
                              record::Compression::ShuffleDeflate),
              "");
    StepWritten(400);
    EndStream();
    const record::RecorderStatus summary = Recorder->Stop();
    ASSERT_EQ(summary.blocks, 400u);
    ASSERT_GE(summary.parts, 2u);
    for (uint32_t part = 1; part <= summary.parts; ++part) {
        SCOPED_TRACE(part);
        const std::string partPath = record::PartPath(path, part);
        EXPECT_LE(std::filesystem::file_size(partPath), uint64_t(1) << 20);
        EXPECT_EQ(recording_check::Read(partPath).sampleFilters.size(), 2u);  // shuffle, deflate
        EXPECT_EQ(recording_check::OverviewMismatch(partPath), "");
    }
}

// korvane-record writes at the top rate while this process reads: every
// look sees rows only for samples it can read, each row right, and the rows
// grow.
TEST_F(OverviewFileTest, AReaderNeverSeesRowsAheadOfTheSamples)
{
    const std::string path = Path("growing.h5");
    auto child = Launch({"--rate", "62500", "--seconds", "4", path});
    ASSERT_TRUE(WaitForRows(path, 1)) << child->Stderr();
    int looks = 0;
    std::vector<uint64_t> rowsSeen;
    while (child->Running()) {
        uint64_t rows = 0;
        ASSERT_EQ(recording_check::OverviewMismatch(path, true, &rows), "") << "look " << looks;
        if (rowsSeen.empty() || rows > rowsSeen.back())
            rowsSeen.push_back(rows);
        ++looks;
    }
    EXPECT_EQ(child->Wait(), 0) << child->Stderr();
    // Rows appear while it is written, not only when it is closed.
    EXPECT_GE(rowsSeen.size(), 3u) << looks << " looks";
    EXPECT_EQ(recording_check::OverviewMismatch(path), "");
}

// The h5py lines of record/README.md that draw a whole file from the
// overview, at level 2 (a row per 3.2 blocks) over a stream that scans all
// channels and one that scans channel 0 alone, 20 and 10 rows each: each
// channel's extremes in each row equal those of its words in /samples.
TEST_F(OverviewFileTest, TheDrawingLinesOfTheReadme)
{
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (RunCommand(python + " -c 'import h5py, numpy' 2>&1").status != 0)
        GTEST_SKIP() << "python3 with h5py and numpy is not installed (make test installs them)";
    std::stringstream readme;
    readme << std::ifstream(KORVANE_SOURCE_DIR "/record/README.md").rdbuf();
    const std::string text = readme.str();
    const size_t from = text.find("```python\n", text.find("### The overview"));
    ASSERT_NE(from, std::string::npos);
    std::string lines = text.substr(from + 10, text.find("```", from + 10) - (from + 10));
    const std::string path = Path("drawn.h5");
    for (const auto& [was, now] : {std::pair<std::string, std::string>{"level = 8", "level = 2"},
                                   {"\"run.h5\"", "\"" + path + "\""}, {"\"run.png\"", "\"" + Path("run.png") + "\""}}) {
        ASSERT_NE(lines.find(was), std::string::npos) << was;
        lines.replace(lines.find(was), was.size(), now);
    }

    std::array<uint8_t, 21> channelZero = AllBipolar;
    channelZero[17] = 0x11;
    MakeRecorder(FastOptions());
    StartStream(62500, AllBipolar);
    ASSERT_EQ(Recorder->Start(path, Info()), "");
    StepWritten(64);
    EndStream();
    StartStream(62500, channelZero);
    StepWritten(32);
    EndStream();
    ASSERT_EQ(Recorder->Stop().blocks, 96u);

    // Without matplotlib the drawing calls do nothing.
    const std::string stub = R"(import sys, types
try:
    import matplotlib.pyplot
except ImportError:
    pyplot = types.ModuleType("matplotlib.pyplot")
    for name in ("vlines", "xlabel", "ylabel", "savefig"):
        setattr(pyplot, name, lambda *a, **k: None)
    sys.modules["matplotlib"] = types.ModuleType("matplotlib")
    sys.modules["matplotlib"].pyplot = pyplot
    sys.modules["matplotlib.pyplot"] = pyplot
)";
    const std::string check = R"(samples = h5py.File(")" + path + R"(", "r")["samples"][:]
assert len(rows) == 30, len(rows)
for j in range(len(rows)):
    words = np.arange(j * row_words, (j + 1) * row_words)
    start = blocks["first_sample"][np.searchsorted(blocks["first_sample"], words, side="right") - 1]
    channel = (words - start) % 16 if j < 20 else np.zeros(len(words), int)
    for c in range(16):
        mine = samples[words[channel == c]]
        if len(mine) == 0:
            assert np.isnan(low[j, c]) and np.isnan(high[j, c]), (j, c)
        else:
            assert (low[j, c], high[j, c]) == (mine.min(), mine.max()), (j, c)
print("drew", len(rows), "rows")
)";
    const std::string script = Path("draw.py");
    std::ofstream(script) << stub << lines << check;
    const CommandResult run = RunCommand(python + " " + script + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "drew 30 rows\n");
}

}  // namespace
