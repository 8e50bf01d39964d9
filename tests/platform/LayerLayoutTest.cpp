/*
 * Checks where layers end up: by constraints to the superlayer or to named siblings, by
 * autoresizing when the superlayer changes size, and through conversion between coordinate spaces.
 * Constraint changes take effect at the next layout, which a test asks for with layoutIfNeeded()
 * or gets by committing a transaction. Layer space has y pointing up, so a greater y is nearer the
 * top. Hit testing uses the resulting frames, and the host widget turns its own y-down points into
 * that space.
 */
#include "Layer.h"
#include "LayerHostWidget.h"
#include "LayerTestSupport.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
using C = LayerConstraint;
constexpr QLatin1String S = LayerConstraint::Superlayer;

// The name is what a sibling's constraint looks its source up by. Without arguments the layer has
// no name and no size.
LayerPtr makeLayer(const QString& name = {}, const QRectF& frame = {})
{
    auto layer = std::make_shared<Layer>();
    layer->setName(name);
    layer->setFrame(frame);
    return layer;
}

// The root's 200 x 100 size is the source of the numbers in the constraint tests.
class LayerLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::shared().useFakeClock(true);
        root = makeLayer(QStringLiteral("root"), QRectF(0, 0, 200, 100));
    }
    LayerPtr root;
};

TEST_F(LayerLayoutTest, ConstraintsPlaceALayerInItsSuperlayer)
{
    struct Case {
        const char* what;
        QList<LayerConstraint> constraints;
        QRectF start;
        QRectF expected;
    };
    // With two numbers at the end, a constraint takes scale and then offset: 200 / 4 - 15 = 35.
    // Two constraints on one axis fix place and size, as 10 and 200 - 20 give a width of 170. A
    // single one keeps the size: a top edge at 100 - 30 = 70 puts a layer 20 high at y 50. A
    // minimum of 10 and a middle of 50 give a height of 80.
    const Case cases[] = {
        {"left and right edges fix origin and width",
         {C(C::MinX, S, C::MinX, 10), C(C::MaxX, S, C::MaxX, -20)},
         QRectF(0, 0, 5, 5),
         QRectF(10, 0, 170, 5)},
        {"top edge with y up keeps the height and hangs below the top",
         {C(C::MaxY, S, C::MaxY, -30)},
         QRectF(0, 0, 10, 20),
         QRectF(0, 50, 10, 20)},
        {"width from a scale and an offset",
         {C(C::Width, S, C::Width, 1.0 / 4, -15), C(C::MinX, S, C::MaxX, 2.0 / 4, 0)},
         QRectF(0, 0, 1, 1),
         QRectF(100, 0, 35, 1)},
        {"middles centre the layer on both axes",
         {C(C::MidX, S, C::MidX), C(C::MidY, S, C::MidY, 2)},
         QRectF(0, 0, 40, 20),
         QRectF(80, 42, 40, 20)},
        {"minimum and middle give twice their distance as the size",
         {C(C::MinY, S, C::MinY, 10), C(C::MidY, S, C::MidY)},
         QRectF(0, 0, 5, 5),
         QRectF(0, 10, 5, 80)},
        {"a height and a bottom edge",
         {C(C::Height, S, C::Height, 0.5, 0), C(C::MinY, S, C::MinY, 5)},
         QRectF(3, 0, 5, 5),
         QRectF(3, 5, 5, 50)},
        {"right edge alone keeps the width", {C(C::MaxX, S, C::MaxX, -5)}, QRectF(0, 0, 30, 5), QRectF(165, 0, 30, 5)},
    };
    for (const Case& c : cases) {
        auto layer = makeLayer(QStringLiteral("l"), c.start);
        layer->setConstraints(c.constraints);
        root->addSublayer(layer);
        root->layoutIfNeeded();
        EXPECT_EQ(layer->frame(), c.expected) << c.what;
        // The root is used again by the next case, which must find it empty.
        layer->removeFromSuperlayer();
    }
}

