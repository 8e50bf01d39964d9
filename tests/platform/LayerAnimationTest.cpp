/*
 * Drives layer animations with a fake clock and compares the presentation values, which are what
 * is shown, with the model values that were set. Explicit animations come first, then the implicit
 * ones that property changes start once a layer has been committed. The last tests cover
 * completion blocks and the frames a host widget paints. The clock is shared, and time moves in
 * these tests when they advance it, so expected values can be worked out exactly from the elapsed
 * seconds.
 */
#include "Layer.h"
#include "LayerHostWidget.h"
#include "LayerTestSupport.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {
using C = LayerConstraint;

// The 100 x 100 frame puts the layer's position, its middle, at (50, 50), which the position
// checks below count on. The layer starts uncommitted, so its property changes don't animate until
// settle() has run.
class LayerAnimationTest : public testing::Test {
protected:
    void SetUp() override
    {
        clock.useFakeClock(true);
        layer = std::make_shared<Layer>();
        layer->setFrame(QRectF(0, 0, 100, 100));
    }
    // Commits what was set up, so that later changes may animate.
    void settle() { LayerTransaction::flush(); }
    // Takes a time on the clock, not a step: the clock moves by the difference, so calls must come
    // in rising order of t.
    double opacityAt(double t)
    {
        clock.advance(t - clock.now());
        return layer->presentationOpacity();
    }

    Scheduler& clock = Scheduler::shared();
    LayerPtr layer;
};

// Leaves the timing curve at its linear default, so a fade from 0 to 1 over one second shows the
// elapsed time itself as the opacity.
LayerAnimation fade(double from, double to, double duration)
{
    LayerAnimation a(QStringLiteral("opacity"));
    a.fromValue = from;
    a.toValue = to;
    a.duration = duration;
    return a;
}

TEST_F(LayerAnimationTest, PresentationFollowsTheTimingCurve)
{
    struct Sample {
        double time;
        double linear;
        double eased;
    };
    // Ease in and out is slow at both ends and passes the middle at half time.
    const Sample samples[] = {{0, 0, 0}, {0.25, 0.25, 0.129}, {0.5, 0.5, 0.5}, {0.75, 0.75, 0.871}, {0.999, 0.999, 1}};
    auto other = std::make_shared<Layer>();
    LayerAnimation eased = fade(0, 1, 1);
    eased.timingFunction = LayerTimingFunction::easeInEaseOut();
    layer->addAnimation(fade(0, 1, 1), QStringLiteral("fade"));
    other->addAnimation(eased, QStringLiteral("fade"));
    for (const Sample& s : samples) {
        // Both layers are read at the same instant. The last sample stops at 0.999 because at 1
        // the animations would be over.
        clock.advance(s.time - clock.now());
        EXPECT_NEAR(layer->presentationOpacity(), s.linear, 1e-3) << s.time;
        EXPECT_NEAR(other->presentationOpacity(), s.eased, 2e-3) << s.time;
    }
    // Removed on completion: the model value shows again.
    clock.advance(0.01);
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 1.0);
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    EXPECT_EQ(layer->opacity(), 1.0);
}

