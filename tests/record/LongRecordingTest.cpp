// Long recordings with korvane-record: compressed samples equal to the
// uncompressed ones, a recording split into parts lossless across its
// seams, the refusals of a series, and the parts' names and limits.
#include "KorvaneRecordFixture.h"

#include "record/RecordingFile.h"
#include "record/Series.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <set>

namespace {

using LongRecordingTest = KorvaneRecordFixture;

// The same stream recorded with and without --compress: the same words, and
// the compressed file is smaller.
TEST_F(LongRecordingTest, CompressedWordsEqualUncompressed)
{
    const uint32_t blocks = 30;
    std::vector<std::vector<uint16_t>> words;
    std::vector<uint64_t> sizes;
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const std::string path = Path(compress ? "compressed.h5" : "plain.h5");
        std::vector<std::string> arguments = {"--rate", "62500", "--blocks", std::to_string(blocks), path};
        if (compress)
            arguments.insert(arguments.begin(), "--compress");
        auto child = Launch(arguments);
        ASSERT_EQ(child->Wait(), 0) << child->Stderr();
        const recording_check::Recording recording = recording_check::Read(path);
        ASSERT_EQ(recording.error, "");
        ASSERT_EQ(recording.sampleCount, uint64_t(blocks) * BlockWords);
        EXPECT_EQ(recording_check::CompareWithBoard(path).mismatch, "");
        words.push_back(recording_check::ReadSamples(path, 0, recording.sampleCount));
        sizes.push_back(std::filesystem::file_size(path));
    }
    EXPECT_EQ(words[0], words[1]);
    EXPECT_LT(double(sizes[1]), 0.85 * double(sizes[0]));
}