TEST_F(LayerLayoutTest, SiblingSourceAddedLaterIsFoundAtTheNextLayout)
{
    auto divider = makeLayer(QStringLiteral("divider"), QRectF(0, 0, 50, 5));
    // The divider's top is to hang 30 below the tile's bottom edge, but no layer named "tile"
    // exists yet.
    divider->setConstraints({C(C::MaxY, QStringLiteral("tile"), C::MinY, -30), C(C::MinX, C::Superlayer, C::MinX, 7)});
    root->addSublayer(divider);
    root->layoutIfNeeded();
    // Without its source only the superlayer constraint applies.
    EXPECT_EQ(divider->frame(), QRectF(7, 0, 50, 5));

    auto tile = makeLayer(QStringLiteral("tile"), QRectF(0, 60, 20, 20));
    root->addSublayer(tile);
    // The tile's bottom is at 60, so the divider's top goes to 30 and its origin, 5 lower, to 25.
    root->layoutIfNeeded();
    EXPECT_EQ(divider->frame(), QRectF(7, 25, 50, 5));

    // Moving the source by hand re-lays its dependants out.
    tile->setFrame(QRectF(0, 70, 20, 20));
    root->layoutIfNeeded();
    EXPECT_EQ(divider->frame(), QRectF(7, 35, 50, 5));
}

TEST_F(LayerLayoutTest, SourcesArePlacedBeforeTheirDependantsWhateverTheirOrder)
{
    // Sublayer order is the reverse of the dependency order: c under b under a.
    auto c = makeLayer(QStringLiteral("c"), QRectF(0, 0, 10, 10));
    auto b = makeLayer(QStringLiteral("b"), QRectF(0, 0, 10, 10));
    auto a = makeLayer(QStringLiteral("a"), QRectF(0, 0, 10, 10));
    c->setConstraints({C(C::MaxY, QStringLiteral("b"), C::MinY, -5), C(C::MinX, QStringLiteral("b"), C::MaxX)});
    b->setConstraints({C(C::MaxY, QStringLiteral("a"), C::MinY, -5), C(C::MinX, QStringLiteral("a"), C::MaxX)});
    a->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY), C(C::MinX, C::Superlayer, C::MinX)});
    root->addSublayer(c);
    root->addSublayer(b);
    root->addSublayer(a);
    root->layoutIfNeeded();
    // Layer a touches the top at 90 to 100. The top of b is 5 below that, at 85, so b starts at
    // 75; c follows in the same way at 60. Placing c or b before its source would use the source's
    // starting frame and give other numbers.
    EXPECT_EQ(a->frame(), QRectF(0, 90, 10, 10));
    EXPECT_EQ(b->frame(), QRectF(10, 75, 10, 10));
    EXPECT_EQ(c->frame(), QRectF(20, 60, 10, 10));
}

TEST_F(LayerLayoutTest, LongChainOfSiblingsAndACycleBothSettle)
{
    const int count = 3000;
    // Added from last to first, so each layer comes before the source it depends on. All are 1
    // wide and start where their source ends, which puts layer i at x = i.
    for (int i = count - 1; i >= 0; --i) {
        auto layer = makeLayer(QString::number(i), QRectF(0, 0, 1, 1));
        if (i == 0)
            layer->setConstraints({C(C::MinX, C::Superlayer, C::MinX)});
        else
            layer->setConstraints({C(C::MinX, QString::number(i - 1), C::MaxX)});
        root->addSublayer(layer);
    }
    auto p = makeLayer(QStringLiteral("p"), QRectF(0, 0, 4, 4));
    auto q = makeLayer(QStringLiteral("q"), QRectF(0, 0, 4, 4));
    // p and q each wait for the other, so no order satisfies both. The layout has to end all the
    // same and leave nothing marked for another pass; where the two land is not checked.
    p->setConstraints({C(C::MinX, QStringLiteral("q"), C::MaxX)});
    q->setConstraints({C(C::MinX, QStringLiteral("p"), C::MaxX)});
    root->addSublayer(p);
    root->addSublayer(q);
    root->layoutIfNeeded();
    EXPECT_EQ(root->sublayerNamed(QString::number(count - 1))->frame().x(), count - 1);
    EXPECT_FALSE(root->needsLayout());
}

