// The files an export reads: one recording, or the parts of a split series
// checked to be consecutive parts of one series.
#include "review/Export.h"

#include "record/Series.h"

#include <sys/stat.h>

namespace review {

namespace {

// The path `path` would have been given to the recorder, so that
// PartPath(base, part) is `path`; "" when its name is not a part's.
std::string SeriesBase(const std::string& path, uint32_t part)
{
    const std::string counter = record::NameOf(record::PartPath("x", part)).substr(1);  // "_0007"
    const std::string extension = ".h5";
    for (const bool hasExtension : {true, false}) {
        const std::string tail = counter + (hasExtension ? extension : "");
        if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string base = path.substr(0, path.size() - tail.size()) + (hasExtension ? extension : "");
        if (record::PartPath(base, part) == path)
            return base;
    }
    return {};
}

bool IsFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether `path` is part `part` of the series `id`.
bool IsPartOf(const std::string& path, const std::string& id, uint32_t part)
{
    if (!IsFile(path))
        return false;
    RecordingReader reader;
    return reader.Open(path) && reader.SeriesId() == id && reader.SeriesPart() == part;
}

// A warning when the run of parts stops at part `stop` (missing, or not
// that part of the series): every series begins at part 1, so going down
// the parts from `stop` on are left out; going up only a name taken at or
// after `stop` tells that the series went on.
void NoteBrokenRun(const std::string& base, uint32_t stop, bool upwards, std::vector<std::string>& notes)
{
    const std::string name = record::PartPath(base, stop);
    const bool there = IsFile(name);
    if (upwards && !there && !IsFile(record::PartPath(base, uint64_t(stop) + 1)))
        return;  // the series' end
    notes.push_back(name + (there ? " is not part " + std::to_string(stop) + " of the series" : " is missing") +
                    (upwards ? ": it and the parts after it are left out" : ": it and the parts before it are left out"));
}

}  // namespace

std::vector<std::string> SeriesFiles(const std::string& path, std::vector<std::string>& notes)
{
    RecordingReader reader;
    if (!reader.Open(path) || reader.SeriesPart() == 0 || reader.SeriesId().empty())
        return {path};
    const uint32_t part = reader.SeriesPart();
    const std::string base = SeriesBase(path, part);
    if (base.empty())
        return {path};  // renamed: its neighbours cannot be told by name
    std::vector<std::string> before, files;
    uint32_t k = part - 1;
    for (; k >= 1 && IsPartOf(record::PartPath(base, k), reader.SeriesId(), k); --k)
        before.push_back(record::PartPath(base, k));
    if (k >= 1)
        NoteBrokenRun(base, k, false, notes);
    files.assign(before.rbegin(), before.rend());
    files.push_back(path);
    for (k = part + 1; k > part && IsPartOf(record::PartPath(base, k), reader.SeriesId(), k); ++k)
        files.push_back(record::PartPath(base, k));
    NoteBrokenRun(base, k, true, notes);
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
        auto reader = std::make_unique<RecordingReader>();
        if (!reader->Open(file)) {
            error = "Cannot read " + file + ": " + reader->Error();
            return false;
        }
        if (!input.parts.empty()) {
            const RecordingReader& previous = *input.parts.back();
            if (reader->SeriesId().empty() || reader->SeriesId() != previous.SeriesId() ||
                reader->SeriesPart() != previous.SeriesPart() + 1) {
                error = "Cannot read " + file + ": not the part after " + files[input.parts.size() - 1] +
                        " in the same series";
                return false;
            }
        }
        input.parts.push_back(std::move(reader));
    }
    return true;
}

}  // namespace review