// Parts by time and by size: every block of the stream once, numbers
// running on across each seam, each part a whole recording of its own whose
// words are the board's, with the series' attributes; each part within its
// limit. A size limits the part's file on the disk, compressed or not, and
// a part takes at least a block, so that none is lost to the limit: the one
// part whose file passes the size holds a single block too large for a part
// of its own (only korvane-record's largest blocks, uncompressed, against
// the smallest size are).
TEST_F(LongRecordingTest, SplitSeriesIsLosslessAcrossSeams)
{
    enum Fit {
        Within,        // every part's file within the limit
        OneBlockEach,  // every part a single block, within the limit: two do not fit
        OneBlockOver,  // every part a single block that alone passes the size
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
        uint32_t blockBytes;
        uint32_t blocks;
        int64_t partNanoseconds;
        uint64_t partBytes;
        Fit fit;
        const char* output;  // the name given; parts carry their counter before ".h5"
    } cases[] = {
        {"every second", {"--split-every", "1s"}, 10240, 100, 1'000'000'000, 0, Within, "timed.h5"},
        {"every MiB, compressed, no extension", {"--split-every", "1MiB", "--compress", "--rate", "62500"}, 1024,
         4000, 0, 1 << 20, Within, "sized"},
        {"every MiB", {"--split-every", "1MiB", "--rate", "62500"}, 1024, 4000, 0, 1 << 20, Within, "plain.h5"},
        {"every 3 MB, compressed", {"--split-every", "3MB", "--compress", "--rate", "62500"}, 10240, 1000, 0,
         3'000'000, Within, "three.h5"},
        {"blocks of half a MiB in parts of 1 MiB", {"--split-every", "1MiB", "--rate", "62500"}, 1 << 19, 5, 0,
         1 << 20, OneBlockEach, "half.h5"},
        {"blocks of 1 MiB in parts of 1 MiB", {"--split-every", "1MiB", "--rate", "62500"}, 1 << 20, 4, 0, 1 << 20,
         OneBlockOver, "whole.h5"},
        {"the same compressed", {"--split-every", "1MiB", "--compress", "--rate", "62500"}, 1 << 20, 4, 0, 1 << 20,
         OneBlockEach, "whole-compressed.h5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.output);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(),
                         {"--block-bytes", std::to_string(c.blockBytes), "--blocks", std::to_string(c.blocks), path});
        auto child = Launch(arguments);
        ASSERT_EQ(child->Wait(), 0) << child->Stderr();
        EXPECT_EQ(child->Stderr(), "");
        EXPECT_FALSE(std::filesystem::exists(path));

        std::set<std::string> seriesIds;
        uint64_t nextNumber = 1;
        uint64_t wordsBefore = 0;
        uint32_t parts = 0;
        for (uint32_t part = 1; std::filesystem::exists(record::PartPath(path, part)); ++part) {
            SCOPED_TRACE(part);
            parts = part;
            const std::string partPath = record::PartPath(path, part);
            const recording_check::Recording recording = recording_check::Read(partPath);
            ASSERT_EQ(recording.error, "");
            ASSERT_FALSE(recording.blocks.empty());
            seriesIds.insert(recording.textAttributes.at("series_id"));
            EXPECT_EQ(recording.numberAttributes.at("series_part"), part);
            EXPECT_EQ(recording.numberAttributes.at("closed_cleanly"), 1u);
            ASSERT_EQ(recording.streams.size(), 1u);
            EXPECT_EQ(recording.streams[0].firstBlock, 0u);
            EXPECT_EQ(recording.streams[0].stream, 0u) << "every part runs the one stream on";
            EXPECT_GT(recording.streams[0].rateHz, 0);
            for (const record::BlockRow& row : recording.blocks) {
                EXPECT_EQ(row.number, nextNumber);
                EXPECT_EQ(row.lostBefore, 0u);
                nextNumber = row.number + 1;
            }
            if (c.partNanoseconds > 0) {
                EXPECT_LT(recording.blocks.back().monotonicNs - recording.blocks.front().monotonicNs,
                          c.partNanoseconds);
            }
            const uint64_t size = std::filesystem::file_size(partPath);
            if (c.fit == OneBlockOver) {
                EXPECT_EQ(recording.blocks.size(), 1u);
                EXPECT_GT(size, c.partBytes);
            } else if (c.partBytes > 0) {
                EXPECT_LE(size, c.partBytes);
            }
            if (c.fit == OneBlockEach) {
                EXPECT_EQ(recording.blocks.size(), 1u);
            }
            // The stream goes on from where the part before left it.
            const recording_check::Verdict verdict = recording_check::CompareWithBoard(partPath, wordsBefore);
            EXPECT_EQ(verdict.mismatch, "");
            EXPECT_EQ(verdict.blocks, recording.blocks.size());
            wordsBefore += recording.sampleCount;
        }
        EXPECT_EQ(nextNumber, c.blocks + 1u);
        EXPECT_GE(parts, 3u);
        EXPECT_EQ(seriesIds.size(), 1u);
        EXPECT_EQ(seriesIds.begin()->size(), 32u);
        EXPECT_EQ(child->Stdout(), "Recorded " + std::to_string(c.blocks) + " blocks (" +
                                       std::to_string(uint64_t(c.blocks) * c.blockBytes / 2) + " samples) to " +
                                       std::to_string(parts) + " files, " + record::PartPath(path, 1) + " to " +
                                       record::PartPath(path, parts) + ".\n");
    }
}

// The count a part's size is held to (RecordingFile::SizeBound: what the
// file will take once more words are appended, but for its indexes' growth)
// is never below the file on the disk after they are appended and flushed,
// but for the 64 KiB a part keeps for those indexes: for appends cut anywhere
// against the chunks of /samples (a word past a chunk's end takes the whole
// 128 KiB of the next in an uncompressed file; a compressed chunk left part
// full is written again elsewhere), one or several between flushes,
// compressed or not, with the overview and without.
TEST(PartSize, CountIsNeverBelowTheFile)
{
    const std::vector<uint32_t> cuts = {65536, 16, 65520, 32, 65504, 5120, 5120, 60000, 1, 70000, 16, 131072, 8};
    const struct {
        const char* name;
        record::Compression compression;
        bool overview;
        size_t appendsPerFlush;
    } cases[] = {
        {"uncompressed", record::Compression::None, true, 1},
        {"uncompressed, three appends a flush", record::Compression::None, true, 3},
        {"uncompressed, no overview", record::Compression::None, false, 1},
        {"compressed", record::Compression::ShuffleDeflate, true, 1},
        {"compressed, three appends a flush", record::Compression::ShuffleDeflate, true, 3},
    };
    char folder[] = "/tmp/korvane-part-size-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto file = record::RecordingFile::Create(std::string(folder) + "/" + c.name + ".h5",
                                                  {"test", "", 0, ":1TO1:"}, c.compression,
                                                  record::Existing::Refuse, error, {}, c.overview);
        ASSERT_TRUE(file) << error;
        file->SetDurable(false);
        record::StreamInfo stream{62500, {}, {}, true, ":1TO1:"};
        ASSERT_TRUE(file->WriteStream(0, 0, stream, 0));
        ASSERT_TRUE(file->Flush());
        uint64_t number = 0, position = 0;
        for (size_t first = 0; first < cuts.size(); first += c.appendsPerFlush) {
            const size_t count = std::min(c.appendsPerFlush, cuts.size() - first);
            uint64_t words = 0;
            for (size_t k = 0; k < count; ++k)
                words += cuts[first + k];
            const uint64_t bound = file->SizeBound(words, count);
            for (size_t k = 0; k < count; ++k) {
                // Codes as the board's: a slow wave per position and noise.
                std::vector<uint16_t> block(cuts[first + k]);
                for (uint16_t& word : block) {
                    word = uint16_t(32768 + 20000 * std::sin(double(position / 16) * 1e-3 + double(position % 16)) +
                                    double(position * 2654435761u >> 24));
                    ++position;
                }
                record::BlockRow row{++number, 0, uint32_t(block.size()), 0, int64_t(number), 0};
                ASSERT_TRUE(file->Append({&row, 1}, block, {})) << file->Error();
            }
            ASSERT_TRUE(file->Flush()) << file->Error();
            // Within the 64 KiB the part's margin keeps for the indexes' growth.
            EXPECT_LE(file->SizeOnDisk(), bound + (64 << 10)) << "after " << first + count << " appends";
        }
        EXPECT_TRUE(file->Close()) << file->Error();
    }
    std::filesystem::remove_all(folder);
}

