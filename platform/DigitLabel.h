// A QLabel for a number that changes many times a second (the block
// counter: up to 200 paints a second at the board's top rate).
#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>

#include <array>
#include <optional>

namespace platform {

// Paints a text of decimal digits as one glyph run placed from advances and
// pair kerning measured once per font, where QLabel lays the text out and
// shapes it on every paint; the pixels are the same. Any other text, and any
// setting the fast path does not reproduce (alignment other than centred,
// margin, indent, frame, disabled, another device pixel ratio), is painted
// by QLabel.
class DigitLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct DigitGlyphs {
        QRawFont font;
        std::array<quint32, 10> index{};
        // Width of each digit alone, and the step from one digit's origin to
        // the next's for every pair (its advance plus the pair's kerning).
        std::array<qreal, 10> advance{};
        std::array<std::array<qreal, 10>, 10> step{};
        qreal ascent = 0;
    };
    bool PaintsDigitsItself() const;
    static std::optional<DigitGlyphs> Measure(const QFont& font);

    std::optional<DigitGlyphs> digits_;
    bool measured_ = false;
    // The contents area the line's top was found for, and that top.
    QRectF lineArea_;
    qreal lineTop_ = 0;
    // Reused from paint to paint.
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    QGlyphRun run_;
};

}  // namespace platform
