/*
 * Checks the rows of the task progress area, and the progress bar inside them, against exact
 * frames, opacities and animations. The row tests create tasks through the shared status
 * controller and look up the matching layers in the shared row layers; the wanted height travels
 * back through a task engine hook, which resizes the host layer. The bar tests drive a bar
 * directly on a bare layer, with no task behind it. Animations are inspected part way by advancing
 * the shared scheduler by fixed steps. Because these objects outlive a test, the row fixture
 * finishes its rows and unhooks itself before the next test starts.
 */
#include "CALayerButton.h"
#include "CAProgressLayer.h"
#include "CellsTestSupport.h"
#include "NotificationCenter.h"
#include "TaskEngineHooks.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskStatusLayer.h"
#include "TaskStatusLayers.h"
#include "TextLayer.h"

#include <cmath>
#include <limits>

namespace {
TaskStatusController& rows()
{
    return TaskStatusController::sharedTaskStatusController();
}

TaskStatusLayers& rowLayers()
{
    return TaskStatusLayers::sharedTaskStatusLayers();
}

// Distance of a row's top edge below the top of its host.
double topDistance(const Layer& row)
{
    // Layer coordinates grow upwards, so the larger y of the frame, which QRectF calls bottom(),
    // is the row's upper edge. In a host 110 high, a row at y 55 with height 55 gives 110 - 110 =
    // 0.
    return row.superlayer()->bounds().height() - row.frame().bottom();
}
} // namespace

// The task progress area as the grid keeps it: its top edge stays put, it is 400 points wide and
// as high as the rows need (set through the task engine's hook).
class TaskRowsTest : public CellsTest {
protected:
    void SetUp() override
    {
        CellsTest::SetUp();
        m_host->setFrame(QRectF(0, 0, 400, 0));
        // Stands in for the grid: it notes the requested height and keeps the host's top edge at y
        // 300, so a height of 110 puts the origin at 190. The lambda captures this, so it must be
        // gone before the fixture is destroyed.
        TaskEngineHooks::shared().setProgressAreaHeight = [this](double height) {
            m_heights << height;
            if (m_resizesHost)
                m_host->setFrame(QRectF(0, 300 - height, m_host->frame().width(), height));
        };
        rowLayers().setHostLayer(m_host);
    }

    void TearDown() override
    {
        // The status controller is shared, so rows left over from one test would push down the
        // rows of the next.
        for (const auto& row : rows().taskStatuses())
            row->finishWithFade(false);
        // Finished rows leave their host a little later, on the scheduler's time. That has to run
        // while the host and the hook are still in place.
        Scheduler::shared().advance(1);
        rowLayers().setHostLayer(nullptr);
        TaskEngineHooks::shared() = TaskEngineHooks();
        CellsTest::TearDown();
    }

    std::shared_ptr<TaskStatusLayer> layerOf(const std::shared_ptr<TaskStatus>& row)
    {
        // Gives null when the task has no layer. Otherwise the pending layout is done first, so
        // that callers can compare frames straight away.
        auto layer = rowLayers().layerForTask(row.get());
        if (layer)
            layer->layoutIfNeeded();
        return layer;
    }

    LayerPtr m_host = std::make_shared<Layer>();
    // Heights asked for through the hook, in order, noted even when the host is not resized.
    QList<double> m_heights;
    // Set to false by a test that wants to keep the host's size under its own control.
    bool m_resizesHost = true;
};

