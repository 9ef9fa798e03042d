// The files an export reads: one recording, or the parts of a split series
// as the review finds them.
#include "review/Export.h"

namespace review {

std::vector<std::string> SeriesFiles(const std::string& path, std::vector<std::string>& notes)
{
    std::string error;
    const record::Series series = record::OpenSeries(path, error, notes);
    if (series.parts.empty())
        return {path};
    std::vector<std::string> files;
    for (const auto& part : series.parts)
        files.push_back(part->Path());
    return files;
}

bool OpenInput(const std::vector<std::string>& files, ExportInput& input, std::string& error)
{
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

}  // namespace review
