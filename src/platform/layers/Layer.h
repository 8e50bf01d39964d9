#pragma once

#include "LayerAnimation.h"
#include "LayerConstraint.h"
#include "LayerFilter.h"
#include "LayerTransaction.h"
#include "LayerTransform.h"
#include "Scheduler.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Layer;
class LayerHostWidget;
class QPainter;

using LayerPtr = std::shared_ptr<Layer>;
using LayerWeakPtr = std::weak_ptr<Layer>;

// One node of a layer tree: geometry, appearance, constraints and animations.
//
// Geometry has y growing upwards: a layer's bounds have their origin at the bottom left, its
// position is where its anchor point lies in the superlayer's bounds, and the top edge is maxY.
// Only the host widget (painting) and the renderer flip to the y-down world of QPainter.
//
// Layers are shared: make them with std::make_shared; a superlayer holds its sublayers.
// Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    enum AutoresizingFlag {
        NotSizable = 0,
        MinXMargin = 1,
        WidthSizable = 2,
        MaxXMargin = 4,
        MinYMargin = 8, // the bottom margin (y up)
        HeightSizable = 16,
        MaxYMargin = 32, // the top margin
    };

    enum class ContentsGravity {
        Resize,
        ResizeAspect,
        ResizeAspectFill,
        Center,
        Top,
        Bottom,
        Left,
        Right,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight
    };

    // The values animations act on; the presentation is these with the running animations applied.
    struct AnimatableValues {
        QRectF bounds;
        QPointF position;
        double opacity = 1;
        LayerTransform transform;
        QRectF contentsRect{0, 0, 1, 1};
        QColor backgroundColor{Qt::transparent};
        double cornerRadius = 0;
    };

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- Tree -------------------------------------------------------------------------------
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<LayerPtr>& sublayers() const { return m_sublayers; }
    // Adding a layer that has a superlayer moves it.
    void addSublayer(const LayerPtr& layer);
    void insertSublayer(const LayerPtr& layer, int index);
    void insertSublayerBelow(const LayerPtr& layer, const Layer* sibling);
    void insertSublayerAbove(const LayerPtr& layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, const LayerPtr& replacement);
    void setSublayers(const std::vector<LayerPtr>& layers);
    void removeFromSuperlayer();
    // The first sublayer of that name, or null.
    LayerPtr sublayerNamed(const QString& name) const;
    bool isDescendantOf(const Layer* ancestor) const;
    Layer* rootLayer();
    // The widget that paints the tree, when its root is hosted.
    LayerHostWidget* host() const;

    // Free key-value entries.
    QVariant value(const QString& key) const { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value);

    // --- Geometry (y up) --------------------------------------------------------------------
    QRectF bounds() const { return m_model.bounds; }
    void setBounds(const QRectF& bounds);
    QPointF position() const { return m_model.position; }
    void setPosition(const QPointF& position);
    // Unit coordinates within the bounds; (0.5, 0.5) is the middle.
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF& anchor);
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z);
    const LayerTransform& transform() const { return m_model.transform; }
    void setTransform(const LayerTransform& transform);
    // The rectangle the layer covers in its superlayer (the bounding box when transformed).
    QRectF frame() const;
    // Sets the size of the bounds and the position so that the untransformed layer covers `frame`.
    void setFrame(const QRectF& frame);

    // Maps from this layer's coordinates to `layer`'s (null: the space of this tree's root
    // superlayer, which for a hosted tree is the host widget with y up).
    QPointF convertPointToLayer(const QPointF& point, const Layer* layer) const;
    QPointF convertPointFromLayer(const QPointF& point, const Layer* layer) const;
    QRectF convertRectToLayer(const QRectF& rect, const Layer* layer) const;
    QRectF convertRectFromLayer(const QRectF& rect, const Layer* layer) const;
    // This layer's coordinates to its superlayer's (model values).
    QTransform transformToSuperlayer() const;

    // --- Layout -----------------------------------------------------------------------------
    const QList<LayerConstraint>& constraints() const { return m_constraints; }
    void setConstraints(const QList<LayerConstraint>& constraints);
    void addConstraint(const LayerConstraint& constraint);
    // AutoresizingFlag bits: on a change of the superlayer's size the layer's frame takes the
    // size difference, shared equally among its flexible margins and sizes.
    int autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(int mask) { m_autoresizingMask = mask; }
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays out this layer's tree now where needed (a commit and the host's painting do it too).
    void layoutIfNeeded();
    // Places the sublayers; the default applies their constraints, sources before dependants.
    virtual void layoutSublayers();
    // The rectangle a constraint of `dependant` measures against: `source` (a sibling) or, for
    // null, this layer's bounds. A layer that moves part of its sublayers (a scrolled area)
    // answers their sources moved along.
    virtual QRectF constraintSourceFrame(const Layer& dependant, const Layer* source) const;

    // --- Appearance -------------------------------------------------------------------------
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double opacity() const { return m_model.opacity; }
    void setOpacity(double opacity);
    QColor backgroundColor() const { return m_model.backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    double cornerRadius() const { return m_model.cornerRadius; }
    void setCornerRadius(double radius);

    const QImage& contents() const { return m_contents; }
    void setContents(const QImage& image);
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity);
    // The part of the contents shown, in unit coordinates of the image with y up.
    QRectF contentsRect() const { return m_model.contentsRect; }
    void setContentsRect(const QRectF& rect);
    // The stretchable middle of the contents (unit coordinates, y up); the rest keeps its size.
    QRectF contentsCenter() const { return m_contentsCenter; }
    void setContentsCenter(const QRectF& rect);
    // Pixels of the contents per point.
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale);
    // Answers whether the layer takes the backing scale of the window it is shown in.
    virtual bool shouldInheritContentsScale() const { return false; }

    bool needsDisplayOnBoundsChange() const { return m_needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool needs) { m_needsDisplayOnBoundsChange = needs; }
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded();
    // Drops the pictures that this layer and its sublayers made in display(), so that a tree that
    // is not shown holds no pictures; each is made again when the tree is next painted. Pictures
    // set from outside are kept.
    void releaseDisplayedContents();
    // Refreshes the contents: the display handler when one is set, otherwise drawInContext()
    // into a new image of the bounds at the contents scale.
    virtual void display();
    // Draws the layer's own picture. The painter's (0, 0) is the top left of the bounds and y
    // grows downwards, as usual for QPainter; toDrawing() converts a rectangle given with y up.
    virtual void drawInContext(QPainter& painter);
    QRectF toDrawing(const QRectF& rectWithYUp) const;
    // For owners that supply the contents or the drawing of a layer they don't subclass.
    void setDisplayHandler(std::function<void(Layer&)> handler) { m_displayHandler = std::move(handler); }
    void setDrawHandler(std::function<void(Layer&, QPainter&)> handler) { m_drawHandler = std::move(handler); }

    // Filters over the composited layer; none when absent.
    const std::optional<QList<LayerFilter>>& filters() const { return m_filters; }
    void setFilters(const std::optional<QList<LayerFilter>>& filters);
    // Highlighted means filters are present; highlighting sets the one darkening filter.
    virtual void setHighlighted(bool highlighted);
    virtual bool highlighted() const { return m_filters.has_value(); }
    static LayerFilter darkenFilter();

    // --- Actions and animations -------------------------------------------------------------
    // The implicit animation for a change of `key` ("position", "bounds", "opacity", "transform",
    // "contentsRect", "backgroundColor", "cornerRadius"), or none. The default answers none for
    // keys in the disabled-actions table, else defaultActionForKey().
    virtual std::optional<LayerAnimation> actionForKey(const QString& key);
    static std::optional<LayerAnimation> defaultActionForKey(const QString& key);
    // Keys that never animate implicitly on this layer; an empty list clears the table.
    void setDisabledActions(const QStringList& keys) { m_disabledActions = QSet<QString>(keys.begin(), keys.end()); }

    // Adds a copy under `key`, replacing (and stopping) one already there.
    void addAnimation(const LayerAnimation& animation, const QString& key);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    const LayerAnimation* animationForKey(const QString& key) const;
    QStringList animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }
    // An animation has not reached its end yet.
    bool isAnimating() const;

    const AnimatableValues& modelValues() const { return m_model; }
    // The values as shown now: the model with the running animations applied.
    AnimatableValues presentation() const;
    QVariant presentationValue(const QString& keyPath) const;
    double presentationOpacity() const { return presentation().opacity; }
    QPointF presentationPosition() const { return presentation().position; }
    QRectF presentationBounds() const { return presentation().bounds; }
    LayerTransform presentationTransform() const { return presentation().transform; }
    QRectF presentationContentsRect() const { return presentation().contentsRect; }

    static QVariant valueForKeyPath(const AnimatableValues& values, const QString& keyPath);
    static bool setValueForKeyPath(AnimatableValues& values, const QString& keyPath, const QVariant& value);

    // --- Hit testing ------------------------------------------------------------------------
    // Whether a point in this layer's coordinates is inside it (default: within the bounds).
    virtual bool containsPoint(const QPointF& point) const;
    // Where a sublayer is drawn and hit, in this layer's coordinates; none: anywhere. Lets a
    // layer clip part of its sublayers (a scrolled area) and leave the others whole.
    virtual std::optional<QRectF> clipRectForSublayer(const Layer& sublayer) const;
    // The deepest visible layer under a point given in the superlayer's coordinates, or null.
    // Sublayers are searched outside this layer's bounds too, unless it masks to its bounds.
    LayerPtr hitTest(const QPointF& pointInSuperlayer);

    // Sublayers in painting order (back to front).
    std::vector<Layer*> orderedSublayers() const;

