#include "TextLayerBase.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {
// The device whose resolution fonts are measured against, the same as display() draws into.
const QImage& measuringDevice()
{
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
    // A single line: line breaks show as spaces, as the text is never wrapped.
    QString text = m_string;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (m_truncation == Truncation::None)
        return text;
    const QFontMetricsF metrics(drawingFont(), &measuringDevice());
    const Qt::TextElideMode mode = m_truncation == Truncation::Start    ? Qt::ElideLeft
                                   : m_truncation == Truncation::Middle ? Qt::ElideMiddle
                                                                        : Qt::ElideRight;
    return metrics.elidedText(text, mode, bounds().width());
}

void TextLayerBase::drawInContext(QPainter& painter)
{
    Layer::drawInContext(painter);
    const QString text = displayedString();
    if (text.isEmpty())
        return;
    const QFont font = drawingFont();
    const QFontMetricsF metrics(font, &measuringDevice());
    const double width = bounds().width();
    const double textWidth = metrics.horizontalAdvance(text);
    double x = 0;
    if (m_alignment == Alignment::Center)
        x = (width - textWidth) / 2;
    else if (m_alignment == Alignment::Right)
        x = width - textWidth;
    painter.setFont(font);
    painter.setPen(m_foregroundColor);
    painter.drawText(QPointF(x, metrics.ascent()), text);
}
