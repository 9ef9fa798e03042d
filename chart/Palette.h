// Channel colours: 16 hues of one luminance, each with a contrast of at
// least 3:1 (WCAG) against both chart backgrounds, so every trace reads on
// a dark and on a light chart.
#pragma once

#include <QColor>

namespace chart {

QColor ChannelColor(int channel);
extern const QColor DarkBackground;
extern const QColor LightBackground;

// WCAG 2 relative luminance of an sRGB colour, and the contrast ratio of two.
double RelativeLuminance(const QColor& color);
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace chart
