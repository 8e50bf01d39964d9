/*
 * Keeps a tree of layers, each with a stored model of animatable values, and works out their
 * layout, pictures, animations and hit tests. A setter writes the model through
 * changeAnimatable(), which may start an implicit animation, then flags layout where needed and
 * asks the root's host to repaint. Layout runs later from the root down, placing constrained
 * sublayers after the siblings they refer to. presentation() plays the animations over a copy of
 * the model, which itself holds the final values. A superlayer owns its sublayers through shared
 * pointers; the raw pointer back is kept in step by attaching, detaching and destruction.
 */
#include "Layer.h"

#include "LayerHostWidget.h"
#include "Log.h"

#include <QHash>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <typeinfo>

namespace {
// The reader and the writer of key paths both switch over these values, so a new one needs an
// entry in the table and a case in each.
enum class Key {
    Invalid,
    Opacity,
    Position,
    PositionX,
    PositionY,
    Bounds,
    BoundsSize,
    BoundsWidth,
    BoundsHeight,
    Transform,
    Rotation,
    Scale,
    ScaleX,
    ScaleY,
    TranslationX,
    TranslationY,
    ContentsRect,
    ContentsRectWidth,
    ContentsRectHeight,
    BackgroundColor,
    CornerRadius,
};

// Paths match exactly, including case; an unknown one gives Invalid, which reads as an invalid
// QVariant and is refused on writing.
Key keyFor(const QString& path)
{
    static const QHash<QString, Key> table = {
        {QStringLiteral("opacity"), Key::Opacity},
        {QStringLiteral("position"), Key::Position},
        {QStringLiteral("position.x"), Key::PositionX},
        {QStringLiteral("position.y"), Key::PositionY},
        {QStringLiteral("bounds"), Key::Bounds},
        {QStringLiteral("bounds.size"), Key::BoundsSize},
        {QStringLiteral("bounds.size.width"), Key::BoundsWidth},
        {QStringLiteral("bounds.size.height"), Key::BoundsHeight},
        {QStringLiteral("transform"), Key::Transform},
        {QStringLiteral("transform.rotation"), Key::Rotation},
        {QStringLiteral("transform.rotation.z"), Key::Rotation},
        {QStringLiteral("transform.scale"), Key::Scale},
        {QStringLiteral("transform.scale.x"), Key::ScaleX},
        {QStringLiteral("transform.scale.y"), Key::ScaleY},
        {QStringLiteral("transform.translation.x"), Key::TranslationX},
        {QStringLiteral("transform.translation.y"), Key::TranslationY},
        {QStringLiteral("contentsRect"), Key::ContentsRect},
        {QStringLiteral("contentsRect.size.width"), Key::ContentsRectWidth},
        {QStringLiteral("contentsRect.size.height"), Key::ContentsRectHeight},
        {QStringLiteral("backgroundColor"), Key::BackgroundColor},
        {QStringLiteral("cornerRadius"), Key::CornerRadius},
    };
    return table.value(path, Key::Invalid);
}

double attributeOf(const QRectF& r, LayerConstraint::Attribute attribute)
{
    switch (attribute) {
    case LayerConstraint::MinX:
        return r.x();
    case LayerConstraint::MidX:
        return r.x() + r.width() / 2;
    case LayerConstraint::MaxX:
        return r.x() + r.width();
    case LayerConstraint::Width:
        return r.width();
    case LayerConstraint::MinY:
        return r.y();
    case LayerConstraint::MidY:
        return r.y() + r.height() / 2;
    case LayerConstraint::MaxY:
        return r.y() + r.height();
    case LayerConstraint::Height:
        return r.height();
    }
    return 0;
}

// One axis of a constrained frame: what the constraints fix, and the current origin and size
// for what they leave open.
void resolveAxis(const std::optional<double>& min, const std::optional<double>& mid, const std::optional<double>& max,
                 const std::optional<double>& size, double& origin, double& length)
{
    // Comes first because the cases below place the origin with `length`. A fixed size also wins
    // over a second edge: min 10, max 50 and size 30 give origin 10 and length 30.
    if (size)
        length = *size;
    // Without a size, min 10 and max 50 give length 40.
    if (min && max) {
        origin = *min;
        if (!size)
            length = *max - *min;
    } else if (min && mid) {
        // The middle is half a length from the edge: min 10 and mid 30 give length 2 * 20 = 40.
        origin = *min;
        if (!size)
            length = 2 * (*mid - *min);
    } else if (mid && max) {
        if (!size)
            length = 2 * (*max - *mid);
        // Uses the length just found: mid 30 and max 50 give length 40 and origin 10.
        origin = *max - length;
    } else if (min) {
        origin = *min;
    } else if (mid) {
        // With one value only, the current length stays: mid 30 and length 20 give origin 20.
        origin = *mid - length / 2;
    } else if (max) {
        origin = *max - length;
    }
}

// A bounds test that counts the minimum edges in and the maximum edges out, so that two
// touching layers never both contain a point.
bool halfOpenContains(const QRectF& r, const QPointF& p)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// The handler runs from the scheduler, after the current call has returned, so it may add or
// remove animations without disturbing a loop over them. It is copied, as its entry may be gone by
// then.
void deliverStop(const std::function<void(bool)>& didStop, bool finished)
{
    if (didStop)
        Scheduler::shared().callAfter(0, [didStop, finished] { didStop(finished); });
}
} // namespace

// The generation noted here keeps the layer from animating its changes until the next commit, see
// changeAnimatable().
Layer::Layer() : m_generation(LayerTransaction::generation())
{
    LayerTransaction::touch();
}

