// korvane-export on small recordings written with record::RecordingFile, so
// that every word, range, rate, loss and pause is the test's choice: the
// values and times against the conversion, the cuts by time and channel,
// the refusals and a full disk.
#include "ChildProcess.h"
#include "RecordingCheck.h"
#include "record/RecordingFile.h"
#include "record/Series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <thread>

namespace {

constexpr std::array<uint8_t, 21> LowBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0};
constexpr std::array<uint8_t, 21> AllBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0};
// Channel 0 alone, unipolar.
constexpr std::array<uint8_t, 21> ChannelZero = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x11, 0xF0, 0, 0};

double Bipolar(uint16_t code) { return code / 3276.8 - 10.0; }
double Unipolar(uint16_t code) { return code / 6553.6; }

struct Block {
    std::vector<uint16_t> words;
    uint32_t lostBefore = 0;
    int64_t arrivalNs = 0;
};
struct Stream {
    double rate;
    std::array<uint8_t, 21> config;
    bool configKnown;
    std::vector<Block> blocks;
};

// Words that differ from block to block and cover both ends of the codes.
std::vector<uint16_t> Words(size_t count, uint32_t seed)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; ++i)
        words[i] = uint16_t((i + seed) * 40503u);
    words[0] = 0;
    words[count - 1] = 65535;
    return words;
}

struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream stream(line);
    for (std::string cell; std::getline(stream, cell, ',');)
        cells.push_back(cell);
    if (!line.empty() && line.back() == ',')
        cells.emplace_back();
    return cells;
}

class KorvaneExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-export-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }

    // Writes the streams to `name` (a part of a series when `series` names one).
    std::string Write(const std::string& name, const std::vector<Stream>& streams,
                      const record::SeriesPlace& series = {})
    {
        const std::string path = Path(name);
        std::string error;
        auto file = record::RecordingFile::Create(path, {"test", "", 0, ":1TO1:"}, record::Compression::None,
                                                  record::Existing::Refuse, error, series);
        EXPECT_TRUE(file) << error;
        uint64_t block = 0, number = 0;
        for (size_t s = 0; s < streams.size(); ++s) {
            record::StreamInfo info{streams[s].rate, streams[s].config, {}, streams[s].configKnown, ":1TO1:"};
            std::copy_n(streams[s].config.begin(), 16, info.ranges.begin());
            EXPECT_TRUE(file->WriteStream(s, block, info, s)) << file->Error();
            for (const Block& b : streams[s].blocks) {
                number += 1 + b.lostBefore;
                record::BlockRow row{number, 0, uint32_t(b.words.size()), b.lostBefore, b.arrivalNs, 0};
                EXPECT_TRUE(file->Append({&row, 1}, b.words, {})) << file->Error();
                ++block;
            }
        }
        EXPECT_TRUE(file->Close()) << file->Error();
        return path;
    }

    // Runs korvane-export; its exit status, stdout in `out`, stderr in `err`.
    int Run(std::vector<std::string> arguments, std::string* err = nullptr, std::string* out = nullptr)
    {
        arguments.insert(arguments.begin(), KORVANE_EXPORT_PROGRAM);
        ChildProcess child(arguments, {}, Path("korvane-export"));
        const int status = child.Wait();
        if (err)
            *err = child.Stderr();
        if (out)
            *out = child.Stdout();
        return status;
    }

    static Csv Read(const std::string& path)
    {
        Csv csv;
        std::ifstream file(path);
        std::string line;
        if (std::getline(file, line))
            csv.header = Split(line);
        while (std::getline(file, line))
            csv.rows.push_back(Split(line));
        return csv;
    }

    std::string Dir;
};

