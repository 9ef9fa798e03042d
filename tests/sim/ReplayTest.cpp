// VELDOX_SIM_REPLAY: a recording made by record::Recorder, replayed as board
// 0 while being recorded again, gives the same file; recordings of both
// layouts replay at their rate and scan; the words join across the pieces
// read from the file and round its end; a large file is not read whole; a
// file that cannot be replayed is refused with one warning and the
// synthetic signals stay.
#include "SimTest.h"

#include "record/Recorder.h"

#include <hdf5.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <utility>

namespace simtest {
namespace {

// How the replay reads the file (sim/replay.h): pieces of this many words,
// this many of them ahead of the stream.
constexpr uint64_t kPiece = 65536;
constexpr uint64_t kReadAhead = 64;

constexpr uint32_t kBlockWords = 5120;

// Word p of a test recording: neighbours differ, so a word taken from the
// wrong place shows.
uint16_t PatternWord(uint64_t p) { return static_cast<uint16_t>((p * 0x9E3779B97F4A7C15ull) >> 48); }

// Words first .. first + count - 1 of a pattern recording of `size` words,
// starting over at its end.
std::vector<uint16_t> Pattern(uint64_t first, uint64_t count, uint64_t size)
{
    std::vector<uint16_t> words(count);
    for (uint64_t i = 0; i < count; ++i) words[i] = PatternWord((first + i) % size);
    return words;
}

std::vector<uint8_t> EightChannelScan()
{
    std::vector<uint8_t> config = PanelConfig();
    config[18] = 0x70;  // channels 0 to 7
    return config;
}

// The first row of /streams; a member left empty is not in the file.
struct StreamRow {
    std::optional<double> rateHz = 10000.0;
    std::optional<std::vector<uint8_t>> config = PanelConfig();
    std::optional<uint8_t> configKnown;  // a member of layout 2
};

// A recording as the recorder lays it out, written with HDF5 alone:
// /samples in chunks, shuffled and deflated, word p being PatternWord(p)
// within `written` (the other chunks are never written and read as 0),
// a /blocks row (its number uint32 in layout 1, uint64 in layout 2) and
// the /streams row.
struct Recording {
    uint64_t words = 3 * kBlockWords + 17;
    hsize_t chunkWords = 65536;
    std::vector<std::pair<uint64_t, uint64_t>> written;  // [from, to); empty: every word
    std::optional<StreamRow> stream = StreamRow{};       // none: no /streams
    uint32_t layout = 1;
};

// A compound row written as packed bytes, member by member.
class RowWriter {
public:
    void Add(const char* name, hid_t type, const void* value)
    {
        const size_t size = H5Tget_size(type);
        members_.push_back({name, H5Tcopy(type), bytes_.size()});
        bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    }
    void Write(hid_t file, const char* name)
    {
        const hid_t type = H5Tcreate(H5T_COMPOUND, bytes_.size());
        for (const Member& m : members_) H5Tinsert(type, m.name, m.offset, m.type);
        const hsize_t one = 1;
        const hid_t space = H5Screate_simple(1, &one, nullptr);
        const hid_t set = H5Dcreate2(file, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes_.data());
        H5Dclose(set);
        H5Sclose(space);
        H5Tclose(type);
        for (const Member& m : members_) H5Tclose(m.type);
    }

private:
    struct Member {
        const char* name;
        hid_t type;
        size_t offset;
    };
    std::vector<Member> members_;
    std::vector<uint8_t> bytes_;
};

void WriteRecording(const std::string& path, const Recording& r)
{
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    H5Pclose(access);
    ASSERT_GE(file, 0) << path;

    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t version = H5Acreate2(file, "layout_version", H5T_STD_U32LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(version, H5T_NATIVE_UINT32, &r.layout);
    H5Aclose(version);
    H5Sclose(scalar);

    const hsize_t size = r.words;
    const hsize_t unlimited = H5S_UNLIMITED;
    const hid_t space = H5Screate_simple(1, &size, &unlimited);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 1, &r.chunkWords);
    H5Pset_shuffle(create);
    H5Pset_deflate(create, 1);
    const hid_t samples = H5Dcreate2(file, "samples", H5T_STD_U16LE, space, H5P_DEFAULT, create, H5P_DEFAULT);
    std::vector<std::pair<uint64_t, uint64_t>> written = r.written;
    if (written.empty()) written.push_back({0, r.words});
    for (const auto& [from, to] : written) {
        const std::vector<uint16_t> words = Pattern(from, to - from, r.words);
        const hsize_t first = from;
        const hsize_t count = to - from;
        const hid_t memory = H5Screate_simple(1, &count, nullptr);
        H5Sselect_hyperslab(space, H5S_SELECT_SET, &first, nullptr, &count, nullptr);
        EXPECT_GE(H5Dwrite(samples, H5T_NATIVE_UINT16, memory, space, H5P_DEFAULT, words.data()), 0);
        H5Sclose(memory);
    }
    H5Dclose(samples);
    H5Pclose(create);
    H5Sclose(space);

    RowWriter block;
    const uint64_t number = 1;
    const uint64_t firstSample = 0;
    const uint32_t blockWords = static_cast<uint32_t>(std::min<uint64_t>(r.words, kBlockWords));
    block.Add("number", r.layout >= 2 ? H5T_STD_U64LE : H5T_STD_U32LE, &number);  // little-endian: the low half first
    block.Add("first_sample", H5T_STD_U64LE, &firstSample);
    block.Add("samples", H5T_STD_U32LE, &blockWords);
    block.Write(file, "blocks");

    if (r.stream) {
        RowWriter row;
        const uint64_t firstBlock = 0;
        row.Add("first_block", H5T_STD_U64LE, &firstBlock);
        if (r.stream->rateHz) row.Add("rate_hz", H5T_IEEE_F64LE, &*r.stream->rateHz);
        if (r.stream->config) {
            const hsize_t bytes = r.stream->config->size();
            const hid_t array = H5Tarray_create2(H5T_STD_U8LE, 1, &bytes);
            row.Add("config", array, r.stream->config->data());
            H5Tclose(array);
        }
        if (r.stream->configKnown) row.Add("config_known", H5T_STD_U8LE, &*r.stream->configKnown);
        row.Write(file, "streams");
    }
    H5Fclose(file);
}

// A file whose /samples is `values`, of `fileType` in the file, with `dims`.
template <class T>
void WriteSamplesOnly(const std::string& path, hid_t fileType, hid_t memoryType, const std::vector<T>& values,
                      std::vector<hsize_t> dims)
{
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    const hid_t set = H5Dcreate2(file, "samples", fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (!values.empty()) H5Dwrite(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(set);
    H5Sclose(space);
    H5Fclose(file);
}

std::vector<uint16_t> FileSamples(const std::string& path)
{
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, "/samples", H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    std::vector<uint16_t> words(static_cast<size_t>(H5Sget_simple_extent_npoints(space)));
    H5Dread(set, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, words.data());
    H5Sclose(space);
    H5Dclose(set);
    H5Fclose(file);
    return words;
}

// Resident memory of this process, bytes.
int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Compares every delivered word with the pattern recording of `size` words.
struct PatternCheck {
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t firstWrong = std::numeric_limits<uint64_t>::max();
};
PatternCheck check;

uint32_t CheckingCallback(void* block, uint32_t bytes, uint32_t)
{
    const auto* words = static_cast<const uint16_t*>(block);
    for (uint32_t i = 0; i < bytes / 2; ++i, ++check.position) {
        if (words[i] != PatternWord(check.position % check.size) && check.firstWrong == UINT64_MAX)
            check.firstWrong = check.position;
    }
    return 0;
}

class ReplayTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        char pattern[] = "/tmp/veldox-replay-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        synthetic_ = veldox_sim::SynthesizeBlock(0, 0, 256);
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Loads VELDOX_SIM_REPLAY=path as the library does, on a thread of its
    // own so that a load that blocks fails the test instead of hanging it;
    // returns what the load wrote to stderr.
    std::string Load(const std::string& path)
    {
        setenv("VELDOX_SIM_REPLAY", path.c_str(), 1);
        const StderrCapture capture;
        auto reset = std::async(std::launch::async, [] { veldox_sim::Reset(); });
        if (reset.wait_for(10s) != std::future_status::ready) {
            // An open waiting for a FIFO's writer: be that writer, then fail.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            reset.wait();
            ADD_FAILURE() << "loading " << path << " did not return within 10 s";
        }
        return capture.Text();
    }

    std::string dir_;
    std::vector<uint16_t> synthetic_;
};

// ---- what replays ---------------------------------------------------------------------------------

// Offers each block to a recorder as it arrives, so that the recorder's
// writer thread writes HDF5 while the replay's reader reads it.
struct LiveRecording {
    record::Recorder* recorder = nullptr;
    uint32_t number = 0;
    std::vector<uint16_t> words;
};
LiveRecording live;

uint32_t LiveRecordingCallback(void* block, uint32_t bytes, uint32_t)
{
    live.recorder->OfferBlock(block, bytes, ++live.number);
    const auto* words = static_cast<const uint16_t*>(block);
    live.words.insert(live.words.end(), words, words + bytes / 2);
    return 0;
}

// Streams `blocks` blocks from board 0 on the virtual clock at `hz`,
// recording them to `path` meanwhile; returns the words delivered, and the
// rate the start call wrote back in `hz`.
std::vector<uint16_t> RecordStream(const std::string& path, double& hz, uint32_t blocks)
{
    veldox_sim::UseVirtualClock(true);
    record::Recorder recorder;
    live = LiveRecording{};
    live.recorder = &recorder;
    record::StreamInfo stream;
    stream.rateHz = hz;
    const std::vector<uint8_t> config = PanelConfig();
    std::copy(config.begin(), config.end(), stream.config.begin());
    recorder.BeginStream(stream);
    EXPECT_EQ(recorder.Start(path, record::FileInfo{}), "");
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, kBlockWords * 2, 128, 0, LiveRecordingCallback, &hz), 0u);
    recorder.StreamStarted(hz);
    EXPECT_EQ(veldox_sim::StepBlocks(0, blocks), blocks);
    uint32_t status = 1;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(recorder.Stop().lost, 0u);
    return std::move(live.words);
}

TEST_F(ReplayTest, RecordingOfAReplayEqualsTheRecording)
{
    constexpr uint32_t kBlocks = 40;  // more than a piece, so the replay reads while the recorder writes
    std::vector<uint8_t> config = PanelConfig();
    uint32_t configSize = static_cast<uint32_t>(config.size());
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &configSize), 0u);
    double recordedHz = 3000.0;  // becomes 10 MHz / 3333, not the rate the replay asks for
    const std::vector<uint16_t> original = RecordStream(Path("first.h5"), recordedHz, kBlocks);
    ASSERT_EQ(FileSamples(Path("first.h5")), original);

    EXPECT_EQ(Load(Path("first.h5")), "");
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, kBlockWords),
              std::vector<uint16_t>(original.begin(), original.begin() + kBlockWords));
    double replayHz = 10000.0;
    const std::vector<uint16_t> replayed = RecordStream(Path("second.h5"), replayHz, kBlocks);
    EXPECT_EQ(replayHz, recordedHz) << "the replay runs at the recorded rate";
    EXPECT_EQ(FileSamples(Path("second.h5")), original);
    EXPECT_EQ(replayed, original);
    EXPECT_NE(veldox_sim::SynthesizeBlock(1, 0, 16), std::vector<uint16_t>(original.begin(), original.begin() + 16))
        << "only board 0 replays";
}

