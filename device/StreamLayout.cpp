#include "device/StreamLayout.h"

#include <algorithm>

namespace device {

StreamLayout StreamLayout::FromConfig(const uint8_t* config, size_t size, double rateHz, bool configKnown)
{
    StreamLayout layout;
    layout.rateHz = rateHz;
    // Not known: the board runs its power-on configuration (after power-on
    // or a re-enumeration), which scans every channel.
    if (config == nullptr || size <= StreamDescription::ChannelsByte || !configKnown)
        return layout;
    StreamDescription stream;
    std::copy(config, config + std::min(size, stream.config.size()), stream.config.begin());
    layout.firstChannel = int(stream.FirstChannel());
    layout.channelsPerTick = int(stream.ChannelsPerTick());
    bool rangesValid = true;
    for (size_t channel = 0; channel < ChannelCount; ++channel) {
        const uint8_t byte = config[channel];
        rangesValid = rangesValid && byte <= 1;
        layout.ranges[channel] = byte == 1 ? Range::Bipolar : Range::Unipolar;
    }
    layout.rangesKnown = rangesValid;
    return layout;
}

}  // namespace device
