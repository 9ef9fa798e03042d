// Recordings for the review: "Open recording..." and .h5 files dropped on
// the Channels window, handed on as OpenRecordingRequested.
#include "channels/ChannelsWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace channels {

namespace {

// The local .h5 files among dropped URLs.
QStringList RecordingsOf(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(".h5", Qt::CaseInsensitive))
            paths << url.toLocalFile();
    return paths;
}

}  // namespace

void ChannelsWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!RecordingsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ChannelsWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = RecordingsOf(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    for (const QString& path : paths)
        emit OpenRecordingRequested(path);
}

}  // namespace channels
