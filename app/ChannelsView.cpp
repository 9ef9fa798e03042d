#include "app/ChannelsView.h"

#include "blocks/BlockHandOff.h"
#include "review/ReviewWindow.h"

#include <QDebug>
#include <QMessageBox>

namespace {

// Over a second of the board's top rate (1,000,000 samples a second), in
// blocks down to 256 words (the panel's are 5,120); the window takes what
// waits 27 times a second.
constexpr size_t FeedWords = size_t(1) << 20;
constexpr size_t FeedBlocks = 4096;

}  // namespace

ChannelsView::~ChannelsView()
{
    if (feed_)
        handOff_.RemoveConsumer(feed_.get());
    delete window_;
    for (const QPointer<QWidget>& recording : recordings_)
        delete recording.data();
}

void ChannelsView::OpenRecording(const QString& path)
{
    QString error;
    review::ReviewWindow* recording = review::ReviewWindow::OpenFile(path, error);
    if (recording == nullptr) {
        const QString reason = review::ReviewWindow::OpenFailure(path, error);
        qWarning().noquote() << "Korvane:" << reason;
        QMessageBox::warning(window_, "Open recording", reason);
        return;
    }
    // As the Channels window: the panel's window alone ends the program.
    recording->setAttribute(Qt::WA_QuitOnClose, false);
    std::erase_if(recordings_, [](const QPointer<QWidget>& window) { return window.isNull(); });
    recordings_.emplace_back(recording);
}

void ChannelsView::Open()
{
    if (!feed_) {
        feed_ = std::make_unique<channels::ChannelFeed>(FeedWords, FeedBlocks);
        handOff_.AddConsumer(feed_.get());
    }
    if (!window_) {
        // A window of its own: closing it hides it, and the stream goes on.
        window_ = new channels::ChannelsWindow(*feed_);
        // The panel's window alone ends the program: closing it while this
        // one is open still ends the stream and quits.
        window_->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(window_, &channels::ChannelsWindow::OpenRecordingRequested, window_,
                         [this](const QString& path) { OpenRecording(path); });
        if (stream_)
            window_->SetStream(*stream_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ChannelsView::StreamStarted(const device::StreamDescription& stream)
{
    stream_ = channels::StreamLayout::FromConfig(stream.config.data(), stream.config.size(), stream.rateHz,
                                                 stream.configKnown);
    if (window_)
        window_->SetStream(*stream_);
}