// Sublayers may live on through other references, so their pointers back are cleared. The
// animations end as unfinished, which cancels their end calls and releases their completion
// groups.
Layer::~Layer()
{
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
    for (auto& entry : m_animations)
        stopEntry(entry, false);
}

// --- Tree ------------------------------------------------------------------------------------

void Layer::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    // Siblings find their constraint sources by name at layout time.
    if (m_superlayer)
        m_superlayer->setNeedsLayout();
}

void Layer::addSublayer(const LayerPtr& layer)
{
    attach(layer, int(m_sublayers.size()));
}

void Layer::insertSublayer(const LayerPtr& layer, int index)
{
    attach(layer, index);
}

void Layer::insertSublayerBelow(const LayerPtr& layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                           [sibling](const LayerPtr& l) { return l.get() == sibling; });
    // When the sibling isn't found, the layer goes to the back.
    attach(layer, it == m_sublayers.end() ? 0 : int(it - m_sublayers.begin()));
}

void Layer::insertSublayerAbove(const LayerPtr& layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                           [sibling](const LayerPtr& l) { return l.get() == sibling; });
    // When the sibling isn't found, the layer goes to the front.
    attach(layer, it == m_sublayers.end() ? int(m_sublayers.size()) : int(it - m_sublayers.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, const LayerPtr& replacement)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [old](const LayerPtr& l) { return l.get() == old; });
    if (it == m_sublayers.end())
        return;
    const int index = int(it - m_sublayers.begin());
    // Holds the old layer until the new one is in place. A null replacement just removes the old
    // one, since attach() ignores null.
    LayerPtr keep = *it;
    keep->detachFromSuperlayer();
    attach(replacement, index);
}

void Layer::setSublayers(const std::vector<LayerPtr>& layers)
{
    // The old list is emptied and its pointers back cleared first, so a layer that stays is
    // attached afresh. One that is listed twice ends up at its last place, because attaching moves
    // it.
    std::vector<LayerPtr> old;
    old.swap(m_sublayers);
    for (auto& layer : old)
        layer->m_superlayer = nullptr;
    for (const auto& layer : layers)
        addSublayer(layer);
    setNeedsLayout();
    requestRedraw();
}

void Layer::removeFromSuperlayer()
{
    detachFromSuperlayer();
}

LayerPtr Layer::sublayerNamed(const QString& name) const
{
    // Searches direct sublayers only; the first of several with the same name wins, as it does for
    // constraints.
    for (const auto& layer : m_sublayers) {
        if (layer->m_name == name)
            return layer;
    }
    return nullptr;
}

// A layer counts as its own descendant here.
bool Layer::isDescendantOf(const Layer* ancestor) const
{
    for (const Layer* l = this; l; l = l->m_superlayer) {
        if (l == ancestor)
            return true;
    }
    return false;
}

Layer* Layer::rootLayer()
{
    Layer* l = this;
    while (l->m_superlayer)
        l = l->m_superlayer;
    return l;
}

// Only the root's host counts; the result is null while the tree hangs in no widget.
LayerHostWidget* Layer::host() const
{
    const Layer* l = this;
    while (l->m_superlayer)
        l = l->m_superlayer;
    return l->m_host;
}

