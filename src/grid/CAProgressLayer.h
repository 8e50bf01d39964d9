#pragma once

#include "Layer.h"

#include <QImage>

#include <memory>

// The progress bar of a task row, drawn from the images "progress-border", "progress" and
// "stripe". Indeterminate, a band of stripes moves endlessly; determinate, a fill grows to the
// given percentage and its texture moves the same way.
class CAProgressLayer : public Layer {
public:
    static inline const QString StripeAnimationKey = QStringLiteral("animateStripe");
    static inline const QString ProgressAnimationKey = QStringLiteral("animateProgress");
    // Width of the moving textures, in points.
    static constexpr int TextureWidth = 2000;

    CAProgressLayer();

    // Builds the bar's layers and leaves it indeterminate with moving stripes.
    void setup();
    // No implicit animations on the bar and its three layers.
    void disableLayerActions();

    bool indeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    // Percent; a growing fill glides, a shrinking one jumps. Ignored while indeterminate.
    void setDoubleValue(double value);
    double progressAmount() const { return m_progressAmount; }
    void setInnerFrameWidth(float width);
    // The bar's height: that of the image "progress-border".
    static float height();

    // Moves the stripes (indeterminate only); stopAnimation() stops them.
    void startAnimation();
    void stopAnimation();
    bool isAnimatingStripes() const { return m_isAnimating; }
    void addStripeAnimation();
    void addProgressAnimation();

    const LayerPtr& progressLayerContainer() const { return m_progressLayerContainer; }
    const LayerPtr& stripeLayer() const { return m_stripeLayer; }
    const LayerPtr& progressLayer() const { return m_progressLayer; }
    const QImage& stripeContents() const { return m_stripeContents; }
    const QImage& progressContents() const { return m_progressContents; }

    // Redraws the border and fits the fill to the bar's present width.
    void display() override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    static LayerAnimation movingTexture();
    static QStringList noActionKeys();
    double innerWidth() const;

    QImage m_stripe;
    QImage m_progress;
    QImage m_stripeContents;
    QImage m_progressContents;
    LayerPtr m_progressLayerContainer;
    LayerPtr m_stripeLayer;
    LayerPtr m_progressLayer;
    bool m_indeterminate = false;
    double m_progressAmount = 0;
    bool m_isAnimating = false;
};