TEST_F(LayerAnimationTest, RepeatAutoreverseOffsetBeginAndFill)
{
    struct Case {
        const char* what;
        std::function<void(LayerAnimation&)> configure;
        std::vector<std::pair<double, double>> samples; // time -> opacity (-1: the model value, 0.3)
    };
    // Each case changes a linear one-second fade from 0 to 1, so a sample is the fraction of the
    // cycle reached at that time.
    const Case cases[] = {
        {"two cycles that reverse",
         [](LayerAnimation& a) {
             // Going there and back takes 2 s, so two cycles last 4 s. At 1.25 the fade is a
             // quarter of the way back, 0.75; at 3.75 it is three quarters back in the second
             // cycle, 0.25; at 4.1 it is over.
             a.repeatCount = 2;
             a.autoreverses = true;
         },
         {{0.5, 0.5}, {1.25, 0.75}, {2.5, 0.5}, {3.75, 0.25}, {4.1, -1}}},
        {"one and a half cycles held at the end",
         [](LayerAnimation& a) {
             // The end falls in the middle of the second cycle, so the held value is 0.5 and not
             // the fade's final 1.
             a.repeatCount = 1.5;
             a.fillMode = LayerAnimation::FillMode::Forwards;
             a.removedOnCompletion = false;
         },
         {{1.25, 0.25}, {1.5, 0.5}, {9, 0.5}}},
        {"held forwards after one cycle",
         [](LayerAnimation& a) {
             a.fillMode = LayerAnimation::FillMode::Forwards;
             a.removedOnCompletion = false;
         },
         {{0.5, 0.5}, {1, 1}, {5, 1}}},
        {"kept but not filled shows the model value after the end",
         [](LayerAnimation& a) { a.removedOnCompletion = false; },
         {{0.5, 0.5}, {1.5, -1}}},
        {"starts later without filling backwards",
         [](LayerAnimation& a) { a.beginTime = LayerAnimation::currentMediaTime() + 2; },
         {{1, -1}, {2.5, 0.5}, {3.5, -1}}},
        {"starts later, filling backwards",
         [](LayerAnimation& a) {
             // Filling backwards shows the from value, 0, during the wait. The case before has the
             // same start time but no fill and shows the model value until 2 s.
             a.beginTime = LayerAnimation::currentMediaTime() + 2;
             a.fillMode = LayerAnimation::FillMode::Backwards;
         },
         {{1, 0}, {2.5, 0.5}}},
        {"offset into its cycle",
         [](LayerAnimation& a) {
             // The offset moves the start into the cycle: at 0.5 s the fade is at 0.75, and at 0.8
             // s it has reached 1.05, which is 0.05 into the next cycle.
             a.timeOffset = 0.25;
             a.repeatCount = 3;
         },
         {{0, 0.25}, {0.5, 0.75}, {0.8, 0.05}}},
    };
    for (const Case& c : cases) {
        // The cases share one layer and one clock. Time must be back at zero before configure()
        // runs, since some cases add 2 s to the current time, and animations kept by an earlier
        // case must go.
        clock.reset();
        clock.useFakeClock(true);
        layer->removeAllAnimations();
        layer->setOpacity(0.3);
        LayerAnimation a = fade(0, 1, 1);
        c.configure(a);
        layer->addAnimation(a, QStringLiteral("fade"));
        for (const auto& [time, expected] : c.samples) {
            clock.advance(time - clock.now());
            // A negative expectation can stand for the model value because the fade itself never
            // leaves the range 0 to 1.
            EXPECT_NEAR(layer->presentationOpacity(), expected < 0 ? 0.3 : expected, 1e-9) << c.what << " at " << time;
        }
    }
}

TEST_F(LayerAnimationTest, StopCallbacksTellFinishedFromInterrupted)
{
    std::vector<std::pair<QString, bool>> stops;
    // The callback runs after this lambda has returned, so it holds its own copy of the name,
    // while all callbacks append to the one list.
    auto tracked = [&](const QString& name, double duration) {
        LayerAnimation a = fade(0, 1, duration);
        a.didStop = [&stops, name](bool finished) { stops.emplace_back(name, finished); };
        return a;
    };
    layer->addAnimation(tracked(QStringLiteral("ends"), 0.5), QStringLiteral("a"));
    layer->addAnimation(tracked(QStringLiteral("replaced"), 1), QStringLiteral("b"));
    layer->addAnimation(tracked(QStringLiteral("removed"), 1), QStringLiteral("c"));
    // Reusing key "b" interrupts the animation that held it, which must report false.
    layer->addAnimation(tracked(QStringLiteral("replacement"), 1), QStringLiteral("b"));
    layer->removeAnimation(QStringLiteral("c"));
    // Never from inside the call that stopped them.
    EXPECT_TRUE(stops.empty());
    // The two interruptions are delivered first, in the order they happened; "ends" follows when
    // its 0.5 s are over. The replacement lasts until 1 s and is not reported yet.
    clock.advance(0.6);
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("replaced"), false}, {QStringLiteral("removed"), false}, {QStringLiteral("ends"), true}};
    EXPECT_EQ(stops, expected);
    stops.clear();
    clock.advance(0.5);
    EXPECT_EQ(stops, (std::vector<std::pair<QString, bool>>{{QStringLiteral("replacement"), true}}));

    stops.clear();
    layer->addAnimation(tracked(QStringLiteral("all"), 5), QStringLiteral("d"));
    layer->removeAllAnimations();
    auto doomed = std::make_shared<Layer>();
    doomed->addAnimation(tracked(QStringLiteral("destroyed"), 5), QStringLiteral("e"));
    // Dropping the last reference destroys the layer with its animation still running, and the
    // callback must be told even so.
    doomed.reset();
    // This goes past both 5 s durations, so an interrupted animation that was still being timed
    // would show up as an extra entry.
    clock.advance(10);
    const std::vector<std::pair<QString, bool>> interrupted = {{QStringLiteral("all"), false},
                                                               {QStringLiteral("destroyed"), false}};
    EXPECT_EQ(stops, interrupted);
}

