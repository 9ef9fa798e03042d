// Writes a recording for the review window's test: two streams with a pause
// between them and one lost block in the first. The first: 2 s at 10,000
// scans a second, every channel bipolar; the second: 2 s at 5,000, channels
// 8 to 15 unipolar (a change of rate and ranges). Channel 3 carries a 1-Hz
// sine of 2.5 V around +1 V in both; the others hold levels of their own.
//   korvane_review_recording <file.h5>
// Exit status 0 when written, 1 on a file error (its reason on stderr), 2 on
// bad arguments.
#include "record/RecordingFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Channels = device::ChannelCount;
constexpr uint32_t ScansPerBlock = 320;  // the panel's 10,240-byte blocks
constexpr uint32_t LostAfter = 30;       // the first stream loses the block after its 30th

uint16_t Code(double volts, bool bipolar)
{
    const double code = bipolar ? (volts + 10.0) * 3276.8 : volts * 6553.6;
    return uint16_t(std::lround(std::clamp(code, 0.0, 65535.0)));
}

double Volts(uint32_t channel, double seconds)
{
    if (channel == 3)
        return 1 + 2.5 * std::sin(2 * std::numbers::pi * seconds);
    return channel < 8 ? -4.5 + 0.6 * channel : 0.5 + 0.6 * (channel - 8);
}

struct Stream {
    double rate;
    uint32_t blocks;
    int64_t firstArrivalNs;
    bool lowHalfOnly;  // channels 8-15 unipolar
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.h5>\n", argv[0]);
        return 2;
    }
    std::string error;
    auto file = record::RecordingFile::Create(argv[1], {"review", "", 0, ":1TO1:"}, record::Compression::None,
                                              record::Existing::Replace, error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The second stream starts 1.5 s after the first one's last block.
    const Stream streams[] = {{10000, 62, 1'000'000'000, false}, {5000, 31, 4'600'000'000, true}};
    uint64_t number = 0, block = 0;
    double seconds = 0;
    for (uint64_t s = 0; s < std::size(streams); ++s) {
        const Stream& stream = streams[s];
        device::ConfigBlock config{};
        for (size_t c = 0; c < Channels; ++c)
            config[c] = stream.lowHalfOnly && c >= 8 ? device::UnipolarRange : device::BipolarRange;
        config[device::StreamDescription::ScanByte] = 0x15;
        config[device::StreamDescription::ChannelsByte] = 0xF0;
        device::StreamDescription description = device::StreamDescription::Of(config, true, ":1TO1:");
        description.rateHz = stream.rate;
        if (!file->WriteStream(s, block, description, s)) {
            std::fprintf(stderr, "%s\n", file->Error().c_str());
            return 1;
        }
        const int64_t periodNs = int64_t(1e9 * ScansPerBlock / stream.rate);
        std::vector<uint16_t> words(size_t(ScansPerBlock) * Channels);
        for (uint32_t b = 0; b < stream.blocks; ++b) {
            const uint32_t lost = s == 0 && b == LostAfter ? 1 : 0;
            seconds += lost * ScansPerBlock / stream.rate;
            for (uint32_t scan = 0; scan < ScansPerBlock; ++scan, seconds += 1 / stream.rate)
                for (uint32_t c = 0; c < Channels; ++c)
                    words[size_t(scan) * Channels + c] = Code(Volts(c, seconds), !(stream.lowHalfOnly && c >= 8));
            number += 1 + lost;
            record::BlockRow row{number, 0, uint32_t(words.size()), lost,
                                 stream.firstArrivalNs + int64_t(b + lost) * periodNs, 0};
            if (!file->Append({&row, 1}, words, {})) {
                std::fprintf(stderr, "%s\n", file->Error().c_str());
                return 1;
            }
            ++block;
        }
        seconds += 1.5;  // the pause
    }
    if (!file->Close()) {
        std::fprintf(stderr, "%s\n", file->Error().c_str());
        return 1;
    }
    return 0;
}
