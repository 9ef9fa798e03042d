// The record dialog's choices: compressed samples and split files reach the
// file word for word, the dialog refuses a limit that does not parse and
// remembers what was chosen, and a split recording whose part's name is
// taken is refused before it starts.
#include "support/FormFixture.h"

#include "blocks/RecordFileDialog.h"
#include "tests/record/RecordingCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

// HDF5's numbers of its built-in filters (H5Zpublic.h).
constexpr int DeflateFilter = 1;
constexpr int ShuffleFilter = 2;

class RecordingDialogTest : public FormFixture {
protected:
    void SetUp() override
    {
        QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane")).remove(QStringLiteral("recording"));
        FormFixture::SetUp();
        ASSERT_TRUE(folder_.isValid());
        veldox_sim::UseVirtualClock(true);
        Path = folder_.filePath("run.h5");
    }

    // "Record to file..." from the plot's menu; `inDialog` runs once the
    // dialog shows and must close it.
    void InDialog(const std::function<void(RecordFileDialog&)>& inDialog)
    {
        bool shown = false;
        QTimer::singleShot(0, Form.get(), [&] {
            auto* dialog = qobject_cast<RecordFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no record dialog";
                return;
            }
            shown = true;
            inDialog(*dialog);
        });
        Form->RecordAction->trigger();
        EXPECT_TRUE(shown);
    }

    static QCheckBox& Box(RecordFileDialog& dialog, const char* name)
    {
        return *dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    static QLineEdit& SplitEdit(RecordFileDialog& dialog) { return *dialog.findChild<QLineEdit*>("splitEdit"); }

    void WriteFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Content(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
    }

    QTemporaryDir folder_;
    QString Path;
};

// Each file a recording of its own whose words are the board's, the stream
// running on from one part into the next with no block lost or repeated;
// /samples shuffled and deflated exactly when asked.
TEST_F(RecordingDialogTest, ChoicesReachTheFilesWordForWord)
{
    const struct {
        const char* name;  // also the file's
        RecordingChoices choices;
        uint32_t blocks;
        std::string started;  // what follows "Recording to <folder>/"
    } cases[] = {
        {"compressed", {true, false, "10min"}, 30, "compressed.h5 (compressed)..."},
        // About 95 blocks of 10,240 bytes to a part.
        {"split", {false, true, "1MiB"}, 300, "split_0001.h5, split_0002.h5, ... (a new part every 1MiB)..."},
        {"split-compressed", {true, true, " 1MiB "}, 300,
         "split-compressed_0001.h5, split-compressed_0002.h5, ... (compressed, a new part every 1MiB)..."},
    };
    const std::string folder = folder_.path().toStdString() + "/";
    Form->SetConfigButton->click();
    // Recorded first: the comparison with the board resets the board.
    std::vector<uint64_t> lastNumbers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder_.filePath(QString::fromLatin1(c.name) + ".h5");
        ASSERT_TRUE(Form->Recording->StartRecording(path, record::Existing::Refuse, c.choices));
        EXPECT_EQ(Log().back(), "Recording to " + folder + c.started);
        Form->ClockGoButton->click();
        ASSERT_EQ(StepBlocksWhileDrawing(c.blocks), c.blocks);
        Form->EndButton->click();
        Form->Recording->StopRecordingClick();
        lastNumbers.push_back(BlockHandOff::Instance().Snapshot().blockCount);
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string path = folder + c.name + ".h5";
        std::vector<std::string> files;
        for (uint64_t part = 1;
             c.choices.split && QFileInfo::exists(QString::fromStdString(record::PartPath(path, part))); ++part)
            files.push_back(record::PartPath(path, part));
        if (!c.choices.split) {
            files.push_back(path);
        } else {
            EXPECT_GE(files.size(), 3u);
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path))) << "a split recording writes parts only";
        }
        const std::string counts = "Recorded " + std::to_string(c.blocks) + " blocks (" +
                                   std::to_string(uint64_t(c.blocks) * 5120) + " samples) to ";
        const std::string summary =
            counts +
            (files.size() > 1 ? std::to_string(files.size()) + " files, " + files.front() + " to " + files.back()
                              : files.front()) +
            ".";
        const std::vector<std::string> log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), summary), log.end()) << summary;
        const std::vector<int> filters =
            c.choices.compress ? std::vector<int>{ShuffleFilter, DeflateFilter} : std::vector<int>{};
        std::set<std::string> seriesIds;
        uint64_t wordsBefore = 0, blocks = 0, nextNumber = 0;
        for (size_t part = 0; part < files.size(); ++part) {
            SCOPED_TRACE(files[part]);
            const recording_check::Recording file = recording_check::Read(files[part]);
            ASSERT_EQ(file.error, "");
            ASSERT_FALSE(file.blocks.empty());
            EXPECT_EQ(file.sampleFilters, filters);
            EXPECT_EQ(file.numberAttributes.at("closed_cleanly"), 1u);
            ASSERT_EQ(file.streams.size(), 1u);
            EXPECT_EQ(file.streams[0].firstBlock, 0u);
            if (c.choices.split) {
                seriesIds.insert(file.textAttributes.at("series_id"));
                EXPECT_EQ(file.numberAttributes.at("series_part"), part + 1);
            }
            for (const record::BlockRow& row : file.blocks) {
                EXPECT_TRUE(nextNumber == 0 || row.number == nextNumber) << row.number << " after " << nextNumber - 1;
                EXPECT_EQ(row.lostBefore, 0u);
                nextNumber = row.number + 1;
            }
            // Part k's stream goes on from where part k - 1 left it.
            const recording_check::Verdict verdict = recording_check::CompareWithBoard(files[part], wordsBefore);
            EXPECT_EQ(verdict.mismatch, "");
            EXPECT_EQ(verdict.blocks, file.blocks.size());
            wordsBefore += file.sampleCount;
            blocks += file.blocks.size();
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(nextNumber - 1, lastNumbers[k]) << "the panel's block numbers";
        if (c.choices.split) {
            EXPECT_EQ(seriesIds.size(), 1u);
        }
    }
}

