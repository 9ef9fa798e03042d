#include "platform/DigitLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

#include <cmath>

namespace platform {

namespace {

// Longer than any 64-bit count: a longer text is not a counter.
constexpr qsizetype MaxDigits = 20;

bool IsDigits(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxDigits)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

}  // namespace

std::optional<DigitLabel::DigitGlyphs> DigitLabel::Measure(const QFont& font)
{
    // Laid out by Qt, the same way QLabel's text is: glyphs, advances and
    // kerning exactly as a paint of the whole text would place them.
    struct Line {
        QList<QGlyphRun> runs;
        qreal width = 0;
        qreal ascent = 0;
    };
    const auto layOut = [&font](const QString& text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return Line{layout.glyphRuns(), line.naturalTextWidth(), line.ascent()};
    };
    DigitGlyphs digits;
    for (int a = 0; a < 10; ++a) {
        const Line one = layOut(QString(QChar(u'0' + a)));
        if (one.runs.size() != 1 || one.runs[0].glyphIndexes().size() != 1)
            return std::nullopt;
        if (a == 0) {
            digits.font = one.runs[0].rawFont();
            digits.ascent = one.ascent;
        } else if (one.runs[0].rawFont() != digits.font) {
            return std::nullopt;  // digits from more than one font
        }
        digits.index[size_t(a)] = one.runs[0].glyphIndexes()[0];
        digits.advance[size_t(a)] = one.width;
        for (int b = 0; b < 10; ++b) {
            const Line two = layOut(QString(QChar(u'0' + a)) + QChar(u'0' + b));
            if (two.runs.size() != 1 || two.runs[0].positions().size() != 2)
                return std::nullopt;
            const QList<QPointF> at = two.runs[0].positions();
            digits.step[size_t(a)][size_t(b)] = at[1].x() - at[0].x();
        }
    }
    return digits;
}

bool DigitLabel::PaintsDigitsItself() const
{
    return alignment() == Qt::AlignCenter && margin() == 0 && indent() <= 0 && frameWidth() == 0 && !wordWrap() &&
           isEnabled() && devicePixelRatioF() == 1.0 && layoutDirection() == Qt::LeftToRight && IsDigits(text());
}

void DigitLabel::paintEvent(QPaintEvent* event)
{
    const bool itself = PaintsDigitsItself();
    if (itself && !measured_) {
        digits_ = Measure(font());
        measured_ = true;
    }
    if (!itself || !digits_) {
        QLabel::paintEvent(event);
        return;
    }
    const QString digitText = text();
    const auto digit = [&digitText](qsizetype i) { return size_t(digitText[i].unicode() - u'0'); };
    const qsizetype count = digitText.size();
    indexes_.resize(count);
    positions_.resize(count);
    qreal x = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            x += digits_->step[digit(i - 1)][digit(i)];
        indexes_[i] = digits_->index[digit(i)];
        positions_[i] = QPointF(x, 0);
    }
    // Centred as QLabel centres its line: the line's origin is cut to Qt's
    // text units (1/64 pixel, toward zero) before the glyphs' offsets are
    // added, as QTextLine::draw does.
    const auto toTextUnits = [](qreal value) { return std::trunc(value * 64) / 64; };
    const QRectF area = contentsRect();
    const qreal width = x + digits_->advance[digit(count - 1)];
    if (area != lineArea_) {
        // Where Qt puts the line's top in this area: one digit's layout, once
        // per size of the label.
        lineTop_ = QFontMetricsF(font()).boundingRect(area, Qt::AlignCenter, QStringLiteral("0")).top();
        lineArea_ = area;
    }
    const QPointF origin(toTextUnits(area.x() + (area.width() - width) / 2), toTextUnits(lineTop_) + digits_->ascent);
    for (QPointF& at : positions_)
        at += origin;
    run_.setRawFont(digits_->font);
    run_.setGlyphIndexes(indexes_);
    run_.setPositions(positions_);

    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(0, 0), run_);
}

void DigitLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        digits_.reset();
        measured_ = false;
        lineArea_ = QRectF();
    }
    QLabel::changeEvent(event);
}

}  // namespace platform
