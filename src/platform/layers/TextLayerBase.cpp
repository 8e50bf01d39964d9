/*
 * Fits a string into the layer's bounds and paints it line by line. Setters only store a value and
 * ask for a redraw; the lines are worked out afresh from the string, font and bounds each time
 * they are needed. Measuring and painting both go through drawingFont() and the same measuring
 * device, so that the widths used for breaking, eliding and aligning agree with what is drawn.
 */
#include "TextLayerBase.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {
// The device whose resolution fonts are measured against, the same as display() draws into.
const QImage& measuringDevice()
{
    // Built once, on first use; 3780 dots per metre is about 96 dpi, the resolution drawingFont()
    // sizes its fonts for.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}
} // namespace

TextLayerBase::TextLayerBase() : m_font(QGuiApplication::font())
{
    // Line breaks, truncation and alignment all depend on the bounds, so a new size needs a new
    // drawing.
    setNeedsDisplayOnBoundsChange(true);
}

void TextLayerBase::setString(const QString& string)
{
    if (string == m_string)
        return;
    m_string = string;
    setNeedsDisplay();
}

void TextLayerBase::setFont(const QFont& font)
{
    m_font = font;
    setNeedsDisplay();
}

void TextLayerBase::setFontSize(double points)
{
    if (points == m_fontSize)
        return;
    m_fontSize = points;
    setNeedsDisplay();
}

void TextLayerBase::setForegroundColor(const QColor& color)
{
    if (color == m_foregroundColor)
        return;
    m_foregroundColor = color;
    setNeedsDisplay();
}

void TextLayerBase::setAlignmentMode(Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void TextLayerBase::setTruncationMode(Truncation truncation)
{
    if (truncation == m_truncation)
        return;
    m_truncation = truncation;
    setNeedsDisplay();
}

void TextLayerBase::setLetterSpacing(double points)
{
    if (points == m_letterSpacing)
        return;
    m_letterSpacing = points;
    setNeedsDisplay();
}

void TextLayerBase::setSubpixelPositioning(bool on)
{
    if (on == m_subpixelPositioning)
        return;
    m_subpixelPositioning = on;
    setNeedsDisplay();
}

void TextLayerBase::setMaximumLineCount(int count)
{
    // Clamped before the comparison, so that passing 0 to a layer already at 1 line causes no
    // redraw.
    count = std::max(1, count);
    if (count == m_maximumLineCount)
        return;
    m_maximumLineCount = count;
    setNeedsDisplay();
}

double TextLayerBase::lineHeight() const
{
    return QFontMetricsF(drawingFont(), &measuringDevice()).lineSpacing();
}

// Works on a copy, leaving font() as it was set. The default size of 36 becomes 27 typographic
// points, which is 36 pixels at 96 dpi; the lower bound is there because Qt accepts only sizes
// above 0.
QFont TextLayerBase::drawingFont() const
{
    QFont font = m_font;
    if (m_subpixelPositioning)
        font.setHintingPreference(QFont::PreferNoHinting);
    // Points of the layer are pixels at 96 dpi, where a typographic point is 0.75 pixels.
    font.setPointSizeF(std::max(0.1, m_fontSize * 0.75));
    if (m_letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    return font;
}

QString TextLayerBase::displayedString() const
{
    return fitted(singleLine(m_string), bounds().width());
}

// Characters are replaced one for one, so a "\r\n" pair turns into two spaces.
QString TextLayerBase::singleLine(QString text)
{
    // Line breaks show as spaces: the text breaks only where the width asks for it.
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

QString TextLayerBase::fitted(const QString& text, double width) const
{
    if (m_truncation == Truncation::None)
        return text;
    const QFontMetricsF metrics(drawingFont(), &measuringDevice());
    // None has returned above, so the last branch stands for End.
    const Qt::TextElideMode mode = m_truncation == Truncation::Start    ? Qt::ElideLeft
                                   : m_truncation == Truncation::Middle ? Qt::ElideMiddle
                                                                        : Qt::ElideRight;
    return metrics.elidedText(text, mode, width);
}

QStringList TextLayerBase::displayedLines() const
{
    const QString text = singleLine(m_string);
    const double width = bounds().width();
    const QFont font = drawingFont();
    const QFontMetricsF metrics(font, &measuringDevice());
    // Only whole lines count: a height of 50 with a line spacing of 20 gives 2, even if 5 are
    // allowed. A height below one line gives 0, which the next test treats as a single line.
    const int lines = std::min(m_maximumLineCount, int(bounds().height() / metrics.lineSpacing()));
    if (lines <= 1 || metrics.horizontalAdvance(text) <= width)
        return {fitted(text, width)};
    // Every line but the last as the text breaks; the last takes the rest, cut to fit, so that a
    // name too long for the lines keeps its start and (cut in the middle) its end.
    QTextLayout layout(text, font, &measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    // Marks where the text not yet placed begins. With 3 lines allowed, the loop places at most
    // two and the remainder from here becomes the third.
    qsizetype end = 0;
    layout.beginLayout();
    while (shown.size() < lines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the text range is read, since this is what decides where
        // the line breaks.
        line.setLineWidth(width);
        // Trimming drops the space at the break, which would otherwise count in the line's width
        // and shift centred or right-aligned text.
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = text.mid(end).trimmed();
    if (!rest.isEmpty())
        shown << fitted(rest, width);
    return shown;
}

// Text wider than the bounds, possible without truncation, gets a negative start: at width 100 and
// text width 120, centred text starts at -10 and right-aligned text at -20.
double TextLayerBase::lineX(double textWidth) const
{
    const double width = bounds().width();
    if (m_alignment == Alignment::Center)
        return (width - textWidth) / 2;
    if (m_alignment == Alignment::Right)
        return width - textWidth;
    return 0;
}

void TextLayerBase::drawInContext(QPainter& painter)
{
    // Runs first, so that whatever the base class paints lies under the text.
    Layer::drawInContext(painter);
    const QStringList lines = displayedLines();
    const QFont font = drawingFont();
    const QFontMetricsF metrics(font, &measuringDevice());
    painter.setFont(font);
    painter.setPen(m_foregroundColor);
    // drawText() takes the baseline, hence the ascent: with ascent 30 and line spacing 40 the
    // baselines are at 30, 70 and 110. An empty line is skipped but keeps its place.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            painter.drawText(QPointF(lineX(metrics.horizontalAdvance(lines[i])),
                                     metrics.ascent() + double(i) * metrics.lineSpacing()),
                             lines[i]);
    }
}