void Layer::setValue(const QString& key, const QVariant& value)
{
    // Setting an invalid QVariant removes the key.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void Layer::attach(const LayerPtr& layer, int index)
{
    if (!layer || layer.get() == this)
        return;
    // Taking in an ancestor would close a ring, and the loops that walk up m_superlayer would
    // never end.
    if (isDescendantOf(layer.get())) {
        Log::warning(QStringLiteral("A layer cannot become a sublayer of its own sublayer"));
        return;
    }
    // `layer` may refer to an element of the very list that detaching erases from, so a reference
    // of its own is needed.
    LayerPtr keep = layer;
    keep->detachFromSuperlayer();
    // Clamped after detaching, which may have shortened this list: moving one of three sublayers
    // to the end asks for index 3, and only 2 is left.
    index = std::clamp(index, 0, int(m_sublayers.size()));
    m_sublayers.insert(m_sublayers.begin() + index, keep);
    keep->m_superlayer = this;
    LayerTransaction::touch();
    setNeedsLayout();
    // A layer flagged before it was attached would return early from its own setNeedsLayout(), so
    // its new ancestors are told here.
    if (keep->m_needsLayout || keep->m_descendantNeedsLayout)
        keep->markAncestorsNeedLayout();
    requestRedraw();
}

void Layer::detachFromSuperlayer()
{
    Layer* parent = m_superlayer;
    if (!parent)
        return;
    auto it = std::find_if(parent->m_sublayers.begin(), parent->m_sublayers.end(),
                           [this](const LayerPtr& l) { return l.get() == this; });
    // Keeps this layer alive to the end of the call even when the superlayer held the last reference.
    LayerPtr keep = it != parent->m_sublayers.end() ? *it : nullptr;
    m_superlayer = nullptr;
    if (keep)
        parent->m_sublayers.erase(it);
    // Siblings may have been constrained to the layer that left.
    parent->setNeedsLayout();
    parent->requestRedraw();
    // The subtree now has a root of its own and is no longer reached from the old one, so its
    // pending layout is scheduled separately.
    if (m_needsLayout || m_descendantNeedsLayout)
        LayerTransaction::scheduleLayout(weak_from_this());
}

// --- Geometry --------------------------------------------------------------------------------

template <typename Apply> void Layer::changeAnimatable(const char* key, Apply apply)
{
    LayerTransaction::touch();
    // Order matters: the action and the starting value are fetched before apply() changes the
    // model. The start is the value now shown, so a change in mid-animation goes on from there:
    // opacity shown at 0.5 on its way to 0 and then set to 1 runs from 0.5 to 1.
    std::optional<LayerAnimation> action;
    QVariant from;
    // A layer made since the last commit has never been shown, so it has nothing to animate from.
    if (m_generation < LayerTransaction::generation() && !LayerTransaction::disableActions()) {
        const QString name = QString::fromLatin1(key);
        action = actionForKey(name);
        if (action)
            from = valueForKeyPath(presentation(), action->keyPath.isEmpty() ? name : action->keyPath);
    }
    apply();
    if (action) {
        LayerAnimation animation = std::move(*action);
        if (animation.keyPath.isEmpty())
            animation.keyPath = QString::fromLatin1(key);
        // Ends that the action sets itself are kept; only missing ones are filled in.
        if (!animation.fromValue.isValid())
            animation.fromValue = from;
        // Read after apply(), so this is the new value.
        if (!animation.toValue.isValid())
            animation.toValue = valueForKeyPath(m_model, animation.keyPath);
        // Filed under the property's key, so the next change of the same property replaces this
        // animation instead of running beside it.
        addAnimation(animation, QString::fromLatin1(key));
    }
    requestRedraw();
}

void Layer::setBounds(const QRectF& bounds)
{
    if (bounds == m_model.bounds)
        return;
    // Kept because the sublayers' autoresizing needs the size from before the change.
    const QSizeF oldSize = m_model.bounds.size();
    changeAnimatable("bounds", [&] { m_model.bounds = bounds; });
    // When only the origin moves, the content just scrolls: a repaint is enough, and no sublayer
    // is resized.
    if (oldSize == bounds.size())
        return;
    if (m_needsDisplayOnBoundsChange)
        setNeedsDisplay();
    setNeedsLayout();
    // An index and a held reference keep the loop valid even if resizing a sublayer changes the
    // list.
    for (std::size_t i = 0; i < m_sublayers.size(); ++i) {
        LayerPtr sublayer = m_sublayers[i];
        if (sublayer->m_autoresizingMask != NotSizable)
            sublayer->resizeWithOldSuperlayerSize(oldSize);
    }
    superlayerShouldRelayout();
}

void Layer::setPosition(const QPointF& position)
{
    if (position == m_model.position)
        return;
    changeAnimatable("position", [&] { m_model.position = position; });
    superlayerShouldRelayout();
}

// The position stays, so the frame moves: going from anchor x 0 to 0.5 on a layer 100 wide shifts
// it by -50. This change is not animated.
void Layer::setAnchorPoint(const QPointF& anchor)
{
    if (anchor == m_anchorPoint)
        return;
    m_anchorPoint = anchor;
    superlayerShouldRelayout();
    requestRedraw();
}

void Layer::setZPosition(double z)
{
    if (z == m_zPosition)
        return;
    m_zPosition = z;
    requestRedraw();
}

void Layer::setTransform(const LayerTransform& transform)
{
    if (transform == m_model.transform)
        return;
    changeAnimatable("transform", [&] { m_model.transform = transform; });
    superlayerShouldRelayout();
}

QRectF Layer::frame() const
{
    const QRectF& b = m_model.bounds;
    if (m_model.transform.isIdentity()) {
        return QRectF(m_model.position.x() - m_anchorPoint.x() * b.width(),
                      m_model.position.y() - m_anchorPoint.y() * b.height(), b.width(), b.height());
    }
    return transformToSuperlayer().mapRect(b);
}

void Layer::setFrame(const QRectF& frame)
{
    setGeometry(frame.x(), frame.y(), frame.width(), frame.height());
}

void Layer::setGeometry(double x, double y, double width, double height)
{
    // Constraints can yield a negative length, for instance a max below the min; it becomes 0
    // here.
    width = std::max(0.0, width);
    height = std::max(0.0, height);
    const QRectF& b = m_model.bounds;
    // The bounds' origin is kept, so a scrolled layer stays scrolled.
    setBounds(QRectF(b.x(), b.y(), width, height));
    // The inverse of the untransformed frame(): x = 80, width 40 and anchor 0.5 give position 100.
    setPosition(QPointF(x + m_anchorPoint.x() * width, y + m_anchorPoint.y() * height));
}

// QTransform products apply from left to right: the anchor goes to the origin, the transform acts
// around it, and the anchor then lands on the position. The model is used, not the values shown
// during an animation.
QTransform Layer::transformToSuperlayer() const
{
    const QRectF& b = m_model.bounds;
    const double ax = b.x() + m_anchorPoint.x() * b.width();
    const double ay = b.y() + m_anchorPoint.y() * b.height();
    if (m_model.transform.isIdentity())
        return QTransform::fromTranslate(m_model.position.x() - ax, m_model.position.y() - ay);
    return QTransform::fromTranslate(-ax, -ay) * m_model.transform.toQTransform() *
           QTransform::fromTranslate(m_model.position.x(), m_model.position.y());
}

// Includes the root's own transform, so the result lies in the space around the root. The
// conversions below use that space when their `layer` is null.
QTransform Layer::transformToRoot() const
{
    QTransform t;
    for (const Layer* l = this; l; l = l->m_superlayer)
        t *= l->transformToSuperlayer();
    return t;
}

QPointF Layer::convertPointToLayer(const QPointF& point, const Layer* layer) const
{
    const QPointF inRoot = transformToRoot().map(point);
    // inverted() gives the identity for a transform without an inverse, such as a scale of 0; the
    // point then stays in the space around the root.
    return layer ? layer->transformToRoot().inverted().map(inRoot) : inRoot;
}

QPointF Layer::convertPointFromLayer(const QPointF& point, const Layer* layer) const
{
    const QPointF inRoot = layer ? layer->transformToRoot().map(point) : point;
    return transformToRoot().inverted().map(inRoot);
}

QRectF Layer::convertRectToLayer(const QRectF& rect, const Layer* layer) const
{
    QTransform t = transformToRoot();
    if (layer)
        t *= layer->transformToRoot().inverted();
    // Under rotation this is the box around the turned rectangle, so converting there and back can
    // enlarge it.
    return t.mapRect(rect);
}

QRectF Layer::convertRectFromLayer(const QRectF& rect, const Layer* layer) const
{
    QTransform t = layer ? layer->transformToRoot() : QTransform();
    t *= transformToRoot().inverted();
    return t.mapRect(rect);
}

// --- Layout ----------------------------------------------------------------------------------

void Layer::setConstraints(const QList<LayerConstraint>& constraints)
{
    m_constraints = constraints;
    LayerTransaction::touch();
    // The superlayer's layout pass applies the constraints, so that is the one to flag.
    if (m_superlayer)
        m_superlayer->setNeedsLayout();
}

void Layer::addConstraint(const LayerConstraint& constraint)
{
    m_constraints.append(constraint);
    LayerTransaction::touch();
    if (m_superlayer)
        m_superlayer->setNeedsLayout();
}

void Layer::setNeedsLayout()
{
    // The ancestors were told when the flag was set; attach() and detachFromSuperlayer() see to it
    // when the tree changes in between.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    markAncestorsNeedLayout();
}

// Flags the layers above so that layoutTree() finds its way down to this one. Layout is scheduled
// only if the walk gets to the top; a layer without a superlayer schedules itself.
void Layer::markAncestorsNeedLayout()
{
    Layer* top = this;
    Layer* l = m_superlayer;
    while (l && !l->m_descendantNeedsLayout) {
        l->m_descendantNeedsLayout = true;
        top = l;
        l = l->m_superlayer;
    }
    // A flagged ancestor means the root is already waiting for layout.
    if (!l)
        LayerTransaction::scheduleLayout(top->weak_from_this());
}

void Layer::superlayerShouldRelayout()
{
    // Named layers may be the sources of their siblings' constraints. Changes made by the
    // superlayer's own layout pass are already in order.
    if (!m_name.isEmpty() && m_superlayer && !m_superlayer->m_inLayout)
        m_superlayer->setNeedsLayout();
}

void Layer::layoutIfNeeded()
{
    // Works from the root even when called on a leaf, because a layer's size may depend on layers
    // above it.
    Layer* root = rootLayer();
    if (root->m_needsLayout || root->m_descendantNeedsLayout)
        root->layoutTree();
}

// A layer places its sublayers before they lay out their own, since placing them can change their
// size and so flag them.
void Layer::layoutTree()
{
    if (m_needsLayout) {
        // Cleared before the pass, so that a request made during it sets the flag again instead of
        // being wiped afterwards.
        m_needsLayout = false;
        // Keeps superlayerShouldRelayout() of the sublayers moved here from asking for this same
        // pass again.
        m_inLayout = true;
        layoutSublayers();
        m_inLayout = false;
    }
    if (m_descendantNeedsLayout) {
        // Goes by index, holding each sublayer, because a layout further down may change the list.
        for (std::size_t i = 0; i < m_sublayers.size(); ++i) {
            LayerPtr sublayer = m_sublayers[i];
            if (sublayer->m_needsLayout || sublayer->m_descendantNeedsLayout)
                sublayer->layoutTree();
        }
        // Cleared after the loop: while it is set, markAncestorsNeedLayout() from below stops here
        // and schedules nothing more.
        m_descendantNeedsLayout = false;
    }
}

void Layer::layoutSublayers()
{
    const int count = int(m_sublayers.size());
    bool anyConstrained = false;
    for (const auto& layer : m_sublayers) {
        if (!layer->m_constraints.isEmpty()) {
            anyConstrained = true;
            break;
        }
    }
    if (!anyConstrained)
        return;

    QHash<QString, Layer*> byName;
    QHash<QString, int> indexByName;
    byName.reserve(count);
    indexByName.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString& name = m_sublayers[i]->m_name;
        // Unnamed sublayers can't be sources, and of several with the same name the first is used.
        if (!name.isEmpty() && !byName.contains(name)) {
            byName.insert(name, m_sublayers[i].get());
            indexByName.insert(name, i);
        }
    }

    // Sources are placed before the layers that depend on them: a depth-first walk kept on an
    // explicit stack, since a chain of siblings can be thousands long. A cycle is broken by
    // taking the frame the source has at that moment.
    enum : char { Unvisited, Visiting, Done };
    std::vector<char> state(std::size_t(count), Unvisited);
    // Each entry holds a sublayer's index and the number of its constraint to look at next. If A
    // depends on B and B on C, the stack grows to A, B, C and they are placed as C, B, A.
    std::vector<std::pair<int, int>> stack;
    for (int start = 0; start < count; ++start) {
        if (state[start] != Unvisited || m_sublayers[start]->m_constraints.isEmpty())
            continue;
        state[start] = Visiting;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            const int index = stack.back().first;
            const int next = stack.back().second;
            Layer& layer = *m_sublayers[index];
            if (next < layer.m_constraints.size()) {
                // Moved on before the source is pushed, so the walk resumes at the following
                // constraint once the source is placed.
                ++stack.back().second;
                const QString& source = layer.m_constraints[next].sourceName;
                if (source == LayerConstraint::Superlayer)
                    continue;
                const int j = indexByName.value(source, -1);
                // Passes over names that aren't there, sources already placed or still being
                // visited (a cycle), and sources without constraints, whose frame no constraint
                // will change.
                if (j >= 0 && state[j] == Unvisited && !m_sublayers[j]->m_constraints.isEmpty()) {
                    state[j] = Visiting;
                    stack.push_back({j, 0});
                }
                continue;
            }
            applyConstraintsTo(layer, byName);
            state[index] = Done;
            stack.pop_back();
        }
    }
}

