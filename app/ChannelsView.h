// The Channels window as the panel opens it: the feed that takes every
// accepted block from the hand-off, made when the window is first opened,
// and the window, told of each stream the board starts.
#pragma once

#include "channels/ChannelFeed.h"
#include "channels/ChannelsWindow.h"
#include "channels/StreamLayout.h"
#include "device/StreamDescription.h"

#include <QPointer>

#include <memory>
#include <optional>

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

private:
    BlockHandOff& handOff_;
    std::unique_ptr<channels::ChannelFeed> feed_;
    QPointer<channels::ChannelsWindow> window_;
    std::optional<channels::StreamLayout> stream_;
};
