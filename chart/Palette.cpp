/*
 * Picks a trace's colour by channel number and measures how well two colours stand apart, by
 * linearising sRGB channels, weighting them into a luminance and comparing two luminances.
 */
#include "chart/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace chart {

namespace {

// Hues a golden angle apart, at a luminance near 0.2 (about 4:1 against
// both backgrounds).
constexpr std::array<QRgb, 16> Colors = {
    0xEE2F2F, 0x4476F0, 0x568B0B, 0xE012C7, 0x0B8D78, 0xB76A0F, 0x8763F2, 0x11910C,
    0xCD527B, 0x3484B3, 0x7B8226, 0xB454CD, 0x298D5B, 0xC85D41, 0x6C74D4, 0x4E8B28,
};

double Linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

const QColor DarkBackground(0x1E, 0x1E, 0x1E);
const QColor LightBackground(0xFF, 0xFF, 0xFF);

// Channel numbers past the table wrap round: 16 gets the colour of 0.
QColor ChannelColor(int channel)
{
    return QColor(Colors[size_t(channel) % Colors.size()]);
}

double RelativeLuminance(const QColor& color)
{
    return 0.2126 * Linear(color.red()) + 0.7152 * Linear(color.green()) + 0.0722 * Linear(color.blue());
}

// The order of the arguments doesn't matter; white against black gives 1.05 / 0.05 = 21.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace chart