TEST_F(TaskRowsTest, RowsStackDownFromTheTopOfTheAreaWithTheirIconTextBarAndCancelButton)
{
    const auto first = rows().newTaskWithIcon(solidImage(Qt::blue, 32));
    const auto a = layerOf(first);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->superlayer(), m_host.get());
    EXPECT_EQ(a->frame(), QRectF(0, 0, 400, 55));

    const auto second = rows().newTaskWithIcon(solidImage(Qt::green, 32));
    const auto b = layerOf(second);
    // Rows are 55 high, and the area is asked to grow once per new row: 55, then 110.
    EXPECT_EQ(m_heights, (QList<double>{55, 110}));
    EXPECT_EQ(topDistance(*a), 0);
    // The newer row lies below the older one, so the first row moved from y 0 to y 55 when the
    // host grew.
    EXPECT_EQ(topDistance(*b), 55);

    EXPECT_EQ(a->progressBar()->name(), QStringLiteral("Progress"));
    // The bar leaves 85 points of the row's width free: 400 - 85 = 315 here, and 500 - 85 = 415
    // after the widening below.
    EXPECT_EQ(a->progressBar()->frame(), QRectF(50, 5, 315, 12));
    EXPECT_EQ(a->iconLayer()->frame(), QRectF(0, 0, 40, 40));
    EXPECT_EQ(a->labelLayer()->frame(), QRectF(51, 23, 314, 15));
    EXPECT_EQ(a->labelLayer()->alignmentMode(), TextLayer::Alignment::Left);
    EXPECT_EQ(a->labelLayer()->string(), QStringLiteral("Task 1"));
    EXPECT_EQ(b->labelLayer()->string(), QStringLiteral("Task 2"));
    ASSERT_TRUE(a->cancelButton());
    EXPECT_EQ(a->cancelButton()->frame(), QRectF(372, 6, 11, 11));
    // The icon is redrawn as a 40-point square.
    EXPECT_EQ(a->iconLayer()->contents().size(), QSize(40, 40));
    EXPECT_EQ(a->iconLayer()->contents().pixelColor(20, 20), QColor(Qt::blue));

    // The rows follow the area's width.
    m_host->setFrame(QRectF(0, 190, 500, 110));
    a->layoutIfNeeded();
    EXPECT_EQ(a->frame().width(), 500);
    EXPECT_EQ(a->progressBar()->frame().width(), 415);
    EXPECT_EQ(topDistance(*b), 55);
}

TEST_F(TaskRowsTest, TheRowsTextModeAndValueShowInItsLayers)
{
    const auto row = rows().newTaskWithIcon(QImage());
    const auto layer = layerOf(row);
    const auto bar = layer->progressBar();
    bar->displayIfNeeded();
    EXPECT_TRUE(bar->indeterminate());

    row->setStatusText(QStringLiteral("Uploading 3 files"));
    EXPECT_EQ(layer->labelLayer()->string(), QStringLiteral("Uploading 3 files"));
    // The mode has to change before the value: a bar that is still indeterminate does not take
    // over an amount, and the switch itself starts again from 0.
    row->setIndeterminate(false);
    EXPECT_FALSE(bar->indeterminate());
    row->setProgress(40);
    EXPECT_DOUBLE_EQ(bar->progressAmount(), 40);
    // The inside of the bar is 313 wide, the 315 of its frame less one point at either side, so 40
    // percent fills 125.2.
    EXPECT_NEAR(bar->progressLayerContainer()->frame().width(), 313 * 0.4, 1e-3);
    row->setIndeterminate(true);
    EXPECT_TRUE(bar->indeterminate());
    // The stripes use the full inside again, whatever amount was shown before.
    EXPECT_EQ(bar->progressLayerContainer()->frame().width(), 313);
}

TEST_F(TaskRowsTest, RemovingTheMiddleOfThreeRowsFadesItThenTheLastRowGlidesUp)
{
    // The area keeps its size here, so that the glide shows in its coordinates.
    m_resizesHost = false;
    // Room for three rows of 55, with the top edge at 300 as elsewhere. This has to be set before
    // the rows are made, since the hook no longer does it.
    m_host->setFrame(QRectF(0, 135, 400, 165));
    const auto a = rows().newTaskWithIcon(QImage());
    const auto b = rows().newTaskWithIcon(QImage());
    const auto c = rows().newTaskWithIcon(QImage());
    const auto bLayer = layerOf(b);
    const auto cLayer = layerOf(c);
    const auto bCancel = bLayer->cancelButton();
    EXPECT_EQ(topDistance(*cLayer), 110);
    commit();
    // Drops the heights noted while the rows were added, so that the removal's own request can be
    // checked alone.
    m_heights.clear();

    b->finishWithFade(true);
    // Part way through the fade the row is half transparent but still in its host; it leaves the
    // host after 0.251 s in total.
    Scheduler::shared().advance(0.125);
    EXPECT_GT(bLayer->presentationOpacity(), 0.02);
    EXPECT_LT(bLayer->presentationOpacity(), 0.98);
    EXPECT_EQ(bLayer->superlayer(), m_host.get());
    Scheduler::shared().advance(0.126);
    EXPECT_EQ(bLayer->superlayer(), nullptr);
    EXPECT_EQ(bCancel->superlayer(), nullptr);
    // The smaller height is asked for once, when the faded row goes: two rows of 55.
    EXPECT_EQ(m_heights, QList<double>{110});

    // 55 points up in 0.2 s.
    const double start = 165 - 110 - 55;
    // The position is the row's centre, so taking off half of 55 gives its lower edge. The last
    // row starts its glide at 0 and ends at 55.
    EXPECT_NEAR(cLayer->presentationPosition().y() - 27.5, start, 0.5);
    Scheduler::shared().advance(0.1);
    // At half of the glide's time the row must be clearly under way, between 5 and 50 points up,
    // which leaves the timing curve open.
    EXPECT_GT(cLayer->presentationPosition().y() - 27.5, start + 5);
    EXPECT_LT(cLayer->presentationPosition().y() - 27.5, start + 50);
    Scheduler::shared().advance(0.11);
    EXPECT_EQ(topDistance(*cLayer), 55);
    // After 0.21 s the glide is over, and the shown position equals the one the layer was given.
    EXPECT_EQ(cLayer->presentationPosition(), cLayer->position());
    EXPECT_EQ(topDistance(*layerOf(a)), 0);
}

