// What a chart shows, counted from its grabbed picture.
#pragma once

#include "chart/Palette.h"

#include <QImage>
#include <QWidget>

namespace chart {

// Pixels of a channel's colour in the widget.
inline int PixelsOf(QWidget* chart, int channel)
{
    const QImage image = chart->grab().toImage();
    const QRgb color = ChannelColor(channel).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) | 0xFF000000u) == color ? 1 : 0;
    return count;
}

}  // namespace chart