// Every word comes out as the conversion of its channel's range gives it,
// read back to the same double; a row per tick at the stream's rate, also
// across a block whose word count is no whole number of ticks.
TEST_F(KorvaneExportTest, ValuesAndTimesFollowTheConversion)
{
    std::vector<uint16_t> all = Words(16 * 6, 7);
    const std::vector<uint16_t> first(all.begin(), all.begin() + 40), second(all.begin() + 40, all.end());
    const std::string in = Write("run.h5", {{1000, LowBipolar, true, {{first}, {second}}}});
    std::string out;
    ASSERT_EQ(Run({in, Path("run.csv")}, nullptr, &out), 0);
    EXPECT_EQ(out, "Exported 6 rows to " + Path("run.csv") + ".\n");

    const Csv csv = Read(Path("run.csv"));
    std::vector<std::string> header{"time_s"};
    for (int channel = 0; channel < 16; ++channel)
        header.push_back("ch" + std::to_string(channel) + (channel < 8 ? "_bipolar_V" : "_unipolar_V"));
    EXPECT_EQ(csv.header, header);
    ASSERT_EQ(csv.rows.size(), 6u);
    for (size_t tick = 0; tick < 6; ++tick) {
        ASSERT_EQ(csv.rows[tick].size(), 17u);
        EXPECT_EQ(std::stod(csv.rows[tick][0]), tick / 1000.0);
        for (size_t channel = 0; channel < 16; ++channel) {
            const uint16_t code = all[tick * 16 + channel];
            EXPECT_EQ(std::stod(csv.rows[tick][channel + 1]), channel < 8 ? Bipolar(code) : Unipolar(code))
                << "tick " << tick << " channel " << channel << " code " << code;
        }
    }
    EXPECT_EQ(csv.rows[0][1], "-10");  // code 0, bipolar
    EXPECT_EQ(csv.rows[5][16], "9.999847412109375");  // code 65535, unipolar
}

