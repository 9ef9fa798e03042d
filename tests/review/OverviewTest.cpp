// Columns from the overview against the samples, and the overview built
// into the cache for a file that has none.
#include "ReviewFixture.h"
#include "record/Overview.h"
#include "platform/Hdf5Support.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace review_test {
namespace {

constexpr double Forever = std::numeric_limits<double>::infinity();

struct Envelope {
    double low = Forever, high = -Forever;
    bool Empty() const { return low > high; }
};

Envelope Exact(const std::vector<double>& seconds, const std::vector<double>& values, double from, double to)
{
    Envelope envelope;
    const auto first = std::lower_bound(seconds.begin(), seconds.end(), from);
    for (auto it = first; it != seconds.end() && *it < to; ++it) {
        const double value = values[size_t(it - seconds.begin())];
        envelope.low = std::min(envelope.low, value);
        envelope.high = std::max(envelope.high, value);
    }
    return envelope;
}

std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

size_t CacheFiles(const std::string& dir)
{
    std::error_code ignored;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/cache/korvane/overview", ignored)) {
        EXPECT_EQ(entry.path().extension(), ".h5") << entry.path();  // no temporary file stays
        ++count;
    }
    return count;
}

using OverviewTest = ReviewTest;

// A column drawn from overview rows holds the samples of its own times give
// or take a row at each edge (at most a quarter of a column): never less
// than the samples well inside it, never more than those just around it.
// Where its edges fall on rows, it is exactly its samples.
TEST_F(OverviewTest, ColumnsFromRowsHoldTheirSamples)
{
    const std::string path = Write("two.h5", TwoStreamsWithALoss(24));
    auto view = OpenView(path);
    ASSERT_TRUE(view);
    std::string error;
    ASSERT_TRUE(view->BuildOverview({}, error)) << error;
    ASSERT_TRUE(view->HasOverview());
    const double end = view->EndSeconds(), tick = 1 / Rate;
    for (int channel : {0, 5, 8, 15}) {
        std::vector<double> seconds, values;
        view->Samples(channel, -Forever, Forever, 10'000'000, seconds, values);
        for (size_t columns : {size_t(3), size_t(7), size_t(16)}) {
            for (double from : {0.0, -0.037, 0.2}) {
                const double width = (end - from) / double(columns);
                const double edge = width / 4 + tick;
                std::vector<review::Column> out(columns);
                view->Columns(channel, from, width, out);
                for (size_t k = 0; k < columns; ++k) {
                    const double t0 = from + double(k) * width, t1 = t0 + width;
                    const Envelope inner = Exact(seconds, values, t0 + edge, t1 - edge);
                    const Envelope outer = Exact(seconds, values, t0 - edge, t1 + edge);
                    SCOPED_TRACE("channel " + std::to_string(channel) + ", column " + std::to_string(k) + " of " +
                                 std::to_string(columns) + " from " + std::to_string(from));
                    if (outer.Empty()) {
                        EXPECT_TRUE(out[k].empty);
                    }
                    if (!inner.Empty()) {
                        ASSERT_FALSE(out[k].empty);
                        EXPECT_LE(out[k].low, inner.low);
                        EXPECT_GE(out[k].high, inner.high);
                    }
                    if (!out[k].empty) {
                        EXPECT_GE(out[k].low, outer.low);
                        EXPECT_LE(out[k].high, outer.high);
                    }
                }
            }
        }
        // Columns of 512 ticks (8,192 words, rows of level 0) from the start:
        // each is exactly its samples up to the lost block.
        std::vector<review::Column> out(7);
        view->Columns(channel, 0, 512 * tick, out);
        for (size_t k = 0; k < out.size(); ++k) {
            const Envelope expected = Exact(seconds, values, double(k) * (512 * tick), double(k + 1) * (512 * tick));
            EXPECT_EQ(out[k].low, expected.low) << "column " << k;
            EXPECT_EQ(out[k].high, expected.high) << "column " << k;
        }
    }
    // A column in the pause between the streams is empty.
    const review::Gap& pause = view->Gaps().back();
    std::vector<review::Column> inside(1);
    view->Columns(3, pause.fromSeconds + 0.001, pause.toSeconds - pause.fromSeconds - 0.002, inside);
    EXPECT_TRUE(inside[0].empty);
}