TEST_F(LayerAnimationTest, EndlessAdditiveJiggleNeverStopsAndAddsToTheModel)
{
    bool stopped = false;
    LayerAnimation rotation(QStringLiteral("transform.rotation"));
    rotation.fromValue = -0.1;
    rotation.toValue = 0.1;
    rotation.duration = 0.1;
    rotation.additive = true;
    rotation.autoreverses = true;
    // Such a count is finite, yet at 0.2 s a cycle the end lies so far away that the animation
    // must behave like an endless one.
    rotation.repeatCount = 3.4028235e38; // the largest single-precision number
    rotation.didStop = [&](bool) { stopped = true; };
    LayerAnimation wobble(QStringLiteral("position"));
    wobble.fromValue = QPointF(0.5, 0.5);
    wobble.toValue = QPointF(-0.5, -0.5);
    wobble.duration = 0.1;
    wobble.additive = true;
    wobble.autoreverses = true;
    wobble.repeatCount = LayerAnimation::Endless;

    layer->setTransform(LayerTransform::makeRotation(1.0));
    layer->addAnimation(rotation, QStringLiteral("rotationJiggle"));
    layer->addAnimation(wobble, QStringLiteral("positionJiggle"));
    // One cycle there and back takes 0.2 s, so 1000.05 is 0.05 s into a cycle: half way from -0.1
    // to 0.1, adding nothing to the rotation of 1. The wobble is at its middle as well.
    clock.advance(1000.05);
    EXPECT_NEAR(layer->presentationTransform().rotation, 1.0, 1e-6);
    EXPECT_NEAR(layer->presentationPosition().x(), 50.0, 1e-6);
    // At 1000.1 the forward half ends, so the full to values are added: 1 + 0.1 for the rotation
    // and 50 - 0.5 for the position.
    clock.advance(0.05);
    EXPECT_NEAR(layer->presentationTransform().rotation, 1.1, 1e-6);
    EXPECT_NEAR(layer->presentationPosition().y(), 49.5, 1e-6);
    EXPECT_TRUE(layer->isAnimating());
    EXPECT_FALSE(stopped);
    // Additive values reach the presentation alone; the model keeps the rotation that was set.
    EXPECT_EQ(layer->transform().rotation, 1.0);
}

