/*
 * Keeps the current status message and shows it on a text line in the grid. The text and the
 * showing flag are held apart from the line, so a message can be set before any line exists and
 * carries over when addGridStatusMessageLabel makes a new one. Showing a message slides its text
 * into view and hides neighbouring controls; hiding it clears the stored text and brings the
 * toggle back.
 */
#include "GridStatusMessageController.h"

#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridFonts.h"
#include "LayerTimingFunction.h"
#include "LayerTransaction.h"
#include "TextLayer.h"

#include <QFontMetricsF>

#include <cmath>

GridStatusMessageController& GridStatusMessageController::sharedGridStatusMessageController()
{
    // Allocated on first use and never deleted, so no destructor runs at program exit.
    static GridStatusMessageController* controller = new GridStatusMessageController;
    return *controller;
}

namespace {
QFont messageFont()
{
    QFont font = GridFonts::systemFont(QFont::Bold);
    font.setPointSizeF(GridStatusMessageController::FontSize);
    return font;
}
} // namespace

void GridStatusMessageController::addGridStatusMessageLabel(const LayerPtr& gridLayer)
{
    using C = LayerConstraint;
    auto line = std::make_shared<TextLayer>();
    line->setFont(messageFont());
    line->setFontSize(FontSize);
    line->setAlignmentMode(TextLayer::Alignment::Left);
    line->setTruncationMode(TextLayer::Truncation::End);
    line->setAutoresizingMask(Layer::NotSizable);
    // Its height comes with the first message: measuring the font loads it, which a grid that
    // shows no message (or is never opened) need not hold.
    line->setBounds(QRectF());
    line->setIgnoreHitTest(true);
    // The line has the bar between the add-action button's icon and the gear's icon to itself.
    line->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY, 9), C(C::MinX, C::Superlayer, C::MinX, LeftInset),
                          C(C::MaxX, C::Superlayer, C::MaxX, -RightInset)});
    line->setHidden(true);
    m_statusMessageLayer = line;
    if (gridLayer)
        gridLayer->addSublayer(line);
    // Comes after addSublayer, so that showStatusMessage finds the superlayer it asks for layout.
    if (m_isShowingStatusMessage)
        showStatusMessage(m_statusMessage);
}

void GridStatusMessageController::showStatusMessage(const QString& text)
{
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    if (hooks.hideRecentlySharedButton)
        hooks.hideRecentlySharedButton();
    if (GridController* controller = GridController::getGridController())
        controller->setToggleSpecialActionsButtonHidden(true);
    // Plain text on one line: line breaks of the items' description become spaces.
    QString line = text;
    // Each break becomes its own space, so a carriage return followed by a newline leaves two
    // spaces. The stored message keeps its breaks.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_statusMessage = text;
    m_isShowingStatusMessage = true;
    if (!m_statusMessageLayer)
        return;
    LayerTransaction::Scope noAnimation(true);
    // A finished slide stays attached to the layer, so the old one must go before the new text
    // starts.
    m_statusMessageLayer->removeAllAnimations();
    if (m_statusMessageLayer->bounds().height() <= 0) {
        // One line of the bold font high, so that nothing of the text is cut off.
        const QRectF bounds = m_statusMessageLayer->bounds();
        m_statusMessageLayer->setBounds(
            QRectF(bounds.topLeft(), QSizeF(bounds.width(), std::ceil(QFontMetricsF(messageFont()).height()))));
        if (Layer* grid = m_statusMessageLayer->superlayer())
            grid->setNeedsLayout();
    }
    m_statusMessageLayer->setString(line);
    m_statusMessageLayer->setHidden(false);
    const QRectF rect = m_statusMessageLayer->contentsRect();
    // The layer's own height stays 0, which keeps the text out of sight through the delay. At
    // media time 10.0 the slide runs from 10.2 to 10.45.
    m_statusMessageLayer->setContentsRect(QRectF(rect.x(), rect.y(), rect.width(), 0));

    LayerAnimation slideIn(QStringLiteral("contentsRect.size.height"));
    slideIn.fromValue = 0.0;
    slideIn.toValue = 1.0;
    slideIn.beginTime = LayerAnimation::currentMediaTime() + SlideInDelay;
    slideIn.duration = SlideInDuration;
    slideIn.timingFunction = LayerTimingFunction::easeInEaseOut();
    // The layer's own value is still 0 after the slide; keeping the finished animation with a
    // forward fill is what holds the height at 1.
    slideIn.removedOnCompletion = false;
    slideIn.fillMode = LayerAnimation::FillMode::Forwards;
    m_statusMessageLayer->addAnimation(slideIn, SlideInKey);
}

void GridStatusMessageController::hideStatusMessage()
{
    if (m_statusMessageLayer) {
        LayerTransaction::Scope noAnimation(true);
        m_statusMessageLayer->setHidden(true);
    }
    // Cleared before the hook runs, so a hook that asks isShowingStatusMessage gets false.
    m_isShowingStatusMessage = false;
    m_statusMessage.clear();
    if (const auto& update = GridControllerHooks::shared().updateRecentlySharedPopupMenu)
        update();
    if (GridController* controller = GridController::getGridController())
        controller->setToggleSpecialActionsButtonHidden(false);
}
