#include "channels/StreamLayout.h"

namespace channels {

StreamLayout StreamLayout::FromConfig(const uint8_t* config, size_t size, double rateHz, bool configKnown)
{
    StreamLayout layout;
    layout.rateHz = rateHz;
    if (config == nullptr || size <= ScanSettingByte)
        return layout;
    // The two settings differ in one bit: 0x15 scans, 0x11 converts channel 0 alone.
    layout.scan = (config[ScanSettingByte] & (ScanAllChannels ^ ChannelZeroOnly)) != 0;
    bool rangesValid = true;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const uint8_t byte = config[channel];
        rangesValid = rangesValid && byte <= 1;
        layout.ranges[size_t(channel)] = byte == 1 ? Range::Bipolar : Range::Unipolar;
    }
    layout.rangesKnown = configKnown && rangesValid;
    return layout;
}

}  // namespace channels
