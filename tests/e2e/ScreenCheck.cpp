// Reads a screenshot of the panel for the window tests.
//   plot  <png> x y w h        the area shows one block as the live plot draws
//                              it: at most one dot per column, every dot in a
//                              channel colour, all 16 colours, dots in most
//                              columns, the rest black
//   lines <png> x y w h min    at least `min` lines of text in the area
//   ink   <png> x y w h        prints the darkest grey level in the area
// Exit status 0 when the area passes, 1 when not, 2 on bad arguments.
#include "blocks/LivePlot.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

int Plot(const QImage& image, const QRect& area)
{
    const std::set<uint32_t> colours(LivePlot::ChannelColors.begin(), LivePlot::ChannelColors.end());
    std::set<uint32_t> seen;
    int columnsWithDot = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        int dots = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uint32_t pixel = image.pixel(x, y) & 0xFFFFFF;
            if (pixel == 0)
                continue;
            if (!colours.count(pixel)) {
                std::printf("pixel (%d,%d) is %06X, no channel colour\n", x, y, pixel);
                return 1;
            }
            seen.insert(pixel);
            ++dots;
        }
        if (dots > 1) {
            std::printf("column %d has %d dots\n", x, dots);
            return 1;
        }
        columnsWithDot += dots;
    }
    std::printf("%d of %d columns with a dot, %zu colours\n", columnsWithDot, area.width(), seen.size());
    return columnsWithDot * 10 >= area.width() * 9 && seen.size() == colours.size() ? 0 : 1;
}

// A line of text: a run of rows holding pixels that differ clearly from the
// area's most common colour (its background).
int CountLines(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> histogram;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++histogram[image.pixel(x, y)];
    const QRgb background =
        std::max_element(histogram.begin(), histogram.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    const int backgroundGrey = qGray(background);
    int lines = 0;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int ink = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            ink += std::abs(qGray(image.pixel(x, y)) - backgroundGrey) > 60;
        if (ink >= 2 && !inLine)
            ++lines;
        inLine = ink >= 2;
    }
    return lines;
}

int Darkest(const QImage& image, const QRect& area)
{
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s plot|lines|ink <png> x y w h [min]\n", argv[0]);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[2]));
    const QRect area(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (image.isNull() || !image.rect().contains(area)) {
        std::fprintf(stderr, "%s: no image, or the area is not inside it\n", argv[2]);
        return 2;
    }
    if (std::strcmp(argv[1], "plot") == 0)
        return Plot(image, area);
    if (std::strcmp(argv[1], "lines") == 0 && argc == 8) {
        const int lines = CountLines(image, area);
        std::printf("%d lines of text\n", lines);
        return lines >= std::atoi(argv[7]) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "ink") == 0) {
        std::printf("%d\n", Darkest(image, area));
        return 0;
    }
    return 2;
}
