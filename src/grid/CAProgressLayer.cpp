/*
 * Draws a progress bar as a border picture on the layer itself and, inside it, a clipping
 * container with two wide textures, one shown at a time. The container's width is what the user
 * sees as the amount: the full inner width while indeterminate, a share of it otherwise. setup()
 * must come before any mode or value is set, since those calls return at once without the
 * container. A resize leads to display(), which fits the container to the new width.
 */
#include "CAProgressLayer.h"

#include "BundleImages.h"
#include "GridContentsScale.h"
#include "ImageHelpers.h"

#include <cmath>

namespace {
const QString Border = QStringLiteral("progress-border");
const QString Progress = QStringLiteral("progress");
const QString Stripe = QStringLiteral("stripe");

double imageHeight(const QString& name)
{
    return BundleImages::sizeOfImageNamed(name).height();
}
} // namespace

CAProgressLayer::CAProgressLayer()
{
    setContentsScale(GridContentsScale::value());
}

// Setting a frame changes both position and bounds, so both are needed here for a new width to
// take effect at once.
QStringList CAProgressLayer::noActionKeys()
{
    return {QStringLiteral("position"), QStringLiteral("transform"), QStringLiteral("opacity"),
            QStringLiteral("bounds"), QStringLiteral("frame")};
}

// The anchor lies 200 points into the 2000-point texture, so the right edge moves between 1806 and
// 1812 and a fill up to 1806 points wide stays covered.
LayerAnimation CAProgressLayer::movingTexture()
{
    // With the anchor at a tenth of the texture's width, its left edge goes from -194 to -188
    // points and jumps back: one period of the images' pattern.
    LayerAnimation animation(QStringLiteral("position.x"));
    animation.fromValue = 6.0;
    animation.toValue = 12.0;
    animation.duration = 0.2;
    animation.repeatCount = LayerAnimation::Endless;
    animation.removedOnCompletion = false;
    return animation;
}

void CAProgressLayer::setup()
{
    // The two textures are made once, at the scale in force here; display() fetches only the
    // border again.
    const double scale = contentsScale();
    m_stripe = BundleImages::imageNamed(Stripe, scale);
    m_progress = BundleImages::imageNamed(Progress, scale);
    setNeedsDisplayOnBoundsChange(true);

    m_progressLayerContainer = std::make_shared<Layer>();
    m_progressLayerContainer->setCornerRadius(5);
    m_progressLayerContainer->setMasksToBounds(true);
    m_progressLayerContainer->setAutoresizingMask(WidthSizable);
    m_progressLayerContainer->setNeedsDisplayOnBoundsChange(true);
    m_progressLayerContainer->setFrame(QRectF(1, 1, 0, imageHeight(Progress)));
    addSublayer(m_progressLayerContainer);

    m_stripeContents = ImageHelpers::repeatImage(m_stripe, TextureWidth);
    m_progressContents = ImageHelpers::repeatImage(m_progress, TextureWidth);

    m_stripeLayer = std::make_shared<Layer>();
    m_stripeLayer->setAnchorPoint(QPointF(0.1, 0));
    m_stripeLayer->setFrame(QRectF(0, 0, TextureWidth, imageHeight(Stripe)));
    m_stripeLayer->setContents(m_stripeContents);
    m_stripeLayer->setNeedsDisplayOnBoundsChange(true);
    // The handler holds a bare `this`, so the texture layers must not be drawn once the bar is
    // gone.
    m_stripeLayer->setDisplayHandler([this](Layer& layer) { layer.setContents(m_stripeContents); });
    m_progressLayerContainer->addSublayer(m_stripeLayer);

    m_progressLayer = std::make_shared<Layer>();
    m_progressLayer->setAnchorPoint(QPointF(0.1, 0));
    m_progressLayer->setFrame(QRectF(0, 0, TextureWidth, imageHeight(Progress)));
    m_progressLayer->setContents(m_progressContents);
    m_progressLayer->setNeedsDisplayOnBoundsChange(true);
    m_progressLayer->setDisplayHandler([this](Layer& layer) { layer.setContents(m_progressContents); });
    m_progressLayer->setHidden(true);
    m_progressLayerContainer->addSublayer(m_progressLayer);

    setNeedsDisplay();
    setIndeterminate(true);
    disableLayerActions();
}

void CAProgressLayer::disableLayerActions()
{
    const QStringList keys = noActionKeys();
    for (const LayerPtr& layer : {m_stripeLayer, m_progressLayer, m_progressLayerContainer}) {
        if (layer)
            layer->setDisabledActions(keys);
    }
    setDisabledActions(keys);
}

