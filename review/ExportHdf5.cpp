#include "review/ExportHdf5.h"

#include "record/RecordingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace review {

namespace {

constexpr size_t BatchWords = size_t(1) << 20;  // words read and appended at once
constexpr size_t BatchRows = 4096;
// Words between flushes of a long copy: what the file holds back in memory
// until a flush (its metadata, an overview's rows) stays bounded. A flush
// puts the copy at its staging name, which is ours alike.
constexpr uint64_t FlushWords = uint64_t(1) << 26;

// A name of our own beside the target: RecordingFile writes the copy under
// its temporary name and puts it here when closed; from here it goes to the
// target's path through TargetFile's rules. The partial prefix tells what a
// killed export left.
std::string StagingPath(const std::string& path)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> letter(0, sizeof Letters - 2);
    const std::string folder = record::FolderOf(path);
    for (;;) {
        std::string staging = (folder == "/" ? "" : folder) + "/" + record::PartialPrefix + "export-";
        for (int i = 0; i < 6; ++i)
            staging += Letters[letter(random)];
        staging += ".h5";
        struct stat status {};
        if (lstat(staging.c_str(), &status) != 0 && errno == ENOENT)
            return staging;
    }
}

// Copies the blocks in the span, a batch at a time: the rows, and the run of
// words they hold in one part's /samples (blocks in order are contiguous
// there).
class Hdf5Writer : public BlockVisitor {
public:
    Hdf5Writer(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, record::RecordingFile& file,
               ExportResult& result)
        : parts_(parts), options_(options), file_(file), result_(result)
    {
        rows_.reserve(BatchRows);
        words_.reserve(BatchWords);
    }

    bool Visit(const PlacedBlock& block, const StreamTiming& timing) override;
    bool Append();
    const std::string& Error() const { return error_; }

private:
    const std::vector<record::RecordingReader*>& parts_;
    const ExportOptions& options_;
    record::RecordingFile& file_;
    ExportResult& result_;
    std::vector<record::BlockRow> rows_;
    std::vector<uint16_t> words_;
    size_t runPart_ = 0;
    uint64_t runFirst_ = 0, runWords_ = 0;
    bool streamWritten_ = false;
    size_t stream_ = 0;          // the stream of the last block copied
    uint64_t streamRows_ = 0;    // rows of /streams written
    uint64_t blocks_ = 0;        // blocks copied, appended or batched
    uint64_t unflushed_ = 0;     // words appended since the last flush
    std::string error_;
};

bool Hdf5Writer::Append()
{
    if (rows_.empty())
        return true;
    words_.resize(size_t(runWords_));
    std::string reason;
    if (!parts_[runPart_]->ReadSamples(runFirst_, words_, reason)) {
        error_ = ReadFailure(parts_, reason);
        return false;
    }
    if (!file_.Append(rows_, words_, {})) {
        error_ = file_.Error();
        return false;
    }
    result_.rows += rows_.size();
    result_.words += words_.size();
    unflushed_ += words_.size();
    if (unflushed_ >= FlushWords) {
        if (!file_.Flush()) {
            error_ = file_.Error();
            return false;
        }
        unflushed_ = 0;
    }
    rows_.clear();
    words_.clear();
    runWords_ = 0;
    return true;
}

bool Hdf5Writer::Visit(const PlacedBlock& block, const StreamTiming& timing)
{
    const record::BlockRow& row = *block.row;
    const uint32_t c = timing.channelsPerTick;
    if (row.samples > 0 && timing.TimeOf(block.position / c) >= options_.toSeconds)
        return false;
    if (row.samples == 0 || timing.TimeOf((block.position + row.samples - 1) / c) < options_.fromSeconds)
        return true;
    const bool contiguous = block.part == runPart_ && row.firstSample == runFirst_ + runWords_;
    if (!contiguous || rows_.size() == BatchRows || runWords_ + row.samples > BatchWords) {
        if (!Append())
            return false;
        runPart_ = block.part;
        runFirst_ = row.firstSample;
    }
    if (!streamWritten_ || timing.index != stream_) {
        if (!file_.WriteStream(streamRows_++, blocks_, timing.recorded, timing.index)) {
            error_ = file_.Error();
            return false;
        }
        streamWritten_ = true;
        stream_ = timing.index;
    }
    rows_.push_back(row);
    runWords_ += row.samples;
    ++blocks_;
    return true;
}

// RecordingFile's errors name the staging file; the user knows the target.
std::string NamingTarget(const std::string& error, const std::string& staging, const std::string& path)
{
    for (const char* verb : {"Cannot write ", "Cannot create "}) {
        const std::string prefix = verb + staging;
        if (error.rfind(prefix, 0) == 0)
            return verb + path + error.substr(prefix.size());
    }
    return error;
}

}  // namespace

bool ExportHdf5(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, const std::string& path,
                record::Existing existing, ExportResult& result, std::string& error, const Progress& progress)
{
    error.clear();
    if (parts.empty()) {
        error = "Cannot read the recording: no file given";
        return false;
    }
    // Refused before any work; TargetFile checks again when the copy is done.
    if (const record::TargetCheck check = record::CheckTarget(path, existing);
        check.problem != record::TargetProblem::None) {
        error = "Cannot create " + path + ": " + check.reason;
        return false;
    }
    const std::string staging = StagingPath(path);
    auto file = record::RecordingFile::Create(staging, parts.front()->Info(), record::Compression::None,
                                              record::Existing::Refuse, error);
    if (!file) {
        error = NamingTarget(error, staging, path);
        return false;
    }
    Hdf5Writer writer(parts, options, *file, result);
    std::string readError;
    const bool walked = WalkBlocks(parts, writer, result.notes, readError, progress);
    const bool copied = walked && writer.Error().empty() && writer.Append();
    if (!copied) {
        if (!readError.empty())
            error = ReadFailure(parts, readError);
        else
            error = NamingTarget(writer.Error(), staging, path);
        // Closed, then removed: a file of ours that never reached the target.
        file->Close();
        if (file->InPlace())
            unlink(staging.c_str());
        return false;
    }
    if (result.rows == 0) {
        file->Close();  // no block: RecordingFile removes it
        error = "Cannot create " + path + ": the span holds no samples";
        return false;
    }
    if (!file->Close()) {
        error = NamingTarget(file->Error(), staging, path);
        if (file->InPlace())
            unlink(staging.c_str());
        return false;
    }
    // The finished copy takes the place of the target's temporary file, so
    // that TargetFile's rules (consent, a file that appeared meanwhile) and
    // its folder sync decide the last step.
    record::TargetFile target;
    std::string reason;
    if (!target.Create(path, existing, reason) || rename(staging.c_str(), target.CurrentName().c_str()) != 0 ||
        !target.PutInPlace(reason)) {
        if (reason.empty())
            reason = std::strerror(errno);
        error = "Cannot create " + path + ": " + reason;
        unlink(staging.c_str());
        return false;
    }
    return true;
}

}  // namespace review