void Layer::applyConstraintsTo(Layer& sublayer, const QHash<QString, Layer*>& siblings)
{
    // One slot for each attribute, indexed by the enumeration's value, which must therefore stay
    // below 8. An unnamed attribute stays empty, and the last constraint on an attribute wins.
    std::optional<double> values[8];
    for (const LayerConstraint& c : sublayer.m_constraints) {
        QRectF source;
        if (c.sourceName == LayerConstraint::Superlayer) {
            source = constraintSourceFrame(sublayer, nullptr);
        } else {
            Layer* sibling = siblings.value(c.sourceName, nullptr);
            // An unknown source leaves the attribute as it is until a layer of that name appears.
            if (!sibling || sibling == &sublayer)
                continue;
            source = constraintSourceFrame(sublayer, sibling);
        }
        // For example, a source width of 200 with scale 0.5 and offset -10 gives 90.
        values[c.attribute] = attributeOf(source, c.sourceAttribute) * c.scale + c.offset;
    }
    const QRectF& b = sublayer.m_model.bounds;
    // The frame without the transform, not frame(), because setGeometry() takes no account of the
    // transform either.
    double x = sublayer.m_model.position.x() - sublayer.m_anchorPoint.x() * b.width();
    double y = sublayer.m_model.position.y() - sublayer.m_anchorPoint.y() * b.height();
    double width = b.width();
    double height = b.height();
    resolveAxis(values[LayerConstraint::MinX], values[LayerConstraint::MidX], values[LayerConstraint::MaxX],
                values[LayerConstraint::Width], x, width);
    resolveAxis(values[LayerConstraint::MinY], values[LayerConstraint::MidY], values[LayerConstraint::MaxY],
                values[LayerConstraint::Height], y, height);
    sublayer.setGeometry(x, y, width, height);
}