// A file of layout 1, in HDF5's oldest format, gets its overview built into
// the cache named by the file's identity; the file stays byte for byte as it
// was, and the next open finds the cache.
TEST_F(OverviewTest, LayoutOneFileGetsACachedOverview)
{
    const std::string path = Path("old.h5");
    const std::string command = std::string("/usr/bin/python3 '") + KORVANE_REVIEW_TEST_SOURCE +
                                "/write_layout1.py' '" + path + "' 64";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string before = Bytes(path);
    auto view = OpenView(path);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->HasOverview());
    EXPECT_FALSE(view->StillWritten());
    ASSERT_EQ(view->Segments().size(), 1u);
    EXPECT_EQ(view->EndSeconds(), 64 * 320 / Rate);
    std::vector<review::Column> fromSamples(10), fromRows(10);
    const double width = 2048 / Rate;  // 32,768 words: rows of level 1
    view->Columns(2, 0, width, fromSamples);

    std::vector<uint64_t> reported;
    std::string error;
    ASSERT_TRUE(view->BuildOverview(
        [&](uint64_t done, uint64_t total) {
            reported.push_back(done);
            return done <= total;
        },
        error))
        << error;
    EXPECT_EQ(reported.back(), 64u * 5120);
    EXPECT_TRUE(view->HasOverview());
    EXPECT_EQ(CacheFiles(Dir), 1u);
    EXPECT_EQ(Bytes(path), before);
    view->Columns(2, 0, width, fromRows);
    for (size_t k = 0; k < fromRows.size(); ++k) {
        EXPECT_EQ(fromRows[k].low, fromSamples[k].low) << k;
        EXPECT_EQ(fromRows[k].high, fromSamples[k].high) << k;
    }
    auto again = OpenView(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->HasOverview());

    // A file with overview rows of its own needs no cache, and its rows
    // give the same columns.
    const std::string own = Path("own.h5");
    ASSERT_EQ(std::system((command.substr(0, command.find(" '" + path)) + " '" + own + "' 64 overview").c_str()), 0);
    auto withRows = OpenView(own);
    ASSERT_TRUE(withRows);
    EXPECT_TRUE(withRows->HasOverview());
    std::vector<review::Column> fromOwnRows(10);
    withRows->Columns(2, 0, width, fromOwnRows);
    for (size_t k = 0; k < fromOwnRows.size(); ++k) {
        EXPECT_EQ(fromOwnRows[k].low, fromSamples[k].low) << k;
        EXPECT_EQ(fromOwnRows[k].high, fromSamples[k].high) << k;
    }
    EXPECT_EQ(CacheFiles(Dir), 1u);

    // Stopped by its progress callback: no cache file, nothing else left.
    auto other = OpenView(Write("other.h5", TwoStreamsWithALoss(8)));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->BuildOverview([](uint64_t, uint64_t) { return false; }, error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(other->HasOverview());
    EXPECT_EQ(CacheFiles(Dir), 1u);
}

// HDF5 objects open in the process: files, datasets, groups, types,
// attributes.
ssize_t OpenHdf5Objects() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); }

// Bytes in use on the file system of `path`.
uint64_t UsedBytes(const std::string& path)
{
    struct statvfs disk {};
    EXPECT_EQ(statvfs(path.c_str(), &disk), 0);
    return uint64_t(disk.f_blocks - disk.f_bfree) * disk.f_frsize;
}