// Both layouts of /streams, read by member name: the recorded rate, and the
// channels per tick of the recorded configuration, or of the power-on one
// when the row says the configuration was not known. The row's scan is of 8
// channels; the power-on scan of 16 makes a block in half the time.
struct LayoutRow {
    const char* name;
    uint32_t layout;
    std::optional<uint8_t> configKnown;
    uint32_t channelsPerTick;
};
constexpr LayoutRow kLayoutRows[] = {
    {"Layout1", 1, std::nullopt, 8},
    {"Layout2ConfigKnown", 2, 1, 8},
    {"Layout2ConfigNotKnown", 2, 0, 16},
};

void PrintTo(const LayoutRow& row, std::ostream* out) { *out << row.name; }

class ReplayLayoutTest : public ReplayTest, public ::testing::WithParamInterface<LayoutRow> {};

TEST_P(ReplayLayoutTest, ReplaysAtTheRecordedRateAndScan)
{
    const LayoutRow& row = GetParam();
    Recording recording;
    recording.layout = row.layout;
    recording.stream->rateHz = 3000.0;
    recording.stream->config = EightChannelScan();
    recording.stream->configKnown = row.configKnown;
    WriteRecording(Path("run.h5"), recording);
    ASSERT_EQ(Load(Path("run.h5")), "");

    veldox_sim::UseVirtualClock(true);
    SinkFor(0).Clear();
    double hz = 10000.0;
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, kBlockWords * 2, 128, 0, RecordingCallback, &hz), 0u);
    EXPECT_EQ(hz, 10'000'000.0 / 3333) << "the recorded rate, as the board makes it";
    // Two blocks' time at 16 channels a tick: two blocks at 16, one at 8.
    const auto twoBlocksAt16 = std::chrono::nanoseconds(2 * kBlockWords / 16 * 3333 * 100);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, twoBlocksAt16), row.channelsPerTick / 8);
    uint32_t status = 1;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    std::vector<uint16_t> words;
    for (const std::vector<uint8_t>& block : SinkFor(0).Blocks()) {
        const std::vector<uint16_t> w = Words(block);
        words.insert(words.end(), w.begin(), w.end());
    }
    EXPECT_EQ(words, Pattern(0, words.size(), recording.words));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplayLayoutTest, ::testing::ValuesIn(kLayoutRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, WordsJoinAcrossPiecesAndChunksAndStartOverAtTheEnd)
{
    // More pieces than are read ahead, so pieces are dropped and read
    // again on the second time round; chunks and pieces cut each other.
    Recording recording;
    recording.words = (kReadAhead + 6) * kPiece + 1234;
    recording.chunkWords = 10'000;
    WriteRecording(Path("long.h5"), recording);
    ASSERT_EQ(Load(Path("long.h5")), "");
    EXPECT_EQ(veldox_sim::ReplayWordsRead(), kPiece) << "the load reads the first piece only";

    veldox_sim::UseVirtualClock(true);
    check = PatternCheck{recording.words};
    double hz = 10000.0;
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, kBlockWords * 2, 128, 0, CheckingCallback, &hz), 0u);
    const uint32_t blocks = static_cast<uint32_t>(2 * recording.words / kBlockWords + 1);
    EXPECT_EQ(veldox_sim::StepBlocks(0, blocks), blocks);
    uint32_t status = 1;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(check.position, uint64_t{blocks} * kBlockWords);
    EXPECT_EQ(check.firstWrong, UINT64_MAX) << "first wrong word at " << check.firstWrong;

    for (const uint64_t seam : {kPiece, 2 * kPiece, uint64_t{30'000}, recording.words}) {
        EXPECT_EQ(veldox_sim::SynthesizeBlock(0, seam - 3, 6), Pattern(seam - 3, 6, recording.words)) << seam;
    }
}

TEST_F(ReplayTest, ALargeRecordingIsReadAsItPlaysNotWholeAtLoad)
{
    // 4 GiB of words in a file of a few kilobytes: only the first and the
    // last chunk were ever written, the others read as 0.
    Recording recording;
    recording.words = uint64_t{1} << 31;
    recording.written = {{0, kPiece}, {recording.words - kPiece, recording.words}};
    WriteRecording(Path("large.h5"), recording);
    ASSERT_LT(std::filesystem::file_size(Path("large.h5")), 1u << 20);

    const int64_t residentBefore = ResidentBytes();
    ASSERT_EQ(Load(Path("large.h5")), "");
    EXPECT_EQ(veldox_sim::ReplayWordsRead(), kPiece);
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, recording.words - 3, 6), Pattern(recording.words - 3, 6, recording.words));
    // The read-ahead from there is a window of pieces, never the file
    // (whenever the reader is looked at).
    EXPECT_LE(veldox_sim::ReplayWordsRead(), (kReadAhead + 2) * kPiece);
    EXPECT_LT(ResidentBytes() - residentBefore, int64_t{64} << 20);
}