TEST_F(LayerLayoutTest, AutoresizingSharesTheSizeChangeAmongFlexibleParts)
{
    struct Case {
        int mask;
        QRectF expected;
    };
    // The superlayer grows from 100 x 50 to 160 x 80; the child starts at (10, 10, 20, 10).
    const Case cases[] = {
        {Layer::NotSizable, QRectF(10, 10, 20, 10)},
        {Layer::WidthSizable, QRectF(10, 10, 80, 10)},
        {Layer::MinXMargin | Layer::MaxXMargin, QRectF(40, 10, 20, 10)},
        {Layer::MinXMargin | Layer::WidthSizable | Layer::MaxXMargin, QRectF(30, 10, 40, 10)},
        {Layer::MinYMargin, QRectF(10, 40, 20, 10)},
        {Layer::HeightSizable | Layer::MaxYMargin, QRectF(10, 10, 20, 25)},
    };
    for (const Case& c : cases) {
        auto parent = makeLayer({}, QRectF(0, 0, 100, 50));
        auto child = makeLayer({}, QRectF(10, 10, 20, 10));
        child->setAutoresizingMask(c.mask);
        parent->addSublayer(child);
        // Autoresizing happens within this call; no layout is requested before the frame is read.
        parent->setBounds(QRectF(0, 0, 160, 80));
        EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
    }
}

TEST_F(LayerLayoutTest, UnconstrainedLabelFollowsACellSizedByConstraints)
{
    // A label 15 points wide under a cell of no size; the cell then takes 64 x 64 by constraints.
    auto cell = makeLayer(QStringLiteral("cell"));
    // A scale of 0 drops the superlayer's size and leaves the offset, a fixed 64.
    cell->setConstraints({C(C::Width, S, C::Width, 0, 64), C(C::Height, S, C::Height, 0, 64),
                          C(C::MinX, S, C::MinX, 10), C(C::MaxY, S, C::MaxY, -10)});
    auto label = makeLayer({}, QRectF(-7, -20, 15, 20));
    label->setAutoresizingMask(Layer::WidthSizable);
    cell->addSublayer(label);
    root->addSublayer(cell);
    root->layoutIfNeeded();
    EXPECT_EQ(cell->frame(), QRectF(10, 26, 64, 64));
    // The cell grew from 0 to 64 and the label's width is its one flexible part, so it takes the
    // whole growth: 15 + 64 = 79. Its height and its negative origin stay.
    EXPECT_EQ(label->frame(), QRectF(-7, -20, 79, 20));
}

TEST_F(LayerLayoutTest, SuperlayerResizeRelaysOutAndCommitDoesTheLayout)
{
    auto bar = makeLayer(QStringLiteral("bar"), QRectF(0, 0, 10, 10));
    bar->setConstraints({C(C::MinX, S, C::MinX, 5), C(C::MaxX, S, C::MaxX, -5)});
    root->addSublayer(bar);
    LayerTransaction::flush();
    EXPECT_EQ(bar->frame().width(), 190);
    {
        LayerTransaction::Scope scope(true);
        // The scope's end commits the transaction and with it the layout, so the bar is read after
        // the closing brace: 300 - 5 - 5 = 290.
        root->setBounds(QRectF(0, 0, 300, 100));
    }
    EXPECT_EQ(bar->frame().width(), 290);
}

TEST_F(LayerLayoutTest, ConvertsPointsAndRectsBetweenLayers)
{
    auto a = makeLayer({}, QRectF(10, 20, 100, 100));
    auto b = makeLayer({}, QRectF(5, 5, 10, 10));
    a->addSublayer(b);
    root->addSublayer(a);
    // Going up adds each origin in turn: (1, 2) + (5, 5) + (10, 20) = (16, 27).
    EXPECT_EQ(b->convertPointToLayer(QPointF(1, 2), root.get()), QPointF(16, 27));
    EXPECT_EQ(root->convertPointToLayer(QPointF(16, 27), b.get()), QPointF(1, 2));
    EXPECT_EQ(b->convertRectToLayer(b->bounds(), a.get()), QRectF(5, 5, 10, 10));
    // A layer scaled to half about its middle.
    a->setTransform(LayerTransform::makeScale(0.5, 0.5));
    // The middle stays at (60, 70) and the 100 x 100 size shows as 50 x 50, so the frame starts at
    // (35, 45). The sublayer's origin is halved before it is added: 35 + 2.5 = 37.5.
    EXPECT_EQ(a->frame(), QRectF(35, 45, 50, 50));
    EXPECT_EQ(b->convertRectToLayer(b->bounds(), root.get()), QRectF(37.5, 47.5, 5, 5));
    EXPECT_EQ(root->convertRectFromLayer(QRectF(0, 0, 10, 10), b.get()), QRectF(37.5, 47.5, 5, 5));
}