// Lost blocks and the pause between two streams move time on: the rows jump
// rather than run on. A stream of unknown configuration gives codes in
// columns of their own; a scan of channel 0 alone fills only its column.
TEST_F(KorvaneExportTest, LossesAndPausesShowAsTimeJumps)
{
    const std::vector<uint16_t> a1 = Words(32, 1), a2 = Words(32, 2), b = Words(32, 3), c = Words(4, 4);
    const std::string in = Write("gaps.h5", {{1000, AllBipolar, true, {{a1, 0, 1'000'000'000}, {a2, 3, 0}}},
                                             {2000, AllBipolar, false, {{b, 0, 11'000'000'000}}},
                                             {100, ChannelZero, true, {{c, 0, 21'000'000'000}}}});
    ASSERT_EQ(Run({in, Path("gaps.csv")}), 0);
    const Csv csv = Read(Path("gaps.csv"));
    ASSERT_GE(csv.header.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(csv.header.begin(), csv.header.begin() + 5),
              (std::vector<std::string>{"time_s", "ch0_bipolar_V", "ch0_unipolar_V", "ch0_code", "ch1_bipolar_V"}));
    EXPECT_EQ(csv.header.back(), "ch15_code");
    EXPECT_EQ(csv.header.size(), 1u + 16 * 2 + 1);

    // Each stream starts where its first block's arrival puts it, counted
    // back by the block's ticks, from the first stream's start (0.998 s).
    const double streamB = (11.0 - 2 / 2000.0) - (1.0 - 2 / 1000.0);
    const double streamC = (21.0 - 4 / 100.0) - (1.0 - 2 / 1000.0);
    const struct {
        double time;
        const std::vector<uint16_t>* words;
        size_t first;  // the tick's first word
        char kind;     // 'b' bipolar, 'u' channel 0 unipolar, 'c' codes
    } expected[] = {
        {0.000, &a1, 0, 'b'},       {0.001, &a1, 16, 'b'},       {0.008, &a2, 0, 'b'}, {0.009, &a2, 16, 'b'},
        {streamB, &b, 0, 'c'},      {streamB + 0.0005, &b, 16, 'c'},
        {streamC, &c, 0, 'u'},      {streamC + 0.01, &c, 1, 'u'}, {streamC + 0.02, &c, 2, 'u'},
        {streamC + 0.03, &c, 3, 'u'},
    };
    ASSERT_EQ(csv.rows.size(), std::size(expected));
    for (size_t r = 0; r < csv.rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const auto& row = csv.rows[r];
        const auto& e = expected[r];
        ASSERT_EQ(row.size(), csv.header.size());
        EXPECT_NEAR(std::stod(row[0]), e.time, 1e-9);
        for (size_t column = 1; column < row.size(); ++column) {
            const std::string& name = csv.header[column];
            const size_t channel = std::stoul(name.substr(2));
            const bool filled = (e.kind == 'b' && name.ends_with("_bipolar_V")) ||
                                (e.kind == 'c' && name.ends_with("_code")) ||
                                (e.kind == 'u' && name == "ch0_unipolar_V");
            if (!filled) {
                EXPECT_EQ(row[column], "") << name;
                continue;
            }
            const uint16_t code = (*e.words)[e.first + channel];
            if (e.kind == 'b')
                EXPECT_EQ(std::stod(row[column]), Bipolar(code)) << name;
            else if (e.kind == 'c')
                EXPECT_EQ(row[column], std::to_string(code)) << name;
            else
                EXPECT_EQ(std::stod(row[column]), Unipolar(code)) << name;
        }
    }
}

// --from and --to keep the rows from..to (to excluded), --channels the
// columns listed, in channel order.
TEST_F(KorvaneExportTest, CutsByTimeAndChannel)
{
    const std::vector<uint16_t> words = Words(16 * 10, 9);
    const std::string in = Write("run.h5", {{1000, AllBipolar, true, {{words}}}});
    const struct {
        std::vector<std::string> options;
        std::vector<size_t> ticks;
        std::vector<size_t> channels;
    } cases[] = {
        {{"--from", "0.003", "--to", "0.006"}, {3, 4, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {{"--channels", "0,3,5-7"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 3, 5, 6, 7}},
        {{"--channels=15", "--to=0.002"}, {0, 1}, {15}},
        {{"--from", "0.0085", "--channels", "7-7,2"}, {9}, {2, 7}},
        {{"--from", "5"}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const std::string out = Path("cut.csv");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--overwrite", in, out});
        ASSERT_EQ(Run(arguments), 0);
        const Csv csv = Read(out);
        std::vector<std::string> header{"time_s"};
        for (size_t channel : c.channels)
            header.push_back("ch" + std::to_string(channel) + "_bipolar_V");
        EXPECT_EQ(csv.header, header);
        ASSERT_EQ(csv.rows.size(), c.ticks.size());
        for (size_t r = 0; r < c.ticks.size(); ++r) {
            EXPECT_EQ(std::stod(csv.rows[r][0]), c.ticks[r] / 1000.0);
            for (size_t k = 0; k < c.channels.size(); ++k)
                EXPECT_EQ(std::stod(csv.rows[r][k + 1]), Bipolar(words[c.ticks[r] * 16 + c.channels[k]]));
        }
    }
}

// Bad usage (status 1), an input that is no recording or an output refused
// (2): a message with the reason, and no file made or changed.
TEST_F(KorvaneExportTest, Refusals)
{
    const std::string in = Write("run.h5", {{1000, AllBipolar, true, {{Words(32, 1)}}}});
    std::ofstream(Path("text.h5")) << "not HDF5";
    std::ofstream(Path("existing.csv")) << "keep me";
    const std::string out = Path("out.csv");
    ASSERT_EQ(RunCommand("h5copy -i " + in + " -o " + Path("tables.h5") + " -s /blocks -d /blocks").status, 0);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{}, 1, "IN.h5 and OUT.csv must be given (see korvane-export --help)"},
        {{in, out, "more.csv"}, 1, "one input and one output only (see korvane-export --help)"},
        {{"--channels", "16", in, out}, 1,
         "--channels must list channels 0 to 15 as 0,3,5-7, not '16' (see korvane-export --help)"},
        {{"--channels", "5-3", in, out}, 1,
         "--channels must list channels 0 to 15 as 0,3,5-7, not '5-3' (see korvane-export --help)"},
        {{"--from", "soon", in, out}, 1, "--from must be a number of seconds, not 'soon' (see korvane-export --help)"},
        {{"--from", "2", "--to", "1", in, out}, 1, "--to must be later than --from (see korvane-export --help)"},
        {{"--frobnicate", in, out}, 1, "unknown option '--frobnicate' (see korvane-export --help)"},
        {{"--to"}, 1, "missing value after '--to' (see korvane-export --help)"},
        {{Path("missing.h5"), out}, 2, "Cannot read " + Path("missing.h5") + ": No such file or directory"},
        {{Path("text.h5"), out}, 2, "Cannot read " + Path("text.h5") + ": not a recording: not an HDF5 file"},
        {{Path("tables.h5"), out}, 2, "Cannot read " + Path("tables.h5") + ": not a recording: it has no /samples"},
        {{in, Path("existing.csv")}, 2, "Cannot create " + Path("existing.csv") + ": "},
        {{in, Path("no/such/out.csv")}, 2, "Cannot create " + Path("no/such/out.csv") + ": No such file or directory"},
        {{in, Dir}, 2, "Cannot create " + Dir + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string err, stdoutText;
        EXPECT_EQ(Run(c.arguments, &err, &stdoutText), c.status);
        EXPECT_EQ(err.rfind("korvane-export: " + c.message, 0), 0u) << err;
        EXPECT_EQ(stdoutText, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::ifstream existing(Path("existing.csv"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(existing), {}), "keep me");
    // Every temporary file went again.
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".korvane-partial-", 0), std::string::npos) << entry.path();

    ASSERT_EQ(Run({"--overwrite", in, Path("existing.csv")}), 0);
    EXPECT_EQ(Read(Path("existing.csv")).rows.size(), 2u);
}

// A disk that fills, under a CSV export and an HDF5 copy alike: status 4
// with the system's reason, and neither a partial file nor a temporary one
// left; a file --overwrite would have replaced stays as it was.
TEST_F(KorvaneExportTest, FullDisk)
{
    const std::string in = Write("big.h5", {{1000, AllBipolar, true, {{Words(16 * 20000, 5)}}}});
    for (const std::string extension : {".csv", ".h5"}) {
        SCOPED_TRACE(extension);
        const std::string disk = Path("disk" + extension);
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
        std::ofstream(disk + "/old" + extension) << "old";
        for (const std::string& name : {"new" + extension, "old" + extension}) {
            SCOPED_TRACE(name);
            std::string err;
            EXPECT_EQ(Run({"--overwrite", in, disk + "/" + name}, &err), 4);
            EXPECT_EQ(err, "korvane-export: Cannot write " + disk + "/" + name + ": No space left on device\n");
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(disk))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"old" + extension});
        std::ifstream old(disk + "/old" + extension);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
        umount2(disk.c_str(), MNT_DETACH);
    }
}

// SIGINT stops the export between blocks: the temporary file goes, the
// name stays free, and the process ends by the signal.
TEST_F(KorvaneExportTest, SignalLeavesNoFile)
{
    const std::string in = Write("long.h5", {{1000, AllBipolar, true, {{Words(size_t(1) << 23, 3)}}}});
    const std::string out = Path("long.csv");
    ChildProcess child({KORVANE_EXPORT_PROGRAM, in, out}, {}, Path("korvane-export"));
    auto partial = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            if (entry.path().filename().string().rfind(".korvane-partial-", 0) == 0)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!partial() && child.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 128 + SIGINT);
    EXPECT_EQ(child.Stderr(), "korvane-export: interrupted; " + out + " was not written\n");
    EXPECT_FALSE(partial());
    EXPECT_FALSE(std::filesystem::exists(out));
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The files an export reads are never its output, by any name, with or
// without --overwrite: the input, the same file through another path or a
// hard link, another part of the input's series. Refused before anything is
// written, with one line naming both; the file's bytes stay as they were.
TEST_F(KorvaneExportTest, RefusesItsInputAsOutput)
{
    const std::vector<Stream> streams = {{1000, AllBipolar, true, {{Words(32, 1)}}}};
    const std::string in = Write("run.h5", streams);
    const std::string id = record::NewSeriesId();
    std::vector<std::string> parts;
    for (uint32_t part = 1; part <= 3; ++part)
        parts.push_back(Write(record::PartPath("split.h5", part), streams, {id, part}));
    std::filesystem::create_hard_link(in, Path("link.csv"));
    std::filesystem::create_hard_link(parts[2], Path("part3-link.h5"));
    const struct {
        std::string input, output;
        std::string message;  // after "korvane-export: Cannot create <output>: "
        std::string file;     // the file that must stay as it was
    } cases[] = {
        {in, in, "it is the input file " + in, in},
        {in, Dir + "/./run.h5", "it is the input file " + in, in},
        {in, Path("link.csv"), "it is the input file " + in, in},
        {Path("link.csv"), in, "it is the input file " + Path("link.csv"), in},
        {parts[1], parts[2], "it is " + parts[2] + ", a part of the input's series", parts[2]},
        {parts[0], Path("part3-link.h5"), "it is " + parts[2] + ", a part of the input's series", parts[2]},
    };
    for (const auto& c : cases) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(c.input + " -> " + c.output + (overwrite ? " --overwrite" : ""));
            const std::string before = Contents(c.file);
            std::vector<std::string> arguments = {c.input, c.output};
            if (overwrite)
                arguments.insert(arguments.begin(), "--overwrite");
            std::string err, out;
            EXPECT_EQ(Run(arguments, &err, &out), 2);
            EXPECT_EQ(err, "korvane-export: Cannot create " + c.output + ": " + c.message + "\n");
            EXPECT_EQ(out, "");
            EXPECT_TRUE(Contents(c.file) == before) << "the file changed";
            for (const auto& entry : std::filesystem::directory_iterator(Dir))
                EXPECT_NE(entry.path().filename().string().rfind(".korvane-partial-", 0), 0u) << entry.path();
        }
    }
}

// One recording made twice by korvane-record, once split into parts: any
// part of the series exports as the unsplit recording does, to CSV (time
// runs on across the seams) and to HDF5 (the same blocks and words).
TEST_F(KorvaneExportTest, SeriesExportsAsTheUnsplitRecording)
{
    const std::vector<std::string> options = {"--rate", "62500", "--block-bytes", "10240", "--blocks", "400"};
    auto record = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KORVANE_RECORD_PROGRAM);
        arguments.insert(arguments.begin() + 1, options.begin(), options.end());
        return std::make_unique<ChildProcess>(arguments, std::vector<std::string>{}, Path("korvane-record"));
    };
    auto whole = record({Path("whole.h5")});
    auto split = record({"--split-every", "1MiB", Path("split.h5")});
    ASSERT_EQ(whole->Wait(), 0) << whole->Stderr();
    ASSERT_EQ(split->Wait(), 0) << split->Stderr();
    ASSERT_TRUE(std::filesystem::exists(record::PartPath(Path("split.h5"), 3)));
    const std::string part2 = record::PartPath(Path("split.h5"), 2);

    std::string err;
    ASSERT_EQ(Run({Path("whole.h5"), Path("whole.csv")}), 0);
    ASSERT_EQ(Run({part2, Path("split.csv")}, &err), 0);
    EXPECT_EQ(err.rfind("korvane-export: " + part2 + " is part 2 of a series: exporting its parts 1 to ", 0), 0u)
        << err;
    const std::string csv = Contents(Path("whole.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 400 * 5120 / 16);
    EXPECT_TRUE(csv == Contents(Path("split.csv")));

    ASSERT_EQ(Run({"--from", "0.5", "--to", "1.5", Path("whole.h5"), Path("whole-span.h5")}), 0);
    ASSERT_EQ(Run({"--from", "0.5", "--to", "1.5", part2, Path("split-span.h5")}), 0);
    const recording_check::Recording a = recording_check::Read(Path("whole-span.h5"));
    const recording_check::Recording b = recording_check::Read(Path("split-span.h5"));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    // Whole blocks of 320 ticks (5.12 ms): the one holding 0.5 s to the one holding 1.5 s.
    EXPECT_EQ(a.blocks.front().number, 98u);
    EXPECT_EQ(a.blocks.back().number, 293u);
    for (size_t i = 0; i < a.blocks.size(); ++i)
        EXPECT_EQ(a.blocks[i].number, b.blocks[i].number);
    EXPECT_EQ(b.streams.size(), 1u);
    EXPECT_EQ(b.textAttributes.count("series_id"), 0u);
    EXPECT_EQ(recording_check::ReadSamples(Path("whole-span.h5"), 0, a.sampleCount),
              recording_check::ReadSamples(Path("split-span.h5"), 0, b.sampleCount));

    // A part gone from the folder is never skipped silently.
    std::filesystem::rename(record::PartPath(Path("split.h5"), 1), Path("moved.h5"));
    ASSERT_EQ(Run({record::PartPath(Path("split.h5"), 3), Path("rest.csv")}, &err), 0);
    EXPECT_NE(err.find("korvane-export: warning: " + record::PartPath(Path("split.h5"), 1) +
                       " is missing: the recording is read from the first part there is\n"),
              std::string::npos)
        << err;
}

// OUT.h5: the whole blocks that hold samples of the span, their rows as
// recorded, a /streams row for each of their streams; refusals leave the
// target as it was and no file behind.
TEST_F(KorvaneExportTest, HdfCopyOfASpan)
{
    const std::vector<uint16_t> a1 = Words(32, 1), a2 = Words(32, 2), b = Words(32, 3);
    const std::string in = Write("gaps.h5", {{1000, AllBipolar, true, {{a1, 0, 1'000'000'000}, {a2, 3, 0}}},
                                             {2000, LowBipolar, false, {{b, 0, 11'000'000'000}}}});
    std::string out;
    ASSERT_EQ(Run({"--from", "0.0085", "--to", "10.5", in, Path("span.h5")}, nullptr, &out), 0);
    EXPECT_EQ(out, "Exported 2 blocks (64 samples) to " + Path("span.h5") + ".\n");
    const recording_check::Recording copy = recording_check::Read(Path("span.h5"));
    ASSERT_EQ(copy.error, "");
    ASSERT_EQ(copy.blocks.size(), 2u);
    EXPECT_EQ(copy.blocks[0].number, 5u);
    EXPECT_EQ(copy.blocks[0].lostBefore, 3u);
    EXPECT_EQ(copy.blocks[1].number, 6u);
    EXPECT_EQ(copy.blocks[1].monotonicNs, 11'000'000'000);
    EXPECT_EQ(copy.blocks[1].firstSample, 32u);
    ASSERT_EQ(copy.streams.size(), 2u);
    EXPECT_EQ(copy.streams[0].firstBlock, 0u);
    EXPECT_EQ(copy.streams[0].rateHz, 1000);
    EXPECT_EQ(copy.streams[1].firstBlock, 1u);
    EXPECT_EQ(copy.streams[1].configKnown, 0u);
    EXPECT_EQ(copy.streams[1].config, LowBipolar);
    EXPECT_EQ(copy.streams[1].Calibration(), ":1TO1:");
    EXPECT_EQ(copy.numberAttributes.at("closed_cleanly"), 1u);
    std::vector<uint16_t> words = a2;
    words.insert(words.end(), b.begin(), b.end());
    EXPECT_EQ(recording_check::ReadSamples(Path("span.h5"), 0, 64), words);

    std::ofstream(Path("existing.h5")) << "keep me";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } refused[] = {
        {{in, Path("existing.h5")}, 2, "Cannot create " + Path("existing.h5") + ": "},
        {{"--from", "5", "--to", "6", in, Path("none.h5")}, 2,
         "Cannot create " + Path("none.h5") + ": the span holds no samples"},
        {{"--channels", "0", in, Path("none.h5")}, 1, "--channels applies to CSV only"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string err;
        EXPECT_EQ(Run(c.arguments, &err), c.status);
        EXPECT_EQ(err.rfind("korvane-export: " + c.message, 0), 0u) << err;
    }
    EXPECT_EQ(Contents(Path("existing.h5")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(Path("none.h5")));
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".korvane-partial-", 0), std::string::npos) << entry.path();
    ASSERT_EQ(Run({"--overwrite", in, Path("existing.h5")}), 0);
    EXPECT_EQ(recording_check::Read(Path("existing.h5")).blocks.size(), 3u);
}

}  // namespace
