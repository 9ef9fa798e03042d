// DigitLabel paints a count as one glyph run; it must look exactly as the
// QLabel it replaces would, with the panel's font and others.
#include "platform/DigitLabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <random>
#include <string>
#include <vector>

namespace {

QFont PanelFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

// A DigitLabel and a plain QLabel with the same settings, side by side.
class DigitLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.setFont(PanelFont());
        for (QLabel* label : {static_cast<QLabel*>(&digits), &plain}) {
            label->setParent(&parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setAutoFillBackground(true);
            label->resize(177, 17);
        }
    }

    // The first text on which the two differ, or "" when none does.
    std::string FirstDifference(const std::vector<QString>& texts)
    {
        for (const QString& text : texts) {
            digits.setText(text);
            plain.setText(text);
            if (digits.grab().toImage() != plain.grab().toImage())
                return text.toStdString() + " at " + std::to_string(digits.width()) + "x" +
                       std::to_string(digits.height());
        }
        return "";
    }

    static std::vector<QString> Counts()
    {
        // Kerned pairs ("11"), every digit in every place, lengths 1 to 20.
        std::vector<QString> texts = {"0", "1", "11", "111", "4711", "71717", "1010101", "4294967295",
                                      "18446744073709551615", "12345678901234567890"};
        std::mt19937_64 random(7);
        for (int i = 0; i < 300; ++i)
            texts.push_back(QString::number(random() >> (random() % 64)));
        return texts;
    }

    QWidget parent;
    platform::DigitLabel digits;
    QLabel plain;
};

}  // namespace

TEST_F(DigitLabelTest, CountsLookAsQLabelPaintsThemAtEverySize)
{
    for (const QSize size : {QSize(177, 17), QSize(176, 16), QSize(60, 30), QSize(12, 13), QSize(300, 14)}) {
        digits.resize(size);
        plain.resize(size);
        EXPECT_EQ(FirstDifference(Counts()), "");
    }
}

TEST_F(DigitLabelTest, OtherFontsAfterAChangeOfFont)
{
    for (const auto& [family, pixels] : {std::pair{"DejaVu Sans", 11}, std::pair{"DejaVu Sans Mono", 13},
                                          std::pair{"Liberation Serif", 17}, std::pair{"Liberation Sans", 9}}) {
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(pixels);
        parent.setFont(font);
        EXPECT_EQ(FirstDifference(Counts()), "") << family << " " << pixels << " px";
    }
}

TEST_F(DigitLabelTest, WhatItDoesNotDrawItselfQLabelDraws)
{
    // Text that is no count, and settings the glyph run does not reproduce.
    EXPECT_EQ(FirstDifference({"", "unchanged", "-12", "1 2", "12.5", "123456789012345678901"}), "");
    for (QLabel* label : {static_cast<QLabel*>(&digits), &plain})
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(FirstDifference({"4711"}), "");
    for (QLabel* label : {static_cast<QLabel*>(&digits), &plain}) {
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Box);
    }
    EXPECT_EQ(FirstDifference({"4711"}), "");
    parent.setEnabled(false);
    EXPECT_EQ(FirstDifference({"4711"}), "");
}
