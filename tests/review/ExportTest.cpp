// The review library's export on recordings the test writes with
// record::RecordingFile: a span's CSV against the conversion and against the
// whole file's export, and ExportFromWindow driven offscreen (its file
// dialog given a name and accepted, its progress cancelled).
#include "record/RecordingFile.h"
#include "record/RecordingReader.h"
#include "review/Export.h"
#include "review/ExportFromWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Channels 0 to 7 bipolar, 8 to 15 unipolar, a scan of all 16.
constexpr std::array<uint8_t, 21> LowBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0};
// 320 ticks of 16 channels, which last 0.32 s at the 1,000 Hz used here.
constexpr uint32_t BlockWords = 5120;

// Gives each test its own temporary directory, writes recordings with predictable samples into it
// and removes it afterwards.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/korvane-review-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override
    {
        // With an error code passed in, a failed removal is ignored instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }

    // One stream at 1,000 Hz of `blocks` blocks; word i is i * 40503 mod 2^16.
    std::string Write(const std::string& name, uint32_t blocks)
    {
        std::string error;
        auto file = record::RecordingFile::Create(Path(name), {"test", "", 0, ":1TO1:"}, record::Compression::None,
                                                  record::Existing::Refuse, error);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(file) << error;
        record::StreamInfo stream{1000, LowBipolar, {}, true, ":1TO1:"};
        // The first 16 bytes of the configuration are the channel ranges, so the stream's ranges
        // agree with the configuration it is given.
        std::copy_n(LowBipolar.begin(), 16, stream.ranges.begin());
        EXPECT_TRUE(file->WriteStream(0, 0, stream, 0));
        std::vector<uint16_t> words(BlockWords);
        for (uint32_t b = 0; b < blocks; ++b) {
            // The numbering runs on across blocks, so a word depends only on its place in the
            // stream: word 1 is 40503 and word 2 is 81006 - 65536 = 15470. As the factor is odd,
            // any 65,536 consecutive words take every 16-bit value once.
            for (uint32_t i = 0; i < BlockWords; ++i)
                words[i] = uint16_t((uint64_t(b) * BlockWords + i) * 40503u);
            // Block 0 gets 320,000,000, which is its 0.32 s in nanoseconds, so the time given is
            // that of the block's end.
            record::BlockRow row{b + 1, 0, BlockWords, 0, int64_t(b + 1) * 320'000'000, 0};
            EXPECT_TRUE(file->Append({&row, 1}, words, {})) << file->Error();
        }
        EXPECT_TRUE(file->Close()) << file->Error();
        return Path(name);
    }

    static std::vector<std::string> Lines(const std::string& path)
    {
        // A file that cannot be opened gives no lines, which the tests' size checks then report.
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    bool NoPartialFile() const
    {
        // Looks for files whose names begin with the partial prefix, to show that neither a
        // finished nor a cancelled export leaves one behind.
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            if (entry.path().filename().string().rfind(record::PartialPrefix, 0) == 0)
                return false;
        return true;
    }

    std::string Dir;
};

bool ExportCsv(const std::string& in, const std::string& out, const review::ExportOptions& options)
{
    review::ExportInput input;
    std::string error;
    review::CsvOutput csv;
    review::ExportResult result;
    // The chain stops at the first step that fails, so Finish runs only after a complete export.
    // The output must not exist yet, as Refuse is asked for.
    return review::OpenInput({in}, input, error) && csv.Create(out, record::Existing::Refuse, error) &&
           review::Export(input.Parts(), options, csv, result, error, {}) && csv.Finish();
}

// A span's rows are the whole file's rows in it, and each value is its
// code through the conversion of its channel's range.
TEST_F(ExportTest, SpanIsTheWholeExportCutAndFollowsTheConversion)
{
    const std::string in = Write("run.h5", 3);
    review::ExportOptions whole;
    review::ExportOptions span;
    span.fromSeconds = 0.4;
    span.toSeconds = 0.7;
    span.channels.fill(false);
    span.channels[3] = span.channels[12] = true;
    ASSERT_TRUE(ExportCsv(in, Path("whole.csv"), whole));
    ASSERT_TRUE(ExportCsv(in, Path("span.csv"), span));

    const std::vector<std::string> all = Lines(Path("whole.csv")), cut = Lines(Path("span.csv"));
    // A header line and one row per tick: 3 blocks of 320 ticks.
    ASSERT_EQ(all.size(), 1u + 3 * 320);
    // Ticks 400 to 699: the start of the span is included and its end is not.
    ASSERT_EQ(cut.size(), 1u + 300);
    EXPECT_EQ(cut[0], "time_s,ch3_bipolar_V,ch12_unipolar_V");
    for (size_t r = 1; r < cut.size(); ++r) {
        SCOPED_TRACE(cut[r]);
        const uint64_t tick = 400 + (r - 1);
        std::stringstream row(cut[r]), reference(all[1 + tick]);
        std::string time, a, b, referenceTime;
        std::getline(row, time, ',');
        std::getline(row, a, ',');
        std::getline(row, b, ',');
        std::getline(reference, referenceTime, ',');
        EXPECT_EQ(time, referenceTime);
        EXPECT_DOUBLE_EQ(std::stod(time), tick / 1000.0);
        // A tick holds 16 words in channel order, so channel c of tick t is word t * 16 + c. For
        // tick 400, channel 3 is word 6403, whose code is 14757, or about -5.4965 V.
        const uint16_t code3 = uint16_t((tick * 16 + 3) * 40503u), code12 = uint16_t((tick * 16 + 12) * 40503u);
        // 65536 / 3276.8 is 20, so bipolar codes run from -10 V to just under 10 V; unipolar codes
        // cover 0 V to just under 10 V. Exact equality requires the CSV to carry enough digits to
        // give back the same double.
        EXPECT_EQ(std::stod(a), code3 / 3276.8 - 10);
        EXPECT_EQ(std::stod(b), code12 / 6553.6);
    }
}

// Drives ExportFromWindow's dialogs from a timer, as a user would: the file
// dialog gets a name and a filter and is accepted; the progress dialog is
// cancelled when `cancel`; the outcome's text is kept and its box closed.
struct WindowDriver {
    QString file, filter;
    bool cancel = false;
    QString outcome;
    QTimer timer;

    WindowDriver(QString file, QString filter, bool cancel) : file(std::move(file)), filter(std::move(filter)), cancel(cancel)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        // The driver must exist before ExportFromWindow is called: the test is inside that call
        // while the dialogs are open, and only the timer can act on them.
        timer.start(1);
    }
    void Poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->selectNameFilter(filter);
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();  // public in QDialog: the file dialog's own accept
            } else if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && cancel) {
                // The dialog's one push button is its cancel button. Without `cancel` this branch
                // is skipped, and the message box cast below yields null for a progress dialog.
                if (auto* button = progress->findChild<QPushButton*>())
                    button->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                // The text is taken before the box is accepted, since the box may not outlive its
                // closing.
                outcome = box->text();
                box->accept();
            }
        }
    }
};