TEST_F(TaskRowsTest, RowsKeepTheirPlaceWhenTheAreaShrinksAndTheirLayersGoWithThem)
{
    const auto a = rows().newTaskWithIcon(QImage());
    const auto b = rows().newTaskWithIcon(QImage());
    const auto c = rows().newTaskWithIcon(QImage());
    const TaskStatus* key = a.get();
    const auto aLayer = layerOf(a);
    const auto cLayer = layerOf(c);
    a->finishWithFade(false);
    // Without a fade the row is invisible at once and has no animation, yet it still leaves the
    // host through the scheduler.
    EXPECT_DOUBLE_EQ(aLayer->opacity(), 0);
    EXPECT_TRUE(aLayer->animationKeys().isEmpty());
    Scheduler::shared().advance(0.3);
    EXPECT_EQ(m_host->frame().height(), 110);
    // The host shrank from 165 to 110 with its top edge fixed, so b takes the place of a at the
    // top and c follows 55 below.
    EXPECT_EQ(topDistance(*layerOf(b)), 0);
    EXPECT_EQ(topDistance(*cLayer), 55);
    EXPECT_EQ(aLayer->superlayer(), nullptr);
    // The lookup still answers for the removed row here, while the test itself holds the task.
    EXPECT_TRUE(rowLayers().layerForTask(key));
}

TEST_F(TaskRowsTest, CancelButtonEndsARowWithoutRunnerAsAFailureOnce)
{
    QList<Notification> posted;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("QVTaskShowExitStatus"), nullptr,
                                                    [&](const Notification& n) { posted << n; });
    const auto row = rows().newTaskWithIcon(QImage());
    const auto button = layerOf(row)->cancelButton();
    button->performAction();
    EXPECT_TRUE(row->taskFinishing());
    // A second press on a row that is already finishing must not post the exit status again.
    button->performAction();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].object, row.get());
    EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("success")).toBool(), false);
}

TEST_F(TaskRowsTest, RowsMoveWithoutAnimationWhileTheirActionsAreOff)
{
    const auto row = rows().newTaskWithIcon(QImage());
    const auto layer = layerOf(row);
    commit();

    rows().setTaskLayerActionsEnabled(false);
    m_host->setFrame(QRectF(0, 100, 400, 200));
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    // The host grew to 200, so the row has jumped to y 145 to stay at the top.
    EXPECT_EQ(topDistance(*layer), 0);

    rows().setTaskLayerActionsEnabled(true);
    m_host->setFrame(QRectF(0, 200, 400, 100));
    // The same kind of move is animated once the actions are on again: from y 145 down to y 45.
    EXPECT_TRUE(layer->animationForKey(QStringLiteral("position")));
    Scheduler::shared().advance(1);

    rows().setTaskLayerActionsEnabled(false);
    row->finishWithFade(true);
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    // With the actions off, even a requested fade shows its final opacity at once.
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 0);
    // The switch belongs to the shared controller, so it is turned on again for later tests.
    rows().setTaskLayerActionsEnabled(true);
}

TEST_F(TaskRowsTest, RedisplayAfterARebuildMakesANewLabelWithTheSameText)
{
    const auto row = rows().newTaskWithIcon(solidImage(Qt::blue));
    row->setStatusText(QStringLiteral("Converting"));
    const auto layer = layerOf(row);
    const auto oldLabel = layer->labelLayer();
    // Draws the icon at the old scale first; otherwise it would still need display for that
    // reason, and the check below would prove nothing.
    layer->iconLayer()->displayIfNeeded();
    GridContentsScale::setProvider([] { return 2.0; });
    rows().redisplayTasks();
    EXPECT_NE(layer->labelLayer(), oldLabel);
    EXPECT_EQ(oldLabel->superlayer(), nullptr);
    EXPECT_EQ(layer->labelLayer()->string(), QStringLiteral("Converting"));
    EXPECT_EQ(layer->labelLayer()->contentsScale(), 2.0);
    layer->layoutIfNeeded();
    EXPECT_EQ(layer->labelLayer()->frame(), QRectF(51, 23, 314, 15));
    // The icon is redrawn for the new scale.
    EXPECT_TRUE(layer->iconLayer()->needsDisplay());
    layer->iconLayer()->displayIfNeeded();
    // 40 points at a scale of 2 give 80 pixels.
    EXPECT_EQ(layer->iconLayer()->contents().size(), QSize(80, 80));
}

