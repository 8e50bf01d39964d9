/*
 * Shows a layer tree in a widget and keeps it repainting while something in it moves. Changes
 * reach scheduleRepaint(), which merges them into one update; paintEvent() then flushes pending
 * transactions, renders the tree and books one further frame if the renderer met a running
 * animation. The root's frame is kept at the widget's size, so height() alone is enough to flip
 * between y-down and y-up coordinates.
 */
#include "LayerHostWidget.h"

#include "LayerRenderer.h"
#include "LayerTransaction.h"

#include <QPainter>

namespace {
// Counted from the end of a paint, so the real rate stays somewhat below 60 frames per second.
constexpr double FrameInterval = 1.0 / 60;
}

LayerHostWidget::LayerHostWidget(QWidget* parent) : QWidget(parent) {}

LayerHostWidget::~LayerHostWidget()
{
    if (m_frameCall)
        Scheduler::shared().cancel(m_frameCall);
    // The root may outlive the widget, and its back pointer must not.
    if (m_root)
        m_root->m_host = nullptr;
}

void LayerHostWidget::setRootLayer(const LayerPtr& root)
{
    if (m_root)
        m_root->m_host = nullptr;
    m_root = root;
    if (m_root) {
        m_root->removeFromSuperlayer();
        m_root->m_host = this;
        fitRoot();
    }
    // No real scale equals 0, so the next paint hands the window's scale to the new tree.
    m_adoptedScale = 0;
    scheduleRepaint();
}

void LayerHostWidget::fitRoot()
{
    if (!m_root)
        return;
    LayerTransaction::Scope noAnimation(true);
    m_root->setFrame(QRectF(0, 0, width(), height()));
}

QPointF LayerHostWidget::toLayerSpace(const QPointF& widgetPoint) const
{
    // With a height of 100, y = 30 becomes 70; the same flip turns it back.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QPointF LayerHostWidget::fromLayerSpace(const QPointF& layerPoint) const
{
    return QPointF(layerPoint.x(), height() - layerPoint.y());
}

LayerPtr LayerHostWidget::layerAt(const QPointF& widgetPoint)
{
    if (!m_root)
        return nullptr;
    // Pending changes and layout are applied first, so that the hit test sees current geometry.
    LayerTransaction::flush();
    m_root->layoutIfNeeded();
    return m_root->hitTest(toLayerSpace(widgetPoint));
}

QImage LayerHostWidget::renderToImage(double scale)
{
    if (scale <= 0)
        scale = devicePixelRatioF();
    QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (m_root) {
        LayerTransaction::flush();
        QPainter painter(&image);
        LayerRenderer::render(*m_root, painter, QTransform(1, 0, 0, -1, 0, height()));
    }
    return image;
}

bool LayerHostWidget::isTicking() const
{
    return m_frameCall && Scheduler::shared().isPending(m_frameCall);
}

void LayerHostWidget::scheduleRepaint()
{
    // Contents redrawn while painting are already on this frame.
    if (m_repaintPending || m_painting)
        return;
    m_repaintPending = true;
    update();
}

void LayerHostWidget::paintEvent(QPaintEvent*)
{
    m_repaintPending = false;
    QPainter painter(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // Source mode overwrites the old pixels; drawing transparent with SourceOver would leave
        // them standing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!m_root)
        return;
    LayerTransaction::flush();
    // Layers that follow the window's backing scale take it when it changes.
    const double scale = devicePixelRatioF();
    const double adopt = scale != m_adoptedScale ? scale : 0;
    m_adoptedScale = scale;
    m_painting = true;
    const bool animating = LayerRenderer::render(*m_root, painter, QTransform(1, 0, 0, -1, 0, height()), adopt);
    m_painting = false;
    // At most one frame call is outstanding, and each paint decides anew whether another is
    // needed, so ticking stops by itself.
    if (animating && !isTicking()) {
        m_frameCall = Scheduler::shared().callAfter(
            FrameInterval,
            [this] {
                m_frameCall = 0;
                update();
            },
            this);
    }
}

void LayerHostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitRoot();
}
