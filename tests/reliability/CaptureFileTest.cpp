// "End Sequence" writing the capture log to Log.txt in the current folder:
// where the file cannot be written the clock is still stopped, the error box
// names the folder and the reason, and the old file stays as it was; a
// symbolic link named Log.txt is never followed; a new file's mode follows
// the umask and an old file's is kept.
#include "support/FormFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

using Lines = std::vector<std::string>;

constexpr qint64 DumpBytes = 1135957;

// A file held open, closed (and so unlocked) at the end of its scope.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// The current folder and a second one elsewhere, for links to point into;
// the file that stands for another program's lock.
struct Folders {
    QString here;
    QString elsewhere;
    OpenFile& lockedFile;
};

struct FileCase {
    const char* name;
    std::function<void(const Folders&)> prepare;
    bool written;
    // Why the file could not be written.
    const char* reason;
    // What must hold of the folders afterwards.
    std::function<void(const Folders&)> check;
};

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

const FileCase FileCases[] = {
    {"WritableFolder", [](const Folders&) {}, true, "",
     [](const Folders& f) { EXPECT_EQ(QFileInfo(f.here + "/Log.txt").size(), DumpBytes); }},
    {"LongerFileIsTruncated", [](const Folders& f) { Write(f.here + "/Log.txt", QByteArray(2000000, 'x')); }, true, "",
     [](const Folders& f) { EXPECT_EQ(QFileInfo(f.here + "/Log.txt").size(), DumpBytes); }},
    {"FolderRemoved", [](const Folders& f) { ASSERT_TRUE(QDir().rmdir(f.here)); }, false, "No such file or directory",
     [](const Folders& f) { EXPECT_FALSE(QFileInfo::exists(f.here)); }},
    {"LogTxtIsAFolder", [](const Folders& f) { ASSERT_TRUE(QDir(f.here).mkdir("Log.txt")); }, false, "Is a directory",
     [](const Folders& f) { EXPECT_TRUE(QFileInfo(f.here + "/Log.txt").isDir()); }},
    // Held open and locked while End Sequence runs, as another program would.
    {"LogTxtLockedByAnother",
     [](const Folders& f) {
         f.lockedFile.fd = ::open((f.here + "/Log.txt").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0644);
         ASSERT_GE(f.lockedFile.fd, 0);
         ASSERT_EQ(::write(f.lockedFile.fd, "theirs", 6), 6);
         ASSERT_EQ(::flock(f.lockedFile.fd, LOCK_EX), 0);
     },
     false, "Resource temporarily unavailable",
     [](const Folders& f) { EXPECT_EQ(Read(f.here + "/Log.txt"), "theirs"); }},
    {"LinkToAFileElsewhere",
     [](const Folders& f) {
         Write(f.elsewhere + "/notes.txt", "keep me");
         ASSERT_TRUE(QFile::link(f.elsewhere + "/notes.txt", f.here + "/Log.txt"));
     },
     false, "it is a symbolic link",
     [](const Folders& f) {
         EXPECT_EQ(Read(f.elsewhere + "/notes.txt"), "keep me");
         EXPECT_TRUE(QFileInfo(f.here + "/Log.txt").isSymLink());
     }},
    {"LinkToNoFileYet",
     [](const Folders& f) { ASSERT_TRUE(QFile::link(f.elsewhere + "/new.txt", f.here + "/Log.txt")); }, false,
     "it is a symbolic link", [](const Folders& f) { EXPECT_FALSE(QFileInfo::exists(f.elsewhere + "/new.txt")); }},
};

void PrintTo(const FileCase& fileCase, std::ostream* out) { *out << fileCase.name; }

class CaptureFileTest : public FormFixture, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(here_.isValid() && elsewhere_.isValid());
        ASSERT_TRUE(inHere_.Entered());
    }

    Folders folders() { return {here_.path(), elsewhere_.path(), lockedFile_}; }

    // Arms the capture log and lets it take a drawn block.
    void FillCaptureLog()
    {
        Form->Capture.ArmCaptureLogClick();
        const uint16_t words[] = {0x0001, 0x8000, 0xFFFF};
        BlockCallback(const_cast<uint16_t*>(words), sizeof words, 0);
        DeliverMessages();
        ASSERT_EQ(Form->Capture.CaptureState, CaptureLog::Ready);
    }

