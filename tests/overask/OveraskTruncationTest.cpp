/*
 * Checks how a name is shortened to a width by comparing the delegate's result with a slow, plain
 * search that tries one character at a time. Both follow the same rule: a string that fits stays
 * whole; otherwise the longest beginning that fits beside "..." loses one more character and gets
 * the dots. One test uses fixed cases and a sweep of widths over plain text, the other a sweep
 * over text with surrogate pairs. Widths are measured with the same font that is passed to the
 * code under test, so no pixel numbers are written down.
 */
#include "OveraskAppDelegate.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

const QString Ellipsis = QStringLiteral("...");

// A set family and size keep the widths independent of the application's default font.
QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    return font;
}

// The longest prefix that fits beside "...", tried one character at a time from the whole string
// down, less its last character. A surrogate pair is one character.
QString cutOneCharacterAtATime(const QString& string, double width, const QFont& font)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(string) <= width)
        return string;
    // Steps back one character. From the end of "ab" plus a pair, cut 4 becomes 3, which lies
    // between the two halves, so it moves on to 2.
    const auto previousCut = [&](qsizetype cut) {
        --cut;
        if (cut > 0 && string.at(cut).isLowSurrogate() && string.at(cut - 1).isHighSurrogate())
            --cut;
        return cut;
    };
    // This is negative when not even the dots fit. The loop then runs down to 0 and the dots alone
    // come back, wider than asked.
    const double room = width - metrics.horizontalAdvance(Ellipsis);
    qsizetype fits = previousCut(string.size());
    while (fits > 0 && metrics.horizontalAdvance(string.left(fits)) > room)
        fits = previousCut(fits);
    // The check for 0 matters: a step back from 0 gives -1, and left(-1) returns the whole string.
    // With room for two of "WWWWWWWW", fits is 2 and the result is "W...".
    return string.left(fits > 0 ? previousCut(fits) : 0) + Ellipsis;
}

// A high half must be followed by a low one and a low half preceded by a high one. The ends of the
// string count as missing neighbours.
bool hasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && (i + 1 == s.size() || !s.at(i + 1).isLowSurrogate()))
            return true;
        if (s.at(i).isLowSurrogate() && (i == 0 || !s.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace

TEST(OveraskTruncationTest, CutsToTheLongestFittingPrefixLessOneCharacter)
{
    const QFont font = testFont();
    const QFontMetricsF metrics(font);
    const QString sentence = QStringLiteral("Quarterly figures for the northern region, second draft.numbers");
    const QString wide = QStringLiteral("WWWWWWWW");
    // Widths are built from these measured advances, so "fits" includes an exact match: dots plus
    // one W leaves room for one W, which the rule then takes away again.
    const double ellipsisWidth = metrics.horizontalAdvance(Ellipsis);
    const double wWidth = metrics.horizontalAdvance(QStringLiteral("W"));

    const struct {
        const char* label;
        QString string;
        double width;
        QString expected;
    } cases[] = {
        {"fits", QStringLiteral("a sample item"), 220, QStringLiteral("a sample item")},
        {"fits exactly", sentence, metrics.horizontalAdvance(sentence), sentence},
        {"empty", QString(), 0, QString()},
        {"one character fits beside the dots", wide, ellipsisWidth + wWidth, Ellipsis},
        {"two characters fit beside the dots", wide, ellipsisWidth + 2 * wWidth, QStringLiteral("W...")},
        {"nothing fits beside the dots", wide, ellipsisWidth + wWidth / 2, Ellipsis},
        {"not even the dots fit", wide, 0, Ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OveraskAppDelegate::stringByTruncatingString(c.string, c.width, font).toStdString(),
                  c.expected.toStdString());
    }

    // Every width from the dots alone up to the whole sentence.
    for (double width = ellipsisWidth; width <= metrics.horizontalAdvance(sentence) + 1; width += 1.5) {
        SCOPED_TRACE(width);
        const QString result = OveraskAppDelegate::stringByTruncatingString(sentence, width, font);
        EXPECT_EQ(result.toStdString(), cutOneCharacterAtATime(sentence, width, font).toStdString());
        EXPECT_LE(metrics.horizontalAdvance(result), width);
        // An uncut sentence has no dots to check or chop off.
        if (result != sentence) {
            EXPECT_TRUE(result.endsWith(Ellipsis));
            EXPECT_TRUE(sentence.startsWith(result.chopped(3)));
        }
    }
}

TEST(OveraskTruncationTest, NeverSplitsASurrogatePair)
{
    const QFont font = testFont();
    const QFontMetricsF metrics(font);
    // MATHEMATICAL BOLD CAPITAL A, outside the Basic Multilingual Plane, between plain letters.
    const QString pair = QString::fromUcs4(U"\U0001D400");
    // The cut can only split the letter if it takes two QChars, and it needs a width of its own
    // for the sweep to stop at it.
    ASSERT_EQ(pair.size(), 2);
    ASSERT_GT(metrics.horizontalAdvance(pair), 0.0);
    QString name = QStringLiteral("ab");
    for (int i = 0; i < 12; ++i)
        name += pair + QStringLiteral("c");

    bool keptAPairAtTheCut = false;
    // The last width tried lies above the full width, since the limit is 1 over it and the step
    // 0.75. The sweep therefore ends with the whole name uncut.
    for (double width = metrics.horizontalAdvance(Ellipsis); width <= metrics.horizontalAdvance(name) + 1;
         width += 0.75) {
        SCOPED_TRACE(width);
        const QString result = OveraskAppDelegate::stringByTruncatingString(name, width, font);
        EXPECT_FALSE(hasLoneSurrogate(result)) << result.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(result), width);
        EXPECT_EQ(result.toStdString(), cutOneCharacterAtATime(name, width, font).toStdString());
        keptAPairAtTheCut = keptAPairAtTheCut || result.endsWith(pair + Ellipsis);
    }
    // Shows that some width did cut right behind a pair; otherwise the checks above could pass
    // without meeting that case.
    EXPECT_TRUE(keptAPairAtTheCut);
}