// Claims no point as its own, so a click on it goes to whatever lies beneath.
class PassThroughLayer : public Layer {
public:
    bool containsPoint(const QPointF&) const override { return false; }
};

TEST_F(LayerLayoutTest, HitTestFindsTheDeepestVisibleLayer)
{
    auto cell = makeLayer(QStringLiteral("cell"), QRectF(10, 10, 50, 50));
    // In the root's space the badge covers 50 to 70 on both axes, while the cell ends at 60.
    auto badge = makeLayer(QStringLiteral("badge"), QRectF(40, 40, 20, 20)); // reaches past the cell
    auto label = std::make_shared<PassThroughLayer>();
    label->setFrame(QRectF(0, 0, 50, 10));
    auto hidden = makeLayer(QStringLiteral("hidden"), QRectF(0, 20, 50, 10));
    hidden->setHidden(true);
    cell->addSublayer(badge);
    cell->addSublayer(label);
    cell->addSublayer(hidden);
    auto front = makeLayer(QStringLiteral("front"), QRectF(100, 10, 40, 40));
    auto back = makeLayer(QStringLiteral("back"), QRectF(100, 10, 40, 40));
    back->setZPosition(1); // added first, but drawn and hit above `front`
    root->addSublayer(back);
    root->addSublayer(cell);
    root->addSublayer(front);

    struct Case {
        QPointF point;
        const char* expected;
    };
    const Case cases[] = {
        {{15, 15}, "cell"},  // on the label, which lets clicks through
        {{20, 35}, "cell"},  // on the hidden layer
        {{65, 65}, "badge"}, // outside the cell, inside its sublayer
        {{110, 20}, "back"}, // higher z position
        {{150, 90}, "root"}, // nothing but the root
        {{60, 10}, "root"},  // maximum edge of the cell is outside it
        {{-1, 5}, nullptr},  // outside everything
    };
    for (const Case& c : cases) {
        LayerPtr hit = root->hitTest(c.point);
        // A miss returns null and has no name to compare, so it is checked apart.
        if (!c.expected)
            EXPECT_EQ(hit, nullptr);
        else
            EXPECT_EQ(hit ? hit->name() : QStringLiteral("none"), QString::fromLatin1(c.expected)) << c.point.x();
    }

    // Masking now cuts the badge off at the cell's edge, so the same point falls through to the
    // root.
    cell->setMasksToBounds(true);
    EXPECT_EQ(root->hitTest(QPointF(65, 65))->name(), QStringLiteral("root"));
}

TEST_F(LayerLayoutTest, HostWidgetFlipsWidgetPointsOnceForHitTesting)
{
    LayerHostWidget host;
    host.resize(200, 100);
    host.setRootLayer(root);
    auto top = makeLayer(QStringLiteral("top"), QRectF(0, 80, 200, 20)); // y up: the top strip
    root->addSublayer(top);
    EXPECT_EQ(root->frame(), QRectF(0, 0, 200, 100));
    // The widget's y runs down: 5 from its top is 100 - 5 = 95 in layer space, inside the strip
    // from 80 to 100. Flipping a second time would give 5 again and hit the root.
    EXPECT_EQ(host.layerAt(QPointF(5, 5))->name(), QStringLiteral("top"));
    EXPECT_EQ(host.layerAt(QPointF(5, 95))->name(), QStringLiteral("root"));
    EXPECT_EQ(host.toLayerSpace(QPointF(5, 5)), QPointF(5, 95));
}
} // namespace