TEST_F(LayerAnimationTest, KeyPathsOfParts)
{
    LayerAnimation slide(QStringLiteral("position.x"));
    slide.fromValue = 6.0;
    slide.toValue = 12.0;
    slide.duration = 0.2;
    slide.repeatCount = LayerAnimation::Endless;
    LayerAnimation uncover(QStringLiteral("contentsRect.size.height"));
    uncover.fromValue = 0.0;
    uncover.toValue = 1.0;
    uncover.duration = 0.25;
    uncover.beginTime = LayerAnimation::currentMediaTime() + 0.2;
    uncover.fillMode = LayerAnimation::FillMode::Forwards;
    uncover.removedOnCompletion = false;
    uncover.timingFunction = LayerTimingFunction::easeInEaseOut();
    LayerAnimation grow(QStringLiteral("transform"));
    grow.fromValue = QVariant::fromValue(LayerTransform::makeScale(0.01, 0.01));
    grow.toValue = QVariant::fromValue(LayerTransform::identity());
    grow.duration = 0.2;
    layer->addAnimation(slide, QStringLiteral("animateStripe"));
    layer->addAnimation(uncover, QStringLiteral("slideInAnimation"));
    layer->addAnimation(grow, QStringLiteral("transform"));

    // Half of the 0.2 s has passed: 6 + 3 = 9 for the slide, and the middle of 0.01 and 1, 0.505,
    // for the scale. Animating position.x leaves y at its model value.
    clock.advance(0.1);
    EXPECT_NEAR(layer->presentationPosition().x(), 9.0, 1e-9);
    EXPECT_EQ(layer->presentationPosition().y(), 50.0);
    EXPECT_EQ(layer->presentationContentsRect().height(), 1.0); // not begun: the model value
    EXPECT_NEAR(layer->presentationTransform().scaleX, 0.505, 1e-9);
    // The clock is now at 0.325. The slide is 0.125 s into its second cycle, 6 + 6 * 0.625 = 9.75.
    // The uncovering began at 0.2 and is 0.125 s into its 0.25 s, the middle of the eased curve.
    clock.advance(0.225);
    EXPECT_NEAR(layer->presentationPosition().x(), 9.75, 1e-9);
    EXPECT_NEAR(layer->presentationContentsRect().height(), 0.5, 1e-3);
    clock.advance(1);
    EXPECT_EQ(layer->presentationContentsRect().height(), 1.0);
    EXPECT_TRUE(layer->presentationTransform().isIdentity());
}

TEST_F(LayerAnimationTest, ImplicitActionsAnimateOnlyShownLayersAndHonourTheTransaction)
{
    // Changes to a layer that was never committed don't animate.
    layer->setOpacity(0.5);
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    settle();

    layer->setOpacity(0.0);
    ASSERT_NE(layer->animationForKey(QStringLiteral("opacity")), nullptr);
    EXPECT_DOUBLE_EQ(layer->animationForKey(QStringLiteral("opacity"))->duration, 0.25);
    // With 80 % of the way from 0.5 to 0 covered, about 0.1 is left.
    EXPECT_NEAR(opacityAt(0.125), 0.099, 0.01); // half time on the default curve is 80 % of the way
    // A change mid-way starts from what is shown.
    layer->setOpacity(1.0);
    EXPECT_NEAR(layer->presentationOpacity(), layer->animationForKey(QStringLiteral("opacity"))->fromValue.toDouble(),
                1e-9);
    // The new animation must not start from 0, the model value it replaces, nor jump back to 0.5,
    // where the first fade began.
    EXPECT_LT(layer->animationForKey(QStringLiteral("opacity"))->fromValue.toDouble(), 0.5);

    {
        // Passing true turns implicit actions off until the scope ends.
        LayerTransaction::Scope outer(true);
        LayerTransaction::begin();
        layer->setPosition(QPointF(10, 10)); // the inner transaction inherits the disabled actions
        LayerTransaction::commit();
    }
    EXPECT_EQ(layer->animationForKey(QStringLiteral("position")), nullptr);

    LayerTransaction::begin();
    // Replaces the default of 0.25 s for changes made inside this transaction.
    LayerTransaction::setAnimationDuration(0.5);
    layer->setBounds(QRectF(0, 0, 10, 10));
    LayerTransaction::commit();
    EXPECT_DOUBLE_EQ(layer->animationForKey(QStringLiteral("bounds"))->duration, 0.5);

    layer->setDisabledActions({QStringLiteral("position"), QStringLiteral("bounds")});
    layer->setPosition(QPointF(20, 20));
    EXPECT_EQ(layer->animationForKey(QStringLiteral("position")), nullptr);
}

// Returning no action for a key refuses the implicit animation, so changes to this layer show at
// once.
class StillLayer : public Layer {
public:
    std::optional<LayerAnimation> actionForKey(const QString&) override { return std::nullopt; }
};