// A series is refused before the board is touched when one of its parts'
// names is taken, when its name leaves no room for the parts' numbers, and
// for a part's duration or size out of bounds.
TEST_F(LongRecordingTest, SeriesRefusedBeforeItStarts)
{
    const std::string taken = Path("taken.h5");
    std::ofstream(record::PartPath(taken, 12)) << "not ours";
    const std::string longName = Path(std::string(245, 'n') + ".h5");
    const struct {
        std::vector<std::string> arguments;
        std::string stderrText;
    } cases[] = {
        {{"--split-every", "2s", taken},
         "korvane-record: Cannot create " + record::PartPath(taken, 1) +
             ": taken_0012.h5 exists, and a part of this recording would have its name (--overwrite replaces it)\n"},
        {{"--split-every", "2s", longName},
         "korvane-record: Cannot create " + record::PartPath(longName, 1) +
             ": the name is too long for its parts' numbers (257 bytes with _99999999, the file system takes 255)\n"},
        {{"--split-every", "0.5s", taken},
         "korvane-record: --split-every: a part must last 1s or more, not '0.5s' (see korvane-record --help)\n"},
        {{"--split-every", "100kB", taken},
         "korvane-record: --split-every: a part must hold 1MiB or more, not '100kB' (see korvane-record --help)\n"},
        {{"--split-every", "10", taken},
         "korvane-record: --split-every: give a duration (2s, 10min, 1h) or a size (700MB, 1GiB), not '10' (see "
         "korvane-record --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stderrText);
        auto child = Launch(c.arguments);
        EXPECT_EQ(child->Wait(), 2);
        EXPECT_EQ(child->Stderr(), c.stderrText);
        EXPECT_EQ(TraceLines(), std::vector<std::string>{});
    }
    EXPECT_FALSE(std::filesystem::exists(record::PartPath(taken, 1)));
    EXPECT_FALSE(std::filesystem::exists(record::PartPath(longName, 1)));
    std::ifstream kept(record::PartPath(taken, 12));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not ours");
}

// A disk that fills during a series ends it with the reason: the parts
// before are complete, the last keeps what it flushed, and the series holds
// the board's words without a gap.
TEST_F(LongRecordingTest, FullDiskEndsTheSeriesKeepingItsParts)
{
    const std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    const std::string path = disk + "/full.h5";
    auto child = Launch({"--rate", "62500", "--seconds", "10", "--split-every", "1MiB", path});
    EXPECT_EQ(child->Wait(), 4);
    EXPECT_NE(child->Stderr().find(": No space left on device\n"), std::string::npos) << child->Stderr();
    uint32_t parts = 0;
    uint64_t wordsBefore = 0;
    uint64_t nextNumber = 1;
    for (uint32_t part = 1; std::filesystem::exists(record::PartPath(path, part)); ++part) {
        SCOPED_TRACE(part);
        parts = part;
        const recording_check::Recording recording = recording_check::Read(record::PartPath(path, part));
        ASSERT_EQ(recording.error, "");
        ASSERT_FALSE(recording.blocks.empty());
        EXPECT_EQ(recording.blocks.front().number, nextNumber);
        nextNumber = recording.blocks.back().number + 1;
        EXPECT_EQ(recording_check::CompareWithBoard(record::PartPath(path, part), wordsBefore).mismatch, "");
        wordsBefore += recording.sampleCount;
    }
    EXPECT_GE(parts, 2u);
    for (uint32_t part = 1; part < parts; ++part)
        EXPECT_EQ(recording_check::Read(record::PartPath(path, part)).numberAttributes.count("closed_cleanly"), 1u);
    EXPECT_EQ(child->Stdout().rfind("Recorded " + std::to_string(nextNumber - 1) + " blocks (" +
                                        std::to_string(wordsBefore) + " samples) to ",
                                    0),
              0u)
        << child->Stdout();
    umount2(disk.c_str(), MNT_DETACH);
}

// A part whose name was taken after the start ends the recording with the
// reason; the part before it is complete, and the blocks not written count
// as lost. A stream started in a part has its row there, and the part after
// starts with the running stream's row.
TEST_F(LongRecordingTest, PartNameTakenMeanwhileEndsTheRecording)
{
    MakeRecorder(FastOptions());
    const std::string path = Path("meanwhile.h5");
    // A part of about 76 blocks of 10,240 bytes (6 chunks of /samples).
    ASSERT_EQ(Recorder->Start(path, Info(), record::Existing::Refuse, {0, 1 << 20}), "");
    ASSERT_EQ(StartStream(62500, AllBipolar), 62500);
    Step(10);
    EndStream();
    StartStream(10000, LowBipolar);
    Step(120);
    WaitUntilWritten(130);
    std::ofstream(record::PartPath(path, 3)) << "not ours";
    Step(200);
    ASSERT_TRUE(WaitFor([&] { return Recorder->Status().state == record::RecorderState::Failed; }));
    EndStream();
    const record::RecorderStatus summary = Recorder->Stop();
    EXPECT_EQ(summary.error, "Cannot create " + record::PartPath(path, 3) + ": the file exists");
    EXPECT_EQ(summary.parts, 2u);
    EXPECT_EQ(summary.partPath, record::PartPath(path, 2));
    EXPECT_EQ(summary.blocks + summary.lost, 330u);

    const recording_check::Recording first = recording_check::Read(record::PartPath(path, 1));
    const recording_check::Recording second = recording_check::Read(record::PartPath(path, 2));
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(first.blocks.size() + second.blocks.size(), summary.blocks);
    EXPECT_EQ(first.numberAttributes.count("closed_cleanly"), 1u);
    EXPECT_EQ(second.numberAttributes.count("closed_cleanly"), 1u);
    ASSERT_EQ(first.streams.size(), 2u);
    EXPECT_EQ(first.streams[1].firstBlock, 10u);
    EXPECT_EQ(first.streams[0].stream, 0u);
    EXPECT_EQ(first.streams[1].stream, 1u);
    ASSERT_EQ(second.streams.size(), 1u);
    EXPECT_EQ(second.streams[0].firstBlock, 0u);
    EXPECT_EQ(second.streams[0].stream, 1u) << "the part after runs the second stream on";
    EXPECT_EQ(second.streams[0].rateHz, 10000);
    EXPECT_EQ(second.streams[0].ranges, first.streams[1].ranges);
    EXPECT_EQ(second.blocks.front().number, first.blocks.back().number + 1);
    std::ifstream kept(record::PartPath(path, 3));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not ours");
}

TEST(SeriesNames, PartsAndLimits)
{
    const struct {
        std::string path;
        uint64_t part;
        std::string expected;
    } names[] = {
        {"run.h5", 1, "run_0001.h5"},
        {"/data/run.h5", 9999, "/data/run_9999.h5"},
        {"/data/run.h5", 10000, "/data/run_10000.h5"},  // the counter widens
        {"run", 2, "run_0002"},
        {"run.hdf5", 3, "run.hdf5_0003"},
        {"dir.h5/.h5", 4, "dir.h5/.h5_0004"},  // ".h5" alone is a name, not an extension
    };
    for (const auto& n : names)
        EXPECT_EQ(record::PartPath(n.path, n.part), n.expected) << n.path;

    const struct {
        std::string text;
        int64_t nanoseconds;
        uint64_t bytes;
    } limits[] = {
        {"2s", 2'000'000'000, 0},         {"10min", 600'000'000'000, 0},
        {"1.5h", 5'400'000'000'000, 0},   {"1500ms", 1'500'000'000, 0},
        {"1GiB", 0, uint64_t(1) << 30},   {"700MB", 0, 700'000'000},
        {"1MiB", 0, 1 << 20},             {"2TiB", 0, uint64_t(2) << 40},
    };
    for (const auto& l : limits) {
        std::string problem;
        const auto split = record::ParseSplitEvery(l.text, problem);
        ASSERT_TRUE(split) << l.text << ": " << problem;
        EXPECT_EQ(split->nanoseconds, l.nanoseconds) << l.text;
        EXPECT_EQ(split->bytes, l.bytes) << l.text;
    }
    for (const std::string bad : {"", "s", "-2s", "0s", "2 s", "2sec", "1.2.3s", "2S", "999ms", "1000kB"}) {
        std::string problem;
        EXPECT_FALSE(record::ParseSplitEvery(bad, problem)) << bad;
        EXPECT_NE(problem, "") << bad;
    }
}

}  // namespace
