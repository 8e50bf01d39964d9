#pragma once

#include "Layer.h"
#include "Scheduler.h"

#include <QImage>
#include <QWidget>

// The widget that shows one layer tree: the root layer fills it. It paints with QPainter, flips
// the y-up layer space once, and asks for further frames only while a painted animation runs.
class LayerHostWidget : public QWidget {
    Q_OBJECT
public:
    explicit LayerHostWidget(QWidget* parent = nullptr);
    ~LayerHostWidget() override;

    void setRootLayer(const LayerPtr& root);
    const LayerPtr& rootLayer() const { return m_root; }

    // Widget coordinates (y down) to the root's superlayer space (y up), and back.
    QPointF toLayerSpace(const QPointF& widgetPoint) const;
    QPointF fromLayerSpace(const QPointF& layerPoint) const;
    // The deepest visible layer under a widget point, or null.
    LayerPtr layerAt(const QPointF& widgetPoint);

    // The tree as it shows now, at `scale` pixels per point (0: the widget's own).
    QImage renderToImage(double scale = 0);
    // A next frame is booked because an animation is running.
    bool isTicking() const;

    // For layers: something in the tree changed.
    void scheduleRepaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitRoot();

    LayerPtr m_root;
    bool m_repaintPending = false;
    bool m_painting = false;
    Scheduler::CallId m_frameCall = 0;
    double m_adoptedScale = 0;
};
