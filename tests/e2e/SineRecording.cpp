// Writes a recording for the simulated board to replay (VELDOX_SIM_REPLAY):
// one second of 16-channel scans at 10,000 Hz, all channels bipolar, as the
// panel's start sequence configures the board. One channel carries a sine,
// every other channel a constant level; one second holds whole periods of
// a whole number of Hz, so the replay's loop joins without a seam.
//   korvane_sine_recording <file.h5> <channel> <offset V> <amplitude V> <Hz>
//                          [<channel>=<volts> ...]
// Channels not named hold 0 V. Exit status 0 when written, 1 on a file
// error (its reason on stderr), 2 on bad arguments.
#include "record/RecordingFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double RateHz = 10000;
constexpr uint32_t Scans = 10000;
constexpr uint32_t ScansPerBlock = 320;  // the panel's 10,240-byte blocks
constexpr uint32_t Channels = device::ChannelCount;

uint16_t BipolarCode(double volts)
{
    return uint16_t(std::lround(std::clamp((volts + 10.0) * 3276.8, 0.0, 65535.0)));
}

bool Number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv)
{
    double channel = 0, offset = 0, amplitude = 0, hz = 0;
    if (argc < 6 || !Number(argv[2], channel) || !Number(argv[3], offset) || !Number(argv[4], amplitude) ||
        !Number(argv[5], hz) || channel < 0 || channel >= Channels) {
        std::fprintf(stderr, "usage: %s <file.h5> <channel> <offset V> <amplitude V> <Hz> [<channel>=<volts> ...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<double> levels(Channels, 0.0);
    for (int i = 6; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        double level = 0, which = 0;
        if (equals == std::string::npos || !Number(arg.substr(0, equals).c_str(), which) ||
            !Number(arg.c_str() + equals + 1, level) || which < 0 || which >= Channels) {
            std::fprintf(stderr, "%s: not <channel>=<volts>\n", argv[i]);
            return 2;
        }
        levels[size_t(which)] = level;
    }

    std::vector<uint16_t> words(size_t(Scans) * Channels);
    for (uint32_t scan = 0; scan < Scans; ++scan) {
        for (uint32_t c = 0; c < Channels; ++c) {
            const double volts = c == uint32_t(channel)
                                     ? offset + amplitude * std::sin(2 * std::numbers::pi * hz * scan / RateHz)
                                     : levels[c];
            words[size_t(scan) * Channels + c] = BipolarCode(volts);
        }
    }

    // The configuration block of "All Bi" and SetConfig: every range bipolar,
    // scan on, channels 0 to 15.
    device::ConfigBlock config{};
    for (size_t c = 0; c < Channels; ++c)
        config[c] = device::BipolarRange;
    config[device::StreamDescription::ScanByte] = 0x15;
    config[device::StreamDescription::ChannelsByte] = 0xF0;
    device::StreamDescription stream = device::StreamDescription::Of(config, true, ":1TO1:");
    stream.rateHz = RateHz;

    std::string error;
    auto file = record::RecordingFile::Create(argv[1], {"sine", "", 0, ":1TO1:"}, record::Compression::None,
                                              record::Existing::Replace, error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<record::BlockRow> rows;
    for (uint32_t scan = 0; scan < Scans; scan += ScansPerBlock)
        rows.push_back({scan / ScansPerBlock + 1, 0, std::min(ScansPerBlock, Scans - scan) * Channels, 0, 0, 0});
    if (!file->WriteStream(0, 0, stream, 0) || !file->Append(rows, words, {}) || !file->Close()) {
        std::fprintf(stderr, "%s\n", file->Error().c_str());
        return 1;
    }
    return 0;
}