TEST_F(TaskRowsTest, RowsMadeBeforeTheGridHasAnAreaAppearWhenItGetsOne)
{
    rowLayers().setHostLayer(nullptr);
    const auto first = rows().newTaskWithIcon(QImage());
    const auto layer = layerOf(first);
    ASSERT_TRUE(layer);
    // The layer exists without a host; setting the host later attaches this same layer instead of
    // making another.
    EXPECT_EQ(layer->superlayer(), nullptr);
    m_host->setFrame(QRectF(0, 245, 400, 55));
    rowLayers().setHostLayer(m_host);
    EXPECT_EQ(layer->superlayer(), m_host.get());
    EXPECT_EQ(topDistance(*layer), 0);
    EXPECT_EQ(layer->frame().width(), 400);
}

// Sets up a single bar, 315 wide, in a plain layer the size of a row. The tests start from its
// fresh, indeterminate state, already displayed.
class ProgressBarTest : public CellsTest {
protected:
    void SetUp() override
    {
        CellsTest::SetUp();
        m_row->setFrame(QRectF(0, 0, 400, 55));
        m_bar->setFrame(QRectF(50, 5, 315, CAProgressLayer::height()));
        m_row->addSublayer(m_bar);
        m_bar->setup();
        m_bar->displayIfNeeded();
        commit();
    }

    // The width the fill was given, which changes at once even when the change is animated.
    double innerWidth() const { return m_bar->progressLayerContainer()->frame().width(); }
    // The width shown at this moment of the animation.
    double presentedInnerWidth() const { return m_bar->progressLayerContainer()->presentationBounds().width(); }

    LayerPtr m_row = std::make_shared<Layer>();
    std::shared_ptr<CAProgressLayer> m_bar = std::make_shared<CAProgressLayer>();
};

TEST_F(ProgressBarTest, ANewBarIsIndeterminateWithStripesMovingAcrossTheWholeInside)
{
    EXPECT_EQ(CAProgressLayer::height(), 12.0f);
    EXPECT_TRUE(m_bar->indeterminate());
    EXPECT_EQ(m_bar->progressAmount(), 0);
    EXPECT_FALSE(m_bar->stripeLayer()->isHidden());
    EXPECT_TRUE(m_bar->progressLayer()->isHidden());
    EXPECT_EQ(m_bar->progressLayerContainer()->frame(), QRectF(1, 1, 313, 10));
    EXPECT_TRUE(m_bar->progressLayerContainer()->masksToBounds());
    // Half of the inner height of 10, which makes the ends round.
    EXPECT_EQ(m_bar->progressLayerContainer()->cornerRadius(), 5);
    EXPECT_EQ(m_bar->contentsCenter(), QRectF(0.5, 0.5, 0.00001, 0.00001));
    EXPECT_FALSE(m_bar->contents().isNull());

    // The texture's left edge goes from -194 to -188 points every 0.2 s, endlessly.
    const LayerPtr stripes = m_bar->stripeLayer();
    ASSERT_TRUE(stripes->animationForKey(CAProgressLayer::StripeAnimationKey));
    // The layer is anchored at a tenth of its width, so that share of the texture is subtracted
    // from the position to get its left edge.
    const auto left = [&] { return stripes->presentationPosition().x() - 0.1 * CAProgressLayer::TextureWidth; };
    EXPECT_NEAR(left(), -194, 1e-6);
    Scheduler::shared().advance(0.1);
    EXPECT_NEAR(left(), -191, 1e-6);
    Scheduler::shared().advance(10.05);
    // 10.15 s have passed in total: 50 full rounds and 0.15 s of the next. At 6 points per 0.2 s
    // that is 4.5 points, so -194 + 4.5 = -189.5.
    EXPECT_NEAR(left(), -189.5, 1e-6);
}

