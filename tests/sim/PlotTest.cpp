// A block of the simulator drawn the way the panel draws it:
// sample i -> column i for i < 436, row = round((65535 - s) * (763 / 65535)),
// channel i & 15, on a 436 x 764 picture. The 16 traces must differ visibly.
#include "SimTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace simtest {
namespace {

constexpr int kWidth = 436;
constexpr int kHeight = 764;

// The panel's colours (pixel words 0x00RRGGBB), for a picture a person can look at.
constexpr uint32_t kChannelColors[16] = {
    0xFFFFFF, 0xFFFF00, 0xFF00FF, 0xFF0000, 0x00FFFF, 0x00FF00, 0x0000FF, 0x808080,
    0xC0C0C0, 0x808000, 0x800080, 0x800000, 0x008080, 0x008000, 0x000080, 0x404040,
};

// rows[channel][k]: the row of the k-th dot of that channel (column channel + 16 k).
using Traces = std::vector<std::vector<int>>;

Traces Draw(const std::vector<uint16_t>& words, std::vector<int>* picture)
{
    const float scale = static_cast<float>(kHeight - 1) / 65535.0f;  // PlotScale, a 32-bit float
    Traces rows(16);
    const int n = std::min<int>(static_cast<int>(words.size()), kWidth);
    for (int i = 0; i < n; ++i) {
        const double v = 65535 - words[i];
        const int y = static_cast<int>(std::nearbyint(v * static_cast<double>(scale)));  // halves to even
        EXPECT_GE(y, 0);
        EXPECT_LT(y, kHeight);
        rows[i & 15].push_back(y);
        if (picture) (*picture)[y * kWidth + i] = i & 15;
    }
    return rows;
}

// Writes the picture as a PPM file when SIM_PLOT_PPM names one (for a look).
void MaybeSave(const std::vector<int>& picture)
{
    const char* path = std::getenv("SIM_PLOT_PPM");
    if (!path) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int c : picture) {
        const uint32_t rgb = c < 0 ? 0 : kChannelColors[c];
        const unsigned char px[3] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                                     static_cast<unsigned char>(rgb)};
        std::fwrite(px, 1, 3, f);
    }
    std::fclose(f);
}

// Two traces look different when at least a quarter of their dots lie more
// than 3 rows apart.
void ExpectSixteenVisiblyDifferentTraces(const Traces& rows, const char* which)
{
    for (int a = 0; a < 16; ++a) {
        ASSERT_GE(rows[a].size(), 27u);
        for (int b = a + 1; b < 16; ++b) {
            int apart = 0;
            for (size_t k = 0; k < 27; ++k) apart += std::abs(rows[a][k] - rows[b][k]) > 3;
            EXPECT_GE(apart, 7) << which << ": channels " << a << " and " << b << " look alike";
        }
    }
}

TEST_F(SimTest, ThePanelsPlotShowsSixteenVisiblyDifferentTraces)
{
    // What the panel asks for: power-on configuration, 10000 Hz, 10240-byte blocks.
    veldox_sim::UseVirtualClock(true);
    ASSERT_EQ(StartStream(0, 0, 10000.0, 10240, 128), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 40), 40u);
    const auto blocks = SinkFor(0).Blocks();

    std::vector<int> picture(kWidth * kHeight, -1);
    ExpectSixteenVisiblyDifferentTraces(Draw(Words(blocks[0]), &picture), "block 0");
    MaybeSave(picture);
    for (size_t k : {1u, 7u, 16u, 31u, 39u}) {
        const std::string which = "block " + std::to_string(k);
        ExpectSixteenVisiblyDifferentTraces(Draw(Words(blocks[k]), nullptr), which.c_str());
    }
}

TEST_F(SimTest, TheTracesStayApartAfterAutoCalibrationToo)
{
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    ExpectSixteenVisiblyDifferentTraces(Draw(veldox_sim::SynthesizeBlock(0, 5120 * 3, 5120), nullptr), "calibrated");
}

}  // namespace
}  // namespace simtest
