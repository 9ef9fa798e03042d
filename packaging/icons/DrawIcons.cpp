// Draws the application icon at each size of the hicolor theme, each on its
// own pixel grid: dot sizes, spacing and rows are whole pixels of that size,
// so nothing is a scaled copy of a larger picture and no edge is blurred.
// Build and run with `make icons`; the PNGs are kept in the repository.
//   DrawIcons <output folder>   writes <folder>/<N>x<N>/apps/korvane.png
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The live plot's channel colours, channel 0 first, as the panel draws them.
constexpr QRgb ChannelColors[16] = {
    0x404040, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
// The bright half first: at the small sizes only a few dots fit, and the dark
// channel colours would vanish on the black plot.
constexpr int BrightFirst[16] = {15, 11, 13, 9, 14, 10, 12, 7, 8, 3, 5, 1, 6, 2, 4, 0};

const QColor Frame(0x2a, 0x31, 0x3a);
const QColor GridLine(0x24, 0x30, 0x3e);

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);

    // The frame: a rounded square, its corners anti-aliased, its straight
    // edges on whole pixels.
    const int margin = size / 32;
    const double radius = std::max(2.0, size * 0.11);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Frame);
    painter.drawRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), radius, radius);

    // The plot: black, inset by a whole number of pixels.
    const int inset = size < 32 ? 2 : size / 10;
    const QRect plot(inset, inset + size / 32, size - 2 * inset, size - 2 * inset - size / 16);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::black);
    painter.drawRect(plot);

    // Grid lines, one pixel wide, from 32 px up.
    if (size >= 32) {
        painter.setPen(GridLine);
        for (int k = 1; k <= 3; ++k) {
            const int y = plot.top() + plot.height() * k / 4;
            painter.drawLine(plot.left(), y, plot.right(), y);
        }
    }

    // One period of a sine across the plot, a dot per channel. From 64 px up
    // all 16 channels, round dots that overlap a little; below, square dots
    // of whole pixels, as many as fit: a pixel of black between neighbours
    // from 32 px, touching below that so that enough of them show the curve.
    const int dot = std::max(2, int(std::lround(size / 18.0)));
    const int gap = size >= 32 ? 1 : 0;
    const int edge = size / 64;
    const int usable = plot.width() - 2 * edge - dot;
    const int count = size >= 64 ? 16 : std::clamp(usable / (dot + gap) + 1, 4, 16);
    const double amplitude = (plot.height() - dot) * 0.42;
    const int centre = plot.top() + plot.height() / 2;
    const bool round = size >= 64;
    painter.setRenderHint(QPainter::Antialiasing, round);
    for (int i = 0; i < count; ++i) {
        const int x = plot.left() + edge + usable * i / (count - 1);
        const double phase = 2 * std::numbers::pi * i / (count - 1);
        const int y = centre - int(std::lround(amplitude * std::sin(phase))) - dot / 2;
        const int channel = count == 16 ? 15 - i : BrightFirst[i];
        const QColor colour(ChannelColors[channel]);
        if (round) {
            // A faint light rim keeps the dark channels visible on black.
            painter.setPen(size >= 64 ? QPen(QColor(255, 255, 255, 80), std::max(1.0, size / 128.0)) : Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(x, y, dot, dot));
        } else {
            painter.fillRect(QRect(x, y, dot, dot), colour);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = root.filePath(folder + QStringLiteral("/korvane.png"));
        if (!root.mkpath(folder) || !DrawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