// A null source means this layer itself, as the superlayer. Its bounds are used because sublayers
// are placed in that space, where the siblings' frames lie as well.
QRectF Layer::constraintSourceFrame(const Layer&, const Layer* source) const
{
    return source ? source->frame() : m_model.bounds;
}

void Layer::resizeWithOldSuperlayerSize(const QSizeF& oldSize)
{
    if (!m_superlayer)
        return;
    const QSizeF newSize = m_superlayer->m_model.bounds.size();
    const QRectF& b = m_model.bounds;
    double x = m_model.position.x() - m_anchorPoint.x() * b.width();
    double y = m_model.position.y() - m_anchorPoint.y() * b.height();
    double width = b.width();
    double height = b.height();
    auto share = [](double delta, bool flexibleMin, bool flexibleSize, bool flexibleMax, double& origin,
                    double& length) {
        // The change is split evenly among the flexible parts. With a flexible min margin and
        // size, a growth of 30 moves the origin by 15 and adds 15 to the length; a flexible max
        // margin takes its part by the others leaving it over.
        const int parts = int(flexibleMin) + int(flexibleSize) + int(flexibleMax);
        if (parts == 0 || delta == 0)
            return;
        const double part = delta / parts;
        if (flexibleMin)
            origin += part;
        if (flexibleSize)
            length += part;
    };
    const int mask = m_autoresizingMask;
    share(newSize.width() - oldSize.width(), mask & MinXMargin, mask & WidthSizable, mask & MaxXMargin, x, width);
    share(newSize.height() - oldSize.height(), mask & MinYMargin, mask & HeightSizable, mask & MaxYMargin, y, height);
    setGeometry(x, y, width, height);
}

// --- Appearance ------------------------------------------------------------------------------

void Layer::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    requestRedraw();
}

void Layer::setOpacity(double opacity)
{
    if (opacity == m_model.opacity)
        return;
    changeAnimatable("opacity", [&] { m_model.opacity = opacity; });
}

void Layer::setBackgroundColor(const QColor& color)
{
    if (color == m_model.backgroundColor)
        return;
    changeAnimatable("backgroundColor", [&] { m_model.backgroundColor = color; });
}

void Layer::setMasksToBounds(bool masks)
{
    m_masksToBounds = masks;
    requestRedraw();
}

void Layer::setCornerRadius(double radius)
{
    if (radius == m_model.cornerRadius)
        return;
    changeAnimatable("cornerRadius", [&] { m_model.cornerRadius = radius; });
}

void Layer::setContents(const QImage& image)
{
    m_contents = image;
    // Remembers whether display() made the picture: only such a picture can be made again, so only
    // that kind is dropped by releaseDisplayedContents().
    m_contentsFromDisplay = m_inDisplay;
    // Contents set from outside cancel a pending redraw that would overwrite them.
    if (!m_inDisplay)
        m_contentsReleased = false;
    requestRedraw();
}

void Layer::setContentsGravity(ContentsGravity gravity)
{
    m_contentsGravity = gravity;
    requestRedraw();
}

