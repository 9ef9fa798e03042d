/*
 * Turns a path into a recording made of one or more parts, and keeps it up to date while it is
 * being written. Open gathers the parts, and Load passes them in order to the shared time line,
 * which Refresh later extends from the last part or a newly found one. The file list grows in step
 * with the parts.
 */
#include "review/Recording.h"

#include "record/Series.h"

#include <unistd.h>

namespace review {

std::unique_ptr<RecordingView> RecordingView::Open(const std::string& path, std::string& error)
{
    std::vector<std::string> notes;
    std::string reason;
    auto parts = record::OpenSeries(path, reason, notes).parts;
    if (parts.empty()) {
        error = "Cannot open " + path + ": " + reason;
        return nullptr;
    }
    auto recording = std::make_unique<Recording>(std::move(parts), std::move(notes));
    if (!recording->Load(reason)) {
        error = "Cannot open " + path + ": " + reason;
        return nullptr;
    }
    return recording;
}

Recording::Recording(std::vector<std::unique_ptr<record::RecordingReader>> parts, std::vector<std::string> notes)
    : parts_(std::move(parts)), notes_(std::move(notes))
{
    for (const auto& part : parts_)
        files_.push_back(part->Path());
}

bool Recording::Load(std::string& error)
{
    for (size_t i = 0; i < parts_.size(); ++i) {
        // An overview built earlier for this very file is used as it is.
        const std::string cache = OverviewCachePath(parts_[i]->Identity());
        std::string ignored;
        // The access check comes before AttachCache so that a cache not built yet leaves no note.
        // A cache that fails to attach is only noted, whereas a part the time line refuses fails
        // the whole load.
        if (!parts_[i]->HasOverview() && access(cache.c_str(), R_OK) == 0 && !parts_[i]->AttachCache(cache, ignored))
            notes_.push_back(ignored);
        if (!timeLine_.TakeIn(*parts_[i], i, error, notes_))
            return false;
    }
    return true;
}

// One part without an overview makes the answer false, and so does having no parts.
bool Recording::HasOverview() const
{
    for (const auto& part : parts_)
        if (!part->HasOverview())
            return false;
    return !parts_.empty();
}

bool Recording::StillWritten() const
{
    return !parts_.empty() && !parts_.back()->ClosedCleanly();
}

bool Recording::Refresh()
{
    if (parts_.empty())
        return false;
    bool grew = false;
    std::string error;
    merged_.clear();  // the pieces they point into may move
    lastError_.clear();
    // Refers to the reader itself, not to its slot in parts_, so it stays valid when push_back
    // below moves the pointers.
    record::RecordingReader& last = *parts_.back();
    const bool wasClosed = last.ClosedCleanly();
    if (!wasClosed) {
        if (last.Refresh(error)) {
            grew = true;
        } else if (!error.empty()) {
            lastError_ = error;
            return false;
        }
        if (!timeLine_.TakeIn(last, parts_.size() - 1, error, notes_)) {
            lastError_ = error;
            return grew;
        }
    }
    // A split recording goes on in its next part once this one is closed.
    if (last.ClosedCleanly() && !last.SeriesId().empty() && last.SeriesPart() > 0) {
        const std::string base = record::SeriesBase(last.Path(), last.SeriesPart());
        const std::string next = base.empty() ? std::string() : record::PartPath(base, last.SeriesPart() + 1);
        if (!next.empty() && access(next.c_str(), F_OK) == 0) {
            std::string reason;
            auto part = record::RecordingReader::Open(next, reason);
            // The name alone is not enough: the file must carry the same series id and the next
            // number. One that does not open yet is passed over and tried again at the next call.
            // One part at most is added per call.
            if (part && part->SeriesId() == last.SeriesId() && part->SeriesPart() == last.SeriesPart() + 1) {
                parts_.push_back(std::move(part));
                files_.push_back(next);
                if (!timeLine_.TakeIn(*parts_.back(), parts_.size() - 1, error, notes_))
                    lastError_ = error;
                grew = true;
            }
        }
    }
    return grew;
}

}  // namespace review
