#include "review/RecordingView.h"

namespace review {

std::unique_ptr<RecordingView> RecordingView::Open(const std::string& path, std::string& error)
{
    error = "Cannot open " + path + ": review is not available in this build";
    return nullptr;
}

}  // namespace review
