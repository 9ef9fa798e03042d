// The files an export reads: one recording, or the parts of a split series
// as the review finds them.
#include "review/Export.h"

#include <sys/stat.h>

namespace review {

std::vector<std::string> SeriesFiles(const std::string& path, std::vector<std::string>& notes)
{
    std::string error;
    const record::Series series = record::OpenSeries(path, error, notes);
    // `error` goes no further than here: with no parts the answer is `path` itself, so the list is
    // never empty.
    if (series.parts.empty())
        return {path};
    std::vector<std::string> files;
    for (const auto& part : series.parts)
        files.push_back(part->Path());
    return files;
}

bool OpenInput(const std::vector<std::string>& files, ExportInput& input, std::string& error)
{
    // Readers from an earlier call are dropped first. After a failure `input` keeps the parts
    // opened before the bad one, so use it only on true.
    input.parts.clear();
    if (files.empty()) {
        error = "Cannot read the recording: no file given";
        return false;
    }
    for (const std::string& file : files) {
        std::string reason;
        auto reader = record::RecordingReader::Open(file, reason);
        if (!reader) {
            error = "Cannot read " + file + ": " + reason;
            return false;
        }
        // Each file is compared with the one before it, so parts 1, 2, 4 pass while 1, 3, 2 and 2,
        // 2 are refused. A single file needs no series id. Two files without an id would compare
        // equal, hence the test for an empty one.
        if (!input.parts.empty()) {
            const record::RecordingReader& previous = *input.parts.back();
            if (reader->SeriesId().empty() || reader->SeriesId() != previous.SeriesId() ||
                reader->SeriesPart() <= previous.SeriesPart()) {
                error = "Cannot read " + file + ": not a later part of the series of " + previous.Path();
                return false;
            }
        }
        input.parts.push_back(std::move(reader));
    }
    return true;
}

std::string OutputIsInput(const std::string& output, const std::vector<std::string>& files, const std::string& input)
{
    struct stat target {};
    if (stat(output.c_str(), &target) != 0)
        return {};  // nothing there yet, so no input
    // Device and inode together identify a file, and stat follows symbolic links, so a link to an
    // input is recognised too.
    for (const std::string& file : files) {
        struct stat source {};
        if (stat(file.c_str(), &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
            return file == input ? "it is the input file " + file : "it is " + file + ", a part of the input's series";
    }
    return {};
}

}  // namespace review