// The dialog offers the choices, keeps a split limit that does not parse
// from starting anything (saying why, as korvane-record does), and shows the
// choices last accepted the next time; a cancelled dialog records nothing.
TEST_F(RecordingDialogTest, TheDialogRefusesABadLimitAndRemembersTheChoices)
{
    InDialog([&](RecordFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Record to file");
        EXPECT_FALSE(Box(dialog, "compressBox").isChecked());
        EXPECT_FALSE(Box(dialog, "splitBox").isChecked());
        EXPECT_EQ(SplitEdit(dialog).text(), "10min");
        EXPECT_FALSE(SplitEdit(dialog).isEnabled());
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite)) << "asks before replacing a file";
        Box(dialog, "compressBox").setChecked(true);
        Box(dialog, "splitBox").setChecked(true);
        EXPECT_TRUE(SplitEdit(dialog).isEnabled());
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite)) << "a split recording writes parts only";
        dialog.selectFile(Path);
        const struct {
            QString typed;
            QString problem;
        } refused[] = {
            {"0.5s", "Split every: a part must last 1s or more, not '0.5s'"},
            {"100kB", "Split every: a part must hold 1MiB or more, not '100kB'"},
            {"10", "Split every: give a duration (2s, 10min, 1h) or a size (700MB, 1GiB), not '10'"},
        };
        for (const auto& r : refused) {
            SplitEdit(dialog).setText(r.typed);
            dialog.accept();
            EXPECT_TRUE(dialog.isVisible()) << r.typed.toStdString();
            EXPECT_EQ(dialog.findChild<QLabel*>("splitProblem")->text(), r.problem);
        }
        SplitEdit(dialog).setText("2min");
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible());
    });
    const std::string first = record::PartPath(Path.toStdString(), 1);
    EXPECT_EQ(Log().back(), "Recording to " + first + ", run_0002.h5, ... (compressed, a new part every 2min)...");
    EXPECT_TRUE(Form->Recording->Recording());
    EXPECT_EQ(Form->windowTitle(), "Korvane: recording run_0001.h5 (part 1), 0.0 MB");
    Form->Recording->StopRecordingClick();
    EXPECT_EQ(Log().back(), "Recorded no block; " + first + " was not written.");

    const QSettings settings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    EXPECT_TRUE(settings.value("recording/compress").toBool());
    EXPECT_TRUE(settings.value("recording/split").toBool());
    EXPECT_EQ(settings.value("recording/splitEvery").toString(), "2min");
    const size_t lines = Log().size();
    InDialog([&](RecordFileDialog& dialog) {
        EXPECT_TRUE(Box(dialog, "compressBox").isChecked());
        EXPECT_TRUE(Box(dialog, "splitBox").isChecked());
        EXPECT_EQ(SplitEdit(dialog).text(), "2min");
        EXPECT_TRUE(SplitEdit(dialog).isEnabled());
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        dialog.reject();
    });
    EXPECT_EQ(Log().size(), lines);
    EXPECT_FALSE(Form->Recording->Recording());
}

// A split recording to an existing name: the dialog asks nothing (that name
// is not written), and a part whose name is taken refuses the series before
// it starts, as an error line; every file stays as it was.
TEST_F(RecordingDialogTest, ATakenPartNameIsRefusedAndNothingReplaced)
{
    WriteFile(Path, "old");
    const QString taken = QString::fromStdString(record::PartPath(Path.toStdString(), 3));
    WriteFile(taken, "not ours");
    const uint32_t errors = Form->Log->ErrorLines();
    InDialog([&](RecordFileDialog& dialog) {
        Box(dialog, "splitBox").setChecked(true);
        dialog.selectFile(Path);
        // With the question on, accept() would wait for an answer.
        if (!dialog.testOption(QFileDialog::DontConfirmOverwrite)) {
            ADD_FAILURE() << "the dialog would ask about replacing run.h5";
            dialog.reject();
            return;
        }
        dialog.accept();
    });
    EXPECT_EQ(Log().back(), "Cannot create " + record::PartPath(Path.toStdString(), 1) +
                                ": run_0003.h5 exists, and a part of this recording would have its name");
    EXPECT_EQ(Form->Log->ErrorLines(), errors + 1);
    EXPECT_FALSE(Form->Recording->Recording());
    Form->ClockGoButton->click();
    ASSERT_EQ(StepBlocksWhileDrawing(3), 3u);
    Form->EndButton->click();
    EXPECT_EQ(Content(Path), "old");
    EXPECT_EQ(Content(taken), "not ours");
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"run.h5", "run_0003.h5"}));
}

}  // namespace
