// The Channels window as the panel opens it: the feed that takes every
// accepted block from the hand-off, made when the window is first opened,
// and the window, told of each stream the board starts.
#pragma once

#include "channels/ChannelFeed.h"
#include "channels/ChannelsWindow.h"
#include "channels/Stream.h"
#include "device/StreamDescription.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class BlockHandOff;

class ChannelsView {
public:
    explicit ChannelsView(BlockHandOff& handOff) : handOff_(handOff) {}
    // Takes the feed off the hand-off before it goes.
    ~ChannelsView();
    ChannelsView(const ChannelsView&) = delete;
    ChannelsView& operator=(const ChannelsView&) = delete;

    // "Channels...": shows the window (made the first time), raised.
    void Open();
    // A start call succeeded: the stream the board runs.
    void StreamStarted(const device::StreamDescription& stream);

    channels::ChannelsWindow* Window() const { return window_; }
    // A recording in a review window of its own, beside the Channels
    // window; a file that cannot be opened is refused in a message box.
    void OpenRecording(const QString& path);
    const std::vector<QPointer<QWidget>>& Recordings() const { return recordings_; }

private:
    BlockHandOff& handOff_;
    std::unique_ptr<channels::ChannelFeed> feed_;
    QPointer<channels::ChannelsWindow> window_;
    std::optional<channels::StreamLayout> stream_;
    std::vector<QPointer<QWidget>> recordings_;  // closed ones are null
};
