#include "device/StreamLayout.h"

namespace device {

StreamLayout StreamLayout::FromConfig(const uint8_t* config, size_t size, double rateHz, bool configKnown)
{
    StreamLayout layout;
    layout.rateHz = rateHz;
    // Not known: the board runs its power-on configuration (after power-on
    // or a re-enumeration), which scans every channel.
    if (config == nullptr || size <= ScanSettingByte || !configKnown)
        return layout;
    // The two settings differ in one bit: 0x15 scans, 0x11 converts channel 0 alone.
    layout.scan = (config[ScanSettingByte] & (ScanAllChannels ^ ChannelZeroOnly)) != 0;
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
