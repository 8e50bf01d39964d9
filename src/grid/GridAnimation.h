#pragma once

#include "Layer.h"
#include "Scheduler.h"

#include <QObject>

class GridController;

// Grows the grid out of the status item when it opens and shrinks it back when it closes, by
// scaling and fading the grid's background layer about the anchor point the grid controller keeps
// under the item; then does the work that waits for the grid to be fully open or closed. The grid
// controller makes one at every rebuild. Main thread only.
class GridAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr double Duration = 0.2;
    // With Shift held, unless the grid controller disables the slow animation.
    static constexpr double SlowDuration = 1.2;
    static constexpr double ClosedScale = 0.01;
    static constexpr double ClosedOpacity = 0.2;
    // Without animation the end work follows this much later.
    static constexpr double UnanimatedEndDelay = 0.1;
    static inline const QString TransformKey = QStringLiteral("transform");
    static inline const QString OpacityKey = QStringLiteral("animateOpacity");

    GridAnimation();
    ~GridAnimation() override;

    const LayerPtr& mainLayer() const { return m_mainLayer; }
    void setMainLayer(const LayerPtr& layer) { m_mainLayer = layer; }
    GridController* gridController() const { return m_gridController; }

    // Puts a freshly built grid into the closed state (nothing while the grid is open).
    void setup();
    void openGrid();
    void closeGrid();
    // The length of the next open or close.
    double duration() const;
    // Animates scale and opacity from what shows now to the targets.
    void addAnimationToScale(double scale, double opacity, double duration);
    static LayerTransform transformForScale(double scale);
    // The end of an open or close; nothing for an animation that was interrupted.
    void animationDidStop(bool finished);
    // The same end work when nothing was animated.
    void finishAnimation();

private:
    bool animates() const;
    void scheduleFinish();

    LayerPtr m_mainLayer;
    GridController* m_gridController = nullptr;
    Scheduler::CallId m_finishCall = 0;
};
