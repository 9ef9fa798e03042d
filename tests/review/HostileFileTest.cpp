// Hostile and damaged recordings against both programs that read one:
// korvane-export and RecordingView::Open. Each file is a valid recording
// written with record::RecordingFile and then given one fault with the HDF5
// C API. A file that lies is refused with its reason, or read within what it
// really holds; never a crash, an abort or a hang. Each reader runs in a
// child process under a time and a memory limit, so that a fault fails its
// own case and leaves the machine and the other cases alone.
#include "ReviewFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <typeinfo>

namespace review_test {
namespace {

using namespace std::chrono_literals;

// What a reader of a small file needs, many times over: a hang is one.
constexpr auto TimeLimit = 10s;

#define H5_OK(call) ASSERT_GE((call), 0) << #call

// ---- The fault's tools: HDF5 calls on the finished file ------------------

// Writes `value` into member `member` of row `row` of the compound dataset
// `name`; HDF5 keeps the row's other members.
template <typename T>
void SetMember(hid_t file, const char* name, hsize_t row, const char* member, hid_t type, T value)
{
    const hid_t dataset = H5Dopen2(file, name, H5P_DEFAULT);
    H5_OK(dataset);
    const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(T));
    H5Tinsert(memory, member, 0, type);
    const hid_t space = H5Dget_space(dataset);
    const hsize_t one = 1;
    H5Sselect_hyperslab(space, H5S_SELECT_SET, &row, nullptr, &one, nullptr);
    const hid_t memorySpace = H5Screate_simple(1, &one, nullptr);
    const herr_t written = H5Dwrite(dataset, memory, memorySpace, space, H5P_DEFAULT, &value);
    H5Sclose(memorySpace);
    H5Sclose(space);
    H5Tclose(memory);
    H5Dclose(dataset);
    H5_OK(written);
}

// Declares `rows` rows of the unlimited dataset `name` without writing them:
// its chunks stay unallocated, so the file does not grow.
void Declare(hid_t file, const char* name, hsize_t rows)
{
    const hid_t dataset = H5Dopen2(file, name, H5P_DEFAULT);
    H5_OK(dataset);
    const hid_t space = H5Dget_space(dataset);
    hsize_t dims[H5S_MAX_RANK];
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    dims[0] = rows;
    const herr_t extended = H5Dset_extent(dataset, dims);
    H5Dclose(dataset);
    H5_OK(extended);
}

// Makes `name` anew as a chunked dataset of `type` and shape `dims`
// (unlimited rows), holding `data` given in `memoryType`.
void Remake(hid_t file, const char* name, hid_t type, std::vector<hsize_t> dims, hid_t memoryType, const void* data)
{
    H5_OK(H5Ldelete(file, name, H5P_DEFAULT));
    std::vector<hsize_t> max = dims, chunk = dims;
    max[0] = H5S_UNLIMITED;
    chunk[0] = std::max<hsize_t>(1, std::min<hsize_t>(dims[0], 4096));
    const hid_t space = H5Screate_simple(int(dims.size()), dims.data(), max.data());
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, int(chunk.size()), chunk.data());
    const hid_t dataset = H5Dcreate2(file, name, type, space, H5P_DEFAULT, create, H5P_DEFAULT);
    const herr_t written = dataset < 0 ? -1 : H5Dwrite(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    if (dataset >= 0)
        H5Dclose(dataset);
    H5Pclose(create);
    H5Sclose(space);
    H5_OK(written);
}

std::vector<uint16_t> AllSamples(hid_t file)
{
    const hid_t dataset = H5Dopen2(file, "samples", H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    std::vector<uint16_t> words(size_t(H5Sget_simple_extent_npoints(space)));
    H5Dread(dataset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, words.data());
    H5Sclose(space);
    H5Dclose(dataset);
    return words;
}

// Makes the compound dataset `name` anew without its member `member`, or,
// with a `replacement` type, with that member of this type (zeros); its
// rows, chunks and other members as they were.
void RemakeMember(hid_t file, const char* name, const char* member, hid_t replacement = H5I_INVALID_HID)
{
    const hid_t dataset = H5Dopen2(file, name, H5P_DEFAULT);
    H5_OK(dataset);
    const hid_t fileType = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const hid_t create = H5Dget_create_plist(dataset);
    std::vector<std::pair<std::string, hid_t>> kept;
    size_t keptBytes = 0;
    for (int i = 0; i < H5Tget_nmembers(fileType); ++i) {
        char* memberName = H5Tget_member_name(fileType, unsigned(i));
        if (std::strcmp(memberName, member) != 0) {
            kept.emplace_back(memberName, H5Tget_member_type(fileType, unsigned(i)));
            keptBytes += H5Tget_size(kept.back().second);
        }
        H5free_memory(memberName);
    }
    const size_t rowBytes = keptBytes + (replacement >= 0 ? H5Tget_size(replacement) : 0);
    const hid_t keptType = H5Tcreate(H5T_COMPOUND, rowBytes);
    const hid_t newType = H5Tcreate(H5T_COMPOUND, rowBytes);
    size_t offset = 0;
    for (const auto& [memberName, type] : kept) {
        H5Tinsert(keptType, memberName.c_str(), offset, type);
        H5Tinsert(newType, memberName.c_str(), offset, type);
        offset += H5Tget_size(type);
        H5Tclose(type);
    }
    if (replacement >= 0)
        H5Tinsert(newType, member, keptBytes, replacement);
    std::vector<uint8_t> rows(size_t(H5Sget_simple_extent_npoints(space)) * rowBytes);
    const herr_t read = H5Dread(dataset, keptType, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data());
    H5Dclose(dataset);
    H5_OK(read);
    H5_OK(H5Ldelete(file, name, H5P_DEFAULT));
    const hid_t made = H5Dcreate2(file, name, newType, space, H5P_DEFAULT, create, H5P_DEFAULT);
    H5_OK(made);
    const herr_t written = H5Dwrite(made, newType, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data());
    H5Dclose(made);
    for (hid_t type : {keptType, newType, fileType})
        H5Tclose(type);
    H5Pclose(create);
    H5Sclose(space);
    H5_OK(written);
}

// ---- The recording and its faults ---------------------------------------

// Two streams of 16 channels at Rate: three blocks, a pause, two blocks;
// 2,048 words (128 ticks) a block, 10,240 words in all, so ten rows of the
// overview's level 0 and two of level 1.
constexpr uint32_t BlockWords = 2048;
constexpr uint64_t AllWords = 5 * BlockWords;
constexpr int64_t BlockNs = 15'625'000;  // 128 ticks at Rate

std::vector<Stream> ValidStreams()
{
    return {{Rate, AllBipolar, true, Blocks(3, BlockWords, 1'000'000'000, BlockNs, 1)},
            {Rate, LowBipolar, true, Blocks(2, BlockWords, 2'000'000'000, BlockNs, 50)}};
}

void SetRate(hid_t file, double rate) { SetMember(file, "streams", 1, "rate_hz", H5T_NATIVE_DOUBLE, rate); }

// Level k's rows beyond what /samples can make hold the codes' extremes, and
// level 0 declares 2^40 rows: drawn from, they would widen every column.
void LyingOverview(hid_t file)
{
    for (int level = 0; level < 9; ++level) {
        const std::string name = "overview/level_" + std::to_string(level);
        const hsize_t made = AllWords / (hsize_t(1024) << (2 * level)), lies = 4;
        Declare(file, name.c_str(), made + lies);
        const hid_t dataset = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
        H5_OK(dataset);
        std::vector<uint16_t> rows(lies * 2 * 16);
        for (size_t row = 0; row < lies; ++row)
            std::fill_n(rows.begin() + long(row * 32 + 16), 16, uint16_t(65535));  // minimum 0, maximum 65535
        const hid_t space = H5Dget_space(dataset);
        const hsize_t start[3] = {made, 0, 0}, count[3] = {lies, 2, 16};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
        const hid_t memorySpace = H5Screate_simple(3, count, nullptr);
        const herr_t written = H5Dwrite(dataset, H5T_NATIVE_UINT16, memorySpace, space, H5P_DEFAULT, rows.data());
        H5Sclose(memorySpace);
        H5Sclose(space);
        H5Dclose(dataset);
        H5_OK(written);
    }
    Declare(file, "overview/level_0", hsize_t(1) << 40);
}

enum class Outcome {
    // korvane-export: status 2, no OUT, one line on stderr naming the file
    // and why; RecordingView::Open: null with the reason.
    Refused,
    // Both read it: the export writes its CSV with time_s never going back,
    // the view opens with its segments in order.
    Read,
    // Read, and the CSV and the view's columns are those of the valid file.
    ReadAsValid,
};

struct Case {
    const char* name;
    void (*damage)(hid_t file);
    Outcome outcome;
    // Words one of which the reason has (any case), '|' between them.
    const char* reasonMentions = "";
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

const Case Cases[] = {
    {"valid", [](hid_t) {}, Outcome::ReadAsValid},

    // Counts that overflow or that no file of this size holds.
    {"first_sample_near_2_64",  // first_sample + samples wraps around
     [](hid_t f) { SetMember(f, "blocks", 1, "first_sample", H5T_NATIVE_UINT64, ~uint64_t(0) - 1000); },
     Outcome::Refused, "block|sample"},
    {"streams_2_34_rows_declared", [](hid_t f) { Declare(f, "streams", hsize_t(1) << 34); }, Outcome::Refused,
     "stream"},
    {"blocks_10_10_rows_declared", [](hid_t f) { Declare(f, "blocks", 10'000'000'000ull); }, Outcome::Refused,
     "block"},

    // Types and shapes.
    {"samples_2d",
     [](hid_t f) {
         const std::vector<uint16_t> words = AllSamples(f);
         Remake(f, "samples", H5T_STD_U16LE, {words.size() / 16, 16}, H5T_NATIVE_UINT16, words.data());
     },
     Outcome::Refused, "samples"},
    {"samples_float",
     [](hid_t f) {
         const std::vector<uint16_t> words = AllSamples(f);
         const std::vector<float> values(words.begin(), words.end());
         Remake(f, "samples", H5T_IEEE_F32LE, {values.size()}, H5T_NATIVE_FLOAT, values.data());
     },
     Outcome::Refused, "samples"},
    {"blocks_not_compound",
     [](hid_t f) {
         const uint64_t numbers[] = {1, 2, 3, 4, 5};
         Remake(f, "blocks", H5T_STD_U64LE, {5}, H5T_NATIVE_UINT64, numbers);
     },
     Outcome::Refused, "block"},
    {"blocks_without_first_sample", [](hid_t f) { RemakeMember(f, "blocks", "first_sample"); }, Outcome::Refused,
     "block|first_sample"},
    {"streams_config_of_20_bytes",
     [](hid_t f) {
         const hsize_t bytes = 20;
         const hid_t config = H5Tarray_create2(H5T_STD_U8LE, 1, &bytes);
         RemakeMember(f, "streams", "config", config);
         H5Tclose(config);
     },
     Outcome::Refused, "stream|config"},

    // Counts past the data. A finished file whose last block runs past
    // /samples is damaged; in a file still being written (no closed_cleanly)
    // a row may come before its samples, and is read once they are there.
    {"block_past_samples_in_a_finished_file",
     [](hid_t f) { SetMember(f, "blocks", 4, "samples", H5T_NATIVE_UINT32, BlockWords + 512); }, Outcome::Refused,
     "block|samples"},
    {"block_past_samples_while_written",
     [](hid_t f) {
         SetMember(f, "blocks", 4, "samples", H5T_NATIVE_UINT32, BlockWords + 512);
         H5_OK(H5Adelete(f, "closed_cleanly"));
     },
     Outcome::Read},
    {"stream_first_block_beyond_blocks",
     [](hid_t f) { SetMember(f, "streams", 1, "first_block", H5T_NATIVE_UINT64, uint64_t(1000)); },
     Outcome::Refused, "stream|first_block"},
    {"streams_out_of_order",
     [](hid_t f) {
         SetMember(f, "streams", 0, "first_block", H5T_NATIVE_UINT64, uint64_t(3));
         SetMember(f, "streams", 1, "first_block", H5T_NATIVE_UINT64, uint64_t(0));
     },
     Outcome::Refused, "stream|first_block"},

    // Times backwards. A stream's ticks are timed by its rate, so an arrival
    // time that steps back within it changes nothing, and a stream that
    // arrives before the previous one ended starts where that one ends: the
    // time line never goes back. A stream without a rate is timed by its
    // arrivals, and arrivals that run backwards cannot time it.
    {"arrival_steps_back_within_a_stream",
     [](hid_t f) { SetMember(f, "blocks", 1, "monotonic_ns", H5T_NATIVE_INT64, int64_t(0)); }, Outcome::Read},
    {"stream_arrives_before_the_previous_ends",
     [](hid_t f) {
         SetMember(f, "blocks", 3, "monotonic_ns", H5T_NATIVE_INT64, int64_t(1'000'000'000));
         SetMember(f, "blocks", 4, "monotonic_ns", H5T_NATIVE_INT64, int64_t(1'000'000'000) + BlockNs);
     },
     Outcome::Read},
    {"unknown_rate_and_arrivals_backwards",
     [](hid_t f) {
         SetRate(f, 0);
         SetMember(f, "blocks", 4, "monotonic_ns", H5T_NATIVE_INT64, int64_t(1'500'000'000));
     },
     Outcome::Refused, "rate|time|arriv"},

    // Rates that time nothing.
    {"rate_nan", [](hid_t f) { SetRate(f, std::numeric_limits<double>::quiet_NaN()); }, Outcome::Refused, "rate"},
    {"rate_infinite", [](hid_t f) { SetRate(f, std::numeric_limits<double>::infinity()); }, Outcome::Refused, "rate"},
    {"rate_negative", [](hid_t f) { SetRate(f, -8192); }, Outcome::Refused, "rate"},
    {"rate_1e300", [](hid_t f) { SetRate(f, 1e300); }, Outcome::Refused, "rate"},

    // Overview rows beyond what /samples can make are not read: the columns
    // come from the rows that are real, and from the samples.
    {"overview_rows_beyond_the_samples", LyingOverview, Outcome::ReadAsValid},
};

// ---- The readers in children ---------------------------------------------

// Keeps a child that allocates what a hostile count asks for from taking
// the machine's memory with it: it fails at 4 GiB (std::bad_alloc) instead.
// Not under the sanitizers, whose shadow memory needs far more address space.
void LimitMemory()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

struct ChildEnd {
    bool finished = false;  // false: killed at the time limit
    int status = -1;        // exit status, or 128 + the signal that ended it
    std::string Describe() const
    {
        if (!finished)
            return "still running after " + std::to_string(TimeLimit.count()) + " s (killed)";
        if (status > 128)
            return "ended by signal " + std::to_string(status - 128) + " (" + strsignal(status - 128) + ")";
        return "exit status " + std::to_string(status);
    }
};

ChildEnd WaitFor(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + TimeLimit;
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return {};
        }
        std::this_thread::sleep_for(5ms);
    }
    return {true, WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw)};
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct ProgramRun {
    ChildEnd end;
    std::string out, err;
};

// korvane-export IN OUT, its output in files beside OUT.
ProgramRun Export(const std::string& in, const std::string& out)
{
    const std::string outFile = out + ".stdout", errFile = out + ".stderr";
    std::vector<std::string> argv{KORVANE_EXPORT_PROGRAM, in, out};
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        LimitMemory();
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    ProgramRun run;
    run.end = WaitFor(pid);
    run.out = Contents(outFile);
    run.err = Contents(errFile);
    return run;
}

// Runs `work` in a forked child; what it returned, or why it did not.
struct Report {
    ChildEnd end;
    std::string text;
};
Report InChild(const std::function<std::string()>& work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        LimitMemory();
        std::string text;
        try {
            text = work();
        } catch (const std::exception& e) {
            text = std::string("threw ") + typeid(e).name() + ": " + e.what();
        }
        text.resize(std::min<size_t>(text.size(), 8192));  // within the pipe's buffer: the parent reads at the end
        const ssize_t ignored = write(pipeEnds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeEnds[1]);
    Report report;
    report.end = WaitFor(pid);
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    return report;
}

// What is wrong with a view's time line: segments out of order or
// overlapping, times that are not numbers.
std::string TimeLineFaults(const review::RecordingView& view)
{
    std::ostringstream faults;
    double end = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < view.Segments().size(); ++i) {
        const review::Segment& segment = view.Segments()[i];
        if (!std::isfinite(segment.startSeconds) || !std::isfinite(segment.endSeconds) ||
            segment.endSeconds < segment.startSeconds || segment.startSeconds < end - 1e-9)
            faults << "segment " << i << " runs " << segment.startSeconds << " to " << segment.endSeconds
                   << " after one that ended at " << end << "\n";
        end = segment.endSeconds;
    }
    if (!std::isfinite(view.EndSeconds()))
        faults << "the recording ends at " << view.EndSeconds() << "\n";
    return faults.str();
}

// Where the columns of `view` differ from those of `valid`: the whole span
// in one column (the coarsest rows), in a few, and in one per row of level 0.
std::string ColumnDifferences(review::RecordingView& view, review::RecordingView& valid)
{
    std::ostringstream differences;
    const double span = valid.EndSeconds();
    for (size_t count : {size_t(1), size_t(3), size_t(AllWords / 1024)}) {
        for (int channel : {0, 5, 15}) {
            std::vector<review::Column> got(count), expected(count);
            view.Columns(channel, 0, span / double(count), got);
            valid.Columns(channel, 0, span / double(count), expected);
            for (size_t k = 0; k < count; ++k)
                if (got[k].empty != expected[k].empty || got[k].low != expected[k].low ||
                    got[k].high != expected[k].high)
                    differences << count << " columns, channel " << channel << ", column " << k << ": " << got[k].low
                                << " to " << got[k].high << ", not " << expected[k].low << " to " << expected[k].high
                                << "\n";
        }
    }
    return differences.str();
}

// Lowercase, for finding a word in a reason.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a refusal's message lacks: the file named ("<file>: "), and after it
// a reason that mentions one of `words` ('|' between them); "" when nothing.
std::string ReasonProblem(const std::string& message, const std::string& file, const std::string& words)
{
    const size_t named = message.find(file + ": ");
    if (named == std::string::npos)
        return "it does not name " + file;
    const std::string reason = Lower(message.substr(named + file.size() + 2));
    std::stringstream list(words);
    for (std::string word; std::getline(list, word, '|');)
        if (reason.find(Lower(word)) != std::string::npos)
            return {};
    return "its reason mentions none of " + words;
}

// time_s of each row of a CSV export.
std::vector<double> Times(const std::string& csv)
{
    std::stringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<double> times;
    while (std::getline(lines, line))
        times.push_back(std::strtod(line.c_str(), nullptr));
    return times;
}

class HostileFileTest : public ReviewTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ReviewTest::SetUp();
        Valid = Path("undamaged.h5");
        WriteTo(Valid, ValidStreams());
        Damaged = Path(std::string(GetParam().name) + ".h5");
        WriteTo(Damaged, ValidStreams());
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
        const hid_t file = H5Fopen(Damaged.c_str(), H5F_ACC_RDWR, access);
        H5Pclose(access);
        ASSERT_GE(file, 0);
        GetParam().damage(file);
        ASSERT_GE(H5Fclose(file), 0);
    }

    // Nothing at OUT, and no temporary file beside it.
    void ExpectNoOutput(const std::string& out)
    {
        EXPECT_FALSE(std::filesystem::exists(out)) << out;
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            EXPECT_NE(entry.path().filename().string().rfind(record::PartialPrefix, 0), 0u) << entry.path();
    }

    std::string Valid, Damaged;
};

TEST_P(HostileFileTest, Export)
{
    const Case& c = GetParam();
    const std::string out = Path("out.csv");
    const ProgramRun run = Export(Damaged, out);
    ASSERT_TRUE(run.end.finished) << run.end.Describe() << "\nstderr: " << run.err;
    if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(run.end.status, 2) << run.end.Describe() << "\nstderr: " << run.err << "stdout: " << run.out;
        ExpectNoOutput(out);
        if (run.end.status != 2)
            return;  // what it said is beside the point
        EXPECT_EQ(run.out, "");
        const bool oneLine = std::count(run.err.begin(), run.err.end(), '\n') == 1 && run.err.back() == '\n' &&
                             run.err.rfind("korvane-export: ", 0) == 0;
        EXPECT_TRUE(oneLine) << "stderr is not one line \"korvane-export: ...\": " << run.err;
        EXPECT_EQ(ReasonProblem(run.err, Damaged, c.reasonMentions), "") << "stderr: " << run.err;
        return;
    }
    ASSERT_EQ(run.end.status, 0) << run.end.Describe() << "\nstderr: " << run.err;
    const std::vector<double> times = Times(Contents(out));
    EXPECT_FALSE(times.empty());
    for (size_t r = 1; r < times.size(); ++r)
        ASSERT_LE(times[r - 1], times[r]) << "time_s goes back at row " << r;
    if (c.outcome == Outcome::ReadAsValid) {
        const std::string validOut = Path("valid.csv");
        ASSERT_EQ(Export(Valid, validOut).end.status, 0);
        EXPECT_TRUE(Contents(out) == Contents(validOut)) << "the CSV differs from the valid file's";
    }
}

TEST_P(HostileFileTest, View)
{
    const Case& c = GetParam();
    const std::string damaged = Damaged, valid = Valid;
    const bool compare = c.outcome == Outcome::ReadAsValid;
    const Report report = InChild([&] {
        std::string error;
        auto view = review::RecordingView::Open(damaged, error);
        if (!view)
            return "refused\n" + error;
        std::ostringstream seen;  // what it opened as, should it have been refused
        seen << view->Segments().size() << " segments to " << view->EndSeconds() << " s";
        for (const std::string& note : view->Notes())
            seen << "; note: " << note;
        std::string faults = TimeLineFaults(*view);
        if (compare) {
            auto validView = review::RecordingView::Open(valid, error);
            faults += validView ? ColumnDifferences(*view, *validView) : "the valid file is refused: " + error;
        }
        return "opened\n" + seen.str() + "\n" + faults;
    });
    ASSERT_TRUE(report.end.finished) << report.end.Describe();
    ASSERT_EQ(report.end.status, 0) << report.end.Describe();
    const size_t lineEnd = report.text.find('\n');
    const std::string verdict = report.text.substr(0, lineEnd);
    const std::string rest = lineEnd == std::string::npos ? std::string() : report.text.substr(lineEnd + 1);
    if (c.outcome == Outcome::Refused) {
        ASSERT_EQ(verdict, "refused") << "Open did not refuse it: " << report.text;
        EXPECT_EQ(ReasonProblem(rest, Damaged, c.reasonMentions), "") << "error: " << rest;
        return;
    }
    ASSERT_EQ(verdict, "opened") << report.text;
    const std::string faults = rest.substr(std::min(rest.size(), rest.find('\n') + 1));
    EXPECT_EQ(faults, "") << "opened as " << rest.substr(0, rest.find('\n'));
}

INSTANTIATE_TEST_SUITE_P(Recordings, HostileFileTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace review_test