TEST_F(ProgressBarTest, DeterminateFillGlidesWiderAndNarrowsAtOnce)
{
    m_bar->setIndeterminate(false);
    EXPECT_FALSE(m_bar->indeterminate());
    EXPECT_TRUE(m_bar->stripeLayer()->isHidden());
    EXPECT_TRUE(m_bar->stripeLayer()->animationKeys().isEmpty());
    EXPECT_FALSE(m_bar->progressLayer()->isHidden());
    EXPECT_TRUE(m_bar->progressLayer()->animationForKey(CAProgressLayer::ProgressAnimationKey));
    EXPECT_EQ(innerWidth(), 0);
    m_bar->setDoubleValue(20);
    // Lets the glide to 20 finish, so that the next one starts from a known width of 62.6.
    Scheduler::shared().advance(1);

    m_bar->setDoubleValue(40);
    EXPECT_NEAR(innerWidth(), 313 * 0.4, 1e-3);
    Scheduler::shared().advance(0.125);
    // The shown width lies strictly between 62.6 and 125.2, although the width read above is
    // already the final one.
    EXPECT_GT(presentedInnerWidth(), 313 * 0.2 + 1);
    EXPECT_LT(presentedInnerWidth(), 313 * 0.4 - 1);
    Scheduler::shared().advance(1);

    m_bar->setDoubleValue(20);
    // Going back to a lower value starts no glide, so the shown width is right at once.
    EXPECT_TRUE(m_bar->progressLayerContainer()->animationKeys().isEmpty());
    EXPECT_NEAR(presentedInnerWidth(), 313 * 0.2, 1e-3);

    // The width is held between 0 and the full 313, while the amount keeps a value above 100: 150
    // fills the bar and reads back as 150. NaN counts as 0 for both, and the 30 after it shows
    // that the bar recovers.
    const struct {
        double value, width, amount;
    } cases[] = {{100, 313, 100},
                 {150, 313, 150},
                 {0, 0, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0, 0},
                 {30, 313 * 0.3, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        m_bar->setDoubleValue(c.value);
        EXPECT_NEAR(innerWidth(), c.width, 1e-3);
        EXPECT_EQ(m_bar->progressAmount(), c.amount);
        EXPECT_EQ(m_bar->progressLayerContainer()->frame().topLeft(), QPointF(1, 1));
    }
}

TEST_F(ProgressBarTest, ValuesWhileIndeterminateKeepTheStripesFullAndTheAmount)
{
    m_bar->setDoubleValue(55);
    EXPECT_EQ(innerWidth(), 313);
    // The value is not kept for later: the amount stays 0 while the stripes show.
    EXPECT_EQ(m_bar->progressAmount(), 0);
    m_bar->setIndeterminate(true);
    EXPECT_TRUE(m_bar->stripeLayer()->animationForKey(CAProgressLayer::StripeAnimationKey));
}

TEST_F(ProgressBarTest, EverySwitchToDeterminateRestartsTheFillFromNothing)
{
    m_bar->setIndeterminate(false);
    m_bar->setDoubleValue(60);
    // The bar is already determinate here; the call still resets it, from 60 to 0 and without a
    // glide.
    m_bar->setIndeterminate(false);
    EXPECT_EQ(innerWidth(), 0);
    EXPECT_EQ(m_bar->progressAmount(), 0);
    EXPECT_TRUE(m_bar->progressLayerContainer()->animationKeys().isEmpty());
}

TEST_F(ProgressBarTest, ResizingRedrawsTheBorderAndRefitsTheFillWithoutAnimation)
{
    m_bar->setIndeterminate(false);
    m_bar->setDoubleValue(50);
    Scheduler::shared().advance(1);
    m_bar->setFrame(QRectF(50, 5, 215, CAProgressLayer::height()));
    EXPECT_TRUE(m_bar->needsDisplay());
    m_bar->displayIfNeeded();
    // The inside is now 213 wide, so the kept amount of 50 gives 106.5.
    EXPECT_NEAR(innerWidth(), 213 * 0.5, 1e-3);
    EXPECT_TRUE(m_bar->progressLayerContainer()->animationKeys().isEmpty());
}

TEST_F(ProgressBarTest, StripeAnimationStartsOnlyWhenIndeterminate)
{
    m_bar->stopAnimation();
    EXPECT_TRUE(m_bar->stripeLayer()->animationKeys().isEmpty());
    m_bar->startAnimation();
    EXPECT_TRUE(m_bar->isAnimatingStripes());
    EXPECT_TRUE(m_bar->stripeLayer()->animationForKey(CAProgressLayer::StripeAnimationKey));
    m_bar->setIndeterminate(false);
    EXPECT_FALSE(m_bar->isAnimatingStripes());
    // On a determinate bar this call has no effect, so the hidden stripes are not animated.
    m_bar->startAnimation();
    EXPECT_FALSE(m_bar->isAnimatingStripes());
    EXPECT_TRUE(m_bar->stripeLayer()->animationKeys().isEmpty());
}