void Layer::setContentsRect(const QRectF& rect)
{
    if (rect == m_model.contentsRect)
        return;
    changeAnimatable("contentsRect", [&] { m_model.contentsRect = rect; });
}

void Layer::setContentsCenter(const QRectF& rect)
{
    m_contentsCenter = rect;
    requestRedraw();
}

void Layer::setContentsScale(double scale)
{
    // A scale of zero or less is ignored, as display() multiplies the picture's size by it.
    if (scale <= 0 || scale == m_contentsScale)
        return;
    m_contentsScale = scale;
    requestRedraw();
}

void Layer::setNeedsDisplay()
{
    m_needsDisplay = true;
    requestRedraw();
}

void Layer::displayIfNeeded()
{
    if (!m_needsDisplay && !m_contentsReleased)
        return;
    // The flags are cleared before display(), so a setNeedsDisplay() from within a handler counts
    // for the next round.
    m_needsDisplay = false;
    m_contentsReleased = false;
    m_inDisplay = true;
    display();
    m_inDisplay = false;
}

// Frees the drawn pictures of this layer and everything below it. m_contentsReleased makes
// displayIfNeeded() draw them again, although nothing about them has changed.
void Layer::releaseDisplayedContents()
{
    if (m_contentsFromDisplay && !m_contents.isNull()) {
        m_contents = QImage();
        m_contentsFromDisplay = false;
        m_contentsReleased = true;
    }
    for (const LayerPtr& sublayer : m_sublayers)
        sublayer->releaseDisplayedContents();
}

void Layer::display()
{
    // A display handler takes over the whole job, including the call to setContents().
    if (m_displayHandler) {
        m_displayHandler(*this);
        return;
    }
    const QSizeF size = m_model.bounds.size();
    // Rounded up so that no part of a pixel is cut off: a width of 100.3 at scale 1.5 gives
    // 150.45, so 151 pixels.
    const QSize pixels(qCeil(size.width() * m_contentsScale), qCeil(size.height() * m_contentsScale));
    // A plain layer draws only through its handler: without one its picture is empty, and making
    // a clear one the size of the layer (a whole grid, at every step of a resize) is wasted work.
    if (pixels.isEmpty() || (!m_drawHandler && typeid(*this) == typeid(Layer))) {
        setContents(QImage());
        return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // 96 dots per inch: a font size in points then comes out as that many pixels per point.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    {
        // The inner scope ends the painter before the image is handed on; sharing an image that is
        // still being painted would force a copy.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Lets the drawing code work in the layer's units whatever the contents' scale.
        painter.scale(m_contentsScale, m_contentsScale);
        drawInContext(painter);
    }
    setContents(image);
}

void Layer::drawInContext(QPainter& painter)
{
    if (m_drawHandler)
        m_drawHandler(*this, painter);
}

// Turns a rectangle whose y grows upwards into one measured down from the top left corner of the
// bounds. With bounds of height 100 at 0, y = 10 and height 20 become 100 - 30 = 70.
QRectF Layer::toDrawing(const QRectF& r) const
{
    const QRectF& b = m_model.bounds;
    return QRectF(r.x() - b.x(), b.y() + b.height() - (r.y() + r.height()), r.width(), r.height());
}

void Layer::setFilters(const std::optional<QList<LayerFilter>>& filters)
{
    m_filters = filters;
    requestRedraw();
}

void Layer::setHighlighted(bool highlighted)
{
    // Replaces the whole filter list, so switching the highlight off also clears filters set in
    // another way.
    setFilters(highlighted ? std::optional<QList<LayerFilter>>(QList<LayerFilter>{darkenFilter()}) : std::nullopt);
}

LayerFilter Layer::darkenFilter()
{
    return LayerFilter::whitePointAdjust(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.95f));
}

// --- Actions and animations ------------------------------------------------------------------

std::optional<LayerAnimation> Layer::actionForKey(const QString& key)
{
    if (m_disabledActions.contains(key))
        return std::nullopt;
    return defaultActionForKey(key);
}

// Only whole properties get an implicit animation, timed by the current transaction; for parts
// such as "position.x" and for unknown keys the change is immediate.
std::optional<LayerAnimation> Layer::defaultActionForKey(const QString& key)
{
    switch (keyFor(key)) {
    case Key::Position:
    case Key::Bounds:
    case Key::Opacity:
    case Key::Transform:
    case Key::ContentsRect:
    case Key::BackgroundColor:
    case Key::CornerRadius: {
        LayerAnimation animation(key);
        animation.duration = LayerTransaction::animationDuration();
        animation.timingFunction = LayerTransaction::animationTimingFunction();
        return animation;
    }
    default:
        return std::nullopt;
    }
}