TEST_F(ReplayTest, APieceThatCannotBeReadEndsTheStreamAsAnUnplugAndIsReportedOnce)
{
    // One chunk a piece; the chunk of a piece beyond the first read-ahead
    // is overwritten, so the load does not see it and the stream reaches it.
    Recording recording;
    recording.words = (kReadAhead + 6) * kPiece;
    recording.chunkWords = kPiece;
    WriteRecording(Path("damaged.h5"), recording);
    constexpr uint64_t kDamagedPiece = kReadAhead + 4;
    {
        const hid_t file = H5Fopen(Path("damaged.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t set = H5Dopen2(file, "/samples", H5P_DEFAULT);
        const hsize_t offset = kDamagedPiece * kPiece;
        unsigned filters = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        ASSERT_GE(H5Dget_chunk_info_by_coord(set, &offset, &filters, &address, &size), 0);
        H5Dclose(set);
        H5Fclose(file);
        const std::vector<char> garbage(size, '\xFF');
        const int fd = ::open(Path("damaged.h5").c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(address)),
                  static_cast<ssize_t>(garbage.size()));
        ::close(fd);
    }
    ASSERT_EQ(Load(Path("damaged.h5")), "");

    veldox_sim::UseVirtualClock(true);
    check = PatternCheck{recording.words};
    std::string warnings;
    {
        const StderrCapture capture;
        double hz = 10000.0;
        ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, kBlockWords * 2, 128, 0, CheckingCallback, &hz), 0u);
        EXPECT_EQ(veldox_sim::StepBlocks(0, 2000), kDamagedPiece * kPiece / kBlockWords)
            << "every block before the one that reaches the damaged piece";
        EXPECT_EQ(veldox_sim::SynthesizeBlock(0, kDamagedPiece * kPiece, 16), std::vector<uint16_t>());
        warnings = capture.Text();
    }
    EXPECT_EQ(check.firstWrong, UINT64_MAX) << "first wrong word at " << check.firstWrong;
    const std::string start = "libveldox (simulated): VELDOX_SIM_REPLAY=\"" + Path("damaged.h5") +
                              "\" cannot be read from word " + std::to_string(kDamagedPiece * kPiece) + " on (";
    const std::string end = "); the stream that reaches it ends as if the board were pulled out\n";
    EXPECT_EQ(warnings.rfind(start, 0), 0u) << warnings;
    EXPECT_TRUE(warnings.size() > end.size() && warnings.compare(warnings.size() - end.size(), end.size(), end) == 0)
        << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 1167u);
    EXPECT_EQ(status, 1167u);
}

