/*
 * Checks layer-based buttons and labels: their scale, layout, hit testing, actions, highlighting
 * and lack of animations. Layers are held by shared pointers and joined into small trees, and a
 * layer's picture changes only when it is displayed. Tests flush the current transaction before
 * making the changes that must not animate. The provider behind GridContentsScale is shared by the
 * process, so the fixture clears it after each test.
 */
#include "CALayerButton.h"
#include "GridContentsScale.h"
#include "LayerRenderer.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "TextLayer.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {
using C = LayerConstraint;

class LayerWidgetsTest : public testing::Test {
protected:
    void SetUp() override { Scheduler::shared().useFakeClock(true); }
    // Without this, a scale of 2 set by one test would carry over into the next.
    void TearDown() override { GridContentsScale::setProvider({}); }
};

// One colour throughout, so a single pixel tells which icon a layer is showing.
QImage solid(const QColor& color, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Keeps the senders in order, so a test can check both how often the action ran and which button
// it was given. The method is passed as a member pointer, which needs no Qt slot.
class Receiver : public QObject {
public:
    void clicked(CALayerButton* sender) { senders.push_back(sender); }
    std::vector<CALayerButton*> senders;
};

// Stands in for a cell that is the target of its own delete button, and counts the calls.
class CellLayer : public Layer {
public:
    void remove(CALayerButton*) { ++removals; }
    int removals = 0;
};

TEST_F(LayerWidgetsTest, ButtonTakesTheGridScaleAndNeverAnimates)
{
    // Set before the button is made, because the button must report this scale before it joins a
    // layer tree.
    GridContentsScale::setProvider([] { return 2.0; });
    auto button = std::make_shared<CALayerButton>();
    EXPECT_EQ(button->contentsScale(), 2.0);
    EXPECT_TRUE(button->shouldInheritContentsScale());
    button->setIcon(solid(Qt::red));
    button->setBounds(QRectF(0, 0, 8, 8));
    button->displayIfNeeded();
    // Completes the first setup, so the new icon, bounds and position below are changes to a layer
    // that has already been displayed.
    LayerTransaction::flush();

    button->setIcon(solid(Qt::blue));
    button->setBounds(QRectF(0, 0, 16, 16));
    button->setPosition(QPointF(40, 40));
    EXPECT_TRUE(button->animationKeys().isEmpty());
    // The new icon shows at the next display of the layer.
    EXPECT_EQ(button->contents().pixelColor(0, 0), QColor(Qt::red));
    button->displayIfNeeded();
    EXPECT_EQ(button->contents().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(LayerWidgetsTest, ButtonSendsItsActionOnlyWhileTheTargetLives)
{
    auto receiver = std::make_unique<Receiver>();
    auto button = std::make_shared<CALayerButton>();
    button->setTarget(receiver.get());
    button->setAction(&Receiver::clicked);
    button->performAction();
    ASSERT_EQ(receiver->senders.size(), 1u);
    EXPECT_EQ(receiver->senders.front(), button.get());
    // Destroys the target while the button lives on; the button has to notice this by itself, as
    // nobody clears its target.
    receiver.reset();
    button->performAction(); // the target is gone: nothing happens
    EXPECT_FALSE(button->hasTarget());

    // A layer as the target (a cell's delete button), held weakly as well.
    auto cell = std::make_shared<CellLayer>();
    auto deleteButton = std::make_shared<CALayerButton>();
    // The cell owns the button as a sublayer. If the button owned its target in turn, the two
    // would keep each other alive and the cell would not expire below.
    deleteButton->setTarget(cell);
    deleteButton->setAction(&CellLayer::remove);
    cell->addSublayer(deleteButton);
    deleteButton->performAction();
    EXPECT_EQ(cell->removals, 1);
    std::weak_ptr<Layer> gone = cell;
    cell.reset();
    EXPECT_TRUE(gone.expired());
    deleteButton->performAction();
}

TEST_F(LayerWidgetsTest, LabelStartsBelowItsSuperlayerAndFollowsItsWidth)
{
    GridContentsScale::setProvider([] { return 2.0; });
    auto cell = std::make_shared<Layer>();
    // The last two numbers of the longer form are a factor and an offset: 0 times the superlayer's
    // width plus 64 fixes the cell at 64, whatever the size of the grid.
    cell->setConstraints({C(C::Width, C::Superlayer, C::Width, 0, 64), C(C::Height, C::Superlayer, C::Height, 0, 64),
                          C(C::MinX, C::Superlayer, C::MinX, 20), C(C::MinY, C::Superlayer, C::MinY, 40)});
    auto label = std::make_shared<TextLayer>();
    // Position (0, -10) and 25 x 20 give a frame origin of (-12.5, -20), rounded up to whole points.
    EXPECT_EQ(label->frame(), QRectF(-12, -20, 25, 20));
    EXPECT_EQ(label->truncationMode(), TextLayerBase::Truncation::Middle);
    EXPECT_EQ(label->alignmentMode(), TextLayerBase::Alignment::Center);
    EXPECT_EQ(label->autoresizingMask(), Layer::WidthSizable);
    EXPECT_EQ(label->contentsScale(), 2.0);

    // As a tile label: 15 x 20, then the tile takes its size.
    label->setBounds(QRectF(0, 0, 15, 20));
    label->setString(QStringLiteral("Upload to Server"));
    // The label joins while the cell has not yet been laid out. The layout then widens the cell
    // from 0 to 64, and the width-sizable label grows by the same amount, from 15 to 79. Its left
    // edge stays near -7.5, which puts the centre at 32; the tolerance covers rounding to whole
    // points.
    cell->addSublayer(label);
    auto grid = std::make_shared<Layer>();
    grid->setFrame(QRectF(0, 0, 300, 300));
    grid->addSublayer(cell);
    grid->layoutIfNeeded();
    const QRectF f = label->frame();
    EXPECT_EQ(f.width(), 64 + 15);
    EXPECT_EQ(f.height(), 20);
    EXPECT_EQ(f.y(), -20);
    EXPECT_NEAR(f.center().x(), 32, 0.5);

    // Its picture is drawn at the grid's scale, however it was made.
    GridContentsScale::setProvider([] { return 1.0; });
    label->displayIfNeeded();
    EXPECT_EQ(label->contentsScale(), 1.0);
    // At one pixel per point the 79 x 20 label gives 79 x 20 pixels; the earlier scale of 2 would
    // have given 158 x 40.
    EXPECT_EQ(label->contents().size(), QSize(79, 20));
}

TEST_F(LayerWidgetsTest, LabelIgnoringHitTestsLetsClicksReachTheCellBeneath)
{
    auto grid = std::make_shared<Layer>();
    grid->setFrame(QRectF(0, 0, 200, 200));
    auto cell = std::make_shared<Layer>();
    cell->setName(QStringLiteral("cell"));
    cell->setFrame(QRectF(20, 20, 64, 64));
    grid->addSublayer(cell);
    auto status = std::make_shared<TextLayer>();
    status->setFrame(QRectF(0, 40, 200, 20)); // lies over the cell
    grid->addSublayer(status);

    // The point lies in both the cell and the label, and the label was added later, so it wins
    // until it ignores hits. At x = 150 only the label and the grid remain, so the hit falls
    // through to the grid.
    EXPECT_EQ(grid->hitTest(QPointF(30, 50)), status);
    status->setIgnoreHitTest(true);
    EXPECT_EQ(grid->hitTest(QPointF(30, 50)), cell);
    EXPECT_EQ(grid->hitTest(QPointF(150, 50)), grid);

    LayerTransaction::flush();
    status->setOpacity(0.5);
    status->setFrame(QRectF(0, 0, 100, 20));
    EXPECT_TRUE(status->animationKeys().isEmpty());
}

TEST_F(LayerWidgetsTest, HighlightIsTheSingleDarkeningFilter)
{
    auto layer = std::make_shared<Layer>();
    EXPECT_FALSE(layer->highlighted());
    layer->setFilters(
        QList<LayerFilter>{LayerFilter::whitePointAdjust(Qt::red), LayerFilter::whitePointAdjust(Qt::green)});
    EXPECT_TRUE(layer->highlighted());
    // The layer already counts as highlighted through the two other filters, yet this call must
    // still replace them with the one grey filter.
    layer->setHighlighted(true);
    ASSERT_TRUE(layer->filters().has_value());
    ASSERT_EQ(layer->filters()->size(), 1);
    EXPECT_EQ(layer->filters()->front().whitePoint, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.95f));
    layer->setHighlighted(false);
    // Clearing the highlight leaves no filter list at all, not an empty one.
    EXPECT_FALSE(layer->filters().has_value());
    EXPECT_FALSE(layer->highlighted());

    // A highlighted button shows its icon at about half brightness.
    auto button = std::make_shared<CALayerButton>();
    button->setIcon(solid(Qt::white, 10));
    button->setFrame(QRectF(0, 0, 10, 10));
    button->setHighlighted(true);
    const QImage image = LayerRenderer::renderToImage(*button, QSizeF(10, 10));
    // White makes the effect easy to read: without the filter this pixel would be 1.0.
    EXPECT_NEAR(image.pixelColor(5, 5).redF(), 0.5, 0.02);
}
} // namespace
