// What a recording does to the files around it, through korvane-record: every
// kind of target with and without --overwrite, with a start that succeeds
// and one that fails; signals before the first block; names of every kind;
// a second writer on a running recording while a reader reads it; a full
// disk.
#include "KorvaneRecordFixture.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using TargetFileTest = KorvaneRecordFixture;

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Temporary files of a recording left in `folder`.
std::vector<std::string> Partials(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(record::PartialPrefix, 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

enum class Kind { Absent, Existing, ReadOnly, SymbolicLink, DeviceNode, Fifo, Folder, RunningRecording };

TEST_F(TargetFileTest, EachKindOfTargetWithAndWithoutOverwrite)
{
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        Kind kind;
        // Exit status without and with --overwrite when the start succeeds
        // (a start that fails exits 3 wherever the target was accepted).
        int exitRefusing, exitReplacing;
        std::string reason;  // of a refusal
    } cases[] = {
        {"absent", Kind::Absent, 0, 0, ""},
        {"existing file", Kind::Existing, 2, 0, "the file exists (--overwrite replaces it)"},
        {"read-only file", Kind::ReadOnly, 2, 2, "the file is read-only, and a recording never replaces it"},
        {"symbolic link", Kind::SymbolicLink, 2, 2,
         "it is a symbolic link, and a recording never writes through one; name the file itself"},
        {"device node", Kind::DeviceNode, 2, 2, "it is a device node, not a file"},
        {"FIFO", Kind::Fifo, 2, 2, "it is a FIFO, not a file"},
        {"folder", Kind::Folder, 2, 2, "it is a folder; name a file in it"},
        {"a running recording's file", Kind::RunningRecording, 4, 4, "another program is recording to it"},
    };
    int run = 0;
    for (const auto& c : cases) {
        if (c.kind == Kind::DeviceNode && !root)
            continue;  // mknod needs root
        for (const bool overwrite : {false, true}) {
            for (const bool startFails : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (overwrite ? ", --overwrite" : "") +
                             (startFails ? ", start fails" : ""));
                const std::string folder = Path("run" + std::to_string(run++));
                std::filesystem::create_directory(folder);
                const std::string path = folder + "/target.h5";
                std::filesystem::remove(TracePath());
                const std::string linked = folder + "/linked.h5";
                std::unique_ptr<ChildProcess> first;
                switch (c.kind) {
                case Kind::Absent: break;
                case Kind::Existing: std::ofstream(path) << "old"; break;
                case Kind::ReadOnly:
                    std::ofstream(path) << "old";
                    chmod(path.c_str(), 0444);
                    break;
                case Kind::SymbolicLink:
                    std::ofstream(linked) << "old";
                    std::filesystem::create_symlink(linked, path);
                    break;
                case Kind::DeviceNode: ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); break;
                case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
                case Kind::Folder: std::filesystem::create_directory(path); break;
                case Kind::RunningRecording:
                    first = Launch({"--seconds", "30", path}, {}, "first");
                    ASSERT_TRUE(WaitForRows(path, 2)) << first->Stderr();
                    break;
                }
                std::vector<std::string> arguments = {"--blocks", "2", path};
                if (overwrite)
                    arguments.insert(arguments.begin(), "--overwrite");
                std::vector<std::string> environment;
                if (startFails)
                    environment.push_back("VELDOX_SIM_FAIL=ADC_SetCal=2");
                auto child = Launch(arguments, environment);
                const int status = child->Wait();
                const int accepted = overwrite ? c.exitReplacing : c.exitRefusing;
                if (accepted == 0) {
                    EXPECT_EQ(status, startFails ? 3 : 0) << child->Stderr();
                } else {
                    EXPECT_EQ(status, accepted);
                    EXPECT_EQ(child->Stderr(), "korvane-record: Cannot create " + path + ": " + c.reason + "\n");
                    if (c.kind != Kind::RunningRecording) {
                        EXPECT_EQ(TraceLines(), std::vector<std::string>{}) << "a refused target costs no board call";
                    }
                }
                const bool recorded = accepted == 0 && !startFails;

                struct stat left {};
                const bool exists = lstat(path.c_str(), &left) == 0;
                if (recorded) {
                    ASSERT_TRUE(exists && S_ISREG(left.st_mode));
                    EXPECT_EQ(recording_check::Read(path).blocks.size(), 2u);
                    EXPECT_EQ(recording_check::Read(path).numberAttributes.count("closed_cleanly"), 1u);
                } else {
                    switch (c.kind) {
                    case Kind::Absent: EXPECT_FALSE(exists); break;
                    case Kind::Existing:
                    case Kind::ReadOnly: EXPECT_EQ(ReadAll(path), "old"); break;
                    case Kind::SymbolicLink:
                        EXPECT_TRUE(exists && S_ISLNK(left.st_mode));
                        EXPECT_EQ(ReadAll(linked), "old");
                        break;
                    case Kind::DeviceNode: EXPECT_TRUE(exists && S_ISCHR(left.st_mode)); break;
                    case Kind::Fifo: EXPECT_TRUE(exists && S_ISFIFO(left.st_mode)); break;
                    case Kind::Folder: EXPECT_TRUE(exists && S_ISDIR(left.st_mode)); break;
                    case Kind::RunningRecording: break;
                    }
                }
                if (first) {
                    // The first recording never noticed.
                    first->Signal(SIGINT);
                    EXPECT_EQ(first->Wait(), 0) << first->Stderr();
                    const recording_check::Recording recording = recording_check::Read(path);
                    EXPECT_EQ(recording.error, "");
                    EXPECT_EQ(recording.numberAttributes.count("closed_cleanly"), 1u);
                    EXPECT_EQ(recording_check::CompareWithBoard(path).mismatch, "");
                }
                EXPECT_EQ(Partials(folder), std::vector<std::string>{});
            }
        }
    }
}

