#include "LabelReading.h"

#include "chart/Palette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

namespace chartreading {

namespace {

// Text on the chart: pixels clearly lighter than its background.
bool Ink(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) - qGray(BackgroundColour()) > 30;
}

// `text` as the chart draws a label: the axis colour on its background, in
// the application's font, right-aligned in a box (the value axis) or from
// a whole pixel on (the time axis). Where glyphs fall within a pixel
// depends on that, so a label is read from the edge it was laid out from.
QImage Rendered(const QString& text, Qt::Alignment edge)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 40;
    QImage image(width, metrics.height() + 20, QImage::Format_RGB32);
    image.fill(chart::DarkBackground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(AxisColour));
    if (edge == Qt::AlignRight)
        painter.drawText(QRect(0, 10, width - 20, metrics.height()), Qt::AlignRight | Qt::AlignVCenter, text);
    else
        painter.drawText(20, 10 + metrics.ascent(), text);
    return image;
}

// Mean difference per colour channel between `text` rendered and the
// screen, their ink boxes aligned at `edge`, `dy` rows apart (every text is
// rendered on the same baseline), over the columns that `text` adds to the
// `known` columns of ink at that edge, the screen ink's full height. Sets
// `width` to the rendered ink's width; negative when that is wider than
// the screen's ink or adds no column.
double Mismatch(const QImage& screen, const QRect& screenInk, const QString& text, Qt::Alignment edge, int dy,
                int known, int& width)
{
    const QImage image = Rendered(text, edge);
    const QRect ink = InkBox(image, image.rect());
    width = ink.width();
    if (ink.isEmpty() || ink.width() > screenInk.width() + 1 || ink.width() <= known)
        return -1;
    const bool right = edge == Qt::AlignRight;
    const int dx = right ? screenInk.right() - ink.right() : screenInk.left() - ink.left();
    const int from = right ? screenInk.right() - width + 1 : screenInk.left() + known;
    const int to = right ? screenInk.right() - known : screenInk.left() + width - 1;
    const QRgb background = BackgroundColour();
    long difference = 0;
    long pixels = 0;
    for (int y = screenInk.top(); y <= screenInk.bottom(); ++y) {
        for (int x = from; x <= to; ++x) {
            const QRgb a = image.valid(x - dx, y - dy) ? image.pixel(x - dx, y - dy) : background;
            const QRgb b = screen.valid(x, y) ? screen.pixel(x, y) : background;
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            ++pixels;
        }
    }
    return double(difference) / (3.0 * double(pixels));
}

// Reads a number label that ends in `suffix`, one character at a time from
// the edge it was laid out from: each step takes the character whose
// rendering, with what is read so far, matches the screen best. Empty, with
// `why`, when the text does not match.
}  // namespace

QString ReadLabel(const QImage& screen, const QRect& ink, const QString& suffix, Qt::Alignment edge, QString& why)
{
    constexpr double WorstMatch = 24;  // mean difference per colour channel, of 255
    const QString digits = QStringLiteral("0123456789.-");
    const bool right = edge == Qt::AlignRight;
    // Read from the right, the suffix comes first; from the left, it ends
    // the label once it fills the screen's ink.
    QString text = right ? suffix : QString();
    int width = 0;
    // The baseline: bottoms of the ink aligned, give or take the overshoot
    // of round letters, settled with the first match.
    const QImage sample = Rendered(QStringLiteral("0"), edge);
    const int bottom = ink.bottom() - InkBox(sample, sample.rect()).bottom();
    int dy = bottom;
    bool first = true;
    if (right) {
        double score = -1;
        for (int shift = -2; shift <= 2; ++shift) {
            const double s = Mismatch(screen, ink, text, edge, bottom + shift, 0, width);
            if (s >= 0 && (score < 0 || s < score)) {
                score = s;
                dy = bottom + shift;
            }
        }
        if (score < 0 || score > WorstMatch) {
            why = QString("the label at (%1,%2) does not end in \"%3\"").arg(ink.x()).arg(ink.y()).arg(suffix);
            return {};
        }
        first = false;
    }
    while (width < ink.width() - 1 && text.size() < 16) {
        if (!right && !text.isEmpty()) {
            int w = 0;
            const double s = Mismatch(screen, ink, text + suffix, edge, dy, width, w);
            if (s >= 0 && s <= WorstMatch && w >= ink.width() - 1)
                return text + suffix;
        }
        QString best;
        double bestScore = -1;
        int bestWidth = 0;
        int bestDy = dy;
        for (QChar c : digits) {
            const QString candidate = right ? c + text : text + c;
            for (int shift = first ? -2 : 0; shift <= (first ? 2 : 0); ++shift) {
                int w = 0;
                const double s = Mismatch(screen, ink, candidate, edge, dy + shift, width, w);
                if (s >= 0 && (bestScore < 0 || s < bestScore)) {
                    best = candidate;
                    bestScore = s;
                    bestWidth = w;
                    bestDy = dy + shift;
                }
            }
        }
        if (bestScore < 0 || bestScore > WorstMatch) {
            why = QString("the label at (%1,%2) cannot be read past \"%3\"").arg(ink.x()).arg(ink.y()).arg(text);
            return {};
        }
        text = best;
        width = bestWidth;
        dy = bestDy;
        first = false;
    }
    if (!text.endsWith(suffix)) {
        why = QString("the label at (%1,%2) does not end in \"%3\"").arg(ink.x()).arg(ink.y()).arg(suffix);
        return {};
    }
    return text;
}

QRgb BackgroundColour() { return chart::DarkBackground.rgb() & 0xFFFFFF; }

QRect InkBox(const QImage& image, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Ink(image, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace chartreading