// A cache on a disk too small for the overview, of a different size each
// time (no room at all, room for a file but not for its rows, nearly
// enough): the build fails with the disk's reason, leaves no file of its
// own in the cache folder and nothing of HDF5 open, and a child process
// that makes the same build exits cleanly. (A cache file whose close failed
// stayed open, and HDF5 crashed in H5F__close_cb when it closed it again at
// the program's exit.) With room enough it is built, and the disk holds the
// cache file and no more.
TEST_F(OverviewTest, FullCacheDiskLeavesNothingOpen)
{
    // 8 M words: an overview of about 700 KB.
    std::vector<Stream> streams = {{Rate, AllBipolar, true, Blocks(1600, 5120, 1'000'000'000, 39'062'500, 7)}};
    const std::string path = Write("large.h5", streams);
    const std::string disk = Path("cache");
    const ssize_t atStart = OpenHdf5Objects();
    for (const char* size : {"4k", "48k", "400k", "980k", "2m"}) {
        SCOPED_TRACE(size);
        const bool room = size == std::string("2m");
        std::filesystem::create_directories(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
        // Unmounted however the iteration ends, before the next or TearDown.
        const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
            &disk, [](const std::string* at) { umount2(at->c_str(), MNT_DETACH); });
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // exit, not _exit: HDF5 closes what is still open at the exit.
            std::string error;
            auto view = review::RecordingView::Open(path, error);
            const bool built = view && view->BuildOverview({}, error);
            view.reset();
            std::exit(built == room ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
        EXPECT_EQ(CacheFiles(Dir), room ? 1u : 0u);
        std::filesystem::remove_all(disk + "/korvane");

        {
            auto view = OpenView(path);
            ASSERT_TRUE(view);
            const ssize_t before = OpenHdf5Objects();
            std::string error;
            EXPECT_EQ(view->BuildOverview({}, error), room) << error;
            if (!room) {
                EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
            }
            EXPECT_EQ(view->HasOverview(), room);
            // The view holds the cache file it built open.
            EXPECT_EQ(OpenHdf5Objects(), before + (room ? 1 + record::OverviewLevels : 0)) << "objects left open";
            EXPECT_EQ(CacheFiles(Dir), room ? 1u : 0u);
            if (room) {
                // The room taken ahead and not used went back.
                const std::string folder = disk + "/korvane/overview";
                uint64_t bytes = 0;
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    bytes += (entry.file_size() + 4095) / 4096 * 4096;
                EXPECT_LE(UsedBytes(folder), bytes + 8192);
            }
        }
        EXPECT_EQ(OpenHdf5Objects(), atStart);
    }
}

}  // namespace
}  // namespace review_test

namespace review_test {
namespace {

// The overview rows a recording carries, written as the recorder writes
// them, give the columns that rows built into the cache give.
TEST_F(OverviewTest, TheRecordingsOwnRowsGiveTheCachesColumns)
{
    auto own = OpenView(Write("own.h5", TwoStreamsWithALoss(24), true));
    ASSERT_TRUE(own);
    if (!own->HasOverview())
        GTEST_SKIP() << "this build's recorder writes no overview rows";
    auto cached = OpenView(Write("cached.h5", TwoStreamsWithALoss(24)));
    ASSERT_TRUE(cached);
    std::string error;
    ASSERT_TRUE(cached->BuildOverview({}, error)) << error;
    for (size_t columns : {size_t(5), size_t(19), size_t(400)}) {
        const double width = own->EndSeconds() / double(columns);
        std::vector<review::Column> a(columns), b(columns);
        for (int channel : {0, 8, 15}) {
            own->Columns(channel, 0, width, a);
            cached->Columns(channel, 0, width, b);
            for (size_t k = 0; k < columns; ++k) {
                EXPECT_EQ(a[k].empty, b[k].empty) << k;
                EXPECT_EQ(a[k].low, b[k].low) << k;
                EXPECT_EQ(a[k].high, b[k].high) << k;
            }
        }
    }
}

// The levels of an overview file (a recording's own, or a cache file): per
// level its shape, its chunks and its rows; and the group's attributes.
struct Levels {
    std::vector<uint32_t> attributes;
    std::vector<std::vector<hsize_t>> shapes, chunks;
    std::vector<std::vector<uint16_t>> rows;
};

Levels ReadLevels(const std::string& path)
{
    Levels levels;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0) << path;
    const hid_t group = H5Gopen2(file, "overview", H5P_DEFAULT);
    EXPECT_GE(group, 0) << path;
    for (const char* name : {"positions", "base_words", "factor", "levels"})
        levels.attributes.push_back(hdf5::NumberAttribute(group, name));
    H5Gclose(group);
    for (int level = 0; level < record::OverviewLevels; ++level) {
        const hid_t dataset = H5Dopen2(file, record::OverviewDataset(level).c_str(), H5P_DEFAULT);
        EXPECT_GE(dataset, 0) << path << " level " << level;
        const hid_t space = H5Dget_space(dataset);
        std::vector<hsize_t> shape(3), chunk(3);
        H5Sget_simple_extent_dims(space, shape.data(), nullptr);
        const hid_t create = H5Dget_create_plist(dataset);
        H5Pget_chunk(create, 3, chunk.data());
        H5Pclose(create);
        std::vector<uint16_t> rows(size_t(shape[0] * shape[1] * shape[2]));
        if (!rows.empty()) {
            EXPECT_GE(H5Dread(dataset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()), 0);
        }
        H5Sclose(space);
        H5Dclose(dataset);
        levels.shapes.push_back(shape);
        levels.chunks.push_back(chunk);
        levels.rows.push_back(std::move(rows));
    }
    H5Fclose(file);
    return levels;
}

// The cache's overview is the recorder's, made by the same code: the same
// attributes, level datasets, chunks and rows as the overview a recording
// carries, though the recorder took the words block by block and the cache
// takes them a million at a time, over several writes.
TEST_F(OverviewTest, TheCacheIsTheRecordersOverview)
{
    // 8.7 M words, rows up to level 5.
    const auto streams = TwoStreamsWithALoss(850);
    const Levels own = ReadLevels(Write("own.h5", streams, true));
    if (own.rows[0].empty())
        GTEST_SKIP() << "this build's recorder writes no overview rows";
    auto cached = OpenView(Write("cached.h5", streams));
    ASSERT_TRUE(cached);
    std::string error;
    ASSERT_TRUE(cached->BuildOverview({}, error)) << error;
    cached.reset();  // its reader holds the cache file open with a close degree of its own
    std::string cacheFile;
    for (const auto& entry : std::filesystem::directory_iterator(Dir + "/cache/korvane/overview"))
        cacheFile = entry.path();
    ASSERT_EQ(CacheFiles(Dir), 1u);
    const Levels cache = ReadLevels(cacheFile);
    EXPECT_EQ(cache.attributes, own.attributes);
    EXPECT_EQ(cache.attributes, (std::vector<uint32_t>{16, 64, 4, 9}));
    for (int level = 0; level < record::OverviewLevels; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(cache.shapes[size_t(level)], own.shapes[size_t(level)]);
        EXPECT_EQ(cache.shapes[size_t(level)][0], 2 * 850 * 5120 / record::OverviewRowWords(level));
        EXPECT_EQ(cache.chunks[size_t(level)], own.chunks[size_t(level)]);
        EXPECT_TRUE(cache.rows[size_t(level)] == own.rows[size_t(level)]);
    }
}

}  // namespace
}  // namespace review_test