// A signal before the first block ends the run with nothing at the target
// and no temporary file left.
TEST_F(TargetFileTest, SignalsBeforeTheFirstBlockLeaveNothing)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string path = Path("early" + std::to_string(signal) + ".h5");
        // One block every 3.2 s: the file is made long before it.
        auto child = Launch({"--rate", "100", path});
        ASSERT_TRUE(WaitFor([&] { return !Partials(Dir).empty(); })) << child->Stderr();
        child->Signal(signal);
        EXPECT_EQ(child->Wait(), 0) << child->Stderr();
        EXPECT_EQ(child->Stdout(), "Recorded no block; " + path + " was not written.\n");
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(Partials(Dir), std::vector<std::string>{});
    }
}

// Names are kept byte for byte: one the locale cannot decode, and one as
// long as a file name may be (the temporary name does not grow with it).
TEST_F(TargetFileTest, AnyNameTheFileSystemTakes)
{
    const std::string cases[] = {std::string("bad\xff\xfe.h5"), std::string(240, 'n') + ".h5"};
    for (const std::string& name : cases) {
        const std::string path = Path(name);
        auto child = Launch({"--blocks", "2", path});
        EXPECT_EQ(child->Wait(), 0) << child->Stderr();
        EXPECT_EQ(recording_check::Read(path).blocks.size(), 2u) << "the file is at the very bytes given";
        EXPECT_EQ(child->Stdout(), "Recorded 2 blocks (10240 samples) to " + path + ".\n");
    }
    EXPECT_EQ(Partials(Dir), std::vector<std::string>{});
}

// While one korvane-record writes, a reader in single-writer/multiple-reader
// mode (h5py) reads it, and a second writer with --overwrite is refused: the
// reader goes on reading and the first recording stays whole.
TEST_F(TargetFileTest, SecondWriterRefusedWhileAReaderReads)
{
    // Debian's python3-h5py serves the system's interpreter.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (RunCommand(python + " -c 'import h5py'").status != 0)
        FAIL() << "h5py is missing: install python3-h5py (make test does)";
    const std::string path = Path("shared.h5");
    auto writer = Launch({"--seconds", "30", path}, {}, "writer");
    ASSERT_TRUE(WaitForRows(path, 2)) << writer->Stderr();
    const std::string script = Path("reader.py");
    std::ofstream(script) << "import h5py, sys, time\n"
                             "f = h5py.File(sys.argv[1], 'r', libver='latest', swmr=True)\n"
                             "seen = []\n"
                             "for _ in range(40):\n"
                             "    f['blocks'].refresh()\n"
                             "    seen.append(f['blocks'].shape[0])\n"
                             "    time.sleep(0.05)\n"
                             "print(seen[0] < seen[-1])\n";
    ChildProcess reader({python, script, path}, {}, Path("reader"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto second = Launch({"--overwrite", "--blocks", "2", path});
    EXPECT_EQ(second->Wait(), 4);
    EXPECT_EQ(second->Stderr(), "korvane-record: Cannot create " + path + ": another program is recording to it\n");
    EXPECT_EQ(reader.Wait(), 0) << reader.Stderr();
    EXPECT_EQ(reader.Stdout(), "True\n") << "the reader saw the file grow";
    writer->Signal(SIGINT);
    EXPECT_EQ(writer->Wait(), 0) << writer->Stderr();
    EXPECT_EQ(recording_check::CompareWithBoard(path).mismatch, "");
}

// A disk that fills up: exit 4 with the reason, and the file holds exactly
// the blocks reported, each as the board made it.
TEST_F(TargetFileTest, FullDisk)
{
    const std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    const std::string path = disk + "/full.h5";
    auto child = Launch({"--rate", "62500", "--seconds", "10", path});
    EXPECT_EQ(child->Wait(), 4);
    EXPECT_NE(child->Stderr().find("korvane-record: Cannot write " + path + ": No space left on device\n"),
              std::string::npos)
        << child->Stderr();
    // Told before the start: 3 MB at 2 MB a second (the words, 1/24 more
    // for the overview, the blocks' rows).
    EXPECT_EQ(child->Stderr().rfind("korvane-record: warning: the disk of " + path + " has room for 2 s more of "
                                    "recording (3.1 MB free, 2.09 MB a second uncompressed)\n",
                                    0),
              0u)
        << child->Stderr();
    const recording_check::Recording recording = recording_check::Read(path);
    ASSERT_EQ(recording.error, "");
    EXPECT_EQ(child->Stdout().rfind("Recorded " + std::to_string(recording.blocks.size()) + " blocks (" +
                                        std::to_string(recording.sampleCount) + " samples)",
                                    0),
              0u)
        << child->Stdout();
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_EQ(verdict.blocks, recording.blocks.size());
    umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