// ---- what is refused ------------------------------------------------------------------------------

struct RefusalRow {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string reason;  // what follows "is " in the warning
};

Recording WithStream(std::function<void(StreamRow&)> change)
{
    Recording recording;
    change(*recording.stream);
    return recording;
}

std::function<void(const std::string&)> Writes(Recording recording)
{
    return [recording](const std::string& path) { WriteRecording(path, recording); };
}

const RefusalRow kRefusalRows[] = {
    {"Missing", [](const std::string&) {}, "not readable (No such file or directory)"},
    {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     "a FIFO, not a regular file"},
    {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
     "a folder, not a regular file"},
    {"Text", [](const std::string& path) { std::ofstream(path) << "not a recording\n"; },
     "not a readable HDF5 file"},
    {"NoSamples",
     [](const std::string& path) { H5Fclose(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT)); },
     "a file without /samples"},
    {"Float64Samples",
     [](const std::string& path) {
         WriteSamplesOnly<double>(path, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {1.5, std::nan(""), 1e9}, {3});
     },
     "a file whose /samples holds 64-bit floats, not little-endian 16-bit unsigned words"},
    {"Int16Samples",
     [](const std::string& path) { WriteSamplesOnly<int16_t>(path, H5T_STD_I16LE, H5T_NATIVE_INT16, {-1, 5}, {2}); },
     "a file whose /samples holds 16-bit signed integers, not little-endian 16-bit unsigned words"},
    {"Int32Samples",
     [](const std::string& path) {
         WriteSamplesOnly<int32_t>(path, H5T_STD_I32LE, H5T_NATIVE_INT32, {-1, 70000}, {2});
     },
     "a file whose /samples holds 32-bit signed integers, not little-endian 16-bit unsigned words"},
    {"Uint8Samples",
     [](const std::string& path) { WriteSamplesOnly<uint8_t>(path, H5T_STD_U8LE, H5T_NATIVE_UINT8, {1, 2}, {2}); },
     "a file whose /samples holds 8-bit unsigned integers, not little-endian 16-bit unsigned words"},
    {"BigEndianSamples",
     [](const std::string& path) {
         WriteSamplesOnly<uint16_t>(path, H5T_STD_U16BE, H5T_NATIVE_UINT16, {1, 2}, {2});
     },
     "a file whose /samples holds big-endian 16-bit unsigned integers, not little-endian 16-bit unsigned words"},
    {"TwoDimensionalSamples",
     [](const std::string& path) {
         WriteSamplesOnly<uint16_t>(path, H5T_STD_U16LE, H5T_NATIVE_UINT16, std::vector<uint16_t>(64, 7), {4, 16});
     },
     "a file whose /samples has 2 dimensions, not 1"},
    {"EmptySamples",
     [](const std::string& path) { WriteSamplesOnly<uint16_t>(path, H5T_STD_U16LE, H5T_NATIVE_UINT16, {}, {0}); },
     "a recording without samples"},
    {"StreamWithoutRate", Writes(WithStream([](StreamRow& row) { row.rateHz.reset(); })),
     "a recording whose /streams has no rate_hz"},
    {"StreamWithoutConfig", Writes(WithStream([](StreamRow& row) { row.config.reset(); })),
     "a recording whose /streams has no config"},
    {"ConfigTheBoardRefuses",
     Writes(WithStream([](StreamRow& row) { (*row.config)[0] = 7; })),
     "a recording whose first stream's config is not one the board takes"},
    {"RateInfinite", Writes(WithStream([](StreamRow& row) { row.rateHz = INFINITY; })),
     "a recording at inf Hz, not a rate the board can clock"},
    {"RateNegative", Writes(WithStream([](StreamRow& row) { row.rateHz = -1.0; })),
     "a recording at -1 Hz, not a rate the board can clock"},
    {"Rate1e12", Writes(WithStream([](StreamRow& row) { row.rateHz = 1e12; })),
     "a recording at 1e+12 Hz with 16 channels per tick, more than the board's 1,000,000 samples a second"},
    {"Rate63000Scanning16", Writes(WithStream([](StreamRow& row) { row.rateHz = 63000.0; })),
     "a recording at 63000 Hz with 16 channels per tick, more than the board's 1,000,000 samples a second"},
    {"Rate1eMinus300", Writes(WithStream([](StreamRow& row) { row.rateHz = 1e-300; })),
     "a recording at 1e-300 Hz, slower than the board's slowest clock of 0.0023283064370807974 Hz"},
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class ReplayRefusalTest : public ReplayTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(ReplayRefusalTest, OneWarningAndTheSyntheticSignals)
{
    const RefusalRow& row = GetParam();
    const std::string path = Path(row.name);
    row.make(path);
    EXPECT_EQ(Load(path), "libveldox (simulated): VELDOX_SIM_REPLAY=\"" + path + "\" is " + row.reason +
                              "; using the synthetic signals\n");
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 256), synthetic_);
    veldox_sim::UseVirtualClock(true);
    double hz = 10000.0;
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, kBlockWords * 2, 128, 0, RecordingCallback, &hz), 0u);
    EXPECT_EQ(hz, 10000.0) << "the rate the start call asked for";
    uint32_t status = 1;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplayRefusalTest, ::testing::ValuesIn(kRefusalRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