void CAProgressLayer::display()
{
    setContents(BundleImages::imageNamed(Border, contentsScale()));
    // Only the middle line of the border stretches.
    setContentsCenter(QRectF(0.5, 0.5, 0.00001, 0.00001));
    LayerTransaction::Scope noAnimation(true);
    // The stored amount is no increase over itself, so this takes the jump branch and just works
    // out the width again: at 50 percent, a bar widened from 102 to 202 points goes from a fill of
    // 50 to one of 100.
    setDoubleValue(m_progressAmount);
}

void CAProgressLayer::setIndeterminate(bool indeterminate)
{
    if (!m_progressLayerContainer)
        return;
    LayerTransaction::Scope noAnimation(true);
    if (!indeterminate) {
        // Cleared before setDoubleValue(0) below, which would otherwise show the full width and
        // return without storing the zero. There is no early return for a bar already determinate,
        // so a repeated call also sends the fill back to nothing.
        m_indeterminate = false;
        m_stripeLayer->setHidden(true);
        m_stripeLayer->removeAllAnimations();
        m_progressLayer->setHidden(false);
        m_progressLayer->setContents(m_progressContents);
        m_isAnimating = false;
        stopAnimation();
        // Every switch to determinate starts the fill from nothing.
        setDoubleValue(0);
        addProgressAnimation();
        return;
    }
    if (m_indeterminate)
        return;
    m_stripeLayer->setHidden(false);
    m_progressLayer->setHidden(true);
    m_progressLayer->removeAllAnimations();
    m_indeterminate = true;
    m_stripeLayer->setNeedsDisplay();
    m_stripeLayer->setContents(m_stripeContents);
    setInnerFrameWidth(float(frame().width() - 2));
    addStripeAnimation();
}

double CAProgressLayer::innerWidth() const
{
    return frame().width() - 2;
}

void CAProgressLayer::setDoubleValue(double value)
{
    if (!m_progressLayerContainer)
        return;
    // A value that is no number counts as nothing done, so that later values still compare.
    if (!std::isfinite(value))
        value = 0;
    // Only the container gets its implicit animations back; the textures inside keep theirs off,
    // so the growing edge can glide without disturbing them.
    if (value > m_progressAmount) {
        m_progressLayerContainer->setDisabledActions({});
    } else {
        disableLayerActions();
        // A glide still under way would carry the fill on to its old end; a jump is a jump.
        m_progressLayerContainer->removeAnimation(QStringLiteral("bounds"));
        m_progressLayerContainer->removeAnimation(QStringLiteral("position"));
    }
    // The value is dropped here, not stored, so progressAmount() stays as it was while the stripes
    // show.
    if (m_indeterminate) {
        setInnerFrameWidth(float(innerWidth()));
        return;
    }
    // In a 202-point bar the inner width is 200, so 25 gives 50 points, and 100 or more gives 200.
    // A negative value gives a negative width, which setInnerFrameWidth() raises to 0.
    const double width = value >= 100 ? innerWidth() : innerWidth() * value / 100;
    setInnerFrameWidth(float(width));
    // Kept as given, even above 100: after 120, a value of 110 counts as shrinking.
    m_progressAmount = value;
    m_progressLayer->setContents(m_progressContents);
}

void CAProgressLayer::setInnerFrameWidth(float width)
{
    // The offset of 1 matches the 2 points innerWidth() takes off, leaving one point of border at
    // each end.
    if (m_progressLayerContainer)
        m_progressLayerContainer->setFrame(QRectF(1, 1, std::max(0.0f, width), imageHeight(Progress)));
}

float CAProgressLayer::height()
{
    return float(imageHeight(Border));
}

void CAProgressLayer::startAnimation()
{
    if (m_isAnimating || !m_indeterminate)
        return;
    addStripeAnimation();
    m_isAnimating = true;
}

void CAProgressLayer::stopAnimation()
{
    // Stops the stripes alone; the fill's texture keeps moving until the switch to indeterminate
    // removes its animation.
    if (m_stripeLayer)
        m_stripeLayer->removeAllAnimations();
    m_isAnimating = false;
}

void CAProgressLayer::addStripeAnimation()
{
    if (m_stripeLayer)
        m_stripeLayer->addAnimation(movingTexture(), StripeAnimationKey);
}

void CAProgressLayer::addProgressAnimation()
{
    if (m_progressLayer)
        m_progressLayer->addAnimation(movingTexture(), ProgressAnimationKey);
}