TEST_F(LayerAnimationTest, LayoutMovesAnimateUnlessTheLayerRefuses)
{
    auto root = std::make_shared<Layer>();
    root->setFrame(QRectF(0, 0, 200, 200));
    auto sliding = std::make_shared<Layer>();
    auto still = std::make_shared<StillLayer>();
    // A braced list needs one element type, hence the cast of the derived pointer.
    for (const LayerPtr& l : {sliding, std::static_pointer_cast<Layer>(still)}) {
        l->setFrame(QRectF(0, 0, 10, 10));
        l->setConstraints({C(C::MinX, C::Superlayer, C::MinX, 0)});
        root->addSublayer(l);
    }
    // Commits the starting places; without this the layers would count as never shown and neither
    // would animate.
    settle();
    sliding->setConstraints({C(C::MinX, C::Superlayer, C::MinX, 100)});
    still->setConstraints({C(C::MinX, C::Superlayer, C::MinX, 100)});
    settle();
    // The position is the middle of a layer 10 wide, so a left edge at 100 gives 105, and the old
    // edge at 0 gives 5. The model moves at once, while the sliding layer still shows 5.
    EXPECT_EQ(sliding->position().x(), 105);
    EXPECT_NEAR(sliding->presentationPosition().x(), 5, 1e-9);
    EXPECT_EQ(still->presentationPosition().x(), 105);
    clock.advance(1);
    EXPECT_EQ(sliding->presentationPosition().x(), 105);
}

TEST_F(LayerAnimationTest, CompletionBlockWaitsForTheTransactionsAnimations)
{
    settle();
    int completions = 0;
    double completedAt = -1;
    LayerTransaction::begin();
    LayerTransaction::setCompletionBlock([&] {
        ++completions;
        completedAt = clock.now();
    });
    LayerTransaction::setAnimationDuration(0.4);
    layer->setOpacity(0.2);                                         // implicit, 0.4 s
    layer->addAnimation(fade(0, 1, 1), QStringLiteral("explicit")); // 1 s
    LayerTransaction::commit();
    // Its 3 s must not hold the completion back, which shows that the commit closed the group.
    layer->addAnimation(fade(0, 1, 3), QStringLiteral("later")); // outside the transaction
    clock.advance(0.5);
    EXPECT_EQ(completions, 0);
    clock.advance(1);
    EXPECT_EQ(completions, 1);
    // The clock was advanced from 0.5 to 1.5 in one step, yet the block saw 1.0: work that falls
    // due runs with the time at which it was due.
    EXPECT_DOUBLE_EQ(completedAt, 1.0);

    // Nothing animated: it runs soon after the commit, not inside it.
    {
        LayerTransaction::Scope scope(true);
        LayerTransaction::setCompletionBlock([&] { ++completions; });
        layer->setOpacity(0.9);
    }
    EXPECT_EQ(completions, 1);
    // A step of zero runs what is already due without moving time.
    clock.advance(0);
    EXPECT_EQ(completions, 2);

    // An interrupted animation counts as stopped.
    LayerTransaction::begin();
    LayerTransaction::setCompletionBlock([&] { ++completions; });
    layer->addAnimation(fade(0, 1, 10), QStringLiteral("long"));
    LayerTransaction::commit();
    layer->removeAnimation(QStringLiteral("long"));
    clock.advance(0);
    EXPECT_EQ(completions, 3);
}

TEST_F(LayerAnimationTest, HostPaintsFramesOnlyWhileSomethingAnimates)
{
    LayerHostWidget host;
    host.resize(100, 100);
    host.setRootLayer(layer);
    auto child = std::make_shared<Layer>();
    child->setFrame(QRectF(10, 10, 20, 20));
    child->setBackgroundColor(Qt::red);
    layer->addSublayer(child);
    host.show();
    QApplication::processEvents();
    EXPECT_FALSE(host.isTicking());

    child->addAnimation(fade(0, 1, 0.5), QStringLiteral("fade"));
    QApplication::processEvents();
    EXPECT_TRUE(host.isTicking());
    // Forty frames make about 0.67 s, enough for the 0.5 s fade. The limit also keeps the test
    // from hanging if the host never stops ticking.
    for (int i = 0; i < 40 && host.isTicking(); ++i) {
        clock.advance(1.0 / 60);
        QApplication::processEvents();
    }
    EXPECT_FALSE(host.isTicking());
    EXPECT_TRUE(child->animationKeys().isEmpty());
}
} // namespace