void Layer::addAnimation(const LayerAnimation& animation, const QString& key)
{
    LayerTransaction::touch();
    const double now = LayerAnimation::currentMediaTime();
    AnimationEntry entry;
    // The scheduled end finds its entry by this number and not by the key, so the end of a
    // replaced animation can't finish its successor.
    entry.serial = m_nextAnimationSerial++;
    // Without a key the serial makes a unique one, such as "animation-7", so such animations run
    // side by side.
    entry.key = key.isEmpty() ? QStringLiteral("animation-%1").arg(entry.serial) : key;
    entry.animation = animation;
    // A begin time of zero or less means now.
    if (entry.animation.beginTime <= 0)
        entry.animation.beginTime = now;

    auto existing = std::find_if(m_animations.begin(), m_animations.end(),
                                 [&](const AnimationEntry& e) { return e.key == entry.key; });
    if (existing != m_animations.end()) {
        // The replaced animation ends as unfinished.
        stopEntry(*existing, false);
        m_animations.erase(existing);
    }

    entry.groups = LayerTransaction::openCompletionGroups();
    // Each group is held until stopEntry() releases it, so every way of ending an animation has to
    // go through there.
    for (const auto& group : entry.groups)
        group->retain();
    // An endless animation has no end call; it lasts until it is removed, replaced or its layer is
    // destroyed.
    if (!entry.animation.isEndless()) {
        const double end = entry.animation.beginTime + entry.animation.activeDuration();
        const quint64 serial = entry.serial;
        // The weak reference keeps a pending end from holding the layer alive. A begin time so far
        // back that the animation is already over gives a delay of 0, not a negative one.
        entry.endCall = Scheduler::shared().callAfter(std::max(0.0, end - now), [weak = weak_from_this(), serial] {
            if (auto layer = weak.lock())
                layer->finishAnimation(serial);
        });
    }
    m_animations.push_back(std::move(entry));
    requestRedraw();
}

void Layer::finishAnimation(quint64 serial)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(),
                           [serial](const AnimationEntry& e) { return e.serial == serial; });
    if (it == m_animations.end() || it->ended)
        return;
    // This call is the one now running, so stopEntry() must not try to cancel it.
    it->endCall = 0;
    stopEntry(*it, true);
    // An entry that stays is marked as ended, but presentation() goes on asking it for a value.
    if (it->animation.removedOnCompletion)
        m_animations.erase(it);
    requestRedraw();
}

void Layer::stopEntry(AnimationEntry& entry, bool finished)
{
    // An entry can be removed after it has finished; its handler and groups must hear of the end
    // only once.
    if (entry.ended)
        return;
    entry.ended = true;
    if (entry.endCall)
        Scheduler::shared().cancel(entry.endCall);
    entry.endCall = 0;
    deliverStop(entry.animation.didStop, finished);
    // Moved out first, so that whatever release() sets off finds the entry already without groups.
    auto groups = std::move(entry.groups);
    entry.groups.clear();
    for (const auto& group : groups)
        group->release();
}

void Layer::removeAnimation(const QString& key)
{
    auto it =
        std::find_if(m_animations.begin(), m_animations.end(), [&](const AnimationEntry& e) { return e.key == key; });
    if (it == m_animations.end())
        return;
    stopEntry(*it, false);
    m_animations.erase(it);
    requestRedraw();
}

void Layer::removeAllAnimations()
{
    if (m_animations.empty())
        return;
    // Swapped out first, so the layer has no animations left by the time the entries are stopped.
    std::vector<AnimationEntry> entries;
    entries.swap(m_animations);
    for (auto& entry : entries)
        stopEntry(entry, false);
    requestRedraw();
}

// The pointer leads into m_animations and holds only until an animation is added or removed.
const LayerAnimation* Layer::animationForKey(const QString& key) const
{
    for (const auto& entry : m_animations) {
        if (entry.key == key)
            return &entry.animation;
    }
    return nullptr;
}

QStringList Layer::animationKeys() const
{
    QStringList keys;
    for (const auto& entry : m_animations)
        keys << entry.key;
    return keys;
}

// An animation still waiting for its begin time counts as well; one that has ended but is kept
// does not.
bool Layer::isAnimating() const
{
    const double now = LayerAnimation::currentMediaTime();
    for (const auto& entry : m_animations) {
        if (entry.ended)
            continue;
        const LayerAnimation& a = entry.animation;
        if (a.isEndless() || now < a.beginTime + a.activeDuration())
            return true;
    }
    return false;
}

Layer::AnimatableValues Layer::presentation() const
{
    AnimatableValues values = m_model;
    if (m_animations.empty())
        return values;
    const double now = LayerAnimation::currentMediaTime();
    // Entries apply in the order they were added, so of two animations on the same path the later
    // one wins unless it is additive.
    for (const auto& entry : m_animations) {
        const LayerAnimation& a = entry.animation;
        const std::optional<double> progress = a.progressAt(now - a.beginTime);
        if (!progress)
            continue;
        // An end that is not given is taken from the model, so an animation with only a start runs
        // towards the current value.
        const QVariant from = a.fromValue.isValid() ? a.fromValue : valueForKeyPath(m_model, a.keyPath);
        const QVariant to = a.toValue.isValid() ? a.toValue : valueForKeyPath(m_model, a.keyPath);
        if (!from.isValid() || !to.isValid())
            continue;
        QVariant value = LayerAnimation::interpolate(from, to, *progress);
        // Builds on what earlier entries left in `values`, not on the model, so that several
        // additive animations add up.
        if (a.additive)
            value = LayerAnimation::add(valueForKeyPath(values, a.keyPath), value);
        setValueForKeyPath(values, a.keyPath, value);
    }
    return values;
}

QVariant Layer::presentationValue(const QString& keyPath) const
{
    return valueForKeyPath(presentation(), keyPath);
}

