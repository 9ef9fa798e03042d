// A recording read while another process writes it: Refresh takes in the
// blocks and streams added since, and the clean end.
#include "ReviewFixture.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace review_test {
namespace {

// A writer in a child process that goes one step further each time the
// test asks: blocks of a first stream, then more with a lost block, then a
// second stream, then the clean end.
class Writer {
public:
    explicit Writer(const std::string& path)
    {
        if (pipe(toChild_) != 0 || pipe(fromChild_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild_[1]);
            close(fromChild_[0]);
            _exit(Run(path));
        }
        close(toChild_[0]);
        close(fromChild_[1]);
    }
    ~Writer()
    {
        close(toChild_[1]);
        close(fromChild_[0]);
        int status = 0;
        if (pid_ > 0)
            waitpid(pid_, &status, 0);
    }
    // Lets the child take its next step and waits until it is flushed.
    bool Step()
    {
        char go = 1, done = 0;
        return write(toChild_[1], &go, 1) == 1 && read(fromChild_[0], &done, 1) == 1 && done == 1;
    }

private:
    int Run(const std::string& path)
    {
        std::string error;
        auto file = record::RecordingFile::Create(path, {"test", "", 0, ":1TO1:"}, record::Compression::None,
                                                  record::Existing::Refuse, error);
        if (!file)
            return 1;
        const std::vector<Stream> streams = TwoStreamsWithALoss(8);
        uint64_t number = 0, block = 0;
        auto append = [&](const Stream& stream, size_t from, size_t to) {
            for (size_t b = from; b < to; ++b) {
                number += 1 + stream.blocks[b].lostBefore;
                record::BlockRow row{number, 0, uint32_t(stream.blocks[b].words.size()), stream.blocks[b].lostBefore,
                                     stream.blocks[b].arrivalNs, 0};
                if (!file->Append({&row, 1}, stream.blocks[b].words, {}))
                    return false;
                ++block;
            }
            return file->Flush();
        };
        auto info = [](const Stream& stream) {
            record::StreamInfo info{stream.rate, stream.config, {}, stream.configKnown, ":1TO1:"};
            std::copy_n(stream.config.begin(), 16, info.ranges.begin());
            return info;
        };
        char go = 0, done = 1;
        // Step 1: four blocks; 2: the other four, the first after a lost
        // block; 3: the second stream; 4: the clean end.
        bool ok = read(toChild_[0], &go, 1) == 1 && file->WriteStream(0, 0, info(streams[0]), 0) &&
                  append(streams[0], 0, 4) && write(fromChild_[1], &done, 1) == 1;
        ok = ok && read(toChild_[0], &go, 1) == 1 && append(streams[0], 4, 8) && write(fromChild_[1], &done, 1) == 1;
        ok = ok && read(toChild_[0], &go, 1) == 1 && file->WriteStream(1, block, info(streams[1]), 1) &&
             append(streams[1], 0, 8) && write(fromChild_[1], &done, 1) == 1;
        ok = ok && read(toChild_[0], &go, 1) == 1 && file->Close() && write(fromChild_[1], &done, 1) == 1;
        return ok ? 0 : 1;
    }

    pid_t pid_ = -1;
    int toChild_[2] = {-1, -1}, fromChild_[2] = {-1, -1};
};

using RefreshTest = ReviewTest;

TEST_F(RefreshTest, TakesInWhatAGrowingFileAdds)
{
    const std::string path = Path("growing.h5");
    Writer writer(path);
    ASSERT_TRUE(writer.Step());
    auto view = OpenView(path);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->StillWritten());
    ASSERT_EQ(view->Segments().size(), 1u);
    EXPECT_EQ(view->EndSeconds(), 4 * 320 / Rate);
    EXPECT_FALSE(view->Refresh());

    ASSERT_TRUE(writer.Step());
    EXPECT_TRUE(view->Refresh());
    ASSERT_EQ(view->Segments().size(), 2u);  // after the lost block
    EXPECT_EQ(view->LostBlocks(), 1u);
    EXPECT_EQ(view->EndSeconds(), 9 * 320 / Rate);
    std::vector<review::Column> last(1);
    view->Columns(0, view->EndSeconds() - 0.01, 0.01, last);
    EXPECT_FALSE(last[0].empty);

    ASSERT_TRUE(writer.Step());
    EXPECT_TRUE(view->Refresh());
    ASSERT_EQ(view->Segments().size(), 3u);
    EXPECT_EQ(view->Segments()[2].stream, 1u);
    EXPECT_EQ(view->Segments()[2].layout.ranges[8], device::Range::Unipolar);
    EXPECT_TRUE(view->StillWritten());

    ASSERT_TRUE(writer.Step());
    view->Refresh();
    EXPECT_FALSE(view->StillWritten());
}

// The overview cache never serves a file that took another's place: the
// recording rewritten in place (same inode), to the same size, with its
// modification time put back, gets no overview built for the old one.
TEST_F(RefreshTest, CachedOverviewIsNotTheRewrittenFilesOwn)
{
    const std::string path = Write("run.h5", TwoStreamsWithALoss(8));
    std::string error;
    {
        auto view = OpenView(path);
        ASSERT_TRUE(view);
        ASSERT_FALSE(view->HasOverview());
        ASSERT_TRUE(view->BuildOverview({}, error)) << error;
        ASSERT_TRUE(OpenView(path)->HasOverview()) << "the cache serves the file it was built for";
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The same shape, other words and later arrivals: the same size.
    std::vector<Stream> other = TwoStreamsWithALoss(8);
    for (Stream& stream : other)
        for (Block& block : stream.blocks) {
            block.arrivalNs += 1'000'000;
            for (uint16_t& word : block.words)
                word = uint16_t(word ^ 0x5555);
        }
    const std::string replacement = Write("replacement.h5", other);
    std::ifstream in(replacement, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), uint64_t(before.st_size));
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(OpenView(path)->HasOverview());
}

}  // namespace
}  // namespace review_test