private:
    // Destroyed in reverse: the lock goes, the old folder is current again,
    // then the folders are removed.
    QTemporaryDir here_;
    QTemporaryDir elsewhere_;
    WorkingFolderScope inHere_{here_.path()};
    OpenFile lockedFile_;
};

TEST_P(CaptureFileTest, EndSequenceWritesLogTxtOrStopsBeforeStopClock)
{
    const FileCase& fileCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(FillCaptureLog());
    ASSERT_NO_FATAL_FAILURE(fileCase.prepare(folders()));
    const int before = Form->LogList->count();
    veldox_sim::ClearTrace();

    Form->EndButton->click();  // as the user clicks it: an error goes to the error box

    const Lines log = Log(before);
    if (fileCase.written) {
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(log, (Lines{"Ending...", "Ended.", "Log Dumped (Your Fault)", "Clock 0...", "Clock set."}));
        EXPECT_EQ(Calls(), (Lines{"ADC_BulkContinuousEnd(0, &) = 0", "CTR_StartOutputFreq(0, 0, 0) = 0"}));
    } else {
        // The clock is stopped first; then the box names the folder and why.
        ASSERT_EQ(Shown().size(), 1u);
        const std::string& shown = Shown()[0];
        EXPECT_EQ(shown.rfind("Cannot create file Log.txt in " + folders().here.toStdString(), 0), 0u) << shown;
        EXPECT_TRUE(QString::fromStdString(shown).endsWith(QString(": ") + fileCase.reason + ".")) << shown;
        EXPECT_EQ(log, (Lines{"Ending...", "Ended.", "Clock 0...", "Clock set."}));
        EXPECT_EQ(Calls(), (Lines{"ADC_BulkContinuousEnd(0, &) = 0", "CTR_StartOutputFreq(0, 0, 0) = 0"}));
    }
    fileCase.check(folders());
    EXPECT_EQ(Form->Capture.CaptureState, CaptureLog::Ready);
}

// A file system too small for the dump: the error names the reason, the
// previous Log.txt is left whole and no partial file stays behind.
TEST_F(CaptureFileTest, AFullDiskKeepsThePreviousLogTxt)
{
    QTemporaryDir small;
    ASSERT_TRUE(small.isValid());
    if (::mount("tmpfs", small.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&small] { ::umount(small.path().toLocal8Bit().constData()); });
    ASSERT_NO_FATAL_FAILURE(Write(small.path() + "/Log.txt", "the previous capture"));
    // Left before the unmount, which a current folder inside would block.
    const WorkingFolderScope inSmall(small.path());
    ASSERT_TRUE(inSmall.Entered());
    ASSERT_NO_FATAL_FAILURE(FillCaptureLog());

    Form->EndButton->click();

    EXPECT_EQ(Shown(), Lines{"Cannot write file Log.txt in " + small.path().toStdString() + ": No space left on device."});
    EXPECT_EQ(Log().back(), "Clock set.");
    EXPECT_EQ(Read(small.path() + "/Log.txt"), "the previous capture");
    EXPECT_EQ(QDir(small.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Log.txt"});
}

// Log.txt's permissions are the user's: a new file gets 0666 less the umask,
// as any program's new file does, and a file that is there keeps its mode.
TEST(CaptureFileModeTest, ANewFileFollowsTheUmaskAnOldOneKeepsItsMode)
{
    struct ModeCase {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    } const cases[] = {
        {"new, umask 077", 077, std::nullopt, 0600},
        {"new, umask 022", 022, std::nullopt, 0644},
        {"new, umask 002", 002, std::nullopt, 0664},
        {"0600, umask 022", 022, 0600, 0600},
        {"0640, umask 077", 077, 0640, 0640},
        {"0444, umask 022", 022, 0444, 0444},
    };
    const mode_t userUmask = ::umask(022);
    const auto restore = qScopeGuard([userUmask] { ::umask(userUmask); });
    for (const ModeCase& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const std::string path = folder.filePath("Log.txt").toStdString();
        if (c.existing) {
            ASSERT_NO_FATAL_FAILURE(Write(folder.filePath("Log.txt"), "the previous capture"));
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        ::umask(c.umask);
        SaveTextFile("0000000000000001\t", path);
        struct stat written {};
        ASSERT_EQ(::stat(path.c_str(), &written), 0) << c.name;
        EXPECT_EQ(written.st_mode & 07777, c.expected) << c.name;
        EXPECT_EQ(Read(folder.filePath("Log.txt")), "0000000000000001\t") << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CaptureFileTest, ::testing::ValuesIn(FileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
