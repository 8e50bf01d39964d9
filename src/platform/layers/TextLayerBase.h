#pragma once

#include "Layer.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// A layer that draws text from the top of its bounds: font, size in points, colour, alignment and
// truncation. One line unless more are allowed: text that does not fit is cut (or elided); with more
// lines allowed it breaks between words (within a word that fits no line) onto as many as the
// height holds, and the last of them is cut.
class TextLayerBase : public Layer {
public:
    enum class Alignment { Left, Center, Right };
    enum class Truncation { None, Start, Middle, End };

    TextLayerBase();

    const QString& string() const { return m_string; }
    void setString(const QString& string);
    // Family and weight of the text; its size comes from fontSize().
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double points);
    const QColor& foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor& color);
    Alignment alignmentMode() const { return m_alignment; }
    void setAlignmentMode(Alignment alignment);
    Truncation truncationMode() const { return m_truncation; }
    void setTruncationMode(Truncation truncation);
    // Extra space between letters, in points (negative tightens).
    double letterSpacing() const { return m_letterSpacing; }
    void setLetterSpacing(double points);

    // How many lines the text may take (1 at first).
    int maximumLineCount() const { return m_maximumLineCount; }
    void setMaximumLineCount(int count);
    // The distance from one line to the next, in points.
    double lineHeight() const;

    // Glyphs placed at fractional positions (no hinting to whole pixels).
    bool subpixelPositioning() const { return m_subpixelPositioning; }
    void setSubpixelPositioning(bool on);

    // The font as drawn, sized for a 96-dpi image (one point per pixel at scale 1).
    QFont drawingFont() const;
    // The text as it fits the width, after truncation, on one line.
    QString displayedString() const;
    // The lines drawn, each fitting the width.
    QStringList displayedLines() const;

    void drawInContext(QPainter& painter) override;

private:
    static QString singleLine(QString text);
    // The text cut to the width as the truncation says.
    QString fitted(const QString& text, double width) const;
    // Where a line of that width starts, as the alignment says.
    double lineX(double textWidth) const;

    QString m_string;
    QFont m_font;
    double m_fontSize = 36;
    QColor m_foregroundColor = Qt::white;
    Alignment m_alignment = Alignment::Left;
    Truncation m_truncation = Truncation::None;
    double m_letterSpacing = 0;
    bool m_subpixelPositioning = false;
    int m_maximumLineCount = 1;
};