protected:
    // For subclasses: the tree the layer is in needs repainting.
    void requestRedraw();

private:
    friend class LayerHostWidget;

    struct AnimationEntry {
        QString key;
        LayerAnimation animation;
        quint64 serial = 0;
        Scheduler::CallId endCall = 0;
        std::vector<std::shared_ptr<LayerTransaction::CompletionGroup>> groups;
        bool ended = false;
    };

    template <typename Apply> void changeAnimatable(const char* key, Apply apply);
    void attach(const LayerPtr& layer, int index);
    void detachFromSuperlayer();
    void markAncestorsNeedLayout();
    void superlayerShouldRelayout();
    void resizeWithOldSuperlayerSize(const QSizeF& oldSize);
    void setGeometry(double x, double y, double width, double height);
    void layoutTree();
    void applyConstraintsTo(Layer& sublayer, const QHash<QString, Layer*>& siblings);
    void finishAnimation(quint64 serial);
    void stopEntry(AnimationEntry& entry, bool finished);
    QTransform transformToRoot() const;

    QString m_name;
    Layer* m_superlayer = nullptr;
    std::vector<LayerPtr> m_sublayers;
    LayerHostWidget* m_host = nullptr;
    QVariantMap m_values;

    AnimatableValues m_model;
    QPointF m_anchorPoint{0.5, 0.5};
    double m_zPosition = 0;
    QList<LayerConstraint> m_constraints;
    int m_autoresizingMask = NotSizable;
    bool m_needsLayout = false;
    bool m_descendantNeedsLayout = false;
    bool m_inLayout = false;

    bool m_hidden = false;
    bool m_masksToBounds = false;
    QImage m_contents;
    ContentsGravity m_contentsGravity = ContentsGravity::Resize;
    QRectF m_contentsCenter{0, 0, 1, 1};
    double m_contentsScale = 1;
    bool m_needsDisplayOnBoundsChange = false;
    bool m_needsDisplay = false;
    bool m_inDisplay = false;
    // The contents were made by display(), which can make them again.
    bool m_contentsFromDisplay = false;
    // ... and were dropped: the next paint makes them again, though nothing about them changed.
    bool m_contentsReleased = false;
    std::function<void(Layer&)> m_displayHandler;
    std::function<void(Layer&, QPainter&)> m_drawHandler;
    std::optional<QList<LayerFilter>> m_filters;

    QSet<QString> m_disabledActions;
    std::vector<AnimationEntry> m_animations;
    quint64 m_nextAnimationSerial = 1;
    quint64 m_generation = 0;
};

Q_DECLARE_METATYPE(LayerPtr)
Q_DECLARE_METATYPE(LayerWeakPtr)