TEST_F(ExportTest, ExportFromWindowWritesTheChosenFileOrNoneWhenCancelled)
{
    // 16 Mi words: long enough to be cancelled mid-way.
    const std::string in = Write("long.h5", 3277);
    std::array<bool, 16> shown{};
    shown[0] = shown[9] = true;
    // At 1,000 Hz the span from 1 s to 2 s is ticks 1000 to 1999, hence 1000 CSV rows. The HDF5
    // copy keeps whole blocks: tick 1000 lies in block 3 and tick 1999 in block 6, so 4 blocks of
    // 5120 words, 20480 samples, are written.
    const struct {
        const char* name;
        const char* file;
        const char* filter;
        bool cancel;
        std::string outcome;
    } cases[] = {
        {"CSV", "span.csv", "CSV in volts (*.csv)", false, "Exported 1000 rows to " + Path("span.csv") + "."},
        {"HDF5", "span.h5", "Recording, HDF5 (*.h5)", false,
         "Exported 4 blocks (20480 samples) to " + Path("span.h5") + "."},
        {"CSV cancelled", "all.csv", "CSV in volts (*.csv)", true,
         "The export was cancelled; " + Path("all.csv") + " was not written."},
        {"HDF5 cancelled", "all.h5", "Recording, HDF5 (*.h5)", true,
         "The export was cancelled; " + Path("all.h5") + " was not written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for each case, so its timer stops and its outcome is gone before the next
        // case begins.
        WindowDriver driver(QString::fromStdString(Path(c.file)), c.filter, c.cancel);
        // The recording lasts about 1,049 s, so 1e9 takes in everything from 1 s on and leaves
        // time for the cancel to arrive.
        const double to = c.cancel ? 1e9 : 2.0;
        EXPECT_EQ(review::ExportFromWindow(nullptr, {in}, 1.0, to, shown), !c.cancel);
        EXPECT_EQ(driver.outcome.toStdString(), c.outcome);
        EXPECT_EQ(std::filesystem::exists(Path(c.file)), !c.cancel);
        EXPECT_TRUE(NoPartialFile());
    }
    EXPECT_EQ(Lines(Path("span.csv")).front(), "time_s,ch0_bipolar_V,ch9_unipolar_V");
    std::string error;
    // Reading the exported file back shows that it is a valid recording and not just a file of the
    // right name.
    const auto copy = record::RecordingReader::Open(Path("span.h5"), error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(copy->SampleCount(), 4u * BlockWords);
}

}  // namespace