QVariant Layer::valueForKeyPath(const AnimatableValues& v, const QString& keyPath)
{
    switch (keyFor(keyPath)) {
    case Key::Invalid:
        return {};
    case Key::Opacity:
        return v.opacity;
    case Key::Position:
        return v.position;
    case Key::PositionX:
        return v.position.x();
    case Key::PositionY:
        return v.position.y();
    case Key::Bounds:
        return v.bounds;
    case Key::BoundsSize:
        return v.bounds.size();
    case Key::BoundsWidth:
        return v.bounds.width();
    case Key::BoundsHeight:
        return v.bounds.height();
    case Key::Transform:
        return QVariant::fromValue(v.transform);
    case Key::Rotation:
        return v.transform.rotation;
    // Reads the horizontal scale alone, whereas writing this path sets both; a layer scaled
    // unevenly reads back only its x.
    case Key::Scale:
        return v.transform.scaleX;
    case Key::ScaleX:
        return v.transform.scaleX;
    case Key::ScaleY:
        return v.transform.scaleY;
    case Key::TranslationX:
        return v.transform.translateX;
    case Key::TranslationY:
        return v.transform.translateY;
    case Key::ContentsRect:
        return v.contentsRect;
    case Key::ContentsRectWidth:
        return v.contentsRect.width();
    case Key::ContentsRectHeight:
        return v.contentsRect.height();
    case Key::BackgroundColor:
        return v.backgroundColor;
    case Key::CornerRadius:
        return v.cornerRadius;
    }
    return {};
}

// Returns false for an unknown path only. A value of the wrong type is not refused: the QVariant
// conversions give 0 or an empty value for it.
bool Layer::setValueForKeyPath(AnimatableValues& v, const QString& keyPath, const QVariant& value)
{
    switch (keyFor(keyPath)) {
    case Key::Invalid:
        return false;
    case Key::Opacity:
        v.opacity = value.toDouble();
        break;
    case Key::Position:
        v.position = value.toPointF();
        break;
    case Key::PositionX:
        v.position.setX(value.toDouble());
        break;
    case Key::PositionY:
        v.position.setY(value.toDouble());
        break;
    case Key::Bounds:
        v.bounds = value.toRectF();
        break;
    case Key::BoundsSize:
        v.bounds.setSize(value.toSizeF());
        break;
    case Key::BoundsWidth:
        v.bounds.setWidth(value.toDouble());
        break;
    case Key::BoundsHeight:
        v.bounds.setHeight(value.toDouble());
        break;
    case Key::Transform:
        v.transform = value.value<LayerTransform>();
        break;
    case Key::Rotation:
        v.transform.rotation = value.toDouble();
        break;
    case Key::Scale:
        v.transform.scaleX = v.transform.scaleY = value.toDouble();
        break;
    case Key::ScaleX:
        v.transform.scaleX = value.toDouble();
        break;
    case Key::ScaleY:
        v.transform.scaleY = value.toDouble();
        break;
    case Key::TranslationX:
        v.transform.translateX = value.toDouble();
        break;
    case Key::TranslationY:
        v.transform.translateY = value.toDouble();
        break;
    case Key::ContentsRect:
        v.contentsRect = value.toRectF();
        break;
    case Key::ContentsRectWidth:
        v.contentsRect.setWidth(value.toDouble());
        break;
    case Key::ContentsRectHeight:
        v.contentsRect.setHeight(value.toDouble());
        break;
    case Key::BackgroundColor:
        v.backgroundColor = value.value<QColor>();
        break;
    case Key::CornerRadius:
        v.cornerRadius = value.toDouble();
        break;
    }
    return true;
}

// --- Hit testing -----------------------------------------------------------------------------

bool Layer::containsPoint(const QPointF& point) const
{
    return halfOpenContains(m_model.bounds, point);
}

// Finds the frontmost layer at a point by searching sublayers before the layer itself. It goes by
// the model, so a moving layer is hit where it will end up, not where it is shown.
LayerPtr Layer::hitTest(const QPointF& pointInSuperlayer)
{
    if (m_hidden)
        return nullptr;
    bool invertible = false;
    // A layer flattened by a scale of 0 has no inverse and can't be hit.
    const QPointF local = transformToSuperlayer().inverted(&invertible).map(pointInSuperlayer);
    if (!invertible)
        return nullptr;
    // Without masking, sublayers that stick out of the bounds can still be hit.
    if (m_masksToBounds && !halfOpenContains(m_model.bounds, local))
        return nullptr;
    const std::vector<Layer*> order = orderedSublayers();
    // The order runs from back to front, so it is walked in reverse.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // The clip rectangle is in this layer's coordinates, like `local`.
        if (const std::optional<QRectF> clip = clipRectForSublayer(**it); clip && !halfOpenContains(*clip, local))
            continue;
        if (LayerPtr hit = (*it)->hitTest(local))
            return hit;
    }
    return containsPoint(local) ? shared_from_this() : nullptr;
}

std::optional<QRectF> Layer::clipRectForSublayer(const Layer&) const
{
    return std::nullopt;
}

// Gives the sublayers from back to front. The pointers are plain ones and hold only as long as the
// sublayers stay in the list.
std::vector<Layer*> Layer::orderedSublayers() const
{
    std::vector<Layer*> order;
    order.reserve(m_sublayers.size());
    bool layered = false;
    for (const auto& layer : m_sublayers) {
        order.push_back(layer.get());
        layered = layered || layer->m_zPosition != 0;
    }
    // The stable sort keeps the list's order among equal values: A, B, C with z of 0, 1, 0 come
    // out as A, C, B. When all are 0 the list is already in order.
    if (layered)
        std::stable_sort(order.begin(), order.end(),
                         [](Layer* a, Layer* b) { return a->m_zPosition < b->m_zPosition; });
    return order;
}

void Layer::requestRedraw()
{
    // The walk up is needed because the host is known to the root; in a tree without one the
    // request is dropped.
    const Layer* l = this;
    while (l->m_superlayer)
        l = l->m_superlayer;
    if (l->m_host)
        l->m_host->scheduleRepaint();
}
